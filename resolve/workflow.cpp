// Placeholder until the link workflow is built: the socket layer is started and nothing more.
#include "resolve/workflow.h"

#include "http/tcp.h"
#include "plugin/globals.h"
#include "plugin/host.h"

std::int32_t ResolveLink(const char*) {
  g.ReceiveBufferSize = 16384;
  if (!NetworkStartup()) return HostAddLog("There is no TCP/IP stack available on the system.");
  return HostAddLog("Link resolution is not available in this build.");
}
