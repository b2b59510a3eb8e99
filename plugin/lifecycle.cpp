// Load and unload sequences of the library.
#include "plugin/lifecycle.h"

#include "hostenv/scheduler.h"
#include "http/tcp.h"
#include "http/transfer.h"
#include "core/globals.h"
#include "core/guard.h"
#include "support/ini.h"

namespace {

void UnloadLibrary() {
  // First, while the INI library and the globals are untouched: when the process ends inside
  // PlgInit's host restart, this writes the host's scheduler entry (file calls only, since
  // the loader lock is held here).
  OnLibraryUnload();
  // A document that a caller left open still gets its write-back.
  IniClose();
  EndTransferWorkerAtUnload();
  NetworkShutdown();
}

}  // namespace

// The loader's notifications run behind the guard as the exports do.
void OnProcessAttach() {
  Guarded("load", [] {
    SetGlobalsAtLoad();
    return 0;
  });
}

void OnProcessDetach() {
  Guarded("unload", [] {
    UnloadLibrary();
    return 0;
  });
}
