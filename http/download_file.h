// The file side of a download: the save folder, the file name, the open, the resume or the
// overwrite, the totals, and how the old content of the file is kept until new bytes replace it.
// The engine calls it once the reply header of a file transfer is complete, and for every batch.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/base.h"

// What the engine knows of the reply when its header is complete.
struct DownloadReply {
  std::string_view header;
  std::int16_t statusCode = 0;
  bool chunked = false;
  bool bodyExpected = true;
  std::int64_t bodyLength = -1;  // the declared length that frames the body, -1 = none
};

// The download file of one transfer: where it goes (from the request; the open may settle
// another folder or name), the open file, and where the body goes on. It is closed when it goes.
struct DownloadFile {
  std::string folder;            // ends with a path separator
  std::string name;              // empty: the name the reply suggests
  std::string fallbackFolder;    // takes the file when the folder is missing and cannot be made
  bool resumeRequested = false;  // the request asks for the rest; cleared when the server refuses
  // Full size of the file as the reply names it (Content-Range total, or Content-Length plus
  // the resume offset); -1 when it names none.
  std::int64_t fullSize = -1;

  plat::FileHandle handle = 0;
  std::int64_t writeAt = 0;    // file offset of the next byte of the body
  // Written from the start over old content: the old bytes from writeAt up to oldEnd are still
  // there and are compared with the new ones before they are replaced.
  bool overwriting = false;
  std::int64_t oldEnd = 0;

  DownloadFile() = default;
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;
  ~DownloadFile() { Close(); }
  void Close();
};

// Download files open in this process right now, for tests that check that none was left open.
int OpenDownloadFiles();

constexpr std::int32_t kDownloadOpen = -1;

// After the header of a file transfer: the status check, name, folder, open, resume decision
// and totals. kDownloadOpen with the file open and *position the resume offset, or the
// transfer's result code (the engine then cleans up).
std::int32_t OpenDownloadFile(DownloadFile& file, const DownloadReply& reply, std::int64_t* position);
// Writes n body bytes at the file's next place; false when they did not all go out.
bool WriteDownload(DownloadFile& file, const char* data, long n);
// The body ended at the close of the connection without a declared end: true when that is
// short of the old content it is replacing, which then cannot be told from a cut transfer.
bool DownloadEndsShort(const DownloadFile& file);
// The body is complete: old bytes past its end are cut off. False when the cut failed.
bool FinishDownload(DownloadFile& file);
