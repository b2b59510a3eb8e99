// The reference host's scheduler on Windows: commands run through cmd.exe, hidden, waited for.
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
  // The action is the text after the interpreter's /c. An action that begins with two double
  // quotes opens with the outer pair that the interpreter strips from a /c text holding more
  // than two quotes (""C:\host\getdir.cmd" "%saveto%"); the host closes that pair.
  std::string line = "cmd.exe /c " + command;
  if (command.compare(0, 2, "\"\"") == 0) line += '"';
  std::vector<char> buf(line.begin(), line.end());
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
