// Launches a program or script, given its parameters and the folder to run in, with a normal
// window, without waiting for it and without touching its input or output.
#pragma once
#include <string>

// The command line for a program and its parameters: the program path as it is when it begins
// with a double quote, else in double quotes; then one blank and the parameters, when there are any.
std::string ProgramCommandLine(const std::string& program, const std::string& parameters);

// Whether the program was launched. The platform's process start with the built command line
// is tried first; should it fail, the shell's launcher gets a try, running in the program's own
// folder when workDir is empty. Logs nothing.
bool StartProgram(const std::string& program, const std::string& parameters, const std::string& workDir);
