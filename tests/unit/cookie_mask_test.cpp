// Cookie values never reach the log in clear; everything else of a request or header does.
#include <gtest/gtest.h>

#include <string>

#include "support/cookie_mask.h"

namespace {

// Checks MaskCookieValues on single lines and on whole messages. A cookie's name stays and its
// value becomes three asterisks, even when it is empty; only lines named Cookie or Set-Cookie, in
// any letter case, are touched. In Set-Cookie, attributes such as path or expires stay readable
// behind the first pair. The second case shows that other lines and all line ends come back
// unchanged.
TEST(MaskCookieValues, Table) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"Cookie: v_auth=abc; sid=1 a=2", "Cookie: v_auth=***; sid=*** a=***"},
      {"Cookie:  sid=1 a=2", "Cookie:  sid=*** a=***"},  // no authorisation cookie
      {"cookie: a=1", "cookie: a=***"},
      {"COOKIE: a=1;", "COOKIE: a=***;"},
      {"Cookie: token", "Cookie: ***"},
      {"Cookie: a=", "Cookie: a=***"},
      {"Cookie: a=b=c", "Cookie: a=***"},
      {"Set-Cookie: sid=s3cr3t; path=/", "Set-Cookie: sid=***; path=/"},
      {"set-cookie: v_auth=XYZ; expires=Thu, 01 Jan 2037 00:00:00 GMT; HttpOnly",
       "set-cookie: v_auth=***; expires=Thu, 01 Jan 2037 00:00:00 GMT; HttpOnly"},
      {"Set-Cookie: path=secret; Path=/", "Set-Cookie: path=***; Path=/"},  // the first pair is the cookie
      {"Set-Cookie: a=1; b=2; Domain=.x", "Set-Cookie: a=***; b=***; Domain=.x"},
      {"Set-Cookie: a=1; Secure; junk", "Set-Cookie: a=***; Secure; ***"},
      {"X-Cookie: a=1", "X-Cookie: a=1"},
      {"Cookies: a=1", "Cookies: a=1"},
      {"Set-Cookie2: a=1", "Set-Cookie2: a=1"},
      {"GET /x?Cookie: a=1 HTTP/1.1", "GET /x?Cookie: a=1 HTTP/1.1"},
      {"", ""},
  };
  // A word without "=" is masked whole, since nothing tells a name from a value. "a=b=c" splits at
  // the first "=", so "b=c" is hidden.
  for (const auto& c : cases) EXPECT_EQ(MaskCookieValues(c.in), c.want) << c.in;
}

TEST(MaskCookieValues, OnlyCookieLinesChangeAndEveryLineEndingStays) {
  const std::string request =
      "GET /dl/f.zip HTTP/1.1\r\nRange: bytes=500-\r\nUser-Agent: UA\r\nHost: dl1.h\r\nAccept: */*\r\n"
      "Cookie: v_auth=tok; sid=s; a=1\r\n\r\n";
  // The Range line holds a "=" too but stays: the line's name decides, not its content.
  EXPECT_EQ(MaskCookieValues(request),
            "GET /dl/f.zip HTTP/1.1\r\nRange: bytes=500-\r\nUser-Agent: UA\r\nHost: dl1.h\r\nAccept: */*\r\n"
            "Cookie: v_auth=***; sid=***; a=***\r\n\r\n");
  // A reply header in the engine's stored form, whose final line keeps only its CR.
  const std::string header = "HTTP/1.1 302 Found\r\nset-cookie: a=1; path=/\r\nLocation: /x\r\nSet-Cookie: b=2\r";
  // The closing CR is not part of the last value and survives the masking.
  EXPECT_EQ(MaskCookieValues(header),
            "HTTP/1.1 302 Found\r\nset-cookie: a=***; path=/\r\nLocation: /x\r\nSet-Cookie: b=***\r");
  // A lone LF or CR ends a line too, so the b behind the CR is kept.
  EXPECT_EQ(MaskCookieValues("a\n\nCookie: x=1\rb"), "a\n\nCookie: x=***\rb");
}

}  // namespace
