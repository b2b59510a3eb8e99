// The framing of a reply's body.
#include "http/body_decoder.h"

void BodyDecoder::Frame(bool chunked, std::int64_t length, std::int64_t partLimit) {
  chunked_ = chunked;
  length_ = length;
  partLimit_ = partLimit;
}

std::size_t BodyDecoder::Admit(std::size_t n, std::int64_t taken) const {
  if (length_ < 0) return n;
  const std::int64_t left = length_ - taken;
  // With length 10 and 8 taken, 5 bytes are cut to 2; a negative left would wrap to a huge size.
  return static_cast<std::int64_t>(n) > left ? static_cast<std::size_t>(left < 0 ? 0 : left) : n;
}

bool BodyDecoder::EndsShort(bool head, std::int64_t taken) const {
  if (chunked_) return !chunks_.Done();
  // With length -1 this is false for any byte count, so a body ended by the close is not short.
  return !head && taken < length_;
}
