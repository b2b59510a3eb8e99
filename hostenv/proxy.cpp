// The host's HTTP proxy: one fixed proxy from its settings file, or the current entry of its
// proxy-list file. Read afresh for every link, so the host's changes apply from the next one.
#include "hostenv/proxy.h"

#include "core/globals.h"
#include "core/host.h"
#include "hostenv/settings_file.h"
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

ProxySetting ListEntryProxy(const std::string& entry) {
  ProxySetting proxy;
  const std::size_t colon = entry.find(':');
  if (colon != std::string::npos) {
    proxy.host = entry.substr(0, colon);
    proxy.port = text::LeadingNumber32(std::string_view(entry).substr(colon + 1));
  } else {
    proxy.host = entry;
  }
  DebugLog("Proxy found: " + proxy.host + ":" + text::Decimal(proxy.port));
  return proxy;
}

}  // namespace

ProxySetting LoadProxySettings() {
  ProxySetting proxy;
  if (!OpenHostSettings(" To Read proxy params")) return proxy;
  IniSelectGroup("Proxy");
  std::int32_t useProxy = IniReadInteger("UseHTTPProxy", 0);
  std::int32_t rotate = IniReadInteger("RotateProxy", 0);
  if (useProxy != 0) {
    IniSelectGroup("HTTPProxy");
    if (rotate == 0) {
      proxy.host = IniReadText("Address", "");
      proxy.port = IniReadInteger("Port", 80);
      DebugLog("Proxy usage detected: " + proxy.host + ":" + text::Decimal(proxy.port));
    } else {
      std::string listValue = IniReadText("ProxyList", "\"\"");
      if (listValue != "\"\"") {
        DebugLog("Proxy list usage detected, searching for current proxy...");
        // The path is given in double quotes: drop the first and the last character.
        std::string listPath = listValue.size() >= 2 ? listValue.substr(1, listValue.size() - 2) : "";
        // The list is a plain file of its own, opened and closed here.
        std::string entry;
        if (CurrentListEntry(listPath, entry)) proxy = ListEntryProxy(entry);
      }
    }
  }
  IniClose();
  return proxy;
}
