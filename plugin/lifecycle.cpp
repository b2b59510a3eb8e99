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
