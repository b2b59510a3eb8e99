// Worker threads for blocking calls: one task at a time is handed to a worker, and its owner
// learns of the task's end by waiting for it (WorkerWaitDone). The hand-over is
// platform/worker.cpp, the same on every platform; platform/worker_port.h is what each platform
// adds.
#pragma once
#include "platform/base.h"

namespace plat {

struct Worker;
using WorkerTask = void (*)(void* arg);

// Starts an idle worker thread; nullptr when no thread could be made. While the thread lives
// it holds the module that contains it loaded (on Windows), so even a worker that is left
// behind never runs code of an unloaded library. With idleMs >= 0 a worker that has waited that
// long for its next task ends on its own (its thread exits; the record stays for WorkerStop),
// so a worker kept between tasks never holds the module for long.
Worker* WorkerStart(int idleMs = -1);
// Hands one task to an idle worker; false (and nothing handed over) when the worker has ended
// on its own after its idle time; it then only needs WorkerStop.
bool WorkerRun(Worker* w, WorkerTask task, void* arg);
// Waits at most ms milliseconds (0 = only look, < 0 = no limit) for the running task to end.
// True once it has ended; everything the task wrote is then visible to the caller. Each end is
// reported once. Only a wait of 1 ms looks at the worker for a while before it sleeps, where
// the platform spins; every longer wait sleeps at once until the end or the time-out.
bool WorkerWaitDone(Worker* w, int ms);
// WorkerWaitDone that also ends, answering false with *input set, as soon as a window message
// is waiting for the calling thread (on a platform without windows it never is). It never spins.
bool WorkerWaitDoneOrInput(Worker* w, int ms, bool* input);
// Ends an idle worker: its thread exits and is waited for, and the record is released.
void WorkerStop(Worker* w);
// WorkerStop for the library's unload, where the platform may forbid waiting for a thread
// (on Windows the unload runs under the loader lock, and an idle worker's module reference
// means that an unload with a worker alive only happens as the process ends or on the worker's
// own thread as it leaves): there it leaves the worker alone.
void WorkerStopAtUnload(Worker* w);
// Leaves a worker whose task may still be running. When the task ends, the thread releases
// the record and exits on its own; if the task has already ended, this is WorkerStop.
void WorkerAbandon(Worker* w);

}  // namespace plat
