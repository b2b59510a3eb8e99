// Client TCP connections: one record per connection, behind an opaque handle.
#include "http/tcp.h"
#include "http/tcp_wait.h"

#include <new>

#include "platform/net.h"
#include "platform/system.h"
#include "core/globals.h"

namespace {
struct Connection {
  plat::Socket socket;
  // Set by ShutdownConnection before the socket is shut down: a receive in progress on
  // another thread gives up even where the platform does not wake it.
  std::atomic<bool> shutDown;
  // The socket was closed under a blocked receive; CloseConnection only releases the record.
  bool socketClosed;
};

Connection* Record(ConnectionHandle c) { return reinterpret_cast<Connection*>(c); }
}  // namespace

bool NetworkStartup() {
  g.NetworkStarted = plat::NetStartup();
  return g.NetworkStarted;
}

void NetworkShutdown() {
  if (g.NetworkStarted) plat::NetCleanup();
}

ConnectionHandle OpenConnection(const char* host, std::int32_t port) {
  if (!host) return 0;
  plat::Socket s = plat::SocketOpenTcp();
  if (s == plat::kNoSocket) return 0;
  std::uint32_t address = plat::ParseDottedAddress(host);
  if (address == plat::kNoAddress) {
    if (!plat::LookupName(host, &address) || address == plat::kNoAddress) {
      plat::SocketClose(s);
      return 0;
    }
  }
  if (!plat::SocketConnect(s, address, port)) {
    plat::SocketClose(s);
    return 0;
  }
  void* block = plat::AllocZero(sizeof(Connection));
  if (!block) {
    plat::SocketClose(s);
    return 0;
  }
  Connection* r = new (block) Connection;
  r->socket = s;
  r->shutDown.store(false);
  r->socketClosed = false;
  return reinterpret_cast<ConnectionHandle>(r);
}

void SendText(ConnectionHandle c, std::string_view text) {
  if (!c || !text.data() || text.empty()) return;
  plat::SocketSend(Record(c)->socket, text.data(), static_cast<long>(text.size()));
}

bool PollConnection(ConnectionHandle c) {
  if (!c) return true;
  return plat::SocketPending(Record(c)->socket) != 0;
}

std::int32_t ReceiveBlock(ConnectionHandle c, char* buffer, std::int32_t size) {
  if (!c || !buffer || size < 0) return -1;
  Connection* r = Record(c);
  return static_cast<std::int32_t>(plat::SocketReceive(r->socket, buffer, size, &r->shutDown));
}

void ShutdownConnection(ConnectionHandle c) {
  if (!c) return;
  Connection* r = Record(c);
  r->shutDown.store(true, std::memory_order_release);
  plat::SocketShutdown(r->socket);
}

void InterruptConnection(ConnectionHandle c) {
  if (!c) return;
  Connection* r = Record(c);
  if (r->socketClosed) return;
  r->socketClosed = plat::SocketCloseUnder(r->socket);
}

void CloseConnection(ConnectionHandle c) {
  if (!c) return;
  Connection* r = Record(c);
  if (!r->socketClosed) plat::SocketClose(r->socket);
  r->~Connection();
  plat::FreeBlock(r);
}

bool WaitConnectionReadable(ConnectionHandle c, int ms) {
  if (!c) return false;
  return plat::SocketWaitReadable(Record(c)->socket, ms);
}
