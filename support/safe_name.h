// File names that come from a server, made safe to append to a save folder.
#pragma once
#include <string>
#include <string_view>

// A name that can only ever name a file directly inside the folder it is appended to:
// - path separators, drive colons, control bytes and the characters Windows forbids in
//   names (< > : " / \ | ? *) become "_", so no folder part, drive or stream survives;
// - trailing dots and blanks are dropped (Windows would drop them and alias another name);
//   a name made of nothing else (".", "..") becomes "_";
// - a reserved device name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, COM and LPT with a
//   superscript 1, 2 or 3 in Windows-1252 or UTF-8 bytes, CONIN$, CONOUT$, CLOCK$, with or
//   without an extension, in any case) gets a leading "_".
// The empty name stays empty: it means "no name known" to the callers, which pick their own.
std::string SafeFileName(std::string_view name);
