// The system calls that tests may steer, all in one table. In the plugin every entry stays
// empty and each call goes to the system; a test fills an entry to make that call fail or
// answer its way (a write that comes up short, a name lookup that hangs, memory or a thread that
// cannot be had, a shell that refuses), and ClearFaults empties the table again. The entries
// are atomic: a worker that an earlier transfer left behind may still read one while a test
// changes it.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/base.h"

namespace plat {

struct NotifyIconRecord;  // platform/ui.h

struct FaultTable {
  // FileWrite (platform/files.h): answered here instead, for every file.
  std::atomic<long (*)(FileHandle f, const void* buf, long n)> fileWrite{nullptr};
  // LookupName (platform/net.h): answered here instead; the entry may block, as a slow
  // lookup does.
  std::atomic<bool (*)(const char* name, std::uint32_t* address)> nameLookup{nullptr};
  // AllocZero (platform/system.h) fails while this answers true for the size asked.
  std::atomic<bool (*)(std::size_t n)> allocFails{nullptr};
  // WorkerStart (platform/threads.h) makes no thread while this answers true.
  std::atomic<bool (*)()> workerStartFails{nullptr};
  // NotifyIcon (platform/ui.h): answered here instead of by the shell.
  std::atomic<bool (*)(std::uint32_t message, const NotifyIconRecord& record)> notifyIcon{nullptr};
  // PumpMessages (platform/ui.h) runs this first, as a message waiting in the queue would run.
  std::atomic<void (*)()> pump{nullptr};
  // OwnModulePath (platform/modules.h) answers this path; the text must outlive its use.
  std::atomic<const char*> ownModulePath{nullptr};
  // A ModuleList is taken as when the process's own loader records cannot be read (on Windows
  // from the process-status library then; natively the list has one source, nothing changes).
  std::atomic<bool> loaderRecordsUnreadable{false};
};

// The process's one table.
FaultTable& Faults();
// Every entry empty again: each call goes to the system.
void ClearFaults();

}  // namespace plat
