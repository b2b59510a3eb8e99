// PlgGetDirectLink up to the direct link: the start of the call, the file-information check,
// the page walk with its limits and waits, and the countdown. The handoff finishes the call.
#include "resolve/workflow.h"

#include <string>

#include "hostenv/proxy.h"
#include "http/fields.h"
#include "http/tcp.h"
#include "http/transfer.h"
#include "core/globals.h"
#include "core/host.h"
#include "resolve/checked_list.h"
#include "resolve/diagnostics.h"
#include "resolve/handoff.h"
#include "resolve/version_check.h"
#include "resolve/walk_text.h"
#include "support/cookie_mask.h"
#include "support/text.h"

namespace {

const char kWaitingStatus[] = "Ожидание...";

// One memory transfer of RequestText to the service's web server. On success the body text is
// in body and the block is released; on failure the block is released and the answer is given,
// and its result is what the call returns.
bool Fetch(std::string& body, std::int32_t& callResult) {
  DebugLogMasked(g.RequestText);
  std::int32_t r = HttpTransfer(true, true, false);
  if (r != kTransferFinished) {
    ReleaseResponseBody();
    callResult = HostSetResult("%" + TransferResultText(r));
    return false;
  }
  body = ResponseBodyText();
  ReleaseResponseBody();
  return true;
}

void AimAtWebServer() {
  g.ServerHost = ServiceWebHost;
  g.ServerPort = 80;
}

}  // namespace

std::int32_t ResolveLink(const char* pageLinkText) {
  const std::string pageLink = pageLinkText;
  g.ReceiveBufferSize = 16384;
  if (!NetworkStartup()) return HostAddLog("There is no TCP/IP stack available on the system.");
  LoadProxySettings();
  if (std::int32_t r = RunFirstLinkCheck(); r != 0) return r;

  AimAtWebServer();
  const std::string pagePath = PagePathOf(pageLink);
  g.RequestText.clear();
  g.SaveFolder.clear();
  g.SaveFileName.clear();
  g.ResumeRequested = 0;
  g.LinkFileSize = 0;
  const std::string fileId = FileIdOf(pagePath);

  std::string body;
  std::int32_t callResult = 0;

  // The file-information check, once per link across runs.
  const std::string entry = ServiceBaseUrl + pagePath;
  if (IsLinkChecked(entry)) {
    DebugLog("Link already checked/downloaded, no check need.");
  } else {
    g.RequestText = FileInfoRequest(fileId);
    HostAddLog("! Новая ссылка, получение сведений о файле ...");
    if (!Fetch(body, callResult)) return callResult;
    DebugLogMasked(g.ResponseHeader);
    DebugDump("qor02", body);
    if (text::Find(body, kNoFileFault) != 0) return HostSetResult("%notfound%");
    AddCheckedLink(entry);
    DebugLog("Ссылка добавлена в qor.lst");
  }

  std::string firstCookie;
  std::string pageText;
  for (;;) {
    // The page answers with a redirect and the first cookie.
    AimAtWebServer();
    g.RequestText = PageRequest(pagePath);
    if (!Fetch(body, callResult)) return callResult;
    DebugLogMasked(g.ResponseHeader);
    DebugDump("qor03", body);

    const std::string locationPath = LocationValue(g.ResponseHeader);
    if (locationPath.empty()) return HostAddLog("Error parsing header!");
    ReadSessionCookie();
    DebugLog("Location change: #" + locationPath + "#");
    g.SessionCookie = g.SessionCookie.substr(0, g.SessionCookie.find(';'));
    if (g.SessionCookie.empty()) return HostAddLog("Error parsing header!");
    firstCookie = g.SessionCookie;

    // The redirect target sets the second cookie.
    AimAtWebServer();
    g.RequestText = RedirectRequest(locationPath, firstCookie);
    if (!Fetch(body, callResult)) return callResult;
    ConsoleLine(MaskCookieValues(g.ResponseHeader));
    DebugLogMasked(g.ResponseHeader);
    DebugDump("haulb1.htm", body);
    ReadSessionCookie();
    g.SessionCookie = g.SessionCookie.substr(0, g.SessionCookie.find(' '));
    if (g.SessionCookie == firstCookie) return HostAddLog("Error parsing header!");

    // The gateway form answers with the download page.
    AimAtWebServer();
    g.RequestText = GatewayPost(locationPath, g.SessionCookie, firstCookie);
    if (!Fetch(pageText, callResult)) return callResult;
    DebugLogMasked(g.ResponseHeader);
    DebugDump("haulb2.htm", pageText);

    if (text::Find(pageText, kParallelMarker) != 0) return HostSetResult("%you are already downloading another file");
    const std::size_t i = text::Find(pageText, kIntervalMarker);
    if (i == 0) break;

    const std::int32_t waitSeconds = IntervalSeconds(pageText, i);
    // A notice without a positive number of seconds cannot be waited out: repeating the walk
    // at once would only hammer the service.
    if (waitSeconds <= 0) return HostAddLog("Error parsing page!");
    HostGetOption("QOR", "WaitTime", "300");
    const std::int32_t waitThreshold = text::LeadingNumber32(g.OptionValue);
    if (waitThreshold != 1 && waitSeconds > waitThreshold)
      return HostSetResult("%download limit - need wait " + text::Decimal(waitSeconds) + " seconds.");

    HostAddLog("Сервер требует подождать " + text::Decimal(waitSeconds) + " секунд (~" +
               text::Decimal(RoundedMinutes(waitSeconds)) + " минут), ждем-с...");
    HostSetStatus(kWaitingStatus);
    HostWaitTime(waitSeconds);
    if (HostProgStatus() == 0) return 0;
    DebugLog("Время ожидания истекло, пробуем получить ссылку еще раз");
  }

  // The countdown, then the direct link as the page gave it before the wait.
  const std::size_t w = text::Find(pageText, kWaiterMarker);
  if (w == 0) return HostAddLog("Error parsing page!");
  const std::int32_t countdown = WaiterSeconds(pageText, w);
  if (countdown <= 0) return HostAddLog("Error parsing page!");
  HostSetStatus(kWaitingStatus);
  HostWaitTime(countdown);
  if (HostProgStatus() == 0) return 0;

  const std::string directLink = DirectLinkOf(pageText);
  if (directLink.empty()) return HostAddLog("Error parsing page!");
  HostSetStatus("");
  return HandOffDirectLink(pageLink, directLink, firstCookie);
}
