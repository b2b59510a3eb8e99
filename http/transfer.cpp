// The HTTP transfer engine: one request and its reply on a connection, the body into memory
// or into the download file. Opening the connection and every receive run on a worker thread
// while this thread pumps the host's messages and checks whether the user pressed stop.
#include "http/transfer.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "hostenv/host_windows.h"
#include "http/chunked.h"
#include "http/download_file.h"
#include "http/fields.h"
#include "http/tcp.h"
#include "http/tcp_wait.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/threads.h"
#include "core/host.h"
#include "support/text.h"

namespace {

constexpr std::size_t kHeaderLimit = 262144;    // a header that grows past this never ends
constexpr int kConnectPollMs = 100;
constexpr int kDataPollMs = 10;
// A download asks each receive for this much (a page keeps the link's receive size): at
// today's speeds a small receive makes the cost per byte, not the disk or the network, the limit.
constexpr std::int32_t kFileReceiveSize = 262144;
// The progress display of a transfer is drawn at most this often while blocks keep coming; it
// always catches up before the engine waits for a receive and when the transfer ends, so what
// the host shows whenever the engine is idle or done is the state after the last block.
constexpr std::uint64_t kDrawIntervalMs = 100;
// A receive that has not ended after this long counts as a wait for the network.
constexpr int kQuickReceiveMs = 1;

// The engine's worker: it opens the connection, then serves the receives. It stays between
// transfers (starting a thread costs more than a small page under Wine), idle and holding no
// state of a transfer; after a few seconds without a task it ends on its own, and the host's
// end of the plugin ends it.
constexpr int kWorkerIdleMs = 5000;
plat::Worker* g_worker = nullptr;

// Hands a task to the worker, starting one when there is none or the last one has ended on its
// own; false when no thread could be made.
bool HandToWorker(plat::WorkerTask task, void* arg) {
  if (g_worker && plat::WorkerRun(g_worker, task, arg)) return true;
  if (g_worker) plat::WorkerStop(g_worker);
  g_worker = plat::WorkerStart(kWorkerIdleMs);
  return g_worker && plat::WorkerRun(g_worker, task, arg);
}

// The open of a connection, shared between the engine and its worker. When the engine stops
// waiting, the side that finishes last releases the record and closes what was opened.
struct ConnectTask {
  enum : int { kRunning, kEnded, kLeft };
  std::string host;
  std::int32_t port = 0;
  ConnectionHandle result = 0;
  std::atomic<int> state{kRunning};
};

void RunConnect(void* arg) {
  ConnectTask* t = static_cast<ConnectTask*>(arg);
  ConnectionHandle c = OpenConnection(t->host.c_str(), t->port);
  t->result = c;
  if (t->state.exchange(ConnectTask::kEnded, std::memory_order_acq_rel) == ConnectTask::kLeft) {
    // Nobody reads this connection: close it, touching nothing of the engine's.
    if (c) CloseConnection(c);
    delete t;
  }
}

void LeaveConnect(plat::Worker* w, ConnectTask* t) {
  if (t->state.exchange(ConnectTask::kLeft, std::memory_order_acq_rel) == ConnectTask::kEnded) {
    if (t->result) CloseConnection(t->result);
    delete t;
  }
  plat::WorkerAbandon(w);
}

struct ReceiveTask {
  ConnectionHandle connection = 0;
  char* buffer = nullptr;
  std::int32_t size = 0;
  std::int32_t result = 0;
};

void RunReceive(void* arg) {
  ReceiveTask* t = static_cast<ReceiveTask*>(arg);
  t->result = ReceiveBlock(t->connection, t->buffer, t->size);
}

// Ends the receive under way on the worker. Shutting the connection down makes it return where
// the platform wakes a blocked receive that way; where it does not, the socket is closed under it.
constexpr int kShutdownGraceMs = 5;
void CancelReceive(ConnectionHandle connection) {
  ShutdownConnection(connection);
  if (!plat::WorkerWaitDone(g_worker, kShutdownGraceMs)) {
    InterruptConnection(connection);
    plat::WorkerWaitDone(g_worker, -1);
  }
}

void StopWorker() {
  if (g_worker) {
    plat::WorkerStop(g_worker);
    g_worker = nullptr;
  }
}

bool IsHeadRequest(const std::string& request) { return text::Upper(request.substr(0, 4)) == "HEAD"; }

// The text of the line that starts at pos: up to the next CR LF, or to the end of the header.
std::string_view LineFrom(std::string_view header, std::size_t pos) {
  std::size_t end = header.find("\r\n", pos);
  return header.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
}

// Full size for the progress display: the Content-Range total, else the Content-Length value
// (both markers in exact case); 0 counts as no size.
std::int64_t DisplayTotal(std::string_view header) {
  std::int64_t total = -1;
  std::size_t range = header.find("Content-Range:");
  std::size_t slash = std::string_view::npos;
  if (range != std::string_view::npos) {
    std::string_view line = LineFrom(header, range);
    std::size_t s = line.find('/');
    if (s != std::string_view::npos) slash = range + s;
  }
  if (slash != std::string_view::npos) {
    total = text::LeadingNumber(LineFrom(header, slash + 1));
  } else {
    std::size_t length = header.find("Content-Length:");
    if (length != std::string_view::npos)
      total = length + 16 <= header.size() ? text::LeadingNumber(LineFrom(header, length + 16)) : 0;
  }
  return total == 0 ? -1 : total;
}

// The reply says that the server closes the connection after it.
bool ClosesConnection(std::string_view header) {
  std::string_view value;
  return HeaderField(header, "Connection", &value) && text::Upper(value).find("CLOSE") != std::string::npos;
}

// An interim reply (100 Continue, 102, 103): another header follows on the same connection.
bool IsInterim(std::int32_t code) { return code >= 100 && code < 200 && code != 101; }

// The state of one call of HttpTransfer: the request as it goes out, the reply as it builds up,
// the connection, the two blocks and the download file.
struct Call {
  const TransferRequest& request;
  TransferReply reply;
  std::string text;  // the bytes sent: the request, or its proxy form
  ConnectionHandle connection = 0;
  Block receive;     // filled by each receive
  Block body;        // the body (memory), or its part not yet written (download)
  std::int32_t filled = 0;  // valid bytes in the body block
  bool toFile = false;
  bool closeAtEnd = true;
  bool head = false;
  bool headerComplete = false;
  // The end of ResponseHeader joins the next block directly (no zero byte cut it short).
  bool headerTailJoins = true;
  bool chunked = false;
  bool bodyExpected = true;
  std::int64_t bodyLength = -1;     // the declared body length, -1 = up to the close
  std::size_t interimBytes = 0;     // header bytes of interim replies skipped so far
  ChunkedDecoder chunks;
  ProgressState progress;
  DownloadFile file;
  std::int64_t waitStart = 0;
  std::int32_t receiveSize = 0;
  // The display: the state after the last block that was handled in full, whether it is still
  // to be drawn, and when it was drawn last.
  ProgressState shown;
  bool drawPending = false;
  std::uint64_t lastDrawMs = 0;

