// The transfer engine against a server that answers with the fuzz input. A loopback listener
// of this process accepts the engine's connection, reads the request, sends the reply in
// pieces and closes (or resets); the engine takes it into memory or into a file.
//
// The reply is either the input's bytes as they are, or a well-formed reply built around them
// (a Content-Length body, cut short or not, a chunked body, a body past the memory limit), whose
// result and body are known in advance.
//
// Checked on every input: the result is a code from 0 to 9; a body block is held only by the
// reply of a memory transfer that ends with 0 or 9, with no more than the body buffer's bytes;
// no other block of the engine is left, no download file open, the connection closed and no
// socket left open; a file transfer writes only inside its save folder and leaves no new file
// beside an old one; a header taken from a reply with no zero byte is the start of that reply.
#include <fuzzer/FuzzedDataProvider.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "hostenv/host_windows.h"
#include "http/download_file.h"
#include "http/tcp.h"
#include "http/reply_body.h"
#include "http/fields.h"
#include "http/transfer.h"
#include "platform/files.h"
#include "platform/net.h"
#include "platform/testing.h"
#include "core/globals.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/header_check.h"

namespace {

// The host's display, as the plugin shows its transfers.
ProgressDisplay g_display;

using fuzz::Chunked;
using fuzz::Show;

plat::Socket g_listener = plat::kNoSocket;
int g_port = 0;

struct Reply {
  std::vector<std::string> pieces;  // each one send
  bool reset = false;               // end with a reset instead of a close
  bool hold = false;                // keep the connection open until the transfer is over
  std::string second;               // the reply to a second request on the same connection
};

int g_progCalls = 0;
int g_stopAt = 0;  // the ProgStatus call that answers stop; 0 = never
std::int32_t QOR_API Prog() { return ++g_progCalls == g_stopAt ? 0 : 1; }

void ReadRequest(plat::Socket s, std::atomic<bool>* stop) {
  std::string request;
  char buf[4096];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    long n = plat::SocketReceive(s, buf, sizeof buf, stop);
    if (n <= 0) break;
    request.append(buf, static_cast<std::size_t>(n));
  }
}

// Accepts one connection, reads the request up to its empty line, sends the pieces, closes.
void Serve(const Reply* reply, std::atomic<bool>* stop) {
  plat::Socket s = plat::SocketAccept(g_listener, 5000);
  if (s == plat::kNoSocket) return;
  plat::SocketNoDelay(s);
  ReadRequest(s, stop);
  for (const std::string& p : reply->pieces)
    if (plat::SocketSend(s, p.data(), static_cast<long>(p.size())) < 0) break;
  if (!reply->second.empty()) {
    ReadRequest(s, stop);
    if (!stop->load()) plat::SocketSend(s, reply->second.data(), static_cast<long>(reply->second.size()));
  }
  while (reply->hold && !stop->load()) plat::SleepMs(1);
  if (reply->reset)
    plat::SocketReset(s);
  else
    plat::SocketClose(s);
}

std::string Cut(FuzzedDataProvider& fdp, const std::string& bytes, Reply& r) {
  std::size_t at = 0;
  int n = fdp.ConsumeIntegralInRange<int>(0, 6);
  for (int i = 0; i < n && at < bytes.size(); ++i) {
    std::size_t len = fdp.ConsumeIntegralInRange<std::size_t>(1, bytes.size() - at);
    r.pieces.push_back(bytes.substr(at, len));
    at += len;
  }
  if (at < bytes.size()) r.pieces.push_back(bytes.substr(at));
  return bytes;
}

