// The Parvel board's regulation dialog on the board class through its
// adapter, over the board's access library and the simulated board: a manual
// preview shows the simulated decay, and each way out switches the light off,
// closes the shutter and gives the board its stop condition back.
#include <gtest/gtest.h>

#include <QAbstractButton>

#include <algorithm>
#include <string>
#include <vector>

#include "app/boards/Parvel.h"
#include "app/boards/ui/BoardAdapters.h"
#include "app/boards/ui/ParvelPreMeasureSetting.h"
#include "app/data/TimingSetting.h"
#include "platform/core/numconv.h"
#include "sim/parvel/board.h"
#include "tests/app/boards/ui/boards_ui_test_support.h"
#include "tests/app/measurement/device_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

using Dlg = CParvelPreMeasureSetting;

struct FixedCard : IRateMonitorCard {
  bool GetCountingRate(uint32_t* start, uint32_t* stop) override {
    *start = *stop = 10;
    return true;
  }
  bool IsReverse() const override { return false; }
  uint32_t GetProtectLimit() const override { return 1000000; }
};

// The board class over its access library and the simulated board:
// 512 channels, 5 sweeps a read, 20 reads an integration (target 3).
struct SimulatedParvel {
  SimulatedParvel() {
    board->SetDecay({.amplitude = 200.0, .tauGates = 40.0, .background = 2.0});
    testsupport::WriteBytes(dir / "Lumivex.ini",
                            "[Parvel-Parvel]\r\nDummyMode=0\r\nAdjustIntegCount0_0=100\r\n"
                            "[Parvel-Setup]\r\nNumberOfGate=4\r\nTimeRange=0\r\n[ScanSetting]\r\nTriggerNo=2\r\n");
  }
  ~SimulatedParvel() {
    parvel.Terminate();
    sim::parvel::RemoveBoard(path);
  }
  std::shared_ptr<sim::parvel::Board> board = sim::parvel::AddBoard();
  const std::string path = sim::parvel::PathOf(board.get());
  testsupport::TempDir dir{"parvel-premeasure-sim"};
  meastest::SettingsHost host{dir / "Lumivex.ini"};
  CParvel parvel{&host, nullptr};
};

TEST(ParvelPreMeasureOnTheSimulatedBoard, EveryWayOutAfterAPreviewLeavesTheLightOff) {
  struct Case {
    const char* name;
    int button;
    int result;
  };
  const std::vector<Case> cases = {
      {"Cancel", plat::IDCANCEL, plat::IDCANCEL},
      {"Back", 1618, Dlg::kResultBack},

  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimulatedParvel sim;
    CParvel& parvel = sim.parvel;
    ASSERT_EQ(parvel.Initialize(), 1);
    const STOP_CONDITION before{PARVEL_STOP_TIME, 7.0f};
    ASSERT_EQ(parvel.SetStopCondition(&before), 1);

    CParvelDialogBoard board(parvel);
    FixedCard card;
    boardtest::FakeZantor z;
    boardtest::FakeServices svc;
    boardtest::AnswerBoxes(nullptr);
    Dlg dlg;
    dlg.m_pZantor = &z;
    dlg.m_pParvel = &board;
    dlg.m_pCard = &card;
    dlg.m_pServices = &svc;
    dlg.m_Sleep = [](uint32_t) {};
    dlg.m_bAuto = 0;
    double peak = 0.0;
    bool lightWhilePreview = false, stopped = false;
    const int r = boardtest::RunUntil(
        dlg, [&] { boardtest::Click(dlg, 1545); },
        [&] {
          if (!stopped) {
            peak = plat::AtoF(boardtest::TextOf(dlg, 1619).c_str());
            if (peak <= 0.0) return false;
            const auto events = z.Events();
            lightWhilePreview = std::find(events.begin(), events.end(), "excitation on") != events.end();
            dlg.StopPreview();  // the worker has ended when it returns
            stopped = true;
          }
          // The buttons come back with the preview's end message, which a
          // loaded machine may deliver a few ticks later.
          auto* button = dlg.Control<QAbstractButton>(c.button);
          if (button == nullptr || !button->isEnabled()) return false;
          boardtest::Click(dlg, c.button);
          return true;
        },
        30000);
    EXPECT_EQ(r, c.result);
    EXPECT_GT(peak, 0.0) << ::testing::PrintToString(boardtest::AskedTexts()) << " events "
                         << ::testing::PrintToString(z.Events()) << " recoveries " << svc.recoveryTexts.size();
    EXPECT_TRUE(lightWhilePreview);
    EXPECT_FALSE(z.excitation);
    EXPECT_FALSE(z.shutterOpen);
    EXPECT_FALSE(dlg.IsThreadRunning());
    STOP_CONDITION after{};
    parvel.GetStopCondition(&after);
    EXPECT_EQ(after.Condition, before.Condition);
    EXPECT_EQ(after.Value, before.Value);
  }
}

// The regulation integrates pass after pass, each on a device of its own:
// every pass closes the board's device, so the next pass and the
// measurement after the dialog open it again and read.
TEST(ParvelPreMeasureOnTheSimulatedBoard, EachPassLeavesTheDeviceForTheNext) {
  SimulatedParvel sim;
  ASSERT_EQ(sim.parvel.Initialize(), 1);
  CParvelDialogBoard board(sim.parvel);
  board.SetStopCondition({PARVEL_STOP_CYCLES, 2.0f});
  std::vector<double> data;
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    ASSERT_TRUE(board.StartMeasurement());
    do {
      ASSERT_TRUE(board.ReadData(data));
    } while (board.IsMeasuring());
    EXPECT_GT(*std::max_element(data.begin(), data.end()), 0.0);
    board.CloseDevice();
    EXPECT_FALSE(sim.parvel.Ctrl().HasDevice());
  }
  // The measurement the dialog's "Get Data" starts.
  const STOP_CONDITION measure{PARVEL_STOP_CYCLES, 1.0f};
  ASSERT_EQ(sim.parvel.SetStopCondition(&measure), 1);
  ASSERT_EQ(sim.parvel.StartMeasurement(0, 1), 1);
  std::vector<double> counts(static_cast<size_t>(board.GetChannelCount()), 0.0);
  EXPECT_EQ(sim.parvel.ReadData(counts.data(), static_cast<int>(counts.size())), 1);
}

}  // namespace
