// The loader's entry into the library: DllMain on Windows, constructor and destructor natively.
#include "plugin/lifecycle.h"

#if defined(_WIN32)
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH)
    OnProcessAttach(instance);
  else if (reason == DLL_PROCESS_DETACH)
    OnProcessDetach();
  return TRUE;
}
#else
#include <dlfcn.h>

namespace {
int g_anchor;
__attribute__((constructor)) void LibraryLoad() {
  Dl_info info;
  void* self = nullptr;
  if (dladdr(&g_anchor, &info) && info.dli_fname) self = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
  // The extra reference from RTLD_NOLOAD is dropped at once; the handle stays valid while loaded.
  if (self) dlclose(self);
  OnProcessAttach(self);
}
__attribute__((destructor)) void LibraryUnload() { OnProcessDetach(); }
}  // namespace
#endif
