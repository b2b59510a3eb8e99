// One exchange of the link walk with a server of the service: a memory transfer of one request,
// with the log lines and the dump that go with it.
#pragma once
#include <cstdint>
#include <string>

#include "hostenv/proxy.h"
#include "http/transfer.h"

// Every transfer of a link asks each receive for this much (the engine's own size is smaller).
inline constexpr std::int32_t kLinkReceiveSize = 16384;

// Where a reply header goes besides the debug log.
enum class HeaderEcho { kDebugLogOnly, kConsoleToo };

struct ServiceRequest {
  // The server, on port 80: ServiceWebHost or ServiceSystemHost.
  const char* host;
  // The request, built for that server.
  std::string text;
  // The debug dump of the reply body in HostDir.
  const char* dumpName;
  // A line logged whatever DebugMode says before the request goes out; nullptr for none.
  const char* notice = nullptr;
  HeaderEcho echo = HeaderEcho::kDebugLogOnly;
};

struct ServiceReply {
  std::int32_t result = 0;  // the transfer's result
  std::string failure;      // its text when the transfer failed
  std::string header;       // the reply header when the transfer succeeded
  std::string body;         // the body text when it succeeded
};

// The transfer of one request text to server on port 80 (whatever port a link names), through
// the proxy, into memory with the link's receive size; a download sets its file fields on top,
// and the caller names the observer that shows it.
TransferRequest ServiceTransfer(const std::string& server, const std::string& text, const ProxySetting& proxy);

// Logs the notice and (in debug mode, cookies masked) the request, and runs the transfer
// through the proxy. On success the header is echoed and logged, the body dumped, and both come
// back in the reply. No body block outlives the call.
ServiceReply ExchangeWithService(const ServiceRequest& request, const ProxySetting& proxy);

// The answer of a transfer that failed: "%" and the text of its result (TransferResultText).
// The text of a refused status is the server's own line, so the answer's marks ("%" and "|") and control bytes in it
// become "_": what the server chose cannot make the answer read as another state or as a link
// to fetch. The log is not touched; whatever logs the line logs it as it came.
std::int32_t AnswerFailedTransfer(const std::string& failure);
