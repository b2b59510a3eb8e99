// The line reader of plain text files: every kind of line end, one ending across two reads,
// the zero byte as an end when asked, and lines longer than what is kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "support/line_file.h"
#include "tests/support/scratch_dir.h"

namespace {

// Drains an opened reader into a vector, which the tests compare with the lines they expect. An
// empty line and the end of the file both leave the string empty, so only the result of ReadLine
// tells them apart, and a line is kept only when that result is true. The tests put their files
// into a scratch directory first and then open them by path.
std::vector<std::string> LinesOf(LineFile& f) {
  std::vector<std::string> lines;
  std::string line;
  while (f.ReadLine(line)) lines.push_back(line);
  EXPECT_EQ(line, "");  // the line at the end is empty
  return lines;
}

using Lines = std::vector<std::string>;

TEST(LineFile, SplitsAtEveryLineEnd) {
  const std::string path = scratch::FreshDir("line_file") + "list.txt";
  // One byte short of a read, so in block + "\r\ny" the CR is byte 16384, the last of the first
  // read, and the LF opens the second. A reader that forgot the CR would give an empty line
  // between block and "y".
  const std::string block(16383, 'x');  // the reader takes 16 KiB at a time
  struct Case {
    const char* what;
    // Texts with a zero byte need their length spelled out, as a plain literal would end at the
    // first zero.
    std::string bytes;
    LineFile::Ends ends;
    // Counts the bytes kept, without the line end: with 3, "abcdef" gives "abc" and the next line
    // is "xy", not "def".
    std::size_t maxLine;
    Lines want;
  } cases[] = {
      {"CR LF, LF and CR", "a\r\nb\nc\rd", LineFile::Ends::kCrLf, LineFile::kMaxLine, {"a", "b", "c", "d"}},
      {"an end at the end gives no empty line", "a\r\n", LineFile::Ends::kCrLf, LineFile::kMaxLine, {"a"}},
      {"empty lines", "\r\n\n\r", LineFile::Ends::kCrLf, LineFile::kMaxLine, {"", "", ""}},
      {"LF CR is two ends", "a\n\rb", LineFile::Ends::kCrLf, LineFile::kMaxLine, {"a", "", "b"}},
      {"empty file", "", LineFile::Ends::kCrLf, LineFile::kMaxLine, {}},
      {"zero byte kept by default", std::string("a\0b\r\n", 5), LineFile::Ends::kCrLf, LineFile::kMaxLine,
       {std::string("a\0b", 3)}},
      {"zero byte as an end", std::string("a\0b\0\0c", 6), LineFile::Ends::kCrLfOrZero, LineFile::kMaxLine,
       {"a", "b", "", "c"}},
      {"CR in one read, LF in the next", block + "\r\ny", LineFile::Ends::kCrLf, LineFile::kMaxLine, {block, "y"}},
      {"CR at the end of a read, then another line", block + "\rz", LineFile::Ends::kCrLf, LineFile::kMaxLine,
       {block, "z"}},
      {"longer lines cut, the rest passed over", "abcdef\r\nxy\nuvwxyz", LineFile::Ends::kCrLf, 3,
       {"abc", "xy", "uvw"}},
      {"the default cut at 64 KiB", std::string(70000, 'q') + "\nr", LineFile::Ends::kCrLf, LineFile::kMaxLine,
       {std::string(65536, 'q'), "r"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scratch::Put(path, c.bytes);
    LineFile f(c.ends, c.maxLine);
    ASSERT_TRUE(f.Open(path));
    EXPECT_EQ(LinesOf(f), c.want);
    // Filled beforehand to show that a failed read clears the string instead of leaving it alone.
    std::string line = "stale";
    EXPECT_FALSE(f.ReadLine(line));  // the end stays the end
    EXPECT_EQ(line, "");
  }
}

TEST(LineFile, AMissingFileDoesNotOpenAndReadsNothing) {
  LineFile f;
  EXPECT_FALSE(f.Open(scratch::FreshDir("line_file") + "missing.txt"));
  std::string line = "stale";
  EXPECT_FALSE(f.ReadLine(line));
  EXPECT_EQ(line, "");
}

TEST(LineFile, OpeningAgainStartsTheNewFileFromItsStart) {
  const std::string dir = scratch::FreshDir("line_file");
  scratch::Put(dir + "one.txt", "1a\r\n1b\r\n");
  scratch::Put(dir + "two.txt", "2a\r\n");
  LineFile f;
  ASSERT_TRUE(f.Open(dir + "one.txt"));
  std::string line;
  ASSERT_TRUE(f.ReadLine(line));
  EXPECT_EQ(line, "1a");
  // Opened without a close and with "1b" still unread; anything left over from the first file
  // would show up before "2a".
  ASSERT_TRUE(f.Open(dir + "two.txt"));
  EXPECT_EQ(LinesOf(f), Lines{"2a"});
}

}  // namespace
