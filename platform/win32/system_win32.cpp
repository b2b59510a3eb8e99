// Clock, sleep, memory and standard output on Windows.
#include "platform/system.h"

#include <atomic>

#include <windows.h>

#include <cstdlib>

namespace plat {
namespace {
// Set by a test while a worker left behind by an earlier transfer may still read it.
std::atomic<AllocFailHook> g_allocHook{nullptr};
}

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
std::uint64_t MonotonicMs() { return ::GetTickCount64(); }
void SleepMs(int ms) { ::Sleep(ms > 0 ? static_cast<DWORD>(ms) : 0); }
void* AllocZero(std::size_t n) {
  if (AllocFailHook hook = g_allocHook.load(); hook && hook(n)) return nullptr;
  return std::calloc(n ? n : 1, 1);
}
void FreeBlock(void* p) { std::free(p); }
void SetAllocFailHook(AllocFailHook hook) { g_allocHook.store(hook); }
void StdoutWrite(const char* data, std::size_t n) {
  HANDLE h = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE || n == 0) return;
  DWORD mode = 0, put = 0;
  if (::GetConsoleMode(h, &mode))
    ::WriteConsoleA(h, data, static_cast<DWORD>(n), &put, nullptr);
  else
    ::WriteFile(h, data, static_cast<DWORD>(n), &put, nullptr);
}
std::uint32_t ProcessId() { return ::GetCurrentProcessId(); }

}  // namespace plat
