// The pure text steps of the link walk.
#include "resolve/walk_text.h"

#include "http/fields.h"
#include "core/globals.h"
#include "support/text.h"

namespace {

std::string Line(std::string_view s) { return std::string(s) + LineEnd; }

std::string HostLine(std::string_view host) { return Line("Host: " + std::string(host)); }

std::string CommonLines(std::string_view host) {
  return Line(std::string("User-Agent: ") + UserAgent) + HostLine(host) + Line("Accept: */*");
}

}  // namespace

std::string PagePathOf(std::string_view pageLink) {
  const std::size_t p = pageLink.find('/', kUrlPathSearchStart);
  return std::string(p == std::string_view::npos ? pageLink : pageLink.substr(p));
}

std::string FileIdOf(std::string_view pagePath) {
  // The path's own leading "/" is passed over.
  const std::size_t p = pagePath.find('/', 1);
  return std::string(p == std::string_view::npos ? pagePath : pagePath.substr(p + 1));
}

std::string LocationValue(std::string_view header) {
  static constexpr std::string_view kName = "LOCATION: ";
  const std::size_t l = text::Upper(header).find(kName);
  if (l == std::string::npos) return std::string();
  // The path goes into our next request lines; a stray CR or LF ends it.
  return UpToLineBreak(LineValue(header, l + kName.size()));
}

std::string AuthCookieOf(std::string_view header) {
  const std::size_t v = header.find("v_auth=");
  if (v == std::string_view::npos) return std::string();
  std::size_t lineEnd = header.find_first_of("\r\n", v);
  if (lineEnd == std::string_view::npos) lineEnd = header.size();
  const std::size_t semi = header.find(';', v);
  if (semi == std::string_view::npos || semi > lineEnd) return std::string();
  return std::string(header.substr(v, semi - v + 1));
}

std::optional<std::string> ReadSessionCookie(std::string_view header) {
  static constexpr std::string_view kMarker = "SET-COOKIE: ";
  const std::size_t p = text::Upper(header).find(kMarker);
  if (p == std::string::npos) return std::nullopt;
  // The cookie goes back into our own request lines: a stray CR or LF inside the line would
  // let the server write request headers of its choosing, so the value ends there.
  return UpToLineBreak(LineValue(header, p + kMarker.size()));
}

std::int32_t IntervalSeconds(std::string_view page, std::size_t i) {
  // The seconds stand between the marker's end (plus its two characters) and the next "<";
  // a "<" before that, or none at all, leaves no digits.
  const std::size_t from = i + kIntervalSecondsOffset;
  const std::size_t end = page.find('<', i);
  if (end == std::string_view::npos || end <= from) return 0;
  return text::LeadingNumber32(page.substr(from, end - from));
}

std::int32_t WaiterSeconds(std::string_view page, std::size_t w) {
  const std::size_t from = w + kWaiterSecondsOffset;
  if (from >= page.size()) return 0;
  std::size_t end = page.find('<', from);
  if (end == std::string_view::npos) end = page.size();
  return text::LeadingNumber32(page.substr(from, end - from));
}

std::string DirectLinkOf(std::string_view page) {
  const std::size_t s = page.find(DownloadLinkPrefix);
  if (s == std::string_view::npos) return std::string();
  const std::size_t e = page.find('"', s);
  if (e == std::string_view::npos) return std::string();
  std::string link(page.substr(s, e - s));
  // A link that runs over a line break is no link: it would carry request lines of the page's
  // choosing into the download request and the answer to the host.
  if (link.find_first_of("\r\n") != std::string::npos) return std::string();
  return link;
}

std::int64_t RoundedMinutes(std::int64_t seconds) {
  if (seconds >= 0) return (seconds + 30) / 60;
  return -((-seconds + 30) / 60);
}

std::string FileInfoRequest(std::string_view host, std::string_view fileId) {
  return Line("GET /api/get_download_info.php?id=" + std::string(fileId) + "&format=json HTTP/1.1") +
         CommonLines(host) + LineEnd;
}

std::string PageRequest(std::string_view host, std::string_view pagePath) {
  return Line("GET " + std::string(pagePath) + " HTTP/1.1") + CommonLines(host) + LineEnd;
}

std::string RedirectRequest(std::string_view host, std::string_view locationPath, std::string_view firstCookie) {
  return Line("GET " + std::string(locationPath) + " HTTP/1.1") + CommonLines(host) +
         Line("Cookie: " + std::string(firstCookie)) + LineEnd;
}

std::string GatewayPost(std::string_view host, std::string_view locationPath, std::string_view sessionCookie,
                        std::string_view firstCookie) {
  static const char kBody[] = "gateway_result=1";
  return Line("POST " + std::string(locationPath) + " HTTP/1.1") + CommonLines(host) +
         Line("Cookie: " + std::string(sessionCookie) + " " + std::string(firstCookie)) +
         Line("Content-Length: " + text::Decimal(sizeof kBody - 1)) +
         Line("Content-Type: application/x-www-form-urlencoded") + LineEnd + kBody + "\r\n";
}

std::string StartRequest(std::string_view host) {
  return Line("GET /get_ftp_la.php HTTP/1.1") + HostLine(host) + Line("Accept: */*") + LineEnd;
}

std::string VersionRequest(std::string_view host) {
  return Line("GET /api/get_downloader_version.php HTTP/1.1") + CommonLines(host) + LineEnd;
}

std::string DownloadRequest(std::string_view host, std::string_view directLink, std::int64_t existingSize,
                            std::string_view authCookie, std::string_view sessionCookie, std::string_view firstCookie) {
  std::string r = Line("GET /" + UrlPathPart(directLink) + " HTTP/1.1");
  if (existingSize > 0) r += Line("Range: bytes=" + text::Decimal(existingSize) + "-");
  r += CommonLines(host);
  r += Line("Cookie: " + std::string(authCookie) + " " + std::string(sessionCookie) + " " + std::string(firstCookie));
  return r + LineEnd;
}
