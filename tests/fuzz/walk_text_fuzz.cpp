// The link walk's text steps on arbitrary replies and pages: the input is taken as a reply
// header and as a page. The values cut out of them go into the next requests the way the walk
// uses them, and into a file name.
//
// Checked on every input:
// - a value taken out of a reply or a page never spans a line of it: no request built from
//   those values holds a CR or LF other than its own line ends, and the header of each request
//   ends at its first empty line;
// - the authorisation cookie starts with "v_auth=" and ends with ";", the direct link starts
//   with the download-server prefix and holds no double quote; the numbers read at any position
//   of a page do not crash;
// - a safe file name holds no forbidden character, no trailing dot or blank, is no device
//   name, is empty only for an empty name, and stays as it is when made safe again.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "http/fields.h"
#include "core/globals.h"
#include "resolve/walk_text.h"
#include "support/safe_name.h"
#include "support/text.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using fuzz::Show;

// Lines ended by CR LF only, the header ended by its first empty line, then exactly the body.
void CheckRequest(const std::string& req, const std::string& body, const std::string& from) {
  const std::size_t end = req.find("\r\n\r\n");
  const std::string where = "request " + Show(req) + "\nbuilt from " + from;
  FUZZ_CHECK(end != std::string::npos && req.substr(end + 4) == body, where);
  for (std::size_t i = 0; i < end + 4; ++i) {
    if (req[i] == '\r') FUZZ_CHECK(i + 1 < req.size() && req[i + 1] == '\n', where);
    if (req[i] == '\n') FUZZ_CHECK(i > 0 && req[i - 1] == '\r', where);
  }
}

void CheckSafeName(const std::string& name) {
  const std::string safe = SafeFileName(name);
  const std::string where = Show(name) + " made " + Show(safe);
  FUZZ_CHECK(safe.empty() == name.empty(), where);
  for (unsigned char c : safe)
    FUZZ_CHECK(c >= 0x20 && c != 0x7F && std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) == std::string_view::npos,
               where);
  if (!safe.empty()) FUZZ_CHECK(safe.back() != '.' && safe.back() != ' ', where);
  std::string base = text::Upper(safe.substr(0, safe.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (const char* d : {"CON", "PRN", "AUX", "NUL", "COM1", "COM9", "LPT1", "LPT9", "CONIN$", "CONOUT$", "CLOCK$"})
    FUZZ_CHECK(base != d, where);
  FUZZ_CHECK(SafeFileName(safe) == safe, where + ", then " + Show(SafeFileName(safe)));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetGlobalsAtLoad();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  FuzzedDataProvider fdp(data, size);  // only its integers are used: they come from the end
  const std::size_t i = fdp.ConsumeIntegralInRange<std::size_t>(0, size + 40);
  const std::size_t w = fdp.ConsumeIntegralInRange<std::size_t>(1, size + 40);
  const std::int64_t existing = fdp.ConsumeIntegral<std::int64_t>();

  // Values of the reply header, cut the way the walk cuts them.
  const std::string location = LocationValue(in);
  const std::string auth = AuthCookieOf(in);
  const std::string cookie = ReadSessionCookie(in).value_or("");
  const std::string firstCookie = cookie.substr(0, cookie.find(';'));
  const std::string session = cookie.substr(0, cookie.find(' '));
  FUZZ_CHECK(auth.empty() || (auth.compare(0, 7, "v_auth=") == 0 && auth.back() == ';'), Show(in) + " gives " + Show(auth));

  // Values of the page.
  IntervalSeconds(in, i);
  WaiterSeconds(in, w);
  const std::string direct = DirectLinkOf(in);
  FUZZ_CHECK(direct.empty() || (direct.compare(0, 9, "http://dl") == 0 && direct.find('"') == std::string::npos),
             Show(in) + " gives " + Show(direct));

  const std::string from = "input " + Show(in);
  CheckRequest(RedirectRequest("haulbay.example", location, firstCookie), "", from);
  CheckRequest(GatewayPost("haulbay.example", location, session, firstCookie), "gateway_result=1\r\n", from);
  if (!direct.empty()) {
    CheckRequest(DownloadRequest(UrlHost(direct), direct, existing, auth, session, firstCookie), "", from);
    CheckSafeName(UrlFileName(direct));
  }
  CheckSafeName(in);
  CheckSafeName(DispositionFileName(in));
  return 0;
}
