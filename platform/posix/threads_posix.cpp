// The POSIX part of a worker: a pthread, and a flag with a condition variable on the monotonic
// clock for each side. A side sleeps at once when it has to wait (the protocol asks no spin
// here): a sleep and a wake cost a few microseconds, far less than spinning a processor.
#include "platform/worker_port.h"

#include <dlfcn.h>
#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <new>

namespace plat::port {

namespace {
struct Wake {
  pthread_cond_t cond;
  bool raised = false;
};
}  // namespace

struct Parts {
  Worker* worker = nullptr;
  pthread_t thread;
  pthread_mutex_t lock;
  Wake wake[2];  // by Side: the worker's, the owner's
};

namespace {
Wake& WakeOf(Parts* parts, Side side) { return parts->wake[side == Side::kWorker ? 0 : 1]; }

void* ThreadMain(void* p) {
  Worker* w = static_cast<Parts*>(p)->worker;
  while (ServeNextTask(w)) {
  }
  return nullptr;
}

// The monotonic clock's time ms milliseconds from now, as the condition variable's waits take it.
struct timespec DeadlineAfter(int ms) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  t.tv_sec += ms / 1000;
  t.tv_nsec += (ms % 1000) * 1000000L;
  if (t.tv_nsec >= 1000000000L) {
    t.tv_sec += 1;
    t.tv_nsec -= 1000000000L;
  }
  return t;
}

// A shared object cannot drop its last reference from one of its own threads and then return
// into its unmapped code, so the object of a worker that is left behind stays loaded for
// the rest of the process.
void KeepModuleLoaded() {
  Dl_info info;
  if (!dladdr(reinterpret_cast<void*>(&ThreadMain), &info) || !info.dli_fname) return;
  if (void* self = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(self);
}
}  // namespace

const int kSpinLooks = 0;
void Relax(int) {}

// The unload of a shared object runs its destructors on a thread that may wait: an idle worker
// is ended and joined, so that no thread of it sleeps in code that is about to be unmapped.
const bool kJoinAtUnload = true;

Parts* NewParts(Worker* w) {
  Parts* parts = new (std::nothrow) Parts;
  if (!parts) return nullptr;
  parts->worker = w;
  pthread_mutex_init(&parts->lock, nullptr);
  pthread_condattr_t attr;
  pthread_condattr_init(&attr);
  pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
  for (Wake& wake : parts->wake) pthread_cond_init(&wake.cond, &attr);
  pthread_condattr_destroy(&attr);
  return parts;
}

bool StartThread(Parts* parts) { return pthread_create(&parts->thread, nullptr, &ThreadMain, parts) == 0; }

void Raise(Parts* parts, Side side) {
  Wake& wake = WakeOf(parts, side);
  pthread_mutex_lock(&parts->lock);
  wake.raised = true;
  pthread_cond_signal(&wake.cond);
  pthread_mutex_unlock(&parts->lock);
}

bool Sleep(Parts* parts, Side side, int ms) {
  Wake& wake = WakeOf(parts, side);
  const struct timespec until = DeadlineAfter(ms < 0 ? 0 : ms);
  pthread_mutex_lock(&parts->lock);
  while (!wake.raised) {
    const int r = ms < 0 ? pthread_cond_wait(&wake.cond, &parts->lock)
                         : pthread_cond_timedwait(&wake.cond, &parts->lock, &until);
    if (r == ETIMEDOUT) break;
  }
  const bool raised = wake.raised;
  wake.raised = false;
  pthread_mutex_unlock(&parts->lock);
  return raised;
}

// No window messages here: the wait is a plain sleep.
bool SleepOrInput(Parts* parts, Side side, int ms, bool*) { return Sleep(parts, side, ms); }

void JoinThread(Parts* parts) { pthread_join(parts->thread, nullptr); }

void LeaveThread(Parts*) { KeepModuleLoaded(); }

void EndLeftThread(Parts*) { pthread_detach(pthread_self()); }

void FreeParts(Parts* parts) {
  for (Wake& wake : parts->wake) pthread_cond_destroy(&wake.cond);
  pthread_mutex_destroy(&parts->lock);
  delete parts;
}

}  // namespace plat::port
