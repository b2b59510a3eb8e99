// Test controls of a plugin built from QOR's own core and loader entry: they bring the library
// into the states in which a host lets it go, so the unload itself can be watched.
#include <string>

#include "core/globals.h"
#include "http/tcp.h"
#include "platform/base.h"
#include "platform/process.h"

namespace {
plat::ProcessHooks g_hooks;
// fwlrs.cmd would start the host program again once this process has ended; in a test that
// program is the test host itself, so the script is written but not started.
bool LeaveScriptUnstarted(const std::string&, const std::string&) { return true; }
}  // namespace

QOR_EXPORT void QOR_API ProbeLeaveRestartScriptUnstarted() {
  g_hooks.startCommandLine = &LeaveScriptUnstarted;
  plat::SetProcessHooks(&g_hooks);
}

// The socket library started, as every link resolution leaves it; 1 when it started.
QOR_EXPORT std::int32_t QOR_API ProbeStartNetwork() { return NetworkStartup() ? 1 : 0; }

// What the restart leaves for the unload, had the process not ended: entry n still to write.
QOR_EXPORT void QOR_API ProbeArmEntry(std::int32_t n) {
  g.AutoConfigArmed = 1;
  g.SchedulerSlot = n + 1;
}
