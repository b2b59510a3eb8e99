// Worker threads on POSIX: a pthread, a mutex and a condition variable on the monotonic clock.
// A side that has to wait sleeps on the condition variable at once: a sleep and a wake cost a
// few microseconds here, far less than spinning a processor through every receive.
#include "platform/threads.h"

#include <dlfcn.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <new>

namespace plat {

namespace {
enum : int { kIdle, kBusy, kLeft, kRetired };
}  // namespace

struct Worker {
  pthread_t thread;
  pthread_mutex_t lock;
  pthread_cond_t changed;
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
  pthread_cond_destroy(&w->changed);
  pthread_mutex_destroy(&w->lock);
  delete w;
}

// Wakes the other side when it may be asleep. The flag is set before the sleeper looks at
// its condition for the last time, and the lock is held until it sleeps, so no wake is lost.
void Wake(Worker* w, std::atomic<bool>& asleep) {
  if (!asleep.load()) return;
  pthread_mutex_lock(&w->lock);
  pthread_cond_broadcast(&w->changed);
  pthread_mutex_unlock(&w->lock);
}

void* WorkerMain(void* p) {
  Worker* w = static_cast<Worker*>(p);
  unsigned taken = 0;
  for (;;) {
    auto ready = [&] { return w->handed.load() != taken || w->quit.load(); };
    bool retired = false;
    if (!ready()) {
      struct timespec until;
      clock_gettime(CLOCK_MONOTONIC, &until);
      if (w->idleMs > 0) {
        until.tv_sec += w->idleMs / 1000;
        until.tv_nsec += (w->idleMs % 1000) * 1000000L;
        if (until.tv_nsec >= 1000000000L) {
          until.tv_sec += 1;
          until.tv_nsec -= 1000000000L;
        }
      }
      pthread_mutex_lock(&w->lock);
      w->workerAsleep.store(true);
      while (!ready()) {
        int r = w->idleMs < 0 ? pthread_cond_wait(&w->changed, &w->lock)
                              : pthread_cond_timedwait(&w->changed, &w->lock, &until);
        int idle = kIdle;
        // Idle for too long: the worker ends unless the owner has just claimed it for a task.
        if (r == ETIMEDOUT && !ready() && w->phase.compare_exchange_strong(idle, kRetired)) {
          retired = true;
          break;
        }
      }
      w->workerAsleep.store(false);
      pthread_mutex_unlock(&w->lock);
    }
    if (retired || w->handed.load() == taken) break;  // retired or quit, nothing handed over
    taken = w->handed.load();
    w->task(w->arg);
    int busy = kBusy;
    if (!w->phase.compare_exchange_strong(busy, kIdle)) {
      Release(w);  // nobody waits for this task any more
      return nullptr;
    }
    w->finished.store(taken);
    Wake(w, w->ownerAsleep);
  }
  return nullptr;
}

// A shared object cannot drop its last reference from one of its own threads and then return
// into its unmapped code, so the object of a worker that is left behind stays loaded for
// the rest of the process.
void KeepModuleLoaded() {
  Dl_info info;
  if (!dladdr(reinterpret_cast<void*>(&WorkerMain), &info) || !info.dli_fname) return;
  if (void* self = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(self);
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
  pthread_mutex_init(&w->lock, nullptr);
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  pthread_cond_init(&w->changed, &attr);
  pthread_condattr_destroy(&attr);
  if (pthread_create(&w->thread, nullptr, &WorkerMain, w) != 0) {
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
  Wake(w, w->workerAsleep);
  return true;
}

bool WorkerWaitDone(Worker* w, int ms) {
  auto ended = [&] { return w->finished.load() != w->reported; };
  if (!ended() && ms != 0) {
    {
      struct timespec until;
      clock_gettime(CLOCK_MONOTONIC, &until);
      if (ms > 0) {
        until.tv_sec += ms / 1000;
        until.tv_nsec += (ms % 1000) * 1000000L;
        if (until.tv_nsec >= 1000000000L) {
          until.tv_sec += 1;
          until.tv_nsec -= 1000000000L;
        }
      }
      pthread_mutex_lock(&w->lock);
      w->ownerAsleep.store(true);
      while (!ended()) {
        int r = ms < 0 ? pthread_cond_wait(&w->changed, &w->lock)
                       : pthread_cond_timedwait(&w->changed, &w->lock, &until);
        if (r == ETIMEDOUT) break;
      }
      w->ownerAsleep.store(false);
      pthread_mutex_unlock(&w->lock);
    }
  }
  if (!ended()) return false;
  w->reported = w->finished.load();
  return true;
}

void WorkerStop(Worker* w) {
  if (!w) return;
  w->quit.store(true);
  Wake(w, w->workerAsleep);
  pthread_join(w->thread, nullptr);
  Release(w);
}

// The unload of a shared object runs its destructors on a thread that may wait: an idle worker
// is ended and joined, so that no thread of it sleeps in code that is about to be unmapped.
void WorkerStopAtUnload(Worker* w) { WorkerStop(w); }

void WorkerAbandon(Worker* w) {
  if (!w) return;
  pthread_t thread = w->thread;  // the record may be gone as soon as the phase changes
  int busy = kBusy;
  if (w->phase.compare_exchange_strong(busy, kLeft)) {
    KeepModuleLoaded();
    pthread_detach(thread);
    return;
  }
  WorkerStop(w);
}

}  // namespace plat
