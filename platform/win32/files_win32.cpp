// Files and folders on Windows: others may read an open file, never write it.
#include "platform/files.h"

#include "platform/faults.h"

#include <atomic>

#include <windows.h>

namespace plat {
namespace {

// Each of the open functions below comes through here and differs only in access and disposition.
// CreateFileA reports failure as INVALID_HANDLE_VALUE, which is not zero; turning it into 0 lets
// the other functions test a handle with !f.
FileHandle Open(const std::string& path, DWORD access, DWORD disposition) {
  HANDLE h = ::CreateFileA(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? 0 : reinterpret_cast<FileHandle>(h);
}
HANDLE H(FileHandle f) { return reinterpret_cast<HANDLE>(f); }
}  // namespace

FileHandle FileCreate(const std::string& path) {
  return Open(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS);
}
FileHandle FileOpen(const std::string& path) {
  return Open(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS);
}
FileHandle FileCreateNew(const std::string& path) {
  return Open(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
}
FileHandle FileOpenExisting(const std::string& path) {
  return Open(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
}
FileHandle FileOpenRead(const std::string& path) { return Open(path, GENERIC_READ, OPEN_EXISTING); }
void FileClose(FileHandle f) {
  if (f) ::CloseHandle(H(f));
}
long FileRead(FileHandle f, void* buf, long n) {
  DWORD got = 0;
  if (!f || n < 0 || !::ReadFile(H(f), buf, static_cast<DWORD>(n), &got, nullptr)) return -1;
  return static_cast<long>(got);
}
long FileWrite(FileHandle f, const void* buf, long n) {
  if (auto fault = Faults().fileWrite.load()) return fault(f, buf, n);
  DWORD put = 0;
  if (!f || n < 0) return 0;
  if (n == 0) return 0;
  if (!::WriteFile(H(f), buf, static_cast<DWORD>(n), &put, nullptr)) return static_cast<long>(put);
  return static_cast<long>(put);
}
bool FileSeek(FileHandle f, std::int64_t offset) {
  LARGE_INTEGER li;
  li.QuadPart = offset;
  return f && ::SetFilePointerEx(H(f), li, nullptr, FILE_BEGIN);
}
bool FileSeekEnd(FileHandle f) {
  LARGE_INTEGER li;
  li.QuadPart = 0;
  return f && ::SetFilePointerEx(H(f), li, nullptr, FILE_END);
}
std::int64_t FileLength(FileHandle f) {
  LARGE_INTEGER li;
  if (!f || !::GetFileSizeEx(H(f), &li)) return -1;
  return li.QuadPart;
}
std::int64_t FileWriteStamp(FileHandle f) {
  FILETIME written;
  if (!f || !::GetFileTime(H(f), nullptr, nullptr, &written)) return 0;
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(written.dwHighDateTime) << 32) | written.dwLowDateTime);
}
bool FileTruncateHere(FileHandle f) { return f && ::SetEndOfFile(H(f)); }

std::int64_t PathFileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (path.empty() || !::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &d)) return -1;
  if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -2;
  return (static_cast<std::int64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}
bool IsFolder(const std::string& path) {
  DWORD a = ::GetFileAttributesA(path.c_str());
  return !path.empty() && a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}
bool MakeFolder(const std::string& path) { return ::CreateDirectoryA(path.c_str(), nullptr) != 0; }
bool RemoveFile(const std::string& path) { return ::DeleteFileA(path.c_str()) != 0; }
bool MoveFileOver(const std::string& from, const std::string& to) {
  // Windows refuses to replace a read-only file this way; Wine does not: the check is ours.
  DWORD a = ::GetFileAttributesA(to.c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY)) return false;
  return ::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}
bool FileReplaceable(const std::string& path) {
  DWORD a = ::GetFileAttributesA(path.c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY)) return false;
  FileHandle f = Open(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  if (f) ::CloseHandle(H(f));
  return f != 0;
}

}  // namespace plat
