// A 64-bit millisecond count from a 32-bit tick counter that wraps every 49.7 days.
// Windows XP has only the 32-bit GetTickCount; this widens it without a second clock.
#pragma once
#include <cstdint>

namespace plat {

// Readings of the 32-bit counter that lie at most this far behind the last widened value
// are late readers of the same moment (another thread got in between its read and its
// store), not a wrap: the widened value then stays where it is.
inline constexpr std::uint32_t kTickLateWindowMs = 60u * 60u * 1000u;

// The widened value for the 32-bit reading now, given the last widened value (0 before the
// first reading). Never goes back; a wrap adds 2^32. Correct as long as readings come at
// least once every 49.7 days less an hour.
inline std::uint64_t ExtendTick(std::uint64_t last, std::uint32_t now) {
  if (last == 0) return now == 0 ? 1 : now;
  const std::uint32_t lastLow = static_cast<std::uint32_t>(last);
  const std::uint64_t high = last - lastLow;
  if (now >= lastLow) return high + now;
  if (lastLow - now <= kTickLateWindowMs) return last;
  return high + (std::uint64_t{1} << 32) + now;
}

}  // namespace plat
