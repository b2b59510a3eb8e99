// The transfer engine's header and body processing without sockets: the connection layer runs
// over scripted replies in memory (memory_net.cpp takes the place of the platform's socket
// calls), so every input costs microseconds instead of a loopback round trip, and the paths
// that need a peer's timing come cheap: the host's stop at any of its calls, a reply that
// hangs (time-out), a kept-alive connection with a second request, the proxy form of the
// request, debug logging with cookie values, a save folder that is missing or cannot be made,
// resumes and refused resumes over an old file.
//
// Checked on every input: the result is a code from 0 to 9; a body block is held only by the
// reply of a memory transfer that ends with 0 or 9; no other block of the engine is left, no
// download file open, no socket left open but a kept one; a download writes only inside its
// save folder (or the host folder it falls back to) and leaves no new file beside an old one;
// the file holds either the old bytes as they were or a start of the new content (after the old
// part when resumed), and exactly the new content after a well-formed reply that ended with 0;
// no cookie value reaches the log.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "hostenv/host_windows.h"
#include "core/globals.h"
#include "http/download_file.h"
#include "http/fields.h"
#include "http/tcp.h"
#include "http/reply_body.h"
#include "http/transfer.h"
#include "platform/files.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/header_check.h"
#include "tests/fuzz/memory_net.h"

namespace {

// The host's display, as the plugin shows its transfers.
ProgressDisplay g_display;

using fuzz::Chunked;
using fuzz::Show;

const std::string kSecret = "Zq7SECRETv4lue";

int g_progCalls = 0;
int g_stopAt = 0;  // the ProgStatus call that answers stop; 0 = never
std::vector<std::string> g_logs;

std::int32_t QOR_API Log(const char* text) {
  g_logs.emplace_back(text ? text : "");
  return 1;
}
std::int32_t QOR_API Status(const char*) { return 1; }
std::int32_t QOR_API Prog() { return ++g_progCalls == g_stopAt ? 0 : 1; }

std::vector<std::string> Cut(FuzzedDataProvider& fdp, const std::string& bytes) {
  std::vector<std::string> pieces;
  std::size_t at = 0;
  int n = fdp.ConsumeIntegralInRange<int>(0, 8);
  for (int i = 0; i < n && at < bytes.size(); ++i) {
    std::size_t len = fdp.ConsumeIntegralInRange<std::size_t>(1, bytes.size() - at);
    pieces.push_back(bytes.substr(at, len));
    at += len;
  }
  if (at < bytes.size()) pieces.push_back(bytes.substr(at));
  return pieces;
}

bool Within(const std::string& path, const std::string& folder) {
  return path.compare(0, folder.size() - 1, folder.substr(0, folder.size() - 1)) == 0;
}

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetGlobalsAtLoad();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fdp(data, size);
  int shape = fdp.ConsumeIntegralInRange<int>(0, 7);
  const std::uint8_t flags = fdp.ConsumeIntegral<std::uint8_t>();
  const std::uint8_t more = fdp.ConsumeIntegral<std::uint8_t>();
  const bool toFile = flags & 1;
  const bool proxy = flags & 2;
  const bool debug = flags & 4;
  const bool keepAlive = flags & 8;
  const bool namedByServer = flags & 16;
  const int oldKind = (flags >> 5) & 3;  // none, start of the content, other content, longer same
  const bool resume = flags & 128;
  const int folderKind = more % 3;      // exists, one level missing, two levels missing
  const bool lowerCase = more & 4;
  const bool withCookie = more & 8;
  const int endKind = (more >> 4) & 15;  // 0: hang (time-out), 1-2: reset, else close
  const std::uint8_t buffer = fdp.ConsumeIntegral<std::uint8_t>();
  const std::uint8_t stop = fdp.ConsumeIntegral<std::uint8_t>();
  const std::uint16_t split = fdp.ConsumeIntegral<std::uint16_t>();
  // A body past the 256 KiB buffer costs as much as a hundred short ones: one in four of its shape.
  if (shape == 6 && (split & 0x0C00) != 0) shape = 1;
  std::string bytes = fdp.ConsumeBytesAsString(fdp.ConsumeIntegralInRange<std::size_t>(0, 6000));
  FuzzedDataProvider cuts(data, size);

