// The host's windows as seen from inside its process: window search, the messages the progress
// display sends, the message pump, small icons drawn in memory and the notification-area icon.
// Natively there are no host windows: the searches find nothing and the operations do nothing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base.h"

namespace plat {

using WindowHandle = void*;
using IconHandle = void*;

// The shell's notification-icon record in its 504-byte form (the size field is set to that for
// every call). Field by field the layout of the shell's own record on 32-bit Windows.
struct NotifyIconRecord {
  std::uint32_t size;
  WindowHandle window;
  std::uint32_t id;
  std::uint32_t flags;
  std::uint32_t callbackMessage;
  IconHandle icon;
  char tip[128];
  std::uint32_t state;
  std::uint32_t stateMask;
  char info[256];
  std::uint32_t timeoutOrVersion;
  char infoTitle[64];
  std::uint32_t infoFlags;
  std::uint8_t guidItem[16];
};
inline constexpr std::uint32_t kNotifyIconRecordSize = 504;
#if defined(_WIN32) && defined(__i386__)
static_assert(sizeof(NotifyIconRecord) == kNotifyIconRecordSize, "the shell expects its 504-byte record");
#endif

// Notification messages of the shell's icon service and the record's flag bits.
inline constexpr std::uint32_t kNotifyModify = 1;
inline constexpr std::uint32_t kNotifyDelete = 2;
inline constexpr std::uint32_t kNotifyFlagIcon = 2;
inline constexpr std::uint32_t kNotifyFlagTip = 4;

// Top-level windows of the class className (letter case ignored, as the system compares class
// names) that belong to this process and have no parent, in the order in which the system lists
// its top-level windows.
std::vector<WindowHandle> OwnTopLevelWindowsOfClass(const char* className);
// First direct child of parent whose class is className; nullptr when there is none.
WindowHandle FirstChildOfClass(WindowHandle parent, const char* className);

// Sent messages (the call waits until the window has handled them). A null window is skipped.
void SendSetText(WindowHandle window, const std::string& text);                 // 0x000C
void SendProgressRange(WindowHandle window, std::int32_t low, std::int32_t high);  // 0x0406
void SendProgressPosition(WindowHandle window, std::int32_t position);          // 0x0402

// Drains this thread's message queue, translating and dispatching each message found.
void PumpMessages();
// Whether a message of any kind waits in this thread's queue (a look only, nothing is taken).
bool MessagesWaiting();

// First icon (index 0) of a program file; nullptr when it has none.
IconHandle ExtractFirstIcon(const std::string& path);
// A 16 by 16 icon: text at the top left, a frame below it and a bar of barWidth pixels in
// barColor (a Windows colour value, 0x00BBGGRR) inside the frame, cut at the picture's edge.
IconHandle MakeBarIcon(const std::string& text, std::int32_t barWidth, std::uint32_t barColor);
// Lets go of what MakeBarIcon keeps for the next picture (once a download's display ends).
void EndBarIcons();
void ReleaseIcon(IconHandle icon);

// Hands the record to the shell's notification-icon service; true when the shell accepts.
bool NotifyIcon(std::uint32_t message, const NotifyIconRecord& record);
}  // namespace plat
