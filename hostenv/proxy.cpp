// Placeholder until proxy settings are read: always direct.
#include "hostenv/proxy.h"

#include "plugin/globals.h"

bool LoadProxySettings() {
  g.ProxyHost.clear();
  return false;
}
