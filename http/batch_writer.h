// Writes a download's batches on a worker thread while the receiving thread goes on receiving.
//
// One write is under way at a time, and the next starts only after the last has ended and went
// out whole, so the batches reach the file in the order handed and the file is always the body's
// first bytes: after a write that came up short nothing more is written. Without a worker (none
// given, or the one given has ended on its own after its idle time) each write runs on the
// calling thread instead.
//
// Only one thread uses it at a time: first the receiving one, then, once that is done, the
// thread that closes the transfer. The bytes handed stay untouched until the write is over.
#pragma once

#include "http/download_file.h"
#include "platform/threads.h"

// n bytes at data to the file's end in writes of at most batch bytes; false at the first that
// did not all go (nothing is written after it).
bool WriteBatches(DownloadFile& file, const char* data, long n, long batch);

class BatchWriter {
 public:
  BatchWriter() = default;
  ~BatchWriter() { Wait(); }
  // A write under way is waited for before its state moves.
  BatchWriter(BatchWriter&& other) noexcept;
  BatchWriter& operator=(BatchWriter&& other) noexcept;
  BatchWriter(const BatchWriter&) = delete;
  BatchWriter& operator=(const BatchWriter&) = delete;

  // Takes an idle worker for the writes; false when it has ended on its own after its idle
  // time (it then only needs stopping), and then the writes run on the calling thread.
  bool Attach(plat::Worker* worker);

  // Starts writing n bytes at data at the file's end, in writes of at most batch bytes each;
  // the bytes must stay as they are until the write has ended. Nothing is started after a
  // failure, and a write that comes up short is the last.
  void Start(DownloadFile& file, const char* data, long n, long batch);
  // Whether a write is under way; with wait, waits for it to end first. After this answers false
  // every write started has ended and failed() tells whether one came up short.
  bool Busy(bool wait);
  void Wait() { Busy(true); }
  bool failed() const { return failed_; }

 private:
  static void Run(void* arg);
  static void Claim(void*) {}

  plat::Worker* worker_ = nullptr;
  bool running_ = false;
  bool failed_ = false;
  // The write under way: what the worker reads, and what it answers.
  DownloadFile* file_ = nullptr;
  const char* data_ = nullptr;
  long length_ = 0;
  long batch_ = 0;
  bool ok_ = true;
};
