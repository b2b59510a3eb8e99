// Times the host-file look-ups of one link against a host link list of many items: the save
// folder of the list's last link, its description, and a link that is not queued at all (the
// list read to its end, then the default folder from the settings file). Prints one line per
// look-up for bench/run.sh, with the longest time the host's windows went without their
// messages during any look-up (from its start to the first pump, between two, from the last one
// to its end).
//   qor_bench_hostfile HOSTDIR ITEMS ROUNDS
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/globals.h"
#include "hostenv/host_settings.h"
#include "platform/testing.h"
#include "platform/faults.h"

namespace {
std::int32_t QOR_API Quiet(const char*) { return 1; }

std::string Link(long n) { return "http://haulbay.example/files/f" + std::to_string(1000000 + n); }

// Items as a host keeps them: the link, its folder, a description and the time it was added.
std::string LinkList(long items) {
  std::string out = "[links]\r\n";
  for (long n = 0; n < items; ++n) {
    const std::string k = "item" + std::to_string(n);
    out += k + "=" + Link(n) + "\r\n";
    out += k + "_SaveTo=C:\\Downloads\\Haulbay\\\r\n";
    out += k + "_Desc=queued from the bench\\nsecond line\r\n";
    out += k + "_Added=24.12.2026 13:45:10\r\n";
  }
  return out;
}

std::chrono::steady_clock::time_point g_lastPump;
double g_longestGapMs = 0;
void NotePump() {
  const auto now = std::chrono::steady_clock::now();
  g_longestGapMs = std::max(g_longestGapMs, std::chrono::duration<double, std::milli>(now - g_lastPump).count());
  g_lastPump = now;
}

template <class F>
double MedianMs(int rounds, F f) {
  std::vector<double> ms;
  for (int i = 0; i < rounds; ++i) {
    auto a = std::chrono::steady_clock::now();
    g_lastPump = a;
    f();
    NotePump();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s HOSTDIR ITEMS ROUNDS\n", argv[0]);
    return 2;
  }
  SetGlobalsAtLoad();
  g.AddLog = &Quiet;
  g.AddQuery = &Quiet;
  g.HostDir = argv[1];
  g.HostProgramName = "Fetchwell";
  const long items = std::atol(argv[2]);
  const int rounds = std::max(1, std::atoi(argv[3]));
  const std::string list = LinkList(items);
  if (!plat::WriteWholeFile(g.HostDir + "Fetchwell.lst", list) ||
      !plat::WriteWholeFile(g.HostDir + "Fetchwell.ini", "[main]\r\nDefaultSaveToFolder=C:\\Def\\\r\n[Descriptions]\r\nSaveTXT=1\r\n")) {
    std::fprintf(stderr, "cannot write the host files in %s\n", argv[1]);
    return 1;
  }
  plat::Faults().pump.store(&NotePump);
  const std::string last = Link(items - 1);
  std::string folder, desc;
  double folderMs = MedianMs(rounds, [&] { folder = FindSaveFolder(last); });
  const LinkDownload download{"", folder, "file.zip", 1000};
  double descMs = MedianMs(rounds, [&] { desc = BuildLinkDescription(last, download); });
  std::string missing;
  double missingMs = MedianMs(rounds, [&] { missing = FindSaveFolder("http://haulbay.example/files/none"); });
  bool ok = folder == "C:\\Downloads\\Haulbay\\" && desc.find("second line") != std::string::npos &&
            missing == "C:\\Def\\";
  std::printf("hostfile items=%ld bytes=%zu ok=%d folder_ms=%.2f desc_ms=%.2f missing_ms=%.2f pump_gap_ms=%.2f\n",
              items, list.size(), ok ? 1 : 0, folderMs, descMs, missingMs, g_longestGapMs);
  return ok ? 0 : 1;
}
