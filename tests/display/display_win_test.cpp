// The progress display against real windows: the reference host's main window, status bar,
// progress bar and tray window are created in this process, the display writes to them, and the
// test reads back what the controls hold and what the percentage icon looks like.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "hostenv/host_windows.h"
#include "platform/faults.h"
#include "platform/ui.h"
#include "core/globals.h"
#include "tests/display/host_windows.h"

namespace {

using hostwindows::BarHigh;
using hostwindows::BarLow;
using hostwindows::BarPosition;
using hostwindows::StatusBarText;

struct ShellCall {
  std::uint32_t message;
  plat::NotifyIconRecord record;
  HICON iconCopy;  // the picture as the shell got it (the display releases its own later)
};
std::vector<ShellCall> g_calls;
HWND g_refuse = nullptr;  // the shell refuses requests for this window
bool g_refuseAll = false;

bool FakeShell(std::uint32_t message, const plat::NotifyIconRecord& r) {
  HICON copy = r.icon ? ::CopyIcon(static_cast<HICON>(r.icon)) : nullptr;
  g_calls.push_back({message, r, copy});
  return !g_refuseAll && static_cast<HWND>(r.window) != g_refuse;
}

void ClearCalls() {
  for (auto& c : g_calls)
    if (c.iconCopy) ::DestroyIcon(c.iconCopy);
  g_calls.clear();
}

BOOL CALLBACK CollectWindow(HWND w, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(w);
  return TRUE;
}

const char kUntouched[] = "(untouched)";

// The pixels of an icon: colour as 0x00RRGGBB, mask as 1 = transparent.
struct IconPixels {
  std::uint32_t colour[16][16];
  bool transparent[16][16];
};
bool ReadIcon(HICON icon, IconPixels& px) {
  ICONINFO info = {};
  if (!::GetIconInfo(icon, &info)) return false;
  HDC dc = ::GetDC(nullptr);
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = 16;
  bi.bmiHeader.biHeight = -16;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  std::uint32_t mask[16][16];
  bool ok = info.hbmColor && info.hbmMask &&
            ::GetDIBits(dc, info.hbmColor, 0, 16, px.colour, &bi, DIB_RGB_COLORS) == 16 &&
            ::GetDIBits(dc, info.hbmMask, 0, 16, mask, &bi, DIB_RGB_COLORS) == 16;
  ::ReleaseDC(nullptr, dc);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      px.colour[y][x] &= 0xFFFFFFu;
      px.transparent[y][x] = (mask[y][x] & 0xFFFFFFu) != 0;
    }
  if (info.hbmColor) ::DeleteObject(info.hbmColor);
  if (info.hbmMask) ::DeleteObject(info.hbmMask);
  return ok;
}

// Colour value of a COLORREF as GetDIBits reports it (0x00RRGGBB).
std::uint32_t Rgb(std::uint32_t colorref) {
  return ((colorref & 0xFF) << 16) | (colorref & 0xFF00) | ((colorref >> 16) & 0xFF);
}

// Opaque pixels of the bar colour on row y, from x 2 on.
int BarPixels(const IconPixels& px, int y, std::uint32_t colour) {
  int n = 0;
  while (2 + n < 16 && px.colour[y][2 + n] == colour && !px.transparent[y][2 + n]) ++n;
  return n;
}

class HostWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    SetGlobalsAtLoad();
    ClearCalls();
    g_refuse = nullptr;
    g_refuseAll = false;
    plat::Faults().notifyIcon.store(&FakeShell);
    hostwindows::Controls c;
    ASSERT_TRUE(c.Find()) << "no window: run under xvfb-run";
    main_ = c.main;
    status_ = c.status;
    progress_ = c.progress;
    tray_ = c.tray;
    ::SendMessageA(status_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
    ::SendMessageA(progress_, PBM_SETRANGE32, 0, 100);
    ::SendMessageA(progress_, PBM_SETPOS, 0, 0);
  }
  void TearDown() override {
    TransferEndDisplay();
    for (HWND w : extra_) ::DestroyWindow(w);
    plat::Faults().notifyIcon.store(nullptr);
    ClearCalls();
    SetGlobalsAtLoad();
  }
  HWND Extra(const char* cls, HWND owner) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = &::DefWindowProcA;
    wc.hInstance = ::GetModuleHandleA(nullptr);
    wc.lpszClassName = cls;
    ::RegisterClassA(&wc);  // may already exist: the host's own class
    HWND w = ::CreateWindowExA(0, cls, "", WS_POPUP, 0, 0, 0, 0, owner, nullptr, wc.hInstance, nullptr);
    if (w) extra_.push_back(w);
    return w;
  }
  void Start(bool toFile, const char* fileName = "") {
    TransferStartDisplay();
    state_ = ProgressState();
    state_.toFile = toFile;
    state_.fileName = fileName;
  }
  // One block: the controls are marked first, so a report that does not write them leaves the mark.
  void Report(std::int64_t position, std::int64_t total) {
    ::SendMessageA(status_, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(kUntouched));
    state_.position = position;
    state_.total = total;
    ProgressReport(state_);
  }
  HWND main_ = nullptr, status_ = nullptr, progress_ = nullptr, tray_ = nullptr;
  std::vector<HWND> extra_;
  ProgressState state_;
};

}  // namespace

