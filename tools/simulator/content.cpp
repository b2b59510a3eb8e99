// Generated and given file contents, and the CRC-32 that tests and the demo check them with.
#include "tools/simulator/content.h"

#include <zlib.h>

#include <algorithm>

namespace sim {
namespace {

// Unsigned arithmetic wraps by definition, so the result is the same on every platform. Each step
// can be inverted, so different inputs give different words.
std::uint64_t Mix(std::uint64_t x) {  // splitmix64 finaliser
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

}  // namespace

std::int64_t ContentSize(const FileContent& c) {
  return c.generated ? c.size : static_cast<std::int64_t>(c.bytes.size());
}

std::string ContentRange(const FileContent& c, std::int64_t offset, std::int64_t length) {
  const std::int64_t size = ContentSize(c);
  if (offset < 0) offset = 0;
  if (offset >= size || length <= 0) return {};
  // Subtracting from size avoids the overflow that offset + length could have. Size 100, offset 90
  // and length 20 leave 10 bytes.
  length = std::min(length, size - offset);
  if (!c.generated) return c.bytes.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
  std::string out(static_cast<std::size_t>(length), '\0');
  for (std::int64_t i = 0; i < length; ++i) {
    const std::int64_t pos = offset + i;
    // A byte depends on the seed and its position alone, so overlapping ranges agree wherever they
    // start. Position 19 takes word 2 (19 / 8) and shifts it by 24 bits (8 * 3).
    const std::uint64_t word = Mix(c.seed * 0x100000001B3ull + static_cast<std::uint64_t>(pos / 8));
    out[static_cast<std::size_t>(i)] = static_cast<char>((word >> (8 * (pos % 8))) & 0xFF);
  }
  return out;
}

std::uint32_t Crc32(std::uint32_t crc, std::string_view bytes) {
  uLong value = crc;
  // zlib takes at most a uInt of bytes a call.
  while (!bytes.empty()) {
    const std::size_t n = bytes.size() < (1u << 30) ? bytes.size() : (1u << 30);
    value = ::crc32(value, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(n));
    bytes.remove_prefix(n);
  }
  return static_cast<std::uint32_t>(value);
}

std::uint32_t ContentCrc32(const FileContent& c) {
  std::uint32_t crc = 0;
  const std::int64_t size = ContentSize(c);
  // Works in pieces of 1 MiB, so a large generated file is never held whole; ContentRange shortens
  // the last piece. Empty content gives 0.
  for (std::int64_t off = 0; off < size; off += 1 << 20) crc = Crc32(crc, ContentRange(c, off, 1 << 20));
  return crc;
}

}  // namespace sim
