// IPv4 stream sockets on POSIX (BSD sockets), with the same address rules as WinSock 1.1.
#include "platform/net.h"

#include "platform/faults.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace plat {
namespace {

int Fd(Socket s) { return static_cast<int>(s); }

bool WaitFor(int fd, short events, int ms) {
  struct pollfd p;
  p.fd = fd;
  p.events = events;
  p.revents = 0;
  int r;
  do {
    r = ::poll(&p, 1, ms);
  } while (r < 0 && errno == EINTR);
  return r > 0;
}
}  // namespace

// Nothing to start: the sockets are part of the system.
bool NetStartup() { return true; }
void NetCleanup() {}

Socket SocketOpenTcp() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  return fd < 0 ? kNoSocket : static_cast<Socket>(fd);
}

std::uint32_t ParseDottedAddress(const char* text) {
  return text ? static_cast<std::uint32_t>(::inet_addr(text)) : kNoAddress;
}

bool LookupName(const char* name, std::uint32_t* address) {
  if (auto fault = Faults().nameLookup.load()) return fault(name, address);
  if (!name) return false;
  // The reentrant form: an abandoned lookup may still run on another thread.
  struct hostent he, *res = nullptr;
  std::vector<char> buf(8192);
  int err = 0;
  while (::gethostbyname_r(name, &he, buf.data(), buf.size(), &res, &err) == ERANGE && buf.size() < (1u << 20))
    buf.resize(buf.size() * 2);
  if (!res || res->h_addrtype != AF_INET || res->h_length != 4 || !res->h_addr_list[0]) return false;
  std::memcpy(address, res->h_addr_list[0], 4);
  return true;
}

bool SocketConnect(Socket s, std::uint32_t address, int port) {
  struct sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = address;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  int r;
  do {
    r = ::connect(Fd(s), reinterpret_cast<struct sockaddr*>(&a), sizeof a);
  } while (r < 0 && errno == EINTR);
  return r == 0;
}

long SocketSend(Socket s, const char* data, long n) {
  long done = 0;
  while (done < n) {
    ssize_t w = ::send(Fd(s), data + done, static_cast<size_t>(n - done), MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return -1;
    done += static_cast<long>(w);
  }
  return done;
}

// A blocked receive returns as soon as the socket is shut down, so the stop flag is only
// looked at before the call.
long SocketReceive(Socket s, char* buffer, long n, const std::atomic<bool>* stop) {
  if (stop && stop->load(std::memory_order_acquire)) return -1;
  ssize_t r;
  do {
    r = ::recv(Fd(s), buffer, static_cast<size_t>(n), 0);
  } while (r < 0 && errno == EINTR);
  return r < 0 ? -1 : static_cast<long>(r);
}

// 1 MiB receives copy through the shared cache here; 256 KiB stay in a core's own (measured
// natively: about a fifth more throughput at two thirds of the processor time).
long StreamReceiveSize() { return 262144; }

long SocketPending(Socket s) {
  int n = 0;
  if (::ioctl(Fd(s), FIONREAD, &n) != 0) return -1;
  return n;
}

bool SocketWaitReadable(Socket s, int ms) { return WaitFor(Fd(s), POLLIN, ms); }

void SocketShutdown(Socket s) { ::shutdown(Fd(s), SHUT_RDWR); }
// Shutting down wakes a blocked receive here, only later than a short wait may expect on a
// loaded machine. Closing the descriptor would not wake it sooner and would race with the
// receive still using it: the descriptor stays open until the connection is closed.
bool SocketCloseUnder(Socket) { return false; }
void SocketClose(Socket s) {
  if (s != kNoSocket) ::close(Fd(s));
}

}  // namespace plat
