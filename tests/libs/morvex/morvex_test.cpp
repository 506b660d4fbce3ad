// Fit front end through its exports, with Morvex and Halvex linked as the
// program links them.
#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "libs/morvex/morvex.h"
#include "platform/core/msgbox.h"
#include "tests/libs/halvex/reference/reference_fit.h"
#include "tests/libs/halvex/reference/sandbox.h"
#include "tests/libs/halvex/reference/synth.h"

namespace {

using std::chrono::steady_clock;

// Clears each byte, padding included, because later tests compare whole requests with memcmp.
std::unique_ptr<tagFITREQUEST> NewRequest() {
  auto r = std::make_unique<tagFITREQUEST>();
  std::memset(r.get(), 0, sizeof(tagFITREQUEST));
  return r;
}

// Starts the request, waits for the worker and fetches the result.
bool Fit(tagFITREQUEST* r) {
  if (!MORVEX_CalcDecayAsync(r)) return false;
  int progress = 0;
  std::string text;
  while (MORVEX_IsNowCalcDecay(&progress, &text) == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // True means the request was accepted and fetched, not that the fit succeeded: a failed fit also
  // gives true, so callers check status themselves.
  return MORVEX_GetCalcDecayValue(r) == 1;
}

// Counts the boxes asked since the last ClearAskedMessageBoxes, so tests clear the list before the
// fit they mean. A box with another text, caption or flags fails the test but is still counted.
int FittingErrorBoxes() {
  int n = 0;
  for (const auto& b : plat::AskedMessageBoxes()) {
    EXPECT_EQ(b.text, "Fitting Error");
    EXPECT_EQ(b.caption, "Error");
    EXPECT_EQ(b.flags, plat::MB_OK | plat::MB_ICONWARNING);
    ++n;
  }
  return n;
}

// Difference relative to the larger magnitude; two zeros give 0 instead of 0/0. A NaN on either
// side gives NaN, which fails an EXPECT_LE.
double Rel(double a, double b) {
  const double m = std::max(std::fabs(a), std::fabs(b));
  return m == 0 ? 0.0 : std::fabs(a - b) / m;
}

// Takes at most three lifetimes, since taus has three entries: n = 2 gives 5 and 20. The shape is
// fixed, 320 channels with the IRF around 40, so tests can write the expected lifetimes and ranges
// as plain numbers.
synth::Decay SmallDecay(int n, int trueShift, bool noise, uint64_t seed = 3, double bgCounts = 10) {
  synth::Spec s;
  s.channels = 320;
  s.n = n;
  const double taus[3] = {5, 20, 70};
  for (int k = 0; k < n; ++k) s.tau[k] = taus[k];
  s.irfCentre = 40;
  s.irfSigma = 3;
  s.trueShift = trueShift;
  s.noise = noise;
  s.seed = seed;
  s.peakCounts = 5000;
  s.bgCounts = bgCounts;
  return synth::Make(s);
}

// Same request through the front end and through the reference: same
// shift, offset, status, and lifetimes and amplitudes within 1e-6.
void ExpectLikeReference(const tagFITREQUEST& in, const reffit::SearchSettings& st, const char* what) {
  SCOPED_TRACE(what);
  // Both sides work on copies, so the caller's request stays as filled and can be run again.
  auto fast = NewRequest(), ref = NewRequest();
  std::memcpy(fast.get(), &in, sizeof in);
  std::memcpy(ref.get(), &in, sizeof in);
  plat::ClearAskedMessageBoxes();
  ASSERT_TRUE(Fit(fast.get()));
  const int boxes = FittingErrorBoxes();
  reffit::SearchOutcome out;
  reffit::RunRequest(ref.get(), st, 2000.0, &out);
  EXPECT_EQ(fast->status, ref->status);
  EXPECT_EQ(boxes, out.boxes);
  EXPECT_EQ(fast->shift, ref->shift);
  EXPECT_LE(Rel(fast->background, ref->background), 1e-12);
  double amax = 0;
  // Amplitudes are judged against the largest one, not each against itself: with a largest of
  // 1000, a difference up to 0.001 passes even for a component near zero.
  for (int k = 0; k < in.components; ++k) amax = std::max(amax, std::fabs(ref->amplitude[k]));
  for (int k = 0; k < kFitMaxComponents; ++k) {
    EXPECT_LE(Rel(fast->tau[k], ref->tau[k]), 1e-6) << k;
    EXPECT_LE(std::fabs(fast->amplitude[k] - ref->amplitude[k]), 1e-6 * amax) << k;
  }
  if (std::isfinite(ref->chi2)) {
    EXPECT_LE(Rel(fast->chi2, ref->chi2), 1e-9);
  }
  EXPECT_EQ(fast->tauNR, ref->tauNR);
  // The returned IRF is the input windowed and moved by whole channels, without arithmetic on the
  // values, so it has to agree bit for bit.
  EXPECT_EQ(std::memcmp(fast->irf, ref->irf, sizeof fast->irf), 0);
}

// A good request runs first, so that there is a stored result; each refusal then has to leave that
// result, and the idle state, as they were.
TEST(MorvexValidation, RefusesOutOfBoundsRequests) {
  const synth::Decay d = SmallDecay(1, 0, false);
  auto good = NewRequest();
  synth::FillRequest(good.get(), d, 1, 30, 320, true, false);
  ASSERT_TRUE(Fit(good.get()));
  ASSERT_EQ(good->status, FIT_STATUS_DONE);
  const double tauBefore = good->tau[0];

  struct Case {
    const char* name;
    void (*spoil)(tagFITREQUEST*);
  } cases[] = {
      {"no components", [](tagFITREQUEST* r) { r->components = 0; }},
      {"six components", [](tagFITREQUEST* r) { r->components = 6; }},
      {"negative start", [](tagFITREQUEST* r) { r->startCh = -1; }},
      {"end beyond 8192", [](tagFITREQUEST* r) { r->endCh = 8193; }},
      {"start after end", [](tagFITREQUEST* r) { r->startCh = 200, r->endCh = 100; }},
      {"empty fit range", [](tagFITREQUEST* r) { r->startCh = r->endCh = 100; }},
      {"IRF start after end", [](tagFITREQUEST* r) { r->irfStartCh = 50, r->irfEndCh = 40; }},
      {"negative IRF start", [](tagFITREQUEST* r) { r->irfStartCh = -2; }},
      {"held lifetime zero", [](tagFITREQUEST* r) { r->fixedTau[0] = 1, r->tau[0] = 0; }},
      {"held lifetime negative", [](tagFITREQUEST* r) { r->fixedTau[0] = 1, r->tau[0] = -5; }},
      {"held lifetime NaN", [](tagFITREQUEST* r) { r->fixedTau[0] = 1, r->tau[0] = std::nan(""); }},
      {"free background without scale", [](tagFITREQUEST* r) { r->fixedBackground = 0, r->scale = 0; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = NewRequest();
    synth::FillRequest(r.get(), d, 1, 30, 320, true, false);
    c.spoil(r.get());
    EXPECT_EQ(MORVEX_CalcDecayAsync(r.get()), 0);
    EXPECT_EQ(r->status, FIT_STATUS_INVALID);
    EXPECT_EQ(MORVEX_IsNowCalcDecay(nullptr, nullptr), 0);
    auto back = NewRequest();
    ASSERT_EQ(MORVEX_GetCalcDecayValue(back.get()), 1);  // still the last accepted request
    EXPECT_EQ(back->tau[0], tauBefore);
  }
  EXPECT_EQ(MORVEX_CalcDecayAsync(nullptr), 0);
  EXPECT_EQ(MORVEX_GetCalcDecayValue(nullptr), 0);

  // The full range and an IRF window up to 8192 are accepted; a held
  // lifetime beyond the component count is not looked at.
  auto wide = NewRequest();
  synth::FillRequest(wide.get(), d, 1, 0, 8192, true, false);
  // The end channel is exclusive: 8192 is accepted where 8193 was refused above, and a start equal
  // to the end is an empty range.
  wide->irfEndCh = 8192;
  wide->fixedTau[3] = 1;
  wide->tau[3] = -1;
  EXPECT_TRUE(Fit(wide.get()));
  EXPECT_EQ(wide->status, FIT_STATUS_DONE);
}

TEST(MorvexWorker, BusyStopAndReuseAfterAbort) {
  // Five lifetimes over 4096 channels with free background and a shift search: the request has to
  // be long enough to be still running after the sleep of 5 ms below.
  synth::Spec s;
  s.channels = 4096;
  s.n = 5;
  const synth::Decay d = synth::Make(s);
  auto r = NewRequest();
  synth::FillRequest(r.get(), d, 5, 90, 4096, false, true);
  ASSERT_EQ(MORVEX_CalcDecayAsync(r.get()), 1);
  auto other = NewRequest();
  synth::FillRequest(other.get(), d, 1, 90, 4096, true, false);
  EXPECT_EQ(MORVEX_CalcDecayAsync(other.get()), 0);
  EXPECT_EQ(other->status, FIT_STATUS_BUSY);
  EXPECT_EQ(MORVEX_IsNowCalcDecay(nullptr, nullptr), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Without this check a request that had already ended would reach the stop, and the ABORTED
  // status expected below would not come about.
  ASSERT_EQ(MORVEX_IsNowCalcDecay(nullptr, nullptr), 1);
  const auto t0 = steady_clock::now();
  EXPECT_EQ(MORVEX_CalcDecayStop(), 1);
  EXPECT_LT(std::chrono::duration<double>(steady_clock::now() - t0).count(), 2.0);
  // When the stop returns, the worker is already off the request; no polling is needed here,
  // unlike with an open box in StopWhileTheWorkersBoxIsOpen.
  EXPECT_EQ(MORVEX_IsNowCalcDecay(nullptr, nullptr), 0);
  auto back = NewRequest();
  ASSERT_EQ(MORVEX_GetCalcDecayValue(back.get()), 1);
  EXPECT_EQ(back->status, FIT_STATUS_ABORTED);
  EXPECT_EQ(MORVEX_CalcDecayStop(), 1);  // idle

  // The aborted copy, fetched and sent again (its status still ABORTED),
  // runs to the end: the worker goes by the engine, not by the status field.
  const synth::Decay small = SmallDecay(1, 0, false);
  synth::FillRequest(back.get(), small, 1, 30, 320, true, false);
  back->status = FIT_STATUS_ABORTED;
  ASSERT_TRUE(Fit(back.get()));
  EXPECT_EQ(back->status, FIT_STATUS_DONE);
  EXPECT_NEAR(back->tau[0], 5, 0.025);
}

TEST(MorvexSearch, PicksTheShiftAndBackgroundOfTheRules) {
  struct Case {
    const char* name;
    int trueShift;
    bool autoShift;
    int givenShift;
    int expectShift;
    double scale;  // 0: the decay's peak count
  } cases[] = {
      {"inside the range", 3, true, 0, 3, 0},
      {"beyond the upper edge", 7, true, 0, 7, 0},
      {"beyond the lower edge", -4, true, 0, -4, 0},
      {"shift given, not searched", 3, false, 2, 2, 0},
      // Rounded figures of merit far beyond the range of an int.
      {"huge scale", 3, true, 0, 3, 1e12},
      {"huge scale, upper edge", 7, true, 0, 7, 1e12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const synth::Decay d = SmallDecay(2, c.trueShift, false);
    auto r = NewRequest();
    synth::FillRequest(r.get(), d, 2, 30, 320, true, c.autoShift);
    r->shift = c.givenShift;
    if (c.scale > 0) r->scale = c.scale;
    plat::ClearAskedMessageBoxes();
    ASSERT_TRUE(Fit(r.get()));
    EXPECT_EQ(r->status, FIT_STATUS_DONE);
    EXPECT_EQ(r->shift, c.expectShift);
    EXPECT_EQ(FittingErrorBoxes(), 0);
    // With shift 3 in the data and 2 given, the model cannot follow the curve, so the lifetimes
    // are checked just where the right shift is used. The tolerances are 0.5 percent: 0.025 of 5
    // and 0.1 of 20.
    if (c.trueShift == c.expectShift) {
      EXPECT_NEAR(r->fit[100], r->data[100], 1e-6);
      EXPECT_NEAR(r->tau[0], 5, 0.025);
      EXPECT_NEAR(r->tau[1], 20, 0.1);
    }
    for (int j = 0; j < kFitChannels; ++j) {
      // The returned IRF is the input moved by the shift, with zeros where nothing moves in. For
      // shift 3, channel 43 holds input channel 40 and channels 0 to 2 are zero; for shift -4, the
      // zeros start at channel 316.
      const int from = j - c.expectShift;
      ASSERT_EQ(r->irf[j], from >= 0 && from < 320 ? d.irf[from] : 0.0) << j;
    }
    EXPECT_EQ(r->fit[10], 0.0);  // outside the fit range
  }
}

TEST(MorvexSearch, EqualRoundedFiguresTakeTheSmallestShift) {
  // With a tiny scale every rounded figure of merit is 0: the smallest
  // |shift| wins, although shift 3 fits best.
  const synth::Decay d = SmallDecay(1, 3, false);
  auto r = NewRequest();
  synth::FillRequest(r.get(), d, 1, 30, 320, true, true);
  r->scale = 1e-9;
  ASSERT_TRUE(Fit(r.get()));
  EXPECT_EQ(r->status, FIT_STATUS_DONE);
  EXPECT_EQ(r->shift, 0);
}

TEST(MorvexSearch, FreeBackgroundFindsTheOffset) {
  // 40 counts of background and a base line over the first five channels.
  const synth::Decay d = SmallDecay(1, 0, false, 3, 40.0);
  auto r = NewRequest();
  synth::FillRequest(r.get(), d, 1, 30, 320, false, false);
  ASSERT_TRUE(Fit(r.get()));
  EXPECT_EQ(r->status, FIT_STATUS_DONE);
  // The background comes back as a fraction of scale; multiplied by it, it is in counts again.
  EXPECT_NEAR(r->background * r->scale, 40.0, 1e-9);
  EXPECT_NEAR(r->tau[0], 5, 0.025);
  // Starts at -1 so that the 0 below shows that the call wrote it. The text of the last request
  // can still be read when the worker is idle.
  int progress = -1;
  std::string text;
  EXPECT_EQ(MORVEX_IsNowCalcDecay(&progress, &text), 0);
  EXPECT_EQ(progress, 0);
  EXPECT_EQ(text.rfind("Base = 40 offset = ", 0), 0u) << text;
}

TEST(MorvexSearch, NoiselessDecaysGiveTheTrueLifetimes) {
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const synth::Decay d = SmallDecay(n, 0, false);
    auto r = NewRequest();
    synth::FillRequest(r.get(), d, n, 30, 320, true, true);
    ASSERT_TRUE(Fit(r.get()));
    EXPECT_EQ(r->status, FIT_STATUS_DONE);
    EXPECT_EQ(r->shift, 0);
    const double taus[3] = {5, 20, 70};
    for (int k = 0; k < n; ++k) EXPECT_NEAR(r->tau[k], taus[k], 0.005 * taus[k]) << k;
  }
}

TEST(MorvexSearch, IrfWithoutCountsFailsWithABoxPerShift) {
  const synth::Decay d = SmallDecay(1, 0, false);
  auto r = NewRequest();
  synth::FillRequest(r.get(), d, 1, 30, 320, true, true);
  // Unlike the fit range, an IRF window with start equal to end is accepted; the failure comes
  // later, in the fits.
  r->irfStartCh = r->irfEndCh = 200;  // the window keeps no channel
  ExpectLikeReference(*r, reffit::SearchSettings{}, "empty IRF window");
  plat::ClearAskedMessageBoxes();
  ASSERT_TRUE(Fit(r.get()));
  EXPECT_EQ(r->status, FIT_STATUS_FAILED);
  // One box for each shift tried. No candidate won, so the request comes back with the shift at
  // which the search starts, -2.
  EXPECT_EQ(FittingErrorBoxes(), 8);
  EXPECT_EQ(r->shift, -2);
}

TEST(MorvexSearch, SameAsTheReference) {
  struct Case {
    const char* name;
    int n;
    bool fixedBg;
    int trueShift;
    uint64_t seed;
  } cases[] = {
      {"n1 fixed", 1, true, 1, 21}, {"n2 fixed", 2, true, 5, 22}, {"n3 fixed", 3, true, -1, 23},
      {"n1 free", 1, false, 0, 24}, {"n2 free", 2, false, 2, 25},
  };
  for (const Case& c : cases) {
    const synth::Decay d = SmallDecay(c.n, c.trueShift, true, c.seed);
    auto r = NewRequest();
    synth::FillRequest(r.get(), d, c.n, 30, 320, c.fixedBg, true);
    r->irfStartCh = 20;
    r->irfEndCh = 80;
    ExpectLikeReference(*r, reffit::SearchSettings{}, c.name);
  }
}

// Leaves the request passed in unfitted, so it can be run again from the same start and the
// outcomes compared byte for byte.
std::unique_ptr<tagFITREQUEST> FittedCopy(const tagFITREQUEST& in) {
  auto r = NewRequest();
  std::memcpy(r.get(), &in, sizeof in);
  EXPECT_TRUE(Fit(r.get()));
  return r;
}

// The front end keeps its buffers and helper threads from one request to the
// next: nothing of an earlier request, nor the number of cores, may show in a
// result.
TEST(MorvexWorker, ResultsDoNotDependOnEarlierRequestsOrCores) {
  struct Case {
    int n;
    bool fixedBg;
    // The cases differ in number of lifetimes, background mode and range, so values left in a
    // buffer by one of them would not suit the next.
    int trueShift, start, end;
  } cases[] = {{2, false, 2, 30, 320}, {3, true, -1, 30, 320}, {1, true, 4, 45, 200}};
  std::vector<std::unique_ptr<tagFITREQUEST>> in, first;
  for (const Case& c : cases) {
    const synth::Decay d = SmallDecay(c.n, c.trueShift, true, 40 + c.n);
    auto r = NewRequest();
    synth::FillRequest(r.get(), d, c.n, c.start, c.end, c.fixedBg, true);
    r->irfStartCh = 20;
    r->irfEndCh = 80;
    first.push_back(FittedCopy(*r));
    ASSERT_EQ(first.back()->status, FIT_STATUS_DONE);
    in.push_back(std::move(r));
  }
  const auto expectSame = [&](size_t i, const char* what) {
    SCOPED_TRACE(what);
    SCOPED_TRACE(i);
    const auto again = FittedCopy(*in[i]);
    EXPECT_EQ(std::memcmp(again.get(), first[i].get(), sizeof(tagFITREQUEST)), 0);
  };
  // The first round ran 0, 1, 2. This order puts requests behind others than before: 2 after
  // itself, 0 after 2 and after 1, 2 after 0; just 1 follows 0 again.
  for (size_t i : {2, 0, 1, 0, 2}) expectSame(i, "other order");

  cpu_set_t all;
  CPU_ZERO(&all);
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  // Comes after the order check, so that part has already run on a machine with one core.
  if (CPU_COUNT(&all) < 2) GTEST_SKIP() << "one core only";
  int cpu = 0;
  while (!CPU_ISSET(cpu, &all)) ++cpu;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  // The worker takes the core count of the thread that starts it.
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  for (size_t i : {1, 0, 2}) expectSame(i, "one core");
  // Has to be undone before the test ends: the mask belongs to the calling thread and would hold
  // for the tests after this one.
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  for (size_t i : {0, 1}) expectSame(i, "all cores again");
}

// Settings from morvex.ini beside the executable.
TEST(MorvexSettings, SearchSettingsFromTheFile) {
  // This test starts the others; each needs its own morvex.ini, hence a run of its own. The names
  // are plain strings and have to follow when a SandboxMorvex test is renamed.
  if (sandbox::Inside()) GTEST_SKIP();
  EXPECT_EQ(
      sandbox::Run("SandboxMorvex.NegativeAmplitudesRejected", {{"morvex.ini", "[A-Minus]\r\nCancelEnable=1\r\n"}}), 0);
  EXPECT_EQ(
      sandbox::Run("SandboxMorvex.OneShiftWidensDownwards", {{"morvex.ini", "[Shift]\r\nStartCh=2\r\nEndCh=2\r\n"}}),
      0);
  EXPECT_EQ(
      sandbox::Run("SandboxMorvex.NoBackgroundOffsets", {{"morvex.ini", "[Background]\r\nStartCh=1\r\nEndCh=0\r\n"}}),
      0);
  EXPECT_EQ(sandbox::Run("SandboxMorvex.EmptyBaseLineWindowRefused",
                         {{"morvex.ini", "[Base Line]\r\nStartCh=5\r\nEndCh=5\r\n"}}),
            0);
  EXPECT_EQ(
      sandbox::Run("SandboxMorvex.WideOffsetRangeThenOthers",
                   {{"morvex.ini", "[Shift]\r\nStartCh=0\r\nEndCh=1\r\n[Background]\r\nStartCh=-40\r\nEndCh=40\r\n"}}),
      0);
}

TEST(MorvexWorker, StopWhileTheWorkersBoxIsOpen) {
  // The box waits for the UI thread, which is the one that stops: the stop
  // must not wait for the worker then.
  std::mutex m;
  std::condition_variable cv;
  bool entered = false, release = false;
  int shown = 0;
  // Blocks the thread that asks until the test sets release, like a box nobody has answered.
  // entered, release and shown are shared between the two threads, hence the lock.
  plat::SetMessageBoxPresenter([&](const plat::MessageBoxRequest&) {
    std::unique_lock<std::mutex> lock(m);
    ++shown;
    entered = true;
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    return plat::IDOK;
  });
  const synth::Decay d = SmallDecay(1, 0, false);
  auto r = NewRequest();
  synth::FillRequest(r.get(), d, 1, 30, 320, true, true);
  r->irfStartCh = r->irfEndCh = 200;  // every candidate fails: a box per shift
  ASSERT_EQ(MORVEX_CalcDecayAsync(r.get()), 1);
  {
    std::unique_lock<std::mutex> lock(m);
    // Goes on once the worker really stands in the box; the time limit turns a box that does not
    // come into a failure instead of a hang.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return entered; }));
  }
  const auto t0 = steady_clock::now();
  EXPECT_EQ(MORVEX_CalcDecayStop(), 1);
  EXPECT_LT(std::chrono::duration<double>(steady_clock::now() - t0).count(), 2.0);
  EXPECT_EQ(MORVEX_IsNowCalcDecay(nullptr, nullptr), 1);  // still waiting for the answer
  {
    std::lock_guard<std::mutex> lock(m);
    // Set under the lock, so the change cannot fall between the worker's check of the condition
    // and its wait.
    release = true;
  }
  cv.notify_all();
  while (MORVEX_IsNowCalcDecay(nullptr, nullptr) == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Taken away after the worker is idle, because the lambda refers to locals of this test.
  plat::SetMessageBoxPresenter(nullptr);
  EXPECT_EQ(shown, 1);  // no box after the stop
  auto back = NewRequest();
  ASSERT_EQ(MORVEX_GetCalcDecayValue(back.get()), 1);
  // The stop outweighs the failed candidates: without it, such a request ends as FAILED.
  EXPECT_EQ(back->status, FIT_STATUS_ABORTED);
  EXPECT_EQ(MORVEX_CalcDecayStop(), 1);
}

TEST(MorvexWorker, WorkerThatCannotStartLeavesNothingRunning) {
  if (sandbox::Inside()) GTEST_SKIP();
  const int rc = sandbox::Run("SandboxMorvex.NoThreads", {}, true);
  if (rc == -2) GTEST_SKIP() << "starting a thread cannot be made to fail on this machine";
  EXPECT_EQ(rc, 0);
}

TEST(SandboxMorvex, NoThreads) {
  if (!sandbox::Inside()) GTEST_SKIP();
  // Makes sure first that a thread really cannot start; otherwise the refusals expected below
  // would have no reason.
  try {
    std::thread([] {}).join();
    GTEST_SKIP() << "threads still start";
  } catch (const std::system_error&) {
  }
  sandbox::MarkRan();
  const synth::Decay d = SmallDecay(1, 0, false);
  auto t = std::make_unique<DTBL>();
  synth::FillTable(t.get(), d, 1, 30, 320, true);
  // Without a thread both starts have to refuse and leave nothing marked as running; stopping then
  // meets an idle state and gives 1.
  EXPECT_EQ(HALVEX_CalcDecayAsync(t.get()), 0);
  EXPECT_EQ(HALVEX_IsNowCalcDecay(), 0);
  EXPECT_EQ(HALVEX_CalcDecayStop(), 1);
  EXPECT_EQ(HALVEX_FitTable(t.get(), nullptr), HALVEX_FIT_DONE);  // on the calling thread
  auto r = NewRequest();
  synth::FillRequest(r.get(), d, 1, 30, 320, true, true);
  EXPECT_EQ(MORVEX_CalcDecayAsync(r.get()), 0);
  EXPECT_EQ(MORVEX_IsNowCalcDecay(nullptr, nullptr), 0);
  EXPECT_EQ(MORVEX_CalcDecayStop(), 1);
}

// The front end's worker keeps its thread between requests; the program
// ends with it idle after a request, or busy in the middle of one: the
// worker stops the request and its thread ends, and the process exits clean.
TEST(MorvexWorker, TheProgramEndsWithTheWorkerIdleOrBusy) {
  if (sandbox::Inside()) GTEST_SKIP();
  EXPECT_EQ(sandbox::Run("SandboxMorvex.EndIdle", {}), 0);
  EXPECT_EQ(sandbox::Run("SandboxMorvex.EndBusy", {}), 0);
}

TEST(SandboxMorvex, EndIdle) {
  if (!sandbox::Inside()) GTEST_SKIP();
  const synth::Decay d = SmallDecay(1, 0, false);
  auto r = NewRequest();
  synth::FillRequest(r.get(), d, 1, 30, 320, true, true);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(Fit(r.get()));
    EXPECT_EQ(r->status, FIT_STATUS_DONE);
  }
  sandbox::MarkRan();
}

TEST(SandboxMorvex, EndBusy) {
  if (!sandbox::Inside()) GTEST_SKIP();
  const synth::Decay small = SmallDecay(1, 0, false);
  auto r = NewRequest();
  synth::FillRequest(r.get(), small, 1, 30, 320, true, true);
  // Brings up the worker with a short fit, so the long request below goes to a thread that already
  // exists.
  ASSERT_TRUE(Fit(r.get()));
  synth::Spec s;
  s.channels = 4096;
  s.n = 5;
  synth::FillRequest(r.get(), synth::Make(s), 5, 90, 4096, false, true);
  ASSERT_EQ(MORVEX_CalcDecayAsync(r.get()), 1);
  EXPECT_EQ(MORVEX_IsNowCalcDecay(nullptr, nullptr), 1);
  // The test returns with the request unfinished and without a stop; the caller's request is freed
  // while the worker still has work.
  sandbox::MarkRan();
}

TEST(SandboxMorvex, NegativeAmplitudesRejected) {
  if (!sandbox::Inside()) GTEST_SKIP();
  sandbox::MarkRan();
  // A dip below a fixed background: every candidate has a negative amplitude.
  synth::Decay d = SmallDecay(1, 0, false);
  // Turns the decay upside down: a value of 0.5 becomes 1.5, a dip below the background of 2.
  for (double& v : d.data) v = 2.0 - v;
  d.bg = 2.0;
  auto r = NewRequest();
  synth::FillRequest(r.get(), d, 1, 30, 320, true, true);
  reffit::SearchSettings st;
  // Has to say the same as the morvex.ini text that SearchSettingsFromTheFile passes for this
  // test; the reference takes its settings from here, the front end from the file.
  st.cancelEnable = 1;
  ExpectLikeReference(*r, st, "negative amplitudes");
  plat::ClearAskedMessageBoxes();
  ASSERT_TRUE(Fit(r.get()));
  EXPECT_EQ(FittingErrorBoxes(), 8);
  // The rejection steers the search but does not fail the request: with no candidate left, the
  // final fit runs at the starting shift and its negative amplitude is handed out.
  EXPECT_EQ(r->status, FIT_STATUS_DONE);
  EXPECT_EQ(r->shift, -2);  // the initial shift
  EXPECT_LT(r->amplitude[0], 0);
}

TEST(SandboxMorvex, OneShiftWidensDownwards) {
  if (!sandbox::Inside()) GTEST_SKIP();
  sandbox::MarkRan();
  const synth::Decay d = SmallDecay(1, -1, false);
  auto r = NewRequest();
  synth::FillRequest(r.get(), d, 1, 30, 320, true, true);
  reffit::SearchSettings st;
  // The range holds the single shift 2, yet the decay is built with -1: the search has to go on
  // below its range to find it.
  st.shiftStart = st.shiftEnd = 2;
  ExpectLikeReference(*r, st, "one shift");
  ASSERT_TRUE(Fit(r.get()));
  EXPECT_EQ(r->shift, -1);
}

TEST(SandboxMorvex, NoBackgroundOffsets) {
  if (!sandbox::Inside()) GTEST_SKIP();
  sandbox::MarkRan();
  // No offset to try: a box per shift, then the final fit at the base line.
  const synth::Decay d = SmallDecay(1, 0, false);
  auto r = NewRequest();
  synth::FillRequest(r.get(), d, 1, 30, 320, false, true);
  reffit::SearchSettings st;
  // 1 to 0 is an empty range, as both ends count: 2 to 2 is one shift in the test above.
  st.bgStart = 1;
  st.bgEnd = 0;
  ExpectLikeReference(*r, st, "no offsets");
}

TEST(SandboxMorvex, EmptyBaseLineWindowRefused) {
  if (!sandbox::Inside()) GTEST_SKIP();
  sandbox::MarkRan();
  const synth::Decay d = SmallDecay(1, 0, false);
  auto r = NewRequest();
  synth::FillRequest(r.get(), d, 1, 30, 320, false, true);
  // The empty window is noticed before the request is started, so it is a refusal with INVALID and
  // not a failed fit.
  EXPECT_EQ(MORVEX_CalcDecayAsync(r.get()), 0);
  EXPECT_EQ(r->status, FIT_STATUS_INVALID);
  r->fixedBackground = 1;  // a fixed background does not need it
  EXPECT_TRUE(Fit(r.get()));
  EXPECT_EQ(r->status, FIT_STATUS_DONE);
}

// More candidates per batch than the front end keeps buffers for between
// requests: the buffers are given back, and the requests after it start
// afresh.
TEST(SandboxMorvex, WideOffsetRangeThenOthers) {
  if (!sandbox::Inside()) GTEST_SKIP();
  sandbox::MarkRan();
  const synth::Decay d = SmallDecay(1, 1, true, 7);
  auto wide = NewRequest();
  synth::FillRequest(wide.get(), d, 1, 30, 320, false, true);
  reffit::SearchSettings st;
  st.shiftStart = 0;
  st.shiftEnd = 1;
  // Both ends count, so this is 81 offsets for each of the two shifts, 162 candidates before any
  // widening.
  st.bgStart = -40;
  st.bgEnd = 40;
  ExpectLikeReference(*wide, st, "wide offset range");
  const auto wideFirst = FittedCopy(*wide);
  auto fixed = NewRequest();
  synth::FillRequest(fixed.get(), d, 1, 30, 320, true, true);
  const auto fixedFirst = FittedCopy(*fixed);
  EXPECT_EQ(std::memcmp(FittedCopy(*wide).get(), wideFirst.get(), sizeof(tagFITREQUEST)), 0);
  EXPECT_EQ(std::memcmp(FittedCopy(*fixed).get(), fixedFirst.get(), sizeof(tagFITREQUEST)), 0);
}

}  // namespace
