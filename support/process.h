// The process runner: starts a program or script with a parameter text and a working folder,
// its window shown normally, without waiting for it and without touching its input or output.
#pragma once
#include <cstdint>
#include <string>

// The command line for a program and its parameters: the program path as it is when it begins
// with a double quote, else in double quotes; then one blank and the parameters, when there are any.
std::string ProgramCommandLine(const std::string& program, const std::string& parameters);

// 1 when the program was started, 0 when it was not. Process creation from the command line
// comes first; when it fails the shell's execute service is asked, with the program's folder
// as working folder when workDir is empty. Logs nothing.
std::int32_t StartProgram(const std::string& program, const std::string& parameters, const std::string& workDir);
