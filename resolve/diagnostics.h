// What the link walk tells in debug mode: requests and reply headers with their cookie values
// masked, and the dumps of reply bodies in the host folder.
#pragma once
#include <string>

// In debug mode, logs the text with every cookie value masked.
void DebugLogMasked(const std::string& text);
// In debug mode, writes the body text to HostDir + name through the host's SaveToFile.
void DebugDump(const char* name, const std::string& body);
