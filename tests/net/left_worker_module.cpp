// A library that leaves a worker behind: the worker sleeps, then reports through a flag of
// the caller. If the library were unmapped while the worker sleeps, the worker would return
// into code that is gone.
#include <atomic>

#include "platform/base.h"
#include "platform/system.h"
#include "platform/threads.h"

namespace {
struct Job {
  std::atomic<int>* flag;
  int ms;
};

void Sleepy(void* arg) {
  Job* job = static_cast<Job*>(arg);
  plat::SleepMs(job->ms);
  job->flag->store(1);
  delete job;
}
}  // namespace

QOR_EXPORT int StartLeftWorker(std::atomic<int>* flag, int ms) {
  plat::Worker* w = plat::WorkerStart();
  if (!w) return 0;
  plat::WorkerRun(w, &Sleepy, new Job{flag, ms});
  plat::WorkerAbandon(w);
  return 1;
}
