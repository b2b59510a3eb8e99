// The host's windows on Windows: window search, control messages, the message pump, the
// percentage icon drawn with GDI and the shell's notification-area icon.
#include "platform/ui.h"

#include "platform/faults.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <cstddef>
#include <cstring>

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

std::vector<WindowHandle> OwnTopLevelWindowsOfClass(const char* className) {
  // The system's own search by class: it looks at the class of each window it holds, where a
  // walk over every top-level window first has to make the whole desktop (under Wine its first
  // use in a process that has made no window starts the desktop, its themes and fonts).
  std::vector<WindowHandle> found;
  const DWORD self = ::GetCurrentProcessId();
  HWND w = nullptr;
  while ((w = ::FindWindowExA(nullptr, w, className, nullptr)) != nullptr) {
    DWORD pid = 0;
    ::GetWindowThreadProcessId(w, &pid);
    if (pid != self || ::GetParent(w) != nullptr) continue;
    try {
      found.push_back(w);
    } catch (...) {
      break;  // the windows found so far
    }
  }
  return found;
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
  if (auto hook = Faults().pump.load()) hook();
  MSG msg;
  while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
  }
}

bool MessagesWaiting() { return HIWORD(::GetQueueStatus(QS_ALLINPUT)) != 0; }

IconHandle ExtractFirstIcon(const std::string& path) {
  HICON icon = ::ExtractIconA(::GetModuleHandleA(nullptr), path.c_str(), 0);
  // 1 means "not a program or icon file": no icon either.
  if (icon == reinterpret_cast<HICON>(1)) return nullptr;
  return icon;
}

namespace {
// What every percentage picture of a download is drawn with: a memory DC with the font selected,
// a mask and a colour picture. Making them for each picture cost more than the drawing (under
// Wine every DC and font made asks the display and the server, and a fresh font renders its
// glyphs anew), so they are made for the first picture and kept until the download ends.
struct IconPainter {
  HDC dc = nullptr;
  HFONT font = nullptr;
  HGDIOBJ oldFont = nullptr;
  HBITMAP mask = nullptr;
  HBITMAP colour = nullptr;
  void* bits = nullptr;  // the colour picture's pixels, 16 by 16 of four bytes
  HGDIOBJ oldBitmap = nullptr;
};
IconPainter g_painter;

void FreePainter(IconPainter& p) {
  if (p.dc) {
    if (p.oldFont) ::SelectObject(p.dc, p.oldFont);
    if (p.oldBitmap) ::SelectObject(p.dc, p.oldBitmap);
    ::DeleteDC(p.dc);
  }
  if (p.font) ::DeleteObject(p.font);
  if (p.mask) ::DeleteObject(p.mask);
  if (p.colour) ::DeleteObject(p.colour);
  p = IconPainter();
}

bool MakePainter(IconPainter& p) {
  HDC screen = ::GetDC(nullptr);
  const int pixelsY = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
  p.dc = ::CreateCompatibleDC(screen);
  if (screen) ::ReleaseDC(nullptr, screen);
  if (!p.dc) return false;

  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = 16;
  bi.bmiHeader.biHeight = -16;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  p.colour = ::CreateDIBSection(p.dc, &bi, DIB_RGB_COLORS, &p.bits, nullptr, 0);
  static const BYTE kBlackMask[32] = {};  // 16 rows of two bytes
  p.mask = ::CreateBitmap(16, 16, 1, 1, kBlackMask);
  if (!p.colour || !p.bits || !p.mask) {
    FreePainter(p);
    return false;
  }
  p.font = ::CreateFontA(-::MulDiv(6, pixelsY, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                         OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Arial");
  if (p.font) p.oldFont = ::SelectObject(p.dc, p.font);
  p.oldBitmap = ::SelectObject(p.dc, p.mask);
  if (!p.oldBitmap) {
    FreePainter(p);
    return false;
  }
  return true;
}
}  // namespace

IconHandle MakeBarIcon(const std::string& text, std::int32_t barWidth, std::uint32_t barColor) {
  if (!g_painter.dc && !MakePainter(g_painter)) return nullptr;
  IconPainter& p = g_painter;
  ::SelectObject(p.dc, p.mask);
  RECT all = {0, 0, 16, 16};
  ::FillRect(p.dc, &all, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));  // white: transparent
  DrawPercentPicture(p.dc, text, barWidth, RGB(0, 0, 0));
  // The colour picture starts black, as a fresh one would; GDI's queued drawing into it is
  // done before its pixels are cleared.
  ::GdiFlush();
  std::memset(p.bits, 0, 16 * 16 * 4);
  ::SelectObject(p.dc, p.colour);
  DrawPercentPicture(p.dc, text, barWidth, static_cast<COLORREF>(barColor));
  ::SelectObject(p.dc, p.oldBitmap);  // neither picture stays selected while the icon copies them

  ICONINFO info = {};
  info.fIcon = TRUE;
  info.hbmMask = p.mask;
  info.hbmColor = p.colour;
  return ::CreateIconIndirect(&info);
}

void EndBarIcons() { FreePainter(g_painter); }

void ReleaseIcon(IconHandle icon) {
  if (icon) ::DestroyIcon(static_cast<HICON>(icon));
}

bool NotifyIcon(std::uint32_t message, const NotifyIconRecord& record) {
  if (auto fault = Faults().notifyIcon.load()) return fault(message, record);
  // The shell reads the record only; its parameter is not const.
  NotifyIconRecord copy = record;
  return ::Shell_NotifyIconA(message, reinterpret_cast<NOTIFYICONDATAA*>(&copy)) != FALSE;
}

}  // namespace plat
