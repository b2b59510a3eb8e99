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

// Sends RequestText to ServerHost:ServerPort (or the proxy) and takes the reply.
std::int32_t HttpTransfer(bool connect, bool closeAtEnd, bool toFile);
std::string TransferResultText(std::int32_t result);
void TransferCleanup(bool closeConnection, bool releaseBody);
void RewriteForProxy();
