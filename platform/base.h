// Basic types shared by the core and the platform layer: the host calling convention and handles.
#pragma once
#include <cstddef>
#include <cstdint>

// 32-bit Windows API calling convention on the Windows build; x86-64 has a single convention.
#if defined(_WIN32) && defined(__i386__)
#define QOR_API __stdcall
#else
#define QOR_API
#endif

#if defined(_WIN32)
#define QOR_EXPORT extern "C"
#else
#define QOR_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace plat {
// An open file; 0 = none.
using FileHandle = std::intptr_t;
}  // namespace plat
