// Clock, sleep, memory, standard output and process identity.
#pragma once
#include <cstdint>
#include <string>
#include "platform/base.h"

namespace plat {

// Local time in whole seconds from a fixed epoch; callers only ever subtract two readings.
std::int64_t NowSeconds();
// Monotonic milliseconds, for waits that must not depend on the wall clock.
std::uint64_t MonotonicMs();
void SleepMs(int ms);

// Zero-filled block of n bytes, or nullptr. It starts on a 64-byte cache line, and from 64 KiB
// on at a 4 KiB page, so that copies into and out of it run aligned. Released with FreeBlock.
void* AllocZero(std::size_t n);
void FreeBlock(void* p);

// Bytes out on stdout, whether that is a console or a redirected file.
void StdoutWrite(const char* data, std::size_t n);

std::uint32_t ProcessId();

}  // namespace plat
