// The file side of a download. Nothing the user already has is lost here: a file the server
// names is never written over, a resume goes on only where the partial file ends, and old
// bytes stay in the file until new bytes have replaced them or the new content is complete.
#include "http/download_file.h"

#include <cstring>
#include <string>
#include <string_view>

#include "core/globals.h"
#include "core/host.h"
#include "http/fields.h"
#include "http/transfer.h"
#include "platform/files.h"
#include "support/safe_name.h"
#include "support/text.h"

namespace {

// The folder of the download must exist; one level is created, else the host folder is used.
void EnsureSaveFolder() {
  if (plat::IsFolder(g.SaveFolder)) return;
  HostAddLog("! Каталог назначения ссылки не существует, будет предпринята попытка создать его.");
  std::string path = g.SaveFolder;
  while (!path.empty() && (path.back() == ' ' || path.back() == '/' || path.back() == '\\')) path.pop_back();
  if (!plat::MakeFolder(path)) {
    HostAddLog("! Ошибка создания каталога. Ссылка будет скачана в каталог FWL.");
    g.SaveFolder = g.HostDir;
  }
}

constexpr int kFreeNameTries = 9999;

// "name.ext" as "name (k).ext"; a name without an extension (or only a leading dot) gets the
// number at its end.
std::string NumberedName(const std::string& name, int k) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) dot = name.size();
  return name.substr(0, dot) + " (" + text::Decimal(k) + ")" + name.substr(dot);
}

// A name the server chose opens a new file only: when the save folder already has something of
// that name, the first free "name (k).ext" beside it is taken, and the log says so.
plat::FileHandle OpenUnderFreeName() {
  const std::string wanted = g.SaveFileName;
  for (int k = 0; k <= kFreeNameTries; ++k) {
    const std::string name = k == 0 ? wanted : NumberedName(wanted, k);
    if (plat::PathFileSize(g.SaveFolder + name) != -1) continue;
    plat::FileHandle f = plat::FileCreateNew(g.SaveFolder + name);
    // Made by someone else in between: look further; any other failure is the open's failure.
    if (!f && plat::PathFileSize(g.SaveFolder + name) != -1) continue;
    if (f && k > 0) {
      HostAddLog("! Файл " + g.SaveFolder + wanted + " уже есть, ссылка будет сохранена как " + name + ".");
      g.SaveFileName = name;
    }
    return f;
  }
  return 0;
}

// The first byte offset of a Content-Range value "bytes a-b/total": a; -1 when the value
// names no first byte ("bytes */total" or anything else that is not a range).
std::int64_t RangeStart(std::string_view value) {
  std::size_t i = 0;
  if (value.size() >= 5 && text::EqualsIgnoreCase(value.substr(0, 5), "bytes")) i = 5;
  while (i < value.size() && value[i] == ' ') ++i;
  if (i >= value.size() || value[i] < '0' || value[i] > '9') return -1;
  return text::LeadingNumber(value.substr(i));
}

// The total of a Content-Range value; -1 when it names none.
std::int64_t RangeTotal(std::string_view value) {
  std::size_t s = value.find('/');
  if (s == std::string_view::npos) return -1;
  std::int64_t total = text::LeadingNumber(value.substr(s + 1));
  return total > 0 ? total : -1;
}

// Bytes compared per read while new bytes go over old ones.
constexpr long kCompareStep = 16384;

// True when the n bytes at the file's writeAt are these bytes (as far as the old content reaches).
bool SameAsOld(const DownloadFile& file, const char* data, long n) {
  std::int64_t left = file.oldEnd - file.writeAt;
  if (left > n) left = n;
  if (!plat::FileSeek(g.TransferFile, file.writeAt)) return false;
  char old[kCompareStep];
  while (left > 0) {
    long step = left > kCompareStep ? kCompareStep : static_cast<long>(left);
    if (plat::FileRead(g.TransferFile, old, step) != step || std::memcmp(old, data, static_cast<std::size_t>(step)) != 0)
      return false;
    data += step;
    left -= step;
  }
  return true;
}

