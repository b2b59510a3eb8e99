// The client start-up exchange on the first link.
#include "resolve/version_check.h"

#include <string>

#include "http/transfer.h"
#include "core/globals.h"
#include "core/host.h"
#include "resolve/diagnostics.h"
#include "resolve/walk_text.h"
#include "support/text.h"

namespace {

// One memory transfer of RequestText. On success the body text is taken and the header and body
// go to the debug output; on failure the result text is logged. The body block is released.
bool Exchange(const char* dumpName, std::string& body) {
  DebugLogMasked(g.RequestText);
  std::int32_t r = HttpTransfer(true, true, false);
  if (r != kTransferFinished) {
    ReleaseResponseBody();
    HostAddLog(TransferResultText(r));
    return false;
  }
  body = ResponseBodyText();
  ReleaseResponseBody();
  DebugLogMasked(g.ResponseHeader);
  DebugDump(dumpName, body);
  return true;
}

}  // namespace

std::int32_t CheckServiceVersion() {
  std::string body;
  g.ServerHost = ServiceWebHost;
  g.ServerPort = 80;
  g.RequestText = StartRequest();
  if (!Exchange("qor00", body)) return 2;

  g.ServerHost = ServiceSystemHost;
  g.ServerPort = 80;
  g.RequestText = VersionRequest();
  if (!Exchange("qor01", body)) return 2;

  if (text::Find(body, ExpectedClientVersion) != 0) {
    DebugLog(std::string("Версия программы на сервере - ") + ExpectedClientVersion);
    return 0;
  }
  HostAddLog("Ops, version of QOR was changed, please check for update of this plugin.");
  return 1;
}

std::int32_t RunFirstLinkCheck() {
  if (g.FirstLink != 1) return 0;
  HostAddLog("Первая ссылка, инициализация плагина.");
  std::int32_t r = CheckServiceVersion();
  if (r != 0) return r;
  g.FirstLink = 0;
  return 0;
}
