#include "platform/core/worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/core/msgbox.h"

namespace {

using plat::Event;
using plat::Worker;
using plat::WorkerContext;
using State = Worker::State;

// A job that says it runs, then waits for the test's go (or a stop).
struct HeldJob {
  Event entered;
  Event go;
  std::atomic<int> sawStop{0};
  std::atomic<int> ran{0};

  Worker::Job Make(bool result = true) {
    return [this, result](WorkerContext& ctx) {
      ++ran;
      entered.Set();
      Event* events[] = {&go, &ctx.StopEvent()};
      plat::WaitForMultipleEvents(events, 2, false, plat::kInfinite);
      sawStop = ctx.StopRequested() ? 1 : 0;
      return result;
    };
  }
};

TEST(Worker, JobOutcomeGivesTheState) {
  struct Case {
    const char* name;
    Worker::Job job;
    State expect;
  } cases[] = {
      {"returns true", [](WorkerContext&) { return true; }, State::kDone},
      {"returns false", [](WorkerContext&) { return false; }, State::kFailed},
      {"throws", [](WorkerContext&) -> bool { throw std::runtime_error("job"); }, State::kFailed},
      {"runs out of memory", [](WorkerContext&) -> bool { throw std::bad_alloc(); }, State::kFailed},
  };
  Worker w;  // one worker for all: each case also restarts it
  EXPECT_EQ(w.GetState(), State::kIdle);
  EXPECT_EQ(w.Wait(0), plat::kWaitObject0);
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(w.Start(c.job));
    EXPECT_EQ(w.Wait(plat::kInfinite), plat::kWaitObject0);
    EXPECT_EQ(w.GetState(), c.expect);
    EXPECT_FALSE(w.IsRunning());
  }
  EXPECT_FALSE(w.Start(nullptr));
  EXPECT_EQ(w.GetState(), State::kFailed);  // unchanged by the refused start
}

TEST(Worker, OneJobAtATimeAndResultsInPlaceWhenItEnds) {
  Worker w;
  HeldJob held;
  int result = 0;
  ASSERT_TRUE(w.Start([&](WorkerContext& ctx) {
    held.Make()(ctx);
    result = 42;  // read by the test once the state says the job ended
    return true;
  }));
  held.entered.Wait(plat::kInfinite);
  EXPECT_TRUE(w.IsRunning());
  EXPECT_EQ(w.Wait(0), plat::kWaitTimeout);
  std::atomic<int> second{0};
  EXPECT_FALSE(w.Start([&](WorkerContext&) {
    ++second;
    return true;
  }));
  held.go.Set();
  while (w.IsRunning()) std::this_thread::yield();
  EXPECT_EQ(result, 42);
  EXPECT_EQ(held.sawStop.load(), 0);
  w.Join();
  EXPECT_EQ(second.load(), 0);
  EXPECT_EQ(w.GetState(), State::kDone);
}

TEST(Worker, ConcurrentStartsStartOneJob) {
  Worker w;
  HeldJob held;
  std::atomic<int> accepted{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i)
    callers.emplace_back([&] {
      if (w.Start(held.Make())) ++accepted;
    });
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(accepted.load(), 1);
  held.go.Set();
  w.Join();
  EXPECT_EQ(held.ran.load(), 1);
}

TEST(Worker, StopEndsAWaitingOrPollingJobAndTheNextStartBeginsClean) {
  Worker w;
  // Waiting on the stop event beside its own event.
  HeldJob held;
  ASSERT_TRUE(w.Start(held.Make()));
  held.entered.Wait(plat::kInfinite);
  EXPECT_TRUE(w.Stop());
  EXPECT_FALSE(w.IsRunning());
  EXPECT_EQ(held.sawStop.load(), 1);
  EXPECT_EQ(w.GetState(), State::kDone);  // the job decides what a stop means

  // Polling the flag; the stop of the previous job does not carry over.
  Event entered;
  std::atomic<int> stoppedAtStart{-1};
  ASSERT_TRUE(w.Start([&](WorkerContext& ctx) {
    stoppedAtStart = ctx.StopFlag().load();
    entered.Set();
    while (!ctx.StopFlag().load()) std::this_thread::yield();
    return false;
  }));
  entered.Wait(plat::kInfinite);
  EXPECT_TRUE(w.Stop());
  EXPECT_EQ(stoppedAtStart.load(), 0);
  EXPECT_EQ(w.GetState(), State::kFailed);
  EXPECT_TRUE(w.Stop());  // nothing runs: at once
}

TEST(Worker, StopBeforeStartIsForgotten) {
  Worker w;
  EXPECT_TRUE(w.Stop());
  w.RequestStop();
  w.Join();
  EXPECT_EQ(w.GetState(), State::kIdle);
  HeldJob held;
  ASSERT_TRUE(w.Start(held.Make()));
  held.entered.Wait(plat::kInfinite);
  EXPECT_TRUE(w.IsRunning());
  held.go.Set();
  w.Join();
  EXPECT_EQ(held.sawStop.load(), 0);
  EXPECT_EQ(w.GetState(), State::kDone);
}

TEST(Worker, DestroyedWhileRunningStopsAndJoins) {
  HeldJob held;
  std::atomic<int> ended{0};
  {
    Worker w;
    ASSERT_TRUE(w.Start([&](WorkerContext& ctx) {
      held.Make()(ctx);
      ended = 1;
      return true;
    }));
    held.entered.Wait(plat::kInfinite);
  }
  EXPECT_EQ(ended.load(), 1);
  EXPECT_EQ(held.sawStop.load(), 1);
}

