// The host's windows on Windows: window search, control messages, the message pump, the
// percentage icon drawn with GDI and the shell's notification-area icon.
#include "platform/ui.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cstddef>

namespace plat {

// Our record is handed to the shell as its own notify-icon record, in the layout that ends
// with guidItem (the size the shell of Windows XP knows; newer headers call it V3).
static_assert(sizeof(NotifyIconRecord) == offsetof(NOTIFYICONDATAA, guidItem) + sizeof(GUID), "record size");
static_assert(offsetof(NotifyIconRecord, window) == offsetof(NOTIFYICONDATAA, hWnd), "record layout");
static_assert(offsetof(NotifyIconRecord, id) == offsetof(NOTIFYICONDATAA, uID), "record layout");
static_assert(offsetof(NotifyIconRecord, flags) == offsetof(NOTIFYICONDATAA, uFlags), "record layout");
static_assert(offsetof(NotifyIconRecord, icon) == offsetof(NOTIFYICONDATAA, hIcon), "record layout");
static_assert(offsetof(NotifyIconRecord, tip) == offsetof(NOTIFYICONDATAA, szTip), "record layout");
static_assert(offsetof(NotifyIconRecord, info) == offsetof(NOTIFYICONDATAA, szInfo), "record layout");
static_assert(offsetof(NotifyIconRecord, guidItem) == offsetof(NOTIFYICONDATAA, guidItem), "record layout");
static_assert(kNotifyModify == NIM_MODIFY && kNotifyDelete == NIM_DELETE, "shell messages");
static_assert(kNotifyFlagIcon == NIF_ICON && kNotifyFlagTip == NIF_TIP, "record flags");

namespace {
NotifyIconHook g_notifyHook = nullptr;

// Called by the system for every top-level window. No exception may cross the system's
// enumeration: when the list cannot grow, the enumeration ends with the windows found so far.
BOOL CALLBACK CollectOwnWindow(HWND w, LPARAM param) {
  DWORD pid = 0;
  ::GetWindowThreadProcessId(w, &pid);
  if (::GetParent(w) == nullptr && pid == ::GetCurrentProcessId()) {
    try {
      reinterpret_cast<std::vector<WindowHandle>*>(param)->push_back(w);
    } catch (...) {
      return FALSE;
    }
  }
  return TRUE;
}

HWND H(WindowHandle w) { return static_cast<HWND>(w); }

// Text, frame and bar of the percentage picture, on whichever picture is selected into dc.
void DrawPercentPicture(HDC dc, const std::string& text, std::int32_t barWidth, COLORREF barColor) {
  ::SetBkMode(dc, OPAQUE);
  ::SetBkColor(dc, RGB(255, 255, 255));
  ::SetTextColor(dc, RGB(0, 0, 0));
  ::TextOutA(dc, 1, 0, text.data(), static_cast<int>(text.size()));
  RECT frame = {1, 10, 16, 14};
  ::FrameRect(dc, &frame, static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
  if (barWidth > 0) {
    // Wider than the frame only above 100 percent; the picture ends at x 15 anyway.
    RECT bar = {2, 11, 2 + (barWidth < 14 ? barWidth : 14), 13};
    HBRUSH brush = ::CreateSolidBrush(barColor);
    if (brush) {
      ::FillRect(dc, &bar, brush);
      ::DeleteObject(brush);
    }
  }
}
}  // namespace

std::vector<WindowHandle> OwnTopLevelWindows() {
  std::vector<WindowHandle> found;
  ::EnumWindows(&CollectOwnWindow, reinterpret_cast<LPARAM>(&found));
  return found;
}

std::string WindowClassName(WindowHandle window) {
  char name[256];
  int n = ::GetClassNameA(H(window), name, sizeof name);
  return n > 0 ? std::string(name, static_cast<std::size_t>(n)) : std::string();
}

WindowHandle FirstChildOfClass(WindowHandle parent, const char* className) {
  if (!parent) return nullptr;
  return ::FindWindowExA(H(parent), nullptr, className, nullptr);
}

void SendSetText(WindowHandle window, const std::string& text) {
  if (window) ::SendMessageA(H(window), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void SendProgressRange(WindowHandle window, std::int32_t low, std::int32_t high) {
  if (window) ::SendMessageA(H(window), PBM_SETRANGE32, static_cast<WPARAM>(low), static_cast<LPARAM>(high));
}

void SendProgressPosition(WindowHandle window, std::int32_t position) {
  if (window) ::SendMessageA(H(window), PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void PumpMessages() {
  MSG msg;
  while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
  }
}

IconHandle ExtractFirstIcon(const std::string& path) {
  HICON icon = ::ExtractIconA(::GetModuleHandleA(nullptr), path.c_str(), 0);
  // 1 means "not a program or icon file": no icon either.
  if (icon == reinterpret_cast<HICON>(1)) return nullptr;
  return icon;
}

IconHandle MakeBarIcon(const std::string& text, std::int32_t barWidth, std::uint32_t barColor) {
  HDC screen = ::GetDC(nullptr);
  const int pixelsY = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
  HDC dc = ::CreateCompatibleDC(screen);
  if (screen) ::ReleaseDC(nullptr, screen);
  if (!dc) return nullptr;

  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = 16;
  bi.bmiHeader.biHeight = -16;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP colour = ::CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);  // zero: black
  static const BYTE kBlackMask[32] = {};  // 16 rows of two bytes
  HBITMAP mask = ::CreateBitmap(16, 16, 1, 1, kBlackMask);
  HFONT font = ::CreateFontA(-::MulDiv(6, pixelsY, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Arial");
  HICON icon = nullptr;
  if (colour && mask) {
    HGDIOBJ oldBitmap = ::SelectObject(dc, mask);
    HGDIOBJ oldFont = font ? ::SelectObject(dc, font) : nullptr;
    RECT all = {0, 0, 16, 16};
    ::FillRect(dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));  // white: transparent
    DrawPercentPicture(dc, text, barWidth, RGB(0, 0, 0));
    ::SelectObject(dc, colour);
    DrawPercentPicture(dc, text, barWidth, static_cast<COLORREF>(barColor));
    if (oldFont) ::SelectObject(dc, oldFont);
    ::SelectObject(dc, oldBitmap);

    ICONINFO info = {};
    info.fIcon = TRUE;
    info.hbmMask = mask;
    info.hbmColor = colour;
    icon = ::CreateIconIndirect(&info);
  }
  if (font) ::DeleteObject(font);
  if (mask) ::DeleteObject(mask);
  if (colour) ::DeleteObject(colour);
  ::DeleteDC(dc);
  return icon;
}

void ReleaseIcon(IconHandle icon) {
  if (icon) ::DestroyIcon(static_cast<HICON>(icon));
}

bool NotifyIcon(std::uint32_t message, const NotifyIconRecord& record) {
  if (g_notifyHook) return g_notifyHook(message, record);
  // The shell reads the record only; its parameter is not const.
  NotifyIconRecord copy = record;
  return ::Shell_NotifyIconA(message, reinterpret_cast<NOTIFYICONDATAA*>(&copy)) != FALSE;
}

void SetNotifyIconHook(NotifyIconHook hook) { g_notifyHook = hook; }

}  // namespace plat
