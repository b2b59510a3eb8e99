// Serving connections: read one request, send the reply as the scenario prescribes it (with
// its pacing and faults), keep every byte the client sent.
#include "tools/simulator/server.h"

#include <algorithm>
#include <fstream>

#include "tools/simulator/escape.h"
#include "tools/simulator/os.h"

namespace sim {
namespace {

constexpr int kIdleRequestMs = 15000;    // a request that does not complete within this is answered as it is
constexpr int kLingerMs = 5000;          // how long the client may take to close after the reply
constexpr std::size_t kMaxRequest = 1 << 20;
constexpr int kResetPauseMs = 300;       // between the last bytes before a reset and the reset

}  // namespace

std::string FormatRecord(const Recorded& r) {
  std::string out = "### " + std::to_string(r.seq) + " " + StepName(r.step) + "#" + std::to_string(r.attempt) +
                    " local=" + r.local + " peer=" + r.peer;
  if (!r.note.empty()) out += " (" + r.note + ")";
  out += "\n";
  for (const auto& l : EscapeLines(r.bytes)) out += l + "\n";
  out += "\n";
  return out;
}

bool Server::Start(const Scenario& sc, const std::vector<std::string>& listen, const HostMap& hosts,
                   const std::string& logPath, std::string& error) {
  scenario_ = sc;
  hosts_ = hosts;
  logPath_ = logPath;
  for (const auto& l : listen) {
    std::size_t colon = l.rfind(':');
    std::string addr = colon == std::string::npos ? l : l.substr(0, colon);
    int port = colon == std::string::npos ? 0 : std::atoi(l.c_str() + colon + 1);
    int bound = 0;
    int fd = os::Listen(addr, port, &bound, error);
    if (fd < 0) {
      for (int x : listeners_) os::Close(x);
      listeners_.clear();
      endpoints_.clear();
      return false;
    }
    listeners_.push_back(fd);
    endpoints_.push_back(addr + ":" + std::to_string(bound));
  }
  if (!logPath_.empty()) std::ofstream(logPath_, std::ios::binary | std::ios::trunc);
  stop_ = false;
  running_ = true;
  acceptor_ = std::thread([this] { AcceptLoop(); });
  return true;
}

void Server::Stop() {
  if (!running_) return;
  stop_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  for (auto& w : workers_)
    if (w->thread.joinable()) w->thread.join();
  workers_.clear();
  for (int fd : listeners_) os::Close(fd);
  listeners_.clear();
  running_ = false;
}

std::vector<Recorded> Server::Requests() const {
  std::lock_guard<std::mutex> hold(recordLock_);
  std::vector<Recorded> out = records_;
  std::sort(out.begin(), out.end(), [](const Recorded& a, const Recorded& b) { return a.seq < b.seq; });
  return out;
}

void Server::AcceptLoop() {
  while (!stop_) {
    int fd = os::AcceptAny(listeners_, 100);
    for (auto it = workers_.begin(); it != workers_.end();) {
      if ((*it)->done) {
        (*it)->thread.join();
        it = workers_.erase(it);
      } else {
        ++it;
      }
    }
    if (fd < 0) continue;
    workers_.push_back(std::make_unique<Worker>());
    Worker* w = workers_.back().get();
    w->thread = std::thread([this, fd, w] { Serve(fd, w); });
  }
}

void Server::Keep(Recorded r) {
  std::lock_guard<std::mutex> hold(recordLock_);
  records_.push_back(r);
  if (logPath_.empty()) return;
  // The log lists the requests in the order they were answered, whichever connection ends first.
  pendingLog_.emplace(r.seq, std::move(r));
  std::ofstream out(logPath_, std::ios::binary | std::ios::app);
  for (auto it = pendingLog_.find(nextLogSeq_); it != pendingLog_.end(); it = pendingLog_.find(nextLogSeq_)) {
    out << FormatRecord(it->second);
    pendingLog_.erase(it);
    ++nextLogSeq_;
  }
}

void Server::Serve(int fd, Worker* self) {
  Recorded rec;
  rec.local = os::LocalAddress(fd);
  rec.peer = os::PeerAddress(fd);
  std::string localAddr = rec.local.substr(0, rec.local.rfind(':'));
  char buf[16384];
  bool peerGone = false;
  std::int64_t lastData = os::NowMs();
  while (!stop_ && RequestLength(rec.bytes) == 0 && rec.bytes.size() < kMaxRequest) {
    long n = os::Receive(fd, buf, sizeof buf, 100);
    if (n > 0) {
      rec.bytes.append(buf, static_cast<std::size_t>(n));
      lastData = os::NowMs();
    } else if (n == 0 || n == -1) {
      peerGone = true;
      break;
    } else if (os::NowMs() - lastData > kIdleRequestMs) {
      break;
    }
  }

  {
    std::lock_guard<std::mutex> hold(recordLock_);
    rec.seq = ++nextSeq_;
  }
  if (rec.bytes.empty()) {
    rec.note = "no request";
    os::Close(fd);
    Keep(std::move(rec));
    self->done = true;
    return;
  }

  Request req = ParseRequest(rec.bytes);
  ReplyPlan plan = Answer(scenario_, state_, req, localAddr, hosts_.empty() ? nullptr : &hosts_);
  rec.step = plan.step;
  rec.attempt = plan.attempt;
  rec.note = plan.note;

  // The earliest of the cuts decides how the reply ends; a reset wins a tie, then a stall.
  bool reset = false, stall = false;
  if (!peerGone && SendReply(fd, plan)) {
    std::int64_t first = -1;
    for (std::int64_t c : {plan.resetAfter, plan.stallAfter, plan.closeAfter})
      if (c >= 0 && (first < 0 || c < first)) first = c;
    reset = plan.resetAfter >= 0 && plan.resetAfter == first;
    stall = !reset && plan.stallAfter >= 0 && plan.stallAfter == first;
  }

  // Whatever the client sends after its request still belongs to the record.
  auto drain = [&](int ms) {
    const std::int64_t end = os::NowMs() + ms;
    while (!stop_ && os::NowMs() < end) {
      long n = os::Receive(fd, buf, sizeof buf, 100);
      if (n > 0) rec.bytes.append(buf, static_cast<std::size_t>(n));
      else if (n == 0 || n == -1) return;
    }
  };
  if (reset) {
    // Bytes sent before the reset get time to be read first; a reset that comes with them in
    // flight would make the client's view depend on timing.
    if (plan.resetAfter > 0) {
      const std::int64_t end = os::NowMs() + kResetPauseMs;
      while (!stop_ && os::NowMs() < end) os::SleepMs(20);
    }
    os::CloseWithReset(fd);
  } else if (stall) {
    drain(24 * 3600 * 1000);  // until the client gives up or the service stops
    os::Close(fd);
  } else {
    if (!peerGone) {
      os::ShutdownWrite(fd);
      drain(kLingerMs);
    }
    os::Close(fd);
  }
  Keep(std::move(rec));
  self->done = true;
}

bool Server::SendReply(int fd, const ReplyPlan& plan) {
  std::int64_t limit = plan.Size();
  for (std::int64_t cut : {plan.closeAfter, plan.resetAfter, plan.stallAfter})
    if (cut >= 0 && cut < limit) limit = cut;
  if (!plan.splits.empty()) os::SetNoDelay(fd);

  auto pause = [&](std::int64_t ms) {
    const std::int64_t end = os::NowMs() + ms;
    while (!stop_ && os::NowMs() < end) os::SleepMs(static_cast<int>(std::min<std::int64_t>(50, end - os::NowMs())));
  };
  pause(plan.delayMs);

  const std::int64_t start = os::NowMs();
  std::int64_t offset = 0;
  while (!stop_ && offset < limit) {
    std::int64_t chunk = 16384;
    if (plan.slowMs > 0) chunk = 1024;
    if (plan.bytesPerSecond > 0) chunk = std::clamp<std::int64_t>(plan.bytesPerSecond / 20, 1, 16384);
    for (std::int64_t b : plan.splits)
      if (b > offset) chunk = std::min(chunk, b - offset);
    chunk = std::min(chunk, limit - offset);
    std::string bytes = plan.Bytes(offset, chunk);
    if (bytes.empty() || !os::SendAll(fd, bytes.data(), bytes.size())) return false;
    offset += static_cast<std::int64_t>(bytes.size());
    if (std::find(plan.splits.begin(), plan.splits.end(), offset) != plan.splits.end()) pause(50);
    if (plan.slowMs > 0) pause(plan.slowMs);
    if (plan.bytesPerSecond > 0) {
      std::int64_t due = start + offset * 1000 / plan.bytesPerSecond;
      if (due > os::NowMs()) pause(due - os::NowMs());
    }
  }
  return !stop_;
}

}  // namespace sim
