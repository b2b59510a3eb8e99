// qor-e2e: runs one scenario end to end. It starts the simulated service in this process,
// prepares a host folder, lets the reference host resolve the scenario's links with the plugin
// (natively, or the Windows build under Wine), and compares what the service received, the
// host's callbacks, the answers and the files with what the scenario expects, and what the
// host holds after the last link with what it held before the first.
//
//   qor-e2e --scenario FILE --route proxy|direct --refhost PATH --plugin PATH --work DIR
//           [--wine SCRIPT] [--wineprefix DIR]
//
// The direct route runs in a private network and mount namespace (the program re-runs itself
// under unshare): loopback up, a hosts file naming the service's hosts on 127.0.0.x bound over
// /etc/hosts, the service on port 80 of those addresses. A case with real peers (nginx as the
// download servers, tinyproxy as the host's proxy) runs in such a network on either route.
// Under Wine (--wineprefix) each run, on
// either route, has a Wine server of its own on a copy-on-write view of that prefix.
// Exit: 0 pass, 1 fail, 77 skipped (the scenario does not run on this route, or there is no
// namespace to be had).
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/text.h"
#include "tests/e2e/sha256.h"
#include "tools/args/args.h"
#include "tools/simulator/escape.h"
#include "tools/simulator/os.h"
#include "tools/simulator/scenario.h"
#include "tools/simulator/server.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSkip = 77;

struct Options {
  std::string scenario, route, refhost, plugin, work, wine, wineprefix;
  bool inNamespace = false;
};

struct Context {
  Options opt;
  sim::Scenario sc;
  bool win32 = false;
  bool direct = false;
  fs::path caseDir, hostDir;
  std::string hostDirSeen;  // the host folder as the plugin sees it
  std::string sep;          // the path separator the plugin sees
  std::string proxy;        // 127.0.0.1:PORT on the proxy route
};

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool WriteFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out);
}

// A path as the plugin sees it: unchanged natively, on drive Z: under Wine.
std::string Seen(const Context& c, const fs::path& p) {
  std::string s = fs::absolute(p).lexically_normal().string();
  if (!c.win32) return s;
  std::replace(s.begin(), s.end(), '/', '\\');
  return "Z:" + s;
}

std::string Expand(const Context& c, std::string s, bool escaped) {
  auto form = [&](const std::string& v) { return escaped ? sim::Escape(v) : v; };
  const std::pair<std::string, std::string> vars[] = {
      {"${HOSTDIR}", form(c.hostDirSeen)},
      {"${SAVE}", form(c.hostDirSeen + "save\\")},
      {"${PROXY}", form(c.proxy)},
  };
  for (const auto& [k, v] : vars) s = text::ReplaceAll(s, k, v);
  return s;
}

// Lines of an expectation block that count on this route, the route prefix removed; with
// places, also where in the scenario each kept line is written.
std::vector<std::string> RouteLines(const Context& c, const std::vector<std::string>& lines,
                                    const std::vector<std::string>* places = nullptr,
                                    std::vector<std::string>* keptPlaces = nullptr) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    std::size_t cut = 0;
    if (l.rfind("proxy|", 0) == 0) {
      if (c.direct) continue;
      cut = 6;
    } else if (l.rfind("direct|", 0) == 0) {
      if (!c.direct) continue;
      cut = 7;
    }
    out.push_back(l.substr(cut));
    if (keptPlaces) keptPlaces->push_back(places && i < places->size() ? (*places)[i] : c.sc.path);
  }
  return out;
}

// The pieces of s between the separators; s itself when it holds none.
std::vector<std::string> Split(const std::string& s, const std::string& separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t p = s.find(separator); p != std::string::npos; p = s.find(separator, start)) {
    parts.push_back(s.substr(start, p - start));
    start = p + separator.size();
  }
  parts.push_back(s.substr(start));
  return parts;
}

// An expected line with {*} wildcards against an actual one.
bool LineMatches(const std::string& pattern, const std::string& line) {
  const std::vector<std::string> parts = Split(pattern, "{*}");
  if (parts.size() == 1) return pattern == line;
  if (line.compare(0, parts.front().size(), parts.front()) != 0) return false;
  std::size_t pos = parts.front().size();
  for (std::size_t i = 1; i + 1 < parts.size(); ++i) {
    std::size_t f = line.find(parts[i], pos);
    if (f == std::string::npos) return false;
    pos = f + parts[i].size();
  }
  const std::string& last = parts.back();
  return line.size() >= pos + last.size() && line.compare(line.size() - last.size(), last.size(), last) == 0;
}

int g_failures = 0;

void Fail(const std::string& what) {
  ++g_failures;
  std::cout << "FAIL: " << what << "\n";
}

