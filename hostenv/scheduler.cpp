// The host's scheduler entry for the plugin and the host restart that makes the host read it.
//
// When a link is queried, the host's scheduler may start a program and hand it the link's save
// folder (the macro %saveto%); our entry starts getdir.cmd that way, and the script puts the
// folder into output_dir for FindSaveFolder. The host keeps its settings in memory and writes
// them back when it closes, so an entry written while it runs would be lost: the entry is
// written while the process ends, from the library's unload step, after PlgInit has started
// fwlrs.cmd, which waits for the old process to go and starts the host again.
#include "hostenv/scheduler.h"

#include "core/globals.h"
#include "core/host.h"
#include "hostenv/host_windows.h"
#include "hostenv/settings_file.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"
#include "support/crc32.h"
#include "support/ini.h"
#include "support/process_runner.h"
#include "support/text.h"

const char* const kFolderScriptText =
    "@chcp 1251\r\n"
    "@echo %1>output_dir\r\n";

// %1: the host's program path in double quotes; %2: the old process's id. Line 3 waits while
// the id is in the process list (ping once as a pause); line 4 starts the host in a new window.
const char* const kRestartScriptText =
    "@echo Restarting FWL ...\r\n"
    ":_begin\r\n"
    "@for /F \"usebackq tokens=2\" %%a in (`\"tasklist|find /i \"%2\"\"`) do @if %%a==%2 "
    "(ping -n 1 127.0.0.1|find /i \"#\"&goto _begin)\r\n"
    "@start \"\" %1\r\n";

const char* const kRestartAnnouncement =
    "Сейчас планировщик FWL будет настроен на корректное получение папок для сохранения, после чего "
    "программа будет автоматически перезапущена.";

namespace {

std::string Item(std::int32_t n, const char* suffix) { return "item" + text::Decimal(n) + suffix; }

// Whether a path can go into fwlrs.cmd's command line and the scheduler's action unchanged.
// Everything of the host's path stands inside double quotes there, where the command
// interpreter takes blanks, & ^ ( ) and letters of any code page literally. What quotes do not
// protect: a double quote (it ends the quoting), % (the interpreter expands %NAME% on the
// command line, and the host reads %...% in an action as its macros), ! (expanded wherever the
// user has switched delayed expansion on, which a script cannot rule out), | (separates the
// fields of the host's action) and control characters (they end or break the script's lines
// and the settings file's values).
bool CarriedSafely(const std::string& path) {
  for (unsigned char c : path)
    if (c == '"' || c == '%' || c == '!' || c == '|' || c < 0x20 || c == 0x7F) return false;
  return true;
}

bool WriteWhole(const std::string& path, const std::string& bytes) {
  plat::FileHandle f = plat::FileCreate(path);
  if (!f) return false;
  bool ok = plat::FileWrite(f, bytes.data(), static_cast<long>(bytes.size())) == static_cast<long>(bytes.size());
  plat::FileClose(f);
  return ok;
}

}  // namespace

// The host keeps the whole action in one pair of double quotes, with its fields separated by
// "|" inside: the command (the script's quoted path, then the save-folder macro in quotes of its
// own), then 3 and 1. So the text opens with two quotes and ends with the one closing the pair.
std::string SchedulerActionParameter() { return "\"\"" + g.HostDir + "getdir.cmd\" \"%saveto%\"|3|1\""; }

void WriteFolderScript() { WriteWhole(g.HostDir + "getdir.cmd", kFolderScriptText); }

std::int32_t CheckSchedulerEntry() {
  if (!OpenHostSettings(" for config scheduler")) return 0;
  IniSelectGroup("main");
  const bool schedulerOn = IniReadText("UseSheled", "0") == "1";
  const std::string action = SchedulerActionParameter();
  IniSelectGroup("Schedule");
  std::int32_t result = 0;
  for (std::int32_t n = 0;; ++n) {
    const std::string active = IniReadText(Item(n, "_active"), "");
    const bool matches = IniReadText(Item(n, "_day"), "") == "0" && IniReadText(Item(n, "_event"), "") == "1" &&
                         IniReadText(Item(n, "_action"), "") == "0" &&
                         text::EqualsIgnoreCase(IniReadText(Item(n, "_actparam"), ""), action);
    if (matches) {
      if (schedulerOn && FileCrc32(g.HostDir + "getdir.cmd") != Crc32(0, kFolderScriptText)) WriteFolderScript();
      result = schedulerOn && active == "1" ? 0 : n + 1;
      break;
    }
    if (active.empty()) {
      result = n + 1;
      break;
    }
  }
  IniClose();
  return result;
}

void RestartHost() {
  const std::string program = g.HostDir + g.HostProgramName + ".exe";
  if (!CarriedSafely(program)) {
    HostAddLog("Error! The scheduler is not configured and the program is not restarted: the path " + program +
               " holds a character that the restart script cannot pass on safely (\" % ! | or a control character).");
    return;
  }
  // The entry is written back into the settings file at unload; when that file cannot be
  // written, every start would restart the host again.
  plat::FileHandle settings = plat::FileOpenExisting(HostSettingsFile());
  if (!settings) {
    HostAddLog("Error! Can't write " + HostSettingsFile() + " for config scheduler, the program is not restarted!");
    return;
  }
  plat::FileClose(settings);
  const std::string script = g.HostDir + "fwlrs.cmd";
  if (!WriteWhole(script, kRestartScriptText)) {
    HostAddLog("Error! Can't write " + script + ", the program is not restarted!");
    return;
  }
  // Announced only once nothing found so far stops the restart: a refusal above is the one
  // line the user reads, not a promise of a restart followed by its refusal.
  HostAddLog(kRestartAnnouncement);
  if (!StartProgram(script, "\"" + program + "\" " + text::Decimal(plat::ProcessId()), g.HostDir)) {
    HostAddLog("Error! Can't start " + script + ", the program is not restarted!");
    return;
  }
  FindHostWindows();
  DeleteHostTrayIcon();
  plat::EndProcess(0);
}

void WriteSchedulerEntry(std::int32_t n) {
  if (!OpenHostSettings(" for config scheduler")) return;
  IniSelectGroup("main");
  // Off is whatever the check did not count as on: a value other than "1" left in place would
  // make every later start find the scheduler off and restart the host again.
  const bool wasOff = IniReadText("UseSheled", "0") != "1";
  if (wasOff) IniWriteText("UseSheled", "1");
  IniSelectGroup("Schedule");
  if (wasOff)
    for (std::int32_t m = 0; !IniReadText(Item(m, "_active"), "").empty(); ++m) IniWriteText(Item(m, "_active"), "0");
  IniWriteText(Item(n, "_active"), "1");
  IniWriteText(Item(n, "_day"), "0");
  IniWriteText(Item(n, "_event"), "1");
  IniWriteText(Item(n, "_time"), "0");
  IniWriteText(Item(n, "_eventparam"), "");
  IniWriteText(Item(n, "_action"), "0");
  IniWriteText(Item(n, "_actparam"), SchedulerActionParameter());
  IniWriteText(Item(n, "_onetime"), "0");
  IniClose();
  WriteFolderScript();
}

// Runs inside the loader's process-detach notification, under the loader lock, while the
// process ends through RestartHost: other threads are gone and no library may be loaded, so
// this starts no thread, waits for nothing and loads nothing. It only reads and writes the
// settings file and getdir.cmd (plain file calls), and logs through the host when the settings
// file cannot be opened.
void OnLibraryUnload() {
  if (g.AutoConfigArmed != 0) WriteSchedulerEntry(g.SchedulerSlot - 1);
}
