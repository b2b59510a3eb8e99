// The host's program name, and the state that other host plugins in this process report.
#pragma once
#include <cstdint>
#include <string>

// Sets HostProgramName from the process's executable; returns a copy.
std::string LocateHost();
// The PlgGetState answer of the other host plugins (".plg" modules), 0 when none answers.
std::int32_t QueryPluginState();
