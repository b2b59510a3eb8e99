// The end of a link: where the file goes, the download request, and either the hand-back of
// the direct link to the host or the plugin's own download.
#pragma once
#include <cstdint>
#include <string>

#include "hostenv/proxy.h"

// Reads SessionCookie and the gateway post's ResponseHeader; the plugin's own download goes
// through proxy. Leaves the download's server, request, folder, name, resume and size in the
// record; returns the call's result.
std::int32_t HandOffDirectLink(const std::string& pageLink, const std::string& directLink,
                               const std::string& firstCookie, const ProxySetting& proxy);
