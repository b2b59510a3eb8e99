// The reference host: loads a plugin of the Fetchwell plugin interface and plays the host, so
// that a person or a test can drive the plugin without the download manager.
//
//   refhost [flags] PLUGIN HOSTDIR VERB...
//   verbs: about | options | resolve LINK... | destroy
//   Without arguments: those of the file <program name>.args next to the program, one a line.
//   AddQuery runs the host's scheduler entries for the link (scheduler.h).
//
// Texts from the plugin are Windows-1251; the terminal gets them as UTF-8, the record file
// (--record) gets the plugin's own bytes, one callback a line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/host_api.h"
#include "support/text.h"
#include "tools/args/args.h"
#include "tools/refhost/refhost_os.h"
#include "tools/refhost/scheduler.h"

namespace {

struct Settings {
  std::string plugin, hostDir;
  std::int32_t debugSwitch = 0;
  bool haveReply = false, cancel = false;
  std::string reply;         // raw reply of SimpleOptions
  double waitScale = 1.0;    // WaitTime waits seconds * scale
  long stopAfter = -1;       // ProgStatus answers 0 from this call on (counting from 1)
  bool stopAfterWait = false;  // ProgStatus answers 0 once a WaitTime has run
  std::string jobLog, record;
  std::set<std::string> absent;  // services that GetHostProc does not provide
  bool showWindow = false;
  bool noWindows = false;  // make none of the host's windows
  bool quiet = false;
  long stopAfterMs = -1;  // ProgStatus answers 0 once the link call has run this long
  bool timing = false;    // timings of each link call on standard error
  bool pumpProbe = false; // and the longest gap between two message-pump runs
  std::vector<std::string> locked;  // files held open without sharing while the plugin runs
  bool resources = false; // handles, threads and memory before the first and after the last link
} S;

// Open only with --record; Record returns at once when it is closed, so callers need no test of
// their own.
std::ofstream g_record;
std::ofstream g_jobLog;
// Counts over the whole run and is not reset per link, so --stop-after 3 with several links stops
// at the third question overall and at every later one.
long g_progCalls = 0;
double g_linkStart = 0;    // when the current link call began
double g_firstStop = -1;   // when ProgStatus first answered 0 in it
double g_lastConnect = -1; // when the plugin last showed that it connects (its latest transfer)
// Set by WaitTime and kept until the program ends, so with --stop-after-wait the links after the
// first wait are answered with a stop too.
bool g_waited = false;
// True while the terminal's cursor stands behind a status or countdown text that has no line break
// yet; EndStatus ends that line before other output.
bool g_statusShown = false;
std::map<std::string, std::string> g_options;  // "group\tkey" -> value

// Keeps a text on one line and in one tab-separated field of the record and option files. Bytes
// from 0x20 up pass unchanged, so Cyrillic letters keep their plugin encoding; the unsigned
// pointer matters here, as a signed char would count those letters as below 0x20. A null pointer
// is written as "(null)".
std::string Escape(const char* s) {
  std::string out;
  if (!s) return "(null)";
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
    switch (*p) {
      case '\\': out += "\\\\"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (*p < 0x20) {
          // Four characters and the closing zero: byte 0x01 becomes \x01.
          char buf[5];
          std::snprintf(buf, sizeof buf, "\\x%02X", *p);
          out += buf;
        } else {
          out += static_cast<char>(*p);
        }
    }
  }
  return out;
}

// Turns \n, \r and \t back into their characters and a doubled backslash into one. A single
// backslash at the very end has nothing to escape and stays. Serves both the option file and the
// text of --reply.
std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    if (c == 'n') out += '\n';
    else if (c == 'r') out += '\r';
    else if (c == 't') out += '\t';
    else out += c;
  }
  return out;
}

// Writes the name and its arguments as one line with tabs between them. Callers pass plugin texts
// through Escape first, since a raw tab or line break would split the line.
void Record(const std::string& name, std::initializer_list<std::string> args) {
  if (!g_record.is_open()) return;
  if (S.timing) {
    char stamp[32];
    // Until the first link call sets g_linkStart it is 0, so earlier lines carry the plain clock
    // value instead of a time within a link.
    std::snprintf(stamp, sizeof stamp, "%.3f\t", refhost::NowMs() - g_linkStart);
    g_record << stamp;
  }
  g_record << name;
  for (const auto& a : args) g_record << '\t' << a;
  g_record << '\n';
  // Flushed line by line, so that the calls up to a crash of the plugin are already in the file.
  g_record.flush();
}

