// Escaped byte strings for scenario files and the request log.
#include "tools/simulator/escape.h"

#include <cstdio>

namespace sim {

// Turns bytes into printable text and back. Escape and Unescape are inverses: a byte outside 0x20
// to 0x7E becomes an escape, and the backslash is doubled so that a literal one cannot be read as
// the start of an escape. EscapeLines runs Escape on one piece per input line.
std::string Escape(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c >= 0x7F) {
          // Room for four characters and the terminating NUL; c is unsigned, so %02X never prints
          // more than two digits (0xFF gives \xFF).
          char buf[5];
          std::snprintf(buf, sizeof buf, "\\x%02X", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

std::vector<std::string> EscapeLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      // The length includes the newline, so its escape ends the line it belongs to.
      lines.push_back(Escape(bytes.substr(start, i + 1 - start)));
      start = i + 1;
    }
  }
  if (start < bytes.size()) lines.push_back(Escape(bytes.substr(start)));
  return lines;
}

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

bool Unescape(std::string_view text, std::string& out, std::string& error) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (i + 1 >= text.size()) {
      error = "a backslash ends the text (write \\\\ for a backslash)";
      return false;
    }
    char e = text[++i];
    switch (e) {
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case '\\': out += '\\'; break;
      case 'x': {
        // A missing digit counts as -1, the same as a bad one, so \x4 at the end of the text fails
        // without a read past it.
        int h = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
        int l = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
        if (h < 0 || l < 0) {
          error = "\\x needs two hexadecimal digits";
          return false;
        }
        out += static_cast<char>(h * 16 + l);
        i += 2;
        break;
      }
      default:
        error = std::string("unknown escape \\") + e;
        return false;
    }
  }
  return true;
}

}  // namespace sim
