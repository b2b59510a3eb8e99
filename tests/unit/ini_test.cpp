// The INI library against real files: each case gives the file's bytes before, a script of
// calls with the answers expected, and the file's bytes after the close.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <vector>

#include "platform/faults.h"
#include "platform/testing.h"
#include "platform/files.h"
#include "platform/system.h"
#include "support/ini.h"
#include "tests/support/scratch_dir.h"

namespace {

struct Op {
  enum Kind { Select, Read, ReadInt, Write, Reopen } kind;
  std::string a, b, want;
  std::int32_t intDef = 0, intWant = 0;
  bool boolWant = false;
};

Op Sel(const std::string& group, bool found) { return {Op::Select, group, "", "", 0, 0, found}; }
Op Rd(const std::string& key, const std::string& def, const std::string& want) {
  return {Op::Read, key, def, want};
}
Op Int(const std::string& key, std::int32_t def, std::int32_t want) {
  return {Op::ReadInt, key, "", "", def, want};
}
Op Wr(const std::string& key, const std::string& value) { return {Op::Write, key, value, ""}; }
// Closes the document (with its write-back) and opens the same file again.
Op Reopen() { return {Op::Reopen, "", "", ""}; }

struct Case {
  const char* name;
  std::string before;  // scratch::kNoFile: no file at the start
  std::vector<Op> ops;
  std::string after;   // scratch::kNoFile: still no file after the close
};

const std::string kNone = scratch::kNoFile;

void RunScript(const std::string& path, const std::vector<Op>& ops, const char* name) {
  for (std::size_t i = 0; i < ops.size(); ++i) {
    const Op& op = ops[i];
    SCOPED_TRACE(std::string(name) + ", step " + std::to_string(i + 1));
    switch (op.kind) {
      case Op::Select: EXPECT_EQ(IniSelectGroup(op.a), op.boolWant) << op.a; break;
      case Op::Read: EXPECT_EQ(IniReadText(op.a, op.b), op.want) << op.a; break;
      case Op::ReadInt: EXPECT_EQ(IniReadInteger(op.a, op.intDef), op.intWant) << op.a; break;
      case Op::Write: IniWriteText(op.a, op.b); break;
      case Op::Reopen:
        IniClose();
        EXPECT_TRUE(IniOpen(path));
        break;
    }
  }
}

const Case kCases[] = {
    {"spacing around the equals sign, names in any letter case",
     "[main]\r\nUseSheled=0\r\n",
     {Sel("MAIN", true), Int("usesheled", 7, 0), Wr("UseSheled", "1")},
     "[main]\r\nUseSheled = 1\r\n"},
    {"a rewritten key takes the caller's spelling",
     "[main]\r\nUseSheled=0\r\nx=1\r\n",
     {Sel("main", true), Wr("USESHELED", "1")},
     "[main]\r\nUSESHELED = 1\r\nx = 1\r\n"},
    {"value trimmed on read, trailing blanks kept on rewrite",
     "[a]\r\nk=   abc  \r\n",
     {Sel("a", true), Rd("k", "d", "abc"), Wr("other", "x")},
     "[a]\r\nk = abc  \r\nother = x\r\n"},
    {"byte-order mark: mark and an empty line written first, keys found again",
     "\xEF\xBB\xBF[main]\nk=v\n",
     {Sel("main", true), Wr("k2", "\xE9t\xE9"), Reopen(), Sel("main", true), Rd("k", "", "v"),
      Rd("k2", "", "\xE9t\xE9")},
     "\xEF\xBB\xBF\r\n[main]\r\nk = v\r\nk2 = \xC3\xA9t\xC3\xA9\r\n"},
    {"UTF-8 mode converts names and values; what has no single byte reads as empty",
     "\xEF\xBB\xBF[gr\xC3\xBC\xC3\x9F]\r\nok=\xC3\xA9\r\nwide=\xD0\x96\r\ncut=a\xC3\r\nlong=\xC1\x81\r\nlone=\x80\r\n",
     {Sel("gr\xFC\xDF", true), Rd("ok", "d", "\xE9"), Rd("wide", "d", ""), Rd("cut", "d", ""),
      Rd("long", "d", ""), Rd("lone", "d", ""), Rd("missing", "d", "d")},
     "\xEF\xBB\xBF[gr\xC3\xBC\xC3\x9F]\r\nok=\xC3\xA9\r\nwide=\xD0\x96\r\ncut=a\xC3\r\nlong=\xC1\x81\r\nlone=\x80\r\n"},
    {"UTF-8 mode: a file that is only the mark",
     "\xEF\xBB\xBF",
     {Wr("k", "v")},
     "\xEF\xBB\xBF\r\nk = v\r\n"},
    {"two bytes of a mark are text",
     "\xEF\xBB",
     {Rd("\xEF\xBB", "d", ""), Wr("k", "\xE9")},
     "\xEF\xBB = \r\nk = \xE9\r\n"},
    {"a first key that begins with the mark's bytes stays a key of a file without the mark",
     "\n\xEF\xBB\xBFk=\xE9\r\n[g]\r\n",
     {Rd("\xEF\xBB\xBFk", "", "\xE9"), Wr("x", "1"), Reopen(), Rd("\xEF\xBB\xBFk", "d", "\xE9"),
      Rd("x", "", "1"), Sel("g", true)},
     "\r\n\xEF\xBB\xBFk = \xE9\r\nx = 1\r\n[g]\r\n"},
    {"the same for such a key written into a missing file",
     kNone,
     {Wr("\xEF\xBB\xBF[g]", "v"), Reopen(), Rd("\xEF\xBB\xBF[g]", "d", "v"), Sel("g", false)},
     "\r\n\xEF\xBB\xBF[g] = v\r\n"},
    {"ANSI mode: bytes as they are, only ASCII letters ignore case",
     "[\xE0\xE1]\r\nk=\xC0\r\n[Abc]\r\nk=2\r\n",
     {Sel("\xC0\xC1", false), Sel("\xE0\xE1", true), Rd("K", "", "\xC0"), Sel("aBC", true),
      Int("k", 0, 2)},
     "[\xE0\xE1]\r\nk=\xC0\r\n[Abc]\r\nk=2\r\n"},
    {"duplicate keys: the first is read and written, the second stays",
     "[g]\r\nk=1\r\nk=2\r\n",
     {Sel("g", true), Rd("k", "", "1"), Wr("k", "3"), Rd("k", "", "3")},
     "[g]\r\nk = 3\r\nk = 2\r\n"},
    {"a missing group is created at the very end and found by the next select",
     "k0=a\r\n[x]\r\ny=1\r\n",
     {Sel("Schedule", false), Rd("y", "d", "d"), Wr("a", "1"), Rd("a", "", "1"), Sel("Schedule", true),
      Wr("b", "2")},
     "k0 = a\r\n[x]\r\ny = 1\r\n[Schedule]\r\na = 1\r\nb = 2\r\n"},
    {"after selecting a missing group, keys in front of the first header read as defaults",
     "top=1\r\n[g]\r\nk=2\r\n",
     {Sel("nope", false), Rd("top", "d", "d"), Int("top", 7, 7), Sel("", true), Rd("top", "", "1"),
      Rd("k", "d", "d")},
     "top=1\r\n[g]\r\nk=2\r\n"},
    {"integers: digits up to a letter, a letter first is 0, a missing key the default",
     "n1=1234x\r\nn2=x12\r\nn3= -42\r\nn4=+7\r\nn5=99999999999\r\nn6=-99999999999\r\nn7=\r\n",
     {Int("n1", 5, 1234), Int("n2", 5, 0), Int("n3", 5, -42), Int("n4", 5, 7), Int("n5", 5, INT_MAX),
      Int("n6", 5, INT_MIN), Int("n7", 5, 0), Int("n8", 5, 5)},
     "n1=1234x\r\nn2=x12\r\nn3= -42\r\nn4=+7\r\nn5=99999999999\r\nn6=-99999999999\r\nn7=\r\n"},
    {"a line without an equals sign is a key with an empty value (CR LF)",
     "[g]\r\nflag\r\nk=v\r\n",
     {Sel("g", true), Rd("flag", "d", ""), Rd("k", "", "v"), Wr("k", "w")},
     "[g]\r\nflag = \r\nk = w\r\n"},
    {"a line without an equals sign is a key with an empty value (LF)",
     "[g]\nflag \t\nk=v\n",
     {Sel("g", true), Rd("flag", "d", ""), Rd("k", "", "v"), Wr("k", "w")},
     "[g]\r\nflag = \r\nk = w\r\n"},
    {"blank and whitespace-only lines anywhere, the last one included",
     "\r\n \t \r\n[g]\r\n\t\r\n\r\n  k  =v\r\n  \t",
     {Sel("g", true), Rd("k", "", "v"), Wr("k", "v")},
     "[g]\r\nk = v\r\n"},
    {"CR line ends",
     "[g]\rk=v\r\r;c\r",
     {Sel("g", true), Rd("k", "", "v"), Wr("n", "1")},
     "[g]\r\nk = v\r\n; c\r\nn = 1\r\n"},
    {"comments: one space after the semicolon is the separator, further spaces stay",
     ";nospace\r\n;  two\r\n  ; indented\r\n;\r\n[g]\r\n;c=1\r\nk=v\r\n",
     {Sel("g", true), Rd("c", "d", "d"), Rd(";c", "d", "d"), Wr("k", "v2")},
     "; nospace\r\n;  two\r\n; indented\r\n; \r\n[g]\r\n; c=1\r\nk = v2\r\n"},
    {"headers: spaces belong to the name, text after ] is lost, a missing ] ends at the line end",
     "[ sp ] trailing\r\n[noclose\r\nk=1\r\n",
     {Sel(" sp ", true), Sel("sp", false), Sel("noclose", true), Rd("k", "", "1"), Wr("k", "1")},
     "[ sp ]\r\n[noclose]\r\nk = 1\r\n"},
    {"further equals signs and semicolons belong to the value; blanks before = are not the key",
     "key \t= a=b ; c\r\n",
     {Rd("key", "", "a=b ; c"), Rd("key \t", "d", "d"), Wr("key", "x=y")},
     "key = x=y\r\n"},
    {"new keys without a group go in front of the first header",
     "; head\r\na=1\r\n[g]\r\nz=9\r\n",
     {Wr("b", "2"), Sel("", true), Wr("c", "3")},
     "; head\r\na = 1\r\nb = 2\r\nc = 3\r\n[g]\r\nz = 9\r\n"},
    {"a new key without a group is the very first entry when the file begins with a header",
     "[g]\r\nk=v\r\n",
     {Sel("", true), Wr("top", "1")},
     "top = 1\r\n[g]\r\nk = v\r\n"},
    {"a new key goes after the group's last entry, a comment included",
     "[a]\r\nx=1\r\n; note\r\n\r\n[b]\r\ny=2\r\n",
     {Sel("A", true), Wr("z", "3")},
     "[a]\r\nx = 1\r\n; note\r\nz = 3\r\n[b]\r\ny = 2\r\n"},
    {"a later header of the same name is never reached",
     "[a]\r\nx=1\r\n[b]\r\n[A]\r\ny=2\r\n",
     {Sel("a", true), Rd("y", "d", "d"), Wr("y", "3")},
     "[a]\r\nx = 1\r\ny = 3\r\n[b]\r\n[A]\r\ny = 2\r\n"},
    {"an empty file gains its first key",
     "",
     {Sel("", true), Rd("k", "d", "d"), Wr("k", "v")},
     "k = v\r\n"},
    {"a value with a line break is written as it is and reads back as two lines",
     "k=1\r\n",
     {Wr("k", "a\r\nb=c"), Reopen(), Rd("k", "", "a"), Rd("b", "", "c")},
     "k = a\r\nb=c\r\n"},
    {"an unchanged document keeps its bytes exactly",
     "\xEF\xBB\xBF  [x] junk\n\n;c\r\n a = b \t\r\r\nline\n",
     {Sel("x", true), Rd("a", "", "b"), Rd("line", "d", ""), Sel("none", false), Rd("a", "d", "d")},
     "\xEF\xBB\xBF  [x] junk\n\n;c\r\n a = b \t\r\r\nline\n"},
    {"a missing file reads defaults and stays missing",
     kNone,
     {Sel("g", false), Rd("k", "d", "d"), Int("n", 3, 3), Sel("", true), Rd("k", "d", "d")},
     kNone},
    {"writes to a missing file create it at close",
     kNone,
     {Sel("Schedule", false), Wr("k", "v")},
     "[Schedule]\r\nk = v\r\n"},
};

class IniFiles : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = scratch::FreshDir("ini"); }
  void TearDown() override {
    IniClose();
    IniSetYield(nullptr, 0);
    plat::Faults().fileWrite.store(nullptr);
    plat::Faults().allocFails.store(nullptr);
  }
  std::string dir_;
};

