// Runs a command and writes what it cost, with microsecond resolution (GNU time rounds the
// processor times to 10 ms, too coarse for a slow download's few milliseconds a second):
//   qor_bench_usage OUTFILE COMMAND [ARGS...]
// OUTFILE gets one line: elapsed seconds, user seconds, system seconds, peak resident KiB,
// voluntary and involuntary context switches, all of the command and the children it waited
// for. The command's exit status is passed on.
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace {
double Seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }
double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTFILE COMMAND [ARGS...]\n", argv[0]);
    return 2;
  }
  const double start = Now();
  pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return 2;
  }
  if (child == 0) {
    execvp(argv[2], argv + 2);
    std::perror(argv[2]);
    _exit(127);
  }
  int status = 0;
  rusage use{};
  if (wait4(child, &status, 0, &use) != child) {
    std::perror("wait4");
    return 2;
  }
  const double elapsed = Now() - start;
  FILE* out = std::fopen(argv[1], "w");
  if (!out) {
    std::perror(argv[1]);
    return 2;
  }
  std::fprintf(out, "%.6f %.6f %.6f %ld %ld %ld\n", elapsed, Seconds(use.ru_utime), Seconds(use.ru_stime),
               use.ru_maxrss, use.ru_nvcsw, use.ru_nivcsw);
  std::fclose(out);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}