bool CutAt(std::int64_t offset) {
  return plat::FileSeek(g.TransferFile, offset) && plat::FileTruncateHere(g.TransferFile);
}

}  // namespace

std::int32_t OpenDownloadFile(DownloadFile& file, const DownloadReply& reply, std::int64_t* position) {
  DebugLogMasked(g.ResponseHeader);
  if (g.StatusCode != 200 && g.StatusCode != 206) return kTransferBadStatus;
  bool serverNamed = false;
  if (g.SaveFileName.empty()) {
    // The suggested name comes from the server: it may only name a file inside the save folder.
    g.SaveFileName = SafeFileName(DispositionFileName(g.ResponseHeader));
    if (g.SaveFileName.empty()) g.SaveFileName = "index.html";
    serverNamed = true;
  }
  EnsureSaveFolder();
  const bool existed = !serverNamed && plat::PathFileSize(g.SaveFolder + g.SaveFileName) >= 0;
  g.TransferFile = serverNamed ? OpenUnderFreeName() : plat::FileOpen(g.SaveFolder + g.SaveFileName);
  if (!g.TransferFile) {
    HostAddLog("! ERROR! Can't open file " + g.SaveFolder + g.SaveFileName + " for write!");
    return kTransferFileError;
  }
  const std::int64_t length = plat::FileLength(g.TransferFile);
  const bool resumed = g.ResumeRequested && g.StatusCode == 206;
  std::string_view range;
  const bool hasRange = HeaderField(g.ResponseHeader, "Content-Range", &range);
  if (g.StatusCode == 206 && hasRange) {
    // A part is only of use where it belongs: at the end of the partial file, or at the start.
    const std::int64_t at = resumed ? length : 0;
    const std::int64_t start = RangeStart(range);
    if (start != at) {
      HostAddLog("! Сервер прислал часть файла не с позиции " + text::Decimal(at) + ": Content-Range: " +
                 std::string(range));
      plat::FileClose(g.TransferFile);
      g.TransferFile = 0;
      if (!existed) plat::RemoveFile(g.SaveFolder + g.SaveFileName);  // made by this open
      return kTransferIncomplete;
    }
  }
  if (g.ResumeRequested) {
    if (resumed) {
      *position = length;
      plat::FileSeekEnd(g.TransferFile);
      HostAddLog("Докачиваю с позиции " + text::Decimal(length));
    } else {
      HostAddLog("! Сервер отверг запрос на докачку.");
      g.ResumeRequested = 0;
    }
  }
  file.writeAt = resumed ? length : 0;
  // A body written from the start goes over the old content without cutting it first: the
  // old bytes stay until new ones have replaced them.
  file.overwriting = !resumed && reply.bodyExpected && length > 0;
  file.oldEnd = file.overwriting ? length : 0;
  std::int64_t total = hasRange ? RangeTotal(range) : -1;
  if (total > 0)
    g.TransferFullSize = total;
  else if (!reply.chunked && reply.bodyLength >= 0)
    g.TransferFullSize = reply.bodyLength + *position;
  return kDownloadOpen;
}

bool WriteDownload(DownloadFile& file, const char* data, long n) {
  if (!g.TransferFile || n < 1) return true;
  if (file.overwriting && file.writeAt < file.oldEnd) {
    // New bytes that differ from the old ones at the same place: the old file held another
    // content, and none of it may stay behind to be taken for the rest of this one.
    if (!SameAsOld(file, data, n)) {
      if (!CutAt(file.writeAt)) return false;
      file.oldEnd = file.writeAt;
    }
    if (!plat::FileSeek(g.TransferFile, file.writeAt)) return false;
  }
  long put = plat::FileWrite(g.TransferFile, data, n);
  if (put > 0) file.writeAt += put;
  return put == n;
}

bool DownloadEndsShort(const DownloadFile& file) {
  return g.TransferFile && file.overwriting && file.writeAt < file.oldEnd;
}

bool FinishDownload(DownloadFile& file) {
  if (!g.TransferFile || !file.overwriting || file.writeAt >= file.oldEnd) return true;
  if (!CutAt(file.writeAt)) return false;
  file.oldEnd = file.writeAt;
  return true;
}
