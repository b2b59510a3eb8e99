// Blocks of memory for the core, the same on every platform: the C library's allocator, which
// tests can make fail through the fault table.
#include <cstdlib>

#include "platform/faults.h"
#include "platform/system.h"

namespace plat {

void* AllocZero(std::size_t n) {
  if (auto fails = Faults().allocFails.load(); fails && fails(n)) return nullptr;
  return std::calloc(n ? n : 1, 1);
}
void FreeBlock(void* p) { std::free(p); }

}  // namespace plat