TEST_F(HostWindows, SearchFindsTheHostsWindowsAndSetsTheProgramIcon) {
  g.HostDir = "C:\\windows\\";
  g.HostProgramName = "notepad";
  FindHostWindows();
  EXPECT_EQ(g.HostMainWindow, main_);
  EXPECT_EQ(g.HostStatusBar, status_);
  EXPECT_EQ(g.HostProgressBar, progress_);
  EXPECT_EQ(g.HostTrayWindow, tray_);
  ASSERT_EQ(g_calls.size(), 1u);
  const plat::NotifyIconRecord& r = g_calls[0].record;
  EXPECT_EQ(g_calls[0].message, plat::kNotifyModify);
  EXPECT_EQ(r.size, 504u);
  EXPECT_EQ(r.window, tray_);
  EXPECT_EQ(r.id, 0u);
  EXPECT_EQ(r.flags, 6u);
  EXPECT_EQ(r.callbackMessage, 0u);
  EXPECT_EQ(r.tip[0], '\0');
  EXPECT_NE(r.icon, nullptr) << "the first icon of C:\\windows\\notepad.exe";

  // Found once, the tray window is not asked again.
  FindHostWindows();
  EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(HostWindows, TheSystemShellAcceptsTheRecordForTheHostsIcon) {
  // The reference host added its icon (identifier 0) when it made its windows.
  plat::Faults().notifyIcon.store(nullptr);
  FindHostWindows();
  EXPECT_EQ(g.HostTrayWindow, tray_);
}

TEST_F(HostWindows, ProgramWithoutIconGivesTheShellNone) {
  g.HostDir = "C:\\windows\\";
  g.HostProgramName = "no-such-program";
  FindHostWindows();
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].record.icon, nullptr);
}

TEST_F(HostWindows, RefusedTrayWindowIsPassedOverAndTriedAgainLater) {
  HWND second = Extra("TPUtilWindow", nullptr);
  ASSERT_NE(second, nullptr);
  g_refuse = tray_;
  ::SetWindowPos(tray_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  std::vector<HWND> order;  // the desktop's own walk over every top-level window
  ::EnumWindows(&CollectWindow, reinterpret_cast<LPARAM>(&order));
  std::size_t iTray = order.size(), iSecond = order.size();
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i] == tray_) iTray = i;
    if (order[i] == second) iSecond = i;
  }
  ASSERT_LT(iTray, iSecond) << "the refused window must come first in the walk";
  FindHostWindows();
  EXPECT_EQ(g.HostTrayWindow, second);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].record.window, tray_);
  EXPECT_EQ(g_calls[1].record.window, second);

  // No tray window at all: every transfer searches again.
  g.HostTrayWindow = nullptr;
  g_refuseAll = true;
  ClearCalls();
  TransferStartDisplay();
  TransferStartDisplay();
  EXPECT_EQ(g.HostTrayWindow, nullptr);
  EXPECT_EQ(g_calls.size(), 4u);
  EXPECT_EQ(g.HostMainWindow, main_);
}

TEST_F(HostWindows, OwnedWindowsAreNotTheHostsMainWindow) {
  // An owned window of the main window's class, placed last in the walk.
  HWND owned = Extra("TForm1", tray_);
  ASSERT_NE(owned, nullptr);
  ::SetWindowPos(main_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ASSERT_EQ(::GetParent(owned), tray_);
  std::vector<HWND> all;
  ::EnumWindows(&CollectWindow, reinterpret_cast<LPARAM>(&all));
  std::size_t iMain = all.size(), iOwned = all.size();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i] == main_) iMain = i;
    if (all[i] == owned) iOwned = i;
  }
  ASSERT_LT(iMain, iOwned) << "the owned window must come later in the walk";
  FindHostWindows();
  EXPECT_EQ(g.HostMainWindow, main_);
  EXPECT_EQ(g.HostStatusBar, status_);
}

