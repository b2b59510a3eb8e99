// Host discovery in a real process: stand-in host plugins are loaded next to the test and
// QueryPluginState walks the process's module list, as it does inside the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hostenv/host_locate.h"
#include "platform/faults.h"
#include "platform/testing.h"
#include "platform/modules.h"
#include "core/globals.h"
#include "support/text.h"

namespace {

std::vector<std::string> g_console;
void CaptureConsole(const std::string& text) { g_console.push_back(text); }

// The folder separator of this platform, as the executable's own path writes it.
char Separator() {
  std::string exe = plat::ExecutablePath();
  std::size_t cut = exe.find_last_of("\\/");
  return cut == std::string::npos ? '/' : exe[cut];
}

// Path of a stand-in module: hostlocate/<folder>/<file> beside the test executable.
std::string ModulePath(const std::string& folder, const std::string& file) {
  std::string exe = plat::ExecutablePath();
  const char sep = Separator();
  return exe.substr(0, exe.find_last_of(sep) + 1) + "hostlocate" + sep + folder + sep + file;
}

struct Stand {
  const char* folder;
  const char* file;
};
const Stand kPlain{"a", "other.plg"};      // no PlgGetState
const Stand kFive{"b", "OTHER.PLG"};       // answers 5
const Stand kOne{"c", "one.plg"};          // answers 1
const Stand kZero{"c", "Zero.Plg"};        // answers 0
const Stand kNotPlug{"d.plg", "state.dll"}; // answers 5, but is no host plugin
const Stand kSelf{"self", "QORSELF.PLG"};  // answers 7

class HostLocate : public ::testing::Test {
 protected:
  void SetUp() override {
    g_console.clear();
    g.ConsoleLine = CaptureConsole;
  }
  void TearDown() override {
    for (auto it = loaded_.rbegin(); it != loaded_.rend(); ++it) plat::UnloadModule(it->second);
    loaded_.clear();
    plat::Faults().ownModulePath.store(nullptr);
    SetGlobalsAtLoad();
  }
  void Load(const Stand& s) {
    std::string path = ModulePath(s.folder, s.file);
    plat::ModuleHandle h = plat::LoadModule(path);
    ASSERT_NE(h, 0) << path;
    loaded_.emplace_back(path, h);
  }
  // Index of the console line that names this module with its handle; -1 when absent.
  long LineOf(const std::pair<std::string, plat::ModuleHandle>& m) const {
    const std::string want = text::Decimal(m.second) + " - " + m.first;
    for (std::size_t i = 0; i < g_console.size(); ++i)
      if (g_console[i] == want) return static_cast<long>(i);
    return -1;
  }
  std::vector<std::pair<std::string, plat::ModuleHandle>> loaded_;
};

TEST_F(HostLocate, AnswerOfTheHostPluginsInLoadOrder) {
  struct Case {
    const char* what;
    std::vector<Stand> load;
    const char* ownName;  // "" = the test executable itself
    std::int32_t want;
  } cases[] = {
      {"no module loaded", {}, "", 0},
      {"a .plg folder does not make a plugin", {kNotPlug}, "", 0},
      {"a plugin without the export", {kPlain}, "", 0},
      {"a plugin answering 5", {kFive}, "", 5},
      {"a plugin without the export keeps the answer", {kFive, kPlain}, "", 5},
      {"... whichever comes first", {kPlain, kFive}, "", 5},
      {"the later plugin's answer wins", {kOne, kZero}, "", 0},
      {"... in the other order too", {kZero, kOne}, "", 1},
      {"the own file under another case is skipped", {kSelf}, "QorSelf.plg", 0},
      {"... whatever folder the own module is in", {kOne, kSelf}, "C:\\Fetchwell\\Plugins\\qorself.plg", 1},
      {"... and answers when it is not the own file", {kSelf}, "", 7},
      {"... or when only the name's start matches", {kSelf}, "QORSELF.PL", 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const Stand& s : c.load) Load(s);
    if (HasFatalFailure()) return;
    plat::Faults().ownModulePath.store(*c.ownName ? c.ownName : nullptr);
    g_console.clear();
    EXPECT_EQ(QueryPluginState(), c.want);
    // Every module of the process is printed with its handle, ours in the order of loading.
    long previous = -1;
    for (const auto& m : loaded_) {
      long at = LineOf(m);
      EXPECT_GT(at, previous) << m.first;
      previous = at;
    }
    // The executable heads the list.
    const std::string exeTail = " - " + plat::ExecutablePath();
    ASSERT_FALSE(g_console.empty());
    EXPECT_GT(g_console[0].size(), exeTail.size());
    EXPECT_EQ(g_console[0].substr(g_console[0].size() - std::min(g_console[0].size(), exeTail.size())), exeTail);
    TearDown();
    SetUp();
  }
}

}  // namespace

