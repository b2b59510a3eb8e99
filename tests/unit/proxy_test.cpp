// The host's proxy settings: a fixed proxy or the current entry of the host's proxy list, read
// from a host folder written for each case, with the log lines of both modes.
#include <gtest/gtest.h>

#include <vector>

#include "hostenv/proxy.h"
#include "core/globals.h"
#include "support/ini.h"
#include "support/text.h"
#include "tests/support/scratch_dir.h"

namespace {

// LoadProxySettings is run on real files in a fresh folder, and the host and port it returns are
// compared together with the lines that CaptureLog gathers in g_log. It finds its settings file
// through the host folder and program name in g, so these must be set before the call, as must the
// log function. One table covers the fixed proxy and the list, with debug mode off and then on.
// Two further tests cover a missing settings file and changes between calls.
std::vector<std::string> g_log;

std::int32_t QOR_API CaptureLog(const char* text) {
  g_log.push_back(text);
  return 0;
}

// As a case's list this means that no list file is written. scratch::Bytes gives the same value
// for a missing file, so the comparison at the end of a case holds there too.
const std::string kNone = scratch::kNoFile;
const std::string kListDetected = "Proxy list usage detected, searching for current proxy...";

// In the settings, @LIST@ stands for the path of the case's proxy-list file.
const std::string kRotate = "[Proxy]\r\nUseHTTPProxy=1\r\nRotateProxy=1\r\n[HTTPProxy]\r\nProxyList=\"@LIST@\"\r\n";

class ProxySettings : public ::testing::Test {
 protected:
  void SetUp() override {
    SetGlobalsAtLoad();
    dir_ = scratch::FreshDir("proxy");
    g.HostDir = dir_;
    g.HostProgramName = "Fetchwell";
    g.AddLog = &CaptureLog;
    g_log.clear();
  }
  void TearDown() override {
    IniClose();
    SetGlobalsAtLoad();
  }
  std::string dir_;
};

// The switches are read as numbers: 2 is on, the word yes is off. With the list in use, its first
// line is the number of the wanted entry, counted from 1 over the lines below it, empty ones
// included: 2 above first.lan and second.lan picks second.lan. A number past the end still logs an
// empty entry as found, while 0, a negative number or a word stops after the first log line.
TEST_F(ProxySettings, FixedProxyAndProxyList) {
  struct Case {
    const char* name;
    std::string ini, list;
    // Empty means a direct connection, whatever the port says.
    std::string host;
    std::int32_t port;  // the port expected after the call (80 at load)
    // Expected with debug mode on; with it off, the log must stay empty in every case.
    std::vector<std::string> debugLog;
  } cases[] = {
      {"proxy switched off: nothing else counts",
       "[Proxy]\r\nUseHTTPProxy=0\r\nRotateProxy=1\r\n[HTTPProxy]\r\nAddress=proxy.lan\r\nPort=3128\r\n"
       "ProxyList=\"@LIST@\"\r\n",
       "1\r\nother.lan:1\r\n", "", 80, {}},
      {"proxy switch missing", "[Proxy]\r\n[HTTPProxy]\r\nAddress=proxy.lan\r\n", kNone, "", 80, {}},
      {"proxy switch a word", "[Proxy]\r\nUseHTTPProxy=yes\r\n[HTTPProxy]\r\nAddress=proxy.lan\r\n", kNone, "",
       80, {}},
      {"fixed proxy without a port: 80",
       "[Proxy]\r\nUseHTTPProxy=1\r\n[HTTPProxy]\r\nAddress = proxy.lan \r\n", kNone, "proxy.lan", 80,
       {"Proxy usage detected: proxy.lan:80"}},
      {"fixed proxy with its port",
       "[proxy]\r\nusehttpproxy=2\r\nRotateProxy=0\r\n[httpproxy]\r\nADDRESS=10.1.2.3\r\nport=3128\r\n", kNone,
       "10.1.2.3", 3128, {"Proxy usage detected: 10.1.2.3:3128"}},
      {"fixed proxy with a port that is not a number: 0",
       "[Proxy]\r\nUseHTTPProxy=1\r\n[HTTPProxy]\r\nAddress=p\r\nPort=http\r\n", kNone, "p", 0,
       {"Proxy usage detected: p:0"}},
      {"fixed proxy with an empty address: direct",
       "[Proxy]\r\nUseHTTPProxy=1\r\n[HTTPProxy]\r\nAddress=\r\nPort=8080\r\n", kNone, "", 8080,
       {"Proxy usage detected: :8080"}},
      {"fixed proxy without its group", "[Proxy]\r\nUseHTTPProxy=1\r\n", kNone, "", 80,
       {"Proxy usage detected: :80"}},
      {"list: the second of two entries, with its own port",
       kRotate, "2\r\nfirst.lan:8080\r\nsecond.lan:8081\r\n", "second.lan", 8081,
       {kListDetected, "Proxy found: second.lan:8081"}},
      {"list: the first entry, LF line ends",
       kRotate, "1\nfirst.lan:8080\nsecond.lan:8081\n", "first.lan", 8080,
       {kListDetected, "Proxy found: first.lan:8080"}},
      {"list: CR line ends, blanks before the number",
       kRotate, " \t3\rone:1\rtwo:2\rthree:3", "three", 3, {kListDetected, "Proxy found: three:3"}},
      {"list: an empty line counts as a line",
       kRotate, "2\r\n\r\nb.lan:81\r\n", "b.lan", 81, {kListDetected, "Proxy found: b.lan:81"}},
      {"list: an entry without a port gives 80",
       kRotate, "1\r\nplain.lan\r\n", "plain.lan", 80, {kListDetected, "Proxy found: plain.lan:80"}},
      {"list: two colons, the host before the first and the number after it",
       kRotate, "1\r\nh.lan:81:82\r\n", "h.lan", 81, {kListDetected, "Proxy found: h.lan:81"}},
      {"list: a port that is not a number gives 0",
       kRotate, "1\r\nh.lan:abc\r\n", "h.lan", 0, {kListDetected, "Proxy found: h.lan:0"}},
      {"list: blanks of an entry are kept",
       kRotate, "1\r\n a.lan :82\r\n", " a.lan ", 82, {kListDetected, "Proxy found:  a.lan :82"}},
      {"list: a number past the last entry reads an empty line",
       kRotate, "5\r\none:1\r\ntwo:2\r\n", "", 80, {kListDetected, "Proxy found: :80"}},
      {"list: a huge number ends at the end of the file",
       kRotate, "2000000000000\r\none:1\r\n", "", 80, {kListDetected, "Proxy found: :80"}},
      {"list: first line 0", kRotate, "0\r\none:1\r\n", "", 80, {kListDetected}},
      {"list: first line negative", kRotate, "-1\r\none:1\r\n", "", 80, {kListDetected}},
      {"list: first line a word", kRotate, "two\r\none:1\r\n", "", 80, {kListDetected}},
      {"list: empty file", kRotate, "", "", 80, {kListDetected}},
      {"list: the file is missing", kRotate, kNone, "", 80, {kListDetected}},
      {"list path present but empty",
       "[Proxy]\r\nUseHTTPProxy=1\r\nRotateProxy=1\r\n[HTTPProxy]\r\nProxyList=\r\n", kNone, "", 80,
       {kListDetected}},
      {"list path key missing",
       "[Proxy]\r\nUseHTTPProxy=1\r\nRotateProxy=1\r\n[HTTPProxy]\r\nAddress=proxy.lan\r\n", kNone, "", 80, {}},
      {"list path of two double quotes",
       "[Proxy]\r\nUseHTTPProxy=1\r\nRotateProxy=1\r\n[HTTPProxy]\r\nProxyList=\"\"\r\n", kNone, "", 80, {}},
  };
  const std::string listPath = dir_ + "proxies.txt";
  const std::string iniPath = dir_ + "Fetchwell.ini";
  // Both passes expect the same host and port, so debug mode may change the log and nothing else.
  for (int debug = 0; debug < 2; ++debug) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (debug ? " (debug)" : ""));
      // The list's path is known only at run time. The finished text is kept for the comparison
      // after the call.
      std::string ini = text::ReplaceAll(c.ini, "@LIST@", listPath);
      scratch::Put(iniPath, ini);
      // A list left by the case before would otherwise be found by the cases that need it missing.
      plat::RemoveFile(listPath);
      if (c.list != kNone) scratch::Put(listPath, c.list);
      // Clears what the last case left in the globals, such as its port. This also drops the
      // values from SetUp, so the folder, program name and log function are set again.
      SetGlobalsAtLoad();
      g.HostDir = dir_;
      g.HostProgramName = "Fetchwell";
      g.AddLog = &CaptureLog;
      g.DebugMode = debug != 0;
      g_log.clear();
      const ProxySetting proxy = LoadProxySettings();
      EXPECT_EQ(proxy.host, c.host);
      EXPECT_EQ(proxy.port, c.port);
      EXPECT_EQ(g_log, debug ? c.debugLog : std::vector<std::string>{});
      // Reading must leave both files as they were, byte for byte, and must not create a missing
      // list.
      EXPECT_EQ(scratch::Bytes(iniPath), ini);
      EXPECT_EQ(scratch::Bytes(listPath), c.list);
    }
  }
}

