// Which program loaded us (its executable's name without the extension), and what the other
// plugins loaded beside us answer through their PlgGetState export.
#include "hostenv/host_locate.h"

#include "platform/modules.h"
#include "core/globals.h"
#include "core/host.h"
#include "support/text.h"

namespace {

// The other plugins' state export: no arguments, a 32-bit answer, the host's convention.
using PlgGetStateFn = std::int32_t(QOR_API*)();

}  // namespace

std::string ProgramNameFromPath(std::string_view exePath) {
  std::string name = text::FilePart(exePath);
  if (name.empty()) name = "Fetchwell.exe";
  return text::ReplaceAll(name, "." + text::Extension(name), "");
}

std::string LocateHost() {
  g.HostProgramName = ProgramNameFromPath(plat::ExecutablePath());
  return g.HostProgramName;
}

std::int32_t QueryPluginState() {
  const std::string ownName = text::Upper(text::FilePart(plat::OwnModulePath()));
  std::int32_t answer = 0;
  plat::ModuleList modules;
  for (std::size_t i = 0; i < modules.Count(); ++i) {
    const std::string path = modules.Path(i);
    ConsoleLine(text::Decimal(modules.Handle(i)) + " - " + path);
    if (text::Upper(text::Extension(path)) != "PLG") continue;
    if (text::Upper(text::FilePart(path)) == ownName) continue;
    auto state = reinterpret_cast<PlgGetStateFn>(plat::ModuleExport(modules.Handle(i), "PlgGetState"));
    if (state) answer = state();
  }
  return answer;
}
