// Blocks of memory for the core, the same on every platform: the C library's allocator, with
// a hook through which tests make an allocation fail.
#include <atomic>
#include <cstdlib>

#include "platform/system.h"

namespace plat {
namespace {
// Set by a test while a worker left behind by an earlier transfer may still read it.
std::atomic<AllocFailHook> g_allocHook{nullptr};
}  // namespace

void* AllocZero(std::size_t n) {
  if (AllocFailHook hook = g_allocHook.load(); hook && hook(n)) return nullptr;
  return std::calloc(n ? n : 1, 1);
}
void FreeBlock(void* p) { std::free(p); }
void SetAllocFailHook(AllocFailHook hook) { g_allocHook.store(hook); }

}  // namespace plat
