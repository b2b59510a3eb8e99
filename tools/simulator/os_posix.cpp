// The simulator's and the runner's operating-system pieces on POSIX.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "tools/simulator/os.h"

// Wraps POSIX and Linux calls for sockets, time, signals, child processes and mounts in plain
// functions that report by return value. Sockets are bare descriptors that the caller closes.
// Waits are bounded with poll or with deadlines on the monotonic NowMs, so a change of the wall
// clock does not disturb them. A child from StartProcess has to be reaped by StopProcess, while
// RunProcess starts and reaps its own. The signal handler and StopSignalled share one flag.
extern char** environ;

namespace sim::os {
namespace {

std::atomic<bool> g_stop{false};
void OnStop(int) { g_stop = true; }

std::string AddressOf(const sockaddr_in& a) {
  char buf[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a.sin_addr, buf, sizeof buf);
  return std::string(buf) + ":" + std::to_string(ntohs(a.sin_port));
}

}  // namespace

int Listen(const std::string& addr, int port, int* boundPort, std::string& error) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (inet_pton(AF_INET, addr.c_str(), &a.sin_addr) != 1) {
    error = "not an IPv4 address: " + addr;
    return -1;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = strerror(errno);
    return -1;
  }
  int one = 1;
  // Lets a restarted simulator bind a port whose old connections are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 64) != 0) {
    // errno is read before close, which may overwrite it.
    error = "cannot listen on " + addr + ":" + std::to_string(port) + ": " + strerror(errno);
    close(fd);
    return -1;
  }
  socklen_t len = sizeof a;
  // With port 0 the real port is known only after bind, so it is read back here.
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  if (boundPort) *boundPort = ntohs(a.sin_port);
  return fd;
}

int Connect(const std::string& addr, int port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  if (inet_pton(AF_INET, addr.c_str(), &a.sin_addr) != 1) return -1;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int AcceptAny(const std::vector<int>& listeners, int timeoutMs) {
  std::vector<pollfd> p;
  for (int fd : listeners) p.push_back({fd, POLLIN, 0});
  if (poll(p.data(), p.size(), timeoutMs) <= 0) return -1;
  for (const auto& x : p)
    if (x.revents & POLLIN) {
      // A client that is gone again can make accept4 fail; the next ready socket is then tried.
      // Sockets left waiting are reported by the next poll.
      int c = accept4(x.fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) return c;
    }
  return -1;
}

// An interrupted call counts as -2, as if nothing had come. n must be above 0, because a
// zero-length recv returns 0 and would read as a closed peer.
long Receive(int fd, char* buf, std::size_t n, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  int r = poll(&p, 1, timeoutMs);
  if (r == 0) return -2;
  if (r < 0) return errno == EINTR ? -2 : -1;
  ssize_t got = recv(fd, buf, n, 0);
  if (got < 0) return errno == EINTR ? -2 : -1;
  return static_cast<long>(got);
}

bool SendAll(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    // send may take only part of the data, hence the loop; MSG_NOSIGNAL turns a closed peer into
    // an error instead of SIGPIPE.
    ssize_t s = send(fd, data, n, MSG_NOSIGNAL);
    if (s < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += s;
    n -= static_cast<std::size_t>(s);
  }
  return true;
}

void ShutdownWrite(int fd) { shutdown(fd, SHUT_WR); }
void Close(int fd) {
  if (fd >= 0) close(fd);
}
void CloseWithReset(int fd) {
  // Linger switched on with zero seconds makes close drop unsent data and send RST.
  linger l{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  close(fd);
}
void SetNoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

std::string LocalAddress(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return AddressOf(a);
}
std::string PeerAddress(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return AddressOf(a);
}

bool WaitPeerClosed(int fd, int timeoutMs) {
  const std::int64_t end = NowMs() + timeoutMs;
  char buf[4096];
  // Data that still arrives is thrown away. One wait lasts up to 100 ms, so a limit of 250 can
  // take about 300.
  while (NowMs() < end) {
    long r = Receive(fd, buf, sizeof buf, 100);
    if (r == 0 || r == -1) return true;
  }
  return false;
}

void SleepMs(int ms) {
  if (ms <= 0) return;
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  // nanosleep leaves the remaining time in ts, so a signal does not shorten the sleep.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

std::int64_t NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void InstallStopSignals() {
  struct sigaction sa {};
  sa.sa_handler = OnStop;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);
}
bool StopSignalled() { return g_stop; }

bool StdinIsPipe() {
  struct stat st {};
  if (fstat(0, &st) != 0) return false;
  return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

bool StdinClosed(int timeoutMs) {
  pollfd p{0, POLLIN, 0};
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  // A hang-up with POLLIN set still has bytes to read; the end shows on a later call, once they
  // are drained.
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
    if (!(p.revents & POLLIN)) return true;
  }
  char buf[256];
  ssize_t r = read(0, buf, sizeof buf);
  return r == 0 || (r < 0 && errno != EINTR && errno != EAGAIN);
}

int StartProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                 const std::string& outPath, bool ownGroup) {
  if (argv.empty()) return -1;
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    std::string name = s.substr(0, s.find('='));
    // Names given in env replace inherited ones; with a duplicate, the child could pick up either
    // value.
    if (!env.count(name)) envStrings.push_back(s);
  }
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
  std::vector<char*> cargv, cenv;
  // These are pointers into argv and envStrings: both must stay unchanged until the spawn.
  for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);
  for (const auto& e : envStrings) cenv.push_back(const_cast<char*>(e.c_str()));
  cenv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Keeps the child from reading this program's standard input, which StdinClosed watches.
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (!outPath.empty()) {
    posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    // Comes after the open, so that stderr follows stdout into the file; the other order would
    // copy the old stdout.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
  }
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  if (ownGroup) {
    // Group 0 means a new group numbered as the child, which kill(-pid) then reaches.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
  }
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, cargv[0], &fa, &attr, cargv.data(), cenv.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? pid : -1;
}

