// The receive loop of a transfer: the reply block after block until it ends. Each receive but a
// download's first runs on the worker while this thread keeps the caller alive and asks it
// whether to stop (the observer's YieldToCaller); once a download's header is in, the worker
// receives, frames and writes the whole body on its own, and this thread reports the progress
// from the counts the worker publishes.
#include <utility>

#include "http/engine_worker.h"
#include "http/transfer_call.h"
#include "platform/system.h"

namespace engine {
namespace {

// Progress is reported at most this often while blocks keep coming; it always catches up before
// the engine waits for a receive and when the transfer ends, so what the caller shows whenever
// the engine is idle or done is the state after the last block.
constexpr std::uint64_t kReportIntervalMs = 100;
// A receive that has not ended after this long counts as a wait for the network.
constexpr int kQuickReceiveMs = 1;

// The progress after the blocks that the stream task published.
void Published(Call& call, const StreamTask& task, Report when) {
  Progressed(call, task.position.load(std::memory_order_relaxed), task.bytes.load(std::memory_order_relaxed), when);
}

// The wait of a stream: true when the worker has ended; *stop when the observer asked to stop.
// It polls as a single receive does and reports the progress at most every report interval, and
// at once when the worker has brought nothing new for a whole poll (the engine then waits for
// the network, and the caller shows every block so far).
bool AwaitStream(Call& call, StreamTask& task, bool* stop) {
  const std::int64_t limit = static_cast<std::int64_t>(call.request.timeout) * 100;
  std::int64_t polls = 0;
  std::uint32_t seen = 0;      // receives published at the last poll
  std::uint32_t reported = 0;  // receives published when the progress was last reported
  bool finished = false;
  for (;;) {
    finished = WaitOnePoll(call.observer, kDataPollMs);
    ++polls;
    const std::uint32_t receives = task.receives.load(std::memory_order_acquire);
    const bool moved = receives != seen;
    seen = receives;
    if (moved) polls = 1;
    // A body that ended with its last block shows it at the end; after the close or an error
    // the blocks are shown before the caller is asked, as they would be before the next receive.
    const bool endsWithBlock = finished && task.last > 0;
    if (!endsWithBlock && receives != reported && (!moved || ReportDue(call))) {
      Published(call, task, Report::kNow);
      reported = receives;
    }
    *stop = call.observer.YieldToCaller(false);
    if (*stop || finished || polls >= limit) break;
  }
  if (*stop || !finished) GiveUpReceive(call.connection, finished);
  // The worker has ended: the end shows everything it took (after a stop or the time-out, that
  // goes to disk now).
  if (task.receives.load(std::memory_order_acquire) != reported) Published(call, task, Report::kLater);
  return finished;
}

// A download's body from its first receive after the header to its end, on the worker. The
// blocks before the stream are reported once the worker has the body. A stop at the first
// question leaves what the worker holds unwritten, as at the start of a receive; later, what
// the worker holds goes to disk first.
End Stream(Call& call) {
  StreamTask task;
  task.connection = call.connection;
  task.position.store(call.body.position(), std::memory_order_relaxed);
  task.bytes.store(call.body.bytes(), std::memory_order_relaxed);
  task.body = std::move(call.body);
  GiveWriter(task.body);
  if (!HandToWorker(&RunStream, &task)) {
    call.body = std::move(task.body);
    return Broken(kTransferOutOfMemory);
  }
  ReportPending(call);
  if (call.observer.YieldToCaller(true)) {
    CancelReceive(call.connection);
    call.body = std::move(task.body);
    return Broken(kTransferAborted);
  }
  bool stop = false;
  const bool finished = AwaitStream(call, task, &stop);
  // The worker has ended whichever way the wait did: the body is the engine's again.
  call.body = std::move(task.body);
  if (stop || !finished) return Interrupted(stop ? kTransferAborted : kTransferTimeout);
  if (task.last < 0) return Interrupted(kTransferDisconnected);
  if (task.last == 0) {
    call.closeAtEnd = true;
    return ReplyEnded(call.body.EndsShort(call.head) ? kTransferIncomplete : kTransferFinished);
  }
  const Phase end = AfterBody(task.step);
  if (end && end->complete) ReportPending(call);
  return end ? *end : Broken(kTransferDisconnected);
}

// One receive on the worker while this thread keeps the caller alive; a phase when the
// transfer ends in it (a stop or the time-out), otherwise task.result holds its count.
Phase ReceiveOnWorker(Call& call, ReceiveTask& task, bool awaiting) {
  const std::int64_t limit = static_cast<std::int64_t>(call.request.timeout) * 100;
  // The receive is handed over before the caller is asked, so that it runs while the caller's
  // messages are handled. A stop seen here still leaves the unwritten part unwritten.
  if (!HandToWorker(&RunReceive, &task)) return Broken(kTransferOutOfMemory);
  if (call.observer.YieldToCaller(true)) {
    CancelReceive(call.connection);
    return Broken(kTransferAborted);
  }
  std::int64_t polls = 0;
  bool finished = WaitForWorker(kQuickReceiveMs);
  bool stop = false;
  bool late = false;
  // The bytes are not there yet: while the engine waits, the caller shows every block so far.
  if (!finished) ReportPending(call);
  for (;;) {
    if (!finished) finished = WaitOnePoll(call.observer, kDataPollMs);
    ++polls;
    stop = call.observer.YieldToCaller(false);
    // Before the reply's first byte the wait counts from the request, in seconds.
    late = awaiting ? plat::NowSeconds() - call.waitStart >= call.request.timeout : polls >= limit;
    if (stop || finished || late) break;
  }
  if (stop || !finished) {
    GiveUpReceive(call.connection, finished);
    if (awaiting) return stop ? Broken(kTransferAborted) : BrokenKeepable(kTransferTimeout);
    return Interrupted(stop ? kTransferAborted : kTransferTimeout);
  }
  return std::nullopt;
}

}  // namespace

bool ReportDue(const Call& call) { return plat::MonotonicMs() - call.lastReportMs >= kReportIntervalMs; }

void ReportPending(Call& call) {
  if (!call.progressPending || call.noProgress) return;
  call.observer.Progress(call.progress);
  call.progressPending = false;
  call.lastReportMs = plat::MonotonicMs();
}

void Progressed(Call& call, std::int64_t position, std::int64_t bytes, Report when) {
  call.progress.position = position;
  call.progress.bytesThisCall = bytes;
  call.progressPending = true;
  if (when == Report::kNow || (when == Report::kDue && ReportDue(call))) ReportPending(call);
}

End Receive(Call& call) {
  ReceiveTask task;
  task.connection = call.connection;
  // A page has not looked for its reply yet: its first receive is that wait. So is a
  // download's whose connection looked ended: its receive is not trusted to return at once.
  bool awaiting = !call.toFile || call.endedEarly;
  // A download has: its first receive takes bytes that are already waiting, so it cannot block
  // and runs on this thread, without a hand-over to the worker and back.
  bool waiting = call.toFile && !call.endedEarly;
  bool first = true;
  for (;;) {
    task.buffer = call.body.ReceiveTarget();
    task.size = call.body.ReceiveRoom();
    if (waiting) {
      waiting = false;
      task.result = ReceiveBlock(call.connection, task.buffer, task.size);
      // A stop here leaves the block unhandled, as a stop at the start of a handed receive does.
      if (call.observer.YieldToCaller(true)) return Broken(kTransferAborted);
    } else if (Phase end = ReceiveOnWorker(call, task, awaiting)) {
      return *end;
    }
    const std::int32_t n = task.result;
    // The server closed or reset the connection before the first byte of its reply: that is
    // known now, not after the time-out, and no empty reply counts as finished.
    if (first && n <= 0) return Broken(kTransferDisconnected);
    first = false;
    awaiting = false;
    if (n < 0) return Interrupted(kTransferDisconnected);
    if (n == 0) {
      // The server closed: the connection is of no further use. A download without a header
      // has nothing to show for it.
      call.closeAtEnd = true;
      const bool incomplete = call.headerComplete ? call.body.EndsShort(call.head) : call.toFile;
      return ReplyEnded(incomplete ? kTransferIncomplete : kTransferFinished);
    }
    const bool headerBlock = !call.headerComplete;
    const Phase end = headerBlock ? HeaderBlock(call, call.body.Received(), static_cast<std::size_t>(n))
                                  : AfterBody(call.body.TakeReceived(static_cast<std::size_t>(n)));
    if (end && !end->complete) return *end;
    // A download's body goes to the worker before the header's state is reported: the drawing
    // (the tray picture above all, a round trip through the shell) then overlaps the first
    // receives.
    if (!end && call.toFile && call.headerComplete) {
      Progressed(call, call.body.position(), call.body.bytes(), Report::kLater);
      return Stream(call);
    }
    Progressed(call, call.body.position(), call.body.bytes(), headerBlock || end ? Report::kNow : Report::kDue);
    if (end) return *end;
  }
}

}  // namespace engine
