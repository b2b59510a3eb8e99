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
namespace {
// Counts per second of the performance counter; 0 until it was asked, -1 where there is none.
// Threads that ask at the same time store the same answer.
std::atomic<std::int64_t> g_counterRate{0};
std::int64_t CounterRate() {
  std::int64_t rate = g_counterRate.load(std::memory_order_relaxed);
  if (rate == 0) {
    LARGE_INTEGER f;
    rate = ::QueryPerformanceFrequency(&f) && f.QuadPart > 0 ? f.QuadPart : -1;
    g_counterRate.store(rate, std::memory_order_relaxed);
  }
  return rate;
}
}  // namespace

// The performance counter, in milliseconds. The tick count is too coarse for a 10 ms pump
// interval: it moves in steps of 10 to 16 ms on Windows, and under Wine only when the server
// next refreshes it, so a loop that yields "every 10 ms" by it yielded every 16 to 30. Where the
// counter is missing, the 32-bit tick is widened across its wraps (GetTickCount64 exists only
// from Vista on). The last value is shared by every thread, so the clock never goes back for
// any of them, even where processors disagree on the counter.
std::uint64_t MonotonicMs() {
  static std::atomic<std::uint64_t> last{0};
  std::uint64_t seen = last.load();
  const std::int64_t rate = CounterRate();
  std::uint64_t next;
  if (rate > 0) {
    LARGE_INTEGER c;
    ::QueryPerformanceCounter(&c);
    const std::uint64_t counts = static_cast<std::uint64_t>(c.QuadPart);
    const std::uint64_t perSecond = static_cast<std::uint64_t>(rate);
    next = counts / perSecond * 1000 + counts % perSecond * 1000 / perSecond + 1;
  } else {
    next = ExtendTick(seen, ::GetTickCount());
  }
  for (;;) {
    if (next <= seen) return seen;
    if (last.compare_exchange_weak(seen, next)) return next;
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
