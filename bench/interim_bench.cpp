// How long the engine keeps the host waiting when a server sends many interim replies
// ("100 Continue") in one packet before its real reply: a scripted loopback server sends them,
// then a small download; the program prints the longest time between two of the host's stop
// questions (each one follows a run of the host's message pump), for each count asked.
//   qor_bench_interim OUTFOLDER [COUNT...]    (default counts: 1000 10000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hostenv/host_windows.h"
#include "core/globals.h"
#include "http/tcp.h"
#include "http/transfer.h"
#include "platform/files.h"
#include "tests/support/scripted_server.h"

namespace {

// The host's display, as the plugin shows its transfers.
ProgressDisplay g_display;

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double g_last = -1;
double g_longest = 0;

std::int32_t QOR_API Asked() {
  const double now = NowMs();
  if (g_last >= 0) g_longest = std::max(g_longest, now - g_last);
  g_last = now;
  return 1;
}
std::int32_t QOR_API Quiet(const char*) { return 1; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTFOLDER [COUNT...]\n", argv[0]);
    return 2;
  }
  SetGlobalsAtLoad();
  g.ProgStatus = &Asked;
  g.SetStatus = &Quiet;
  g.AddLog = &Quiet;
  if (!NetworkStartup()) return 1;
  const std::string folder = argv[1];
  std::vector<int> counts;
  for (int i = 2; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {1000, 10000};

  const std::string body(4096, 'b');
  for (int count : counts) {
    std::string wire;
    for (int i = 0; i < count; ++i) wire += "HTTP/1.1 100 Continue\r\n\r\n";
    wire += "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    testsupport::ScriptedServer server(testsupport::Script().Send(wire).Hold());
    TransferRequest request;
    request.observer = &g_display;
    request.host = "127.0.0.1";
    request.port = server.Port();
    request.text = "GET /file HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    request.receiveSize = 16384;
    request.into = TransferInto::kFile;
    request.saveFolder = folder;
    request.saveFileName = "interim.bin";
    request.fallbackFolder = folder;
    g_last = -1;
    g_longest = 0;
    const double start = NowMs();
    const std::int32_t result = HttpTransfer(request).result;
    const double ms = NowMs() - start;
    const std::int64_t size = plat::PathFileSize(folder + "interim.bin");
    plat::RemoveFile(folder + "interim.bin");
    std::printf("interim count=%d result=%d bytes=%lld ms=%.2f pump_gap_ms=%.2f\n", count, result,
                static_cast<long long>(size), ms, g_longest);
    if (result != 0 || size != static_cast<std::int64_t>(body.size())) return 1;
  }
  EndTransferWorker();
  return 0;
}
