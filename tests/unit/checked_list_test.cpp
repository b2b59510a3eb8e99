// The checked-links list qor.lst: lookups ignoring case, line endings of other tools, appends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "platform/files.h"
#include "core/globals.h"
#include "resolve/checked_list.h"
#include "support/text.h"
#include "tests/support/scratch_dir.h"

namespace {

// The tests put exact bytes into qor.lst, then check what IsLinkChecked answers and which bytes
// AddCheckedLink leaves behind. The fixture points g.HostDir at a folder of the running test and
// sends g.ConsoleLine into this vector, which SetUp empties, so a test can also tell whether an
// error was reported. The globals outlive a fixture object, so TearDown puts the load-time values
// back.
std::vector<std::string> g_console;
void CaptureConsole(const std::string& line) { g_console.push_back(line); }

class CheckedList : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first, so that the folder and the console callback set below are laid over the
    // load-time values.
    SetGlobalsAtLoad();
    dir_ = scratch::FreshDir("checked_list");
    g.HostDir = dir_;
    g.ConsoleLine = &CaptureConsole;
    g_console.clear();
  }
  void TearDown() override {
    plat::RemoveFile(dir_ + "qor.lst");
    SetGlobalsAtLoad();
  }
  std::string List() {
    std::string s;
    plat::ReadWholeFile(dir_ + "qor.lst", s);
    return s;
  }
  std::string dir_;
};

TEST_F(CheckedList, NoListAnswersNoAndTheFirstAppendCreatesOneLine) {
  // A list that does not exist yet is a plain no, not an error: the console is still empty at the
  // end of the test.
  EXPECT_FALSE(IsLinkChecked("http://haulbay.example/files/abc"));
  AddCheckedLink("http://haulbay.example/files/abc");
  EXPECT_EQ(List(), "http://haulbay.example/files/abc\r\n");
  EXPECT_TRUE(IsLinkChecked("http://haulbay.example/files/abc"));
  AddCheckedLink("http://haulbay.example/files/def");
  EXPECT_EQ(List(), "http://haulbay.example/files/abc\r\nhttp://haulbay.example/files/def\r\n");
  EXPECT_TRUE(g_console.empty());
}

TEST_F(CheckedList, LinesMatchWholeIgnoringCaseWhateverTheirEndings) {
  // The Cyrillic row pairs bytes that lie 0x20 apart (0xF4 and 0xD4), while 0xB8 and 0xA8 are
  // expected to stay different. The row with the zero byte gives its length, 10 + 1 + 4 + 2 = 17,
  // because a string built from the bare literal would end at the zero and lose the junk after it.
  struct Case {
    const char* what;
    std::string list;
    const char* entry;
    bool found;
  } cases[] = {
      {"same text", "http://h/files/a\r\n", "http://h/files/a", true},
      {"ASCII case", "HTTP://H/FILES/A\r\n", "http://h/Files/a", true},
      {"Cyrillic case (cp1251)", "http://h/\xF4\xE0\xE9\xEB\r\n", "http://h/\xD4\xC0\xC9\xCB", true},
      {"yo is no letter pair", "http://h/\xB8\r\n", "http://h/\xA8", false},
      {"extra trailing blank", "http://h/files/a \r\n", "http://h/files/a", false},
      {"prefix of a line", "http://h/files/ab\r\n", "http://h/files/a", false},
      {"line is a prefix", "http://h/files/a\r\n", "http://h/files/ab", false},
      {"LF-only, later line", "x\ny\nhttp://h/a\nz\n", "http://h/a", true},
      {"CR-only, later line", "x\ry\rhttp://h/a\rz\r", "http://h/a", true},
      {"mixed endings", "x\r\n\ny\r\rhttp://h/a", "http://h/a", true},
      {"last line without ending", "x\r\nhttp://h/a", "http://h/a", true},
      {"zero byte ends a line", std::string("http://h/a\0junk\r\n", 17), "http://h/a", true},
      {"empty list", "", "http://h/a", false},
      {"other lines only", "http://h/b\r\nhttp://h/c\r\n", "http://h/a", false},
  };
  for (const auto& c : cases) {
    // Each row replaces the whole file, so no line of an earlier row can answer for it.
    ASSERT_TRUE(plat::WriteWholeFile(dir_ + "qor.lst", c.list));
    EXPECT_EQ(IsLinkChecked(c.entry), c.found) << c.what;
  }
}

