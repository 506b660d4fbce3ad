// A lifetime decay end to end through the real TCC900 card class over the
// stand-in kit and a simulated card: the record holds the card's model.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "app/boards/TCC900.h"
#include "app/measurement/BoardBinding.h"
#include "app/measurement/MeasManager.h"
#include "sim/tcc900/TCC900Card.h"
#include "tests/app/measurement/device_test_support.h"
#include "tests/app/measurement/measurement_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

// Milliseconds from a clock that never runs backwards. Its starting point is arbitrary, so only
// differences between two readings mean anything.
uint64_t RealMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Runs in real time, since the card's clock is RealMs: the decay has to build up until its peak
// reaches the stop value.
TEST(CardMeasurement, LifetimeDecayHoldsTheCardsModel) {
  auto card = sim::tcc900::AddCard();
  const std::string path = sim::tcc900::PathOf(card.get());
  card->SetClock(RealMs);
  sim::tcc900::Decay model;
  model.peakRate = 4000.0;
  card->SetDecay(model);
  {
    // The inner scope destroys the manager, binding and board before RemoveCard takes away the
    // card they work on.
    testsupport::TempDir dir;
    meastest::SettingsHost host(dir / "Lumivex.ini");
    meastest::QuickClock clock;
    CTCC900 board(&host, &clock);
    ASSERT_EQ(board.Initialize(), 1);
    meas::CountingBoardBinding binding(board);
    meastest::SimInstrument inst;
    meastest::SimStage stage;
    stage.open = false;
    meastest::FrameFixture frame;
    CDataManager dm;
    dm.EditSettings()->BackgroundAverageCount = 1;
    dm.EditSettings()->BackgroundGetInterval = 0;
    dm.EditSettings()->MoveWLWait = 0;
    // This is an edited copy, so the changes count only once SetLifetimeMeasCond stores it. The
    // index picks the slot of StopConditionValue that applies, here 0 for both.
    CLifetimeMeasCond c = dm.GetLifetimeMeasCond();
    c.MonochromatorWavelength = 500;
    c.StopConditionIndex = 0;
    c.StopConditionValue[0] = 800.0f;  // peak count: about 0.2 s of the model
    dm.SetLifetimeMeasCond(c);
    CMeasManager mgr;
    mgr.Initialize(&dm, &inst, &binding, nullptr, &stage, &frame.target);
    mgr.SetMessagePump([&] { frame.target.Pump(); });
    ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 0, "", nullptr), 1);
    ASSERT_TRUE(frame.PumpUntilEnded(1, 30));
    mgr.WaitMeasureEnd();
    EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FINISHED);
    EXPECT_EQ(mgr.LoopError(), 0);
    ASSERT_EQ(dm.GetLifetimeProfileCount(), 1);
    const CLifetimeProfData* p = dm.GetLifetimeProfile(0);
    const size_t n = p->Counts.size();
    // An empty record would make max_element return end(), which must not be dereferenced below.
    ASSERT_GT(n, 0u);
    const auto peak = std::max_element(p->Counts.begin(), p->Counts.end());
    // The peak may pass the stop value, so this is a lower bound.
    EXPECT_GE(*peak, 800.0);
    // The tolerance is 2% of the record: with 1000 channels the peak may lie up to 20 channels
    // from the model's place.
    EXPECT_NEAR(static_cast<double>(peak - p->Counts.begin()), model.peakFraction * n, n * 0.02);
    EXPECT_EQ(p->MeasCondition.BoardType, BOARD_KIND_TCC900);
    board.Terminate();
  }
  sim::tcc900::RemoveCard(path);
}

// The card's protection judges the detector's channel, the start channel
// in reverse; the simulated photons are a fraction of the excitation's
// pulses in either direction.
TEST(CardMeasurement, TheOverflowJudgesTheDetectorsChannel) {
  auto card = sim::tcc900::AddCard();
  const std::string path = sim::tcc900::PathOf(card.get());
  {
    testsupport::TempDir dir;
    meastest::SettingsHost host(dir / "Lumivex.ini");
    meastest::QuickClock clock;
    CTCC900 board(&host, &clock);
    ASSERT_EQ(board.Initialize(), 1);
    meas::CountingBoardBinding binding(board);
    for (uint8_t reverse : {0, 1}) {
      SCOPED_TRACE(static_cast<int>(reverse));
      ASSERT_EQ(board.SetReverseData(reverse), 0);
      meas::SignalRates r;
      // No 32-bit rate can exceed this limit, so the first read just supplies the rates from which
      // the limits below are made.
      ASSERT_EQ(binding.GetSignalRates(&r, UINT32_MAX), 1);
      // Reversing swaps the roles of the two inputs: photons are counted on stop normally and on
      // start in reverse.
      const uint32_t photons = reverse ? r.start : r.stop;
      const uint32_t trigger = reverse ? r.stop : r.start;
      // Above zero also keeps photons - 1 from wrapping round to the largest value.
      ASSERT_GT(photons, 0u);
      EXPECT_LT(photons, trigger / 10) << "a counting rate of a few percent";
      // The limit itself is still allowed: at a rate of 500, a limit of 500 passes and 499
      // overflows. This needs the card to report the same rate on each read.
      ASSERT_EQ(binding.GetSignalRates(&r, photons), 1);
      EXPECT_FALSE(r.overflow) << "at the limit";
      ASSERT_EQ(binding.GetSignalRates(&r, photons - 1), 1);
      EXPECT_TRUE(r.overflow) << "above the limit";
    }
    board.Terminate();
  }
  sim::tcc900::RemoveCard(path);
}

}  // namespace
