// The dynamic loader's entry into the shared library: constructor at load, destructor at unload.
#include "plugin/lifecycle.h"

namespace {
__attribute__((constructor)) void LibraryLoad() { OnProcessAttach(); }
// Runs at dlclose and at exit alike, with every thread still running and no loader lock, so
// the full unload is right in both.
__attribute__((destructor)) void LibraryUnload() { OnProcessDetach(false); }
}  // namespace
