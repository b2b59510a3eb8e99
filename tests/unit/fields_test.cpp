// Header and link fields: where each value starts and ends, on byte strings of any content.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "http/fields.h"
#include "core/globals.h"

namespace {

using namespace std::string_literals;

// A reply header as the engine keeps it: lines joined by CR LF, the last one ending in a lone CR.
std::string Header(std::initializer_list<std::string> lines) {
  // Header({"a", "b"}) gives "a\r\nb\r". The separator is left out while h is still empty, so the
  // first line passed in must not be empty, or the second would follow it without CR LF.
  std::string h;
  for (const auto& line : lines) h += (h.empty() ? "" : "\r\n") + line;
  return h + "\r";
}

// LineValue is told where a value starts and only has to find its end. A CR LF ahead ends the
// value even if a lone CR comes earlier; without one, the closing CR or the end of the text does.
// A start at or behind the end of the text gives an empty value.
TEST(Fields, LineValue) {
  struct Case {
    // A std::string, because the last row holds a zero byte. Its s suffix keeps the full length,
    // where a plain literal would be cut at the zero.
    std::string header;
    // Counted from the start of the header, not of the line: in "ab: xy\r\ncd: zw" the first line
    // takes 0 to 5, CR LF 6 and 7, and the z stands at 12.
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

// A missing field gives -1 and a field without digits gives 0, two different answers. This reader
// is looser than ReadBodyFraming, tested below: "-42x" behind blanks is read as -42 and "abc" as
// 0, while ReadBodyFraming refuses "-5" and "abc".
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

// HeaderFields takes the name in any letter case and returns the values in the order of their
// lines. The colon must follow the name directly, so "Content-Range :" is another field. Blanks
// and tabs in front of a value go, those behind it stay: "b  " keeps both. A field without a value
// still counts and gives an empty entry.
TEST(Fields, HeaderFieldsOfEveryLine) {
  struct Case {
    std::string header;
    std::vector<std::string> want;
  } cases[] = {
      {Header({"HTTP/1.1 200 OK", "Content-Range: a", "X: y", "content-range:b  ", "Content-Range:\tc"}),
       {"a", "b  ", "c"}},
      {Header({"Content-Range: in the status line", "X: y"}), {}},  // the first line is the status line
      {Header({"HTTP/1.1 200 OK", "Content-Ranges: no", "X-Content-Range: no", "Content-Range : no"}), {}},
      {Header({"HTTP/1.1 200 OK", "Content-Range:"}), {""}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    // The views are copied into strings so that got has the same type as want and owns its text.
    for (std::string_view v : HeaderFields(c.header, "Content-Range")) got.emplace_back(v);
    EXPECT_EQ(got, c.want) << c.header;
  }
}

// The accepted shape is "HTTP/1.", one digit, one space, three digits, and then the end or a
// space. In "HTTP/1.1 2000 OK" the fourth digit stands where that space must be. The status number
// has no range check, as 999 passes, and the reason text may be missing with or without its space.
TEST(Fields, StatusLineOfAnHttp1Reply) {
  struct Case {
    const char* line;
    bool want;
  } cases[] = {
      {"HTTP/1.1 200 OK", true},         {"HTTP/1.0 404 Not Found", true}, {"HTTP/1.9 206 Partial", true},
      {"HTTP/1.1 200", true},            {"HTTP/1.1 200 ", true},          {"HTTP/1.1 999 x", true},
      {"HTP/1.1 200 OK", false},         {"HTTP/01.1 200 OK", false},      {"HTTP/11.1 200 OK", false},
      {"HTTP/1.01 200 OK", false},       {"HTTP/5.6 200 OK", false},       {"HTTPER/1.1 200 OK", false},
      {"HTTP/2 200", false},             {"HTTP/2.0 200 OK", false},       {"http/1.1 200 OK", false},
      {"HTTP/1.1  200 OK", false},       {"HTTP/1.1\t200 OK", false},      {"HTTP/1.1 2000 OK", false},
      {"HTTP/1.1 20 OK", false},         {"HTTP/1.1 20", false},           {"HTTP/1.1 2x0 OK", false},
      {"HTTP/1.x 200 OK", false},        {"HTTP/1. 200 OK", false},        {"", false},
      {" HTTP/1.1 200 OK", false},       {"HTTP/1.1 200\tOK", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsHttp1StatusLine(c.line), c.want) << c.line;
}

// Transfer-Encoding decides alone when it is present: with "chunked" even "Content-Length: abc"
// does no harm, and an empty Transfer-Encoding is a fault although a good length stands beside it.
// "chunked" must be the one coding named, in any letter case; empty list elements around it are
// skipped, but a list of nothing else is refused. Repeated lengths are accepted when they are
// equal.
TEST(Fields, BodyFraming) {
  struct Case {
    std::vector<std::string> lines;  // after the status line
    // True also for a header with neither field; the length is then -1, which is no fault.
    bool valid;
    bool chunked;
    // -1 when there is no length to use: no field, a chunked body or a fault. Numbers of 18 digits
    // are read, while the row with 19 digits is refused although its value would still fit into 64
    // bits.
    std::int64_t length;
    // The field's name and its values, those of several lines joined by a comma and a blank.
    // Lengths 500 and 1000 on two lines therefore give the same text as "500, 1000" on one. Empty
    // when the header is valid.
    std::string fault;
  } cases[] = {
      {{}, true, false, -1, ""},
      {{"Content-Length: 1000"}, true, false, 1000, ""},
      {{"content-length:0"}, true, false, 0, ""},
      {{"Content-Length: 1000", "CONTENT-LENGTH: 1000"}, true, false, 1000, ""},
      {{"Content-Length: 1000 , 1000"}, true, false, 1000, ""},
      {{"Content-Length: 007"}, true, false, 7, ""},
      {{"Content-Length: 123456789012345678"}, true, false, 123456789012345678, ""},
      {{"Content-Length: 500", "Content-Length: 1000"}, false, false, -1, "Content-Length: 500, 1000"},
      {{"Content-Length: 500, 1000"}, false, false, -1, "Content-Length: 500, 1000"},
      {{"Content-Length: abc"}, false, false, -1, "Content-Length: abc"},
      {{"Content-Length:"}, false, false, -1, "Content-Length: "},
      {{"Content-Length: 0x3E8"}, false, false, -1, "Content-Length: 0x3E8"},
      {{"Content-Length: 1 000"}, false, false, -1, "Content-Length: 1 000"},
      {{"Content-Length: -5"}, false, false, -1, "Content-Length: -5"},
      {{"Content-Length: 5,"}, false, false, -1, "Content-Length: 5,"},
      {{"Content-Length: 1234567890123456789"}, false, false, -1, "Content-Length: 1234567890123456789"},
      {{"Transfer-Encoding: chunked"}, true, true, -1, ""},
      {{"transfer-encoding:ChUnKeD "}, true, true, -1, ""},
      {{"Transfer-Encoding: chunked", "Content-Length: abc"}, true, true, -1, ""},
      {{"Transfer-Encoding: ,chunked,", "Content-Length: 5"}, true, true, -1, ""},
      {{"Transfer-Encoding: chunkedchunked"}, false, false, -1, "Transfer-Encoding: chunkedchunked"},
      {{"Transfer-Encoding:", "Content-Length: 5"}, false, false, -1, "Transfer-Encoding: "},
      {{"Transfer-Encoding: , ,"}, false, false, -1, "Transfer-Encoding: , ,"},
      {{"Transfer-Encoding: gzip"}, false, false, -1, "Transfer-Encoding: gzip"},
      {{"Transfer-Encoding: gzip, chunked"}, false, false, -1, "Transfer-Encoding: gzip, chunked"},
      {{"Transfer-Encoding: gzip", "Transfer-Encoding: chunked"}, false, false, -1,
       "Transfer-Encoding: gzip, chunked"},
      {{"Transfer-Encoding: chunked, chunked"}, false, false, -1, "Transfer-Encoding: chunked, chunked"},
      {{"Transfer-Encoding: chunked;x=1"}, false, false, -1, "Transfer-Encoding: chunked;x=1"},
  };
  for (const auto& c : cases) {
    // Header() takes an initializer_list, which cannot be made from the row's vector, so its
    // joining is repeated here: CR LF between the lines and one CR at the end.
    std::vector<std::string> lines = {"HTTP/1.1 200 OK"};
    lines.insert(lines.end(), c.lines.begin(), c.lines.end());
    std::string header;
    for (const auto& l : lines) header += (header.empty() ? "" : "\r\n") + l;
    header += "\r";
    SCOPED_TRACE(header);
    BodyFraming f = ReadBodyFraming(header);
    EXPECT_EQ(f.valid, c.valid);
    EXPECT_EQ(f.chunked, c.chunked);
    EXPECT_EQ(f.length, c.length);
    EXPECT_EQ(f.fault, c.fault);
    // The expected flag is derived from the row: set when the header is refused and the fault text
    // begins with Transfer-Encoding. rfind from position 0 can match only at the start, so
    // "Content-Length: abc" expects false.
    EXPECT_EQ(f.codingFault, !c.valid && c.fault.rfind("Transfer-Encoding", 0) == 0);
  }
}

// ReadByteRange and UnsatisfiedRangeTotal read the same field for two kinds of reply, and no row
// is accepted by both. The unit counts in any letter case and blanks around the whole value are
// allowed, but none around the dash. A range needs first <= last < total, and a total given as "*"
// is refused.
TEST(Fields, ContentRangeValues) {
  struct Case {
    const char* value;
    bool valid;
    // first and last are positions from 0, both included: 500-999 covers 500 bytes and needs a
    // total of at least 1000, so "500-999/999" fails. Rows that are not valid leave the three at
    // 0, which is never compared.
    std::int64_t first, last, total;
    std::int64_t unsatisfiedTotal;
  } cases[] = {
      {"bytes 500-999/1000", true, 500, 999, 1000, -1},
      {"BYTES 0-0/1", true, 0, 0, 1, -1},
      {" bytes 4700000123-5368709119/5368709120 ", true, 4700000123, 5368709119, 5368709120, -1},
      {"bytes 500-999/*", false, 0, 0, 0, -1},
      {"bytes 500-999/999", false, 0, 0, 0, -1},
      {"bytes 500-499/1000", false, 0, 0, 0, -1},
      {"bytes 500-/1000", false, 0, 0, 0, -1},
      {"bytes -999/1000", false, 0, 0, 0, -1},
      {"bytes 500 - 999/1000", false, 0, 0, 0, -1},
      {"bytes500-999/1000", false, 0, 0, 0, -1},
      {"500-999/1000", false, 0, 0, 0, -1},
      {"items 500-999/1000", false, 0, 0, 0, -1},
      {"bytes 500-999/1000, 0-1/1000", false, 0, 0, 0, -1},
      {"bytes */1000", false, 0, 0, 0, 1000},
      {"Bytes */5368709120", false, 0, 0, 0, 5368709120},
      {"bytes */", false, 0, 0, 0, -1},
      {"bytes */1000x", false, 0, 0, 0, -1},
      {"bytes */*", false, 0, 0, 0, -1},
      {"", false, 0, 0, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ByteRange r;
    EXPECT_EQ(ReadByteRange(c.value, &r), c.valid);
    // After a refusal nothing is expected of r, so its fields are compared only on success.
    if (c.valid) {
      EXPECT_EQ(r.first, c.first);
      EXPECT_EQ(r.last, c.last);
      EXPECT_EQ(r.total, c.total);
    }
    EXPECT_EQ(UnsatisfiedRangeTotal(c.value), c.unsatisfiedTotal);
  }
}

// A quoted name ends at its closing quote and the rest of the line is dropped; without that quote
// the answer is empty. Unlike HeaderFields, this reader also finds the field on the first line, as
// several rows show. An empty answer covers both a missing field and an unusable name.
TEST(Fields, DispositionFileName) {
  // This text has to match byte for byte. Another letter case, "inline", or no blank before
  // filename gives an empty name.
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

// The name is first chosen and then decoded. A filename parameter with a value wins, next comes
// the text behind the first "?", then the text behind the last slash. If the choice is empty or
// "/", index.html takes its place. That happens before decoding, so "%zz.bin" counts as a name and
// ends up empty instead of becoming index.html.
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

// The host starts behind "://", or behind the first "@" after it, and runs to the next ":" or "/"
// or the end. The "@" has to be looked for before the ":"; otherwise "user:pw@host:81" would give
// "user".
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

// From the first "?" on, a name runs to the next "=" and its value to the next "&". In
// "x&filename=f.zip" the first name is therefore "x&filename", which does not match. Names must be
// equal in full, apart from letter case, which is also ignored for Windows-1251 letters such as
// \xC0 and \xE0. A missing parameter and an empty one give the same empty answer.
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

// Decoding stops at the first "%" without two hex digits behind it, and the rest is dropped: in
// "100%%41" the first "%" is followed by "%4", so only "100" remains. Hex digits count in both
// cases, a plus sign is not turned into a blank, and a decoded zero byte is kept.
TEST(Fields, UrlDecode) {
  struct Case {
    // Both are std::string because one row decodes to a zero byte. Its expected literal is split
    // before the b, since \x00b would be read as a single hex escape.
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