TEST_F(CheckedList, CrLfSplitAcrossReadsIsOneEnding) {
  // Long lines put the CR and the LF of one ending into two different reads of the file.
  for (std::size_t len : {16383u, 16384u, 16385u, 40000u}) {
    // Puts the CR at offset len - 2 and the LF at len - 1. For a reader that takes 16384 bytes at
    // a time, len 16385 is the split case: the CR is the last byte of the first read (16383) and
    // the LF the first of the second (16384). The lengths 16383 and 16384 keep the pair together
    // just before that border.
    std::string first(len - 2, 'a');
    const std::string entry = "http://h/z";
    ASSERT_TRUE(plat::WriteWholeFile(dir_ + "qor.lst", first + "\r\n" + entry + "\r\n"));
    EXPECT_TRUE(IsLinkChecked(entry)) << len;
    EXPECT_TRUE(IsLinkChecked(first)) << len;
    EXPECT_FALSE(IsLinkChecked("")) << len;  // no empty line between CR and LF
  }
}

TEST_F(CheckedList, LinesLongerThanAHostFileLineStillCompareWhole) {
  // Past 64 KiB: the lookup keeps whole lines where another reader of host files cuts them.
  const std::string entry = "http://h/" + std::string(70000, 'q');
  // The entry has 9 + 70000 = 70009 bytes. The rows that differ by a single byte at the end would
  // be answered wrongly by a comparison that cut both texts at 64 KiB.
  struct Case {
    const char* what;
    std::string list;
    bool found;
  } cases[] = {
      {"the long entry itself", "x\r\n" + entry + "\r\n", true},
      {"in other letter case", text::Upper(entry) + "\n", true},
      {"one byte more", entry + "q\r\n", false},
      {"one byte less", entry.substr(0, entry.size() - 1) + "\r\n", false},
      {"far longer", entry + std::string(100000, 'q'), false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(plat::WriteWholeFile(dir_ + "qor.lst", c.list));
    EXPECT_EQ(IsLinkChecked(entry), c.found) << c.what;
  }
  // A short line behind the long one must still be found, so the lookup has to pick up the next
  // line at the right place.
  ASSERT_TRUE(plat::WriteWholeFile(dir_ + "qor.lst", entry + "\r\nhttp://h/a\r\n"));
  EXPECT_TRUE(IsLinkChecked("http://h/a"));
}

TEST_F(CheckedList, TheListIsClosedAfterEveryLookupSoAnAppendCanOpenIt) {
  ASSERT_TRUE(plat::WriteWholeFile(dir_ + "qor.lst", "http://h/a\r\n"));
  // Covers both ways out of a lookup: this one goes through the list without a match, the one
  // after the append matches on the first line. An append follows each, and the final bytes show
  // that both were written.
  EXPECT_FALSE(IsLinkChecked("http://h/b"));
  AddCheckedLink("http://h/b");
  EXPECT_TRUE(IsLinkChecked("http://h/a"));
  AddCheckedLink("http://h/c");
  EXPECT_EQ(List(), "http://h/a\r\nhttp://h/b\r\nhttp://h/c\r\n");
  EXPECT_TRUE(g_console.empty());
}

TEST_F(CheckedList, AListThatCannotBeOpenedIsReportedOnTheConsoleOnly) {
  // The folder itself is missing, so the append cannot create the file either.
  g.HostDir = dir_ + "missing-folder/";
  EXPECT_FALSE(IsLinkChecked("http://h/a"));
  AddCheckedLink("http://h/a");
  // Two calls, yet one message. ASSERT ends the test here when there is none, as reading
  // g_console[0] from an empty vector would be undefined.
  ASSERT_EQ(g_console.size(), 1u);
  EXPECT_EQ(g_console[0], "Error. Can't open file qor.lst.");
}

}  // namespace

TEST_F(CheckedList, AnAppendAfterALastLineWithoutEndingKeepsBothLinks) {
  struct Case {
    const char* before;
    const char* after;
  } cases[] = {{"http://h/a", "http://h/a\r\nhttp://h/b\r\n"},
               {"http://h/a\n", "http://h/a\nhttp://h/b\r\n"},
               {"http://h/a\r", "http://h/a\rhttp://h/b\r\n"},
               {"", "http://h/b\r\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    ASSERT_TRUE(plat::WriteWholeFile(dir_ + "qor.lst", c.before));
    AddCheckedLink("http://h/b");
    EXPECT_EQ(List(), c.after);
    EXPECT_TRUE(IsLinkChecked("http://h/b"));
    // The row with an empty list has no earlier link to look for.
    if (*c.before) {
      EXPECT_TRUE(IsLinkChecked("http://h/a"));
    }
  }
}
