// The guard at the library's boundary: what a body throws is logged and never leaves the call.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/globals.h"
#include "core/guard.h"

namespace {

// Calls Guarded with bodies that return or throw, while Record stands in for the host's log and
// collects the lines in g_lines. A returned value passes through; a thrown one becomes a single
// log line, and the log's answer becomes the result of the call. The fixture sets g.AddLog before
// each case and restores the globals after it.
std::vector<std::string> g_lines;
std::int32_t QOR_API Record(const char* text) {
  g_lines.push_back(text);
  // Differs from the 7 and 0 expected elsewhere, so it shows that the log's answer was passed on.
  return 41;
}

class GuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetGlobalsAtLoad();
    g.AddLog = &Record;
    g_lines.clear();
  }
  void TearDown() override { SetGlobalsAtLoad(); }
};

TEST_F(GuardTest, ABodyThatReturnsIsPassedThroughWithoutALine) {
  EXPECT_EQ(Guarded("PlgGetDirectLink", [] { return 7; }), 7);
  EXPECT_TRUE(g_lines.empty());
}

TEST_F(GuardTest, WhatABodyThrowsEndsTheCallWithTheAnswerToItsLogLine) {
  struct Case {
    // The lambdas in the rows name their return type, since a body that only throws would be
    // deduced as void and not fit this pointer.
    std::int32_t (*body)();
    const char* line;
  } cases[] = {
      {[]() -> std::int32_t { throw std::runtime_error("boom"); },
       "QOR: unexpected failure in PlgGetDirectLink: boom"},
      {[]() -> std::int32_t { throw std::bad_alloc(); },
       "QOR: unexpected failure in PlgGetDirectLink: std::bad_alloc"},
      {[]() -> std::int32_t { throw 3; }, "QOR: unexpected failure in PlgGetDirectLink: unknown exception"},
  };
  for (const auto& c : cases) {
    g_lines.clear();
    EXPECT_EQ(Guarded("PlgGetDirectLink", c.body), 41) << c.line;
    EXPECT_EQ(g_lines, std::vector<std::string>{c.line});
  }
}

TEST_F(GuardTest, ALongTextIsCutAndNoHostLogAnswersZero) {
  const std::string what(2000, 'x');
  EXPECT_EQ(Guarded("PlgInit", [&]() -> std::int32_t { throw std::runtime_error(what); }), 41);
  ASSERT_EQ(g_lines.size(), 1u);
  // The 2000 x alone exceed the limit; the tail is cut and the start survives.
  EXPECT_EQ(g_lines[0].size(), 511u);
  EXPECT_EQ(g_lines[0].rfind("QOR: unexpected failure in PlgInit: xxx", 0), 0u);

  g.AddLog = nullptr;
  EXPECT_EQ(Guarded("PlgInit", []() -> std::int32_t { throw std::runtime_error("x"); }), 0);
}

}  // namespace
