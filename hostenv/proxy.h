// The host's HTTP proxy settings, read afresh for every link.
#pragma once
#include <cstdint>
#include <string>

// The proxy every transfer of a link goes through; an empty host = none, a direct connection.
struct ProxySetting {
  std::string host;
  std::int32_t port = 80;
};

// The proxy the host's settings name (a fixed one, or the line of its list that is due) when
// they switch one on; none otherwise, and none when the settings file cannot be read (logged).
ProxySetting LoadProxySettings();
