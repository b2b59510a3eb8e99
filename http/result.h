// What a transfer came to: the result codes that the engine and its stages (the reply's body,
// the download's file) answer with, and the caller reads from a TransferReply.
#pragma once
#include <cstdint>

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
