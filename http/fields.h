// Picks single values from reply headers and links, each by plain substring search.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// The text from position pos to the end of its line: up to the next CR LF; on the header's last
// line, which ends in a lone CR, up to that CR or the end of the text. Empty when pos is at or
// behind the end.
std::string LineValue(std::string_view header, std::size_t pos);
// The value up to its first CR or LF: for values that go back into request lines.
std::string UpToLineBreak(std::string_view value);
// Value of "Content-Length: " (exact case, one space) up to the next CR; -1 when absent.
std::int64_t ReadContentLength(std::string_view header);
// The value of the first header line named name (compared ignoring case, as HTTP names are),
// blanks after the colon skipped, up to the line's CR or LF; false when no line has that name.
// For the fields that frame a reply; the status line never matches.
bool HeaderField(std::string_view header, std::string_view name, std::string_view* value);
// The name of "Content-Disposition: attachment; filename=", quotes removed; empty when absent.
std::string DispositionFileName(std::string_view header);
// File name of a link (filename parameter, else the last segment), decoded; "index.html" when
// the link names none. Empty only when the name decodes to nothing ("%zz.bin"): the download
// then takes the name the server suggests.
std::string UrlFileName(std::string_view link);
// Where the path's "/" is looked for in a link: behind "http://" (7 characters), so the "//"
// of the scheme is passed over.
inline constexpr std::size_t kUrlPathSearchStart = 7;
// The link behind the first "/" at or after kUrlPathSearchStart; the whole link when there is none.
std::string UrlPathPart(std::string_view link);
// Host of a link without user part and port; empty when the link has no "://".
std::string UrlHost(std::string_view link);
// Value of a query parameter (name compared ignoring case), not decoded; empty when absent.
std::string UrlParameter(std::string_view link, std::string_view name);
// "%" and two hex digits become that byte; a bad "%" ends the text there.
std::string UrlDecode(std::string_view s);
