// The file side of a download. Nothing the user already has is lost here: a file the server
// names is never written over, a resume goes on only where the partial file ends, and old
// bytes stay in the file until new bytes have replaced them or the new content is complete.
#include "http/download_file.h"

#include <atomic>
#include <cstring>
#include <string>
#include <string_view>

#include "core/host.h"
#include "http/fields.h"
#include "http/transfer.h"
#include "platform/files.h"
#include "support/safe_name.h"
#include "support/text.h"

namespace {

std::atomic<int> g_open{0};

// The folder of the download must exist; one level is created, else the fallback is used.
void EnsureSaveFolder(DownloadFile& file) {
  if (plat::IsFolder(file.folder)) return;
  HostAddLog("! Каталог назначения ссылки не существует, будет предпринята попытка создать его.");
  std::string path = file.folder;
  while (!path.empty() && (path.back() == ' ' || path.back() == '/' || path.back() == '\\')) path.pop_back();
  if (!plat::MakeFolder(path)) {
    HostAddLog("! Ошибка создания каталога. Ссылка будет скачана в каталог FWL.");
    file.folder = file.fallbackFolder;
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
plat::FileHandle OpenUnderFreeName(DownloadFile& file) {
  const std::string wanted = file.name;
  for (int k = 0; k <= kFreeNameTries; ++k) {
    const std::string name = k == 0 ? wanted : NumberedName(wanted, k);
    if (plat::PathFileSize(file.folder + name) != -1) continue;
    plat::FileHandle f = plat::FileCreateNew(file.folder + name);
    // Made by someone else in between: look further; any other failure is the open's failure.
    if (!f && plat::PathFileSize(file.folder + name) != -1) continue;
    if (f && k > 0) {
      HostAddLog("! Файл " + file.folder + wanted + " уже есть, ссылка будет сохранена как " + name + ".");
      file.name = name;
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
  if (!plat::FileSeek(file.handle, file.writeAt)) return false;
  char old[kCompareStep];
  while (left > 0) {
    long step = left > kCompareStep ? kCompareStep : static_cast<long>(left);
    if (plat::FileRead(file.handle, old, step) != step || std::memcmp(old, data, static_cast<std::size_t>(step)) != 0)
      return false;
    data += step;
    left -= step;
  }
  return true;
}

bool CutAt(const DownloadFile& file, std::int64_t offset) {
  return plat::FileSeek(file.handle, offset) && plat::FileTruncateHere(file.handle);
}

}  // namespace

void DownloadFile::Close() {
  if (!handle) return;
  plat::FileClose(handle);
  handle = 0;
  g_open.fetch_sub(1, std::memory_order_relaxed);
}

int OpenDownloadFiles() { return g_open.load(std::memory_order_relaxed); }

std::int32_t OpenDownloadFile(DownloadFile& file, const DownloadReply& reply, std::int64_t* position) {
  DebugLogMasked(std::string(reply.header));
  if (reply.statusCode != 200 && reply.statusCode != 206) return kTransferBadStatus;
  bool serverNamed = false;
  if (file.name.empty()) {
    // The suggested name comes from the server: it may only name a file inside the save folder.
    file.name = SafeFileName(DispositionFileName(reply.header));
    if (file.name.empty()) file.name = "index.html";
    serverNamed = true;
  }
  EnsureSaveFolder(file);
  const bool existed = !serverNamed && plat::PathFileSize(file.folder + file.name) >= 0;
  file.handle = serverNamed ? OpenUnderFreeName(file) : plat::FileOpen(file.folder + file.name);
  if (!file.handle) {
    HostAddLog("! ERROR! Can't open file " + file.folder + file.name + " for write!");
    return kTransferFileError;
  }
  g_open.fetch_add(1, std::memory_order_relaxed);
  const std::int64_t length = plat::FileLength(file.handle);
  const bool resumed = file.resumeRequested && reply.statusCode == 206;
  std::string_view range;
  const bool hasRange = HeaderField(reply.header, "Content-Range", &range);
  if (reply.statusCode == 206 && hasRange) {
    // A part is only of use where it belongs: at the end of the partial file, or at the start.
    const std::int64_t at = resumed ? length : 0;
    const std::int64_t start = RangeStart(range);
    if (start != at) {
      HostAddLog("! Сервер прислал часть файла не с позиции " + text::Decimal(at) + ": Content-Range: " +
                 std::string(range));
      file.Close();
      if (!existed) plat::RemoveFile(file.folder + file.name);  // made by this open
      return kTransferIncomplete;
    }
  }
  if (file.resumeRequested) {
    if (resumed) {
      *position = length;
      plat::FileSeekEnd(file.handle);
      HostAddLog("Докачиваю с позиции " + text::Decimal(length));
    } else {
      HostAddLog("! Сервер отверг запрос на докачку.");
      file.resumeRequested = false;
    }
  }
  file.writeAt = resumed ? length : 0;
  // A body written from the start goes over the old content without cutting it first: the
  // old bytes stay until new ones have replaced them.
  file.overwriting = !resumed && reply.bodyExpected && length > 0;
  file.oldEnd = file.overwriting ? length : 0;
  std::int64_t total = hasRange ? RangeTotal(range) : -1;
  if (total > 0)
    file.fullSize = total;
  else if (!reply.chunked && reply.bodyLength >= 0)
    file.fullSize = reply.bodyLength + *position;
  return kDownloadOpen;
}

bool WriteDownload(DownloadFile& file, const char* data, long n) {
  if (!file.handle || n < 1) return true;
  if (file.overwriting && file.writeAt < file.oldEnd) {
    // New bytes that differ from the old ones at the same place: the old file held another
    // content, and none of it may stay behind to be taken for the rest of this one.
    if (!SameAsOld(file, data, n)) {
      if (!CutAt(file, file.writeAt)) return false;
      file.oldEnd = file.writeAt;
    }
    if (!plat::FileSeek(file.handle, file.writeAt)) return false;
  }
  long put = plat::FileWrite(file.handle, data, n);
  if (put > 0) file.writeAt += put;
  return put == n;
}

bool DownloadEndsShort(const DownloadFile& file) {
  return file.handle && file.overwriting && file.writeAt < file.oldEnd;
}

bool FinishDownload(DownloadFile& file) {
  if (!file.handle || !file.overwriting || file.writeAt >= file.oldEnd) return true;
  if (!CutAt(file, file.writeAt)) return false;
  file.oldEnd = file.writeAt;
  return true;
}
