// Worker threads for blocking calls: one task at a time is handed to a worker, and its owner
// learns of the task's end by waiting for it (WorkerWaitDone). The hand-over is
// platform/worker.cpp, the same on every platform; platform/worker_port.h is what each platform
// adds.
//
// Who may touch what, for every worker and every task handed to one:
// - The thread that made the worker is its owner; it alone hands tasks over, waits, stops or
//   leaves the worker, and it owns whatever a call of it works on.
// - A task's record (what arg points at) is the worker's from WorkerRun until WorkerWaitDone
//   answers true. Meanwhile the owner reads only the record's atomic fields that the task
//   publishes for it, and writes only what the task reads atomically (a stop flag); once the
//   wait has answered true, everything the task wrote is the owner's again.
// - A struct shared with a task groups its fields by that rule: set by the owner before the
//   hand-over and then read-only, published by the task while it runs, and the task's own until
//   the wait returns.
// - An owner that stops waiting leaves the worker (WorkerAbandon) and never touches the record
//   again: the task's release function, given at the hand-over, frees it (and whatever the task
//   got, such as a connection it opened) exactly once, on whichever side finishes last.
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
// on its own after its idle time; it then only needs WorkerStop. release (may be nullptr) frees
// the task's record should the owner leave the worker before the task's end is reported.
bool WorkerRun(Worker* w, WorkerTask task, void* arg, WorkerTask release = nullptr);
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
// Leaves a worker whose task may still be running. When the task ends, the thread runs the
// task's release function, releases the worker's record and exits on its own; if the task has
// already ended, the release function runs here and this is WorkerStop.
void WorkerAbandon(Worker* w);

}  // namespace plat
