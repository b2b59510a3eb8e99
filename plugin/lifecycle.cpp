// Load and unload sequences of the library.
#include "plugin/lifecycle.h"

#include "hostenv/scheduler.h"
#include "http/tcp.h"
#include "http/transfer.h"
#include "platform/files.h"
#include "core/globals.h"
#include "core/guard.h"
#include "support/ini.h"

namespace {

void UnloadLibrary(bool processEnding) {
  // First, while the INI library and the globals are untouched: when the process ends inside
  // PlgInit's host restart, this writes the host's scheduler entry (file calls only, since
  // the loader lock is held here).
  OnLibraryUnload();
  // When the process ends, this runs under the loader lock after the system has ended every
  // other thread, and the system takes back sockets and memory itself. Cleaning up the socket
  // library there may unload its helper libraries, and a wait for another thread would never end,
  // so only what must reach the disk is done: the INI write-back and the open file. When only
  // the library goes, the process lives on and gets back everything the library holds:
  // threads, then the INI document, the socket library, open files and memory.
  if (!processEnding) EndTransferWorkerAtUnload();
  // A document that a caller left open still gets its write-back.
  IniClose();
  if (!processEnding) NetworkShutdown();
  if (g.TransferFile) {
    plat::FileClose(g.TransferFile);
    g.TransferFile = 0;
  }
  if (processEnding) return;
  ReleaseResponseBody();
  ReleaseReceiveBuffer();
}

}  // namespace

// The loader's notifications run behind the guard as the exports do.
void OnProcessAttach() {
  Guarded("load", [] {
    SetGlobalsAtLoad();
    return 0;
  });
}

void OnProcessDetach(bool processEnding) {
  Guarded("unload", [processEnding] {
    UnloadLibrary(processEnding);
    return 0;
  });
}
