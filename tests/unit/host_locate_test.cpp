// The host's program name from its executable path.
#include <gtest/gtest.h>

#include <string>

#include "hostenv/host_locate.h"

TEST(HostLocate, ProgramNameFromPath) {
  struct Case {
    const char* path;
    const char* want;
  } cases[] = {
      {"C:\\Program Files\\Fetchwell\\Fetchwell.exe", "Fetchwell"},
      {"C:\\Tools\\My.Fetch.exe", "My.Fetch"},
      {"", "Fetchwell"},                             // unreadable path
      {"C:\\Program Files\\Fetchwell\\", "Fetchwell"},  // empty file part
      {"D:/apps/fetch.EXE", "fetch"},
      {"Fetchwell.exe", "Fetchwell"},                // no folder
      {"C:\\a.b\\Fetchwell", "Fetchwell"},           // the folder's dot is no extension
      {"C:\\x\\fetch.exe.exe", "fetch"},             // every occurrence goes
      {"C:\\x\\a.exeb.exe", "ab"},                   // ... wherever it stands
      {"C:\\x\\Fetch.Exe.exe", "Fetch.Exe"},         // ... in its own case only
      {"\"C:\\x\\Fetchwell.exe\" -min", "Fetchwell"},  // quoted
      {"C:\\x\\\xCA\xE0\xF7\xE0\xEB\xEA\xE0.exe", "\xCA\xE0\xF7\xE0\xEB\xEA\xE0"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgramNameFromPath(c.path), c.want) << c.path;
}
