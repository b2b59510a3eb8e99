// The Windows loader's entry into the library: process attach and detach.
#include <windows.h>

#include "plugin/lifecycle.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH)
    OnProcessAttach(instance);
  else if (reason == DLL_PROCESS_DETACH)
    OnProcessDetach();
  return TRUE;
}
