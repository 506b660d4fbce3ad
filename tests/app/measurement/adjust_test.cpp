// The automatic rate adjustment's search against a simulated module whose
// counting ratio follows the iris position by a script.
#include "app/measurement/AutoRateAdjust.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/app/measurement/measurement_test_support.h"

namespace {

using meas::AdjustOutcome;

// Checks the rate adjustment from its arithmetic up to whole runs of the search. The rig's signal
// function derives each sample from the present iris position, so every move the search makes
// changes the next ratio it sees. A run looks for an iris position inside the window and then
// confirms it with an averaged check. Tests replace the ratio script or inject failures before
// Run, then compare the outcome pair, the iris moves and the sample count.
TEST(AdjustWindowTest, BoundsAreInside) {
  // The upper bound is target less offset, 0.02 - 0.005 = 0.015, and the lower one lies a
  // tolerance below it at 0.01.
  const meas::AdjustWindow w = meas::MakeAdjustWindow(0.02, 0.005, 0.005, 0.001);
  EXPECT_DOUBLE_EQ(w.lower, 0.01);
  EXPECT_DOUBLE_EQ(w.upper, 0.015);
  EXPECT_TRUE(w.Inside(0.015));
  EXPECT_TRUE(w.Inside(0.01));
  EXPECT_FALSE(w.Inside(0.0151));
  // Here 0.002 - 0.005 is negative, so both bounds are lifted to the minimum rate and the window
  // shrinks to one point.
  const meas::AdjustWindow low = meas::MakeAdjustWindow(0.002, 0.005, 0.005, 0.001);
  EXPECT_DOUBLE_EQ(low.lower, 0.001);
  EXPECT_DOUBLE_EQ(low.upper, 0.001);
}

TEST(AdjustSampleTest, SignalAndReferenceByBoardAndMode) {
  // The dark rate is taken from the signal only: (30 - 10) / 1000 = 0.02. The flag in the next
  // line swaps the two inputs.
  EXPECT_DOUBLE_EQ(meas::CardSample(1000, 30, false, 10).ratio, 0.02);
  EXPECT_DOUBLE_EQ(meas::CardSample(30, 1000, true, 10).ratio, 0.02);
  EXPECT_LT(meas::CardSample(1000, 5, false, 10).ratio, 0.0);  // below the dark rate
  // A zero reference gives ratio 0 instead of a division by zero.
  EXPECT_DOUBLE_EQ(meas::CardSample(0, 30, false, 0).ratio, 0.0);
  EXPECT_EQ(meas::CardSample(1000, 30, false, 0).protection, 30u);
  EXPECT_DOUBLE_EQ(meas::TdcSample(0, 1000, 0, 30, false, 1, 10.0, 0).ratio, 0.03);
  EXPECT_DOUBLE_EQ(meas::TdcSample(0, 30, 0, 1000, false, 0, 10.0, 0).ratio, 0.03);
  // (30 - 10) / 1.0 = 20; the 1000 plays no part in this form.
  EXPECT_DOUBLE_EQ(meas::TdcSample(0, 30, 0, 1000, false, 0, 1.0, 10).ratio, 20.0);  // per factor
  EXPECT_EQ(meas::TdcSample(0, 7, 0, 9, true, 0, 10.0, 0).protection, 7u);
  EXPECT_EQ(meas::TdcSample(0, 7, 0, 9, false, 0, 10.0, 0).protection, 9u);
  // The averaged check of n samples compares with one sample's ratio.
  EXPECT_DOUBLE_EQ(meas::AveragedRatio(3 * 20.0, 0.0, 3, true, 2.0), 10.0);
  // Sum over sum, 60 / 3000 = 0.02, so the count drops out. The per-factor form above divides by
  // both: 60 / 3 / 2 = 10.
  EXPECT_DOUBLE_EQ(meas::AveragedRatio(60.0, 3000.0, 3, false, 1.0), 0.02);
}

// The module reports start 10000 and a stop rate of ratio(iris) x 10000.
struct AdjustRig {
  // These settings give the window 0.01 to 0.015. With the default script, iris 31 is the first
  // step inside: 31 x 0.0004 = 0.0124.
  AdjustRig() {
    settings.target = 0.02;
    settings.offset = 0.005;
    settings.tolerance = 0.005;
    settings.rateMin = 0.001;
    settings.averageCount = 3;
    settings.averageInterval = 10;
    settings.repeatMax = 2;
    // The function captures this, so a rig must not be copied or moved once it is built.
    board.signalFn = [this](meas::SignalRates* r) {
      ++samples;
      // From the chosen sample on, each one fails; a negative number switches this off.
      if (failSampleAt >= 0 && samples >= failSampleAt) return 0;
      r->start = 10000;
      r->stop = static_cast<uint32_t>(ratioAt(inst.iris) * 10000);
      if (samples > averagedFrom && averagedFrom >= 0) r->stop = averagedStop;
      return 1;
    };
  }
  AdjustOutcome RunSearch() {
    meas::CAutoRateAdjust a(inst, board, clock);
    return a.Run(settings);
  }

