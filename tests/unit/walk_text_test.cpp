// The text steps of the link walk: paths of a page link, header values, page markers, requests.
#include <gtest/gtest.h>

#include <string>

#include "core/globals.h"
#include "resolve/walk_text.h"

namespace {

TEST(WalkText, PagePathAndFileId) {
  struct Case {
    const char* link;
    const char* pagePath;
    const char* fileId;
  } cases[] = {
      {"http://haulbay.example/files/abc123", "/files/abc123", "abc123"},
      {"http://www.haulbay.example/en/files/abc123", "/en/files/abc123", "files/abc123"},
      {"http://haulbay.example/abc", "/abc", "/abc"},
      {"http://haulbay.example", "http://haulbay.example", "/haulbay.example"},
      {"http://h/", "/", "/"},
      {"https://h/files/x", "/h/files/x", "files/x"},  // the 8th character is the second slash
      {"abc", "abc", "abc"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PagePathOf(c.link), c.pagePath) << c.link;
    EXPECT_EQ(FileIdOf(PagePathOf(c.link)), c.fileId) << c.link;
  }
}

TEST(WalkText, LocationValue) {
  struct Case {
    const char* header;
    const char* want;
  } cases[] = {
      {"HTTP/1.1 302 Found\r\nLocation: /gate/abc?x=1\r\nSet-Cookie: a=1\r", "/gate/abc?x=1"},
      {"HTTP/1.1 302 Found\r\nlocation: /x/Y\r\nServer: s\r", "/x/Y"},
      {"HTTP/1.1 302 Found\r\nLOCATION: /Up\r\nServer: s\r", "/Up"},
      // The last line of a header ends in a lone CR, or the text just ends.
      {"HTTP/1.1 302 Found\r\nServer: s\r\nLocation: /last\r", "/last"},
      {"HTTP/1.1 302 Found\r\nLocation: /end", "/end"},
      {"HTTP/1.1 302 Found\r\nLocation: \r\nServer: s\r", ""},
      {"HTTP/1.1 302 Found\r\nLocation: \r", ""},
      {"HTTP/1.1 302 Found\r\nLocation:/nospace\r\nServer: s\r", ""},
      {"HTTP/1.1 200 OK\r\nServer: s\r", ""},
      {"HTTP/1.1 302 Found\r\nContent-Location: /c\r\nLocation: /l\r", "/c"},  // first occurrence
      // A stray CR or LF ends the path, so the server cannot add lines to our next request.
      {"HTTP/1.1 302 Found\r\nLocation: /a\rHost: evil\r\nServer: s\r", "/a"},
      {"HTTP/1.1 302 Found\r\nLocation: /a\nHost: evil\r\nServer: s\r", "/a"},
  };
  for (const auto& c : cases) EXPECT_EQ(LocationValue(c.header), c.want) << c.header;
}

TEST(WalkText, AuthCookie) {
  struct Case {
    const char* header;
    const char* want;
  } cases[] = {
      {"HTTP/1.1 200 OK\r\nSet-Cookie: v_auth=tok123; path=/\r\nServer: s\r", "v_auth=tok123;"},
      {"HTTP/1.1 200 OK\r\nSet-Cookie: x=1; v_auth=t;\r", "v_auth=t;"},
      {"HTTP/1.1 200 OK\r\nSet-Cookie: V_AUTH=tok; path=/\r", ""},  // exact case only
      {"HTTP/1.1 200 OK\r\nServer: s\r", ""},
      // No ";" on the cookie's own line: no cookie, and never one that reaches into a later line.
      {"HTTP/1.1 200 OK\r\nSet-Cookie: v_auth=tok\r\nContent-Type: text/html; charset=x\r", ""},
      {"HTTP/1.1 200 OK\r\nSet-Cookie: v_auth=tok\nX: a;\r", ""},
      {"HTTP/1.1 200 OK\r\nSet-Cookie: v_auth=tok\r", ""},
      {"HTTP/1.1 200 OK\r\nSet-Cookie: v_auth=tok", ""},
      {"HTTP/1.1 200 OK\r\nSet-Cookie: v_auth=;\r", "v_auth=;"},
  };
  for (const auto& c : cases) EXPECT_EQ(AuthCookieOf(c.header), c.want) << c.header;
}

// Header lines joined by CR LF; the last one ends in its lone CR, as the engine keeps it.
std::string HeaderOf(std::initializer_list<std::string> lines) {
  std::string h;
  for (const auto& line : lines) h += (h.empty() ? "" : "\r\n") + line;
  return h + "\r";
}

class SessionCookieTest : public ::testing::Test {
 protected:
  void TearDown() override { SetGlobalsAtLoad(); }
};

TEST_F(SessionCookieTest, ReadSessionCookie) {
  struct Case {
    std::string header;
    std::string before;
    std::string want;
  } cases[] = {
      {HeaderOf({"HTTP/1.1 302 Found", "Set-Cookie: a=1; path=/", "Location: /x"}), "old", "a=1; path=/"},
      {HeaderOf({"HTTP/1.1 302 Found", "set-cookie: a=1", "Location: /x"}), "", "a=1"},
      {HeaderOf({"HTTP/1.1 302 Found", "SET-COOKIE: a=1"}), "", "a=1"},       // last line
      {"HTTP/1.1 302 Found\r\nSet-Cookie: a=1", "", "a=1"},                 // no closing CR
      {HeaderOf({"Set-Cookie: first=1", "Set-Cookie: second=2"}), "", "first=1"},
      {HeaderOf({"Set-Cookie:  a=1 ; x "}), "", " a=1 ; x "},                 // nothing trimmed
      {HeaderOf({"Set-Cookie: \xE0\xFF=\x01"}), "", "\xE0\xFF=\x01"},         // own bytes, not upper-cased
      {HeaderOf({"Set-Cookie: ", "X: y"}), "old", ""},                        // empty value is taken
      {HeaderOf({"HTTP/1.1 200 OK", "Location: /x"}), "kept", "kept"},        // none: unchanged
      {HeaderOf({"Set-Cookie:a=1"}), "kept", "kept"},                          // needs the one space
      {HeaderOf({"X-Set-Cookie: a=1"}), "", "a=1"},                            // plain search, any prefix
      // A stray CR or LF inside the line ends the value: it never reaches a request line.
      {"HTTP/1.1 302 Found\r\nSet-Cookie: a=1\rX-Evil: 1\r\nServer: s\r", "", "a=1"},
      {"HTTP/1.1 302 Found\r\nSet-Cookie: a=1\nX-Evil: 1\r\nServer: s\r", "", "a=1"},
  };
  for (const auto& c : cases) {
    // No cookie line: the walk keeps the cookie it had.
    EXPECT_EQ(ReadSessionCookie(c.header).value_or(c.before), c.want) << c.header;
  }
}

TEST(WalkText, IntervalAndWaiterSeconds) {
  // The service's markers as its pages carry them, typed here rather than taken from the walk.
  const std::string marker = "html_download_api-limit_interval";
  struct Interval {
    std::string page;
    std::int32_t want;
  } intervals[] = {
      {"<div class=\"" + marker + "\">300</div>", 300},  // the two characters behind are '">'
      {"<p id=" + marker + "\">\"300 seconds</p>", 0},
      {"<p class=" + marker + "\">  300</p>", 300},
      {marker + "\">300<", 300},
      {marker + "xx  -5<", -5},
      {marker + "xx<b>12</b>", 0},
      {marker + "xx12", 0},  // no "<" behind
      {"x" + marker + ": 45 s<br>", 45},
      {marker + "\">99999999999<", 2147483647},  // held at the limit, not wrapped
  };
  for (const auto& c : intervals) {
    std::size_t i = c.page.find(marker);
    EXPECT_EQ(IntervalSeconds(c.page, i), c.want) << c.page;
  }

  const std::string waiter = "<span id=\"download_waiter_remain\">";
  struct Waiter {
    std::string page;
    std::int32_t want;
  } waiters[] = {
      {"<p>" + waiter + "60</span>", 60},
      {"<p>" + waiter + "45", 45},  // digits to the end of the page
      {"<p>" + waiter + " 7 s</span>", 7},
      {"<p>" + waiter + "0</span>", 0},
      {"<p>" + waiter + "-3</span>", -3},
      {"<p>" + waiter + "99999999999</span>", 2147483647},
      {"<p>" + waiter + "-99999999999</span>", -2147483647 - 1},
      {"<p>" + waiter + "</span>", 0},
      {"<p>" + waiter, 0},
  };
  for (const auto& c : waiters) {
    std::size_t w = c.page.find(waiter);
    EXPECT_EQ(WaiterSeconds(c.page, w), c.want) << c.page;
  }
}

TEST(WalkText, DirectLinkAndMinutes) {
  EXPECT_EQ(DirectLinkOf("<a href=\"http://dl7.haulbay.example/get/abc/f.zip\">go</a>"),
            "http://dl7.haulbay.example/get/abc/f.zip");
  EXPECT_EQ(DirectLinkOf("<a href=\"http://www.x/\">http://dl1.h/a\" http://dl2.h/b\""), "http://dl1.h/a");
  EXPECT_EQ(DirectLinkOf("<a href='http://dl7.haulbay.example/f.zip'>"), "");  // no double quote behind
  EXPECT_EQ(DirectLinkOf("<a href=\"https://dl7.h/f.zip\">"), "");
  // A link that runs over a line break would carry the page's lines into our request.
  EXPECT_EQ(DirectLinkOf("<a href=\"http://dl7.h/f.zip\r\nHost: evil\">"), "");
  EXPECT_EQ(DirectLinkOf("<a href=\"http://dl7.h/f.zip\nX\">"), "");

  struct Case {
    std::int64_t seconds, minutes;
  } cases[] = {{90, 2}, {89, 1}, {29, 0}, {30, 1}, {1, 0}, {300, 5}, {3600, 60}, {-90, -2}, {-29, 0}};
  for (const auto& c : cases) EXPECT_EQ(RoundedMinutes(c.seconds), c.minutes) << c.seconds;
}

class WalkRequests : public ::testing::Test {
 protected:
  const std::string ua_ = "Mozilla/5.0 (Windows; U; Windows NT 5.1; ru; rv:1.8.1.20) Haulbay/FileManager 0.9.9.206";
};

TEST_F(WalkRequests, EveryRequestByteForByte) {
  const std::string common = "User-Agent: " + ua_ + "\r\nHost: haulbay.example\r\nAccept: */*\r\n";
  EXPECT_EQ(FileInfoRequest("haulbay.example", "abc123"),
            "GET /api/get_download_info.php?id=abc123&format=json HTTP/1.1\r\n" + common + "\r\n");
  EXPECT_EQ(PageRequest("haulbay.example", "/files/abc123"), "GET /files/abc123 HTTP/1.1\r\n" + common + "\r\n");
  EXPECT_EQ(RedirectRequest("haulbay.example", "/x/y", "a=1"), "GET /x/y HTTP/1.1\r\n" + common + "Cookie: a=1\r\n\r\n");
  EXPECT_EQ(GatewayPost("haulbay.example", "/x/y", "b=2;", "a=1"),
            "POST /x/y HTTP/1.1\r\n" + common +
                "Cookie: b=2; a=1\r\nContent-Length: 16\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n"
                "gateway_result=1\r\n");
  EXPECT_EQ(StartRequest("haulbay.example"), "GET /get_ftp_la.php HTTP/1.1\r\nHost: haulbay.example\r\nAccept: */*\r\n\r\n");
  EXPECT_EQ(VersionRequest("system.haulbay.example"), "GET /api/get_downloader_version.php HTTP/1.1\r\nUser-Agent: " + ua_ +
                                  "\r\nHost: system.haulbay.example\r\nAccept: */*\r\n\r\n");
}

}  // namespace