TEST_F(IniFiles, FileBeforeScriptFileAfter) {
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string path = dir_ + "case" + std::to_string(++n) + ".ini";
    if (c.before != kNone) scratch::Put(path, c.before);
    EXPECT_EQ(IniOpen(path), c.before != kNone);
    RunScript(path, c.ops, c.name);
    IniClose();
    EXPECT_EQ(scratch::Bytes(path), c.after);
  }
}

// A document of many groups and keys: every look-up finds the first of its name in the first
// group of its name, also after writes have inserted entries in front of the ones looked up,
// and the write-back holds every line in its place.
TEST_F(IniFiles, LargeDocumentKeepsTheLookupRulesThroughWrites) {
  constexpr int kGroups = 400, kKeys = 40;
  auto value = [](int g, int k) { return "v" + std::to_string(g) + "_" + std::to_string(k); };
  // As written: blanks around the equals signs; g5 holds k3 twice; g300 lacks k20; g7 comes
  // again at the end.
  auto present = [](int g, int k) { return !(g == 300 && k == 20); };
  std::string before = "front=1\r\n";
  for (int g = 0; g < kGroups; ++g) {
    before += "[g" + std::to_string(g) + "]\r\n";
    for (int k = 0; k < kKeys; ++k)
      if (present(g, k)) before += "k" + std::to_string(k) + " =" + value(g, k) + "\r\n";
    if (g == 5) before += "k3=second\r\n";
  }
  before += "[g7]\r\nk0=late\r\nextra=1\r\n";
  const std::string path = dir_ + "large.ini";
  scratch::Put(path, before);

  auto expectAll = [&](const char* when) {
    SCOPED_TRACE(when);
    for (int g = 0; g < kGroups; g += 3) {
      ASSERT_TRUE(IniSelectGroup("G" + std::to_string(g)));
      for (int k = 0; k < kKeys; k += 7) EXPECT_EQ(IniReadText("K" + std::to_string(k), "-"), value(g, k));
    }
    ASSERT_TRUE(IniSelectGroup("g301"));
    EXPECT_EQ(IniReadText("k39", "-"), value(301, 39));
    EXPECT_EQ(IniReadText("k01", "-"), "-");
    ASSERT_TRUE(IniSelectGroup("g5"));
    EXPECT_EQ(IniReadText("k3", "-"), value(5, 3));
    ASSERT_TRUE(IniSelectGroup("g7"));
    EXPECT_EQ(IniReadText("extra", "-"), "-");
    EXPECT_EQ(IniReadText("k0", "-"), value(7, 0));
    ASSERT_TRUE(IniSelectGroup(""));
    EXPECT_EQ(IniReadText("front", "-"), "1");
    EXPECT_EQ(IniReadText("k0", "-"), "-");
  };

  ASSERT_TRUE(IniOpen(path));
  expectAll("as read");
  // New keys in the front part, in a group in the middle and in the last group; one key changed.
  IniSelectGroup("");
  IniWriteText("front2", "2");
  IniSelectGroup("g200");
  IniWriteText("added", "a");
  IniWriteText("K5", "changed");
  IniSelectGroup("g399");
  IniWriteText("added", "z");
  // The missing number of a run, and one past its end.
  IniSelectGroup("g300");
  EXPECT_EQ(IniReadText("k20", "-"), "-");
  IniWriteText("K20", "filled");
  IniSelectGroup("g301");
  IniWriteText("k40", "next");
  // A group that does not exist yet goes to the end, and is found as any other.
  EXPECT_FALSE(IniSelectGroup("fresh"));
  IniWriteText("k", "f");
  EXPECT_TRUE(IniSelectGroup("FRESH"));
  EXPECT_EQ(IniReadText("k", "-"), "f");
  IniSelectGroup("g200");
  EXPECT_EQ(IniReadText("added", "-"), "a");
  EXPECT_EQ(IniReadText("k5", "-"), "changed");
  IniSelectGroup("g201");
  EXPECT_EQ(IniReadText("added", "-"), "-");
  EXPECT_EQ(IniReadText("k5", "-"), value(201, 5));
  IniSelectGroup("");
  EXPECT_EQ(IniReadText("front2", "-"), "2");
  IniSelectGroup("g300");
  EXPECT_EQ(IniReadText("k20", "-"), "filled");
  EXPECT_EQ(IniReadText("k21", "-"), value(300, 21));
  IniSelectGroup("g301");
  EXPECT_EQ(IniReadText("k40", "-"), "next");
  IniSelectGroup("g302");
  EXPECT_EQ(IniReadText("k40", "-"), "-");
  IniSelectGroup("g200");
  IniWriteText("k5", value(200, 5));  // back to what it was, under the file's spelling
  expectAll("after the writes");
  IniClose();

  // Each line rewritten in its place, the new keys at the end of their groups.
  std::string after = "front = 1\r\nfront2 = 2\r\n";
  for (int g = 0; g < kGroups; ++g) {
    after += "[g" + std::to_string(g) + "]\r\n";
    for (int k = 0; k < kKeys; ++k)
      if (present(g, k)) after += "k" + std::to_string(k) + " = " + value(g, k) + "\r\n";
    if (g == 5) after += "k3 = second\r\n";
    if (g == 200) after += "added = a\r\n";
    if (g == 300) after += "K20 = filled\r\n";
    if (g == 301) after += "k40 = next\r\n";
    if (g == 399) after += "added = z\r\n";
  }
  after += "[g7]\r\nk0 = late\r\nextra = 1\r\n[fresh]\r\nk = f\r\n";
  EXPECT_EQ(scratch::Bytes(path), after);

  ASSERT_TRUE(IniOpen(path));
  expectAll("read again");
  IniClose();
  EXPECT_EQ(scratch::Bytes(path), after);
}

