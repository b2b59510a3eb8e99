// File names from the service become names that stay inside the save folder.
#include <gtest/gtest.h>

#include <string>

#include "support/safe_name.h"

namespace {

// SafeFileName is run over a table of names: path separators, colons, wildcards and control
// characters each become one underscore, and dots and blanks at the end are dropped. A name of
// nothing but those becomes a single underscore, while an empty one stays empty. Reserved device
// names get an underscore in front, in any case and with any ending.
TEST(SafeFileName, Table) {
  struct Case {
    // A std::string, because the name with a zero byte inside needs its length of 3.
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
      {"COM0", "COM0"},
      {"COM10", "COM10"},
      {"LPT", "LPT"},
      {"CONSOLE.txt", "CONSOLE.txt"},
      {"xCON", "xCON"},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeFileName(c.in), c.want) << c.in;
}

// A second pass must change nothing: CON becomes _CON, which is no longer reserved.
TEST(SafeFileName, ASafeNameStaysAsItIs) {
  for (const char* in : {"../a.b", "CON", "x:y", "a. ", "..", "lpt1.txt", "ok.zip"}) {
    const std::string once = SafeFileName(in);
    EXPECT_EQ(SafeFileName(once), once) << in;
  }
}

}  // namespace
