// The process runner.
#include "support/process_runner.h"

#include "platform/process.h"

std::string ProgramCommandLine(const std::string& program, const std::string& parameters) {
  std::string line = !program.empty() && program[0] == '"' ? program : "\"" + program + "\"";
  if (!parameters.empty()) line += " " + parameters;
  return line;
}

bool StartProgram(const std::string& program, const std::string& parameters, const std::string& workDir) {
  if (plat::StartCommandLine(ProgramCommandLine(program, parameters), workDir)) return true;
  // The shell gets the path without added quotes. With no working folder given it works in the
  // program's own folder (up to and including its last separator).
  std::string folder = workDir;
  if (folder.empty()) {
    std::size_t cut = program.find_last_of("\\/");
    if (cut != std::string::npos) folder = program.substr(0, cut + 1);
  }
  return plat::ShellStart(program, parameters, folder);
}