// A reader's open lets the file go once its text is read, never writes it, and runs the yield
// during a long parse; an open that holds the file never yields.
int g_yields = 0;
bool g_fileFreeAtEveryYield = true;
std::string g_yieldPath;
void CountYield() {
  ++g_yields;
  plat::FileHandle writer = plat::FileOpenExisting(g_yieldPath);
  if (!writer) g_fileFreeAtEveryYield = false;
  plat::FileClose(writer);
}

TEST_F(IniFiles, ReaderLetsTheFileGoAndYieldsOnlyWithoutIt) {
  g_yieldPath = dir_ + "long.ini";
  std::string before = "[g]\r\n";
  for (int k = 0; k < 30000; ++k) before += "k" + std::to_string(k) + "=v" + std::to_string(k) + "\r\n";
  scratch::Put(g_yieldPath, before);
  IniSetYield(&CountYield, 0);

  g_yields = 0;
  ASSERT_TRUE(IniOpen(g_yieldPath));
  IniYield();
  EXPECT_EQ(g_yields, 0) << "yielded while the file was held";
  IniClose();

  g_yields = 0;
  g_fileFreeAtEveryYield = true;
  ASSERT_TRUE(IniOpenToRead(g_yieldPath));
  EXPECT_GT(g_yields, 0);
  EXPECT_TRUE(g_fileFreeAtEveryYield);
  const int afterOpen = g_yields;
  IniYield();
  EXPECT_EQ(g_yields, afterOpen + 1);
  ASSERT_TRUE(IniSelectGroup("G"));
  EXPECT_EQ(IniReadText("k29999", "-"), "v29999");
  IniWriteText("k1", "changed");
  EXPECT_EQ(IniReadText("k1", "-"), "changed");
  IniClose();
  EXPECT_EQ(scratch::Bytes(g_yieldPath), before);

  // A missing file: no document on disk, and none made by a write.
  IniSetYield(nullptr, 0);
  const std::string missing = dir_ + "missing.ini";
  EXPECT_FALSE(IniOpenToRead(missing));
  EXPECT_EQ(IniReadText("k", "d"), "d");
  IniWriteText("k", "v");
  IniClose();
  EXPECT_FALSE(scratch::Exists(missing));
  IniYield();  // no yield set: nothing runs
}