// Call this before printing a normal line; otherwise the text would be appended to the status
// still standing on the terminal.
void EndStatus() {
  if (g_statusShown) {
    std::cout << "\n";
    g_statusShown = false;
  }
}

// One callback's text, tagged; the lines of a text of several lines after the first are
// indented under it (so they are told apart from what the plugin itself prints), and the
// line breaks that end the text are not shown.
void Say(const std::string& tag, const std::string& cp1251) {
  if (S.quiet) return;
  EndStatus();
  std::string t = text::Cp1251ToUtf8(cp1251);
  while (!t.empty() && (t.back() == '\n' || t.back() == '\r')) t.pop_back();
  // The indent is as wide as the tag: with "log" the head has six characters, so "a\r\nb" is
  // printed as "[log] a" and, below it, six spaces and "b".
  const std::string head = "[" + tag + "] ", indent(head.size(), ' ');
  std::string out = head;
  for (std::size_t i = 0; i < t.size(); ++i) {
    // Drops only a carriage return that belongs to a CR LF pair, since on a terminal it would move
    // the cursor back.
    if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') continue;
    out += t[i];
    if (t[i] == '\n') out += indent;
  }
  std::cout << out << std::endl;
}

// Joins without a separator, so it is right only after main has made hostDir end with one.
std::string OptionsPath() { return S.hostDir + "refhost-options.txt"; }

// Adds the stored options to g_options, replacing those of the same key. A missing file leaves the
// map as it is.
void LoadOptions() {
  std::ifstream in(OptionsPath());
  std::string line;
  while (std::getline(in, line)) {
    // The second tab ends the map key. In "main\tWaitTime\t30" the tabs are at 4 and 13, so the
    // key is the first 13 characters, inner tab included, and the value starts at 14. A line
    // without two tabs is skipped.
    std::size_t a = line.find('\t'), b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos) continue;
    g_options[line.substr(0, b)] = Unescape(line.substr(b + 1));
  }
}

// Rewrites the whole file from the map, so LoadOptions must have run before, or the options stored
// earlier would be lost.
void SaveOptions() {
  std::ofstream out(OptionsPath(), std::ios::binary | std::ios::trunc);
  for (const auto& kv : g_options) out << kv.first << '\t' << Escape(kv.second.c_str()) << '\n';
}

// ---- the four callbacks ----

std::int32_t QOR_API AddLog(const char* t) {
  Record("AddLog", {Escape(t)});
  std::string s = t ? t : "";
  Say("log", s);
  // The job log gets the plugin's bytes unconverted and is written under --quiet as well, which
  // silences only Say. Its stream is opened in binary mode, so the CR LF written here stays
  // exactly that on Windows.
  if (g_jobLog.is_open()) {
    g_jobLog << s << "\r\n";
    g_jobLog.flush();
  }
  return 1;
}

std::int32_t QOR_API SaveToFile(const char* path, const char* t) {
  Record("SaveToFile", {Escape(path), Escape(t)});
  // An existing file is emptied first; with a null text it stays empty and the answer is still 1.
  // A file that cannot be opened gives 0.
  std::ofstream out(refhost::HostPath(path ? path : ""), std::ios::binary | std::ios::trunc);
  if (out && t) out << t;
  return out ? 1 : 0;
}

std::int32_t QOR_API SetResult(const char* t) {
  Record("SetResult", {Escape(t)});
  Say("answer", t ? t : "");
  return 1;
}

// ---- the eight named services ----

std::int32_t QOR_API ShowMsg(const char* t, std::int32_t flags) {
  Record("ShowMsg", {Escape(t), std::to_string(flags)});
  Say("message", t ? t : "");
  return 0;
}

