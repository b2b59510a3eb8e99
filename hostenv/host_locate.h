// The name of the executable that loaded us, and the state the other loaded plugins report.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// Sets HostProgramName from the process's executable; returns a copy.
std::string LocateHost();
// The PlgGetState answer of the other host plugins (".plg" modules), 0 when none answers.
std::int32_t QueryPluginState();

// The program name for an executable path: its file part ("Fetchwell.exe" when empty) with
// every "." + extension removed.
std::string ProgramNameFromPath(std::string_view exePath);
