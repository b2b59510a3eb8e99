// Scratch folders of the tests, all under one base: the build's test folder under ctest
// (QOR_TEST_TMP), else the system's temporary folder, never the working directory (which may
// be the source tree). Every path handed out ends with "/".
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/testing.h"
#include "platform/files.h"

namespace scratch {

inline std::filesystem::path Base() {
  const char* env = std::getenv("QOR_TEST_TMP");
  return env && *env ? std::filesystem::path(env) : std::filesystem::temp_directory_path();
}

// The folder name under Base(), emptied (made when missing).
inline std::string Emptied(const std::string& name) {
  std::filesystem::path dir = Base() / name;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir, ec);
  return dir.generic_string() + "/";
}

// For the running GoogleTest test: area_Suite_Test, emptied at the start of each test.
inline std::string FreshDir(const std::string& area) {
  const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = area + "_" + t->test_suite_name() + "_" + t->name();
  for (char& c : name)
    if (c == '/') c = '_';
  return Emptied(name);
}

// A folder that did not exist before, prefix-ID-N, for one process of several that run at the
// same time (id: the process id, which repeats across runs: the first free N is taken).
// Empty when none could be made.
inline std::string NewDir(const std::string& prefix, unsigned long id) {
  static int next = 0;
  for (int i = 0; i < 1000; ++i) {
    std::filesystem::path dir = Base() / (prefix + "-" + std::to_string(id) + "-" + std::to_string(next++));
    std::error_code ec;
    if (std::filesystem::create_directories(dir, ec)) return dir.generic_string() + "/";
  }
  return std::string();
}

// Removes a folder handed out here, with everything in it.
inline void Remove(const std::string& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

// What Bytes answers for a path where no file is.
inline const std::string kNoFile = "\x01(no file)";

inline std::string Bytes(const std::string& path) {
  std::string out;
  if (!plat::ReadWholeFile(path, out)) return kNoFile;
  return out;
}

inline bool Exists(const std::string& path) { return plat::PathFileSize(path) >= 0; }

inline void Put(const std::string& path, const std::string& bytes) {
  ASSERT_TRUE(plat::WriteWholeFile(path, bytes)) << path;
}

}  // namespace scratch