// Answers 1 to go on and 0 to stop. The reasons are independent and one is enough: an interrupt,
// the call count, a wait that has run, or the time since the link call began. With --stop-after 3
// the calls 1 and 2 give 1, the third and later ones 0.
std::int32_t QOR_API ProgStatus() {
  ++g_progCalls;
  bool stop = refhost::Interrupted() || (S.stopAfter > 0 && g_progCalls >= S.stopAfter) ||
              (S.stopAfterWait && g_waited) ||
              (S.stopAfterMs >= 0 && refhost::NowMs() - g_linkStart >= static_cast<double>(S.stopAfterMs));
  // Keeps the time of the first stop answer only; main sets it back to -1 before each link and
  // takes the plugin's reaction time from it.
  if (stop && g_firstStop < 0) g_firstStop = refhost::NowMs();
  return stop ? 0 : 1;
}

// Blocks the calling thread for the scaled time while keeping the host's messages running. It
// returns 0 after an interrupt as well; the plugin learns of that from ProgStatus.
std::int32_t QOR_API WaitTime(std::int32_t seconds) {
  Record("WaitTime", {std::to_string(seconds)});
  // Set before the loop, so a wait of zero seconds or one that is interrupted counts as run.
  g_waited = true;
  // 30 seconds with a scale of 0.01 give 300 ms. A scale of 0 or a negative number of seconds ends
  // the loop on its first pass.
  const long totalMs = static_cast<long>(seconds * 1000.0 * S.waitScale);
  const auto start = std::chrono::steady_clock::now();
  long shown = -1;
  while (!refhost::Interrupted()) {
    long elapsed = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    if (elapsed >= totalMs) break;
    // The countdown shows the plugin's seconds, however much the wait is scaled.
    long left = seconds - static_cast<long>(seconds * static_cast<double>(elapsed) / (totalMs ? totalMs : 1));
    // Prints only when the number changes, not on every pass. For 30 seconds scaled to 300 ms, 150
    // ms in shows 15.
    if (left != shown && !S.quiet) {
      shown = left;
      // A terminal gets one line that is erased and rewritten in place; a pipe or file gets whole
      // lines without control codes.
      if (refhost::StdoutIsTerminal()) {
        std::cout << "\r\033[K[wait] " << left << " s left (Ctrl-C stops)" << std::flush;
        g_statusShown = true;
      } else {
        std::cout << "[wait] " << left << " s left" << std::endl;
      }
    }
    refhost::PumpHostMessages();
    // Sleeps in slices of at most 50 ms so that messages and an interrupt are noticed soon. The
    // last slice is just the rest: at 280 of 300 ms it is 20.
    refhost::SleepMs(totalMs - elapsed < 50 ? static_cast<int>(totalMs - elapsed) : 50);
  }
  if (!S.quiet) {
    EndStatus();
    std::cout << (refhost::Interrupted() ? "[wait] stopped by the user" : "[wait] over") << std::endl;
  }
  return 0;
}

// Hands the value over through the receiver instead of the return value. The text lives in a local
// string, so the pointer is valid only until the receiver returns.
std::int32_t QOR_API GetOption(const char* group, const char* key, const char* def, OptionReceiverFn receiver) {
  Record("GetOption", {Escape(group), Escape(key), Escape(def)});
  auto it = g_options.find(std::string(group ? group : "") + "\t" + (key ? key : ""));
  // A stored empty value still counts as stored; the default is used only when the key is not in
  // the map.
  std::string value = it != g_options.end() ? it->second : (def ? def : "");
  if (receiver) receiver(value.c_str());
  return 0;
}

// Updates the map and writes the file at once, so the value is there for the next run even if the
// plugin crashes later. A null value is stored as an empty one.
std::int32_t QOR_API SetOption(const char* group, const char* key, const char* value) {
  Record("SetOption", {Escape(group), Escape(key), Escape(value)});
  g_options[std::string(group ? group : "") + "\t" + (key ? key : "")] = value ? value : "";
  SaveOptions();
  Say("option", std::string(group ? group : "") + "." + (key ? key : "") + " = " + (value ? value : ""));
  return 0;
}

