// File contents of the simulated service: given bytes, or generated ones that need no memory
// (any range can be produced on its own, so large files and Range requests cost nothing).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace sim {

struct FileContent {
  bool generated = false;
  std::int64_t size = 0;      // generated: the length
  std::uint64_t seed = 1;     // generated: the seed
  std::string bytes;          // given content
};

std::int64_t ContentSize(const FileContent& c);
// Bytes [offset, offset + length) of the content, cut at its end.
std::string ContentRange(const FileContent& c, std::int64_t offset, std::int64_t length);
// CRC-32 (the zlib one) of the whole content.
std::uint32_t ContentCrc32(const FileContent& c);

// CRC-32 over a buffer, continuing from crc (start with 0). It is zlib's, not the plugin's: a
// download checked with it is checked by code that the plugin does not share.
std::uint32_t Crc32(std::uint32_t crc, std::string_view bytes);

}  // namespace sim
