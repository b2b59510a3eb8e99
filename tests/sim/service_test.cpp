// The service's replies, without sockets: which step a request is, and what the scenario makes
// of it (cookies, notices, ranges, header variants, verbatim replies, refusals).
#include <gtest/gtest.h>

#include "tests/sim/parse.h"
#include "tools/simulator/service.h"

namespace {

// The line carries its own CR LF, so the helpers below can put it between other header lines as it
// is.
const char* kUa = "User-Agent: Mozilla/5.0 (Windows; U; Windows NT 5.1; ru; rv:1.8.1.20) Haulbay/FileManager 0.9.9.206\r\n";

using simtest::Parse;

// The scenario and the service's memory for one test. The state lives as long as the object, so
// earlier requests affect later ones: they raise the attempt numbers and decide which cookies have
// been given. The order of calls in a test therefore matters.
struct Service {
  sim::Scenario sc;
  sim::ServiceState state;
  sim::HostMap hosts;
  explicit Service(const std::string& text) : sc(Parse(text)) {}
  sim::ReplyPlan Ask(const std::string& request, const std::string& local = "127.0.0.1") {
    // An empty host map is passed as null, which leaves out the check of where a host belongs. A
    // test that wants the check fills hosts before it asks; local is then the address the request
    // is taken to have reached.
    return sim::Answer(sc, state, sim::ParseRequest(request), local, hosts.empty() ? nullptr : &hosts);
  }
  std::string Reply(const std::string& request, const std::string& local = "127.0.0.1") {
    // The plan is made first and then read out from its first byte to its last, head and body
    // together. Each call counts as a new attempt of its step.
    sim::ReplyPlan p = Ask(request, local);
    return p.Bytes(0, p.Size());
  }
};

std::string Get(const std::string& target, const std::string& host, const std::string& extra = "") {
  // The extra header lines must end in CR LF themselves, as the CR LF added last is the empty line
  // that closes the head.
  return "GET " + target + " HTTP/1.1\r\n" + kUa + "Host: " + host + "\r\nAccept: */*\r\n" + extra + "\r\n";
}

std::string Post(const std::string& target, const std::string& cookie, const std::string& body = "gateway_result=1") {
  // The length is taken from the body passed in, so a test can send a wrong field value without
  // also sending a wrong Content-Length.
  return "POST " + target + " HTTP/1.1\r\n" + kUa + "Host: haulbay.example\r\nAccept: */*\r\nCookie: " + cookie +
         "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n" + body;
}

std::string Body(const std::string& reply) { return reply.substr(reply.find("\r\n\r\n") + 4); }

const char* kFile = "file abc123 name=report.zip size=5000 server=dl3\n";
// This is only the value, which Post puts behind "Cookie: "; the constant after it is a whole
// header line with its CR LF, ready to be the extra text of Get.
const std::string kBothCookies = "dl_gate=8e41c0d2; PHPSESSID=3f2a9c41";
// The three cookies come from three steps: the page gives PHPSESSID, the redirect dl_gate and the
// post v_auth. A strict download needs what all of them gave.
const std::string kDownloadCookie = "Cookie: v_auth=77aa01b5e3; dl_gate=8e41c0d2; PHPSESSID=3f2a9c41\r\n";

TEST(Request, EndsAtTheEmptyLinePlusItsBody) {
  // Zero means that the request is not complete yet, here because the empty line is missing.
  EXPECT_EQ(sim::RequestLength("GET / HTTP/1.1\r\nHost: a\r\n"), 0u);
  // The length is 16 bytes for the request line, 9 for the Host line and 2 for the empty line, 27
  // in all; "next" is left for whatever follows. With bare line feeds the same request is 15 + 8 +
  // 1 = 24.
  EXPECT_EQ(sim::RequestLength("GET / HTTP/1.1\r\nHost: a\r\n\r\nnext"), 27u);
  EXPECT_EQ(sim::RequestLength("GET / HTTP/1.1\nHost: a\n\n"), 24u);
  // The header name is in lower case to show that its case does not matter. With three of the four
  // body bytes the request is still incomplete; with all four it is complete, and the CR LF behind
  // them is not counted.
  const std::string post = "POST /g HTTP/1.1\r\ncontent-length: 4\r\n\r\n";
  EXPECT_EQ(sim::RequestLength(post + "abc"), 0u);
  EXPECT_EQ(sim::RequestLength(post + "abcd\r\n"), post.size() + 4);
}

TEST(Request, TellsProxyFormFromOriginForm) {
  // In proxy form the host comes from the target and the Host header is ignored. The name is put
  // in lower case and loses its port, and the path keeps its query.
  sim::Request a = sim::ParseRequest("GET http://Dl3.haulbay.example:80/f/x?y=1 HTTP/1.1\r\nHost: other\r\n\r\n");
  EXPECT_TRUE(a.absolute);
  EXPECT_EQ(a.host, "dl3.haulbay.example");
  EXPECT_EQ(a.path, "/f/x?y=1");
  sim::Request b = sim::ParseRequest("GET /f/x HTTP/1.1\r\nhost: System.Haulbay.Example:8080\r\n\r\n");
  EXPECT_FALSE(b.absolute);
  EXPECT_EQ(b.host, "system.haulbay.example");
  // Header names are found in whatever case they are asked for, but the value comes back as it was
  // sent, with its capitals and port; only the host field is normalised.
  EXPECT_EQ(b.Header("HOST"), "System.Haulbay.Example:8080");
}

TEST(Service, AnswersTheSameAsProxyAndAsOrigin) {
  Service s(kFile);
  std::string proxied = s.Reply(Get("http://haulbay.example/api/get_download_info.php?id=abc123&format=json", "haulbay.example"));
  std::string direct = s.Reply(Get("/api/get_download_info.php?id=abc123&format=json", "haulbay.example"));
  // The form of the target must leave no trace in the reply, so the whole replies are compared,
  // heads included.
  EXPECT_EQ(proxied, direct);
  EXPECT_EQ(Body(direct), R"({"result":"ok","file":{"id":"abc123","name":"report.zip","size":5000}})");
  // An unknown id is answered with a fault in the body, which is why the body is searched and not
  // the status.
  EXPECT_NE(Body(s.Reply(Get("/api/get_download_info.php?id=zzz&format=json", "haulbay.example"))).find("\"fault\":\"no_file\""),
            std::string::npos);
}

TEST(Service, StartAndVersion) {
  Service s("version {\"version\":\"0.9.9.2060\"}\n");
  // The plan is looked at here and not its bytes, because it also tells which step the request was
  // taken for.
  sim::ReplyPlan start = s.Ask(Get("/get_ftp_la.php", "haulbay.example"));
  EXPECT_EQ(start.step, sim::Step::Start);
  EXPECT_EQ(start.head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  std::string v = s.Reply(Get("http://system.haulbay.example/api/get_downloader_version.php", "system.haulbay.example"));
  EXPECT_EQ(Body(v), "{\"version\":\"0.9.9.2060\"}");
  // The text given by the version line is sent as the body unchanged: {"version":"0.9.9.2060"} is
  // 24 characters.
  EXPECT_NE(v.find("\r\nContent-Length: 24\r\n"), std::string::npos);
}

TEST(Service, WalksPageRedirectAndPost) {
  // Strict is not switched off, so each request has to carry the cookies that the replies before
  // it gave. Leaving out an earlier step would turn the later ones into refusals.
  Service s(kFile);
  // The page is asked for with a language part in front of /files and must be treated like the
  // plain path.
  std::string page = s.Reply(Get("/en/files/abc123", "haulbay.example"));
  EXPECT_EQ(page.rfind("HTTP/1.1 302 Found\r\n", 0), 0u);
  EXPECT_NE(page.find("\r\nLocation: /gate/abc123\r\n"), std::string::npos);
  EXPECT_NE(page.find("\r\nSet-Cookie: PHPSESSID=3f2a9c41; path=/\r\n"), std::string::npos);

  std::string redirect = s.Reply(Get("/gate/abc123", "haulbay.example", "Cookie: PHPSESSID=3f2a9c41\r\n"));
  EXPECT_EQ(redirect.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_NE(redirect.find("\r\nSet-Cookie: dl_gate=8e41c0d2; path=/\r\n"), std::string::npos);

  std::string post = s.Reply(Post("/gate/abc123", kBothCookies));
  EXPECT_NE(post.find("\r\nSet-Cookie: v_auth=77aa01b5e3; path=/\r\n"), std::string::npos);
  // The scenario has no countdown line, so the 3 is the default, and without a posts line the page
  // shows the countdown and the link and no limit notice.
  EXPECT_NE(post.find("<span id=\"download_waiter_remain\">3</span>"), std::string::npos);
  EXPECT_NE(post.find("\"http://dl3.haulbay.example/f/abc123/report.zip\""), std::string::npos);
  EXPECT_EQ(post.find("html_download_api-limit"), std::string::npos);
  // The page states its body length exactly.
  EXPECT_NE(post.find("Content-Length: " + std::to_string(Body(post).size()) + "\r\n"), std::string::npos);
}

// Page, redirect and post with the cookies the service gives, so that it has given them.
void Walk(Service& s) {
  // The replies are thrown away; what counts is that the service now remembers the cookies it
  // sent, as changed by the scenario's cookie and header lines.
  s.Reply(Get("/files/abc123", "haulbay.example"));
  s.Reply(Get("/gate/abc123", "haulbay.example", "Cookie: PHPSESSID=3f2a9c41\r\n"));
  s.Reply(Post("/gate/abc123", kBothCookies));
}

TEST(Service, RefusesWalksWithoutTheCookiesItGave) {
  struct Case {
    std::string scenario;  // added to kFile
    std::string request;
    const char* status;
  };
  const std::string dl = "/f/abc123/report.zip";
  // Each row is asked after a full walk, so a refusal comes from the request or the scenario line
  // in that row and not from a step left out. The rows that must get 200 show that the same check
  // lets a right request pass.
  const Case cases[] = {
      {"", Get("/gate/abc123", "haulbay.example"), "403"},
      {"", Get("/gate/abc123", "haulbay.example", "Cookie: PHPSESSID=3f2a9c4\r\n"), "403"},  // a cut value
      {"strict off\n", Get("/gate/abc123", "haulbay.example"), "200"},
      {"", Post("/gate/abc123", "PHPSESSID=3f2a9c41"), "403"},
      {"", Post("/gate/abc123", kBothCookies, "gateway_result=0"), "400"},
      {"", Get(dl, "dl3.haulbay.example", "Cookie: dl_gate=8e41c0d2; PHPSESSID=3f2a9c41\r\n"), "403"},
      {"", Get(dl, "dl3.haulbay.example", kDownloadCookie), "200"},
      {"", Get(dl, "dl2.haulbay.example", kDownloadCookie), "404"},  // another server
      {"", Get("/files/nothing", "haulbay.example"), "404"},
      {"", Get("/x", "example.org"), "404"},
      // A cookie the service never gave cannot be carried: the request that needs it is refused.
      {"cookie post none\n", Get(dl, "dl3.haulbay.example", "Cookie:  dl_gate=8e41c0d2; PHPSESSID=3f2a9c41\r\n"), "403"},
      {"header post drop Set-Cookie\n", Get(dl, "dl3.haulbay.example", kDownloadCookie), "403"},
      // The service checks for the cookie as it went out, after header edits.
      {"header post set Set-Cookie: v_auth=other; path=/\n", Get(dl, "dl3.haulbay.example", kDownloadCookie), "403"},
      {"header post set Set-Cookie: v_auth=other; path=/\n",
       Get(dl, "dl3.haulbay.example", "Cookie: v_auth=other; dl_gate=8e41c0d2; PHPSESSID=3f2a9c41\r\n"), "200"},
  };
  for (const auto& c : cases) {
    // A new service for each row keeps the cookies and attempts of one row out of the next.
    Service s(std::string(kFile) + c.scenario);
    Walk(s);
    std::string reply = s.Reply(c.request);
    // "HTTP/1.1 " is nine characters long, so the three at position 9 are the status.
    EXPECT_EQ(reply.substr(9, 3), c.status) << c.scenario << c.request;
  }
  // The cookies sent here are the right ones, but without a walk the service has not given them,
  // and that alone must lead to the refusal.
  Service fresh(kFile);  // nothing given yet: no post without a session
  EXPECT_EQ(fresh.Reply(Post("/gate/abc123", kBothCookies)).substr(9, 3), "403");
}

TEST(Service, PostsFollowTheirListAndTheLastOneRepeats) {
  // Strict is off because the posts come without a page and redirect before them. The list has
  // three entries for the four posts made below.
  Service s(std::string(kFile) + "posts interval:5 parallel+interval:7 waiter\ncountdown 30\nstrict off\n");
  std::string first = Body(s.Reply(Post("/gate/abc123", kBothCookies)));
  // The marker, two characters, the seconds, then "<".
  std::size_t i = first.find("html_download_api-limit_interval");
  ASSERT_NE(i, std::string::npos);
  // The marker is 32 characters long, so the text at i + 32 is what follows it: a quote, the
  // closing bracket, the seconds and the next opening bracket.
  EXPECT_EQ(first.substr(i + 32, 4), "\">5<");
  // A page with a limit notice must hold neither the countdown nor a link, or a client could go on
  // to the download in spite of the notice.
  EXPECT_EQ(first.find("download_waiter_remain"), std::string::npos);
  EXPECT_EQ(first.find("http://dl"), std::string::npos);

  // The second entry joins two notices with a plus sign, and both have to be on the one page, the
  // interval with its own 7 seconds.
  std::string second = Body(s.Reply(Post("/gate/abc123", kBothCookies)));
  EXPECT_NE(second.find("html_download_api-limit_parallel"), std::string::npos);
  EXPECT_NE(second.find("html_download_api-limit_interval\">7<"), std::string::npos);

  // The third post takes the last entry, waiter, and the fourth finds the list used up and must
  // get the same page again.
  for (int k = 0; k < 2; ++k) {
    std::string later = Body(s.Reply(Post("/gate/abc123", kBothCookies)));
    EXPECT_EQ(later.find("html_download_api-limit"), std::string::npos);
    EXPECT_NE(later.find("<span id=\"download_waiter_remain\">30<"), std::string::npos);
  }
}

TEST(Service, DownloadsWholeOrFromARangeStart) {
  // The disposition is placed last on its line because it takes everything up to the line's end.
  Service s("strict off\nfile abc123 name=report.zip size=5000 server=dl3 disposition=attachment; filename=\"r.zip\"\n");
  sim::ReplyPlan whole = s.Ask(Get("/f/abc123/report.zip", "dl3.haulbay.example", kDownloadCookie));
  EXPECT_EQ(whole.head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_NE(whole.head.find("\r\nContent-Length: 5000\r\n"), std::string::npos);
  EXPECT_NE(whole.head.find("\r\nContent-Disposition: attachment; filename=\"r.zip\"\r\n"), std::string::npos);
  // The plan's size covers the head as well, so the head's length is taken off to get the 5000
  // bytes of the file.
  EXPECT_EQ(whole.Size() - static_cast<std::int64_t>(whole.head.size()), 5000);
  // Offsets into a plan count from the first byte of the head, so the body begins at the head's
  // length.
  std::string all = whole.Bytes(static_cast<std::int64_t>(whole.head.size()), 5000);
  EXPECT_EQ(all, sim::ContentRange(s.sc.files[0].content, 0, 5000));

  sim::ReplyPlan part = s.Ask(Get("/f/abc123/report.zip", "dl3.haulbay.example", "Range: bytes=4000-\r\n" + kDownloadCookie));
  EXPECT_EQ(part.head.rfind("HTTP/1.1 206 Partial Content\r\n", 0), 0u);
  // Content-Range names the first and last byte, both included: from 4000 in a file of 5000 that
  // is 4000-4999, which makes 1000 bytes.
  EXPECT_NE(part.head.find("\r\nContent-Range: bytes 4000-4999/5000\r\n"), std::string::npos);
  EXPECT_NE(part.head.find("\r\nContent-Length: 1000\r\n"), std::string::npos);
  EXPECT_EQ(part.Bytes(static_cast<std::int64_t>(part.head.size()), 1000), all.substr(4000));

  // The last byte of the file is number 4999, so a range from 5000 has nothing to send and gets
  // 416.
  sim::ReplyPlan beyond = s.Ask(Get("/f/abc123/report.zip", "dl3.haulbay.example", "Range: bytes=5000-\r\n" + kDownloadCookie));
  EXPECT_EQ(beyond.head.rfind("HTTP/1.1 416 ", 0), 0u);
  // The attempt number counts the downloads of this service whatever their outcome: one whole, one
  // partial and this refused one.
  EXPECT_EQ(beyond.attempt, 3);
}

TEST(Service, HeaderVariantsBodiesAndVerbatimReplies) {
  Service s(std::string(kFile) +
            "header page rename Location location\n"
            "header page#2 drop Set-Cookie\n"
            "header redirect set Set-Cookie: b=2; path=/\n"
            "header redirect add X-Extra:two  blanks\n"
            "body info {\"fault\":\"no_file\"}\n"
            "fault start status 500 Internal Server Error\n"
            "raw version <<END\nHTTP/1.0 200 OK\\r\\n\\r\\n0.9.9.206\nEND\n");
  // The rename has no number and applies to every page, while the drop is bound to page#2. The
  // first page must therefore still have its Set-Cookie.
  std::string page1 = s.Reply(Get("/files/abc123", "haulbay.example"));
  EXPECT_NE(page1.find("\r\nlocation: /gate/abc123\r\n"), std::string::npos);
  EXPECT_NE(page1.find("\r\nSet-Cookie: "), std::string::npos);
  // The cookie sent is the one the first page has just given, since strict is on.
  std::string redirect = s.Reply(Get("/gate/abc123", "haulbay.example", "Cookie: PHPSESSID=3f2a9c41\r\n"));
  std::string page2 = s.Reply(Get("/files/abc123", "haulbay.example"));
  EXPECT_EQ(page2.find("Set-Cookie"), std::string::npos);
  EXPECT_NE(redirect.find("\r\nSet-Cookie: b=2; path=/\r\n"), std::string::npos);
  // set replaces the header that the service would have sent, so its own cookie must be gone and
  // not stand beside the new one.
  EXPECT_EQ(redirect.find("dl_gate"), std::string::npos);
  // add puts the line in as written, with no blank after the colon and both blanks inside the
  // value.
  EXPECT_NE(redirect.find("\r\nX-Extra:two  blanks\r\n"), std::string::npos);
  std::string info = s.Reply(Get("/api/get_download_info.php?id=abc123&format=json", "haulbay.example"));
  EXPECT_EQ(Body(info), "{\"fault\":\"no_file\"}");
  // The length follows the body set by the scenario, {"fault":"no_file"}, which is 19 characters.
  EXPECT_NE(info.find("\r\nContent-Length: 19\r\n"), std::string::npos);
  EXPECT_EQ(s.Reply(Get("/get_ftp_la.php", "haulbay.example")).rfind("HTTP/1.1 500 Internal Server Error\r\n", 0), 0u);
  // A raw reply is sent as it stands: the whole reply is compared, so no header may be added and
  // the HTTP/1.0 may not be changed.
  EXPECT_EQ(s.Reply(Get("/api/get_downloader_version.php", "system.haulbay.example")), "HTTP/1.0 200 OK\r\n\r\n0.9.9.206");
}

TEST(Service, FaultsAndPacingReachThePlan) {
  Service s(std::string(kFile) +
            "fault download#1 reset-after 100\nfault download#2 close-after 7\nfault page stall-after 3\n"
            "fault info delay 250\nfault info slow 5\nfault redirect split 4 9\nthrottle download 4096\n");
  // The two plans come from the same request, so only the attempt number can tell them apart. What
  // is checked here are the plan's fields, not the status of the reply.
  sim::ReplyPlan d1 = s.Ask(Get("/f/abc123/report.zip", "dl3.haulbay.example", kDownloadCookie));
  sim::ReplyPlan d2 = s.Ask(Get("/f/abc123/report.zip", "dl3.haulbay.example", kDownloadCookie));
  EXPECT_EQ(d1.resetAfter, 100);
  // -1 stands for a cut that is not set. Zero could not serve for that, as close-after 0 is a cut
  // before the first byte.
  EXPECT_EQ(d1.closeAfter, -1);
  EXPECT_EQ(d2.closeAfter, 7);
  EXPECT_EQ(d2.resetAfter, -1);
  // The throttle line has no number and holds next to a fault for the same download.
  EXPECT_EQ(d2.bytesPerSecond, 4096);
  EXPECT_EQ(s.Ask(Get("/files/abc123", "haulbay.example")).stallAfter, 3);
  sim::ReplyPlan info = s.Ask(Get("/api/get_download_info.php?id=abc123&format=json", "haulbay.example"));
  // Two fault lines for the same step add up in one plan; the second does not replace the first.
  EXPECT_EQ(info.delayMs, 250);
  EXPECT_EQ(info.slowMs, 5);
  EXPECT_EQ(s.Ask(Get("/gate/abc123", "haulbay.example", "Cookie: PHPSESSID=3f2a9c41\r\n")).splits,
            (std::vector<std::int64_t>{4, 9}));
}

TEST(Service, RefusesARequestThatReachedTheWrongServer) {
  Service s(std::string(kFile) + "strict off\n");
  // With strict off a missing cookie cannot be the cause of the refusal below, so the address is
  // left as the only reason.
  s.hosts = sim::ReadHostsText("127.0.0.2 haulbay.example\n127.0.0.13 dl3.haulbay.example # the download server\n"
                               "127.0.0.1 localhost\n");
  // Three names are in the text but two are kept: localhost is left out, and the words behind the
  // # are not read as further names.
  EXPECT_EQ(s.hosts.size(), 2u);
  EXPECT_EQ(s.Reply(Get("/f/abc123/report.zip", "dl3.haulbay.example", kDownloadCookie), "127.0.0.2").substr(9, 3), "421");
  EXPECT_EQ(s.Reply(Get("/f/abc123/report.zip", "dl3.haulbay.example", kDownloadCookie), "127.0.0.13").substr(9, 3), "200");
}

}  // namespace