  // The whole content, what the file held before, and the reply.
  std::string content = bytes;
  std::string old;
  if (oldKind == 1) old = content.substr(0, split % (content.size() + 1));
  if (oldKind == 2) {
    old = content + "tail";
    for (char& c : old) c = static_cast<char>(c ^ 0x5A);
  }
  if (oldKind == 3) old = content + "old tail";
  const std::string lengthName = lowerCase ? "content-length: " : "Content-Length: ";
  const std::string cookieLine = withCookie ? "Set-Cookie: sid=" + kSecret + "; path=/\r\n" : "";
  std::string wire;
  int want = -1;  // result of a well-formed reply (-1: anything)
  std::string wantFile;
  bool partial = false;  // a 206 reply: the body continues the old bytes
  std::size_t rangeStart = 0;
  switch (shape) {
    case 1:
      wire = "HTTP/1.1 200 OK\r\n" + cookieLine + lengthName + std::to_string(content.size()) + "\r\n\r\n" + content;
      want = 0;
      wantFile = content;
      break;
    case 2:  // declared one byte more than what comes
      wire = "HTTP/1.1 200 OK\r\n" + lengthName + std::to_string(content.size() + 1) + "\r\n\r\n" + content;
      want = 9;
      break;
    case 3:
      wire = "HTTP/1.1 200 OK\r\n" + cookieLine + (lowerCase ? "transfer-encoding: Chunked" : "Transfer-Encoding: chunked") +
             "\r\n\r\n" + Chunked(cuts, content);
      want = 0;
      wantFile = content;
      break;
    case 4:  // interim replies first
      wire = "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 200 OK\r\n" +
             lengthName + std::to_string(content.size()) + "\r\n\r\n" + content;
      want = 0;
      wantFile = content;
      break;
    case 5: {  // a part: from where the old bytes end, or from elsewhere
      partial = true;
      rangeStart = (split & 1) ? old.size() : split % (content.size() + 1);
      if (rangeStart > content.size()) rangeStart = content.size();
      const std::string part = content.substr(rangeStart);
      // A range that agrees with the part and the whole, or one a byte longer than the part.
      const bool agrees = (split & 2) != 0;
      const std::size_t last = agrees ? content.size() - 1 : content.size();
      const std::size_t total = agrees ? content.size() : content.size() + 1;
      wire = "HTTP/1.1 206 Partial Content\r\n" + std::string(lowerCase ? "content-range: " : "Content-Range: ") +
             "bytes " + std::to_string(rangeStart) + "-" + std::to_string(last) + "/" + std::to_string(total) +
             "\r\n" + lengthName + std::to_string(part.size()) + "\r\n\r\n" + part;
      break;
    }
    case 6: {  // past the body buffer
      std::string big = content.empty() ? std::string("x") : content;
      while (big.size() <= static_cast<std::size_t>(kBodyCapacity)) big += big;
      content = big;
      wire = "HTTP/1.1 200 OK\r\n" + lengthName + std::to_string(content.size()) + "\r\n\r\n" + content;
      want = toFile ? 0 : 5;
      wantFile = content;
      break;
    }
    default:  // the input as it is
      wire = bytes;
      break;
  }
  if (wire.empty()) wire.assign("\0", 1);
  memnet::Reply scripted;
  scripted.pieces = Cut(cuts, wire);
  // A reply that hangs costs a real poll of 10 ms before its time-out: one input in 64.
  const bool hang = endKind == 0 && (split & 0x3000) == 0;
  scripted.end = hang ? memnet::End::kHang : endKind <= 2 ? memnet::End::kReset : memnet::End::kClose;
  // A reply that ends on its own keeps the connection open when it is kept alive.
  if (keepAlive && want == 0) scripted.end = memnet::End::kHang;
  // A short body counts as cut (9) only where the server closes.
  if (want == 9 && scripted.end != memnet::End::kClose) want = -1;
  memnet::Reply scriptedSecond;
  scriptedSecond.pieces = {"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecond"};
  scriptedSecond.end = memnet::End::kHang;
  if (keepAlive) scripted.next.push_back(scriptedSecond);
  memnet::Script({scripted});

