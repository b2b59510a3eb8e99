// A host for the unload tests. It loads a plugin built from QOR's core with the probe's test
// controls, calls PlgInit, and lets the plugin go in one of two ways:
//   free PLUGIN HOSTDIR N     AutoConfig off, so PlgInit only registers; then the entry is
//                             armed as number N and the library released (FreeLibrary, or
//                             dlclose natively). Prints "unloaded" once the library is gone and,
//                             on Windows, what became of the socket library.
//   exit PLUGIN HOSTDIR WITNESS  The witness library first, then PlgInit with AutoConfig on: with
//                             no entry in the settings file the plugin restarts the host, which
//                             ends this process inside PlgInit. "PlgInit returned" says it did not.
// In both the socket library has been started by the plugin. Every AddLog line is printed as
// "AddLog" TAB text. Paths are given as this system writes them (a Unix path is handed to the
// Windows build as its Z: form).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/host_api.h"
#include "tests/plugin/loader.h"

#if defined(_WIN32)
#include <winsock.h>
#endif

namespace {

const char* g_autoConfig = "0";

std::int32_t QOR_API AddLog(const char* text) {
  std::printf("AddLog\t%s\n", text);
  std::fflush(stdout);
  return 0;
}
std::int32_t QOR_API SaveToFile(const char*, const char*) { return 0; }
std::int32_t QOR_API SetResult(const char*) { return 0; }
std::int32_t QOR_API GetOption(const char*, const char*, const char*, OptionReceiverFn receiver) {
  receiver(g_autoConfig);
  return 0;
}
void* QOR_API GetHostProc(const char* name) {
  return std::strcmp(name, "GetOption") == 0 ? reinterpret_cast<void*>(&GetOption) : nullptr;
}

int Usage() {
  std::fprintf(stderr, "usage: qor_unload_host free PLUGIN HOSTDIR N | exit PLUGIN HOSTDIR WITNESS\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return Usage();
  const std::string mode = argv[1], plugin = argv[2];
  std::string hostDir = testhost::HostPath(argv[3]);
  const char separator = hostDir.find('\\') != std::string::npos ? '\\' : '/';
  if (hostDir.empty() || hostDir.back() != separator) hostDir += separator;
  if (mode != "free" && mode != "exit") return Usage();

  if (mode == "exit") {
    void* witness = testhost::Load(argv[4]);
    auto report = witness ? reinterpret_cast<void (*)(const char*)>(testhost::Symbol(witness, "WitnessReportTo"))
                          : nullptr;
    if (!report) {
      std::printf("the witness library cannot be loaded: %s\n", argv[4]);
      return 2;
    }
    report((hostDir + "witness.txt").c_str());
    g_autoConfig = "1";
  }

  void* module = testhost::Load(plugin);
  if (!module) {
    std::printf("the plugin cannot be loaded: %s\n", plugin.c_str());
    return 2;
  }
  auto init = reinterpret_cast<PlgInitFn>(testhost::Symbol(module, "PlgInit"));
  auto startNetwork = reinterpret_cast<std::int32_t(QOR_API*)()>(testhost::Symbol(module, "ProbeStartNetwork"));
  auto keepScript = reinterpret_cast<void(QOR_API*)()>(testhost::Symbol(module, "ProbeLeaveRestartScriptUnstarted"));
  auto arm = reinterpret_cast<void(QOR_API*)(std::int32_t)>(testhost::Symbol(module, "ProbeArmEntry"));
  if (!init || !startNetwork || !keepScript || !arm) {
    std::printf("the plugin lacks the probe's exports\n");
    return 2;
  }
  if (startNetwork() != 1) {
    std::printf("the socket library did not start\n");
    return 2;
  }
  keepScript();
  const std::int32_t r = init(nullptr, nullptr, &AddLog, &GetHostProc, &SaveToFile, &SetResult, 0, hostDir.c_str());
  if (mode == "exit") {
    std::printf("PlgInit returned %d\n", static_cast<int>(r));
    return 3;
  }
  arm(std::atoi(argv[4]));
  if (testhost::Unload(module, plugin)) std::printf("unloaded\n");
#if defined(_WIN32)
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s != INVALID_SOCKET) {
    std::printf("socket library still started\n");
    ::closesocket(s);
  } else {
    std::printf(::WSAGetLastError() == WSANOTINITIALISED ? "socket library cleaned up\n" : "socket call failed\n");
  }
#endif
  return 0;
}
