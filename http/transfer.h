// The HTTP transfer engine: one request and its reply on a connection, the body into memory or
// into the download file.
//
// Takes a TransferRequest: where to connect and through which proxy, the request as the server
// is to see it, and for a download the folder and name the caller chose and the offset it asks
// the rest from. Gives a TransferReply: the result code, the status line, the header, and the
// body (memory) or the file as the engine settled it (download). The engine reads nothing of its
// caller from the record and stores nothing there: what outlives the call, the caller keeps.
// Nothing of a transfer outlives it but its reply: the connection is closed unless the reply
// hands it back, the blocks are released unless a page's body goes with the reply, the file is
// closed. The engine shows nothing itself: it reports to the request's observer (its status,
// its progress, and during every wait the question whether to stop), on the calling thread; the
// caller shows it (hostenv's ProgressDisplay shows it in the host's windows). It logs a
// download's file decisions, a reply it refuses and a full disk, and in debug mode the proxied
// request and a download's reply header.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "http/block.h"
#include "http/result.h"
#include "http/tcp.h"

// Where the reply's body goes: into the reply's body block, or into the download file.
enum class TransferInto { kMemory, kFile };
// The connection of a transfer. The plugin always opens a fresh one and closes it at the end;
// a connection kept open serves one more request on it (the engine's tests use that).
enum class ConnectionUse { kFreshClosed, kFreshKept, kReusedClosed, kReusedKept };

// How far a transfer has come, as the engine reports it to its observer.
struct TransferProgress {
  enum class Stage {
    kStarted,  // the request went out
    kMoved,    // blocks of the reply came: the figures below are the state after the last one
    kEnded,    // the transfer has ended (only after kStarted)
  } stage = Stage::kMoved;
  bool toFile = false;             // a download (a page moves no progress bar)
  std::int64_t position = 0;       // file size so far, counting a resumed part
  std::int64_t bytesThisCall = 0;  // body bytes received by this transfer
  std::int64_t total = -1;         // the whole size the reply names, -1 = none
  std::string fileName;            // the download's file name; empty = none
  bool resumed = false;            // the download goes on from where its partial file ends
  std::int64_t speedStart = 0;     // clock second (plat::NowSeconds) when the header came
};

// Who watches a transfer. Every call comes on the thread that called HttpTransfer, never from a
// worker; the engine decides when (a wait, a block, at most so often while blocks keep coming).
class TransferObserver {
 public:
  // Once in every poll of a wait: run what the caller must keep alive (with pump, the calling
  // thread's pending messages too; without, a wait has just found none waiting); true when the
  // transfer is to stop.
  virtual bool YieldToCaller(bool pump) = 0;
  // A message came for the calling thread while the engine waited: it is handled at once.
  virtual void HandleMessages() = 0;
  // The transfer's state in words: connecting, waiting for the reply.
  virtual void Status(const std::string& text) = 0;
  virtual void Progress(const TransferProgress& progress) = 0;

 protected:
  ~TransferObserver() = default;
};

struct TransferRequest {
  // The server: a host name or dotted address, and its port.
  std::string host;
  std::int32_t port = 80;
  // The host's HTTP proxy; empty = none. With one, the request goes to the proxy in its form.
  std::string proxyHost;
  std::int32_t proxyPort = 80;
  // Every byte of the request for the server: its first line and fields, each closed by CR LF,
  // then the blank line and, for a post, what follows it.
  std::string text;
  TransferInto into = TransferInto::kMemory;
  ConnectionUse use = ConnectionUse::kFreshClosed;
  // An open connection that an earlier reply handed back: a reused use sends on it, a fresh one
  // closes it first.
  ConnectionHandle connection = 0;
  // Bytes asked of each receive (a download asks for more); the time-out setting in seconds.
  std::int32_t receiveSize = 4096;
  std::int32_t timeout = 30;
  // Told of the transfer as it goes; nullptr = nobody: nothing is shown and it never stops.
  TransferObserver* observer = nullptr;

  // Downloads only. The folder ends with a path separator; an empty name takes the one the
  // reply suggests. A resume offset above 0 tells that the Range line of the request wants the
  // partial file continued (the engine goes on at the file's end when the server answers 206).
  // The fallback folder takes the file when the save folder is missing and cannot be made.
  std::string saveFolder;
  std::string saveFileName;
  std::int64_t resumeOffset = 0;
  std::string fallbackFolder;
};

struct TransferReply {
  std::int32_t result = kTransferFinished;
  // Where the engine connected: the server, or the proxy when one was used.
  std::string host;
  std::int32_t port = 0;
  // The request went out; without that, nothing below is of this transfer.
  bool requestSent = false;
  // The header text as it came, status line first, cut behind the CR of its final line (or all
  // that came when no blank line ended it).
  std::string header;
  // Its first line without CR LF, and the three digits after the first space; empty and 0 until
  // a header was complete.
  std::string statusLine;
  std::int16_t statusCode = 0;
  // The exact-case Content-Length value of the header; -1 when it has none (always for HEAD).
  std::int64_t contentLength = -1;
  // Memory transfers that end with 0 or 9: the body block and its valid bytes; otherwise empty.
  Block body;
  std::int32_t bodyLength = 0;
  // With a kept use and an end that keeps it: the open connection, now the caller's.
  ConnectionHandle connection = 0;

  // Downloads: the folder and name the file went under (the fallback folder, a name from the
  // reply or a free one beside a taken name), whether the server accepted the resume, and the
  // full size of the file when the reply named it (-1 when not).
  std::string saveFolder;
  std::string saveFileName;
  bool resumed = false;
  std::int64_t fullSize = -1;

  // The body's bytes, zero bytes included.
  std::string_view Body() const {
    return body ? std::string_view(body.data(), static_cast<std::size_t>(bodyLength)) : std::string_view();
  }
  // The body as text: up to its length or its first zero byte.
  std::string BodyText() const;
};

TransferReply HttpTransfer(const TransferRequest& request);
// The message of a result; for 7 it is the reply's own status line.
std::string TransferResultText(std::int32_t result, const std::string& statusLine);

// The engine keeps its idle worker thread between transfers; this ends it (waiting for its
// thread). For the host's end of the plugin.
void EndTransferWorker();
// The same from the library's unload, where the platform may forbid waiting for a thread.
void EndTransferWorkerAtUnload();

// The request as it goes to the proxy: the target in absolute form, the proxy's connection line,
// and the proxy as the place to connect to.
struct ProxiedRequest {
  std::string text;
  std::string host;
  std::int32_t port = 0;
};
ProxiedRequest RewriteForProxy(const TransferRequest& request);
