// The host's windows are made once for all tests of the program: under Wine removing the host's
// tray icon takes the shell about two seconds.
#include "tests/display/host_windows.h"

#include <gtest/gtest.h>

#include "tools/refhost/refhost_os.h"

namespace hostwindows {
namespace {

class HostWindowsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { refhost::CreateHostWindows(false); }
  void TearDown() override { refhost::DestroyHostWindows(); }
};

::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new HostWindowsEnvironment);

}  // namespace

bool Controls::Find() {
  main = ::FindWindowA("TFORM1", nullptr);
  status = main ? ::FindWindowExA(main, nullptr, "TSTATUSBAR", nullptr) : nullptr;
  progress = main ? ::FindWindowExA(main, nullptr, "TPROGRESSBAR", nullptr) : nullptr;
  tray = ::FindWindowA("TPUTILWINDOW", nullptr);
  return main && status && progress && tray;
}

}  // namespace hostwindows
