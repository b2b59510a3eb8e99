// PlgGetDirectLink up to the direct link, in four phases: the file-information check (once per
// link), the page walk with its limits and waits, the countdown, and the handoff that finishes
// the call. Every phase either goes on or ends the call with its result.
#include "resolve/workflow.h"

#include <optional>
#include <string>
#include <utility>

#include "core/globals.h"
#include "core/host.h"
#include "hostenv/proxy.h"
#include "http/tcp.h"
#include "http/transfer.h"
#include "resolve/checked_list.h"
#include "resolve/exchange.h"
#include "resolve/handoff.h"
#include "resolve/version_check.h"
#include "resolve/walk_text.h"
#include "support/text.h"

namespace {

const char kWaitingStatus[] = "Ожидание...";

// Empty while the call goes on; otherwise the call ends with this result.
using CallEnd = std::optional<std::int32_t>;

// What every phase of the call works with: the page link as the host gave it, its path on the
// service, and the proxy of every transfer of the link.
struct LinkCall {
  std::string pageLink;
  std::string pagePath;
  ProxySetting proxy;
};

// What the page walk hands on: the first cookie, the download page and the header of its
// reply (the gateway post's).
struct WalkResult {
  std::string firstCookie;
  std::string pageText;
  std::string pageHeader;
};

// An exchange with the service's web server; a failed transfer ends the call with its text.
CallEnd Fetch(const LinkCall& link, const ServiceRequest& request, ServiceReply& reply) {
  reply = ExchangeWithService(request, link.proxy);
  if (reply.result != kTransferFinished) return AnswerFailedTransfer(reply.failure);
  return std::nullopt;
}

// The socket layer, the proxy settings and the version check on the first link.
CallEnd StartCall(LinkCall& link) {
  if (!NetworkStartup()) return HostAddLog("There is no TCP/IP stack available on the system.");
  link.proxy = LoadProxySettings();
  if (std::int32_t r = RunFirstLinkCheck(link.proxy); r != 0) return r;
  return std::nullopt;
}

// Asks the service about the file unless the link was checked before (across runs); a link
// the service knows goes into the checked list.
CallEnd CheckFileOnce(const LinkCall& link) {
  const std::string entry = ServiceBaseUrl + link.pagePath;
  if (IsLinkChecked(entry)) {
    DebugLog("Link already checked/downloaded, no check need.");
    return std::nullopt;
  }
  ServiceReply info;
  if (CallEnd end = Fetch(link,
                          {ServiceWebHost, FileInfoRequest(ServiceWebHost, FileIdOf(link.pagePath)), "qor02",
                           "! Новая ссылка, получение сведений о файле ..."},
                          info))
    return end;
  if (text::Contains(info.body, kNoFileFault)) return HostSetResult("%notfound%");
  AddCheckedLink(entry);
  DebugLog("Ссылка добавлена в qor.lst");
  return std::nullopt;
}

// One pass over the pages: the page with its redirect and first cookie, the redirect target with
// the second cookie, and the gateway post whose reply is the download page.
CallEnd FetchDownloadPage(const LinkCall& link, WalkResult& walk) {
  ServiceReply reply;
  if (CallEnd end = Fetch(link, {ServiceWebHost, PageRequest(ServiceWebHost, link.pagePath), "qor03"}, reply))
    return end;

  const std::string locationPath = LocationValue(reply.header);
  if (locationPath.empty()) return HostAddLog("Error parsing header!");
  if (std::optional<std::string> cookie = ReadSessionCookie(reply.header)) g.SessionCookie = std::move(*cookie);
  DebugLog("Location change: #" + locationPath + "#");
  g.SessionCookie = g.SessionCookie.substr(0, g.SessionCookie.find(';'));
  if (g.SessionCookie.empty()) return HostAddLog("Error parsing header!");
  walk.firstCookie = g.SessionCookie;

  if (CallEnd end = Fetch(link,
                          {ServiceWebHost, RedirectRequest(ServiceWebHost, locationPath, walk.firstCookie),
                           "haulb1.htm", nullptr, HeaderEcho::kConsoleToo},
                          reply))
    return end;
  if (std::optional<std::string> cookie = ReadSessionCookie(reply.header)) g.SessionCookie = std::move(*cookie);
  g.SessionCookie = g.SessionCookie.substr(0, g.SessionCookie.find(' '));
  if (g.SessionCookie == walk.firstCookie) return HostAddLog("Error parsing header!");

  if (CallEnd end = Fetch(link,
                          {ServiceWebHost, GatewayPost(ServiceWebHost, locationPath, g.SessionCookie, walk.firstCookie),
                           "haulb2.htm"},
                          reply))
    return end;
  walk.pageText = std::move(reply.body);
  walk.pageHeader = std::move(reply.header);
  return std::nullopt;
}

// The page walk: repeated from the page request after every interval the option lets us wait,
// until the download page carries no limit notice.
CallEnd WalkPages(const LinkCall& link, WalkResult& walk) {
  for (;;) {
    if (CallEnd end = FetchDownloadPage(link, walk)) return end;

    if (text::Contains(walk.pageText, kParallelMarker))
      return HostSetResult("%you are already downloading another file");
    const std::size_t i = walk.pageText.find(kIntervalMarker);
    if (i == std::string::npos) return std::nullopt;

    const std::int32_t waitSeconds = IntervalSeconds(walk.pageText, i);
    const std::int32_t waitThreshold = text::LeadingNumber32(HostOption("QOR", "WaitTime", "300"));
    if (waitThreshold != 1 && waitSeconds > waitThreshold)
      return HostSetResult("%download limit - need wait " + text::Decimal(waitSeconds) + " seconds.");
    // A wait the option allows but without a positive number of seconds cannot be waited out:
    // walking again at once would only hammer the service.
    if (waitSeconds <= 0) return HostAddLog("Error parsing page!");

    HostAddLog("Сервер требует подождать " + text::Decimal(waitSeconds) + " секунд (~" +
               text::Decimal(RoundedMinutes(waitSeconds)) + " минут), ждем-с...");
    HostSetStatus(kWaitingStatus);
    HostWaitTime(waitSeconds);
    if (HostProgStatus() == 0) return 0;
    DebugLog("Время ожидания истекло, пробуем получить ссылку еще раз");
  }
}

// The download page's countdown, waited out through the host.
CallEnd CountDown(const std::string& pageText) {
  const std::size_t w = pageText.find(kWaiterMarker);
  if (w == std::string::npos) return HostAddLog("Error parsing page!");
  const std::int32_t countdown = WaiterSeconds(pageText, w);
  if (countdown <= 0) return HostAddLog("Error parsing page!");
  HostSetStatus(kWaitingStatus);
  HostWaitTime(countdown);
  if (HostProgStatus() == 0) return 0;
  return std::nullopt;
}

}  // namespace

std::int32_t ResolveLink(const char* pageLinkText) {
  LinkCall link;
  link.pageLink = pageLinkText;
  if (CallEnd end = StartCall(link)) return *end;
  link.pagePath = PagePathOf(link.pageLink);
  if (CallEnd end = CheckFileOnce(link)) return *end;

  WalkResult walk;
  if (CallEnd end = WalkPages(link, walk)) return *end;
  if (CallEnd end = CountDown(walk.pageText)) return *end;

  // The direct link as the download page gave it before the countdown.
  const std::string directLink = DirectLinkOf(walk.pageText);
  if (directLink.empty()) return HostAddLog("Error parsing page!");
  HostSetStatus("");
  PlannedDownload plan = PlanDownload(link.pageLink, directLink, walk.firstCookie, walk.pageHeader);
  return HandOffDirectLink(link.pageLink, directLink, std::move(plan), link.proxy);
}
