// The five exports of the real plugin file, driven by a host that records every callback in
// order. Each test loads the library afresh, so it starts from the values at load.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/host_api.h"
#include "tests/plugin/loader.h"

namespace {

// Set by main from the first argument left after gtest has taken its flags. It stays empty when
// the cases are only listed, as no SetUp runs then.
std::string g_pluginPath;

// The host callbacks are plain function pointers without a context argument, so they share this
// one global. SetUp replaces it whole: a test sets its options after SetUp and before the export
// that reads them.
struct Recorder {
  std::vector<std::string> calls;
  std::map<std::string, std::string> options;  // "group/key" -> value
  bool deliverOptions = true;                  // GetOption calls the receiver
  bool haveReply = false;                      // SimpleOptions delivers `reply`
  std::string reply;
  // Names that GetHostProc answers with null; the lookup itself is still recorded.
  std::vector<std::string> absent;
} R;

void Add(const std::string& s) { R.calls.push_back(s); }

std::int32_t QOR_API AddLog(const char* t) {
  Add(std::string("AddLog:") + t);
  return 11;
}
std::int32_t QOR_API SaveToFile(const char* p, const char* t) {
  Add(std::string("SaveToFile:") + p + ":" + t);
  return 0;
}
std::int32_t QOR_API SetResult(const char* t) {
  Add(std::string("SetResult:") + t);
  return 22;
}
std::int32_t QOR_API ShowMsg(const char* t, std::int32_t second) {
  Add(std::string("ShowMsg:") + t + ":" + std::to_string(second));
  return 0;
}
std::int32_t QOR_API WaitTime(std::int32_t s) {
  Add("WaitTime:" + std::to_string(s));
  return 0;
}
// Leaves no record, so the expected call lists never show it.
std::int32_t QOR_API ProgStatus() { return 1; }
// The receiver runs before this returns, so whatever it calls is recorded behind this entry. A
// stored value goes before the caller's default: without "QOR/WaitTime" in the map the receiver
// gets "300", with "45" stored it gets "45".
std::int32_t QOR_API GetOption(const char* group, const char* key, const char* def, OptionReceiverFn receiver) {
  Add(std::string("GetOption:") + group + ":" + key + ":" + def);
  auto it = R.options.find(std::string(group) + "/" + key);
  if (R.deliverOptions) receiver(it != R.options.end() ? it->second.c_str() : def);
  return 0;
}
// Writes into the same map GetOption reads, so a later read sees the stored value.
std::int32_t QOR_API SetOption(const char* group, const char* key, const char* value) {
  Add(std::string("SetOption:") + group + ":" + key + ":" + value);
  R.options[std::string(group) + "/" + key] = value;
  return 0;
}
// Without haveReply the receiver is never called, which stands for a form the user cancelled.
std::int32_t QOR_API SimpleOptions(const char* form, OptionReceiverFn receiver) {
  Add(std::string("SimpleOptions:") + form);
  if (R.haveReply) receiver(R.reply.c_str());
  return 0;
}
std::int32_t QOR_API SetStatus(const char* t) {
  Add(std::string("SetStatus:") + t);
  return 0;
}
std::int32_t QOR_API AddQuery(const char* t) {
  Add(std::string("AddQuery:") + t);
  return 0;
}
// AddLog, SaveToFile and SetResult are not found here: Init passes them straight to the plugin.
// Any unknown name gives null.
void* QOR_API GetHostProc(const char* name) {
  std::string n = name;
  Add("GetHostProc:" + n);
  for (const auto& a : R.absent)
    if (a == n) return nullptr;
  if (n == "ShowMsg") return reinterpret_cast<void*>(&ShowMsg);
  if (n == "WaitTime") return reinterpret_cast<void*>(&WaitTime);
  if (n == "ProgStatus") return reinterpret_cast<void*>(&ProgStatus);
  if (n == "GetOption") return reinterpret_cast<void*>(&GetOption);
  if (n == "SetOption") return reinterpret_cast<void*>(&SetOption);
  if (n == "SimpleOptions") return reinterpret_cast<void*>(&SimpleOptions);
  if (n == "SetStatus") return reinterpret_cast<void*>(&SetStatus);
  if (n == "AddQuery") return reinterpret_cast<void*>(&AddQuery);
  return nullptr;
}

class Exports : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared before the load, so that nothing of an earlier case remains in the records or
    // options.
    R = Recorder();
    module_ = testhost::Load(g_pluginPath);
    ASSERT_NE(module_, nullptr) << g_pluginPath;
    init_ = reinterpret_cast<PlgInitFn>(testhost::Symbol(module_, "PlgInit"));
    link_ = reinterpret_cast<PlgGetDirectLinkFn>(testhost::Symbol(module_, "PlgGetDirectLink"));
    options_ = reinterpret_cast<PlgNoArgFn>(testhost::Symbol(module_, "PlgGetOptions"));
    about_ = reinterpret_cast<PlgNoArgFn>(testhost::Symbol(module_, "PlgGetAbout"));
    destroy_ = reinterpret_cast<PlgNoArgFn>(testhost::Symbol(module_, "PlgDestroy"));
    ASSERT_TRUE(init_ && link_ && options_ && about_ && destroy_);
  }
  void TearDown() override {
    // The null check and the reset below let a test call TearDown itself: gtest calls it once more
    // at the end, and a failed load leaves nothing to unload.
    if (module_) {
      EXPECT_TRUE(testhost::Unload(module_, g_pluginPath)) << "the library stayed loaded";
      module_ = nullptr;
    }
  }
  // The first two arguments are small integers cast to pointers, not addresses of objects. The
  // folder text belongs to the fixture, so it outlives the library, which TearDown unloads.
  std::int32_t Init(std::int32_t debug) {
    return init_(reinterpret_cast<void*>(7), reinterpret_cast<void*>(8), &AddLog, &GetHostProc, &SaveToFile,
                 &SetResult, debug, hostDir_.c_str());
  }
  // Tests take R.calls.size() as a mark before an action and pass it here, to see only what that
  // action called. The mark must not exceed the present size.
  std::vector<std::string> CallsFrom(std::size_t first) const {
    return std::vector<std::string>(R.calls.begin() + static_cast<long>(first), R.calls.end());
  }
  // Compares the whole line, so a longer line that merely contains the text does not count.
  bool Logged(const std::string& line) const {
    for (const auto& c : R.calls)
      if (c == "AddLog:" + line) return true;
    return false;
  }

  void* module_ = nullptr;
  PlgInitFn init_ = nullptr;
  PlgGetDirectLinkFn link_ = nullptr;
  PlgNoArgFn options_ = nullptr, about_ = nullptr, destroy_ = nullptr;
  std::string hostDir_ = "C:\\Fetchwell\\";
};

