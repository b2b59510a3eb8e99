// The end of a link: save folder, file name, resume, the download request, and the hand-back or
// the plugin's own download with its description file.
#include "resolve/handoff.h"

#include <utility>

#include "hostenv/host_locate.h"
#include "hostenv/host_windows.h"
#include "http/download_file.h"
#include "http/fields.h"
#include "http/transfer.h"
#include "platform/files.h"
#include "core/globals.h"
#include "core/host.h"
#include "resolve/exchange.h"
#include "resolve/walk_text.h"
#include "support/safe_name.h"
#include "support/text.h"

PlannedDownload PlanDownload(const std::string& pageLink, const std::string& directLink,
                             const std::string& firstCookie, std::string_view postHeader) {
  PlannedDownload plan;
  LinkDownload& download = plan.download;
  download.folder = FindSaveFolder(pageLink);
  // The name comes from the service: it may only ever name a file inside the save folder.
  download.fileName = SafeFileName(UrlFileName(directLink));
  plan.server = UrlHost(directLink);

  plan.pluginState = QueryPluginState();
  const std::string partialExtension = plan.pluginState != 0 ? ".pfwl" : "";
  // The program folder holds what the host runs and loads: a file that cannot go to its save
  // folder goes to a folder of the plugin's own inside it, never beside the program itself.
  plan.fallbackFolder = g.HostDir + "Downloads\\";
  // The plugin's own download resumes the partial file where the engine will open it: a save
  // folder that is missing (or empty, which would name the current folder) has none, unless an
  // earlier download of the link went to the fallback folder.
  plan.partialFolder = plan.pluginState != 0
                           ? download.folder
                           : PartialFileFolder(download.folder, plan.fallbackFolder, download.fileName);
  const std::int64_t existingSize =
      plan.partialFolder.empty() && plan.pluginState == 0
          ? 0
          : plat::PathFileSize(plan.partialFolder + download.fileName + partialExtension);
  plan.resumeFrom = existingSize > 0 ? existingSize : 0;

  download.request = DownloadRequest(plan.server, directLink, plan.resumeFrom, AuthCookieOf(postHeader),
                                     g.SessionCookie, firstCookie);
  return plan;
}

std::int32_t HandOffDirectLink(const std::string& pageLink, const std::string& directLink, PlannedDownload plan,
                               const ProxySetting& proxy) {
  LinkDownload& download = plan.download;
  if (DoWithLinkSetting() != 0 || plan.pluginState != 0) {
    if (plan.pluginState != 0) WriteRequestFile(g.HostDir + "custom.ini", download);
    return HostSetResult(directLink + "|1");
  }

  DebugLog("! Ссылка будет сохранена в каталог " + download.folder);
  if (plan.resumeFrom > 0)
    HostAddLog("Файл " + plan.partialFolder + download.fileName + " ненулевого размера обнаружен на диске, докачиваем.");
  DebugLogMasked(download.request);

  ProgressDisplay display;
  TransferRequest transfer = ServiceTransfer(plan.server, download.request, proxy);
  transfer.observer = &display;
  transfer.into = TransferInto::kFile;
  transfer.saveFolder = download.folder;
  transfer.saveFileName = download.fileName;
  transfer.resumeOffset = plan.resumeFrom;
  transfer.fallbackFolder = plan.fallbackFolder;
  const TransferReply reply = HttpTransfer(transfer);
  // The transfer may have settled another folder or name.
  download.folder = reply.saveFolder;
  download.fileName = reply.saveFileName;
  // The size that the description names: what the reply declared for the whole file.
  if (reply.fullSize > 0) download.fileSize = reply.fullSize;
  if (reply.result == kTransferFinished) {
    if (DescriptionsEnabled() != 0) {
      const std::string description = BuildLinkDescription(pageLink, download);
      // Beside the file, under the same safe name whichever name the transfer settled on.
      if (!description.empty())
        HostSaveToFile(download.folder + SafeFileName(download.fileName) + ".txt", description);
    }
    HostSetResult("%done%");
  } else {
    AnswerFailedTransfer(TransferResultText(reply.result, reply.statusLine));
  }
  return 0;
}
