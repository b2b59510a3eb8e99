// Clock, sleep and standard output on POSIX.
#include "platform/system.h"

#include <time.h>
#include <unistd.h>

namespace plat {

std::int64_t NowSeconds() {
  time_t t = ::time(nullptr);
  struct tm lt;
  ::localtime_r(&t, &lt);
  // tm_gmtoff is the zone's offset east of UTC in seconds, daylight saving included: at UTC+1 the
  // result is t + 3600.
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
  // An interrupted nanosleep stores the time still left in ts, so the next round sleeps only the
  // rest and not the whole span again.
  while (::nanosleep(&ts, &ts) != 0) {
  }
}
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
