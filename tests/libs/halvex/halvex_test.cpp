// Fit engine: its exports (the library linked as the front end links it),
// the engine against the reference transcription, and engine internals.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "libs/halvex/fit_engine.h"
#include "libs/halvex/halvex.h"
#include "tests/libs/halvex/reference/reference_fit.h"
#include "tests/libs/halvex/reference/sandbox.h"
#include "tests/libs/halvex/reference/synth.h"

namespace {

using std::chrono::steady_clock;

// The memset clears every byte, padding included, which the tests rely on when they compare whole
// tables with memcmp.
std::unique_ptr<DTBL> NewTable() {
  auto t = std::make_unique<DTBL>();
  std::memset(t.get(), 0, sizeof(DTBL));
  return t;
}

// Difference relative to the larger magnitude, so the order of the arguments does not matter: 2
// against 1 gives 0.5. Two zeros give 0 rather than 0/0.
double Rel(double a, double b) {
  const double m = std::max(std::fabs(a), std::fabs(b));
  return m == 0 ? 0.0 : std::fabs(a - b) / m;
}

// The paths this build runs on this machine, narrowest first.
std::vector<halvex::KernelPath> Paths() {
  // The filter compares enumerators, so it needs them declared in order of width.
  // EveryPathFitsTheSameBits takes the first entry as the one the others must match.
  std::vector<halvex::KernelPath> paths;
  for (auto p : {halvex::KernelPath::kBaseline, halvex::KernelPath::kAvx2, halvex::KernelPath::kAvx512})
    if (p <= halvex::BestKernelPath()) paths.push_back(p);
  return paths;
}

// Puts the fits back on the path the environment sets when the test ends.
struct RestorePath {
  // A destructor runs also when a failed ASSERT returns from the test early. It reads the
  // environment again rather than remembering the path that was active before.
  ~RestorePath() { halvex::UseKernelPath(halvex::PathForSetting(std::getenv(halvex::kKernelPathVariable))); }
};

// Fast and reference results agree: lifetimes and amplitudes within 1e-6
// relative, or, where a near-tie of a strict comparison went the other way,
// figures of merit within 1e-9 relative.
void ExpectSameFit(const DTBL& fast, const DTBL& ref, int n, const std::string& what) {
  SCOPED_TRACE(what);
  double amax = 0;
  // Amplitudes are measured against the largest one, not each against itself: with 1000 and 0.001
  // both may differ by 0.001, so a negligible component cannot fail the comparison alone.
  for (int k = 0; k < n; ++k) amax = std::max(amax, std::fabs(ref.amplitude[k]));
  bool same = true;
  for (int k = 0; k < n; ++k) {
    if (Rel(fast.tau[k], ref.tau[k]) > 1e-6) same = false;
    if (std::fabs(fast.amplitude[k] - ref.amplitude[k]) > 1e-6 * amax) same = false;
  }
  // A flip does not fail the test by itself, so it is printed to stay visible in the log.
  if (!same) std::fprintf(stderr, "near-tie flip in %s\n", what.c_str());
  if (same) {
    EXPECT_LE(Rel(fast.chi2, ref.chi2), 1e-9);
    EXPECT_LE(Rel(fast.background, ref.background), 1e-6);
    EXPECT_EQ(fast.tauLimitReached, ref.tauLimitReached);
    // The curve is compared by absolute difference on every seventh channel, and the ASSERT stops
    // at the first bad one instead of printing hundreds.
    for (int j = 0; j < kDtblChannels; j += 7) ASSERT_LE(std::fabs(fast.fit[j] - ref.fit[j]), 1e-6) << j;
  } else {
    // The two searches ended at different points, so lifetimes, background and curve may differ;
    // only the equal quality of the fit can be demanded.
    EXPECT_LE(Rel(fast.chi2, ref.chi2), 1e-9) << "results differ beyond a near-tie";
  }
  // Whichever way the fit went, components past n come back with amplitude and step 0, and with
  // the same lifetime the reference leaves there.
  for (int k = n; k < kDtblMaxComponents; ++k) {
    EXPECT_EQ(fast.amplitude[k], 0.0);
    EXPECT_EQ(fast.tauStep[k], 0.0);
    EXPECT_EQ(fast.tau[k], ref.tau[k]);
  }
}

// One seeded decay and how it is fitted: the lifetimes in taus make the data, entries past n are
// zero, and start and end bound the fitted channels.
struct CompareCase {
  const char* name;
  int n;
  bool fixedBg;
  int fixedComponent;  // -1: none
  double taus[5];
  uint64_t seed;
  int start, end, channels;
};

class EngineVsReference : public testing::TestWithParam<CompareCase> {};

// Makes one noisy decay, fits byte-identical copies of its table with the engine and with the
// reference, and compares the two results.
TEST_P(EngineVsReference, SameResult) {
  const CompareCase& c = GetParam();
  synth::Spec s;
  s.channels = c.channels;
  s.n = c.n;
  for (int k = 0; k < 5; ++k) s.tau[k] = c.taus[k];
  s.irfCentre = 40;
  s.irfSigma = 3;
  s.peakCounts = 5000;
  s.seed = c.seed;
  const synth::Decay d = synth::Make(s);
  auto fast = NewTable(), ref = NewTable();
  synth::FillTable(fast.get(), d, c.n, c.start, c.end, c.fixedBg);
  // The hold is set before the table is copied below, so both fits get it. The held value is the
  // true lifetime.
  if (c.fixedComponent >= 0) {
    fast->fixedTau[c.fixedComponent] = 1;
    fast->tau[c.fixedComponent] = c.taus[c.fixedComponent];
  }
  std::memcpy(ref.get(), fast.get(), sizeof(DTBL));
  ASSERT_EQ(HALVEX_FitTable(fast.get(), nullptr), HALVEX_FIT_DONE);
  // The reference takes the lifetime limit as an argument, while the export finds its own in
  // halvex.ini.
  ASSERT_EQ(reffit::FitTable(ref.get(), 2000.0), HALVEX_FIT_DONE);
  ExpectSameFit(*fast, *ref, c.n, c.name);
  // Curve, background and figure of merit belong to one point (with a free
  // background too: the best point's background, not the last solved one).
  EXPECT_LE(Rel(HALVEX_CalcX2(fast.get()), fast->chi2), 1e-9);
  // Compared exactly: a held lifetime must come back untouched, not merely close.
  if (c.fixedComponent >= 0) {
    EXPECT_EQ(fast->tau[c.fixedComponent], c.taus[c.fixedComponent]);
  }
}

// The tests are named by index because gtest allows only letters, digits and underscores in a
// parameter name, and the case names contain spaces.
INSTANTIATE_TEST_SUITE_P(Seeded, EngineVsReference,
                         testing::Values(CompareCase{"n1", 1, true, -1, {12}, 11, 30, 330, 400},
                                         CompareCase{"n2", 2, true, -1, {5, 30}, 12, 30, 330, 400},
                                         CompareCase{"n3", 3, true, -1, {4, 15, 60}, 13, 30, 290, 300},
                                         CompareCase{"n4", 4, true, -1, {3, 10, 30, 90}, 14, 30, 230, 240},
                                         CompareCase{"n5", 5, true, -1, {3, 8, 20, 50, 120}, 15, 30, 190, 200},
                                         CompareCase{"n2 free background", 2, false, -1, {5, 30}, 16, 30, 330, 400},
                                         CompareCase{"n3 free background", 3, false, -1, {4, 15, 60}, 17, 30, 290, 300},
                                         CompareCase{
                                             "n3 one lifetime held", 3, true, 1, {4, 15, 60}, 18, 30, 290, 300}),
                         [](const testing::TestParamInfo<CompareCase>& i) { return "case" + std::to_string(i.index); });

TEST(HalvexFit, NoiselessDecaysGiveTheTrueLifetimes) {
  // Row n - 1 holds the lifetimes for n components; the zeros after them are not used.
  const double truth[3][3] = {{25, 0, 0}, {8, 40, 0}, {6, 25, 120}};
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    synth::Spec s;
    s.channels = 600;
    s.n = n;
    for (int k = 0; k < n; ++k) s.tau[k] = truth[n - 1][k];
    s.irfCentre = 50;
    s.noise = false;
    const synth::Decay d = synth::Make(s);
    auto t = NewTable();
    synth::FillTable(t.get(), d, n, 35, 600, true);
    ASSERT_EQ(HALVEX_CalcDecay(t.get()), 1);
    // Within half a percent of the truth, for instance 0.6 for a lifetime of 120. Without noise
    // the figure of merit must also fall to almost nothing.
    for (int k = 0; k < n; ++k) EXPECT_NEAR(t->tau[k], truth[n - 1][k], 0.005 * truth[n - 1][k]) << k;
    EXPECT_LT(t->chi2, 1e-6);
    EXPECT_EQ(t->tauLimitReached, 0);
  }
}