void ShowSequences(const std::string& title, const std::vector<std::string>& expected,
                   const std::vector<std::string>& actual, std::size_t firstDiff) {
  std::cout << "  " << title << " expected (" << expected.size() << " lines):\n";
  for (std::size_t i = 0; i < expected.size(); ++i)
    std::cout << (i == firstDiff ? "  > " : "    ") << expected[i] << "\n";
  std::cout << "  " << title << " got (" << actual.size() << " lines):\n";
  for (std::size_t i = 0; i < actual.size(); ++i)
    std::cout << (i == firstDiff ? "  > " : "    ") << actual[i] << "\n";
}

// The reference host's record lines as the scenario writes them: "Name args | args".
std::vector<std::string> RecordLines(const fs::path& recordFile) {
  std::vector<std::string> out;
  std::istringstream in(ReadFile(recordFile));
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> fields = Split(line, "\t");
    std::string shown = fields[0];
    for (std::size_t i = 1; i < fields.size(); ++i) shown += (i == 1 ? " " : " | ") + fields[i];
    out.push_back(text::Cp1251ToUtf8(shown));
  }
  return out;
}

std::string IniText(const Context& c, int port) {
  std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> groups;
  auto set = [&](const std::string& group, const std::string& key, const std::string& value) {
    auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& x) { return text::EqualsIgnoreCase(x.first, group); });
    if (g == groups.end()) {
      groups.push_back({group, {}});
      g = groups.end() - 1;
    }
    auto k = std::find_if(g->second.begin(), g->second.end(), [&](const auto& x) { return text::EqualsIgnoreCase(x.first, key); });
    if (k == g->second.end()) g->second.push_back({key, value});
    else k->second = value;
  };
  if (c.direct) {
    set("Proxy", "UseHTTPProxy", "0");
  } else {
    set("Proxy", "UseHTTPProxy", "1");
    set("HTTPProxy", "Address", "127.0.0.1");
    set("HTTPProxy", "Port", std::to_string(port));
  }
  set("main", "DefaultSaveToFolder", "${SAVE}");
  for (const auto& [gk, v] : c.sc.settings) {
    std::size_t dot = gk.find('.');
    set(gk.substr(0, dot), gk.substr(dot + 1), v);
  }
  std::string out;
  for (const auto& [g, keys] : groups) {
    out += "[" + g + "]\r\n";
    for (const auto& [k, v] : keys) out += k + "=" + Expand(c, v, false) + "\r\n";
    out += "\r\n";
  }
  return text::Utf8ToCp1251(out);
}

bool PrepareHost(Context& c, int port, std::string& error) {
  std::error_code ec;
  fs::create_directories(c.hostDir / "save", ec);
  if (ec) {
    error = "cannot create " + c.hostDir.string() + ": " + ec.message();
    return false;
  }
  if (!WriteFile(c.hostDir / "refhost.ini", IniText(c, port))) return (error = "cannot write refhost.ini"), false;
  for (const auto& h : c.sc.hostFiles) {
    std::string bytes;
    if (h.fromFile) {
      bytes = sim::ContentRange(c.sc.FindFile(h.id)->content, 0, h.bytes);
    } else {
      for (const auto& l : h.lines) bytes += Expand(c, l, false) + "\r\n";
      bytes = text::Utf8ToCp1251(bytes);
    }
    if (!WriteFile(c.hostDir / h.path, bytes)) return (error = "cannot write " + h.path), false;
  }
  for (const auto& p : c.sc.removedFiles) fs::remove(c.hostDir / p, ec);
  for (const auto& p : c.sc.readOnlyFiles) {
    fs::permissions(c.hostDir / p, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove, ec);
    if (ec) return (error = "cannot make " + p + " read-only: " + ec.message()), false;
  }
  return true;
}

// The host of a direct link ("dl1.haulbay.example"), empty when it has none.
std::string LinkHost(const std::string& link) {
  std::size_t s = link.find("://");
  if (s == std::string::npos) return "";
  std::string host = link.substr(s + 3);
  return host.substr(0, host.find_first_of(":/"));
}

std::string HostsText(const sim::Scenario& sc) {
  std::string hosts = "127.0.0.1 localhost\n127.0.0.2 haulbay.example\n127.0.0.3 system.haulbay.example\n";
  std::set<std::string> named;
  for (int k = 1; k <= 9; ++k) {
    hosts += "127.0.0." + std::to_string(10 + k) + " dl" + std::to_string(k) + ".haulbay.example\n";
    named.insert("dl" + std::to_string(k) + ".haulbay.example");
  }
  int next = 40;
  for (const auto& f : sc.files) {
    const std::string host = LinkHost(sim::DirectLink(f));
    if (!host.empty() && sim::IsServiceHost(host) && named.insert(host).second && next < 250)
      hosts += "127.0.0." + std::to_string(next++) + " " + host + "\n";
  }
  return hosts;
}

