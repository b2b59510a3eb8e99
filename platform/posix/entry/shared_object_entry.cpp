// The dynamic loader's entry into the shared library: constructor at load, destructor at unload.
#include "plugin/lifecycle.h"

namespace {
__attribute__((constructor)) void LibraryLoad() { OnProcessAttach(); }
__attribute__((destructor)) void LibraryUnload() { OnProcessDetach(); }
}  // namespace