TEST(Worker, StopAndJoinFromTheJobItselfDoNotWaitForThemselves) {
  for (const Worker::Threads threads : {Worker::Threads::kPerJob, Worker::Threads::kKeptThread}) {
    SCOPED_TRACE(static_cast<int>(threads));
    Worker w(threads);
    std::atomic<int> stopResult{-1};
    ASSERT_TRUE(w.Start([&](WorkerContext& ctx) {
      stopResult = w.Stop() ? 1 : 0;
      w.Join();
      return ctx.StopRequested();
    }));
    w.Join();
    EXPECT_EQ(stopResult.load(), 0);
    EXPECT_EQ(w.GetState(), State::kDone);
  }
}

// The box waits for the UI thread; a stop from that thread must not wait
// for the job meanwhile, and the job ends once the box is answered.
TEST(Worker, StopReturnsWhileTheJobsBoxIsOpen) {
  Event shown, answer;
  plat::SetMessageBoxPresenter([&](const plat::MessageBoxRequest&) {
    shown.Set();
    answer.Wait(plat::kInfinite);
    return plat::IDOK;
  });
  Worker w;
  std::atomic<int> answered{0};
  ASSERT_TRUE(w.Start([&](WorkerContext& ctx) {
    answered = ctx.MessageBox("Fitting Error", "Error", plat::MB_OK);
    return !ctx.StopRequested();
  }));
  shown.Wait(plat::kInfinite);
  EXPECT_FALSE(w.Stop());
  EXPECT_TRUE(w.IsRunning());
  answer.Set();
  EXPECT_EQ(w.Wait(plat::kInfinite), plat::kWaitObject0);
  w.Join();
  plat::SetMessageBoxPresenter(nullptr);
  plat::ClearAskedMessageBoxes();
  EXPECT_EQ(answered.load(), plat::IDOK);
  EXPECT_EQ(w.GetState(), State::kFailed);

  // Once the box is closed, a stop waits for the job again.
  HeldJob held;
  ASSERT_TRUE(w.Start([&](WorkerContext& ctx) {
    ctx.MessageBox("Done", "", plat::MB_OK);  // answered by the responder
    return held.Make()(ctx);
  }));
  held.entered.Wait(plat::kInfinite);
  EXPECT_TRUE(w.Stop());
  EXPECT_FALSE(w.IsRunning());
  plat::ClearAskedMessageBoxes();
}

// Sets its flag as the thread it belongs to ends.
struct ThreadEnd {
  std::atomic<int>* ended = nullptr;
  ~ThreadEnd() {
    if (ended) ended->store(1);
  }
};
thread_local ThreadEnd threadEnd;

// A worker that keeps its thread: every job on the same thread, a stop ends
// only the job, and the thread ends with the worker, idle or busy.
TEST(Worker, AKeptThreadRunsEveryJobAndEndsWithTheWorker) {
  std::atomic<int> idleEnded{0};
  {
    Worker w(Worker::Threads::kKeptThread);
    EXPECT_EQ(w.GetState(), State::kIdle);
    std::thread::id first;
    ASSERT_TRUE(w.Start([&](WorkerContext&) {
      first = std::this_thread::get_id();
      threadEnd.ended = &idleEnded;
      return true;
    }));
    w.Join();
    EXPECT_EQ(w.GetState(), State::kDone);
    EXPECT_EQ(idleEnded.load(), 0);  // the thread waits for the next job

    // Stopped mid-way: the job ends, the next one starts clean on the same
    // thread, and what a job holds is gone once its end is seen.
    HeldJob held;
    auto token = std::make_shared<int>(1);
    std::thread::id second;
    ASSERT_TRUE(w.Start([&, token](WorkerContext& ctx) {
      second = std::this_thread::get_id();
      return held.Make(false)(ctx);
    }));
    held.entered.Wait(plat::kInfinite);
    EXPECT_FALSE(w.Start([](WorkerContext&) { return true; }));
    EXPECT_TRUE(w.Stop());
    EXPECT_EQ(held.sawStop.load(), 1);
    EXPECT_EQ(w.GetState(), State::kFailed);
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_EQ(second, first);

    std::atomic<int> stoppedAtStart{-1};
    ASSERT_TRUE(w.Start([&](WorkerContext& ctx) -> bool {
      stoppedAtStart = ctx.StopFlag().load();
      EXPECT_EQ(std::this_thread::get_id(), first);
      throw std::runtime_error("job");
    }));
    EXPECT_EQ(w.Wait(plat::kInfinite), plat::kWaitObject0);
    EXPECT_EQ(stoppedAtStart.load(), 0);
    EXPECT_EQ(w.GetState(), State::kFailed);
    EXPECT_EQ(idleEnded.load(), 0);
  }
  EXPECT_EQ(idleEnded.load(), 1);  // destroyed idle: its thread ended

  HeldJob held;
  std::atomic<int> busyEnded{0}, jobEnded{0};
  {
    Worker w(Worker::Threads::kKeptThread);
    ASSERT_TRUE(w.Start([&](WorkerContext& ctx) {
      threadEnd.ended = &busyEnded;
      held.Make()(ctx);
      jobEnded = 1;
      return true;
    }));
    held.entered.Wait(plat::kInfinite);
  }
  EXPECT_EQ(held.sawStop.load(), 1);  // destroyed busy: stopped, then ended
  EXPECT_EQ(jobEnded.load(), 1);
  EXPECT_EQ(busyEnded.load(), 1);
}

}  // namespace