// Inside the namespace: loopback up and the hosts file in place.
bool EnterDirectNetwork(const Context& c, sim::HostMap& hosts, std::string& error) {
  if (sim::os::RunProcess({"ip", "link", "set", "lo", "up"}, {}, (c.caseDir / "netns.log").string(), 10) != 0)
    return (error = "cannot bring loopback up in the namespace"), false;
  const std::string text = HostsText(c.sc);
  const fs::path hostsFile = c.caseDir / "hosts";
  if (!WriteFile(hostsFile, text)) return (error = "cannot write the hosts file"), false;
  if (!sim::os::BindMount(hostsFile.string(), "/etc/hosts", error)) return false;
  hosts = sim::ReadHostsText(text);
  return true;
}

// A program of the system's: on the search path, or where Debian puts daemons.
std::string SystemProgram(const std::string& name) {
  std::error_code ec;
  if (const char* path = std::getenv("PATH")) {
    for (const std::string& dir : Split(path, ":"))
      if (!dir.empty() && fs::exists(fs::path(dir) / name, ec)) return (fs::path(dir) / name).string();
  }
  for (const char* dir : {"/usr/sbin", "/sbin"})
    if (fs::exists(fs::path(dir) / name, ec)) return (fs::path(dir) / name).string();
  return "";
}

// Waits until addr:port takes connections while the program runs.
bool WaitListening(int pid, const std::string& addr, int port) {
  for (int i = 0; i < 500; ++i) {
    int fd = sim::os::Connect(addr, port);
    if (fd >= 0) {
      sim::os::Close(fd);
      return true;
    }
    if (!sim::os::ProcessRunning(pid)) return false;
    sim::os::SleepMs(10);
  }
  return false;
}

// The real programs of a case, inside its private network; stopped when this ends. They stay in
// this program's process group, so a run killed for its time goes with them.
struct Peers {
  int nginx = -1, tinyproxy = -1;
  fs::path accessLog;
  ~Peers() {
    sim::os::StopProcess(tinyproxy, 3000);
    sim::os::StopProcess(nginx, 3000);
  }
};

constexpr int kTinyproxyPort = 3128;  // the network is the case's own: any port is free

// nginx on port 80 of the download servers' addresses, serving each file at its link's path;
// connections are kept alive after a reply (nginx's default), ranges answered 206 or 416.
bool StartNginx(const Context& c, const std::set<std::string>& addrs, Peers& peers, std::string& error) {
  const std::string exe = SystemProgram("nginx");
  if (exe.empty()) return (error = "nginx is not installed (tools/bootstrap.sh installs it)"), false;
  const fs::path dir = c.caseDir / "nginx";
  fs::create_directories(dir / "www");
  for (const auto& f : c.sc.files) {
    std::string path = sim::DirectLinkPath(f);
    path = path.substr(0, path.find('?'));
    if (!WriteFile(dir / "www" / path.substr(1), sim::ContentRange(f.content, 0, sim::ContentSize(f.content))))
      return (error = "cannot write the origin's copy of " + f.id), false;
  }
  peers.accessLog = dir / "access.log";
  std::string conf = "worker_processes 1;\ndaemon off;\nmaster_process off;\npid " + (dir / "nginx.pid").string() +
                     ";\nerror_log " + (dir / "error.log").string() + ";\nevents { worker_connections 64; }\nhttp {\n"
                     "  log_format requests '$request $status $http_range';\n"
                     "  access_log " + peers.accessLog.string() + " requests;\n";
  for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
    conf += std::string("  ") + temp + "_temp_path " + (dir / temp).string() + ";\n";
  conf += "  server {\n";
  for (const auto& a : addrs) conf += "    listen " + a + ":80;\n";
  conf += "    default_type application/octet-stream;\n    location / { root " + (dir / "www").string() + "; }\n  }\n}\n";
  if (!WriteFile(dir / "nginx.conf", conf)) return (error = "cannot write nginx.conf"), false;
  peers.nginx = sim::os::StartProcess({exe, "-p", dir.string(), "-c", (dir / "nginx.conf").string()}, {},
                                      (dir / "stderr.txt").string(), false);
  for (const auto& a : addrs)
    if (peers.nginx < 0 || !WaitListening(peers.nginx, a, 80))
      return (error = "nginx does not listen on " + a + ":80: " + ReadFile(dir / "stderr.txt") + ReadFile(dir / "error.log")), false;
  return true;
}

// tinyproxy on 127.0.0.1: it looks the hosts up in the case's hosts file like any program.
bool StartTinyproxy(const Context& c, Peers& peers, std::string& error) {
  const std::string exe = SystemProgram("tinyproxy");
  if (exe.empty()) return (error = "tinyproxy is not installed (tools/bootstrap.sh installs it)"), false;
  const fs::path dir = c.caseDir / "tinyproxy";
  fs::create_directories(dir);
  const std::string conf = "Port " + std::to_string(kTinyproxyPort) + "\nListen 127.0.0.1\nTimeout 60\nMaxClients 16\n"
                           "Allow 127.0.0.1\nLogFile \"" + (dir / "tinyproxy.log").string() + "\"\nLogLevel Info\n"
                           "PidFile \"" + (dir / "tinyproxy.pid").string() + "\"\n";
  if (!WriteFile(dir / "tinyproxy.conf", conf)) return (error = "cannot write tinyproxy.conf"), false;
  peers.tinyproxy = sim::os::StartProcess({exe, "-d", "-c", (dir / "tinyproxy.conf").string()}, {},
                                          (dir / "stderr.txt").string(), false);
  if (peers.tinyproxy < 0 || !WaitListening(peers.tinyproxy, "127.0.0.1", kTinyproxyPort))
    return (error = "tinyproxy does not listen: " + ReadFile(dir / "stderr.txt")), false;
  return true;
}

