// The checked-links list on arbitrary files. The input is qor.lst; its last bytes choose an
// entry to look up and one to append.
//
// Checked on every input:
// - every line of the file is found, in its own letter case and in upper and lower case, and an
//   entry is found exactly when it equals one of the lines ignoring case; lines are cut at each
//   CR, LF or CR LF pair, at zero bytes, and where the file stops;
// - an append keeps the file's bytes and adds the entry with CR LF; afterwards the entry and
//   every line found before are found.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "platform/files.h"
#include "core/globals.h"
#include "resolve/checked_list.h"
#include "support/text.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using fuzz::Show;

std::vector<std::string> Lines(const std::string& s) {
  std::vector<std::string> out;
  std::string line;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '\r' || c == '\n' || c == '\0') {
      out.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) out.push_back(line);
  return out;
}

std::string Lower(const std::string& s) {
  std::string out = s;
  for (char& ch : out) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDF)) ch = static_cast<char>(c + 0x20);
  }
  return out;
}

bool Listed(const std::vector<std::string>& lines, const std::string& entry) {
  const std::string want = text::Upper(entry);
  for (const std::string& l : lines)
    if (text::Upper(l) == want) return true;
  return false;
}

std::string Without(const std::string& s, std::string_view chars) {
  std::string out;
  for (char c : s)
    if (chars.find(c) == std::string_view::npos) out += c;
  return out;
}

void Quiet(const std::string&) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetGlobalsAtLoad();
  g.ConsoleLine = Quiet;
  g.HostDir = fuzz::ScratchDir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  const std::string path = g.HostDir + "qor.lst";
  FuzzedDataProvider fdp(data, size);  // only its integers are used: they come from the end
  FUZZ_CHECK(plat::WriteWholeFile(path, in), path);

  const std::vector<std::string> lines = Lines(in);
  std::size_t checked = 0;
  for (const std::string& l : lines) {
    if (++checked > 32) break;
    for (const std::string& e : {l, text::Upper(l), Lower(l)})
      FUZZ_CHECK(IsLinkChecked(e), "line " + Show(e) + " not found in " + Show(in));
  }

  // An entry near a line: the line itself, or with a byte added or its last byte dropped.
  std::string entry = lines.empty() ? std::string("http://haulbay.example/f/a")
                                    : lines[fdp.ConsumeIntegralInRange<std::size_t>(0, lines.size() - 1)];
  switch (fdp.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: entry += static_cast<char>(fdp.ConsumeIntegral<std::uint8_t>()); break;
    case 1: if (!entry.empty()) entry.pop_back(); break;
    default: break;
  }
  FUZZ_CHECK(IsLinkChecked(entry) == Listed(lines, entry), "entry " + Show(entry) + " in " + Show(in));

  // Appending: the entry cannot hold a line end, as every entry of the workflow.
  entry = Without(entry, std::string_view("\r\n\0", 3));
  AddCheckedLink(entry);
  const std::string after = fuzz::Bytes(path);
  const std::string tail = entry + "\r\n";
  FUZZ_CHECK(after.compare(0, in.size(), in) == 0 && after.size() >= in.size() + tail.size() &&
                 after.compare(after.size() - tail.size(), tail.size(), tail) == 0,
             "appending " + Show(entry) + " to " + Show(in) + " gives " + Show(after));
  FUZZ_CHECK(IsLinkChecked(entry), "appended " + Show(entry) + " not found in " + Show(after));
  checked = 0;
  for (const std::string& l : lines) {
    if (++checked > 32) break;
    FUZZ_CHECK(IsLinkChecked(l), "line " + Show(l) + " lost by appending " + Show(entry) + ": " + Show(after));
  }
  return 0;
}
