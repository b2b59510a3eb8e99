// The shared text helpers: searches, numbers, upper case, paths.
#include <gtest/gtest.h>

#include "support/text.h"

TEST(Text, ContainsIsExactAndNeverFindsAnEmptyNeedle) {
  EXPECT_TRUE(text::Contains("abcabc", "bc"));
  EXPECT_FALSE(text::Contains("abc", "x"));
  EXPECT_FALSE(text::Contains("abc", "B"));
  EXPECT_FALSE(text::Contains("abc", ""));
  // The length is given so that the string keeps its zero byte; the search has to go on past it.
  EXPECT_TRUE(text::Contains(std::string("a\0b", 3), "b"));
}

// Blanks, then one sign, then digits up to the first other character. The sign must touch its
// digits, so "- 5" is 0, and a number too long for 64 bits stops at INT64_MAX.
TEST(Text, LeadingNumber) {
  struct Case {
    const char* in;
    std::int64_t want;
  } cases[] = {{"  \t42abc", 42}, {"-17", -17}, {"+5", 5}, {"abc", 0}, {"", 0}, {"- 5", 0},
               {"00012", 12},     {" 3 4", 3}, {"99999999999999999999999", INT64_MAX}};
  for (const auto& c : cases) EXPECT_EQ(text::LeadingNumber(c.in), c.want) << c.in;
  EXPECT_EQ(text::LeadingNumber32("256"), 256);
  // Past the 32-bit limits a number is the limit, never what is left of it modulo 2^32.
  EXPECT_EQ(text::LeadingNumber32("4294967297"), 2147483647);
  EXPECT_EQ(text::LeadingNumber32("99999999999"), 2147483647);
  EXPECT_EQ(text::LeadingNumber32("2147483648"), 2147483647);
  // The lowest 32-bit value is written as a subtraction because 2147483648 does not fit an int
  // before the minus is applied.
  EXPECT_EQ(text::LeadingNumber32("-2147483649"), -2147483647 - 1);
  EXPECT_EQ(text::LeadingNumber32("-2147483648"), -2147483647 - 1);
}

TEST(Text, UpperCaseRuleCoversCyrillicOfCp1251Only) {
  EXPECT_EQ(text::Upper("abcXYZ-09"), "ABCXYZ-09");
  // "ё" (0xB8) is outside 0xE0-0xFF and stays; "я" (0xFF) becomes "Я" (0xDF).
  EXPECT_EQ(text::Upper("\xB8\xFF\xE0"), "\xB8\xDF\xC0");
  EXPECT_TRUE(text::EqualsIgnoreCase("http://Haulbay/\xE0", "HTTP://HAULBAY/\xC0"));
  EXPECT_FALSE(text::EqualsIgnoreCase("abc", "abc "));
}

// A quoted path ends at its closing quote, which drops the "-x" behind it. A dot in a folder name,
// as in "a.b", gives no extension.
TEST(Text, FilePartAndExtension) {
  EXPECT_EQ(text::FilePart("C:\\Program Files\\Fetchwell.exe"), "Fetchwell.exe");
  EXPECT_EQ(text::FilePart("/usr/lib/x/My.Fetch.exe"), "My.Fetch.exe");
  EXPECT_EQ(text::FilePart("\"Fetch.exe\" -x"), "Fetch.exe");
  EXPECT_EQ(text::FilePart("C:\\dir\\"), "");
  EXPECT_EQ(text::Extension("C:\\a.b\\name.tar.GZ"), "GZ");
  EXPECT_EQ(text::Extension("C:\\a.b\\name"), "");
}

TEST(Text, ReplaceAllAndDecimal) {
  EXPECT_EQ(text::ReplaceAll("a\r\nb\r\n\r\n", "\r\n", "\\n"), "a\\nb\\n\\n");
  EXPECT_EQ(text::Decimal(-42), "-42");
  EXPECT_EQ(text::Decimal(0), "0");
}

// The first comparison holds only if the compiler stores plain literals as Windows-1251. The last
// one takes bytes outside the run of letters 0xC0-0xFF through UTF-8 and back.
TEST(Text, RussianTextsAreWindows1251Bytes) {
  const std::string waiting = "Ожидание...";
  EXPECT_EQ(waiting, "\xCE\xE6\xE8\xE4\xE0\xED\xE8\xE5...");
  EXPECT_EQ(text::Cp1251ToUtf8(waiting), u8"\u041e\u0436\u0438\u0434\u0430\u043d\u0438\u0435...");
  EXPECT_EQ(text::Utf8ToCp1251(text::Cp1251ToUtf8("\xB8\xA8\xB9\x80")), "\xB8\xA8\xB9\x80");
}
