// Files and folders. Every open lets other programs read the file but not write it.
#pragma once
#include <string>
#include "platform/base.h"

namespace plat {

// "create": a new file, or an existing one emptied; read and write.
FileHandle FileCreate(const std::string& path);
// "open": read and write, a missing file is created, positioned at the start.
FileHandle FileOpen(const std::string& path);
// A new file for read and write; fails when anything already has that name.
FileHandle FileCreateNew(const std::string& path);
// An existing file for read and write; nothing is created.
FileHandle FileOpenExisting(const std::string& path);
// "read": an existing file, read only.
FileHandle FileOpenRead(const std::string& path);
void FileClose(FileHandle f);

// Bytes read (0 at the end), -1 on error.
long FileRead(FileHandle f, void* buf, long n);
// Bytes written; fewer than n when the disk is full or the write failed.
long FileWrite(FileHandle f, const void* buf, long n);
bool FileSeek(FileHandle f, std::int64_t offset);
bool FileSeekEnd(FileHandle f);
// Length of the open file, -1 on error.
std::int64_t FileLength(FileHandle f);
// When the open file was last written, in the platform's own units (only compared with another
// answer for the same file); 0 when it cannot be told.
std::int64_t FileWriteStamp(FileHandle f);
// Cut the file at its current position.
bool FileTruncateHere(FileHandle f);

// Bytes of the file at path; -1 when the path names nothing, -2 when it names a folder or a drive.
std::int64_t PathFileSize(const std::string& path);
bool IsFolder(const std::string& path);
// Create one folder level; true when it was made.
bool MakeFolder(const std::string& path);
bool RemoveFile(const std::string& path);
// Puts the file from in the place of the file to in one step, to replaced whole (or made when
// missing); false when that cannot be done (to read-only or held open by another program), and
// then both stay as they were.
bool MoveFileOver(const std::string& from, const std::string& to);
// Whether MoveFileOver could put another file in the place of the existing file at path now:
// false when it is read-only, or held by another program that lets nobody write it.
bool FileReplaceable(const std::string& path);

}  // namespace plat
