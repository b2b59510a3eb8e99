// The host's windows in the Windows build of the reference host: a main window of class
// TForm1 with a TStatusBar and a TProgressBar child, and a hidden TPUtilWindow that owns the
// host's notification-area icon. The two controls are the system's status bar and progress bar
// under the host's class names, so whatever a plugin sends them can be read back.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <atomic>

#include "tools/refhost/refhost_os.h"

namespace refhost {
namespace {

const char* const kMainClass = "TForm1";
const char* const kStatusClass = "TStatusBar";
const char* const kProgressClass = "TProgressBar";
const char* const kTrayClass = "TPUtilWindow";
const UINT kTrayCallback = WM_APP + 1;
const UINT kProbeMessage = WM_APP + 2;

WNDPROC g_statusProc = nullptr;
WNDPROC g_progressProc = nullptr;
HWND g_main = nullptr, g_status = nullptr, g_progress = nullptr, g_tray = nullptr;
bool g_trayAdded = false;

// The pump probe: one message in flight at a time, posted again a millisecond after the last
// one was dispatched.
std::atomic<bool> g_probeRunning{false};
std::atomic<bool> g_probePosted{false};
HANDLE g_probeThread = nullptr;
double g_probeLast = 0, g_probeMaxGap = 0, g_probeMaxAt = 0;
double g_probeMark = 0, g_probeMaxSinceMark = 0;  // the longest gap that began after the mark

DWORD WINAPI ProbeMain(void*) {
  while (g_probeRunning.load()) {
    if (!g_probePosted.exchange(true)) ::PostMessageA(g_main, kProbeMessage, 0, 0);
    ::Sleep(1);
  }
  return 0;
}

void ProbeDispatched() {
  const double now = NowMs();
  if (g_probeLast > 0 && now - g_probeLast > g_probeMaxGap) {
    g_probeMaxGap = now - g_probeLast;
    g_probeMaxAt = g_probeLast;
  }
  if (g_probeLast > 0 && g_probeMark > 0 && g_probeLast >= g_probeMark && now - g_probeLast > g_probeMaxSinceMark)
    g_probeMaxSinceMark = now - g_probeLast;
  g_probeLast = now;
  g_probePosted.store(false);
}

LRESULT CALLBACK StatusProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return ::CallWindowProcA(g_statusProc, w, m, wp, lp);
}
LRESULT CALLBACK ProgressProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  return ::CallWindowProcA(g_progressProc, w, m, wp, lp);
}

void LayOut(HWND main) {
  RECT client;
  ::GetClientRect(main, &client);
  if (g_status) ::SendMessageA(g_status, WM_SIZE, 0, 0);  // the status bar docks itself
  RECT bar = {};
  if (g_status) ::GetWindowRect(g_status, &bar);
  const int barHeight = bar.bottom - bar.top;
  if (g_progress)
    ::MoveWindow(g_progress, 8, client.bottom - barHeight - 28, client.right - 16, 20, TRUE);
}

LRESULT CALLBACK MainProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_SIZE:
      LayOut(w);
      return 0;
    case kProbeMessage:
      ProbeDispatched();
      return 0;
    case WM_CLOSE:
      // The plugin keeps the handles for the whole run: closing only hides the window.
      ::ShowWindow(w, SW_HIDE);
      return 0;
  }
  return ::DefWindowProcA(w, m, wp, lp);
}

LRESULT CALLBACK TrayProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return ::DefWindowProcA(w, m, wp, lp); }

// Registers a control of the system under the host's class name (a superclass).
bool RegisterControlAs(const char* systemClass, const char* name, WNDPROC proc, WNDPROC& original) {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  if (!::GetClassInfoExA(nullptr, systemClass, &wc)) return false;
  original = wc.lpfnWndProc;
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = ::GetModuleHandleA(nullptr);
  wc.lpszClassName = name;
  return ::RegisterClassExA(&wc) != 0;
}

bool RegisterPlainClass(const char* name, WNDPROC proc) {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = proc;
  wc.hInstance = ::GetModuleHandleA(nullptr);
  wc.hCursor = ::LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = name;
  return ::RegisterClassExA(&wc) != 0;
}

}  // namespace

