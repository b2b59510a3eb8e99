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

ModuleList::ModuleList() {
  HMODULE lib = ::LoadLibraryA("psapi.dll");
  if (!lib) return;
  library_ = lib;
  auto enumFn = reinterpret_cast<EnumProcessModulesFn>(reinterpret_cast<void*>(::GetProcAddress(lib, "EnumProcessModules")));
  pathFn_ = reinterpret_cast<void*>(::GetProcAddress(lib, "GetModuleFileNameExA"));
  if (!enumFn || !pathFn_) return;
  HANDLE process = ::OpenProcess(kModuleListAccess, FALSE, ::GetCurrentProcessId());
  if (!process) return;
  process_ = process;
  DWORD needed = 0;
  if (!enumFn(process, nullptr, 0, &needed) || needed == 0) return;
  std::vector<HMODULE> modules(needed / sizeof(HMODULE));
  DWORD filled = 0;
  if (!enumFn(process, modules.data(), static_cast<DWORD>(modules.size() * sizeof(HMODULE)), &filled)) return;
  // Modules loaded between the two calls do not fit; ones unloaded meanwhile are not listed.
  std::size_t n = filled / sizeof(HMODULE);
  if (n > modules.size()) n = modules.size();
  for (std::size_t i = 0; i < n; ++i) handles_.push_back(reinterpret_cast<ModuleHandle>(modules[i]));
}

ModuleList::~ModuleList() {
  if (process_) ::CloseHandle(static_cast<HANDLE>(process_));
  if (library_) ::FreeLibrary(static_cast<HMODULE>(library_));
}

std::string ModuleList::Path(std::size_t i) const {
  if (!pathFn_ || !process_) return std::string();
  // The list is of this very process, so the loader's own GetModuleFileNameA gives the same
  // path as the process-status call; that one reads the loader's records through the memory of
  // the process as if it were another one, which under Wine costs a round trip to the
  // wineserver for every read (about a thousand for a host's module list).
  return PathOf(reinterpret_cast<HMODULE>(handles_[i]));
}

void* ModuleExport(ModuleHandle module, const char* name) {
  if (!module) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(reinterpret_cast<HMODULE>(module), name));
}

}  // namespace plat
