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

namespace {

// A failed transfer of the check is logged with its text; the check then answers 2.
bool Exchange(const ServiceRequest& request, const ProxySetting& proxy, std::string& body) {
  ServiceReply reply = ExchangeWithService(request, proxy);
  // The failure text is filled in only on this branch; body is left as it was.
  if (reply.result != kTransferFinished) {
    HostAddLog(reply.failure);
    return false;
  }
  body = std::move(reply.body);
  return true;
}

}  // namespace

std::int32_t CheckServiceVersion(const ProxySetting& proxy) {
  std::string body;
  // Both exchanges share one body and the second overwrites the first, so the version is looked
  // for only in the reply of ServiceSystemHost; of the start request, only a failed transfer
  // matters.
  if (!Exchange({ServiceWebHost, StartRequest(ServiceWebHost), "qor00"}, proxy, body)) return 2;
  if (!Exchange({ServiceSystemHost, VersionRequest(ServiceSystemHost), "qor01"}, proxy, body)) return 2;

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
