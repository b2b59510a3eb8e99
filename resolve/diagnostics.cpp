// Debug output of the link walk.
#include "resolve/diagnostics.h"

#include "core/globals.h"
#include "core/host.h"

void DebugDump(const char* name, const std::string& body) {
  if (g.DebugMode) HostSaveToFile(g.HostDir + name, body);
}
