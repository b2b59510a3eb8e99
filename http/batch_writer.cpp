// A download's batch writes on a worker thread, one at a time and in order.
#include "http/batch_writer.h"

#include <utility>

bool WriteBatches(DownloadFile& file, const char* data, long n, long batch) {
  for (long at = 0; at < n; at += batch)
    if (!WriteDownload(file, data + at, n - at < batch ? n - at : batch)) return false;
  return true;
}

BatchWriter::BatchWriter(BatchWriter&& other) noexcept { *this = std::move(other); }

BatchWriter& BatchWriter::operator=(BatchWriter&& other) noexcept {
  if (this == &other) return *this;
  // With no write under way on either side, only the worker and the failure carry over.
  Wait();
  other.Wait();
  worker_ = other.worker_;
  running_ = false;
  failed_ = other.failed_;
  file_ = nullptr;
  data_ = nullptr;
  length_ = 0;
  batch_ = 0;
  ok_ = true;
  other.worker_ = nullptr;
  other.failed_ = false;
  return *this;
}

bool BatchWriter::Attach(plat::Worker* worker) {
  Wait();
  worker_ = nullptr;
  // An empty task tells whether the worker is still there without waiting for it here: the
  // first write waits for its end.
  if (!worker || !plat::WorkerRun(worker, &Claim, nullptr)) return false;
  worker_ = worker;
  ok_ = true;
  running_ = true;
  return true;
}

void BatchWriter::Run(void* arg) {
  BatchWriter* w = static_cast<BatchWriter*>(arg);
  w->ok_ = WriteBatches(*w->file_, w->data_, w->length_, w->batch_);
}

void BatchWriter::Start(DownloadFile& file, const char* data, long n, long batch) {
  Wait();
  if (failed_ || n < 1) return;
  file_ = &file;
  data_ = data;
  length_ = n;
  batch_ = batch;
  ok_ = true;
  if (worker_ && plat::WorkerRun(worker_, &Run, this)) {
    running_ = true;
    return;
  }
  // No thread to hand it to (none, or it has ended after its idle time): this one writes, now
  // and for the rest of the transfer.
  worker_ = nullptr;
  Run(this);
  failed_ = !ok_;
}

bool BatchWriter::Busy(bool wait) {
  if (!running_) return false;
  if (!plat::WorkerWaitDone(worker_, wait ? -1 : 0)) return true;
  running_ = false;
  failed_ = failed_ || !ok_;
  return false;
}
