// Real transfers through the engine against a scripted loopback server, with the host's windows
// read back while the reply arrives block by block (from the host's stop question, which the
// engine asks between blocks) and once the transfer has ended.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "hostenv/host_windows.h"
#include "http/transfer.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/testing.h"
#include "platform/ui.h"
#include "core/globals.h"
#include "tests/display/host_windows.h"
#include "tests/support/engine_fixture.h"
#include "tests/support/scripted_server.h"

using namespace hostwindows;
using testsupport::Pattern;
using testsupport::Script;
using testsupport::ScriptedServer;

namespace {

// Every text written into the status bar is counted on its way in.
WNDPROC g_statusProc = nullptr;
int g_writes = 0;
LRESULT CALLBACK CountingStatusProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_SETTEXT) ++g_writes;
  return ::CallWindowProcA(g_statusProc, w, m, wp, lp);
}

// What the host's controls hold when the engine asks the host whether to stop.
struct Sample {
  std::string text;
  int writes, position, low, high;
};
Controls g_controls;
std::vector<Sample> g_samples;

std::int32_t QOR_API SampleWindows() {
  g_samples.push_back({StatusBarText(g_controls.status), g_writes, BarPosition(g_controls.progress),
                       BarLow(g_controls.progress), BarHigh(g_controls.progress)});
  return 1;
}

struct ShellCall {
  std::uint32_t message;
  HWND window;
  bool icon;
};
std::vector<ShellCall> g_shell;
bool CountShell(std::uint32_t message, const plat::NotifyIconRecord& r) {
  g_shell.push_back({message, static_cast<HWND>(r.window), r.icon != nullptr});
  return true;
}

class TransferWindows : public testsupport::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_TRUE(g_controls.Find()) << "no window: run under xvfb-run";
    plat::Faults().notifyIcon.store(&CountShell);
    FindHostWindows();
    ASSERT_EQ(g.HostStatusBar, g_controls.status);
    ASSERT_EQ(g.HostProgressBar, g_controls.progress);
    ASSERT_EQ(g.HostTrayWindow, g_controls.tray);
    g.ProgStatus = &SampleWindows;
    g_statusProc = reinterpret_cast<WNDPROC>(::SetWindowLongPtrA(
        g_controls.status, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CountingStatusProc)));
    ASSERT_NE(g_statusProc, nullptr);
  }
  void TearDown() override {
    if (g_statusProc)
      ::SetWindowLongPtrA(g_controls.status, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_statusProc));
    g_statusProc = nullptr;
    plat::Faults().notifyIcon.store(nullptr);
    g_shell.clear();
    g_samples.clear();
    EngineTest::TearDown();
  }
  // Before each transfer: no file, no looks, no shell calls or texts counted, empty controls.
  void Fresh() {
    plat::RemoveFile(folder_ + "f.bin");
    g_shell.clear();
    g_samples.clear();
    SetStatusBarText(g_controls.status, "");
    ::SendMessageA(g_controls.progress, PBM_SETRANGE32, 0, 1000);  // the transfer sets its own
    ::SendMessageA(g_controls.progress, PBM_SETPOS, 0, 0);
    g_writes = 0;
  }
};