// Shows the form's labels and its edit field; the reply is "name=value" and LF.
std::int32_t QOR_API SimpleOptions(const char* form, OptionReceiverFn receiver) {
  Record("SimpleOptions", {Escape(form)});
  std::string name, value, caption;
  std::vector<std::string> labels;
  std::istringstream lines(form ? form : "");
  std::string line;
  // Each line of the form is one element made of "name=value" fields with '|' between them, for
  // example "type=edit|name=WaitTime|value=30". Fields are cut at their first '=', so a value may
  // contain more of them; a field without one is ignored.
  while (std::getline(lines, line, '\n')) {
    std::map<std::string, std::string> f;
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '|')) {
      std::size_t eq = field.find('=');
      if (eq != std::string::npos) f[field.substr(0, eq)] = field.substr(eq + 1);
    }
    if (f["type"] == "form") caption = f["caption"];
    if (f["type"] == "label") labels.push_back(f["value"]);
    // The comma keeps both assignments under the condition. If a form has several edit lines, the
    // last one is shown and answered.
    if (f["type"] == "edit") name = f["name"], value = f["value"];
  }
  if (!S.quiet) {
    EndStatus();
    std::cout << "+--" << text::Cp1251ToUtf8(caption) << "\n";
    for (const auto& l : labels) std::cout << "| " << text::Cp1251ToUtf8(l) << "\n";
    std::cout << "| [" << text::Cp1251ToUtf8(name) << ": " << text::Cp1251ToUtf8(value) << "]\n+--" << std::endl;
  }
  std::string reply;
  // Tested before the prepared reply, so --cancel wins over --value and --reply. A cancelled form
  // never calls the receiver, which is how the plugin can tell, since the return value is 0 in
  // both cases.
  if (S.cancel) {
    Say("form", "cancelled");
    return 0;
  }
  if (S.haveReply) {
    reply = S.reply;
  } else {
    std::cout << "New value (empty line keeps " << text::Cp1251ToUtf8(value) << ", Ctrl-D cancels): " << std::flush;
    std::string typed;
    // End of input counts as cancelling, so a run without a terminal does not hang here.
    if (!std::getline(std::cin, typed)) {
      std::cout << "\n[form] cancelled" << std::endl;
      return 0;
    }
    // The old value goes to UTF-8 because the next line converts whatever was typed back to the
    // plugin's encoding.
    if (typed.empty()) typed = text::Cp1251ToUtf8(value);
    reply = name + "=" + text::Utf8ToCp1251(typed) + "\n";
  }
  if (receiver) receiver(reply.c_str());
  return 0;
}

std::int32_t QOR_API SetStatus(const char* t) {
  Record("SetStatus", {Escape(t)});
  // The 14 characters compared are the whole prefix with its last space. Each match overwrites the
  // time, so at the end of the link it belongs to the latest transfer.
  if (S.timing && t && std::strncmp(t, "Connecting to ", 14) == 0) {
    g_lastConnect = refhost::NowMs();
    if (S.pumpProbe) refhost::PumpProbeMark();
  }
  if (S.quiet) return 0;
  std::string s = text::Cp1251ToUtf8(t ? t : "");
  if (refhost::StdoutIsTerminal()) {
    std::cout << "\r\033[K[status] " << s << std::flush;
    // An empty status has just erased the line, so nothing is left for EndStatus to finish.
    g_statusShown = !s.empty();
  } else if (!s.empty()) {
    std::cout << "[status] " << s << std::endl;
  }
  return 0;
}

std::int32_t QOR_API AddQuery(const char* link) {
  Record("AddQuery", {Escape(link)});
  // The host's scheduler runs its entries for the queried link before the query returns.
  refhost::RunSchedulerForQuery(S.hostDir, link ? link : "", S.quiet);
  // Written after the scheduler has run; with the time stamps of --timing, the distance between
  // the two AddQuery lines is the time the query took.
  if (S.timing) Record("AddQuery=", {"0"});
  return 0;
}

// Looks a service up by its exact name, case included, and gives null for an unknown one. The
// pointers lose their type here, so the plugin must cast each back to the signature of that
// service.
void* QOR_API GetHostProc(const char* name) {
  std::string n = name ? name : "";
  Record("GetHostProc", {Escape(name)});
  // Comes before the table so that a service named with --absent looks to the plugin like one the
  // host never had; the request itself is already recorded.
  if (S.absent.count(n)) return nullptr;
  if (n == "ShowMsg") return reinterpret_cast<void*>(&ShowMsg);
  if (n == "WaitTime") return reinterpret_cast<void*>(&WaitTime);
  if (n == "ProgStatus") return reinterpret_cast<void*>(&ProgStatus);
  if (n == "GetOption") return reinterpret_cast<void*>(&GetOption);
  if (n == "SetOption") return reinterpret_cast<void*>(&SetOption);
  if (n == "SimpleOptions") return reinterpret_cast<void*>(&SimpleOptions);
  if (n == "SetStatus") return reinterpret_cast<void*>(&SetStatus);
  if (n == "AddQuery") return reinterpret_cast<void*>(&AddQuery);
  return nullptr;
}

