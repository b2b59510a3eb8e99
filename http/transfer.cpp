// Placeholder until the transfer engine is built: nothing can be reached.
#include "http/transfer.h"

std::int32_t HttpTransfer(bool, bool, bool) { return kTransferCantConnect; }
std::string TransferResultText(std::int32_t) { return "Can't connect to server."; }
void TransferCleanup(bool, bool) {}
void RewriteForProxy() {}
