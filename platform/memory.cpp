// Blocks of memory for the core, the same on every platform: the C library's allocator, which
// tests can make fail through the fault table.
//
// Every block starts on a cache line, and a large one on a page. The allocator itself only
// promises 8 or 16 bytes, and a large block then sits 16 bytes past a page start (the header
// the allocator keeps in front of it). A receive into such a buffer, and the file write from it,
// copy with a misaligned side: measured here, a download received and written through one
// 256 KiB buffer ran at 1.15 GB/s misaligned and 1.9 GB/s aligned, on the same machine and
// the same hour.
#include <cstdint>
#include <cstdlib>

#include "platform/faults.h"
#include "platform/system.h"

namespace plat {

namespace {
constexpr std::size_t kLineAlign = 64;
constexpr std::size_t kPageAlign = 4096;
constexpr std::size_t kPageAlignFrom = 65536;

// Where the allocator's own block begins: kept in the pointer-sized slot just before the block.
void*& RawOf(void* p) { return static_cast<void**>(p)[-1]; }
}  // namespace

void* AllocZero(std::size_t n) {
  if (auto fails = Faults().allocFails.load(); fails && fails(n)) return nullptr;
  const std::size_t align = n >= kPageAlignFrom ? kPageAlign : kLineAlign;
  // Room for the block, for the slot in front of it and for moving it up to the boundary.
  const std::size_t extra = align + sizeof(void*);
  if (n > SIZE_MAX - extra) return nullptr;
  void* raw = std::calloc(n + extra, 1);
  if (!raw) return nullptr;
  const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
  void* p = reinterpret_cast<void*>((start + align - 1) & ~static_cast<std::uintptr_t>(align - 1));
  RawOf(p) = raw;
  return p;
}

void FreeBlock(void* p) {
  if (p) std::free(RawOf(p));
}

}  // namespace plat
