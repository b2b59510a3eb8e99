// The simulated file-hosting service: start page, version query, file-information interface,
// page with its redirect and session cookie, gateway form and download page, download servers.
#include "tools/simulator/service.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace sim {
namespace {

// The cast to unsigned char is needed: std::tolower is undefined for negative values, which a
// plain char above 127 can be.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) { return Lower(a) == Lower(b); }

// A trailing CR is dropped along with blanks and tabs, but a leading CR stays. Text made only of
// blanks gives an empty string.
std::string Trim(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r')) --b;
  return std::string(s.substr(a, b - a));
}

// Where the body starts: just past the blank line closing the head; npos until that line is in.
std::size_t HeaderEnd(std::string_view data) {
  // Each LF is tested for a following LF or CR LF, so both line endings work. "GET /
  // HTTP/1.1\r\n\r\n" has its first LF at index 15, with CR and LF at 16 and 17, and the result is
  // 18.
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] != '\n') continue;
    if (i + 1 < data.size() && data[i + 1] == '\n') return i + 2;
    if (i + 2 < data.size() && data[i + 1] == '\r' && data[i + 2] == '\n') return i + 3;
  }
  return std::string_view::npos;
}

// The first Content-Length header decides, and a missing one means no body. Digits are read up to
// the first other character, so "12x" gives 12 and "x" gives 0. The cap inside the loop also keeps
// n from overflowing on a long digit string.
std::int64_t ContentLengthOf(const std::vector<std::pair<std::string, std::string>>& headers) {
  for (const auto& [k, v] : headers)
    if (EqualsNoCase(k, "content-length")) {
      std::int64_t n = 0;
      for (char c : v) {
        if (c < '0' || c > '9') break;
        n = n * 10 + (c - '0');
        if (n > (1 << 20)) return 1 << 20;  // no request of this service carries more
      }
      return n;
    }
  return 0;
}

// Parsing starts behind the first LF, which skips the request line or, when SetCookieOf passes a
// reply head, the status line. It stops at the empty line. Order and repeated names are kept, and
// a line without a colon is dropped.
std::vector<std::pair<std::string, std::string>> HeaderLines(std::string_view head) {
  std::vector<std::pair<std::string, std::string>> out;
  std::size_t pos = head.find('\n');
  while (pos != std::string_view::npos && pos + 1 < head.size()) {
    std::size_t next = head.find('\n', pos + 1);
    // A last line without an LF runs to the end of head; next is then npos, which ends the loop
    // after this line.
    std::string_view line = head.substr(pos + 1, next == std::string_view::npos ? head.size() - pos - 1 : next - pos - 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) break;
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) out.emplace_back(std::string(line.substr(0, colon)), Trim(line.substr(colon + 1)));
    pos = next;
  }
  return out;
}

// "name=value" of a Set-Cookie value: up to its first ";", blanks trimmed.
std::string CookiePair(const std::string& setCookie) { return Trim(setCookie.substr(0, setCookie.find(';'))); }

// Only the name=value part is compared, since a client does not send attributes such as Path back.
// An empty pair counts as carried.
bool CookieCarries(const Request& r, const std::string& setCookie) {
  std::string pair = CookiePair(setCookie);
  if (pair.empty()) return true;
  std::string cookie = r.Header("Cookie");
  // The pair must stand as a whole cookie: at the start or behind a blank, and ending the
  // header or followed by ";" or a blank.
  for (std::size_t p = cookie.find(pair); p != std::string::npos; p = cookie.find(pair, p + 1)) {
    // With the pair "a=1" and the header "xa=1; a=12; a=1", the hit at 1 fails on the "x" before
    // it, the hit at 6 fails on the "2" after it, and the one at 12 passes.
    bool startOk = p == 0 || cookie[p - 1] == ' ' || cookie[p - 1] == ';';
    std::size_t e = p + pair.size();
    bool endOk = e == cookie.size() || cookie[e] == ';' || cookie[e] == ' ';
    if (startOk && endOk) return true;
  }
  return false;
}

