// The header and link fields on arbitrary bytes. The input is taken as a reply header and as a
// link; its last bytes choose a position and a parameter name. Besides the rules each field
// follows on any text, headers and links are built around the input with a known value in the
// field, and the field must give that value back.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http/fields.h"
#include "resolve/walk_text.h"
#include "core/globals.h"
#include "support/text.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using fuzz::Show;

constexpr std::string_view kCrLf = "\r\n";

std::string Without(std::string_view s, std::string_view chars) {
  std::string out;
  for (char c : s)
    if (chars.find(c) == std::string_view::npos) out += c;
  return out;
}

bool Contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }
// First position (from 0) of needle in hay, ASCII letters of hay taken as upper case.
std::size_t FindUpper(std::string_view hay, std::string_view upperNeedle) {
  for (std::size_t i = 0; i + upperNeedle.size() <= hay.size(); ++i) {
    std::size_t j = 0;
    while (j < upperNeedle.size() && AsciiUpper(hay[i + j]) == upperNeedle[j]) ++j;
    if (j == upperNeedle.size()) return i;
  }
  return std::string_view::npos;
}

// Percent-encodes every byte that a link field stops at, and others chosen by the bits of mix;
// hex digits come in upper or lower case.
std::string Encode(std::string_view s, std::uint64_t mix) {
  static const char* kHex[2] = {"0123456789ABCDEF", "0123456789abcdef"};
  std::string out;
  for (unsigned char c : s) {
    mix = mix * 6364136223846793005ULL + 1442695040888963407ULL;
    const bool must = c == '%' || c == '/' || c == '?' || c == '&' || c == '#' || c == '=';
    if (must || (mix >> 63)) {
      const char* hex = kHex[(mix >> 62) & 1];
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// LineValue at pos: a piece of the header from that position, up to the next CR LF, or on the
// last line up to its lone closing CR or the end of the text.
void CheckLineValue(std::string_view h, std::size_t pos) {
  const std::string v = LineValue(h, pos);
  const std::string where = "header " + Show(std::string(h)) + " at " + std::to_string(pos) + ": " + Show(v);
  if (pos >= h.size()) {
    FUZZ_CHECK(v.empty(), where);
    return;
  }
  const std::size_t from = pos, end = from + v.size();
  FUZZ_CHECK(h.substr(from, v.size()) == v, where);
  FUZZ_CHECK(!Contains(h.substr(from, v.size() + 1), kCrLf), where);
  const bool atCrLf = h.substr(end, 2) == kCrLf;
  const bool lastLine = !Contains(h.substr(from), kCrLf) &&
                        (end == h.size() || (end + 1 == h.size() && h[end] == '\r'));
  FUZZ_CHECK(atCrLf || lastLine, where);
}

// The lines from the first on, each found by LineValue, join with CR LF into the whole header
// (less a lone CR at its very end).
void CheckLinesRebuildHeader(std::string_view h) {
  std::string rebuilt;
  std::size_t pos = 0;
  for (;;) {
    const std::string v = LineValue(h, pos);
    rebuilt += v;
    const std::size_t next = pos + v.size();
    if (h.substr(next, 2) != kCrLf) {
      FUZZ_CHECK(next == h.size() || (next + 1 == h.size() && h[next] == '\r'),
                 Show(std::string(h)) + " stops at " + std::to_string(next));
      rebuilt += h.substr(next);
      break;
    }
    rebuilt += kCrLf;
    pos = next + 2;
    if (pos >= h.size()) break;  // the header ends with CR LF
  }
  FUZZ_CHECK(rebuilt == h, Show(std::string(h)) + " rebuilt as " + Show(rebuilt));
}

void CheckContentLength(std::string_view h, std::int64_t n) {
  static constexpr std::string_view kMarker = "Content-Length: ";
  const std::int64_t got = ReadContentLength(h);
  const std::size_t p = h.find(kMarker);
  if (p == std::string_view::npos) {
    FUZZ_CHECK(got == -1, Show(std::string(h)) + " gives " + std::to_string(got));
    // The line added at the end is the only one, so its number comes back.
    const std::string built = std::string(h) + "\r\nContent-Length: " + text::Decimal(n) + "\r";
    FUZZ_CHECK(ReadContentLength(built) == n, Show(built) + " gives " + std::to_string(ReadContentLength(built)));
    return;
  }
  const std::size_t from = p + kMarker.size();
  const std::size_t cr = h.find('\r', from);
  const std::string_view value = h.substr(from, cr == std::string_view::npos ? std::string_view::npos : cr - from);
  FUZZ_CHECK(got == text::LeadingNumber(value), Show(std::string(h)) + " gives " + std::to_string(got));
}

// The framing of any header: a length that frames it stays the length when the same number is
// added once more, and becomes no framing at all with another number or a coding that cannot
// be undone.
void CheckBodyFraming(const std::string& h, std::int64_t n) {
  const BodyFraming f = ReadBodyFraming(h);
  const std::string where = Show(h);
  FUZZ_CHECK(f.valid || !f.fault.empty(), where);
  FUZZ_CHECK(!f.chunked || f.length == -1, where);
  if (f.valid && !f.chunked && f.length >= 0) {
    const BodyFraming same = ReadBodyFraming(h + "\r\nContent-Length: " + text::Decimal(f.length) + "\r");
    FUZZ_CHECK(same.valid && same.length == f.length, where);
    const BodyFraming other = ReadBodyFraming(h + "\r\nContent-Length: " + text::Decimal(f.length + 1) + "\r");
    FUZZ_CHECK(!other.valid && !other.codingFault, where);
  }
  const BodyFraming coded = ReadBodyFraming(h + "\r\nTransfer-Encoding: gzip\r");
  FUZZ_CHECK(!coded.valid && coded.codingFault, where);
  // A range written from three numbers reads back as written when it is one.
  const std::int64_t first = n & 0xFFFFFF, last = first + ((n >> 24) & 0xFFFF), total = last + 1 + ((n >> 40) & 0xFF);
  ByteRange r;
  FUZZ_CHECK(ReadByteRange("bytes " + text::Decimal(first) + "-" + text::Decimal(last) + "/" + text::Decimal(total), &r) &&
                 r.first == first && r.last == last && r.total == total,
             std::to_string(n));
  if (ReadByteRange(h, &r)) FUZZ_CHECK(r.first >= 0 && r.first <= r.last && r.last < r.total, where);
  FUZZ_CHECK(UnsatisfiedRangeTotal("bytes */" + text::Decimal(total)) == total, std::to_string(n));
  // A status line is decided by its first thirteen characters alone.
  FUZZ_CHECK(IsHttp1StatusLine("HTTP/1.1 200 " + h), where);
  FUZZ_CHECK(IsHttp1StatusLine("HTTP/1.1 200" + h) == (h.empty() || h[0] == ' '), where);
}

void CheckSessionCookie(const std::string& h) {
  const std::optional<std::string> cookie = ReadSessionCookie(h);
  const std::size_t p = FindUpper(h, "SET-COOKIE: ");
  if (p == std::string::npos) {
    FUZZ_CHECK(!cookie, Show(h) + " gives " + Show(cookie.value_or("")));
  } else {
    // The value of its line, ended early by a stray CR or LF, which never reaches a request.
    FUZZ_CHECK(cookie && *cookie == UpToLineBreak(LineValue(h, p + 12)), Show(h) + " gives " + Show(cookie.value_or("")));
    FUZZ_CHECK(cookie && cookie->find_first_of("\r\n") == std::string::npos, Show(h));
  }
  // A cookie line in front of the input, and one as the last line, give their value whole.
  const std::string value = Without(h, "\r\n");
  for (const std::string& built : {"HTTP/1.1 200 OK\r\nsEt-CoOkIe: " + value + "\r\n" + h,
                                   "HTTP/1.1 200 OK\r\nSet-Cookie: " + value + "\r"}) {
    const std::optional<std::string> got = ReadSessionCookie(built);
    FUZZ_CHECK(got && *got == value, Show(built) + " gives " + Show(got.value_or("")));
  }
}

void CheckDispositionName(const std::string& h) {
  static constexpr std::string_view kMarker = "Content-Disposition: attachment; filename=";
  const std::string name = DispositionFileName(h);
  if (!Contains(h, kMarker)) FUZZ_CHECK(name.empty(), Show(h) + " gives " + Show(name));
  FUZZ_CHECK(Contains(h, name) && !Contains(name, kCrLf), Show(h) + " gives " + Show(name));

  const std::string plain = Without(h, "\r\n");
  const std::string unquoted = plain.substr(std::min(plain.find_first_not_of('"'), plain.size()));
  const std::string inQuotes = Without(plain, "\"");
  const std::string head = "HTTP/1.1 200 OK\r\n" + std::string(kMarker);
  struct Built {
    std::string header, want;
  } cases[] = {
      {head + unquoted + "\r\n" + h, unquoted},
      {head + "\"" + inQuotes + "\"" + plain + "\r\n" + h, inQuotes},
      {head + "\"" + inQuotes + "\"" + plain + "\r", inQuotes},
      {head + unquoted + "\r", unquoted},
      {head + "\"" + inQuotes + "\r\n" + h, ""},  // no closing quote
  };
  for (const Built& b : cases) {
    const std::string got = DispositionFileName(b.header);
    FUZZ_CHECK(got == b.want, Show(b.header) + " gives " + Show(got) + ", not " + Show(b.want));
  }
}

void CheckUrlFileName(const std::string& link, std::uint64_t mix) {
  const std::string name = UrlFileName(link);
  // Empty only when a name was there and decoding left nothing of it.
  FUZZ_CHECK(!name.empty() || Contains(link, "%"), Show(link) + " gives no name");
  FUZZ_CHECK(name.size() <= link.size() || name == "index.html", Show(link) + " gives " + Show(name));
  if (!Contains(link, "%")) FUZZ_CHECK(Contains(link, name) || name == "index.html", Show(link) + " gives " + Show(name));

  if (link.empty()) return;
  const std::string encoded = Encode(link, mix);
  for (const std::string& built : {"http://dl7.haulbay.example/f/" + encoded,
                                   "http://dl7.haulbay.example/get.php?id=5&filename=" + encoded + "&x=1",
                                   "http://dl7.haulbay.example/get.php?FileName=" + encoded + "#top"}) {
    const std::string got = UrlFileName(built);
    FUZZ_CHECK(got == link, Show(built) + " gives " + Show(got));
  }
}

void CheckUrlPathPart(const std::string& link) {
  const std::string path = UrlPathPart(link);
  const std::size_t slash = link.size() > 7 ? link.find('/', 7) : std::string::npos;
  const std::string want = slash == std::string::npos ? link : link.substr(slash + 1);
  FUZZ_CHECK(path == want, Show(link) + " gives " + Show(path));
}

void CheckUrlHost(const std::string& link) {
  const std::string host = UrlHost(link);
  FUZZ_CHECK(!Contains(host, "/") && !Contains(host, ":") && Contains(link, host), Show(link) + " gives " + Show(host));
  if (!Contains(link, "://")) FUZZ_CHECK(host.empty(), Show(link) + " gives " + Show(host));

  const std::string name = Without(link, ":/@");
  const std::string user = Without(link, "@");
  const std::string path = Without(link, "@");
  for (const std::string& built : {"http://" + name + "/" + path, "http://" + name + ":8080/" + path,
                                   "http://" + user + "@" + name + ":81/" + path, "http://" + name}) {
    const std::string got = UrlHost(built);
    FUZZ_CHECK(got == name, Show(built) + " gives " + Show(got));
  }
}

void CheckUrlParameter(const std::string& link, const std::string& name) {
  const std::string value = UrlParameter(link, name);
  const std::string where = Show(link) + " name " + Show(name) + " gives " + Show(value);
  FUZZ_CHECK(!Contains(value, "&"), where);
  if (!Contains(link, "?") || Contains(name, "=")) FUZZ_CHECK(value.empty(), where);
  if (!value.empty()) FUZZ_CHECK(Contains(link, "=" + value), where);

  if (Contains(name, "=")) return;
  const std::string front = Without(link, "?");
  const std::string v = Without(link, "&#");
  const std::string tail = Without(link, "&");
  for (const std::string& built : {front + "?" + name + "=" + v, front + "?" + name + "=" + v + "&" + link,
                                   front + "?" + name + "=" + v + "#" + tail}) {
    const std::string got = UrlParameter(built, name);
    FUZZ_CHECK(got == v, Show(built) + " name " + Show(name) + " gives " + Show(got));
  }
}

void CheckUrlDecode(const std::string& s, std::uint64_t mix) {
  const std::string d = UrlDecode(s);
  FUZZ_CHECK(d.size() <= s.size(), Show(s) + " gives " + Show(d));
  if (!Contains(s, "%")) FUZZ_CHECK(d == s, Show(s) + " gives " + Show(d));
  const std::string e = Encode(s, mix);
  for (const std::string& built : {e, e + "%", e + "%4", e + "%g0" + e, e + "%0x"}) {
    const std::string got = UrlDecode(built);
    FUZZ_CHECK(got == s, Show(built) + " gives " + Show(got));
  }
}

// Parameter names in the input: the texts between a "?" or "&" and the next "=".
std::vector<std::string> ParameterNames(const std::string& s) {
  std::vector<std::string> out = {"filename", "id", ""};
  for (std::size_t i = 0; i < s.size() && out.size() < 16; ++i) {
    if (s[i] != '?' && s[i] != '&') continue;
    std::size_t eq = s.find('=', i + 1);
    if (eq == std::string::npos) break;
    out.push_back(s.substr(i + 1, eq - i - 1));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetGlobalsAtLoad();
  return 0;
}

// A download's header read line by line from any bytes. A valid one comes out with CR LF
// between its lines, a lone CR at its end and no other CR or LF, and reads the same again; an
// invalid one says which line. The end of a header is an LF followed by an empty line, and
// nothing before it is one. A page's framing is always valid, and never chunked with a length.
void CheckFieldLines(const std::string& raw) {
  const std::string where = Show(raw);
  const FieldLines f = ReadFieldLines(raw);
  FUZZ_CHECK(f.valid == f.fault.empty(), where);
  if (f.valid) {
    const std::string& h = f.header;
    FUZZ_CHECK(!h.empty() && h.back() == '\r', where);
    for (std::size_t i = 0; i + 1 < h.size(); ++i) {
      if (h[i] == '\r') FUZZ_CHECK(h[i + 1] == '\n', where);
      if (h[i] == '\n') FUZZ_CHECK(i > 0 && h[i - 1] == '\r', where);
    }
    const FieldLines again = ReadFieldLines(std::string_view(h).substr(0, h.size() - 1));
    FUZZ_CHECK(again.valid && again.header == h, where);
    FUZZ_CHECK(f.statusLine == h.substr(0, std::min(h.find('\r'), h.size())), where);
  }
  std::size_t behind = 0;
  const std::size_t end = FindHeaderEnd(raw, 0, &behind);
  if (end != std::string::npos) {
    FUZZ_CHECK(raw[end] == '\n' && (behind == end + 2 || behind == end + 3) && behind <= raw.size(), where);
    FUZZ_CHECK(raw.substr(end + 1, behind - end - 1) == "\n" || raw.substr(end + 1, behind - end - 1) == "\r\n", where);
    std::size_t earlier = 0;
    FUZZ_CHECK(FindHeaderEnd(raw.substr(0, end + 1), 0, &earlier) == std::string::npos, where);
  } else {
    FUZZ_CHECK(raw.find("\n\n") == std::string::npos && raw.find("\n\r\n") == std::string::npos, where);
  }
  const BodyFraming page = ReadPageFraming(raw);
  FUZZ_CHECK(page.valid && (!page.chunked || page.length == -1), where);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  FuzzedDataProvider fdp(data, size);  // only its integers are used: they come from the end
  const std::size_t pos = fdp.ConsumeIntegralInRange<std::size_t>(0, size + 1);
  const std::int64_t number = fdp.ConsumeIntegral<std::int64_t>();
  const std::uint64_t mix = fdp.ConsumeIntegral<std::uint64_t>();
  const std::vector<std::string> names = ParameterNames(in);
  std::string name = names[fdp.ConsumeIntegralInRange<std::size_t>(0, names.size() - 1)];
  if (fdp.ConsumeBool()) {
    for (char& c : name)
      if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') c ^= 0x20;
  }

  CheckLineValue(in, pos);
  CheckLineValue(in, 0);
  CheckLinesRebuildHeader(in);
  CheckContentLength(in, number);
  CheckBodyFraming(in, number);
  CheckFieldLines(in);
  CheckSessionCookie(in);
  CheckDispositionName(in);
  CheckUrlFileName(in, mix);
  CheckUrlPathPart(in);
  CheckUrlHost(in);
  CheckUrlParameter(in, name);
  CheckUrlDecode(in, mix);
  return 0;
}