void CompareOrigin(const Context& c, const Peers& peers) {
  std::vector<std::string> got;
  std::istringstream in(ReadFile(peers.accessLog));
  for (std::string line; std::getline(in, line);) got.push_back(line);
  bool ok = got.size() == c.sc.originLines.size();
  for (std::size_t i = 0; ok && i < got.size(); ++i) ok = LineMatches(c.sc.originLines[i], got[i]);
  if (!ok) {
    Fail("the origin's requests differ");
    ShowSequences("origin", c.sc.originLines, got, 0);
  }
}

// What the host holds before its first link call and after its last one (refhost --resources):
// nothing the links opened may stay open. Up to two threads more are the plugin's workers, kept
// idle for the next transfer: the receive worker, and after a download the one that writes its
// batches. Natively the handles are the process's file descriptors; under
// Wine those of its Unix side, where each thread comes with descriptors of its own for talking
// to the Wine server (three a thread on the Wine of this system's packages, as measured), so each
// worker brings three with it.
void CompareResources(const Context& c, const std::string& output) {
  long handles[2] = {-1, -1}, threads[2] = {-1, -1};
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) {
    const int at = line.rfind("resources start: ", 0) == 0 ? 0 : line.rfind("resources end: ", 0) == 0 ? 1 : -1;
    if (at < 0) continue;
    const std::size_t h = line.find("handles="), t = line.find("threads=");
    if (h != std::string::npos) handles[at] = std::atol(line.c_str() + h + 8);
    if (t != std::string::npos) threads[at] = std::atol(line.c_str() + t + 8);
  }
  if (handles[0] < 0 || handles[1] < 0 || threads[0] < 0 || threads[1] < 0) {
    Fail("the reference host reported no resources at the start and the end");
    return;
  }
  // A program the host itself starts (a scheduler entry) leaves descriptors of Wine's process
  // start-up in the host under Wine: they are the host's, not the plugin's.
  const bool hostStartedPrograms = c.win32 && output.find("[scheduler] ran ") != std::string::npos;
  const long perThread = c.win32 ? 3 : 0;
  const long moreThreads = threads[1] - threads[0];
  if (moreThreads > 2)
    Fail("threads: " + std::to_string(threads[0]) + " before the first link, " + std::to_string(threads[1]) +
         " after the last (two more are the receive and write workers)");
  if (!hostStartedPrograms && handles[1] - handles[0] > perThread * std::max(moreThreads, 0L))
    Fail("handles: " + std::to_string(handles[0]) + " before the first link, " + std::to_string(handles[1]) +
         " after the last, with " + std::to_string(moreThreads) + " thread(s) more: something stayed open");
}

// Under Wine every run gets a Wine server of its own: Wine finds its server through the prefix
// (which names a folder under TMPDIR), and a shared server would put the plugin's sockets in
// another network namespace and its window search among other runs' host windows. So the run
// sees a copy-on-write view of the prefix and has its own TMPDIR.
bool PrivateWine(const Context& c, std::map<std::string, std::string>& env, std::string& error) {
  const fs::path wine = c.caseDir / "wine";
  fs::create_directories(wine / "tmp");
  if (!sim::os::MountOverlay(fs::absolute(c.opt.wineprefix).string(), (wine / "upper").string(),
                             (wine / "work").string(), (wine / "prefix").string(), error))
    return false;
  env["WINEPREFIX"] = (wine / "prefix").string();
  env["TMPDIR"] = (wine / "tmp").string();
  return true;
}

