// The transfer engine against scripted loopback servers: replies cut into blocks, pauses,
// closes and resets, stops and time-outs, disk and memory failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "http/download_file.h"
#include "http/tcp.h"
#include "http/transfer.h"
#include "platform/files.h"
#include "platform/net.h"
#include "platform/testing.h"
#include "platform/system.h"
#include "platform/threads.h"
#include "core/globals.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/scripted_server.h"

using testsupport::BlocksBeyond;
using testsupport::EngineTest;
using testsupport::host;
using testsupport::Pattern;
using testsupport::Script;
using testsupport::ScriptedServer;

namespace {

// How a scripted reply ends after its bytes.
enum class End { kClose, kHold, kReset };

Script Reply(const std::string& bytes, const std::vector<std::size_t>& cuts, End end) {
  Script s;
  s.SendCut(bytes, cuts);
  if (end == End::kHold) s.Hold();
  if (end == End::kReset) s.Pause(40).Reset();
  return s;
}

using Memory = EngineTest;

TEST_F(Memory, RepliesIntoMemory) {
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  struct Case {
    const char* name;
    std::string reply;
    std::vector<std::size_t> cuts;
    End end;
    const char* method;
    std::int32_t result;
    std::string header;
    std::string body;
    std::int64_t contentLength;
    std::int16_t statusCode;  // 0 = no header was complete: no status line either
  } cases[] = {
      {"header never ends", ok + "X: y", {}, End::kClose, "GET", 0, ok + "X: y", "", -1, 0},
      {"zero byte cuts the header block", ok + std::string("X: a\0b\r\n\r\nbody", 14), {}, End::kClose, "GET", 0,
       ok + "X: a", "", -1, 0},
      {"body bytes in the header block", ok + "Content-Length: 5\r\n\r\nhello", {}, End::kHold, "GET", 0,
       ok + "Content-Length: 5\r", "hello", 5, 200},
      {"zero bytes in the body stay", ok + "\r\n" + std::string("a\0b\0", 4), {}, End::kClose, "GET", 0,
       "HTTP/1.1 200 OK\r", std::string("a\0b\0", 4), -1, 200},
      {"302 with Location", "HTTP/1.1 302 Found\r\nLocation: http://h/next\r\nContent-Length: 0\r\n\r\n", {},
       End::kHold, "GET", 0, "HTTP/1.1 302 Found\r\nLocation: http://h/next\r\nContent-Length: 0\r", "", 0, 302},
      {"1000 declared, 999 sent", ok + "Content-Length: 1000\r\n\r\n" + Pattern(999), {}, End::kClose, "GET", 9,
       ok + "Content-Length: 1000\r", Pattern(999), 1000, 200},
      {"1000 declared and sent, connection kept", ok + "Content-Length: 1000\r\n\r\n" + Pattern(1000), {40},
       End::kHold, "GET", 0, ok + "Content-Length: 1000\r", Pattern(1000), 1000, 200},
      {"bytes past the declared length are not body", ok + "Content-Length: 4\r\n\r\nabcdEXTRA", {}, End::kClose,
       "GET", 0, ok + "Content-Length: 4\r", "abcd", 4, 200},
      {"no length: up to the close", ok + "Server: x\r\n\r\n" + Pattern(3000), {100, 2000}, End::kClose, "GET", 0,
       ok + "Server: x\r", Pattern(3000), -1, 200},
      {"HEAD ends with its header", ok + "Content-Length: 1000\r\n\r\n", {}, End::kHold, "HEAD", 0,
       ok + "Content-Length: 1000\r", "", -1, 200},
      {"HEAD never gives 9", ok + "Content-Length: 1000\r\n\r\n", {}, End::kClose, "head", 0,
       ok + "Content-Length: 1000\r", "", -1, 200},
      {"204 ends with its header", "HTTP/1.1 204 No Content\r\nX: y\r\n\r\n", {}, End::kHold, "GET", 0,
       "HTTP/1.1 204 No Content\r\nX: y\r", "", -1, 204},
      {"304 ends with its header", "HTTP/1.1 304 Not Modified\r\nContent-Length: 50\r\n\r\n", {}, End::kHold, "GET",
       0, "HTTP/1.1 304 Not Modified\r\nContent-Length: 50\r", "", 50, 304},
      {"interim replies are skipped",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </s>\r\n\r\n" + ok +
           "Content-Length: 2\r\n\r\nhi",
       {10, 27}, End::kHold, "GET", 0, ok + "Content-Length: 2\r", "hi", 2, 200},
      {"only an interim reply, then the close", "HTTP/1.1 100 Continue\r\n\r\n", {}, End::kClose, "GET", 0, "", "",
       -1, 0},
      {"length line in another case ends the body, connection kept", ok + "content-LENGTH: 5\r\n\r\nhelloEXTRA",
       {}, End::kHold, "GET", 0, ok + "content-LENGTH: 5\r", "hello", -1, 200},
      {"length line in another case, body cut short", ok + "CONTENT-LENGTH: 50\r\n\r\nhello", {}, End::kClose,
       "GET", 9, ok + "CONTENT-LENGTH: 50\r", "hello", -1, 200},
      {"status line of a one-line header", "HTTP/1.0 200 OK\r\n\r\nabc", {}, End::kClose, "GET", 0,
       "HTTP/1.0 200 OK\r", "abc", -1, 200},
      {"status without a space: its first three characters", "404\r\nX: y\r\n\r\n", {}, End::kClose, "GET", 0,
       "404\r\nX: y\r", "", -1, 404},
      {"chunked", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;ext=1\r\n world\r\n0\r\n\r\n", {},
       End::kHold, "GET", 0, ok + "Transfer-Encoding: chunked\r", "hello world", -1, 200},
      {"chunked, cut inside size, data and line ends",
       ok + "transfer-encoding: Chunked\r\nContent-Length: 3\r\n\r\n1A\r\n" + Pattern(26) + "\r\n0\r\n\r\n",
       {60, 65, 67, 70, 97, 99}, End::kHold, "GET", 0, ok + "transfer-encoding: Chunked\r\nContent-Length: 3\r",
       Pattern(26), 3, 200},
      {"chunked, closed before the last chunk", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", {},
       End::kClose, "GET", 9, ok + "Transfer-Encoding: chunked\r", "hello", -1, 200},
      {"chunked, bad size line", ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\nzz\r\n", {}, End::kHold,
       "GET", 9, ok + "Transfer-Encoding: chunked\r", "hello", -1, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(Reply(c.reply, c.cuts, c.end));
    const TransferRequest request = To(server, Get("/page", c.method));
    const TransferReply reply = HttpTransfer(request);
    EXPECT_EQ(reply.result, c.result);
    EXPECT_EQ(reply.header, c.header);
    EXPECT_EQ(reply.Body(), c.body);
    EXPECT_EQ(reply.contentLength, c.contentLength);
    EXPECT_EQ(reply.statusCode, c.statusCode);
    if (c.statusCode == 0) {
      EXPECT_EQ(reply.statusLine, "");
    }
    EXPECT_TRUE(reply.body);  // results 0 and 9 leave the block to the caller
    EXPECT_EQ(reply.connection, 0u);
    EXPECT_EQ(BlocksBeyond(reply), 0);
    ASSERT_TRUE(server.Finished());
    // A reply that is complete ends the transfer while the server still holds the connection.
    if (c.end == End::kHold) {
      EXPECT_TRUE(server.ClientClosed());
    }
    EXPECT_EQ(server.Request(), request.text);
  }
}

TEST_F(Memory, HeaderEndSplitBetweenBlocksIsFound) {
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nxyz";
  const std::size_t cr = reply.find("\r\n\r\n");
  for (std::size_t cut = cr + 1; cut <= cr + 3; ++cut) {
    SCOPED_TRACE(cut);
    ScriptedServer server(Reply(reply, {cut}, End::kHold));
    const TransferReply got = HttpTransfer(To(server, Get("/")));
    EXPECT_EQ(got.result, 0);
    EXPECT_EQ(got.header, reply.substr(0, cr + 1));
    EXPECT_EQ(got.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(got.Body(), "xyz");
  }
}

TEST_F(Memory, HeaderGrowingPast256KiBEnds) {
  std::string endless = "HTTP/1.1 200 OK\r\n";
  while (endless.size() < 300000) endless += "X-Pad: " + std::string(100, 'p') + "\r\n";
  ScriptedServer server(Script().Send(endless).Hold());
  const TransferReply reply = HttpTransfer(To(server, Get("/")));
  EXPECT_EQ(reply.result, kTransferIncomplete);
  EXPECT_GT(reply.header.size(), 262144u);
  EXPECT_LE(reply.header.size(), 262144u + 16384u);
  ASSERT_TRUE(server.Finished());
  EXPECT_TRUE(server.ClientClosed());
}

TEST_F(Memory, BodyLimitIs262144Bytes) {
  struct Case {
    std::size_t size;
    bool declared;
    std::int32_t result;
  } cases[] = {{262144, false, 0}, {262145, false, 5}, {262144, true, 0}, {262145, true, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + (c.declared ? " declared" : ""));
    std::string reply = "HTTP/1.1 200 OK\r\n";
    if (c.declared) reply += "Content-Length: " + std::to_string(c.size) + "\r\n";
    reply += "\r\n" + Pattern(c.size);
    ScriptedServer server(Script().Send(reply).Close());
    const TransferReply got = HttpTransfer(To(server, Get("/big")));
    EXPECT_EQ(got.result, c.result);
    if (c.result == 0) {
      EXPECT_EQ(got.Body(), Pattern(c.size));
    } else {
      EXPECT_FALSE(got.body);
    }
    EXPECT_EQ(got.connection, 0u);
    EXPECT_EQ(BlocksBeyond(got), 0);
  }
}

TEST_F(Memory, ResetAndRefusedConnection) {
  {
    ScriptedServer server(Reply("HTTP/1.1 200 OK\r\n\r\npartial", {}, End::kReset));
    const TransferReply reply = HttpTransfer(To(server, Get("/")));
    EXPECT_EQ(reply.result, kTransferDisconnected);
    EXPECT_FALSE(reply.body);
    EXPECT_EQ(reply.connection, 0u);
  }
  int port = 0;
  plat::SocketClose(plat::ListenLoopback(&port, 1));
  int before = plat::OpenSocketCount();
  TransferRequest request;
  request.host = "127.0.0.1";
  request.port = port;
  request.text = Get("/");
  request.receiveSize = 16384;
  const TransferReply refused = HttpTransfer(request);
  EXPECT_EQ(refused.result, kTransferCantConnect);
  EXPECT_FALSE(refused.requestSent);
  EXPECT_FALSE(refused.body);
  EXPECT_EQ(Block::Alive(), 0);
  EXPECT_EQ(plat::OpenSocketCount(), before);
  // No connection to send on.
  request.use = ConnectionUse::kReusedClosed;
  request.connection = 0;
  EXPECT_EQ(HttpTransfer(request).result, kTransferCantConnect);
}

TEST_F(Memory, ConnectionKeptOpenForTheNextRequest) {
  const std::string first = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst";
  const std::string second = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecond";
  ScriptedServer server(Script().Send(first).ReadRequest().Send(second).Hold());
  const std::string one = Get("/one"), two = Get("/two");
  TransferRequest request = To(server, one);
  request.use = ConnectionUse::kFreshKept;
  const TransferReply kept = HttpTransfer(request);
  ASSERT_EQ(kept.result, 0);
  EXPECT_EQ(kept.Body(), "first");
  EXPECT_NE(kept.connection, 0u);  // the reply ended normally and the connection was kept
  request.text = two;
  request.use = ConnectionUse::kReusedClosed;
  request.connection = kept.connection;
  const TransferReply last = HttpTransfer(request);
  ASSERT_EQ(last.result, 0);
  EXPECT_EQ(last.Body(), "second");
  EXPECT_EQ(last.connection, 0u);
  ASSERT_TRUE(server.Finished());
  EXPECT_TRUE(server.ClientClosed());
  EXPECT_EQ(server.Request(), one + two);
}

TEST_F(Memory, KeptConnectionEndsWhereTheReplySaysSo) {
  // Length and connection lines in other cases: the first reply ends at its length, the
  // second tells that the server closes, so the connection is not kept for a third.
  const std::string first = "HTTP/1.1 200 OK\r\ncontent-length: 5\r\n\r\nfirst";
  const std::string second = "HTTP/1.1 200 OK\r\nCONTENT-LENGTH: 6\r\nconnection: Close\r\n\r\nsecond";
  ScriptedServer server(Script().Send(first).ReadRequest().Send(second).Hold());
  TransferRequest request = To(server, Get("/one"));
  request.use = ConnectionUse::kFreshKept;
  const TransferReply kept = HttpTransfer(request);
  ASSERT_EQ(kept.result, 0);
  EXPECT_EQ(kept.Body(), "first");
  EXPECT_NE(kept.connection, 0u);
  request.text = Get("/two");
  request.use = ConnectionUse::kReusedKept;
  request.connection = kept.connection;
  const TransferReply last = HttpTransfer(request);
  ASSERT_EQ(last.result, 0);
  EXPECT_EQ(last.Body(), "second");
  EXPECT_EQ(last.connection, 0u);
  ASSERT_TRUE(server.Finished());
  EXPECT_TRUE(server.ClientClosed());
}

TEST_F(Memory, NewConnectionClosesOneThatWasKept) {
  ScriptedServer kept(Script().Send("HTTP/1.1 204 No Content\r\n\r\n").Hold());
  TransferRequest request = To(kept, Get("/"));
  request.use = ConnectionUse::kFreshKept;
  const TransferReply first = HttpTransfer(request);
  ASSERT_EQ(first.result, 0);
  ASSERT_NE(first.connection, 0u);
  ScriptedServer next(Script().Send("HTTP/1.1 204 No Content\r\n\r\n"));
  request = To(next, Get("/"));
  request.connection = first.connection;  // a fresh connection: the kept one is closed first
  ASSERT_EQ(HttpTransfer(request).result, 0);
  ASSERT_TRUE(kept.Finished());
  EXPECT_TRUE(kept.ClientClosed());
}

TEST_F(Memory, StatusTextsOfTheTransfer) {
  ScriptedServer server(Script().Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
  ASSERT_EQ(HttpTransfer(To(server, Get("/"))).result, 0);
  ASSERT_GE(host.statuses.size(), 2u);
  EXPECT_EQ(host.statuses[0], "Connecting to 127.0.0.1...");
  EXPECT_EQ(host.statuses[1], "Connected, waiting for reply...");
  EXPECT_TRUE(host.logs.empty());  // a memory transfer without trouble logs nothing
}

TEST(TransferText, ResultTexts) {
  const char* texts[] = {"Finished.",         "Can't connect to server.", "Timeout.",
                         "Disconnected from the server.", "Out of memory.", "HTML page too big.",
                         "Aborted by user.",  "HTTP/1.1 404 Not Found",   "File operation error.",
                         "HTTP transfer error."};
  for (std::int32_t i = 0; i < 10; ++i) EXPECT_EQ(TransferResultText(i, "HTTP/1.1 404 Not Found"), texts[i]) << i;
}

// ---------------------------------------------------------------------------------------------
// Proxy form.

TEST(ProxyRewrite, AbsoluteTargetAndProxyConnection) {
  struct Case {
    std::string request;
    std::string host;
    std::int32_t port;
    std::string want;
  } cases[] = {
      {"GET /a/b HTTP/1.1\r\nHost: dl7.haulbay.example\r\n\r\n", "dl7.haulbay.example", 8080,
       "GET http://dl7.haulbay.example:8080/a/b HTTP/1.1\r\nHost: dl7.haulbay.example\r\n"
       "Proxy-Connection: Close\r\n\r\n"},
      {"POST /f HTTP/1.1\r\nConnection: keep-alive\r\n\r\nx=1", "haulbay.example", 80,
       "POST http://haulbay.example/f HTTP/1.1\r\nProxy-Connection: keep-alive\r\n\r\nx=1"},
      {"GET /only\r\n\r\n", "h", 80, "GET http://h/only\r\nProxy-Connection: Close\r\n\r\n"},
  };
  for (const Case& c : cases) {
    TransferRequest request;
    request.proxyHost = "proxy.lan";
    request.proxyPort = 3128;
    request.text = c.request;
    request.host = c.host;
    request.port = c.port;
    const ProxiedRequest proxied = RewriteForProxy(request);
    EXPECT_EQ(proxied.text, c.want);
    EXPECT_EQ(proxied.host, "proxy.lan");
    EXPECT_EQ(proxied.port, 3128);
  }
}

TEST_F(Memory, ThroughAProxyTheRequestGoesToTheProxy) {
  ScriptedServer proxy(Script().Send("HTTP/1.0 200 OK\r\n\r\nvia proxy"));
  TransferRequest request = To(proxy, "GET /a/b HTTP/1.1\r\nHost: dl7.haulbay.example\r\n\r\n");
  request.proxyHost = "127.0.0.1";
  request.proxyPort = proxy.Port();
  request.host = "dl7.haulbay.example";
  request.port = 8080;
  g.DebugMode = 1;
  const TransferReply reply = HttpTransfer(request);
  ASSERT_EQ(reply.result, 0);
  EXPECT_EQ(reply.Body(), "via proxy");
  EXPECT_EQ(reply.host, "127.0.0.1");
  EXPECT_EQ(reply.port, proxy.Port());
  const std::string sent =
      "GET http://dl7.haulbay.example:8080/a/b HTTP/1.1\r\nHost: dl7.haulbay.example\r\nProxy-Connection: Close\r\n\r\n";
  EXPECT_EQ(proxy.Request(), sent);
  EXPECT_EQ(host.statuses.at(0), "Connecting to 127.0.0.1...");
  EXPECT_EQ(host.logs, std::vector<std::string>{sent});
}

// ---------------------------------------------------------------------------------------------
// Downloads into a file.

class File : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    saveFolder_ = folder_;
    saveFileName_ = "f.bin";
  }
  void Put(const std::string& name, const std::string& content) {
    ASSERT_TRUE(plat::WriteWholeFile(folder_ + name, content));
  }
  // A download into saveFolder_ + saveFileName_, as a link asks for it: with resume_, for the rest
  // of the file there. The folder and name the engine settled become the next download's, as the
  // walk keeps them for the link.
  std::int32_t Download(Script script, const char* method = "GET") {
    ScriptedServer server(std::move(script));
    TransferRequest request = To(server, Get("/file", method));
    request.into = TransferInto::kFile;
    request.timeout = timeout_;
    request.saveFolder = saveFolder_;
    request.saveFileName = saveFileName_;
    if (resume_) request.resumeOffset = std::max<std::int64_t>(1, plat::PathFileSize(saveFolder_ + saveFileName_));
    reply_ = HttpTransfer(request);
    EXPECT_EQ(OpenDownloadFiles(), 0);
    EXPECT_FALSE(reply_.body);
    EXPECT_EQ(Block::Alive(), 0);
    EXPECT_EQ(reply_.connection, 0u);
    EXPECT_TRUE(server.Finished());
    saveFolder_ = reply_.saveFolder;
    saveFileName_ = reply_.saveFileName;
    return reply_.result;
  }
  std::string saveFolder_;
  std::string saveFileName_;
  bool resume_ = false;
  std::int32_t timeout_ = 30;
  TransferReply reply_;
};

std::string Ok(const std::string& body, const std::string& extra = "") {
  return "HTTP/1.1 200 OK\r\n" + extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

TEST_F(File, FreshAndResumedDownloads) {
  const std::string body = Pattern(1000, 3);
  struct Case {
    const char* name;
    std::string old;  // content before, "-" = no file
    bool resume;
    std::string reply;
    std::string want;
    std::int64_t fullSize;
    bool resumeAfter;
    std::vector<std::string> logs;
  } cases[] = {
      {"fresh", "-", false, Ok(body), body, 1000, 0, {}},
      {"fresh over a longer old file", Pattern(5000, 9), false, Ok(body), body, 1000, 0, {}},
      {"resume accepted",
       body.substr(0, 500),
       true,
       "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 500-999/1000\r\nContent-Length: 500\r\n\r\n" +
           body.substr(500),
       body,
       1000,
       1,
       {"Докачиваю с позиции 500"}},
      {"resume accepted, no range line",
       body.substr(0, 500),
       true,
       "HTTP/1.1 206 Partial Content\r\nContent-Length: 500\r\n\r\n" + body.substr(500),
       body,
       1000,
       1,
       {"Докачиваю с позиции 500"}},
      {"resume refused over a longer file", Pattern(5000, 9), true, Ok(body), body, 1000, 0,
       {"! Сервер отверг запрос на докачку."}},
      {"chunked", "-", false,
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3e8\r\n" + body + "\r\n0\r\n\r\n", body, -1, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::RemoveFile(folder_ + "f.bin");
    if (c.old != "-") Put("f.bin", c.old);
    host.logs.clear();
    resume_ = c.resume;
    EXPECT_EQ(Download(Script().Send(c.reply).Hold()), 0);
    EXPECT_EQ(FileText("f.bin"), c.want);
    EXPECT_EQ(reply_.fullSize, c.fullSize);
    EXPECT_EQ(reply_.resumed, c.resumeAfter);
    EXPECT_EQ(host.logs, c.logs);
  }
}

TEST_F(File, ManyBatches) {
  const std::string body = Pattern(3 * 262144 + 12345, 1);
  EXPECT_EQ(Download(Script().Send(Ok(body)).Close()), 0);
  EXPECT_EQ(FileText("f.bin"), body);
}

TEST_F(File, RepliesThatWriteNoFile) {
  struct Case {
    const char* name;
    std::string reply;
    std::int32_t result;
    std::string text;
  } cases[] = {
      {"404", "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nno!", 7, "HTTP/1.1 404 Not Found"},
      {"302", "HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n", 7, "HTTP/1.1 302 Found"},
      {"ends before the header", "HTTP/1.1 200 OK\r\nContent-Len", 9, "HTTP transfer error."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Download(Script().Send(c.reply).Close()), c.result);
    EXPECT_EQ(TransferResultText(c.result, reply_.statusLine), c.text);
    EXPECT_EQ(plat::PathFileSize(folder_ + "f.bin"), -1);
  }
}

TEST_F(File, NameFromTheReplyStaysInTheSaveFolder) {
  struct Case {
    std::string disposition;
    std::string name;
  } cases[] = {
      {"Content-Disposition: attachment; filename=\"report.pdf\"\r\n", "report.pdf"},
      {"Content-Disposition: attachment; filename=..\\..\\evil.cmd\r\n", ".._.._evil.cmd"},
      {"Content-Disposition: attachment; filename=\"/etc/x:y?.txt\"\r\n", "_etc_x_y_.txt"},
      {"Content-Disposition: attachment; filename=\"..\"\r\n", "_"},
      {"Content-Disposition: attachment; filename=NUL.txt\r\n", "_NUL.txt"},
      {"", "index.html"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    saveFileName_.clear();
    EXPECT_EQ(Download(Script().Send(Ok("data", c.disposition)).Close()), 0);
    EXPECT_EQ(reply_.saveFileName, c.name);
    EXPECT_EQ(FileText(c.name), "data");
  }
}

TEST_F(File, MissingFoldersAndFilesThatCannotBeOpened) {
  // One missing level is created.
  saveFolder_ = folder_ + "new\\";
  EXPECT_EQ(Download(Script().Send(Ok("abc")).Close()), 0);
  EXPECT_EQ(FileText("new/f.bin"), "abc");
  EXPECT_EQ(host.logs, std::vector<std::string>{
                           "! Каталог назначения ссылки не существует, будет предпринята попытка создать его."});
  // Two missing levels cannot be: the file goes to the host folder.
  host.logs.clear();
  saveFolder_ = folder_ + "a/b/";
  saveFileName_ = "g.bin";
  EXPECT_EQ(Download(Script().Send(Ok("abc")).Close()), 0);
  EXPECT_EQ(reply_.saveFolder, folder_);
  EXPECT_EQ(FileText("g.bin"), "abc");
  EXPECT_EQ(host.logs, (std::vector<std::string>{
                           "! Каталог назначения ссылки не существует, будет предпринята попытка создать его.",
                           "! Ошибка создания каталога. Ссылка будет скачана в каталог FWL."}));
  // A name that is a folder cannot be opened for writing.
  host.logs.clear();
  ASSERT_TRUE(plat::MakeFolder(folder_ + "taken"));
  saveFileName_ = "taken";
  EXPECT_EQ(Download(Script().Send(Ok("abc")).Hold()), kTransferFileError);
  EXPECT_EQ(host.logs, std::vector<std::string>{"! ERROR! Can't open file " + folder_ + "taken for write!"});
}

TEST_F(File, DebugModeLogsTheReplyHeader) {
  g.DebugMode = 1;
  EXPECT_EQ(Download(Script().Send(Ok("abc")).Close()), 0);
  EXPECT_EQ(host.logs, std::vector<std::string>{"HTTP/1.1 200 OK\r\nContent-Length: 3\r"});
}

// From the write with this number on (counting from 1), only half of each write gets out.
int g_writes = 0;
int g_failFrom = 0;
long g_written = 0;
long ShortWrite(plat::FileHandle f, const void* buf, long n) {
  if (++g_writes >= g_failFrom) n /= 2;
  plat::SetFileWriteHook(nullptr);
  long put = plat::FileWrite(f, buf, n);
  plat::SetFileWriteHook(&ShortWrite);
  g_written += put;
  return put;
}

TEST_F(File, ShortWritesFailTheDownload) {
  const std::string body = Pattern(2 * 262144 + 100, 5);
  // Two batches go out while the body arrives, the last part when it is complete.
  for (int failFrom : {1, 2, 3}) {
    SCOPED_TRACE(failFrom);
    host.logs.clear();
    g_writes = 0;
    g_written = 0;
    g_failFrom = failFrom;
    plat::SetFileWriteHook(&ShortWrite);
    EXPECT_EQ(Download(Script().Send(Ok(body)).Hold()), kTransferFileError);
    plat::SetFileWriteHook(nullptr);
    EXPECT_EQ(host.logs, std::vector<std::string>{"! WARNING! Can't save all buffer to disk! No free space?"});
    EXPECT_EQ(g_writes, failFrom);  // nothing is written after the short write
    EXPECT_GT(g_written, 0);
    EXPECT_EQ(FileText("f.bin"), body.substr(0, static_cast<std::size_t>(g_written)));
  }
}

TEST_F(File, ResetWritesWhatArrived) {
  const std::string part = Pattern(5000, 2);
  EXPECT_EQ(Download(Script().Send("HTTP/1.1 200 OK\r\nContent-Length: 9000\r\n\r\n" + part).Pause(60).Reset()),
            kTransferDisconnected);
  EXPECT_EQ(FileText("f.bin"), part);
}

// A refused resume writes from the start of the file over the old content. What the user had
// stays until new bytes replace it: equal bytes leave the old file as it was, the first
// differing byte cuts the old tail off, and only a complete body cuts the file to its length.
TEST_F(File, RefusedResumeKeepsOldBytesUntilReplaced) {
  const std::string file = Pattern(6000, 3);
  const std::string other = Pattern(6000, 8);
  const std::string refused = "! Сервер отверг запрос на докачку.";
  struct Case {
    const char* name;
    Script script;
    std::int32_t result;
    std::string want;
  } cases[] = {
      {"same content, reset after part of it",
       Script().Send("HTTP/1.1 200 OK\r\nContent-Length: 6000\r\n\r\n" + file.substr(0, 2000)).Pause(60).Reset(),
       kTransferDisconnected, file},
      {"empty body without a length", Script().Send("HTTP/1.1 200 OK\r\n\r\n").Close(), kTransferIncomplete, file},
      {"same content, shorter body without a length",
       Script().Send("HTTP/1.1 200 OK\r\n\r\n" + file.substr(0, 4000)).Close(), kTransferIncomplete, file},
      {"same content, shorter body with its length", Script().Send(Ok(file.substr(0, 4000))).Hold(), 0,
       file.substr(0, 4000)},
      {"same content, shorter chunked body",
       Script().Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfa0\r\n" + file.substr(0, 4000) +
                     "\r\n0\r\n\r\n").Hold(),
       0, file.substr(0, 4000)},
      {"empty body with its length 0", Script().Send(Ok("")).Hold(), 0, ""},
      {"other content, reset after part of it",
       Script().Send("HTTP/1.1 200 OK\r\nContent-Length: 6000\r\n\r\n" + other.substr(0, 2000)).Pause(60).Reset(),
       kTransferDisconnected, other.substr(0, 2000)},
      {"other content, differing only after the first bytes",
       Script().Send("HTTP/1.1 200 OK\r\n\r\n" + file.substr(0, 1000) + other.substr(0, 1000)).Close(), 0,
       file.substr(0, 1000) + other.substr(0, 1000)},
      {"longer content", Script().Send(Ok(file + other)).Close(), 0, file + other},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put("f.bin", file);
    host.logs.clear();
    resume_ = true;
    EXPECT_EQ(Download(std::move(c.script)), c.result);
    EXPECT_EQ(FileText("f.bin"), c.want);
    EXPECT_EQ(host.logs, std::vector<std::string>{refused});
  }
}

// A part that does not start where the partial file ends would make a file of two halves.
TEST_F(File, PartThatStartsElsewhereIsRefused) {
  const std::string body = Pattern(20000, 6);
  const std::string partial = body.substr(0, 500);
  struct Case {
    const char* name;
    bool resume;
    std::string range;
    std::string logAt;
  } cases[] = {
      {"whole file sent for a resume", true, "bytes 0-19999/20000", "500"},
      {"part further on", true, "bytes 600-19999/20000", "500"},
      {"no first byte", true, "bytes */20000", "500"},
      {"part of a fresh download", false, "bytes 500-19999/20000", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::RemoveFile(folder_ + "f.bin");
    if (c.resume) Put("f.bin", partial);
    host.logs.clear();
    resume_ = c.resume;
    EXPECT_EQ(Download(Script()
                           .Send("HTTP/1.1 206 Partial Content\r\ncontent-range: " + c.range +
                                 "\r\nContent-Length: 19500\r\n\r\n" + body.substr(500))
                           .Hold()),
              kTransferIncomplete);
    EXPECT_EQ(host.logs, std::vector<std::string>{"! Сервер прислал часть файла не с позиции " + c.logAt +
                                                  ": Content-Range: " + c.range});
    if (c.resume) {
      EXPECT_EQ(FileText("f.bin"), partial);
    } else {
      EXPECT_EQ(plat::PathFileSize(folder_ + "f.bin"), -1);
    }
  }
  // The range line in another case still frames the resume and names the full size.
  Put("f.bin", partial);
  host.logs.clear();
  resume_ = true;
  EXPECT_EQ(Download(Script()
                         .Send("HTTP/1.1 206 Partial Content\r\nCONTENT-RANGE: bytes 500-19999/20000\r\n"
                               "content-length: 19500\r\n\r\n" + body.substr(500))
                         .Hold()),
            0);
  EXPECT_EQ(FileText("f.bin"), body);
  EXPECT_EQ(reply_.fullSize, 20000);
  EXPECT_EQ(host.logs, std::vector<std::string>{"Докачиваю с позиции 500"});
}

// A name the server chose never writes into a file the user already has.
TEST_F(File, NameFromTheReplyNeverOverwrites) {
  const std::string disposition = "Content-Disposition: attachment; filename=\"report.pdf\"\r\n";
  Put("report.pdf", "mine");
  Put("README", "mine too");
  struct Case {
    std::string disposition;
    std::string name;
    std::string taken;
  } cases[] = {
      {disposition, "report (1).pdf", "report.pdf"},
      {disposition, "report (2).pdf", "report.pdf"},
      {"Content-Disposition: attachment; filename=README\r\n", "README (1)", "README"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.logs.clear();
    saveFileName_.clear();
    EXPECT_EQ(Download(Script().Send(Ok("new", c.disposition)).Close()), 0);
    EXPECT_EQ(reply_.saveFileName, c.name);
    EXPECT_EQ(FileText(c.name), "new");
    EXPECT_EQ(host.logs, std::vector<std::string>{"! Файл " + folder_ + c.taken +
                                                  " уже есть, ссылка будет сохранена как " + c.name + "."});
  }
  EXPECT_EQ(FileText("report.pdf"), "mine");
  EXPECT_EQ(FileText("README"), "mine too");
  // A folder of that name is passed over the same way.
  ASSERT_TRUE(plat::MakeFolder(folder_ + "index.html"));
  saveFileName_.clear();
  EXPECT_EQ(Download(Script().Send(Ok("page")).Close()), 0);
  EXPECT_EQ(reply_.saveFileName, "index (1).html");
}

// ---------------------------------------------------------------------------------------------
// Stops, time-outs and allocation failures.

std::atomic<bool> g_lookupRelease{false};
bool SlowLookup(const char*, std::uint32_t* address) {
  std::uint64_t until = plat::MonotonicMs() + 10000;
  while (!g_lookupRelease && plat::MonotonicMs() < until) plat::SleepMs(2);
  *address = plat::ParseDottedAddress("127.0.0.1");
  return true;
}

using Stop = File;

// A status line that starts with this text has been shown: the engine is at least that far.
bool Shown(const std::string& start) {
  for (const std::string& s : host.statuses)
    if (s.compare(0, start.size(), start) == 0) return true;
  return false;
}

TEST_F(Stop, WhileConnectingTheWorkerIsLeftAndClosesWhatItGets) {
  struct Case {
    std::int32_t timeout;
    int stopAt;  // ProgStatus call that answers stop, 0 = never
    std::int32_t result;
  } cases[] = {
      {30, 3, kTransferAborted},
      {0, 0, kTransferTimeout},  // a limit of 0 polls: one poll, then the time-out
      {1, 15, kTransferAborted},  // the limit counts polls, not seconds: 1.5 s in, still waiting
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stopAt);
    Script script;
    script.NoRequest().Hold();
    ScriptedServer server(script);
    int before = plat::OpenSocketCount();
    g_lookupRelease = false;
    plat::SetNameLookupHook(&SlowLookup);
    host = testsupport::HostRecord();
    if (c.stopAt) {
      host.stopWhen = [] { return true; };
      host.stopAfter = c.stopAt;
    }
    TransferRequest request = To(server, Get("/"));
    request.timeout = c.timeout;
    request.host = "slow.test";
    const TransferReply reply = HttpTransfer(request);
    EXPECT_EQ(reply.result, c.result);
    EXPECT_EQ(host.progCalls, c.stopAt ? c.stopAt : 1);
    EXPECT_EQ(reply.connection, 0u);
    EXPECT_FALSE(reply.body);
    EXPECT_EQ(Block::Alive(), 0);
    EXPECT_EQ(host.statuses, std::vector<std::string>{"Connecting to slow.test..."});
    // The left worker connects once its lookup ends, and closes that connection itself.
    g_lookupRelease = true;
    ASSERT_TRUE(server.Finished());
    EXPECT_TRUE(server.ClientClosed());
    plat::SetNameLookupHook(nullptr);
    EXPECT_EQ(plat::OpenSocketCount(), before);
  }
}

TEST_F(Stop, AtEveryStageOfTheReply) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n";
  const std::string part = Pattern(1000, 7);
  struct Case {
    const char* name;
    std::function<bool()> when;
    int after;
    std::string written;  // what the file holds afterwards
  } cases[] = {
      // Waiting for the first data: the buffers exist, the request went out, nothing came back.
      {"waiting", [] { return Shown("Connected, waiting for reply..."); }, 2, "-"},
      // At the start of the next receive: the unwritten part is lost.
      {"before a receive", [] { return Shown("Скачиваю, 0.98kb"); }, 1, ""},
      // During a receive: the unwritten part is written first.
      {"during a receive", [] { return Shown("Скачиваю, 0.98kb"); }, 3, part},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::RemoveFile(folder_ + "f.bin");
    host.stopWhen = c.when;
    host.stopAfter = c.after;
    host.armedCalls = 0;
    host.statuses.clear();
    Script script;
    if (std::string(c.name) == "waiting")
      script.Hold();
    else
      script.Send(head + part).Hold();
    EXPECT_EQ(Download(script), kTransferAborted);
    if (c.written == "-") {
      EXPECT_EQ(plat::PathFileSize(folder_ + "f.bin"), -1);
    } else {
      EXPECT_EQ(plat::PathFileSize(folder_ + "f.bin"), static_cast<std::int64_t>(c.written.size()));
      EXPECT_EQ(FileText("f.bin"), c.written);
    }
  }
}

// A receive blocked on a server that sends nothing more: the stop ends it (on Windows by
// closing the socket under it, since a shutdown does not wake it everywhere), the pending part
// is written, no socket is left open, and the next transfer works on a fresh socket.
TEST_F(Stop, BlockedReceiveOnAStalledServer) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n";
  const std::string part = Pattern(1000, 9);
  const int before = plat::OpenSocketCount();
  host.stopWhen = [] { return Shown("Скачиваю, 0.98kb"); };  // the part has arrived
  host.stopAfter = 4;  // well into the wait of the receive that the server never answers
  host.armedCalls = 0;
  EXPECT_EQ(Download(Script().Send(head).Pause(30).Send(part).Hold()), kTransferAborted);
  EXPECT_EQ(FileText("f.bin"), part);
  EXPECT_EQ(plat::OpenSocketCount(), before);

  host = testsupport::HostRecord();
  const std::string body = Pattern(3000, 2);
  EXPECT_EQ(Download(Script().Send("HTTP/1.1 200 OK\r\nContent-Length: 3000\r\n\r\n" + body).Close()),
            kTransferFinished);
  EXPECT_EQ(FileText("f.bin"), body);
  EXPECT_EQ(plat::OpenSocketCount(), before);
}

TEST_F(Stop, TimeOuts) {
  timeout_ = 1;
  const std::string part = Pattern(700, 4);
  // No data at all after the request.
  EXPECT_EQ(Download(Script().Hold()), kTransferTimeout);
  EXPECT_EQ(plat::PathFileSize(folder_ + "f.bin"), -1);
  // A receive that takes too long: what arrived is written first.
  EXPECT_EQ(Download(Script().Send("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + part).Hold()),
            kTransferTimeout);
  EXPECT_EQ(FileText("f.bin"), part);
}

std::size_t g_failSize = 0;
bool FailSize(std::size_t n) { return n == g_failSize; }

TEST_F(Stop, BuffersThatCannotBeAllocated) {
  for (std::size_t size : {std::size_t(16384), std::size_t(262144)}) {
    SCOPED_TRACE(size);
    ScriptedServer server(Script().Send(Ok("abc")).Hold());
    g_failSize = size;
    plat::SetAllocFailHook(&FailSize);
    const TransferReply reply = HttpTransfer(To(server, Get("/")));
    EXPECT_EQ(reply.result, kTransferOutOfMemory);
    plat::SetAllocFailHook(nullptr);
    EXPECT_FALSE(reply.body);
    EXPECT_EQ(Block::Alive(), 0);
    EXPECT_EQ(reply.connection, 0u);
    ASSERT_TRUE(server.Finished());
    EXPECT_TRUE(server.ClientClosed());
  }
}

bool NoThread() { return true; }

TEST_F(Stop, NoWorkerLeavesNoBlockBehind) {
  ScriptedServer server(Script().Send(Ok("one")).ReadRequest().Send(Ok("two")).Hold());
  TransferRequest request = To(server, Get("/"));
  request.use = ConnectionUse::kFreshKept;
  const TransferReply kept = HttpTransfer(request);
  ASSERT_EQ(kept.result, 0);
  ASSERT_NE(kept.connection, 0u);
  // The kept connection needs a new worker for the next reply (the idle one is ended first),
  // and none can be made.
  EndTransferWorker();
  plat::SetWorkerStartFailHook(&NoThread);
  request.use = ConnectionUse::kReusedClosed;
  request.connection = kept.connection;
  const TransferReply reply = HttpTransfer(request);
  EXPECT_EQ(reply.result, kTransferOutOfMemory);
  plat::SetWorkerStartFailHook(nullptr);
  EXPECT_FALSE(reply.body);
  EXPECT_EQ(Block::Alive(), 1);  // the first reply's body only
  EXPECT_EQ(reply.connection, 0u);
  ASSERT_TRUE(server.Finished());
}

}  // namespace
