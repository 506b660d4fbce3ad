/*
 * Exercises events, threads, the critical section and the clocks through their return codes. A
 * wait of zero time serves as a poll: it reports the state at once, and on an auto-reset event it
 * also takes the signal. Where one thread must act on another that is already waiting, a short
 * sleep comes first, and shared results are atomics or are read after the thread has ended.
 */
#include "platform/core/sync.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

TEST(Event, ManualStaysSetAutoResetsOnWait) {
  // The first argument selects manual reset, the second the initial state.
  plat::Event manual(true, false);
  EXPECT_EQ(manual.Wait(0), plat::kWaitTimeout);
  manual.Set();
  EXPECT_EQ(manual.Wait(0), plat::kWaitObject0);
  EXPECT_EQ(manual.Wait(0), plat::kWaitObject0);
  manual.Reset();
  EXPECT_FALSE(manual.IsSet());

  plat::Event automatic(false, true);
  EXPECT_EQ(automatic.Wait(0), plat::kWaitObject0);
  EXPECT_EQ(automatic.Wait(0), plat::kWaitTimeout);
  EXPECT_FALSE(automatic.IsSet());
}

TEST(Event, TimedWaitTimesOutAfterItsTime) {
  plat::Event e;
  const uint32_t start = plat::GetTickCount();
  EXPECT_EQ(e.Wait(40), plat::kWaitTimeout);
  // The spare millisecond allows for rounding between the wait and the tick count. Unsigned
  // subtraction gives the right span even if the counter wraps between the two reads.
  EXPECT_GE(plat::GetTickCount() - start, 39u);
}

TEST(Event, SetFromAnotherThreadWakesInfiniteWait) {
  plat::Event e;
  // Declared after the event, so it is destroyed first: its destructor joins while the event its
  // lambda uses still exists.
  plat::Thread t;
  t.Start([&] {
    plat::Sleep(20);
    e.Set();
    return 0u;
  });
  EXPECT_EQ(e.Wait(plat::kInfinite), plat::kWaitObject0);
}

TEST(Event, AutoResetSetReleasesOneWaiter) {
  plat::Event e(false, false);
  std::atomic<int> woke{0};
  plat::Thread a, b;
  auto waiter = [&] {
    if (e.Wait(300) == plat::kWaitObject0) ++woke;
    return 0u;
  };
  a.Start(waiter);
  b.Start(waiter);
  // Lets both waiters block, well within their 300 ms. One takes the signal and the other runs
  // into its time-out, so both joins return.
  plat::Sleep(30);
  e.Set();
  a.Join();
  b.Join();
  EXPECT_EQ(woke.load(), 1);
}

TEST(WaitForMultipleEvents, AnyReturnsLowestSignalledIndexAndConsumesAutoEvent) {
  plat::Event e0(true), e1(false), e2(false);
  plat::Event* all[] = {&e0, &e1, &e2};
  EXPECT_EQ(plat::WaitForMultipleEvents(all, 3, false, 0), plat::kWaitTimeout);
  e2.Set();
  e1.Set();
  // The position in the array decides, not the order of the Set calls: e2 was set first, yet index
  // 1 wins. Only the event reported is consumed, which leaves e2 for the next wait.
  EXPECT_EQ(plat::WaitForMultipleEvents(all, 3, false, 0), plat::kWaitObject0 + 1);
  EXPECT_FALSE(e1.IsSet());
  EXPECT_TRUE(e2.IsSet());
  EXPECT_EQ(plat::WaitForMultipleEvents(all, 3, false, 0), plat::kWaitObject0 + 2);
  EXPECT_FALSE(e2.IsSet());
}

TEST(WaitForMultipleEvents, AllWaitsForEveryEventAndResetsAutoOnesOnlyThen) {
  plat::Event manual(true), automatic(false);
  plat::Event* all[] = {&manual, &automatic};
  automatic.Set();
  EXPECT_EQ(plat::WaitForMultipleEvents(all, 2, true, 20), plat::kWaitTimeout);
  EXPECT_TRUE(automatic.IsSet());  // not consumed by a wait that failed
  plat::Thread t;
  t.Start([&] {
    plat::Sleep(20);
    manual.Set();
    return 0u;
  });
  // A wait for all reports the plain base value, with no index to add. It resets the automatic
  // event and leaves the manual one set.
  EXPECT_EQ(plat::WaitForMultipleEvents(all, 2, true, plat::kInfinite), plat::kWaitObject0);
  EXPECT_TRUE(manual.IsSet());
  EXPECT_FALSE(automatic.IsSet());
}

TEST(WaitForMultipleEvents, WokenBySetFromAnotherThreadAndTimesOut) {
  plat::Event a(false), b(false);
  plat::Event* both[] = {&a, &b};
  plat::Thread t;
  t.Start([&] {
    plat::Sleep(20);
    b.Set();
    return 0u;
  });
  EXPECT_EQ(plat::WaitForMultipleEvents(both, 2, false, 5000), plat::kWaitObject0 + 1);
  const uint32_t start = plat::GetTickCount();
  // The wait before this one consumed b, so nothing is signalled and the full 30 ms must pass.
  EXPECT_EQ(plat::WaitForMultipleEvents(both, 2, false, 30), plat::kWaitTimeout);
  EXPECT_GE(plat::GetTickCount() - start, 29u);
}

