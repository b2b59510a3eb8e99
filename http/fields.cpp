// Picks single values from reply headers and links. Each one is cut by plain substring
// search with its own start and end rule; nothing here parses HTTP or URLs in general. The
// fields that decide where a body ends and where a part belongs (status line, lengths, codings,
// ranges) are read by HTTP's own grammar for them, since a loose reading there costs files.
// The reader of a reply's head collects it block by block and reads its status line.
#include "http/fields.h"

#include <algorithm>
#include <cstring>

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

namespace {

// The value of the first line at or after the line break at or after from that is named name;
// npos when there is none, else where the search for the next one goes on.
std::size_t NextField(std::string_view header, std::string_view name, std::size_t from, std::string_view* value) {
  std::size_t line = header.find('\n', from);
  while (line != std::string_view::npos) {
    ++line;
    if (header.size() - line > name.size() && header[line + name.size()] == ':' &&
        text::EqualsIgnoreCase(header.substr(line, name.size()), name)) {
      std::size_t start = line + name.size() + 1;
      while (start < header.size() && (header[start] == ' ' || header[start] == '\t')) ++start;
      std::size_t end = header.find_first_of("\r\n", start);
      *value = header.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
      return start;
    }
    line = header.find('\n', line);
  }
  return std::string_view::npos;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Longer numbers than this do not fit the signed 64-bit sizes.
constexpr std::size_t kMaxDecimalDigits = 18;

// A plain decimal number: digits only, at least one; -1 for anything else.
std::int64_t PlainDecimal(std::string_view s) {
  if (s.empty() || s.size() > kMaxDecimalDigits) return -1;
  std::int64_t n = 0;
  for (char c : s) {
    if (!IsDigit(c)) return -1;
    n = n * 10 + (c - '0');
  }
  return n;
}

// The elements of a comma-separated list spread over the values, blanks around them removed.
std::vector<std::string_view> ListElements(const std::vector<std::string_view>& values) {
  std::vector<std::string_view> out;
  for (std::string_view v : values) {
    std::size_t start = 0;
    for (;;) {
      std::size_t comma = v.find(',', start);
      out.push_back(TrimBlanks(v.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
  }
  return out;
}

std::string Joined(std::string_view name, const std::vector<std::string_view>& values) {
  std::string out(name);
  out += ": ";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ", ";
    out += values[i];
  }
  return out;
}

// Reads "DIGITS" from s at i up to the first other character; -1 when there is no digit there.
std::int64_t DecimalAt(std::string_view s, std::size_t& i) {
  std::size_t start = i;
  while (i < s.size() && IsDigit(s[i])) ++i;
  return PlainDecimal(s.substr(start, i - start));
}

// The text after the unit "bytes" and its blank in a Content-Range value; false without them.
bool AfterBytesUnit(std::string_view value, std::string_view* rest) {
  value = TrimBlanks(value);
  if (value.size() < 6 || !text::EqualsIgnoreCase(value.substr(0, 5), "bytes") || value[5] != ' ') return false;
  *rest = TrimBlanks(value.substr(6));
  return true;
}

// The Content-Length lines of a header into framing: one plain number, or a list of the same
// one; anything else makes the framing invalid.
void ReadLengths(std::string_view header, BodyFraming* framing) {
  const std::vector<std::string_view> lengths = HeaderFields(header, "Content-Length");
  for (std::string_view v : ListElements(lengths)) {
    const std::int64_t n = PlainDecimal(v);
    if (n < 0 || (framing->length >= 0 && n != framing->length)) {
      framing->valid = false;
      framing->length = -1;
      framing->fault = Joined("Content-Length", lengths);
      return;
    }
    framing->length = n;
  }
}

}  // namespace

bool HeaderField(std::string_view header, std::string_view name, std::string_view* value) {
  return NextField(header, name, 0, value) != std::string_view::npos;
}

std::vector<std::string_view> HeaderFields(std::string_view header, std::string_view name) {
  std::vector<std::string_view> values;
  std::string_view value;
  for (std::size_t at = NextField(header, name, 0, &value); at != std::string_view::npos;
       at = NextField(header, name, at, &value))
    values.push_back(value);
  return values;
}

bool IsHttp1StatusLine(std::string_view line) {
  static constexpr std::string_view kVersion = "HTTP/1.";
  if (line.size() < 12 || line.substr(0, kVersion.size()) != kVersion) return false;
  if (!IsDigit(line[7]) || line[8] != ' ') return false;
  if (!IsDigit(line[9]) || !IsDigit(line[10]) || !IsDigit(line[11])) return false;
  return line.size() == 12 || line[12] == ' ';
}

BodyFraming ReadBodyFraming(std::string_view header) {
  BodyFraming framing;
  const std::vector<std::string_view> codings = HeaderFields(header, "Transfer-Encoding");
  if (!codings.empty()) {
    std::vector<std::string_view> named;
    for (std::string_view c : ListElements(codings))
      if (!c.empty()) named.push_back(c);  // empty list elements stand for nothing
    // Chunked is the only coding undone here, and it is applied once, last.
    if (named.size() == 1 && text::EqualsIgnoreCase(named[0], "chunked")) {
      framing.chunked = true;
      return framing;
    }
    framing.valid = false;
    framing.codingFault = true;
    framing.fault = Joined("Transfer-Encoding", codings);
    return framing;
  }
  ReadLengths(header, &framing);
  return framing;
}

BodyFraming ReadPageFraming(std::string_view header) {
  BodyFraming framing;
  std::vector<std::string_view> named;
  for (std::string_view c : ListElements(HeaderFields(header, "Transfer-Encoding")))
    if (!c.empty() && !text::EqualsIgnoreCase(c, "identity")) named.push_back(c);
  if (!named.empty()) {
    // Bytes of a coding that is not undone here are the page as it came, up to the close.
    framing.chunked = named.size() == 1 && text::EqualsIgnoreCase(named[0], "chunked");
    return framing;
  }
  ReadLengths(header, &framing);
  if (!framing.valid) framing = BodyFraming();  // no length can be trusted: up to the close
  return framing;
}

std::size_t FindHeaderEnd(std::string_view text, std::size_t from, std::size_t* bodyStart) {
  for (std::size_t lf = text.find('\n', from); lf != std::string_view::npos; lf = text.find('\n', lf + 1)) {
    if (lf + 1 < text.size() && text[lf + 1] == '\n') {
      *bodyStart = lf + 2;
      return lf;
    }
    if (lf + 2 < text.size() && text[lf + 1] == '\r' && text[lf + 2] == '\n') {
      *bodyStart = lf + 3;
      return lf;
    }
  }
  return std::string_view::npos;
}

namespace {

// Longest piece of a faulty line that goes into the log.
constexpr std::size_t kFaultShown = 200;

// A header line for the log: a CR shown as the two characters \r, a very long line cut short.
std::string ShownLine(std::string_view line) {
  std::string out;
  for (char c : line.substr(0, kFaultShown)) {
    if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  if (line.size() > kFaultShown) out += "...";
  return out;
}

FieldLines Invalid(const std::string& statusLine, const char* why, std::string_view line) {
  FieldLines f;
  f.statusLine = statusLine;
  f.valid = false;
  f.fault = std::string("! Сервер прислал строку заголовка ") + why + ", ответ отвергнут: " + ShownLine(line);
  return f;
}

}  // namespace

FieldLines ReadFieldLines(std::string_view raw) {
  FieldLines out;
  std::string& header = out.header;
  std::size_t start = 0;
  for (std::size_t index = 0; start <= raw.size(); ++index) {
    std::size_t lf = raw.find('\n', start);
    if (lf == std::string_view::npos) lf = raw.size();
    std::string_view line = raw.substr(start, lf - start);
    start = lf + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (index == 0) out.statusLine = std::string(line);
    if (line.find('\r') != std::string_view::npos) return Invalid(out.statusLine, "с одиночным CR", line);
    if (index == 0) {
      header.append(line);
      continue;
    }
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
      // A continuation needs a field above it; right under the status line there is none.
      if (index == 1) return Invalid(out.statusLine, "с пробелом в начале сразу после строки статуса", line);
      while (!header.empty() && (header.back() == ' ' || header.back() == '\t')) header.pop_back();
      const std::string_view more = TrimBlanks(line);
      if (!more.empty()) {
        header += ' ';
        header.append(more);
      }
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return Invalid(out.statusLine, "без двоеточия", line);
    if (colon == 0) return Invalid(out.statusLine, "без имени поля", line);
    header += "\r\n";
    header.append(line);
  }
  header += '\r';
  return out;
}

bool ReadByteRange(std::string_view value, ByteRange* range) {
  std::string_view rest;
  if (!AfterBytesUnit(value, &rest)) return false;
  std::size_t i = 0;
  const std::int64_t first = DecimalAt(rest, i);
  if (first < 0 || i >= rest.size() || rest[i] != '-') return false;
  ++i;
  const std::int64_t last = DecimalAt(rest, i);
  if (last < first || i >= rest.size() || rest[i] != '/') return false;
  ++i;
  const std::int64_t total = DecimalAt(rest, i);
  if (i != rest.size() || total <= last) return false;
  *range = ByteRange{first, last, total};
  return true;
}

std::int64_t UnsatisfiedRangeTotal(std::string_view value) {
  std::string_view rest;
  if (!AfterBytesUnit(value, &rest) || rest.size() < 3 || rest.substr(0, 2) != "*/") return -1;
  std::size_t i = 2;
  const std::int64_t total = DecimalAt(rest, i);
  return i == rest.size() ? total : -1;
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

namespace {

// An interim reply: another head follows on the same connection.
bool IsInterim(std::int32_t code) { return code >= 100 && code < 200 && code != 101; }

// Where the head ends in text: the offset of the byte that ends the head's text (npos when the
// end is not there) and in *behind the offset behind the empty line.
std::size_t HeadEndIn(std::string_view text, bool download, std::size_t* behind) {
  if (download) return FindHeaderEnd(text, 0, behind);
  const std::size_t at = text.find("\r\n\r\n");
  if (at != std::string_view::npos) *behind = at + 4;
  return at;
}

}  // namespace

HeadReader::Step HeadReader::Take(std::string& header, const char* block, std::size_t n, std::size_t* bodyAt) {
  const char* const start = block;
  // The block's text ends at its first zero byte. It is found once for the whole block, and
  // each head in it is searched only up to its own end, so that a block full of interim
  // replies costs time in proportion to its length, not to its length times their number.
  const void* zero = std::memchr(block, 0, n);
  const char* const textEnd = zero ? static_cast<const char*>(zero) : block + n;
  for (;;) {
    const std::size_t textLength = static_cast<std::size_t>(textEnd - block);
    // The end may begin at the end of the head so far: the few bytes across the block boundary
    // are searched first, then the block on its own.
    const std::size_t keep = tailJoins_ ? std::min<std::size_t>(download_ ? 2 : 3, header.size()) : 0;
    // Offsets in this block: k of the byte that ends the head's text (a page's first CR of
    // CR LF CR LF, a download's LF of its last line), below 0 when it came with an earlier
    // block; bodyStart of the first byte behind the empty line.
    std::int64_t k = -1;
    std::int64_t bodyStart = 0;
    bool found = false;
    if (keep > 0) {
      std::string seam = header.substr(header.size() - keep);
      seam.append(block, std::min<std::size_t>(3, textLength));
      std::size_t behind = 0;
      const std::size_t at = HeadEndIn(seam, download_, &behind);
      if (at != std::string::npos) {
        found = true;
        k = static_cast<std::int64_t>(at) - static_cast<std::int64_t>(keep);
        bodyStart = static_cast<std::int64_t>(behind) - static_cast<std::int64_t>(keep);
      }
    }
    if (!found) {
      std::size_t behind = 0;
      const std::size_t at = HeadEndIn(std::string_view(block, textLength), download_, &behind);
      if (at != std::string_view::npos) {
        found = true;
        k = static_cast<std::int64_t>(at);
        bodyStart = static_cast<std::int64_t>(behind);
      }
    }
    if (!found) {
      header.append(block, textLength);
      tailJoins_ = textLength == n;
      return header.size() + interimBytes_ > kLimit ? Step::kTooLong : Step::kMore;
    }
    // A page's head keeps the CR of its last line, a download's is read line by line.
    const std::int64_t cut = download_ ? k : k + 1;
    if (cut >= 0)
      header.append(block, static_cast<std::size_t>(cut));
    else
      header.resize(static_cast<std::size_t>(static_cast<std::int64_t>(header.size()) + cut));
    fieldFault_.clear();
    if (download_) {
      FieldLines lines = ReadFieldLines(header);
      statusLine_ = std::move(lines.statusLine);
      if (lines.valid)
        header = std::move(lines.header);
      else
        fieldFault_ = std::move(lines.fault);
    } else {
      // A head of one line ends in its lone CR, which is not part of the status line.
      const std::size_t lineEnd = header.find("\r\n");
      statusLine_ = lineEnd != std::string::npos ? header.substr(0, lineEnd) : header.substr(0, header.size() - 1);
    }
    const std::size_t space = statusLine_.find(' ');
    statusCode_ = static_cast<std::int16_t>(text::LeadingNumber(
        space != std::string::npos ? statusLine_.substr(space + 1, 3) : statusLine_.substr(0, 3)));
    // A download takes only what an HTTP/1.x server answers; pages keep the plain reading.
    http1_ = IsHttp1StatusLine(statusLine_);
    const std::size_t skip = static_cast<std::size_t>(bodyStart);
    if (IsInterim(statusCode_) && (http1_ || !download_) && fieldFault_.empty()) {
      interimBytes_ += header.size();
      header.clear();
      tailJoins_ = true;
      if (interimBytes_ > kLimit) return Step::kTooLong;
      if (skip >= n) return Step::kMore;
      block += skip;
      n -= skip;
      continue;
    }
    *bodyAt = static_cast<std::size_t>(block - start) + (skip < n ? skip : n);
    return Step::kDone;
  }
}

bool ClosesConnection(std::string_view header) {
  std::string_view value;
  return HeaderField(header, "Connection", &value) && text::Upper(value).find("CLOSE") != std::string::npos;
}

bool StatusHasBody(std::int32_t code) { return !(code >= 100 && code < 200) && code != 204 && code != 304; }

std::int64_t ReadDisplayTotal(std::string_view header) {
  std::int64_t total = -1;
  const std::size_t range = header.find("Content-Range:");
  std::size_t slash = std::string_view::npos;
  if (range != std::string_view::npos) {
    const std::size_t s = LineValue(header, range).find('/');
    if (s != std::string::npos) slash = range + s;
  }
  if (slash != std::string_view::npos) {
    total = text::LeadingNumber(LineValue(header, slash + 1));
  } else {
    const std::size_t length = header.find("Content-Length:");
    if (length != std::string_view::npos)
      total = length + 16 <= header.size() ? text::LeadingNumber(LineValue(header, length + 16)) : 0;
  }
  return total == 0 ? -1 : total;
}
