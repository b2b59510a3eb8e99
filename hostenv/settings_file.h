// The host's settings file (in the host folder, named after the host program), which several
// host modules read and the scheduler writes.
#pragma once
#include <string>
#include <string_view>

// The path of the host's settings file.
std::string HostSettingsFile();

// Opens the settings file as the INI document (support/ini.h). When it cannot be opened, the
// document is closed again and the error line "Error! Can't open " + path + whatFor + "!" is
// logged, whatFor saying what the caller wanted it for (" for config scheduler", or empty);
// the answer is then false.
bool OpenHostSettings(std::string_view whatFor);
// The same for a caller that only reads (IniOpenToRead: the file is let go once its text is in
// memory, and nothing is written back).
bool OpenHostSettingsToRead(std::string_view whatFor);
