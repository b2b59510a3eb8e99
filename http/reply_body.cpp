// The body of one reply: its stages after the receive, the decoder's pieces into the body block
// or the ring of the download file's batches.
#include "http/reply_body.h"

#include <algorithm>
#include <cstring>


bool ReplyBody::Allocate(std::int32_t receiveSize) {
  receiveSize_ = receiveSize;
  // A download's receives (a batch or more each) go into a ring of four receives' worth of
  // whole batches: the writer takes half of it at a time while the receives fill the other half,
  // so that a hand-over (under Wine a round trip to its server or two) comes every other receive
  // or less often.
  ringSize_ = 0;
  if (receiveSize >= kBodyCapacity) {
    const std::int32_t batches = receiveSize / kBodyCapacity;
    ringSize_ = (batches <= (1 << 8) ? 4 * batches : batches) * kBodyCapacity;
  }
  const std::int32_t bytes = ringSize_ > receiveSize ? ringSize_ : receiveSize;
  if (bytes > 0) receive_ = Block::Zeroed(static_cast<std::size_t>(bytes));
  if (receive_) body_ = Block::Zeroed(kBodyCapacity);
  if (receive_ && body_) return true;
  receive_.Release();
  body_.Release();
  return false;
}

void ReplyBody::Frame(bool chunked, std::int64_t length, std::int64_t partLimit, DownloadFile* file,
                      std::int64_t position) {
  framed_ = true;
  decoder_.Frame(chunked, length, partLimit);
  file_ = file;
  position_ = position;
}

// A download's plain body is received straight into the ring, behind what is still to be
// written, so that its bytes are never copied: every full batch goes to disk from there, on the
// writer's thread while the next receives fill the ring's other part. The body bytes that came
// with the header wait in the body block and move over once. Pages, chunked bodies and header
// blocks come through the receive buffer into the body block.
bool ReplyBody::Direct() const { return file_ && framed_ && !decoder_.chunked() && receiveSize_ >= kBodyCapacity; }

std::int32_t ReplyBody::RingRoom() const {
  const std::int64_t free = ringSize_ - (ringHead_ - ringTail_);
  const std::int64_t toEnd = ringSize_ - ringHead_ % ringSize_;
  std::int64_t room = free < toEnd ? free : toEnd;
  if (room > receiveSize_) room = receiveSize_;
  return static_cast<std::int32_t>(room);
}

void ReplyBody::Collect(bool wait) {
  if (ringHanded_ == ringTail_ || writer_.Busy(wait)) return;
  // After a batch that did not all go, nothing more is written: the ring's bytes are let go.
  ringTail_ = ringHanded_ = writer_.failed() ? ringHead_ : ringHanded_;
}

bool ReplyBody::WriteFullBatches(bool any) {
  for (;;) {
    Collect(false);
    if (writer_.failed()) return false;
    if (ringHanded_ != ringTail_) return true;  // the next batches go when this write has ended
    std::int64_t n = ringHead_ / kBodyCapacity * kBodyCapacity - ringTail_;
    if (n <= 0) return true;
    // A writer on a thread of its own gets half the ring at a time, or what there is when the
    // ring is full; written here, each batch goes as soon as it is full.
    if (writer_.threaded() && !any && n < ringSize_ / 2) return true;
    const std::int64_t toEnd = ringSize_ - ringTail_ % ringSize_;
    if (n > toEnd) n = toEnd;
    ringHanded_ = ringTail_ + n;
    writer_.Start(*file_, receive_.data() + ringTail_ % ringSize_, static_cast<long>(n), kBodyCapacity);
  }
}

char* ReplyBody::ReceiveTarget() {
  direct_ = Direct();
  if (!direct_) return receive_.data();
  if (filled_ > 0 && ringHead_ == 0) {
    std::memcpy(receive_.data(), body_.data(), static_cast<std::size_t>(filled_));
    ringHead_ = filled_;
    filled_ = 0;
  }
  if (RingRoom() == 0) {
    // Every byte of the ring waits for the disk: the batch under way ends first, and the next
    // ones go to the writer before this receive.
    Collect(true);
    WriteFullBatches(true);
  }
  return receive_.data() + ringHead_ % ringSize_;
}

std::int32_t ReplyBody::ReceiveRoom() const {
  if (!Direct()) return receiveSize_;
  if (filled_ > 0 && ringHead_ == 0) return receiveSize_ < ringSize_ - filled_ ? receiveSize_ : ringSize_ - filled_;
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
    if (!WriteBatches(*file_, receive_.data() + ringTail_ % ringSize_, static_cast<long>(n), kBodyCapacity))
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
  if (!WriteFullBatches(false)) return Step::kDiskFull;
  return decoder_.LengthReached(bytes_) ? Step::kComplete : Step::kMore;
}

bool ReplyBody::EndsShort(bool head) const { return decoder_.EndsShort(head, bytes_); }
