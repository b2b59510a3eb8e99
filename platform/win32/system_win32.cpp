// Clock, sleep and standard output on Windows.
#include "platform/system.h"

#include <windows.h>

#include <atomic>

#include "platform/tick.h"

namespace plat {

std::int64_t NowSeconds() {
  SYSTEMTIME st;
  FILETIME ft;
  ::GetLocalTime(&st);
  ::SystemTimeToFileTime(&st, &ft);
  ULARGE_INTEGER u;
  u.LowPart = ft.dwLowDateTime;
  u.HighPart = ft.dwHighDateTime;
  return static_cast<std::int64_t>(u.QuadPart / 10000000ull);
}
// GetTickCount64 exists only from Vista on: the 32-bit tick, widened across its wraps. The last
// widened value is shared by every thread, so the clock never goes back for any of them.
std::uint64_t MonotonicMs() {
  static std::atomic<std::uint64_t> last{0};
  std::uint64_t seen = last.load();
  for (;;) {
    const std::uint64_t next = ExtendTick(seen, ::GetTickCount());
    if (next == seen || last.compare_exchange_weak(seen, next)) return next;
  }
}

}  // namespace plat

// The thread library linked into every binary (winpthread) reads GetTickCount64 through its
// import slot for its timed waits. Defining that slot here, pointing at the widened tick above,
// keeps the import out of the DLL, which then loads on Windows XP, where kernel32 lacks it.
extern "C" {
static ULONGLONG WINAPI TickCount64Compat() { return plat::MonotonicMs(); }
extern ULONGLONG(WINAPI* const TickCount64Slot)() __asm__("__imp__GetTickCount64@0");
ULONGLONG(WINAPI* const TickCount64Slot)() = &TickCount64Compat;
}

namespace plat {

void SleepMs(int ms) { ::Sleep(ms > 0 ? static_cast<DWORD>(ms) : 0); }
// Whether the standard output handle last seen is a console. Asking costs a round trip to the
// wineserver under Wine for every line (a host's module list is a few dozen lines), so the
// answer is kept for as long as the handle stays the same.
std::atomic<HANDLE> g_stdoutSeen{nullptr};
std::atomic<bool> g_stdoutIsConsole{false};

void StdoutWrite(const char* data, std::size_t n) {
  HANDLE h = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE || n == 0) return;
  DWORD mode = 0, put = 0;
  bool console;
  if (g_stdoutSeen.load() == h) {
    console = g_stdoutIsConsole.load();
  } else {
    console = ::GetConsoleMode(h, &mode) != 0;
    g_stdoutIsConsole.store(console);
    g_stdoutSeen.store(h);
  }
  if (console && ::WriteConsoleA(h, data, static_cast<DWORD>(n), &put, nullptr)) return;
  if (console) {
    // The handle of that value is no console any more: ask again.
    console = ::GetConsoleMode(h, &mode) != 0;
    g_stdoutIsConsole.store(console);
    if (console) return;  // a console that refused the line
  }
  ::WriteFile(h, data, static_cast<DWORD>(n), &put, nullptr);
}
std::uint32_t ProcessId() { return ::GetCurrentProcessId(); }

}  // namespace plat