TEST_F(HostWindows, LaterMainWindowReplacesTheEarlierAndItsChildren) {
  HWND other = Extra("TForm1", nullptr);
  ASSERT_NE(other, nullptr);
  ::SetWindowPos(main_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // The walk lists main_ first now; the other window, which has no bars, comes later and wins.
  std::vector<HWND> order;
  ::EnumWindows(&CollectWindow, reinterpret_cast<LPARAM>(&order));
  std::size_t iMain = 0, iOther = 0;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i] == main_) iMain = i;
    if (order[i] == other) iOther = i;
  }
  ASSERT_LT(iMain, iOther);
  FindHostWindows();
  EXPECT_EQ(g.HostMainWindow, other);
  EXPECT_EQ(g.HostStatusBar, nullptr);
  EXPECT_EQ(g.HostProgressBar, nullptr);
}

TEST_F(HostWindows, SizedFileTransferMovesTheBarsByWholePercent) {
  ::SendMessageA(progress_, PBM_SETRANGE32, 0, 1000);
  Start(true, "a.rar");
  EXPECT_EQ(BarLow(progress_), 0);
  EXPECT_EQ(BarHigh(progress_), 100);
  EXPECT_EQ(g.HostTrayWindow, tray_);
  ClearCalls();

  struct Step {
    std::int64_t position;
    const char* bar;  // nullptr: the status bar is not written
    int pos;
  } steps[] = {{0, "Скачиваю файл a.rar ... 0% готово", 0},
               {9, nullptr, 0},
               {10, "Скачиваю файл a.rar ... 1% готово", 1},
               {19, nullptr, 1},
               {500, "Скачиваю файл a.rar ... 50% готово", 50},
               {1000, "Скачиваю файл a.rar ... 100% готово", 100},
               {1500, "Скачиваю файл a.rar ... 150% готово", 100}};  // the bar stays at its end
  for (const auto& st : steps) {
    Report(st.position, 1000);
    EXPECT_EQ(StatusBarText(status_), st.bar ? st.bar : kUntouched) << st.position;
    EXPECT_EQ(BarPosition(progress_), st.pos) << st.position;
  }
  // One picture per step, each naming the host's icon, the previous one released.
  ASSERT_EQ(g_calls.size(), 5u);
  const int widths[] = {0, 0, 6, 13, 14};
  for (std::size_t i = 0; i < g_calls.size(); ++i) {
    EXPECT_EQ(g_calls[i].record.window, tray_);
    IconPixels px;
    ASSERT_TRUE(ReadIcon(g_calls[i].iconCopy, px)) << i;
    EXPECT_EQ(BarPixels(px, 11, Rgb(g.IconBarColor)), widths[i]) << i;
  }
  ICONINFO info;
  EXPECT_FALSE(::GetIconInfo(static_cast<HICON>(g_calls[0].record.icon), &info)) << "released";
  const HICON last = static_cast<HICON>(g_calls.back().record.icon);
  ASSERT_TRUE(::GetIconInfo(last, &info));
  ::DeleteObject(info.hbmColor);
  ::DeleteObject(info.hbmMask);

  TransferEndDisplay();
  EXPECT_EQ(BarPosition(progress_), 0);
  EXPECT_FALSE(::GetIconInfo(last, &info)) << "the last picture is released at the end";
  EXPECT_EQ(g_calls.size(), 5u) << "the host's icon is not put back";
}

