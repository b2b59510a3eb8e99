// The text work of the link walk: the paths of a page link, the values read from the service's
// replies and pages, and the requests as they go on the wire. Every function works on its
// arguments alone; the requests take the client's UserAgent and LineEnd (core/globals.h).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/fields.h"

// The page link from its first "/" behind "http://" (kUrlPathSearchStart); the whole link
// without one.
std::string PagePathOf(std::string_view pageLink);
// The page path behind its first "/" after its leading one; the whole path without one.
std::string FileIdOf(std::string_view pagePath);

// The value of the page reply's Location header (name in any case, one blank behind the
// colon), in the header's own case. It ends at the CR LF of its line; on the last line of the
// header, which ends in a lone CR, at that CR or at the end of the text. Empty when absent.
std::string LocationValue(std::string_view header);
// The authorisation cookie "v_auth=..." of a reply header with its closing ";"; empty when the
// header has none. The ";" must stand on the cookie's own line: a cookie without one there is
// no cookie (empty), so the cookie line of a request never takes in a later header line.
std::string AuthCookieOf(std::string_view header);

// The value of the reply header's first Set-Cookie line (name found by a plain search in any
// case, one blank behind the colon), up to its first CR or LF; none when there is no such line
// (the walk then keeps the cookie it had).
std::optional<std::string> ReadSessionCookie(std::string_view header);

// Seconds of the interval notice whose marker stands at position i of the page: the number at
// the start of the text from kIntervalSecondsOffset behind i up to the next "<"; 0 without one.
std::int32_t IntervalSeconds(std::string_view page, std::size_t i);
// Seconds of the countdown whose marker is at position w, read as a leading number from the
// text behind the marker, which stops at the next "<" or at the page's end.
std::int32_t WaiterSeconds(std::string_view page, std::size_t w);
// The direct link: from the download-server prefix to the next double quote; empty when the
// page has no prefix or no quote behind it.
std::string DirectLinkOf(std::string_view page);
// Seconds as whole minutes, halves away from zero.
std::int64_t RoundedMinutes(std::int64_t seconds);

// The requests, each line ended by LineEnd and the header by an empty line; host is the server
// the request goes to, named in its Host line.
std::string FileInfoRequest(std::string_view host, std::string_view fileId);
std::string PageRequest(std::string_view host, std::string_view pagePath);
std::string RedirectRequest(std::string_view host, std::string_view locationPath, std::string_view firstCookie);
std::string GatewayPost(std::string_view host, std::string_view locationPath, std::string_view sessionCookie,
                        std::string_view firstCookie);
std::string StartRequest(std::string_view host);
std::string VersionRequest(std::string_view host);
// The download request of the direct link; the Range line only when existingSize > 0.
std::string DownloadRequest(std::string_view host, std::string_view directLink, std::int64_t existingSize,
                            std::string_view authCookie, std::string_view sessionCookie, std::string_view firstCookie);

// The markers of the service's pages and replies.
inline constexpr const char* kNoFileFault = "\"fault\":\"no_file\"";
inline constexpr const char* kParallelMarker = "html_download_api-limit_parallel";
inline constexpr const char* kIntervalMarker = "html_download_api-limit_interval";
inline constexpr const char* kWaiterMarker = "<span id=\"download_waiter_remain\">";

// Where the seconds begin, counted from the marker's position: behind the interval marker and
// the two characters that close its attribute ("\">"), and right behind the waiter's span.
inline constexpr std::size_t kIntervalSecondsOffset = std::char_traits<char>::length(kIntervalMarker) + 2;
inline constexpr std::size_t kWaiterSecondsOffset = std::char_traits<char>::length(kWaiterMarker);
