// The scripted loopback peer. Every wait is bounded, so a test that goes wrong ends anyway.
#include "tests/support/scripted_server.h"

#include <chrono>
#include <cstdlib>

#include "platform/system.h"

namespace testsupport {
namespace {
// A Script collects steps through chained calls, and a ScriptedServer plays them once, to one
// client, on its own thread. The constructor listens first and then starts the thread, so the port
// is known before Run accepts. Run reads the request unless the script says otherwise and takes
// the steps in order until a close, a reset or the end of the list. The test's thread and the
// server's share atomic flags, and request_ under the mutex.
constexpr int kAcceptMs = 20000;
constexpr int kRequestMs = 10000;
constexpr int kHoldMs = 20000;

// Finds the name only in this exact spelling. The 16 skips "Content-Length: " itself, and strtoull
// stops at the line's CR. A header without it counts as having no body, so such a request ends at
// its empty line.
std::size_t DeclaredLength(const std::string& header) {
  std::size_t p = header.find("Content-Length: ");
  if (p == std::string::npos) return 0;
  return static_cast<std::size_t>(std::strtoull(header.c_str() + p + 16, nullptr, 10));
}
}  // namespace

Script& Script::Send(std::string_view bytes) {
  steps.push_back({Step::kSend, std::string(bytes), 0});
  return *this;
}
// The cuts are offsets into the whole of bytes, in rising order and not past its end: "abcdef"
// with cuts 2 and 5 goes out as "ab", "cde", "f". A pause follows each piece but the last.
Script& Script::SendCut(std::string_view bytes, const std::vector<std::size_t>& cuts, int gapMs) {
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    Send(bytes.substr(from, cut - from));
    Pause(gapMs);
    from = cut;
  }
  return Send(bytes.substr(from));
}
Script& Script::Pause(int ms) {
  steps.push_back({Step::kPause, std::string(), ms});
  return *this;
}
Script& Script::Close() {
  steps.push_back({Step::kClose, std::string(), 0});
  return *this;
}
Script& Script::Reset() {
  steps.push_back({Step::kReset, std::string(), 0});
  return *this;
}
Script& Script::Hold() {
  steps.push_back({Step::kHold, std::string(), 0});
  return *this;
}
Script& Script::ReadRequest() {
  steps.push_back({Step::kRead, std::string(), 0});
  return *this;
}
Script& Script::NoRequest() {
  readRequest = false;
  return *this;
}

ScriptedServer::ScriptedServer(Script script) : script_(std::move(script)) {
  listener_ = plat::ListenLoopback(&port_, 4);
  // Started in the body, not in the initializer list, because Run uses members declared after
  // thread_, such as the mutex and the flags.
  thread_ = std::thread([this] { Run(); });
}

ScriptedServer::~ScriptedServer() {
  // Both flags are needed: quit_ ends the accept, read and pause loops, while a hold watches only
  // release_. The join comes before the listener is closed because Run may still be accepting on
  // it.
  quit_ = true;
  release_ = true;
  if (thread_.joinable()) thread_.join();
  plat::SocketClose(listener_);
}

bool ScriptedServer::Finished(int ms) {
  std::uint64_t until = plat::MonotonicMs() + static_cast<std::uint64_t>(ms);
  while (!finished_ && plat::MonotonicMs() < until) plat::SleepMs(2);
  return finished_;
}

std::string ScriptedServer::Request() {
  std::lock_guard<std::mutex> hold(lock_);
  return request_;
}

// The header up to its empty line and as many body bytes as its Content-Length names.
bool ScriptedServer::ReadRequest(plat::Socket s) {
  std::uint64_t until = plat::MonotonicMs() + kRequestMs;
  std::string got;
  char buf[4096];
  while (!quit_ && plat::MonotonicMs() < until) {
    std::size_t end = got.find("\r\n\r\n");
    // With the empty line found at offset 40 and a declared length of 5, the request is complete
    // at 40 + 4 + 5 = 49 bytes. The count uses got, which is new in each call, as request_ also
    // keeps earlier requests.
    if (end != std::string::npos && got.size() >= end + 4 + DeclaredLength(got.substr(0, end))) return true;
    if (!plat::SocketWaitReadable(s, 20)) continue;
    long n = plat::SocketReceive(s, buf, sizeof buf, nullptr);
    if (n <= 0) return false;
    got.append(buf, static_cast<std::size_t>(n));
    std::lock_guard<std::mutex> hold(lock_);
    request_.append(buf, static_cast<std::size_t>(n));
  }
  return false;
}

void ScriptedServer::Run() {
  plat::Socket s = plat::kNoSocket;
  std::uint64_t until = plat::MonotonicMs() + kAcceptMs;
  while (s == plat::kNoSocket && !quit_ && plat::MonotonicMs() < until) s = plat::SocketAccept(listener_, 20);
  if (s == plat::kNoSocket) {
    finished_ = true;
    return;
  }
  plat::SocketNoDelay(s);
  if (script_.readRequest) ReadRequest(s);
  bool closed = false;
  for (const Step& step : script_.steps) {
    if (quit_) break;
    if (step.kind == Step::kSend) {
      plat::SocketSend(s, step.bytes.data(), static_cast<long>(step.bytes.size()));
    } else if (step.kind == Step::kRead) {
      ReadRequest(s);
    } else if (step.kind == Step::kPause) {
      std::uint64_t end = plat::MonotonicMs() + static_cast<std::uint64_t>(step.ms);
      while (!quit_ && plat::MonotonicMs() < end) plat::SleepMs(2);
    } else if (step.kind == Step::kClose) {
      plat::SocketClose(s);
      closed = true;
      break;
    } else if (step.kind == Step::kReset) {
      plat::SocketReset(s);
      // Keeps the close after the loop from touching a socket that is already gone.
      closed = true;
      break;
    } else if (step.kind == Step::kHold) {
      std::uint64_t end = plat::MonotonicMs() + kHoldMs;
      char buf[4096];
      while (!release_ && plat::MonotonicMs() < end) {
        // The short wait lets the loop look at release_ again about every 10 ms while the client
        // is silent.
        if (!plat::SocketWaitReadable(s, 10)) continue;
        long n = plat::SocketReceive(s, buf, sizeof buf, nullptr);
        if (n <= 0) {
          clientClosed_ = true;
          break;
        }
        std::lock_guard<std::mutex> hold(lock_);
        request_.append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  if (!closed) plat::SocketClose(s);
  finished_ = true;
}

}  // namespace testsupport
