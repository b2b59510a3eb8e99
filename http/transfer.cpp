// The HTTP transfer engine, phase by phase: the request's address and form, the connect on the
// worker, the blocks, the send, the wait for the reply, the reply's head with the framing of its
// body and a download's file decisions, the receive loop (http/receive.cpp), and the one end of
// every transfer.
#include "http/transfer.h"

#include <utility>

#include "core/host.h"
#include "http/engine_worker.h"
#include "http/tcp_wait.h"
#include "http/transfer_call.h"
#include "platform/net.h"
#include "platform/system.h"
#include "support/text.h"

namespace engine {

End Broken(std::int32_t result) {
  End e;
  e.result = result;
  return e;
}
End BrokenKeepable(std::int32_t result) {
  End e = Broken(result);
  e.keepable = true;
  return e;
}
End Interrupted(std::int32_t result) {
  End e = Broken(result);
  e.rest = End::Rest::kWritten;
  return e;
}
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
End Refused(std::string why) {
  End e = ReplyEnded(kTransferIncomplete);
  e.keepable = false;
  e.refusal = std::move(why);
  return e;
}

namespace {

constexpr int kConnectPollMs = 100;

End DiskFull() {
  End e = Broken(kTransferFileError);
  e.diskFull = true;
  return e;
}

// A download asks each receive for the platform's stream size (a page keeps the link's receive
// size): at today's speeds a small receive makes the cost per byte, not the disk or the network,
// the limit. The file is still written in batches of the body block's size.
std::int32_t FileReceiveSize() {
  const long size = plat::StreamReceiveSize();
  return size > kBodyCapacity ? static_cast<std::int32_t>(size / kBodyCapacity * kBodyCapacity) : kBodyCapacity;
}

bool IsHeadRequest(const std::string& request) { return text::Upper(request.substr(0, 4)) == "HEAD"; }

// Who watches a transfer whose request names no observer: nothing is shown, nothing stops it.
class Unobserved final : public TransferObserver {
 public:
  bool YieldToCaller(bool) override { return false; }
  void HandleMessages() override {}
  void Status(const std::string&) override {}
  void Progress(const TransferProgress&) override {}
};

// A stage of the transfer for its observer, with the state so far.
void ReportStage(Call& call, TransferProgress::Stage stage) {
  TransferProgress progress = call.progress;
  progress.stage = stage;
  call.observer.Progress(progress);
}

// The one end of every transfer: the log lines that go with it, the progress caught up, the
// rest of a download's body written, the connection closed unless it is kept, the blocks
// released or the body handed on, the file closed and settled, the end reported.
TransferReply Finish(Call& call, End end) {
  if (!end.refusal.empty()) HostAddLog(end.refusal);
  ReportPending(call);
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
  if (call.started) ReportStage(call, TransferProgress::Stage::kEnded);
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

// The request as it goes out, and where it goes: to the server, or in the proxy's form to the
// proxy.
void Address(Call& call) {
  const TransferRequest& request = call.request;
  call.toFile = request.into == TransferInto::kFile;
  call.closeAtEnd = request.use == ConnectionUse::kFreshClosed || request.use == ConnectionUse::kReusedClosed;
  call.progress.toFile = call.toFile;
  call.connection = request.connection;
  if (call.toFile) {
    call.file.folder = request.saveFolder;
    call.file.name = request.saveFileName;
    call.file.fallbackFolder = request.fallbackFolder;
    call.file.resumeRequested = request.resumeOffset > 0;
    call.progress.fileName = call.file.name;
    call.progress.resumed = call.file.resumeRequested;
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
    call.observer.Status("Connecting to " + call.reply.host + "...");
    ConnectTask* task = new ConnectTask;
    task->host = call.reply.host;
    task->port = call.reply.port;
    if (HandToWorker(&RunConnect, task, &ReleaseConnect)) {
      // The limit counts polls, a thousand for each second of the time-out setting (at 100 ms a
      // poll, far beyond the setting): the system's own connect gives up long before, and a
      // stop ends the wait at once. Later waits keep the setting in seconds.
      const std::int64_t limit = static_cast<std::int64_t>(call.request.timeout) * 1000;
      std::int64_t polls = 0;
      bool finished = false;
      bool stop = false;
      for (;;) {
        ++polls;
        finished = finished || WaitOnePoll(call.observer, kConnectPollMs);
        stop = call.observer.YieldToCaller(false);
        if (stop || polls >= limit || finished) break;
      }
      if (stop || polls >= limit) {
        // An open whose end was taken is the engine's to close; one still under way cannot be
        // interrupted: the worker is left to end it (its release closes what it opened). Either
        // way the next transfer starts a new worker.
        if (finished) ReleaseConnect(task);
        LeaveWorker();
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
  if (!HaveWorker() || !call.body.Allocate(receiveSize)) {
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
  call.observer.Status("Connected, waiting for reply...");
  ReportStage(call, TransferProgress::Stage::kStarted);
}

// Waits for the first data of the reply. A connection that turns readable without a byte to
// read has ended (closed or reset): the first receive tells which, at once.
Phase WaitForReply(Call& call) {
  for (;;) {
    if (WaitConnectionReadable(call.connection, kDataPollMs) && !PollConnection(call.connection)) {
      call.endedEarly = true;
      return std::nullopt;
    }
    if (call.observer.YieldToCaller(true)) return Broken(kTransferAborted);
    if (PollConnection(call.connection)) return std::nullopt;
    if (plat::NowSeconds() - call.waitStart >= call.request.timeout) return BrokenKeepable(kTransferTimeout);
  }
}

// The file decisions once the header of a download is complete; the file's bytes that exist.
Phase OpenFile(Call& call, const BodyFraming& framing, std::int64_t* position) {
  DownloadReply reply;
  reply.header = call.reply.header;
  reply.statusCode = call.reply.statusCode;
  reply.framing = framing;
  const DownloadStart start = OpenDownloadFile(call.file, reply, position);
  // The name and the resume are settled now; the progress names them from here on.
  call.progress.fileName = call.file.name;
  call.progress.resumed = call.file.resumeRequested;
  switch (start.kind) {
    case DownloadStart::Kind::kWrite: return std::nullopt;
    case DownloadStart::Kind::kWhole:
      // Nothing of the reply's body is wanted: the transfer ends with its header, and the
      // observer is told of no download of it.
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
Phase HeaderDone(Call& call, const char* rest, std::size_t restLength) {
  const HeadReader& head = call.headReader;
  call.headerComplete = true;
  call.reply.statusLine = head.statusLine();
  call.reply.statusCode = head.statusCode();
  const std::string& header = call.reply.header;
  if (!call.head) call.reply.contentLength = ReadContentLength(header);
  // A download's body is framed strictly, since a wrong end costs the file; a page runs to the
  // close wherever its framing is unclear.
  const BodyFraming framing =
      call.head ? BodyFraming() : call.toFile ? ReadBodyFraming(header) : ReadPageFraming(header);
  call.bodyExpected = !call.head && StatusHasBody(head.statusCode());
  if (ClosesConnection(header)) call.closeAtEnd = true;

  if (call.toFile) {
    ReportPending(call);
    DebugLogMasked(header);
    if (!head.http1())
      return Refused("! Сервер ответил не по протоколу HTTP/1.x, ответ отвергнут: " + head.statusLine());
    if (!head.fieldFault().empty()) return Refused(head.fieldFault());
  }
  // Where the body is kept, it must be known where it ends: a download's body only with the
  // statuses that are written to the file.
  const bool bodyKept = !call.toFile || head.statusCode() == 200 || head.statusCode() == 206;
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
  call.progress.total = ReadDisplayTotal(header);
  if (!call.bodyExpected) return Complete();
  if (restLength > 0) return AfterBody(call.body.Take(rest, restLength));
  if (!framing.chunked && length == 0) return Complete();
  return std::nullopt;
}

// The whole transfer, phase by phase; the first phase that ends it says how.
End Transfer(Call& call) {
  WatchForMessages();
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

Phase HeaderBlock(Call& call, const char* block, std::size_t n) {
  call.progress.speedStart = plat::NowSeconds();
  std::size_t bodyAt = 0;
  switch (call.headReader.Take(call.reply.header, block, n, &bodyAt)) {
    case HeadReader::Step::kMore: return std::nullopt;
    case HeadReader::Step::kTooLong: return ReplyEnded(kTransferIncomplete);
    case HeadReader::Step::kDone: break;
  }
  return HeaderDone(call, block + bodyAt, n - bodyAt);
}

}  // namespace engine

TransferReply HttpTransfer(const TransferRequest& request) {
  engine::Unobserved nobody;
  engine::Call call(request, request.observer ? *request.observer : nobody);
  engine::End end = engine::Transfer(call);
  return engine::Finish(call, std::move(end));
}

void EndTransferWorker() { engine::StopWorker(); }

void EndTransferWorkerAtUnload() { engine::StopWorkerAtUnload(); }
