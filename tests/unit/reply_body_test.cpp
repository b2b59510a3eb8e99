// The body of a reply on its own, without a connection or a host: framing by length, by chunks
// and by the close, the page limit, and a download's batches with its direct receives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "http/reply_body.h"
#include "http/transfer.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/system.h"
#include "platform/threads.h"
#include "platform/testing.h"
#include "tests/support/scratch_dir.h"

namespace {

using Step = ReplyBody::Step;

// A body of n bytes that differs at every position in a short cycle, zero bytes included.
std::string Bytes(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return s;
}

// Receives the wire in the given pieces the way the engine does: each piece into the place the
// body names, as much of it as fits there; the step of the last piece taken.
Step Feed(ReplyBody& body, const std::string& wire, std::size_t piece) {
  Step step = Step::kMore;
  std::size_t at = 0;
  while (at < wire.size() && step == Step::kMore) {
    const std::size_t n = std::min<std::size_t>({piece, wire.size() - at, static_cast<std::size_t>(body.ReceiveRoom())});
    std::memcpy(body.ReceiveTarget(), wire.data() + at, n);
    step = body.TakeReceived(n);
    at += n;
  }
  return step;
}

std::string Page(ReplyBody& body) {
  Block block = body.TakeBlock();
  return std::string(block.data(), static_cast<std::size_t>(body.filled()));
}

TEST(ReplyBody, PagesByTheirFraming) {
  const std::string chunks = "5\r\nhello\r\n6;x=1\r\n world\r\n0\r\n\r\n";
  struct Case {
    const char* name;
    bool chunked;
    std::int64_t length;
    std::int64_t partLimit;
    std::string wire;
    std::size_t piece;
    Step step;
    std::string page;
  } cases[] = {
      {"a length: bytes past it are no body", false, 5, -1, "helloEXTRA", 3, Step::kComplete, "hello"},
      {"a length of 0 in a receive of bytes", false, 0, -1, "x", 1, Step::kComplete, ""},
      {"up to the close", false, -1, -1, Bytes(3000), 700, Step::kMore, Bytes(3000)},
      {"chunked, byte by byte", true, -1, -1, chunks, 1, Step::kComplete, "hello world"},
      {"chunked, bytes after the last chunk left", true, -1, -1, chunks + "JUNK", 4096, Step::kComplete,
       "hello world"},
      {"chunked, a size that is no number", true, -1, -1, "5\r\nhello\r\nzz\r\n", 4096, Step::kBadChunks, "hello"},
      {"chunked part within its range", true, -1, 11, chunks, 7, Step::kComplete, "hello world"},
      {"chunked part past its range", true, -1, 10, chunks, 4096, Step::kPastRange, "hello"},
      // A chunk that cannot fit is refused by its size line: none of its data is stored.
      {"a chunk size past the range, data behind it", true, -1, 10, "5\r\nhello\r\n80000000\r\n12345", 4096,
       Step::kPastRange, "hello"},
      {"a chunk size past the range, the block ends with its line", true, -1, 10,
       "5\r\nhello\r\nFFFFFFFFFFFFFFF\r\n", 4096, Step::kPastRange, "hello"},
      {"the first chunk already past the range", true, -1, 10, "b\r\nhello", 3, Step::kPastRange, ""},
      {"chunks that end exactly with the range", true, -1, 5, "2\r\nhe\r\n3\r\nllo\r\n0\r\n\r\n", 4,
       Step::kComplete, "hello"},
      {"exactly the body block", false, -1, -1, Bytes(kBodyCapacity), 16384, Step::kMore, Bytes(kBodyCapacity)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplyBody body;
    ASSERT_TRUE(body.Allocate(4096));
    body.Frame(c.chunked, c.length, c.partLimit, nullptr, 0);
    EXPECT_EQ(Feed(body, c.wire, c.piece), c.step);
    EXPECT_EQ(body.bytes(), static_cast<std::int64_t>(c.page.size()));
    EXPECT_EQ(Page(body), c.page);
  }
  EXPECT_EQ(Block::Alive(), 0);
}

TEST(ReplyBody, PageOneByteLargerThanTheBodyBlock) {
  ReplyBody body;
  ASSERT_TRUE(body.Allocate(16384));
  body.Frame(false, -1, -1, nullptr, 0);
  EXPECT_EQ(Feed(body, Bytes(kBodyCapacity), 16384), Step::kMore);
  EXPECT_EQ(body.Take("x", 1), Step::kTooBig);
}

TEST(ReplyBody, ShortAtTheClose) {
  struct Case {
    bool chunked;
    std::int64_t length;
    std::string wire;
    bool head;
    bool shortBody;
  } cases[] = {
      {false, 10, "12345", false, true},   {false, 10, "1234567890", false, false},
      {false, -1, "12345", false, false},  {false, 10, "", true, false},  // a HEAD reply has no body
      {true, -1, "5\r\nhello\r\n", false, true},
  };
  for (const Case& c : cases) {
    ReplyBody body;
    ASSERT_TRUE(body.Allocate(4096));
    body.Frame(c.chunked, c.length, -1, nullptr, 0);
    Feed(body, c.wire, 4096);
    EXPECT_EQ(body.EndsShort(c.head), c.shortBody) << c.wire;
  }
}

class DownloadBody : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = scratch::FreshDir("reply_body") + "f.bin";
    file_.handle = plat::FileCreate(path_);
    ASSERT_NE(file_.handle, 0);
  }
  void TearDown() override {
    plat::Faults().fileWrite.store(nullptr);
    // The handle is this test's, not one that OpenDownloadFile counted.
    plat::FileClose(file_.handle);
    file_.handle = 0;
  }
  std::string OnDisk() {
    std::string out;
    plat::ReadWholeFile(path_, out);
    return out;
  }
  std::string path_;
  DownloadFile file_;
};