bool ProcessRunning(int pid) {
  // Without reaping it: its process id stays its own until StopProcess, so that never signals a
  // process that took over the number.
  siginfo_t info;
  std::memset(&info, 0, sizeof info);
  // waitid returns 0 in both cases; si_pid stays 0 while the child runs.
  return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

void StopProcess(int pid, int graceMs) {
  // StartProcess returns -1 on failure, and kill(-1) would signal every process this one may
  // signal.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  kill(-pid, SIGTERM);  // no such group unless it leads one
  int status = 0;
  const std::int64_t end = NowMs() + graceMs;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (NowMs() >= end) {
      kill(pid, SIGKILL);
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      return;
    }
    SleepMs(10);
  }
}

int RunProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::string& outPath, int timeoutSeconds) {
  const pid_t pid = StartProcess(argv, env, outPath);
  if (pid < 0) return -1;

  const std::int64_t end = NowMs() + static_cast<std::int64_t>(timeoutSeconds) * 1000;
  int status = 0;
  for (;;) {
    pid_t w = waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) return -1;
    if (NowMs() >= end) {
      // StartProcess makes the child a group leader by default, so the processes it started in
      // that group die with it.
      kill(-pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -2;
    }
    SleepMs(20);
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // Shell convention: SIGKILL, number 9, gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::string SelfPath() {
  char buf[4096];
  // readlink writes no terminating NUL, so the string is built from the length.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

bool BindMount(const std::string& source, const std::string& target, std::string& error) {
  if (mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    error = "bind mount over " + target + ": " + strerror(errno);
    return false;
  }
  return true;
}

bool MountOverlay(const std::string& lower, const std::string& upper, const std::string& work,
                  const std::string& target, std::string& error) {
  // Results are ignored because the folders may exist already; a missing one makes the mount fail.
  for (const std::string& d : {upper, work, target}) mkdir(d.c_str(), 0755);
  // overlayfs splits this string at commas and lowerdir at colons, so the paths must hold neither.
  const std::string options = "lowerdir=" + lower + ",upperdir=" + upper + ",workdir=" + work;
  if (mount("overlay", target.c_str(), "overlay", 0, options.c_str()) != 0) {
    error = "overlay of " + lower + " at " + target + ": " + strerror(errno);
    return false;
  }
  return true;
}


}  // namespace sim::os