// A reader of a file of several pieces lets it go between them; when the file is rewritten
// meanwhile, the document is one version of it, never the start of one and the rest of another.
std::string g_versionPath;
int g_versionRewrites = 0;  // rewrites still to make, one at each yield
int g_version = 1;
bool g_rewriteRefused = false;
std::string VersionText(int version) {
  // Each version has a length of its own: a rewrite shows even where write times are coarse.
  static const std::string keys = [] {
    std::string all;
    for (int k = 0; k < 150000; ++k) all += "k" + std::to_string(k) + "=v" + std::to_string(k) + "\r\n";
    return all;
  }();
  return "[g]\r\nversion=" + std::to_string(version) + "\r\npad=" + std::string(version, 'x') + "\r\n" + keys +
         "last=" + std::to_string(version) + "\r\n";
}
void RewriteAtYield() {
  if (g_versionRewrites == 0) return;
  --g_versionRewrites;
  const std::string text = VersionText(++g_version);
  plat::FileHandle f = plat::FileCreate(g_versionPath);
  if (!f || plat::FileWrite(f, text.data(), static_cast<long>(text.size())) != static_cast<long>(text.size()))
    g_rewriteRefused = true;
  plat::FileClose(f);
}

TEST_F(IniFiles, LongReadLetsTheFileGoAndTakesInOneVersion) {
  g_versionPath = dir_ + "list.lst";
  IniSetYield(&RewriteAtYield, 0);
  // One rewrite: it happens while the file is being read, which starts over. Many: after a few
  // starts the rest is read with the file held, and the rewrites wait for the parse.
  for (int rewrites : {1, 8}) {
    g_version = 1;
    scratch::Put(g_versionPath, VersionText(1));
    ASSERT_GT(scratch::Bytes(g_versionPath).size(), 2u << 20);
    g_versionRewrites = rewrites;
    g_rewriteRefused = false;
    ASSERT_TRUE(IniOpenToRead(g_versionPath)) << rewrites;
    EXPECT_FALSE(g_rewriteRefused) << "the file was held at a yield";
    ASSERT_TRUE(IniSelectGroup("g"));
    const std::string version = IniReadText("version", "-");
    EXPECT_EQ(IniReadText("last", "-"), version) << rewrites;
    EXPECT_EQ(IniReadText("pad", "-"), std::string(std::stoul(version), 'x'));
    EXPECT_EQ(IniReadText("k149999", "-"), "v149999");
    if (rewrites == 1) {
      EXPECT_EQ(version, "2");
    }
    IniClose();
  }
}

