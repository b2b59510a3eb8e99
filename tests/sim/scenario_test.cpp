// Reading scenario files: what each directive sets, and that every mistake is refused with its
// line, so a typo cannot quietly weaken a case; the digest that file expectations compare.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/crc32.h"
#include "tests/e2e/sha256.h"
#include "tests/sim/parse.h"
#include "tests/support/scratch_dir.h"
#include "tools/simulator/content.h"
#include "tools/simulator/escape.h"
#include "tools/simulator/scenario.h"

namespace {

using simtest::Parse;

// A pair of functions that changed nothing would also pass the round trip, so the last check pins
// down the exact spelling that Escape gives.
TEST(Escape, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  // The counter is an int because a char cannot reach 256, and the loop would then not end.
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  std::string back, error;
  ASSERT_TRUE(sim::Unescape(sim::Escape(all), back, error)) << error;
  EXPECT_EQ(back, all);
  // Carriage return, line feed and tab get their letter forms, a backslash is doubled, and the
  // bytes 01 and E9 become \x with two upper-case hex digits.
  EXPECT_EQ(sim::Escape("a\r\n\tb\\\x01\xE9"), "a\\r\\n\\tb\\\\\\x01\\xE9");
}

TEST(Escape, LinesBreakAfterEveryLineFeed) {
  // The split comes after the line feed, which stays with its line in escaped form. An empty line
  // is therefore the piece \r\n alone, and the text after the last line feed still counts as a
  // piece, here "body".
  EXPECT_EQ(sim::EscapeLines("GET / HTTP/1.1\r\nHost: x\r\n\r\nbody"),
            (std::vector<std::string>{"GET / HTTP/1.1\\r\\n", "Host: x\\r\\n", "\\r\\n", "body"}));
  // A carriage return by itself ends no line: it stays inside the piece as \r.
  EXPECT_EQ(sim::EscapeLines("a\rb\n"), (std::vector<std::string>{"a\\rb\\n"}));
}

TEST(Escape, RefusesCutAndUnknownEscapes) {
  std::string out, error;
  // The four texts are a backslash at the very end, an unknown letter, \x with one digit where two
  // are needed, and \x with two characters that are not hex digits.
  for (const char* bad : {"abc\\", "\\q", "\\x4", "\\xZZ"}) EXPECT_FALSE(sim::Unescape(bad, out, error)) << bad;
}

// The scenario is a raw string, so its backslashes reach the reader as typed and the reader has to
// resolve them. The checks below therefore show, field by field, whether a value is stored decoded
// or still in its escaped spelling.
TEST(Scenario, ReadsTheServiceTheHostAndTheExpectations) {
  sim::Scenario sc = Parse(R"(# a comment
version 0.9.9.207\r\n
file abc name=a.zip size=1000 seed=5 server=dl4 disposition=attachment; filename="b\x20c.zip"
file small name=s.txt content=hi\r\n
file blk name=b.bin <<END
  one\n
two
END
countdown 0
cookie page a=1; path=/
cookie redirect none
posts interval:5 waiter parallel+interval:7
header page#1 rename Location location
header redirect drop Set-Cookie
header post set X-Test: v\t1
body info {"fault":"no_file"}
raw download#2 <<END
HTTP/1.1 500 Oops\r\n
\r\n
END
throttle download 2000
fault download#1 reset-after 100
fault page status 503 Service Unavailable
fault post split 10 20
strict off
link http://haulbay.example/files/abc
link http://haulbay.example/en/files/abc
setting main.DoWithLink=1
option QOR.WaitTime=5
refhost --debug --wait-scale 0.5
routes direct
timeout 9
hostfile refhost.lst <<END
[links]
item0=x
END
hostfile save/a.zip from=abc bytes=10
expect-answer %done%
expect-answer none
expect-answer %notfound%
expect-return 0
expect-return 1
expect-requests <<END
GET / HTTP/1.1\r\n
END
expect-log +SetStatus <<END
  AddLog x {*}
END
expect-file save/a.zip from=abc
expect-file save/b size=3
expect-file save/c <<END
x\r\n
END
expect-no-file save/a.zip.txt
expect-file save/d sha256=ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad
)");
  // The name is not in the text: it is what Parse passes as the file name, "t.scn", without its
  // extension.
  EXPECT_EQ(sc.name, "t");
  EXPECT_EQ(sc.version, "0.9.9.207\r\n");
  // The counts are asserted, not just expected, where the indexing that follows would otherwise
  // read past the end of the vector.
  ASSERT_EQ(sc.files.size(), 3u);
  // A file given by size= has generated content, described by its size and seed, while content=
  // and a block store their bytes literally.
  EXPECT_TRUE(sc.files[0].content.generated);
  EXPECT_EQ(sc.files[0].content.size, 1000);
  EXPECT_EQ(sc.files[0].content.seed, 5u);
  EXPECT_EQ(sc.files[0].server, "dl4");
  // The disposition runs to the end of the line, blanks and quotes included, and its \x20 has been
  // turned into a blank.
  EXPECT_EQ(sc.files[0].disposition, "attachment; filename=\"b c.zip\"");
  EXPECT_EQ(sc.files[1].content.bytes, "hi\r\n");
  // Lines of a block are joined without a separator, so a line feed is there only where the text
  // spells \n. The line "  one\n" brings its own and "two" has none, which gives "  one", a line
  // feed and "two"; the two leading blanks count as content.
  EXPECT_EQ(sc.files[2].content.bytes, "  one\ntwo");
  // The direct link is put together from the file's server, id and name; the path checked next is
  // the same link without the scheme and host.
  EXPECT_EQ(sim::DirectLink(sc.files[0]), "http://dl4.haulbay.example/f/abc/a.zip");
  EXPECT_EQ(sim::DirectLinkPath(sc.files[0]), "/f/abc/a.zip");
  EXPECT_EQ(sim::GatePath(sc.files[0]), "/gate/abc");
  EXPECT_EQ(sc.countdown, "0");
  EXPECT_EQ(sc.cookiePage, "a=1; path=/");
  // The word none sets a flag of its own for that step. The post step has no cookie line here, so
  // its flag stays false.
  EXPECT_TRUE(sc.noCookieRedirect);
  EXPECT_FALSE(sc.noCookiePost);
  ASSERT_EQ(sc.posts.size(), 3u);
  // Each word after posts makes one entry, and a plus sign joins two notices in a single entry, as
  // parallel+interval:7 does. The interval is kept as text, not as a number.
  EXPECT_TRUE(sc.posts[0].hasInterval && !sc.posts[0].waiter && sc.posts[0].interval == "5");
  EXPECT_TRUE(sc.posts[1].waiter && !sc.posts[1].hasInterval);
  EXPECT_TRUE(sc.posts[2].parallel && sc.posts[2].hasInterval && sc.posts[2].interval == "7");
  ASSERT_EQ(sc.headerEdits.size(), 3u);
  // The #1 after the step becomes the attempt that the edit is limited to. In the third edit, b
  // holds the header's value with \t already resolved to a tab.
  EXPECT_EQ(sc.headerEdits[0].sel.attempt, 1);
  EXPECT_EQ(sc.headerEdits[2].b, "v\t1");
  ASSERT_EQ(sc.raws.size(), 1u);
  EXPECT_EQ(sc.raws[0].bytes, "HTTP/1.1 500 Oops\r\n\r\n");
  // A selector with #2 fits the second download and not the first.
  EXPECT_TRUE(sc.raws[0].sel.Matches(sim::Step::Download, 2));
  EXPECT_FALSE(sc.raws[0].sel.Matches(sim::Step::Download, 1));
  ASSERT_EQ(sc.faults.size(), 3u);
  EXPECT_EQ(sc.faults[1].status, "503 Service Unavailable");
  // A selector without a number fits whichever attempt it is asked about; 7 stands for an
  // arbitrary later one.
  EXPECT_TRUE(sc.faults[1].sel.Matches(sim::Step::Page, 7));
  EXPECT_EQ(sc.faults[2].offsets, (std::vector<std::int64_t>{10, 20}));
  EXPECT_FALSE(sc.strict);
  EXPECT_EQ(sc.links.size(), 2u);
  EXPECT_EQ(sc.settings[0], (std::pair<std::string, std::string>{"main.DoWithLink", "1"}));
  EXPECT_EQ(sc.options[0], "QOR.WaitTime=5");
  EXPECT_EQ(sc.refhostFlags, (std::vector<std::string>{"--debug", "--wait-scale", "0.5"}));
  // Naming only direct takes the proxy route away, so both flags are checked.
  EXPECT_FALSE(sc.routeProxy);
  EXPECT_TRUE(sc.routeDirect);
  EXPECT_EQ(sc.timeoutSeconds, 9);
  // A host file's block is kept as a list of lines, unlike the block of a served file, which
  // becomes one run of bytes. The second host file has no lines of its own: it takes its bytes
  // from the file named by from=.
  EXPECT_EQ(sc.hostFiles[0].lines, (std::vector<std::string>{"[links]", "item0=x"}));
  EXPECT_TRUE(sc.hostFiles[1].fromFile);
  // Repeated expectations add up in the order written, and none is stored as a plain word among
  // the answers.
  EXPECT_EQ(sc.answers, (std::vector<std::string>{"%done%", "none", "%notfound%"}));
  EXPECT_EQ(sc.returns, (std::vector<std::int32_t>{0, 1}));
  // Request lines keep their escaped spelling, so the text still holds a backslash and an r here,
  // whereas the raw reply above was decoded into bytes.
  EXPECT_EQ(sc.requestLines, (std::vector<std::string>{"GET / HTTP/1.1\\r\\n"}));
  EXPECT_TRUE(sc.logWithStatus);
  // The indentation before AddLog is gone: leading blanks are dropped from an expected log line,
  // though they are kept in a served file's block.
  EXPECT_EQ(sc.logLines, (std::vector<std::string>{"AddLog x {*}"}));
  // expect-no-file goes into the same list as expect-file, as an entry of kind Absent. The order
  // is that of the text, so it is the fourth of the five.
  ASSERT_EQ(sc.fileExpects.size(), 5u);
  EXPECT_EQ(sc.fileExpects[2].content, "x\r\n");
  EXPECT_EQ(sc.fileExpects[3].kind, sim::FileExpect::Absent);
  EXPECT_EQ(sc.fileExpects[4].kind, sim::FileExpect::Sha256);
  // A digest has no field of its own: it is stored in content, and the kind tells how content is
  // to be read.
  EXPECT_EQ(sc.fileExpects[4].content, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Scenario, RefusesMistakesWithTheirLine) {
  struct Case {
    const char* text;
    const char* line;  // expected "t.scn:N"
  };
  const Case cases[] = {
      {"versoin 1", "t.scn:1"},
      {"\n\nfile a size=3", "t.scn:3"},                         // no name
      {"file a name=x", "t.scn:1"},                             // neither size nor content
      {"file a name=x size=3 content=ab", "t.scn:1"},           // both
      {"file a name=x size=-1", "t.scn:1"},
      {"file a name=x size=1\nfile a name=y size=2", "t.scn:2"},
      {"fault dowload stall", "t.scn:1"},                       // unknown step
      {"fault download#0 stall", "t.scn:1"},
      {"fault download explode", "t.scn:1"},
      {"fault download close-after", "t.scn:1"},
      {"fault download stall 5", "t.scn:1"},
      {"posts waiter wait", "t.scn:1"},
      {"header page move Location", "t.scn:1"},
      {"cookie gateway a=1", "t.scn:1"},
      {"throttle download fast", "t.scn:1"},
      {"strict maybe", "t.scn:1"},
      {"routes sideways", "t.scn:1"},
      {"setting DoWithLink=1", "t.scn:1"},
      {"hostfile ../evil <<END\nx\nEND", "t.scn:1"},
      {"hostfile /etc/passwd from=a bytes=1", "t.scn:1"},
      {"expect-requests <<END\nGET\n", "t.scn:1"},              // block never closed
      {"version a\\q", "t.scn:1"},
      {"expect-log +Everything <<END\nEND", "t.scn:1"},
      {"countdown 3 <<END\nEND", "t.scn:1"},                    // a block where none belongs
      {"peers squid", "t.scn:1"},
      {"\nlocked ../refhost.ini\ntargets win32", "t.scn:2"},
      {"expect-requests <<END\nGET / HTTP/1.1\\r\\n\n\n@nope\nEND", "t.scn:4"},  // no such request
      {"request a x=1 <<END\nA ${x}\nEND\nexpect-requests <<END\n@a y=2\nEND", "t.scn:5"},
      {"request a x=1 <<END\nA\nEND\nexpect-requests <<END\n@a x\nEND", "t.scn:5"},  // no value
      {"request a <<END\nA\nEND\nexpect-requests <<END\n@\nEND", "t.scn:5"},
      {"request a x=\"1 <<END\nA\nEND", "t.scn:1"},                 // quote not closed
      {"request a <<END\nA\n\nB\nEND", "t.scn:1"},                   // a blank line: two requests
      {"request a <<END\n@b\nEND", "t.scn:1"},
      {"request a <<END\nEND", "t.scn:1"},
      {"request a", "t.scn:1"},                                        // no block
      {"request A <<END\nx\nEND", "t.scn:1"},
      {"request a <<END\nx\nEND\nrequest a <<END\ny\nEND", "t.scn:4"},
      {"\ninclude", "t.scn:2"},
      {"include no-such-file.inc", "t.scn:1"},
      {"expect-file save/x sha256=BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", "t.scn:1"},
      {"expect-file save/x sha256=ba7816bf", "t.scn:1"},
  };
  for (const auto& c : cases) {
    // Each row gets a new scenario, since many rows define a file or request called a, and a name
    // left over from an earlier row could be refused as a duplicate.
    sim::Scenario sc;
    std::string error;
    EXPECT_FALSE(sim::ParseScenarioText(c.text, "t.scn", sc, error)) << c.text;
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // message begins with the place. The added colon keeps "t.scn:1" from also accepting
    // "t.scn:12".
    EXPECT_EQ(error.rfind(std::string(c.line) + ":", 0), 0u) << c.text << " -> " << error;
  }
}

// Real peers and locks that a case could not have: nginx behind the simulator's own proxy, a
// lock on a system without one, nginx's log without nginx.
TEST(Scenario, RefusesPeersAndLocksThatCannotRun) {
  // Refused and accepted texts stand side by side, so a check that refused too much would fail
  // here as well: nginx alone is refused, but passes once the route is direct or tinyproxy takes
  // the proxy's place.
  struct Case {
    const char* text;
    const char* error;  // a part of the message; nullptr: accepted
  } cases[] = {
      {"peers nginx", "needs tinyproxy"},
      {"peers nginx\nroutes direct", nullptr},
      {"peers nginx tinyproxy", nullptr},
      {"locked refhost.ini", "win32 target only"},
      {"locked refhost.ini\ntargets win32", nullptr},
      {"expect-origin <<END\nGET / HTTP/1.1 200 -\nEND", "needs peers nginx"},
  };
  for (const auto& c : cases) {
    sim::Scenario sc;
    std::string error;
    // One comparison covers both outcomes: the parse has to succeed exactly when the row names no
    // message.
    EXPECT_EQ(sim::ParseScenarioText(c.text, "t.scn", sc, error), c.error == nullptr) << c.text << " -> " << error;
    // The guard is needed because searching a string for a null pointer is undefined.
    if (c.error) {
      EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " -> " << error;
    }
  }
  sim::Scenario sc;
  std::string error;
  // The order matters to the meaning, as expect-origin needs nginx among the peers. The expected
  // line is indented in the text and comes out without its blanks.
  ASSERT_TRUE(sim::ParseScenarioText("peers nginx tinyproxy\nexpect-origin <<END\n  GET /f/a/x HTTP/1.{*} 206 bytes=5-\nEND",
                                     "t.scn", sc, error)) << error;
  EXPECT_TRUE(sc.originNginx && sc.proxyTinyproxy && sc.checkOrigin);
  EXPECT_EQ(sc.originLines, std::vector<std::string>{"GET /f/a/x HTTP/1.{*} 206 bytes=5-"});
}

TEST(Scenario, NamedRequestsAreSpelledOutEachAsARequestOfItsOwn) {
  // The values after a request's name are its defaults, and a reference may replace them one by
  // one. Placeholders for which the request has no parameter, such as ${SAVE}, are left as they
  // stand.
  sim::Scenario sc = Parse(R"(request first <<END
proxy|GET http://h/a HTTP/1.1\r\n
direct|GET /a HTTP/1.1\r\n
\r\n
END
request other path=/p cookie="a=1; b=2" <<END
GET ${path} HTTP/1.1\r\n
Cookie: ${cookie}\r\n
Referer: ${path}${path}\r\n
Save: ${SAVE}\r\n
END
expect-requests <<END
@first
@other
@other path=/q cookie="c=3; d=4"
GET /raw HTTP/1.1\r\n

  @other cookie=x
END
)");
  EXPECT_TRUE(sc.checkRequests);
  // Every reference ends with an empty string, so requests stay apart even when their references
  // follow each other without a blank line. The last reference gives only a cookie, and its path
  // is /p again: the /q of the reference before it applied to that one alone. That reference is
  // also indented, which does not stop it from being recognised.
  EXPECT_EQ(sc.requestLines, (std::vector<std::string>{
                                 "proxy|GET http://h/a HTTP/1.1\\r\\n",
                                 "direct|GET /a HTTP/1.1\\r\\n",
                                 "\\r\\n",
                                 "",
                                 "GET /p HTTP/1.1\\r\\n",
                                 "Cookie: a=1; b=2\\r\\n",
                                 "Referer: /p/p\\r\\n",
                                 "Save: ${SAVE}\\r\\n",  // the runner's placeholders stay for the runner
                                 "",
                                 "GET /q HTTP/1.1\\r\\n",
                                 "Cookie: c=3; d=4\\r\\n",
                                 "Referer: /q/q\\r\\n",
                                 "Save: ${SAVE}\\r\\n",
                                 "",
                                 "GET /raw HTTP/1.1\\r\\n",
                                 "",
                                 "GET /p HTTP/1.1\\r\\n",
                                 "Cookie: x\\r\\n",
                                 "Referer: /p/p\\r\\n",
                                 "Save: ${SAVE}\\r\\n",
                                 "",
                             }));
}

// A file that includes another reads its directives at that place; a mistake in it names the
// included file's line and where it was included from.
TEST(Scenario, IncludedFilesAddTheirDirectivesAndTheirRequests) {
  // File names are appended to this path with a plain plus, so it has to end in a separator.
  const std::string dir = scratch::FreshDir("sim");
  // Opening an output stream does not create directories, so the subfolder must exist before the
  // first file is put into it.
  std::filesystem::create_directories(dir + "shared");
  auto put = [&](const std::string& name, const std::string& text) {
    // Binary mode keeps line feeds as they are on Windows. The stream is a temporary that closes
    // at the end of the statement, so the file is complete before it is loaded.
    std::ofstream(dir + name, std::ios::binary) << text;
  };
  // The case includes walk.inc, which in turn includes more.inc by its bare name. That is found
  // because the name is looked up beside walk.inc in shared, not beside the case.
  put("shared/walk.inc", "countdown 9\ninclude more.inc\nrequest a <<END\nA ${x}\\r\\n\nEND\n");
  put("shared/more.inc", "# relative to the file that includes it\nrequest b x=2 <<END\nB\\r\\n\nEND\n");
  put("case.scn", "include shared/walk.inc\nlink http://x/files/a\nexpect-requests <<END\n@b\n@a\nEND\n");
  sim::Scenario sc;
  std::string error;
  ASSERT_TRUE(sim::LoadScenario(dir + "case.scn", sc, error)) << error;
  EXPECT_EQ(sc.countdown, "9");
  EXPECT_EQ(sc.links, std::vector<std::string>{"http://x/files/a"});
  // The order is that of the references, not of the definitions. Request a has no parameter x, so
  // ${x} stays; the x=2 of request b does not reach it.
  EXPECT_EQ(sc.requestLines, (std::vector<std::string>{"B\\r\\n", "", "A ${x}\\r\\n", ""}));

  // Each row is a case file whose mistake lies in what it includes. Where the included file can be
  // read, the parts name both places: the line of the mistake and the line of the include, as in
  // "shared/targets.inc:1" together with "targets.scn:2)". A file that includes itself is stopped
  // by the limit on depth.
  struct Case {
    const char* file;
    const char* text;
    std::vector<std::string> said;  // parts of the message
  } cases[] = {
      {"loop.scn", "include loop.scn\n", {"nest more than 8"}},
      {"routes.scn", "include shared/routes.inc\n", {"shared/routes.inc:2: routes belongs in the case's own file", "(included from "}},
      {"targets.scn", "\ninclude shared/targets.inc\n", {"shared/targets.inc:1: targets", "targets.scn:2)"}},
      {"bad.scn", "include shared/bad.inc\n", {"shared/bad.inc:3: unknown directive 'versoin'", "bad.scn:1)"}},
      {"missing.scn", "include shared/none.inc\n", {"missing.scn:1: cannot read included file"}},
  };
  put("shared/routes.inc", "countdown 1\nroutes proxy\n");
  put("shared/targets.inc", "targets win32\n");
  put("shared/bad.inc", "# a typo\n\nversoin 1\n");
  for (const Case& c : cases) {
    put(c.file, c.text);
    // The scenario filled by the successful load above is used again as the target; only the
    // result and the message are looked at.
    EXPECT_FALSE(sim::LoadScenario(dir + c.file, sc, error)) << c.file;
    for (const std::string& part : c.said) EXPECT_NE(error.find(part), std::string::npos) << c.file << " -> " << error;
  }
}

// The requests of the walk that the cases share: each can be named, and a parameter reaches
// its lines.
TEST(Scenario, TheSharedWalkNamesEveryRequestOfTheWalk) {
  // The include takes the shared file from the test tree by a path fixed when the tests are built,
  // so this test depends on that file's request names and parameters. Two references replace a
  // default, the id and the host, with values to search for below.
  sim::Scenario sc = Parse(std::string("include ") + QOR_TESTS_DIR + "/scenarios/walk.inc\n" +
                           "expect-requests <<END\n@start\n@version\n@info id=def456\n@page\n@redirect\n@post\n"
                           "@download host=dl7.haulbay.example\nEND\n");
  std::size_t requests = 0;
  bool idGiven = false, hostGiven = false;
  for (const std::string& l : sc.requestLines) {
    // Each spelled-out request ends with one empty line, so counting the empty lines counts the
    // requests: seven references give 7. The comparison adds 1 when true and 0 when false.
    requests += l.empty();
    // The id is looked for as a part of the request line, so the text in front of the query does
    // not matter; the Host line is compared whole, with its escaped line end.
    idGiven = idGiven || l.find("?id=def456&format=json HTTP/1.1") != std::string::npos;
    hostGiven = hostGiven || l == "Host: dl7.haulbay.example\\r\\n";
  }
  EXPECT_EQ(requests, 7u);
  EXPECT_TRUE(idGiven);
  EXPECT_TRUE(hostGiven);
}

TEST(Scenario, RefusesReferencesToUnknownFiles) {
  sim::Scenario sc;
  std::string error;
  // The name after from= must be that of a file the scenario defines. This text defines none, so
  // the reference is refused while parsing, both for a host file and, below, for an expected file.
  EXPECT_FALSE(sim::ParseScenarioText("hostfile save/x from=nope bytes=3", "t.scn", sc, error));
  EXPECT_NE(error.find("nope"), std::string::npos);
  EXPECT_FALSE(sim::ParseScenarioText("expect-file save/x from=nope", "t.scn", sc, error));
}

// The digest that expect-file sha256= compares: the standard's own examples, and lengths around
// the end of a block, where the padding takes one block or two.
TEST(Sha256, KnownDigests) {
  auto bytes = [](std::size_t n) {
    std::string s;
    // The bytes start 3, 10, 17 and run through all 256 values before they repeat, since 7 is odd.
    // A mix-up of bytes or blocks therefore changes the digest, which a run of equal bytes might
    // hide.
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>((i * 7 + 3) & 255);
    return s;
  };
  // SHA-256 adds one marker byte and eight length bytes, and a block has 64. With 55 bytes of data
  // that makes exactly 64, one block; with 56 it makes 65, so a second block is needed. 63, 64 and
  // 65 cover the step to the next block of data.
  struct Case {
    std::string data;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {bytes(55), "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
      {bytes(56), "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
      {bytes(63), "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
      {bytes(64), "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
      {bytes(65), "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
  };
  // A failure names the length and not the data, because one row holds a million bytes.
  for (const auto& c : cases) EXPECT_EQ(e2e::Sha256Hex(c.data), c.digest) << c.data.size() << " bytes";
}

TEST(Content, GeneratedRangesAgreeWithTheWholeAndTheCrc) {
  sim::FileContent c;
  c.generated = true;
  // The size is odd, so no power-of-two block divides it and the last piece is a partial one.
  c.size = 100003;
  c.seed = 9;
  std::string all = sim::ContentRange(c, 0, c.size);
  ASSERT_EQ(all.size(), 100003u);
  // A range taken from the middle has to equal the same stretch of the whole, so a download can be
  // resumed at an arbitrary offset and still fit.
  EXPECT_EQ(sim::ContentRange(c, 4097, 13), all.substr(4097, 13));
  // Ranges are cut at the end of the file: ten bytes asked from 100000 give the three that are
  // left, and a range that starts at the end gives none.
  EXPECT_EQ(sim::ContentRange(c, 100000, 10), all.substr(100000));
  EXPECT_EQ(sim::ContentRange(c, 100003, 10), "");
  EXPECT_EQ(sim::ContentCrc32(c), sim::Crc32(0, all));
  sim::FileContent other = c;
  other.seed = 10;
  // Another seed must show within the first 64 bytes, or two files of equal size could be mistaken
  // for each other.
  EXPECT_NE(sim::ContentRange(other, 0, 64), all.substr(0, 64));
  // The standard check value of CRC-32.
  EXPECT_EQ(sim::Crc32(0, "123456789"), 0xCBF43926u);
  // The result for the first part is passed as the start value for the next, which must give the
  // same as one pass over the whole.
  EXPECT_EQ(sim::Crc32(sim::Crc32(0, "1234"), "56789"), 0xCBF43926u);
}

TEST(Content, ThePluginsCrcAgreesWithZlibs) {
  // The plugin keeps a table of its own (it may depend on nothing); the tools check files
  // with zlib's. Both must give the same value for every byte value and every length that
  // crosses the plugin's steps.
  std::string bytes;
  // The 256 byte values come first, so the prefix of 256 bytes already uses each of them once;
  // generated bytes follow to reach the longer lengths.
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  sim::FileContent c;
  c.generated = true;
  c.size = 70001;
  c.seed = 3;
  bytes += sim::ContentRange(c, 0, c.size);
  // The largest length is the whole buffer, 256 + 70001 = 70257. A view does not check its bounds,
  // so a longer one in this list would read past the end.
  for (std::size_t n : {0u, 1u, 2u, 3u, 4u, 7u, 8u, 9u, 255u, 256u, 4096u, 65537u, 70257u}) {
    const std::string_view part(bytes.data(), n);
    EXPECT_EQ(::Crc32(0, part), sim::Crc32(0, part)) << n << " bytes";
  }
  // The plugin's function must also be able to go on from an earlier result, so its value in two
  // steps is compared with the tools' value in one.
  EXPECT_EQ(::Crc32(::Crc32(0, "1234"), "56789"), sim::Crc32(0, "123456789"));
}

}  // namespace