  explicit Call(const TransferRequest& r) : request(r) {}
};

// The end of a transfer: the connection closed when asked (else kept), the receive buffer and,
// when asked, the body block released, the file closed, the display ended. The worker stays,
// idle, for the next transfer.
void TransferCleanup(Call& call, bool closeConnection, bool releaseBody) {
  if (closeConnection && call.connection) {
    CloseConnection(call.connection);
    call.connection = 0;
  }
  call.receive.Release();
  if (releaseBody) {
    call.body.Release();
    call.filled = 0;
  }
  call.file.Close();
  TransferEndDisplay();
}

// Draws the state after the last handled block, when it has not been drawn yet.
void DrawPending(Call& call) {
  if (!call.drawPending) return;
  call.shown.fileName = call.file.name;
  call.shown.resumed = call.file.resumeRequested;
  ProgressReport(call.shown);
  // The report keeps its own record of what it showed; the next blocks go on from there.
  call.progress.percent = call.shown.percent;
  call.progress.lastPercentShown = call.shown.lastPercentShown;
  call.progress.speed = call.shown.speed;
  call.drawPending = false;
  call.lastDrawMs = plat::MonotonicMs();
}

// After a block: the display is drawn when the interval has passed, for the blocks of the
// header and for the last one; otherwise it waits for the next chance.
void BlockDone(Call& call, bool mustDraw) {
  call.shown = call.progress;
  call.drawPending = true;
  if (mustDraw || plat::MonotonicMs() - call.lastDrawMs >= kDrawIntervalMs) DrawPending(call);
}

// Writes the unwritten part of the body to the download file; true when all of it went out.
bool WritePending(Call& call) {
  if (!call.file.handle || call.filled < 1) return true;
  return WriteDownload(call.file, call.body.data(), call.filled);
}

constexpr std::int32_t kGoOn = -1;

// The short-write outcome of a file transfer.
std::int32_t DiskFull(Call& call) {
  DrawPending(call);
  HostAddLog("! WARNING! Can't save all buffer to disk! No free space?");
  TransferCleanup(call, true, true);
  return kTransferFileError;
}

// The normal end of a reply (result 0 or 9): the rest of the body to disk first. Whether a
// download is complete is settled once the transfer has ended (SettleDownload).
std::int32_t EndOfReply(Call& call, std::int32_t result) {
  DrawPending(call);
  if (!WritePending(call)) return DiskFull(call);
  TransferCleanup(call, call.closeAtEnd, call.toFile);
  return result;
}

// A reply that cannot be taken as it came: the reason goes to the log, the connection is of no
// further use, and the transfer ends with the short-body result before anything is written.
std::int32_t RefuseReply(Call& call, const std::string& why) {
  HostAddLog(why);
  call.closeAtEnd = true;
  return EndOfReply(call, kTransferIncomplete);
}

// Body bytes as they belong to the reply, in pieces no larger than the body buffer.
std::int32_t StoreBody(Call& call, const char* data, std::size_t n) {
  while (n > 0) {
    std::int32_t m = n > static_cast<std::size_t>(kBodyCapacity) ? kBodyCapacity : static_cast<std::int32_t>(n);
    if (static_cast<std::int64_t>(call.filled) + m > kBodyCapacity) {
      if (!call.toFile) {
        DrawPending(call);
        TransferCleanup(call, call.closeAtEnd, true);
        return kTransferPageTooBig;
      }
      if (!WritePending(call)) return DiskFull(call);
      call.filled = 0;
    }
    std::memcpy(call.body.data() + call.filled, data, static_cast<std::size_t>(m));
    call.filled += m;
    call.progress.position += m;
    call.progress.bytesThisCall += m;
    data += m;
    n -= static_cast<std::size_t>(m);
  }
  return kGoOn;
}

// Body bytes as they arrive: decoded when chunked, cut at the declared length.
// kTransferFinished when the body is complete, kGoOn for more, or a failure code.
std::int32_t TakeBody(Call& call, const char* data, std::size_t n) {
  if (call.chunked) {
    while (n > 0 && !call.chunks.Done()) {
      const char* piece;
      std::size_t pieceLength;
      std::size_t used = call.chunks.Next(data, n, &piece, &pieceLength);
      if (call.chunks.Failed()) return EndOfReply(call, kTransferIncomplete);
      if (pieceLength) {
        if (call.file.partLength >= 0 && call.progress.bytesThisCall + static_cast<std::int64_t>(pieceLength) >
                                             call.file.partLength)
          return RefuseReply(call, "! Сервер прислал больше байт, чем указано в Content-Range, ответ отвергнут.");
        std::int32_t r = StoreBody(call, piece, pieceLength);
        if (r != kGoOn) return r;
      }
      data += used;
      n -= used;
    }
    return call.chunks.Done() ? kTransferFinished : kGoOn;
  }
  if (call.bodyLength >= 0) {
    std::int64_t left = call.bodyLength - call.progress.bytesThisCall;
    if (static_cast<std::int64_t>(n) > left) n = static_cast<std::size_t>(left < 0 ? 0 : left);
  }
  std::int32_t r = StoreBody(call, data, n);
  if (r != kGoOn) return r;
  if (call.bodyLength >= 0 && call.progress.bytesThisCall >= call.bodyLength) return kTransferFinished;
  return kGoOn;
}

// A download's plain body is received straight into the body block, at its end, so that its bytes
// are never copied; only when the block is full does a receive go to the receive buffer. That
// block then takes the place of the body block once the full one has gone to disk, as a copy
// into the emptied body block would. Used once the header is complete, for a body that is
// neither chunked nor going to memory.
bool ReceivesDirectly(const Call& call) {
  return call.toFile && call.headerComplete && !call.chunked && call.receiveSize == kBodyCapacity;
}

// A block of n bytes that a direct receive put at buffer: TakeBody without the copy.
std::int32_t TakeDirect(Call& call, const char* buffer, std::size_t n) {
  if (call.bodyLength >= 0) {
    std::int64_t left = call.bodyLength - call.progress.bytesThisCall;
    if (static_cast<std::int64_t>(n) > left) n = static_cast<std::size_t>(left < 0 ? 0 : left);
  }
  if (buffer == call.receive.data() && n > 0) {
    // The body block was full: it goes to disk, and the new bytes become the body block.
    if (!WritePending(call)) return DiskFull(call);
    std::swap(call.body, call.receive);
    call.filled = 0;
  }
  call.filled += static_cast<std::int32_t>(n);
  call.progress.position += static_cast<std::int64_t>(n);
  call.progress.bytesThisCall += static_cast<std::int64_t>(n);
  if (call.bodyLength >= 0 && call.progress.bytesThisCall >= call.bodyLength) return kTransferFinished;
  return kGoOn;
}

// The file decisions once the header of a file transfer is complete.
std::int32_t OpenFile(Call& call, const BodyFraming& framing) {
  DownloadReply reply;
  reply.header = call.reply.header;
  reply.statusCode = call.reply.statusCode;
  reply.framing = framing;
  std::int32_t r = OpenDownloadFile(call.file, reply, &call.progress.position);
  if (r == kDownloadComplete) {
    // Nothing of the reply's body is wanted: the transfer ends with its header.
    call.bodyExpected = false;
    call.closeAtEnd = true;
    return kGoOn;
  }
  if (r != kDownloadOpen) {
    TransferCleanup(call, true, true);
    return r;
  }
  // A part ends where its range says when nothing else frames it.
  if (call.file.partLength >= 0 && !call.chunked && call.bodyLength < 0) call.bodyLength = call.file.partLength;
  return kGoOn;
}

// Status codes whose replies carry no body.
bool StatusHasBody(std::int32_t code) { return !(code >= 100 && code < 200) && code != 204 && code != 304; }

// A block while the header is incomplete: n bytes at block. Interim replies before the real
// one are skipped; their header bytes count against the header limit.
std::int32_t HeaderBlock(Call& call, const char* block, std::size_t n) {
  call.progress.speedStart = plat::NowSeconds();
  for (;;) {
    const void* zero = std::memchr(block, 0, n);
    std::size_t textLength = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - block) : n;
    // CR LF CR LF may begin at the end of the header so far: search across the block boundary.
    std::size_t keep = call.headerTailJoins ? std::min<std::size_t>(3, call.reply.header.size()) : 0;
    std::string probe = call.reply.header.substr(call.reply.header.size() - keep);
    probe.append(block, textLength);
    std::size_t found = probe.find("\r\n\r\n");
    if (found == std::string::npos) {
      call.reply.header.append(block, textLength);
      call.headerTailJoins = textLength == n;
      if (call.reply.header.size() + call.interimBytes > kHeaderLimit) return EndOfReply(call, kTransferIncomplete);
      return kGoOn;
    }
    // Offset of the first CR in this block; below 0 when it came with an earlier block.
    std::int64_t k = static_cast<std::int64_t>(found) - static_cast<std::int64_t>(keep);
    if (k >= 0)
      call.reply.header.append(block, static_cast<std::size_t>(k) + 1);
    else
      call.reply.header.resize(static_cast<std::size_t>(static_cast<std::int64_t>(call.reply.header.size()) + k + 1));

    std::size_t lineEnd = call.reply.header.find("\r\n");
    // A header of one line ends in its lone CR, which is not part of the status line.
    std::string statusLine = lineEnd != std::string::npos ? call.reply.header.substr(0, lineEnd)
                                                          : call.reply.header.substr(0, call.reply.header.size() - 1);
    std::size_t space = statusLine.find(' ');
    std::int16_t statusCode = static_cast<std::int16_t>(
        text::LeadingNumber(space != std::string::npos ? statusLine.substr(space + 1, 3) : statusLine.substr(0, 3)));
    const std::size_t bodyStart = static_cast<std::size_t>(k + 4);
    // A download takes only what an HTTP/1.x server answers; pages keep the plain reading.
    const bool http1 = IsHttp1StatusLine(statusLine);
    if (IsInterim(statusCode) && (http1 || !call.toFile)) {
      call.interimBytes += call.reply.header.size();
      call.reply.header.clear();
      call.headerTailJoins = true;
      if (call.interimBytes > kHeaderLimit) return EndOfReply(call, kTransferIncomplete);
      if (bodyStart >= n) return kGoOn;
      block += bodyStart;
      n -= bodyStart;
      continue;
    }
    call.headerComplete = true;
    call.reply.statusLine = statusLine;
    call.reply.statusCode = statusCode;
    if (!call.head) call.reply.contentLength = ReadContentLength(call.reply.header);
    const BodyFraming framing = call.head ? BodyFraming() : ReadBodyFraming(call.reply.header);
    call.chunked = framing.chunked;
    call.bodyExpected = !call.head && StatusHasBody(call.reply.statusCode);
    call.bodyLength = framing.length;
    if (ClosesConnection(call.reply.header)) call.closeAtEnd = true;

    if (call.toFile) {
      DrawPending(call);
      DebugLogMasked(call.reply.header);
      if (!http1) return RefuseReply(call, "! Сервер ответил не по протоколу HTTP/1.x, ответ отвергнут: " + statusLine);
    }
    // Where the body is kept, it must be known where it ends: a download's body only with the
    // statuses that are written to the file.
    const bool bodyKept = !call.toFile || call.reply.statusCode == 200 || call.reply.statusCode == 206;
    if (call.bodyExpected && bodyKept && !framing.valid)
      return RefuseReply(call, (framing.codingFault
                                    ? "! Сервер прислал ответ в кодировке, которую нельзя раскодировать, ответ отвергнут: "
                                    : "! Сервер прислал ответ с неоднозначной длиной, ответ отвергнут: ") +
                                   framing.fault);
    if (call.toFile) {
      std::int32_t r = OpenFile(call, framing);
      if (r != kGoOn) return r;
    }
    call.progress.total = DisplayTotal(call.reply.header);
    if (!call.bodyExpected) return kTransferFinished;
    if (bodyStart < n) return TakeBody(call, block + bodyStart, n - bodyStart);
    if (!call.chunked && call.bodyLength == 0) return kTransferFinished;
    return kGoOn;
  }
}

