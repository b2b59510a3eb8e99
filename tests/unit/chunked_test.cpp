// The chunked-body decoder, fed whole and one byte at a time.
#include <gtest/gtest.h>

#include <string>

#include "http/chunked.h"

namespace {

// Runs ChunkedDecoder over byte strings and compares the joined data, the end state and the number
// of input bytes taken. Decode does the feeding and returns an Outcome. The table case repeats
// each input with three slice sizes, so the result must not depend on where the input is cut. The
// second case checks that bytes behind the last chunk stay unread.
struct Outcome {
  std::string data;
  bool done = false;
  bool failed = false;
  std::size_t used = 0;  // input bytes taken until the end or the failure
};

// Feeds the input in slices of step bytes, each slice until it is used up.
Outcome Decode(const std::string& in, std::size_t step) {
  ChunkedDecoder d;
  Outcome o;
  std::size_t pos = 0;
  while (pos < in.size() && !d.Done() && !d.Failed()) {
    std::size_t end = std::min(pos + step, in.size());
    while (pos < end && !d.Done() && !d.Failed()) {
      const char* piece;
      std::size_t len;
      // Next may take less than it is offered, so the slice is offered again from the new pos.
      // Each call must take a byte, finish or fail, or this loop never ends.
      pos += d.Next(in.data() + pos, end - pos, &piece, &len);
      // piece may be null when a call yields no data, and append must not get a null pointer.
      o.data.append(piece ? piece : "", len);
    }
  }
  o.done = d.Done();
  o.failed = d.Failed();
  o.used = pos;
  return o;
}

TEST(Chunked, DecodesWholeAndByteByByte) {
  struct Case {
    const char* name;
    std::string in;
    std::string data;
    bool done;
    bool failed;
  } cases[] = {
      {"two chunks", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "hello world", true, false},
      {"hex digits in both cases, extensions", "a;name=v\r\n0123456789\r\nB \r\nabcdefghijk\r\n0;x\r\n", "0123456789abcdefghijk",
       true, false},
      {"bare LF line ends", "3\nabc\n0\n", "abc", true, false},
      {"zero bytes in the data", std::string("3\r\n\0\0\0\r\n0\r\n", 11), std::string(3, '\0'), true, false},
      {"trailer lines are not needed", "1\r\nx\r\n0\r\nExpires: never\r\n\r\n", "x", true, false},
      {"incomplete", "5\r\nhel", "hel", false, false},
      {"size line without digits", "\r\nabc", "", false, true},
      {"not hex", "g\r\n", "", false, true},
      {"data not followed by its line end", "2\r\nabX\r\n", "ab", false, true},
      {"size too long to be real", "1000000000000000\r\n", "", false, true},
  };
  for (const Case& c : cases) {
    // An empty input would give step 0, hence the 1. Single bytes also split each CR LF pair.
    for (std::size_t step : {c.in.size() ? c.in.size() : 1, std::size_t(1), std::size_t(4)}) {
      SCOPED_TRACE(std::string(c.name) + ", step " + std::to_string(step));
      Outcome o = Decode(c.in, step);
      // Data decoded before a failure counts: "2\r\nabX" gives "ab" and failed.
      EXPECT_EQ(o.data, c.data);
      EXPECT_EQ(o.done, c.done);
      EXPECT_EQ(o.failed, c.failed);
    }
  }
}

TEST(Chunked, StopsRightAfterTheLastChunk) {
  const std::string in = "2\r\nok\r\n0\r\nNEXT";
  Outcome o = Decode(in, in.size());
  EXPECT_TRUE(o.done);
  // 3 bytes "2\r\n", 4 bytes "ok\r\n" and 3 bytes "0\r\n" make 10, where NEXT starts.
  EXPECT_EQ(o.used, in.find("NEXT"));
}

}  // namespace