TEST(WaitForMultipleEvents, BadArgumentsFail) {
  plat::Event a;
  plat::Event* withNull[] = {&a, nullptr};
  EXPECT_EQ(plat::WaitForMultipleEvents(nullptr, 1, false, 0), plat::kWaitFailed);
  // A count of zero fails even though the array and its first entry are valid.
  EXPECT_EQ(plat::WaitForMultipleEvents(withNull, 0, false, 0), plat::kWaitFailed);
  EXPECT_EQ(plat::WaitForMultipleEvents(withNull, 2, false, 0), plat::kWaitFailed);
}

TEST(Thread, SuspendedThreadRunsOnlyAfterResume) {
  std::atomic<bool> ran{false};
  plat::Thread t;
  EXPECT_EQ(t.Wait(0), plat::kWaitObject0);  // never started: not running
  EXPECT_FALSE(t.IsRunning());
  // The trailing true starts the thread suspended, so the worker must not run before Resume.
  ASSERT_TRUE(t.Start(
      [&] {
        ran = true;
        return 42u;
      },
      true));
  plat::Sleep(30);
  EXPECT_FALSE(ran.load());
  EXPECT_EQ(t.Wait(0), plat::kWaitTimeout);  // suspended counts as running
  t.Resume();
  EXPECT_EQ(t.Wait(5000), plat::kWaitObject0);
  EXPECT_TRUE(ran.load());
  EXPECT_EQ(t.ExitCode(), 42u);
  EXPECT_FALSE(t.IsRunning());
}

TEST(Thread, ZeroWaitTellsWhetherItRunsAndStartRefusesWhileRunning) {
  plat::Event release;
  plat::Thread t;
  ASSERT_TRUE(t.Start([&] {
    release.Wait(plat::kInfinite);
    return 1u;
  }));
  EXPECT_EQ(t.Wait(0), plat::kWaitTimeout);
  // The refused worker must leave no trace: the exit code checked below is still 1, not 2.
  EXPECT_FALSE(t.Start([] { return 2u; }));
  release.Set();
  t.Join();
  EXPECT_EQ(t.Wait(0), plat::kWaitObject0);
  EXPECT_EQ(t.ExitCode(), 1u);
  // An ended thread object can run the next worker.
  ASSERT_TRUE(t.Start([] { return 3u; }));
  t.Join();
  EXPECT_EQ(t.ExitCode(), 3u);
}

TEST(Thread, JoinAndDestructorResumeASuspendedThread) {
  std::atomic<int> ran{0};
  {
    plat::Thread t;
    // Nothing calls Resume here. The destructor has to do so before it joins, or it would wait
    // forever for a thread that cannot end.
    t.Start(
        [&] {
          ++ran;
          return 0u;
        },
        true);
  }  // destructor joins
  EXPECT_EQ(ran.load(), 1);
  plat::Thread t;
  t.Start(
      [&] {
        ++ran;
        return 0u;
      },
      true);
  t.Join();
  EXPECT_EQ(ran.load(), 2);
}

TEST(CriticalSection, IsReentrant) {
  plat::CriticalSection cs;
  cs.Enter();
  EXPECT_TRUE(cs.TryEnter());
  { std::lock_guard<plat::CriticalSection> lk(cs); }
  // Enter and TryEnter make two holds, the guard adds a third and drops it, and this Leave brings
  // the count to one. The other thread must therefore still be refused.
  cs.Leave();
  // Starts as true so that the check passes only if the thread really ran and stored false.
  std::atomic<bool> otherGot{true};
  plat::Thread t;
  t.Start([&] {
    otherGot = cs.TryEnter();
    if (otherGot) cs.Leave();
    return 0u;
  });
  t.Join();
  EXPECT_FALSE(otherGot.load());  // still held once by this thread
  cs.Leave();
}

TEST(Clock, TickCountAndPerformanceCounterAdvanceMonotonically) {
  // At this frequency one count is a nanosecond, so the 24000000 below stands for 24 ms.
  EXPECT_EQ(plat::QueryPerformanceFrequency(), 1000000000);
  const uint32_t t0 = plat::GetTickCount();
  const int64_t c0 = plat::QueryPerformanceCounter();
  plat::Sleep(25);
  // Read from the other clock function on purpose: the difference to t0 makes sense only if both
  // share one time base.
  const uint32_t t1 = plat::TimeGetTime();
  const int64_t c1 = plat::QueryPerformanceCounter();
  EXPECT_GE(t1 - t0, 24u);
  // If t1 were behind t0, the unsigned difference would be huge and pass the lower bound; this
  // upper bound catches that.
  EXPECT_LT(t1 - t0, 5000u);
  EXPECT_GE(c1 - c0, int64_t{24000000});
}

}  // namespace
