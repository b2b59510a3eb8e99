// File names from the service become names that stay inside the save folder.
#include <gtest/gtest.h>

#include <string>

#include "support/safe_name.h"

namespace {

TEST(SafeFileName, Table) {
  struct Case {
    std::string in;
    const char* want;
  } cases[] = {
      {"file.zip", "file.zip"},
      {"my file (1).tar.gz", "my file (1).tar.gz"},
      {"\xC0\xE1\xE2.rar", "\xC0\xE1\xE2.rar"},  // Cyrillic stays
      {"", ""},                                  // no name known: the caller picks one
      {"../../evil.exe", ".._.._evil.exe"},
      {"..\\..\\evil.exe", ".._.._evil.exe"},
      {"/etc/passwd", "_etc_passwd"},
      {"C:\\Windows\\win.ini", "C__Windows_win.ini"},
      {"c:evil.txt", "c_evil.txt"},
      {"file.txt:stream", "file.txt_stream"},
      {"\\\\server\\share\\x", "__server_share_x"},
      {"a<b>c\"d|e?f*g", "a_b_c_d_e_f_g"},
      {std::string("a\0b", 3), "a_b"},
      {"a\r\nb\tc\x1F\x7F", "a__b_c__"},
      {"..", "_"},
      {".", "_"},
      {" . . ", "_"},
      {"name.zip.", "name.zip"},
      {"name.zip . ", "name.zip"},
      {".hidden", ".hidden"},
      {"CON", "_CON"},
      {"con.txt", "_con.txt"},
      {"Nul.tar.gz", "_Nul.tar.gz"},
      {"aux .txt", "_aux .txt"},
      {"PRN.", "_PRN"},
      {"COM1", "_COM1"},
      {"lpt9.log", "_lpt9.log"},
      {"CONIN$", "_CONIN$"},
      // Superscript one, two and three count as digits: Windows-1252 bytes and UTF-8 pairs.
      {"COM\xB9", "_COM\xB9"},
      {"com\xB2.txt", "_com\xB2.txt"},
      {"LPT\xB3" ".log", "_LPT\xB3.log"},
      {"COM\xC2\xB9", "_COM\xC2\xB9"},
      {"lpt\xC2\xB2 .txt", "_lpt\xC2\xB2 .txt"},
      {"COM\xB9\xB2", "COM\xB9\xB2"},
      {"COM\xC2", "COM\xC2"},
      {"COM\xB4", "COM\xB4"},
      {"AUX\xB9", "AUX\xB9"},
      {"COM0", "COM0"},
      {"COM10", "COM10"},
      {"LPT", "LPT"},
      {"CONSOLE.txt", "CONSOLE.txt"},
      {"xCON", "xCON"},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeFileName(c.in), c.want) << c.in;
}

TEST(SafeFileName, ASafeNameStaysAsItIs) {
  for (const char* in : {"../a.b", "CON", "x:y", "a. ", "..", "lpt1.txt", "ok.zip", "COM\xB9", "LPT\xC2\xB3"}) {
    const std::string once = SafeFileName(in);
    EXPECT_EQ(SafeFileName(once), once) << in;
  }
}

}  // namespace