TEST(HalvexFit, AllLifetimesHeldConvergeAtOnceWithTheDirectSolve) {
  synth::Spec s;
  s.channels = 300;
  s.n = 2;
  s.tau[0] = 6;
  s.tau[1] = 30;
  s.irfCentre = 30;
  const synth::Decay d = synth::Make(s);
  auto t = NewTable();
  synth::FillTable(t.get(), d, 2, 20, 300, true);
  // With both lifetimes held nothing is left to search, so only the amplitudes are solved for, at
  // the lifetimes set here.
  t->fixedTau[0] = t->fixedTau[1] = 1;
  t->tau[0] = 6;
  t->tau[1] = 30;
  auto ref = NewTable();
  std::memcpy(ref.get(), t.get(), sizeof(DTBL));
  // The engine is run directly, not through an export, to read its counters afterwards.
  halvex::FitEngine e;
  ASSERT_EQ(e.Run(t.get(), nullptr, 2000.0), HALVEX_FIT_DONE);
  // Without a free lifetime the coarse lattice shrinks to a single point.
  EXPECT_EQ(e.LastCounters().coarsePoints, 1);
  EXPECT_EQ(e.LastCounters().gridPoints, 9);  // one evaluation of the 3^2 identical points
  EXPECT_EQ(t->tau[0], 6);
  EXPECT_EQ(t->tau[1], 30);
  // A held lifetime has no search step to report.
  EXPECT_EQ(t->tauStep[0], 0);
  ASSERT_EQ(reffit::FitTable(ref.get(), 2000.0), HALVEX_FIT_DONE);
  EXPECT_LE(Rel(t->amplitude[0], ref->amplitude[0]), 1e-9);
  EXPECT_LE(Rel(t->amplitude[1], ref->amplitude[1]), 1e-9);
}