// The test program's file name without its extension: the host's program name as the plugin finds it.
std::string ProgramName() {
  // The arguments as gtest kept them at its start. A path "out\\my.tests.exe" gives "my.tests":
  // only the last extension is cut.
  std::string name = ::testing::internal::GetArgvs()[0];
  std::size_t cut = name.find_last_of("\\/");
  if (cut != std::string::npos) name = name.substr(cut + 1);
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

const char* const kAutoconfigLine = "Autoconfig enabled or not found, checking for scheduler settings...";

TEST_F(Exports, InitLooksUpTheServicesRegistersFirstThenReadsAutoConfig) {
  EXPECT_EQ(Init(1), 0);
  // Compared as a whole, so an extra, absent or reordered call fails. No AutoConfig is stored, so
  // the host delivers the default "1", and debug mode makes the first log line appear.
  std::vector<std::string> want = {
      "GetHostProc:ShowMsg",       "GetHostProc:WaitTime",        "GetHostProc:ProgStatus",
      "GetHostProc:GetOption",     "GetHostProc:SetOption",       "GetHostProc:SimpleOptions",
      "GetHostProc:SetStatus",     "GetHostProc:AddQuery",        "SetResult:haulbay.example|1036",
      "GetOption:Brackwyn:AutoConfig:1", std::string("AddLog:") + kAutoconfigLine,
      // The host folder holds no settings file: the check reports it and restarts nothing.
      "AddLog:Error! Can't open C:\\Fetchwell\\" + ProgramName() + ".ini for config scheduler!"};
  EXPECT_EQ(R.calls, want);
}

TEST_F(Exports, OnlyTheLowByteOfTheDebugSwitchCounts) {
  // With AutoConfig on, the scheduler check announces itself only in debug mode.
  struct Case {
    std::int32_t debugSwitch;
    bool debug;
  } cases[] = {{0, false}, {1, true}, {256, false}, {0x1FF, true}, {-256, false}};
  // 256 is 0x100 and -256 is 0xFFFFFF00, both with a low byte of 0; 0x1FF has the low byte 0xFF,
  // which is on.
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    Init(c.debugSwitch);
    EXPECT_EQ(Logged(kAutoconfigLine), c.debug) << c.debugSwitch;
  }
}

