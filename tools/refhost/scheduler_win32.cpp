// The reference host's scheduler on Windows: command lines started as programs, hidden, waited for.
#include <windows.h>

#include <vector>

#include "tools/refhost/scheduler.h"

namespace refhost {
namespace {
std::string ModulePath() {
  char buf[MAX_PATH + 1] = {};
  DWORD n = ::GetModuleFileNameA(nullptr, buf, MAX_PATH);
  return std::string(buf, n);
}
}  // namespace

std::string OwnProgramName() {
  std::string path = ModulePath();
  std::string name = path.substr(path.find_last_of("\\/") + 1);
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string OwnFolder() {
  std::string path = ModulePath();
  return path.substr(0, path.find_last_of("\\/") + 1);
}

bool RunCommandAndWait(const std::string& command, const std::string& folder) {
  // The command line goes to the system as it is, as a host starts the program of an entry: for
  // a .cmd or .bat file the system itself hands the line to the command interpreter.
  std::vector<char> buf(command.begin(), command.end());
  buf.push_back('\0');
  STARTUPINFOA si;
  ZeroMemory(&si, sizeof si);
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  if (!::CreateProcessA(nullptr, buf.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &si, &pi))
    return false;
  ::CloseHandle(pi.hThread);
  DWORD r = ::WaitForSingleObject(pi.hProcess, 30000);
  ::CloseHandle(pi.hProcess);
  return r == WAIT_OBJECT_0;
}

}  // namespace refhost
