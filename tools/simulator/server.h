// The simulated service on loopback sockets: one thread accepts, one thread serves each
// connection (read one request, send the prescribed reply, record what came).
#pragma once
#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/simulator/scenario.h"
#include "tools/simulator/service.h"

namespace sim {

// One connection's request as it came, byte for byte.
struct Recorded {
  int seq = 0;       // order in which the requests were answered, from 1
  Step step = Step::Other;
  int attempt = 0;   // 0: the connection brought no request at all
  std::string local, peer, note;
  std::string bytes;  // everything the client sent on that connection
};

class Server {
 public:
  Server() = default;
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server() { Stop(); }

  // listen: "addr:port" each (port 0: a free one). hosts: the direct route's name map, or
  // empty. logPath: the request log file, or empty.
  bool Start(const Scenario& sc, const std::vector<std::string>& listen, const HostMap& hosts,
             const std::string& logPath, std::string& error);
  // The addresses listened on, "addr:port", in the order given.
  std::vector<std::string> Endpoints() const { return endpoints_; }
  // Stops accepting, ends every connection (a stalled one too) and waits for the threads.
  void Stop();
  // Every request so far, in the order answered.
  std::vector<Recorded> Requests() const;

 private:
  struct Worker {
    std::thread thread;
    std::atomic<bool> done{false};
  };
  void AcceptLoop();
  void Serve(int fd, Worker* self);
  bool SendReply(int fd, const ReplyPlan& plan);
  void Keep(Recorded r);

  Scenario scenario_;
  HostMap hosts_;
  ServiceState state_;
  std::vector<int> listeners_;
  std::vector<std::string> endpoints_;
  std::string logPath_;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::list<std::unique_ptr<Worker>> workers_;  // touched by the accept thread and Stop only
  mutable std::mutex recordLock_;
  std::vector<Recorded> records_;
  std::map<int, Recorded> pendingLog_;  // ended connections whose earlier ones are still open
  int nextSeq_ = 0;
  int nextLogSeq_ = 1;
  bool running_ = false;
};

// The request log form of one record.
std::string FormatRecord(const Recorded& r);

}  // namespace sim
