// Text helpers shared by every module.
#include "support/text.h"

#include <limits>

namespace text {

// Parses numbers, compares and rewrites text, takes paths apart and converts between Windows-1251
// and UTF-8. The helpers keep no state and hand back new strings or plain values, so calls may
// come in any order. Upper folds single Windows-1251 bytes, so UTF-8 text must be converted before
// it gets there. Both converters rest on Cp1251ToCode: one applies it to each byte, the other
// searches it for a matching code.
bool Contains(std::string_view hay, std::string_view needle) {
  // find reports an empty needle at position 0, so without the first test it would count as
  // contained.
  return !needle.empty() && hay.find(needle) != std::string_view::npos;
}

std::int64_t LeadingNumber(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  // The magnitude is built unsigned, and a negative number may reach one more than a positive one.
  const std::uint64_t limit = negative ? static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1
                                       : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::uint64_t value = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    std::uint64_t digit = static_cast<std::uint64_t>(s[i] - '0');
    // The test runs before the multiplication, so nothing wraps. With value 922337203685477580 and
    // the positive limit, digit 7 still fits, but digit 8 gives the limit, where further digits
    // leave it.
    value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
  }
  // The lowest value is returned directly because its magnitude does not fit in a signed 64-bit
  // number.
  if (negative) return value == limit ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(value);
  return static_cast<std::int64_t>(value);
}

std::int32_t LeadingNumber32(std::string_view s) {
  const std::int64_t n = LeadingNumber(s);
  // Clamps instead of cutting off high bits: "3000000000" gives 2147483647.
  if (n > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (n < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(n);
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    unsigned char b = static_cast<unsigned char>(c);
    // In Windows-1251 the small letters 0xE0-0xFF lie 0x20 above their capitals, as in ASCII.
    if ((b >= 'a' && b <= 'z') || b >= 0xE0) c = static_cast<char>(b - 0x20);
  }
  return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && Upper(a) == Upper(b);
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

std::string Decimal(std::int64_t n) { return std::to_string(n); }

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  // An empty from would match at i without moving it on, and the loop would never end.
  if (from.empty()) return std::string(s);
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (true) {
    std::size_t at = s.find(from, i);
    if (at == std::string_view::npos) break;
    out.append(s.substr(i, at - i));
    out.append(to);
    // The search resumes behind the match, so inserted text is not searched again: "aaa" with "aa"
    // to "b" gives "ba".
    i = at + from.size();
  }
  out.append(s.substr(i));
  return out;
}

std::string FilePart(std::string_view path) {
  std::size_t cut = path.find_last_of("\\/");
  std::string_view part = cut == std::string_view::npos ? path : path.substr(cut + 1);
  if (!part.empty() && part[0] == '"') part.remove_prefix(1);
  std::size_t quote = part.find('"');
  if (quote != std::string_view::npos) part = part.substr(0, quote);
  return std::string(part);
}

std::string Extension(std::string_view path) {
  // Dropping the folders first keeps a dot in a folder name from counting: "a.b\c" has no
  // extension.
  std::string part = FilePart(path);
  std::size_t dot = part.rfind('.');
  return dot == std::string::npos ? std::string() : part.substr(dot + 1);
}

namespace {
// Windows-1251 bytes 0x80-0xBF as Unicode code points; 0xC0-0xFF are U+0410-U+044F.
const char16_t kCp1251High[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039, 0x040A,
    0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0xFFFD, 0x2122,
    0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6,
    0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456,
    0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};

char32_t Cp1251ToCode(unsigned char b) {
  if (b < 0x80) return b;
  if (b >= 0xC0) return 0x0410 + (b - 0xC0);
  return kCp1251High[b - 0x80];
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // Three bytes suffice, since the codes passed in are all below 0x10000.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}
}  // namespace

std::string Cp1251ToUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (char c : s) AppendUtf8(out, Cp1251ToCode(static_cast<unsigned char>(c)));
  return out;
}

std::string Utf8ToCp1251(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    char32_t c;
    std::size_t len;
    if (b < 0x80) {
      c = b, len = 1;
    } else if ((b & 0xE0) == 0xC0 && i + 1 < s.size()) {
      c = ((b & 0x1F) << 6) | (s[i + 1] & 0x3F), len = 2;
    } else if ((b & 0xF0) == 0xE0 && i + 2 < s.size()) {
      c = ((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F), len = 3;
    } else {
      out += '?';
      ++i;
      continue;
    }
    i += len;
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    char mapped = '?';
    // Bytes 0xD0 0x90 decode to 0x0410, which this search finds at 0xC0.
    for (int v = 0x80; v <= 0xFF; ++v)
      if (Cp1251ToCode(static_cast<unsigned char>(v)) == c) {
        mapped = static_cast<char>(v);
        break;
      }
    out += mapped;
  }
  return out;
}

}  // namespace text
