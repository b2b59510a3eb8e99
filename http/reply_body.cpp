// The body of one reply: framing, the body block and the download file's batches.
#include "http/reply_body.h"

#include <cstring>

#include "http/transfer.h"

bool ReplyBody::Allocate(std::int32_t receiveSize) {
  receiveSize_ = receiveSize;
  if (receiveSize > 0) receive_ = Block::Zeroed(static_cast<std::size_t>(receiveSize));
  if (receive_) body_ = Block::Zeroed(kBodyCapacity);
  if (receive_ && body_) return true;
  receive_.Release();
  body_.Release();
  return false;
}

void ReplyBody::Frame(bool chunked, std::int64_t length, std::int64_t partLimit, DownloadFile* file,
                      std::int64_t position) {
  framed_ = true;
  chunked_ = chunked;
  length_ = length;
  partLimit_ = partLimit;
  file_ = file;
  position_ = position;
}

// A download's plain body goes straight into the body block, at its end, so that its bytes are
// never copied; only when the block is full does a receive go to the receive buffer, which
// then takes the place of the body block once the full one has gone to disk, as a copy into
// the emptied block would. Pages, chunked bodies and header blocks come through the receive
// buffer.
bool ReplyBody::Direct() const { return file_ && framed_ && !chunked_ && receiveSize_ == kBodyCapacity; }

char* ReplyBody::ReceiveTarget() {
  direct_ = Direct();
  return direct_ && filled_ < kBodyCapacity ? body_.data() + filled_ : receive_.data();
}

std::int32_t ReplyBody::ReceiveRoom() const {
  return Direct() && filled_ < kBodyCapacity ? kBodyCapacity - filled_ : receiveSize_;
}

bool ReplyBody::WritePending() {
  if (!file_ || !file_->handle || filled_ < 1) return true;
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
  if (chunked_) {
    while (n > 0 && !chunks_.Done()) {
      const char* piece;
      std::size_t pieceLength;
      const std::size_t used = chunks_.Next(data, n, &piece, &pieceLength);
      if (chunks_.Failed()) return Step::kBadChunks;
      if (pieceLength) {
        if (partLimit_ >= 0 && bytes_ + static_cast<std::int64_t>(pieceLength) > partLimit_) return Step::kPastRange;
        const Step step = Store(piece, pieceLength);
        if (step != Step::kMore) return step;
      }
      data += used;
      n -= used;
    }
    return chunks_.Done() ? Step::kComplete : Step::kMore;
  }
  if (length_ >= 0) {
    const std::int64_t left = length_ - bytes_;
    if (static_cast<std::int64_t>(n) > left) n = static_cast<std::size_t>(left < 0 ? 0 : left);
  }
  const Step step = Store(data, n);
  if (step != Step::kMore) return step;
  return length_ >= 0 && bytes_ >= length_ ? Step::kComplete : Step::kMore;
}

ReplyBody::Step ReplyBody::TakeReceived(std::size_t n) {
  if (!direct_) return Take(receive_.data(), n);
  // The bytes are where they belong already; only what the declared length allows counts.
  if (length_ >= 0) {
    const std::int64_t left = length_ - bytes_;
    if (static_cast<std::int64_t>(n) > left) n = static_cast<std::size_t>(left < 0 ? 0 : left);
  }
  if (filled_ == kBodyCapacity && n > 0) {
    // The body block was full, so they came into the receive buffer: the full block goes to
    // disk, and the receive buffer becomes the body block.
    if (!WritePending()) return Step::kDiskFull;
    std::swap(body_, receive_);
    filled_ = 0;
  }
  filled_ += static_cast<std::int32_t>(n);
  position_ += static_cast<std::int64_t>(n);
  bytes_ += static_cast<std::int64_t>(n);
  return length_ >= 0 && bytes_ >= length_ ? Step::kComplete : Step::kMore;
}

bool ReplyBody::EndsShort(bool head) const {
  if (chunked_) return !chunks_.Done();
  return !head && bytes_ < length_;
}