// A yield that uses the library itself, as a window message that calls into the plugin again
// does: it opens another file, reads, writes and closes it, and once leaves one open. The
// reader's document goes on as if nothing had run, and the yield's files come out as its own
// calls made them.
std::string g_nestedPath;
int g_nestedRuns = 0;
bool g_nestedReadsRight = true;
void UseTheLibraryAtYield() {
  ++g_nestedRuns;
  if (!IniOpen(g_nestedPath)) g_nestedReadsRight = false;
  if (!IniSelectGroup("n") || IniReadInteger("runs", -1) != g_nestedRuns - 1) g_nestedReadsRight = false;
  IniWriteText("runs", std::to_string(g_nestedRuns));
  // Every other run returns with its document still open.
  if (g_nestedRuns % 2 == 1) IniClose();
}

TEST_F(IniFiles, YieldThatUsesTheLibraryLeavesTheReaderItsDocument) {
  const std::string path = dir_ + "long.lst";
  g_nestedPath = dir_ + "other.ini";
  std::string before = "[links]\r\n";
  for (int k = 0; k < 100000; ++k) before += "item" + std::to_string(k) + "=http://h/f" + std::to_string(k) + "\r\n";
  scratch::Put(path, before);
  scratch::Put(g_nestedPath, "[n]\r\nruns=0\r\n");
  g_nestedRuns = 0;
  g_nestedReadsRight = true;
  IniSetYield(&UseTheLibraryAtYield, 0);
  ASSERT_TRUE(IniOpenToRead(path));
  const int atOpen = g_nestedRuns;
  EXPECT_GT(atOpen, 0);
  ASSERT_TRUE(IniSelectGroup("links"));
  for (int k = 0; k < 100000; k += 997) {
    IniYield();
    ASSERT_EQ(IniReadText("item" + std::to_string(k), "-"), "http://h/f" + std::to_string(k)) << k;
  }
  EXPECT_GT(g_nestedRuns, atOpen);
  IniClose();
  IniSetYield(nullptr, 0);
  EXPECT_TRUE(g_nestedReadsRight);
  EXPECT_EQ(scratch::Bytes(path), before);
  EXPECT_EQ(scratch::Bytes(g_nestedPath), "[n]\r\nruns = " + std::to_string(g_nestedRuns) + "\r\n");
}

