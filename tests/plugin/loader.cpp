// Loading a plugin file for the tests: LoadLibraryA on Windows, dlopen natively.
#include "tests/plugin/loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace testhost {

// Turns a path into a module handle, finds exports through that handle, then releases it and asks
// the system by the same path whether the module is still resident.
std::string HostPath(const std::string& path) {
#if defined(_WIN32)
  if (!path.empty() && path[0] == '/') {
    // "/tmp/a.dll" becomes "Z:\tmp\a.dll".
    std::string p = "Z:" + path;
    for (char& c : p)
      if (c == '/') c = '\\';
    return p;
  }
#endif
  return path;
}

void* Load(const std::string& path) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(::LoadLibraryA(HostPath(path).c_str()));
#else
  return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
}

void* Symbol(void* module, const char* name) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
#else
  return dlsym(module, name);
#endif
}

bool Unload(void* module, const std::string& path) {
#if defined(_WIN32)
  ::FreeLibrary(static_cast<HMODULE>(module));
  return ::GetModuleHandleA(HostPath(path).c_str()) == nullptr;
#else
  dlclose(module);
  // RTLD_NOLOAD loads nothing: it gives a handle only if the library is still resident. That
  // handle counts as a new reference, so it is closed again.
  void* again = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (again) dlclose(again);
  return again == nullptr;
#endif
}

}  // namespace testhost
