// Worker threads for blocking calls: one task at a time is handed to a worker, which reports
// the task's end through a completion event.
#pragma once
#include "platform/base.h"

namespace plat {

struct Worker;
using WorkerTask = void (*)(void* arg);

// Starts an idle worker thread; nullptr when no thread could be made. While the thread lives
// it holds the module that contains it loaded, so even a worker that is left behind never
// runs code of an unloaded library.
Worker* WorkerStart();
// Hands one task to an idle worker.
void WorkerRun(Worker* w, WorkerTask task, void* arg);
// Waits at most ms milliseconds (0 = only look) for the running task to end. True once it has
// ended; everything the task wrote is then visible to the caller. Each end is reported once.
bool WorkerWaitDone(Worker* w, int ms);
// Ends an idle worker: its thread exits and is waited for, and the record is released.
void WorkerStop(Worker* w);
// Leaves a worker whose task may still be running. When the task ends, the thread releases
// the record and exits on its own; if the task has already ended, this is WorkerStop.
void WorkerAbandon(Worker* w);

// Fault injection for tests: while a hook is set and answers true, WorkerStart makes no thread.
using WorkerStartFailHook = bool (*)();
void SetWorkerStartFailHook(WorkerStartFailHook hook);

}  // namespace plat
