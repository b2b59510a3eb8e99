// The Windows loader's entry into the library: process attach and detach.
#include <windows.h>

#include "plugin/lifecycle.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH)
    OnProcessAttach();
  else if (reason == DLL_PROCESS_DETACH)
    OnProcessDetach();
  return TRUE;
}