void CompareRequests(const Context& c, const std::vector<sim::Recorded>& got) {
  std::vector<std::string> groups;
  std::vector<std::string> groupPlaces;  // where each expected request begins in the scenario
  std::string cur;
  bool open = false;
  std::vector<std::string> places;
  const std::vector<std::string> lines = RouteLines(c, c.sc.requestLines, &c.sc.requestPlaces, &places);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string line = lines[i];
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (line.empty()) {
      if (open) groups.push_back(cur), cur.clear(), open = false;
      continue;
    }
    std::size_t a = line.find_first_not_of(" \t");
    if (!open) groupPlaces.push_back(places[i]);
    cur += Expand(c, line.substr(a), true);
    open = true;
  }
  if (open) groups.push_back(cur);

  std::vector<std::string> expected;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    std::string bytes, why;
    if (!sim::Unescape(groups[i], bytes, why)) {
      Fail("expected request " + std::to_string(i + 1) + ": " + why);
      return;
    }
    expected.push_back(bytes);
  }
  std::size_t n = std::max(expected.size(), got.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::string* e = i < expected.size() ? &expected[i] : nullptr;
    const std::string* g = i < got.size() ? &got[i].bytes : nullptr;
    if (e && g && *e == *g) continue;
    std::string label = "request " + std::to_string(i + 1);
    if (g) label += std::string(" (") + sim::StepName(got[i].step) + "#" + std::to_string(got[i].attempt) + ")";
    Fail(label + (e ? (g ? " differs" : " was expected but did not come") : " came but was not expected") +
         (e ? " (expected at " + groupPlaces[i] + ")" : ""));
    std::cout << "  expected:\n";
    if (e)
      for (const auto& l : sim::EscapeLines(*e)) std::cout << "    " << l << "\n";
    std::cout << "  got:\n";
    if (g) {
      if (!got[i].note.empty()) std::cout << "    (service: " << got[i].note << ")\n";
      for (const auto& l : sim::EscapeLines(*g)) std::cout << "    " << l << "\n";
    }
    return;  // later requests follow from the first difference
  }
}

void CompareRecord(const Context& c, const std::vector<std::string>& record) {
  // The link calls: from the first PlgGetDirectLink to the last PlgGetDirectLink=.
  std::size_t first = record.size(), last = record.size();
  for (std::size_t i = 0; i < record.size(); ++i) {
    if (first == record.size() && record[i].rfind("PlgGetDirectLink ", 0) == 0) first = i;
    if (record[i].rfind("PlgGetDirectLink= ", 0) == 0) last = i;
  }
  std::vector<std::string> calls;
  std::vector<std::string> answers;  // one per link call: its answer, "none", or several joined
  std::vector<std::string> returns;
  if (first < record.size() && last < record.size()) {
    std::vector<std::string> thisCall;
    for (std::size_t i = first; i <= last; ++i) {
      const std::string& l = record[i];
      if (l.rfind("PlgGetDirectLink ", 0) == 0) thisCall.clear();
      if (l.rfind("SetResult ", 0) == 0 || l == "SetResult") thisCall.push_back(l.size() > 10 ? l.substr(10) : "");
      if (l.rfind("PlgGetDirectLink= ", 0) == 0) {
        returns.push_back(l.substr(18));
        std::string a = "none";
        for (std::size_t k = 0; k < thisCall.size(); ++k) a = k == 0 ? thisCall[k] : a + " + " + thisCall[k];
        answers.push_back(a);
      }
      if (!c.sc.logWithStatus && l.rfind("SetStatus", 0) == 0) continue;
      calls.push_back(l);
    }
  }
  if (returns.size() != c.sc.links.size()) {
    Fail("the reference host finished " + std::to_string(returns.size()) + " of " +
         std::to_string(c.sc.links.size()) + " link calls");
  }

  if (c.sc.checkAnswers) {
    std::vector<std::string> want = c.sc.answers;
    for (auto& a : want) a = Expand(c, a, true);
    bool ok = want.size() == answers.size();
    for (std::size_t i = 0; ok && i < want.size(); ++i) ok = LineMatches(want[i], answers[i]);
    if (!ok) {
      Fail("answers differ");
      ShowSequences("answers", want, answers, 0);
    }
  }
  if (!c.sc.returns.empty()) {
    std::vector<std::string> want;
    for (auto r : c.sc.returns) want.push_back(std::to_string(r));
    if (want != returns) {
      Fail("return values differ");
      ShowSequences("returns", want, returns, 0);
    }
  }
  if (c.sc.checkLog) {
    std::vector<std::string> want, places;
    for (const auto& l : RouteLines(c, c.sc.logLines, &c.sc.logPlaces, &places)) want.push_back(Expand(c, l, true));
    std::size_t diff = std::string::npos;
    for (std::size_t i = 0; i < std::max(want.size(), calls.size()); ++i)
      if (i >= want.size() || i >= calls.size() || !LineMatches(want[i], calls[i])) {
        diff = i;
        break;
      }
    if (diff != std::string::npos) {
      Fail("host callbacks differ at callback " + std::to_string(diff + 1) + ", " +
           (diff < places.size() ? places[diff] : c.sc.logEnd));
      ShowSequences("callbacks", want, calls, diff);
    }
  }
}

