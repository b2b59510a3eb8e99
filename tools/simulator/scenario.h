// A scenario file: the service's replies, the host folder, the links and what must come out.
// The format is described in tests/scenarios/README.md.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/simulator/content.h"

namespace sim {

enum class Step { Start, Version, Info, Page, Redirect, Post, Download, Other };
constexpr int kStepCount = 8;
const char* StepName(Step s);

// STEP (attempt 0: every attempt) or STEP#N.
struct Selector {
  Step step = Step::Other;
  int attempt = 0;
  bool Matches(Step s, int n) const { return step == s && (attempt == 0 || attempt == n); }
};

// A file the simulated service knows and its download servers serve.
struct ServedFile {
  std::string id, name;
  FileContent content;
  std::string server = "dl1";  // download server dlK
  std::string gate;            // gateway path; default /gate/ID
  std::string link;            // direct link text; default http://SERVER.haulbay.example/f/ID/NAME
  bool hasDisposition = false;
  std::string disposition;
};

struct HeaderEdit {
  enum Kind { Rename, Drop, Set, Add } kind = Add;
  Selector sel;
  std::string a, b;  // Rename: old, new; Drop: name; Set: name, value; Add: the raw line
};

struct BodyOverride {
  Selector sel;
  std::string body;
};

struct RawReply {
  Selector sel;
  std::string bytes;
};

struct Throttle {
  Selector sel;
  std::int64_t bytesPerSecond = 0;
};

struct Fault {
  enum Kind { Status, Delay, Slow, Stall, CloseAfter, ResetAfter, Split } kind = Delay;
  Selector sel;
  std::int64_t n = 0;                 // ms for Delay/Slow, bytes for Stall/CloseAfter/ResetAfter
  std::vector<std::int64_t> offsets;  // Split
  std::string status;                 // Status: "CODE REASON"
};

// One download page: which markers it carries.
struct PostItem {
  bool waiter = false, parallel = false;
  bool hasInterval = false;
  std::string interval;  // the seconds as written
};

struct HostFile {
  std::string path;
  bool fromFile = false;  // from=ID bytes=N
  std::string id;
  std::int64_t bytes = 0;
  std::vector<std::string> lines;  // text lines otherwise
};

struct FileExpect {
  enum Kind { FromId, Size, Content, Absent, Sha256 } kind = FromId;
  std::string path, id;
  std::int64_t size = 0;
  std::string content;  // Sha256: the digest, 64 lower-case hex digits
};

struct Scenario {
  std::string name;  // file name without folder and extension
  std::string path;

  // The service.
  std::string version = "0.9.9.206";
  std::vector<ServedFile> files;
  std::string countdown = "3";
  std::string cookiePage = "PHPSESSID=3f2a9c41; path=/";
  std::string cookieRedirect = "dl_gate=8e41c0d2; path=/";
  std::string cookiePost = "v_auth=77aa01b5e3; path=/";
  bool noCookiePage = false, noCookieRedirect = false, noCookiePost = false;
  std::vector<PostItem> posts;  // empty: every post has the waiter
  std::vector<HeaderEdit> headerEdits;
  std::vector<BodyOverride> bodies;
  std::vector<RawReply> raws;
  std::vector<Throttle> throttles;
  std::vector<Fault> faults;
  bool strict = true;

  // The host side.
  std::vector<std::string> links;
  std::vector<std::pair<std::string, std::string>> settings;  // "Group.Key", value
  std::vector<HostFile> hostFiles;
  std::vector<std::string> options;  // "Group.Key=Value"
  std::vector<std::string> refhostFlags;
  std::vector<std::string> readOnlyFiles;  // host files made read-only once written
  std::vector<std::string> removedFiles;   // host files taken away once the host folder is ready
  std::vector<std::string> lockedFiles;    // host files another program holds without sharing
  std::int64_t fileSizeLimit = -1;         // the largest file the reference host may write
  // Real programs in the case's private network in place of the simulator's own parts.
  bool originNginx = false;     // the download servers: nginx, each file at its link's path
  bool proxyTinyproxy = false;  // the proxy route's proxy: tinyproxy, which reaches the hosts by name
  bool routeProxy = true, routeDirect = true;
  bool targetNative = true, targetWin32 = true;
  int timeoutSeconds = 60;

  // Expectations.
  bool checkAnswers = false;
  std::vector<std::string> answers;  // one per link call; "none": that call gave no answer
  std::vector<std::int32_t> returns;
  bool checkRequests = false;
  std::vector<std::string> requestLines;  // as written, route prefixes included
  std::vector<std::string> requestPlaces;  // "FILE:LINE" each of them comes from (of its @NAME line)
  bool checkLog = false, logWithStatus = false;
  std::vector<std::string> logLines;
  std::vector<std::string> logPlaces;  // "FILE:LINE" each expected callback is written at
  std::string logEnd;                  // "FILE:LINE" of the block's closing line
  std::vector<FileExpect> fileExpects;
  // Every file directly in the host folder is the same after the run, byte for byte, and nothing
  // new is there, but for these names (what the host and the plugin keep there by design).
  bool checkHostFolder = false;
  std::vector<std::string> hostFolderChanges;
  bool checkOrigin = false;
  std::vector<std::string> originLines;  // nginx's access lines "REQUEST STATUS RANGE"

  const ServedFile* FindFile(const std::string& id) const;
};

bool ParseScenarioText(const std::string& text, const std::string& path, Scenario& out, std::string& error);
bool LoadScenario(const std::string& path, Scenario& out, std::string& error);

// The gateway path, the direct link and its path for a file, defaults applied.
std::string GatePath(const ServedFile& f);
std::string DirectLink(const ServedFile& f);
std::string DirectLinkPath(const ServedFile& f);  // from the first "/" behind "://", query included

}  // namespace sim
