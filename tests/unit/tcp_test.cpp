// The connection layer against loopback peers of the test itself.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "http/tcp.h"
#include "platform/faults.h"
#include "platform/net.h"
#include "platform/testing.h"
#include "platform/system.h"
#include "core/globals.h"
#include "tests/support/scripted_server.h"

using testsupport::Script;
using testsupport::ScriptedServer;

namespace {

// Checks the connection layer with real loopback sockets: each test starts a scripted peer, opens
// a handle to it and compares what the handle calls return with what the peer saw. Hooks held in
// plat::Faults() replace name lookup or make allocations fail, and the globals here carry the
// canned lookup answer in and the looked-up names out. Leaks show as a difference in
// plat::OpenSocketCount(), so the peer has to finish before the second count wherever it accepted
// a connection.
std::vector<std::string> g_lookups;
std::uint32_t g_lookupAnswer = 0;
bool g_lookupAnswers = false;

// Leaves *address untouched when it answers false, as a failed lookup has no result. A null name
// is recorded as text because a std::string cannot be built from a null pointer.
bool RecordingLookup(const char* name, std::uint32_t* address) {
  g_lookups.push_back(name ? name : "(null)");
  if (g_lookupAnswers) *address = g_lookupAnswer;
  return g_lookupAnswers;
}

bool FailEveryAllocation(std::size_t) { return true; }

// A loopback port that nothing listens on any more.
int ClosedPort() {
  int port = 0;
  plat::Socket s = plat::ListenLoopback(&port, 1);
  plat::SocketClose(s);
  return port;
}

class Tcp : public ::testing::Test {
 protected:
  void SetUp() override {
    SetGlobalsAtLoad();
    ASSERT_TRUE(NetworkStartup());
    g_lookups.clear();
  }
  // The hooks are process-wide and a failed ASSERT leaves a test early, so they are cleared here
  // as well as in the test bodies; otherwise the next test would inherit them.
  void TearDown() override {
    plat::Faults().nameLookup.store(nullptr);
    plat::Faults().allocFails.store(nullptr);
  }
};

TEST_F(Tcp, AddressesNamesAndFailedOpens) {
  const std::uint32_t loopback = plat::ParseDottedAddress("127.0.0.1");
  struct Case {
    const char* host;
    bool lookupAnswers;
    std::uint32_t answer;
    bool refusedPort;
    bool wantLookup;
    bool wantConnection;
  } cases[] = {
      {"127.0.0.1", true, loopback, false, false, true},         // dotted: no lookup at all
      {"255.255.255.255", true, loopback, false, true, true},    // not an address: looked up
      {"origin.test", true, loopback, false, true, true},        // a name that resolves
      {"nowhere.test", false, 0, false, true, false},            // a name that does not resolve
      {"broadcast.test", true, plat::kNoAddress, false, true, false},  // lookup gives no address
      {"127.0.0.1", true, loopback, true, false, false},         // refused port
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    Script script;
    script.Hold();
    ScriptedServer server(script);
    int port = c.refusedPort ? ClosedPort() : server.Port();
    g_lookups.clear();
    g_lookupAnswers = c.lookupAnswers;
    g_lookupAnswer = c.answer;
    plat::Faults().nameLookup.store(&RecordingLookup);
    // Counted after the server is up, so its listening socket is in the baseline and does not look
    // like a leak.
    int before = plat::OpenSocketCount();
    ConnectionHandle h = OpenConnection(c.host, port);
    plat::Faults().nameLookup.store(nullptr);
    // Comparing the whole list also catches a second lookup of the same name, not just a missing
    // one.
    EXPECT_EQ(g_lookups, c.wantLookup ? std::vector<std::string>{c.host} : std::vector<std::string>{});
    EXPECT_EQ(h != 0, c.wantConnection);
    if (h) {
      CloseConnection(h);
      ASSERT_TRUE(server.Finished());  // its side closes once it sees ours close
    }
    EXPECT_EQ(plat::OpenSocketCount(), before);
  }
}

TEST_F(Tcp, SystemLookupOfLocalhostAndMissingHost) {
  Script script;
  script.Hold();
  ScriptedServer server(script);
  int before = plat::OpenSocketCount();
  EXPECT_EQ(OpenConnection(nullptr, server.Port()), 0u);
  EXPECT_EQ(plat::OpenSocketCount(), before);
  ConnectionHandle h = OpenConnection("localhost", server.Port());
  ASSERT_NE(h, 0u);
  CloseConnection(h);
}

TEST_F(Tcp, HandleRecordThatCannotBeAllocatedLeavesNoSocket) {
  Script script;
  script.Hold();
  ScriptedServer server(script);
  int before = plat::OpenSocketCount();
  // Set only around the one call, so that no other allocation that consults the hook fails.
  plat::Faults().allocFails.store(&FailEveryAllocation);
  EXPECT_EQ(OpenConnection("127.0.0.1", server.Port()), 0u);
  plat::Faults().allocFails.store(nullptr);
  // The server's side of the refused connection may linger until it sees the close.
  server.Release();
  ASSERT_TRUE(server.Finished());
  EXPECT_EQ(plat::OpenSocketCount(), before);
}

TEST_F(Tcp, PeerClosedWithoutSendingPollsFalseAgainAndAgain) {
  ScriptedServer server(Script().NoRequest().Close());
  ConnectionHandle h = OpenConnection("127.0.0.1", server.Port());
  ASSERT_NE(h, 0u);
  ASSERT_TRUE(server.Finished());
  // A closed peer makes a socket readable at the system level, so a bare readability check would
  // say true here. The poll must tell the close from data, and keep doing so on repeated calls.
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(PollConnection(h)) << i;
    plat::SleepMs(10);
  }
  char buf[16];
  EXPECT_EQ(ReceiveBlock(h, buf, sizeof buf), 0);
  CloseConnection(h);
}

