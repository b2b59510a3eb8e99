// The seam between the worker protocol (platform/worker.cpp, the same on every platform) and
// what differs per platform: the thread that serves a worker, and a wake-up for each of the
// worker's two sides. The counters, the phase and the order of every step stay in the
// protocol; a port only sleeps, wakes and runs threads.
#pragma once

namespace plat {

struct Worker;

// The worker's side for the thread that serves it: waits for the next task (asleep on the
// worker's wake-up once there is nothing to do), runs it and reports its end. False when the
// thread is to end: the worker was stopped, ended on its own after its idle time, or its owner
// had left it while the task ran (the record is then released already).
bool ServeNextTask(Worker* w);

// The same side in its three steps, for a port that runs tasks inline rather than on a thread
// (the socket-free fuzz targets). TakeHandedTask answers whether a task was handed over and not
// taken yet, and takes it; ReportTaskEnd answers false when the owner had left, the record then
// being released.
bool TakeHandedTask(Worker* w);
void RunTakenTask(Worker* w);
bool ReportTaskEnd(Worker* w);

namespace port {

// The platform's part of one worker: its thread and its two wake-ups.
struct Parts;
enum class Side { kWorker, kOwner };

// The wake-ups of worker w; nullptr when they cannot be made.
Parts* NewParts(Worker* w);
// Starts the thread that calls ServeNextTask for the worker until that answers false; false
// when no thread could be made.
bool StartThread(Parts* parts);
// Lets that side's current or next Sleep return (a raise before the sleep is kept for it).
void Raise(Parts* parts, Side side);
// Sleeps until that side is raised or ms milliseconds have passed (ms < 0: no limit); true
// when it was raised. The protocol checks its own condition around every sleep, so a sleep
// may also end early.
bool Sleep(Parts* parts, Side side, int ms);
// Sleep that also ends when a window message is waiting for the calling thread, already or
// newly (then *input is set and the answer is false). A port without windows sleeps as Sleep.
bool SleepOrInput(Parts* parts, Side side, int ms, bool* input);
// The owner, after telling an idle worker to quit: waits for the thread to end.
void JoinThread(Parts* parts);
// The owner has just left the worker with its task running. From here the record belongs to
// the thread, which may release it at any moment: a port whose thread runs on its own does not
// touch parts here.
void LeaveThread(Parts* parts);
// The thread, as it releases the record of a worker its owner left: the thread then ends
// without anyone waiting for it.
void EndLeftThread(Parts* parts);
void FreeParts(Parts* parts);

// How often a side looks at the other before it sleeps (0 where a sleep and a wake cost less
// than spinning), and the pause between two looks.
extern const int kSpinLooks;
void Relax(int look);
// Whether the library's unload may wait for an idle worker's thread to end.
extern const bool kJoinAtUnload;

}  // namespace port
}  // namespace plat
