// IPv4 stream sockets on WinSock 1.1 (wsock32).
// A receive blocks in recv without a time-out of its own (WinSock leaves a socket whose
// blocking receive timed out in an undefined state). Shutting the socket down does not always
// wake such a receive (under Wine it never does); closing the socket does, on every WinSock:
// the blocked call fails. SocketCloseUnder is that last resort.
#include "platform/net.h"

#include "platform/faults.h"

#include <winsock.h>
#include <windows.h>

#include <cstring>

namespace plat {
namespace {
SOCKET S(Socket s) { return static_cast<SOCKET>(s); }

bool WaitReadable(Socket s, int ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(S(s), &set);
  timeval tv;
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  return ::select(0, &set, nullptr, nullptr, ms < 0 ? nullptr : &tv) > 0;
}
}  // namespace

bool NetStartup() {
  WSADATA data;
  return ::WSAStartup(0x0101, &data) == 0;
}
void NetCleanup() { ::WSACleanup(); }

Socket SocketOpenTcp() {
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
  return s == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(s);
}

std::uint32_t ParseDottedAddress(const char* text) {
  return text ? static_cast<std::uint32_t>(::inet_addr(text)) : kNoAddress;
}

bool LookupName(const char* name, std::uint32_t* address) {
  if (auto fault = Faults().nameLookup.load()) return fault(name, address);
  if (!name) return false;
  // WinSock keeps the answer per thread.
  hostent* he = ::gethostbyname(name);
  if (!he || he->h_addrtype != AF_INET || he->h_length != 4 || !he->h_addr_list[0]) return false;
  std::memcpy(address, he->h_addr_list[0], 4);
  return true;
}

bool SocketConnect(Socket s, std::uint32_t address, int port) {
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = address;
  a.sin_port = ::htons(static_cast<u_short>(port));
  return ::connect(S(s), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

long SocketSend(Socket s, const char* data, long n) {
  long done = 0;
  while (done < n) {
    int w = ::send(S(s), data + done, static_cast<int>(n - done), 0);
    if (w <= 0) return -1;
    done += w;
  }
  return done;
}

long SocketReceive(Socket s, char* buffer, long n, const std::atomic<bool>* stop) {
  if (stop && stop->load(std::memory_order_acquire)) return -1;
  int r = ::recv(S(s), buffer, static_cast<int>(n), 0);
  return r == SOCKET_ERROR ? -1 : r;
}

// Under Wine every receive is a request to its server: 1 MiB receives make a quarter of the
// requests of 256 KiB ones (measured: half again the throughput of a long download).
long StreamReceiveSize() { return 1048576; }

long SocketPending(Socket s) {
  u_long n = 0;
  if (::ioctlsocket(S(s), FIONREAD, &n) != 0) return -1;
  return static_cast<long>(n);
}

bool SocketWaitReadable(Socket s, int ms) { return WaitReadable(s, ms); }

void SocketShutdown(Socket s) { ::shutdown(S(s), 2); }
bool SocketCloseUnder(Socket s) {
  SocketClose(s);
  return true;
}
void SocketClose(Socket s) {
  if (s != kNoSocket) ::closesocket(S(s));
}

}  // namespace plat
