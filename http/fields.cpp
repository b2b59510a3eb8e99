// Picks single values from reply headers and links. Each one is cut by plain substring
// search with its own start and end rule; nothing here parses HTTP or URLs in general.
#include "http/fields.h"

#include "support/text.h"

std::string LineValue(std::string_view header, std::size_t from) {
  if (from >= header.size()) return std::string();
  std::size_t end = header.find("\r\n", from);
  if (end == std::string_view::npos) {
    // The header's last line has no LF: it ends at its closing CR, or at the end of the text.
    end = header.size();
    if (end > from && header[end - 1] == '\r') --end;
  }
  return std::string(header.substr(from, end - from));
}

std::int64_t ReadContentLength(std::string_view header) {
  static constexpr std::string_view kMarker = "Content-Length: ";
  const std::size_t p = header.find(kMarker);
  if (p == std::string_view::npos) return -1;
  const std::size_t from = p + kMarker.size();
  const std::size_t cr = header.find('\r', p);
  std::string_view value = header.substr(from, cr == std::string_view::npos ? std::string_view::npos : cr - from);
  return text::LeadingNumber(value);
}

std::string UpToLineBreak(std::string_view value) {
  return std::string(value.substr(0, value.find_first_of("\r\n")));
}

bool HeaderField(std::string_view header, std::string_view name, std::string_view* value) {
  std::size_t line = header.find('\n');
  while (line != std::string_view::npos) {
    ++line;
    if (header.size() - line > name.size() && header[line + name.size()] == ':' &&
        text::EqualsIgnoreCase(header.substr(line, name.size()), name)) {
      std::size_t from = line + name.size() + 1;
      while (from < header.size() && (header[from] == ' ' || header[from] == '\t')) ++from;
      std::size_t end = header.find_first_of("\r\n", from);
      *value = header.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
      return true;
    }
    line = header.find('\n', line);
  }
  return false;
}

std::string DispositionFileName(std::string_view header) {
  static constexpr std::string_view kMarker = "Content-Disposition: attachment; filename=";
  const std::size_t p = header.find(kMarker);
  if (p == std::string_view::npos) return std::string();
  std::string name = LineValue(header, p + kMarker.size());
  if (!name.empty() && name[0] == '"') {
    std::size_t close = name.find('"', 1);
    if (close == std::string::npos) return std::string();
    return name.substr(1, close - 1);
  }
  return name;
}

std::string UrlFileName(std::string_view link) {
  std::string name = UrlParameter(link, "filename");
  if (name.empty()) {
    std::size_t slash = link.rfind('/');
    name = std::string(slash == std::string_view::npos ? link : link.substr(slash + 1));
    std::size_t q = name.find('?');
    if (q != std::string::npos) name.erase(0, q + 1);
  }
  if (name.empty() || name == "/") name = "index.html";
  return UrlDecode(name);
}

std::string UrlPathPart(std::string_view link) {
  const std::size_t slash = link.find('/', kUrlPathSearchStart);
  if (slash == std::string_view::npos) return std::string(link);
  return std::string(link.substr(slash + 1));
}

std::string UrlHost(std::string_view link) {
  std::size_t scheme = link.find("://");
  if (scheme == std::string_view::npos) return std::string();
  std::string_view rest = link.substr(scheme + 3);
  std::size_t at = rest.find('@');
  if (at != std::string_view::npos) rest.remove_prefix(at + 1);
  return std::string(rest.substr(0, rest.find_first_of(":/")));
}

std::string UrlParameter(std::string_view link, std::string_view name) {
  std::size_t sep = link.find('?');  // the "?" or "&" in front of the current candidate
  while (sep != std::string_view::npos) {
    std::size_t eq = link.find('=', sep + 1);
    if (eq == std::string_view::npos) break;
    std::string_view candidate = link.substr(sep + 1, eq - sep - 1);
    std::size_t amp = link.find('&', eq + 1);
    if (candidate.size() == name.size() && text::EqualsIgnoreCase(candidate, name)) {
      std::size_t end = amp != std::string_view::npos ? amp : link.find('#', eq + 1);
      if (end == std::string_view::npos) end = link.size();
      return std::string(link.substr(eq + 1, end - eq - 1));
    }
    sep = amp;
  }
  return std::string();
}

std::string UrlDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    int hi = i + 1 < s.size() ? text::HexDigitValue(s[i + 1]) : -1;
    int lo = i + 2 < s.size() ? text::HexDigitValue(s[i + 2]) : -1;
    if (hi < 0 || lo < 0) break;  // a broken escape ends the text
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}
