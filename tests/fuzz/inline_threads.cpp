// The platform's part of a worker without threads, for the socket-free fuzz targets: the
// protocol of platform/worker.cpp runs unchanged above it, and a task runs inline, to its end,
// the first time its owner waits for it (a thread may start that late too). A receive that
// would block (a scripted reply that hangs, see memory_net.h) leaves the task's end unreported:
// every wait answers no until the connection has been shut down, so the engine's poll limits
// and time-outs run their own code without waiting out real time. A worker here never ends on
// its own: its idle time is never waited out.
#include "platform/worker_port.h"

#include "tests/fuzz/memory_net.h"

namespace plat::port {

struct Parts {
  Worker* worker = nullptr;
  bool held = false;  // the task has run into a reply that hangs; its end is not reported yet
};

namespace {
// Runs a task that was handed over and not yet run, and reports its end unless it would have
// blocked; a task that would have blocked is reported once its connection has been shut down
// (or by a wait without a limit). True when an end was reported.
bool RunAndReport(Parts* parts, bool unlimited) {
  Worker* w = parts->worker;
  if (TakeHandedTask(w)) {
    memnet::TakeWouldBlock();
    RunTakenTask(w);
    parts->held = memnet::TakeWouldBlock();
  } else if (!parts->held) {
    return false;
  }
  if (parts->held && !unlimited && !memnet::ShutSinceBlock()) return false;
  parts->held = false;
  return ReportTaskEnd(w);
}
}  // namespace

const int kSpinLooks = 0;
void Relax(int) {}
const bool kJoinAtUnload = true;

Parts* NewParts(Worker* w) { return new Parts{w}; }
bool StartThread(Parts*) { return true; }
void Raise(Parts*, Side) {}

// Only the owner ever sleeps here: the worker's side never waits for a task.
bool Sleep(Parts* parts, Side side, int ms) { return side == Side::kOwner && RunAndReport(parts, ms < 0); }
bool SleepOrInput(Parts* parts, Side side, int ms, bool*) { return Sleep(parts, side, ms); }

// Nothing else runs here: whatever the worker still has to do ends now, as a thread would end
// it (for a left worker, that end releases the record).
void JoinThread(Parts* parts) { RunAndReport(parts, true); }
void LeaveThread(Parts* parts) { RunAndReport(parts, true); }
void EndLeftThread(Parts*) {}
void FreeParts(Parts* parts) { delete parts; }

}  // namespace plat::port
