// Process creation and process end on POSIX, behind the interface of the Windows build.
#include "platform/process.h"

#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

extern char** environ;

namespace plat {
namespace {
const ProcessHooks* g_hooks = nullptr;

// Blanks and tabs separate arguments; a double quote starts or ends a quoted stretch and is
// dropped, so "a b"c is the one argument a bc.
std::vector<std::string> SplitWindowsStyle(const std::string& line) {
  std::vector<std::string> args;
  std::string cur;
  bool quoted = false, have = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      have = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (have) args.push_back(cur);
      cur.clear();
      have = false;
    } else {
      cur += c;
      have = true;
    }
  }
  if (have) args.push_back(cur);
  return args;
}

bool Spawn(const std::vector<std::string>& args, const std::string& workDir) {
  if (args.empty() || args[0].empty()) return false;
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  bool ok = workDir.empty() || posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str()) == 0;
  pid_t pid = 0;
  // A program name without a slash is looked up along PATH, as process creation on Windows
  // looks along its search path.
  if (ok) ok = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  // Nothing waits for the child: the process that started it is about to end, and whatever
  // runs on in this process has no use for its status.
  return ok;
}
}  // namespace

bool StartCommandLine(const std::string& commandLine, const std::string& workDir) {
  if (g_hooks && g_hooks->startCommandLine) return g_hooks->startCommandLine(commandLine, workDir);
  return Spawn(SplitWindowsStyle(commandLine), workDir);
}

bool ShellStart(const std::string& file, const std::string& parameters, const std::string& workDir) {
  if (g_hooks && g_hooks->shellStart) return g_hooks->shellStart(file, parameters, workDir);
  std::vector<std::string> args = SplitWindowsStyle(parameters);
  args.insert(args.begin(), file);
  return Spawn(args, workDir);
}

void EndProcess(std::uint32_t code) {
  if (g_hooks && g_hooks->endProcess) return g_hooks->endProcess(code);
  std::fflush(nullptr);
  ::_exit(static_cast<int>(code));
}

void SetProcessHooks(const ProcessHooks* hooks) { g_hooks = hooks; }

}  // namespace plat
