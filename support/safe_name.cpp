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

// The device names Windows reserves in every folder; the part before the first dot counts,
// without the blanks in front of that dot.
bool IsDeviceName(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  const std::string up = text::Upper(base);
  static const char* const kFixed[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
  for (const char* d : kFixed)
    if (up == d) return true;
  if (up.size() == 4 && (up.compare(0, 3, "COM") == 0 || up.compare(0, 3, "LPT") == 0))
    return up[3] >= '1' && up[3] <= '9';
  return false;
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
