// The host's switches, save folders and descriptions of links, and the request file.
#pragma once
#include <cstdint>
#include <string>

std::string ReadHostSetting(const std::string& key);
std::int32_t DoWithLinkSetting();
std::int32_t DescriptionsEnabled();
std::string FindSaveFolder(const std::string& link);
std::string BuildLinkDescription(const std::string& link);
void WriteRequestFile(const std::string& path);
