// The host's settings file: its path, and opening it with the caller's own error line.
#include "hostenv/settings_file.h"

#include "core/globals.h"
#include "core/host.h"
#include "support/ini.h"

std::string HostSettingsFile() { return g.HostDir + g.HostProgramName + ".ini"; }

namespace {
bool OpenOrLog(bool (*open)(const std::string& path), std::string_view whatFor) {
  const std::string path = HostSettingsFile();
  if (open(path)) return true;
  IniClose();
  HostAddLog("Error! Can't open " + path + std::string(whatFor) + "!");
  return false;
}
}  // namespace

bool OpenHostSettings(std::string_view whatFor) { return OpenOrLog(&IniOpen, whatFor); }

bool OpenHostSettingsToRead(std::string_view whatFor) { return OpenOrLog(&IniOpenToRead, whatFor); }
