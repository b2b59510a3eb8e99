// The texts of a transfer that need no connection: a reply's body as text, the message of a
// result, and the form of a request that goes through an HTTP proxy.
#include "http/transfer.h"

#include "support/text.h"

std::string TransferReply::BodyText() const {
  const std::string_view bytes = Body();
  return std::string(bytes.substr(0, bytes.find('\0')));
}

std::string TransferResultText(std::int32_t result, const std::string& statusLine) {
  switch (result) {
    case kTransferFinished: return "Finished.";
    case kTransferCantConnect: return "Can't connect to server.";
    case kTransferTimeout: return "Timeout.";
    case kTransferDisconnected: return "Disconnected from the server.";
    case kTransferOutOfMemory: return "Out of memory.";
    case kTransferPageTooBig: return "HTML page too big.";
    case kTransferAborted: return "Aborted by user.";
    case kTransferBadStatus: return statusLine;
    case kTransferFileError: return "File operation error.";
    case kTransferIncomplete: return "HTTP transfer error.";
  }
  return std::string();
}

ProxiedRequest RewriteForProxy(const TransferRequest& request) {
  ProxiedRequest out;
  out.text = request.text;
  std::string& text = out.text;
  std::string host = request.host;
  std::size_t space = text.find(' ');
  if (space != std::string::npos) {
    std::size_t next = text.find(' ', space + 1);
    std::size_t length = next == std::string::npos ? 0 : next - space - 1;
    std::string target = text.substr(space + 1, length);
    if (request.port != 80) host += ":" + text::Decimal(request.port);
    text.replace(space + 1, length, "http://" + host + target);
  }
  out.host = request.proxyHost;
  out.port = request.proxyPort;
  if (text.find("Connection: ") != std::string::npos) {
    text = text::ReplaceAll(text, "Connection: ", "Proxy-Connection: ");
  } else {
    std::size_t end = text.find("\r\n\r\n");
    if (end != std::string::npos)
      text.insert(end + 2, "Proxy-Connection: Close\r\n");
    else
      text += "Proxy-Connection: Close\r\n";
  }
  return out;
}
