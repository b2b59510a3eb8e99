// The host's scheduler entry and the host restart, against a host folder written for each case:
// the settings file before, the check's answer, and the files after the library's unload.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "core/globals.h"
#include "hostenv/scheduler.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/testing.h"
#include "platform/ui.h"
#include "plugin/lifecycle.h"
#include "support/crc32.h"
#include "support/ini.h"
#include "tests/support/scratch_dir.h"

namespace {

std::vector<std::string> g_log;
std::int32_t QOR_API CaptureLog(const char* text) {
  g_log.push_back(text);
  return 0;
}

// The action's text behind the host folder, as the host stores it: the script's name closes the
// quoted path, the macro has quotes of its own, and the last quote closes the pair that the
// value opens with.
constexpr char kActionTail[] = R"(getdir.cmd" "%saveto%"|3|1")";
static_assert(sizeof kActionTail - 1 == 27, "the tail behind the host folder is 27 characters");

// The two scripts, spelled out here on their own so that a change of the plugin's texts shows.
const std::string kFolderScript = "@chcp 1251\r\n@echo %1>output_dir\r\n";
const std::string kRestartScript =
    "@echo Restarting FWL ...\r\n"
    ":_begin\r\n"
    "@for /F \"usebackq tokens=2\" %%a in (`\"tasklist|find /i \"%2\"\"`) do @if %%a==%2 (ping -n 1 127.0.0.1|find "
    "/i \"#\"&goto _begin)\r\n"
    "@start \"\" %1\r\n";

class Scheduler : public ::testing::Test {
 protected:
  void SetUp() override {
    SetGlobalsAtLoad();
    g_log.clear();
    dir_ = scratch::FreshDir("sched");
    Use(dir_);
  }
  void TearDown() override { IniClose(); }
  void Use(const std::string& dir) {
    g.HostDir = dir;
    g.HostProgramName = "Fetchwell";
    g.AddLog = &CaptureLog;
  }
  std::string Settings() const { return g.HostDir + "Fetchwell.ini"; }
  // The plugin's action parameter for this host folder.
  std::string Action() const { return "\"\"" + g.HostDir + kActionTail; }
  // Keys as the INI library writes them back. The eight keys of the plugin's entry n as the unload writes them.
  std::string Entry(int n, const std::string& active = "1") const {
    std::string p = "item" + std::to_string(n);
    return p + "_active = " + active + "\r\n" + p + "_day = 0\r\n" + p + "_event = 1\r\n" + p + "_time = 0\r\n" + p +
           "_eventparam = \r\n" + p + "_action = 0\r\n" + p + "_actparam = " + Action() + "\r\n" + p + "_onetime = 0\r\n";
  }
  std::string UserEntry(int n, const std::string& active) const {
    std::string p = "item" + std::to_string(n);
    return p + "_active = " + active + "\r\n" + p + "_day = 2\r\n" + p + "_event = 0\r\n" + p + "_action = 3\r\n" + p +
           "_actparam = notepad.exe\r\n";
  }
  std::string dir_;
};

TEST(Crc32, StandardValuesAndTheFolderScript) {
  EXPECT_EQ(Crc32(0, "123456789"), 0xCBF43926u);
  EXPECT_EQ(Crc32(Crc32(0, "1234"), "56789"), 0xCBF43926u);
  EXPECT_EQ(Crc32(0, ""), 0u);
  EXPECT_EQ(Crc32(0, kFolderScript), 0x109DD13Bu);
  EXPECT_EQ(std::string(kFolderScriptText), kFolderScript);
  EXPECT_EQ(std::string(kRestartScriptText), kRestartScript);
}

TEST_F(Scheduler, FileChecksumOfMissingAndPresentFiles) {
  EXPECT_EQ(FileCrc32(dir_ + "none"), 0u);
  // Longer than one read of the checksum's loop.
  std::string big(10000, 'x');
  big += kFolderScript;
  scratch::Put(dir_ + "big", big);
  EXPECT_EQ(FileCrc32(dir_ + "big"), Crc32(0, big));
}

// Each case: the settings file and getdir.cmd before (kNoFile: none), the check's answer, and
// both files after the unload that follows (the restart's unload when the answer is not 0, an
// ordinary unload after PlgInit has returned otherwise).
TEST_F(Scheduler, EntryCheckAndUnloadTable) {
  const std::string none = scratch::kNoFile;
  const std::string oldScript = "@echo %1>output_dir\r\n";
  struct Case {
    const char* name;
    std::string before, scriptBefore;
    std::int32_t slot;
    std::string after, scriptAfter;
  };
  const std::string main1 = "[main]\r\nUseSheled = 1\r\n", main0 = "[main]\r\nUseSheled = 0\r\n";
  const std::string users = UserEntry(0, "1") + UserEntry(1, "1");
  // The same action in other letters' case, typed here rather than made by the plugin's own
  // upper-casing, which the comparison itself relies on.
  std::string upper = Entry(2);
  upper.replace(upper.find(Action()), Action().size(),
                "\"\"" + g.HostDir + R"(GetDir.CMD" "%SaveTo%"|3|1")");
  // One character short of the plugin's action (no closing quote): another program's entry.
  std::string cut = Entry(0);
  cut.replace(cut.find(Action()), Action().size(), Action().substr(0, Action().size() - 1));
  std::string day1 = Entry(0);
  day1.replace(day1.find("item0_day = 0"), 13, "item0_day = 1");
  std::vector<Case> cases = {
      {"entry in place, script missing", main1 + "[Schedule]\r\n" + users + Entry(2), none, 0,
       main1 + "[Schedule]\r\n" + users + Entry(2), kFolderScript},
      {"entry in place, script differs", main1 + "[Schedule]\r\n" + Entry(0), oldScript, 0,
       main1 + "[Schedule]\r\n" + Entry(0), kFolderScript},
      {"entry inactive", main1 + "[Schedule]\r\n" + users + Entry(2, "0"), none, 3,
       main1 + "[Schedule]\r\n" + users + Entry(2), kFolderScript},
      {"scheduler off, no entry", main0 + "[Schedule]\r\n" + users, oldScript, 3,
       main1 + "[Schedule]\r\n" + UserEntry(0, "0") + UserEntry(1, "0") + Entry(2), kFolderScript},
      // In a switched-off scheduler the script is not looked at before the restart.
      {"scheduler off, entry active", main0 + "[Schedule]\r\n" + Entry(0) + UserEntry(1, "1"), oldScript, 1,
       main1 + "[Schedule]\r\n" + Entry(0) + UserEntry(1, "0"), kFolderScript},
      {"scheduler setting missing", "[Schedule]\r\n" + Entry(0), none, 1,
       "[Schedule]\r\n" + Entry(0) + "[main]\r\nUseSheled = 1\r\n", kFolderScript},
      {"action in another letter case", main1 + "[Schedule]\r\n" + users + upper, none, 0,
       main1 + "[Schedule]\r\n" + users + upper, kFolderScript},
      {"entry on day 1 passed over", main1 + "[Schedule]\r\n" + day1, none, 2,
       main1 + "[Schedule]\r\n" + day1 + Entry(1), kFolderScript},
      {"action without its closing quote passed over", main1 + "[Schedule]\r\n" + cut, none, 2,
       main1 + "[Schedule]\r\n" + cut + Entry(1), kFolderScript},
      {"no group Schedule", main1, none, 1, main1 + "[Schedule]\r\n" + Entry(0), kFolderScript},
      // Only "1" counts as on, so any other value is replaced, or every start would restart.
      {"scheduler value neither 0 nor 1", "[main]\r\nUseSheled = 2\r\n[Schedule]\r\n" + Entry(0), none, 1,
       main1 + "[Schedule]\r\n" + Entry(0), kFolderScript},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(Settings());
    std::filesystem::remove(dir_ + "getdir.cmd");
    g_log.clear();
    scratch::Put(Settings(), c.before);
    if (c.scriptBefore != none) scratch::Put(dir_ + "getdir.cmd", c.scriptBefore);
    g.AutoConfigArmed = 1;
    g.SchedulerSlot = CheckSchedulerEntry();
    EXPECT_EQ(g.SchedulerSlot, c.slot);
    // PlgInit clears the flag when it returns; it stays set only when the process ends inside it.
    if (g.SchedulerSlot == 0) g.AutoConfigArmed = 0;
    OnLibraryUnload();
    EXPECT_EQ(scratch::Bytes(Settings()), c.after);
    EXPECT_EQ(scratch::Bytes(dir_ + "getdir.cmd"), c.scriptAfter);
    EXPECT_TRUE(g_log.empty()) << g_log.front();
    // The host's next start finds the entry in place.
    EXPECT_EQ(CheckSchedulerEntry(), 0);
  }
}

// A settings file as the host itself writes it (no blanks around "="), with two entries of the
// user's and, as entry 2, the plugin's entry typed in from the host's form of it, active, in a
// scheduler that is on: the check finds it, so there is nothing to restart. Only the missing
// getdir.cmd is written; the settings file stays as it was, byte for byte.
TEST_F(Scheduler, EntryTheHostAlreadyHoldsIsFoundAndLeftAlone) {
  std::string fixture;
  ASSERT_TRUE(plat::ReadWholeFile(QOR_TESTS_DIR "/scheduler/entry_in_place.ini", fixture));
  const std::string placeholder = "${HOSTDIR}";
  const std::size_t at = fixture.find(placeholder);
  ASSERT_NE(at, std::string::npos);
  const std::string settings = fixture.replace(at, placeholder.size(), dir_);
  ASSERT_NE(settings.find("item2_actparam=" + Action() + "\r\n"), std::string::npos);
  scratch::Put(Settings(), settings);

  g.AutoConfigArmed = 1;
  g.SchedulerSlot = CheckSchedulerEntry();
  EXPECT_EQ(g.SchedulerSlot, 0);
  g.AutoConfigArmed = 0;  // PlgInit returns, so the host's later unload is an ordinary one
  OnLibraryUnload();
  EXPECT_EQ(scratch::Bytes(Settings()), settings);
  EXPECT_EQ(scratch::Bytes(dir_ + "getdir.cmd"), kFolderScript);
  EXPECT_TRUE(g_log.empty()) << g_log.front();
}

TEST_F(Scheduler, MissingSettingsFileIsReportedAndNothingIsCreated) {
  const std::string line = "Error! Can't open " + dir_ + "Fetchwell.ini for config scheduler!";
  EXPECT_EQ(CheckSchedulerEntry(), 0);
  EXPECT_EQ(g_log, std::vector<std::string>{line});
  g.AutoConfigArmed = 1;
  g.SchedulerSlot = 1;
  OnLibraryUnload();
  EXPECT_EQ(g_log, (std::vector<std::string>{line, line}));
  EXPECT_FALSE(scratch::Exists(Settings()));
  EXPECT_FALSE(scratch::Exists(dir_ + "getdir.cmd"));
}

// The library's unload, whether the process lives on (FreeLibrary) or is ending (ExitProcess,
// as in the restart). In both the files reach the disk: the scheduler entry with getdir.cmd
// when the restart armed it, and a document a caller left open. (No transfer leaves a file or a
// block behind its call, so there is none of those for the unload to close.)
TEST_F(Scheduler, UnloadWritesTheFilesWhetherTheLibraryOrTheProcessGoes) {
  const std::string before = "[main]\r\nUseSheled = 1\r\n[Schedule]\r\n" + UserEntry(0, "1");
  for (bool processEnding : {false, true}) {
    for (bool armed : {false, true}) {
      SCOPED_TRACE(std::string(processEnding ? "process ending" : "library released") +
                   (armed ? ", entry armed" : ", nothing armed"));
      SetGlobalsAtLoad();
      Use(dir_);
      for (const char* name : {"Fetchwell.ini", "getdir.cmd", "left.ini"})
        std::filesystem::remove(dir_ + name);
      scratch::Put(Settings(), before);
      scratch::Put(dir_ + "left.ini", "");
      ASSERT_TRUE(IniOpen(dir_ + "left.ini"));
      IniSelectGroup("kept");
      IniWriteText("key", "value");
      g.AutoConfigArmed = armed ? 1 : 0;
      g.SchedulerSlot = 2;

      OnProcessDetach(processEnding);
      EXPECT_EQ(scratch::Bytes(Settings()), armed ? before + Entry(1) : before);
      EXPECT_EQ(scratch::Bytes(dir_ + "getdir.cmd"), armed ? kFolderScript : scratch::kNoFile);
      EXPECT_EQ(scratch::Bytes(dir_ + "left.ini"), "[kept]\r\nkey = value\r\n");
      EXPECT_TRUE(g_log.empty()) << g_log.front();
    }
  }
}

// ---- the restart ----

struct Restart {
  std::vector<std::string> events;
  std::string commandLine, workDir;
  bool startAnswer = true, shellAnswer = false;
} R;

bool HookStart(const std::string& line, const std::string& dir) {
  R.events.push_back("start");
  R.commandLine = line;
  R.workDir = dir;
  return R.startAnswer;
}
bool HookShell(const std::string&, const std::string&, const std::string&) {
  R.events.push_back("shell");
  return R.shellAnswer;
}
void HookEnd(std::uint32_t code) { R.events.push_back("end " + std::to_string(code)); }
bool HookIcon(std::uint32_t message, const plat::NotifyIconRecord& record) {
  R.events.push_back("icon " + std::to_string(message) + " id " + std::to_string(record.id));
  return true;
}

// The line that tells the user the host is about to be set up and restarted; it is logged
// only when the restart goes ahead, never before a refusal.
const char kAnnouncement[] =
    "Сейчас планировщик FWL будет настроен на корректное получение папок для сохранения, после чего программа "
    "будет автоматически перезапущена.";

class HostRestart : public Scheduler {
 protected:
  void SetUp() override {
    Scheduler::SetUp();
    R = Restart();
    hooks_.startCommandLine = &HookStart;
    hooks_.shellStart = &HookShell;
    hooks_.endProcess = &HookEnd;
    plat::SetProcessHooks(&hooks_);
    plat::Faults().notifyIcon.store(&HookIcon);
  }
  void TearDown() override {
    plat::SetProcessHooks(nullptr);
    plat::Faults().notifyIcon.store(nullptr);
    Scheduler::TearDown();
  }
  plat::ProcessHooks hooks_;
};

TEST_F(HostRestart, WritesAndStartsTheScriptRemovesTheIconAndEndsTheProcess) {
  scratch::Put(Settings(), "[main]\r\nUseSheled = 1\r\n");
  RestartHost();
  EXPECT_EQ(scratch::Bytes(dir_ + "fwlrs.cmd"), kRestartScript);
  EXPECT_EQ(R.commandLine, "\"" + dir_ + "fwlrs.cmd\" \"" + dir_ + "Fetchwell.exe\" " + std::to_string(plat::ProcessId()));
  EXPECT_EQ(R.workDir, dir_);
  EXPECT_EQ(R.events, (std::vector<std::string>{"start", "icon 2 id 0", "end 0"}));
  EXPECT_EQ(g_log, std::vector<std::string>{kAnnouncement});
}

TEST_F(HostRestart, ScriptThatCannotBeStartedOrWrittenLeavesTheHostRunning) {
  scratch::Put(Settings(), "[main]\r\nUseSheled = 1\r\n");
  R.startAnswer = false;
  RestartHost();
  EXPECT_EQ(R.events, (std::vector<std::string>{"start", "shell"}));
  EXPECT_EQ(g_log, (std::vector<std::string>{kAnnouncement, "Error! Can't start " + dir_ +
                                                                 "fwlrs.cmd, the program is not restarted!"}));

  // The shell's execute service as the fallback is enough.
  R = Restart();
  R.startAnswer = false;
  R.shellAnswer = true;
  RestartHost();
  EXPECT_EQ(R.events, (std::vector<std::string>{"start", "shell", "icon 2 id 0", "end 0"}));

  // A folder where the script should be.
  R = Restart();
  g_log.clear();
  std::filesystem::remove(dir_ + "fwlrs.cmd");
  std::filesystem::create_directory(dir_ + "fwlrs.cmd");
  RestartHost();
  EXPECT_TRUE(R.events.empty());
  EXPECT_EQ(g_log, std::vector<std::string>{"Error! Can't write " + dir_ + "fwlrs.cmd, the program is not restarted!"});
}

TEST_F(HostRestart, SettingsFileThatCannotBeWrittenWouldRestartForeverSoNoRestart) {
  // Gone since the check (or never writable): the entry could not be stored at unload.
  RestartHost();
  EXPECT_TRUE(R.events.empty());
  EXPECT_FALSE(scratch::Exists(dir_ + "fwlrs.cmd"));
  EXPECT_EQ(g_log, std::vector<std::string>{"Error! Can't write " + dir_ +
                                            "Fetchwell.ini for config scheduler, the program is not restarted!"});
}

// Host folders with characters that mean something to the command interpreter or the host. The
// scripts carry the folder only inside double quotes; what quotes cannot protect is refused.
TEST_F(HostRestart, UnsafeHostFolderTable) {
  struct Case {
    std::string folder;  // a folder name inside the scratch folder
    bool restarts;
  } cases[] = {
      {"with blanks", true},
      {"R&D", true},
      {"a^b", true},
      {"Tools (x86)", true},
      {"\xCF\xE0\xEF\xEA\xE0", true},  // "Папка" in Windows-1251
      {"a;b,c=d", true},
      {"100%", false},
      {"%PATH%", false},
      {"Fun!", false},
      {"a!b!c", false},
      {"say \"hi\"", false},
      {"a|b", false},
      {"line\r\nbreak", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    const std::string dir = dir_ + c.folder + "/";
    Use(dir);
    R = Restart();
    g_log.clear();
    if (c.restarts) {
      ASSERT_TRUE(std::filesystem::create_directory(dir));
      scratch::Put(Settings(), "[main]\r\nUseSheled = 1\r\n");
    }
    RestartHost();
    if (c.restarts) {
      EXPECT_EQ(g_log, std::vector<std::string>{kAnnouncement});
      EXPECT_EQ(R.events, (std::vector<std::string>{"start", "icon 2 id 0", "end 0"}));
      // The folder reaches the command line as it is, inside double quotes.
      EXPECT_EQ(R.commandLine, "\"" + dir + "fwlrs.cmd\" \"" + dir + "Fetchwell.exe\" " + std::to_string(plat::ProcessId()));
      EXPECT_EQ(scratch::Bytes(dir + "fwlrs.cmd"), kRestartScript);
    } else {
      EXPECT_TRUE(R.events.empty());
      EXPECT_EQ(g_log, std::vector<std::string>{
                           "Error! The scheduler is not configured and the program is not restarted: the path " + dir +
                           "Fetchwell.exe holds a character that the restart script cannot pass on safely (\" % ! | "
                           "or a control character)."});
    }
  }
}

}  // namespace