void CompareFiles(const Context& c) {
  for (const auto& e : c.sc.fileExpects) {
    const fs::path p = c.hostDir / e.path;
    std::error_code ec;
    bool exists = fs::is_regular_file(p, ec);
    if (e.kind == sim::FileExpect::Absent) {
      if (fs::exists(p, ec)) Fail(e.path + " exists but should not");
      continue;
    }
    if (!exists) {
      Fail(e.path + " is missing");
      continue;
    }
    std::string bytes = ReadFile(p);
    switch (e.kind) {
      case sim::FileExpect::Size:
        if (static_cast<std::int64_t>(bytes.size()) != e.size)
          Fail(e.path + " has " + std::to_string(bytes.size()) + " bytes, expected " + std::to_string(e.size));
        break;
      case sim::FileExpect::Content:
        if (bytes != Expand(c, e.content, false)) Fail(e.path + " differs: " + sim::Escape(bytes.substr(0, 400)));
        break;
      case sim::FileExpect::Sha256: {
        const std::string digest = e2e::Sha256Hex(bytes);
        if (digest != e.content)
          Fail(e.path + " (" + std::to_string(bytes.size()) + " bytes) has SHA-256 " + digest + ", expected " + e.content);
        break;
      }
      case sim::FileExpect::FromId: {
        const sim::FileContent& want = c.sc.FindFile(e.id)->content;
        const std::int64_t size = sim::ContentSize(want);
        if (static_cast<std::int64_t>(bytes.size()) != size) {
          Fail(e.path + " has " + std::to_string(bytes.size()) + " bytes, file " + e.id + " has " + std::to_string(size));
        } else if (bytes != sim::ContentRange(want, 0, size)) {
          std::size_t at = 0;
          std::string all = sim::ContentRange(want, 0, size);
          while (at < bytes.size() && bytes[at] == all[at]) ++at;
          Fail(e.path + " differs from file " + e.id + " from byte " + std::to_string(at));
        }
        break;
      }
      case sim::FileExpect::Absent:
        break;
    }
  }
}

// The host folder's own entries, files with their bytes (folders with none), as they are now.
using FolderImage = std::map<std::string, std::optional<std::string>>;
FolderImage HostFolderImage(const Context& c) {
  FolderImage image;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(c.hostDir, ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file(ec))
      image[name] = ReadFile(entry.path());
    else
      image[name] = std::nullopt;
  }
  return image;
}

// Nothing of the host folder itself changed in the run but the names the case allows.
void CompareHostFolder(const Context& c, const FolderImage& before) {
  const FolderImage after = HostFolderImage(c);
  auto allowed = [&](const std::string& name) {
    return std::find(c.sc.hostFolderChanges.begin(), c.sc.hostFolderChanges.end(), name) !=
           c.sc.hostFolderChanges.end();
  };
  for (const auto& [name, bytes] : before) {
    if (allowed(name)) continue;
    const auto now = after.find(name);
    if (now == after.end())
      Fail("host folder: " + name + " is gone");
    else if (now->second.has_value() != bytes.has_value())
      Fail("host folder: " + name + (bytes ? " was a file and is not now" : " was a folder and is not now"));
    else if (bytes && *now->second != *bytes)
      Fail("host folder: " + name + " changed (" + std::to_string(bytes->size()) + " bytes before, " +
           std::to_string(now->second->size()) + " now): " + sim::Escape(now->second->substr(0, 60)));
  }
  for (const auto& [name, bytes] : after)
    if (!allowed(name) && !before.count(name))
      Fail("host folder: " + name + " appeared" + (bytes ? " (" + std::to_string(bytes->size()) + " bytes)" : ""));
}

// A case that cannot run for lack of a capability of this machine. In CI (CI=true) that is a
// failure: a test that never ran proves nothing. Elsewhere it is a skip, and its reason goes to
// the report file named by QOR_SKIP_REPORT (the test command prints them all at the end).
int CapabilitySkip(const std::string& test, const std::string& reason) {
  const char* ci = std::getenv("CI");
  if (ci && std::string(ci) == "true") {
    std::cout << "FAIL: " << reason << " (CI=true: an end-to-end case that cannot run fails)\n";
    return 1;
  }
  std::cout << "SKIP: " << reason << "\n";
  if (const char* report = std::getenv("QOR_SKIP_REPORT")) {
    std::ofstream out(report, std::ios::app);
    out << test << ": " << reason << "\n";
  }
  return kSkip;
}

}  // namespace

