// Blocks of the platform's memory with one owner each.
#include "http/block.h"

#include <atomic>
#include <utility>

#include "platform/system.h"

namespace {
// Goes up when a block gets memory and down when it is freed; a move leaves it alone. Relaxed
// order is enough, since no other data is published through it.
std::atomic<int> g_alive{0};
}  // namespace

Block Block::Zeroed(std::size_t n) {
  Block b;
  b.data_ = static_cast<char*>(plat::AllocZero(n));
  if (b.data_) g_alive.fetch_add(1, std::memory_order_relaxed);
  return b;
}

Block::Block(Block&& other) noexcept : data_(std::exchange(other.data_, nullptr)) {}

Block& Block::operator=(Block&& other) noexcept {
  // Without this test, a self-move would free the block's own bytes and leave it empty.
  if (this != &other) {
    Release();
    data_ = std::exchange(other.data_, nullptr);
  }
  return *this;
}

// Clearing the pointer makes a repeated call, or the destructor after it, do nothing.
void Block::Release() {
  if (!data_) return;
  plat::FreeBlock(data_);
  data_ = nullptr;
  g_alive.fetch_sub(1, std::memory_order_relaxed);
}

int Block::Alive() { return g_alive.load(std::memory_order_relaxed); }