// Every path under root, for the check that a download wrote nothing outside its folder.
std::vector<std::string> Tree(const std::string& root) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    out.push_back(it->path().generic_string());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetGlobalsAtLoad();
  plat::NetStartup();
  g_listener = plat::ListenLoopback(&g_port, 4);
  if (g_listener == plat::kNoSocket) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider fdp(data, size);
  const int shape = fdp.ConsumeIntegralInRange<int>(0, 5);
  const bool toFile = fdp.ConsumeBool();
  const bool namedByServer = fdp.ConsumeBool();
  const bool resume = fdp.ConsumeBool();
  const std::uint8_t buffer = fdp.ConsumeIntegral<std::uint8_t>();
  const std::uint8_t extra = fdp.ConsumeIntegral<std::uint8_t>();
  const bool proxy = extra & 1;
  const bool hold = extra & 2;
  // Kept alive only where the reply ends by its own framing: the server closes nothing then.
  const bool keepAlive = (extra & 4) && (shape == 1 || shape == 3);
  const bool missingFolder = extra & 8;
  const std::string bytes = fdp.ConsumeRemainingBytesAsString();

  // What a well-formed reply must give: result and body (want < 0: anything).
  int want = -1;
  std::string body;
  std::string wire;
  switch (shape) {
    case 1:  // a declared length and all of it
      body = bytes;
      wire = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
      want = 0;
      break;
    case 2:  // a declared length one byte more than what comes
      body = bytes;
      wire = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size() + 1) + "\r\n\r\n" + body;
      want = 9;
      break;
    case 3: {  // chunked
      body = bytes;
      FuzzedDataProvider cuts(data, size);
      wire = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + Chunked(cuts, body);
      want = 0;
      break;
    }
    case 4:  // past the body buffer: a memory transfer stops, a file gets all of it
      body = bytes.empty() ? std::string("x") : bytes;
      while (body.size() <= static_cast<std::size_t>(kBodyCapacity)) body += body;
      wire = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
      want = toFile ? 0 : 5;
      break;
    default:  // the input as it is; a server that sends nothing is a time-out, not of interest
      wire = bytes.empty() ? std::string("\0", 1) : bytes;
      break;
  }
  Reply reply;
  FuzzedDataProvider cuts(data, size / 2);
  Cut(cuts, wire, reply);
  reply.reset = shape == 0 && (buffer & 0x80);
  reply.hold = hold;
  if (keepAlive) reply.second = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nsecond";

  TransferRequest request;

  request.observer = &g_display;
  static const std::int32_t kSmall[] = {1, 2, 3, 7, 64};
  static const std::int32_t kLarge[] = {512, 4096, 16384};
  request.receiveSize = wire.size() <= 2048 && (buffer & 1) ? kSmall[(buffer >> 1) % 5] : kLarge[(buffer >> 1) % 3];
  // A connection held open ends in a time-out: zero polls make that one poll long.
  request.timeout = hold ? 0 : 3;
  g.ProgStatus = &Prog;
  g_progCalls = 0;
  g_stopAt = extra >> 4;
  request.host = proxy ? "dl7.haulbay.example" : "127.0.0.1";
  request.port = proxy ? 8080 : g_port;
  if (proxy) {
    request.proxyHost = "127.0.0.1";
    request.proxyPort = g_port;
  }
  request.text = "GET /f/x HTTP/1.1\r\nHost: dl7.haulbay.example\r\nConnection: close\r\n\r\n";

  const std::string root = fuzz::ScratchDir() + "transfer/";
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  const std::string folder = root + "save/";
  std::filesystem::create_directories(folder, ec);
  const std::string hostDir = root + "host/";
  std::filesystem::create_directories(hostDir, ec);
  request.fallbackFolder = hostDir;
  request.saveFolder = missingFolder ? root + "a/b/" : folder;
  request.saveFileName = namedByServer ? "" : "file.bin";
  const std::string oldPart = "old part";
  if (resume) request.resumeOffset = static_cast<std::int64_t>(oldPart.size());  // where there is one
  if (resume && !namedByServer && !missingFolder) plat::WriteWholeFile(folder + "file.bin", oldPart);
  // A whole file shorter than the partial one that a resume asked to continue is not its file.
  if (toFile && resume && !namedByServer && !missingFolder && want == 0 && body.size() < oldPart.size()) want = 9;

  const int socketsBefore = plat::OpenSocketCount();
  std::atomic<bool> stop{false};
  std::thread server(Serve, &reply, &stop);
  request.into = toFile ? TransferInto::kFile : TransferInto::kMemory;
  // With zero polls the connect itself would time out: a held connection is opened beforehand.
  if (hold) request.connection = OpenConnection("127.0.0.1", g_port);
  request.use = hold ? (keepAlive ? ConnectionUse::kReusedKept : ConnectionUse::kReusedClosed)
                     : (keepAlive ? ConnectionUse::kFreshKept : ConnectionUse::kFreshClosed);
  const TransferReply first = HttpTransfer(request);
  const std::int32_t r = first.result;
  const bool kept = first.connection != 0;
  TransferReply next;
  next.result = -1;
  if (kept) {
    TransferRequest again;
    again.observer = &g_display;
    again.host = request.host;
    again.port = request.port;
    again.receiveSize = request.receiveSize;
    again.timeout = r == 0 ? 3 : 0;
    again.text = "GET /next HTTP/1.1\r\nHost: dl7.haulbay.example\r\n\r\n";
    again.use = ConnectionUse::kReusedClosed;
    again.connection = first.connection;
    next = HttpTransfer(again);
  }
  const std::int32_t second = next.result;
  stop = true;
  server.join();

  const std::string where = "shape " + std::to_string(shape) + (toFile ? " file" : " memory") + " extra " +
                            std::to_string(extra) + " second " + std::to_string(second) + " buffer " +
                            std::to_string(request.receiveSize) + " result " + std::to_string(r) +
                            "\nreply " + Show(wire.substr(0, 600));
  FUZZ_CHECK(r >= 0 && r <= 9, where);
  FUZZ_CHECK(Block::Alive() == (first.body ? 1 : 0) + (next.body ? 1 : 0), where);
  FUZZ_CHECK(OpenDownloadFiles() == 0, where);
  FUZZ_CHECK(next.connection == 0, where);
  FUZZ_CHECK(plat::OpenSocketCount() == socketsBefore, where + "\nsockets " + std::to_string(socketsBefore) +
                                                           " before, " + std::to_string(plat::OpenSocketCount()) + " after");
  // The body block of each transfer: held after a memory transfer that ended with 0 or 9.
  for (const TransferReply* each : {&first, static_cast<const TransferReply*>(&next)}) {
    const bool memory = each == &next || !toFile;
    const bool holdsBody = memory && (each->result == kTransferFinished || each->result == kTransferIncomplete);
    FUZZ_CHECK(static_cast<bool>(each->body) == holdsBody, where);
    if (holdsBody) FUZZ_CHECK(each->bodyLength >= 0 && each->bodyLength <= kBodyCapacity, where);
  }
  FUZZ_CHECK(!kept || (keepAlive && (r == 0 || r == 9 || r == 2 || r == 5)), where);
  // The header is a part of the reply (interim replies before it are skipped), or a download's lines as read.
  fuzz::CheckHeaderOfWire(wire, first.header, first.statusLine, toFile, where);

  if (toFile) {
    // Nothing may land outside the save folder, whatever name the server suggested.
    // (or inside the host folder, where a save folder that cannot be made sends it)
    const std::string into = missingFolder ? hostDir : folder;
    for (const std::string& p : Tree(root))
      if (!std::filesystem::is_directory(p)) {
        FUZZ_CHECK(p.compare(0, into.size(), into) == 0,
                   where + "\nwritten: " + Show(p) + " name " + Show(first.saveFileName));
        // The new file that a body starting over goes to never outlives its transfer.
        FUZZ_CHECK(std::filesystem::path(p).extension() != ".qornew", where + "\nleft: " + Show(p));
      }
    FUZZ_CHECK(first.saveFileName.find_first_of("/\\") == std::string::npos,
               where + "\nname " + Show(first.saveFileName));
  }

  if (kept && r == 0 && g_stopAt == 0) {
    FUZZ_CHECK(second == 0 && next.Body() == "second", where);
  }
  if (want >= 0 && g_stopAt == 0 && !hold && !kept) {
    FUZZ_CHECK(r == want, where);
    if (r == kTransferFinished || r == kTransferIncomplete) {
      std::string got;
      if (toFile) {
        FUZZ_CHECK(plat::ReadWholeFile(first.saveFolder + first.saveFileName, got), where);
      } else {
        got.assign(first.Body());
      }
      // A download cut short over an old file leaves the old bytes until new ones replaced them.
      const bool hadOld = toFile && resume && !namedByServer && !missingFolder;
      const bool oldKept = hadOld && r == kTransferIncomplete && got == oldPart;
      FUZZ_CHECK(got == body || oldKept, where + "\nbody " + Show(got.substr(0, 300)));
    }
  }
  return 0;
}
