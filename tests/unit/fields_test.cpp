// Header and link fields: where each value starts and ends, on byte strings of any content.
#include <gtest/gtest.h>

#include <string>

#include "http/fields.h"
#include "core/globals.h"

namespace {

using namespace std::string_literals;

// A reply header as the engine keeps it: lines joined by CR LF, the last one ending in a lone CR.
std::string Header(std::initializer_list<std::string> lines) {
  std::string h;
  for (const auto& line : lines) h += (h.empty() ? "" : "\r\n") + line;
  return h + "\r";
}

TEST(Fields, LineValue) {
  struct Case {
    std::string header;
    std::size_t pos;
    std::string want;
  } cases[] = {
      {"ab: xy\r\ncd: zw\r", 4, "xy"},           // a middle line ends at its CR LF
      {"ab: x\ry\r\ncd\r", 4, "x\ry"},            // a lone CR inside a middle line belongs to it
      {"ab: xy\r\ncd: zw\r", 12, "zw"},          // the last line ends at its closing CR
      {"ab: xy\r\ncd: zw", 12, "zw"},            // ... or at the end of the text
      {"ab: x\ry\r", 4, "x\ry"},                  // only the closing CR ends the last line
      {"ab: \r", 4, ""},                          // empty value on the last line
      {"ab: \r\n", 4, ""},                        // empty value before CR LF
      {"ab: xy\r", 7, ""},                        // start just behind the text
      {"ab: xy\r", 99, ""},                       // start far behind the text
      {"ab: xy\r", std::string::npos, ""},        // npos is "not found"
      {"a: \x00\xFF\r\nb\r"s, 3, "\x00\xFF"s},   // any byte is kept
  };
  for (const auto& c : cases) EXPECT_EQ(LineValue(c.header, c.pos), c.want) << c.header << " @" << c.pos;
}

TEST(Fields, ReadContentLength) {
  struct Case {
    std::string header;
    std::int64_t want;
  } cases[] = {
      {Header({"HTTP/1.1 200 OK", "Content-Length: 123", "Connection: close"}), 123},
      {Header({"HTTP/1.1 200 OK", "Content-Length: 123"}), 123},  // last line, closing CR
      {"HTTP/1.1 200 OK\r\nContent-Length: 77", 77},              // no CR at all
      {Header({"HTTP/1.1 200 OK", "content-length: 123"}), -1},   // case as written only
      {Header({"HTTP/1.1 200 OK", "Content-Length:123"}), -1},    // the one space is required
      {Header({"HTTP/1.1 200 OK", "Content-Length: abc"}), 0},
      {Header({"HTTP/1.1 200 OK", "Content-Length: "}), 0},
      {Header({"Content-Length:  \t-42x"}), -42},                 // number rule: blanks, sign
      {Header({"Content-Length: 5000000000"}), 5000000000},       // beyond 32 bits
      {Header({"Content-Length: 1", "Content-Length: 2"}), 1},    // first one counts
      {Header({"Content-Length: 12\r34"}), 12},                   // ends at the first CR
      {Header({"HTTP/1.1 200 OK"}), -1},
      {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadContentLength(c.header), c.want) << c.header;
}

TEST(Fields, DispositionFileName) {
  const std::string m = "Content-Disposition: attachment; filename=";
  struct Case {
    std::string header;
    std::string want;
  } cases[] = {
      {Header({"HTTP/1.1 200 OK", m + "\"a b.zip\"; size=3", "Content-Length: 3"}), "a b.zip"},
      {Header({"HTTP/1.1 200 OK", m + "a.zip", "Content-Length: 3"}), "a.zip"},
      {Header({"HTTP/1.1 200 OK", m + "a.zip"}), "a.zip"},                   // last line
      {Header({"HTTP/1.1 200 OK", m + "\"a.zip\""}), "a.zip"},               // quoted, last line
      {"HTTP/1.1 200 OK\r\n" + m + "a.zip", "a.zip"},                        // no closing CR
      {Header({m + "a.zip; size=3 "}), "a.zip; size=3 "},                    // unquoted stays whole
      {Header({m + "\"a.zip"}), ""},                                          // no closing quote
      {Header({m + "\"\"x"}), ""},
      {Header({m + "%41.zip"}), "%41.zip"},                                  // not decoded
      {Header({m + "\xC0\xFF.bin"}), "\xC0\xFF.bin"},
      {Header({m}), ""},
      {Header({"Content-Disposition: inline; filename=a.zip"}), ""},
      {Header({"content-disposition: attachment; filename=a.zip"}), ""},
      {Header({"Content-Disposition: attachment;filename=a.zip"}), ""},
      {Header({"HTTP/1.1 200 OK"}), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DispositionFileName(c.header), c.want) << c.header;
}

TEST(Fields, UrlFileName) {
  struct Case {
    std::string link, want;
  } cases[] = {
      {"http://dl7.haulbay.example/d/abc/file.zip", "file.zip"},
      {"http://dl7.haulbay.example/d/abc/", "index.html"},
      {"", "index.html"},
      {"http://dl7.haulbay.example/get?filename=my%20file.zip", "my file.zip"},
      {"http://dl7.haulbay.example/get?id=1&FileName=b.zip&x=2", "b.zip"},   // any case
      {"http://dl7.haulbay.example/get?filename=/", "index.html"},
      {"http://dl7.haulbay.example/get?filename=a%2Fb", "a/b"},             // decoded after the choice
      {"http://dl7.haulbay.example/get.php?id=5", "id=5"},
      {"http://dl7.haulbay.example/get.php?id=5?x", "id=5?x"},               // after the first "?"
      {"http://dl7.haulbay.example/get?filename=", "filename="},             // empty parameter
      {"http://dl7.haulbay.example/a%zz.bin", "a"},
      {"http://dl7.haulbay.example/a+b%2b.bin", "a+b+.bin"},
      {"file.zip", "file.zip"},                                              // no slash: whole link
      {"x?y", "y"},
      {"http://h/a?", "index.html"},                                         // empty after the "?"
      {"http://dl7.haulbay.example/f/%zz.bin", ""},                          // nothing left after decoding
      {"http://dl7.haulbay.example/get?filename=%4", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlFileName(c.link), c.want) << c.link;
}

TEST(Fields, UrlPathPart) {
  struct Case {
    std::string link, want;
  } cases[] = {
      {"http://host/dir/f.zip", "dir/f.zip"},
      {"http://host", "http://host"},
      {"http://host/", ""},
      {"http://host/a?b=/c", "a?b=/c"},
      {"https://host/dir/f.zip", "host/dir/f.zip"},  // the second slash behind the colon
      {"http:/", "http:/"},
      {"", ""},
      {"http://h\xFF/\x00z"s, "\x00z"s},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlPathPart(c.link), c.want) << c.link;
}

TEST(Fields, UrlHost) {
  struct Case {
    std::string link, want;
  } cases[] = {
      {"http://host/x", "host"},
      {"http://host:81/x", "host"},
      {"http://user@host/x", "host"},
      {"http://user:pw@host:81/x", "host"},
      {"http://host/x?mail=a@b.c", "b.c"},      // a "@" anywhere in the rest counts
      {"http://a@b@c/x", "b@c"},                 // after the first "@"
      {"http://host", "host"},
      {"http://", ""},
      {"http://:81/x", ""},
      {"dl7.haulbay.example/x", ""},             // no "://"
      {"", ""},
      {"ftp://dl\xE0.example/", "dl\xE0.example"},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlHost(c.link), c.want) << c.link;
}

TEST(Fields, UrlParameter) {
  struct Case {
    std::string link, name, want;
  } cases[] = {
      {"http://h/p?a=1&filename=f.zip&b=2", "filename", "f.zip"},
      {"http://h/p?FILENAME=f.zip", "filename", "f.zip"},
      {"http://h/p?a=1&filename=f%20.zip#frag", "filename", "f%20.zip"},  // not decoded, "#" ends the last
      {"http://h/p?filename=f#x&y=2", "filename", "f#x"},                // only the last value stops at "#"
      {"http://h/p?filename=", "filename", ""},
      {"http://h/p?x&filename=f.zip", "filename", ""},                   // name runs over the "&"
      {"http://h/p?filenames=f&filename=g", "filename", "g"},            // same length only
      {"http://h/p?file=f&filename=g", "filename", "g"},
      {"http://h/p?a=1&filename=f&filename=g", "filename", "f"},         // the first wins
      {"http://h/p?a=x=y&b=2", "a", "x=y"},
      {"http://h/p?a=1&b", "b", ""},                                     // no "=": no candidate
      {"http://h/p&filename=f", "filename", ""},                         // no "?"
      {"http://h/p?q?filename=f", "q?filename", "f"},
      {"http://h/p?\xE0=\xFF", "\xC0", "\xFF"},                          // case rule of the program
      {"", "filename", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlParameter(c.link, c.name), c.want) << c.link << " " << c.name;
}

TEST(Fields, UrlDecode) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"my%20file.zip", "my file.zip"},
      {"%41%42%4a%4A", "ABJJ"},
      {"%e0%FF", "\xE0\xFF"},
      {"a%00b"s, "a\x00""b"s},
      {"a+b", "a+b"},
      {"a%zzb", "a"},
      {"a%2", "a"},
      {"a%", "a"},
      {"%g1x", ""},
      {"100%%41", "100"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(UrlDecode(c.in), c.want) << c.in;
}

}  // namespace
