// Process creation, the shell's execute service and process end on Windows.
#include "platform/process.h"

#include <windows.h>
#include <shellapi.h>

#include <vector>

namespace plat {
namespace {
// Kept by pointer, not copied, so the table must outlive its use. A null table or a null entry
// leaves that call to Windows.
const ProcessHooks* g_hooks = nullptr;
}

bool StartCommandLine(const std::string& commandLine, const std::string& workDir) {
  if (g_hooks && g_hooks->startCommandLine) return g_hooks->startCommandLine(commandLine, workDir);
  // CreateProcessA may write into the command line, so it gets a copy of its own.
  std::vector<char> line(commandLine.begin(), commandLine.end());
  // The copied range ends before the string's terminator, which CreateProcessA needs.
  line.push_back('\0');
  STARTUPINFOA si;
  ZeroMemory(&si, sizeof si);
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_SHOWNORMAL;
  PROCESS_INFORMATION pi;
  ZeroMemory(&pi, sizeof pi);
  // With no application name given, Windows takes the program from the start of the command line,
  // so a path with spaces has to come quoted.
  if (!::CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                        workDir.empty() ? nullptr : workDir.c_str(), &si, &pi))
    return false;
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  // True means the process was created, not that it has finished; closing both handles does not
  // end it.
  return true;
}

bool ShellStart(const std::string& file, const std::string& parameters, const std::string& workDir) {
  if (g_hooks && g_hooks->shellStart) return g_hooks->shellStart(file, parameters, workDir);
  SHELLEXECUTEINFOA info;
  ZeroMemory(&info, sizeof info);
  info.cbSize = sizeof info;
  // The first flag asks for the process handle closed below; the second keeps the shell from
  // showing its own error box.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = nullptr;
  info.lpFile = file.c_str();
  info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
  info.lpDirectory = workDir.empty() ? nullptr : workDir.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExA(&info)) return false;
  // Success may come without a process handle, as when a running program takes over the document.
  if (info.hProcess) ::CloseHandle(info.hProcess);
  return true;
}

void EndProcess(std::uint32_t code) {
  // Unlike ExitProcess, a hook may return, and then the caller carries on.
  if (g_hooks && g_hooks->endProcess) return g_hooks->endProcess(code);
  ::ExitProcess(code);
}

void SetProcessHooks(const ProcessHooks* hooks) { g_hooks = hooks; }

}  // namespace plat
