// The error line logged for an exception that the guard caught around one of the exports, the
// option receiver or a loader notification.
#include "core/guard.h"

#include <string>

#include "core/globals.h"

std::int32_t LogUnexpectedFailure(const char* call, const char* what) noexcept {
  // Built by hand into a fixed buffer: the failure may be an exhausted heap.
  char line[512];
  std::size_t n = 0;
  for (const char* part : {"QOR: unexpected failure in ", call, ": ", what ? what : ""})
    for (const char* p = part; *p && n + 1 < sizeof line; ++p) line[n++] = *p;
  line[n] = '\0';
  return g.AddLog ? g.AddLog(line) : 0;
}