// Waits for the first data of the reply; kGoOn when it is there.
std::int32_t WaitFirstData(Call& call) {
  for (;;) {
    std::uint64_t start = plat::MonotonicMs();
    if (WaitConnectionReadable(call.connection, kDataPollMs) && !PollConnection(call.connection)) {
      // Readable without bytes: the peer closed. The poll still takes its full pause.
      std::uint64_t spent = plat::MonotonicMs() - start;
      if (spent < static_cast<std::uint64_t>(kDataPollMs)) plat::SleepMs(kDataPollMs - static_cast<int>(spent));
    }
    if (YieldToHost()) {
      TransferCleanup(call, true, true);
      return kTransferAborted;
    }
    if (PollConnection(call.connection)) return kGoOn;
    if (plat::NowSeconds() - call.waitStart >= call.request.timeout) {
      TransferCleanup(call, call.closeAtEnd, true);
      return kTransferTimeout;
    }
  }
}

// Block after block until the reply ends.
std::int32_t ReceiveLoop(Call& call) {
  ReceiveTask task;
  task.connection = call.connection;
  const std::int64_t limit = static_cast<std::int64_t>(call.request.timeout) * 100;
  for (;;) {
    const bool direct = ReceivesDirectly(call);
    if (direct && call.filled < kBodyCapacity) {
      task.buffer = call.body.data() + call.filled;
      task.size = kBodyCapacity - call.filled;
    } else {
      task.buffer = call.receive.data();
      task.size = call.receiveSize;
    }
    // The receive is handed over before the host is asked, so that it runs while the host's
    // messages are handled. A stop seen here still leaves the unwritten part unwritten.
    if (!HandToWorker(&RunReceive, &task)) {
      DrawPending(call);
      TransferCleanup(call, true, true);
      return kTransferOutOfMemory;
    }
    if (YieldToHost()) {
      CancelReceive(call.connection);
      DrawPending(call);
      TransferCleanup(call, true, true);
      return kTransferAborted;
    }
    std::int64_t polls = 0;
    bool finished = plat::WorkerWaitDone(g_worker, kQuickReceiveMs);
    bool stop = false;
    // The bytes are not there yet: while the engine waits, the host shows every block so far.
    if (!finished) DrawPending(call);
    for (;;) {
      if (!finished) finished = plat::WorkerWaitDone(g_worker, kDataPollMs);
      ++polls;
      stop = YieldToHost() != 0;
      if (stop || finished || polls >= limit) break;
    }
    if (stop || !finished) {
      if (finished)
        ShutdownConnection(call.connection);
      else
        CancelReceive(call.connection);
      DrawPending(call);
      WritePending(call);
      TransferCleanup(call, true, true);
      return stop ? kTransferAborted : kTransferTimeout;
    }
    std::int32_t n = task.result;
    if (n < 0) {
      DrawPending(call);
      WritePending(call);
      TransferCleanup(call, true, true);
      return kTransferDisconnected;
    }
    if (n == 0) {
      bool incomplete;
      if (!call.headerComplete)
        incomplete = call.toFile;  // a download without a header has nothing to show for it
      else if (call.chunked)
        incomplete = call.bodyExpected;
      else
        incomplete = !call.head && call.progress.bytesThisCall < call.bodyLength;
      // The server closed: the connection is of no further use.
      call.closeAtEnd = true;
      return EndOfReply(call, incomplete ? kTransferIncomplete : kTransferFinished);
    }
    const bool headerBlock = !call.headerComplete;
    std::int32_t r = headerBlock ? HeaderBlock(call, call.receive.data(), static_cast<std::size_t>(n))
                     : direct    ? TakeDirect(call, task.buffer, static_cast<std::size_t>(n))
                                 : TakeBody(call, call.receive.data(), static_cast<std::size_t>(n));
    if (r != kGoOn && r != kTransferFinished) return r;
    BlockDone(call, headerBlock || r == kTransferFinished);
    if (r == kTransferFinished) return EndOfReply(call, kTransferFinished);
  }
}

