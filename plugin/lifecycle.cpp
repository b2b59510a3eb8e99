// Load and unload sequences of the library.
#include "plugin/lifecycle.h"

#include "hostenv/scheduler.h"
#include "http/tcp.h"
#include "platform/files.h"
#include "core/globals.h"
#include "support/ini.h"

namespace {
void* g_module = nullptr;
}

void* PluginModule() { return g_module; }

void OnProcessAttach(void* module) {
  g_module = module;
  SetGlobalsAtLoad();
}

void OnProcessDetach() {
  // First, while the INI library and the globals are untouched: when the process ends inside
  // PlgInit's host restart, this writes the host's scheduler entry (file calls only, since
  // the loader lock is held here).
  OnLibraryUnload();
  // A document that a caller left open still gets its write-back.
  IniClose();
  NetworkShutdown();
  if (g.TransferFile) {
    plat::FileClose(g.TransferFile);
    g.TransferFile = 0;
  }
  ReleaseResponseBody();
  ReleaseReceiveBuffer();
}
