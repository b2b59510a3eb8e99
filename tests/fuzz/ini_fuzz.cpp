// The INI library on arbitrary files. The input is the file; the groups, keys and values that
// are looked up and written are cut out of the input's own lines, chosen by its last bytes.
//
// Checked on every input:
// - an open, selects and reads, and a close without writes leave the file's bytes as they were;
// - a read value never holds CR or LF and has no blanks at either end; a read never sees a
//   value after a select that found no group; an integer read agrees with the text read;
// - a write and a close, then a fresh open: the group is there and the key reads back the value,
//   and every other key that was read before reads the same again (for names and values that
//   the format can hold: see Representable);
// - rewriting a rewritten file with the same write gives the same bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "support/ini.h"
#include "support/text.h"
#include "tests/fuzz/fuzz_support.h"
#include "platform/testing.h"

namespace {

// Values never hold CR or LF, so these defaults cannot be mistaken for a value.
const std::string kDefA = "\r\ndefault A";
const std::string kDefB = "\r\ndefault B";
constexpr std::int32_t kIntA = 0x13572468;
constexpr std::int32_t kIntB = -0x2468ACE;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
  return true;
}

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return s.substr(b, e - b);
}

std::string Without(std::string s, const char* chars) {
  std::string out;
  for (char c : s)
    if (std::string_view(chars).find(c) == std::string_view::npos) out += c;
  return out;
}

// Whether a write of this value under this key in this group comes back from a fresh open.
// A group header is "[" name "]" on a line of its own: no line break, no "]" in the name. A key
// line is cut at its first "=", blanks around the key are dropped and a line that starts with ";"
// or "[" is a comment or a header. A value is read without blanks at its ends, up to the line end.
bool Representable(const std::string& group, const std::string& key, const std::string& value) {
  if (HasLineBreak(group) || group.find(']') != std::string::npos) return false;
  if (HasLineBreak(key) || key.find('=') != std::string::npos) return false;
  if (!key.empty() && (IsBlank(key.front()) || IsBlank(key.back()) || key[0] == ';' || key[0] == '[')) return false;
  if (HasLineBreak(value) || Trim(value) != value) return false;
  return true;
}

// The nearest names and value that the format can hold.
void MakeRepresentable(std::string& group, std::string& key, std::string& value) {
  group = Without(group, "\r\n]");
  key = Trim(Without(key, "\r\n="));
  if (!key.empty() && (key[0] == ';' || key[0] == '[')) key.insert(0, "k");
  value = Trim(Without(value, "\r\n"));
}

// Pieces of the input's lines: whole lines, the text inside "[...]", both sides of the first "=".
std::vector<std::string> Pieces(const std::string& in) {
  std::vector<std::string> out = {"", "main", "Schedule", "k"};
  std::size_t p = 0;
  for (int lines = 0; p < in.size() && lines < 48; ++lines) {
    std::size_t e = in.find_first_of("\r\n", p);
    if (e == std::string::npos) e = in.size();
    const std::string line = in.substr(p, e - p);
    out.push_back(line);
    std::size_t lb = line.find('[');
    if (lb != std::string::npos) {
      std::size_t rb = line.find(']', lb);
      out.push_back(line.substr(lb + 1, rb == std::string::npos ? std::string::npos : rb - lb - 1));
    }
    std::size_t eq = line.find('=');
    if (eq != std::string::npos) {
      out.push_back(line.substr(0, eq));
      out.push_back(line.substr(eq + 1));
    }
    p = e + 1;
  }
  return out;
}

// A piece, reshaped by the choice bits: trimmed, letters flipped in case, a byte added.
std::string Pick(FuzzedDataProvider& fdp, const std::vector<std::string>& pieces) {
  std::string s = pieces[fdp.ConsumeIntegralInRange<std::size_t>(0, pieces.size() - 1)];
  std::uint8_t how = fdp.ConsumeIntegral<std::uint8_t>();
  if (how & 1) s = Trim(s);
  if (how & 2) {
    for (char& c : s)
      if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') c ^= 0x20;
  }
  if (how & 4) s += static_cast<char>(fdp.ConsumeIntegral<std::uint8_t>());
  return s;
}

struct Probe {
  std::string group, key;
  bool selected = false;
  bool present = false;
  std::string text;
  std::int32_t number = 0;
};

std::string Describe(const Probe& p) {
  return "group " + fuzz::Show(p.group) + " key " + fuzz::Show(p.key) + " selected " +
         std::to_string(p.selected) + " present " + std::to_string(p.present) + " text " +
         fuzz::Show(p.text) + " number " + std::to_string(p.number);
}

