// Cookie values are secrets of the user's session: log lines show the names only.
#include "support/cookie_mask.h"

#include "support/text.h"

namespace {

const char kMask[] = "***";

bool IsAttributeName(std::string_view name) {
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  static const char* const kAttributes[] = {"PATH",    "DOMAIN",  "EXPIRES",  "MAX-AGE", "SAMESITE",
                                            "VERSION", "COMMENT", "PRIORITY", "SECURE",  "HTTPONLY"};
  const std::string up = text::Upper(name);
  for (const char* a : kAttributes)
    if (up == a) return true;
  return false;
}

// One line's value: items separated by ";" and blanks. Each "name=value" keeps its name, and a
// bare item with no "=" is a value of its own.
// On a Set-Cookie line the first item is the cookie itself, whatever its name.
std::string MaskValue(std::string_view value, bool setCookie) {
  std::string out;
  bool first = true;
  std::size_t i = 0;
  while (i < value.size()) {
    char c = value[i];
    if (c == ';' || c == ' ' || c == '\t') {
      out += c;
      ++i;
      continue;
    }
    std::size_t end = value.find_first_of("; \t", i);
    if (end == std::string_view::npos) end = value.size();
    std::string_view item = value.substr(i, end - i);
    const bool attribute = setCookie && !first;
    first = false;
    std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) {
      out += attribute && IsAttributeName(item) ? std::string(item) : std::string(kMask);
    } else {
      std::string_view name = item.substr(0, eq);
      out.append(name.data(), name.size());
      out += '=';
      if (attribute && IsAttributeName(name)) {
        // An attribute's value may hold blanks (an expiry date); it runs to the next ";".
        std::size_t attrEnd = value.find(';', i + eq + 1);
        if (attrEnd == std::string_view::npos) attrEnd = value.size();
        out.append(value.data() + i + eq + 1, attrEnd - (i + eq + 1));
        end = attrEnd;
      } else {
        out += kMask;
      }
    }
    i = end;
  }
  return out;
}

// Masks one line without its ending.
std::string MaskLine(std::string_view line) {
  static const char kCookie[] = "COOKIE:";
  static const char kSetCookie[] = "SET-COOKIE:";
  const std::string up = text::Upper(line.substr(0, sizeof kSetCookie - 1));
  std::size_t nameLen = 0;
  bool setCookie = false;
  if (text::StartsWith(up, kSetCookie)) {
    nameLen = sizeof kSetCookie - 1;
    setCookie = true;
  } else if (text::StartsWith(up, kCookie)) {
    nameLen = sizeof kCookie - 1;
  } else {
    return std::string(line);
  }
  return std::string(line.substr(0, nameLen)) + MaskValue(line.substr(nameLen), setCookie);
}

}  // namespace

std::string MaskCookieValues(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t end = text.find_first_of("\r\n", i);
    if (end == std::string_view::npos) end = text.size();
    out += MaskLine(text.substr(i, end - i));
    std::size_t next = end;
    while (next < text.size() && (text[next] == '\r' || text[next] == '\n')) ++next;
    out.append(text.data() + end, next - end);
    i = next;
  }
  return out;
}
