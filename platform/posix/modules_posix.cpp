// Module paths, the module list through the dynamic loader, and exports on POSIX.
#include "platform/modules.h"

#include "platform/faults.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

namespace plat {
namespace {

// The same room as on Windows: a path is cut to what fits beside its terminator.
std::string CutPath(std::string path) {
  if (path.size() > kModulePathChars - 1) path.resize(kModulePathChars - 1);
  return path;
}

// The loader's handle of an object that is already loaded; no reference is kept.
ModuleHandle LoadedHandle(const char* path) {
  void* h = ::dlopen(path, RTLD_LAZY | RTLD_NOLOAD);
  if (h) ::dlclose(h);
  return reinterpret_cast<ModuleHandle>(h);
}

// Names as the loader lists them; the executable comes first, without a name.
int AddName(struct dl_phdr_info* info, size_t, void* data) {
  static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name ? info->dlpi_name : "");
  return 0;
}

}  // namespace

std::string ExecutablePath() {
  char buf[kModulePathChars] = {};
  ssize_t n = ::readlink("/proc/self/exe", buf, kModulePathChars - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

std::string OwnModulePath() {
  if (const char* path = Faults().ownModulePath.load()) return path;
  Dl_info info;
  struct link_map* map = nullptr;
  if (!::dladdr1(reinterpret_cast<void*>(&OwnModulePath), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP))
    return std::string();
  // The executable has no name of its own in the loader's records.
  if (!map || !map->l_name || !*map->l_name) return ExecutablePath();
  return CutPath(map->l_name);
}

ModuleList::ModuleList() {
  // Handles are asked for after the walk: the loader is not entered again from inside it.
  std::vector<std::string> names;
  ::dl_iterate_phdr(AddName, &names);
  for (std::size_t i = 0; i < names.size(); ++i) {
    bool main = i == 0 && names[i].empty();
    std::string path = main ? ExecutablePath() : names[i];
    handles_.push_back(main ? LoadedHandle(nullptr) : path.empty() ? 0 : LoadedHandle(path.c_str()));
    paths_.push_back(CutPath(path));
  }
}


void* ModuleExport(ModuleHandle module, const char* name) {
  // A zero handle would ask the loader's default scope; it names no module here.
  if (!module) return nullptr;
  return ::dlsym(reinterpret_cast<void*>(module), name);
}

}  // namespace plat