namespace {

TEST_F(HostLocate, OwnModuleIsTheOneHoldingTheCode) {
  // Linked into this executable, the core's own module is the executable.
  EXPECT_EQ(plat::OwnModulePath(), plat::ExecutablePath());
  // Built into a library, it is that library, not the program that loaded it.
  Load({"probe", "own_probe.dll"});
  ASSERT_FALSE(HasFatalFailure());
  using ProbeFn = std::int32_t(QOR_API*)(char*, std::int32_t);
  auto probe = reinterpret_cast<ProbeFn>(plat::ModuleExport(loaded_[0].second, "ProbeOwnModulePath"));
  ASSERT_NE(probe, nullptr);
  char buf[plat::kModulePathChars] = {};
  probe(buf, sizeof buf);
  EXPECT_EQ(std::string(buf), loaded_[0].first);
}

// The list is read from the process's own loader records, or from the process-status library
// when those cannot be read; either way it is the library's list, and the plugin-state query
// prints the same lines and gives the same answer. Windows only: natively the dynamic loader
// is the list's only source, and a case that could only skip there is not built there.
#if defined(_WIN32)
TEST_F(HostLocate, ModuleListIsTheProcessStatusListEitherWay) {
  Load(kFive);
  Load(kPlain);
  Load(kOne);
  if (HasFatalFailure()) return;
  std::vector<std::string> lines[2];
  std::int32_t answers[2] = {-1, -1};
  for (int readable = 1; readable >= 0; --readable) {
    SCOPED_TRACE(readable ? "from the loader's records" : "from the process-status library");
    plat::Faults().loaderRecordsUnreadable.store(readable != 1);
    const std::vector<plat::ModuleHandle> want = plat::ProcessStatusModules();
    ASSERT_GT(want.size(), loaded_.size());
    {
      plat::ModuleList list;
      std::vector<plat::ModuleHandle> got;
      for (std::size_t i = 0; i < list.Count(); ++i) got.push_back(list.Handle(i));
      EXPECT_EQ(got, want);
      for (const auto& m : loaded_) {
        auto at = std::find(got.begin(), got.end(), m.second);
        ASSERT_NE(at, got.end()) << m.first;
        EXPECT_EQ(list.Path(static_cast<std::size_t>(at - got.begin())), m.first);
      }
    }
    g_console.clear();
    answers[readable] = QueryPluginState();
    lines[readable] = g_console;
  }
  plat::Faults().loaderRecordsUnreadable.store(false);
  EXPECT_EQ(answers[1], 1);
  EXPECT_EQ(answers[0], answers[1]);
  EXPECT_EQ(lines[0], lines[1]);
}
#endif

TEST_F(HostLocate, ExportLookupNeedsTheModuleAndTheName) {
  Load(kFive);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_NE(plat::ModuleExport(loaded_[0].second, "PlgGetState"), nullptr);
  EXPECT_EQ(plat::ModuleExport(loaded_[0].second, "PlgGetStates"), nullptr);
  EXPECT_EQ(plat::ModuleExport(0, "PlgGetState"), nullptr);
  EXPECT_EQ(plat::LoadModule(ModulePath("a", "missing.plg")), 0);
}

TEST_F(HostLocate, ProgramNameOfThisProcess) {
  EXPECT_EQ(LocateHost(), "hostlocate_test");
  EXPECT_EQ(g.HostProgramName, "hostlocate_test");
}

}  // namespace
