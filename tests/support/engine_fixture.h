// A host for engine tests: records log lines and status texts, answers the stop question by
// a rule of the test, and gives each test its own folder for downloads.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/globals.h"
#include "http/transfer.h"
#include "tests/support/scripted_server.h"

namespace testsupport {

struct HostRecord {
  std::vector<std::string> logs;
  std::vector<std::string> statuses;
  int progCalls = 0;
  // When set and true, the calls from then on are counted; the stopAfter-th answers stop.
  std::function<bool()> stopWhen;
  int stopAfter = 1;
  int armedCalls = 0;
};

extern HostRecord host;

// The display of the host's windows that the plugin's own transfers report to, for a request
// the test builds itself (To sets it).
TransferObserver* HostDisplay();

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A request for path on the scripted server, with Host and User-Agent lines.
  std::string Get(const std::string& path, const char* method = "GET") const;
  // A memory transfer of text to the server, with the receive size of a link, shown as the
  // plugin shows its transfers; a download goes to this test's folder (its fallback folder too).
  TransferRequest To(const ScriptedServer& server, const std::string& text) const;
  // The file of the download in this test's folder, "" when it does not exist.
  std::string FileText(const std::string& name) const;
  bool LogHas(const std::string& line) const;

  std::string folder_;  // ends with a separator
};

// Blocks of the engine alive beyond the one a reply holds: none once a transfer has returned.
int BlocksBeyond(const TransferReply& reply);

// A body of n bytes that differs at every position in a short cycle, zero bytes included.
std::string Pattern(std::size_t n, unsigned seed = 0);

}  // namespace testsupport
