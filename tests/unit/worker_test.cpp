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

// Hand-overs back and forth, with waits of every kind (no limit, a short one that may spin, a
// poll, one that also ends for a window message): every task runs once and every end is
// reported once, and a wake-up that got lost would show as a wait that runs out.
TEST(Worker, HandOversWithEveryKindOfWait) {
  plat::Worker* w = plat::WorkerStart();
  ASSERT_NE(w, nullptr);
  std::atomic<int> runs{0};
  for (int i = 0; i < 400; ++i) {
    if (i % 50 == 0) plat::SleepMs(5);  // the worker is asleep when the next task comes
    ASSERT_TRUE(plat::WorkerRun(w, &Count, &runs));
    bool input = false;
    bool done = false;
    switch (i % 4) {
      case 0: done = plat::WorkerWaitDone(w, -1); break;
      case 1: done = plat::WorkerWaitDone(w, 1) || plat::WorkerWaitDone(w, -1); break;
      case 2: while (!(done = plat::WorkerWaitDone(w, 0))) {} break;
      default:
        // No message is sent here: only the task's end (or a lost wake-up's 10 s) ends it.
        done = plat::WorkerWaitDoneOrInput(w, 10000, &input);
        ASSERT_FALSE(input);
    }
    ASSERT_TRUE(done) << i;
    EXPECT_FALSE(plat::WorkerWaitDone(w, 0)) << i;
  }
  EXPECT_EQ(runs.load(), 400);
  // A task that takes a while: the owner sleeps until its end wakes it.
  std::atomic<bool> release{false};
  ASSERT_TRUE(plat::WorkerRun(w, &HoldUntil, &release));
  EXPECT_FALSE(plat::WorkerWaitDone(w, 30));
  release.store(true);
  EXPECT_TRUE(plat::WorkerWaitDone(w, 10000));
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

// A task left by its owner is released once, by whichever side finishes last: the worker when
// the task was still running, the owner when the task had ended without its end being taken.
// An end the owner took is the owner's: nothing is released for it.
struct LeftJob {
  int sleepMs = 0;
  std::atomic<bool> ended{false};
  std::atomic<int> released{0};
};
void SleepThenEnd(void* arg) {
  LeftJob* job = static_cast<LeftJob*>(arg);
  plat::SleepMs(job->sleepMs);
  job->ended.store(true);
}
void ReleaseJob(void* arg) { static_cast<LeftJob*>(arg)->released.fetch_add(1); }

TEST(Worker, ALeftTaskIsReleasedOnceByTheSideThatFinishesLast) {
  struct Case {
    const char* what;
    int sleepMs;
    bool waitForEnd;   // the owner leaves only after the task has ended
    bool takeEnd;      // ... and after it was told of that end
    int wantReleased;
  } cases[] = {
      {"left while running: the worker releases it", 150, false, false, 1},
      {"left after its end, not taken: the owner releases it", 0, true, false, 1},
      {"its end taken before the leave: nothing to release", 0, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The job outlives the worker here, so the test can look at it after the leave.
    LeftJob job;
    job.sleepMs = c.sleepMs;
    plat::Worker* w = plat::WorkerStart();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(plat::WorkerRun(w, &SleepThenEnd, &job, &ReleaseJob));
    if (c.waitForEnd) {
      while (!job.ended.load()) plat::SleepMs(1);
      plat::SleepMs(20);  // the worker reports the end right after the task returns
    }
    if (c.takeEnd) {
      ASSERT_TRUE(plat::WorkerWaitDone(w, -1));
    }
    plat::WorkerAbandon(w);
    if (!c.waitForEnd) {
      EXPECT_EQ(job.released.load(), 0) << "released while the task still ran";
    }
    for (int i = 0; i < 200 && job.released.load() < c.wantReleased; ++i) plat::SleepMs(5);
    plat::SleepMs(50);
    EXPECT_TRUE(job.ended.load());
    EXPECT_EQ(job.released.load(), c.wantReleased);
  }
}

}  // namespace
