// The file side of a download. Nothing the user already has is lost here: a file the server
// names is never written over, a resume goes on only with a part that says it starts where the
// partial file ends, and a file that is written from its start again is written as a new file
// beside the old one, which takes the old one's place only once it is complete (and, for a
// resume the server refused, not shorter than the partial file).
#include "http/download_file.h"

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "core/host.h"
#include "http/fields.h"
#include "http/result.h"
#include "platform/files.h"
#include "support/safe_name.h"
#include "support/text.h"

namespace {

std::atomic<int> g_open{0};

// A folder path without the separators and blanks at its end, as the folder calls take it.
std::string FolderPath(std::string path) {
  while (!path.empty() && (path.back() == ' ' || path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

// The folder of the download must exist; one level is created, else the file goes to the
// fallback folder, which is made when it is missing. False when neither can be had: then no
// file is opened anywhere, least of all in the folder that holds the fallback.
bool EnsureSaveFolder(DownloadFile& file) {
  if (plat::IsFolder(file.folder)) return true;
  HostAddLog("! Каталог назначения ссылки не существует, будет предпринята попытка создать его.");
  if (!file.folder.empty() && plat::MakeFolder(FolderPath(file.folder))) return true;
  HostAddLog("! Ошибка создания каталога. Ссылка будет скачана в каталог FWL.");
  const std::string& fallback = file.fallbackFolder;
  if (fallback.empty() || (!plat::IsFolder(fallback) && !plat::MakeFolder(FolderPath(fallback)))) {
    HostAddLog("! ERROR! Can't create folder " + fallback + " for the file, the link is not downloaded!");
    return false;
  }
  file.folder = fallback;
  HostAddLog("! Ссылка будет скачана в каталог " + fallback);
  return true;
}

}  // namespace

std::string PartialFileFolder(const std::string& saveFolder, const std::string& fallbackFolder,
                              const std::string& name) {
  if (plat::IsFolder(saveFolder) || fallbackFolder.empty() || name.empty()) return saveFolder;
  return plat::PathFileSize(fallbackFolder + name) > 0 ? fallbackFolder : saveFolder;
}

namespace {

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

// The new file beside path for a body that starts over: "NAME.qornew", else "NAME.K.qornew",
// always made new, so that nothing that is there already is written into.
constexpr int kSideNameTries = 99;
constexpr std::string_view kSideExtension = ".qornew";

plat::FileHandle OpenSideFile(const std::string& path, std::string* sidePath) {
  for (int k = 0; k <= kSideNameTries; ++k) {
    *sidePath = path + (k == 0 ? std::string() : "." + text::Decimal(k)) + std::string(kSideExtension);
    if (plat::PathFileSize(*sidePath) != -1) continue;
    plat::FileHandle f = plat::FileCreateNew(*sidePath);
    if (!f && plat::PathFileSize(*sidePath) != -1) continue;  // made by someone else in between
    return f;
  }
  return 0;
}

std::string JoinedLines(std::string_view name, const std::vector<std::string_view>& values) {
  std::string out;
  for (std::string_view v : values) {
    if (!out.empty()) out += ", ";
    out += std::string(name) + ": " + std::string(v);
  }
  return out;
}

// A part (206) continues the file only when it is one range that starts at `at`, names the
// size of the whole file, and is as long as the Content-Length says. Otherwise the reason is
// logged and the part is refused.
bool PartFits(const DownloadReply& reply, std::int64_t at, DownloadFile& file) {
  std::string_view type;
  if (HeaderField(reply.header, "Content-Type", &type) &&
      text::StartsWith(text::Upper(type), "MULTIPART/BYTERANGES")) {
    HostAddLog("! Сервер прислал файл несколькими частями (multipart/byteranges), ответ отвергнут.");
    return false;
  }
  const std::vector<std::string_view> ranges = HeaderFields(reply.header, "Content-Range");
  if (ranges.empty()) {
    HostAddLog("! Сервер прислал часть файла без Content-Range, ответ отвергнут.");
    return false;
  }
  ByteRange range;
  if (ranges.size() > 1 || !ReadByteRange(ranges[0], &range)) {
    HostAddLog("! Сервер прислал часть файла с неверным Content-Range, ответ отвергнут: " +
               JoinedLines("Content-Range", ranges));
    return false;
  }
  if (range.first != at) {
    HostAddLog("! Сервер прислал часть файла не с позиции " + text::Decimal(at) + ": Content-Range: " +
               std::string(ranges[0]));
    return false;
  }
  const std::int64_t length = range.last - range.first + 1;
  if (!reply.framing.chunked && reply.framing.length >= 0 && reply.framing.length != length) {
    HostAddLog("! Длина части файла не совпадает с Content-Range, ответ отвергнут: Content-Length: " +
               text::Decimal(reply.framing.length) + ", Content-Range: " + std::string(ranges[0]));
    return false;
  }
  file.partLength = length;
  file.wholeSize = range.total;
  return true;
}

// A resume asked for bytes past the end of a file that is already whole: the server's 416
// names the size of the whole file ("bytes */SIZE"), and the file on disk has that size.
bool AlreadyWhole(const DownloadReply& reply, DownloadFile& file) {
  if (reply.statusCode != 416 || !file.resumeRequested || file.name.empty()) return false;
  const std::vector<std::string_view> ranges = HeaderFields(reply.header, "Content-Range");
  if (ranges.size() != 1) return false;
  const std::int64_t total = UnsatisfiedRangeTotal(ranges[0]);
  const std::string path = file.folder + file.name;
  if (total <= 0 || plat::PathFileSize(path) != total) return false;
  HostAddLog("Файл " + path + " уже скачан полностью (" + text::Decimal(total) + " байт), докачивать нечего.");
  file.fullSize = total;
  return true;
}

DownloadStart Ended(std::int32_t result) { return {DownloadStart::Kind::kEnd, result}; }

// The server sent the whole file for a resume, and it is shorter than the file on disk: that
// file cannot be a part of it, and it may be the user's own. It stays; the line tells what is
// where and what the user can do about it.
void LogShorterThanOnDisk(const std::string& path, std::int64_t onDisk, std::int64_t sent) {
  HostAddLog("! Сервер прислал файл целиком (" + text::Decimal(sent) + " байт), но он короче файла на диске " + path +
             " (" + text::Decimal(onDisk) +
             " байт); файл на диске оставлен как был. Если он не нужен, удалите или переименуйте его, и ссылка будет "
             "скачана заново.");
}

}  // namespace

void DownloadFile::Close() {
  if (!handle) return;
  plat::FileClose(handle);
  handle = 0;
  g_open.fetch_sub(1, std::memory_order_relaxed);
}

int OpenDownloadFiles() { return g_open.load(std::memory_order_relaxed); }

DownloadStart OpenDownloadFile(DownloadFile& file, const DownloadReply& reply, std::int64_t* position) {
  // A resume goes on where its partial file lies: in the fallback folder when the save folder
  // is still missing and the file of an earlier download went there.
  if (file.resumeRequested) {
    const std::string folder = PartialFileFolder(file.folder, file.fallbackFolder, file.name);
    if (folder != file.folder) {
      HostAddLog("! Каталог назначения ссылки не существует, ссылка будет докачана в каталог " + folder);
      file.folder = folder;
    }
  }
  if (AlreadyWhole(reply, file)) return {DownloadStart::Kind::kWhole};
  if (reply.statusCode != 200 && reply.statusCode != 206) return Ended(kTransferBadStatus);
  bool serverNamed = false;
  if (file.name.empty()) {
    // The suggested name comes from the server: it may only name a file inside the save folder.
    file.name = SafeFileName(DispositionFileName(reply.header));
    if (file.name.empty()) file.name = "index.html";
    serverNamed = true;
  }
  const bool resumed = file.resumeRequested && reply.statusCode == 206;
  if (reply.statusCode == 206) {
    // A part is only of use where it belongs: at the end of the partial file, or at the start.
    std::int64_t at = resumed ? plat::PathFileSize(file.folder + file.name) : 0;
    if (at < 0) at = 0;
    if (!PartFits(reply, at, file)) return Ended(kTransferIncomplete);
  } else if (!reply.framing.chunked && reply.framing.length >= 0) {
    file.wholeSize = reply.framing.length;  // a whole file starts at 0
  }
  // A whole file that says it is shorter than the partial one is refused before its body.
  if (file.resumeRequested && !resumed && !serverNamed && file.wholeSize >= 0) {
    const std::int64_t onDisk = plat::PathFileSize(file.folder + file.name);
    if (onDisk > file.wholeSize) {
      HostAddLog("! Сервер отверг запрос на докачку.");
      file.resumeRequested = false;
      LogShorterThanOnDisk(file.folder + file.name, onDisk, file.wholeSize);
      return Ended(kTransferIncomplete);
    }
  }
  if (!EnsureSaveFolder(file)) return Ended(kTransferFileError);
  // Bytes already there that the body would write over from the start stay untouched: the body
  // goes to a new file beside them.
  const std::int64_t old = resumed || serverNamed ? 0 : plat::PathFileSize(file.folder + file.name);
  std::string sidePath;
  // The new file takes the old one's place at the end, so the old one must let itself be
  // replaced: one that is read-only or held by another program is found now, not after the body.
  if (old > 0 && !plat::FileReplaceable(file.folder + file.name))
    file.handle = 0;
  else if (serverNamed)
    file.handle = OpenUnderFreeName(file);
  else if (old > 0)
    file.handle = OpenSideFile(file.folder + file.name, &sidePath);
  else
    file.handle = plat::FileOpen(file.folder + file.name);
  if (!file.handle) {
    // The file the user knows, not the new one beside it.
    HostAddLog("! ERROR! Can't open file " + file.folder + file.name + " for write!");
    return Ended(kTransferFileError);
  }
  g_open.fetch_add(1, std::memory_order_relaxed);
  file.path = file.folder + file.name;
  file.sidePath = sidePath;
  file.oldLength = old > 0 ? old : 0;
  if (resumed) {
    const std::int64_t length = plat::FileLength(file.handle);
    *position = length;
    file.writeAt = length;
    plat::FileSeekEnd(file.handle);
    HostAddLog("Докачиваю с позиции " + text::Decimal(length));
  } else if (file.resumeRequested) {
    HostAddLog("! Сервер отверг запрос на докачку.");
    file.resumeRequested = false;
    file.refusedResume = true;
  }
  if (file.wholeSize >= 0) file.fullSize = file.wholeSize;
  return {DownloadStart::Kind::kWrite};
}

bool WriteDownload(DownloadFile& file, const char* data, long n) {
  if (!file.handle || n < 1) return true;
  long put = plat::FileWrite(file.handle, data, n);
  if (put > 0) file.writeAt += put;
  return put == n;
}

std::int32_t SettleDownload(DownloadFile& file, std::int32_t result) {
  if (file.path.empty()) return result;  // no file was opened
  file.Close();
  if (result == kTransferFinished && file.wholeSize >= 0 && file.writeAt != file.wholeSize) {
    HostAddLog("! Размер файла (" + text::Decimal(file.writeAt) + " байт) не совпадает с размером, объявленным сервером (" +
               text::Decimal(file.wholeSize) + " байт).");
    result = kTransferIncomplete;
  }
  if (!file.sidePath.empty()) {
    // A whole file that is shorter than the partial one cannot be the file it is part of.
    if (result == kTransferFinished && file.refusedResume && file.writeAt < file.oldLength) {
      LogShorterThanOnDisk(file.path, file.oldLength, file.writeAt);
      result = kTransferIncomplete;
    }
    if (result == kTransferFinished && !plat::MoveFileOver(file.sidePath, file.path)) {
      HostAddLog("! ERROR! Can't put file " + file.sidePath + " in place of " + file.path + "!");
      result = kTransferFileError;
    }
    if (result != kTransferFinished) plat::RemoveFile(file.sidePath);
  }
  file.path.clear();
  file.sidePath.clear();
  return result;
}
