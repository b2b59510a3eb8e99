// The worker calls of platform/threads.h without threads, for the socket-free fuzz targets: a
// task runs to its end inside WorkerRun. A receive that would block (a scripted reply that
// hangs, see memory_net.h) leaves the task "running": WorkerWaitDone answers no to every poll
// until the connection has been shut down, so the engine's poll limits and time-outs run
// their own code without waiting out real time.
#include "platform/threads.h"

#include <atomic>

#include "tests/fuzz/memory_net.h"

namespace plat {

struct Worker {
  bool blocked = false;
};

namespace {
std::atomic<WorkerStartFailHook> g_startFailHook{nullptr};
}

void SetWorkerStartFailHook(WorkerStartFailHook hook) { g_startFailHook.store(hook); }

// A worker here never ends on its own: the idle time does not apply.
Worker* WorkerStart(int) {
  if (WorkerStartFailHook hook = g_startFailHook.load(); hook && hook()) return nullptr;
  return new Worker;
}

bool WorkerRun(Worker* w, WorkerTask task, void* arg) {
  memnet::TakeWouldBlock();
  task(arg);
  w->blocked = memnet::TakeWouldBlock();
  return true;
}

bool WorkerWaitDone(Worker* w, int ms) {
  if (w->blocked && (ms < 0 || memnet::ShutSinceBlock())) w->blocked = false;
  return !w->blocked;
}

void WorkerStop(Worker* w) { delete w; }
void WorkerStopAtUnload(Worker* w) { delete w; }
void WorkerAbandon(Worker* w) { delete w; }

}  // namespace plat
