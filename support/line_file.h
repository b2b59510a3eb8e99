// Reads one of the host's plain text files a line at a time; CR, LF and CR LF all end a line.
#pragma once
#include <string>

#include "platform/base.h"

struct LineFile {
  // Longest line kept; the rest of a longer line is passed over.
  static constexpr std::size_t kMaxLine = 64 * 1024;

  LineFile() = default;
  LineFile(const LineFile&) = delete;
  LineFile& operator=(const LineFile&) = delete;
  ~LineFile() { Close(); }

  // Opens an existing file for reading (others may read it too, not write it).
  bool Open(const std::string& path);
  // The next line without its line end; false at the end of the file (line is then empty).
  bool ReadLine(std::string& line);
  void Close();

 private:
  bool Fill();
  plat::FileHandle file_ = 0;
  char buf_[16384];
  long len_ = 0;
  long pos_ = 0;
  bool end_ = false;
};
