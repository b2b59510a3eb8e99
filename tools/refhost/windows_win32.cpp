// The host's windows in the Windows build of the reference host. Not built yet.
#include "tools/refhost/refhost_os.h"

namespace refhost {
void CreateHostWindows(bool) {}
void PumpHostMessages() {}
void DestroyHostWindows() {}
}  // namespace refhost
