// Placeholder until the INI library is built: there is never a document.
#include "support/ini.h"

bool IniOpen(const std::string&) { return false; }
bool IniCreate(const std::string&) { return false; }
bool IniSelectGroup(const std::string&) { return false; }
std::string IniReadText(const std::string&, const std::string& def) { return def; }
std::int32_t IniReadInteger(const std::string&, std::int32_t def) { return def; }
void IniWriteText(const std::string&, const std::string&) {}
void IniClose() {}
