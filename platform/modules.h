// Modules of this process: the executable's path, the path of the module that holds this
// code, the list of loaded modules with their paths, and export lookup.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base.h"

namespace plat {

// A module loaded in this process; 0 = none. On Windows the module handle, natively the
// handle that the dynamic loader gives for the object.
using ModuleHandle = std::intptr_t;

// Room for a module path, terminator included; longer paths are cut to what fits.
inline constexpr std::size_t kModulePathChars = 255;

// Full path of the process's executable; empty when it cannot be read.
std::string ExecutablePath();
// Full path of the module that holds this code (the plugin library, or the executable that
// links the core in); empty when it cannot be read.
std::string OwnModulePath();

// The modules of this process with their paths, listed once when constructed, in the loader's
// order (the order of loading); whatever the listing needed is released before the constructor
// returns. A list that cannot be read is empty.
class ModuleList {
 public:
  ModuleList();
  ModuleList(const ModuleList&) = delete;
  ModuleList& operator=(const ModuleList&) = delete;

  std::size_t Count() const { return handles_.size(); }
  ModuleHandle Handle(std::size_t i) const { return handles_[i]; }
  // Full path of module i, cut to what fits in kModulePathChars; empty when unreadable.
  const std::string& Path(std::size_t i) const { return paths_[i]; }

 private:
  std::vector<ModuleHandle> handles_;
  std::vector<std::string> paths_;
};

// Address of an export of a loaded module; nullptr when the module or the export is absent.
void* ModuleExport(ModuleHandle module, const char* name);

}  // namespace plat
