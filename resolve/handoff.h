// The end of a link: where the file goes, the download request, and either the hand-back of
// the direct link to the host or the plugin's own download.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "hostenv/host_settings.h"
#include "hostenv/proxy.h"

// What the download of a direct link is to be before anything is fetched.
struct PlannedDownload {
  // The request, the save folder and the safe file name; the size is not known yet (0).
  LinkDownload download;
  // The download server (the direct link's host, always on port 80).
  std::string server;
  // Where a file that cannot go to the save folder goes instead (inside the host's folder).
  std::string fallbackFolder;
  // The folder whose partial file the download goes on from (the save folder, or the fallback
  // folder when an earlier download of the link went there), and the bytes of that partial file
  // that the request asks the rest of; 0 = none.
  std::string partialFolder;
  std::int64_t resumeFrom = 0;
  // What another host plugin loaded beside us reports; 0 = none.
  std::int32_t pluginState = 0;
};

// Asks the host for the link's save folder, looks for the partial file (the host's own partial
// form while another plugin reports a state) and builds the download request with the cookies
// of the walk: the session cookie of the record, the first cookie and the authorisation cookie
// of the gateway post's reply header.
PlannedDownload PlanDownload(const std::string& pageLink, const std::string& directLink,
                             const std::string& firstCookie, std::string_view postHeader);
// Either gives the link back for the host to fetch (writing the request file too while some
// other plugin has a state to report) or fetches it here through proxy, with the description
// file beside a finished download; returns the call's result.
std::int32_t HandOffDirectLink(const std::string& pageLink, const std::string& directLink, PlannedDownload plan,
                               const ProxySetting& proxy);
