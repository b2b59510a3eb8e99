// The recording host of the engine tests.
#include "tests/support/engine_fixture.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>

#include "hostenv/host_windows.h"
#include "http/download_file.h"
#include "http/tcp.h"
#include "platform/faults.h"
#include "platform/testing.h"
#include "platform/files.h"
#include "platform/net.h"
#include "platform/system.h"
#include "tests/support/scratch_dir.h"

namespace testsupport {

// Three callbacks installed in the global g write what the engine reports into this one shared
// record, where the tests read it back. SetUp puts the load-time globals in place before it
// installs them and starts with a new record, so a test sets stopWhen and stopAfter in its own
// body. TearDown takes the platform hooks out, counts leftover blocks and download files, and
// deletes the folder.
HostRecord host;

TransferObserver* HostDisplay() {
  static ProgressDisplay display;
  return &display;
}

namespace {
std::int32_t QOR_API RecordLog(const char* text) {
  host.logs.push_back(text ? text : "");
  return 1;
}
std::int32_t QOR_API RecordStatus(const char* text) {
  host.statuses.push_back(text ? text : "");
  return 1;
}
std::int32_t QOR_API AnswerProgStatus() {
  ++host.progCalls;
  // The short circuit keeps armedCalls unchanged until stopWhen holds. With stopAfter = 3, two
  // armed calls answer 1 and the third answers 0.
  if (host.stopWhen && host.stopWhen() && ++host.armedCalls >= host.stopAfter) return 0;
  return 1;
}

}  // namespace

void EngineTest::SetUp() {
  SetGlobalsAtLoad();
  ASSERT_TRUE(NetworkStartup());
  host = HostRecord();
  g.AddLog = &RecordLog;
  g.SetStatus = &RecordStatus;
  g.ProgStatus = &AnswerProgStatus;
  folder_ = scratch::NewDir("engine", plat::ProcessId());
  ASSERT_FALSE(folder_.empty());
  g.HostDir = folder_;
}

void EngineTest::TearDown() {
  plat::ClearFaults();
  // Every reply of the test is gone: nothing of a transfer may be left.
  EXPECT_EQ(Block::Alive(), 0);
  EXPECT_EQ(OpenDownloadFiles(), 0);
  host = HostRecord();
  scratch::Remove(folder_);
}

std::string EngineTest::Get(const std::string& path, const char* method) const {
  return std::string(method) + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: " + UserAgent +
         "\r\n\r\n";
}

TransferRequest EngineTest::To(const ScriptedServer& server, const std::string& text) const {
  TransferRequest r;
  r.host = "127.0.0.1";
  r.port = server.Port();
  r.text = text;
  r.receiveSize = 16384;
  r.saveFolder = folder_;
  r.fallbackFolder = folder_;
  r.observer = HostDisplay();
  return r;
}

int BlocksBeyond(const TransferReply& reply) { return Block::Alive() - (reply.body ? 1 : 0); }

std::string EngineTest::FileText(const std::string& name) const {
  std::string out;
  if (plat::PathFileSize(folder_ + name) < 0) return std::string();
  plat::ReadWholeFile(folder_ + name, out);
  return out;
}

bool EngineTest::LogHas(const std::string& line) const {
  return std::find(host.logs.begin(), host.logs.end(), line) != host.logs.end();
}

std::string Pattern(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  // The i / 251 term keeps the bytes from repeating every 256: with seed 0, position 0 holds 0 and
  // position 256 holds 1793 % 256 = 1.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + seed + i / 251) % 256);
  return s;
}

}  // namespace testsupport
