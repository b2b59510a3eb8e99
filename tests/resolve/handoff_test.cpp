// The handoff of a direct link back to the host, in a process where another host plugin may
// report a state: the download request with its Range and cookie lines, the partial file that
// is looked at, the request file and the answer.
#include <gtest/gtest.h>

#include <filesystem>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "core/globals.h"
#include "resolve/handoff.h"
#include "support/ini.h"
#include "tests/support/scratch_dir.h"

namespace {

// Calls HandOffDirectLink with a page, a direct link and cookies, then checks what it leaves
// behind: the answer given to the host, the request and save fields in g, and custom.ini in the
// host folder. The fixture points g at a fresh folder and at two recording callbacks, whose texts
// land in these vectors. Settings, partial files and the other plugin must be in place before the
// call. Since g and the vectors outlive a test, SetUp fills or clears them each time, and the
// table test does the same between its rows.
std::vector<std::string> g_answers;
std::vector<std::string> g_logs;
std::int32_t QOR_API RecordAnswer(const char* t) {
  g_answers.push_back(t);
  // The tests expect 77 back from HandOffDirectLink, which shows that it passes on the host's own
  // return value. RecordLog returns a different number, so the two cannot be confused.
  return 77;
}
std::int32_t QOR_API RecordLog(const char* t) {
  g_logs.push_back(t);
  return 5;
}

const char kPage[] = "http://haulbay.example/files/abc123";
const char kUA[] = "Mozilla/5.0 (Windows; U; Windows NT 5.1; ru; rv:1.8.1.20) Haulbay/FileManager 0.9.9.206";
const char kPostHeader[] =
    "HTTP/1.1 200 OK\r\nServer: sim\r\nSet-Cookie: v_auth=77aa01b5e3; path=/\r\nContent-Length: 10\r";

class HandOff : public ::testing::Test {
 protected:
  void SetUp() override {
    SetGlobalsAtLoad();
    host_ = scratch::FreshDir("handoff");
    save_ = host_ + "save\\";
    plat::MakeFolder(host_ + "save");
    g.HostDir = host_;
    g.HostProgramName = "Fetchwell";
    g.SetResult = &RecordAnswer;
    g.AddLog = &RecordLog;
    g_answers.clear();
    g_logs.clear();
    g.SessionCookie = "dl_gate=8e41c0d2;";
  }
  void TearDown() override {
    if (other_) plat::UnloadModule(other_);
    SetGlobalsAtLoad();
  }
  void HostSettings(int doWithLink) {
    ASSERT_TRUE(plat::WriteWholeFile(host_ + "Fetchwell.ini", "[main]\r\nDoWithLink=" + std::to_string(doWithLink) +
                                                                  "\r\nDefaultSaveToFolder=" + save_ + "\r\n"));
  }
  // Another host plugin that reports the state 3.
  void OtherPluginReportsState() {
    std::string exe = plat::ExecutablePath();
    std::string dir = exe.substr(0, exe.find_last_of("\\/") + 1);
    other_ = plat::LoadModule(dir + "resolve_state" + exe[dir.size() - 1] + "other.plg");
    ASSERT_NE(other_, 0);
  }
  void File(const std::string& name, std::size_t size) {
    ASSERT_TRUE(plat::WriteWholeFile(host_ + "save/" + name, std::string(size, 'x')));
  }
  std::string Request(const std::string& target, const std::string& range, const std::string& host,
                      const std::string& cookies) {
    return "GET " + target + " HTTP/1.1\r\n" + range + "User-Agent: " + kUA + "\r\nHost: " + host +
           "\r\nAccept: */*\r\nCookie: " + cookies + "\r\n\r\n";
  }
  // The download planned for a direct link after the gateway post's reply header, then handed
  // off; the host's answer is the call's result.
  std::int32_t PlanAndHandOff(const std::string& direct, const std::string& firstCookie, const std::string& postHeader,
                       PlannedDownload* planned) {
    *planned = PlanDownload(kPage, direct, firstCookie, postHeader);
    return HandOffDirectLink(kPage, direct, *planned, ProxySetting());
  }
  std::string host_, save_;
  plat::ModuleHandle other_ = 0;
};

const char kDirect[] = "http://dl7.haulbay.example/f/abc123/name.zip";

TEST_F(HandOff, TheHostDownloadsWhenItSaysSoAndOnlyTheFinalFileCountsForResume) {
  HostSettings(1);
  File("name.zip", 500);
  File("name.zip.pfwl", 1000);
  PlannedDownload plan;
  EXPECT_EQ(PlanAndHandOff(kDirect, "PHPSESSID=3f2a9c41", kPostHeader, &plan), 77);
  EXPECT_EQ(g_answers, std::vector<std::string>{std::string(kDirect) + "|1"});
  EXPECT_EQ(plan.download.request, Request("/f/abc123/name.zip", "Range: bytes=500-\r\n", "dl7.haulbay.example",
                                           "v_auth=77aa01b5e3; dl_gate=8e41c0d2; PHPSESSID=3f2a9c41"));
  EXPECT_EQ(plan.resumeFrom, 500);
  EXPECT_EQ(plan.download.folder, save_);
  EXPECT_EQ(plan.download.fileName, "name.zip");
  EXPECT_EQ(plat::PathFileSize(host_ + "custom.ini"), -1);
}

TEST_F(HandOff, AnotherPluginsStateSendsTheLinkBackWithTheRequestFileAndThePartialFile) {
  HostSettings(0);
  File("name.zip", 500);
  File("name.zip.pfwl", 1000);
  OtherPluginReportsState();
  PlannedDownload plan;
  EXPECT_EQ(PlanAndHandOff(kDirect, "PHPSESSID=3f2a9c41", kPostHeader, &plan), 77);
  EXPECT_EQ(g_answers, std::vector<std::string>{std::string(kDirect) + "|1"});
  const std::string request = Request("/f/abc123/name.zip", "Range: bytes=1000-\r\n", "dl7.haulbay.example",
                                      "v_auth=77aa01b5e3; dl_gate=8e41c0d2; PHPSESSID=3f2a9c41");
  EXPECT_EQ(plan.download.request, request);
  EXPECT_EQ(plan.resumeFrom, 1000);

  // The request file, byte for byte: no group, four keys in order, and the request as one value
  // in which every line end is the two characters backslash and n.
  std::string file;
  ASSERT_TRUE(plat::ReadWholeFile(host_ + "custom.ini", file));
  EXPECT_EQ(file, std::string("Request = GET /f/abc123/name.zip HTTP/1.1\\nRange: bytes=1000-\\nUser-Agent: ") + kUA +
                      "\\nHost: dl7.haulbay.example\\nAccept: */*\\n"
                      "Cookie: v_auth=77aa01b5e3; dl_gate=8e41c0d2; PHPSESSID=3f2a9c41\\n\\n\r\n"
                      "SaveTo = " + save_ + "\r\nFileName = name.zip\r\nFileSize = 0\r\n");
}

TEST_F(HandOff, RequestTable) {
  struct Case {
    const char* what;
    bool otherPlugin;
    const char* existing;  // file in the save folder, "" = none
    std::size_t size;
    const char* direct;
    const char* header;
    const char* wantName;
    const char* wantRequest;
  } cases[] = {
      {"0-byte final file: no Range", false, "name.zip", 0, kDirect, kPostHeader, "name.zip",
       "GET /f/abc123/name.zip HTTP/1.1\r\nUser-Agent: UA\r\nHost: dl7.haulbay.example\r\nAccept: */*\r\n"
       "Cookie: v_auth=77aa01b5e3; dl_gate=8e41c0d2; PHPSESSID=1\r\n\r\n"},
      {"a port in the link is not the Host's", false, "", 0, "http://dl7.haulbay.example:81/f/abc123/name.zip",
       kPostHeader, "name.zip",
       "GET /f/abc123/name.zip HTTP/1.1\r\nUser-Agent: UA\r\nHost: dl7.haulbay.example\r\nAccept: */*\r\n"
       "Cookie: v_auth=77aa01b5e3; dl_gate=8e41c0d2; PHPSESSID=1\r\n\r\n"},
      {"no authorisation cookie: two blanks", false, "", 0, kDirect, "HTTP/1.1 200 OK\r\nServer: sim\r",
       "name.zip",
       "GET /f/abc123/name.zip HTTP/1.1\r\nUser-Agent: UA\r\nHost: dl7.haulbay.example\r\nAccept: */*\r\n"
       "Cookie:  dl_gate=8e41c0d2; PHPSESSID=1\r\n\r\n"},
      {"authorisation cookie without ';' on its line", false, "", 0, kDirect,
       "HTTP/1.1 200 OK\r\nSet-Cookie: v_auth=tok\r\nContent-Type: text/html; charset=x\r", "name.zip",
       "GET /f/abc123/name.zip HTTP/1.1\r\nUser-Agent: UA\r\nHost: dl7.haulbay.example\r\nAccept: */*\r\n"
       "Cookie:  dl_gate=8e41c0d2; PHPSESSID=1\r\n\r\n"},
      {"an unsafe name is saved and resumed under its safe form", true, ".._.._evil.zip.pfwl", 300,
       "http://dl7.haulbay.example/f/abc123/..%5C..%5Cevil.zip", kPostHeader, ".._.._evil.zip",
       "GET /f/abc123/..%5C..%5Cevil.zip HTTP/1.1\r\nRange: bytes=300-\r\nUser-Agent: UA\r\nHost: "
       "dl7.haulbay.example\r\nAccept: */*\r\nCookie: v_auth=77aa01b5e3; dl_gate=8e41c0d2; PHPSESSID=1\r\n\r\n"},
  };
  HostSettings(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.otherPlugin) OtherPluginReportsState();
    if (*c.existing) File(c.existing, c.size);
    g.SessionCookie = "dl_gate=8e41c0d2;";
    g_answers.clear();
    PlannedDownload plan;
    EXPECT_EQ(PlanAndHandOff(c.direct, "PHPSESSID=1", c.header, &plan), 77);
    EXPECT_EQ(g_answers, std::vector<std::string>{std::string(c.direct) + "|1"});
    EXPECT_EQ(plan.download.fileName, c.wantName);
    // The download server, whatever port the link names (the transfer always goes to 80).
    EXPECT_EQ(plan.server, "dl7.haulbay.example");
    std::string want = c.wantRequest;
    want.replace(want.find("User-Agent: UA"), 14, std::string("User-Agent: ") + kUA);
    EXPECT_EQ(plan.download.request, want);
    EXPECT_EQ(plan.resumeFrom, static_cast<std::int64_t>(c.size));
    if (c.otherPlugin) {
      ASSERT_TRUE(IniOpen(host_ + "custom.ini"));
      EXPECT_EQ(IniReadText("FileName", "?"), c.wantName);
      IniClose();
    }
    if (*c.existing) plat::RemoveFile(host_ + "save/" + c.existing);
    if (other_) plat::UnloadModule(other_);
    other_ = 0;
  }
}

}  // namespace
