// qor-sim: the file-hosting service on loopback, as proxy of all its hosts and as their origin.
//
//   qor-sim [--listen ADDR:PORT]... [--hosts FILE] [--log FILE] [--max-seconds N] SCENARIO
//   qor-sim --describe SCENARIO
//   qor-sim --crc32 FILE
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/args/args.h"
#include "tools/simulator/content.h"
#include "tools/simulator/os.h"
#include "tools/simulator/scenario.h"
#include "tools/simulator/server.h"

namespace {

// Parses the flags, then prints a CRC-32, describes a scenario or serves it. The CRC mode returns
// before a scenario is needed, and the description ends before a socket is opened. Serving
// collects the listening addresses, starts the Server and polls for a stop signal, the time limit
// or the end of a piped standard input. Exit code 2 stands for a wrong number of scenarios or an
// unusable scenario or hosts file, 1 for a file that --crc32 cannot open or a server that does not
// start.
std::string Hex(std::uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08X", v);
  return buf;
}

void DescribeFiles(const sim::Scenario& sc) {
  for (const auto& f : sc.files)
    std::cout << "file " << f.id << " " << f.name << " " << sim::ContentSize(f.content) << " crc32 "
              << Hex(sim::ContentCrc32(f.content)) << "\n";
}

int Crc32OfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::cerr << "cannot read " << path << "\n";
    return 1;
  }
  std::uint32_t crc = 0;
  std::vector<char> buf(1 << 16);
  while (in) {
    // The last read comes up short and fails the stream, but gcount still tells how many bytes
    // arrived, so they enter the sum before the loop ends.
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    crc = sim::Crc32(crc, std::string_view(buf.data(), static_cast<std::size_t>(in.gcount())));
  }
  std::cout << Hex(crc) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> listen;
  std::string hostsPath, logPath, crcPath;
  long maxSeconds = 3600;
  bool describe = false;
  cli::Parser args("qor-sim",
                   "usage: qor-sim [flags] SCENARIO\n"
                   "       qor-sim --describe SCENARIO\n"
                   "       qor-sim --crc32 FILE\n"
                   "Plays the file-hosting service of SCENARIO (format: tests/scenarios/README.md) as the HTTP\n"
                   "proxy of all its hosts and as their origin. Default: 127.0.0.1 on a free port. Stops on\n"
                   "Ctrl-C, SIGTERM, the end of a piped standard input, or after --max-seconds.\n");
  args.Value("--listen", "ADDR:PORT", "listen there too (more than once: on each)", [&](const std::string& v, std::string& e) {
    if (v.find(':') == std::string::npos) return e = "expected ADDR:PORT", false;
    listen.push_back(v);
    return true;
  });
  args.Value("--hosts", "FILE", "port 80 of every address the hosts file gives the service's names", &hostsPath);
  args.Value("--log", "FILE", "every request received, byte for byte", &logPath);
  args.Value("--max-seconds", "N", "stop after N seconds (default 3600, 0: no limit)", cli::StoreLong(&maxSeconds, 0));
  args.Switch("--describe", "print the scenario's files (id, name, size, CRC-32) and end", &describe);
  args.Value("--crc32", "FILE", "print the CRC-32 of FILE and end", &crcPath);

  std::vector<std::string> rest;
  if (int exitCode = args.ParseOrExit(argc, argv, rest); exitCode >= 0) return exitCode;
  if (!crcPath.empty()) return Crc32OfFile(crcPath);
  if (rest.size() != 1) {
    std::cerr << "qor-sim: " << (rest.empty() ? "SCENARIO is missing" : "one SCENARIO only") << "\n"
              << "qor-sim --help shows the usage\n";
    return 2;
  }
  const std::string scenarioPath = rest[0];

  sim::Scenario sc;
  std::string error;
  if (!sim::LoadScenario(scenarioPath, sc, error)) {
    std::cerr << error << "\n";
    return 2;
  }
  if (describe) {
    DescribeFiles(sc);
    return 0;
  }

  sim::HostMap hosts;
  if (!hostsPath.empty()) {
    std::ifstream in(hostsPath);
    if (!in) {
      std::cerr << "cannot read " << hostsPath << "\n";
      return 2;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    hosts = sim::ReadHostsText(ss.str());
    // Several names may share an address; the set keeps it once, since a second bind to the same
    // address and port would fail.
    std::set<std::string> addrs;
    for (const auto& [name, addr] : hosts) addrs.insert(addr);
    for (const auto& addr : addrs) listen.push_back(addr + ":80");
  }
  // Port 0 lets the system choose; the chosen port appears in the line printed below.
  if (listen.empty()) listen.push_back("127.0.0.1:0");

  // Comes before Start, so that a signal during start-up already sets the flag and the loop below
  // ends in order.
  sim::os::InstallStopSignals();
  sim::Server server;
  if (!server.Start(sc, listen, hosts, logPath, error)) {
    std::cerr << error << "\n";
    return 1;
  }
  std::cout << "listening on";
  for (const auto& e : server.Endpoints()) std::cout << " " << e;
  std::cout << "\n";
  DescribeFiles(sc);
  // Output to a pipe is buffered and the loop below prints nothing: without the flush, a parent
  // waiting for the port would not see it.
  std::cout << std::flush;

  const bool watchStdin = sim::os::StdinIsPipe();
  // Widened before the multiplication, because long may have 32 bits and 3000000 seconds would
  // overflow it in milliseconds.
  const std::int64_t end = sim::os::NowMs() + static_cast<std::int64_t>(maxSeconds) * 1000;
  const char* why = "time limit reached";
  for (;;) {
    if (sim::os::StopSignalled()) {
      why = "stop signal";
      break;
    }
    // With 0 seconds, end is already reached, so the limit counts only when N is above 0.
    if (maxSeconds > 0 && sim::os::NowMs() >= end) break;
    if (watchStdin) {
      // Waits up to 100 ms itself and so paces the loop as SleepMs does in the other branch.
      if (sim::os::StdinClosed(100)) {
        why = "standard input closed";
        break;
      }
    } else {
      sim::os::SleepMs(100);
    }
  }
  server.Stop();
  std::cerr << "qor-sim: stopped (" << why << "), " << server.Requests().size() << " requests served\n";
  return 0;
}
