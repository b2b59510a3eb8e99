// Sends one request of the link walk to the service and takes the reply body into memory. The
// log lines, the console echo and the debug dump of a request are made here, so that every step
// of the walk reports the same way and no body block outlives the exchange.
#include "resolve/exchange.h"

#include "core/globals.h"
#include "core/host.h"
#include "http/transfer.h"
#include "resolve/diagnostics.h"
#include "support/cookie_mask.h"

std::int32_t ExchangeWithService(const ServiceRequest& request, std::string& body) {
  g.ServerHost = request.host;
  g.ServerPort = 80;
  g.RequestText = request.build();
  if (request.notice) HostAddLog(request.notice);
  DebugLogMasked(g.RequestText);

  const std::int32_t r = HttpTransfer(TransferInto::kMemory);
  if (r != kTransferFinished) {
    ReleaseResponseBody();
    return r;
  }
  body = ResponseBodyText();
  ReleaseResponseBody();
  if (request.echo == HeaderEcho::kConsoleToo) ConsoleLine(MaskCookieValues(g.ResponseHeader));
  DebugLogMasked(g.ResponseHeader);
  DebugDump(request.dumpName, body);
  return kTransferFinished;
}
