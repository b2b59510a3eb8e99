// What the link walk leaves in debug mode besides its log lines: the dumps of reply bodies in
// the host folder.
#pragma once
#include <string>

// In debug mode, writes the body text to HostDir + name through the host's SaveToFile.
void DebugDump(const char* name, const std::string& body);
