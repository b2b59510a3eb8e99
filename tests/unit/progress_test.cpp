// The progress display's texts, percent steps, speed and tray-icon decisions, without windows.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "hostenv/host_windows.h"
#include "platform/faults.h"
#include "platform/ui.h"
#include "core/globals.h"

namespace {

// Texts, percents and speeds are checked on the view that BuildProgressView returns for a
// ProgressState and a given time, so no real clock takes part there. ProgressReport,
// DeleteHostTrayIcon and YieldToHost are run against recording or answering functions instead,
// whose results collect in globals that the fixture empties before each of its tests. The host's
// services are pointers in the global g, and a test sets those it needs after the fixture has
// reset g. BuildProgressView also writes into the state it is given, so percent and speed carry
// over when one state goes through several steps.
struct ShellCall {
  std::uint32_t message;
  plat::NotifyIconRecord record;
};
std::vector<ShellCall> g_shellCalls;
// Keeps a copy of the record, so a test can look at it after the reporting call has returned. The
// answer is true for every call, so no test here sees a refused one.
bool RecordShellCall(std::uint32_t message, const plat::NotifyIconRecord& record) {
  g_shellCalls.push_back({message, record});
  return true;
}

std::vector<std::string> g_statusTexts;
// Copies the text, so the caller's buffer need not outlive the call. The function is called
// through g.SetStatus and so needs the host's calling convention.
std::int32_t QOR_API RecordStatus(const char* text) {
  g_statusTexts.push_back(text);
  return 0;
}

// The fixture does not reset this answer, so a test that uses it has to set it first.
std::int32_t g_progAnswer = 1;
std::int32_t QOR_API AnswerProgStatus() { return g_progAnswer; }

class Progress : public ::testing::Test {
 protected:
  void SetUp() override {
    SetGlobalsAtLoad();
    g_shellCalls.clear();
    g_statusTexts.clear();
    plat::Faults().notifyIcon.store(&RecordShellCall);
  }
  void TearDown() override {
    TransferEndDisplay();
    plat::Faults().notifyIcon.store(nullptr);
    SetGlobalsAtLoad();
  }
};

}  // namespace