TEST_F(IniFiles, NoDocumentBeforeOpenAndAfterClose) {
  std::string path = dir_ + "a.ini";
  scratch::Put(path, "k=1\r\n");
  for (int round = 0; round < 2; ++round) {
    EXPECT_FALSE(IniSelectGroup(""));
    EXPECT_FALSE(IniSelectGroup("g"));
    EXPECT_EQ(IniReadText("k", "d"), "d");
    EXPECT_EQ(IniReadInteger("k", 9), 9);
    IniWriteText("k", "2");
    IniClose();
    EXPECT_EQ(scratch::Bytes(path), "k=1\r\n");
    ASSERT_TRUE(IniOpen(path));
    EXPECT_EQ(IniReadText("k", "d"), "1");
    IniClose();
  }
}

TEST_F(IniFiles, CreateEmptiesTheFileAndWritesKeysWithoutAGroup) {
  std::string path = dir_ + "custom.ini";
  scratch::Put(path, "old content\r\n");
  ASSERT_TRUE(IniCreate(path));
  EXPECT_EQ(IniReadText("old content", "d"), "d");
  IniClose();
  EXPECT_EQ(scratch::Bytes(path), "");

  ASSERT_TRUE(IniCreate(path));
  IniWriteText("Request", "GET / HTTP/1.1\\n\\n");
  IniWriteText("SaveTo", "D:\\x\\");
  IniClose();
  EXPECT_EQ(scratch::Bytes(path), "Request = GET / HTTP/1.1\\n\\n\r\nSaveTo = D:\\x\\\r\n");

  // A file that cannot be created leaves no document: writes go nowhere.
  std::string bad = dir_ + "no such folder/custom.ini";
  EXPECT_FALSE(IniCreate(bad));
  EXPECT_FALSE(IniSelectGroup(""));
  IniWriteText("k", "v");
  IniClose();
  EXPECT_FALSE(scratch::Exists(bad));
}

