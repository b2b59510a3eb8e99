// Module paths, the module list from the process's own loader records (the process-status
// library's list when those cannot be read), and exports on Windows.
#include "platform/modules.h"

#include "platform/faults.h"

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace plat {
namespace {

// Access rights for the module list: query information and read memory.
constexpr DWORD kModuleListAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ;  // 0x410

using EnumProcessModulesFn = BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, LPDWORD);

// The loader keeps a record of every module of the process, chained in the order of loading,
// in memory of the process itself; the process-status library walks that very chain, but as
// another process's memory, which under Wine is a round trip to the wineserver for every read.
// These are the few fields the walk needs, in the layout that Windows has kept from XP on (and
// Wine with it); pointer-sized fields make the same declarations fit 32 and 64 bits.
struct LoaderLink {
  LoaderLink* next;
  LoaderLink* previous;
};
struct LoaderData {
  std::uint32_t length;
  std::uint8_t initialized;
  void* subsystemHandle;
  LoaderLink inLoadOrder;  // the chain's head
};
struct LoaderRecord {
  LoaderLink inLoadOrder;  // first, so a link of this chain is its record's address
  LoaderLink inMemoryOrder;
  LoaderLink inInitializationOrder;
  void* base;              // the module's handle
};
struct ProcessBlock {
  std::uint8_t flags[4];
  void* mutant;
  void* imageBase;
  LoaderData* loaderData;
};
// Where the process's block names the lock that the loader holds while it changes the chain.
constexpr std::size_t kProcessBlockLoaderLock = sizeof(void*) == 4 ? 0xA0 : 0x110;
// More records than any process holds: a chain that long is taken for a broken one.
constexpr std::size_t kMostModules = 65536;

// The chain's module handles in load order, read under the loader's lock. False, with nothing
// in out, when the records are not there to be read.
bool ReadLoaderRecords(std::vector<ModuleHandle>& out) {
  if (Faults().loaderRecordsUnreadable.load()) return false;
  // The running thread's block names the process's block: its segment register points at it.
  ProcessBlock* process = nullptr;
#if defined(__i386__)
  __asm__("movl %%fs:0x30, %0" : "=r"(process));
#elif defined(__x86_64__)
  __asm__("movq %%gs:0x60, %0" : "=r"(process));
#endif
  if (!process || !process->loaderData) return false;
  auto* lock = *reinterpret_cast<CRITICAL_SECTION**>(reinterpret_cast<unsigned char*>(process) + kProcessBlockLoaderLock);
  if (!lock) return false;
  std::vector<ModuleHandle> handles;
  handles.reserve(64);
  bool whole = true;
  ::EnterCriticalSection(lock);
  try {
    LoaderLink* head = &process->loaderData->inLoadOrder;
    for (LoaderLink* link = head->next; link != head; link = link->next) {
      if (!link || handles.size() >= kMostModules) {
        whole = false;
        break;
      }
      handles.push_back(reinterpret_cast<ModuleHandle>(reinterpret_cast<LoaderRecord*>(link)->base));
    }
  } catch (...) {
    whole = false;
  }
  ::LeaveCriticalSection(lock);
  if (!whole || handles.empty()) return false;
  out.swap(handles);
  return true;
}

std::string PathOf(HMODULE module) {
  char buf[kModulePathChars] = {};
  ::GetModuleFileNameA(module, buf, kModulePathChars);
  return std::string(buf, ::strnlen(buf, kModulePathChars));
}

}  // namespace

std::string ExecutablePath() { return PathOf(::GetModuleHandleA(nullptr)); }

std::string OwnModulePath() {
  if (const char* path = Faults().ownModulePath.load()) return path;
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
  // The library stays loaded while the list is taken, so that it is in the list as it always
  // was; only the reading of the chain goes another way.
  if (!ReadLoaderRecords(handles_))
    for (HMODULE m : ListModules(lib)) handles_.push_back(reinterpret_cast<ModuleHandle>(m));
  // The list is of this very process, so the loader's own GetModuleFileNameA gives the same
  // path as the process-status call; that one reads the loader's records through the memory of
  // the process as if it were another one, which under Wine costs a round trip to the
  // wineserver for every read (about a thousand for a host's module list).
  for (ModuleHandle m : handles_) paths_.push_back(PathOf(reinterpret_cast<HMODULE>(m)));
  ::FreeLibrary(lib);
}

void* ModuleExport(ModuleHandle module, const char* name) {
  if (!module) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(reinterpret_cast<HMODULE>(module), name));
}

}  // namespace plat
