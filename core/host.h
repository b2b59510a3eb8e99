// Calls into the host. A service that the host did not provide is never called; its wrapper
// then answers 0 (for ProgStatus: 1, go on), as if the service had done nothing.
#pragma once
#include <cstdint>
#include <string>

#include "platform/base.h"

std::int32_t HostAddLog(const std::string& text);
std::int32_t HostSetResult(const std::string& answer);
std::int32_t HostSaveToFile(const std::string& path, const std::string& text);
void HostShowMsg(const std::string& text);
void HostWaitTime(std::int32_t seconds);
// The host's word on the running job: nonzero to carry on, 0 after the user pressed stop.
std::int32_t HostProgStatus();
// Empties OptionValue, asks GetOption with OptionReceiver; OptionValue holds what was delivered.
void HostGetOption(const char* group, const char* key, const char* def);
void HostSetOption(const char* group, const char* key, const std::string& value);
// Empties OptionValue, shows the form with OptionReceiver; OptionValue holds the reply.
void HostSimpleOptions(const std::string& form);
void HostSetStatus(const std::string& text);
void HostAddQuery(const std::string& link);

// The receiver lent to GetOption and SimpleOptions: copies the text into OptionValue.
std::int32_t QOR_API OptionReceiver(const char* value);

// Prints the text with a CR LF behind it on standard output, where a console shows it.
void ConsoleWriteLine(const std::string& text);
// Through the global record's ConsoleLine field (which tests may redirect).
void ConsoleLine(const std::string& text);
// A line logged only in debug mode.
std::int32_t DebugLog(const std::string& text);
// In debug mode, a request or reply header with every cookie value masked: cookies are secrets
// of the session and never go to the log in the clear.
void DebugLogMasked(const std::string& text);