int main(int argc, char** argv) {
  Context c;
  Options& o = c.opt;
  cli::Parser cmdline("qor-e2e",
                   "usage: qor-e2e --scenario FILE --route proxy|direct --refhost PATH --plugin PATH --work DIR\n"
                   "               [--wine SCRIPT] [--wineprefix DIR]\n"
                   "Runs one scenario: the simulator plays the service, the reference host drives the plugin.\n");
  cmdline.Value("--scenario", "FILE", "the scenario file", &o.scenario);
  cmdline.Value("--route", "proxy|direct", "through the host's proxy setting, or direct in a private network",
             [&](const std::string& v, std::string& e) {
               if (v != "proxy" && v != "direct") return e = "expected proxy or direct", false;
               o.route = v;
               return true;
             });
  cmdline.Value("--refhost", "PATH", "the reference host", &o.refhost);
  cmdline.Value("--plugin", "PATH", "the plugin file", &o.plugin);
  cmdline.Value("--work", "DIR", "folder for the run's files", &o.work);
  cmdline.Value("--wine", "SCRIPT", "run the host through this Wine wrapper (Windows build)", &o.wine);
  cmdline.Value("--wineprefix", "DIR", "Wine prefix that each run copies", &o.wineprefix);
  cmdline.Switch("--in-namespace", "(internal) already inside the private namespaces", &o.inNamespace);
  std::vector<std::string> extra;
  if (int exitCode = cmdline.ParseOrExit(argc, argv, extra); exitCode >= 0) return exitCode;
  std::string missing;
  for (auto [value, name] : {std::pair<const std::string*, const char*>{&o.scenario, "--scenario"},
                             {&o.route, "--route"}, {&o.refhost, "--refhost"}, {&o.plugin, "--plugin"},
                             {&o.work, "--work"}})
    if (value->empty()) missing += std::string(missing.empty() ? "" : ", ") + name;
  if (!missing.empty() || !extra.empty()) {
    std::cerr << "qor-e2e: " << (missing.empty() ? "unexpected argument " + extra[0] : "missing " + missing)
              << "\nqor-e2e --help shows the usage\n";
    return 2;
  }
  std::string error;
  if (!sim::LoadScenario(o.scenario, c.sc, error)) {
    std::cout << "FAIL: " << error << "\n";
    return 1;
  }
  c.win32 = !o.wine.empty();
  c.direct = o.route == "direct";
  const std::string target = c.win32 ? "win32" : "native";
  if ((c.direct && !c.sc.routeDirect) || (!c.direct && !c.sc.routeProxy)) {
    std::cout << "SKIP: " << c.sc.name << " does not run on the " << o.route << " route\n";
    return kSkip;
  }
  if ((c.win32 && !c.sc.targetWin32) || (!c.win32 && !c.sc.targetNative)) {
    std::cout << "SKIP: " << c.sc.name << " does not run on the " << target << " target\n";
    return kSkip;
  }
  if (c.sc.links.empty()) {
    std::cout << "FAIL: " << c.sc.path << " has no link\n";
    return 1;
  }

  // The direct route and real peers need a network namespace, a Wine run a mount namespace of
  // its own.
  const bool privateWine = c.win32 && !o.wineprefix.empty();
  const bool tinyproxy = !c.direct && c.sc.proxyTinyproxy;
  const bool privateNet = c.direct || c.sc.originNginx || tinyproxy;
  if ((privateNet || privateWine) && !o.inNamespace) {
    std::vector<std::string> unshare = {"unshare", "--mount"};
    if (privateNet) unshare.push_back("--net");
    std::vector<std::string> probe = unshare;
    probe.push_back("true");
    if (sim::os::RunProcess(probe, {}, "", 10) != 0) {
      const std::string reason = std::string("no private ") + (privateNet ? "network" : "mount") +
                                 " namespace here: unshare needs the capability to make namespaces "
                                 "(CAP_SYS_ADMIN), which root inside an unprivileged container lacks";
      return CapabilitySkip(c.sc.name + " (" + target + ", " + o.route + " route)", reason);
    }
    std::vector<std::string> args = unshare;
    args.push_back("--");
    args.push_back(sim::os::SelfPath());
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back("--in-namespace");
    fs::path out = fs::path(o.work) / (c.sc.name + "-" + target + "-" + o.route + ".out");
    fs::create_directories(out.parent_path());
    std::error_code ec;
    fs::remove(out, ec);
    int rc = sim::os::RunProcess(args, {}, out.string(), c.sc.timeoutSeconds + 60);
    std::cout << ReadFile(out);
    if (rc == -2) std::cout << "FAIL: the namespace run took too long\n";
    return rc < 0 ? 1 : rc;
  }

  c.caseDir = fs::absolute(fs::path(o.work) / (c.sc.name + "-" + target + "-" + o.route));
  c.hostDir = c.caseDir / "host";
  c.sep = c.win32 ? "\\" : "/";
  c.hostDirSeen = Seen(c, c.hostDir) + c.sep;

  {
    std::error_code ec;
    fs::remove_all(c.caseDir, ec);
    fs::create_directories(c.caseDir, ec);
  }
  sim::HostMap hosts;
  std::vector<std::string> listen;
  std::map<std::string, std::string> env;
  if (privateWine && !PrivateWine(c, env, error)) {
    std::cout << "FAIL: " << error << "\n";
    return 1;
  }
  Peers peers;
  if (privateNet) {
    if (!EnterDirectNetwork(c, hosts, error)) {
      std::cout << "FAIL: " << error << "\n";
      return 1;
    }
    // With nginx as the origin the download servers' addresses are nginx's, not the service's.
    std::set<std::string> addrs, origin;
    for (const auto& f : c.sc.files)
      if (c.sc.originNginx && hosts.count(LinkHost(sim::DirectLink(f)))) origin.insert(hosts[LinkHost(sim::DirectLink(f))]);
    for (const auto& [name, addr] : hosts)
      if (!origin.count(addr)) addrs.insert(addr);
    for (const auto& a : addrs) listen.push_back(a + ":80");
    if ((c.sc.originNginx && !StartNginx(c, origin, peers, error)) || (tinyproxy && !StartTinyproxy(c, peers, error))) {
      std::cout << "FAIL: " << error << "\n";
      return 1;
    }
  } else {
    listen.push_back("127.0.0.1:0");
  }

  sim::Server server;
  const fs::path simLog = c.caseDir / "service.log";
  if (!server.Start(c.sc, listen, hosts, "", error)) {
    std::cout << "FAIL: the service cannot start: " << error << "\n";
    return 1;
  }
  int port = 0;
  {
    std::string e = server.Endpoints().front();
    port = std::atoi(e.c_str() + e.rfind(':') + 1);
  }
  if (tinyproxy) port = kTinyproxyPort;
  if (!c.direct) c.proxy = "127.0.0.1:" + std::to_string(port);
  if (!PrepareHost(c, port, error)) {
    std::cout << "FAIL: " << error << "\n";
    return 1;
  }

  const FolderImage hostBefore = c.sc.checkHostFolder ? HostFolderImage(c) : FolderImage();
  const fs::path record = c.caseDir / "record.txt";
  const fs::path out = c.caseDir / "refhost.out";
  std::vector<std::string> args;
  if (c.sc.fileSizeLimit >= 0) {
    // A disk that fills: no file of the host's may grow past the limit. A write that meets it
    // comes up short (the signal that would end the process is ignored, and stays so in it).
    std::signal(SIGXFSZ, SIG_IGN);
    args.insert(args.end(), {"prlimit", "--fsize=" + std::to_string(c.sc.fileSizeLimit), "--"});
  }
  if (c.win32) args.push_back(o.wine);
  args.push_back(o.refhost);
  args.push_back("--record");
  args.push_back(Seen(c, record));
  args.push_back("--resources");
  bool haveScale = false, haveAutoConfig = false;
  for (const auto& f : c.sc.refhostFlags) haveScale = haveScale || f == "--wait-scale";
  for (const auto& op : c.sc.options) haveAutoConfig = haveAutoConfig || op.rfind("Brackwyn.AutoConfig=", 0) == 0;
  if (!haveScale) args.insert(args.end(), {"--wait-scale", "0.01"});
  if (!haveAutoConfig) args.insert(args.end(), {"--option", "Brackwyn.AutoConfig=0"});
  for (const auto& op : c.sc.options) args.insert(args.end(), {"--option", Expand(c, op, false)});
  for (const auto& f : c.sc.refhostFlags) args.push_back(Expand(c, f, false));
  for (const auto& p : c.sc.lockedFiles) args.insert(args.end(), {"--lock", Seen(c, c.hostDir / p)});
  args.push_back(Seen(c, o.plugin));
  args.push_back(c.hostDirSeen);
  args.push_back("resolve");
  for (const auto& l : c.sc.links) args.push_back(l);

  int rc = sim::os::RunProcess(args, env, out.string(), c.sc.timeoutSeconds);
  if (privateWine) sim::os::RunProcess({"wineserver", "-k"}, env, "", 20);
  server.Stop();
  sim::os::StopProcess(peers.tinyproxy, 3000);
  sim::os::StopProcess(peers.nginx, 3000);
  peers.tinyproxy = peers.nginx = -1;
  const std::vector<sim::Recorded> requests = server.Requests();
  {
    std::ofstream log(simLog, std::ios::binary | std::ios::trunc);
    for (const auto& r : requests) log << sim::FormatRecord(r);
  }

  std::cout << c.sc.name << " (" << target << ", " << o.route << " route)\n";
  const std::vector<std::string> recordLines = RecordLines(record);
  if (rc == -2) Fail("the reference host ran longer than " + std::to_string(c.sc.timeoutSeconds) + " s");
  else if (rc != 0) Fail("the reference host exited with " + std::to_string(rc));
  if (c.sc.checkRequests) CompareRequests(c, requests);
  CompareRecord(c, recordLines);
  CompareFiles(c);
  if (c.sc.checkHostFolder) CompareHostFolder(c, hostBefore);
  if (c.sc.checkOrigin) CompareOrigin(c, peers);
  if (rc == 0) CompareResources(c, ReadFile(out));
  if (g_failures) {
    std::cout << "files: " << c.caseDir.string() << " (record.txt, service.log, refhost.out, host/)\n";
    std::string text = ReadFile(out);
    if (text.size() > 4000) text = "...\n" + text.substr(text.size() - 4000);
    std::cout << "reference host output:\n" << text << "\n";
    return 1;
  }
  std::cout << "PASS: " << requests.size() << " requests, " << c.sc.logLines.size() << " log lines checked\n";
  return 0;
}