// The sizes of the writes to the download file, in their order; each write takes a moment.
std::vector<long> g_writeSizes;
long SlowRecordedWrite(plat::FileHandle f, const void* buf, long n) {
  g_writeSizes.push_back(n);
  plat::SleepMs(1);
  plat::Faults().fileWrite.store(nullptr);
  const long put = plat::FileWrite(f, buf, n);
  plat::Faults().fileWrite.store(&SlowRecordedWrite);
  return put;
}

TEST_F(DownloadBody, BatchesOfTheBodyBlock) {
  const std::string data = Bytes(3 * kBodyCapacity + 12345);
  struct Case {
    const char* name;
    std::int32_t receiveSize;  // the size of a download's receive: straight into the body block
    std::size_t piece;
    std::string wire;
    std::int64_t length;
    Step step;
  } cases[] = {
      {"straight into the body block, by length", kBodyCapacity, 100000, data + "EXTRA",
       static_cast<std::int64_t>(data.size()), Step::kComplete},
      {"straight into the body block, up to the close", kBodyCapacity, 65536, data, -1, Step::kMore},
      {"through the receive buffer", 16384, 16384, data, static_cast<std::int64_t>(data.size()), Step::kComplete},
      // A receive of several batches: pieces that end inside a batch leave a rest that moves
      // to the buffer's start when the room behind it runs short.
      {"receives of four batches, odd pieces", 4 * kBodyCapacity, 300007, data + "EXTRA",
       static_cast<std::int64_t>(data.size()), Step::kComplete},
      {"receives of four batches, small pieces, up to the close", 4 * kBodyCapacity, 70001, data, -1, Step::kMore},
      {"receives of four batches, whole receives", 4 * kBodyCapacity, 4 * kBodyCapacity, data, -1, Step::kMore},
  };
  // Each case once with the batches written on the receiving thread, and once on a writer
  // thread whose every write takes a while, so that the receives fill the ring and wait for it.
  plat::Worker* writer = plat::WorkerStart();
  ASSERT_NE(writer, nullptr);
  for (bool withWriter : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(withWriter ? "on the writer" : "on the receiving thread");
      ASSERT_TRUE(plat::FileSeek(file_.handle, 0) && plat::FileTruncateHere(file_.handle));
      file_.writeAt = 0;
      g_writeSizes.clear();
      plat::Faults().fileWrite.store(&SlowRecordedWrite);
      ReplyBody body;
      ASSERT_TRUE(body.Allocate(c.receiveSize));
      if (withWriter) {
        ASSERT_TRUE(body.UseWriter(writer));
      }
      body.Frame(false, c.length, -1, &file_, 0);
      // Received straight into place, the first bytes come with the header as its block brings
      // them; the batches still fall on whole multiples of the body block.
      const std::size_t withHeader = c.receiveSize >= kBodyCapacity ? 777 : 0;
      EXPECT_EQ(body.Take(c.wire.data(), withHeader), Step::kMore);
      EXPECT_EQ(Feed(body, c.wire.substr(withHeader), c.piece), c.step);
      // Only whole batches went out while the body came; the rest goes when it ends.
      EXPECT_TRUE(body.WaitWrites());
      EXPECT_EQ(OnDisk().size() % kBodyCapacity, 0u);
      EXPECT_TRUE(body.WritePending());
      plat::Faults().fileWrite.store(nullptr);
      EXPECT_EQ(OnDisk(), data);
      EXPECT_EQ(body.bytes(), static_cast<std::int64_t>(data.size()));
      // Every write but the last is one whole batch.
      ASSERT_FALSE(g_writeSizes.empty());
      for (std::size_t i = 0; i + 1 < g_writeSizes.size(); ++i) EXPECT_EQ(g_writeSizes[i], kBodyCapacity) << i;
      EXPECT_EQ(g_writeSizes.back(), static_cast<long>(data.size() % kBodyCapacity));
    }
  }
  plat::WorkerStop(writer);
}

