// The host's HTTP proxy settings, read afresh for every link.
#pragma once

// Sets ProxyHost (empty = direct) and ProxyPort; true when a proxy is to be used.
bool LoadProxySettings();