// Returns the first parameter of that exact name, as it stands in the path, without
// percent-decoding. A missing parameter and one with an empty value both give an empty string.
std::string QueryParam(const std::string& path, const std::string& name) {
  std::size_t q = path.find('?');
  if (q == std::string::npos) return {};
  std::string query = path.substr(q + 1);
  std::size_t start = 0;
  // The bound includes query.size() because a trailing "&" puts start exactly there; substr
  // accepts that position and yields an empty part.
  while (start <= query.size()) {
    std::size_t amp = query.find('&', start);
    std::string part = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    std::size_t eq = part.find('=');
    if (eq != std::string::npos && part.substr(0, eq) == name) return part.substr(eq + 1);
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return {};
}

std::string PathOnly(const std::string& path) { return path.substr(0, path.find('?')); }

std::string JsonText(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// A reply in draft, before Answer adds the length, applies the scenario's changes and turns it
// into a ReplyPlan. When stream is set, the body comes from that file content and the body string
// is not used. The pointer refers to content owned by the Scenario, which must therefore outlive
// the reply and the plan made from it.
struct Reply {
  std::string status = "200 OK";
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
  const FileContent* stream = nullptr;
  std::int64_t streamOffset = 0, streamLength = 0;
  std::string note;
};

// No Content-Length is set here: Answer adds it once the final body is known.
Reply Html(const std::string& status, const std::string& body) {
  Reply r;
  r.status = status;
  r.headers = {"Server: sim", "Content-Type: text/html; charset=utf-8"};
  r.body = body;
  return r;
}

Reply NotFound(const std::string& note) {
  Reply r = Html("404 Not Found", "<html><body><h1>404 Not Found</h1></body></html>");
  r.note = note;
  return r;
}

Reply Forbidden(const std::string& note) {
  Reply r = Html("403 Forbidden", "<html><body><h1>403 Forbidden</h1></body></html>");
  r.note = note;
  return r;
}

// The three parts are independent, so one page can show both limits and the link. The direct link
// appears only together with the countdown; a page with limits alone gives the client nothing to
// follow.
std::string DownloadPage(const Scenario& sc, const ServedFile& f, const PostItem& item) {
  std::string page = "<html><head><title>" + f.name + " - haulbay.example</title></head>\n<body>\n";
  page += "<h1>" + f.name + "</h1>\n";
  if (item.parallel)
    page += "<div class=\"html_download_api-limit_parallel\">You are already downloading another file.</div>\n";
  if (item.hasInterval)
    page += "<div class=\"html_download_api-limit_interval\">" + item.interval + "</div> seconds until the next download.\n";
  if (item.waiter) {
    page += "<p>Your link is ready in <span id=\"download_waiter_remain\">" + sc.countdown + "</span> seconds.</p>\n";
    page += "<a class=\"download\" href=\"" + DirectLink(f) + "\">Download " + f.name + "</a>\n";
  }
  page += "</body></html>\n";
  return page;
}

// The last path segment, without the query, is the key for the lookup: "/x/abc?y=1" looks up
// "abc".
const ServedFile* FileOfPage(const Scenario& sc, const std::string& path) {
  std::string p = PathOnly(path);
  std::size_t slash = p.find_last_of('/');
  std::string last = slash == std::string::npos ? p : p.substr(slash + 1);
  return sc.FindFile(last);
}

const ServedFile* FileOfGate(const Scenario& sc, const std::string& path) {
  for (const auto& f : sc.files)
    if (GatePath(f) == PathOnly(path)) return &f;
  return nullptr;
}

// Host and path decide the step, and Answer uses it to pick the attempt counter and the scenario
// rules. The host must already be in lower case, as ParseRequest leaves it.
Step Classify(const Scenario& sc, const Request& r) {
  if (r.host == "haulbay.example") {
    std::string p = PathOnly(r.path);
    if (p == "/get_ftp_la.php") return Step::Start;
    if (p == "/api/get_download_info.php") return Step::Info;
    // The gate test must come before the page test, or a GET of a gate path would count as a page.
    // At a gate path, every method but POST is taken as Redirect.
    if (FileOfGate(sc, r.path)) return r.method == "POST" ? Step::Post : Step::Redirect;
    if (r.method == "GET") return Step::Page;
    return Step::Other;
  }
  if (r.host == "system.haulbay.example")
    return PathOnly(r.path) == "/api/get_downloader_version.php" ? Step::Version : Step::Other;
  if (r.host.size() > 2 && r.host.compare(0, 2, "dl") == 0 && r.host.find(".haulbay.example") != std::string::npos)
    return Step::Download;
  return Step::Other;
}

// The request carries the cookie the service gave; one it never gave cannot be carried.
bool Carries(const Request& r, bool given, const std::string& setCookie) { return given && CookieCarries(r, setCookie); }

// The first Set-Cookie value in a reply head; false when the head sets no cookie.
bool SetCookieOf(const std::string& head, std::string& value) {
  for (const auto& [k, v] : HeaderLines(head))
    if (EqualsNoCase(k, "set-cookie")) {
      value = v;
      return true;
    }
  return false;
}

// Builds the reply the service would give before the scenario's edits and faults. The step must
// come from Classify for this same request, since the gateway cases rely on it, and attempt must
// be at least 1.
Reply Generate(const Scenario& sc, Step step, int attempt, const Request& r, const GivenCookies& given) {
  switch (step) {
    case Step::Start: {
      Reply rep = Html("200 OK", "<html><body>ok</body></html>\n");
      return rep;
    }
    case Step::Version: {
      Reply rep;
      rep.headers = {"Server: sim", "Content-Type: text/plain"};
      rep.body = sc.version;
      return rep;
    }
    case Step::Info: {
      Reply rep;
      rep.headers = {"Server: sim", "Content-Type: application/json"};
      std::string id = QueryParam(r.path, "id");
      const ServedFile* f = sc.FindFile(id);
      if (f) {
        rep.body = "{\"result\":\"ok\",\"file\":{\"id\":\"" + JsonText(f->id) + "\",\"name\":\"" + JsonText(f->name) +
                   "\",\"size\":" + std::to_string(ContentSize(f->content)) + "}}";
      } else {
        rep.body = "{\"result\":\"error\",\"fault\":\"no_file\"}";
        rep.note = "no file " + id;
      }
      return rep;
    }
    case Step::Page: {
      // The page answers with a redirect to the file's gate path and hands out the first cookie,
      // which the gateway step demands in strict mode.
      const ServedFile* f = FileOfPage(sc, r.path);
      if (!f) return NotFound("no file behind this page");
      std::string gate = GatePath(*f);
      Reply rep = Html("302 Found", "<html><body>Moved to <a href=\"" + gate + "\">" + gate + "</a></body></html>\n");
      rep.headers.push_back("Location: " + gate);
      if (!sc.noCookiePage) rep.headers.push_back("Set-Cookie: " + sc.cookiePage);
      return rep;
    }
    case Step::Redirect: {
      // This lookup cannot fail: Classify returns Redirect or Post only after FileOfGate has found
      // a file for the same path.
      const ServedFile* f = FileOfGate(sc, r.path);
      // In strict mode the request is also refused when the last page reply set no cookie, because
      // Carries needs the given flag as well as a match.
      if (sc.strict && !Carries(r, given.hasPage, given.page)) return Forbidden("the redirect lacks the page cookie");
      Reply rep = Html("200 OK", "<html><body><form method=\"post\" action=\"" + GatePath(*f) +
                                     "\"><input type=\"hidden\" name=\"gateway_result\" value=\"1\">"
                                     "<input type=\"submit\" value=\"Download\"></form></body></html>\n");
      if (!sc.noCookieRedirect) rep.headers.push_back("Set-Cookie: " + sc.cookieRedirect);
      return rep;
    }
    case Step::Post: {
      const ServedFile* f = FileOfGate(sc, r.path);
      // The post needs both earlier cookies, so a client that keeps only the newest one is refused
      // here.
      if (sc.strict && !(Carries(r, given.hasPage, given.page) && Carries(r, given.hasRedirect, given.redirect)))
        return Forbidden("the post lacks the page or the redirect cookie");
      if (r.body.find("gateway_result=1") == std::string::npos) {
        Reply rep = Html("400 Bad Request", "<html><body>Bad form</body></html>\n");
        rep.note = "the post lacks gateway_result=1";
        return rep;
      }
      // Without any post items in the scenario, each post gets a page with the countdown and the
      // link.
      PostItem item;
      item.waiter = true;
      // Attempts count from 1, and the last item repeats once the list is used up. With 3 items,
      // attempt 1 takes index 0 and attempt 5 takes min(5, 3) - 1 = 2. An attempt of 0 would wrap
      // around to a huge index.
      if (!sc.posts.empty()) item = sc.posts[std::min<std::size_t>(attempt, sc.posts.size()) - 1];
      Reply rep = Html("200 OK", DownloadPage(sc, *f, item));
      if (!sc.noCookiePost) rep.headers.push_back("Set-Cookie: " + sc.cookiePost);
      return rep;
    }
    case Step::Download: {
      const ServedFile* f = nullptr;
      // A file matches when both the host cut from its direct link, without port, and its link
      // path equal the request's. The request path includes any query here. If several files
      // match, the last one is served.
      for (const auto& x : sc.files) {
        std::string link = DirectLink(x);
        std::size_t s = link.find("://");
        std::string host = s == std::string::npos ? "" : link.substr(s + 3);
        host = Lower(host.substr(0, host.find_first_of(":/")));
        if (host == r.host && DirectLinkPath(x) == r.path) f = &x;
      }
      if (!f) return NotFound("no file at this address");
      if (sc.strict && !Carries(r, given.hasPost, given.post)) return Forbidden("the download lacks the v_auth cookie");
      const std::int64_t size = ContentSize(f->content);
      std::int64_t from = 0;
      bool ranged = false;
      std::string range = Trim(r.Header("Range"));
      // Only the open form "bytes=N-" is honoured; other forms get the whole file with status 200.
      // For "bytes=500-", 10 characters long, substr(6, 3) gives "500". The limit of 17 digits
      // keeps std::stoll within range.
      if (range.rfind("bytes=", 0) == 0 && range.size() > 7 && range.back() == '-') {
        std::string digits = range.substr(6, range.size() - 7);
        if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos && digits.size() < 18) {
          from = std::stoll(digits);
          ranged = true;
        }
      }
      Reply rep;
      rep.headers = {"Server: sim", "Content-Type: application/octet-stream"};
      // A start at or past the end has no byte to send. For a file of 1000 bytes, "bytes=1000-"
      // gives 416, while "bytes=400-" gives "bytes 400-999/1000" and a length of 600. An empty
      // file gives 416 even for "bytes=0-".
      if (ranged && from >= size) {
        rep.status = "416 Range Not Satisfiable";
        rep.headers.push_back("Content-Range: bytes */" + std::to_string(size));
        return rep;
      }
      if (ranged) {
        rep.status = "206 Partial Content";
        rep.headers.push_back("Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(size - 1) + "/" +
                              std::to_string(size));
      }
      rep.headers.push_back("Accept-Ranges: bytes");
      if (f->hasDisposition) rep.headers.push_back("Content-Disposition: " + f->disposition);
      rep.stream = &f->content;
      rep.streamOffset = from;
      rep.streamLength = size - from;
      return rep;
    }
    case Step::Other:
      break;
  }
  return NotFound("nothing of the service is here");
}

std::string HeaderName(const std::string& line) { return line.substr(0, line.find(':')); }

// Names are compared without regard to case. Rename and Drop act on every header of the name. Set
// replaces the first one, leaves later duplicates alone, and appends the header if there is none.
void ApplyEdit(const HeaderEdit& e, std::vector<std::string>& headers) {
  switch (e.kind) {
    case HeaderEdit::Rename:
      // The text from the colon on is kept, so only the name changes and the value stays byte for
      // byte.
      for (auto& h : headers)
        if (EqualsNoCase(HeaderName(h), e.a)) h = e.b + h.substr(HeaderName(h).size());
      break;
    case HeaderEdit::Drop:
      headers.erase(std::remove_if(headers.begin(), headers.end(),
                                   [&](const std::string& h) { return EqualsNoCase(HeaderName(h), e.a); }),
                    headers.end());
      break;
    case HeaderEdit::Set: {
      bool done = false;
      for (auto& h : headers)
        if (!done && EqualsNoCase(HeaderName(h), e.a)) h = e.a + ": " + e.b, done = true;
      if (!done) headers.push_back(e.a + ": " + e.b);
      break;
    }
    case HeaderEdit::Add:
      // For Add, e.a is the whole header line and goes in even if the name is already present,
      // which allows duplicate headers.
      headers.push_back(e.a);
      break;
  }
}

}  // namespace

