// The host's side of a link: its switches, the save folder and description of a queued link, and
// the request file handed back to it. No file stays open between calls: each function opens,
// uses and closes its own, so whatever the host changed meanwhile counts from the next link.
#include "hostenv/host_settings.h"

#include "core/globals.h"
#include "core/host.h"
#include "support/ini.h"
#include "support/line_file.h"
#include "support/text.h"

namespace {

std::string SettingsPath() { return g.HostDir + g.HostProgramName + ".ini"; }
std::string LinkListPath() { return g.HostDir + g.HostProgramName + ".lst"; }

void LogCantOpenSettings() { HostAddLog("Error! Can't open " + SettingsPath() + "!"); }

// With the link list open: the number of the link in group "links", or -1 when the list ends
// (at the first missing or empty item) before it. Links compare ignoring case.
std::int64_t FindLinkNumber(const std::string& link) {
  IniSelectGroup("links");
  for (std::int64_t n = 0;; ++n) {
    std::string item = IniReadText("item" + text::Decimal(n), "");
    if (item.empty()) return -1;
    if (text::EqualsIgnoreCase(item, link)) return n;
  }
}

}  // namespace

std::string ReadHostSetting(const std::string& key) {
  if (!IniOpen(SettingsPath())) {
    IniClose();
    LogCantOpenSettings();
    return std::string();
  }
  IniSelectGroup("main");
  std::string value = IniReadText(key, "");
  IniClose();
  return value;
}

std::int32_t DoWithLinkSetting() { return text::LeadingNumber32(ReadHostSetting("DoWithLink")); }

std::int32_t DescriptionsEnabled() {
  if (!IniOpen(SettingsPath())) {
    IniClose();
    LogCantOpenSettings();
    return 0;
  }
  IniSelectGroup("Descriptions");
  std::int32_t on = IniReadInteger("SaveTXT", 0);
  IniClose();
  return on;
}

std::string FindSaveFolder(const std::string& link) {
  HostAddQuery(link);
  std::string folder;
  LineFile outputDir;
  if (outputDir.Open(g.HostDir + "output_dir")) {
    std::string line;
    outputDir.ReadLine(line);
    outputDir.Close();
    folder = text::ReplaceAll(line, "\"", "");
  } else if (!IniOpen(LinkListPath())) {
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

std::string BuildLinkDescription(const std::string& link) {
  HostAddQuery(link);
  if (!IniOpen(LinkListPath())) {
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
      result = "Имя: " + g.SaveFileName + "\r\n" +
               "URL: " + link + "\r\n" +
               "Размер: " + text::Decimal(g.LinkFileSize) + "\r\n" +
               "Добавлено: " + added + "\r\n" +
               "Описание:" + "\r\n" +
               desc;
      result = text::ReplaceAll(result, "\\n", "\r\n");
    }
  }
  IniClose();
  return result;
}

void WriteRequestFile(const std::string& path) {
  if (!IniCreate(path)) return;
  IniWriteText("Request", text::ReplaceAll(g.RequestText, "\r\n", "\\n"));
  IniWriteText("SaveTo", g.SaveFolder);
  IniWriteText("FileName", g.SaveFileName);
  IniWriteText("FileSize", text::Decimal(g.LinkFileSize));
  IniClose();
}
