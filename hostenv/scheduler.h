// The host's scheduler entry that reports save folders to the plugin, and the host restart that
// puts a newly written entry into effect.
#pragma once
#include <cstdint>
#include <string>

// 0 when the plugin's entry is in place and active in a scheduler that is on (getdir.cmd is
// rewritten when its content differs); n + 1 when the entry must be written as entry n.
std::int32_t CheckSchedulerEntry();
// Writes fwlrs.cmd, logs that the host will be set up and restarted, starts the script, takes
// the host's icon out of the tray, ends the process. Returns (and leaves the host running)
// only when the restart cannot be made safely: the host's path holds a character the script
// cannot carry, the settings file or the script cannot be written (an error line instead of
// the announcement), or the script cannot be started (an error line after it).
void RestartHost();
// Called while the library goes away: only when PlgInit's restart is ending the process does
// it write the entry.
void OnLibraryUnload();
// Entry n of group "Schedule" with the plugin's action; a scheduler that was off is switched
// on with every other entry switched off. Then getdir.cmd.
void WriteSchedulerEntry(std::int32_t n);
// HostDir + "getdir.cmd", two lines.
void WriteFolderScript();

// The action parameter of the plugin's entry, and the exact texts of the two scripts.
std::string SchedulerActionParameter();
extern const char* const kFolderScriptText;
extern const char* const kRestartScriptText;
