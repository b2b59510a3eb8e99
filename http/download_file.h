// The file side of a download: the save folder, the file name, the open, the resume or the
// new file beside the old one, the checks of a part, the totals, and the end of the download
// (the new file put in place of the old one, or taken away again).
// The engine calls it once the reply header of a file transfer is complete, for every batch,
// and once when the transfer has ended.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "http/fields.h"
#include "platform/base.h"

// What the engine knows of the reply when its header is complete.
struct DownloadReply {
  std::string_view header;
  std::int16_t statusCode = 0;
  BodyFraming framing;
};

// The download file of one transfer: where it goes (from the request; the open may settle
// another folder or name), the open file, and where the body goes on. It is closed when it goes.
//
// Who touches it: the engine's thread sets everything up to the open (OpenDownloadFile), and
// from then on the fields below are read-only until the transfer has ended, except handle's
// file and writeAt, which belong to whichever thread writes the body (the stream's worker or
// the writer it hands batches to, while the engine waits); SettleDownload reads them after the
// writes have ended.
struct DownloadFile {
  // From the request, settled by the open.
  std::string folder;            // ends with a path separator
  std::string name;              // empty: the name the reply suggests
  // Takes the file when the folder is missing and cannot be made; made itself when needed. It
  // ends with a path separator; empty = no fallback, and such a download is refused.
  std::string fallbackFolder;
  bool resumeRequested = false;  // the request asks for the rest; cleared when the server refuses
  // Set by the open from the reply, then read-only.
  // The size of the whole file as the reply names it (the range's total of a part, the length
  // of a whole file); -1 when it names none.
  std::int64_t fullSize = -1;
  std::string path;            // the file the download is for; empty while none is open
  // Not empty when the body goes to a new file of its own beside path, because path holds
  // bytes that must stay until the new file is complete: that file then takes path's place.
  std::string sidePath;
  std::int64_t oldLength = 0;  // the length of path when the body started beside it
  bool refusedResume = false;  // the server sent the whole file for a resume
  std::int64_t wholeSize = -1; // the size of the whole file as the reply declares it, -1 = none
  std::int64_t partLength = -1;  // a part (206): the body bytes its range names, -1 = no part
  // The body's writer's while the body is written.
  plat::FileHandle handle = 0;
  std::int64_t writeAt = 0;    // file offset of the next byte of the body

  DownloadFile() = default;
  DownloadFile(const DownloadFile&) = delete;
  DownloadFile& operator=(const DownloadFile&) = delete;
  ~DownloadFile() { Close(); }
  void Close();
};

// Download files open in this process right now, for tests that check that none was left open.
int OpenDownloadFiles();

// What the file decisions of a download came to.
struct DownloadStart {
  enum class Kind {
    kWrite,  // the file is open: the body goes into it
    kWhole,  // the file is already whole: nothing is to be written, and the transfer is done
    kEnd,    // the transfer ends with result (the reason is logged)
  } kind = Kind::kWrite;
  std::int32_t result = 0;
};

// After the header of a file transfer: the status check, the part's checks, name, folder,
// open, resume decision and totals. With kWrite the file is open and *position the resume
// offset.
DownloadStart OpenDownloadFile(DownloadFile& file, const DownloadReply& reply, std::int64_t* position);
// The folder whose file of that name a resume continues: the save folder, unless it is missing
// and the fallback folder holds a file of the name with bytes in it (a download of the link that
// went there before). The caller that sizes the partial file and the open agree through it.
std::string PartialFileFolder(const std::string& saveFolder, const std::string& fallbackFolder,
                              const std::string& name);
// Writes n body bytes at the file's next place; false when they did not all go out.
bool WriteDownload(DownloadFile& file, const char* data, long n);
// After the transfer has ended (the file is closed here): its final result. A finished body
// must make the whole file the reply declared; a new file beside the old one then takes its
// place, and after any failure it is removed, so the old file is left as it was.
std::int32_t SettleDownload(DownloadFile& file, std::int32_t result);
