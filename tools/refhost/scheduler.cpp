// The reference host's scheduler: the settings file and the link list read as the host reads
// them (INI text, "key = value", blanks around keys and values dropped).
#include "tools/refhost/scheduler.h"

#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "support/text.h"
#include "tools/refhost/refhost_os.h"

namespace refhost {
namespace {

using Group = std::map<std::string, std::string>;  // key in upper case -> value

// The carriage return is dropped at the end only, where a CR LF file read in binary leaves it. For
// a line that is just a carriage return, a is 0 and b is npos, so b - a + 1 wraps to 0 and the
// result is empty.
std::string Trim(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Every group of an INI file, by upper-case name; empty when the file cannot be read.
std::map<std::string, Group> ReadIni(const std::string& path) {
  std::map<std::string, Group> groups;
  std::ifstream in(HostPath(path), std::ios::binary);
  std::string line;
  Group* current = nullptr;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[' && line.back() == ']') {
      // A group that appears twice is continued, and a repeated key takes the later value. The
      // pointer stays valid while further groups are added, since a std::map does not move its
      // elements.
      current = &groups[text::Upper(line.substr(1, line.size() - 2))];
      continue;
    }
    std::size_t eq = line.find('=');
    // Lines before the first group header belong to no group and are dropped.
    if (!current) continue;
    // Only the first '=' separates, so a value may contain more of them. Without one, the whole
    // line becomes a key with an empty value.
    std::string key = Trim(line.substr(0, eq));
    (*current)[text::Upper(key)] = eq == std::string::npos ? std::string() : Trim(line.substr(eq + 1));
  }
  return groups;
}

// A missing key and an empty value look the same to the callers, which take either as the end of a
// numbered list.
std::string Get(const Group& g, const std::string& key) {
  auto it = g.find(text::Upper(key));
  return it == g.end() ? std::string() : it->second;
}

std::string SaveFolderOf(const std::string& listPath, const std::string& link) {
  auto groups = ReadIni(listPath);
  // A missing group is created empty here, so the loop below ends at item0.
  const Group& links = groups["LINKS"];
  for (int n = 0;; ++n) {
    std::string item = Get(links, "item" + std::to_string(n));
    // The numbering must have no gap: with item0 and item2 but no item1, item2 is not reached.
    if (item.empty()) return std::string();
    if (text::EqualsIgnoreCase(item, link)) return Get(links, "item" + std::to_string(n) + "_SaveTo");
  }
}

}  // namespace

std::string CommandOfAction(const std::string& action, const std::string& saveTo) {
  // The size test comes first because a lone quote would pass as both the opening and the closing
  // one.
  if (action.size() < 2 || action.front() != '"' || action.back() != '"') return std::string();
  const std::string inside = action.substr(1, action.size() - 2);
  // The first field is cut off before the replacement, so a "|" in saveTo cannot shorten the
  // command. With saveTo D:\in, the value "a.cmd %saveto%|x" in its quotes gives a.cmd D:\in.
  return text::ReplaceAll(inside.substr(0, inside.find('|')), "%saveto%", saveTo);
}

std::vector<std::string> ScheduledCommandsForQuery(const std::string& hostDir, const std::string& programName,
                                                   const std::string& link) {
  std::vector<std::string> commands;
  auto settings = ReadIni(hostDir + programName + ".ini");
  // Anything but exactly "1" means off, which also covers a settings file that could not be read.
  if (Get(settings["MAIN"], "UseSheled") != "1") return commands;
  const Group& schedule = settings["SCHEDULE"];
  std::string saveTo;
  bool haveSaveTo = false;
  for (int n = 0;; ++n) {
    const std::string p = "item" + std::to_string(n);
    const std::string active = Get(schedule, p + "_active");
    // Only a missing or empty _active ends the list; an entry with "0" is passed over and the
    // search goes on.
    if (active.empty()) break;
    // Event 1: a link is queried; action 0: run a program; day 0: every day.
    if (active != "1" || Get(schedule, p + "_event") != "1" || Get(schedule, p + "_action") != "0" ||
        Get(schedule, p + "_day") != "0")
      continue;
    // The link list is read at most once per query, and not at all when no entry matches.
    if (!haveSaveTo) {
      saveTo = SaveFolderOf(hostDir + programName + ".lst", link);
      haveSaveTo = true;
    }
    // An empty command is kept, so that RunSchedulerForQuery can report the entry.
    commands.push_back(CommandOfAction(Get(schedule, p + "_actparam"), saveTo));
  }
  return commands;
}

std::vector<std::string> StartArguments() {
  std::vector<std::string> args;
  std::ifstream in(OwnFolder() + OwnProgramName() + ".args", std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A line is one argument as it stands: blanks and quotes in it neither split it nor are
    // removed.
    if (!line.empty()) args.push_back(line);
  }
  return args;
}

void RunSchedulerForQuery(const std::string& hostDir, const std::string& link, bool quiet) {
  // All commands are collected before the first one runs, so a script that changes the settings
  // file does not affect this round. One that fails does not stop those after it.
  for (const auto& command : ScheduledCommandsForQuery(hostDir, OwnProgramName(), link)) {
    if (command.empty()) {
      if (!quiet) std::cout << "[scheduler] not run: an action that is not one double-quoted text" << std::endl;
      continue;
    }
    bool ran = RunCommandAndWait(command, hostDir);
    if (!quiet)
      std::cout << "[scheduler] " << (ran ? "ran " : "could not run ") << text::Cp1251ToUtf8(command) << std::endl;
  }
}

}  // namespace refhost
