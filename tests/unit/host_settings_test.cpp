// The host's switches, save folders, descriptions and the request file, against a small host
// folder written for each case; the host's log and queries are captured.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "hostenv/host_settings.h"
#include "platform/faults.h"
#include "core/globals.h"
#include "support/ini.h"
#include "tests/support/scratch_dir.h"

namespace {

// Runs the settings, save folder, description and request file functions against real files in a
// scratch folder. A case writes or removes Fetchwell.ini, Fetchwell.lst and output_dir, calls the
// function and compares its answer, the log lines, the queries and often the bytes of the files.
// The capture functions below fill g_log and g_queries through the pointers in g, and Reset has to
// empty them between the rows of a table. kNone stands for a missing file, both when writing and
// when checking.
std::vector<std::string> g_log;
std::vector<std::string> g_queries;
// Runs inside the query when set, so a case can change the host's files at the very moment the
// host is asked.
std::function<void(const std::string&)> g_onQuery;

std::int32_t QOR_API CaptureLog(const char* text) {
  g_log.push_back(text);
  return 11;
}
std::int32_t QOR_API CaptureQuery(const char* link) {
  g_queries.push_back(link);
  if (g_onQuery) g_onQuery(link);
  return 0;
}

// Marks a missing file. An empty string is something else: a file that exists with no bytes in it.
const std::string kNone = scratch::kNoFile;

// The host's messages, spelled out byte by byte in Windows-1251.
const std::string kDefaultFolderHead =
    "! \xCF\xE0\xF0\xE0\xEC\xE5\xF2\xF0\xFB \xE7\xE0\xEA\xE0\xF7\xEA\xE8 \xED\xE5 "
    "\xED\xE0\xE9\xE4\xE5\xED\xFB \xE2 \xF4\xE0\xE9\xEB\xE5 ";
const std::string kDefaultFolderTail =
    ", \xF1\xF1\xFB\xEB\xEA\xE0 \xE1\xF3\xE4\xE5\xF2 \xF1\xEA\xE0\xF7\xE0\xED\xE0 \xE2 "
    "\xEF\xE0\xEF\xEA\xF3 \xE4\xEB\xFF \xF1\xEE\xF5\xF0\xE0\xED\xE5\xED\xE8\xFF \xEF\xEE "
    "\xF3\xEC\xEE\xEB\xF7\xE0\xED\xE8\xFE.";
const std::string kName = "\xC8\xEC\xFF: ";
const std::string kSize = "\xD0\xE0\xE7\xEC\xE5\xF0: ";
const std::string kAdded = "\xC4\xEE\xE1\xE0\xE2\xEB\xE5\xED\xEE: ";
// Has no blank at its end, unlike the labels above, because the description starts on the next
// line.
const std::string kDescription = "\xCE\xEF\xE8\xF1\xE0\xED\xE8\xE5:";

// Lines the cases expect in the log, by a letter each.
enum LogLine { kDefaultFolder, kNoListForFolder, kNoListForDescription, kNoSettings };

// Gives each case a fresh host folder and globals that point to it. The globals are set back to
// their load state on both sides, so no case sees the settings of another.
class HostFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    SetGlobalsAtLoad();
    dir_ = scratch::FreshDir("host");
    g.HostDir = dir_;
    g.HostProgramName = "Fetchwell";
    g.AddLog = &CaptureLog;
    g.AddQuery = &CaptureQuery;
    Reset();
  }
  void TearDown() override {
    IniClose();
    // The stored lambdas hold the fixture's this pointer, which is not valid once the test is
    // over.
    g_onQuery = nullptr;
    SetGlobalsAtLoad();
  }
  void Reset() {
    g_log.clear();
    g_queries.clear();
    g_onQuery = nullptr;
  }
  // dir_ is joined to the name without a separator, so it has to end with one. The name must agree
  // with g.HostProgramName from SetUp.
  std::string Ini() const { return dir_ + "Fetchwell.ini"; }
  std::string Lst() const { return dir_ + "Fetchwell.lst"; }
  std::string OutputDir() const { return dir_ + "output_dir"; }
  // Writes or removes the three files of the host folder.
  void Files(const std::string& ini, const std::string& lst, const std::string& outputDir) {
    const std::pair<std::string, std::string> files[] = {{Ini(), ini}, {Lst(), lst}, {OutputDir(), outputDir}};
    for (const auto& f : files) {
      // Removed first, so that a file of the previous row does not survive into a row that wants
      // it missing.
      plat::RemoveFile(f.first);
      if (f.second != kNone) scratch::Put(f.first, f.second);
    }
  }
  // Reading never changes the host's files.
  void ExpectFilesUnchanged(const std::string& ini, const std::string& lst, const std::string& outputDir) {
    // For a missing file Bytes has to give kNone, so this also notices a file that reading has
    // created.
    EXPECT_EQ(scratch::Bytes(Ini()), ini);
    EXPECT_EQ(scratch::Bytes(Lst()), lst);
    EXPECT_EQ(scratch::Bytes(OutputDir()), outputDir);
  }
  std::string Text(LogLine l) const {
    switch (l) {
      // The list's path stands between the two halves even when output_dir was the source that
      // gave no folder.
      case kDefaultFolder: return kDefaultFolderHead + Lst() + kDefaultFolderTail;
      case kNoListForFolder: return "Error! Can't open " + Lst() + " for read link output dir!";
      case kNoListForDescription: return "Error! Can't open " + Lst() + " for read link description!";
      case kNoSettings: return "Error! Can't open " + Ini() + "!";
    }
    // Reached only by a value outside the enum; the cases above cover all four lines.
    return std::string();
  }
  std::vector<std::string> Texts(const std::vector<LogLine>& lines) const {
    std::vector<std::string> out;
    for (LogLine l : lines) out.push_back(Text(l));
    return out;
  }
  std::string dir_;
};

