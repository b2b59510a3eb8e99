// The body of one reply: its stages after the receive, the decoder's pieces into the body block
// or the ring of the download file's batches.
#include "http/reply_body.h"

#include <algorithm>
#include <cstring>


bool ReplyBody::Allocate(std::int32_t receiveSize) {
  receiveSize_ = receiveSize;
  if (receiveSize > 0) receive_ = Block::Zeroed(static_cast<std::size_t>(receiveSize));
  if (receive_) body_ = Block::Zeroed(kBodyCapacity);
  if (receive_ && body_) return true;
  receive_.Release();
  body_.Release();
  return false;
}

namespace {
// A download's ring holds between these many batches.
constexpr std::int32_t kRingMinBatches = 4;
constexpr std::int32_t kRingMaxBatches = 32;

// The ring's size for a body of this length (-1 = up to the close): a thirty-second of the body,
// in whole batches, at least kRingMinBatches and at most kRingMaxBatches. Memory a process has
// not used before costs on its first touch (measured under Wine: about 2 ms per MiB, natively a
// quarter of that), so a body of a few MiB gets a small ring, and a long one, where the
// writer's slack counts, a large one.
std::int32_t RingBatchesFor(std::int64_t length) {
  if (length < 0) return kRingMaxBatches;
  const std::int64_t batches = (length / 32 + kBodyCapacity - 1) / kBodyCapacity;
  if (batches < kRingMinBatches) return kRingMinBatches;
  return batches > kRingMaxBatches ? kRingMaxBatches : static_cast<std::int32_t>(batches);
}
}  // namespace

void ReplyBody::Frame(bool chunked, std::int64_t length, std::int64_t partLimit, DownloadFile* file,
                      std::int64_t position) {
  framed_ = true;
  decoder_.Frame(chunked, length, partLimit);
  file_ = file;
  position_ = position;
  if (!Direct()) return;
  // Without memory for a ring of its own, the receive buffer is the ring: the receives then wait
  // for each write, as they would without a writer.
  const std::int32_t ringBytes = RingBatchesFor(length) * kBodyCapacity;
  ring_ = Block::Zeroed(static_cast<std::size_t>(ringBytes));
  ringSize_ = ring_ ? ringBytes : receiveSize_ / kBodyCapacity * kBodyCapacity;
}

char* ReplyBody::Ring() const { return ring_ ? ring_.data() : receive_.data(); }

// A download's plain body is received straight into the ring, behind what is still to be
// written, so that its bytes are never copied: every full batch goes to disk from there, on the
// writer's thread while the next receives fill the ring's other part. The body bytes that came
// with the header wait in the body block and move over once. Pages, chunked bodies and header
// blocks come through the receive buffer into the body block.
bool ReplyBody::Direct() const { return file_ && framed_ && !decoder_.chunked() && receiveSize_ >= kBodyCapacity; }

std::int32_t ReplyBody::RingRoom() const {
  // The bytes that came with the header move to the ring's start before its first receive.
  const std::int64_t head = filled_ > 0 && ringHead_ == 0 ? filled_ : ringHead_;
  const std::int64_t free = ringSize_ - (head - ringTail_);
  const std::int64_t toEnd = ringSize_ - head % ringSize_;
  std::int64_t room = free < toEnd ? free : toEnd;
  // At most half the ring at a time, so that the writer has the other half to write meanwhile.
  const std::int64_t most = ringSize_ / 2 >= kBodyCapacity ? ringSize_ / 2 : ringSize_;
  if (room > receiveSize_) room = receiveSize_;
  if (room > most) room = most;
  return static_cast<std::int32_t>(room);
}

void ReplyBody::Collect(bool wait) {
  if (ringHanded_ == ringTail_ || writer_.Busy(wait)) return;
  // After a batch that did not all go, nothing more is written: the ring's bytes are let go.
  ringTail_ = ringHanded_ = writer_.failed() ? ringHead_ : ringHanded_;
}

