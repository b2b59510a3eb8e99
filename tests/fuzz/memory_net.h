// A socket layer without sockets, for the fuzz targets that need volume: it takes the place of
// the platform's socket calls at link time (the same functions of platform/net.h), so the
// engine and the walk run unchanged above it. Each connection that is opened takes the next
// scripted reply: its pieces are handed out one receive at a time (a receive smaller than a
// piece gets the start of it), and then it closes, resets or hangs until it is shut down.
// It runs with the inline workers of inline_threads.cpp: a receive never blocks.
#pragma once
#include <string>
#include <vector>

namespace memnet {

enum class End { kClose, kReset, kHang };

struct Reply {
  std::vector<std::string> pieces;
  End end = End::kClose;
  // Served on the same connection after the next request has been sent on it (a kept-alive
  // connection); empty = nothing more.
  std::vector<Reply> next;
};

// The replies of the connections to come, in order. A connect beyond them is refused, and so
// is a name lookup of a name that begins with "nx.".
void Script(std::vector<Reply> replies);
// What was sent, per connection in the order they were opened.
std::vector<std::string> Sent();
// Sockets opened and not yet closed.
int OpenSockets();

// For the inline workers: whether a receive since the last call met a reply that hangs
// (it then returned -1 at once instead of blocking), and whether that connection has been
// shut down since.
bool TakeWouldBlock();
bool ShutSinceBlock();

}  // namespace memnet