  SetGlobalsAtLoad();
  TransferRequest request;
  request.observer = &g_display;
  static const std::int32_t kSizes[] = {1, 2, 3, 7, 64, 512, 4096, 16384, 65536};
  // Tiny receives only for short replies: a byte at a time through 300 KiB is not of interest.
  request.receiveSize = wire.size() <= 1024 ? kSizes[buffer % 9] : kSizes[5 + buffer % 4];
  // Zero polls: a reply that hangs times out at once.
  request.timeout = hang ? 0 : 2;
  g.AddLog = &Log;
  g.SetStatus = &Status;
  g.ProgStatus = &Prog;
  g_logs.clear();
  g_progCalls = 0;
  g_stopAt = stop < 200 ? 0 : stop - 199;
  g.DebugMode = debug;
  request.host = "dl7.haulbay.example";
  request.port = (flags & 64) ? 8080 : 80;
  if (proxy) {
    request.proxyHost = "127.0.0.1";
    request.proxyPort = 3128;
  }
  request.text = "GET /f/x HTTP/1.1\r\nHost: dl7.haulbay.example\r\nCookie: v_auth=" + kSecret + ";\r\n" +
                 ((more & 64) ? "Connection: keep-alive\r\n" : "") + "\r\n";

  const std::string root = fuzz::ScratchDir() + "engine/";
  std::error_code ec;
  const std::string host = root + "host/";
  std::string folder = root + "save/";
  if (toFile) {  // a memory transfer touches no file: no folders to make for it
    std::filesystem::remove_all(root, ec);
    std::filesystem::create_directories(host, ec);
    if (folderKind == 0) std::filesystem::create_directories(folder, ec);
  }
  if (folderKind == 2) folder = root + "a/b/";
  g.HostDir = host;
  request.fallbackFolder = host;
  request.saveFolder = folder;
  request.saveFileName = namedByServer ? "" : "file.bin";
  const bool hasOld = toFile && !namedByServer && oldKind != 0 && folderKind == 0;
  if (hasOld) plat::WriteWholeFile(folder + "file.bin", old);
  if (resume) request.resumeOffset = hasOld && !old.empty() ? static_cast<std::int64_t>(old.size()) : 1;
  // A whole file shorter than the partial one that a resume asked to continue is not its file.
  if (toFile && resume && hasOld && want == 0 && content.size() < old.size()) want = 9;

  // With zero polls the connect itself would time out: a reply that hangs comes on a
  // connection opened beforehand.
  if (hang) request.connection = OpenConnection("127.0.0.1", 80);
  request.into = toFile ? TransferInto::kFile : TransferInto::kMemory;
  request.use = hang ? (keepAlive ? ConnectionUse::kReusedKept : ConnectionUse::kReusedClosed)
                     : (keepAlive ? ConnectionUse::kFreshKept : ConnectionUse::kFreshClosed);
  const TransferReply reply = HttpTransfer(request);
  const std::int32_t r = reply.result;
  std::int32_t second_r = -1;
  const bool kept = reply.connection != 0;
  std::string where = "shape " + std::to_string(shape) + (toFile ? " file" : " memory") + " flags " +
                      std::to_string(flags) + " more " + std::to_string(more) + " buffer " +
                      std::to_string(request.receiveSize) + " stop " + std::to_string(g_stopAt) + " result " +
                      std::to_string(r) + "\nreply " + Show(wire.substr(0, 600));
  FUZZ_CHECK(r >= 0 && r <= 9, where);
  FUZZ_CHECK(Block::Alive() == (reply.body ? 1 : 0), where);
  FUZZ_CHECK(OpenDownloadFiles() == 0, where);
  FUZZ_CHECK(memnet::OpenSockets() == (kept ? 1 : 0), where);
  // Only the ends that the close-at-end flag governs may keep the connection.
  FUZZ_CHECK(!kept || (keepAlive && (r == 0 || r == 9 || r == 2 || r == 5)), where);
  const bool holdsBody = !toFile && (r == kTransferFinished || r == kTransferIncomplete);
  FUZZ_CHECK(static_cast<bool>(reply.body) == holdsBody, where);
  if (holdsBody) FUZZ_CHECK(reply.bodyLength >= 0 && reply.bodyLength <= kBodyCapacity, where);
  // The header is a part of the reply, or a download's lines as read.
  fuzz::CheckHeaderOfWire(wire, reply.header, reply.statusLine, toFile, where);

