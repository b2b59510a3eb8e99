// The INI library: one document in memory at a time, written back at close only when changed.
#pragma once
#include <cstdint>
#include <string>

bool IniOpen(const std::string& path);
bool IniCreate(const std::string& path);
bool IniSelectGroup(const std::string& group);
std::string IniReadText(const std::string& key, const std::string& def);
// IniReadText into out, whose storage is kept: a loop over many keys need not allocate for each.
void IniReadTextInto(const std::string& key, const std::string& def, std::string& out);
std::int32_t IniReadInteger(const std::string& key, std::int32_t def);
void IniWriteText(const std::string& key, const std::string& value);
void IniClose();
