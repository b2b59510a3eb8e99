// The HTTP transfer engine: one request and its reply on a connection, the body into memory
// or into the download file. Opening the connection and every receive that may block run on a
// worker thread while this thread pumps the host's messages and checks whether the user pressed
// stop; once a download's header is in, the worker receives, frames and writes the whole body on
// its own, and this thread draws the progress from the counts the worker publishes.
#include "http/transfer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <utility>

#include "hostenv/host_windows.h"
#include "http/download_file.h"
#include "http/fields.h"
#include "http/reply_body.h"
#include "http/tcp.h"
#include "http/tcp_wait.h"
#include "platform/files.h"
#include "platform/net.h"
#include "platform/system.h"
#include "platform/threads.h"
#include "core/host.h"
#include "support/text.h"

namespace {

constexpr std::size_t kHeaderLimit = 262144;    // a header that grows past this never ends
constexpr int kConnectPollMs = 100;
constexpr int kDataPollMs = 10;
// A download asks each receive for the platform's stream size (a page keeps the link's receive
// size): at today's speeds a small receive makes the cost per byte, not the disk or the network,
// the limit. The file is still written in batches of the body block's size.
std::int32_t FileReceiveSize() {
  const long size = plat::StreamReceiveSize();
  return size > kBodyCapacity ? static_cast<std::int32_t>(size / kBodyCapacity * kBodyCapacity) : kBodyCapacity;
}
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

// One poll's wait for the worker: true once its task has ended. A window message that comes
// meanwhile (or is waiting already) is handled at once and the wait goes on to the poll's end;
// when none comes, nothing is pumped. Whether the user pressed stop is the caller's question,
// put once per poll, so its cadence stays the same however many messages come.
bool WaitOnePoll(plat::Worker* w, int pollMs) {
  const std::uint64_t start = plat::MonotonicMs();
  for (;;) {
    const std::uint64_t spent = plat::MonotonicMs() - start;
    const int left = spent >= static_cast<std::uint64_t>(pollMs) ? 0 : pollMs - static_cast<int>(spent);
    bool input = false;
    const bool finished = plat::WorkerWaitDoneOrInput(w, left, &input);
    if (!input) return finished;
    PumpHostMessages();
  }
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

// A download's body after its header: the worker receives, frames and writes it until it ends,
// and publishes how far it got. The engine reads only the published counts until the worker
// has finished; then everything else the worker wrote is visible too.
struct StreamTask {
  ConnectionHandle connection = 0;
  ReplyBody* body = nullptr;
  std::atomic<std::int64_t> position{0};
  std::atomic<std::int64_t> bytes{0};
  // Receives that brought bytes: a time-out counts from the last of them.
  std::atomic<std::uint32_t> receives{0};
  // How it ended: the last receive's count (0 = the server closed, below 0 = an error), and
  // after bytes, the step of the body that ended it.
  std::int32_t last = 0;
  ReplyBody::Step step = ReplyBody::Step::kMore;
};

void RunStream(void* arg) {
  StreamTask* t = static_cast<StreamTask*>(arg);
  ReplyBody& body = *t->body;
  for (;;) {
    char* const target = body.ReceiveTarget();  // first: it may wait for the writer to make room
    const std::int32_t n = ReceiveBlock(t->connection, target, body.ReceiveRoom());
    t->last = n;
    if (n <= 0) return;
    t->step = body.TakeReceived(static_cast<std::size_t>(n));
    // A block that broke the body is not shown, as a block handled on the engine's side is not.
    if (t->step == ReplyBody::Step::kMore || t->step == ReplyBody::Step::kComplete) {
      t->position.store(body.position(), std::memory_order_relaxed);
      t->bytes.store(body.bytes(), std::memory_order_relaxed);
      t->receives.fetch_add(1, std::memory_order_release);
    }
    if (t->step != ReplyBody::Step::kMore) return;
  }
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

// A wait for the worker given up on a stop or the time-out: the connection is shut down either
// way, and a receive still under way is ended before the engine goes on.
void LeaveWorker(ConnectionHandle connection, bool finished) {
  if (finished)
    ShutdownConnection(connection);
  else
    CancelReceive(connection);
}

// The second worker: it writes a download's batches while the first receives the next ones.
// It is kept between transfers like the first and ends on its own after the same idle time.
plat::Worker* g_writer = nullptr;

// Gives the body the writer, starting one when there is none or the last has ended on its own;
// without a thread the body writes its batches on the receiving thread.
void GiveWriter(ReplyBody& body) {
  if (g_writer && body.UseWriter(g_writer)) return;
  if (g_writer) plat::WorkerStop(g_writer);
  g_writer = plat::WorkerStart(kWorkerIdleMs);
  if (g_writer) body.UseWriter(g_writer);
}

void StopWorker() {
  if (g_worker) {
    plat::WorkerStop(g_worker);
    g_worker = nullptr;
  }
  if (g_writer) {
    plat::WorkerStop(g_writer);
    g_writer = nullptr;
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

// Status codes whose replies carry no body.
bool StatusHasBody(std::int32_t code) { return !(code >= 100 && code < 200) && code != 204 && code != 304; }

// The state of one call of HttpTransfer: the request as it goes out, the reply as it builds up,
// the connection, the reply's body with its blocks, the download file, and the display.
struct Call {
  const TransferRequest& request;
  TransferReply reply;
  std::string text;  // the bytes sent: the request, or its proxy form
  ConnectionHandle connection = 0;
  bool toFile = false;
  bool closeAtEnd = true;
  bool head = false;
  bool started = false;  // the blocks were made and the display started: the end shows it
  bool headerComplete = false;
  // The end of the header so far joins the next block directly (no zero byte cut it short).
  bool headerTailJoins = true;
  bool bodyExpected = true;
  // The connection looked ended before a byte of the reply came.
  bool endedEarly = false;
  std::size_t interimBytes = 0;  // header bytes of interim replies skipped so far
  DownloadFile file;
  ReplyBody body;
  std::int64_t waitStart = 0;
  // The display: the state of the transfer, the state after the last block that was handled in
  // full, whether that is still to be drawn, and when it was drawn last.
  ProgressState progress;
  ProgressState shown;
  bool drawPending = false;
  std::uint64_t lastDrawMs = 0;
  // Nothing of the reply is downloaded (the file is whole already): no progress is drawn.
  bool noProgress = false;

  explicit Call(const TransferRequest& r) : request(r) {}
};

// How a transfer ends. Every phase that ends it says so with one of these; Finish carries it
// out, in one place for every end.
struct End {
  std::int32_t result = kTransferFinished;
  // The part of a download's body that is not on disk yet: lost, written, or written with a
  // short write turning the end into a full disk.
  enum class Rest { kLost, kWritten, kChecked } rest = Rest::kLost;
  bool keepable = false;  // the request's use decides whether the connection stays open
  bool complete = false;  // the body is complete: the display shows its last block first
  bool diskFull = false;  // a batch of the body did not all go to disk
  std::string refusal;    // why the reply was not taken, logged before anything else
};
using Phase = std::optional<End>;  // empty while the transfer goes on

// Before the reply's body or without any of it: nothing more goes to disk.
End Broken(std::int32_t result) {
  End e;
  e.result = result;
  return e;
}
// The same for the two ends that leave the connection as the request's use says (no data in
// time, a page too big for the body block).
End BrokenKeepable(std::int32_t result) {
  End e = Broken(result);
  e.keepable = true;
  return e;
}
// A stop, a time-out or an error while a receive was under way: what came goes to disk first.
End Interrupted(std::int32_t result) {
  End e = Broken(result);
  e.rest = End::Rest::kWritten;
  return e;
}
// The reply ended, complete (0) or short (9): the rest of the body goes to disk, and a download
// whose last write comes up short ends with a full disk.
End ReplyEnded(std::int32_t result) {
  End e = Broken(result);
  e.rest = End::Rest::kChecked;
  e.keepable = true;
  return e;
}
End Complete() {
  End e = ReplyEnded(kTransferFinished);
  e.complete = true;
  return e;
}
// A reply that cannot be taken as it came: ended as a short one on a connection of no further use.
End Refused(std::string why) {
  End e = ReplyEnded(kTransferIncomplete);
  e.keepable = false;
  e.refusal = std::move(why);
  return e;
}
End DiskFull() {
  End e = Broken(kTransferFileError);
  e.diskFull = true;
  return e;
}

// Draws the state after the last handled block, when it has not been drawn yet.
void DrawPending(Call& call) {
  if (!call.drawPending || call.noProgress) return;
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

// The state to draw next: the file size so far and the body bytes of this transfer.
void DrawNext(Call& call, std::int64_t position, std::int64_t bytes) {
  call.progress.position = position;
  call.progress.bytesThisCall = bytes;
  call.shown = call.progress;
  call.drawPending = true;
}

// After a block handled on this thread: its state is the one to draw next.
void BlockTaken(Call& call) { DrawNext(call, call.body.position(), call.body.bytes()); }

// After a block: the display is drawn when the interval has passed, for the blocks of the
// header and for the last one; otherwise it waits for the next chance.
void BlockDone(Call& call, bool mustDraw) {
  BlockTaken(call);
  if (mustDraw || plat::MonotonicMs() - call.lastDrawMs >= kDrawIntervalMs) DrawPending(call);
}

// ---------------------------------------------------------------------------------------------
// The one end of every transfer: the log lines that go with it, the display caught up, the rest
// of a download's body written, the connection closed unless it is kept, the blocks released
// or the body handed on, the file closed and settled, the display ended.

TransferReply Finish(Call& call, End end) {
  if (!end.refusal.empty()) HostAddLog(end.refusal);
  DrawPending(call);
  // The batches handed to the writer are on disk (or one came up short) before anything else of
  // the file happens; a short one shows below as the rest not written, or was the end already.
  call.body.WaitWrites();
  if (end.rest != End::Rest::kLost && !end.diskFull) {
    const bool written = call.body.WritePending();
    if (end.rest == End::Rest::kChecked && !written) end.diskFull = true;
  }
  std::int32_t result = end.result;
  bool keep = end.keepable && !call.closeAtEnd;
  if (end.diskFull) {
    HostAddLog("! WARNING! Can't save all buffer to disk! No free space?");
    result = kTransferFileError;
    keep = false;
  }
  if (!keep && call.connection) {
    CloseConnection(call.connection);
    call.connection = 0;
  }
  // A page that came to its end, whole or short, is the caller's; nothing else outlives the call.
  if (!call.toFile && (result == kTransferFinished || result == kTransferIncomplete)) {
    call.reply.bodyLength = call.body.filled();
    call.reply.body = call.body.TakeBlock();
  }
  call.body = ReplyBody();
  call.file.Close();
  if (call.started) TransferEndDisplay(call.toFile);
  if (call.toFile) result = SettleDownload(call.file, result);

  TransferReply& reply = call.reply;
  reply.result = result;
  reply.connection = call.connection;
  if (call.toFile) {
    reply.saveFolder = call.file.folder;
    reply.saveFileName = call.file.name;
    reply.resumed = call.file.resumeRequested;
    reply.fullSize = call.file.fullSize;
  }
  return std::move(reply);
}

// ---------------------------------------------------------------------------------------------
// The phases of a transfer, in their order.

// The request as it goes out, and where it goes: to the server, or in the proxy's form to the
// proxy.
void Address(Call& call) {
  const TransferRequest& request = call.request;
  call.toFile = request.into == TransferInto::kFile;
  call.closeAtEnd = request.use == ConnectionUse::kFreshClosed || request.use == ConnectionUse::kReusedClosed;
  call.progress.toFile = call.toFile;
  call.progress.bar = call.toFile;
  call.connection = request.connection;
  if (call.toFile) {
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
}

// A fresh connection, opened on the worker while this thread waits; or the kept one.
Phase Connect(Call& call) {
  const ConnectionUse use = call.request.use;
  if (use == ConnectionUse::kFreshClosed || use == ConnectionUse::kFreshKept) {
    // A connection that an earlier transfer kept open would be lost here.
    if (call.connection) {
      CloseConnection(call.connection);
      call.connection = 0;
    }
    HostSetStatus("Connecting to " + call.reply.host + "...");
    ConnectTask* task = new ConnectTask;
    task->host = call.reply.host;
    task->port = call.reply.port;
    if (HandToWorker(&RunConnect, task)) {
      plat::Worker* w = g_worker;
      const std::int64_t limit = static_cast<std::int64_t>(call.request.timeout) * 1000;
      std::int64_t polls = 0;
      bool finished = false;
      bool stop = false;
      for (;;) {
        ++polls;
        finished = finished || WaitOnePoll(w, kConnectPollMs);
        stop = YieldToHost(false) != 0;
        if (stop || polls >= limit || finished) break;
      }
      if (stop || polls >= limit) {
        // The open cannot be interrupted: the worker is left to end it, and the next transfer
        // starts a new one.
        LeaveConnect(w, task);
        g_worker = nullptr;
        return Broken(stop ? kTransferAborted : kTransferTimeout);
      }
      call.connection = task->result;
    }
    delete task;
  }
  if (!call.connection) return Broken(kTransferCantConnect);
  return std::nullopt;
}

// The receive buffer and the body block, and a worker for the receives.
Phase Allocate(Call& call) {
  const std::int32_t asked = call.request.receiveSize;
  const std::int32_t fileSize = call.toFile ? FileReceiveSize() : 0;
  const std::int32_t receiveSize = call.toFile && asked > 0 && asked < fileSize ? fileSize : asked;
  if (!g_worker) g_worker = plat::WorkerStart(kWorkerIdleMs);
  if (!g_worker || !call.body.Allocate(receiveSize)) {
    StopWorker();
    return Broken(kTransferOutOfMemory);
  }
  call.started = true;
  return std::nullopt;
}

void Send(Call& call) {
  SendText(call.connection, call.text);
  call.reply.requestSent = true;
  call.waitStart = plat::NowSeconds();
  call.head = IsHeadRequest(call.text);
  HostSetStatus("Connected, waiting for reply...");
  // A page moves no progress bar: only a download's progress is worth the host's messages.
  TransferStartDisplay(call.toFile);
}

// Waits for the first data of the reply. A connection that turns readable without a byte to
// read has ended (closed or reset): the first receive tells which, at once.
Phase WaitForReply(Call& call) {
  for (;;) {
    if (WaitConnectionReadable(call.connection, kDataPollMs) && !PollConnection(call.connection)) {
      call.endedEarly = true;
      return std::nullopt;
    }
    if (YieldToHost()) return Broken(kTransferAborted);
    if (PollConnection(call.connection)) return std::nullopt;
    if (plat::NowSeconds() - call.waitStart >= call.request.timeout) return BrokenKeepable(kTransferTimeout);
  }
}

// What a step of the body means for the transfer.
Phase AfterBody(ReplyBody::Step step) {
  switch (step) {
    case ReplyBody::Step::kMore: return std::nullopt;
    case ReplyBody::Step::kComplete: return Complete();
    case ReplyBody::Step::kTooBig: return BrokenKeepable(kTransferPageTooBig);
    case ReplyBody::Step::kDiskFull: return DiskFull();
    case ReplyBody::Step::kBadChunks: return ReplyEnded(kTransferIncomplete);
    case ReplyBody::Step::kPastRange:
      return Refused("! Сервер прислал больше байт, чем указано в Content-Range, ответ отвергнут.");
  }
  return std::nullopt;
}

// The file decisions once the header of a download is complete; the file's bytes that exist.
Phase OpenFile(Call& call, const BodyFraming& framing, std::int64_t* position) {
  DownloadReply reply;
  reply.header = call.reply.header;
  reply.statusCode = call.reply.statusCode;
  reply.framing = framing;
  const DownloadStart start = OpenDownloadFile(call.file, reply, position);
  switch (start.kind) {
    case DownloadStart::Kind::kWrite: return std::nullopt;
    case DownloadStart::Kind::kWhole:
      // Nothing of the reply's body is wanted: the transfer ends with its header, and the host
      // shows no download of it.
      call.bodyExpected = false;
      call.closeAtEnd = true;
      call.noProgress = true;
      return std::nullopt;
    case DownloadStart::Kind::kEnd: return Broken(start.result);
  }
  return std::nullopt;
}

// The header is complete: its status and fields, the framing of the body, the file decisions of
// a download; then the body bytes that came with it.
Phase HeaderDone(Call& call, const std::string& statusLine, std::int16_t statusCode, bool http1,
                 const std::string& fieldFault, const char* rest, std::size_t restLength) {
  call.headerComplete = true;
  call.reply.statusLine = statusLine;
  call.reply.statusCode = statusCode;
  const std::string& header = call.reply.header;
  if (!call.head) call.reply.contentLength = ReadContentLength(header);
  // A download's body is framed strictly, since a wrong end costs the file; a page runs to the
  // close wherever its framing is unclear.
  const BodyFraming framing =
      call.head ? BodyFraming() : call.toFile ? ReadBodyFraming(header) : ReadPageFraming(header);
  call.bodyExpected = !call.head && StatusHasBody(statusCode);
  if (ClosesConnection(header)) call.closeAtEnd = true;

  if (call.toFile) {
    DrawPending(call);
    DebugLogMasked(header);
    if (!http1) return Refused("! Сервер ответил не по протоколу HTTP/1.x, ответ отвергнут: " + statusLine);
    if (!fieldFault.empty()) return Refused(fieldFault);
  }
  // Where the body is kept, it must be known where it ends: a download's body only with the
  // statuses that are written to the file.
  const bool bodyKept = !call.toFile || statusCode == 200 || statusCode == 206;
  if (call.bodyExpected && bodyKept && !framing.valid)
    return Refused((framing.codingFault
                        ? "! Сервер прислал ответ в кодировке, которую нельзя раскодировать, ответ отвергнут: "
                        : "! Сервер прислал ответ с неоднозначной длиной, ответ отвергнут: ") +
                   framing.fault);
  std::int64_t length = framing.length;
  std::int64_t position = 0;
  if (call.toFile) {
    if (Phase end = OpenFile(call, framing, &position)) return end;
    // A part ends where its range says when nothing else frames it.
    if (call.file.partLength >= 0 && !framing.chunked && length < 0) length = call.file.partLength;
  }
  call.body.Frame(framing.chunked, length, call.file.partLength, call.toFile ? &call.file : nullptr, position);
  call.progress.total = DisplayTotal(header);
  if (!call.bodyExpected) return Complete();
  if (restLength > 0) return AfterBody(call.body.Take(rest, restLength));
  if (!framing.chunked && length == 0) return Complete();
  return std::nullopt;
}

// Where the header ends in text: the offset of the byte that ends the header text (npos when
// the end is not there) and in *behind the offset behind the empty line.
std::size_t HeaderEndIn(std::string_view text, bool download, std::size_t* behind) {
  if (download) return FindHeaderEnd(text, 0, behind);
  const std::size_t at = text.find("\r\n\r\n");
  if (at != std::string_view::npos) *behind = at + 4;
  return at;
}

// A block while the header is incomplete: n bytes at block. Interim replies before the real
// one are skipped; their header bytes count against the header limit.
Phase HeaderBlock(Call& call, const char* block, std::size_t n) {
  call.progress.speedStart = plat::NowSeconds();
  std::string& header = call.reply.header;
  // The block's text ends at its first zero byte. It is found once for the whole block, and
  // each reply in it is searched only up to its own end, so that a block full of interim
  // replies costs time in proportion to its length, not to its length times their number.
  const void* zero = std::memchr(block, 0, n);
  const char* const textEnd = zero ? static_cast<const char*>(zero) : block + n;
  for (;;) {
    const std::size_t textLength = static_cast<std::size_t>(textEnd - block);
    // The end of the header may begin at the end of the header so far: the few bytes across the
    // block boundary are searched first, then the block on its own. A page's header ends at
    // CR LF CR LF; a download's at its first empty line, whichever line end the server uses.
    const std::size_t keep = call.headerTailJoins ? std::min<std::size_t>(call.toFile ? 2 : 3, header.size()) : 0;
    // Offsets in this block: k of the byte that ends the header text (a page's first CR of
    // CR LF CR LF, a download's LF of its last line), below 0 when it came with an earlier
    // block; bodyStart of the first byte behind the empty line.
    std::int64_t k = -1;
    std::int64_t bodyStart = 0;
    bool found = false;
    if (keep > 0) {
      std::string seam = header.substr(header.size() - keep);
      seam.append(block, std::min<std::size_t>(3, textLength));
      std::size_t behind = 0;
      const std::size_t at = HeaderEndIn(seam, call.toFile, &behind);
      if (at != std::string::npos) {
        found = true;
        k = static_cast<std::int64_t>(at) - static_cast<std::int64_t>(keep);
        bodyStart = static_cast<std::int64_t>(behind) - static_cast<std::int64_t>(keep);
      }
    }
    if (!found) {
      std::size_t behind = 0;
      const std::size_t at = HeaderEndIn(std::string_view(block, textLength), call.toFile, &behind);
      if (at != std::string_view::npos) {
        found = true;
        k = static_cast<std::int64_t>(at);
        bodyStart = static_cast<std::int64_t>(behind);
      }
    }
    if (!found) {
      header.append(block, textLength);
      call.headerTailJoins = textLength == n;
      if (header.size() + call.interimBytes > kHeaderLimit) return ReplyEnded(kTransferIncomplete);
      return std::nullopt;
    }
    // A page's header keeps the CR of its last line, a download's is read line by line.
    const std::int64_t cut = call.toFile ? k : k + 1;
    if (cut >= 0)
      header.append(block, static_cast<std::size_t>(cut));
    else
      header.resize(static_cast<std::size_t>(static_cast<std::int64_t>(header.size()) + cut));
    std::string statusLine;
    std::string fieldFault;
    if (call.toFile) {
      FieldLines lines = ReadFieldLines(header);
      statusLine = std::move(lines.statusLine);
      if (lines.valid)
        header = std::move(lines.header);
      else
        fieldFault = std::move(lines.fault);
    } else {
      // A header of one line ends in its lone CR, which is not part of the status line.
      const std::size_t lineEnd = header.find("\r\n");
      statusLine = lineEnd != std::string::npos ? header.substr(0, lineEnd) : header.substr(0, header.size() - 1);
    }
    const std::size_t space = statusLine.find(' ');
    const std::int16_t statusCode = static_cast<std::int16_t>(
        text::LeadingNumber(space != std::string::npos ? statusLine.substr(space + 1, 3) : statusLine.substr(0, 3)));
    // A download takes only what an HTTP/1.x server answers; pages keep the plain reading.
    const bool http1 = IsHttp1StatusLine(statusLine);
    if (IsInterim(statusCode) && (http1 || !call.toFile) && fieldFault.empty()) {
      call.interimBytes += header.size();
      header.clear();
      call.headerTailJoins = true;
      if (call.interimBytes > kHeaderLimit) return ReplyEnded(kTransferIncomplete);
      const std::size_t skip = static_cast<std::size_t>(bodyStart);
      if (skip >= n) return std::nullopt;
      block += skip;
      n -= skip;
      continue;
    }
    const std::size_t rest = static_cast<std::size_t>(bodyStart);
    return HeaderDone(call, statusLine, statusCode, http1, fieldFault, block + rest, rest < n ? n - rest : 0);
  }
}

// The display after the blocks that the worker published: the state that is to be drawn next.
void Published(Call& call, const StreamTask& task) {
  DrawNext(call, task.position.load(std::memory_order_relaxed), task.bytes.load(std::memory_order_relaxed));
}

// A download's body from its first receive after the header to its end, on the worker. This
// thread polls as it does for a single receive: it pumps the host's messages, asks whether to
// stop, and draws the progress at most every draw interval, and at once when the worker has
// brought nothing new for a whole poll (the engine then waits for the network, and the host
// shows every block so far). The blocks before the stream are drawn once the worker has the
// body. A stop at the first question leaves what the worker holds unwritten, as at the start of
// a receive; later, what the worker holds goes to disk first.
End Stream(Call& call) {
  StreamTask task;
  task.connection = call.connection;
  task.body = &call.body;
  GiveWriter(call.body);
  task.position.store(call.body.position(), std::memory_order_relaxed);
  task.bytes.store(call.body.bytes(), std::memory_order_relaxed);
  if (!HandToWorker(&RunStream, &task)) return Broken(kTransferOutOfMemory);
  DrawPending(call);
  if (YieldToHost()) {
    CancelReceive(call.connection);
    return Broken(kTransferAborted);
  }
  const std::int64_t limit = static_cast<std::int64_t>(call.request.timeout) * 100;
  std::int64_t polls = 0;
  std::uint32_t seen = 0;   // receives published at the last poll
  std::uint32_t drawn = 0;  // receives published when the display was last brought up to date
  bool finished = false;
  bool stop = false;
  for (;;) {
    finished = WaitOnePoll(g_worker, kDataPollMs);
    ++polls;
    const std::uint32_t receives = task.receives.load(std::memory_order_acquire);
    const bool moved = receives != seen;
    seen = receives;
    if (moved) polls = 1;
    // A body that ended with its last block shows it at the end; after the close or an error
    // the blocks are shown before the host is asked, as they would be before the next receive.
    const bool endsWithBlock = finished && task.last > 0;
    if (!endsWithBlock && receives != drawn &&
        (!moved || plat::MonotonicMs() - call.lastDrawMs >= kDrawIntervalMs)) {
      Published(call, task);
      drawn = receives;
      DrawPending(call);
    }
    stop = YieldToHost(false) != 0;
    if (stop || finished || polls >= limit) break;
  }
  const bool leave = stop || !finished;
  if (leave) LeaveWorker(call.connection, finished);
  // The worker has ended: the end shows everything it took (after a stop or the time-out, that
  // goes to disk now).
  if (task.receives.load(std::memory_order_acquire) != drawn) Published(call, task);
  if (leave) return Interrupted(stop ? kTransferAborted : kTransferTimeout);
  if (task.last < 0) return Interrupted(kTransferDisconnected);
  if (task.last == 0) {
    call.closeAtEnd = true;
    return ReplyEnded(call.body.EndsShort(call.head) ? kTransferIncomplete : kTransferFinished);
  }
  const Phase end = AfterBody(task.step);
  if (end && end->complete) DrawPending(call);
  return end ? *end : Broken(kTransferDisconnected);
}

// One receive on the worker while this thread keeps the host's windows alive; a phase when
// the transfer ends in it (a stop or the time-out), otherwise task.result holds its count.
Phase ReceiveOnWorker(Call& call, ReceiveTask& task, bool awaiting) {
  const std::int64_t limit = static_cast<std::int64_t>(call.request.timeout) * 100;
  // The receive is handed over before the host is asked, so that it runs while the host's
  // messages are handled. A stop seen here still leaves the unwritten part unwritten.
  if (!HandToWorker(&RunReceive, &task)) return Broken(kTransferOutOfMemory);
  if (YieldToHost()) {
    CancelReceive(call.connection);
    return Broken(kTransferAborted);
  }
  std::int64_t polls = 0;
  bool finished = plat::WorkerWaitDone(g_worker, kQuickReceiveMs);
  bool stop = false;
  bool late = false;
  // The bytes are not there yet: while the engine waits, the host shows every block so far.
  if (!finished) DrawPending(call);
  for (;;) {
    if (!finished) finished = WaitOnePoll(g_worker, kDataPollMs);
    ++polls;
    stop = YieldToHost(false) != 0;
    // Before the reply's first byte the wait counts from the request, in seconds.
    late = awaiting ? plat::NowSeconds() - call.waitStart >= call.request.timeout : polls >= limit;
    if (stop || finished || late) break;
  }
  if (stop || !finished) {
    LeaveWorker(call.connection, finished);
    if (awaiting) return stop ? Broken(kTransferAborted) : BrokenKeepable(kTransferTimeout);
    return Interrupted(stop ? kTransferAborted : kTransferTimeout);
  }
  return std::nullopt;
}

// The reply, block after block, until it ends. Each receive but a download's first runs on the
// worker while this thread keeps the host's windows alive; a download's body is then streamed.
End Receive(Call& call) {
  ReceiveTask task;
  task.connection = call.connection;
  // A page has not looked for its reply yet: its first receive is that wait. So is a
  // download's whose connection looked ended: its receive is not trusted to return at once.
  bool awaiting = !call.toFile || call.endedEarly;
  // A download has: its first receive takes bytes that are already waiting, so it cannot block
  // and runs on this thread, without a hand-over to the worker and back.
  bool waiting = call.toFile && !call.endedEarly;
  bool first = true;
  for (;;) {
    task.buffer = call.body.ReceiveTarget();
    task.size = call.body.ReceiveRoom();
    if (waiting) {
      waiting = false;
      task.result = ReceiveBlock(call.connection, task.buffer, task.size);
      // A stop here leaves the block unhandled, as a stop at the start of a handed receive does.
      if (YieldToHost()) return Broken(kTransferAborted);
    } else if (Phase end = ReceiveOnWorker(call, task, awaiting)) {
      return *end;
    }
    const std::int32_t n = task.result;
    // The server closed or reset the connection before the first byte of its reply: that is
    // known now, not after the time-out, and no empty reply counts as finished.
    if (first && n <= 0) return Broken(kTransferDisconnected);
    first = false;
    awaiting = false;
    if (n < 0) return Interrupted(kTransferDisconnected);
    if (n == 0) {
      // The server closed: the connection is of no further use. A download without a header
      // has nothing to show for it.
      call.closeAtEnd = true;
      const bool incomplete = call.headerComplete ? call.body.EndsShort(call.head) : call.toFile;
      return ReplyEnded(incomplete ? kTransferIncomplete : kTransferFinished);
    }
    const bool headerBlock = !call.headerComplete;
    const Phase end = headerBlock ? HeaderBlock(call, call.body.Received(), static_cast<std::size_t>(n))
                                  : AfterBody(call.body.TakeReceived(static_cast<std::size_t>(n)));
    if (end && !end->complete) return *end;
    // A download's body goes to the worker before the header's state is drawn: the drawing (the
    // tray picture above all, a round trip through the shell) then overlaps the first receives.
    if (!end && call.toFile && call.headerComplete) {
      BlockTaken(call);
      return Stream(call);
    }
    BlockDone(call, headerBlock || end);
    if (end) return *end;
  }
}

// The whole transfer, phase by phase; the first phase that ends it says how.
End Transfer(Call& call) {
  Address(call);
  if (Phase end = Connect(call)) return *end;
  if (Phase end = Allocate(call)) return *end;
  Send(call);
  // A page's first receive waits for the reply on the worker; a download looks for it here
  // first, so that nothing of its file is touched before the server answers.
  if (call.toFile)
    if (Phase end = WaitForReply(call)) return *end;
  return Receive(call);
}

}  // namespace

TransferReply HttpTransfer(const TransferRequest& request) {
  Call call(request);
  End end = Transfer(call);
  return Finish(call, std::move(end));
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
  if (g_writer) plat::WorkerStopAtUnload(g_writer);
  g_writer = nullptr;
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
