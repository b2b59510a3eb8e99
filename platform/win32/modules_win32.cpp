// Module paths, the module list through the process-status library, and exports on Windows.
#include "platform/modules.h"

#include <windows.h>

#include <cstring>

namespace plat {
namespace {

// Access rights for the module list: query information and read memory.
constexpr DWORD kModuleListAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;  // 0x410

using EnumProcessModulesFn = BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, LPDWORD);

std::string PathOf(HMODULE module) {
  char buf[kModulePathChars] = {};
  ::GetModuleFileNameA(module, buf, kModulePathChars);
  return std::string(buf, ::strnlen(buf, kModulePathChars));
}

}  // namespace

std::string ExecutablePath() { return PathOf(::GetModuleHandleA(nullptr)); }

std::string OwnModulePath() {
  HMODULE self = nullptr;
  if (!::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&OwnModulePath), &self))
    return std::string();
  return PathOf(self);
}

namespace {
// The module handles from the process-status library, in the loader's order; empty when they
// cannot be read.
std::vector<HMODULE> ListModules(HMODULE lib) {
  auto enumFn = reinterpret_cast<EnumProcessModulesFn>(reinterpret_cast<void*>(::GetProcAddress(lib, "EnumProcessModules")));
  if (!enumFn) return {};
  HANDLE process = ::OpenProcess(kModuleListAccess, FALSE, ::GetCurrentProcessId());
  if (!process) return {};
  std::vector<HMODULE> modules;
  DWORD needed = 0;
  if (enumFn(process, nullptr, 0, &needed) && needed != 0) {
    modules.resize(needed / sizeof(HMODULE));
    DWORD filled = 0;
    if (!enumFn(process, modules.data(), static_cast<DWORD>(modules.size() * sizeof(HMODULE)), &filled)) filled = 0;
    // Modules loaded between the two calls do not fit; ones unloaded meanwhile are not listed.
    if (filled / sizeof(HMODULE) < modules.size()) modules.resize(filled / sizeof(HMODULE));
  }
  ::CloseHandle(process);
  return modules;
}
}  // namespace

ModuleList::ModuleList() {
  HMODULE lib = ::LoadLibraryA("psapi.dll");
  if (!lib) return;
  for (HMODULE m : ListModules(lib)) {
    handles_.push_back(reinterpret_cast<ModuleHandle>(m));
    // The list is of this very process, so the loader's own GetModuleFileNameA gives the same
    // path as the process-status call; that one reads the loader's records through the memory of
    // the process as if it were another one, which under Wine costs a round trip to the
    // wineserver for every read (about a thousand for a host's module list).
    paths_.push_back(PathOf(m));
  }
  ::FreeLibrary(lib);
}

void* ModuleExport(ModuleHandle module, const char* name) {
  if (!module) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(reinterpret_cast<HMODULE>(module), name));
}

}  // namespace plat
