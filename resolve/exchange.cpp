// Sends one request of the link walk to the service and takes the reply body into memory. The
// log lines, the console echo and the debug dump of a request are made here, so that every step
// of the walk reports the same way and no body block outlives the exchange.
#include "resolve/exchange.h"

#include "core/host.h"
#include "hostenv/host_windows.h"
#include "http/transfer.h"
#include "resolve/diagnostics.h"
#include "support/cookie_mask.h"

TransferRequest ServiceTransfer(const std::string& server, const std::string& text, const ProxySetting& proxy) {
  TransferRequest transfer;
  transfer.host = server;
  transfer.port = 80;
  transfer.proxyHost = proxy.host;
  transfer.proxyPort = proxy.port;
  transfer.text = text;
  transfer.receiveSize = kLinkReceiveSize;
  return transfer;
}

ServiceReply ExchangeWithService(const ServiceRequest& request, const ProxySetting& proxy) {
  if (request.notice) HostAddLog(request.notice);
  DebugLogMasked(request.text);

  ProgressDisplay display;
  TransferRequest transfer = ServiceTransfer(request.host, request.text, proxy);
  transfer.observer = &display;
  const TransferReply reply = HttpTransfer(transfer);

  ServiceReply out;
  out.result = reply.result;
  if (reply.result != kTransferFinished) {
    out.failure = TransferResultText(reply.result, reply.statusLine);
    return out;
  }
  out.header = reply.header;
  out.body = reply.BodyText();
  if (request.echo == HeaderEcho::kConsoleToo) ConsoleLine(MaskCookieValues(out.header));
  DebugLogMasked(out.header);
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