// The unit follows from the byte count before rounding: kb below 1048576, Mb below 1073741824, GB
// from there on. A count just under a limit can therefore print as 1024.00 of the smaller unit:
// 1048575 / 1024 is 1023.999 and becomes 1024.00kb.
TEST(FormatSize, UnitsThresholdsAndSinglePrecision) {
  struct Case {
    // Negative counts keep their sign unless they round to zero: -1 / 1024 is about -0.001 and
    // prints without a minus. INT64_MAX becomes 2^63 as a float, and 2^63 / 2^30 is the
    // 8589934592.00 expected.
    std::int64_t n;
    const char* want;
  } cases[] = {
      {0, "0.00kb"},
      {512, "0.50kb"},
      {1048575, "1024.00kb"},
      {1048576, "1.00Mb"},
      {1073741823, "1024.00Mb"},
      {1073741824, "1.00GB"},
      {1572864, "1.50Mb"},
      {734003200, "700.00Mb"},
      {12288, "12.00kb"},
      {-512, "-0.50kb"},
      {-1, "0.00kb"},
      {128, "0.13kb"},  // an exact tie rounds away from zero on every target
      {384, "0.38kb"},
      // The quotient is a float: 1000.0049744 Mb becomes 1000.0050049 before rounding.
      {1048581216, "1000.01Mb"},
      {std::int64_t(1) << 62, "4294967296.00GB"},
      {INT64_MAX, "8589934592.00GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatSize(c.n), c.want) << c.n;
}

TEST(FormatSize, TwoDecimalsOfLargeAndOddValues) {
  EXPECT_EQ(FixedTwoDecimals(123.4502f), "123.45");
  EXPECT_EQ(FixedTwoDecimals(0.005f), "0.00");  // the float lies just below 0.005
  EXPECT_EQ(FixedTwoDecimals(0.625f), "0.63");  // an exact tie
  EXPECT_EQ(FixedTwoDecimals(-2.5f), "-2.50");
  EXPECT_EQ(FixedTwoDecimals(9007199254740992.0f), "9007199254740992.00");
  EXPECT_EQ(FixedTwoDecimals(3.0e20f), "300000006012263202816.00");
  // Around the point where the hundredths leave 64 bits, the largest float, and the signs.
  EXPECT_EQ(FixedTwoDecimals(9.99e15f), "9990000514957312.00");
  EXPECT_EQ(FixedTwoDecimals(1e16f), "10000000272564224.00");
  EXPECT_EQ(FixedTwoDecimals(-3.0e20f), "-300000006012263202816.00");
  EXPECT_EQ(FixedTwoDecimals(std::numeric_limits<float>::max()), "340282346638528859811704183484516925440.00");
  EXPECT_EQ(FixedTwoDecimals(-0.001f), "0.00");
  EXPECT_EQ(FixedTwoDecimals(std::numeric_limits<float>::infinity()), "inf");
  EXPECT_EQ(FixedTwoDecimals(-std::numeric_limits<float>::infinity()), "-inf");
  EXPECT_EQ(FixedTwoDecimals(std::numeric_limits<float>::quiet_NaN()), "nan");
}

// The widths fit percent * 13 / 100 cut down to a whole number: 8 gives 1.04 and so 1, 99 gives
// 12.87 and so 12. Nothing stops at 100, as 108 gives 14.
TEST(PercentIcon, BarWidth) {
  struct Case {
    std::int32_t percent, width;
  } cases[] = {{0, 0}, {1, 0}, {7, 0}, {8, 1}, {15, 1}, {16, 2}, {50, 6}, {99, 12}, {100, 13}, {107, 13},
               {108, 14}, {200, 26}};
  for (const auto& c : cases) EXPECT_EQ(PercentBarWidth(c.percent), c.width) << c.percent;
}

TEST_F(Progress, TextsOfTheReport) {
  struct Case {
    // Chooses the disk or memory mark in the line. The bar names the file only when this is true
    // and the name is not empty.
    bool toFile;
    const char* name;
    bool resume;
    // A total of -1 is an unknown size: the line then leaves out the total, and the bar has no
    // percent.
    std::int64_t position, total, bytes;
    const char* line;
    const char* bar;
  } cases[] = {
      {true, "a.rar", 1, 1572864, 734003200, 126413,
       "Скачиваю, 1.50Mb из 700.00Mb готово (докачка) (123.45kb/s) (-->disk)", "Скачиваю файл a.rar ... 0% готово"},
      {false, "a.rar", 0, 12288, -1, 0, "Скачиваю, 12.00kb готово (0.00kb/s) (-->memory)", "Скачиваю... "},
      {true, "a.rar", 0, 12288, -1, 0, "Скачиваю, 12.00kb готово (0.00kb/s) (-->disk)", "Скачиваю файл a.rar ... "},
      {true, "", 0, 500, 1000, 0, "Скачиваю, 0.49kb из 0.98kb готово (0.00kb/s) (-->disk)", "Скачиваю... 50% готово"},
      {false, "a.rar", 1, 2048, 4096, 2048, "Скачиваю, 2.00kb из 4.00kb готово (докачка) (2.00kb/s) (-->memory)",
       "Скачиваю... 50% готово"},
  };
  for (const auto& c : cases) {
    ProgressState s;
    s.fileName = c.name;
    s.resumed = c.resume;
    s.toFile = c.toFile;
    s.position = c.position;
    s.total = c.total;
    s.bytesThisCall = c.bytes;
    // One second lies between this and the 101 passed below, so the speed is simply bytes / 1024:
    // 126413 gives 123.4502, printed as 123.45.
    s.speedStart = 100;
    const ProgressView v = BuildProgressView(s, 101);
    EXPECT_EQ(v.statusLine, c.line);
    EXPECT_EQ(v.statusBar, c.bar);
  }
}

// One state runs through all steps, because a move depends on the percent shown before. With a
// total of 1000, 9 bytes are 0.9 percent and count as 0, so nothing moves until 10. The very first
// report moves even at 0 percent.
TEST_F(Progress, SizedDownloadMovesOnlyWhenTheWholePercentGrows) {
  ProgressState s;
  s.toFile = true;
  s.total = 1000;
  struct Step {
    std::int64_t position;
    bool moves;
    std::int32_t percent;
  } steps[] = {{0, true, 0}, {9, false, 0}, {10, true, 1}, {19, false, 1}, {500, true, 50}, {500, false, 50},
               {1000, true, 100}, {1500, true, 150}};
  for (const auto& st : steps) {
    s.position = st.position;
    const ProgressView v = BuildProgressView(s, 0);
    EXPECT_EQ(s.percent, st.percent) << st.position;
    EXPECT_EQ(v.setBarPosition, st.moves) << st.position;
    EXPECT_EQ(v.writeStatusBar, st.moves) << st.position;
    EXPECT_EQ(v.replaceTrayIcon, st.moves) << st.position;
    EXPECT_EQ(s.lastPercentShown, st.percent);
  }
  // Above 100 the percent goes into the text as it is.
  EXPECT_EQ(BuildProgressView(s, 0).statusBar, "Скачиваю... 150% готово");
}

// The percent is cut down, never rounded up, and must be exact. Dividing first in floating point
// would fail: 0.29 * 100 comes out just below 29 and would be cut to 28. For INT64_MAX bytes a
// plain position * 100 would overflow, and the result is held at INT32_MAX.
TEST_F(Progress, PercentOfExactAndExtremeShares) {
  struct Case {
    std::int64_t position, total;
    std::int32_t percent;
  } cases[] = {{379, 1000, 37},  // a resumed download with 37.9 percent present
               {29, 100, 29},    {57, 100, 57}, {1, 3, 33}, {2, 3, 66},
               {std::int64_t(1) << 40, (std::int64_t(1) << 40) + 1, 99},
               {INT64_MAX, 1, INT32_MAX}};
  for (const auto& c : cases) {
    ProgressState s;
    s.toFile = true;
    s.position = c.position;
    s.total = c.total;
    const ProgressView v = BuildProgressView(s, 0);
    EXPECT_EQ(s.percent, c.percent) << c.position << "/" << c.total;
    EXPECT_TRUE(v.setBarPosition);  // the first sized report always shows what is there
  }
}

// The total keeps its default, which counts as unknown. The repeated 100 shows that the text is
// written even when no byte was added.
TEST_F(Progress, UnsizedDownloadRewritesTheBarTextEveryBlockAndNothingElse) {
  ProgressState s;
  s.toFile = true;
  s.fileName = "a.rar";
  for (std::int64_t position : {0, 100, 100, 1 << 20}) {
    s.position = position;
    const ProgressView v = BuildProgressView(s, 0);
    EXPECT_TRUE(v.writeStatusBar);
    EXPECT_FALSE(v.setBarPosition);
    EXPECT_FALSE(v.replaceTrayIcon);
    EXPECT_EQ(v.statusBar, "Скачиваю файл a.rar ... ");
    EXPECT_EQ(s.percent, 0);
    EXPECT_EQ(s.lastPercentShown, 0);
  }
}

TEST_F(Progress, MemoryTransferNeverReplacesTheTrayIcon) {
  ProgressState s;
  s.total = 100;
  for (std::int64_t position : {0, 1, 50, 100, 180}) {
    s.position = position;
    const ProgressView v = BuildProgressView(s, 0);
    EXPECT_TRUE(v.setBarPosition) << position;
    EXPECT_FALSE(v.replaceTrayIcon) << position;
  }
  // The first loop brought the old state to 180 percent, so a fresh one is needed for these
  // positions to count as growth again.
  s = ProgressState();
  s.total = 100;
  for (std::int64_t position : {0, 1, 50, 100, 180}) {
    s.position = position;
    ProgressReport(s);
  }
  EXPECT_TRUE(g_shellCalls.empty());
}

// The speed is bytesThisCall / 1024 / (now - speedStart). When no second has passed there is
// nothing to divide by, and the last speed kept in the state is shown, 0.00 at the start. The
// final step gives 3072000 / 1024 / 3 = 1000.00.
TEST_F(Progress, SpeedIsKeptWithinTheFirstSecond) {
  ProgressState s;
  s.speedStart = 1000;
  s.bytesThisCall = 50000;
  struct Step {
    std::int64_t now, bytes;
    const char* speed;
  } steps[] = {{1000, 50000, "(0.00kb/s)"},    // same second as the header
               {1002, 4096, "(2.00kb/s)"},     // 4096 bytes / 1024 / 2 s
               {1000, 999999, "(2.00kb/s)"},   // the clock went back: kept
               {1003, 3072000, "(1000.00kb/s)"}};
  for (const auto& st : steps) {
    s.bytesThisCall = st.bytes;
    const ProgressView v = BuildProgressView(s, st.now);
    EXPECT_NE(v.statusLine.find(st.speed), std::string::npos) << v.statusLine;
  }
}

TEST_F(Progress, ReportHandsTheStatusLineToTheHostEveryBlock) {
  g.SetStatus = &RecordStatus;
  ProgressState s;
  s.total = 4096;
  s.speedStart = 0;  // long ago: the speed is computed
  for (std::int64_t position : {1024, 1024, 4096}) {
    s.position = s.bytesThisCall = position;
    ProgressReport(s);
  }
  ASSERT_EQ(g_statusTexts.size(), 3u);
  // Only the beginning is compared, since the speed after the bracket depends on the real clock.
  EXPECT_EQ(g_statusTexts[0].rfind("Скачиваю, 1.00kb из 4.00kb готово (", 0), 0u) << g_statusTexts[0];
  EXPECT_EQ(g_statusTexts[2].rfind("Скачиваю, 4.00kb из 4.00kb готово (", 0), 0u) << g_statusTexts[2];
  g.SetStatus = nullptr;
  ProgressReport(s);  // a host without the service: nothing is called
  EXPECT_EQ(g_statusTexts.size(), 3u);
}

TEST_F(Progress, FileTransferAsksTheShellOncePerPercentStep) {
  // Just the address matters: it stands for a window that is present.
  int tray = 0;
  g.HostTrayWindow = &tray;
  ProgressState s;
  s.toFile = true;
  s.total = 200;
  // Of a total of 200, 1 and 3 bytes are 0.5 and 1.5 percent, cut down to the 0 and 1 already
  // shown, so they cause no call.
  for (std::int64_t position : {0, 1, 2, 3, 200, 400}) {
    s.position = position;
    ProgressReport(s);
  }
  // 0, 1 (at 2 bytes), 100, 200 percent.
  ASSERT_EQ(g_shellCalls.size(), 4u);
  for (const auto& c : g_shellCalls) {
    EXPECT_EQ(c.message, plat::kNotifyModify);
    EXPECT_EQ(c.record.size, 504u);
    EXPECT_EQ(c.record.id, 0u);
    EXPECT_EQ(c.record.tip[0], '\0');
  }
}

TEST_F(Progress, WithoutTheHostsTrayWindowNoPictureIsMade) {
  ProgressState s;
  s.toFile = true;
  s.total = 200;
  // These positions are 0, 1 and 100 percent, which do reach the shell once a tray window is set.
  for (std::int64_t position : {0, 2, 200}) {
    s.position = position;
    ProgressReport(s);
  }
  EXPECT_TRUE(g_shellCalls.empty());
  EXPECT_EQ(s.lastPercentShown, 100);  // the bars still move
}

// The shell finds an icon by its window and identifier together, so the deletion has to name the
// identifier 0 that the modify calls use.
TEST_F(Progress, DeleteHostTrayIconNamesTheTrayWindowAndIdentifierZero) {
  int tray = 0;
  g.HostTrayWindow = &tray;
  DeleteHostTrayIcon();
  ASSERT_EQ(g_shellCalls.size(), 1u);
  EXPECT_EQ(g_shellCalls[0].message, plat::kNotifyDelete);
  EXPECT_EQ(g_shellCalls[0].record.window, &tray);
  EXPECT_EQ(g_shellCalls[0].record.id, 0u);
  EXPECT_EQ(g_shellCalls[0].record.size, 504u);
}

TEST_F(Progress, YieldToHostTurnsTheHostsAnswerIntoAStopFlag) {
  EXPECT_FALSE(YieldToHost());  // no ProgStatus service: go on
  g.ProgStatus = &AnswerProgStatus;
  // Zero alone means stop; a negative answer lets the transfer go on.
  struct Case {
    std::int32_t answer;
    bool stop;
  } cases[] = {{0, true}, {1, false}, {5, false}, {-1, false}};
  for (const auto& c : cases) {
    g_progAnswer = c.answer;
    EXPECT_EQ(YieldToHost(), c.stop) << c.answer;
  }
}
