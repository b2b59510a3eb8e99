// A worker that was left behind keeps its library loaded while it runs, even after the host
// has let the library go.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/testing.h"
#include "platform/modules.h"
#include "platform/system.h"
#include "support/text.h"

namespace {
std::string g_modulePath;

bool Loaded(const std::string& path) {
  plat::ModuleList list;
  for (std::size_t i = 0; i < list.Count(); ++i)
    if (text::EqualsIgnoreCase(text::FilePart(list.Path(i)), text::FilePart(path))) return true;
  return false;
}

template <class F>
bool Within(int ms, F done) {
  std::uint64_t until = plat::MonotonicMs() + static_cast<std::uint64_t>(ms);
  while (!done() && plat::MonotonicMs() < until) plat::SleepMs(5);
  return done();
}

TEST(LeftWorker, KeepsItsLibraryLoadedUntilItEnds) {
  plat::ModuleHandle m = plat::LoadModule(g_modulePath);
  ASSERT_NE(m, 0) << g_modulePath;
  using StartFn = int (*)(std::atomic<int>*, int);
  StartFn start = reinterpret_cast<StartFn>(plat::ModuleExport(m, "StartLeftWorker"));
  ASSERT_NE(start, nullptr);
  std::atomic<int> flag{0};
  ASSERT_EQ(start(&flag, 300), 1);
  plat::UnloadModule(m);
  EXPECT_TRUE(Loaded(g_modulePath));
  EXPECT_TRUE(Within(5000, [&] { return flag.load() == 1; }));
#if defined(_WIN32)
  // Its last reference goes with the worker's end.
  EXPECT_TRUE(Within(5000, [] { return !Loaded(g_modulePath); }));
#else
  // A shared object cannot be unmapped under a thread of its own: it stays for the process.
  plat::SleepMs(50);
  EXPECT_TRUE(Loaded(g_modulePath));
#endif
}
}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s MODULE\n", argv[0]);
    return 2;
  }
  g_modulePath = argv[1];
  return RUN_ALL_TESTS();
}
