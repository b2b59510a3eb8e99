// What only the tests use of the platform, on POSIX: built into the tests' platform library,
// never into the plugin.
#include "platform/testing.h"

#include <dlfcn.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace plat {
namespace {
int Fd(Socket s) { return static_cast<int>(s); }

// Paths as the tests write them: a backslash is taken for a slash, as the file layer does.
std::string Native(const std::string& path) {
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

}  // namespace

Socket ListenLoopback(int* port, int backlog) {
  Socket s = SocketOpenTcp();
  if (s == kNoSocket) return kNoSocket;
  // Lets a fixed port be bound again while connections of an earlier listener on it are still in
  // TIME_WAIT.
  int one = 1;
  ::setsockopt(Fd(s), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(*port));
  socklen_t len = sizeof a;
  // getsockname comes after bind because only then is a port of 0 replaced by the one the system
  // chose; it overwrites a, from which *port is filled.
  if (::bind(Fd(s), reinterpret_cast<struct sockaddr*>(&a), sizeof a) != 0 || ::listen(Fd(s), backlog) != 0 ||
      ::getsockname(Fd(s), reinterpret_cast<struct sockaddr*>(&a), &len) != 0) {
    SocketClose(s);
    return kNoSocket;
  }
  *port = ntohs(a.sin_port);
  return s;
}

Socket SocketAccept(Socket listener, int ms) {
  // A listening socket polls readable once a connection is queued, so the accept below normally
  // returns at once. A negative ms waits without limit.
  if (!SocketWaitReadable(listener, ms)) return kNoSocket;
  int fd = ::accept4(Fd(listener), nullptr, nullptr, SOCK_CLOEXEC);
  return fd < 0 ? kNoSocket : static_cast<Socket>(fd);
}

void SocketReset(Socket s) {
  // Linger switched on with a time of 0 makes close drop unsent data and send a reset, so the
  // peer's receive fails instead of seeing an orderly end.
  struct linger l;
  l.l_onoff = 1;
  l.l_linger = 0;
  ::setsockopt(Fd(s), SOL_SOCKET, SO_LINGER, &l, sizeof l);
  SocketClose(s);
}

void SocketNoDelay(Socket s) {
  int one = 1;
  ::setsockopt(Fd(s), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int OpenSocketCount() {
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return -1;
  int n = 0;
  char path[300], link[64];
  while (struct dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    std::snprintf(path, sizeof path, "/proc/self/fd/%s", e->d_name);
    ssize_t len = ::readlink(path, link, sizeof link - 1);
    // readlink does not terminate its result: the size less one given above leaves room for the
    // zero. A socket's link reads like socket:[12345], so its first 7 characters tell it from
    // files and pipes.
    if (len > 0) {
      link[len] = 0;
      if (std::strncmp(link, "socket:", 7) == 0) ++n;
    }
  }
  ::closedir(d);
  return n;
}

bool ReadWholeFile(const std::string& path, std::string& out) {
  // Emptied before the open, so a file that cannot be opened leaves out empty and not with its
  // former content.
  out.clear();
  FILE* fp = std::fopen(Native(path).c_str(), "rb");
  if (!fp) return false;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, fp)) > 0) out.append(buf, n);
  std::fclose(fp);
  return true;
}
bool WriteWholeFile(const std::string& path, const std::string& data) {
  FILE* fp = std::fopen(Native(path).c_str(), "wb");
  if (!fp) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), fp) == data.size();
  // fclose stands first so that it runs even after a short fwrite; it also flushes the buffer, so
  // a full disk may show only here.
  return std::fclose(fp) == 0 && ok;
}

ModuleHandle LoadModule(const std::string& path) {
  // RTLD_NOW resolves the module's functions here, so a missing symbol fails the load and not a
  // later call.
  return reinterpret_cast<ModuleHandle>(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL));
}

void UnloadModule(ModuleHandle module) {
  if (module) ::dlclose(reinterpret_cast<void*>(module));
}

}  // namespace plat