// Debug mode is not switched on here, yet the line is expected, unlike the log lines of the table.
TEST_F(ProxySettings, MissingSettingsFileIsLoggedAlwaysAndGoesDirect) {
  const ProxySetting proxy = LoadProxySettings();
  EXPECT_EQ(proxy.host, "");
  EXPECT_EQ(proxy.port, 80);
  EXPECT_EQ(g_log, std::vector<std::string>{"Error! Can't open " + dir_ + "Fetchwell.ini To Read proxy params!"});
  EXPECT_FALSE(scratch::Exists(dir_ + "Fetchwell.ini"));
}

// The globals are deliberately not reset between the calls, so a value kept from an earlier call
// would show up.
TEST_F(ProxySettings, EveryLinkReadsTheFilesAgain) {
  const std::string listPath = dir_ + "proxies.txt";
  scratch::Put(dir_ + "Fetchwell.ini", text::ReplaceAll(kRotate, "@LIST@", listPath));
  scratch::Put(listPath, "1\r\na.lan:1\r\nb.lan:2\r\n");
  ProxySetting proxy = LoadProxySettings();
  EXPECT_EQ(proxy.host + ":" + std::to_string(proxy.port), "a.lan:1");
  // The entries stay the same and just the number in the first line moves from 1 to 2, as when the
  // host steps to its next proxy.
  scratch::Put(listPath, "2\r\na.lan:1\r\nb.lan:2\r\n");
  proxy = LoadProxySettings();
  EXPECT_EQ(proxy.host + ":" + std::to_string(proxy.port), "b.lan:2");
  scratch::Put(dir_ + "Fetchwell.ini", "[Proxy]\r\nUseHTTPProxy=0\r\n");
  proxy = LoadProxySettings();
  EXPECT_EQ(proxy.host, "");
  EXPECT_EQ(proxy.port, 80);  // nothing of the last link's proxy is left
}

}  // namespace
