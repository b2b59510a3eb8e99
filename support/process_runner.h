// Starting the host's scripts and programs: a program path, its parameters and a working
// folder; the new process gets a normal window, nobody waits for it, and its input and output
// are left as they are.
#pragma once
#include <string>

// The command line for a program and its parameters: the program path as it is when it begins
// with a double quote, else in double quotes; then one blank and the parameters, when there are any.
std::string ProgramCommandLine(const std::string& program, const std::string& parameters);

// Whether the program was started. It is tried as a command line first and then through the
// shell, which works in the program's own folder when workDir is empty. Logs nothing.
bool StartProgram(const std::string& program, const std::string& parameters, const std::string& workDir);
