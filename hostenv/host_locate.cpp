// Placeholder until host discovery is built: the host is taken to be Fetchwell.exe.
#include "hostenv/host_locate.h"

#include "plugin/globals.h"

std::string LocateHost() {
  g.HostProgramName = "Fetchwell";
  return g.HostProgramName;
}

std::int32_t QueryPluginState() { return 0; }
