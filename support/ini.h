// The INI library: one document in memory at a time, written back at close only when changed.
#pragma once
#include <cstdint>
#include <string>

bool IniOpen(const std::string& path);
// IniOpen for a caller that only reads: the file is closed as soon as its text is in memory, so
// others may write it meanwhile, and the document is never written back. A long file is let go
// between pieces of its reading while the yield runs, and read again from its start when it
// changed meanwhile.
bool IniOpenToRead(const std::string& path);
// A function that the library runs now and then while it parses a long text, at most every
// everyMs milliseconds and only while it holds no file open (after IniOpenToRead); nullptr for
// none. It may use the library itself (a window message that calls into the plugin again): the
// document being read waits aside until it returns, and a document it leaves open is closed then.
// IniYield runs it when it is due, for a caller's own long walk over a document's keys.
void IniSetYield(void (*yield)(), std::uint32_t everyMs);
void IniYield();
bool IniCreate(const std::string& path);
bool IniSelectGroup(const std::string& group);
std::string IniReadText(const std::string& key, const std::string& def);
// IniReadText into out, whose storage is kept: a loop over many keys need not allocate for each.
void IniReadTextInto(const std::string& key, const std::string& def, std::string& out);
std::int32_t IniReadInteger(const std::string& key, std::int32_t def);
void IniWriteText(const std::string& key, const std::string& value);
void IniClose();