TEST_F(TransferWindows, BarsFollowTheBlocksOfTheReply) {
  const std::string body = Pattern(1000, 5);
  // Body blocks end at 10, 35, 65 and 100 percent, with pauses between them.
  const std::string sized = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n";
  const std::string unsized = "HTTP/1.1 200 OK\r\nServer: x\r\n\r\n";
  const std::vector<int> stepPercents = {10, 35, 65};
  const std::string fileText = "Скачиваю файл f.bin ... ";
  const std::string memoryText = "Скачиваю... ";
  struct Case {
    const char* name;
    bool toFile;
    bool sized;
    const std::string& text;
  } cases[] = {
      {"file with a size", true, true, fileText},
      {"file without a size", true, false, fileText},
      {"memory with a size", false, true, memoryText},
      {"memory without a size", false, false, memoryText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string& header = c.sized ? sized : unsized;
    std::vector<std::size_t> cuts;
    for (int p : stepPercents) cuts.push_back(header.size() + static_cast<std::size_t>(p) * 10);
    Script script;
    script.SendCut(header + body, cuts, 150);
    ScriptedServer server(std::move(script));
    Fresh();
    TransferRequest request = To(server, Get("/file"));
    request.into = c.toFile ? TransferInto::kFile : TransferInto::kMemory;
    request.saveFileName = "f.bin";

    const TransferReply reply = HttpTransfer(request);
    ASSERT_EQ(reply.result, 0);
    ASSERT_TRUE(server.Finished());
    if (c.toFile) {
      EXPECT_EQ(FileText("f.bin"), body);
    } else {
      EXPECT_EQ(reply.Body(), body);
    }

    // During the transfer: each look that finds a text written since the one before shows that
    // report's text.
    std::vector<int> shown;
    int writesSeen = 0;
    int bar = 0;
    for (const Sample& s : g_samples) {
      if (s.writes == 0) {
        EXPECT_EQ(s.text, "");
      } else {
        // A page leaves the progress bar as it was (Fresh set 0-1000); a download sets 0-100.
        EXPECT_EQ(s.low, 0);
        EXPECT_EQ(s.high, c.toFile ? 100 : 1000);
        if (!c.sized) {
          EXPECT_EQ(s.text, c.text);
        } else if (s.writes != writesSeen) {
          const int p = s.text.size() > c.text.size() ? std::atoi(s.text.c_str() + c.text.size()) : -1;
          EXPECT_EQ(s.text, c.text + std::to_string(p) + "% готово");
          if (!shown.empty()) {
            EXPECT_GT(p, shown.back());
          }
          shown.push_back(p);
          if (c.toFile) bar = p;
        }
      }
      EXPECT_EQ(s.position, bar) << s.text;
      // One text per block at most: a report reaches a look before the next report is made.
      EXPECT_LE(s.writes, writesSeen + 1);
      writesSeen = s.writes;
    }
    // Blocks that arrive together make one report; the pauses keep most of them apart.
    EXPECT_GE(writesSeen, 2) << "several reports while the reply arrives";
    for (int p : shown) {
      EXPECT_TRUE(p == 0 || std::find(stepPercents.begin(), stepPercents.end(), p) != stepPercents.end()) << p;
    }
    // A sized reply ends with its last block, which no look sees: its text is the one after.
    EXPECT_EQ(g_writes, c.sized ? writesSeen + 1 : writesSeen);

    // After the transfer: the bar is back at its start, the text of the last report stays.
    EXPECT_EQ(StatusBarText(g_controls.status), c.sized ? c.text + "100% готово" : c.text);
    EXPECT_EQ(BarPosition(g_controls.progress), 0);
    EXPECT_EQ(BarLow(g_controls.progress), 0);
    EXPECT_EQ(BarHigh(g_controls.progress), c.toFile ? 100 : 1000);

    // The tray icon shows the percent of a sized download: one picture per step, the last
    // (100 percent) included; nothing else touches it.
    if (c.toFile && c.sized) {
      EXPECT_EQ(g_shell.size(), shown.size() + 1);
      for (const ShellCall& call : g_shell) {
        EXPECT_EQ(call.message, plat::kNotifyModify);
        EXPECT_EQ(call.window, g_controls.tray);
        EXPECT_TRUE(call.icon);
      }
    } else {
      EXPECT_TRUE(g_shell.empty()) << g_shell.size();
    }
  }
}

// A resume answered 416 for a file that is whole already downloads nothing, so it shows no
// download: no status bar text, no step of the progress bar, no percentage picture in the tray.
TEST_F(TransferWindows, WholeFileShowsNoDownload) {
  const std::string whole = Pattern(1000, 6);
  ScriptedServer server(
      Script().Send("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */1000\r\nContent-Length: 0\r\n\r\n")
          .Hold());
  Fresh();
  ASSERT_TRUE(plat::WriteWholeFile(folder_ + "f.bin", whole));
  TransferRequest request = To(server, Get("/file"));
  request.into = TransferInto::kFile;
  request.saveFolder = folder_;
  request.saveFileName = "f.bin";
  request.resumeOffset = 1000;
  const TransferReply reply = HttpTransfer(request);
  ASSERT_EQ(reply.result, 0);
  EXPECT_EQ(FileText("f.bin"), whole);
  EXPECT_TRUE(g_shell.empty()) << g_shell.size();
  EXPECT_EQ(g_writes, 0);
  EXPECT_EQ(StatusBarText(g_controls.status), "");
  EXPECT_EQ(BarPosition(g_controls.progress), 0);
  for (const Sample& s : g_samples) EXPECT_EQ(s.position, 0);
}

}  // namespace
