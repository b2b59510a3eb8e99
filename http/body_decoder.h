// The decode stage of a reply's body: which of the bytes that come behind the head are the
// body, by the body's framing (its declared length, chunks, or the close of the connection).
// It hands the body's pieces to the next stage (the sink: the body block or the download file's
// batches) and says how the framing stands; it stores nothing itself.
#pragma once
#include <cstddef>
#include <cstdint>

#include "http/chunked.h"

// How a body stands after a step of its stages.
enum class BodyStep {
  kMore,       // the body goes on
  kComplete,   // the body is complete: its length or its last chunk has come
  kTooBig,     // a page larger than the body block
  kDiskFull,   // a batch did not all go to the download file
  kBadChunks,  // the chunked framing is broken; nothing after it can be read
  kPastRange,  // a chunk of a part declares more bytes than are left of its range
};

class BodyDecoder {
 public:
  // The framing: chunked, or the length of the body (-1 = up to the close), and the most bytes
  // a chunked part may bring (-1 = no limit).
  void Frame(bool chunked, std::int64_t length, std::int64_t partLimit);

  // The body's pieces among n bytes at data, each handed to sink(piece, pieceLength), which
  // answers kMore to go on or the step that ends the body. taken is the body bytes the sink
  // holds so far (a part's range is checked against it); the answer is the body's step.
  template <class Sink>
  BodyStep Decode(const char* data, std::size_t n, const std::int64_t& taken, Sink&& sink);
  // Of n bytes of a plain body received in place, those that belong to it (a declared length
  // cuts what comes behind it).
  std::size_t Admit(std::size_t n, std::int64_t taken) const;
  // The plain body's declared length has come.
  bool LengthReached(std::int64_t taken) const { return length_ >= 0 && taken >= length_; }
  // At the close of the connection: the body is short of what its framing promised.
  bool EndsShort(bool head, std::int64_t taken) const;

  bool chunked() const { return chunked_; }
  std::int64_t length() const { return length_; }

 private:
  bool chunked_ = false;
  std::int64_t length_ = -1;
  std::int64_t partLimit_ = -1;
  ChunkedDecoder chunks_;
};

template <class Sink>
BodyStep BodyDecoder::Decode(const char* data, std::size_t n, const std::int64_t& taken, Sink&& sink) {
  if (chunked_) {
    while (n > 0 && !chunks_.Done()) {
      const char* piece;
      std::size_t pieceLength;
      const std::size_t used = chunks_.Next(data, n, &piece, &pieceLength);
      if (chunks_.Failed()) return BodyStep::kBadChunks;
      // A part is refused by the size of the chunk it declares, before any of that chunk's data
      // is stored: the sizes of the chunks so far must all fit into its range.
      if (partLimit_ >= 0 &&
          static_cast<std::uint64_t>(taken) + pieceLength + chunks_.DataAhead() > static_cast<std::uint64_t>(partLimit_))
        return BodyStep::kPastRange;
      if (pieceLength) {
        const BodyStep step = sink(piece, pieceLength);
        if (step != BodyStep::kMore) return step;
      }
      data += used;
      n -= used;
    }
    return chunks_.Done() ? BodyStep::kComplete : BodyStep::kMore;
  }
  const BodyStep step = sink(data, Admit(n, taken));
  if (step != BodyStep::kMore) return step;
  return LengthReached(taken) ? BodyStep::kComplete : BodyStep::kMore;
}
