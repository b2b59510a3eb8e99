// A request made through the engine with the host's proxy settings reaches a loopback origin
// through a real HTTP proxy. run.sh starts both and gives their ports in the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "hostenv/proxy.h"
#include "http/tcp.h"
#include "http/transfer.h"
#include "core/globals.h"
#include "support/text.h"
#include "tests/support/scratch_dir.h"

namespace {

std::vector<std::string> g_log;
std::int32_t QOR_API CaptureLog(const char* text) {
  g_log.push_back(text);
  return 0;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

TEST(ProxyRoute, RequestReachesTheOriginThroughTheHostsProxy) {
  const std::string proxyPort = Env("QOR_PROXY_PORT"), originPort = Env("QOR_ORIGIN_PORT");
  ASSERT_FALSE(proxyPort.empty() || originPort.empty()) << "run through tests/proxyroute/run.sh";
  const std::string dir = scratch::FreshDir("route");
  const std::string listPath = dir + "proxies.txt";
  scratch::Put(listPath, "2\r\n127.0.0.1:1\r\n127.0.0.1:" + proxyPort + "\r\n");
  struct {
    const char* name;
    std::string settings;
  } ways[] = {
      {"fixed proxy",
       "[Proxy]\r\nUseHTTPProxy=1\r\nRotateProxy=0\r\n[HTTPProxy]\r\nAddress=127.0.0.1\r\nPort=" + proxyPort + "\r\n"},
      {"proxy list",
       "[Proxy]\r\nUseHTTPProxy=1\r\nRotateProxy=1\r\n[HTTPProxy]\r\nProxyList=\"" + listPath + "\"\r\n"},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.name);
    scratch::Put(dir + "Fetchwell.ini", way.settings);
    SetGlobalsAtLoad();
    g.HostDir = dir;
    g.HostProgramName = "Fetchwell";
    g.AddLog = &CaptureLog;
    g.TransferTimeout = 10;
    g_log.clear();
    ASSERT_TRUE(NetworkStartup());
    ASSERT_TRUE(LoadProxySettings());
    EXPECT_EQ(g.ProxyHost + ":" + text::Decimal(g.ProxyPort), "127.0.0.1:" + proxyPort);

    g.ServerHost = "127.0.0.1";
    g.ServerPort = static_cast<std::int32_t>(text::LeadingNumber(originPort));
    g.RequestText = "GET /via HTTP/1.1\r\nHost: 127.0.0.1:" + originPort + "\r\nConnection: close\r\n\r\n";
    EXPECT_EQ(HttpTransfer(TransferInto::kMemory), kTransferFinished) << testing::PrintToString(g_log);
    EXPECT_EQ(g.StatusCode, 200);
    std::string body = ResponseBodyText();
    ReleaseResponseBody();
    // The origin names the proxy that brought the request; a direct request has no Via.
    EXPECT_TRUE(text::StartsWith(body, "via=1.1 qorproxy (tinyproxy/")) << body;
    EXPECT_EQ(body.substr(body.size() < 2 ? 0 : body.size() - 2), ")\n") << body;
  }
  NetworkShutdown();
}

}  // namespace
