// The reference host's windows for the window tests of the Windows build: made once for the
// whole test program, found again by each test and read back through the controls' messages.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <string>

namespace hostwindows {

// The host's main window, its status bar and progress bar, and its tray window.
struct Controls {
  HWND main = nullptr, status = nullptr, progress = nullptr, tray = nullptr;
  // Looks the windows up by class; false when one is missing (no display: run under xvfb-run).
  bool Find();
};

inline std::string StatusBarText(HWND bar) {
  char buf[512] = {};
  ::SendMessageA(bar, WM_GETTEXT, sizeof buf, reinterpret_cast<LPARAM>(buf));
  return buf;
}
inline int BarPosition(HWND bar) { return static_cast<int>(::SendMessageA(bar, PBM_GETPOS, 0, 0)); }
inline int BarLow(HWND bar) { return static_cast<int>(::SendMessageA(bar, PBM_GETRANGE, TRUE, 0)); }
inline int BarHigh(HWND bar) { return static_cast<int>(::SendMessageA(bar, PBM_GETRANGE, FALSE, 0)); }
inline void SetStatusBarText(HWND bar, const char* text) {
  ::SendMessageA(bar, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

}  // namespace hostwindows
