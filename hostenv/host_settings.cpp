// The host's side of a link: its switches, the save folder and description of a queued link, and
// the request file handed back to it. No file stays open between calls: each function opens,
// uses and closes its own, so whatever the host changed meanwhile counts from the next link.
#include "hostenv/host_settings.h"

#include "core/globals.h"
#include "core/host.h"
#include "hostenv/settings_file.h"
#include "platform/ui.h"
#include "support/ini.h"
#include "support/line_file.h"
#include "support/text.h"

namespace {

// While a host file is parsed or its links are walked, the host's windows keep answering: a
// host's link list can be long enough to take a good part of a second.
constexpr std::uint32_t kPumpEveryMs = 10;
void PumpHostWindows() { plat::PumpMessages(); }
int g_pumpDepth = 0;
struct PumpWhileReading {
  PumpWhileReading() {
    if (g_pumpDepth++ == 0) IniSetYield(&PumpHostWindows, kPumpEveryMs);
  }
  ~PumpWhileReading() {
    if (--g_pumpDepth == 0) IniSetYield(nullptr, 0);
  }
  PumpWhileReading(const PumpWhileReading&) = delete;
  PumpWhileReading& operator=(const PumpWhileReading&) = delete;
};

std::string LinkListPath() { return g.HostDir + g.HostProgramName + ".lst"; }

// With the link list open: the number of the link in group "links", or -1 when the list ends
// (at the first missing or empty item) before it. Links compare ignoring case.
std::int64_t FindLinkNumber(const std::string& link) {
  IniSelectGroup("links");
  // One key and one value text for the whole walk: a host's list may hold many thousands.
  const std::string none;
  std::string key, item;
  for (std::int64_t n = 0;; ++n) {
    key.assign("item");
    key += text::Decimal(n);
    if ((n & 1023) == 1023) IniYield();
    IniReadTextInto(key, none, item);
    if (item.empty()) return -1;
    if (text::EqualsIgnoreCase(item, link)) return n;
  }
}

}  // namespace

std::string ReadHostSetting(const std::string& key) {
  PumpWhileReading pump;
  if (!OpenHostSettingsToRead("")) return std::string();
  IniSelectGroup("main");
  std::string value = IniReadText(key, "");
  IniClose();
  return value;
}

std::int32_t DoWithLinkSetting() { return text::LeadingNumber32(ReadHostSetting("DoWithLink")); }

std::int32_t DescriptionsEnabled() {
  PumpWhileReading pump;
  if (!OpenHostSettingsToRead("")) return 0;
  IniSelectGroup("Descriptions");
  std::int32_t on = IniReadInteger("SaveTXT", 0);
  IniClose();
  return on;
}

std::string FindSaveFolder(const std::string& link) {
  HostAddQuery(link);
  PumpWhileReading pump;
  std::string folder;
  LineFile outputDir;
  if (outputDir.Open(g.HostDir + "output_dir")) {
    std::string line;
    outputDir.ReadLine(line);
    outputDir.Close();
    folder = text::ReplaceAll(line, "\"", "");
  } else if (!IniOpenToRead(LinkListPath())) {
    IniClose();
    HostAddLog("Error! Can't open " + LinkListPath() + " for read link output dir!");
  } else {
    std::int64_t n = FindLinkNumber(link);
    if (n >= 0) folder = IniReadText("item" + text::Decimal(n) + "_SaveTo", "");
    IniClose();
  }
  if (folder.empty()) {
    HostAddLog("! Параметры закачки не найдены в файле " + LinkListPath() +
               ", ссылка будет скачана в папку для сохранения по умолчанию.");
    folder = ReadHostSetting("DefaultSaveToFolder");
  }
  if (!folder.empty() && folder.back() != '\\') folder += '\\';
  return folder;
}

std::string BuildLinkDescription(const std::string& link, const LinkDownload& download) {
  HostAddQuery(link);
  PumpWhileReading pump;
  if (!IniOpenToRead(LinkListPath())) {
    IniClose();
    HostAddLog("Error! Can't open " + LinkListPath() + " for read link description!");
    return std::string();
  }
  std::string result;
  std::int64_t n = FindLinkNumber(link);
  if (n >= 0) {
    std::string item = "item" + text::Decimal(n);
    std::string desc = IniReadText(item + "_Desc", "");
    if (!desc.empty()) {
      std::string added = IniReadText(item + "_Added", "");
      result = "Имя: " + download.fileName + "\r\n" +
               "URL: " + link + "\r\n" +
               "Размер: " + text::Decimal(download.fileSize) + "\r\n" +
               "Добавлено: " + added + "\r\n" +
               "Описание:" + "\r\n" +
               desc;
      result = text::ReplaceAll(result, "\\n", "\r\n");
    }
  }
  IniClose();
  return result;
}

void WriteRequestFile(const std::string& path, const LinkDownload& download) {
  if (!IniCreate(path)) return;
  IniWriteText("Request", text::ReplaceAll(download.request, "\r\n", "\\n"));
  IniWriteText("SaveTo", download.folder);
  IniWriteText("FileName", download.fileName);
  IniWriteText("FileSize", text::Decimal(download.fileSize));
  IniClose();
}
