// The engine's worker: the one thread that opens connections and runs the receives that may
// block, and the tasks it runs. Every task follows the rule at the top of platform/threads.h:
// the owner (the thread that called HttpTransfer) hands a task over and touches only what the
// task publishes until the wait returns; a task it leaves is released by its release function.
// The worker stays between transfers (starting a thread costs more than a small page under
// Wine), idle and holding nothing of a transfer; after a few seconds without a task it ends on
// its own, and the host's end of the plugin ends it.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "http/reply_body.h"
#include "http/tcp.h"
#include "http/transfer.h"
#include "platform/threads.h"

namespace engine {

// A worker to hand tasks to: the one kept, or a new one; false when no thread could be made.
bool HaveWorker();
// Hands a task to the worker (starting one when there is none, or the last one has ended on its
// own); false when no thread could be made. release frees the task's record if it is left.
bool HandToWorker(plat::WorkerTask task, void* arg, plat::WorkerTask release = nullptr);
// Waits at most ms milliseconds for the task handed over to end (plat::WorkerWaitDone).
bool WaitForWorker(int ms);
// One poll's wait for the worker: true once its task has ended. A window message that comes
// meanwhile (or is waiting already) is handed to the observer at once and the wait goes on to
// the poll's end; when none comes, nothing is pumped. Once no message has come for a while,
// the wait is for the worker alone and the queue is looked at when it ends. Whether to stop is
// the caller's question, put once per poll, so its cadence stays the same however many
// messages come.
bool WaitOnePoll(TransferObserver& observer, int pollMs);
// A transfer starts: for a while its polls end on a window message at once (see WaitOnePoll).
void WatchForMessages();
// Gives a download's body the writer worker, which writes its batches while the next receives
// run (starting one when there is none, or the last has ended on its own); without a thread the
// body writes its batches on the receiving thread.
void GiveWriter(ReplyBody& body);
// Leaves the worker with its task running; the next task gets a new one.
void LeaveWorker();
// Ends the receive under way on the worker, and waits for its end.
void CancelReceive(ConnectionHandle connection);
// A wait for a receive given up on a stop or the time-out: the connection is shut down either
// way, and a receive still under way is ended before the engine goes on.
void GiveUpReceive(ConnectionHandle connection, bool finished);
// Ends the kept workers, waiting for their threads; the same at the library's unload, where the
// platform may forbid that wait.
void StopWorker();
void StopWorkerAtUnload();

// The open of a connection. The engine makes it with new and hands it over with ReleaseConnect:
// when the engine stops waiting, whichever side finishes last closes what was opened and frees
// the record.
struct ConnectTask {
  // Set by the engine before the hand-over, then read-only.
  std::string host;
  std::int32_t port = 0;
  // The task's until the wait returns: the open connection, 0 = none.
  ConnectionHandle result = 0;
};
void RunConnect(void* arg);
void ReleaseConnect(void* arg);

// One receive into the engine's receive buffer.
struct ReceiveTask {
  // Set by the engine before the hand-over, then read-only (the buffer's bytes are the task's
  // until the wait returns).
  ConnectionHandle connection = 0;
  char* buffer = nullptr;
  std::int32_t size = 0;
  // The task's until the wait returns: the receive's count, 0 or below 0 as ReceiveBlock gives.
  std::int32_t result = 0;
};
void RunReceive(void* arg);

// A download's body after its header: the task receives, frames and writes it until it ends.
// The body is moved in before the hand-over and moved back out once the wait has returned; the
// download file it writes to is not touched by the engine meanwhile.
struct StreamTask {
  // Set by the engine before the hand-over, then read-only.
  ConnectionHandle connection = 0;
  // Published by the task while it runs (the engine reads them at any time): the file size so
  // far, the body bytes of this reply, and the receives that brought bytes (a time-out counts
  // from the last of them).
  std::atomic<std::int64_t> position{0};
  std::atomic<std::int64_t> bytes{0};
  std::atomic<std::uint32_t> receives{0};
  // The task's until the wait returns: the body, and how it ended: the last receive's count
  // (0 = the server closed, below 0 = an error) and, after bytes, the step that ended it.
  ReplyBody body;
  std::int32_t last = 0;
  ReplyBody::Step step = ReplyBody::Step::kMore;
};
void RunStream(void* arg);

}  // namespace engine
