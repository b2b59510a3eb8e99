// Loads a plugin file into the test process, as a host does.
#pragma once
#include <string>

namespace testhost {
// A Unix path is handed to Windows as its Z: drive form when the test runs under Wine.
std::string HostPath(const std::string& path);
void* Load(const std::string& path);
void* Symbol(void* module, const char* name);
// True when the module is gone from the process afterwards.
bool Unload(void* module, const std::string& path);
}  // namespace testhost
