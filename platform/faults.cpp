// The table of steerable system calls, the same on every platform.
#include "platform/faults.h"

namespace plat {

namespace {
// Constant-initialised: there is no start-up order to mind, and a look costs one load.
FaultTable g_table;
}  // namespace

FaultTable& Faults() { return g_table; }

void ClearFaults() {
  FaultTable& t = Faults();
  t.fileWrite.store(nullptr);
  t.nameLookup.store(nullptr);
  t.allocFails.store(nullptr);
  t.workerStartFails.store(nullptr);
  t.notifyIcon.store(nullptr);
  t.pump.store(nullptr);
  t.ownModulePath.store(nullptr);
  t.loaderRecordsUnreadable.store(false);
}

}  // namespace plat
