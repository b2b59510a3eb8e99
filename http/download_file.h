// The file side of a download: the save folder, the file name, the open, the resume or the
// overwrite, the totals, and how the old content of the file is kept until new bytes replace it.
// The engine calls it once the reply header of a file transfer is complete, and for every batch.
#pragma once
#include <cstdint>

// What the engine knows of the reply when its header is complete.
struct DownloadReply {
  bool chunked = false;
  bool bodyExpected = true;
  std::int64_t bodyLength = -1;  // the declared length that frames the body, -1 = none
};

// The open download file of one transfer.
struct DownloadFile {
  std::int64_t writeAt = 0;    // file offset of the next byte of the body
  // Written from the start over old content: the old bytes from writeAt up to oldEnd are still
  // there and are compared with the new ones before they are replaced.
  bool overwriting = false;
  std::int64_t oldEnd = 0;
};

constexpr std::int32_t kDownloadOpen = -1;

// After the header of a file transfer: the status check, name, folder, open, resume decision
// and totals. kDownloadOpen with TransferFile open and *position the resume offset, or the
// transfer's result code (the engine then cleans up).
std::int32_t OpenDownloadFile(DownloadFile& file, const DownloadReply& reply, std::int64_t* position);
// Writes n body bytes at the file's next place; false when they did not all go out.
bool WriteDownload(DownloadFile& file, const char* data, long n);
// The body ended at the close of the connection without a declared end: true when that is
// short of the old content it is replacing, which then cannot be told from a cut transfer.
bool DownloadEndsShort(const DownloadFile& file);
// The body is complete: old bytes past its end are cut off. False when the cut failed.
bool FinishDownload(DownloadFile& file);
