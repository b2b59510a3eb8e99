// Chunked transfer coding: hex size line (extensions ignored), the data, CR LF, and so on
// until the chunk of size 0. Bare LF line ends are taken as well.
#include "http/chunked.h"

#include "support/text.h"

namespace {
// Longer size lines than this cannot be a real chunk size.
constexpr int kMaxDigits = 15;
}  // namespace

std::size_t ChunkedDecoder::Next(const char* data, std::size_t n, const char** piece, std::size_t* pieceLength) {
  *piece = nullptr;
  *pieceLength = 0;
  std::size_t i = 0;
  while (i < n) {
    char c = data[i];
    switch (state_) {
      case kSize: {
        int v = text::HexDigitValue(c);
        if (v >= 0) {
          if (++digits_ > kMaxDigits) {
            state_ = kFailed;
            return i;
          }
          remaining_ = remaining_ * 16 + static_cast<std::uint64_t>(v);
          ++i;
          break;
        }
        if (digits_ == 0) {
          state_ = kFailed;
          return i;
        }
        state_ = kSizeRest;
        break;  // the same byte again, as the rest of the line
      }
      case kSizeRest:  // blanks or extensions up to the line end
        ++i;
        if (c == '\r') state_ = kSizeEnd;
        if (c == '\n') state_ = remaining_ ? kData : kDone;
        break;
      case kSizeEnd:
        if (c != '\n') {
          state_ = kFailed;
          return i;
        }
        ++i;
        state_ = remaining_ ? kData : kDone;
        break;
      case kData: {
        std::size_t take = n - i;
        if (take > remaining_) take = static_cast<std::size_t>(remaining_);
        *piece = data + i;
        *pieceLength = take;
        remaining_ -= take;
        if (remaining_ == 0) state_ = kDataEnd;
        return i + take;
      }
      case kDataEnd:
        ++i;
        if (c == '\r') {
          state_ = kDataEndLf;
        } else if (c == '\n') {
          state_ = kSize;
          digits_ = 0;
        } else {
          state_ = kFailed;
          return i - 1;
        }
        break;
      case kDataEndLf:
        if (c != '\n') {
          state_ = kFailed;
          return i;
        }
        ++i;
        state_ = kSize;
        digits_ = 0;
        break;
      case kDone:
      case kFailed:
        return i;
    }
    if (state_ == kDone) return i;
  }
  return i;
}