// Counts the points of the coarse search for each number of components. The data always has one
// component, since the count must depend on the number fitted and not on the decay.
TEST(HalvexFit, CoarseLatticeVisitsEveryIncreasingCombination) {
  synth::Spec s;
  s.channels = 120;
  s.n = 1;
  s.irfCentre = 20;
  const synth::Decay d = synth::Make(s);
  // These are the binomials C(14 + n, n): for n = 3, 17 * 16 * 15 / 6 = 680.
  const int64_t expected[5] = {15, 120, 680, 3060, 11628};
  for (int n = 1; n <= 5; ++n) {
    auto t = NewTable();
    synth::FillTable(t.get(), d, n, 10, 120, true);
    halvex::FitEngine e;
    // The result of the fit is not checked, as several components on data made from one may end in
    // any way; only the counter matters here.
    e.Run(t.get(), nullptr, 2000.0);
    EXPECT_EQ(e.LastCounters().coarsePoints, expected[n - 1]) << n;
  }
}

TEST(HalvexFit, UnsolvableStartGivesNoSolutionAndNoStaleResult) {
  synth::Spec s;
  s.channels = 300;
  s.n = 2;
  s.tau[0] = 5;
  s.tau[1] = 40;
  s.irfCentre = 30;
  const synth::Decay d = synth::Make(s);
  // A successful fit comes first, so that lifetimes left over from it would show up in the failing
  // fits below.
  auto good = NewTable();
  synth::FillTable(good.get(), d, 2, 20, 300, true);
  ASSERT_EQ(HALVEX_CalcDecay(good.get()), 1);
  ASSERT_GT(good->tau[0], 0);

  struct Case {
    const char* name;
    // Makes a good table unsolvable in one respect; lambdas without captures convert to this plain
    // function pointer.
    void (*spoil)(DTBL*);
  } cases[] = {
      {"IRF without counts", [](DTBL* t) { std::memset(t->irf, 0, sizeof t->irf); }},
      {"empty range", [](DTBL* t) { t->endCh = t->startCh; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = NewTable();
    synth::FillTable(t.get(), d, 2, 20, 300, true);
    c.spoil(t.get());
    // Zeroed after the table is filled, so that any lifetime other than 0 afterwards must have
    // come from the fit.
    t->tau[0] = 0;
    t->tau[1] = 0;
    EXPECT_EQ(HALVEX_FitTable(t.get(), nullptr), HALVEX_FIT_NO_SOLUTION);
    // NaN marks the missing solution. It has to be tested with isnan, because every ordered
    // comparison with NaN is false.
    EXPECT_TRUE(std::isnan(t->chi2));
    EXPECT_EQ(t->tau[0], 0);  // not the previous fit's lifetimes
    EXPECT_EQ(t->tau[1], 0);
    EXPECT_EQ(t->amplitude[0], 0);
    EXPECT_EQ(t->fit[100], 0);
  }
}

TEST(HalvexFit, HeldLifetimeNotPositiveStillEnds) {
  synth::Spec s;
  s.channels = 200;
  s.n = 2;
  s.tau[0] = 5;
  s.tau[1] = 30;
  s.irfCentre = 20;
  const synth::Decay d = synth::Make(s);
  // A lifetime of 0, below 0 or NaN gives no usable decay curve, and NaN also makes loop
  // conditions that compare it false. The test asks only that the fit returns, whatever its
  // result.
  for (double held : {0.0, -3.0, std::nan("")}) {
    SCOPED_TRACE(held);
    auto t = NewTable();
    synth::FillTable(t.get(), d, 2, 10, 200, true);
    t->fixedTau[0] = 1;
    t->tau[0] = held;
    // The fit runs on its own thread so that the test can give up waiting for it.
    auto done = std::async(std::launch::async, [&] { return HALVEX_FitTable(t.get(), nullptr); });
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "fit does not end";
      // Returning is no way out: the destructor of a future from std::async waits for its thread,
      // so a fit that never ends would hang the test there. Aborting ends the process.
      std::abort();
    }
    done.get();
  }
}

TEST(HalvexExports, AsyncFitStopsAtOnceAndKeepsTheInput) {
  synth::Spec s;
  // The widest range and five components make a fit long enough to be caught running.
  s.channels = 4096;
  s.n = 5;
  const synth::Decay d = synth::Make(s);
  auto t = NewTable();
  synth::FillTable(t.get(), d, 5, 90, 4096, true);
  // A mark no fit has written: finding it again at the end shows that the stopped fit left the
  // input table as it was.
  t->chi2 = 123.0;
  ASSERT_EQ(HALVEX_CalcDecayAsync(t.get()), 1);
  // While a fit runs, both a second asynchronous start and a synchronous fit are refused with 0.
  EXPECT_EQ(HALVEX_IsNowCalcDecay(), 1);
  EXPECT_EQ(HALVEX_CalcDecayAsync(t.get()), 0);  // one at a time
  EXPECT_EQ(HALVEX_CalcDecay(t.get()), 0);
  // Gives the fit time to get into its work. The ASSERT after it makes sure that the stop below
  // meets a running fit, as otherwise the test would show nothing about stopping.
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(HALVEX_IsNowCalcDecay(), 1);  // the lattice alone takes longer
  const auto t0 = steady_clock::now();
  // The call returns only when the fit has ended, which is why its duration is measured and
  // IsNowCalcDecay must give 0 straight after it.
  EXPECT_EQ(HALVEX_CalcDecayStop(), 1);
  const double stopSeconds = std::chrono::duration<double>(steady_clock::now() - t0).count();
  EXPECT_LT(stopSeconds, 2.0);
  EXPECT_EQ(HALVEX_IsNowCalcDecay(), 0);
  auto back = NewTable();
  ASSERT_EQ(HALVEX_GetCalcDecayValue(back.get()), 1);
  EXPECT_EQ(back->chi2, 123.0);
  EXPECT_EQ(back->fit[500], 0.0);
  EXPECT_EQ(HALVEX_CalcDecayStop(), 1);  // idle: at once
}

TEST(HalvexExports, AsyncFitDeliversTheSynchronousResult) {
  synth::Spec s;
  s.channels = 400;
  s.n = 2;
  s.tau[0] = 5;
  s.tau[1] = 30;
  s.irfCentre = 40;
  const synth::Decay d = synth::Make(s);
  auto t = NewTable();
  synth::FillTable(t.get(), d, 2, 30, 400, true);
  auto sync = NewTable();
  std::memcpy(sync.get(), t.get(), sizeof(DTBL));
  // The synchronous fit has to finish first, since the exports run one fit at a time. Both start
  // from the same bytes.
  ASSERT_EQ(HALVEX_CalcDecay(sync.get()), 1);
  ASSERT_EQ(HALVEX_CalcDecayAsync(t.get()), 1);
  while (HALVEX_IsNowCalcDecay()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  auto back = NewTable();
  ASSERT_EQ(HALVEX_GetCalcDecayValue(back.get()), 1);
  // Every byte must agree, the input fields as well as the results, so the fetched table is a
  // complete one.
  EXPECT_EQ(std::memcmp(back.get(), sync.get(), sizeof(DTBL)), 0);
  // Null is refused with 0, by the fetch and by the start alike.
  EXPECT_EQ(HALVEX_GetCalcDecayValue(nullptr), 0);
  EXPECT_EQ(HALVEX_CalcDecayAsync(nullptr), 0);
}

// Checks what clearing a table keeps, then the figure of merit and the secant step on values small
// enough to work out by hand.
TEST(HalvexExports, TableUtilities) {
  auto t = NewTable();
  t->scale = 7;
  t->fixedBackground = 1;
  t->background = 0.5;
  t->tauLimitReached = 1;
  t->data[3] = 2;
  t->components = 3;
  t->startCh = 4;
  t->fixedTau[2] = 1;
  // Clearing keeps scale, background, its held flag and the limit flag; the data, the component
  // count, the range and the lifetime holds go back to 0.
  EXPECT_EQ(HALVEX_ClearDTBL(t.get()), 1.0);
  EXPECT_EQ(t->data[3], 0);
  EXPECT_EQ(t->components, 0);
  EXPECT_EQ(t->startCh, 0);
  EXPECT_EQ(t->fixedTau[2], 0);
  EXPECT_EQ(t->scale, 7);
  EXPECT_EQ(t->fixedBackground, 1);
  EXPECT_EQ(t->background, 0.5);
  EXPECT_EQ(t->tauLimitReached, 1);

  // Chi-square: mean of (data-fit)^2/data over channels with data > 0.
  t->startCh = 0;
  t->endCh = 4;
  const double data[4] = {4, 0, 1, -2}, fit[4] = {2, 5, 2, 1};
  for (int j = 0; j < 4; ++j) {
    t->data[j] = data[j];
    t->fit[j] = fit[j];
  }
  // Channel 0 gives (4 - 2)^2 / 4 = 1 and channel 2 gives (1 - 2)^2 / 1 = 1. The channels with
  // data 0 and -2 are left out of the sum and of the divisor, so the mean is 2 / 2 = 1.
  EXPECT_DOUBLE_EQ(HALVEX_CalcX2(t.get()), (4.0 / 4 + 1.0 / 1) / 2);
  t->startCh = 5;
  EXPECT_EQ(HALVEX_CalcX2(t.get()), 0.0);  // start after end
  // An empty range is accepted but has no channel to average, and 0/0 gives NaN, unlike the 0 for
  // a range that is refused.
  t->startCh = t->endCh = 4;
  EXPECT_TRUE(std::isnan(HALVEX_CalcX2(t.get())));
  // The start is still 4 and no channel from there on holds data, so an accepted range would give
  // NaN; the 0 shows that this end is refused.
  t->endCh = 8193;
  EXPECT_EQ(HALVEX_CalcX2(t.get()), 0.0);

  // tauNR: secant step from t1 towards the zero of the two-component decay.
  t->components = 2;
  t->amplitude[0] = 2;
  t->amplitude[1] = -1;
  t->tau[0] = 10;
  t->tau[1] = 20;
  auto f = [&](double x) { return 2 * std::exp(-x / 10) - std::exp(-x / 20); };
  // The result is the step alone, not the new time: f(1) is about 0.858 and f(3) about 0.621,
  // which gives a step of about 7.23 from 1. The zero itself lies at 20 ln 2, about 13.86.
  EXPECT_DOUBLE_EQ(HALVEX_CalcTauNR(t.get(), 1, 3), 2 * -f(1) / (f(3) - f(1)));
  // Equal times would divide by zero, so they give 0, as do a component count other than two and a
  // null table.
  EXPECT_EQ(HALVEX_CalcTauNR(t.get(), 2, 2), 0.0);
  t->components = 3;
  EXPECT_EQ(HALVEX_CalcTauNR(t.get(), 1, 3), 0.0);
  EXPECT_EQ(HALVEX_CalcTauNR(nullptr, 1, 3), 0.0);
}

TEST(HalvexInternals, InvertMatrix) {
  double out[36];
  // Fills the output beforehand, so that a refused or failed inversion can be seen to have written
  // nothing to its first entry.
  const double sentinel = 42;
  struct Case {
    const char* name;
    int n, stride;
    std::vector<double> m;
    // 1 for an inverse, -1 for sizes that are refused, -2 for a pivot below the threshold. In the
    // singular case, eliminating {1, 2} with {2, 4} leaves 2 - 0.5 * 4 = 0 as the last pivot.
    int result;
  } cases[] = {
      {"stride beyond 30", 2, 31, std::vector<double>(62, 1.0), -1},
      {"n beyond stride", 3, 2, std::vector<double>(9, 1.0), -1},
      {"singular", 2, 2, {1, 2, 2, 4}, -2},
      {"pivot below threshold", 1, 1, {1e-11}, -2},
      {"needs a row swap", 2, 2, {0, 2, 4, 1}, 1},
      {"equal pivot candidates", 2, 2, {1, 2, -1, 3}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::fill(std::begin(out), std::end(out), sentinel);
    EXPECT_EQ(halvex::InvertMatrix(c.m.data(), c.n, c.stride, 1e-10, out), c.result);
    if (c.result != 1) {
      EXPECT_EQ(out[0], sentinel);
      continue;
    }
    for (int i = 0; i < c.n; ++i)
      for (int j = 0; j < c.n; ++j) {
        double s = 0;
        // The matrix times its inverse must give the identity; both are stored with the same
        // stride.
        for (int k = 0; k < c.n; ++k) s += c.m[i * c.stride + k] * out[k * c.stride + j];
        EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12);
      }
  }
}

// Four matrices inverted at once give each what InvertMatrix gives it, bit
// for bit, whatever the other lanes hold: different pivot orders, ties in
// magnitude, a lane that fails at some step, NaN; on every path.
TEST(HalvexInternals, InvertMatrix4MatchesInvertMatrixLaneByLane) {
  // Wider than n for all sizes but the last, so the rows have unused entries at their ends, which
  // must stay unwritten.
  constexpr int kStride = 6;
  uint64_t seed = 12345;
  auto next = [&seed] {
    // A fixed seed gives the same matrices on every run. The unsigned product wraps, which is well
    // defined, and the top 53 bits fit a double exactly.
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(seed >> 11) / 9007199254740992.0;  // [0, 1)
  };
  // What each lane can be given; kKinds comes last and is only their number.
  enum Kind { kGram, kRandom, kSwaps, kTies, kSingularLate, kTiny, kAtThreshold, kNaN, kKinds };
  auto fill = [&](Kind kind, int n, double* m) {
    std::fill(m, m + kStride * kStride, 0.0);
    for (int r = 0; r < n; ++r)
      for (int c = 0; c < n; ++c) m[r * kStride + c] = next() * 2 - 1;
    // Every kind starts from random entries in [-1, 1) and overwrites what it needs.
    switch (kind) {
      case kGram: {
        // Sums of products of decays, as the fit's matrices are: nearly singular.
        double tau[6];
        for (int k = 0; k < n; ++k) tau[k] = 5 + 40 * k + 10 * next();
        for (int r = 0; r < n; ++r)
          for (int c = 0; c < n; ++c) {
            double g = 0;
            for (int j = 0; j < 200; ++j) g += std::exp(-j / tau[r]) * std::exp(-j / tau[c]) / (1 + j);
            m[r * kStride + c] = g;
          }
        break;
      }
      case kRandom:
        break;
      case kSwaps:
        // Largest entries off the diagonal, in a rotated order.
        for (int r = 0; r < n; ++r) m[r * kStride + (r + 1) % n] = 10 + r;
        break;
      case kTies:
        // The first column is 2, -2, 2 and so on, so all candidates for the first pivot tie in
        // magnitude and the rule for ties decides the row.
        for (int r = 0; r < n; ++r) m[r * kStride] = (r % 2 ? -2.0 : 2.0);
        break;
      case kSingularLate:
        // The last row repeats the first: the last pivot falls to rounding.
        for (int c = 0; c < n; ++c) m[(n - 1) * kStride + c] = m[c];
        break;
      case kTiny:
        // The whole first row and first column fall to 1e-12 or less, so no first pivot can reach
        // the threshold of 1e-10 and the lane fails at once.
        for (int c = 0; c < n; ++c) m[c] = 1e-12 * m[c];
        for (int c = 0; c < n; ++c) m[c * kStride] = 1e-12 * m[c * kStride];
        break;
      case kAtThreshold:
        // The first pivot is the threshold itself, which still passes.
        for (int r = 0; r < n; ++r) m[r * kStride] = 0.0;
        // The rest of the column is zero, so no row swap can bring in a larger pivot.
        m[0] = 1e-10;
        break;
      case kNaN:
        // n / 2 is at least 1 here, so the first column is free of NaN and the elimination gets
        // under way before meeting it.
        m[(n / 2) * kStride + n / 2] = std::nan("");
        break;
      default:
        break;
    }
  };
  // Compares bit patterns, because == calls NaN unequal to itself and 0.0 equal to -0.0.
  auto bits = [](double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
  };
  // What the baseline path gives, alone, is what every path gives.
  RestorePath restore;
  for (int n = 2; n <= 6; ++n) {
    for (int round = 0; round < 60; ++round) {
      SCOPED_TRACE("n " + std::to_string(n) + " round " + std::to_string(round));
      // Has to be set again each round, since the loop over the paths below leaves the widest one
      // active.
      halvex::UseKernelPath(halvex::KernelPath::kBaseline);
      double m[4][kStride * kStride], out[4][kStride * kStride], want[4][kStride * kStride];
      const double* mats[4];
      double* outs[4];
      int want_result[4];
      for (int l = 0; l < 4; ++l) {
        // The distance between the kinds in neighbouring lanes grows every 8 rounds. Round 10 has
        // distance 2 and gives kinds 2, 4, 6 and 0; from round 56 on it is 8, so all four lanes
        // get the same kind.
        fill(static_cast<Kind>((round + l * (round / kKinds + 1)) % kKinds), n, m[l]);
        std::fill(std::begin(out[l]), std::end(out[l]), 42.0);
        std::fill(std::begin(want[l]), std::end(want[l]), 42.0);
        want_result[l] = halvex::InvertMatrix(m[l], n, kStride, 1e-10, want[l]);
        mats[l] = m[l];
        outs[l] = out[l];
      }
      // The same bits on every path, alone and four at once.
      for (halvex::KernelPath path : Paths()) {
        SCOPED_TRACE(halvex::KernelPathName(path));
        halvex::UseKernelPath(path);
        for (int l = 0; l < 4; ++l) {
          double one[kStride * kStride];
          std::fill(std::begin(one), std::end(one), 42.0);
          EXPECT_EQ(halvex::InvertMatrix(m[l], n, kStride, 1e-10, one), want_result[l]) << "lane " << l;
          for (int i = 0; i < kStride * kStride; ++i)
            ASSERT_EQ(bits(one[i]), bits(want[l][i])) << "lane " << l << " entry " << i;
          // Filled anew for each path, so that results of the path before cannot pass for new
          // ones.
          std::fill(std::begin(out[l]), std::end(out[l]), 42.0);
        }
        int result[4];
        halvex::InvertMatrix4(mats, n, kStride, 1e-10, outs, result);
        for (int l = 0; l < 4; ++l) {
          EXPECT_EQ(result[l], want_result[l]) << "lane " << l;
          for (int i = 0; i < kStride * kStride; ++i)
            ASSERT_EQ(bits(out[l][i]), bits(want[l][i])) << "lane " << l << " entry " << i;
        }
      }
    }
  }
}

// Names are matched whole and without regard to case; a trailing blank or an extra digit makes
// them unknown.
TEST(HalvexInternals, KernelPathSettings) {
  using halvex::KernelPath;
  const KernelPath best = halvex::BestKernelPath();
  struct Case {
    const char* setting;
    bool known;
    KernelPath named;
  };
  const Case cases[] = {
      {"avx512", true, KernelPath::kAvx512},
      {"AVX-512", true, KernelPath::kAvx512},
      {"avx2", true, KernelPath::kAvx2},
      {"Avx2", true, KernelPath::kAvx2},
      {"baseline", true, KernelPath::kBaseline},
      {"BaseLine", true, KernelPath::kBaseline},
      {nullptr, false, {}},
      {"", false, {}},
      {"sse2", false, {}},
      {"avx2 ", false, {}},
      {"avx", false, {}},
      {"avx5122", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "(unset)");
    // A value that none of the enumerators has, to show that a failed parse does not touch its
    // output.
    KernelPath parsed = static_cast<KernelPath>(7);
    EXPECT_EQ(halvex::ParseKernelPath(c.setting, &parsed), c.known);
    if (c.known) {
      EXPECT_EQ(parsed, c.named);
      // Never wider than the machine and the build run.
      EXPECT_EQ(halvex::PathForSetting(c.setting), std::min(c.named, best));
    } else {
      EXPECT_EQ(parsed, static_cast<KernelPath>(7)) << "left as it was";
      // An unknown or unset name sets no cap, so the widest path is chosen.
      EXPECT_EQ(halvex::PathForSetting(c.setting), best);
    }
  }
  RestorePath restore;
  for (KernelPath cap : {KernelPath::kAvx512, KernelPath::kAvx2, KernelPath::kBaseline}) {
    // A cap above what the machine runs is lowered to the best path: asking for AVX-512 where AVX2
    // is the best gives AVX2. The call returns the path actually in force.
    EXPECT_EQ(halvex::UseKernelPath(cap), std::min(cap, best));
    EXPECT_EQ(halvex::ActiveKernelPath(), std::min(cap, best));
  }
  EXPECT_STREQ(halvex::KernelPathName(KernelPath::kAvx512), "AVX-512");
  EXPECT_STREQ(halvex::KernelPathName(KernelPath::kAvx2), "AVX2");
  EXPECT_STREQ(halvex::KernelPathName(KernelPath::kBaseline), "baseline");
}

// Fits give the same bits on every path: ranges of every length modulo the
// blocks and chunks, one to five components, the background held, fitted or
// held off, a lifetime held, curves that fall to zero, an IRF moved.
TEST(HalvexInternals, EveryPathFitsTheSameBits) {
  struct Case {
    const char* name;
    int n;
    int start, end;
    int bg;             // 0 held, 1 fitted, 2 held off its value
    int heldComponent;  // -1: none
    double heldTau;
    int shift;
  };
  const Case cases[] = {
      {"n1 short range", 1, 30, 101, 0, -1, 0, 0},
      {"n2 chunk and a bit", 2, 30, 30 + 128 + 13, 1, -1, 0, 3},
      {"n3 held lifetime", 3, 30, 30 + 517, 0, 1, 20.0, -2},
      {"n3 zero curve held", 3, 30, 30 + 700, 2, 0, 1e-3, 1},
      {"n4 free background", 4, 25, 25 + 1023, 1, -1, 0, 0},
      {"n5", 5, 30, 30 + 389, 0, -1, 0, 2},
      {"n2 wide", 2, 90, 4096, 1, -1, 0, -1},
      {"n3 wide", 3, 90, 4096, 0, -1, 0, 4},
  };
  RestorePath restore;
  // One engine serves all cases and paths, whose sizes differ, so state carried over from one fit
  // into the next can show up as different bits.
  halvex::FitEngine engine;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    synth::Spec spec;
    spec.channels = c.end + 16;
    spec.n = c.n;
    const double taus[5] = {3, 9, 25, 70, 180};
    for (int k = 0; k < 5; ++k) spec.tau[k] = taus[k];
    spec.irfCentre = 40;
    spec.irfSigma = 3;
    spec.peakCounts = 5000;
    spec.seed = 100 + c.n;
    const synth::Decay d = synth::Make(spec);
    auto in = NewTable();
    synth::FillTable(in.get(), d, c.n, c.start, c.end, c.bg != 1);
    // Moves the IRF by whole channels, with zeros where nothing moves in: a shift of 3 puts
    // d.irf[7] into channel 10 and clears channels 0 to 2.
    for (int j = kDtblChannels - 1; j >= 0; --j) {
      const int from = j - c.shift;
      in->irf[j] = from >= 0 && from < static_cast<int>(d.irf.size()) ? d.irf[from] : 0.0;
    }
    // Comes to the true background plus 2 / d.scale.
    if (c.bg == 2) in->background = (d.bg * d.scale + 2.0) / d.scale;
    if (c.heldComponent >= 0) {
      in->fixedTau[c.heldComponent] = 1;
      in->tau[c.heldComponent] = c.heldTau;
    }
    std::unique_ptr<DTBL> first;
    for (halvex::KernelPath path : Paths()) {
      SCOPED_TRACE(halvex::KernelPathName(path));
      EXPECT_EQ(halvex::UseKernelPath(path), path);
      auto t = NewTable();
      // Each path gets a fresh copy, because the fit writes its results into the table it is
      // given.
      std::memcpy(t.get(), in.get(), sizeof(DTBL));
      ASSERT_EQ(engine.Run(t.get(), nullptr, 2000.0), HALVEX_FIT_DONE);
      // The first path's result is kept for the others to match; on a machine with only one path
      // nothing is compared.
      if (!first) {
        first = std::move(t);
        continue;
      }
      EXPECT_EQ(std::memcmp(t.get(), first.get(), sizeof(DTBL)), 0)
          << "chi2 " << t->chi2 << " against " << first->chi2 << ", tau0 " << t->tau[0] << " against " << first->tau[0];
    }
  }
}

// Lifetime limit from halvex.ini beside the executable.
TEST(HalvexSettings, LifetimeLimit) {
  // Inside a sandbox this test is skipped, so that sandboxes do not start further ones.
  if (sandbox::Inside()) GTEST_SKIP();
  EXPECT_EQ(sandbox::Run("SandboxHalvex.LimitZeroStopsAtFirstMove", {{"halvex.ini", "[limit]\r\ntaumax=0\r\n"}}), 0);
  // Text that is not a number must act as a limit of 0, so the same sandboxed test has to pass.
  EXPECT_EQ(sandbox::Run("SandboxHalvex.LimitZeroStopsAtFirstMove", {{"halvex.ini", "[limit]\r\ntaumax=abc\r\n"}}), 0);
  EXPECT_EQ(sandbox::Run("SandboxHalvex.NegativeLimitNeverStops", {{"halvex.ini", "[limit]\r\ntaumax=-1\r\n"}}), 0);
}

// One noiseless lifetime of 25, shared by both limit tests, so that only the setting differs
// between them.
synth::Decay LimitDecay() {
  synth::Spec s;
  s.channels = 300;
  s.n = 1;
  s.tau[0] = 25;
  s.irfCentre = 30;
  s.noise = false;
  return synth::Make(s);
}

TEST(SandboxHalvex, LimitZeroStopsAtFirstMove) {
  if (!sandbox::Inside()) GTEST_SKIP();
  // gtest does not count a skipped test as a failure, so reaching the body has to be recorded
  // separately.
  sandbox::MarkRan();
  auto t = NewTable();
  synth::FillTable(t.get(), LimitDecay(), 1, 20, 300, true);
  auto ref = NewTable();
  std::memcpy(ref.get(), t.get(), sizeof(DTBL));
  ASSERT_EQ(HALVEX_CalcDecay(t.get()), 1);
  EXPECT_EQ(t->tauLimitReached, 1);
  ASSERT_EQ(reffit::FitTable(ref.get(), 0.0), HALVEX_FIT_DONE);
  EXPECT_EQ(ref->tauLimitReached, 1);
  // Exact equality, since both must stop at the same first move, before any refinement could set
  // them apart.
  EXPECT_EQ(t->tau[0], ref->tau[0]);
}

TEST(SandboxHalvex, NegativeLimitNeverStops) {
  if (!sandbox::Inside()) GTEST_SKIP();
  sandbox::MarkRan();
  auto t = NewTable();
  synth::FillTable(t.get(), LimitDecay(), 1, 20, 300, true);
  ASSERT_EQ(HALVEX_CalcDecay(t.get()), 1);
  // A negative limit switches the check off, so the search runs on to the true lifetime, here
  // within half a percent.
  EXPECT_EQ(t->tauLimitReached, 0);
  EXPECT_NEAR(t->tau[0], 25, 0.125);
}

}  // namespace
