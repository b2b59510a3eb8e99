// The engine's worker thread and the tasks it runs for a transfer.
#include "http/engine_worker.h"

#include <algorithm>

#include "platform/system.h"
#include "platform/ui.h"

namespace engine {
namespace {

constexpr int kWorkerIdleMs = 5000;
// A receive that a shutdown wakes returns within this; otherwise the socket is closed under it.
constexpr int kShutdownGraceMs = 5;
// After the host's messages were handled, the next message ends a poll's wait no sooner than this:
// a message is handled at most this much later, and a stream of them costs at most one round a
// few milliseconds.
constexpr int kMessageQuietMs = 4;
// For this long after a transfer's start or the last message, a poll's wait ends on a message
// too. Afterwards the polls wait for the worker alone and look at the queue once at their end:
// a message that comes to a host that has been quiet for a while waits at most one poll. Under
// Wine a wait that also watches the queue runs the X11 driver's event check as well (measured
// there with 10 ms waits: 126 us of processor time each, against 74 us for the worker's event).
constexpr std::uint64_t kMessageWatchMs = 500;
std::uint64_t g_watchMessagesUntil = 0;

plat::Worker* g_worker = nullptr;
// The second worker: it writes a download's batches while the first receives the next ones.
// It is kept between transfers like the first and ends on its own after the same idle time.
plat::Worker* g_writer = nullptr;

}  // namespace

bool HaveWorker() {
  if (!g_worker) g_worker = plat::WorkerStart(kWorkerIdleMs);
  return g_worker != nullptr;
}

bool HandToWorker(plat::WorkerTask task, void* arg, plat::WorkerTask release) {
  if (g_worker && plat::WorkerRun(g_worker, task, arg, release)) return true;
  if (g_worker) plat::WorkerStop(g_worker);
  g_worker = plat::WorkerStart(kWorkerIdleMs);
  return g_worker && plat::WorkerRun(g_worker, task, arg, release);
}

bool WaitForWorker(int ms) { return plat::WorkerWaitDone(g_worker, ms); }

void WatchForMessages() { g_watchMessagesUntil = plat::MonotonicMs() + kMessageWatchMs; }

bool WaitOnePoll(TransferObserver& observer, int pollMs) {
  const std::uint64_t start = plat::MonotonicMs();
  if (start >= g_watchMessagesUntil) {
    const bool finished = plat::WorkerWaitDone(g_worker, pollMs);
    if (!plat::MessagesWaiting()) return finished;
    observer.HandleMessages();
    WatchForMessages();
    return finished;
  }
  std::uint64_t quietUntil = 0;
  for (;;) {
    const std::uint64_t now = plat::MonotonicMs();
    const std::uint64_t spent = now - start;
    const int left = spent >= static_cast<std::uint64_t>(pollMs) ? 0 : pollMs - static_cast<int>(spent);
    if (now < quietUntil && left > 0) {
      // Just after the messages were handled, a new one waits a moment: a host that posts
      // without pause would otherwise have this thread (and under Wine its server) handle one
      // message at a time without end.
      const int quiet = static_cast<int>(quietUntil - now);
      if (plat::WorkerWaitDone(g_worker, std::max(2, std::min(quiet, left)))) return true;
      continue;
    }
    bool input = false;
    const bool finished = plat::WorkerWaitDoneOrInput(g_worker, left, &input);
    if (!input) return finished;
    observer.HandleMessages();
    WatchForMessages();
    quietUntil = plat::MonotonicMs() + kMessageQuietMs;
  }
}

void GiveWriter(ReplyBody& body) {
  if (g_writer && body.UseWriter(g_writer)) return;
  if (g_writer) plat::WorkerStop(g_writer);
  g_writer = plat::WorkerStart(kWorkerIdleMs);
  if (g_writer) body.UseWriter(g_writer);
}

void LeaveWorker() {
  plat::WorkerAbandon(g_worker);
  g_worker = nullptr;
}

void CancelReceive(ConnectionHandle connection) {
  ShutdownConnection(connection);
  if (!plat::WorkerWaitDone(g_worker, kShutdownGraceMs)) {
    InterruptConnection(connection);
    plat::WorkerWaitDone(g_worker, -1);
  }
}

void GiveUpReceive(ConnectionHandle connection, bool finished) {
  if (finished)
    ShutdownConnection(connection);
  else
    CancelReceive(connection);
}

void StopWorker() {
  if (g_worker) {
    plat::WorkerStop(g_worker);
    g_worker = nullptr;
  }
  if (g_writer) {
    plat::WorkerStop(g_writer);
    g_writer = nullptr;
  }
}

void StopWorkerAtUnload() {
  if (g_worker) plat::WorkerStopAtUnload(g_worker);
  g_worker = nullptr;
  if (g_writer) plat::WorkerStopAtUnload(g_writer);
  g_writer = nullptr;
}

void RunConnect(void* arg) {
  ConnectTask* t = static_cast<ConnectTask*>(arg);
  t->result = OpenConnection(t->host.c_str(), t->port);
}

void ReleaseConnect(void* arg) {
  ConnectTask* t = static_cast<ConnectTask*>(arg);
  // Nobody reads this connection: it is closed, touching nothing of the engine's.
  if (t->result) CloseConnection(t->result);
  delete t;
}

void RunReceive(void* arg) {
  ReceiveTask* t = static_cast<ReceiveTask*>(arg);
  t->result = ReceiveBlock(t->connection, t->buffer, t->size);
}

void RunStream(void* arg) {
  StreamTask* t = static_cast<StreamTask*>(arg);
  ReplyBody& body = t->body;
  for (;;) {
    char* const target = body.ReceiveTarget();  // first: it may wait for the writer to make room
    const std::int32_t n = ReceiveBlock(t->connection, target, body.ReceiveRoom());
    t->last = n;
    if (n <= 0) return;
    t->step = body.TakeReceived(static_cast<std::size_t>(n));
    // A block that broke the body is not shown, as a block handled on the engine's side is not.
    if (t->step == ReplyBody::Step::kMore || t->step == ReplyBody::Step::kComplete) {
      t->position.store(body.position(), std::memory_order_relaxed);
      t->bytes.store(body.bytes(), std::memory_order_relaxed);
      t->receives.fetch_add(1, std::memory_order_release);
    }
    if (t->step != ReplyBody::Step::kMore) return;
  }
}

}  // namespace engine
