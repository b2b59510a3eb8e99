// What the phases of one transfer share inside the engine (http/transfer.cpp and the receive
// loop, http/receive.cpp): the call's state, how a transfer ends, and the progress it reports.
// Everything here lives on the thread that called HttpTransfer; what a worker task may touch
// is in http/engine_worker.h.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "http/download_file.h"
#include "http/fields.h"
#include "http/reply_body.h"
#include "http/transfer.h"

namespace engine {

// The engine polls the worker this often while data may come.
inline constexpr int kDataPollMs = 10;

// The state of one call of HttpTransfer: the request as it goes out, the reply as it builds up,
// the connection, the reply's body with its blocks, the download file, and what is reported.
struct Call {
  const TransferRequest& request;
  TransferObserver& observer;
  TransferReply reply;
  std::string text;  // the bytes sent: the request, or its proxy form
  ConnectionHandle connection = 0;
  bool toFile = false;
  bool closeAtEnd = true;
  bool head = false;
  bool started = false;  // the blocks were made and the start reported: the end is reported too
  bool headerComplete = false;
  bool bodyExpected = true;
  // The connection looked ended before a byte of the reply came.
  bool endedEarly = false;
  HeadReader headReader;
  DownloadFile file;
  ReplyBody body;
  std::int64_t waitStart = 0;
  // The progress: the state after the last block handled in full, whether that is still to be
  // reported, and when progress was reported last.
  TransferProgress progress;
  bool progressPending = false;
  std::uint64_t lastReportMs = 0;
  // Nothing of the reply is downloaded (the file is whole already): no progress is reported.
  bool noProgress = false;

  Call(const TransferRequest& r, TransferObserver& o)
      : request(r), observer(o), headReader(r.into == TransferInto::kFile) {}
};

// How a transfer ends. Every phase that ends it says so with one of these; Finish carries it
// out, in one place for every end.
struct End {
  std::int32_t result = kTransferFinished;
  // The part of a download's body that is not on disk yet: lost, written, or written with a
  // short write turning the end into a full disk.
  enum class Rest { kLost, kWritten, kChecked } rest = Rest::kLost;
  bool keepable = false;  // the request's use decides whether the connection stays open
  bool complete = false;  // the body is complete: its last block is reported first
  bool diskFull = false;  // a batch of the body did not all go to disk
  std::string refusal;    // why the reply was not taken, logged before anything else
};
using Phase = std::optional<End>;  // empty while the transfer goes on

// Before the reply's body or without any of it: nothing more goes to disk.
End Broken(std::int32_t result);
// The same for the two ends that leave the connection as the request's use says (no data in
// time, a page too big for the body block).
End BrokenKeepable(std::int32_t result);
// A stop, a time-out or an error while a receive was under way: what came goes to disk first.
End Interrupted(std::int32_t result);
// The reply ended, complete (0) or short (9): the rest of the body goes to disk, and a download
// whose last write comes up short ends with a full disk.
End ReplyEnded(std::int32_t result);
End Complete();
// A reply that cannot be taken as it came: ended as a short one on a connection of no further use.
End Refused(std::string why);

// What a step of the body means for the transfer.
Phase AfterBody(ReplyBody::Step step);
// A block while the header is incomplete: n bytes at block.
Phase HeaderBlock(Call& call, const char* block, std::size_t n);

// The progress after blocks: the file size so far and the body bytes of this transfer. With
// kNow it is reported at once, with kDue when the report interval has passed, with kLater at
// the next report.
enum class Report { kNow, kDue, kLater };
void Progressed(Call& call, std::int64_t position, std::int64_t bytes, Report when);
// Reports the state after the last handled block, when it has not been reported yet.
void ReportPending(Call& call);
// The interval has passed since the last report.
bool ReportDue(const Call& call);

// The reply, block after block, until it ends (http/receive.cpp).
End Receive(Call& call);

}  // namespace engine
