// What every fuzz target shares: a scratch folder of its own process, and a check that stops
// the run with a readable message, so the fuzzer keeps the input as a crash.
#pragma once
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