TEST_F(IniFiles, OpeningAnotherFileWritesTheOpenOneBack) {
  std::string a = dir_ + "a.ini", b = dir_ + "b.ini";
  scratch::Put(a, "[g]\r\nk=1\r\n");
  scratch::Put(b, "[h]\r\nk=2\r\n");
  ASSERT_TRUE(IniOpen(a));
  IniSelectGroup("g");
  IniWriteText("k", "5");
  ASSERT_TRUE(IniOpen(b));
  EXPECT_EQ(scratch::Bytes(a), "[g]\r\nk = 5\r\n");
  // The new document starts with no group and nothing pending.
  EXPECT_EQ(IniReadText("k", "d"), "d");
  EXPECT_TRUE(IniSelectGroup("h"));
  EXPECT_EQ(IniReadText("k", "d"), "2");
  ASSERT_TRUE(IniCreate(a));  // closes b unchanged
  IniClose();
  EXPECT_EQ(scratch::Bytes(b), "[h]\r\nk=2\r\n");
  EXPECT_EQ(scratch::Bytes(a), "");
}

TEST_F(IniFiles, FileOpenedForReadingOnlyIsReadAndNeverWritten) {
  std::string path = dir_ + "ro.ini";
  const std::string before = "[g]\r\nk=1\r\n";
  scratch::Put(path, before);
  namespace fs = std::filesystem;
#ifdef _WIN32
  // Another program reads the file and lets nobody write it meanwhile.
  plat::FileHandle other = plat::FileOpenRead(path);
  ASSERT_NE(other, 0);
#else
  // No write permission; like the read-only attribute on Windows this holds for root as well.
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
#endif
  plat::FileHandle probe = plat::FileOpenExisting(path);
  plat::FileClose(probe);
  EXPECT_EQ(probe, 0) << "the file was opened for writing";

  EXPECT_TRUE(IniOpen(path));
  EXPECT_TRUE(IniSelectGroup("g"));
  EXPECT_EQ(IniReadText("k", ""), "1");
  IniWriteText("k", "2");
  EXPECT_EQ(IniReadText("k", ""), "2");
  IniClose();
  EXPECT_EQ(scratch::Bytes(path), before);
#ifdef _WIN32
  plat::FileClose(other);
#else
  fs::permissions(path, fs::perms::owner_all);
#endif
}

#ifdef _WIN32
TEST_F(IniFiles, OthersMayReadAnOpenDocumentButNotWriteIt) {
  std::string path = dir_ + "shared.ini";
  scratch::Put(path, "k=1\r\n");
  ASSERT_TRUE(IniOpen(path));
  // A reader that itself lets others write (as the whole-file helper does) gets in.
  std::string seen;
  EXPECT_TRUE(plat::ReadWholeFile(path, seen));
  EXPECT_EQ(seen, "k=1\r\n");
  plat::FileHandle writer = plat::FileOpenExisting(path);
  EXPECT_EQ(writer, 0);
  plat::FileClose(writer);
  IniClose();
  writer = plat::FileOpenExisting(path);
  EXPECT_NE(writer, 0);
  plat::FileClose(writer);
}
#endif