// The verbs after PLUGIN and HOSTDIR, checked before the plugin is loaded: each one known,
// "resolve" last and followed by at least one link.
bool CheckVerbs(const std::vector<std::string>& rest, std::string& error) {
  // Starts at 2 because the first two entries are PLUGIN and HOSTDIR.
  for (std::size_t i = 2; i < rest.size(); ++i) {
    const std::string& verb = rest[i];
    if (verb == "about" || verb == "options" || verb == "destroy") continue;
    if (verb == "resolve") {
      if (i + 1 >= rest.size()) {
        error = "resolve needs at least one LINK";
        return false;
      }
      return true;  // everything after it is a link
    }
    error = "unknown verb " + verb + " (verbs: about, options, resolve LINK..., destroy)";
    return false;
  }
  return true;
}

// Gives the same message form and exit status 2 as Parser::ParseOrExit, so main can return it
// directly.
int Refuse(const std::string& why) {
  std::cerr << "refhost: " << why << "\nrefhost --help shows the usage\n";
  return 2;
}

}  // namespace

// Goes to standard error and is flushed, which keeps the figures apart from the link summaries on
// standard output.
void ReportResources(const char* when) {
  const refhost::Resources r = refhost::ProcessResources();
  std::fprintf(stderr, "resources %s: handles=%ld threads=%ld memory_kib=%lld\n", when, r.handles, r.threads,
               r.memoryKiB);
  std::fflush(stderr);
}

