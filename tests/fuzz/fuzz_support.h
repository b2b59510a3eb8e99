// What every fuzz target shares: a scratch folder of its own process, and a check that stops
// the run with a readable message, so the fuzzer keeps the input as a crash.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/files.h"
#include "platform/system.h"

namespace fuzz {

// A folder for this process only (parallel fuzzing jobs each get their own), removed when the
// process ends normally; ends with "/".
inline const std::string& ScratchDir() {
  static const std::string dir = [] {
    const char* env = std::getenv("QOR_TEST_TMP");
    std::filesystem::path base = env && *env ? std::filesystem::path(env) : std::filesystem::temp_directory_path();
    std::filesystem::path d = base / ("fuzz_" + std::to_string(plat::ProcessId()));
    std::error_code ec;
    std::filesystem::create_directories(d, ec);
    return d.generic_string() + "/";
  }();
  static const bool removedAtExit = [] {
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(ScratchDir(), ec);
    });
    return true;
  }();
  (void)removedAtExit;
  return dir;
}

// What Bytes answers where no file can be read.
inline const std::string kNoFile = "\x01(no file)";

inline std::string Bytes(const std::string& path) {
  std::string out;
  if (!plat::ReadWholeFile(path, out)) return kNoFile;
  return out;
}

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
