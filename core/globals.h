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

  // What the link walk (resolve/) leaves for the next link. The server, the request, the
  // reply's header, the download's folder, name and size live within one call and travel as
  // values (resolve/exchange.h, resolve/handoff.h).
  // Set until the version check passed once: resolve/version_check.
  bool FirstLink = false;
  // The cookie carried from link to link (a reply without one keeps it): the page walk
  // (resolve/workflow) from ReadSessionCookie, cut to its first part; read by the next
  // requests of the walk and by the download request (resolve/handoff).
  std::string SessionCookie;
};

extern Globals g;

// Every global to its value at load, as the library's load step does first: the whole record
// emptied (texts empty, numbers and links 0, flags off), then the console writer, FirstLink
// set and the yellow icon bar.
void SetGlobalsAtLoad();
