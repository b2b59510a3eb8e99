// The platform's blocks: zero-filled, on a cache line, large ones on a page, each released once.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/faults.h"
#include "platform/system.h"

namespace {

TEST(PlatformBlocks, BlocksAreZeroedAndAligned) {
  struct Case {
    std::size_t size;
    std::uintptr_t align;
  } cases[] = {
      {0, 64}, {1, 64}, {24, 64}, {4095, 64}, {65535, 64}, {65536, 4096}, {262144, 4096}, {1048576 + 17, 4096},
  };
  // Several of each at once, so that neighbours in the allocator's heap are checked too; the
  // bytes are written to the block's end and read back, so a block that overlapped another or
  // stopped short would show.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    std::vector<char*> blocks;
    // One byte more, so that even the empty block's comparison has a buffer to point at.
    const std::vector<char> zeros(c.size + 1);
    for (int i = 0; i < 4; ++i) {
      char* p = static_cast<char*>(plat::AllocZero(c.size));
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % c.align, 0u);
      ASSERT_EQ(std::memcmp(p, zeros.data(), c.size), 0);
      std::memset(p, 0x5A + i, c.size);
      blocks.push_back(p);
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      const std::vector<char> filled(c.size + 1, static_cast<char>(0x5A + i));
      EXPECT_EQ(std::memcmp(blocks[i], filled.data(), c.size), 0) << i;
    }
    for (char* p : blocks) plat::FreeBlock(p);
  }
  plat::FreeBlock(nullptr);  // nothing to release
}

TEST(PlatformBlocks, ARefusedOrImpossibleBlockIsNone) {
  plat::Faults().allocFails.store(+[](std::size_t n) { return n == 1000; });
  EXPECT_EQ(plat::AllocZero(1000), nullptr);
  void* other = plat::AllocZero(999);
  EXPECT_NE(other, nullptr);
  plat::FreeBlock(other);
  plat::Faults().allocFails.store(nullptr);
  // A size whose alignment room would wrap around is refused, not handed out short.
  EXPECT_EQ(plat::AllocZero(SIZE_MAX - 8), nullptr);
}

}  // namespace
