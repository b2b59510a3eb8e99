// The Windows loader's entry into the library: process attach and detach. The entry is written
// with the loader's own argument types (a module handle, a 32-bit reason, a pointer) so that no
// system header is needed above the platform layer.
#include "platform/base.h"
#include "plugin/lifecycle.h"

namespace {
// The reasons the loader calls the entry with that matter here.
constexpr unsigned long kProcessDetach = 0;
constexpr unsigned long kProcessAttach = 1;
}  // namespace

// At process detach the reserved argument is null after FreeLibrary (or a failed load) and
// non-null when the process is ending. The answer is the loader's TRUE: the load goes on.
extern "C" int QOR_API DllMain(void* /*module*/, unsigned long reason, void* reserved) {
  if (reason == kProcessAttach)
    OnProcessAttach();
  else if (reason == kProcessDetach)
    OnProcessDetach(reserved != nullptr);
  return 1;
}
