// Files and folders on POSIX: plain descriptors; sharing rules do not exist here.
#include "platform/files.h"

#include "platform/faults.h"

#include <atomic>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace plat {
namespace {

FileHandle FromFd(int fd) { return fd < 0 ? 0 : static_cast<FileHandle>(fd) + 1; }
int Fd(FileHandle f) { return static_cast<int>(f - 1); }

// Windows paths of the host side may use backslashes; natively they are the same separator.
std::string Native(const std::string& path) {
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}
// A file without any write permission is read-only the way Windows' read-only attribute is:
// nobody opens it for writing, not even root (whose rights would otherwise pass over the bits).
bool ReadOnlyFile(const std::string& native) {
  struct stat st;
  return ::stat(native.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}
}  // namespace

FileHandle FileCreate(const std::string& path) {
  if (ReadOnlyFile(Native(path))) return 0;
  return FromFd(::open(Native(path).c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
}
FileHandle FileOpen(const std::string& path) {
  if (ReadOnlyFile(Native(path))) return 0;
  return FromFd(::open(Native(path).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
}
FileHandle FileCreateNew(const std::string& path) {
  return FromFd(::open(Native(path).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
}
FileHandle FileOpenExisting(const std::string& path) {
  struct stat st;
  if (::stat(Native(path).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
  if (ReadOnlyFile(Native(path))) return 0;
  return FromFd(::open(Native(path).c_str(), O_RDWR | O_CLOEXEC));
}
FileHandle FileOpenRead(const std::string& path) {
  struct stat st;
  if (::stat(Native(path).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
  return FromFd(::open(Native(path).c_str(), O_RDONLY | O_CLOEXEC));
}
void FileClose(FileHandle f) {
  if (f) ::close(Fd(f));
}
long FileRead(FileHandle f, void* buf, long n) {
  if (!f || n < 0) return -1;
  return static_cast<long>(::read(Fd(f), buf, static_cast<size_t>(n)));
}
long FileWrite(FileHandle f, const void* buf, long n) {
  if (auto fault = Faults().fileWrite.load()) return fault(f, buf, n);
  if (!f || n < 0) return 0;
  long done = 0;
  const char* p = static_cast<const char*>(buf);
  while (done < n) {
    ssize_t w = ::write(Fd(f), p + done, static_cast<size_t>(n - done));
    if (w <= 0) break;
    done += static_cast<long>(w);
  }
  return done;
}
bool FileSeek(FileHandle f, std::int64_t offset) {
  return f && ::lseek(Fd(f), static_cast<off_t>(offset), SEEK_SET) >= 0;
}
bool FileSeekEnd(FileHandle f) { return f && ::lseek(Fd(f), 0, SEEK_END) >= 0; }
std::int64_t FileLength(FileHandle f) {
  struct stat st;
  if (!f || ::fstat(Fd(f), &st) != 0) return -1;
  return st.st_size;
}
std::int64_t FileWriteStamp(FileHandle f) {
  struct stat st;
  if (!f || ::fstat(Fd(f), &st) != 0) return 0;
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}
bool FileTruncateHere(FileHandle f) {
  if (!f) return false;
  off_t here = ::lseek(Fd(f), 0, SEEK_CUR);
  return here >= 0 && ::ftruncate(Fd(f), here) == 0;
}
std::int64_t PathFileSize(const std::string& path) {
  struct stat st;
  if (path.empty() || ::stat(Native(path).c_str(), &st) != 0) return -1;
  if (S_ISDIR(st.st_mode)) return -2;
  return st.st_size;
}
bool IsFolder(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(Native(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool MakeFolder(const std::string& path) { return ::mkdir(Native(path).c_str(), 0755) == 0; }
bool RemoveFile(const std::string& path) { return ::unlink(Native(path).c_str()) == 0; }
bool MoveFileOver(const std::string& from, const std::string& to) {
  // A rename passes over the target's own permission; a read-only target stays, as on Windows.
  if (ReadOnlyFile(Native(to))) return false;
  return ::rename(Native(from).c_str(), Native(to).c_str()) == 0;
}
bool FileReplaceable(const std::string& path) {
  struct stat st;
  return ::stat(Native(path).c_str(), &st) == 0 && S_ISREG(st.st_mode) && !ReadOnlyFile(Native(path));
}

}  // namespace plat
