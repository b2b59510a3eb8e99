// A text file read one line at a time. Lines end at CR, LF or a CR LF pair (on request a zero
// byte ends one as well); a CR LF that two reads split is still one end.
#pragma once
#include <string>

#include "platform/base.h"

struct LineFile {
  // Longest line kept by default; the rest of a longer line is passed over.
  static constexpr std::size_t kMaxLine = 64 * 1024;
  enum class Ends { kCrLf, kCrLfOrZero };

  explicit LineFile(Ends ends = Ends::kCrLf, std::size_t maxLine = kMaxLine)
      : zeroEnds_(ends == Ends::kCrLfOrZero), maxLine_(maxLine) {}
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
  const bool zeroEnds_;
  const std::size_t maxLine_;
  plat::FileHandle file_ = 0;
  char buf_[16384];
  long len_ = 0;
  long pos_ = 0;
  bool end_ = false;
};
