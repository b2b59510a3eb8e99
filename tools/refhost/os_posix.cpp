// The reference host's operating-system pieces on POSIX.
#include <dirent.h>
#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "tools/refhost/refhost_os.h"

#if defined(__SANITIZE_THREAD__)
#define REFHOST_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// The feature test sits in a nested block because a preprocessor without __has_feature could not
// parse its argument list, even behind a defined() check on the same line.
#define REFHOST_THREAD_SANITIZER 1
#endif
#endif

namespace refhost {
namespace {
// Written from the signal handler, so it has to be atomic. Nothing here sets it back to false:
// after the first Ctrl-C, Interrupted() stays true.
std::atomic<bool> g_interrupted{false};
void OnInterrupt(int) { g_interrupted = true; }
}  // namespace

bool IsDirectory(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a folder counts as a folder.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool HoldWithoutSharing(const std::string& path, std::string& error) {
  error = "a file cannot be held without sharing here (" + path + "): Windows build only";
  return false;
}

void* LoadPlugin(const std::string& path, std::string& error) {
  // RTLD_NOW makes a plugin with an unresolved function fail here instead of at its first call;
  // RTLD_LOCAL keeps its symbols from resolving those of libraries loaded later.
  void* m = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!m) {
    // Reading dlerror also clears it, so it is called once and the pointer kept.
    const char* why = dlerror();
    error = why ? why : "unknown error";
  }
  return m;
}
void* PluginSymbol(void* module, const char* name) { return dlsym(module, name); }
void UnloadPlugin(void* module) {
  if (module) dlclose(module);
}
void InstallInterruptHandler() {
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigaction(SIGINT, &sa, nullptr);
}
bool Interrupted() { return g_interrupted; }
void SleepMs(int ms) {
  // tv_nsec must stay below one second: 1500 ms becomes 1 s and 500000000 ns.
  struct timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  // A signal ends the sleep early and the rest is not slept, so a waiting loop gets to look at the
  // interrupt flag sooner.
  nanosleep(&ts, nullptr);
}
std::string HostPath(const std::string& path) {
  std::string p = path;
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}
bool StdoutIsTerminal() { return isatty(1) != 0; }

Resources ProcessResources() {
#if defined(REFHOST_THREAD_SANITIZER)
  // ThreadSanitizer's runtime starts a thread of its own when the program makes its first one.
  // Made to happen before the first figure, so that start and end differ by the plugin's
  // threads alone.
  static const bool runtimeThreadStarted = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)runtimeThreadStarted;
#endif
  Resources r;
  // A figure whose /proc entry cannot be opened keeps its -1.
  if (DIR* d = opendir("/proc/self/fd")) {
    r.handles = 0;
    while (struct dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++r.handles;
    closedir(d);
    --r.handles;  // the listing's own descriptor
  }
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
      // atol skips the blanks after the label and stops at the first character that is no digit.
      if (std::strncmp(line, "Threads:", 8) == 0) r.threads = std::atol(line + 8);
      if (std::strncmp(line, "VmRSS:", 6) == 0) r.memoryKiB = std::atoll(line + 6);
    }
    std::fclose(f);
  }
  return r;
}
void CreateHostWindows(bool) {}
void PumpHostMessages() {}
void DestroyHostWindows() {}
double NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // 2 s and 500000 ns give 2000.5.
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}
void StartPumpProbe() {}
double StopPumpProbe() { return -1; }
double PumpProbeGapStart() { return 0; }
void PumpProbeMark() {}
double PumpProbeGapSinceMark() { return -1; }

}  // namespace refhost
