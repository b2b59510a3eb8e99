// A scripted HTTP peer on loopback for tests: it accepts one connection, reads the request,
// then plays its script (bytes in given blocks, pauses, a close, a reset or holding the
// connection open) and records the request it got. It runs on its own thread.
#pragma once
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/testing.h"

namespace testsupport {

struct Step {
  enum Kind { kSend, kPause, kClose, kReset, kHold, kRead };
  Kind kind;
  std::string bytes;
  int ms = 0;
};

// What the server does once it has read the request. Without a last close, reset or hold
// it closes the connection when the steps are done.
class Script {
 public:
  // One send of the bytes.
  Script& Send(std::string_view bytes);
  // The bytes cut at the given offsets, each piece one send, with a pause between pieces.
  Script& SendCut(std::string_view bytes, const std::vector<std::size_t>& cuts, int gapMs = 40);
  Script& Pause(int ms);
  Script& Close();
  Script& Reset();
  // Keeps the connection open until the client closes it, Release() or the server's end;
  // whatever the client sends meanwhile is added to the recorded request.
  Script& Hold();
  // Reads one more request on the same connection (added to the recorded request).
  Script& ReadRequest();
  // Reply at once, without waiting for the request.
  Script& NoRequest();

  std::vector<Step> steps;
  bool readRequest = true;
};

class ScriptedServer {
 public:
  explicit ScriptedServer(Script script);
  ~ScriptedServer();
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  int Port() const { return port_; }
  // Waits at most ms for the script to end (the connection closed on this side).
  bool Finished(int ms = 10000);
  // The request as received so far (complete once the script has begun its steps).
  std::string Request();
  // Ends a hold.
  void Release() { release_ = true; }
  // Whether the client closed the connection while the server held it.
  bool ClientClosed() const { return clientClosed_; }

 private:
  void Run();
  bool ReadRequest(plat::Socket s);

  Script script_;
  plat::Socket listener_ = plat::kNoSocket;
  int port_ = 0;
  std::thread thread_;
  std::mutex lock_;
  std::string request_;
  std::atomic<bool> release_{false};
  std::atomic<bool> quit_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> clientClosed_{false};
};

}  // namespace testsupport