TEST_F(HostWindows, UnsizedTransferRewritesTheTextAndLeavesTheBarAndIcon) {
  Start(true, "a.rar");
  ClearCalls();
  for (std::int64_t position : {0, 4096, 4096, 1 << 20}) {
    Report(position, -1);
    EXPECT_EQ(StatusBarText(status_), "Скачиваю файл a.rar ... ") << position;
    EXPECT_EQ(BarPosition(progress_), 0);
    EXPECT_EQ(BarLow(progress_), 0);
    EXPECT_EQ(BarHigh(progress_), 100);
  }
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(HostWindows, SizedMemoryTransferMovesTheBarsButNotTheIcon) {
  Start(false, "a.rar");
  ClearCalls();
  Report(0, 200);
  EXPECT_EQ(StatusBarText(status_), "Скачиваю... 0% готово");
  Report(100, 200);
  EXPECT_EQ(StatusBarText(status_), "Скачиваю... 50% готово");
  EXPECT_EQ(BarPosition(progress_), 50);
  EXPECT_TRUE(g_calls.empty());
}

TEST_F(HostWindows, ResumedDownloadStartsAtThePercentPresent) {
  Start(true);
  Report(379, 1000);
  EXPECT_EQ(BarPosition(progress_), 37);
  EXPECT_EQ(StatusBarText(status_), "Скачиваю... 37% готово");
}

TEST_F(HostWindows, YieldToHostFindsTheWindowsAndEmptiesTheQueue) {
  for (int i = 0; i < 3; ++i) ::PostMessageA(main_, WM_APP + 7, 0, 0);
  ::PostThreadMessageA(::GetCurrentThreadId(), WM_APP + 8, 0, 0);
  EXPECT_FALSE(YieldToHost());
  EXPECT_EQ(g.HostMainWindow, main_);
  MSG msg;
  EXPECT_FALSE(::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
}

TEST_F(HostWindows, DeleteHostTrayIconAfterTheSearch) {
  FindHostWindows();
  ClearCalls();
  DeleteHostTrayIcon();
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].message, plat::kNotifyDelete);
  EXPECT_EQ(g_calls[0].record.window, tray_);
  EXPECT_EQ(g_calls[0].record.id, 0u);
}

TEST(PercentIconPixels, TextFrameAndBar) {
  SetGlobalsAtLoad();
  struct Case {
    std::int32_t percent;
    int bar;  // pixels from x 2, cut at the picture's edge
  } cases[] = {{0, 0}, {7, 0}, {8, 1}, {50, 6}, {99, 12}, {100, 13}, {108, 14}, {150, 14}, {1000, 14}};
  for (std::uint32_t colour : {0x0000FFFFu, 0x00FF0000u}) {
    g.IconBarColor = colour;
    for (const auto& c : cases) {
      HICON icon = static_cast<HICON>(MakePercentIcon(c.percent));
      ASSERT_NE(icon, nullptr) << c.percent;
      IconPixels px;
      ASSERT_TRUE(ReadIcon(icon, px));
      ::DestroyIcon(icon);
      // The pictures before this one leave nothing in it: drawn again from scratch, it is the same.
      plat::EndBarIcons();
      HICON fresh = static_cast<HICON>(MakePercentIcon(c.percent));
      ASSERT_NE(fresh, nullptr) << c.percent;
      IconPixels again;
      ASSERT_TRUE(ReadIcon(fresh, again));
      ::DestroyIcon(fresh);
      EXPECT_EQ(std::memcmp(px.colour, again.colour, sizeof px.colour), 0) << c.percent;
      EXPECT_EQ(std::memcmp(px.transparent, again.transparent, sizeof px.transparent), 0) << c.percent;
      plat::EndBarIcons();
      HICON other = static_cast<HICON>(MakePercentIcon(c.percent == 50 ? 99 : 50));  // the next one reuses
      ::DestroyIcon(other);
      const std::uint32_t bar = Rgb(colour);
      EXPECT_EQ(BarPixels(px, 11, bar), c.bar) << c.percent;
      EXPECT_EQ(BarPixels(px, 12, bar), c.bar) << c.percent;
      // The frame: opaque black outline x 1-15, y 10-13, where the bar does not cover it.
      for (int x = 1; x <= 15; ++x)
        for (int y : {10, 13}) {
          EXPECT_FALSE(px.transparent[y][x]) << c.percent << " " << x << "," << y;
          EXPECT_EQ(px.colour[y][x], 0u) << c.percent << " " << x << "," << y;
        }
      if (c.bar < 14)
        for (int y : {11, 12}) {
          EXPECT_FALSE(px.transparent[y][15]);
          EXPECT_EQ(px.colour[y][15], 0u);
        }
      // Outside the frame and inside it beyond the bar: transparent.
      for (int y = 10; y <= 13; ++y) EXPECT_TRUE(px.transparent[y][0]) << y;
      for (int x = 0; x < 16; ++x) EXPECT_TRUE(px.transparent[15][x]) << x;
      if (c.bar < 13) {
        EXPECT_TRUE(px.transparent[11][2 + c.bar]) << c.percent;
      }
      // The text leaves opaque pixels at the top.
      int ink = 0;
      for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 16; ++x) ink += !px.transparent[y][x];
      EXPECT_GT(ink, 3) << c.percent;
    }
  }
  SetGlobalsAtLoad();
}
