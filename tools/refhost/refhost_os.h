// What the reference host needs from the operating system.
#pragma once
#include <string>

namespace refhost {

// True when path names an existing folder.
bool IsDirectory(const std::string& path);

// Opens path for reading and shares it with nobody, as another program that keeps a file to
// itself does: every other open of it fails until this process ends. Windows build only (a
// POSIX system has no such lock); false with the reason otherwise.
bool HoldWithoutSharing(const std::string& path, std::string& error);

// Loads the plugin file; nullptr on failure, with the reason in error (the system's text).
void* LoadPlugin(const std::string& path, std::string& error);
void* PluginSymbol(void* module, const char* name);
void UnloadPlugin(void* module);

// Ctrl-C sets the interrupt flag instead of ending the program.
void InstallInterruptHandler();
bool Interrupted();

void SleepMs(int ms);
// A path the plugin hands to the host, as this system opens it: natively the Windows
// separator (which the plugin's folders end with) becomes a slash.
std::string HostPath(const std::string& path);
// True when standard output is a terminal (status lines then overwrite each other).
bool StdoutIsTerminal();

// The host's own windows (Windows build): created before the plugin is loaded, pumped while
// the host waits. Natively there are none.
void CreateHostWindows(bool show);
void PumpHostMessages();
void DestroyHostWindows();

// What this process holds right now: open handles (natively: file descriptors), threads, and
// memory (private bytes under Windows, resident bytes natively), for a soak run's report.
struct Resources {
  long handles = -1;
  long threads = -1;
  long long memoryKiB = -1;
};
Resources ProcessResources();

// Milliseconds of a monotonic clock, with fractions.
double NowMs();
// The pump probe (Windows build): while it runs, another thread keeps one message posted to the
// main window, and the window notes the longest time between two of them being dispatched,
// that is the longest stretch in which the calling thread did not pump its messages.
void StartPumpProbe();
// Stops the probe; the longest gap in milliseconds (-1 when there was no probe).
double StopPumpProbe();
// When (NowMs) the longest gap of the last probe began.
double PumpProbeGapStart();
// Marks a moment of the probe (the start of a transfer); the longest gap that began after it.
void PumpProbeMark();
double PumpProbeGapSinceMark();

}  // namespace refhost
