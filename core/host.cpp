// Calls into the host's callbacks and services, each guarded against an absent service.
#include "core/host.h"

#include "platform/system.h"
#include "core/globals.h"
#include "core/guard.h"
#include "support/cookie_mask.h"

// The host gets a pointer into the caller's string, often a temporary, so it is good only during
// the call; a NUL inside the text ends it early for the host.
std::int32_t HostAddLog(const std::string& text) { return g.AddLog ? g.AddLog(text.c_str()) : 0; }

std::int32_t HostSetResult(const std::string& answer) {
  return g.SetResult ? g.SetResult(answer.c_str()) : 0;
}

std::int32_t HostSaveToFile(const std::string& path, const std::string& text) {
  return g.SaveToFile ? g.SaveToFile(path.c_str(), text.c_str()) : 0;
}

void HostShowMsg(const std::string& text) {
  if (g.ShowMsg) g.ShowMsg(text.c_str(), 0);
}

void HostWaitTime(std::int32_t seconds) {
  if (g.WaitTime) g.WaitTime(seconds);
}

// YieldToHost takes 0 as the stop signal, so a 0 for an absent service would end a transfer at its
// first pump.
std::int32_t HostProgStatus() { return g.ProgStatus ? g.ProgStatus() : 1; }

std::string HostOption(const char* group, const char* key, const char* def) {
  // Emptied first, so a host that never calls the receiver yields "" instead of the previous
  // option's value; def is only passed on, not applied here.
  g.OptionValue.clear();
  if (g.GetOption) g.GetOption(group, key, def, &OptionReceiver);
  return g.OptionValue;
}

void HostSetOption(const char* group, const char* key, const std::string& value) {
  if (g.SetOption) g.SetOption(group, key, value.c_str());
}

std::string HostSimpleOptions(const std::string& form) {
  g.OptionValue.clear();
  if (g.SimpleOptions) g.SimpleOptions(form.c_str(), &OptionReceiver);
  return g.OptionValue;
}

void HostSetStatus(const std::string& text) {
  if (g.SetStatus) g.SetStatus(text.c_str());
}

void HostAddQuery(const std::string& link) {
  if (g.AddQuery) g.AddQuery(link.c_str());
}

std::int32_t QOR_API OptionReceiver(const char* value) {
  // Copying may throw when memory runs out; the guard logs that instead of letting it unwind into
  // the host. Null is stored as empty text.
  Guarded("OptionReceiver", [&] {
    g.OptionValue = value ? value : "";
    return 0;
  });
  return 0;
}

void ConsoleWriteLine(const std::string& text) {
  std::string line = text + "\r\n";
  plat::StdoutWrite(line.data(), line.size());
}

void ConsoleLine(const std::string& text) {
  if (g.ConsoleLine) g.ConsoleLine(text);
}

std::int32_t DebugLog(const std::string& text) { return g.DebugMode ? HostAddLog(text) : 0; }

// Masking is done only once debug mode is known to be on.
void DebugLogMasked(const std::string& text) {
  if (g.DebugMode) HostAddLog(MaskCookieValues(text));
}
