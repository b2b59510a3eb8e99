// The socket calls of platform/net.h over scripted replies in memory (see memory_net.h).
#include "tests/fuzz/memory_net.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "platform/faults.h"
#include "platform/net.h"

namespace memnet {
namespace {

// One socket's state from SocketOpenTcp to SocketClose. SocketConnect copies a reply into it, so a
// later Script call does not change what an open connection still has to deliver.
struct Connection {
  std::deque<std::string> pieces;
  std::size_t taken = 0;  // bytes of the first piece already received
  End end = End::kClose;
  std::vector<Reply> later;  // replies for the next requests on this connection
  std::size_t laterUsed = 0;
  int sends = 0;
  bool connected = false;
  bool shut = false;
  // Stays right while g_sent only grows; Script empties that list, so an index has no meaning
  // under the next script.
  std::size_t index = 0;  // in g_sent
};

std::mutex g_lock;
std::condition_variable g_changed;
std::vector<Reply> g_replies;
std::size_t g_nextReply = 0;
std::map<plat::Socket, Connection> g_open;
plat::Socket g_nextSocket = 1000;
std::vector<std::string> g_sent;
bool g_wouldBlock = false;
plat::Socket g_blockedOn = -1;

// Adds the pieces behind those not yet received, while the new reply's end replaces the old one.
// Empty pieces are dropped because a receive of 0 bytes would read as a close.
void Load(Connection& c, const Reply& r) {
  for (const std::string& p : r.pieces)
    if (!p.empty()) c.pieces.push_back(p);
  c.end = r.end;
}

}  // namespace

void Script(std::vector<Reply> replies) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_replies = std::move(replies);
  g_nextReply = 0;
  g_sent.clear();
}

std::vector<std::string> Sent() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_sent;
}

// Reading clears the flag, so a call before a task discards an old mark and a call after it tells
// about that task alone.
bool TakeWouldBlock() {
  bool b = g_wouldBlock;
  g_wouldBlock = false;
  return b;
}

bool ShutSinceBlock() {
  std::lock_guard<std::mutex> hold(g_lock);
  auto it = g_open.find(g_blockedOn);
  // A socket already closed has left the map and counts as shut; otherwise a held task would wait
  // for a shutdown that can no longer come.
  return it == g_open.end() || it->second.shut;
}

int OpenSockets() {
  std::lock_guard<std::mutex> hold(g_lock);
  return static_cast<int>(g_open.size());
}

}  // namespace memnet

namespace plat {

using memnet::Connection;
using memnet::End;
using namespace memnet;

bool NetStartup() { return true; }
void NetCleanup() {}

Socket SocketOpenTcp() {
  std::lock_guard<std::mutex> hold(g_lock);
  Socket s = g_nextSocket++;
  g_open[s];
  return s;
}

std::uint32_t ParseDottedAddress(const char* text) {
  unsigned a, b, c, d;
  char tail;
  if (std::sscanf(text, "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 || b > 255 || c > 255 || d > 255)
    return kNoAddress;
  return a | (b << 8) | (c << 16) | (d << 24);
}

bool LookupName(const char* name, std::uint32_t* address) {
  if (auto fault = Faults().nameLookup.load()) return fault(name, address);
  if (std::strncmp(name, "nx.", 3) == 0) return false;
  *address = 0x0100007F;
  return true;
}

bool SocketConnect(Socket s, std::uint32_t, int) {
  std::lock_guard<std::mutex> hold(g_lock);
  auto it = g_open.find(s);
  // Replies are used up in order of successful connects, not of opened sockets; a refused connect
  // takes none.
  if (it == g_open.end() || g_nextReply >= g_replies.size()) return false;
  Connection& c = it->second;
  const Reply& r = g_replies[g_nextReply++];
  Load(c, r);
  c.later = r.next;
  c.connected = true;
  c.index = g_sent.size();
  g_sent.emplace_back();
  return true;
}

long SocketSend(Socket s, const char* data, long n) {
  std::lock_guard<std::mutex> hold(g_lock);
  auto it = g_open.find(s);
  if (it == g_open.end() || !it->second.connected || it->second.shut) return -1;
  Connection& c = it->second;
  g_sent[c.index].append(data, static_cast<std::size_t>(n));
  // Every request after the first gets the next reply of a kept-alive connection.
  if (c.sends++ > 0 && c.laterUsed < c.later.size()) Load(c, c.later[c.laterUsed++]);
  g_changed.notify_all();
  return n;
}

long SocketReceive(Socket s, char* buffer, long n, const std::atomic<bool>* stop) {
  std::unique_lock<std::mutex> hold(g_lock);
  for (;;) {
    auto it = g_open.find(s);
    // Tested before the pieces, so a shutdown or a stop also cuts off bytes that were still
    // waiting.
    if (it == g_open.end() || it->second.shut || (stop && stop->load())) return -1;
    Connection& c = it->second;
    if (!c.pieces.empty()) {
      const std::string& p = c.pieces.front();
      const std::size_t left = p.size() - c.taken;
      // A piece of 10 bytes read with n = 4 comes as 4, 4 and 2; a receive never joins two pieces,
      // which keeps the scripted cuts visible to the caller.
      long m = static_cast<long>(left) < n ? static_cast<long>(left) : n;
      std::memcpy(buffer, p.data() + c.taken, static_cast<std::size_t>(m));
      c.taken += static_cast<std::size_t>(m);
      if (c.taken == p.size()) {
        c.pieces.pop_front();
        c.taken = 0;
      }
      return m;
    }
    // The end counts only once all pieces are gone, and it stays: further receives answer the same
    // until a send loads another reply.
    if (c.end == End::kClose) return 0;
    if (c.end == End::kReset) return -1;
    // Hanging: the inline worker stays "running" until the connection is shut down.
    g_wouldBlock = true;
    g_blockedOn = s;
    return -1;
  }
}

// The Windows build's size, so that a download's rest moves inside the receive buffer here too.
long StreamReceiveSize() { return 1048576; }

long SocketPending(Socket s) {
  std::lock_guard<std::mutex> hold(g_lock);
  auto it = g_open.find(s);
  if (it == g_open.end()) return -1;
  const Connection& c = it->second;
  // Counts the rest of the front piece only, as much as one receive could return.
  return c.pieces.empty() ? 0 : static_cast<long>(c.pieces.front().size() - c.taken);
}

// Readable at once when bytes, a close or a reset wait; a hanging connection answers no at
// once instead of sleeping (the caller polls again).
bool SocketWaitReadable(Socket s, int) {
  std::lock_guard<std::mutex> hold(g_lock);
  auto it = g_open.find(s);
  // An unknown socket answers yes, so the caller goes on to a receive, which fails at once.
  if (it == g_open.end()) return true;
  const Connection& c = it->second;
  return !c.pieces.empty() || c.end != End::kHang || c.shut;
}

void SocketShutdown(Socket s) {
  std::lock_guard<std::mutex> hold(g_lock);
  auto it = g_open.find(s);
  // Only marks the entry: OpenSockets counts the socket until SocketClose erases it.
  if (it != g_open.end()) it->second.shut = true;
  g_changed.notify_all();
}

void SocketClose(Socket s) {
  std::lock_guard<std::mutex> hold(g_lock);
  g_open.erase(s);
  g_changed.notify_all();
}

bool SocketCloseUnder(Socket s) {
  SocketClose(s);
  return true;
}

}  // namespace plat
