// The service's side of one exchange, without sockets: how much of the received bytes make a
// request, what the request asks for, and the reply the scenario prescribes for it.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "tools/simulator/scenario.h"

namespace sim {

struct Request {
  bool complete = false;
  std::string method, target, version;
  bool absolute = false;  // "http://host/path": the client took us for its proxy
  std::string host;       // lower case, without a port
  std::string path;       // the target in origin form, query included
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The first header of that name (any letter case); empty when there is none.
  std::string Header(std::string_view name) const;
};

// Length of the request at the start of data (header, empty line, Content-Length body bytes);
// 0 while it is not complete. Header lines may end in CR LF or in a bare LF.
std::size_t RequestLength(std::string_view data);
Request ParseRequest(std::string_view data);

// What to send and how.
struct ReplyPlan {
  Step step = Step::Other;
  int attempt = 0;
  std::string head;                 // status line, header lines, empty line (or a whole raw reply)
  std::string body;                 // body bytes, unless the body is streamed from a file
  const FileContent* stream = nullptr;
  std::int64_t streamOffset = 0, streamLength = 0;
  std::int64_t bytesPerSecond = 0;  // 0: as fast as possible
  int delayMs = 0, slowMs = 0;
  std::int64_t stallAfter = -1, closeAfter = -1, resetAfter = -1;
  std::vector<std::int64_t> splits;
  std::string note;                 // why the reply is what it is, for the request log

  std::int64_t Size() const;
  // Reply bytes [offset, offset + n).
  std::string Bytes(std::int64_t offset, std::int64_t n) const;
};

// Host name -> the loopback address it resolves to (the direct route).
using HostMap = std::map<std::string, std::string>;
// Reads a hosts file; keeps the names of the service (haulbay.example and its subdomains).
HostMap ReadHostsText(const std::string& text);
bool IsServiceHost(const std::string& name);

// Cookies the service has handed out: the Set-Cookie value of the last page, redirect and
// post reply as it went on the wire (header edits and verbatim replies included).
struct GivenCookies {
  std::string page, redirect, post;
  bool hasPage = false, hasRedirect = false, hasPost = false;
};

// Attempt counters of the steps and the cookies given so far; one per running service.
struct ServiceState {
  std::mutex lock;
  int attempts[kStepCount] = {};
  GivenCookies given;
};

// The reply to a request that arrived on localAddress. Counts the attempt of its step.
ReplyPlan Answer(const Scenario& sc, ServiceState& state, const Request& req, const std::string& localAddress,
                 const HostMap* hosts);

}  // namespace sim