std::string Request::Header(std::string_view name) const {
  for (const auto& [k, v] : headers)
    if (EqualsNoCase(k, name)) return v;
  return {};
}

// With a head of 60 bytes and Content-Length 16, 70 bytes received give 0 and 76 give 76. Bytes
// beyond the request are not counted.
std::size_t RequestLength(std::string_view data) {
  std::size_t end = HeaderEnd(data);
  if (end == std::string_view::npos) return 0;
  std::int64_t body = ContentLengthOf(HeaderLines(data.substr(0, end)));
  if (static_cast<std::int64_t>(data.size() - end) < body) return 0;
  return end + static_cast<std::size_t>(body);
}

// Incomplete data is parsed too, as far as it goes, with complete left false and body left empty.
// This lets Answer still assign a step and count the attempt.
Request ParseRequest(std::string_view data) {
  Request r;
  std::size_t len = RequestLength(data);
  r.complete = len > 0;
  std::size_t end = HeaderEnd(data);
  std::string_view head = data.substr(0, end == std::string_view::npos ? data.size() : end);
  std::string first(head.substr(0, head.find('\n')));
  if (!first.empty() && first.back() == '\r') first.pop_back();
  std::istringstream in(first);
  in >> r.method >> r.target >> r.version;
  r.headers = HeaderLines(head);
  std::string hostPort;
  if (Lower(r.target).rfind("http://", 0) == 0) {
    r.absolute = true;
    std::size_t slash = r.target.find('/', 7);
    hostPort = r.target.substr(7, slash == std::string::npos ? std::string::npos : slash - 7);
    r.path = slash == std::string::npos ? "/" : r.target.substr(slash);
  } else {
    hostPort = r.Header("Host");
    r.path = r.target;
  }
  r.host = Lower(hostPort.substr(0, hostPort.find(':')));
  if (r.complete && end != std::string_view::npos) r.body = std::string(data.substr(end, len - end));
  return r;
}

