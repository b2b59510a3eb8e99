// A library that a test host loads before the plugin, so that the loader lets it go after the
// plugin when the process ends: in its own process-detach notification it writes down whether
// the socket library is still started, which shows what the plugin's unload left out.
#include <winsock.h>

#include <cstring>

namespace {
char g_report[1024];
}

extern "C" __declspec(dllexport) void WitnessReportTo(const char* path) {
  std::strncpy(g_report, path, sizeof g_report - 1);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason != DLL_PROCESS_DETACH || !reserved || !g_report[0]) return TRUE;
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
  const char* state = s != INVALID_SOCKET                    ? "socket library still started\r\n"
                      : ::WSAGetLastError() == WSANOTINITIALISED ? "socket library cleaned up\r\n"
                                                                 : "socket call failed\r\n";
  if (s != INVALID_SOCKET) ::closesocket(s);
  HANDLE f = ::CreateFileA(g_report, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    ::WriteFile(f, state, static_cast<DWORD>(std::strlen(state)), &written, nullptr);
    ::CloseHandle(f);
  }
  return TRUE;
}
