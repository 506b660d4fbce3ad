/*
 * Drives FitRunner through whole fits against a scripted backend and a clock that doesn't wait,
 * then once against the real fit library. A run passes through prepare, start, repeated polls,
 * fetch and store, and the tests check which of these happen for a given ending and which outcome
 * comes back. The fake's counters are the evidence: they show whether a refused, failed or stopped
 * fit still fetched or stored. Most tests use Run; those about overlapping requests and
 * destruction call Begin, Poll, Finish and Stop themselves.
 */
#include "app/analysis/FitRunner.h"

#include <gtest/gtest.h>

#include <vector>

namespace analysis {
namespace {

// Library stand-in: runs for a number of polls, then ends with a status.
class FakeBackend : public FitBackend {
 public:
  // Any value but 1 makes Start refuse, leaving refusalStatus in the request and running false.
  int startResult = 1;
  int refusalStatus = FIT_STATUS_BUSY;
  int pollsUntilDone = 3;
  int finalStatus = FIT_STATUS_DONE;
  // Start doesn't reset these counts, so a second fit on the same backend with pollsUntilDone 3
  // ends at its first poll, the fourth overall.
  int starts = 0, polls = 0, fetches = 0, stops = 0;
  bool running = false;

  int Start(tagFITREQUEST* r) override {
    ++starts;
    if (startResult != 1) {
      r->status = refusalStatus;
      return 0;
    }
    running = true;
    return 1;
  }
  int Poll(int* progress, std::string* text) override {
    ++polls;
    *progress = polls;
    *text = running ? "fitting" : "";
    // The ending poll clears running after the text was set, so it still reports "fitting" while
    // returning 0. With pollsUntilDone 3 the results are 1, 1, 0.
    if (running && polls >= pollsUntilDone) running = false;
    return running ? 1 : 0;
  }
  int Fetch(tagFITREQUEST* r) override {
    ++fetches;
    r->status = finalStatus;
    r->chi2 = 1.25;
    return 1;
  }
  int Stop() override {
    ++stops;
    running = false;
    return 1;
  }
};

// Records the requested waits instead of sleeping, so a test can count them and runs without
// delay.
class FakeClock : public FitClock {
 public:
  std::vector<int> sleeps;
  void SleepMs(int ms) override { sleeps.push_back(ms); }
};

// The component count is a marker: finding 2 again in the store callback shows that the prepared
// request is the one handed on.
bool PrepareOk(tagFITREQUEST& r, std::string&) {
  r.components = 2;
  return true;
}

TEST(FitRunner, StoresOnlyAFinishedDoneFit) {
  struct Case {
    int startResult;
    int refusalStatus;
    int finalStatus;
    FitOutcome outcome;
  };
  const Case cases[] = {
      {1, 0, FIT_STATUS_DONE, FitOutcome::Stored},
      {1, 0, FIT_STATUS_ABORTED, FitOutcome::NotStored},
      {1, 0, FIT_STATUS_FAILED, FitOutcome::NotStored},
      {1, 0, FIT_STATUS_INVALID, FitOutcome::NotStored},
      // A busy refusal keeps status BUSY in the request: it must never be stored.
      {0, FIT_STATUS_BUSY, FIT_STATUS_DONE, FitOutcome::Refused},
      {0, FIT_STATUS_INVALID, FIT_STATUS_DONE, FitOutcome::Refused},
      // A refusal that leaves status DONE (zero-filled) is still a refusal.
      {0, FIT_STATUS_DONE, FIT_STATUS_DONE, FitOutcome::Refused},
  };
  for (const Case& c : cases) {
    // A fresh backend per case keeps the fetch count at 0 or 1.
    FakeBackend backend;
    backend.startResult = c.startResult;
    backend.refusalStatus = c.refusalStatus;
    backend.finalStatus = c.finalStatus;
    FitRunner runner(backend);
    FakeClock clock;
    int stored = 0;
    const FitOutcome got = runner.Run(
        PrepareOk,
        [&](const tagFITREQUEST& r) {
          ++stored;
          EXPECT_EQ(r.components, 2);
          EXPECT_DOUBLE_EQ(r.chi2, 1.25);
          return true;
        },
        {}, clock);
    EXPECT_EQ(got, c.outcome) << c.startResult << " " << c.refusalStatus << " " << c.finalStatus;
    EXPECT_EQ(stored, c.outcome == FitOutcome::Stored ? 1 : 0);
    // An aborted or failed fit is still fetched, since its final status arrives with the fetch.
    EXPECT_EQ(backend.fetches, c.startResult == 1 ? 1 : 0) << "a refused start reads nothing back";
    EXPECT_FALSE(runner.InFlight());
  }
}

TEST(FitRunner, PollsEveryTenMillisecondsAndReportsProgress) {
  FakeBackend backend;
  backend.pollsUntilDone = 5;
  FitRunner runner(backend);
  FakeClock clock;
  std::vector<int> shifts;
  std::vector<std::string> texts;
  const FitOutcome got = runner.Run(
      PrepareOk, [](const tagFITREQUEST&) { return true; },
      [&](int shift, const std::string& text) {
        shifts.push_back(shift);
        texts.push_back(text);
      },
      clock);
  EXPECT_EQ(got, FitOutcome::Stored);
  EXPECT_EQ(shifts, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(texts.front(), "fitting");
  // Waits fall between polls: five polls give four sleeps, with none after the poll that ends the
  // fit.
  EXPECT_EQ(clock.sleeps, (std::vector<int>(4, FitRunner::kPollMs)));
}

TEST(FitRunner, PrepareFailureStartsNothingAndKeepsTheError) {
  FakeBackend backend;
  FitRunner runner(backend);
  FakeClock clock;
  int stored = 0;
  const FitOutcome got = runner.Run(
      [](tagFITREQUEST&, std::string& e) {
        e = "range empty";
        return false;
      },
      [&](const tagFITREQUEST&) { return ++stored, true; }, {}, clock);
  EXPECT_EQ(got, FitOutcome::PrepareFailed);
  EXPECT_EQ(runner.Error(), "range empty");
  EXPECT_EQ(backend.starts, 0);
  EXPECT_EQ(stored, 0);
}

TEST(FitRunner, RequestIsZeroFilledBeforeEachPrepare) {
  FakeBackend backend;
  FitRunner runner(backend);
  FakeClock clock;
  runner.Run(
      [](tagFITREQUEST& r, std::string&) {
        r.chi2 = 7;
        r.data[100] = 3;
        return true;
      },
      [](const tagFITREQUEST&) { return true; }, {}, clock);
  // Of the fields tested here, data[100] is the one the first prepare dirtied, so a leftover 3
  // would show up.
  bool clean = false;
  runner.Run(
      [&](tagFITREQUEST& r, std::string&) {
        clean = r.data[100] == 0 && r.status == 0 && r.components == 0;
        return true;
      },
      [](const tagFITREQUEST&) { return true; }, {}, clock);
  EXPECT_TRUE(clean);
}

TEST(FitRunner, StopWaitsForTheWorkerAndStoresNothing) {
  FakeBackend backend;
  // Far more polls than the test makes, so the fit can't end by itself before the stop request,
  // which turns true the third time it is asked.
  backend.pollsUntilDone = 1000;
  FitRunner runner(backend);
  FakeClock clock;
  int asked = 0;
  int stored = 0;
  const FitOutcome got = runner.Run(
      PrepareOk, [&](const tagFITREQUEST&) { return ++stored, true; }, {}, clock, [&] { return ++asked == 3; });
  EXPECT_EQ(got, FitOutcome::Stopped);
  EXPECT_EQ(backend.stops, 1);
  EXPECT_EQ(backend.fetches, 0);
  EXPECT_EQ(stored, 0);
  EXPECT_FALSE(runner.InFlight());
}

TEST(FitRunner, OneRequestAtATime) {
  FakeBackend backend;
  backend.pollsUntilDone = 3;
  FitRunner runner(backend);
  ASSERT_TRUE(runner.Begin(PrepareOk));
  EXPECT_FALSE(runner.Begin(PrepareOk));
  EXPECT_EQ(runner.Outcome(), FitOutcome::Busy);
  EXPECT_EQ(backend.starts, 1);
  // Finishing too early must leave the request in flight, because the loop below still polls it to
  // its end.
  EXPECT_EQ(runner.Finish([](const tagFITREQUEST&) { return true; }), FitOutcome::Busy) << "still running";
  while (!runner.Poll({})) {
  }
  // Ended but not yet finished: still one request in flight.
  EXPECT_FALSE(runner.Begin(PrepareOk));
  // A store callback that returns false still releases the request, which lets the next Begin
  // succeed.
  EXPECT_EQ(runner.Finish([](const tagFITREQUEST&) { return false; }), FitOutcome::StoreFailed);
  EXPECT_TRUE(runner.Begin(PrepareOk));
  runner.Stop();
  EXPECT_EQ(runner.Outcome(), FitOutcome::Stopped);
}

TEST(FitRunner, DestroyingARunningRunnerStopsTheWorker) {
  FakeBackend backend;
  backend.pollsUntilDone = 1000;
  {
    FitRunner runner(backend);
    ASSERT_TRUE(runner.Begin(PrepareOk));
  }
  // The backend is declared outside the block, so it outlives the runner and its count can be read
  // after the destructor has run.
  EXPECT_EQ(backend.stops, 1);
}

TEST(FitRunner, RealLibraryRefusesAnOutOfRangeRequest) {
  MorvexBackend backend;
  FitRunner runner(backend);
  FakeClock clock;
  int stored = 0;
  // Prepare reports success here, so the refusal has to come from the library's start; otherwise
  // the outcome would be PrepareFailed.
  const FitOutcome got = runner.Run(
      [](tagFITREQUEST& r, std::string&) {
        r.startCh = 0;
        r.endCh = 9000;
        r.irfStartCh = 0;
        r.irfEndCh = 100;
        r.components = 6;
        return true;
      },
      [&](const tagFITREQUEST&) { return ++stored, true; }, {}, clock);
  EXPECT_EQ(got, FitOutcome::Refused);
  EXPECT_EQ(runner.Status(), FIT_STATUS_INVALID);
  EXPECT_EQ(stored, 0);
}

}  // namespace
}  // namespace analysis
