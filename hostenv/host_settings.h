// The host's switches, save folders and descriptions of links, and the request file.
#pragma once
#include <cstdint>
#include <string>

// A download of a link as the host's files name it.
struct LinkDownload {
  std::string request;    // every byte of the request that fetches the file
  std::string folder;     // the save folder, ending with a path separator
  std::string fileName;   // the file's name in it
  std::int64_t fileSize = 0;  // the whole file's size; 0 while it is not known
};

std::string ReadHostSetting(const std::string& key);
std::int32_t DoWithLinkSetting();
std::int32_t DescriptionsEnabled();
std::string FindSaveFolder(const std::string& link);
// The description of a queued link for the text file beside its download (name and size of
// the download); empty when the host's list gives the link no description.
std::string BuildLinkDescription(const std::string& link, const LinkDownload& download);
// The request file that hands a download back to the host: its request, folder, name and size.
void WriteRequestFile(const std::string& path, const LinkDownload& download);
