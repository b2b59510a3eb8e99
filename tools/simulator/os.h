// What the simulator and the end-to-end runner need from the operating system: loopback
// sockets, child processes, signals. Implemented in os_posix.cpp; nothing else includes
// system headers.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim::os {

// A listening TCP socket on addr:port (port 0: a free one); -1 on failure with a reason.
int Listen(const std::string& addr, int port, int* boundPort, std::string& error);
// A client connection to addr:port; -1 on failure.
int Connect(const std::string& addr, int port);
// Waits up to timeoutMs for a connection on one of the sockets; the accepted socket or -1.
int AcceptAny(const std::vector<int>& listeners, int timeoutMs);
// Receives into buf: the byte count, 0 when the peer has closed, -1 on an error, -2 when
// nothing came within timeoutMs.
long Receive(int fd, char* buf, std::size_t n, int timeoutMs);
bool SendAll(int fd, const char* data, std::size_t n);
void ShutdownWrite(int fd);
void Close(int fd);
// Closes so that the peer sees a reset instead of an orderly end.
void CloseWithReset(int fd);
void SetNoDelay(int fd);
std::string LocalAddress(int fd);  // "a.b.c.d:port"
std::string PeerAddress(int fd);
// Waits until the peer closes or resets (true) or timeoutMs pass (false).
bool WaitPeerClosed(int fd, int timeoutMs);
void SleepMs(int ms);
std::int64_t NowMs();  // monotonic

// SIGINT and SIGTERM set a flag instead of ending the program.
void InstallStopSignals();
bool StopSignalled();
// Standard input is a pipe or socket (a parent holds the other end).
bool StdinIsPipe();
// True once standard input has reached its end; waits at most timeoutMs.
bool StdinClosed(int timeoutMs);

// A child process with stdout and stderr into outPath (appended); extra environment added.
// Returns its exit code, 128 + signal when it died of one, -1 when it could not start, -2
// when it ran longer than timeoutSeconds (it is then killed with its process group).
int RunProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::string& outPath, int timeoutSeconds);

// The same child started in the background: its process id, or -1. In a process group of its
// own, or (ownGroup false) in this one's, so that whatever ends this program's group ends it too.
int StartProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                 const std::string& outPath, bool ownGroup = true);
// True while that child runs.
bool ProcessRunning(int pid);
// Asks the child (and its group, when it leads one) to end (SIGTERM), after graceMs forces it
// (SIGKILL), and reaps it.
void StopProcess(int pid, int graceMs);

// The running program's own path.
std::string SelfPath();
// Makes the mount of a bound file: source over target (the caller is in its own mount namespace).
bool BindMount(const std::string& source, const std::string& target, std::string& error);
// A copy-on-write view of lower at target: changes land in upper (work: overlayfs' own folder).
bool MountOverlay(const std::string& lower, const std::string& upper, const std::string& work,
                  const std::string& target, std::string& error);

}  // namespace sim::os