// Opens the connection on the worker; kGoOn once the worker has finished.
std::int32_t Connect(Call& call) {
  HostSetStatus("Connecting to " + call.reply.host + "...");
  ConnectTask* task = new ConnectTask;
  task->host = call.reply.host;
  task->port = call.reply.port;
  if (!HandToWorker(&RunConnect, task)) {
    delete task;
    call.connection = 0;
    return kGoOn;
  }
  plat::Worker* w = g_worker;
  const std::int64_t limit = static_cast<std::int64_t>(call.request.timeout) * 1000;
  std::int64_t polls = 0;
  bool finished = false;
  bool stop = false;
  for (;;) {
    ++polls;
    finished = finished || plat::WorkerWaitDone(w, kConnectPollMs);
    stop = YieldToHost() != 0;
    if (stop || polls >= limit || finished) break;
  }
  if (stop || polls >= limit) {
    // The open cannot be interrupted: the worker is left to end it, and the next transfer
    // starts a new one.
    LeaveConnect(w, task);
    g_worker = nullptr;
    call.connection = 0;
    return stop ? kTransferAborted : kTransferTimeout;
  }
  call.connection = task->result;
  delete task;
  return kGoOn;
}


// The reply of a call as it stands at its end, with what the call hands on: the body of a memory
// transfer that kept it, a connection that stays open, the download's folder and name.
TransferReply Hand(Call& call, std::int32_t result) {
  call.reply.result = result;
  if (call.body) {
    call.reply.body = std::move(call.body);
    call.reply.bodyLength = call.filled;
  }
  call.reply.connection = call.connection;
  if (call.toFile) {
    call.reply.saveFolder = call.file.folder;
    call.reply.saveFileName = call.file.name;
    call.reply.resumed = call.file.resumeRequested;
    call.reply.fullSize = call.file.fullSize;
  }
  return std::move(call.reply);
}

