// CRC-32 as zlib and PNG compute it: reflected polynomial 0xEDB88320, all bits preset and
// inverted at the end.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

// CRC-32 of bytes, continuing from crc (0 to start).
std::uint32_t Crc32(std::uint32_t crc, std::string_view bytes);
// CRC-32 of a whole file's content; 0 for a file that cannot be opened or read.
std::uint32_t FileCrc32(const std::string& path);
