// The process runner: its command lines, the shell's execute service as the fallback, and real
// starts of a small probe script that writes its arguments into its current folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/process.h"
#include "platform/system.h"
#include "support/process_runner.h"
#include "tests/support/scratch_dir.h"

namespace {

TEST(ProcessRunner, CommandLines) {
  struct Case {
    const char *program, *parameters, *line;
  } cases[] = {
      {"C:\\host\\fwlrs.cmd", "\"C:\\host\\Fetchwell.exe\" 1234", "\"C:\\host\\fwlrs.cmd\" \"C:\\host\\Fetchwell.exe\" 1234"},
      // Already quoted: not quoted a second time.
      {"\"C:\\Program Files\\x.exe\"", "-a", "\"C:\\Program Files\\x.exe\" -a"},
      // No parameters: no trailing blank.
      {"C:\\host\\fwlrs.cmd", "", "\"C:\\host\\fwlrs.cmd\""},
      {"\"C:\\x.exe\"", "", "\"C:\\x.exe\""},
      {"a b.cmd", " ", "\"a b.cmd\"  "},
  };
  for (const auto& c : cases) EXPECT_EQ(ProgramCommandLine(c.program, c.parameters), c.line) << c.program;
}

struct Calls {
  std::vector<std::string> seen;
  bool start = false, shell = false;
} C;
bool RecordStart(const std::string& line, const std::string& dir) {
  C.seen.push_back("start [" + line + "] in [" + dir + "]");
  return C.start;
}
bool RecordShell(const std::string& file, const std::string& params, const std::string& dir) {
  C.seen.push_back("shell [" + file + "] [" + params + "] in [" + dir + "]");
  return C.shell;
}

class RunnerHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    C = Calls();
    hooks_.startCommandLine = &RecordStart;
    hooks_.shellStart = &RecordShell;
    plat::SetProcessHooks(&hooks_);
  }
  void TearDown() override { plat::SetProcessHooks(nullptr); }
  plat::ProcessHooks hooks_;
};

TEST_F(RunnerHooks, ShellExecuteIsTheFallbackWithTheProgramsFolder) {
  C.start = true;
  EXPECT_TRUE(StartProgram("C:\\h\\fwlrs.cmd", "x", "C:\\h\\"));
  EXPECT_EQ(C.seen, std::vector<std::string>{"start [\"C:\\h\\fwlrs.cmd\" x] in [C:\\h\\]"});

  C = Calls();
  C.shell = true;
  EXPECT_TRUE(StartProgram("C:\\h\\missing.exe", "", ""));
  EXPECT_EQ(C.seen, (std::vector<std::string>{"start [\"C:\\h\\missing.exe\"] in []",
                                              "shell [C:\\h\\missing.exe] [] in [C:\\h\\]"}));

  // A working folder of the caller's is kept; both failing gives 0.
  C = Calls();
  EXPECT_FALSE(StartProgram("\"C:\\h\\missing.exe\"", "-q", "D:\\w"));
  EXPECT_EQ(C.seen, (std::vector<std::string>{"start [\"C:\\h\\missing.exe\" -q] in [D:\\w]",
                                              "shell [\"C:\\h\\missing.exe\"] [-q] in [D:\\w]"}));
}

// The probe writes its arguments into the file "out" of its current folder.
#if defined(_WIN32)
const char* const kProbeName = "probe.cmd";
const char* const kProbe = "@echo %*>out\r\n";
// The command interpreter hands %* on as it stood on the command line.
const char* const kProbeOut = "\"a b\" \"c&d\"\r\n";
#else
const char* const kProbeName = "probe.sh";
const char* const kProbe = "#!/bin/sh\nprintf '[%s]' \"$@\" > out\n";
const char* const kProbeOut = "[a b][c&d]";
#endif

std::string WaitForFile(const std::string& path) {
  for (int i = 0; i < 200 && plat::PathFileSize(path) <= 0; ++i) plat::SleepMs(50);
  plat::SleepMs(50);
  return scratch::Bytes(path);
}

TEST(ProcessRunnerReal, StartsAScriptInTheWorkingFolderWithoutWaiting) {
  const std::string dir = scratch::FreshDir("runner");
  const std::string probe = dir + kProbeName;
  scratch::Put(probe, kProbe);
  std::filesystem::permissions(probe, std::filesystem::perms::owner_all);
  std::filesystem::create_directory(dir + "work");
  EXPECT_TRUE(StartProgram(probe, "\"a b\" \"c&d\"", dir + "work"));
  EXPECT_EQ(WaitForFile(dir + "work/out"), kProbeOut);
  // Already in quotes, and no parameters.
  std::filesystem::create_directory(dir + "work2");
  EXPECT_TRUE(StartProgram("\"" + probe + "\"", "", dir + "work2"));
  EXPECT_NE(WaitForFile(dir + "work2/out"), scratch::kNoFile);
}

TEST(ProcessRunnerReal, MissingProgramGivesZero) {
  const std::string dir = scratch::FreshDir("runner");
  EXPECT_FALSE(StartProgram(dir + "missing.exe", "", ""));
  EXPECT_FALSE(StartProgram(dir + "missing.cmd", "a", dir));
}

}  // namespace