std::int32_t Run(Call& call) {
  const TransferRequest& request = call.request;
  const bool toFile = request.into == TransferInto::kFile;
  const ConnectionUse use = request.use;
  const bool connect = use == ConnectionUse::kFreshClosed || use == ConnectionUse::kFreshKept;
  const bool closeAtEnd = use == ConnectionUse::kFreshClosed || use == ConnectionUse::kReusedClosed;
  call.toFile = toFile;
  call.closeAtEnd = closeAtEnd;
  call.progress.toFile = toFile;
  call.connection = request.connection;
  if (toFile) {
    call.file.folder = request.saveFolder;
    call.file.name = request.saveFileName;
    call.file.fallbackFolder = request.fallbackFolder;
    call.file.resumeRequested = request.resumeOffset > 0;
  }

  call.text = request.text;
  call.reply.host = request.host;
  call.reply.port = request.port;
  if (!request.proxyHost.empty()) {
    ProxiedRequest proxied = RewriteForProxy(request);
    call.text = std::move(proxied.text);
    call.reply.host = std::move(proxied.host);
    call.reply.port = proxied.port;
    DebugLogMasked(call.text);
  }
  if (connect) {
    // A connection that an earlier transfer kept open would be lost here.
    if (call.connection) {
      CloseConnection(call.connection);
      call.connection = 0;
    }
    std::int32_t r = Connect(call);
    if (r != kGoOn) return r;
  }
  if (!call.connection) return kTransferCantConnect;

  if (!g_worker) g_worker = plat::WorkerStart(kWorkerIdleMs);
  call.receiveSize = toFile && request.receiveSize > 0 && request.receiveSize < kFileReceiveSize ? kFileReceiveSize
                                                                                                 : request.receiveSize;
  if (call.receiveSize > 0) call.receive = Block::Zeroed(static_cast<std::size_t>(call.receiveSize));
  if (call.receive) call.body = Block::Zeroed(kBodyCapacity);
  if (!g_worker || !call.receive || !call.body) {
    call.receive.Release();
    call.body.Release();
    StopWorker();
    CloseConnection(call.connection);
    call.connection = 0;
    return kTransferOutOfMemory;
  }

  SendText(call.connection, call.text);
  call.reply.requestSent = true;

  call.waitStart = plat::NowSeconds();
  call.head = IsHeadRequest(call.text);

  HostSetStatus("Connected, waiting for reply...");
  TransferStartDisplay();

  std::int32_t r = WaitFirstData(call);
  if (r == kGoOn) r = ReceiveLoop(call);
  return toFile ? SettleDownload(call.file, r) : r;
}

}  // namespace

