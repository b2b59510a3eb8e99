// Worker threads on Windows: a thread, two auto-reset events and a module reference.
// Each worker takes a reference on the module that holds its code and gives it back with
// FreeLibraryAndExitThread, so a worker left behind by an unloaded plugin can still finish.
// A hand-over first spins briefly on counters: a receive of data that is already there ends
// within that time, and waking a sleeping thread through an event costs far more (under
// Wine every event call is a round trip to the Wine server). Only then does a side sleep.
#include "platform/threads.h"

#include "platform/system.h"

#include <windows.h>

#include <atomic>
#include <new>

namespace plat {

namespace {
enum : int { kIdle, kBusy, kLeft, kRetired };
// Looks before a side goes to sleep: well under a millisecond in all.
constexpr int kSpins = 4000;

// Spins until ready() holds or the looks are used up. Every 32nd look yields the processor,
// so that a thread waiting to run on this one (often the other side) is not held up.
template <class Ready>
bool SpinUntil(Ready ready) {
  for (int i = 1; i <= kSpins; ++i) {
    if (ready()) return true;
    if ((i & 31) == 0)
      ::SwitchToThread();
    else
      YieldProcessor();
  }
  return ready();
}
}  // namespace

struct Worker {
  HANDLE thread = nullptr;
  HANDLE go = nullptr;
  HANDLE done = nullptr;
  HMODULE module = nullptr;
  int idleMs = -1;
  WorkerTask task = nullptr;
  void* arg = nullptr;
  std::atomic<unsigned> handed{0};    // tasks handed over
  std::atomic<unsigned> finished{0};  // tasks ended
  unsigned reported = 0;              // ends the owner has been told of
  std::atomic<int> phase{kIdle};
  std::atomic<bool> quit{false};
  std::atomic<bool> workerAsleep{false};
  std::atomic<bool> ownerAsleep{false};
};

namespace {
void Release(Worker* w) {
  if (w->go) ::CloseHandle(w->go);
  if (w->done) ::CloseHandle(w->done);
  delete w;
}

DWORD WINAPI WorkerMain(void* p) {
  Worker* w = static_cast<Worker*>(p);
  HMODULE module = w->module;
  unsigned taken = 0;
  for (;;) {
    auto ready = [&] { return w->handed.load() != taken || w->quit.load(); };
    SpinUntil(ready);
    bool retired = false;
    const std::uint64_t until = MonotonicMs() + static_cast<std::uint64_t>(w->idleMs < 0 ? 0 : w->idleMs);
    while (!ready()) {
      const std::uint64_t now = MonotonicMs();
      DWORD r = WAIT_OBJECT_0;
      w->workerAsleep.store(true);
      if (!ready())
        r = ::WaitForSingleObject(w->go, w->idleMs < 0 ? INFINITE : static_cast<DWORD>(until > now ? until - now : 0));
      w->workerAsleep.store(false);
      int idle = kIdle;
      // Idle for too long: the worker ends unless the owner has just claimed it for a task.
      if (r == WAIT_TIMEOUT && !ready() && w->phase.compare_exchange_strong(idle, kRetired)) {
        retired = true;
        break;
      }
    }
    if (retired || w->handed.load() == taken) break;  // retired or quit, nothing handed over
    taken = w->handed.load();
    w->task(w->arg);
    int busy = kBusy;
    if (!w->phase.compare_exchange_strong(busy, kIdle)) {
      // Nobody waits for this task any more: the record is ours to release.
      Release(w);
      break;
    }
    w->finished.store(taken);
    if (w->ownerAsleep.load()) ::SetEvent(w->done);
  }
  ::FreeLibraryAndExitThread(module, 0);
  return 0;
}
}  // namespace

namespace {
// Set by a test while a worker left behind by an earlier transfer may still read it.
std::atomic<WorkerStartFailHook> g_startFailHook{nullptr};
}
void SetWorkerStartFailHook(WorkerStartFailHook hook) { g_startFailHook.store(hook); }

Worker* WorkerStart(int idleMs) {
  if (WorkerStartFailHook hook = g_startFailHook.load(); hook && hook()) return nullptr;
  Worker* w = new (std::nothrow) Worker;
  if (!w) return nullptr;
  w->idleMs = idleMs;
  w->go = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
  w->done = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (!w->go || !w->done ||
      !::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&WorkerMain),
                            &w->module)) {
    Release(w);
    return nullptr;
  }
  w->thread = ::CreateThread(nullptr, 0, &WorkerMain, w, 0, nullptr);
  if (!w->thread) {
    ::FreeLibrary(w->module);
    Release(w);
    return nullptr;
  }
  return w;
}

bool WorkerRun(Worker* w, WorkerTask task, void* arg) {
  int idle = kIdle;
  if (!w->phase.compare_exchange_strong(idle, kBusy)) return false;  // it ended on its own
  w->task = task;
  w->arg = arg;
  w->handed.fetch_add(1);
  if (w->workerAsleep.load()) ::SetEvent(w->go);
  return true;
}

bool WorkerWaitDone(Worker* w, int ms) {
  auto ended = [&] { return w->finished.load() != w->reported; };
  if (!ended() && ms != 0) {
    SpinUntil(ended);
    std::uint64_t until = MonotonicMs() + static_cast<std::uint64_t>(ms < 0 ? 0 : ms);
    while (!ended()) {
      std::uint64_t now = MonotonicMs();
      if (ms >= 0 && now >= until) break;
      w->ownerAsleep.store(true);
      DWORD r = WAIT_OBJECT_0;
      if (!ended()) r = ::WaitForSingleObject(w->done, ms < 0 ? INFINITE : static_cast<DWORD>(until - now));
      w->ownerAsleep.store(false);
      if (r == WAIT_TIMEOUT) break;
    }
  }
  if (!ended()) return false;
  w->reported = w->finished.load();
  return true;
}

void WorkerStop(Worker* w) {
  if (!w) return;
  w->quit.store(true);
  if (w->workerAsleep.load()) ::SetEvent(w->go);
  ::WaitForSingleObject(w->thread, INFINITE);
  ::CloseHandle(w->thread);
  Release(w);
}

void WorkerStopAtUnload(Worker*) {}

void WorkerAbandon(Worker* w) {
  if (!w) return;
  HANDLE thread = w->thread;  // the record may be gone as soon as the phase changes
  int busy = kBusy;
  if (w->phase.compare_exchange_strong(busy, kLeft)) {
    ::CloseHandle(thread);  // the thread releases the rest when its task ends
    return;
  }
  WorkerStop(w);
}

}  // namespace plat