const std::string kSettings = "[main]\r\nDefaultSaveToFolder=C:\\Def\r\nDoWithLink=0\r\n";
const std::string kLink = "http://haulbay.example/files/abc123";

// The sources have an order. If output_dir exists, its first line without quotes is used and the
// list is not, even when that line is empty. Otherwise item0, item1 and so on are compared with
// the link until one matches or is missing or empty, and the match's _SaveTo is the folder. If
// that yields nothing, a log line is written and the default is read. A backslash is added unless
// the folder is empty or already has one.
TEST_F(HostFolder, SaveFolder) {
  struct Case {
    const char* name;
    std::string ini, lst, outputDir, link, want;
    // The order counts. With neither list nor settings file, the missing list is logged first,
    // then the use of the default folder, and last the settings file, which is opened only to read
    // that default.
    std::vector<LogLine> log;
  } cases[] = {
      {"the link queued as item3 in another letter case",
       kSettings,
       "[links]\r\nitem0=http://a\r\nitem1=http://b\r\nitem2=http://c\r\n"
       "item3=HTTP://HAULBAY.EXAMPLE/FILES/ABC123\r\nitem3_SaveTo=D:\\Files\r\nitem0_SaveTo=D:\\Wrong\r\n",
       kNone, kLink, "D:\\Files\\", {}},
      {"Cyrillic letters compare without case too",
       kSettings,
       "[links]\r\nitem0=http://haulbay.example/\xC0\xC1\xDF\r\nitem0_SaveTo=E:\\\xE0\r\n",
       kNone, "http://haulbay.example/\xE0\xE1\xFF", "E:\\\xE0\\", {}},
      {"a folder that ends with a backslash comes back unchanged",
       kSettings, "[links]\r\nitem0=" + kLink + "\r\nitem0_SaveTo=D:\\Files\\\r\n", kNone, kLink,
       "D:\\Files\\", {}},
      {"a link that is not in the list: the default folder",
       kSettings, "[links]\r\nitem0=http://a\r\nitem1=http://b\r\n", kNone, kLink, "C:\\Def\\",
       {kDefaultFolder}},
      {"a link listed only after a gap is not found",
       kSettings, "[links]\r\nitem0=http://a\r\nitem1=http://b\r\nitem3=x\r\nitem5=" + kLink +
                      "\r\nitem5_SaveTo=D:\\Late\r\n",
       kNone, kLink, "C:\\Def\\", {kDefaultFolder}},
      {"an empty item ends the list as a missing one does",
       kSettings, "[links]\r\nitem0=\r\nitem1=" + kLink + "\r\nitem1_SaveTo=D:\\Late\r\n", kNone, kLink,
       "C:\\Def\\", {kDefaultFolder}},
      {"the link's item has no _SaveTo",
       kSettings, "[links]\r\nitem0=" + kLink + "\r\n", kNone, kLink, "C:\\Def\\", {kDefaultFolder}},
      {"keys outside group links do not count",
       kSettings, "item0=" + kLink + "\r\nitem0_SaveTo=D:\\Top\r\n[links]\r\n", kNone, kLink, "C:\\Def\\",
       {kDefaultFolder}},
      {"an empty folder with an empty default stays empty",
       "[main]\r\nDefaultSaveToFolder=\r\n", "[links]\r\n", kNone, kLink, "", {kDefaultFolder}},
      {"output_dir in double quotes comes first, even when stale",
       kSettings, "[links]\r\nitem0=" + kLink + "\r\nitem0_SaveTo=D:\\Files\r\n",
       "\"C:\\Down load\\\"\r\nsecond line\r\n", kLink, "C:\\Down load\\", {}},
      {"output_dir with a LF line end, quotes inside",
       kSettings, kNone, "C:\\\"a\"b\nD:\\other\n", kLink, "C:\\ab\\", {}},
      {"output_dir without a line end and with a CR line end",
       kSettings, kNone, "C:\\x\rD:\\y", kLink, "C:\\x\\", {}},
      {"output_dir whose first line is empty: the default folder, not the list",
       kSettings, "[links]\r\nitem0=" + kLink + "\r\nitem0_SaveTo=D:\\Files\r\n", "\r\nD:\\next\r\n",
       kLink, "C:\\Def\\", {kDefaultFolder}},
      {"output_dir that holds only quotes",
       kSettings, kNone, "\"\"\r\n", kLink, "C:\\Def\\", {kDefaultFolder}},
      {"no link list",
       kSettings, kNone, kNone, kLink, "C:\\Def\\", {kNoListForFolder, kDefaultFolder}},
      {"no link list and no settings file",
       kNone, kNone, kNone, kLink, "", {kNoListForFolder, kDefaultFolder, kNoSettings}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Files(c.ini, c.lst, c.outputDir);
    Reset();
    EXPECT_EQ(FindSaveFolder(c.link), c.want);
    EXPECT_EQ(g_log, Texts(c.log));
    // One query for each call, with the link as it was passed and not as the list spells it, even
    // when output_dir already has the answer.
    EXPECT_EQ(g_queries, std::vector<std::string>{c.link});
    ExpectFilesUnchanged(c.ini, c.lst, c.outputDir);
  }
}

TEST_F(HostFolder, AddQueryComesBeforeTheFilesAreRead) {
  // A host that writes output_dir and its list only when it is asked about the link.
  Files(kSettings, kNone, kNone);
  g_onQuery = [this](const std::string&) { scratch::Put(OutputDir(), "D:\\Reported\r\n"); };
  EXPECT_EQ(FindSaveFolder(kLink), "D:\\Reported\\");
  EXPECT_TRUE(g_log.empty());

  Files(kSettings, kNone, kNone);
  Reset();
  LinkDownload download;
  download.fileName = "a.zip";
  g_onQuery = [this](const std::string&) {
    scratch::Put(Lst(), "[links]\r\nitem0=" + kLink + "\r\nitem0_Desc=d\r\n");
  };
  EXPECT_EQ(BuildLinkDescription(kLink, download),
            kName + "a.zip\r\nURL: " + kLink + "\r\n" + kSize + "0\r\n" + kAdded + "\r\n" + kDescription + "\r\nd");
  EXPECT_EQ(g_queries, std::vector<std::string>{kLink});
}

TEST_F(HostFolder, Description) {
  struct Case {
    const char* name;
    std::string lst, link;
    std::int64_t size;
    std::string want;
    std::vector<LogLine> log;
  } cases[] = {
      {"a backslash-n pair becomes a line break",
       "[links]\r\nitem0=http://a\r\nitem1=" + kLink + "\r\nitem1_Added=2024-05-06 07:08:09\r\n"
       "item1_Desc=first\\nsecond\r\n",
       kLink, 0,
       kName + "file.zip\r\nURL: " + kLink + "\r\n" + kSize + "0\r\n" + kAdded + "2024-05-06 07:08:09\r\n" +
           kDescription + "\r\nfirst\r\nsecond",
       {}},
      {"found in another letter case: the URL line shows the link as asked, the size is the known one",
       "[links]\r\nitem0=HTTP://HAULBAY.EXAMPLE/FILES/ABC123\r\nitem0_Desc=one\\n\r\n",
       kLink, 123456789012,
       kName + "file.zip\r\nURL: " + kLink + "\r\n" + kSize + "123456789012\r\n" + kAdded + "\r\n" +
           kDescription + "\r\none\r\n",
       {}},
      {"_Added with an empty _Desc gives nothing",
       "[links]\r\nitem0=" + kLink + "\r\nitem0_Added=2024-05-06\r\nitem0_Desc=\r\n", kLink, 0, "", {}},
      {"no _Desc at all",
       "[links]\r\nitem0=" + kLink + "\r\nitem0_Added=2024-05-06\r\n", kLink, 0, "", {}},
      {"the link is not in the list",
       "[links]\r\nitem0=http://a\r\nitem0_Desc=other\r\n", kLink, 0, "", {}},
      {"no link list",
       kNone, kLink, 0, "", {kNoListForDescription}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Files(kSettings, c.lst, kNone);
    Reset();
    LinkDownload download;
    download.fileName = "file.zip";
    download.fileSize = c.size;
    EXPECT_EQ(BuildLinkDescription(c.link, download), c.want);
    EXPECT_EQ(g_log, Texts(c.log));
    EXPECT_EQ(g_queries, std::vector<std::string>{c.link});
    ExpectFilesUnchanged(kSettings, c.lst, kNone);
  }
}

// A link list as long as a host's queue can grow: the answers are those of a short list.
TEST_F(HostFolder, LongLinkListGivesTheAnswersOfAShortOne) {
  constexpr int kItems = 20000;
  auto link = [](int n) { return "http://haulbay.example/files/f" + std::to_string(n); };
  // Items 0 .. kItems-1, each with its own folder and description; extra lines in front.
  auto list = [&](const std::string& front, const std::string& back) {
    std::string out = "[links]\r\n" + front;
    for (int n = 0; n < kItems; ++n) {
      const std::string k = "item" + std::to_string(n);
      out += k + "=" + link(n) + "\r\n" + k + "_SaveTo=D:\\F" + std::to_string(n) + "\r\n" + k +
             "_Desc=d" + std::to_string(n) + "\r\n" + k + "_Added=a" + std::to_string(n) + "\r\n";
    }
    return out + back;
  };
  const std::string plain = list("", "");
  struct Case {
    const char* name;
    std::string lst, link, wantFolder, wantDesc;
    std::vector<LogLine> log;
  } cases[] = {
      {"the first item", plain, link(0), "D:\\F0\\", "d0", {}},
      {"the last item", plain, link(kItems - 1), "D:\\F19999\\", "d19999", {}},
      {"an item in the middle, asked in upper case", plain,
       "HTTP://HAULBAY.EXAMPLE/FILES/F12345", "D:\\F12345\\", "d12345", {}},
      {"a link that is not queued: the list is read to its end", plain, kLink, "C:\\Def\\", "",
       {kDefaultFolder}},
      {"the first of two keys of one name counts, for items and their folders",
       list("item777=" + kLink + "\r\nitem777_SaveTo=D:\\First\r\n", "item777=http://later\r\n"), kLink,
       "D:\\First\\", "d777", {}},
      {"a later group of the same name is never reached",
       plain + "[links]\r\nitem" + std::to_string(kItems) + "=" + kLink + "\r\n", kLink, "C:\\Def\\", "",
       {kDefaultFolder}},
      {"an empty item ends the list", list("item9000=\r\n", ""), link(9500), "C:\\Def\\", "",
       {kDefaultFolder}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Files(kSettings, c.lst, kNone);
    Reset();
    EXPECT_EQ(FindSaveFolder(c.link), c.wantFolder);
    EXPECT_EQ(g_log, Texts(c.log));
    LinkDownload download;
    download.fileName = "f.bin";
    const std::string desc = BuildLinkDescription(c.link, download);
    if (c.wantDesc.empty()) {
      EXPECT_EQ(desc, "");
    } else {
      const std::string n = c.wantDesc.substr(1);
      EXPECT_EQ(desc, kName + "f.bin\r\nURL: " + c.link + "\r\n" + kSize + "0\r\n" + kAdded + "a" + n + "\r\n" +
                          kDescription + "\r\n" + c.wantDesc);
    }
    ExpectFilesUnchanged(kSettings, c.lst, kNone);
  }
}

// A message that the host's windows get while a long link list is read calls into the plugin
// again: it asks for a switch and for another link's save folder, which opens the host's files
// once more. Both the reading it interrupted and its own calls give their right answers.
std::vector<std::string> g_nestedAnswers;
bool g_inNested = false;
void CallThePluginAgain() {
  if (g_inNested) return;
  g_inNested = true;
  g_nestedAnswers.push_back(ReadHostSetting("DoWithLink") + "|" + FindSaveFolder("http://haulbay.example/files/f7"));
  g_inNested = false;
}

TEST_F(HostFolder, MessageDuringALongReadCallsThePluginAgain) {
  constexpr int kItems = 100000;
  std::string lst = "[links]\r\n";
  for (int n = 0; n < kItems; ++n) {
    const std::string k = "item" + std::to_string(n);
    lst += k + "=http://haulbay.example/files/f" + std::to_string(n) + "\r\n" + k + "_SaveTo=D:\\F" +
           std::to_string(n) + "\r\n";
  }
  Files("[main]\r\nDefaultSaveToFolder=C:\\Def\r\nDoWithLink=1\r\n", lst, kNone);
  g_nestedAnswers.clear();
  plat::Faults().pump.store(&CallThePluginAgain);
  const std::string folder = FindSaveFolder("http://haulbay.example/files/f99999");
  plat::Faults().pump.store(nullptr);
  EXPECT_EQ(folder, "D:\\F99999\\");
  ASSERT_FALSE(g_nestedAnswers.empty()) << "no message came during the reading";
  for (const std::string& answer : g_nestedAnswers) EXPECT_EQ(answer, "1|D:\\F7\\");
  EXPECT_EQ(g_log, std::vector<std::string>{});
}

// A switch is read as a number: blanks and tabs in front are skipped, a sign counts, and reading
// stops at the first other character, so "  3x" is 3. Words, missing keys and a missing file all
// give 0. A key counts only in its own group, [main] for DoWithLink and [Descriptions] for
// SaveTXT.
TEST_F(HostFolder, Switches) {
  struct Case {
    const char* name;
    std::string ini;
    std::int32_t doWithLink, descriptions;
    // Each of the two functions opens the settings file itself, so a missing file is logged twice.
    std::vector<LogLine> log;
  } cases[] = {
      {"2 and 1", "[main]\r\nDoWithLink=2\r\n[Descriptions]\r\nSaveTXT=1\r\n", 2, 1, {}},
      {"1 after blanks", "[main]\r\nDoWithLink=\t 1\r\n[Descriptions]\r\nSaveTXT=  3x\r\n", 1, 3, {}},
      {"words", "[main]\r\nDoWithLink=yes\r\n[Descriptions]\r\nSaveTXT=on\r\n", 0, 0, {}},
      {"negative", "[main]\r\nDoWithLink=-1\r\n", -1, 0, {}},
      {"missing keys", "[main]\r\nother=1\r\n[Descriptions]\r\n", 0, 0, {}},
      {"keys in other groups", "DoWithLink=1\r\nSaveTXT=1\r\n[main]\r\n[x]\r\nDoWithLink=1\r\n", 0, 0, {}},
      {"no settings file", kNone, 0, 0, {kNoSettings, kNoSettings}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Files(c.ini, kNone, kNone);
    Reset();
    EXPECT_EQ(DoWithLinkSetting(), c.doWithLink);
    EXPECT_EQ(DescriptionsEnabled(), c.descriptions);
    EXPECT_EQ(g_log, Texts(c.log));
    EXPECT_TRUE(g_queries.empty());
    ExpectFilesUnchanged(c.ini, kNone, kNone);
  }
  Files("[main]\r\nDefaultSaveToFolder=  C:\\Program Files\\  \r\n", kNone, kNone);
  // The key is found in any letter case. Blanks around the value go, the one inside "Program
  // Files" stays.
  EXPECT_EQ(ReadHostSetting("defaultsavetofolder"), "C:\\Program Files\\");
  EXPECT_EQ(ReadHostSetting("Missing"), "");
}

TEST_F(HostFolder, RequestFile) {
  std::string path = dir_ + "custom.ini";
  scratch::Put(path, "[old]\r\nRequest=stale\r\nExtra=1\r\n");
  LinkDownload download;
  download.request =
      "GET /f/abc/file.zip HTTP/1.1\r\nHost: dl7.haulbay.example\r\nCookie: a=1; b=2\r\n"
      "Range: bytes=100-\r\n\r\n";
  download.folder = "D:\\Files\\";
  download.fileName = "file.zip";
  download.fileSize = 0;
  WriteRequestFile(path, download);
  EXPECT_EQ(scratch::Bytes(path),
            "Request = GET /f/abc/file.zip HTTP/1.1\\nHost: dl7.haulbay.example\\nCookie: a=1; b=2\\n"
            "Range: bytes=100-\\n\\n\r\n"
            "SaveTo = D:\\Files\\\r\n"
            "FileName = file.zip\r\n"
            "FileSize = 0\r\n");

  download.fileSize = -1;
  download.folder.clear();
  download.request = "HEAD / HTTP/1.1\r\n\r\n";
  WriteRequestFile(path, download);
  EXPECT_EQ(scratch::Bytes(path), "Request = HEAD / HTTP/1.1\\n\\n\r\nSaveTo = \r\nFileName = file.zip\r\nFileSize = -1\r\n");

  // A file that cannot be created is skipped without a word.
  std::string bad = dir_ + "missing folder/custom.ini";
  WriteRequestFile(bad, download);
  EXPECT_FALSE(scratch::Exists(bad));
  EXPECT_TRUE(g_log.empty());
}

}  // namespace
