// The transfer engine against scripted loopback servers: replies cut into blocks, pauses,
// closes and resets, stops and time-outs, disk and memory failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "http/download_file.h"
#include "http/tcp.h"
#include "http/transfer.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/net.h"
#include "platform/testing.h"
#include "platform/system.h"
#include "platform/threads.h"
#include "core/globals.h"
#include "support/text.h"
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

// The cuts are offsets into the bytes at which the server splits its sends. kClose adds no step,
// since a script that has run out closes the connection. The pause before a reset gives the client
// time to take the bytes, because a reset can discard what has not been read yet.
Script Reply(const std::string& bytes, const std::vector<std::size_t>& cuts, End end) {
  Script s;
  s.SendCut(bytes, cuts);
  if (end == End::kHold) s.Hold();
  if (end == End::kReset) s.Pause(40).Reset();
  return s;
}

// n interim replies one after the other, as a server may send them in one packet.
std::string Interims(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "HTTP/1.1 100 Continue\r\n\r\n";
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
      {"an interim reply whose end is cut, the reply in the same block",
       "HTTP/1.1 100 Continue\r\n\r\n" + ok + "Content-Length: 2\r\n\r\nhi", {23}, End::kHold, "GET", 0,
       ok + "Content-Length: 2\r", "hi", 2, 200},
      {"ten thousand interim replies in one block", Interims(10000) + ok + "Content-Length: 2\r\n\r\nhi", {},
       End::kHold, "GET", 0, ok + "Content-Length: 2\r", "hi", 2, 200},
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
      // A page whose end cannot be told from its fields runs to the close and is kept whole.
      {"lengths that differ", ok + "Content-Length: 3\r\nContent-Length: 5\r\n\r\nhello", {}, End::kClose, "GET",
       0, ok + "Content-Length: 3\r\nContent-Length: 5\r", "hello", 3, 200},
      {"a list of lengths that differ", ok + "Content-Length: 5, 2\r\n\r\nhello!", {}, End::kClose, "GET", 0,
       ok + "Content-Length: 5, 2\r", "hello!", 5, 200},
      {"a length that is no number", ok + "Content-Length: 5x\r\n\r\nhello!", {}, End::kClose, "GET", 0,
       ok + "Content-Length: 5x\r", "hello!", 5, 200},
      {"a coding that cannot be undone", ok + "Transfer-Encoding: gzip\r\n\r\nxyz", {}, End::kClose, "GET", 0,
       ok + "Transfer-Encoding: gzip\r", "xyz", -1, 200},
      {"chunked under another coding", ok + "Transfer-Encoding: gzip, chunked\r\n\r\n3\r\nxyz\r\n0\r\n\r\n", {},
       End::kClose, "GET", 0, ok + "Transfer-Encoding: gzip, chunked\r", "3\r\nxyz\r\n0\r\n\r\n", -1, 200},
      {"identity passed over, the length ends the page",
       ok + "Transfer-Encoding: identity\r\nContent-Length: 5\r\n\r\nhelloEXTRA", {}, End::kHold, "GET", 0,
       ok + "Transfer-Encoding: identity\r\nContent-Length: 5\r", "hello", 5, 200},
      {"identity without a length, up to the close", ok + "Transfer-Encoding: identity\r\n\r\nabc", {},
       End::kClose, "GET", 0, ok + "Transfer-Encoding: identity\r", "abc", -1, 200},
      {"identity beside chunked", ok + "Transfer-Encoding: identity, chunked\r\n\r\n3\r\nxyz\r\n0\r\n\r\n", {},
       End::kHold, "GET", 0, ok + "Transfer-Encoding: identity, chunked\r", "xyz", -1, 200},
      {"a page keeps the CR LF reading of its header",
       ok + "Content-Length: 2\n\nhi\r\n\r\nrest", {}, End::kClose, "GET", 0,
       ok + "Content-Length: 2\n\nhi\r", "re", 2, 200},
      {"status line of no HTTP/1.x reply, read as it is",
       "HTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi", {}, End::kHold, "GET", 0,
       "HTP/1.1 200 OK\r\nContent-Length: 2\r", "hi", 2, 200},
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
  // The first CR of the header's end is at offset 34, so the cuts 35, 36 and 37 leave one, two or
  // three of its four bytes in the first block. A search confined to the newest block would miss
  // the end in each of the three; the header must still come out as the first 35 bytes.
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
  // The text is at least 300000 bytes long, so the transfer meets its limit before the server runs
  // out of header. The size may pass 262144 by no more than one receive of 16384 bytes, which
  // makes 278528 the most that is accepted below.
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
  // The limit itself still fits and one byte more does not. It must hold when the length is
  // announced as well as when the size shows only while the bytes arrive. Result 5 hands no block
  // to the caller, unlike 0 and 9.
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
  request.observer = testsupport::HostDisplay();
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

// A server that answers nothing is waited for until the time-out; one that closes or resets
// the connection before the first byte of a reply is a lost connection at once (a wait to the
// time-out would end in "Timeout." instead), and no empty reply counts as finished. For a
// page and for a download alike.
TEST_F(Memory, NoReplyBeforeACloseOrReset) {
  struct Case {
    const char* name;
    End end;
    std::int32_t timeout;
    std::int32_t result;
  } cases[] = {{"silent", End::kHold, 1, kTransferTimeout},
               {"closed", End::kClose, 30, kTransferDisconnected},
               {"reset", End::kReset, 30, kTransferDisconnected}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer server(Reply("", {}, c.end));
    TransferRequest request = To(server, Get("/"));
    request.timeout = c.timeout;
    const TransferReply reply = HttpTransfer(request);
    EXPECT_EQ(reply.result, c.result);
    EXPECT_TRUE(reply.requestSent);
    EXPECT_FALSE(reply.body);
    EXPECT_EQ(Block::Alive(), 0);
  }
}

TEST_F(Memory, ConnectionKeptOpenForTheNextRequest) {
  const std::string first = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfirst";
  const std::string second = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecond";
  // ReadRequest makes the server wait for the second request before it sends the second reply, so
  // both replies must travel over one connection. The hold behind it means that the close at the
  // end has to come from the client, as kReusedClosed asks. Request() returns both request texts
  // in a row.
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
  // kReusedKept asked to keep the connection, but the reply's own "connection: Close" wins. The
  // server is still holding its side, so ClientClosed below shows that the engine closed the
  // socket and did not merely forget the handle.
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
  // The first server holds until the client closes, so its script can finish only because the
  // second transfer closed the connection that was handed in.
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

// The index is the result code, so this array is also the key to the bare numbers in the tables of
// this file: 5 for a page too big, 7 for a status that is not taken, 9 for an incomplete transfer.
// Code 7 gives back the status line passed in; the other codes ignore it.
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
  // To fills in the scripted server's address; the lines below replace it with the real target and
  // name the server as proxy instead. The target host is not looked up or connected to: the status
  // text and the reply's host and port name the proxy.
  TransferRequest request = To(proxy, "GET /a/b HTTP/1.1\r\nHost: dl7.haulbay.example\r\n\r\n");
  request.proxyHost = "127.0.0.1";
  request.proxyPort = proxy.Port();
  request.host = "dl7.haulbay.example";
  request.port = 8080;
  // In debug mode a memory transfer logs the request as it was sent, here already in its proxy
  // form. The reply's header is not logged, in contrast to a download into a file.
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

// A status line that starts with this text has been shown: the engine is at least that far.
bool Shown(const std::string& start) {
  for (const std::string& s : host.statuses)
    if (s.compare(0, start.size(), start) == 0) return true;
  return false;
}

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
  // No new file that a download starts beside an old one is left over next to name.
  bool NoSideFile(const std::string& name) const {
    for (const char* side : {".qornew", ".1.qornew", ".2.qornew"})
      if (plat::PathFileSize(folder_ + name + side) != -1) return false;
    return true;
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
    if (resume_)
      request.resumeOffset =
          resumeFrom_ > 0 ? resumeFrom_ : std::max<std::int64_t>(1, plat::PathFileSize(saveFolder_ + saveFileName_));
    if (!fallback_.empty()) request.fallbackFolder = fallback_ == "-" ? "" : fallback_;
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
  std::int64_t resumeFrom_ = 0;  // the offset a resume asks for; 0 = the size of the file
  std::string fallback_;         // the fallback folder; empty = this test's folder, "-" = none
  std::int32_t timeout_ = 30;
  TransferReply reply_;
};

// Each line in extra must bring its own line end, because the length line follows directly.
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
      {"resume accepted, range in other letter case",
       body.substr(0, 500),
       true,
       "HTTP/1.1 206 Partial Content\r\ncontent-RANGE: Bytes 500-999/1000\r\ncontent-length: 500\r\n\r\n" +
           body.substr(500),
       body,
       1000,
       1,
       {"Докачиваю с позиции 500"}},
      {"resume accepted, chunked part",
       body.substr(0, 500),
       true,
       "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 500-999/1000\r\nTransfer-Encoding: chunked\r\n\r\n1f4\r\n" +
           body.substr(500) + "\r\n0\r\n\r\n",
       body,
       1000,
       1,
       {"Докачиваю с позиции 500"}},
      {"resume refused over a shorter file", Pattern(300, 9), true, Ok(body), body, 1000, 0,
       {"! Сервер отверг запрос на докачку."}},
      {"a whole file of the partial's length", body.substr(0, 999) + "x", true, Ok(body), body, 1000, 0,
       {"! Сервер отверг запрос на докачку."}},
      {"a fresh part that is the whole file", "-", false,
       "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-999/1000\r\nContent-Length: 1000\r\n\r\n" + body,
       body, 1000, 0, {}},
      {"chunked", "-", false,
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3e8\r\n" + body + "\r\n0\r\n\r\n", body, -1, 0, {}},
      {"ten thousand interim replies first", "-", false, Interims(10000) + Ok(body), body, 1000, 0, {}},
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
    EXPECT_TRUE(NoSideFile("f.bin"));
  }
}

TEST_F(File, ManyBatches) {
  // The body is 798777 bytes, more than three times 262144, so it cannot be collected in one batch
  // and has to reach the file in several writes in the right order.
  const std::string body = Pattern(3 * 262144 + 12345, 1);
  EXPECT_EQ(Download(Script().Send(Ok(body)).Close()), 0);
  EXPECT_EQ(FileText("f.bin"), body);
}

TEST_F(File, RepliesThatWriteNoFile) {
  // A status that is not taken gives 7, and the text shown for it is the server's own status line.
  // A reply that ends inside its header gives 9, though the same reply into memory gives 0. In all
  // three cases the file is not even created.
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
  // Folder separators, the colon and the question mark turn into "_", so a path in the reply
  // becomes one odd file name inside the folder. A name that is just ".." becomes "_", and the
  // device name NUL gets a "_" in front, since Windows takes it for the device even with an
  // extension. Without a name in the reply the file is called index.html, whatever the request's
  // path was.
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
    // Download stores the settled name back into this field. Left in place, it would count as
    // chosen by the caller in the next round and the reply's name would not be used.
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
  // A name that is a folder cannot be opened for writing.
  host.logs.clear();
  saveFolder_ = folder_;
  ASSERT_TRUE(plat::MakeFolder(folder_ + "taken"));
  saveFileName_ = "taken";
  EXPECT_EQ(Download(Script().Send(Ok("abc")).Hold()), kTransferFileError);
  EXPECT_EQ(host.logs, std::vector<std::string>{"! ERROR! Can't open file " + folder_ + "taken for write!"});
}

// A save folder that cannot be made (two missing levels, none at all, a path through a file)
// sends the file to the fallback folder, which is made when missing; when that cannot be had
// either, nothing is written anywhere. A file of the name in the fallback folder is continued
// there, or written beside and replaced, or found whole, as in any save folder.
TEST_F(File, SaveFolderThatCannotBeMadeUsesTheFallbackFolder) {
  const std::string body = Pattern(1000, 7);
  const std::string missing = "! Каталог назначения ссылки не существует, будет предпринята попытка создать его.";
  const std::string cannot = "! Ошибка создания каталога. Ссылка будет скачана в каталог FWL.";
  Put("plain", "a file, not a folder");
  struct Case {
    const char* name;
    std::string saveFolder;
    std::string fallback;  // below this test's folder; "-" = none given
    std::string before;    // the fallback's g.bin before; "-" = none
    bool resume;
    std::string reply;
    std::int32_t result;
    std::string want;  // the fallback's g.bin after; "-" = none
    std::vector<std::string> logs;  // after the two lines of the missing save folder
  } cases[] = {
      {"two missing levels, the fallback exists", "a/b/", "own/", "-", false, Ok(body), 0, body,
       {"! Ссылка будет скачана в каталог @own/"}},
      {"no save folder, the fallback is made", "", "made\\", "-", false, Ok(body), 0, body,
       {"! Ссылка будет скачана в каталог @made\\"}},
      {"a save folder through a file", "plain\\", "own/", "-", false, Ok(body), 0, body,
       {"! Ссылка будет скачана в каталог @own/"}},
      {"a fallback that is a file", "a/b/", "plain\\", "-", false, Ok(body), kTransferFileError, "-",
       {"! ERROR! Can't create folder @plain\\ for the file, the link is not downloaded!"}},
      {"a fallback two levels deep", "a/b/", "c/d/", "-", false, Ok(body), kTransferFileError, "-",
       {"! ERROR! Can't create folder @c/d/ for the file, the link is not downloaded!"}},
      {"no fallback at all", "a/b/", "-", "-", false, Ok(body), kTransferFileError, "-",
       {"! ERROR! Can't create folder  for the file, the link is not downloaded!"}},
      {"an older file in the fallback: the new one is written beside it", "a/b/", "own/", Pattern(300, 1), false,
       Ok(body), 0, body, {"! Ссылка будет скачана в каталог @own/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fallback = c.fallback == "-" ? "" : folder_ + c.fallback;
    if (!fallback.empty()) plat::MakeFolder(folder_ + "own");
    if (c.before != "-") Put(c.fallback + "g.bin", c.before);
    host.logs.clear();
    saveFolder_ = c.saveFolder.empty() ? std::string() : folder_ + c.saveFolder;
    saveFileName_ = "g.bin";
    fallback_ = c.fallback == "-" ? "-" : fallback;
    resume_ = c.resume;
    EXPECT_EQ(Download(Script().Send(c.reply).Hold()), c.result);
    std::vector<std::string> logs = {missing, cannot};
    for (const std::string& l : c.logs) logs.push_back(text::ReplaceAll(l, "@", folder_));
    EXPECT_EQ(host.logs, logs);
    if (c.want == "-") {
      EXPECT_EQ(plat::PathFileSize(folder_ + "g.bin"), -1);
      if (!fallback.empty()) {
        EXPECT_EQ(plat::PathFileSize(fallback + "g.bin"), -1);
      }
      EXPECT_EQ(FileText("plain"), "a file, not a folder");
    } else {
      EXPECT_EQ(reply_.saveFolder, fallback);
      EXPECT_EQ(FileText(c.fallback + "g.bin"), c.want);
      EXPECT_TRUE(NoSideFile(c.fallback + "g.bin"));
    }
    EXPECT_EQ(plat::PathFileSize(folder_ + "g.bin"), -1);
    if (!fallback.empty()) plat::RemoveFile(fallback + "g.bin");
  }
  EXPECT_FALSE(plat::IsFolder(folder_ + "a"));
}

// A resume whose save folder is still missing continues the partial file that an earlier
// download left in the fallback folder, and a file there that is whole already is done.
TEST_F(File, ResumeGoesOnInTheFallbackFolder) {
  const std::string body = Pattern(1000, 8);
  const std::string fallback = folder_ + "own/";
  const std::string there = "! Каталог назначения ссылки не существует, ссылка будет докачана в каталог " + fallback;
  ASSERT_TRUE(plat::MakeFolder(folder_ + "own"));
  fallback_ = fallback;
  struct Case {
    const char* name;
    std::string before;
    std::string reply;
    std::int32_t result;
    std::vector<std::string> logs;
  } cases[] = {
      {"a partial file is continued",
       body.substr(0, 400),
       "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 400-999/1000\r\nContent-Length: 600\r\n\r\n" +
           body.substr(400),
       0,
       {there, "Докачиваю с позиции 400"}},
      {"a whole file answers the 416 rule",
       body,
       "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */1000\r\nContent-Length: 0\r\n\r\n",
       0,
       {there, "Файл " + fallback + "g.bin уже скачан полностью (1000 байт), докачивать нечего."}},
      {"a refused resume writes beside the partial file",
       body.substr(0, 400),
       Ok(body),
       0,
       {there, "! Сервер отверг запрос на докачку."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put("own/g.bin", c.before);
    host.logs.clear();
    saveFolder_ = folder_ + "a/b/";
    saveFileName_ = "g.bin";
    resume_ = true;
    ASSERT_EQ(PartialFileFolder(saveFolder_, fallback, saveFileName_), fallback);
    resumeFrom_ = static_cast<std::int64_t>(c.before.size());
    EXPECT_EQ(Download(Script().Send(c.reply).Hold()), c.result);
    EXPECT_EQ(host.logs, c.logs);
    EXPECT_EQ(reply_.saveFolder, fallback);
    EXPECT_EQ(FileText("own/g.bin"), body);
    EXPECT_TRUE(NoSideFile("own/g.bin"));
  }
  EXPECT_FALSE(plat::IsFolder(folder_ + "a"));
  // An existing save folder, or a fallback without the file, keeps the save folder.
  EXPECT_EQ(PartialFileFolder(folder_, fallback, "g.bin"), folder_);
  EXPECT_EQ(PartialFileFolder(folder_ + "a/b/", fallback, "other.bin"), folder_ + "a/b/");
  Put("own/empty.bin", "");
  EXPECT_EQ(PartialFileFolder(folder_ + "a/b/", fallback, "empty.bin"), folder_ + "a/b/");
}

TEST_F(File, DebugModeLogsTheReplyHeader) {
  g.DebugMode = 1;
  EXPECT_EQ(Download(Script().Send(Ok("abc")).Close()), 0);
  // The logged header ends as in the memory replies, with the CR of its last line and without the
  // empty line. The request is not logged for a download into a file.
  EXPECT_EQ(host.logs, std::vector<std::string>{"HTTP/1.1 200 OK\r\nContent-Length: 3\r"});
}

// From the write with this number on (counting from 1), only half of each write gets out.
int g_writes = 0;
int g_failFrom = 0;
long g_written = 0;
long ShortWrite(plat::FileHandle f, const void* buf, long n) {
  if (++g_writes >= g_failFrom) n /= 2;
  plat::Faults().fileWrite.store(nullptr);
  long put = plat::FileWrite(f, buf, n);
  plat::Faults().fileWrite.store(&ShortWrite);
  g_written += put;
  return put;
}

TEST_F(File, ShortWritesFailTheDownload) {
  const std::string body = Pattern(2 * 262144 + 100, 5);
  // Two batches go out while the body arrives, the last part when it is complete.
  for (int failFrom : {1, 2, 3}) {
    SCOPED_TRACE(failFrom);
    plat::RemoveFile(folder_ + "f.bin");
    host.logs.clear();
    g_writes = 0;
    g_written = 0;
    g_failFrom = failFrom;
    plat::Faults().fileWrite.store(&ShortWrite);
    EXPECT_EQ(Download(Script().Send(Ok(body)).Hold()), kTransferFileError);
    plat::Faults().fileWrite.store(nullptr);
    EXPECT_EQ(host.logs, std::vector<std::string>{"! WARNING! Can't save all buffer to disk! No free space?"});
    EXPECT_EQ(g_writes, failFrom);  // nothing is written after the short write
    EXPECT_GT(g_written, 0);
    EXPECT_EQ(FileText("f.bin"), body.substr(0, static_cast<std::size_t>(g_written)));
  }
}

// A body of several receives' worth, plain and chunked, arriving in pieces that end anywhere in
// a batch: the worker writes it whole, and the status line ends on the whole size.
TEST_F(File, LongBodiesArriveWhole) {
  const std::string body = Pattern(3 * 1048576 + 12345, 4);
  std::string chunked;
  // Pieces of 300007 bytes give ten full chunks, each with the size line "493e7", and a last one
  // of 158003 bytes. The odd size keeps the chunk ends from falling together with the ends of
  // receives or batches.
  for (std::size_t at = 0; at < body.size(); at += 300007) {
    const std::string piece = body.substr(at, 300007);
    char size[16];
    std::snprintf(size, sizeof size, "%zx", piece.size());
    chunked += std::string(size) + "\r\n" + piece + "\r\n";
  }
  chunked += "0\r\n\r\n";
  struct Case {
    const char* name;
    std::string reply;
    End end;
  } cases[] = {
      {"by its length", Ok(body), End::kHold},
      {"up to the close", "HTTP/1.1 200 OK\r\nServer: x\r\n\r\n" + body, End::kClose},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked, End::kHold},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::RemoveFile(folder_ + "f.bin");
    host = testsupport::HostRecord();
    std::vector<std::size_t> cuts;
    // The server's sends are cut after 1000 bytes and then every 700001, which matches neither the
    // chunks nor the batches. Each reply of a little over 3 MB thus leaves in six pieces.
    for (std::size_t at = 1000; at < c.reply.size(); at += 700001) cuts.push_back(at);
    EXPECT_EQ(Download(Reply(c.reply, cuts, c.end)), kTransferFinished);
    EXPECT_EQ(FileText("f.bin"), body);
    ASSERT_FALSE(host.statuses.empty());
    // 3158073 bytes divided by 1048576 are 3.0118, shown as 3.01. The host record was renewed for
    // this case, so the last status belongs to this download and must already count the final
    // bytes.
    EXPECT_EQ(host.statuses.back().rfind("Скачиваю, 3.01Mb", 0), 0u) << host.statuses.back();
  }
}

TEST_F(File, ResetWritesWhatArrived) {
  const std::string part = Pattern(5000, 2);
  // The pause lets the 5000 bytes reach the client before the reset can discard them. A fresh
  // download writes straight under its final name, so the part stays there for a later resume,
  // unlike the new file of a refused resume, which is removed.
  EXPECT_EQ(Download(Script().Send("HTTP/1.1 200 OK\r\nContent-Length: 9000\r\n\r\n" + part).Pause(60).Reset()),
            kTransferDisconnected);
  EXPECT_EQ(FileText("f.bin"), part);
}

// A refused resume (the whole file instead of the rest) goes to a new file beside the partial
// one. The partial file stays exactly as it was until that new file is complete and not
// shorter; after every failure the new file is gone again and the partial one can be resumed.
TEST_F(File, RefusedResumeLeavesThePartialUntilTheNewFileIsWhole) {
  const std::string partial = Pattern(6000, 3);
  const std::string other = Pattern(9000, 8);
  const std::string page = "<html><head><title>Error</title></head><body>Not here</body></html>";
  const std::string refused = "! Сервер отверг запрос на докачку.";
  auto shorter = [this](std::size_t n) {
    return "! Сервер прислал файл целиком (" + std::to_string(n) + " байт), но он короче файла на диске " + folder_ +
           "f.bin (6000 байт); файл на диске оставлен как был. Если он не нужен, удалите или переименуйте его, и "
           "ссылка будет скачана заново.";
  };
  struct Case {
    const char* name;
    Script script;
    int diskFullFrom;  // the write from which only half gets out, 0 = never
    std::int32_t result;
    std::string want;  // the file afterwards
    std::vector<std::string> logs;
  } cases[] = {
      {"empty body with its length 0", Script().Send(Ok("")).Hold(), 0, kTransferIncomplete, partial,
       {refused, shorter(0)}},
      {"a short page", Script().Send(Ok(page)).Hold(), 0, kTransferIncomplete, partial, {refused, shorter(page.size())}},
      // Its length tells it is shorter: refused at its header, without waiting for its body.
      {"shorter by its length, the body still to come",
       Script().Send("HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + other.substr(0, 10)).Hold(), 0,
       kTransferIncomplete, partial, {refused, shorter(5000)}},
      {"same content, shorter, with its length", Script().Send(Ok(partial.substr(0, 4000))).Hold(), 0,
       kTransferIncomplete, partial, {refused, shorter(4000)}},
      {"same content, shorter, chunked",
       Script().Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nfa0\r\n" + partial.substr(0, 4000) +
                     "\r\n0\r\n\r\n").Hold(),
       0, kTransferIncomplete, partial, {refused, shorter(4000)}},
      {"empty body up to the close", Script().Send("HTTP/1.1 200 OK\r\n\r\n").Close(), 0, kTransferIncomplete, partial,
       {refused, shorter(0)}},
      {"same content, reset after part of it",
       Script().Send("HTTP/1.1 200 OK\r\nContent-Length: 6000\r\n\r\n" + partial.substr(0, 2000)).Pause(60).Reset(), 0,
       kTransferDisconnected, partial, {refused}},
      {"other content, reset after 40 bytes",
       Script().Send("HTTP/1.1 200 OK\r\nContent-Length: 9000\r\n\r\n" + other.substr(0, 40)).Pause(60).Reset(), 0,
       kTransferDisconnected, partial, {refused}},
      {"other content, closed before its length",
       Script().Send("HTTP/1.1 200 OK\r\nContent-Length: 9000\r\n\r\n" + other.substr(0, 7000)).Close(), 0,
       kTransferIncomplete, partial, {refused}},
      {"other content, disk full", Script().Send(Ok(other)).Hold(), 1, kTransferFileError, partial,
       {refused, "! WARNING! Can't save all buffer to disk! No free space?"}},
      {"other content, longer", Script().Send(Ok(other)).Close(), 0, kTransferFinished, other, {refused}},
      {"other content of the same length", Script().Send(Ok(other.substr(0, 6000))).Hold(), 0, kTransferFinished,
       other.substr(0, 6000), {refused}},
      {"longer, up to the close", Script().Send("HTTP/1.1 200 OK\r\n\r\n" + other).Close(), 0, kTransferFinished, other,
       {refused}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put("f.bin", partial);
    host.logs.clear();
    resume_ = true;
    g_writes = 0;
    g_written = 0;
    g_failFrom = c.diskFullFrom;
    if (c.diskFullFrom) plat::Faults().fileWrite.store(&ShortWrite);
    EXPECT_EQ(Download(std::move(c.script)), c.result);
    plat::Faults().fileWrite.store(nullptr);
    EXPECT_EQ(FileText("f.bin"), c.want);
    EXPECT_EQ(host.logs, c.logs);
    EXPECT_TRUE(NoSideFile("f.bin"));
    EXPECT_FALSE(reply_.resumed);
  }
}

// A partial file that the new one could not replace (read-only, or held by another program)
// is found when the file is opened, before the body; and when no new file can be made beside
// it, the line names the file the user knows.
TEST_F(File, PartialThatCannotBeReplacedFailsAtOnce) {
  namespace fs = std::filesystem;
  const std::string partial = Pattern(6000, 3);
  const std::string other = Pattern(9000, 8);
  // Only the start of a longer body: a download that went on into it would wait for the rest.
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 9000\r\n\r\n" + other.substr(0, 100);
  const std::vector<std::string> cantOpen{"! ERROR! Can't open file " + folder_ + "f.bin for write!"};
  resume_ = true;

  Put("f.bin", partial);
  fs::permissions(fs::u8path(folder_ + "f.bin"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  host.logs.clear();
  EXPECT_EQ(Download(Script().Send(reply).Hold()), kTransferFileError);
  EXPECT_EQ(host.logs, cantOpen);
  fs::permissions(fs::u8path(folder_ + "f.bin"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(FileText("f.bin"), partial);
  EXPECT_TRUE(NoSideFile("f.bin"));

#ifdef _WIN32
  // Another program reads it and lets nobody write it meanwhile.
  plat::FileHandle holder = plat::FileOpenRead(folder_ + "f.bin");
  ASSERT_NE(holder, 0);
  host.logs.clear();
  EXPECT_EQ(Download(Script().Send(reply).Hold()), kTransferFileError);
  EXPECT_EQ(host.logs, cantOpen);
  plat::FileClose(holder);
  EXPECT_EQ(FileText("f.bin"), partial);
  EXPECT_TRUE(NoSideFile("f.bin"));
#endif

  // Every name for the new file is taken.
  Put("f.bin.qornew", "x");
  for (int k = 1; k <= 99; ++k) Put("f.bin." + std::to_string(k) + ".qornew", "x");
  host.logs.clear();
  EXPECT_EQ(Download(Script().Send(reply).Hold()), kTransferFileError);
  EXPECT_EQ(host.logs, cantOpen);
  EXPECT_EQ(FileText("f.bin"), partial);
}

// The new file beside the partial one never takes a name that is there already, and a stop or
// a time-out while it is written leaves the partial file as it was.
TEST_F(File, NewFileBesideThePartialOne) {
  const std::string partial = Pattern(6000, 3);
  const std::string other = Pattern(9000, 8);
  Put("f.bin", partial);
  // This file takes the name the engine would use first. The download must pass on to
  // "f.bin.1.qornew", move that over the partial file once it is complete, and leave this one
  // alone.
  Put("f.bin.qornew", "not ours");
  resume_ = true;
  EXPECT_EQ(Download(Script().Send(Ok(other)).Close()), 0);
  EXPECT_EQ(FileText("f.bin"), other);
  EXPECT_EQ(FileText("f.bin.qornew"), "not ours");
  EXPECT_EQ(plat::PathFileSize(folder_ + "f.bin.1.qornew"), -1);
  // The foreign file is removed because NoSideFile, used in the rest of the test, would report it
  // as a leftover.
  plat::RemoveFile(folder_ + "f.bin.qornew");

  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 9000\r\n\r\n";
  Put("f.bin", partial);
  resume_ = true;
  host.statuses.clear();
  // 1000 bytes divided by 1024 are 0.977, shown as 0.98kb. The condition thus holds once the
  // status counts the whole part the server sends.
  host.stopWhen = [] { return Shown("Скачиваю, 0.98kb"); };  // the first part has come
  host.stopAfter = 3;  // during the receive after the first part: that part is written first
  host.armedCalls = 0;
  EXPECT_EQ(Download(Script().Send(head + other.substr(0, 1000)).Hold()), kTransferAborted);
  EXPECT_EQ(FileText("f.bin"), partial);
  EXPECT_TRUE(NoSideFile("f.bin"));

  // A new host record also drops the stop condition, so the one-second limit is the only thing
  // left that can end this download.
  host = testsupport::HostRecord();
  timeout_ = 1;
  resume_ = true;
  EXPECT_EQ(Download(Script().Send(head + other.substr(0, 1000)).Hold()), kTransferTimeout);
  EXPECT_EQ(FileText("f.bin"), partial);
  EXPECT_TRUE(NoSideFile("f.bin"));
}

// A part (206) is written only where it continues the file: one range that starts where the
// partial file ends, as long as the reply's length says. Anything else is refused before a
// byte is written, and the partial file stays as it was.
TEST_F(File, PartsThatDoNotContinueTheFileAreRefused) {
  const std::string body = Pattern(20000, 6);
  const std::string partial = body.substr(0, 500);
  // 19500 is what a range from 500 to 19999 holds, so it fits a correct resume of this file. For
  // the ranges that start at 0 or at 600 the length does not fit either, but the expected message
  // names the position: where the part starts is judged before how long it is.
  const std::string length = "Content-Length: 19500\r\n";
  const std::string elsewhere = "! Сервер прислал часть файла не с позиции ";
  const std::string wrongRange = "! Сервер прислал часть файла с неверным Content-Range, ответ отвергнут: ";
  struct Case {
    const char* name;
    bool resume;
    std::string lines;  // the header lines after the status line
    std::string log;
  } cases[] = {
      {"whole file sent for a resume", true, "Content-Range: bytes 0-19999/20000\r\n" + length,
       elsewhere + "500: Content-Range: bytes 0-19999/20000"},
      {"part further on", true, "content-range: bytes 600-19999/20000\r\n" + length,
       elsewhere + "500: Content-Range: bytes 600-19999/20000"},
      {"part of a fresh download", false, "Content-Range: bytes 500-19999/20000\r\n" + length,
       elsewhere + "0: Content-Range: bytes 500-19999/20000"},
      {"no Content-Range", true, length, "! Сервер прислал часть файла без Content-Range, ответ отвергнут."},
      {"multipart/byteranges", true,
       "Content-Type: Multipart/ByteRanges; boundary=3d6b6a416f9b5\r\nContent-Range: bytes 500-19999/20000\r\n" + length,
       "! Сервер прислал файл несколькими частями (multipart/byteranges), ответ отвергнут."},
      {"two ranges", true, "Content-Range: bytes 500-19999/20000\r\nContent-Range: bytes 500-999/20000\r\n" + length,
       wrongRange + "Content-Range: bytes 500-19999/20000, Content-Range: bytes 500-999/20000"},
      {"no first byte", true, "Content-Range: bytes */20000\r\n" + length, wrongRange + "Content-Range: bytes */20000"},
      {"last byte before the first", true, "Content-Range: bytes 500-499/20000\r\n" + length,
       wrongRange + "Content-Range: bytes 500-499/20000"},
      {"total not past the last byte", true, "Content-Range: bytes 500-19999/19999\r\n" + length,
       wrongRange + "Content-Range: bytes 500-19999/19999"},
      {"total not known", true, "Content-Range: bytes 500-19999/*\r\n" + length,
       wrongRange + "Content-Range: bytes 500-19999/*"},
      {"no unit", true, "Content-Range: 500-19999/20000\r\n" + length, wrongRange + "Content-Range: 500-19999/20000"},
      {"length disagrees with the range", true, "Content-Range: bytes 500-999/1000\r\nContent-Length: 100\r\n",
       "! Длина части файла не совпадает с Content-Range, ответ отвергнут: Content-Length: 100, Content-Range: bytes "
       "500-999/1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::RemoveFile(folder_ + "f.bin");
    if (c.resume) Put("f.bin", partial);
    host.logs.clear();
    resume_ = c.resume;
    // The bytes sent are the true rest of the file in every case. It is the header alone that
    // makes the engine refuse them, with exactly one message, and neither the partial file nor a
    // new one receives a byte.
    EXPECT_EQ(Download(Script().Send("HTTP/1.1 206 Partial Content\r\n" + c.lines + "\r\n" + body.substr(500)).Hold()),
              kTransferIncomplete);
    EXPECT_EQ(host.logs, std::vector<std::string>{c.log});
    if (c.resume) {
      EXPECT_EQ(FileText("f.bin"), partial);
    } else {
      EXPECT_EQ(plat::PathFileSize(folder_ + "f.bin"), -1);
    }
    EXPECT_TRUE(NoSideFile("f.bin"));
  }
}

// A part that was taken must end in the whole file the reply names. What came of it stays,
// so that the next resume goes on from there, but the download is not done.
TEST_F(File, PartMustEndInTheWholeFile) {
  const std::string body = Pattern(1000, 6);
  const std::string partial = body.substr(0, 500);
  const std::string resuming = "Докачиваю с позиции 500";
  struct Case {
    const char* name;
    std::string reply;  // after the status line
    std::int32_t result;
    std::string want;
    std::vector<std::string> logs;
  } cases[] = {
      {"range ends before the whole file",
       "Content-Range: bytes 500-799/1000\r\nContent-Length: 300\r\n\r\n" + body.substr(500, 300), kTransferIncomplete,
       body.substr(0, 800),
       {resuming, "! Размер файла (800 байт) не совпадает с размером, объявленным сервером (1000 байт)."}},
      {"no length: the part ends where its range does",
       "Content-Range: bytes 500-999/1000\r\n\r\n" + body.substr(500) + "EXTRA", kTransferFinished, body, {resuming}},
      {"chunked part shorter than its range",
       "Content-Range: bytes 500-999/1000\r\nTransfer-Encoding: chunked\r\n\r\n190\r\n" + body.substr(500, 400) +
           "\r\n0\r\n\r\n",
       kTransferIncomplete, body.substr(0, 900),
       {resuming, "! Размер файла (900 байт) не совпадает с размером, объявленным сервером (1000 байт)."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put("f.bin", partial);
    host.logs.clear();
    resume_ = true;
    EXPECT_EQ(Download(Script().Send("HTTP/1.1 206 Partial Content\r\n" + c.reply).Hold()), c.result);
    EXPECT_EQ(FileText("f.bin"), c.want);
    EXPECT_EQ(host.logs, c.logs);
  }
  // A chunked part with a chunk larger than what is left of its range: the chunk is refused by
  // its size line, so nothing of it reaches the file, whatever follows the line.
  const struct {
    const char* name;
    std::string chunks;  // the body after the header
    std::string want;
  } past[] = {
      {"one chunk of 600 bytes", "258\r\n" + body.substr(500) + Pattern(100, 2) + "\r\n0\r\n\r\n", partial},
      {"a huge chunk size, then what looks like framing", "FFFFFFFFFFFFFFF\r\n0\r\n\r\n", partial},
      {"a chunk size of 2 GiB", "80000000\r\n" + body.substr(500, 7), partial},
      {"a chunk that fits, then one that does not", "64\r\n" + body.substr(500, 100) + "\r\n191\r\n" + body.substr(600),
       body.substr(0, 600)},
  };
  for (const auto& c : past) {
    SCOPED_TRACE(c.name);
    Put("f.bin", partial);
    host.logs.clear();
    resume_ = true;
    EXPECT_EQ(Download(Script()
                           .Send("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 500-999/1000\r\n"
                                 "Transfer-Encoding: chunked\r\n\r\n" + c.chunks)
                           .Hold()),
              kTransferIncomplete);
    EXPECT_EQ(FileText("f.bin"), c.want);
    EXPECT_EQ(host.logs, (std::vector<std::string>{
                             resuming, "! Сервер прислал больше байт, чем указано в Content-Range, ответ отвергнут."}));
  }
}

// A resume of a file that is already whole asks for bytes past its end. A 416 that names the
// size of the file on disk says the file is done; any other 416 is the server's answer.
TEST_F(File, RangePastTheEndOfAWholeFile) {
  const std::string whole = Pattern(1000, 4);
  const std::string status = "HTTP/1.1 416 Range Not Satisfiable";
  struct Case {
    const char* name;
    bool resume;
    std::string lines;  // after the status line, up to the end of the reply
    std::int32_t result;
  } cases[] = {
      {"names the file's size", true, "Content-Range: bytes */1000\r\nContent-Length: 4\r\n\r\nnone", 0},
      {"unit in capitals, a body without an end", true, "content-range: BYTES */1000\r\n\r\n<html>", 0},
      {"names another size", true, "Content-Range: bytes */2000\r\nContent-Length: 0\r\n\r\n", kTransferBadStatus},
      {"no Content-Range", true, "Content-Length: 0\r\n\r\n", kTransferBadStatus},
      {"not a resume", false, "Content-Range: bytes */1000\r\nContent-Length: 0\r\n\r\n", kTransferBadStatus},
      {"two ranges", true, "Content-Range: bytes */1000\r\nContent-Range: bytes */1000\r\n\r\n", kTransferBadStatus},
      {"a range of bytes", true, "Content-Range: bytes 0-999/1000\r\n\r\n", kTransferBadStatus},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put("f.bin", whole);
    host.logs.clear();
    host.statuses.clear();
    resume_ = c.resume;
    EXPECT_EQ(Download(Script().Send(status + "\r\n" + c.lines).Hold()), c.result);
    EXPECT_EQ(FileText("f.bin"), whole);
    EXPECT_TRUE(NoSideFile("f.bin"));
    if (c.result == 0) {
      EXPECT_EQ(host.logs, std::vector<std::string>{"Файл " + folder_ +
                                                    "f.bin уже скачан полностью (1000 байт), докачивать нечего."});
      EXPECT_EQ(reply_.fullSize, 1000);
      // Nothing is downloaded, so no download progress is shown for it.
      EXPECT_EQ(host.statuses.back(), "Connected, waiting for reply...");
      for (const std::string& line : host.statuses) EXPECT_EQ(line.find("Скачиваю"), std::string::npos) << line;
    } else {
      EXPECT_EQ(host.logs, std::vector<std::string>{});
      EXPECT_EQ(TransferResultText(c.result, reply_.statusLine), status);
    }
  }
}

// A reply whose body cannot be told apart from what follows it, whose bytes are not the file,
// or that is not an HTTP/1.x reply at all, writes nothing: not over a partial file, not anew.
TEST_F(File, RepliesWithoutAClearBodyWriteNothing) {
  const std::string body = Pattern(1000, 5);
  const std::string unframed = "! Сервер прислал ответ с неоднозначной длиной, ответ отвергнут: ";
  const std::string coded = "! Сервер прислал ответ в кодировке, которую нельзя раскодировать, ответ отвергнут: ";
  const std::string notHttp = "! Сервер ответил не по протоколу HTTP/1.x, ответ отвергнут: ";
  const std::string ok = "HTTP/1.1 200 OK\r\n";
  struct Case {
    std::string head;  // the reply up to its empty line
    std::string log;
  } cases[] = {
      {ok + "Content-Length: 500\r\nContent-Length: 1000\r\n", unframed + "Content-Length: 500, 1000"},
      {ok + "Content-Length: 500, 1000\r\n", unframed + "Content-Length: 500, 1000"},
      {ok + "Content-Length: 1000\r\ncontent-length: 999\r\n", unframed + "Content-Length: 1000, 999"},
      {ok + "Content-Length: abc\r\n", unframed + "Content-Length: abc"},
      {ok + "Content-Length: \r\n", unframed + "Content-Length: "},
      {ok + "Content-Length: 0x3E8\r\n", unframed + "Content-Length: 0x3E8"},
      {ok + "Content-Length: 1 000\r\n", unframed + "Content-Length: 1 000"},
      {ok + "Content-Length: +1000\r\n", unframed + "Content-Length: +1000"},
      {ok + "Content-Length: 1000,\r\n", unframed + "Content-Length: 1000,"},
      {ok + "Content-Length: 99999999999999999999\r\n", unframed + "Content-Length: 99999999999999999999"},
      {ok + "Transfer-Encoding: gzip\r\nContent-Length: 1000\r\n", coded + "Transfer-Encoding: gzip"},
      {ok + "Transfer-Encoding: chunkedchunked\r\n", coded + "Transfer-Encoding: chunkedchunked"},
      {ok + "Transfer-Encoding:\r\nContent-Length: 1000\r\n", coded + "Transfer-Encoding: "},
      {ok + "Transfer-Encoding: chunked, gzip\r\n", coded + "Transfer-Encoding: chunked, gzip"},
      {ok + "Transfer-Encoding: gzip, chunked\r\n", coded + "Transfer-Encoding: gzip, chunked"},
      {ok + "Transfer-Encoding: chunked\r\ntransfer-encoding: chunked\r\n", coded + "Transfer-Encoding: chunked, chunked"},
      {ok + "Transfer-Encoding: identity\r\n", coded + "Transfer-Encoding: identity"},
      {ok + "Transfer-Encoding: chunked;q=1\r\n", coded + "Transfer-Encoding: chunked;q=1"},
      {"HTP/1.1 200 OK\r\n", notHttp + "HTP/1.1 200 OK"},
      {"HTTP/01.1 200 OK\r\n", notHttp + "HTTP/01.1 200 OK"},
      {"HTTP/11.1 200 OK\r\n", notHttp + "HTTP/11.1 200 OK"},
      {"HTTP/1.01 200 OK\r\n", notHttp + "HTTP/1.01 200 OK"},
      {"HTTP/5.6 200 OK\r\n", notHttp + "HTTP/5.6 200 OK"},
      {"HTTPER/1.1 200 OK\r\n", notHttp + "HTTPER/1.1 200 OK"},
      {"HTTP/2 200\r\n", notHttp + "HTTP/2 200"},
      {"http/1.1 200 OK\r\n", notHttp + "http/1.1 200 OK"},
      {"HTTP/1.1  200 OK\r\n", notHttp + "HTTP/1.1  200 OK"},
      {"HTTP/1.1 2000 OK\r\n", notHttp + "HTTP/1.1 2000 OK"},
      {"HTTP/1.1 20 OK\r\n", notHttp + "HTTP/1.1 20 OK"},
      {"HTTP/1.1 100 Continue\r\n\r\nHTP/1.1 200 OK\r\n", notHttp + "HTP/1.1 200 OK"},
      {"HTP/1.1 100 Continue\r\n", notHttp + "HTP/1.1 100 Continue"},
      // Field lines that no reading can trust: a CR inside a line, a line without its colon or
      // without a name, a continuation with no field above it.
      {ok + "Content-Length: 1\r000\r\n",
       "! Сервер прислал строку заголовка с одиночным CR, ответ отвергнут: Content-Length: 1\\r000"},
      {ok + "Transfer-Encoding: chunked\rgzip\r\n",
       "! Сервер прислал строку заголовка с одиночным CR, ответ отвергнут: Transfer-Encoding: chunked\\rgzip"},
      {"HTTP/1.1 200 OK\rContent-Length: 1000\r\n",
       "! Сервер прислал строку заголовка с одиночным CR, ответ отвергнут: HTTP/1.1 200 OK\\rContent-Length: 1000"},
      {ok + "Transfer-Encoding chunked\r\n",
       "! Сервер прислал строку заголовка без двоеточия, ответ отвергнут: Transfer-Encoding chunked"},
      {"HTTP/1.1 200 OK\nServer: x\nContent-Length 1000\n",
       "! Сервер прислал строку заголовка без двоеточия, ответ отвергнут: Content-Length 1000"},
      {ok + ": 1000\r\n", "! Сервер прислал строку заголовка без имени поля, ответ отвергнут: : 1000"},
      {ok + " Content-Length: 1000\r\n",
       "! Сервер прислал строку заголовка с пробелом в начале сразу после строки статуса, ответ отвергнут:  "
       "Content-Length: 1000"},
      // A length folded onto two lines reads as one value with a blank inside it.
      {ok + "Content-Length: 1\r\n 000\r\n", unframed + "Content-Length: 1 000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    for (bool resume : {false, true}) {
      SCOPED_TRACE(resume ? "over a partial file" : "no file yet");
      plat::RemoveFile(folder_ + "f.bin");
      if (resume) Put("f.bin", body.substr(0, 300));
      host.logs.clear();
      resume_ = resume;
      EXPECT_EQ(Download(Script().Send(c.head + "\r\n" + body).Close()), kTransferIncomplete);
      EXPECT_EQ(host.logs, std::vector<std::string>{c.log});
      if (resume) {
        EXPECT_EQ(FileText("f.bin"), body.substr(0, 300));
      } else {
        EXPECT_EQ(plat::PathFileSize(folder_ + "f.bin"), -1);
      }
      EXPECT_TRUE(NoSideFile("f.bin"));
    }
  }
}

// What real servers send that still frames the body right is taken as it is.
TEST_F(File, SloppyRepliesThatStillFrameTheBody) {
  const std::string body = Pattern(1000, 5);
  // Two chunks of 500 bytes, one size in small and one in capital letters, with blanks, a tab and
  // chunk extensions behind the digits. Just the leading hexadecimal digits count; "0" with two
  // blanks is the last chunk.
  const std::string chunks = "1f4 ; name=\"v a\" ;x\r\n" + body.substr(0, 500) + "\r\n1F4\t\r\n" + body.substr(500) +
                             "\r\n0  \r\n\r\n";
  struct Case {
    const char* name;
    std::string reply;
  } cases[] = {
      {"the same length twice", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nContent-Length: 1000\r\n\r\n" + body},
      {"a list of the same length", "HTTP/1.1 200 OK\r\nContent-Length: 1000, 1000\r\n\r\n" + body},
      {"blanks around the length", "HTTP/1.1 200 OK\r\nContent-Length:  1000 \t\r\n\r\n" + body},
      {"leading zeros", "HTTP/1.1 200 OK\r\nContent-Length: 0001000\r\n\r\n" + body},
      {"length line in other letter case", "HTTP/1.1 200 OK\r\nCONTENT-LENGTH: 1000\r\n\r\n" + body + "tail"},
      {"coding in capitals, a bad length left aside",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: CHUNKED\r\nContent-Length: abc\r\n\r\n" + chunks},
      {"empty list elements around chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: , chunked ,\r\n\r\n" + chunks},
      {"HTTP/1.0", "HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n" + body},
      {"a later minor version", "HTTP/1.9 200 OK\r\nContent-Length: 1000\r\n\r\n" + body},
      {"no reason text", "HTTP/1.1 200\r\nContent-Length: 1000\r\n\r\n" + body},
      {"no reason text after its blank", "HTTP/1.1 200 \r\nContent-Length: 1000\r\n\r\n" + body},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::RemoveFile(folder_ + "f.bin");
    host.logs.clear();
    // Each variation still leaves one possible body. Equal lengths agree with each other, blanks
    // and leading zeros do not change the number 1000, and a chunked coding decides over a length
    // that cannot be read. The file must be exactly the 1000 bytes, without the "tail" one case
    // sends behind them.
    EXPECT_EQ(Download(Script().Send(c.reply).Close()), 0);
    EXPECT_EQ(FileText("f.bin"), body);
    EXPECT_EQ(host.logs, std::vector<std::string>{});
  }
}

// A download's header ends at its first empty line, whether its lines end in CR LF or in a
// bare LF, wherever CR LF CR LF stands in the body; a line that starts with a blank continues
// the field above it.
TEST_F(File, HeaderLinesEndInLfOrCrLf) {
  struct Case {
    const char* name;
    std::string reply;
    std::string file;
  } cases[] = {
      {"bare LF lines, CR LF CR LF in the body", "HTTP/1.1 200 OK\nConnection: close\n\nAB\r\n\r\nCDEF",
       "AB\r\n\r\nCDEF"},
      {"bare LF lines, chunked", "HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n4\r\nAB\r\n\r\n0\r\n\r\n", "AB\r\n"},
      {"bare LF lines with a length", "HTTP/1.1 200 OK\nContent-Length: 6\n\n\r\nABCDEF", "\r\nABCD"},
      {"a one-line header ended by LF", "HTTP/1.1 200 OK\n\nABC", "ABC"},
      {"CR LF lines, the empty line a bare LF", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\nABCD", "ABC"},
      {"bare LF lines, the empty line CR LF", "HTTP/1.1 200 OK\nContent-Length: 3\n\r\nABCD", "ABC"},
      {"line ends of both kinds", "HTTP/1.1 200 OK\r\nServer: x\nContent-Length: 3\r\n\r\nABCD", "ABC"},
      {"a length folded onto the next line", "HTTP/1.1 200 OK\r\nContent-Length:\r\n \t3\r\n\r\nABCD", "ABC"},
      {"the coding folded", "HTTP/1.1 200 OK\nTransfer-Encoding:\n\tchunked\n\n3\r\nABC\r\n0\r\n\r\n", "ABC"},
      {"a folded field before the length", "HTTP/1.1 200 OK\r\nX-Note: a\r\n  b\r\nContent-Length: 2\r\n\r\nABC", "AB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::RemoveFile(folder_ + "f.bin");
    host.logs.clear();
    EXPECT_EQ(Download(Script().Send(c.reply).Close()), kTransferFinished);
    EXPECT_EQ(FileText("f.bin"), c.file);
    EXPECT_EQ(host.logs, std::vector<std::string>{});
  }
  // The header split in its empty line between two blocks.
  plat::RemoveFile(folder_ + "f.bin");
  const std::string reply = "HTTP/1.1 200 OK\nContent-Length: 2\n\r\nAB";
  for (std::size_t cut : {reply.size() - 5, reply.size() - 4, reply.size() - 3}) {
    SCOPED_TRACE(cut);
    plat::RemoveFile(folder_ + "f.bin");
    EXPECT_EQ(Download(Script().SendCut(reply, {cut}).Close()), kTransferFinished);
    EXPECT_EQ(FileText("f.bin"), "AB");
  }
}

// The server closes or resets the connection before a byte of its reply: a lost connection
// at once, no file.
TEST_F(File, CloseBeforeTheReplyIsADisconnect) {
  EXPECT_EQ(Download(Script().Close()), kTransferDisconnected);
  EXPECT_EQ(plat::PathFileSize(folder_ + "f.bin"), -1);
  EXPECT_EQ(Download(Script().Pause(20).Reset()), kTransferDisconnected);
  EXPECT_EQ(plat::PathFileSize(folder_ + "f.bin"), -1);
}

// A name the server chose never writes into a file the user already has.
TEST_F(File, NameFromTheReplyNeverOverwrites) {
  const std::string disposition = "Content-Disposition: attachment; filename=\"report.pdf\"\r\n";
  Put("report.pdf", "mine");
  Put("README", "mine too");
  // The cases build on each other and must keep their order. The first finds report.pdf taken and
  // creates "report (1).pdf", so the second has to go on to "report (2).pdf". The number goes
  // before the extension, or to the end of a name such as README that has none.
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
  // The lookup stands still until the test releases it, which keeps the worker inside the connect
  // stage for as long as a case needs. The limit of ten seconds ends the wait if a failed check
  // leaves the test before the release.
  std::uint64_t until = plat::MonotonicMs() + 10000;
  while (!g_lookupRelease && plat::MonotonicMs() < until) plat::SleepMs(2);
  *address = plat::ParseDottedAddress("127.0.0.1");
  return true;
}

using Stop = File;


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
    plat::Faults().nameLookup.store(&SlowLookup);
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
    plat::Faults().nameLookup.store(nullptr);
    EXPECT_EQ(plat::OpenSocketCount(), before);
  }
}

TEST_F(Stop, AtEveryStageOfTheReply) {
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n";
  const std::string part = Pattern(1000, 7);
  // In the last two cases the same 1000 bytes have arrived when the stop condition begins to hold,
  // and the number of further status calls decides what becomes of them. Answered at the first
  // call, the stop leaves an empty file; at the third, the bytes are in it. "-" stands for a file
  // that was never created.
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
    // The count of calls made since the condition held is reset together with the condition and
    // the old statuses. Otherwise a status text from the previous case would arm the stop at once.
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
  // Counted before any server of this test exists, so the number at the end must match with both
  // sides of both connections closed.
  const int before = plat::OpenSocketCount();
  host.stopWhen = [] { return Shown("Скачиваю, 0.98kb"); };  // the part has arrived
  host.stopAfter = 4;  // well into the wait of the receive that the server never answers
  host.armedCalls = 0;
  EXPECT_EQ(Download(Script().Send(head).Pause(30).Send(part).Hold()), kTransferAborted);
  EXPECT_EQ(FileText("f.bin"), part);
  EXPECT_EQ(plat::OpenSocketCount(), before);

  // The new record removes the stop condition. The second download is a fresh one over the 1000
  // bytes left by the first, and its result shows that the broken-off receive left nothing behind
  // that disturbs the next transfer.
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
// Fails only requests of exactly this size, so one buffer can be refused while the other
// allocations succeed.
bool FailSize(std::size_t n) { return n == g_failSize; }

TEST_F(Stop, BuffersThatCannotBeAllocated) {
  for (std::size_t size : {std::size_t(16384), std::size_t(262144)}) {
    SCOPED_TRACE(size);
    ScriptedServer server(Script().Send(Ok("abc")).Hold());
    g_failSize = size;
    plat::Faults().allocFails.store(&FailSize);
    const TransferReply reply = HttpTransfer(To(server, Get("/")));
    EXPECT_EQ(reply.result, kTransferOutOfMemory);
    plat::Faults().allocFails.store(nullptr);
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
  plat::Faults().workerStartFails.store(&NoThread);
  request.use = ConnectionUse::kReusedClosed;
  request.connection = kept.connection;
  const TransferReply reply = HttpTransfer(request);
  EXPECT_EQ(reply.result, kTransferOutOfMemory);
  plat::Faults().workerStartFails.store(nullptr);
  EXPECT_FALSE(reply.body);
  EXPECT_EQ(Block::Alive(), 1);  // the first reply's body only
  EXPECT_EQ(reply.connection, 0u);
  ASSERT_TRUE(server.Finished());
}

}  // namespace
