// Placeholder until header and link fields are built.
#include "http/fields.h"

std::int64_t ReadContentLength(std::string_view) { return -1; }
void ReadSessionCookie() {}
std::string DispositionFileName(std::string_view) { return std::string(); }
std::string UrlFileName(std::string_view) { return "index.html"; }
std::string UrlPathPart(std::string_view link) { return std::string(link); }
std::string UrlHost(std::string_view) { return std::string(); }
std::string UrlParameter(std::string_view, std::string_view) { return std::string(); }
std::string UrlDecode(std::string_view s) { return std::string(s); }
