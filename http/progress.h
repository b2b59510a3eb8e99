// Progress in the host's windows: status line, status bar, progress bar, tray icon; the message pump.
#pragma once
#include <cstdint>
#include <string>

// Counters of one transfer, kept by the engine's call and advanced by ProgressReport.
struct ProgressState {
  std::int64_t position = 0;       // file size so far, counting a resumed part
  std::int64_t bytesThisCall = 0;  // body bytes received by this transfer
  std::int64_t total = -1;         // full size, -1 = none
  bool toFile = false;
  std::int64_t speedStart = 0;     // clock second when the header became complete
  std::int32_t percent = 0;
  std::int32_t lastPercentShown = -1;
  float speed = 0.0f;              // kb/s
};

void FindHostWindows();
// Pumps the calling thread's messages; 1 when the user wants the job stopped, else 0.
std::int32_t YieldToHost();
void TransferStartDisplay();
void ProgressReport(ProgressState& state);
void TransferEndDisplay();
// A 16x16 percentage icon, or nullptr.
void* MakePercentIcon(std::int32_t percent);
std::string FormatSize(std::int64_t n);

// What one report shows, built without touching any window: the job's status line, the status
// bar text, and which of the host's displays change (the bar position and the tray picture
// follow the state's percent).
struct ProgressView {
  std::string statusLine;
  std::string statusBar;
  bool writeStatusBar = false;
  bool setBarPosition = false;
  bool replaceTrayIcon = false;
};
// Updates percent, last percent shown and speed of the state as ProgressReport does, with now
// as the local clock in whole seconds.
ProgressView BuildProgressView(ProgressState& state, std::int64_t now);
// Width in pixels of the bar in the percentage icon: 13 at 100 percent, none below 8.
std::int32_t PercentBarWidth(std::int32_t percent);
// A number with exactly two decimals, ties rounded away from zero, "." as decimal point.
std::string FixedTwoDecimals(float value);
// Before the host is ended: removes the host's notification-area icon (the tray window must
// have been searched for with FindHostWindows).
void DeleteHostTrayIcon();
