// A fresh folder for one test under the build's test folder (QOR_TEST_TMP, else the system's).
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/files.h"

namespace scratch {

// What Bytes answers for a path where no file is.
inline const std::string kNoFile = "\x01(no file)";

// Emptied at the start of each test; the path ends with a separator.
inline std::string FreshDir(const std::string& area) {
  const char* env = std::getenv("QOR_TEST_TMP");
  std::filesystem::path base = env && *env ? std::filesystem::path(env) : std::filesystem::temp_directory_path();
  const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = area + "_" + t->test_suite_name() + "_" + t->name();
  for (char& c : name)
    if (c == '/') c = '_';
  std::filesystem::path dir = base / name;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir, ec);
  return dir.generic_string() + "/";
}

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
