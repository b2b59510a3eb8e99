// The Windows part of a worker: a thread, a wake-up for each side and a module reference. The
// thread takes a reference on the module that holds its code and gives it back with
// FreeLibraryAndExitThread, so a worker left behind by an unloaded plugin can still finish.
// A side spins briefly before it sleeps where the protocol asks for it.
//
// A wake-up is a raised flag under a critical section with a condition variable, where the
// system has them (from Vista on), and an auto-reset event besides. A plain sleep waits on the
// condition variable, which stays inside the process; under Wine an event wait is a round trip
// to the Wine server (measured there: a 10 ms wait on an event 74 us of processor time, with the
// message queue 126 us, on a condition variable 29 us). The event serves the waits that must
// also see window messages, and every wait on Windows XP.
#include "platform/worker_port.h"

#include <windows.h>

#include <new>

#include "platform/faults.h"

namespace plat::port {

namespace {
// The condition variable calls of kernel32, looked up once: XP has none of them. A condition
// variable is one pointer, zero when it is made.
using SleepCondition = BOOL(WINAPI*)(void** condition, CRITICAL_SECTION* section, DWORD ms);
using WakeCondition = void(WINAPI*)(void** condition);
struct ConditionCalls {
  SleepCondition sleep = nullptr;
  WakeCondition wake = nullptr;
};
const ConditionCalls& Conditions() {
  static const ConditionCalls calls = [] {
    ConditionCalls c;
    if (HMODULE k = ::GetModuleHandleA("kernel32.dll")) {
      c.sleep = reinterpret_cast<SleepCondition>(
          reinterpret_cast<void*>(::GetProcAddress(k, "SleepConditionVariableCS")));
      c.wake = reinterpret_cast<WakeCondition>(reinterpret_cast<void*>(::GetProcAddress(k, "WakeConditionVariable")));
    }
    if (!c.sleep || !c.wake) c = ConditionCalls();
    return c;
  }();
  return calls;
}

struct Wake {
  HANDLE event = nullptr;
  CRITICAL_SECTION section;
  void* condition = nullptr;
  bool raised = false;       // under section: a raise not yet taken by a sleep
  bool onEvent = false;      // under section: the side sleeps on the event
};
}  // namespace

struct Parts {
  Worker* worker = nullptr;
  HANDLE thread = nullptr;
  Wake wake[2];  // by Side: the worker's, the owner's
  bool conditions = false;  // the wakes use their condition variables
  HMODULE module = nullptr;
};

namespace {
Wake& WakeOf(Parts* parts, Side side) { return parts->wake[side == Side::kWorker ? 0 : 1]; }

// Takes a raise that came before or during the wait; false when there was none.
bool TakeRaise(Wake& w) {
  const bool raised = w.raised;
  w.raised = false;
  return raised;
}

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
  parts->conditions = Conditions().sleep != nullptr && !Faults().eventWakesOnly.load();
  for (Wake& wake : parts->wake) {
    ::InitializeCriticalSection(&wake.section);
    wake.event = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
  }
  if (!parts->wake[0].event || !parts->wake[1].event) {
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

void Raise(Parts* parts, Side side) {
  Wake& w = WakeOf(parts, side);
  const WakeCondition wake = Conditions().wake;
  if (!parts->conditions || !wake) {
    ::SetEvent(w.event);
    return;
  }
  ::EnterCriticalSection(&w.section);
  w.raised = true;
  const bool onEvent = w.onEvent;
  ::LeaveCriticalSection(&w.section);
  if (onEvent)
    ::SetEvent(w.event);
  else
    wake(&w.condition);
}

bool Sleep(Parts* parts, Side side, int ms) {
  Wake& w = WakeOf(parts, side);
  const DWORD timeout = ms < 0 ? INFINITE : static_cast<DWORD>(ms);
  const SleepCondition sleep = Conditions().sleep;
  if (!parts->conditions || !sleep) return ::WaitForSingleObject(w.event, timeout) == WAIT_OBJECT_0;
  ::EnterCriticalSection(&w.section);
  // One wait: the protocol looks at its own condition afterwards, so an early end is harmless.
  if (!w.raised) sleep(&w.condition, &w.section, timeout);
  const bool raised = TakeRaise(w);
  ::LeaveCriticalSection(&w.section);
  return raised;
}

// One wait for the wake-up and for the thread's message queue: a message that is waiting
// already ends it too (MWMO_INPUTAVAILABLE), not only one that comes during the wait. With
// condition variables the side says that it waits on the event, so that a raise sets that.
bool SleepOrInput(Parts* parts, Side side, int ms, bool* input) {
  Wake& w = WakeOf(parts, side);
  if (parts->conditions) {
    ::EnterCriticalSection(&w.section);
    if (TakeRaise(w)) {
      ::LeaveCriticalSection(&w.section);
      return true;
    }
    w.onEvent = true;
    ::LeaveCriticalSection(&w.section);
  }
  const DWORD r = ::MsgWaitForMultipleObjectsEx(1, &w.event, ms < 0 ? INFINITE : static_cast<DWORD>(ms), QS_ALLINPUT,
                                                MWMO_INPUTAVAILABLE);
  bool raised = r == WAIT_OBJECT_0;
  if (parts->conditions) {
    ::EnterCriticalSection(&w.section);
    w.onEvent = false;
    raised = TakeRaise(w) || raised;
    ::LeaveCriticalSection(&w.section);
  }
  if (r == WAIT_OBJECT_0 + 1) {
    *input = true;
    return false;
  }
  return raised;
}

void JoinThread(Parts* parts) {
  ::WaitForSingleObject(parts->thread, INFINITE);
  ::CloseHandle(parts->thread);
}

void LeaveThread(Parts*) {}

void EndLeftThread(Parts* parts) { ::CloseHandle(parts->thread); }

void FreeParts(Parts* parts) {
  for (Wake& wake : parts->wake) {
    if (wake.event) ::CloseHandle(wake.event);
    ::DeleteCriticalSection(&wake.section);
  }
  delete parts;
}

}  // namespace plat::port
