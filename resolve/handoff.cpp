// The end of a link: save folder, file name, resume, the download request, and the hand-back or
// the plugin's own download with its description file.
#include "resolve/handoff.h"

#include "hostenv/host_locate.h"
#include "hostenv/host_settings.h"
#include "http/download_file.h"
#include "http/fields.h"
#include "http/transfer.h"
#include "platform/files.h"
#include "core/globals.h"
#include "core/host.h"
#include "resolve/diagnostics.h"
#include "resolve/exchange.h"
#include "resolve/walk_text.h"
#include "support/safe_name.h"
#include "support/text.h"

std::int32_t HandOffDirectLink(const std::string& pageLink, const std::string& directLink,
                               const std::string& firstCookie, const ProxySetting& proxy) {
  g.SaveFolder = FindSaveFolder(pageLink);
  // The name comes from the service: it may only ever name a file inside the save folder.
  g.SaveFileName = SafeFileName(UrlFileName(directLink));
  g.ServerHost = UrlHost(directLink);
  g.ServerPort = 80;  // always 80, whatever port the link names
  g.ResumeRequested = false;

  const std::int32_t pluginState = QueryPluginState();
  const std::string partialExtension = pluginState != 0 ? ".pfwl" : "";
  // The program folder holds what the host runs and loads: a file that cannot go to its save
  // folder goes to a folder of the plugin's own inside it, never beside the program itself.
  const std::string fallbackFolder = g.HostDir + "Downloads\\";
  // The plugin's own download resumes the partial file where the engine will open it: a save
  // folder that is missing (or empty, which would name the current folder) has none, unless an
  // earlier download of the link went to the fallback folder.
  const std::string partialFolder =
      pluginState != 0 ? g.SaveFolder : PartialFileFolder(g.SaveFolder, fallbackFolder, g.SaveFileName);
  std::int64_t existingSize =
      partialFolder.empty() && pluginState == 0 ? 0 : plat::PathFileSize(partialFolder + g.SaveFileName + partialExtension);
  if (existingSize < 0) existingSize = 0;
  if (existingSize > 0) g.ResumeRequested = true;

  g.RequestText = DownloadRequest(g.ServerHost, directLink, existingSize, AuthCookieOf(g.ResponseHeader),
                                  g.SessionCookie, firstCookie);

  if (DoWithLinkSetting() != 0 || pluginState != 0) {
    if (pluginState != 0) WriteRequestFile(g.HostDir + "custom.ini");
    return HostSetResult(directLink + "|1");
  }

  DebugLog("! Ссылка будет сохранена в каталог " + g.SaveFolder);
  if (existingSize > 0)
    HostAddLog("Файл " + partialFolder + g.SaveFileName + " ненулевого размера обнаружен на диске, докачиваем.");
  DebugLogMasked(g.RequestText);

  TransferRequest download = RecordedTransfer(proxy);
  download.into = TransferInto::kFile;
  download.saveFolder = g.SaveFolder;
  download.saveFileName = g.SaveFileName;
  download.resumeOffset = existingSize;
  download.fallbackFolder = fallbackFolder;
  const TransferReply reply = HttpTransfer(download);
  // The transfer may have settled another folder or name, and a refused resume starts over.
  if (reply.requestSent) g.ResponseHeader = reply.header;
  g.SaveFolder = reply.saveFolder;
  g.SaveFileName = reply.saveFileName;
  g.ResumeRequested = reply.resumed;
  // The size that the description names: what the reply declared for the whole file.
  if (reply.fullSize > 0) g.LinkFileSize = reply.fullSize;
  if (reply.result == kTransferFinished) {
    if (DescriptionsEnabled() != 0) {
      const std::string description = BuildLinkDescription(pageLink);
      // Beside the file, under the same safe name whichever name the transfer settled on.
      if (!description.empty()) HostSaveToFile(g.SaveFolder + SafeFileName(g.SaveFileName) + ".txt", description);
    }
    HostSetResult("%done%");
  } else {
    AnswerFailedTransfer(TransferResultText(reply.result, reply.statusLine));
  }
  return 0;
}
