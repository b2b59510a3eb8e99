// The HTTP transfer engine: one request and its reply on a fresh connection, into memory or a file.
#pragma once
#include <cstdint>
#include <string>

// Result codes of HttpTransfer.
enum TransferResultCode : std::int32_t {
  kTransferFinished = 0,
  kTransferCantConnect = 1,
  kTransferTimeout = 2,
  kTransferDisconnected = 3,
  kTransferOutOfMemory = 4,
  kTransferPageTooBig = 5,
  kTransferAborted = 6,
  kTransferBadStatus = 7,
  kTransferFileError = 8,
  kTransferIncomplete = 9,
};

// Where the reply's body goes: into ResponseBody, or into the file SaveFolder + SaveFileName.
enum class TransferInto { kMemory, kFile };
// The connection of a transfer. The plugin always opens a fresh one and closes it at the end;
// a connection kept open serves one more request on it (the engine's tests use that).
enum class ConnectionUse { kFreshClosed, kFreshKept, kReusedClosed, kReusedKept };

// Sends RequestText to ServerHost:ServerPort (or the proxy) and takes the reply.
std::int32_t HttpTransfer(TransferInto into, ConnectionUse use = ConnectionUse::kFreshClosed);
std::string TransferResultText(std::int32_t result);
// The engine keeps its idle worker thread between transfers; this ends it (waiting for its
// thread). For the host's end of the plugin.
void EndTransferWorker();
// The same from the library's unload, where the platform may forbid waiting for a thread.
void EndTransferWorkerAtUnload();
void RewriteForProxy();
