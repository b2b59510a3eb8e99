// Sends one request of the link walk to the service and takes the reply body into memory. The
// log lines, the console echo and the debug dump of a request are made here, so that every step
// of the walk reports the same way and no body block outlives the exchange.
#include "resolve/exchange.h"

#include "core/globals.h"
#include "core/host.h"
#include "http/transfer.h"
#include "resolve/diagnostics.h"
#include "support/cookie_mask.h"

TransferRequest RecordedTransfer(const ProxySetting& proxy) {
  TransferRequest transfer;
  transfer.host = g.ServerHost;
  transfer.port = g.ServerPort;
  transfer.proxyHost = proxy.host;
  transfer.proxyPort = proxy.port;
  transfer.text = g.RequestText;
  transfer.receiveSize = kLinkReceiveSize;
  return transfer;
}

ServiceReply ExchangeWithService(const ServiceRequest& request, const ProxySetting& proxy) {
  g.ServerHost = request.host;
  g.ServerPort = 80;
  g.RequestText = request.text;
  if (request.notice) HostAddLog(request.notice);
  DebugLogMasked(g.RequestText);

  const TransferReply reply = HttpTransfer(RecordedTransfer(proxy));
  if (reply.requestSent) g.ResponseHeader = reply.header;

  ServiceReply out;
  out.result = reply.result;
  if (reply.result != kTransferFinished) {
    out.failure = TransferResultText(reply.result, reply.statusLine);
    return out;
  }
  out.body = reply.BodyText();
  if (request.echo == HeaderEcho::kConsoleToo) ConsoleLine(MaskCookieValues(g.ResponseHeader));
  DebugLogMasked(g.ResponseHeader);
  DebugDump(request.dumpName, out.body);
  return out;
}

std::int32_t AnswerFailedTransfer(const std::string& failure) {
  std::string text = failure;
  for (char& c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (b == '%' || b == '|' || b < 0x20 || b == 0x7F) c = '_';
  }
  return HostSetResult("%" + text);
}
