// Line-by-line reading of a plain text file through the platform's files, in small blocks.
#include "support/line_file.h"

#include "platform/files.h"

// Hands out a file's text line by line: ReadLine takes single bytes from buf_, and Fill reads the
// next block only once pos_ has reached len_.
bool LineFile::Open(const std::string& path) {
  Close();
  file_ = plat::FileOpenRead(path);
  return file_ != 0;
}

void LineFile::Close() {
  if (file_) plat::FileClose(file_);
  file_ = 0;
  len_ = pos_ = 0;
  end_ = false;
}

bool LineFile::Fill() {
  if (pos_ < len_) return true;
  if (end_ || !file_) return false;
  long r = plat::FileRead(file_, buf_, static_cast<long>(sizeof buf_));
  if (r <= 0) {
    end_ = true;
    return false;
  }
  len_ = r;
  pos_ = 0;
  return true;
}

bool LineFile::ReadLine(std::string& line) {
  line.clear();
  // Tells the end of the file from an empty line: after "a\n" the second call returns false here.
  if (!Fill()) return false;
  while (Fill()) {
    char c = buf_[pos_++];
    if (c == '\n') return true;
    if (c == '\r') {
      if (Fill() && buf_[pos_] == '\n') ++pos_;
      return true;
    }
    if (c == '\0' && zeroEnds_) return true;
    if (line.size() < maxLine_) line += c;
  }
  return true;
}
