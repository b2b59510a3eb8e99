// The service on real loopback sockets: replies as proxy and as origin, the byte-exact record
// of what the client sent, and the faults as a client sees them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "tests/sim/parse.h"
#include "tests/support/scratch_dir.h"
#include "tools/simulator/escape.h"
#include "tools/simulator/os.h"
#include "tools/simulator/server.h"

namespace {

using simtest::Parse;

// A service for one test, already listening when the constructor returns. Port 0 lets the system
// choose a free port, so tests do not collide; the port in use is read back from the endpoint.
struct Running {
  sim::Server server;
  std::string addr;
  int port = 0;
  Running(const std::string& text, const std::string& log = "") {
    std::string error;
    EXPECT_TRUE(server.Start(Parse(text), {"127.0.0.1:0"}, {}, log, error)) << error;
    std::string e = server.Endpoints().front();
    addr = e.substr(0, e.rfind(':'));
    port = std::atoi(e.c_str() + e.rfind(':') + 1);
  }
};

// If both flags stay false, the connection was still open when the wait ran out, or it could not
// be made at all.
struct Received {
  std::string bytes;
  bool reset = false;    // the connection ended with an error
  bool closed = false;   // it ended orderly
};

// Sends the bytes, then reads until the server ends the connection or waitMs pass.
Received Exchange(int port, const std::string& request, int waitMs = 5000) {
  Received r;
  int fd = sim::os::Connect("127.0.0.1", port);
  EXPECT_GE(fd, 0);
  // The expectation above only records a failure and goes on, and a fatal assertion cannot be used
  // in a function that returns a value, so the bad descriptor has to be turned away here.
  if (fd < 0) return r;
  EXPECT_TRUE(sim::os::SendAll(fd, request.data(), request.size()));
  char buf[65536];
  const std::int64_t end = sim::os::NowMs() + waitMs;
  while (sim::os::NowMs() < end) {
    // The short wait lets the loop look at the deadline regularly. A result above 0 is a number of
    // bytes, 0 an orderly end and -1 an error; a wait without data gives -2, which matches no
    // branch and simply goes round again.
    long n = sim::os::Receive(fd, buf, sizeof buf, 50);
    if (n > 0) r.bytes.append(buf, static_cast<std::size_t>(n));
    else if (n == 0) {
      r.closed = true;
      break;
    } else if (n == -1) {
      r.reset = true;
      break;
    }
  }
  sim::os::Close(fd);
  return r;
}

// With strict off the service does not ask for cookies, so a test can download without walking the
// pages first.
const char* kFile = "file abc123 name=report.zip size=70000 server=dl3\nstrict off\n";

// The extra text goes between two header lines, so each line in it must bring its own CR LF.
std::string Download(const std::string& extra = "") {
  return "GET http://dl3.haulbay.example/f/abc123/report.zip HTTP/1.1\r\nHost: dl3.haulbay.example\r\n" + extra +
         "Proxy-Connection: Close\r\n\r\n";
}

TEST(Server, RecordsEveryByteTheClientSentAfterItsRequestToo) {
  std::string log = scratch::FreshDir("sim") + "record.log";
  Running s(kFile, log);
  // The gateway post: the CR LF behind the counted body belongs to what was sent.
  const std::string post =
      "POST http://haulbay.example/gate/abc123 HTTP/1.1\r\nHost: haulbay.example\r\nCookie: a=1\r\n"
      "Content-Length: 16\r\nProxy-Connection: Close\r\n\r\ngateway_result=1\r\n";
  // The body "gateway_result=1" is the 16 bytes that Content-Length counts; the CR LF after it
  // makes two more. They are not part of the request proper, yet the record below must hold them.
  Received r = Exchange(s.port, post);
  EXPECT_TRUE(r.closed);
  EXPECT_EQ(r.bytes.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  // This request ends its lines with a bare line feed. It has to be understood and recorded as it
  // came, without being turned into CR LF.
  const std::string info = "GET /api/get_download_info.php?id=abc123&format=json HTTP/1.1\nHost: haulbay.example\n\n";
  Exchange(s.port, info);
  // The service is stopped before the record and the log file are read, so that both are complete
  // when they are compared.
  s.server.Stop();
  auto got = s.server.Requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].bytes, post);
  EXPECT_EQ(got[0].step, sim::Step::Post);
  EXPECT_EQ(got[1].bytes, info);
  EXPECT_EQ(got[1].step, sim::Step::Info);
  // The sequence number runs over all requests whatever their step, so the first info request
  // after one post is number 2.
  EXPECT_EQ(got[1].seq, 2);

