// The standard CRC-32, over a text or a whole file.
#include "support/crc32.h"

#include <array>

#include "platform/files.h"

namespace {

// A 256-entry table, built once at start-up, lets Crc32 take in a whole byte per step; FileCrc32
// chains Crc32 over blocks of up to 4096 bytes.
std::array<std::uint32_t, 256> MakeTable() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}

const std::array<std::uint32_t, 256> kTable = MakeTable();

}  // namespace

std::uint32_t Crc32(std::uint32_t crc, std::string_view bytes) {
  // Undoes the closing inversion of the previous call, so pieces chained in order give the CRC of
  // the whole; 0 becomes all ones.
  crc = ~crc;
  for (unsigned char b : bytes) crc = kTable[(crc ^ b) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

std::uint32_t FileCrc32(const std::string& path) {
  plat::FileHandle f = plat::FileOpenRead(path);
  if (!f) return 0;
  std::uint32_t crc = 0;
  char buf[4096];
  for (;;) {
    long got = plat::FileRead(f, buf, sizeof buf);
    if (got < 0) {
      // Drops the partial sum; an empty file also gives 0.
      crc = 0;
      break;
    }
    if (got == 0) break;
    crc = Crc32(crc, std::string_view(buf, static_cast<std::size_t>(got)));
  }
  plat::FileClose(f);
  return crc;
}