  // Must be declared before the board, which is constructed with a reference to it.
  meastest::VirtualClock clock;
  meastest::SimInstrument inst;
  meastest::SimBoard board{clock};
  meas::AdjustSettings settings;
  std::function<double(int)> ratioAt = [](int iris) { return iris * 0.0004; };
  int samples = 0;
  int failSampleAt = -1;
  int averagedFrom = -1;
  uint32_t averagedStop = 0;
};

class AdjustTest : public ::testing::Test, public AdjustRig {};

TEST_F(AdjustTest, OutcomeTable) {
  struct Case {
    const char* name;
    std::function<void(AdjustRig&)> setup;
    AdjustOutcome outcome;
  };
  // In this table the first code is 1 only when the protection counter is passed. The second is 0
  // for an accepted position, 1 for a sticky error at the start and 2 for a failure.
  const Case cases[] = {
      {"reaches the window", [](AdjustRig&) {}, {0, 0}},
      {"sticky error at the start", [](AdjustRig& t) { t.inst.sticky = true; }, {0, 1}},
      {"iris command fails at the start", [](AdjustRig& t) { t.inst.failIrisAt = 1; }, {0, 2}},
      {"excitation fails", [](AdjustRig& t) { t.inst.failExcitation = true; }, {0, 2}},
      {"a sample fails", [](AdjustRig& t) { t.failSampleAt = 3; }, {0, 2}},
      {"too bright at iris 1", [](AdjustRig& t) { t.ratioAt = [](int) { return 0.5; }; }, {0, 2}},
      {"protection counter passed",
       [](AdjustRig& t) {
         // The counter must exceed the limit: 101 against 100 stops the run, 101 against 101 does
         // not. The ratio 0.0101 lies inside the window, so nothing else can end it early.
         t.inst.protectLimit = 100;
         t.ratioAt = [](int) { return 0.0101; };  // stop 101
       },
       {1, 2}},
      {"protection counter at its limit",
       [](AdjustRig& t) {
         t.inst.protectLimit = 101;
         t.ratioAt = [](int) { return 0.0101; };
       },
       {0, 0}},
      {"too dark at the last iris step accepts", [](AdjustRig& t) { t.ratioAt = [](int) { return 0.0; }; }, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig for each case, because the set-ups and the sample counter would carry over.
    AdjustRig t;
    c.setup(t);
    EXPECT_EQ(t.RunSearch(), c.outcome);
  }
}

TEST_F(AdjustTest, IrisStepsByTenFromPositionOne) {
  ratioAt = [](int iris) { return iris * 0.0002; };  // inside from iris 50
  EXPECT_EQ(RunSearch(), (AdjustOutcome{0, 0}));
  // Iris 41 gives 0.0082, still too dark, and 51 gives 0.0102; no move follows the accepted one.
  EXPECT_EQ(inst.irisMoves, (std::vector<int>{1, 11, 21, 31, 41, 51}));
}

TEST_F(AdjustTest, SevenDirectionChangesEndAtTheFallback) {
  settings.target = 0.002;  // window [0.001, 0.001]: only an exact hit is inside
  // No position gives exactly 0.001, so the search keeps turning round between too dark and too
  // bright.
  ratioAt = [](int iris) { return iris <= 5 ? 0.0005 : 0.0015; };
  EXPECT_EQ(RunSearch(), (AdjustOutcome{0, 0}));
  EXPECT_LT(inst.irisMoves.size(), 40u);
}

TEST_F(AdjustTest, TheIrisEndsAtTheInstrumentsLastStep) {
  // Steps of ten from 1 would go from 31 to 41, so the last move has to be cut to 40.
  inst.irisStepMax = 40;
  ratioAt = [](int) { return 0.0; };
  EXPECT_EQ(RunSearch(), (AdjustOutcome{0, 0}));
  for (int p : inst.irisMoves) EXPECT_LE(p, 40);
  EXPECT_EQ(inst.irisMoves.back(), 40);
}

TEST_F(AdjustTest, AveragedValueAboveTheWindowRepeatsAtMostRTimes) {
  board.signalFn = [this](meas::SignalRates* r) {
    ++samples;
    r->start = 10000;
    // the search's sample is inside; the averaged check's are far above
    r->stop = (samples % 4 == 1) ? 120 : 5000;
    return 1;
  };
  EXPECT_EQ(RunSearch(), (AdjustOutcome{0, 0}));
  // The first round plus two repeats gives 3 x 4 = 12 samples, after which the position is
  // accepted anyway.
  EXPECT_EQ(samples, (settings.repeatMax + 1) * 4);
}

TEST_F(AdjustTest, AnisotropyModeSearchesBothPlacements) {
  settings.mode = 1;
  EXPECT_EQ(RunSearch(), (AdjustOutcome{0, 0}));
  EXPECT_EQ(inst.polarizer, 0);  // the second pass at 0 degrees
}

TEST_F(AdjustTest, CancelAndHoldFromAnotherThread) {
  meas::CAutoRateAdjust a(inst, board, clock);
  // Set before the thread starts, so the search cannot take a sample before it sees the hold.
  a.m_nHold = 1;
  AdjustOutcome out;
  std::thread search([&] { out = a.Run(settings); });
  // Held: no sample is taken.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(samples, 0);
  // The hold is never cleared here, so cancelling must also release a held search.
  a.m_nCancel = 1;
  // Joined before out and samples are read, since the search thread writes both.
  search.join();
  EXPECT_EQ(out, (AdjustOutcome{0, 1}));
  EXPECT_EQ(samples, 1 + settings.averageCount);  // one sample after the hold, then the averaged check
}

}  // namespace