TEST_F(DownloadBody, ResumedPositionAndAFullDisk) {
  ReplyBody body;
  ASSERT_TRUE(body.Allocate(kBodyCapacity));
  body.Frame(false, -1, -1, &file_, 500);
  EXPECT_EQ(Feed(body, Bytes(1000), 1000), Step::kMore);
  EXPECT_EQ(body.position(), 1500);
  EXPECT_EQ(body.bytes(), 1000);
  // From now on a write gets half of its bytes out.
  plat::Faults().fileWrite.store([](plat::FileHandle f, const void* buf, long n) {
    plat::Faults().fileWrite.store(nullptr);
    const long put = plat::FileWrite(f, buf, n / 2);
    return put;
  });
  EXPECT_EQ(Feed(body, Bytes(2 * kBodyCapacity), 65536), Step::kDiskFull);
}

// From the write with this number on (counting from 1), only half of each write gets out.
int g_writeCount = 0;
int g_shortFrom = 0;
long HalfWritesFrom(plat::FileHandle f, const void* buf, long n) {
  if (++g_writeCount >= g_shortFrom) n /= 2;
  plat::Faults().fileWrite.store(nullptr);
  const long put = plat::FileWrite(f, buf, n);
  plat::Faults().fileWrite.store(&HalfWritesFrom);
  return put;
}

// A batch that does not all go to disk on the writer ends the writing there: the file holds the
// body's first bytes up to that point and nothing after them, and the body reports it.
TEST_F(DownloadBody, AShortWriteOnTheWriterIsTheLast) {
  const std::string data = Bytes(6 * kBodyCapacity + 999);
  plat::Worker* writer = plat::WorkerStart();
  ASSERT_NE(writer, nullptr);
  for (int shortFrom : {1, 2, 5}) {
    SCOPED_TRACE(shortFrom);
    ASSERT_TRUE(plat::FileSeek(file_.handle, 0) && plat::FileTruncateHere(file_.handle));
    file_.writeAt = 0;
    g_writeCount = 0;
    g_shortFrom = shortFrom;
    ReplyBody body;
    ASSERT_TRUE(body.Allocate(4 * kBodyCapacity));
    ASSERT_TRUE(body.UseWriter(writer));
    body.Frame(false, static_cast<std::int64_t>(data.size()), -1, &file_, 0);
    plat::Faults().fileWrite.store(&HalfWritesFrom);
    const Step step = Feed(body, data, 300007);
    // Known by the step of the receive after it, or at the end, when the batches handed are
    // waited for and the rest is written (as the engine ends a download).
    EXPECT_TRUE(step == Step::kDiskFull || step == Step::kComplete) << static_cast<int>(step);
    EXPECT_FALSE(body.WaitWrites() && body.WritePending());
    plat::Faults().fileWrite.store(nullptr);
    EXPECT_EQ(g_writeCount, shortFrom);
    const std::size_t kept = static_cast<std::size_t>(shortFrom - 1) * kBodyCapacity + kBodyCapacity / 2;
    EXPECT_EQ(OnDisk(), data.substr(0, kept));
  }
  plat::WorkerStop(writer);
}

}  // namespace
