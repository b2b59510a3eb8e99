// The reference host's operating-system pieces on Windows.
#include <windows.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <io.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/refhost/refhost_os.h"

namespace refhost {
namespace {
volatile LONG g_interrupted = 0;
BOOL WINAPI OnConsoleEvent(DWORD type) {
  if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT) {
    InterlockedExchange(&g_interrupted, 1);
    return TRUE;
  }
  return FALSE;
}
}  // namespace

// The system's text for an error number, as UTF-8 (the terminal's encoding), without the
// line break that ends it, followed by the number.
std::string ErrorText(DWORD code) {
  wchar_t* wide = nullptr;
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&wide), 0, nullptr);
  std::string text;
  if (n && wide) {
    while (n && (wide[n - 1] == L'\r' || wide[n - 1] == L'\n' || wide[n - 1] == L' ')) --n;
    int len = ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    if (len > 0) {
      text.resize(static_cast<std::size_t>(len));
      ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(n), &text[0], len, nullptr, nullptr);
    }
  }
  if (wide) ::LocalFree(wide);
  if (text.empty()) text = "unknown error";
  return text + " (error " + std::to_string(code) + ")";
}

bool IsDirectory(const std::string& path) {
  DWORD a = ::GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool HoldWithoutSharing(const std::string& path, std::string& error) {
  // The handle stays open until the process ends: that is the lock.
  HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = "cannot open " + path + " (error " + std::to_string(::GetLastError()) + ")";
    return false;
  }
  return true;
}

void* LoadPlugin(const std::string& path, std::string& error) {
  // No message box of the system for a missing DLL: the error comes back to the caller.
  UINT before = ::SetErrorMode(SEM_FAILCRITICALERRORS);
  HMODULE m = ::LoadLibraryA(path.c_str());
  DWORD code = ::GetLastError();
  ::SetErrorMode(before);
  if (!m) error = ErrorText(code);
  return reinterpret_cast<void*>(m);
}
void* PluginSymbol(void* module, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(module), name));
}
void UnloadPlugin(void* module) {
  if (module) ::FreeLibrary(static_cast<HMODULE>(module));
}
void InstallInterruptHandler() { ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }
bool Interrupted() { return g_interrupted != 0; }
void SleepMs(int ms) { ::Sleep(static_cast<DWORD>(ms)); }
std::string HostPath(const std::string& path) { return path; }
bool StdoutIsTerminal() { return _isatty(1) != 0; }

Resources ProcessResources() {
  Resources r;
  DWORD handles = 0;
  if (GetProcessHandleCount(GetCurrentProcess(), &handles)) r.handles = static_cast<long>(handles);
  if (r.handles <= 0) {
    // Wine counts no handles: there the descriptors of the system's table that the drive
    // mapping the root folder shows stand for them (those of the Wine server, which holds one
    // for every file and socket handle of its processes).
    WIN32_FIND_DATAA fd;
    HANDLE find = FindFirstFileA("Z:\\proc\\self\\fd\\*", &fd);
    if (find != INVALID_HANDLE_VALUE) {
      r.handles = 0;
      do {
        if (fd.cFileName[0] != '.') ++r.handles;
      } while (FindNextFileA(find, &fd));
      FindClose(find);
    }
  }
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snap != INVALID_HANDLE_VALUE) {
    THREADENTRY32 te;
    te.dwSize = sizeof te;
    r.threads = 0;
    const DWORD self = GetCurrentProcessId();
    for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te))
      if (te.th32OwnerProcessID == self) ++r.threads;
    CloseHandle(snap);
  }
  PROCESS_MEMORY_COUNTERS_EX pmc;
  pmc.cb = sizeof pmc;
  if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&pmc), sizeof pmc))
    r.memoryKiB = static_cast<long long>((pmc.PrivateUsage ? pmc.PrivateUsage : pmc.WorkingSetSize) / 1024);
  if (r.memoryKiB <= 0) {
    // Wine reports no memory figures: the committed private memory, region by region.
    long long bytes = 0;
    MEMORY_BASIC_INFORMATION mbi;
    for (char* p = nullptr; VirtualQuery(p, &mbi, sizeof mbi) == sizeof mbi;) {
      if (mbi.State == MEM_COMMIT && mbi.Type == MEM_PRIVATE) bytes += static_cast<long long>(mbi.RegionSize);
      char* next = static_cast<char*>(mbi.BaseAddress) + mbi.RegionSize;
      if (next <= p) break;
      p = next;
    }
    r.memoryKiB = bytes / 1024;
  }
  return r;
}

}  // namespace refhost
