// One exchange of the link walk with a server of the service: a memory transfer of one request,
// with the log lines and the dump that go with it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

// Where a reply header goes besides the debug log.
enum class HeaderEcho { kDebugLogOnly, kConsoleToo };

struct ServiceRequest {
  // The server, on port 80: ServiceWebHost or ServiceSystemHost.
  const char* host;
  // Builds RequestText; called once the server is set, since every request names ServerHost.
  std::function<std::string()> build;
  // The debug dump of the reply body in HostDir.
  const char* dumpName;
  // A line logged whatever DebugMode says once the request is built; nullptr for none.
  const char* notice = nullptr;
  HeaderEcho echo = HeaderEcho::kDebugLogOnly;
};

// Sets ServerHost and ServerPort, builds RequestText, logs the notice and (in debug mode, cookies
// masked) the request, and runs the transfer. On success the body text is in body, the header
// is echoed and logged and the body dumped; the result is then kTransferFinished. On failure the
// result is the transfer's, for the caller to answer. Either way no body block is left behind.
std::int32_t ExchangeWithService(const ServiceRequest& request, std::string& body);
