// Cookie values are secrets of the user's session: log lines show the names only.
#pragma once
#include <string>
#include <string_view>

// The text with the value of every cookie on its "Cookie:" and "Set-Cookie:" lines (header
// names in any letter case) replaced by "***"; names, separators, line endings and every
// other line stay byte for byte. On Set-Cookie lines the attributes (path, domain, expires,
// max-age, samesite, ...) keep their values; any other pair is masked.
// "Cookie: v_auth=abc; sid=1 a=2" -> "Cookie: v_auth=***; sid=*** a=***".
std::string MaskCookieValues(std::string_view text);
