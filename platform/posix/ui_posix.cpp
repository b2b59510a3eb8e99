// Host windows on POSIX: there are none, so searches find nothing and the operations do nothing.
#include "platform/ui.h"

#include "platform/faults.h"

namespace plat {
std::vector<WindowHandle> OwnTopLevelWindowsOfClass(const char*) { return {}; }
WindowHandle FirstChildOfClass(WindowHandle, const char*) { return nullptr; }
void SendSetText(WindowHandle, const std::string&) {}
void SendProgressRange(WindowHandle, std::int32_t, std::int32_t) {}
void SendProgressPosition(WindowHandle, std::int32_t) {}
void PumpMessages() {
  if (auto hook = Faults().pump.load()) hook();
}
bool MessagesWaiting() { return false; }
IconHandle ExtractFirstIcon(const std::string&) { return nullptr; }
IconHandle MakeBarIcon(const std::string&, std::int32_t, std::uint32_t) { return nullptr; }
void EndBarIcons() {}
void ReleaseIcon(IconHandle) {}
bool NotifyIcon(std::uint32_t message, const NotifyIconRecord& record) {
  auto fault = Faults().notifyIcon.load();
  return fault ? fault(message, record) : false;
}
}  // namespace plat
