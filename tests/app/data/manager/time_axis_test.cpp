// Decays of one time axis hold one copy of it (the times and the display
// times), and a display that shows the counts unchanged holds no copy of
// them; each decay still reads its own values whatever becomes of another.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "app/data/DataManager.h"
#include "manager_test_support.h"

using namespace manager_test;

namespace time_axis_test {

constexpr int kPoints = 64;

// The storage a series reads from, read without writing.
template <class S>
const double* Storage(const S& series) {
  return std::as_const(series).data();
}

std::vector<double> Axis(double dt) {
  std::vector<double> t(kPoints);
  for (int i = 0; i < kPoints; ++i) t[static_cast<std::size_t>(i)] = i * dt;
  return t;
}

// The values of a series, read without writing.
template <class S>
std::vector<double> Values(const S& series) {
  const Series& values = series;
  return values;
}

std::unique_ptr<CLifetimeProfData> Decay(double dt, double peak) {
  auto p = MakeDecay(kPoints, dt, [&](int i) { return std::round(peak * std::exp(-0.1 * i)) + 2.0; });
  p->MeasCondition.ChannelCount = kPoints;
  return p;
}

class TimeAxisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dm.EditGraphScale(GRAPH_LIFETIME_ANALYSIS)->NormalizeOn = 0;
    dm.EditFittingSetup()->IRFNormalize = 0;
    dm.AddLifetimeProfile(Decay(0.25, 1000));
    dm.AddLifetimeProfile(Decay(0.25, 500));
    dm.AddLifetimeProfile(Decay(0.5, 800));   // another axis
    dm.AddLifetimeProfile(Decay(0.25, 300));  // the first axis again
  }
  CLifetimeProfData& At(int i) { return *dm.GetLifetimeProfile(i); }
  // Lays out every decay's display series.
  void ShowDisplays() {
    dm.UpdateLifetimeDisplayData();
    for (int i = 0; i < dm.GetLifetimeProfileCount(); ++i) Storage(At(i).CountsDisplay);
  }
  CDataManager dm;
};

TEST_F(TimeAxisTest, DecaysOfOneAxisShareItsTimesAndDisplayTimes) {
  ShowDisplays();
  EXPECT_EQ(Storage(At(0).Time), Storage(At(1).Time));
  EXPECT_NE(Storage(At(0).Time), Storage(At(2).Time));
  EXPECT_EQ(Values(At(2).Time), Axis(0.5));
  EXPECT_EQ(Storage(At(0).TimeDisplay), Storage(At(1).TimeDisplay));
  EXPECT_NE(Storage(At(1).TimeDisplay), Storage(At(2).TimeDisplay));
  // A decay of the first axis listed after one of another still takes it:
  // its display times are the first decay's.
  EXPECT_EQ(Values(At(3).Time), Axis(0.25));
  EXPECT_EQ(Storage(At(3).TimeDisplay), Storage(At(0).TimeDisplay)) << "display times copied per decay";
  // Shown in another unit, the display times are scaled once for all.
  dm.EditSettings()->XUnitMode = XUNIT_PS;
  ShowDisplays();
  EXPECT_EQ(Values(At(1).TimeDisplay)[4], 1000.0);
  EXPECT_EQ(Storage(At(0).TimeDisplay), Storage(At(1).TimeDisplay));
  EXPECT_EQ(Values(At(2).TimeDisplay)[4], 2000.0);
  EXPECT_EQ(Values(At(0).Time), Axis(0.25));
}

TEST_F(TimeAxisTest, CountsShownUnchangedAreNotCopiedForTheDisplay) {
  ShowDisplays();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Storage(At(i).CountsDisplay), Storage(At(i).Counts)) << i;
  // Shown with their background taken off, they are copied and changed.
  At(1).BGSubtracted = 1;
  At(1).BGSetup.emissionBG = 2.0;
  ShowDisplays();
  EXPECT_NE(Storage(At(1).CountsDisplay), Storage(At(1).Counts));
  EXPECT_EQ(Values(At(1).CountsDisplay)[0], Values(At(1).Counts)[0] - 2.0);
  EXPECT_EQ(Storage(At(0).CountsDisplay), Storage(At(0).Counts));
}

TEST_F(TimeAxisTest, ADecayKeepsItsValuesWhenOneSharingItsAxisIsMeasuredAgain) {
  ShowDisplays();
  const std::vector<double> counts1 = Values(At(1).Counts);
  // Counts measured again into decay 0, as a measurement that adds to it stores them.
  std::vector<double> reading(kPoints, 7.0);
  dm.StoreWorkerReading(CDataManager::WorkerDecayOf(At(0)), reading);
  ShowDisplays();
  EXPECT_EQ(Values(At(0).Counts), reading);
  EXPECT_EQ(Values(At(0).CountsDisplay), reading);
  EXPECT_EQ(Values(At(1).Counts), counts1);
  EXPECT_EQ(Values(At(1).CountsDisplay), counts1);
  EXPECT_EQ(Storage(At(0).Time), Storage(At(1).Time));
  // Its times written (a new axis): the others keep theirs.
  At(0).Time[3] = 99.0;
  At(0).TimeDisplay = std::vector<double>(kPoints, 1.0);
  EXPECT_EQ(Values(At(1).Time), Axis(0.25));
  EXPECT_EQ(Values(At(3).Time), Axis(0.25));
  EXPECT_EQ(Values(At(1).TimeDisplay), Axis(0.25));
  EXPECT_EQ(Values(At(0).Time)[3], 99.0);
  ShowDisplays();
  EXPECT_EQ(Values(At(0).TimeDisplay)[3], 99.0);
  EXPECT_EQ(Values(At(1).TimeDisplay), Axis(0.25));
  EXPECT_EQ(Storage(At(1).TimeDisplay), Storage(At(3).TimeDisplay));
}

TEST_F(TimeAxisTest, ADecayKeepsItsValuesWhenOneSharingItsAxisIsDeleted) {
  ShowDisplays();
  const std::vector<double> counts1 = Values(At(1).Counts);
  const double* shared = Storage(At(1).Time);
  EXPECT_EQ(Storage(At(0).Time), shared);
  ASSERT_EQ(dm.RemoveLifetimeProfile(0), 1);
  ASSERT_EQ(dm.GetLifetimeProfileCount(), 3);
  EXPECT_EQ(Values(At(0).Time), Axis(0.25));
  EXPECT_EQ(Values(At(0).TimeDisplay), Axis(0.25));
  EXPECT_EQ(Values(At(0).Counts), counts1);
  EXPECT_EQ(Storage(At(0).Time), shared);
  dm.RemoveLifetimeProfile(0);
  dm.RemoveLifetimeProfile(0);
  ShowDisplays();
  EXPECT_EQ(Values(At(0).Time), Axis(0.25));
  EXPECT_EQ(Values(At(0).TimeDisplay), Axis(0.25));
}

}  // namespace time_axis_test
