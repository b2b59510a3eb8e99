// Clock, sleep, memory and standard output on POSIX.
#include "platform/system.h"

#include <atomic>

#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace plat {
namespace {
// Set by a test while a worker left behind by an earlier transfer may still read it.
std::atomic<AllocFailHook> g_allocHook{nullptr};
}

std::int64_t NowSeconds() {
  time_t t = ::time(nullptr);
  struct tm lt;
  ::localtime_r(&t, &lt);
  return static_cast<std::int64_t>(t) + lt.tm_gmtoff;
}
std::uint64_t MonotonicMs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec / 1000000);
}
void SleepMs(int ms) {
  if (ms <= 0) return;
  struct timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (::nanosleep(&ts, &ts) != 0) {
  }
}
void* AllocZero(std::size_t n) {
  if (AllocFailHook hook = g_allocHook.load(); hook && hook(n)) return nullptr;
  return std::calloc(n ? n : 1, 1);
}
void FreeBlock(void* p) { std::free(p); }
void SetAllocFailHook(AllocFailHook hook) { g_allocHook.store(hook); }
void StdoutWrite(const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(1, data, n);
    if (w <= 0) return;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
}
std::uint32_t ProcessId() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace plat
