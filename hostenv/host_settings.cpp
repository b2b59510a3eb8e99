// Placeholder until the host's files are read.
#include "hostenv/host_settings.h"

std::string ReadHostSetting(const std::string&) { return std::string(); }
std::int32_t DoWithLinkSetting() { return 0; }
std::int32_t DescriptionsEnabled() { return 0; }
std::string FindSaveFolder(const std::string&) { return std::string(); }
std::string BuildLinkDescription(const std::string&) { return std::string(); }
void WriteRequestFile(const std::string&) {}
