// The worker hand-over, written once for every platform. Two counters carry the tasks: the
// owner counts each task it hands over, the worker each one it has ended, and a phase says who
// holds the record (idle, busy with a task, left by its owner, retired after its idle time).
// A side that must wait sleeps on its own wake-up with its flag up; the other side raises that
// wake-up only when the flag says it may be asleep. Each side sets its flag before it looks at
// its condition for the last time, and the other changes the condition before it reads the
// flag, so a wake is never lost. The platform (platform/worker_port.h) gives only the sleep,
// the wake and the thread.
#include <atomic>
#include <cstdint>
#include <new>

#include "platform/faults.h"
#include "platform/system.h"
#include "platform/threads.h"
#include "platform/worker_port.h"

namespace plat {

namespace {
enum : int { kIdle, kBusy, kLeft, kRetired };

// A wait this short is for an end that is usually a moment away (a receive of bytes that are
// already there): where the platform spins, it looks for a while before it sleeps. Longer
// waits sleep at once; spinning through them costs more than it saves.
constexpr int kSpinWaitMs = 1;
}  // namespace

struct Worker {
  // Set when the worker is made, then read-only.
  port::Parts* parts = nullptr;
  int idleMs = -1;
  // Written by the owner before it counts the task in handed; read by the worker after it sees
  // the count.
  WorkerTask task = nullptr;
  void* arg = nullptr;
  WorkerTask release = nullptr;
  // Shared, each written by one side: handed and quit by the owner, finished by the worker;
  // phase by both, only through exchanges; each asleep flag by the side it names.
  std::atomic<unsigned> handed{0};    // tasks handed over
  std::atomic<unsigned> finished{0};  // tasks ended
  std::atomic<int> phase{kIdle};
  std::atomic<bool> quit{false};
  std::atomic<bool> workerAsleep{false};
  std::atomic<bool> ownerAsleep{false};
  // Each side's own count.
  unsigned reported = 0;  // ends the owner has been told of
  unsigned taken = 0;     // tasks the worker has taken
};

namespace {

void Release(Worker* w) {
  port::FreeParts(w->parts);
  delete w;
}

// Waits until ready() holds, at most ms milliseconds (ms < 0: no limit; 0: only looks), first
// spinning when asked to and the platform spins. The side's flag is up while it sleeps. True
// when ready() holds.
// With input, a window message waiting for the calling thread ends the wait too (*input set).
template <class Ready>
bool WaitFor(Worker* w, port::Side side, std::atomic<bool>& asleep, int ms, bool spin, Ready ready,
             bool* input = nullptr) {
  if (ready()) return true;
  if (ms == 0) return false;
  if (spin)
    for (int look = 1; look <= port::kSpinLooks; ++look) {
      port::Relax(look);
      if (ready()) return true;
    }
  const std::uint64_t until = MonotonicMs() + static_cast<std::uint64_t>(ms < 0 ? 0 : ms);
  for (;;) {
    int left = -1;
    if (ms > 0) {
      const std::uint64_t now = MonotonicMs();
      if (now >= until) return ready();
      left = static_cast<int>(until - now);
    }
    asleep.store(true);
    const bool raised =
        ready() || (input ? port::SleepOrInput(w->parts, side, left, input) : port::Sleep(w->parts, side, left));
    asleep.store(false);
    if (ready()) return true;
    if (!raised || (input && *input)) return false;
  }
}

}  // namespace

bool TakeHandedTask(Worker* w) {
  const unsigned handed = w->handed.load();
  if (handed == w->taken) return false;
  w->taken = handed;
  return true;
}

void RunTakenTask(Worker* w) { w->task(w->arg); }

bool ReportTaskEnd(Worker* w) {
  int busy = kBusy;
  if (!w->phase.compare_exchange_strong(busy, kIdle)) {
    // The owner has left: nobody waits for this end, and the records are the worker's to release.
    if (w->release) w->release(w->arg);
    port::EndLeftThread(w->parts);
    Release(w);
    return false;
  }
  w->finished.store(w->taken);
  if (w->ownerAsleep.load()) port::Raise(w->parts, port::Side::kOwner);
  return true;
}

bool ServeNextTask(Worker* w) {
  auto ready = [w] { return w->handed.load() != w->taken || w->quit.load(); };
  while (!WaitFor(w, port::Side::kWorker, w->workerAsleep, w->idleMs, true, ready)) {
    // Idle for too long: the worker ends unless the owner has just claimed it for a task,
    // which then follows at once.
    int idle = kIdle;
    if (w->phase.compare_exchange_strong(idle, kRetired)) return false;
  }
  if (!TakeHandedTask(w)) return false;  // told to quit with nothing handed over
  RunTakenTask(w);
  return ReportTaskEnd(w);
}

Worker* WorkerStart(int idleMs) {
  if (auto fails = Faults().workerStartFails.load(); fails && fails()) return nullptr;
  Worker* w = new (std::nothrow) Worker;
  if (!w) return nullptr;
  w->idleMs = idleMs;
  w->parts = port::NewParts(w);
  if (!w->parts) {
    delete w;
    return nullptr;
  }
  if (!port::StartThread(w->parts)) {
    Release(w);
    return nullptr;
  }
  return w;
}

bool WorkerRun(Worker* w, WorkerTask task, void* arg, WorkerTask release) {
  int idle = kIdle;
  if (!w->phase.compare_exchange_strong(idle, kBusy)) return false;  // it ended on its own
  w->task = task;
  w->arg = arg;
  w->release = release;
  w->handed.fetch_add(1);
  if (w->workerAsleep.load()) port::Raise(w->parts, port::Side::kWorker);
  return true;
}

bool WorkerWaitDone(Worker* w, int ms) {
  auto ended = [w] { return w->finished.load() != w->reported; };
  if (!WaitFor(w, port::Side::kOwner, w->ownerAsleep, ms, ms > 0 && ms <= kSpinWaitMs, ended)) return false;
  w->reported = w->finished.load();
  return true;
}

bool WorkerWaitDoneOrInput(Worker* w, int ms, bool* input) {
  *input = false;
  auto ended = [w] { return w->finished.load() != w->reported; };
  if (!WaitFor(w, port::Side::kOwner, w->ownerAsleep, ms, false, ended, input)) return false;
  w->reported = w->finished.load();
  return true;
}

void WorkerStop(Worker* w) {
  if (!w) return;
  w->quit.store(true);
  if (w->workerAsleep.load()) port::Raise(w->parts, port::Side::kWorker);
  port::JoinThread(w->parts);
  Release(w);
}

void WorkerStopAtUnload(Worker* w) {
  if (port::kJoinAtUnload) WorkerStop(w);
}

void WorkerAbandon(Worker* w) {
  if (!w) return;
  port::Parts* parts = w->parts;  // the record may be gone as soon as the phase changes
  int busy = kBusy;
  if (w->phase.compare_exchange_strong(busy, kLeft)) {
    port::LeaveThread(parts);
    return;
  }
  // The task has ended, but its end was never taken: its record goes here.
  if (w->release && w->handed.load() != w->reported) w->release(w->arg);
  WorkerStop(w);
}

}  // namespace plat