bool ReplyBody::WriteFullBatches() {
  for (;;) {
    Collect(false);
    if (writer_.failed()) return false;
    if (ringHanded_ != ringTail_) return true;  // the next batches go when this write has ended
    std::int64_t n = ringHead_ / kBodyCapacity * kBodyCapacity - ringTail_;
    if (n <= 0) return true;
    const std::int64_t toEnd = ringSize_ - ringTail_ % ringSize_;
    if (n > toEnd) n = toEnd;
    ringHanded_ = ringTail_ + n;
    writer_.Start(*file_, Ring() + ringTail_ % ringSize_, static_cast<long>(n), kBodyCapacity);
  }
}

char* ReplyBody::ReceiveTarget() {
  direct_ = Direct();
  if (!direct_) return receive_.data();
  if (filled_ > 0 && ringHead_ == 0) {
    std::memcpy(Ring(), body_.data(), static_cast<std::size_t>(filled_));
    ringHead_ = filled_;
    filled_ = 0;
  }
  if (RingRoom() == 0) {
    // Every byte of the ring waits for the disk: the batch under way ends first, and the next
    // ones go to the writer before this receive.
    Collect(true);
    WriteFullBatches();
  }
  return Ring() + ringHead_ % ringSize_;
}

std::int32_t ReplyBody::ReceiveRoom() const {
  if (!Direct()) return receiveSize_;
  return RingRoom();
}

bool ReplyBody::WaitWrites() {
  Collect(true);
  return !writer_.failed();
}

bool ReplyBody::WritePending() {
  if (!WaitWrites()) return false;
  if (!file_ || !file_->handle) return true;
  while (ringTail_ < ringHead_) {
    std::int64_t n = ringHead_ - ringTail_;
    const std::int64_t toEnd = ringSize_ - ringTail_ % ringSize_;
    if (n > toEnd) n = toEnd;
    if (!WriteBatches(*file_, Ring() + ringTail_ % ringSize_, static_cast<long>(n), kBodyCapacity))
      return false;
    ringTail_ = ringHanded_ = ringTail_ + n;
  }
  if (filled_ < 1) return true;
  return WriteDownload(*file_, body_.data(), filled_);
}

// Body bytes into the body block, in pieces no larger than it; a full block goes to disk first.
ReplyBody::Step ReplyBody::Store(const char* data, std::size_t n) {
  while (n > 0) {
    const std::int32_t m = n > static_cast<std::size_t>(kBodyCapacity) ? kBodyCapacity : static_cast<std::int32_t>(n);
    if (static_cast<std::int64_t>(filled_) + m > kBodyCapacity) {
      if (!file_) return Step::kTooBig;
      if (!WritePending()) return Step::kDiskFull;
      filled_ = 0;
    }
    std::memcpy(body_.data() + filled_, data, static_cast<std::size_t>(m));
    filled_ += m;
    position_ += m;
    bytes_ += m;
    data += m;
    n -= static_cast<std::size_t>(m);
  }
  return Step::kMore;
}

ReplyBody::Step ReplyBody::Take(const char* data, std::size_t n) {
  return decoder_.Decode(data, n, bytes_, [this](const char* piece, std::size_t length) { return Store(piece, length); });
}

ReplyBody::Step ReplyBody::TakeReceived(std::size_t n) {
  if (!direct_) return Take(receive_.data(), n);
  // The bytes are where they belong already; only what the declared length allows counts.
  n = decoder_.Admit(n, bytes_);
  ringHead_ += static_cast<std::int64_t>(n);
  position_ += static_cast<std::int64_t>(n);
  bytes_ += static_cast<std::int64_t>(n);
  if (!WriteFullBatches()) return Step::kDiskFull;
  return decoder_.LengthReached(bytes_) ? Step::kComplete : Step::kMore;
}

bool ReplyBody::EndsShort(bool head) const { return decoder_.EndsShort(head, bytes_); }
