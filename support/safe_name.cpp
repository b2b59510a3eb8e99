// File names that come from a server, made safe to append to a save folder.
#include "support/safe_name.h"

#include "support/text.h"

namespace {

bool ForbiddenInName(unsigned char c) {
  if (c < 0x20 || c == 0x7F) return true;
  switch (c) {
    case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
      return true;
    default:
      return false;
  }
}

// Windows counts the superscript digits one, two and three as digits of a port's device name
// (COM and LPT followed by one of them is a device too). The name reaches the system as ANSI
// bytes, and which code page reads them is the system's: where it is Windows-1252 they are the
// single bytes B9, B2 and B3, where it is UTF-8 the pairs C2 B9, C2 B2 and C2 B3. Both forms
// are taken; elsewhere the same bytes are other letters, and a "_" in front does no harm.
bool IsSuperscriptDigit(std::string_view s) {
  static const char* const kForms[] = {"\xB9", "\xB2", "\xB3", "\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
  for (const char* form : kForms)
    if (s == form) return true;
  return false;
}

// The device names Windows reserves in every folder; the part before the first dot counts,
// without the blanks in front of that dot.
bool IsDeviceName(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  const std::string up = text::Upper(base);
  static const char* const kFixed[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
  for (const char* d : kFixed)
    if (up == d) return true;
  if (up.size() < 4 || (up.compare(0, 3, "COM") != 0 && up.compare(0, 3, "LPT") != 0)) return false;
  const std::string_view digit = std::string_view(up).substr(3);
  if (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') return true;
  return IsSuperscriptDigit(digit);
}

}  // namespace

std::string SafeFileName(std::string_view name) {
  if (name.empty()) return std::string();
  std::string out(name);
  for (char& c : out)
    if (ForbiddenInName(static_cast<unsigned char>(c))) c = '_';
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  if (out.empty()) return "_";
  if (IsDeviceName(out)) out.insert(0, "_");
  return out;
}
