// The reference host's operating-system pieces on Windows.
#include <windows.h>

#include <io.h>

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

void* LoadPlugin(const std::string& path, std::string& error) {
  HMODULE m = ::LoadLibraryA(path.c_str());
  if (!m) error = "LoadLibrary failed, error " + std::to_string(::GetLastError());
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

}  // namespace refhost