// The suffix is compared with its leading dot, so "a.haulbay.example" passes and
// "nothaulbay.example" does not. The size test keeps the subtraction from wrapping. Letter case
// matters, so callers pass names in lower case.
bool IsServiceHost(const std::string& name) {
  const std::string base = "haulbay.example";
  return name == base ||
         (name.size() > base.size() && name.compare(name.size() - base.size() - 1, base.size() + 1, "." + base) == 0);
}

HostMap ReadHostsText(const std::string& text) {
  HostMap map;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Everything from "#" on is a comment. A line left empty by this fails to yield an address and
    // is skipped.
    line = line.substr(0, line.find('#'));
    std::istringstream w(line);
    std::string addr, name;
    if (!(w >> addr)) continue;
    while (w >> name) {
      name = Lower(name);
      // The first address listed for a name stays; later lines for the same name do not replace
      // it.
      if (IsServiceHost(name) && !map.count(name)) map[name] = addr;
    }
  }
  return map;
}

std::int64_t ReplyPlan::Size() const {
  return static_cast<std::int64_t>(head.size()) + (stream ? streamLength : static_cast<std::int64_t>(body.size()));
}

// Head and body are read as one run of bytes, so a sender can cut the reply anywhere. With a head
// of 100 bytes, offset 90 and n 30 take 10 bytes of head and then up to 20 from the start of the
// body. Past the end the result is shorter than n, or empty.
std::string ReplyPlan::Bytes(std::int64_t offset, std::int64_t n) const {
  std::string out;
  const std::int64_t h = static_cast<std::int64_t>(head.size());
  if (offset < h) {
    out = head.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(std::min(n, h - offset)));
    n -= static_cast<std::int64_t>(out.size());
    offset = h;
  }
  if (n <= 0) return out;
  std::int64_t bodyOffset = offset - h;
  if (stream) {
    // streamLength bounds the read to the requested part of the file, and streamOffset shifts it
    // to where that part begins.
    std::int64_t len = std::min(n, streamLength - bodyOffset);
    if (len > 0) out += ContentRange(*stream, streamOffset + bodyOffset, len);
  } else if (bodyOffset < static_cast<std::int64_t>(body.size())) {
    out += body.substr(static_cast<std::size_t>(bodyOffset), static_cast<std::size_t>(n));
  }
  return out;
}

