// The host's own windows as the plugin drives them from inside the host's process: the bars of
// its main window and its icon beside the clock, looked up by their class names, and the message
// pump that keeps them alive during a wait and tells the plugin when the user pressed stop.
//
// Takes: the host's window handles, found once and kept in the record (HostMainWindow,
// HostStatusBar, HostProgressBar, HostTrayWindow), HostDir and HostProgramName for the host's
// program icon, IconBarColor; the host services SetStatus and ProgStatus. Gives: nothing but
// what the host shows. Nothing here reads a value of the link walk or of a transfer: a transfer
// reports everything it wants shown to a ProgressDisplay, which keeps what the display needs to
// remember between two reports.
#pragma once
#include <cstdint>
#include <string>

#include "http/transfer.h"

// ---------------------------------------------------------------------------------------------
// What a transfer calls, on the thread that called the plugin (never from a worker).

// What one transfer shows: the figures of its last report, and the display's own record of what
// it drew (percent, lastPercentShown and speed).
struct ProgressState {
  std::int64_t position = 0;       // file size so far, counting a resumed part
  std::int64_t bytesThisCall = 0;  // body bytes received by this transfer
  std::int64_t total = -1;         // full size, -1 = none
  bool toFile = false;
  // The progress bar follows the percent; a transfer that wants no bar messages (a page is
  // read in a moment, and each message is a round trip to the host's window) clears it.
  bool bar = true;
  std::string fileName;            // the download's file name for the status bar; empty = none
  bool resumed = false;            // the download goes on from where its partial file ends
  std::int64_t speedStart = 0;     // clock second when the header became complete
  std::int32_t percent = 0;
  std::int32_t lastPercentShown = -1;
  float speed = 0.0f;              // kb/s
};

// Runs the calling thread's pending messages (looking for the host's windows first while its
// main window is unknown); true once the user wants the job stopped. Without pump the messages
// are left alone: for a caller whose wait has just found none waiting.
bool YieldToHost(bool pump = true);
// The calling thread's pending messages, translated and dispatched.
void PumpHostMessages();
// Once per transfer, after its request went out: a new look for the windows while the main or
// the tray window is still unknown, and (with bar) the progress bar's range set to 0-100.
void TransferStartDisplay(bool bar = true);
// After a block of reply data: the job's status line, and the status bar, progress bar and tray
// icon when the whole percent grew (the status bar every block without a size).
void ProgressReport(ProgressState& state);
// At the end of a transfer that got past its connect: progress bar to 0 (with bar), the
// percentage picture released (the notification area keeps it until the host changes its icon).
void TransferEndDisplay(bool bar = true);

// The observer of a transfer that shows it in the host's windows: YieldToCaller is YieldToHost,
// Status the host's SetStatus, and the progress goes through the steps above (the start, a
// report of the state after blocks, the end). One display serves one transfer at a time; each start
// begins a new record.
class ProgressDisplay final : public TransferObserver {
 public:
  bool YieldToCaller(bool pump) override;
  void HandleMessages() override;
  void Status(const std::string& text) override;
  void Progress(const TransferProgress& progress) override;

 private:
  ProgressState state_;
};

// ---------------------------------------------------------------------------------------------
// The host's windows.

// Walks the process's top-level windows: the main window with its bars (a later one replaces an
// earlier one) and, while none has been found, the tray window whose icon the shell lets us set
// (to the host's program icon).
void FindHostWindows();
// Before the host is ended: asks the shell to remove the host's notification-area icon (run
// FindHostWindows first, so the tray window is known).
void DeleteHostTrayIcon();

// ---------------------------------------------------------------------------------------------
// The pieces of a report, without any window.

// One report as texts and decisions: the job's status line, the status bar text, and whether
// the status bar, the bar's position and the tray picture are to be redrawn.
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
// A 16x16 percentage icon in IconBarColor, or nullptr.
void* MakePercentIcon(std::int32_t percent);
// Width in pixels of the bar in the percentage icon: 13 at 100 percent, none below 8.
std::int32_t PercentBarWidth(std::int32_t percent);
std::string FormatSize(std::int64_t n);
// A number with exactly two decimals, ties rounded away from zero, "." as decimal point.
std::string FixedTwoDecimals(float value);