// The first write of the test hook gets only half of its bytes onto the disk; every write
// after it goes through whole.
int g_hookWrites = 0;
long HalfOfTheFirstWrite(plat::FileHandle f, const void* buf, long n) {
  plat::Faults().fileWrite.store(nullptr);
  long put = plat::FileWrite(f, buf, ++g_hookWrites == 1 ? n / 2 : n);
  plat::Faults().fileWrite.store(&HalfOfTheFirstWrite);
  return put;
}
long NothingWritten(plat::FileHandle, const void*, long) { return 0; }
long AlwaysHalf(plat::FileHandle f, const void* buf, long n) {
  plat::Faults().fileWrite.store(nullptr);
  long put = plat::FileWrite(f, buf, n / 2);
  plat::Faults().fileWrite.store(&AlwaysHalf);
  return put;
}

TEST_F(IniFiles, ShortWriteLeavesTheOldBytes) {
  // The rewrite of this file is shorter than it with an empty value, and with the long value so
  // much longer that half of it reaches past the old end.
  const std::string before = "; settings\r\n\r\n\r\n[g]\r\n   k=1\r\n\r\nother=2\r\n\r\n";
  const char* kLong = "a value long enough that half of the new text passes the old end";
  struct {
    const char* name;
    long (*hook)(plat::FileHandle f, const void* buf, long n);
    const char* value;
  } cases[] = {
      {"half of a longer text, then the old bytes back", &HalfOfTheFirstWrite, kLong},
      {"half of a shorter text, then the old bytes back", &HalfOfTheFirstWrite, ""},
      {"nothing at all written", &NothingWritten, kLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir_ + "short.ini";
    scratch::Put(path, before);
    ASSERT_TRUE(IniOpen(path));
    IniSelectGroup("g");
    IniWriteText("k", c.value);
    g_hookWrites = 0;
    plat::Faults().fileWrite.store(c.hook);
    IniClose();
    plat::Faults().fileWrite.store(nullptr);
    EXPECT_EQ(scratch::Bytes(path), before);
  }
  // When even the old bytes cannot all be put back, the file is at least not cut shorter.
  std::string path = dir_ + "short.ini";
  scratch::Put(path, before);
  ASSERT_TRUE(IniOpen(path));
  IniSelectGroup("g");
  IniWriteText("k", "");
  plat::Faults().fileWrite.store(&AlwaysHalf);
  IniClose();
  plat::Faults().fileWrite.store(nullptr);
  std::string after = scratch::Bytes(path);
  EXPECT_EQ(after.size(), before.size());
  EXPECT_EQ(after.substr(before.size() / 2), before.substr(before.size() / 2));
}

bool FailEveryAllocation(std::size_t) { return true; }

TEST_F(IniFiles, NoMemoryForTheTextOpensAnEmptyDocumentThatIsNotWrittenBack) {
  std::string path = dir_ + "big.ini";
  const std::string before = "[g]\r\nk=1\r\n";
  scratch::Put(path, before);
  plat::Faults().allocFails.store(&FailEveryAllocation);
  EXPECT_TRUE(IniOpen(path));
  plat::Faults().allocFails.store(nullptr);
  EXPECT_FALSE(IniSelectGroup("g"));
  EXPECT_EQ(IniReadText("k", "d"), "d");
  IniWriteText("k", "2");
  IniClose();
  EXPECT_EQ(scratch::Bytes(path), before);
}

TEST_F(IniFiles, FileThatAppearsAfterAFailedOpenIsNotOverwritten) {
  // Open failed (the file was not there); by the close someone else has written it.
  std::string path = dir_ + "late.ini";
  EXPECT_FALSE(IniOpen(path));
  IniWriteText("k", "v");
  scratch::Put(path, "[theirs]\r\nx=1\r\n");
  IniClose();
  EXPECT_EQ(scratch::Bytes(path), "[theirs]\r\nx=1\r\n");
  // An empty file there is no one's content: it is written.
  EXPECT_TRUE(plat::RemoveFile(path));
  EXPECT_FALSE(IniOpen(path));
  IniWriteText("k", "v");
  scratch::Put(path, "");
  IniClose();
  EXPECT_EQ(scratch::Bytes(path), "k = v\r\n");
}

}  // namespace
