// The measurement manager's tests share these: the manager over simulated
// devices and a frame, and the hosts of the easy measurement.
#pragma once

#include "app/measurement/MeasManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>

#include "app/resources/StringTable.h"
#include "platform/core/held_locks.h"
#include "platform/core/msgbox.h"
#include "tests/app/measurement/measurement_test_support.h"

namespace manager_test {

using meastest::FrameFixture;

// On a tie the first of the highest channels wins. An empty series gives 0, just as a peak in
// channel 0 does.
inline int PeakIndex(const Series& s) { return static_cast<int>(std::max_element(s.begin(), s.end()) - s.begin()); }

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::ClearAskedMessageBoxes();
    // Violations are only collected here, so a test that cares must check the list itself. The
    // handler captures this fixture, hence its removal in TearDown.
    plat::SetHeldLockHandler([this](const char* call) { heldLockViolations.push_back(call); });
    dm.EditSettings()->BackgroundAverageCount = 1;
    dm.EditSettings()->BackgroundGetInterval = 0;
    dm.EditSettings()->MoveWLWait = 0;
    stage.open = false;
    CLifetimeMeasCond c = dm.GetLifetimeMeasCond();
    c.MonochromatorWavelength = 450;
    // Index 1 picks StopConditionValue[1], the 2 s below; IRF condition 0 gets the same copy.
    c.StopConditionIndex = 1;
    c.StopConditionValue[1] = 2.0f;
    dm.SetLifetimeMeasCond(c);
    *dm.EditIRFMeasCond(0) = c;
    mgr.Initialize(&dm, &inst, &board, nullptr, &stage, &frame.target);
    mgr.SetClock(&clock);
    mgr.SetMessagePump([this] { frame.target.Pump(); });
    frame.stopRequested = [this] { return mgr.StopRequested(); };
  }
  void TearDown() override { plat::SetHeldLockHandler(nullptr); }

  // Starts a type and handles the frame's side until its end message.
  void Run(int type, size_t ends = 1) {
    ASSERT_EQ(mgr.StartMeasurement(type, 0, "", nullptr), 1);
    ASSERT_TRUE(frame.PumpUntilEnded(ends));
    mgr.WaitMeasureEnd();
    EXPECT_FALSE(mgr.IsMeasureThreadRunning());
  }

  // Declared before the board, which is constructed from it.
  meastest::VirtualClock clock;
  meastest::SimInstrument inst;
  meastest::SimBoard board{clock};
  meastest::SimStage stage;
  FrameFixture frame;
  CDataManager dm;
  std::vector<std::string> heldLockViolations;
  CMeasManager mgr;  // last: its workers end first
};

class EasyHost : public meas::IMeasHost {
 public:
  bool IsSupportMode() const override { return support; }
  int GetWizardStep() const override { return step; }
  // Records the request and reports 1 without applying anything.
  int ApplyTiming(int kind, int a, int b, int c) override {
    timings.push_back({kind, a, b, c});
    return 1;
  }
  bool support = true;
  int step = 0;
  std::vector<std::array<int, 4>> timings;
};

// Other steps may stand between the wanted ones: a, x, b contains a, b, but b, a does not. An
// empty wanted list passes.
inline bool InOrder(const std::vector<std::string>& steps, const std::vector<std::string>& wanted) {
  size_t at = 0;
  for (const std::string& s : steps)
    if (at < wanted.size() && s == wanted[at]) ++at;
  return at == wanted.size();
}

// Searching back from position 0 matches only at the start of a step.
inline int CountOf(const std::vector<std::string>& steps, const std::string& prefix) {
  return static_cast<int>(
      std::count_if(steps.begin(), steps.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; }));
}

}  // namespace manager_test
