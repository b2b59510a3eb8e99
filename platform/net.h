// IPv4 stream sockets: the client calls of the connection layer (tests steer name lookups
// through platform/faults.h). Listening and accepting, which only the tests' loopback peers need,
// are declared in platform/testing.h.
#pragma once
#include <atomic>
#include <cstdint>
#include "platform/base.h"

namespace plat {

// A socket; kNoSocket = none.
using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;
// The address that stands for "no address" (255.255.255.255).
inline constexpr std::uint32_t kNoAddress = 0xFFFFFFFFu;

// Starts the socket library (WinSock version 1.1 on Windows); true when the platform accepts.
bool NetStartup();
// One clean-up of the socket library.
void NetCleanup();

// An IPv4 stream socket (AF_INET, SOCK_STREAM, protocol 0); kNoSocket on failure.
Socket SocketOpenTcp();
// The dotted form of an IPv4 address as inet_addr reads it, in network byte order;
// kNoAddress when the text is not an address (255.255.255.255 reads the same).
std::uint32_t ParseDottedAddress(const char* text);
// First address of a name lookup (gethostbyname) in network byte order; false when the
// lookup gave no answer.
bool LookupName(const char* name, std::uint32_t* address);
// Blocking connect to an address in network byte order and a port; true when connected.
bool SocketConnect(Socket s, std::uint32_t address, int port);
// Sends all n bytes (looping over partial sends); the bytes sent, or -1 on an error.
long SocketSend(Socket s, const char* data, long n);
// One receive of at most n bytes: the count, 0 when the peer closed, -1 on an error.
// It returns -1 at once when *stop is already true (set before SocketShutdown); a receive
// already blocked returns after SocketShutdown, or where that does not wake it, after
// SocketCloseUnder.
long SocketReceive(Socket s, char* buffer, long n, const std::atomic<bool>* stop);
// The receive size that suits a long stream of bytes here, in bytes: where every receive is a
// round trip to another process (Wine's server) larger receives pay; where it is a plain system
// call, a receive that stays within the processor's own cache, whence its bytes are written on,
// is faster.
long StreamReceiveSize();
// Received bytes waiting in the socket; -1 when the query failed.
long SocketPending(Socket s);
// Waits at most ms milliseconds until the socket is readable (data, a close or an error).
bool SocketWaitReadable(Socket s, int ms);
// Shuts both directions down.
void SocketShutdown(Socket s);
void SocketClose(Socket s);
// Ends a receive that another thread may be blocked in after a shutdown did not wake it (the
// receive must already be under way, or see its stop flag). Where a shutdown always wakes a
// receive, it leaves the socket open and answers false; otherwise it closes the socket under
// the receive, which then fails, and answers true: the handle is gone and may be given to a
// new socket.
bool SocketCloseUnder(Socket s);

}  // namespace plat