// The order of the steps matters. The step and attempt come first because the scenario's selectors
// match on them; then the reply is generated, the body replaced, the length added and the headers
// edited. Verbatim replies come after that, cookies are noted from the finished head, and the
// delivery settings are filled in last. Where several entries set the same value, the last match
// wins. The plan may point into sc, so sc must outlive it.
ReplyPlan Answer(const Scenario& sc, ServiceState& state, const Request& req, const std::string& localAddress,
                 const HostMap* hosts) {
  ReplyPlan plan;
  plan.step = Classify(sc, req);
  {
    // Counting under the lock gives concurrent requests of one step different attempt numbers.
    // Incomplete and misdirected requests count as well.
    std::lock_guard<std::mutex> hold(state.lock);
    plan.attempt = ++state.attempts[static_cast<int>(plan.step)];
  }
  const Step step = plan.step;
  const int attempt = plan.attempt;
  GivenCookies given;
  {
    // A copy is taken so that Generate can check cookies without holding the lock.
    std::lock_guard<std::mutex> hold(state.lock);
    given = state.given;
  }

  Reply rep;
  if (!req.complete) {
    rep = Html("400 Bad Request", "<html><body>Incomplete request</body></html>\n");
    rep.note = "incomplete request";
  } else if (hosts && !req.host.empty() && hosts->count(req.host) && hosts->at(req.host) != localAddress) {
    // This applies only when the map lists the host at another address. With no map, no host name
    // or an unlisted name, the request goes on to Generate.
    rep = Html("421 Misdirected Request", "<html><body>Wrong server</body></html>\n");
    rep.note = req.host + " is served at " + hosts->at(req.host) + ", not at " + localAddress;
  } else {
    rep = Generate(sc, step, attempt, req, given);
  }

  // The stream must be cleared too, since ReplyPlan prefers it to the body. Doing this before the
  // length is computed makes Content-Length fit the replacement.
  for (const auto& b : sc.bodies)
    if (b.sel.Matches(step, attempt)) rep.body = b.body, rep.stream = nullptr;
  const std::int64_t bodySize = rep.stream ? rep.streamLength : static_cast<std::int64_t>(rep.body.size());
  rep.headers.push_back("Content-Length: " + std::to_string(bodySize));
  rep.headers.push_back("Connection: close");
  // The edits run after Content-Length and Connection are added, so a scenario can alter or drop
  // those as well. Each edit works on the result of the ones before it.
  for (const auto& e : sc.headerEdits)
    if (e.sel.Matches(step, attempt)) ApplyEdit(e, rep.headers);
  // Only the status line changes here; the headers and body remain those of the generated reply.
  for (const auto& f : sc.faults)
    if (f.sel.Matches(step, attempt) && f.kind == Fault::Status) rep.status = f.status;

  plan.head = "HTTP/1.1 " + rep.status + "\r\n";
  for (const auto& h : rep.headers) plan.head += h + "\r\n";
  plan.head += "\r\n";
  plan.body = rep.body;
  plan.stream = rep.stream;
  plan.streamOffset = rep.streamOffset;
  plan.streamLength = rep.streamLength;
  plan.note = rep.note;
  // A verbatim reply takes the place of both head and body. Clearing the body and the stream makes
  // Size() equal to the raw byte count; throttles and delivery faults below still apply to it.
  for (const auto& raw : sc.raws)
    if (raw.sel.Matches(step, attempt)) {
      plan.head = raw.bytes;
      plan.body.clear();
      plan.stream = nullptr;
      plan.note = "verbatim reply";
    }

  // The cookie is read back from the finished head, so a dropped, changed or verbatim Set-Cookie
  // is what later strict checks expect. A reply without a cookie clears the earlier one of its
  // step.
  if (step == Step::Page || step == Step::Redirect || step == Step::Post) {
    std::string value;
    bool has = SetCookieOf(plan.head, value);
    std::lock_guard<std::mutex> hold(state.lock);
    GivenCookies& g = state.given;
    if (step == Step::Page) g.hasPage = has, g.page = value;
    else if (step == Step::Redirect) g.hasRedirect = has, g.redirect = value;
    else g.hasPost = has, g.post = value;
  }

  for (const auto& t : sc.throttles)
    if (t.sel.Matches(step, attempt)) plan.bytesPerSecond = t.bytesPerSecond;
  for (const auto& f : sc.faults) {
    if (!f.sel.Matches(step, attempt)) continue;
    // Different kinds of fault can combine in one plan, such as a delay followed by a stall.
    // Status needs nothing here, as it was applied before the head was built.
    switch (f.kind) {
      case Fault::Status: break;
      case Fault::Delay: plan.delayMs = static_cast<int>(f.n); break;
      case Fault::Slow: plan.slowMs = static_cast<int>(f.n); break;
      case Fault::Stall: plan.stallAfter = f.n; break;
      case Fault::CloseAfter: plan.closeAfter = f.n; break;
      case Fault::ResetAfter: plan.resetAfter = f.n; break;
      case Fault::Split: plan.splits = f.offsets; break;
    }
  }
  return plan;
}

}  // namespace sim
