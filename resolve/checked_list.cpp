// The checked-links list: one entry a line, compared ignoring case, only ever appended to.
#include "resolve/checked_list.h"

#include "platform/files.h"
#include "core/globals.h"
#include "core/host.h"
#include "support/text.h"

namespace {

std::string ListPath() { return g.HostDir + "qor.lst"; }

}  // namespace

bool IsLinkChecked(const std::string& entry) {
  plat::FileHandle f = plat::FileOpenRead(ListPath());
  if (!f) return false;
  const std::string wanted = text::Upper(entry);
  // Lines end at CR, LF, CR LF (one ending, even across two reads), a zero byte or the end.
  std::string line;
  bool afterCr = false;
  bool found = false;
  char buf[16384];
  long n;
  while (!found && (n = plat::FileRead(f, buf, sizeof buf)) > 0) {
    for (long i = 0; i < n && !found; ++i) {
      char c = buf[i];
      if (c == '\n' && afterCr) {
        afterCr = false;
        continue;
      }
      afterCr = c == '\r';
      if (c == '\r' || c == '\n' || c == '\0') {
        found = text::Upper(line) == wanted;
        line.clear();
      } else {
        line += c;
      }
    }
  }
  if (!found && !line.empty()) found = text::Upper(line) == wanted;
  plat::FileClose(f);
  return found;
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
