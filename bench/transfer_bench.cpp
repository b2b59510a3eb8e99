// Drives the transfer engine the way a link does: one download into a file, then a number of
// small pages into memory. Prints one line per measurement for bench/run.sh. The Windows build
// plays the host fully: its main window with status bar and progress bar and its tray window
// exist, so the progress display finds them once and then only updates them.
//   qor_bench_transfer HOST PORT BIGPATH SMALLPATH SMALLCOUNT OUTFOLDER
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hostenv/host_windows.h"
#include "http/tcp.h"
#include "http/transfer.h"
#include "platform/files.h"
#include "platform/system.h"
#include "core/globals.h"
#if defined(_WIN32)
#include "tools/refhost/refhost_os.h"
#endif

namespace {

// The host's display, as the plugin shows its transfers.
ProgressDisplay g_display;
std::int32_t QOR_API GoOn() { return 1; }
std::int32_t QOR_API Quiet(const char*) { return 1; }

// A request of a link to the server: its receive size, the request text for path.
TransferRequest Request(const char* host, const char* port, const std::string& path) {
  TransferRequest r;
  r.observer = &g_display;
  r.host = host;
  r.port = std::atoi(port);
  r.receiveSize = 16384;  // as every link asks
  r.text = "GET " + path + " HTTP/1.1\r\nHost: " + r.host + "\r\nUser-Agent: " + UserAgent +
           "\r\nAccept: */*\r\nConnection: close\r\n\r\n";
  return r;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 7) {
    std::fprintf(stderr, "usage: %s HOST PORT BIGPATH SMALLPATH SMALLCOUNT OUTFOLDER\n", argv[0]);
    return 2;
  }
  SetGlobalsAtLoad();
#if defined(_WIN32)
  refhost::CreateHostWindows(false);
#endif
  g.ProgStatus = &GoOn;
  g.SetStatus = &Quiet;
  g.AddLog = &Quiet;
  if (!NetworkStartup()) return 1;
  const std::string folder = argv[6];

  TransferRequest download = Request(argv[1], argv[2], argv[3]);
  download.into = TransferInto::kFile;
  download.saveFolder = folder;
  download.saveFileName = "big.bin";
  download.fallbackFolder = folder;
  std::uint64_t t0 = plat::MonotonicMs();
  std::int32_t r = HttpTransfer(download).result;
  std::uint64_t ms = plat::MonotonicMs() - t0;
  std::int64_t size = plat::PathFileSize(folder + "big.bin");
  std::printf("download result=%d bytes=%lld ms=%llu MBps=%.1f\n", r, static_cast<long long>(size),
              static_cast<unsigned long long>(ms), ms ? size / 1e6 / (ms / 1000.0) : 0.0);
  plat::RemoveFile(folder + "big.bin");
  if (r != 0) return 1;

  int count = std::atoi(argv[5]);
  std::vector<double> times;
  const TransferRequest page = Request(argv[1], argv[2], argv[4]);
  for (int i = 0; i < count; ++i) {
    std::uint64_t a = plat::MonotonicMs();
    // Sub-millisecond steps: time a batch of ten and divide.
    for (int k = 0; k < 10 && r == 0; ++k) r = HttpTransfer(page).result;
    times.push_back((plat::MonotonicMs() - a) / 10.0);
    if (r != 0) break;
  }
  std::sort(times.begin(), times.end());
  if (!times.empty())
    std::printf("page result=%d median_ms=%.2f min_ms=%.2f\n", r, times[times.size() / 2], times.front());
#if defined(_WIN32)
  refhost::DestroyHostWindows();
#endif
  return r == 0 ? 0 : 1;
}
