// SHA-256 of a byte string, as lower-case hex: how a scenario names the exact content a file
// must have on disk after the run, whatever its size. The digest is nettle's (Debian's
// nettle-dev); this only feeds it and spells the result.
#pragma once
#include <nettle/sha2.h>

#include <cstdint>
#include <string>

namespace e2e {

inline std::string Sha256Hex(const std::string& data) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, data.size(), reinterpret_cast<const std::uint8_t*>(data.data()));
  std::uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : digest) {
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

}  // namespace e2e
