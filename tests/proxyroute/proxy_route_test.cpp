// A request made through the engine with the host's proxy settings reaches a loopback origin
// through a real HTTP proxy. run.sh starts both and gives their ports in the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "hostenv/host_windows.h"
#include "hostenv/proxy.h"
#include "http/tcp.h"
#include "http/transfer.h"
#include "platform/files.h"
#include "platform/testing.h"
#include "core/globals.h"
#include "support/text.h"
#include "tests/support/scratch_dir.h"

namespace {

// The host's display, as the plugin shows its transfers.
ProgressDisplay g_display;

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
    g_log.clear();
    ASSERT_TRUE(NetworkStartup());
    const ProxySetting proxy = LoadProxySettings();
    ASSERT_FALSE(proxy.host.empty());
    EXPECT_EQ(proxy.host + ":" + text::Decimal(proxy.port), "127.0.0.1:" + proxyPort);

    TransferRequest request;

    request.observer = &g_display;
    request.timeout = 10;
    request.proxyHost = proxy.host;
    request.proxyPort = proxy.port;
    request.host = "127.0.0.1";
    request.port = static_cast<std::int32_t>(text::LeadingNumber(originPort));
    request.text = "GET /via HTTP/1.1\r\nHost: 127.0.0.1:" + originPort + "\r\nConnection: close\r\n\r\n";
    const TransferReply reply = HttpTransfer(request);
    EXPECT_EQ(reply.result, kTransferFinished) << testing::PrintToString(g_log);
    EXPECT_EQ(reply.statusCode, 200);
    const std::string body = reply.BodyText();
    // The origin names the proxy that brought the request; a direct request has no Via.
    EXPECT_TRUE(text::StartsWith(body, "via=1.1 qorproxy (tinyproxy/")) << body;
    EXPECT_EQ(body.substr(body.size() < 2 ? 0 : body.size() - 2), ")\n") << body;
  }
  NetworkShutdown();
}

// What the origin serves as data.bin: the numbers from 1 on, one a line, cut at 300000 bytes.
std::string OriginData() {
  std::string d;
  for (int i = 1; d.size() < 300000; ++i) d += std::to_string(i) + "\n";
  return d.substr(0, 300000);
}

std::string FileText(const std::string& path) {
  std::string out;
  return plat::ReadWholeFile(path, out) ? out : "-";
}

// Downloads from a real origin (nginx), directly and through a real proxy (tinyproxy): the
// whole file, a resume answered 206, a resume past the end answered 416 (a file that is whole
// is done, one longer than the origin's is the server's answer; either file stays as it was),
// and two replies on one kept-alive connection.
TEST(ProxyRoute, DownloadsFromARealOrigin) {
  const std::string proxyPort = Env("QOR_PROXY_PORT"), originPort = Env("QOR_ORIGIN_PORT");
  ASSERT_FALSE(proxyPort.empty() || originPort.empty()) << "run through tests/proxyroute/run.sh";
  const std::string data = OriginData();
  const std::string dir = scratch::FreshDir("origin");
  struct Case {
    const char* name;
    bool viaProxy;
    std::string partial;  // "-": no file before
    std::int32_t result;
    std::string want;
    std::vector<std::string> logs;
  } cases[] = {
      {"whole file", false, "-", kTransferFinished, data, {}},
      {"whole file through the proxy", true, "-", kTransferFinished, data, {}},
      {"resume", false, data.substr(0, 100000), kTransferFinished, data, {"Докачиваю с позиции 100000"}},
      {"resume through the proxy", true, data.substr(0, 123457), kTransferFinished, data,
       {"Докачиваю с позиции 123457"}},
      {"resume of a file that is already whole", false, data, kTransferFinished, data,
       {"Файл " + dir + "data.bin уже скачан полностью (300000 байт), докачивать нечего."}},
      {"resume past the end of a longer file", false, data + "x", kTransferBadStatus, data + "x", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetGlobalsAtLoad();
    ASSERT_TRUE(NetworkStartup());
    g.AddLog = &CaptureLog;
    g_log.clear();
    TransferRequest request;
    request.observer = &g_display;
    request.into = TransferInto::kFile;
    request.timeout = 10;
    request.receiveSize = 16384;
    request.fallbackFolder = dir;
    request.saveFolder = dir;
    request.saveFileName = "data.bin";
    plat::RemoveFile(dir + "data.bin");
    if (c.partial != "-") scratch::Put(dir + "data.bin", c.partial);
    request.resumeOffset = c.partial != "-" ? static_cast<std::int64_t>(c.partial.size()) : 0;
    if (c.viaProxy) {
      request.proxyHost = "127.0.0.1";
      request.proxyPort = static_cast<std::int32_t>(text::LeadingNumber(proxyPort));
    }
    request.host = "127.0.0.1";
    request.port = static_cast<std::int32_t>(text::LeadingNumber(originPort));
    request.text = "GET /data.bin HTTP/1.1\r\nHost: 127.0.0.1:" + originPort + "\r\n" +
                    (c.partial != "-" ? "Range: bytes=" + std::to_string(c.partial.size()) + "-\r\n" : "") +
                    "Connection: close\r\n\r\n";
    const TransferReply reply = HttpTransfer(request);
    EXPECT_EQ(reply.result, c.result) << reply.statusLine;
    EXPECT_EQ(FileText(dir + "data.bin") == c.want, true) << FileText(dir + "data.bin").size();
    EXPECT_EQ(g_log, c.logs);
    if (c.result == kTransferBadStatus) {
      EXPECT_EQ(reply.statusCode, 416);
    } else {
      EXPECT_EQ(reply.fullSize, 300000);
    }
  }
  // Two requests on one kept-alive connection: each reply ends at its length.
  SetGlobalsAtLoad();
  ASSERT_TRUE(NetworkStartup());
  TransferRequest request;
  request.observer = &g_display;
  request.timeout = 10;
  request.receiveSize = 16384;
  request.host = "127.0.0.1";
  request.port = static_cast<std::int32_t>(text::LeadingNumber(originPort));
  request.text = "GET /small.txt HTTP/1.1\r\nHost: 127.0.0.1:" + originPort + "\r\n\r\n";
  request.use = ConnectionUse::kFreshKept;
  const TransferReply kept = HttpTransfer(request);
  ASSERT_EQ(kept.result, kTransferFinished);
  EXPECT_EQ(kept.BodyText(), "small body\n");
  EXPECT_NE(kept.connection, 0u);
  request.use = ConnectionUse::kReusedClosed;
  request.connection = kept.connection;
  const TransferReply last = HttpTransfer(request);
  ASSERT_EQ(last.result, kTransferFinished);
  EXPECT_EQ(last.BodyText(), "small body\n");
  EXPECT_EQ(last.connection, 0u);
  NetworkShutdown();
}

}  // namespace
