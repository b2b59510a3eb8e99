// The Windows part of a worker: a thread, an auto-reset event for each side and a module
// reference. The thread takes a reference on the module that holds its code and gives it back
// with FreeLibraryAndExitThread, so a worker left behind by an unloaded plugin can still finish.
// A side spins briefly before it sleeps where the protocol asks for it: waking a sleeping
// thread through an event costs far more than a look (under Wine every event call is a round
// trip to the Wine server).
#include "platform/worker_port.h"

#include <windows.h>

#include <new>

namespace plat::port {

struct Parts {
  Worker* worker = nullptr;
  HANDLE thread = nullptr;
  HANDLE wake[2] = {nullptr, nullptr};  // by Side: the worker's, the owner's
  HMODULE module = nullptr;
};

namespace {
HANDLE WakeOf(Parts* parts, Side side) { return parts->wake[side == Side::kWorker ? 0 : 1]; }

DWORD WINAPI ThreadMain(void* p) {
  Parts* parts = static_cast<Parts*>(p);
  Worker* w = parts->worker;
  HMODULE module = parts->module;  // parts may be gone once the worker has been served
  while (ServeNextTask(w)) {
  }
  ::FreeLibraryAndExitThread(module, 0);
  return 0;
}
}  // namespace

// Well under a millisecond of looks in all; every 32nd one yields the processor, so that a
// thread waiting to run on this one (often the other side) is not held up.
const int kSpinLooks = 4000;
void Relax(int look) {
  if ((look & 31) == 0)
    ::SwitchToThread();
  else
    YieldProcessor();
}

// The unload runs under the loader lock, where waiting for a thread is forbidden; an idle
// worker's module reference means that an unload with a worker alive only happens as the
// process ends or on the worker's own thread as it leaves.
const bool kJoinAtUnload = false;

Parts* NewParts(Worker* w) {
  Parts* parts = new (std::nothrow) Parts;
  if (!parts) return nullptr;
  parts->worker = w;
  for (HANDLE& h : parts->wake) h = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (!parts->wake[0] || !parts->wake[1]) {
    FreeParts(parts);
    return nullptr;
  }
  return parts;
}

bool StartThread(Parts* parts) {
  if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&ThreadMain),
                            &parts->module))
    return false;
  parts->thread = ::CreateThread(nullptr, 0, &ThreadMain, parts, 0, nullptr);
  if (!parts->thread) {
    ::FreeLibrary(parts->module);
    return false;
  }
  return true;
}

void Raise(Parts* parts, Side side) { ::SetEvent(WakeOf(parts, side)); }

bool Sleep(Parts* parts, Side side, int ms) {
  return ::WaitForSingleObject(WakeOf(parts, side), ms < 0 ? INFINITE : static_cast<DWORD>(ms)) == WAIT_OBJECT_0;
}

// One wait for the wake-up and for the thread's message queue: a message that is waiting
// already ends it too (MWMO_INPUTAVAILABLE), not only one that comes during the wait.
bool SleepOrInput(Parts* parts, Side side, int ms, bool* input) {
  HANDLE wake = WakeOf(parts, side);
  const DWORD r = ::MsgWaitForMultipleObjectsEx(1, &wake, ms < 0 ? INFINITE : static_cast<DWORD>(ms), QS_ALLINPUT,
                                                MWMO_INPUTAVAILABLE);
  if (r == WAIT_OBJECT_0 + 1) {
    *input = true;
    return false;
  }
  return r == WAIT_OBJECT_0;
}

void JoinThread(Parts* parts) {
  ::WaitForSingleObject(parts->thread, INFINITE);
  ::CloseHandle(parts->thread);
}

void LeaveThread(Parts*) {}

void EndLeftThread(Parts* parts) { ::CloseHandle(parts->thread); }

void FreeParts(Parts* parts) {
  for (HANDLE h : parts->wake)
    if (h) ::CloseHandle(h);
  delete parts;
}

}  // namespace plat::port
