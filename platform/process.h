// Starting outside programs and ending this process.
#pragma once
#include <cstdint>
#include <string>

#include "platform/base.h"

namespace plat {

// Creates a process from a command line alone (the system takes the program from its start;
// on Windows a .cmd or .bat script runs through the command interpreter), inheriting no
// handles, at normal priority, with this process's environment, in workDir (empty: the current
// folder of this process), its window shown normally. The new process's handles are released
// at once; nothing waits for it. True when the process was created.
// Natively the command line is split into arguments by the Windows rules (blanks separate,
// double quotes group and are removed) and the first one is spawned.
bool StartCommandLine(const std::string& commandLine, const std::string& workDir);

// The shell's execute service with the default verb: file (not quoted), its parameters, the
// working folder, the window shown normally; the process handle it returns is released at
// once. True when the shell started it. Natively there is no such service: file is spawned
// directly with the parameters split as above.
bool ShellStart(const std::string& file, const std::string& parameters, const std::string& workDir);

// Ends this process with the exit code. On Windows the loader then sends every library its
// process-detach notification (the plugin's unload step runs there). Natively the process ends
// at once without running exit handlers. Returns only when a test hook is set.
void EndProcess(std::uint32_t code);

// Tests: when set, the calls above go to the hooks instead and answer what they answer.
struct ProcessHooks {
  bool (*startCommandLine)(const std::string& commandLine, const std::string& workDir) = nullptr;
  bool (*shellStart)(const std::string& file, const std::string& parameters, const std::string& workDir) = nullptr;
  void (*endProcess)(std::uint32_t code) = nullptr;
};
void SetProcessHooks(const ProcessHooks* hooks);

}  // namespace plat
