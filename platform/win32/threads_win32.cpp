// Worker threads on Windows: a thread, two auto-reset events and a module reference.
// Each worker takes a reference on the module that holds its code and gives it back with
// FreeLibraryAndExitThread, so a worker left behind by an unloaded plugin can still finish.
#include "platform/threads.h"

#include <windows.h>

#include <new>

namespace plat {

enum : LONG { kIdle = 0, kRunning = 1, kAbandoned = 2, kQuit = 3 };

struct Worker {
  HANDLE thread = nullptr;
  HANDLE go = nullptr;
  HANDLE done = nullptr;
  HMODULE module = nullptr;
  WorkerTask task = nullptr;
  void* arg = nullptr;
  volatile LONG state = kIdle;
};

namespace {
void Release(Worker* w) {
  if (w->go) ::CloseHandle(w->go);
  if (w->done) ::CloseHandle(w->done);
  delete w;
}

DWORD WINAPI WorkerMain(void* p) {
  Worker* w = static_cast<Worker*>(p);
  HMODULE module = w->module;
  for (;;) {
    ::WaitForSingleObject(w->go, INFINITE);
    if (::InterlockedCompareExchange(&w->state, kQuit, kQuit) == kQuit) break;
    w->task(w->arg);
    if (::InterlockedCompareExchange(&w->state, kIdle, kRunning) == kAbandoned) {
      // Nobody waits for this task any more: the record is ours to release.
      Release(w);
      break;
    }
    ::SetEvent(w->done);
  }
  ::FreeLibraryAndExitThread(module, 0);
  return 0;
}
}  // namespace

Worker* WorkerStart() {
  Worker* w = new (std::nothrow) Worker;
  if (!w) return nullptr;
  w->go = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
  w->done = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (!w->go || !w->done ||
      !::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&WorkerMain),
                            &w->module)) {
    Release(w);
    return nullptr;
  }
  w->thread = ::CreateThread(nullptr, 0, &WorkerMain, w, 0, nullptr);
  if (!w->thread) {
    ::FreeLibrary(w->module);
    Release(w);
    return nullptr;
  }
  return w;
}

void WorkerRun(Worker* w, WorkerTask task, void* arg) {
  w->task = task;
  w->arg = arg;
  ::InterlockedExchange(&w->state, kRunning);
  ::SetEvent(w->go);
}

bool WorkerWaitDone(Worker* w, int ms) {
  return ::WaitForSingleObject(w->done, ms < 0 ? INFINITE : static_cast<DWORD>(ms)) == WAIT_OBJECT_0;
}

void WorkerStop(Worker* w) {
  if (!w) return;
  ::InterlockedExchange(&w->state, kQuit);
  ::SetEvent(w->go);
  ::WaitForSingleObject(w->thread, INFINITE);
  ::CloseHandle(w->thread);
  Release(w);
}

void WorkerAbandon(Worker* w) {
  if (!w) return;
  HANDLE thread = w->thread;  // the record may be gone as soon as the state changes
  if (::InterlockedCompareExchange(&w->state, kAbandoned, kRunning) == kRunning) {
    ::CloseHandle(thread);  // the thread releases the rest when its task ends
    return;
  }
  WorkerStop(w);
}

}  // namespace plat
