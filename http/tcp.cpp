// Placeholder until the connection layer is built: no socket library, no connections.
#include "http/tcp.h"

bool NetworkStartup() { return g.NetworkStarted = false; }
void NetworkShutdown() {}
ConnectionHandle OpenConnection(const char*, std::int32_t) { return 0; }
void SendText(ConnectionHandle, std::string_view) {}
bool PollConnection(ConnectionHandle) { return false; }
std::int32_t ReceiveBlock(ConnectionHandle, char*, std::int32_t) { return -1; }
void ShutdownConnection(ConnectionHandle) {}
void CloseConnection(ConnectionHandle) {}