  std::ifstream in(log, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  // The log file is exactly the formatted records one after another, with nothing before, between
  // or after them.
  EXPECT_EQ(text.str(), sim::FormatRecord(got[0]) + sim::FormatRecord(got[1]));
  std::remove(log.c_str());
  EXPECT_NE(text.str().find("\nContent-Length: 16\\r\\n\nProxy-Connection: Close\\r\\n\n\\r\\n\ngateway_result=1\\r\\n\n\n"),
            std::string::npos);
}

TEST(Server, DeliversTheFileWholeWhateverThePacing) {
  for (const char* pacing : {"", "throttle download 400000\n", "fault download slow 1\n", "fault download split 10 200 5000\n"}) {
    Running s(std::string(kFile) + pacing);
    // Even the throttled case fits well into the default wait: 70000 bytes at 400000 a second take
    // less than a fifth of a second.
    Received r = Exchange(s.port, Download());
    ASSERT_TRUE(r.closed) << pacing;
    // The first empty line ends the head, and everything after it must be the file's 70000 bytes.
    std::size_t end = r.bytes.find("\r\n\r\n");
    ASSERT_NE(end, std::string::npos);
    EXPECT_EQ(r.bytes.substr(end + 4), sim::ContentRange(Parse(kFile).files[0].content, 0, 70000))
        << pacing;
  }
}

TEST(Server, CutsTheReplyAsTheFaultSays) {
  Running whole(kFile);
  // The uncut reply is the yardstick for the cut ones. Offsets in faults count from the first byte
  // of the reply, head included, so a cut at 30000 is compared with the first 30000 bytes of this
  // text and not of the file.
  const std::string full = Exchange(whole.port, Download()).bytes;
  ASSERT_GT(full.size(), 70000u);

  Running closing(std::string(kFile) + "fault download close-after 30000\n");
  Received c = Exchange(closing.port, Download());
  EXPECT_TRUE(c.closed);
  EXPECT_EQ(c.bytes, full.substr(0, 30000));

  Running resetting(std::string(kFile) + "fault download reset-after 100\n");
  Received r = Exchange(resetting.port, Download());
  // A reset must be seen as an error and not as an orderly end, but the 100 bytes sent before it
  // still have to arrive.
  EXPECT_TRUE(r.reset);
  EXPECT_FALSE(r.closed);
  EXPECT_EQ(r.bytes, full.substr(0, 100));

  // An offset of 0 is a real cut: the connection ends in order without a single byte of reply.
  Running silent(std::string(kFile) + "fault download close-after 0\n");
  Received n = Exchange(silent.port, Download());
  EXPECT_TRUE(n.closed);
  EXPECT_EQ(n.bytes, "");
}

TEST(Server, AStalledReplyHoldsTheConnectionUntilTheServiceStops) {
  Running s(std::string(kFile) + "fault download stall-after 12\n");
  int fd = sim::os::Connect("127.0.0.1", s.port);
  ASSERT_GE(fd, 0);
  const std::string req = Download();
  ASSERT_TRUE(sim::os::SendAll(fd, req.data(), req.size()));
  // The twelve bytes may arrive in pieces, so the loop reads until it has them or a read brings
  // nothing.
  std::string got;
  char buf[4096];
  long n = 0;
  while (got.size() < 12 && (n = sim::os::Receive(fd, buf, sizeof buf, 2000)) > 0) got.append(buf, static_cast<std::size_t>(n));
  EXPECT_EQ(got, "HTTP/1.1 200");
  EXPECT_EQ(sim::os::Receive(fd, buf, sizeof buf, 300), -2);  // nothing more, and still open
  // Stopping the service must release the held connection, which the client then sees as an
  // orderly end, 0, in place of the earlier time-out.
  s.server.Stop();
  EXPECT_EQ(sim::os::Receive(fd, buf, sizeof buf, 2000), 0);
  sim::os::Close(fd);
  // The request is on record although its reply was not finished.
  ASSERT_EQ(s.server.Requests().size(), 1u);
  EXPECT_EQ(s.server.Requests()[0].bytes, req);
}

TEST(Server, ListensOnSeveralAddressesAndChecksWhereAHostBelongs) {
  sim::Server server;
  std::string error;
  sim::HostMap hosts = sim::ReadHostsText("127.0.0.2 haulbay.example\n127.0.0.13 dl3.haulbay.example\n");
  ASSERT_TRUE(server.Start(Parse(kFile), {"127.0.0.2:0", "127.0.0.13:0"}, hosts, "", error)) << error;
  auto ends = server.Endpoints();
  ASSERT_EQ(ends.size(), 2u);
  // Endpoints come in the order of the addresses given to Start, so the first is the web host's
  // and the second the download host's. Each has its own port, as both asked for port 0.
  int webPort = std::atoi(ends[0].c_str() + ends[0].rfind(':') + 1);
  int dlPort = std::atoi(ends[1].c_str() + ends[1].rfind(':') + 1);
  // Sends one request, reads until the connection ends or two seconds bring nothing, and keeps the
  // twelve characters that hold the version and the status.
  auto ask = [](const std::string& addr, int port, const std::string& req) {
    int fd = sim::os::Connect(addr, port);
    EXPECT_GE(fd, 0);
    sim::os::SendAll(fd, req.data(), req.size());
    std::string got;
    char buf[4096];
    long n;
    while ((n = sim::os::Receive(fd, buf, sizeof buf, 2000)) > 0) got.append(buf, static_cast<std::size_t>(n));
    sim::os::Close(fd);
    return got.substr(0, 12);
  };
  const std::string dl = "GET /f/abc123/report.zip HTTP/1.1\r\nHost: dl3.haulbay.example\r\n\r\n";
  EXPECT_EQ(ask("127.0.0.13", dlPort, dl), "HTTP/1.1 200");
  EXPECT_EQ(ask("127.0.0.2", webPort, dl), "HTTP/1.1 421");
  server.Stop();
}

TEST(Server, RecordsAConnectionThatBroughtNoRequest) {
  Running s(kFile);
  int fd = sim::os::Connect("127.0.0.1", s.port);
  ASSERT_GE(fd, 0);
  sim::os::Close(fd);
  // The service notices the closed connection in its own time, so the test polls for the record,
  // for at most 100 times 20 ms, or two seconds.
  for (int i = 0; i < 100 && s.server.Requests().empty(); ++i) sim::os::SleepMs(20);
  auto got = s.server.Requests();
  ASSERT_EQ(got.size(), 1u);
  // A connection without a request still gets an entry, with attempt 0 and no bytes, where real
  // requests count from 1.
  EXPECT_EQ(got[0].attempt, 0);
  EXPECT_EQ(got[0].bytes, "");
}

}  // namespace
