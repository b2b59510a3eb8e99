// The one process-wide record of everything that outlives a call, and the service constants.
#pragma once
#include <cstdint>
#include <string>

#include "platform/base.h"
#include "core/host_api.h"

// Service names: set here and nowhere else.
#define QOR_SERVICE_WEB_HOST "haulbay.example"
#define QOR_SERVICE_SYSTEM_HOST "system.haulbay.example"
inline constexpr const char* ServiceWebHost = QOR_SERVICE_WEB_HOST;
inline constexpr const char* ServiceSystemHost = QOR_SERVICE_SYSTEM_HOST;
inline constexpr const char* ServiceBaseUrl = "http://" QOR_SERVICE_WEB_HOST;
inline constexpr const char* DownloadLinkPrefix = "http://dl";
inline constexpr const char* RegistrationString = QOR_SERVICE_WEB_HOST "|1036";
inline constexpr const char* ExpectedClientVersion = "0.9.9.206";

// The client the plugin presents itself as, and the end of every line it builds for a request
// or a file.
inline constexpr const char* UserAgent =
    "Mozilla/5.0 (Windows; U; Windows NT 5.1; ru; rv:1.8.1.20) Haulbay/FileManager 0.9.9.206";
inline constexpr const char* LineEnd = "\r\n";

// What outlives a call: what the host lent and set up, what one link leaves for the next and
// what the host reads back (the request file, the description). Everything else travels between
// the modules as arguments and results. Each field names who writes it.
struct Globals {
  // Host links. Written by PlgInit (plugin/exports); tests point them at their own hosts.
  AddLogFn AddLog = nullptr;
  GetHostProcFn GetHostProc = nullptr;
  SaveToFileFn SaveToFile = nullptr;
  SetResultFn SetResult = nullptr;
  ShowMsgFn ShowMsg = nullptr;
  WaitTimeFn WaitTime = nullptr;
  ProgStatusFn ProgStatus = nullptr;
  GetOptionFn GetOption = nullptr;
  SetOptionFn SetOption = nullptr;
  SimpleOptionsFn SimpleOptions = nullptr;
  SetStatusFn SetStatus = nullptr;
  AddQueryFn AddQuery = nullptr;
  // The plugin's own console writer; set at load, tests may point it elsewhere.
  void (*ConsoleLine)(const std::string& text) = nullptr;

  // Settings. DebugMode and HostDir: PlgInit. OptionValue: OptionReceiver (core/host), for the
  // option helpers, which hand the value on as their result. AutoConfigArmed and SchedulerSlot:
  // PlgInit, for the unload step (hostenv/scheduler). HostProgramName: LocateHost (hostenv).
  bool DebugMode = false;
  std::string HostDir;
  std::string OptionValue;
  std::uint8_t AutoConfigArmed = 0;
  std::int32_t SchedulerSlot = 0;
  std::string HostProgramName;

  // The socket library's latest start-up: NetworkStartup (http/tcp), read at unload.
  bool NetworkStarted = false;
  // The host's windows, found once and kept: FindHostWindows (hostenv/host_windows). The bar
  // colour of the percentage icon is set at load.
  void* HostMainWindow = nullptr;
  void* HostStatusBar = nullptr;
  void* HostProgressBar = nullptr;
  void* HostTrayWindow = nullptr;
  std::uint32_t IconBarColor = 0;

  // What the link walk (resolve/) leaves for the next link and for the host. The start of
  // every link (resolve/workflow) empties the request, the folder, the name, the resume and
  // the size; the writers below fill them in.
  // Set until the version check passed once: resolve/version_check.
  bool FirstLink = false;
  // The server and the text of the last request the walk built (the download request goes into
  // the request file): resolve/exchange for the service's pages, resolve/handoff for the file.
  std::string ServerHost;
  std::int32_t ServerPort = 0;
  std::string RequestText;
  // The header of the last reply whose request went out: resolve/exchange, resolve/handoff.
  std::string ResponseHeader;
  // The cookie carried from link to link: ReadSessionCookie (resolve/walk_text), cut to its
  // first part by the page walk (resolve/workflow).
  std::string SessionCookie;
  // Where the download goes, as the host names it and then as the transfer settled it, whether
  // its request carries a Range line (false again when the server sent the whole file instead),
  // and the file's size for the request file and the description: resolve/handoff.
  std::string SaveFolder;
  std::string SaveFileName;
  bool ResumeRequested = false;
  std::int64_t LinkFileSize = 0;
};

extern Globals g;

// Every global to its value at load, as the library's load step does first: the whole record
// emptied (texts empty, numbers and links 0, flags off), then the console writer, FirstLink
// set, the server port 80 and the yellow icon bar.
void SetGlobalsAtLoad();