TransferReply HttpTransfer(const TransferRequest& request) {
  Call call(request);
  const std::int32_t result = Run(call);
  return Hand(call, result);
}

std::string TransferReply::BodyText() const {
  const std::string_view bytes = Body();
  return std::string(bytes.substr(0, bytes.find('\0')));
}

std::string TransferResultText(std::int32_t result, const std::string& statusLine) {
  switch (result) {
    case kTransferFinished: return "Finished.";
    case kTransferCantConnect: return "Can't connect to server.";
    case kTransferTimeout: return "Timeout.";
    case kTransferDisconnected: return "Disconnected from the server.";
    case kTransferOutOfMemory: return "Out of memory.";
    case kTransferPageTooBig: return "HTML page too big.";
    case kTransferAborted: return "Aborted by user.";
    case kTransferBadStatus: return statusLine;
    case kTransferFileError: return "File operation error.";
    case kTransferIncomplete: return "HTTP transfer error.";
  }
  return std::string();
}

void EndTransferWorker() { StopWorker(); }

void EndTransferWorkerAtUnload() {
  if (g_worker) plat::WorkerStopAtUnload(g_worker);
  g_worker = nullptr;
}

ProxiedRequest RewriteForProxy(const TransferRequest& request) {
  ProxiedRequest out;
  out.text = request.text;
  std::string& text = out.text;
  std::string host = request.host;
  std::size_t space = text.find(' ');
  if (space != std::string::npos) {
    std::size_t next = text.find(' ', space + 1);
    std::size_t length = next == std::string::npos ? 0 : next - space - 1;
    std::string target = text.substr(space + 1, length);
    if (request.port != 80) host += ":" + text::Decimal(request.port);
    text.replace(space + 1, length, "http://" + host + target);
  }
  out.host = request.proxyHost;
  out.port = request.proxyPort;
  if (text.find("Connection: ") != std::string::npos) {
    text = text::ReplaceAll(text, "Connection: ", "Proxy-Connection: ");
  } else {
    std::size_t end = text.find("\r\n\r\n");
    if (end != std::string::npos)
      text.insert(end + 2, "Proxy-Connection: Close\r\n");
    else
      text += "Proxy-Connection: Close\r\n";
  }
  return out;
}