int main(int argc, char** argv) {
  cli::Parser args("refhost",
                   "usage: refhost [flags] PLUGIN HOSTDIR VERB...\n"
                   "Loads PLUGIN (a plugin of Fetchwell's interface) and plays the host for it, with\n"
                   "HOSTDIR (an existing folder) as the host's folder; the verbs run in order.\n"
                   "verbs: about | options | resolve LINK... | destroy\n");
  args.Switch("--debug", "debug switch 1 (--debug-switch N gives the raw value)", [] { S.debugSwitch = 1; });
  args.Value("--debug-switch", "N", "the raw debug switch handed to PlgInit", [](const std::string& v, std::string& e) {
    long n = 0;
    if (!cli::ReadLong(v, n)) return e = "not a whole number", false;
    S.debugSwitch = static_cast<std::int32_t>(n);
    return true;
  });
  args.Value("--value", "V", "the options form answers V without a prompt", [](const std::string& v, std::string&) {
    S.haveReply = true;
    S.reply = "WaitTime=" + text::Utf8ToCp1251(v) + "\n";
    return true;
  });
  args.Value("--reply", "TEXT", "the options form answers TEXT as it is (\\n, \\r, \\t, \\\\)",
             [](const std::string& v, std::string&) {
               S.haveReply = true;
               S.reply = Unescape(v);
               return true;
             });
  args.Switch("--cancel", "the options form is cancelled", &S.cancel);
  args.Value("--option", "G.K=V", "store an option before the plugin starts", [](const std::string& v, std::string& e) {
    std::size_t dot = v.find('.'), eq = v.find('=');
    if (dot == std::string::npos || eq == std::string::npos || eq < dot) return e = "expected GROUP.KEY=VALUE", false;
    g_options[v.substr(0, dot) + "\t" + v.substr(dot + 1, eq - dot - 1)] = v.substr(eq + 1);
    return true;
  });
  args.Value("--wait-scale", "F", "waits take F times their seconds (0.01: a hundred times faster)",
             cli::StoreDouble(&S.waitScale, 0));
  args.Value("--stop-after", "N", "the job is stopped from the N-th progress question on", cli::StoreLong(&S.stopAfter, 1));
  args.Switch("--stop-after-wait", "the job is stopped once a wait has run", &S.stopAfterWait);
  args.Value("--stop-after-ms", "MS", "the job is stopped once the link call has run MS milliseconds",
             cli::StoreLong(&S.stopAfterMs, 0));
  args.Switch("--timing", "per link call on standard error: its milliseconds, those of its last transfer\n"
              "(from its connect status) and those from the first stop answer to its end; record\n"
              "lines then begin with the milliseconds since the link call began",
              &S.timing);
  args.Switch("--pump-probe", "with --timing: the longest gap between two message-pump runs of the calling\n"
              "thread (Windows build)", &S.pumpProbe);
  args.Value("--absent", "NAME", "GetHostProc does not provide the service NAME", [](const std::string& v, std::string&) {
    S.absent.insert(v);
    return true;
  });
  args.Switch("--resources", "on standard error: the open handles, threads and memory of this process\n"
              "before the first link call and after the last one (for soak runs)", &S.resources);
  args.Value("--lock", "FILE", "hold FILE open without sharing it while the plugin runs, as another\n"
             "program keeping it to itself would (Windows build)", [](const std::string& v, std::string&) {
    S.locked.push_back(v);
    return true;
  });
  args.Value("--job-log", "FILE", "job log file (default HOSTDIR/refhost-job.log)", &S.jobLog);
  args.Value("--record", "FILE", "every callback, one line each, in the plugin's bytes", &S.record);
  args.Switch("--show-window", "show the host's main window (Windows build)", &S.showWindow);
  args.Switch("--no-windows", "make none of the host's windows, as a host that runs without any would\n"
              "(Windows build; --pump-probe then measures nothing)", &S.noWindows);
  args.Switch("--quiet", "print only the per-link summary", &S.quiet);

  // Started without arguments, as a host restart starts the host: the arguments of the
  // program's .args file (see scheduler.h).
  std::vector<std::string> startArgs;
  std::vector<char*> startArgv;
  if (argc == 1 && !(startArgs = refhost::StartArguments()).empty()) {
    startArgv.push_back(argv[0]);
    for (auto& a : startArgs) startArgv.push_back(&a[0]);
    startArgv.push_back(nullptr);
    argc = static_cast<int>(startArgs.size() + 1);
    argv = startArgv.data();
  }
  std::vector<std::string> rest;
  if (int exitCode = args.ParseOrExit(argc, argv, rest); exitCode >= 0) return exitCode;
  // "@FILE" after the verbs stands for the links in FILE, one a line (more links than a
  // command line of Windows holds).
  for (std::size_t k = 3; k < rest.size(); ++k) {
    if (rest[k].size() < 2 || rest[k][0] != '@') continue;
    std::ifstream in(rest[k].substr(1));
    if (!in) return Refuse("cannot read " + rest[k].substr(1));
    std::vector<std::string> links;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) links.push_back(line);
    }
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(k));
    rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(k), links.begin(), links.end());
    k += links.size() - (links.empty() ? 0 : 1);
  }
  if (rest.size() < 3) return Refuse(rest.empty() ? "PLUGIN, HOSTDIR and a VERB are missing"
                                     : rest.size() == 1 ? "HOSTDIR and a VERB are missing"
                                                        : "a VERB is missing");
  std::string error;
  if (!CheckVerbs(rest, error)) return Refuse(error);
  S.plugin = rest[0];
  S.hostDir = rest[1];
  if (!refhost::IsDirectory(S.hostDir)) return Refuse("the host folder " + S.hostDir + " does not exist");
  // Every host path is HostDir followed by a file name, so it ends with a separator.
  if (S.hostDir.back() != '\\' && S.hostDir.back() != '/')
#if defined(_WIN32)
    S.hostDir += '\\';
#else
    S.hostDir += '/';
