// The reference host's scheduler natively: the scheduled scripts are the Windows command
// interpreter's, so nothing is run here.
#include <unistd.h>

#include "tools/refhost/scheduler.h"

namespace refhost {
namespace {
std::string ExePath() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}
}  // namespace

std::string OwnProgramName() {
  std::string path = ExePath();
  std::string name = path.substr(path.find_last_of('/') + 1);
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}
std::string OwnFolder() {
  std::string path = ExePath();
  return path.substr(0, path.find_last_of('/') + 1);
}
bool RunCommandAndWait(const std::string&, const std::string&) { return false; }

}  // namespace refhost