  // The request as it went out: the proxy form names the server in the request line.
  const std::vector<std::string> sent = memnet::Sent();
  FUZZ_CHECK(sent.size() == 1, where);
  // Nothing is sent when the host stops the connect.
  FUZZ_CHECK(!sent[0].empty() || r == kTransferAborted, where);
  if (sent[0].empty()) {
  } else if (proxy) {
    const std::string line = "GET http://dl7.haulbay.example" + std::string((flags & 64) ? ":8080" : "") + "/f/x ";
    FUZZ_CHECK(StartsWith(sent[0], line), where + "\nsent " + Show(sent[0]));
    FUZZ_CHECK(sent[0].find("Proxy-Connection: ") != std::string::npos, where + "\nsent " + Show(sent[0]));
  } else {
    FUZZ_CHECK(StartsWith(sent[0], request.text), where + "\nsent " + Show(sent[0]));
  }
  // Cookie values are secrets: the debug log shows their names only.
  if (std::string(reinterpret_cast<const char*>(data), size).find("SECRET") == std::string::npos)
    for (const std::string& line : g_logs) FUZZ_CHECK(line.find(kSecret) == std::string::npos, where + "\nlog " + Show(line));

  if (kept) {
    TransferRequest next;
    next.observer = &g_display;
    next.text = "GET /next HTTP/1.1\r\nHost: dl7.haulbay.example\r\n\r\n";
    next.host = request.host;
    next.port = request.port;
    next.receiveSize = request.receiveSize;
    // After a reply that did not end cleanly, what is left of it may be followed by nothing:
    // zero polls then end the wait at once.
    next.timeout = r == 0 ? 2 : 0;
    next.use = ConnectionUse::kReusedClosed;
    next.connection = reply.connection;
    const TransferReply second = HttpTransfer(next);
    second_r = second.result;
    FUZZ_CHECK(second_r >= 0 && second_r <= 9, where);
    FUZZ_CHECK(second.connection == 0 && memnet::OpenSockets() == 0, where);
    FUZZ_CHECK(Block::Alive() == (reply.body ? 1 : 0) + (second.body ? 1 : 0), where);
    if (r == 0 && g_stopAt == 0 && scripted.pieces.size() && want == 0) {
      FUZZ_CHECK(second_r == 0, where + "\nsecond " + std::to_string(second_r));
      FUZZ_CHECK(second.Body() == "second", where);
    }
  }

  if (toFile) {
    const std::string saveRoot = folderKind == 2 ? host : folder;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      const std::string p = it->path().generic_string();
      if (it->is_directory()) continue;
      FUZZ_CHECK(Within(p, saveRoot), where + "\nwritten: " + Show(p) + " name " + Show(reply.saveFileName));
    }
    FUZZ_CHECK(reply.saveFileName.find_first_of("/\\") == std::string::npos,
               where + "\nname " + Show(reply.saveFileName));
    // The new file that a body starting over goes to never outlives its transfer.
    for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      FUZZ_CHECK(it->path().extension() != ".qornew", where + "\nleft: " + Show(it->path().generic_string()));
    FUZZ_CHECK(reply.saveFolder == folder || (folderKind == 2 && reply.saveFolder == host),
               where + "\nfolder " + Show(reply.saveFolder));
    std::string got;
    const bool exists = plat::ReadWholeFile(reply.saveFolder + reply.saveFileName, got);
    const std::string before = hasOld ? old : "";
    if (exists && (shape >= 1 && shape <= 6)) {
      // What a user may resume from: the old bytes untouched, or a start of the content (after
      // the old part when the part was taken as a resume).
      // A part is taken only where it belongs: at the end of the old file when resumed, else at 0.
      const std::size_t at = resume && hasOld ? old.size() : 0;
      const bool validPart = partial && rangeStart == at;
      const std::string base = validPart && resume && hasOld ? old : "";
      const std::string rest = validPart ? content.substr(rangeStart) : content;
      const bool untouched = got == before;
      const bool startOfContent =
          (!partial || validPart) && StartsWith(got, base) && StartsWith(rest, got.substr(base.size()));
      FUZZ_CHECK(untouched || startOfContent, where + "\nold " + Show(before.substr(0, 200)) + "\nfile " +
                                                  Show(got.substr(0, 200)));
    }
    if (want == 0 && r == 0 && !partial) FUZZ_CHECK(exists && got == wantFile, where + "\nfile " + Show(got.substr(0, 200)));
  }

  if (want >= 0 && g_stopAt == 0 && !hang) {
    FUZZ_CHECK(r == want, where);
  }
  return 0;
}