TEST_F(Exports, AutoConfigValueDecidesWhetherTheSchedulerIsChecked) {
  // Empty or undelivered counts as on. Otherwise the results fit a leading number cut to its low
  // byte: "256" gives 0, "257" gives 1, "  2x" gives 2, and "yes" has no number and gives 0.
  struct Case {
    const char* value;  // nullptr: the host delivers nothing
    bool checked;
  } cases[] = {{"0", false}, {"", true}, {nullptr, true}, {"256", false}, {"1", true},
               {"  2x", true}, {"yes", false}, {"257", true}};
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    // Must come after SetUp, which replaces R, and before Init, which reads the option.
    if (c.value) {
      R.options["Brackwyn/AutoConfig"] = c.value;
    } else {
      R.deliverOptions = false;
    }
    Init(1);
    EXPECT_EQ(Logged(kAutoconfigLine), c.checked) << (c.value ? c.value : "(nothing delivered)");
    EXPECT_EQ(Logged("Error! Can't open C:\\Fetchwell\\" + ProgramName() + ".ini for config scheduler!"), c.checked);
  }
}

TEST_F(Exports, AboutShowsTheTwoLineTextWithZero) {
  Init(0);
  std::size_t mark = R.calls.size();
  EXPECT_EQ(about_(), 0);
  auto calls = CallsFrom(mark);
  ASSERT_EQ(calls.size(), 1u);
  const std::string prefix = "ShowMsg:Плагин QOR (haulbay.example) v. 0.9.9.206 v4\r\n";
  EXPECT_EQ(calls[0].compare(0, prefix.size(), prefix), 0) << calls[0];
  // ShowMsg appends its second argument to the record, so this ending is the zero passed with the
  // text.
  EXPECT_EQ(calls[0].substr(calls[0].size() - 2), ":0");
  // The search starts behind the prefix, whose own CR LF ends the first line.
  EXPECT_EQ(calls[0].find("\r\n", prefix.size()), std::string::npos) << "exactly two lines";
}

TEST_F(Exports, DestroyTwiceAndBeforeAnyLinkReleasesNothingTwice) {
  Init(0);
  EXPECT_EQ(destroy_(), 0);
  EXPECT_EQ(destroy_(), 0);
}

TEST_F(Exports, AbsentServicesAreNeverCalled) {
  // Set before Init, because the plugin looks its services up there.
  R.absent = {"ShowMsg", "WaitTime", "ProgStatus", "GetOption", "SetOption", "SimpleOptions", "SetStatus",
              "AddQuery"};
  EXPECT_EQ(Init(1), 0);
  // AutoConfig comes out empty without GetOption, which counts as on.
  EXPECT_TRUE(Logged(kAutoconfigLine));
  EXPECT_EQ(about_(), 0);
  EXPECT_EQ(options_(), 0);
  EXPECT_EQ(destroy_(), 0);
  // Only the lookups and the callbacks handed over directly may appear.
  for (const auto& c : R.calls)
    EXPECT_TRUE(c.rfind("GetHostProc:", 0) == 0 || c.rfind("SetResult:", 0) == 0 || c.rfind("AddLog:", 0) == 0)
        << c;
}

