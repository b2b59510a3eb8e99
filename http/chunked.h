// Decoder of a chunked reply body that arrives in blocks of any size.
#pragma once
#include <cstddef>
#include <cstdint>

class ChunkedDecoder {
 public:
  // Takes bytes from data (at most n) until it has a piece of chunk data or needs more input.
  // Returns how many bytes it used; *piece and *pieceLength then name the chunk data among
  // them (length 0 when the bytes used were framing only). Call again with the rest.
  std::size_t Next(const char* data, std::size_t n, const char** piece, std::size_t* pieceLength);
  // The last chunk (size 0) has been read: the body is complete; trailer lines are not needed.
  bool Done() const { return state_ == kDone; }
  // The framing is not a chunked body; nothing after it can be decoded.
  bool Failed() const { return state_ == kFailed; }
  // The data bytes of the current chunk that have not been handed out yet: its whole size once
  // its size line is read, 0 between chunks.
  std::uint64_t DataAhead() const { return state_ == kData ? remaining_ : 0; }

 private:
  enum State { kSize, kSizeRest, kSizeEnd, kData, kDataEnd, kDataEndLf, kDone, kFailed };
  State state_ = kSize;
  std::uint64_t remaining_ = 0;
  int digits_ = 0;
};