#endif

  {
    // Options given on the command line are merged into the store of the host folder.
    auto preset = g_options;
    g_options.clear();
    LoadOptions();
    for (const auto& kv : preset) g_options[kv.first] = kv.second;
    if (!preset.empty()) SaveOptions();
  }
  if (!S.record.empty()) g_record.open(S.record, std::ios::binary | std::ios::app);
  g_jobLog.open(S.jobLog.empty() ? S.hostDir + "refhost-job.log" : S.jobLog, std::ios::binary | std::ios::app);
  for (const std::string& path : S.locked)
    if (!refhost::HoldWithoutSharing(path, error)) return Refuse(error);
  refhost::InstallInterruptHandler();
  if (!S.noWindows) refhost::CreateHostWindows(S.showWindow);

  void* module = refhost::LoadPlugin(S.plugin, error);
  if (!module) {
    std::cerr << "refhost: cannot load " << S.plugin << ": " << error << "\n";
    return 3;
  }
  auto init = reinterpret_cast<PlgInitFn>(refhost::PluginSymbol(module, "PlgInit"));
  auto getLink = reinterpret_cast<PlgGetDirectLinkFn>(refhost::PluginSymbol(module, "PlgGetDirectLink"));
  auto getOptions = reinterpret_cast<PlgNoArgFn>(refhost::PluginSymbol(module, "PlgGetOptions"));
  auto getAbout = reinterpret_cast<PlgNoArgFn>(refhost::PluginSymbol(module, "PlgGetAbout"));
  auto destroy = reinterpret_cast<PlgNoArgFn>(refhost::PluginSymbol(module, "PlgDestroy"));
  for (auto [fn, name] : {std::pair<void*, const char*>{reinterpret_cast<void*>(init), "PlgInit"},
                          {reinterpret_cast<void*>(getLink), "PlgGetDirectLink"},
                          {reinterpret_cast<void*>(getOptions), "PlgGetOptions"},
                          {reinterpret_cast<void*>(getAbout), "PlgGetAbout"},
                          {reinterpret_cast<void*>(destroy), "PlgDestroy"}}) {
    if (!fn) {
      std::cerr << "refhost: " << S.plugin << " does not export " << name << "\n";
      refhost::UnloadPlugin(module);
      return 3;
    }
  }

  Record("PlgInit", {std::to_string(S.debugSwitch), Escape(S.hostDir.c_str())});
  std::int32_t r = init(nullptr, nullptr, &AddLog, &GetHostProc, &SaveToFile, &SetResult, S.debugSwitch,
                        S.hostDir.c_str());
  Record("PlgInit=", {std::to_string(r)});

  for (std::size_t i = 2; i < rest.size(); ++i) {
    const std::string& verb = rest[i];
    if (verb == "about") {
      Record("PlgGetAbout=", {std::to_string(getAbout())});
    } else if (verb == "options") {
      Record("PlgGetOptions=", {std::to_string(getOptions())});
    } else if (verb == "destroy") {
      Record("PlgDestroy=", {std::to_string(destroy())});
    } else if (verb == "resolve") {
      if (S.resources) ReportResources("start");
      while (i + 1 < rest.size()) {
        const std::string& link = rest[++i];
        Record("PlgGetDirectLink", {Escape(link.c_str())});
        g_firstStop = -1;
        g_lastConnect = -1;
        if (S.pumpProbe) refhost::StartPumpProbe();
        g_linkStart = refhost::NowMs();
        std::int32_t v = getLink(link.c_str());
        const double linkEnd = refhost::NowMs();
        const double lastGap = S.pumpProbe ? refhost::PumpProbeGapSinceMark() : -1;
        const double pumpGap = S.pumpProbe ? refhost::StopPumpProbe() : -1;
        Record("PlgGetDirectLink=", {std::to_string(v)});
        if (S.timing) {
          std::fprintf(stderr,
                       "timing link_ms=%.3f last_ms=%.3f stop_ms=%.3f pump_gap_ms=%.3f pump_gap_at_ms=%.3f "
                       "last_pump_gap_ms=%.3f\n",
                       linkEnd - g_linkStart, g_lastConnect < 0 ? -1.0 : linkEnd - g_lastConnect,
                       g_firstStop < 0 ? -1.0 : linkEnd - g_firstStop, pumpGap,
                       pumpGap < 0 ? -1.0 : refhost::PumpProbeGapStart() - g_linkStart, lastGap);
          std::fflush(stderr);
        }
        EndStatus();
        std::cout << "link: " << link << "\nreturned: " << v << std::endl;
      }
      if (S.resources) ReportResources("end");
    }
  }
  Record("PlgDestroy=", {std::to_string(destroy())});
  refhost::UnloadPlugin(module);
  Record("unloaded", {});
  refhost::DestroyHostWindows();
  return 0;
}