// The value goes in unescaped, and the last line has no LF. The Cyrillic text is compared as
// bytes, so saving this source in another encoding breaks the match.
std::string Form(const std::string& value) {
  return "type=form|width=250|height=145|caption= Настройки плагина QOR\n"
         "type=edit|left=170|top=7|width=50|height=21|name=WaitTime|value=" +
         value +
         "\ntype=label|left=9|top=11|width=45|height=13|value=Время ожидания (в секундах!):\n"
         "type=label|left=9|top=31|width=64|height=13|value=0 - не ждать никогда\n"
         "type=label|left=9|top=50|width=69|height=13|value=1 - ждать всегда\n"
         "type=label|left=10|top=69|width=126|height=13|value=>1 - ждать, если время <N";
}

TEST_F(Exports, OptionsFormShowsTheStoredValueOrTheDefault) {
  Init(0);
  std::size_t mark = R.calls.size();
  EXPECT_EQ(options_(), 0);
  std::vector<std::string> want = {"GetOption:QOR:WaitTime:300", "SimpleOptions:" + Form("300")};
  EXPECT_EQ(CallsFrom(mark), want);
  // The six lines, byte for byte in Windows-1251: the caption's first letters.
  EXPECT_NE(want[1].find("caption= \xCD\xE0\xF1\xF2\xF0\xEE\xE9\xEA\xE8"), std::string::npos);

  // Changed without a reload: the form must read the option anew each time it opens.
  R.options["QOR/WaitTime"] = "45";
  mark = R.calls.size();
  options_();
  EXPECT_EQ(CallsFrom(mark)[1], "SimpleOptions:" + Form("45"));
}

TEST_F(Exports, OptionsReplyStoresTheTextBehindTheFirstEqualsUpToLf) {
  // The name before the equals sign is not checked: "a=b=c" is stored under WaitTime as "b=c". The
  // LF counts only behind the equals sign, so a leading one does no harm, and without one nothing
  // is stored.
  struct Case {
    const char* reply;
    const char* stored;  // nullptr: nothing stored
  } cases[] = {{"WaitTime=600\n", "600"},
               {"WaitTime=600", nullptr},
               {"WaitTime=\n", ""},
               {"WaitTime=12\nOther=7\n", "12"},
               {"a=b=c\n", "b=c"},
               {"no equals\n", nullptr},
               {"\nWaitTime=5\n", "5"}};
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    Init(0);
    R.haveReply = true;
    R.reply = c.reply;
    std::size_t mark = R.calls.size();
    EXPECT_EQ(options_(), 0);
    auto calls = CallsFrom(mark);
    if (c.stored) {
      // GetOption, SimpleOptions, then SetOption; a reply that stores nothing ends after the first
      // two. The assertion stops the test before calls[2] could be read out of range.
      ASSERT_EQ(calls.size(), 3u) << c.reply;
      EXPECT_EQ(calls[2], std::string("SetOption:QOR:WaitTime:") + c.stored) << c.reply;
    } else {
      EXPECT_EQ(calls.size(), 2u) << c.reply;
    }
  }
}

TEST_F(Exports, CancelledFormStoresNothing) {
  Init(0);
  R.options["QOR/WaitTime"] = "77";
  std::size_t mark = R.calls.size();
  options_();
  EXPECT_EQ(CallsFrom(mark).size(), 2u);
  EXPECT_EQ(R.options["QOR/WaitTime"], "77");
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Listing the cases (as ctest does before it runs them) needs no plugin.
  if (argc < 2 && !::testing::GTEST_FLAG(list_tests)) {
    std::fprintf(stderr, "usage: qor_exports_test PLUGIN-FILE [gtest flags]\n");
    return 2;
  }
  if (argc >= 2) g_pluginPath = argv[1];
  return RUN_ALL_TESTS();
}
