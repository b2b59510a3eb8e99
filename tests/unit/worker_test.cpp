// The platform's worker thread: tasks handed over one at a time, and a worker with an idle time
// that ends on its own when no task comes, on both platforms.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/system.h"
#include "platform/threads.h"

namespace {

void Count(void* arg) { static_cast<std::atomic<int>*>(arg)->fetch_add(1); }

// Keeps the worker busy until the flag is set.
void HoldUntil(void* arg) {
  while (!static_cast<std::atomic<bool>*>(arg)->load()) plat::SleepMs(1);
}

TEST(Worker, WaitForTheTaskOrInputEndsWithTheTaskOrItsTime) {
  plat::Worker* w = plat::WorkerStart();
  ASSERT_NE(w, nullptr);
  std::atomic<bool> release{false};
  ASSERT_TRUE(plat::WorkerRun(w, &HoldUntil, &release));
  bool input = true;
  const std::uint64_t start = plat::MonotonicMs();
  EXPECT_FALSE(plat::WorkerWaitDoneOrInput(w, 40, &input));
  EXPECT_GE(plat::MonotonicMs() - start, 35u);
  EXPECT_FALSE(input);
  release.store(true);
  EXPECT_TRUE(plat::WorkerWaitDoneOrInput(w, 10000, &input));
  EXPECT_FALSE(input);
  EXPECT_FALSE(plat::WorkerWaitDone(w, 0));  // the end was reported once
  plat::WorkerStop(w);
}

#ifdef _WIN32
// A message for the waiting thread ends the wait at once, whether it comes during the wait or was
// in the queue already (also one a look has seen and left there); once taken, it ends none.
TEST(Worker, WaitForTheTaskOrInputEndsForAWindowMessage) {
  MSG m;
  ::PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE);  // the thread's message queue
  plat::Worker* w = plat::WorkerStart();
  ASSERT_NE(w, nullptr);
  std::atomic<bool> release{false};
  ASSERT_TRUE(plat::WorkerRun(w, &HoldUntil, &release));
  ASSERT_TRUE(::PostThreadMessageA(::GetCurrentThreadId(), WM_APP, 0, 0));
  bool input = false;
  std::uint64_t start = plat::MonotonicMs();
  EXPECT_FALSE(plat::WorkerWaitDoneOrInput(w, 10000, &input));
  EXPECT_TRUE(input);
  EXPECT_LT(plat::MonotonicMs() - start, 5000u);
  ASSERT_TRUE(::PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
  input = false;
  start = plat::MonotonicMs();
  EXPECT_FALSE(plat::WorkerWaitDoneOrInput(w, 10000, &input));
  EXPECT_TRUE(input);
  EXPECT_LT(plat::MonotonicMs() - start, 5000u);
  while (::PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
  input = true;
  EXPECT_FALSE(plat::WorkerWaitDoneOrInput(w, 40, &input));
  EXPECT_FALSE(input);
  release.store(true);
  EXPECT_TRUE(plat::WorkerWaitDone(w, -1));
  plat::WorkerStop(w);
}
#endif

TEST(Worker, RunsTaskAfterTaskAndStops) {
  plat::Worker* w = plat::WorkerStart();
  ASSERT_NE(w, nullptr);
  std::atomic<int> runs{0};
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(plat::WorkerRun(w, &Count, &runs));
    ASSERT_TRUE(plat::WorkerWaitDone(w, -1));
    EXPECT_FALSE(plat::WorkerWaitDone(w, 0));  // each end is reported once
  }
  EXPECT_EQ(runs.load(), 50);
  plat::WorkerStop(w);
}

TEST(Worker, IdleWorkerEndsOnItsOwnAfterItsIdleTime) {
  std::atomic<int> runs{0};
  // Tasks that come well within the idle time find the worker alive, time after time.
  plat::Worker* kept = plat::WorkerStart(2000);
  ASSERT_NE(kept, nullptr);
  for (int pause : {0, 20, 1, 40, 0}) {
    plat::SleepMs(pause);
    ASSERT_TRUE(plat::WorkerRun(kept, &Count, &runs)) << pause;
    ASSERT_TRUE(plat::WorkerWaitDone(kept, -1));
  }
  EXPECT_EQ(runs.load(), 5);
  plat::WorkerStop(kept);

  // One left idle for long past its idle time has ended: nothing is handed over, and the
  // record only needs stopping.
  plat::Worker* w = plat::WorkerStart(20);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(plat::WorkerRun(w, &Count, &runs));
  ASSERT_TRUE(plat::WorkerWaitDone(w, -1));
  plat::SleepMs(400);
  EXPECT_FALSE(plat::WorkerRun(w, &Count, &runs));
  EXPECT_FALSE(plat::WorkerWaitDone(w, 20));
  EXPECT_EQ(runs.load(), 6);
  plat::WorkerStop(w);
}

TEST(Worker, WithoutIdleTimeItWaitsForItsNextTask) {
  std::atomic<int> runs{0};
  plat::Worker* w = plat::WorkerStart();
  ASSERT_NE(w, nullptr);
  plat::SleepMs(100);
  ASSERT_TRUE(plat::WorkerRun(w, &Count, &runs));
  ASSERT_TRUE(plat::WorkerWaitDone(w, -1));
  EXPECT_EQ(runs.load(), 1);
  plat::WorkerStop(w);
}

}  // namespace
