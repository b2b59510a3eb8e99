// The client start-up exchange on the first link.
#include "resolve/version_check.h"

#include <string>
#include <utility>

#include "http/transfer.h"
#include "core/globals.h"
#include "core/host.h"
#include "resolve/exchange.h"
#include "resolve/walk_text.h"
#include "support/text.h"

std::int32_t CheckServiceVersion(const ProxySetting& proxy) {
  const ServiceRequest steps[] = {{ServiceWebHost, StartRequest(ServiceWebHost), "qor00"},
                                  {ServiceSystemHost, VersionRequest(ServiceSystemHost), "qor01"}};
  std::string body;
  for (const ServiceRequest& step : steps) {
    ServiceReply reply = ExchangeWithService(step, proxy);
    // A failed transfer of the check is logged with its text; the check then answers 2.
    if (reply.result != kTransferFinished) {
      HostAddLog(reply.failure);
      return 2;
    }
    body = std::move(reply.body);
  }

  if (text::Contains(body, ExpectedClientVersion)) {
    DebugLog(std::string("Версия программы на сервере - ") + ExpectedClientVersion);
    return 0;
  }
  HostAddLog("Ops, version of QOR was changed, please check for update of this plugin.");
  return 1;
}

std::int32_t RunFirstLinkCheck(const ProxySetting& proxy) {
  if (!g.FirstLink) return 0;
  HostAddLog("Первая ссылка, инициализация плагина.");
  std::int32_t r = CheckServiceVersion(proxy);
  // Returning before the flag is cleared keeps FirstLink set after a 1 or 2, so the next link
  // repeats both requests; after a 0, later links skip them.
  if (r != 0) return r;
  g.FirstLink = false;
  return 0;
}
