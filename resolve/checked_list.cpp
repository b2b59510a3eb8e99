// The checked-links list: one entry a line, compared ignoring case, only ever appended to.
#include "resolve/checked_list.h"

#include "platform/files.h"
#include "core/globals.h"
#include "core/host.h"
#include "support/line_file.h"
#include "support/text.h"

namespace {

std::string ListPath() { return g.HostDir + "qor.lst"; }

}  // namespace

bool IsLinkChecked(const std::string& entry) {
  // A line ends at a zero byte too. Of a line longer than the entry one byte more than the
  // entry is kept: enough to tell that it differs.
  LineFile list(LineFile::Ends::kCrLfOrZero, entry.size() + 1);
  if (!list.Open(ListPath())) return false;
  const std::string wanted = text::Upper(entry);
  std::string line;
  while (list.ReadLine(line))
    if (text::Upper(line) == wanted) return true;
  return false;
}

void AddCheckedLink(const std::string& entry) {
  plat::FileHandle f = plat::FileOpen(ListPath());
  if (!f) {
    ConsoleLine("Error. Can't open file qor.lst.");
    return;
  }
  std::string line = entry + "\r\n";
  // A list whose last line has no line end (written by another tool) would swallow the entry
  // into that line and lose both links: end that line first.
  const std::int64_t length = plat::FileLength(f);
  char last = '\n';
  if (length > 0 && plat::FileSeek(f, length - 1) && plat::FileRead(f, &last, 1) == 1 && last != '\r' &&
      last != '\n' && last != '\0')
    line.insert(0, "\r\n");
  plat::FileSeekEnd(f);
  plat::FileWrite(f, line.data(), static_cast<long>(line.size()));
  plat::FileClose(f);
}
