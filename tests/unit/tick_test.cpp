// The widening of a 32-bit tick counter into the 64-bit monotonic milliseconds.
#include "platform/tick.h"

#include <gtest/gtest.h>

#include "platform/system.h"

namespace {
using plat::kTickLateWindowMs;

constexpr std::uint64_t k32 = std::uint64_t{1} << 32;

TEST(Tick, WidensAcrossWrapsAndNeverGoesBack) {
  struct Case {
    std::uint64_t last;
    std::uint32_t now;
    std::uint64_t want;
  } cases[] = {
      {0, 5000, 5000},                                  // first reading
      {0, 0, 1},                                        // first reading at 0 is not "none yet"
      {5000, 7000, 7000},                               // forward
      {0xFFFFFF00u, 0x10, k32 + 0x10},                  // the counter wrapped
      {k32 + 0xFFFFFF00u, 0x20, 2 * k32 + 0x20},        // the second wrap
      {k32 + 5000, 4000, k32 + 5000},                   // a late reader: stays
      {k32 + 5000, 5000, k32 + 5000},                   // same reading
      {0xFFFFFF00u, 0xFFFFFF00u - kTickLateWindowMs, 0xFFFFFF00u},
      {0xFFFFFF00u, 0xFFFFFF00u - kTickLateWindowMs - 1, k32 + 0xFFFFFF00u - kTickLateWindowMs - 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plat::ExtendTick(c.last, c.now), c.want) << c.last << " " << c.now;
    EXPECT_GE(plat::ExtendTick(c.last, c.now), c.last);
  }
}

TEST(Tick, MonotonicClockAdvances) {
  const std::uint64_t a = plat::MonotonicMs();
  plat::SleepMs(50);
  std::uint64_t b = plat::MonotonicMs();
  // The Windows tick moves in steps of up to 16 ms, and under Wine a busy wineserver publishes
  // it late (16 ms read after a 50 ms sleep while other test programs ran): the reading may
  // trail the sleep for a while, but it has to catch up.
  for (int i = 0; i < 100 && b - a < 30; ++i) {
    plat::SleepMs(10);
    b = plat::MonotonicMs();
  }
  EXPECT_GE(b - a, 30u);
  EXPECT_LT(b - a, 5000u);
}

}  // namespace
