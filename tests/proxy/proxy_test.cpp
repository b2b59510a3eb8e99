// The engine through a real HTTP proxy (tinyproxy, started by with-tinyproxy.sh) in front of
// a scripted loopback origin on a port other than 80.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "http/transfer.h"
#include "platform/testing.h"
#include "platform/files.h"
#include "core/globals.h"
#include "support/text.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/scripted_server.h"

using testsupport::EngineTest;
using testsupport::Pattern;
using testsupport::Script;
using testsupport::ScriptedServer;

namespace {

// Sends scripted origin replies through the proxy into HttpTransfer and checks the result, the
// body or saved file, and the request as the origin saw it. SetUp takes the proxy's port from the
// environment, and Prepare builds a request for the origin and then points its proxy fields at
// that port. Each table row gets its own origin and starts without the p.bin of the row before.
class Proxy : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    const char* port = std::getenv("QOR_TEST_PROXY_PORT");
    // A fatal failure in SetUp makes gtest skip the test body, so no transfer runs with proxyPort_
    // still 0.
    ASSERT_TRUE(port && *port) << "run through tests/support/with-tinyproxy.sh";
    proxyPort_ = std::atoi(port);
  }
  // The request for path on the origin, as the resolver would prepare it, through the proxy.
  TransferRequest Prepare(const ScriptedServer& origin, const std::string& path) const {
    TransferRequest r = To(origin, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(origin.Port()) +
                                       "\r\nUser-Agent: " + UserAgent + "\r\n\r\n");
    r.proxyHost = "127.0.0.1";
    r.proxyPort = proxyPort_;
    return r;
  }
  std::int32_t proxyPort_ = 0;
};

TEST_F(Proxy, RepliesComeThroughTheProxy) {
  const std::string body = Pattern(300000, 11);
  struct Case {
    const char* name;
    std::string reply;
    bool toFile;
    bool resume;
    std::string old;
    std::int32_t result;
    std::string want;
  } cases[] = {
      {"page", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, false, "", 0, "hello"},
      {"redirect", "HTTP/1.1 302 Found\r\nLocation: http://dl7.haulbay.example/x\r\nContent-Length: 0\r\n\r\n",
       false, false, "", 0, ""},
      {"download", "HTTP/1.1 200 OK\r\nContent-Length: 300000\r\n\r\n" + body, true, false, "", 0, body},
      {"resumed download",
       "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1000-299999/300000\r\nContent-Length: 299000\r\n\r\n" +
           body.substr(1000),
       true, true, body.substr(0, 1000), 0, body},
      {"chunked download",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n" + body.substr(0, 16) + "\r\n0\r\n\r\n", true,
       false, "", 0, body.substr(0, 16)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer origin(Script().Send(c.reply).Hold());
    TransferRequest request = Prepare(origin, "/a/b");
    request.saveFileName = "p.bin";
    plat::RemoveFile(folder_ + "p.bin");
    if (c.resume) {
      ASSERT_TRUE(plat::WriteWholeFile(folder_ + "p.bin", c.old));
    }
    // In the resumed row the old file holds bytes 0 to 999, so the offset is 1000 and the 299000
    // bytes of the reply complete the 300000.
    request.resumeOffset = c.resume ? static_cast<std::int64_t>(c.old.size()) : 0;
    request.into = c.toFile ? TransferInto::kFile : TransferInto::kMemory;
    const TransferReply reply = HttpTransfer(request);
    EXPECT_EQ(reply.result, c.result);
    EXPECT_EQ(reply.host, "127.0.0.1");
    EXPECT_EQ(reply.port, proxyPort_);
    if (c.toFile) {
      // The chunked row's size line "10" is hexadecimal, so 16 bytes are wanted and none of the
      // chunk framing may reach the file.
      EXPECT_EQ(FileText("p.bin"), c.want);
    } else {
      EXPECT_EQ(reply.Body(), c.want);
    }
    // The code follows the nine characters of "HTTP/1.1 ", so "HTTP/1.1 206 Partial Content" gives
    // 206.
    EXPECT_EQ(reply.statusCode, std::atoi(c.reply.substr(9, 3).c_str()));
    ASSERT_TRUE(origin.Finished());
    // The proxy asked the origin for the path in origin form.
    EXPECT_TRUE(text::StartsWith(origin.Request(), "GET /a/b HTTP/1.")) << origin.Request();
  }
}

}  // namespace
