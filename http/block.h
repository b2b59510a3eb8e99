// A block of memory from the platform, zero-filled when it is made and released by its one
// owner: the engine's receive buffer and the body of a reply are such blocks. A block is moved,
// never copied, so it is released exactly once and a reply hands its body on by moving it.
#pragma once
#include <cstddef>

class Block {
 public:
  Block() = default;
  // n zero bytes; an empty block when the platform has no memory for them.
  static Block Zeroed(std::size_t n);
  Block(Block&& other) noexcept;
  Block& operator=(Block&& other) noexcept;
  Block(const Block&) = delete;
  Block& operator=(const Block&) = delete;
  ~Block() { Release(); }

  char* data() const { return data_; }
  explicit operator bool() const { return data_ != nullptr; }
  void Release();

  // Blocks alive in this process right now, for tests that check that nothing was left behind.
  static int Alive();

 private:
  char* data_ = nullptr;
};
