// The body of one reply as it arrives, and the two blocks it arrives in, in three stages: the
// receive (where the next receive puts its bytes), the decode (BodyDecoder: which bytes are the
// body, by its framing) and the sink (the body block, or the download file's batches).
//
// The body is framed by its declared length, by chunks, or by the close of the connection, and
// goes either into the body block (a page, at most kBodyCapacity bytes) or, in batches of the
// body block's size, into the download file. A download's plain body is received straight into
// a ring of whole batches, sized by the body's length, and its full batches are written from
// there, on the writer's thread when one is given while the next receives go on; every other
// block comes into the receive buffer and is copied into the body block.
//
// A plain state object: it calls no host service, logs nothing and reads no global, so it can
// run on whichever thread receives. Each step says how the body stands; what that means for
// the transfer (the log line, the result, the connection) is for its caller to decide.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>

#include "http/batch_writer.h"
#include "http/block.h"
#include "http/body_decoder.h"
#include "http/download_file.h"

// The body block of a memory transfer: at most this many bytes (a page's body is never larger);
// a download writes in batches of the same size.
inline constexpr std::int32_t kBodyCapacity = 262144;

class ReplyBody {
 public:
  ReplyBody() = default;
  // The blocks stay until the writer's batch has ended.
  ~ReplyBody() { writer_.Wait(); }
  ReplyBody(ReplyBody&&) = default;
  ReplyBody& operator=(ReplyBody&&) = default;

  using Step = BodyStep;

  // The receive buffer (receiveSize bytes) and the body block; false when there is no memory
  // for them (then neither is held).
  bool Allocate(std::int32_t receiveSize);

  // Once the header is complete: the framing (chunked, or the length of the body, -1 = up to the
  // close), the most bytes a chunked part may bring (-1 = no limit), where the body goes (the
  // open download file, nullptr for a page) and the file's bytes that exist already. A plain
  // download body gets its ring here, sized by its length.
  void Frame(bool chunked, std::int64_t length, std::int64_t partLimit, DownloadFile* file, std::int64_t position);

  // The worker that writes a plain download's batches while the next receives go on; without
  // one they are written on the receiving thread.
  // False when that worker has ended on its own after its idle time.
  bool UseWriter(plat::Worker* writer) { return writer_.Attach(writer); }

  // Where the next receive puts its bytes and how many it may take: ReceiveTarget first (while
  // the ring is full of bytes not on disk yet, it waits for the writer), then ReceiveRoom.
  char* ReceiveTarget();
  std::int32_t ReceiveRoom() const;
  // The receive buffer: a header block is read from there.
  const char* Received() const { return receive_.data(); }
  // n bytes came where ReceiveTarget pointed.
  Step TakeReceived(std::size_t n);
  // n body bytes at data (the bytes behind the header in its last block).
  Step Take(const char* data, std::size_t n);

  // The part of the body not on disk yet to the download file; false when it did not all go.
  bool WritePending();
  // Waits for the batch the writer has under way; false when a batch handed to it did not all
  // go to disk. Nothing of the file is touched by the writer afterwards.
  bool WaitWrites();
  // At the close of the connection: the body is short of what its framing promised.
  bool EndsShort(bool head) const;

  bool chunked() const { return decoder_.chunked(); }
  std::int64_t length() const { return decoder_.length(); }
  // The file size so far, a resumed part counted, and the body bytes that came in this reply.
  std::int64_t position() const { return position_; }
  std::int64_t bytes() const { return bytes_; }
  // A page's body: the block and its valid bytes, handed on once.
  Block TakeBlock() { return std::move(body_); }
  std::int32_t filled() const { return filled_; }

 private:
  bool Direct() const;
  // The sink of a page and of a download's pieces that are not received in place: the body
  // block, which goes to the file whenever it is full.
  Step Store(const char* data, std::size_t n);
  // The ring's free room from its head to its end or to the first byte not on disk yet.
  std::int32_t RingRoom() const;
  // Hands the ring's full batches to the writer (one write at a time, never across the ring's
  // end): false once a batch did not all go to disk.
  bool WriteFullBatches();
  // The ring: a block of its own, or the receive buffer when there was no memory for one.
  char* Ring() const;
  // Takes the end of the writer's batch (waiting for it with wait).
  void Collect(bool wait);

  // First, so that a move waits for the batch under way before the blocks move.
  BatchWriter writer_;

  Block receive_;
  Block body_;
  Block ring_;
  std::int32_t receiveSize_ = 0;
  std::int32_t filled_ = 0;  // valid bytes in the body block
  bool framed_ = false;
  BodyDecoder decoder_;
  DownloadFile* file_ = nullptr;
  std::int64_t position_ = 0;
  std::int64_t bytes_ = 0;
  bool direct_ = false;  // the last ReceiveTarget was for a plain download body
  // A plain download's body in the ring, counted in bytes from its first: ringHead_ came,
  // ringTail_ is on disk, ringHanded_ is on disk or being written (ringTail_ <= ringHanded_ <=
  // ringHead_). Byte k lies at k modulo ringSize_, so every batch is whole in the ring.
  std::int32_t ringSize_ = 0;
  std::int64_t ringHead_ = 0;
  std::int64_t ringTail_ = 0;
  std::int64_t ringHanded_ = 0;
};
