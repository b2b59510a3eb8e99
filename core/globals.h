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

// An open client TCP connection; 0 = none.
using ConnectionHandle = std::uintptr_t;

struct Globals {
  // Host links (PlgInit).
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
  // The plugin's own console writer; tests may point it elsewhere.
  void (*ConsoleLine)(const std::string& text) = nullptr;

  // Settings and option exchange.
  std::uint8_t DebugMode = 0;
  std::string HostDir;
  std::string OptionValue;
  std::uint8_t AutoConfigArmed = 0;
  std::int32_t SchedulerSlot = 0;
  std::string HostProgramName;

  // Transfer state.
  std::string UserAgent;
  std::string LineEnd;
  std::string ServerHost;
  std::int32_t ServerPort = 0;
  std::string ProxyHost;
  std::int32_t ProxyPort = 0;
  std::string RequestText;
  std::string ResponseHeader;
  char* ResponseBody = nullptr;  // block of the engine; whoever releases it sets it to nullptr
  std::int32_t ResponseBodyLength = 0;
  std::int32_t ReceiveBufferSize = 0;
  std::int32_t TransferTimeout = 0;
  std::int64_t ContentLength = 0;
  ConnectionHandle CurrentConnection = 0;
  char* ReceiveBuffer = nullptr;
  plat::FileHandle TransferFile = 0;
  std::string StatusLine;
  std::int16_t StatusCode = 0;
  // Full size of the file learned by the last file transfer (Content-Range total, or
  // Content-Length plus the resume offset); -1 when the reply gave none.
  std::int64_t TransferFullSize = -1;
  bool NetworkStarted = false;
  void* HostMainWindow = nullptr;
  void* HostStatusBar = nullptr;
  void* HostProgressBar = nullptr;
  void* HostTrayWindow = nullptr;
  std::uint32_t IconBarColor = 0;

  // Link workflow state.
  std::int32_t FirstLink = 0;
  std::string SessionCookie;
  std::string SaveFolder;
  std::string SaveFileName;
  std::uint8_t ResumeRequested = 0;
  std::int64_t LinkFileSize = 0;
};

extern Globals g;

// Every global to its value at load, as the library's load step does first: the whole record
// emptied (texts empty, numbers, flags and links 0), then the console writer, the user agent,
// FirstLink 1, LineEnd CR LF, ports 80, a 4096-byte receive buffer, ContentLength -1 (unknown),
// a 30-second time-out and the yellow icon bar.
void SetGlobalsAtLoad();

// Releases ResponseBody when it is held and clears the reference.
void ReleaseResponseBody();
// Releases ReceiveBuffer when it is held and clears the reference.
void ReleaseReceiveBuffer();
// ResponseBody as a string, cut at ResponseBodyLength or at an earlier zero byte.
std::string ResponseBodyText();
