// The dynamic loader's entry into the shared library: constructor at load, destructor at unload.
#include <dlfcn.h>

#include "plugin/lifecycle.h"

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