TEST_F(Tcp, ReceiveGivesTheRemainingBytesThenZero) {
  // The ten bytes need at least four receives with a buffer of 3 (3+3+3+1 at best), while 4096 has
  // room for all of them at once.
  for (std::int32_t size : {3, 4096}) {
    SCOPED_TRACE(size);
    ScriptedServer server(Script().NoRequest().Send("abcd").Pause(20).Send("efghij").Close());
    ConnectionHandle h = OpenConnection("127.0.0.1", server.Port());
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(server.Finished());
    // The peer has already closed, yet unread bytes still count as something to receive.
    EXPECT_TRUE(PollConnection(h));
    std::string got;
    std::vector<char> buf(static_cast<std::size_t>(size));
    std::int32_t n;
    // The guard caps the loop at 20 receives. If it runs out, n is still positive and the check
    // for 0 below fails instead of the test hanging.
    for (int guard = 0; guard < 20 && (n = ReceiveBlock(h, buf.data(), size)) > 0; ++guard) {
      EXPECT_LE(n, size);
      got.append(buf.data(), static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, "abcdefghij");
    EXPECT_EQ(n, 0);
    EXPECT_EQ(ReceiveBlock(h, buf.data(), size), 0);
    CloseConnection(h);
  }
}

TEST_F(Tcp, EmptySendsSendNothing) {
  ScriptedServer server(Script().NoRequest().Hold());
  ConnectionHandle h = OpenConnection("127.0.0.1", server.Port());
  ASSERT_NE(h, 0u);
  SendText(h, "");
  // A default string_view has a null data pointer as well as length 0, unlike the empty literal
  // above.
  SendText(h, std::string_view());
  SendText(h, "GET / HTTP/1.1\r\n\r\n");
  SendText(h, "");
  plat::SleepMs(50);
  CloseConnection(h);
  ASSERT_TRUE(server.Finished());
  EXPECT_TRUE(server.ClientClosed());
  EXPECT_EQ(server.Request(), "GET / HTTP/1.1\r\n\r\n");
}

TEST_F(Tcp, ShutdownWakesAReceiveBlockedOnAnotherThread) {
  ScriptedServer server(Script().NoRequest().Hold());
  ConnectionHandle h = OpenConnection("127.0.0.1", server.Port());
  ASSERT_NE(h, 0u);
  std::atomic<bool> returned{false};
  // Starts at 1 so that the final check for 0 or less can pass only if the receive stored its own
  // result.
  std::atomic<std::int32_t> result{1};
  std::thread receiver([&] {
    char buf[64];
    result = ReceiveBlock(h, buf, sizeof buf);
    returned = true;
  });
  plat::SleepMs(100);
  EXPECT_FALSE(returned);  // really blocked: the peer sends nothing
  ShutdownConnection(h);
  std::uint64_t until = plat::MonotonicMs() + 5000;
  while (!returned && plat::MonotonicMs() < until) plat::SleepMs(2);
  // EXPECT rather than ASSERT: returning here would destroy a joinable std::thread, which
  // terminates the program.
  EXPECT_TRUE(returned);
  if (!returned) server.Release();  // the peer's close ends the receive after all
  // Joined before the handle is closed, since the receiver may use it until then.
  receiver.join();
  EXPECT_LE(result.load(), 0);
  CloseConnection(h);
}

TEST_F(Tcp, RepeatedStartupsAndOneShutdownLeaveSocketsWorking) {
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(NetworkStartup());
  EXPECT_TRUE(g.NetworkStarted);
  // SetUp and the loop make four startups against this one shutdown, so the network has to stay
  // usable for the exchange below.
  NetworkShutdown();
  ScriptedServer server(Script().NoRequest().Send("x").Close());
  ConnectionHandle h = OpenConnection("127.0.0.1", server.Port());
  ASSERT_NE(h, 0u);
  char c = 0;
  EXPECT_EQ(ReceiveBlock(h, &c, 1), 1);
  EXPECT_EQ(c, 'x');
  CloseConnection(h);
}

}  // namespace
