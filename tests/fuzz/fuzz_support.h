// What every fuzz target shares: a scratch folder of its own process, and a check that stops
// the run with a readable message, so the fuzzer keeps the input as a crash.
#pragma once
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/system.h"
#include "tests/support/scratch_dir.h"

namespace fuzz {

// A folder for this process only (parallel fuzzing jobs each get their own), removed when the
// process ends normally; ends with "/".
inline const std::string& ScratchDir() {
  static const std::string dir = scratch::NewDir("fuzz", plat::ProcessId());
  static const bool removedAtExit = [] {
    std::atexit([] { scratch::Remove(ScratchDir()); });
    return true;
  }();
  (void)removedAtExit;
  return dir;
}

using scratch::Bytes;
using scratch::kNoFile;

// Printable form of a byte string for failure messages.
inline std::string Show(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      out += b;
    }
  }
  return out + "\"";
}

// A body in HTTP chunked framing, cut where the input says, with a chunk extension here and there.
inline std::string Chunked(FuzzedDataProvider& fdp, const std::string& body) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  std::size_t at = 0;
  while (at < body.size()) {
    std::size_t len = fdp.ConsumeIntegralInRange<std::size_t>(1, body.size() - at);
    std::string size;
    for (std::size_t v = len; v; v >>= 4) size.insert(size.begin(), kHex[v & 15]);
    out += size + (fdp.ConsumeBool() ? ";ext=1" : "") + "\r\n" + body.substr(at, len) + "\r\n";
    at += len;
  }
  return out + "0\r\n\r\n";
}

[[noreturn]] inline void Fail(const char* file, int line, const char* what, const std::string& detail) {
  std::fprintf(stderr, "\n%s:%d: invariant broken: %s\n%s\n", file, line, what, detail.c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace fuzz

#define FUZZ_CHECK(cond, detail) \
  do {                           \
    if (!(cond)) ::fuzz::Fail(__FILE__, __LINE__, #cond, (detail)); \
  } while (0)
