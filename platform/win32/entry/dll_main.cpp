// The Windows loader's entry into the library: process attach and detach.
#include <windows.h>

#include "plugin/lifecycle.h"

// At process detach the reserved argument is null after FreeLibrary (or a failed load) and
// non-null when the process is ending.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH)
    OnProcessAttach();
  else if (reason == DLL_PROCESS_DETACH)
    OnProcessDetach(reserved != nullptr);
  return TRUE;
}
