// What only the tests use of the platform: the server side of their loopback peers, a count of
// the sockets a process holds, whole-file reads and writes, and loading a module by path. It
// lives in the tests' platform library, never in the plugin.
#pragma once
#include <string>
#include <vector>

#include "platform/modules.h"
#include "platform/net.h"

namespace plat {

// A socket listening on 127.0.0.1 and *port (0 = any free port; the chosen port is stored).
Socket ListenLoopback(int* port, int backlog);
// The next connection on a listening socket, waiting at most ms milliseconds; kNoSocket if none.
Socket SocketAccept(Socket listener, int ms);
// Closes with a reset instead of an orderly close.
void SocketReset(Socket s);
// Sends without delaying small segments.
void SocketNoDelay(Socket s);
// Sockets open in this process right now, counted from the system's own tables.
int OpenSocketCount();

// A whole file read into out; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& out);
// A file created (or emptied) with these bytes; false when it cannot be written whole.
bool WriteWholeFile(const std::string& path, const std::string& data);

// Loads a module by path; 0 when it cannot be loaded.
ModuleHandle LoadModule(const std::string& path);
// Drops a reference taken by LoadModule.
void UnloadModule(ModuleHandle module);

#if defined(_WIN32)
// The process's modules as the process-status library lists them (EnumProcessModules on this
// process): the list that ModuleList must give, whichever way it reads it.
std::vector<ModuleHandle> ProcessStatusModules();
#endif

}  // namespace plat
