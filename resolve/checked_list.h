// The plugin's list of links whose file the service has confirmed: HostDir + "qor.lst".
#pragma once
#include <string>

// True when a line of the list equals the entry ignoring letter case (a-z and the Cyrillic
// small letters of Windows-1251). A missing or unreadable list answers false.
bool IsLinkChecked(const std::string& entry);
// Appends the entry and CR LF, creating the list when needed; an open failure is reported on
// the standard output only.
void AddCheckedLink(const std::string& entry);
