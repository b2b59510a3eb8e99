// Placeholder until the progress display is built: no windows, the stop question goes to the host.
#include "http/progress.h"

#include <cstdio>

#include "plugin/host.h"

void FindHostWindows() {}
std::int32_t YieldToHost() { return HostProgStatus() == 0 ? 1 : 0; }
void TransferStartDisplay() {}
void ProgressReport(ProgressState&) {}
void TransferEndDisplay() {}
void* MakePercentIcon(std::int32_t) { return nullptr; }
std::string FormatSize(std::int64_t n) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2fkb", static_cast<double>(n) / 1024.0);
  return buf;
}
