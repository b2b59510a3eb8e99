// The client start-up exchange on the first link.
#include "resolve/version_check.h"

#include <string>

#include "http/transfer.h"
#include "core/globals.h"
#include "core/host.h"
#include "resolve/exchange.h"
#include "resolve/walk_text.h"
#include "support/text.h"

namespace {

// A failed transfer of the check is logged with its text; the check then answers 2.
bool Exchange(const ServiceRequest& request, std::string& body) {
  const std::int32_t r = ExchangeWithService(request, body);
  if (r == kTransferFinished) return true;
  HostAddLog(TransferResultText(r));
  return false;
}

}  // namespace

std::int32_t CheckServiceVersion() {
  std::string body;
  if (!Exchange({ServiceWebHost, StartRequest, "qor00"}, body)) return 2;
  if (!Exchange({ServiceSystemHost, VersionRequest, "qor01"}, body)) return 2;

  if (text::Contains(body, ExpectedClientVersion)) {
    DebugLog(std::string("Версия программы на сервере - ") + ExpectedClientVersion);
    return 0;
  }
  HostAddLog("Ops, version of QOR was changed, please check for update of this plugin.");
  return 1;
}

std::int32_t RunFirstLinkCheck() {
  if (!g.FirstLink) return 0;
  HostAddLog("Первая ссылка, инициализация плагина.");
  std::int32_t r = CheckServiceVersion();
  if (r != 0) return r;
  g.FirstLink = false;
  return 0;
}
