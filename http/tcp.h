// Client TCP connections over the platform's sockets (WinSock 1.1 on Windows).
// Nothing here writes to the log: callers learn of a failure from the return value.
#pragma once
#include <cstdint>
#include <string_view>

// An open client TCP connection; 0 = none.
using ConnectionHandle = std::uintptr_t;

// Starts the socket library (version 1.1); keeps the outcome in NetworkStarted.
bool NetworkStartup();
// Once at unload: cleans the socket library up when the latest start-up succeeded.
void NetworkShutdown();
// Host name or dotted IPv4 address; 0 on any failure, with no socket left open.
ConnectionHandle OpenConnection(const char* host, std::int32_t port);
// One blocking send of all bytes of the text; failures are not reported.
void SendText(ConnectionHandle c, std::string_view text);
// True when received bytes are waiting (or when the query itself failed).
bool PollConnection(ConnectionHandle c);
// One blocking receive: bytes (> 0), 0 when the peer closed, -1 on error.
std::int32_t ReceiveBlock(ConnectionHandle c, char* buffer, std::int32_t size);
// Both directions; a receive blocked on another thread returns where the platform wakes it.
void ShutdownConnection(ConnectionHandle c);
// After ShutdownConnection, for a receive that is still blocked on another thread: ends it,
// by closing the socket under it where a shutdown does not wake it. The handle stays until
// CloseConnection.
void InterruptConnection(ConnectionHandle c);
// Ends the connection; the handle is invalid afterwards.
void CloseConnection(ConnectionHandle c);