// Selects the probe's group, reads its key as text and as integer, and checks the answers agree.
void Run(Probe& p, bool utf8) {
  p.selected = IniSelectGroup(p.group);
  FUZZ_CHECK(p.selected || !p.group.empty(), Describe(p));
  const std::string a = IniReadText(p.key, kDefA);
  const std::string b = IniReadText(p.key, kDefB);
  p.present = a == b;
  FUZZ_CHECK(p.present || (a == kDefA && b == kDefB), fuzz::Show(a) + " / " + fuzz::Show(b));
  p.text = p.present ? a : std::string();
  const std::int32_t na = IniReadInteger(p.key, kIntA);
  const std::int32_t nb = IniReadInteger(p.key, kIntB);
  p.number = na;
  if (!p.selected) FUZZ_CHECK(!p.present, Describe(p));
  if (!p.present) {
    FUZZ_CHECK(na == kIntA && nb == kIntB, Describe(p));
    return;
  }
  FUZZ_CHECK(!HasLineBreak(p.text) && Trim(p.text) == p.text, Describe(p));
  FUZZ_CHECK(na == nb, Describe(p));
  // A UTF-8 value that has no single-byte form reads as empty text, yet its digits still count.
  if (!utf8 || !p.text.empty()) {
    std::int64_t n = text::LeadingNumber(p.text);
    if (n > std::numeric_limits<std::int32_t>::max()) n = std::numeric_limits<std::int32_t>::max();
    if (n < std::numeric_limits<std::int32_t>::min()) n = std::numeric_limits<std::int32_t>::min();
    FUZZ_CHECK(na == n, Describe(p));
  }
}

bool StartsWithMark(const std::string& s) { return s.size() >= 3 && s.compare(0, 3, "\xEF\xBB\xBF") == 0; }

// Opens the file, selects the group, writes the key, closes; answers the file's bytes.
std::string WriteOne(const std::string& path, const std::string& group, const std::string& key,
                     const std::string& value) {
  FUZZ_CHECK(IniOpen(path), path);
  IniSelectGroup(group);
  IniWriteText(key, value);
  IniClose();
  return fuzz::Bytes(path);
}

void CheckReadBack(const std::string& path, const std::string& group, const std::string& key,
                   const std::string& value, const std::string& file) {
  const std::string where = "group " + fuzz::Show(group) + " key " + fuzz::Show(key) + " value " +
                            fuzz::Show(value) + "\nfile " + fuzz::Show(file);
  FUZZ_CHECK(IniOpen(path), where);
  FUZZ_CHECK(IniSelectGroup(group), where);
  FUZZ_CHECK(IniReadText(key, kDefA) == value, where + "\nread " + fuzz::Show(IniReadText(key, kDefA)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string path = fuzz::ScratchDir() + "fuzz.ini";
  const bool utf8 = StartsWithMark(input);
  const std::vector<std::string> pieces = Pieces(input);
  FuzzedDataProvider fdp(data, size);  // only its integers are used: they come from the end

  // Reads alone leave the file as it was.
  FUZZ_CHECK(plat::WriteWholeFile(path, input), path);
  std::vector<Probe> probes(fdp.ConsumeIntegralInRange<int>(0, 8));
  FUZZ_CHECK(IniOpen(path), path);
  for (Probe& p : probes) {
    p.group = Pick(fdp, pieces);
    p.key = Pick(fdp, pieces);
    Run(p, utf8);
  }
  IniClose();
  FUZZ_CHECK(fuzz::Bytes(path) == input, "file now " + fuzz::Show(fuzz::Bytes(path)));

  // One write, into the file or into a document whose file was missing at open.
  std::string group = Pick(fdp, pieces);
  std::string key = Pick(fdp, pieces);
  std::string value = Pick(fdp, pieces);
  const std::uint8_t mode = fdp.ConsumeIntegral<std::uint8_t>();
  if (mode & 1) MakeRepresentable(group, key, value);
  const bool missing = (mode & 2) != 0;
  if (missing) {
    plat::RemoveFile(path);
    FUZZ_CHECK(!IniOpen(path), path);
  } else {
    FUZZ_CHECK(IniOpen(path), path);
  }
  IniSelectGroup(group);
  IniWriteText(key, value);
  IniClose();
  const std::string written = fuzz::Bytes(path);
  FUZZ_CHECK(written != fuzz::kNoFile, "no file after a write");

  if (Representable(group, key, value)) {
    CheckReadBack(path, group, key, value, written);
    // Everything else reads as before the write.
    for (const Probe& before : probes) {
      if (missing) break;
      if (SameName(before.group, group) && SameName(before.key, key)) continue;
      Probe after;
      after.group = before.group;
      after.key = before.key;
      Run(after, StartsWithMark(written));
      const std::string detail = "before: " + Describe(before) + "\nafter:  " + Describe(after) +
                                 "\nwrote group " + fuzz::Show(group) + " key " + fuzz::Show(key) +
                                 " value " + fuzz::Show(value) + "\ninput " + fuzz::Show(input) +
                                 "\nfile  " + fuzz::Show(written);
      // A group that the write created is found from now on; it holds only the written key.
      if (!SameName(before.group, group)) FUZZ_CHECK(after.selected == before.selected, detail);
      FUZZ_CHECK(after.present == before.present && after.text == before.text, detail);
      FUZZ_CHECK(after.number == before.number, detail);
    }
    IniClose();
    FUZZ_CHECK(fuzz::Bytes(path) == written, "a close without writes changed the file");
  }

  // Normalisation is idempotent: the same write over a rewritten file changes no byte.
  MakeRepresentable(group, key, value);
  const std::string once = WriteOne(path, group, key, value);
  CheckReadBack(path, group, key, value, once);
  IniClose();
  const std::string twice = WriteOne(path, group, key, value);
  FUZZ_CHECK(twice == once, "first rewrite  " + fuzz::Show(once) + "\nsecond rewrite " + fuzz::Show(twice) +
                                "\ninput " + fuzz::Show(input));
  return 0;
}
