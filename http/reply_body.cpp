// The body of one reply: framing, the body block and the download file's batches.
#include "http/reply_body.h"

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

void ReplyBody::Frame(bool chunked, std::int64_t length, std::int64_t partLimit, DownloadFile* file,
                      std::int64_t position) {
  framed_ = true;
  chunked_ = chunked;
  length_ = length;
  partLimit_ = partLimit;
  file_ = file;
  position_ = position;
}

// A download's plain body is received straight into the receive buffer, behind what is still
// to be written, so that its bytes are never copied: every full batch goes to disk from there,
// and the short rest moves to the buffer's start only when too little room is left behind it.
// The body bytes that came with the header wait in the body block and move over once. Pages,
// chunked bodies and header blocks come through the receive buffer into the body block.
bool ReplyBody::Direct() const { return file_ && framed_ && !chunked_ && receiveSize_ >= kBodyCapacity; }

char* ReplyBody::ReceiveTarget() {
  direct_ = Direct();
  if (!direct_) return receive_.data();
  if (filled_ > 0 && pendEnd_ == 0) {
    std::memcpy(receive_.data(), body_.data(), static_cast<std::size_t>(filled_));
    pendEnd_ = filled_;
    filled_ = 0;
  }
  return receive_.data() + pendEnd_;
}

std::int32_t ReplyBody::ReceiveRoom() const {
  if (!Direct()) return receiveSize_;
  return receiveSize_ - (filled_ > 0 && pendEnd_ == 0 ? filled_ : pendEnd_);
}

bool ReplyBody::WritePending() {
  if (!file_ || !file_->handle) return true;
  if (pendEnd_ > pendStart_) {
    if (!WriteDownload(*file_, receive_.data() + pendStart_, pendEnd_ - pendStart_)) return false;
    pendStart_ = pendEnd_ = 0;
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
  if (chunked_) {
    while (n > 0 && !chunks_.Done()) {
      const char* piece;
      std::size_t pieceLength;
      const std::size_t used = chunks_.Next(data, n, &piece, &pieceLength);
      if (chunks_.Failed()) return Step::kBadChunks;
      // A part is refused by the size of the chunk it declares, before any of that chunk's data
      // is stored: the sizes of the chunks so far must all fit into its range.
      if (partLimit_ >= 0 &&
          static_cast<std::uint64_t>(bytes_) + pieceLength + chunks_.DataAhead() > static_cast<std::uint64_t>(partLimit_))
        return Step::kPastRange;
      if (pieceLength) {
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
  pendEnd_ += static_cast<std::int32_t>(n);
  position_ += static_cast<std::int64_t>(n);
  bytes_ += static_cast<std::int64_t>(n);
  while (pendEnd_ - pendStart_ >= kBodyCapacity) {
    if (!WriteDownload(*file_, receive_.data() + pendStart_, kBodyCapacity)) return Step::kDiskFull;
    pendStart_ += kBodyCapacity;
  }
  if (pendStart_ == pendEnd_) {
    pendStart_ = pendEnd_ = 0;
  } else if (receiveSize_ - pendEnd_ < kBodyCapacity && pendStart_ > 0) {
    std::memmove(receive_.data(), receive_.data() + pendStart_, static_cast<std::size_t>(pendEnd_ - pendStart_));
    pendEnd_ -= pendStart_;
    pendStart_ = 0;
  }
  return length_ >= 0 && bytes_ >= length_ ? Step::kComplete : Step::kMore;
}

bool ReplyBody::EndsShort(bool head) const {
  if (chunked_) return !chunks_.Done();
  return !head && bytes_ < length_;
}
