// The host's HTTP proxy: one fixed proxy from its settings file, or the current entry of its
// proxy-list file. Read afresh for every link, so the host's changes apply from the next one.
#include "hostenv/proxy.h"

#include "core/globals.h"
#include "core/host.h"
#include "support/ini.h"
#include "support/line_file.h"
#include "support/text.h"

namespace {

// The entry that the list file's first line points at (n = 1 is line 2); false when that number
// is not above 0 or the file cannot be read. A number beyond the last line gives an empty entry.
bool CurrentListEntry(const std::string& listPath, std::string& entry) {
  entry.clear();
  LineFile list;
  std::string first;
  if (list.Open(listPath)) list.ReadLine(first);
  std::int64_t n = text::LeadingNumber(first);
  if (n <= 0) return false;
  for (std::int64_t i = 0; i < n; ++i)
    if (!list.ReadLine(entry)) break;  // the end came first: every further line is empty
  return true;
}

void TakeListEntry(const std::string& entry) {
  const std::size_t colon = entry.find(':');
  if (colon != std::string::npos) {
    g.ProxyHost = entry.substr(0, colon);
    g.ProxyPort = text::LeadingNumber32(std::string_view(entry).substr(colon + 1));
  } else {
    g.ProxyHost = entry;
    g.ProxyPort = 80;
  }
  DebugLog("Proxy found: " + g.ProxyHost + ":" + text::Decimal(g.ProxyPort));
}

}  // namespace

bool LoadProxySettings() {
  g.ProxyHost.clear();
  std::string settings = g.HostDir + g.HostProgramName + ".ini";
  if (!IniOpen(settings)) {
    IniClose();
    HostAddLog("Error! Can't open " + settings + " To Read proxy params!");
    return false;
  }
  IniSelectGroup("Proxy");
  std::int32_t useProxy = IniReadInteger("UseHTTPProxy", 0);
  std::int32_t rotate = IniReadInteger("RotateProxy", 0);
  if (useProxy != 0) {
    IniSelectGroup("HTTPProxy");
    if (rotate == 0) {
      g.ProxyHost = IniReadText("Address", "");
      g.ProxyPort = IniReadInteger("Port", 80);
      DebugLog("Proxy usage detected: " + g.ProxyHost + ":" + text::Decimal(g.ProxyPort));
    } else {
      std::string listValue = IniReadText("ProxyList", "\"\"");
      if (listValue != "\"\"") {
        DebugLog("Proxy list usage detected, searching for current proxy...");
        // The path is given in double quotes: drop the first and the last character.
        std::string listPath = listValue.size() >= 2 ? listValue.substr(1, listValue.size() - 2) : "";
        // The list is a plain file of its own, opened and closed here.
        std::string entry;
        if (CurrentListEntry(listPath, entry)) TakeListEntry(entry);
      }
    }
  }
  IniClose();
  return !g.ProxyHost.empty();
}
