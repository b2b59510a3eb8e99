// Worker threads on POSIX: a pthread, a mutex and a condition variable on the monotonic clock.
#include "platform/threads.h"

#include <dlfcn.h>
#include <pthread.h>
#include <time.h>

#include <cerrno>
#include <new>

namespace plat {

struct Worker {
  pthread_t thread;
  pthread_mutex_t lock;
  pthread_cond_t changed;
  bool pending = false;    // a task was handed over and has not been taken yet
  bool running = false;    // a task was handed over and has not ended yet
  bool abandoned = false;  // nobody waits for the running task
  bool quit = false;
  bool ended = false;      // a task ended and the owner has not been told yet
  WorkerTask task = nullptr;
  void* arg = nullptr;
};

namespace {
void Release(Worker* w) {
  pthread_cond_destroy(&w->changed);
  pthread_mutex_destroy(&w->lock);
  delete w;
}

void* WorkerMain(void* p) {
  Worker* w = static_cast<Worker*>(p);
  pthread_mutex_lock(&w->lock);
  for (;;) {
    while (!w->pending && !w->quit) pthread_cond_wait(&w->changed, &w->lock);
    if (!w->pending) break;
    w->pending = false;
    WorkerTask task = w->task;
    void* arg = w->arg;
    pthread_mutex_unlock(&w->lock);
    task(arg);
    pthread_mutex_lock(&w->lock);
    w->running = false;
    if (w->abandoned) {
      pthread_mutex_unlock(&w->lock);
      Release(w);
      return nullptr;
    }
    w->ended = true;
    pthread_cond_broadcast(&w->changed);
  }
  pthread_mutex_unlock(&w->lock);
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

Worker* WorkerStart() {
  Worker* w = new (std::nothrow) Worker;
  if (!w) return nullptr;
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

void WorkerRun(Worker* w, WorkerTask task, void* arg) {
  pthread_mutex_lock(&w->lock);
  w->task = task;
  w->arg = arg;
  w->ended = false;
  w->pending = true;
  w->running = true;
  pthread_cond_broadcast(&w->changed);
  pthread_mutex_unlock(&w->lock);
}

bool WorkerWaitDone(Worker* w, int ms) {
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
  while (!w->ended && ms != 0) {
    int r = ms < 0 ? pthread_cond_wait(&w->changed, &w->lock)
                   : pthread_cond_timedwait(&w->changed, &w->lock, &until);
    if (r == ETIMEDOUT) break;
  }
  bool ended = w->ended;
  w->ended = false;
  pthread_mutex_unlock(&w->lock);
  return ended;
}

void WorkerStop(Worker* w) {
  if (!w) return;
  pthread_mutex_lock(&w->lock);
  w->quit = true;
  pthread_cond_broadcast(&w->changed);
  pthread_mutex_unlock(&w->lock);
  pthread_join(w->thread, nullptr);
  Release(w);
}

void WorkerAbandon(Worker* w) {
  if (!w) return;
  pthread_mutex_lock(&w->lock);
  bool running = w->running;
  if (running) w->abandoned = true;
  pthread_t thread = w->thread;  // the record may be gone as soon as the lock is released
  pthread_mutex_unlock(&w->lock);
  if (!running) {
    WorkerStop(w);
    return;
  }
  KeepModuleLoaded();
  pthread_detach(thread);
}

}  // namespace plat