void CreateHostWindows(bool show) {
  if (g_main) return;
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_BAR_CLASSES | ICC_PROGRESS_CLASS};
  ::InitCommonControlsEx(&icc);
  HINSTANCE self = ::GetModuleHandleA(nullptr);
  RegisterControlAs(STATUSCLASSNAMEA, kStatusClass, &StatusProc, g_statusProc);
  RegisterControlAs(PROGRESS_CLASSA, kProgressClass, &ProgressProc, g_progressProc);
  RegisterPlainClass(kMainClass, &MainProc);
  RegisterPlainClass(kTrayClass, &TrayProc);

  g_main = ::CreateWindowExA(0, kMainClass, "Fetchwell (reference host)", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                             CW_USEDEFAULT, 520, 160, nullptr, nullptr, self, nullptr);
  if (g_main) {
    g_status = ::CreateWindowExA(0, kStatusClass, "", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0, 0, g_main,
                                 nullptr, self, nullptr);
    g_progress = ::CreateWindowExA(0, kProgressClass, "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, g_main, nullptr, self,
                                   nullptr);
    LayOut(g_main);
    if (show) {
      ::ShowWindow(g_main, SW_SHOWNORMAL);
      ::UpdateWindow(g_main);
    }
  }

  // Like the host's utility window: hidden, no parent, owner of the host's tray icon (id 0).
  g_tray = ::CreateWindowExA(WS_EX_TOOLWINDOW, kTrayClass, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, self, nullptr);
  if (g_tray) {
    NOTIFYICONDATAA nid = {};
    nid.cbSize = sizeof nid;  // the layout Windows XP knows (headers set to XP)
    nid.hWnd = g_tray;
    nid.uID = 0;
    nid.uFlags = NIF_ICON | NIF_TIP | NIF_MESSAGE;
    nid.uCallbackMessage = kTrayCallback;
    nid.hIcon = ::LoadIconA(nullptr, reinterpret_cast<LPCSTR>(IDI_APPLICATION));
    lstrcpynA(nid.szTip, "Fetchwell", sizeof nid.szTip);
    g_trayAdded = ::Shell_NotifyIconA(NIM_ADD, &nid) != FALSE;
  }
  PumpHostMessages();
}

void PumpHostMessages() {
  MSG msg;
  while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
  }
}

double NowMs() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

void StartPumpProbe() {
  if (!g_main || g_probeThread) return;
  g_probeLast = 0;
  g_probeMaxGap = 0;
  g_probeMark = 0;
  g_probeMaxSinceMark = 0;
  g_probePosted.store(false);
  g_probeRunning.store(true);
  g_probeThread = ::CreateThread(nullptr, 0, &ProbeMain, nullptr, 0, nullptr);
}

double PumpProbeGapStart() { return g_probeMaxAt; }
void PumpProbeMark() {
  g_probeMark = NowMs();
  g_probeMaxSinceMark = 0;
}
double PumpProbeGapSinceMark() { return g_probeThread && g_probeMark > 0 ? g_probeMaxSinceMark : -1; }

double StopPumpProbe() {
  if (!g_probeThread) return -1;
  g_probeRunning.store(false);
  ::WaitForSingleObject(g_probeThread, INFINITE);
  ::CloseHandle(g_probeThread);
  g_probeThread = nullptr;
  return g_probeMaxGap;
}

void DestroyHostWindows() {
  if (g_tray) {
    if (g_trayAdded) {
      NOTIFYICONDATAA nid = {};
      nid.cbSize = sizeof nid;  // the layout Windows XP knows (headers set to XP)
      nid.hWnd = g_tray;
      nid.uID = 0;
      ::Shell_NotifyIconA(NIM_DELETE, &nid);
    }
    ::DestroyWindow(g_tray);
  }
  if (g_main) ::DestroyWindow(g_main);  // its children go with it
  g_main = g_status = g_progress = g_tray = nullptr;
  g_trayAdded = false;
  PumpHostMessages();
  HINSTANCE self = ::GetModuleHandleA(nullptr);
  ::UnregisterClassA(kTrayClass, self);
  ::UnregisterClassA(kMainClass, self);
  ::UnregisterClassA(kProgressClass, self);
  ::UnregisterClassA(kStatusClass, self);
}

}  // namespace refhost
