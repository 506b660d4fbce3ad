// The program's board in use, as its devices give it to the measurement
// manager, over the simulated devices: the calls that have defaults in the
// board interface reach the real board the settings name, so the program
// does not measure with made-up values.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/boards/Parvel.h"
#include "app/boards/TCC900.h"
#include "app/boards/TDC.h"
#include "app/program/ProgramDevices.h"
#include "sim/SimulatedDevices.h"
#include "sim/tcc900/TCC900Card.h"
#include "tests/app/measurement/measurement_test_support.h"
#include "tests/support/settled_clock.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

// Calls the board interface that the measurement manager uses and checks that its answers and
// effects are those of the concrete board behind it. The fixture writes a small settings file,
// brings up the Parvel board over the simulated devices, opens the card beside it and keeps one
// interface pointer. A test then names the board in use through UseBoard, and the pointer fetched
// earlier must follow that setting. Values are checked both ways, from board to interface and from
// interface to board.
class ProgramBoard : public ::testing::Test {
 protected:
  void SetUp() override {
    // Dark counts that every read of the Parvel board's ten sweeps holds
    // (the shutter stays closed; a sweep holds a fraction of a count of the
    // default dark rate).
    sim::SimulatorSettings simulated;
    simulated.detector.darkRate = 1.0e5;
    sim::RegisterSimulatedDevices(simulated);
    // TimeRange=2 and Timerange=5 are separate values in separate sections: the checks expect 2
    // from GetTimeRangeIndex and 5 in the set-up, so a mix-up of the two shows.
    testsupport::WriteBytes(dir / "Lumivex.ini",
                            "[Parvel-Parvel]\r\nDummyMode=0\r\n"
                            "[Parvel-Setup]\r\nNumberOfGate=4\r\nTimeRange=2\r\n"
                            "[ScanSetting]\r\nTriggerNo=3\r\nTimerange=5\r\nFrequency=14\r\nWavelengthOffset=6\r\n"
                            "[ParvelAdjustData]\r\nIntegrationTimes=4\r\n");
    devices.Card().SetClock(&testsupport::Settled());
    devices.Attach(dm, dir / "Lumivex.ini", &frame.target);
    ASSERT_TRUE(devices.InitializeBoard(BOARD_KIND_PARVEL));
    ASSERT_TRUE(devices.OpenCard(false));
    parvel = dynamic_cast<CParvel*>(devices.BoardOf(BOARD_KIND_PARVEL));
    // InitializeBoard is not called for the TDC: its test only sets and reads members of this
    // object, directly or through the interface.
    tdc = dynamic_cast<CTDC*>(devices.BoardOf(BOARD_KIND_TDC));
    ASSERT_NE(parvel, nullptr);
    ASSERT_NE(tdc, nullptr);
    board = devices.MeasBoard();
    ASSERT_NE(board, nullptr);
  }
  // The boards are closed while their simulated devices are still registered. gtest also runs this
  // after a failed assertion in SetUp, when the devices may be only partly brought up.
  void TearDown() override {
    devices.TerminateBoards();
    sim::UnregisterSimulatedDevices();
  }

  // Members are destroyed in reverse order, so devices goes before the data manager, the frame and
  // the folder it was attached to. The three pointers at the end are borrowed from devices and not
  // deleted here.
  testsupport::TempDir dir{"program-board"};
  meastest::FrameFixture frame;
  CDataManager dm;
  program::ProgramDevices devices;
  CParvel* parvel = nullptr;
  CTDC* tdc = nullptr;
  meas::IBoard* board = nullptr;
};

// One row of a table of checks. It gets the interface and both concrete boards, so that a call
// made through the first can be verified on the others; name identifies a failing row.
struct Check {
  const char* name;
  std::function<bool(meas::IBoard&, CParvel&, CTDC&)> holds;
};

TEST_F(ProgramBoard, ParvelCallsReachTheParvelBoard) {
  dm.EditSettings()->UseBoard = BOARD_KIND_PARVEL;
  const std::vector<Check> checks = {
      {"kind", [](meas::IBoard& b, CParvel&, CTDC&) { return b.GetBoardKind() == BOARD_KIND_PARVEL; }},
      {"set-up",
       [](meas::IBoard& b, CParvel&, CTDC&) {
         // TriggerNo=3 comes back as index 3 together with a trigger count of 10; the other
         // numbers return as the file gives them.
         const meas::BoardSetup s = b.GetSetup();
         return s.triggerIndex == 3 && s.triggerCount == 10 && s.timeRange == 5 && s.frequency == 14 &&
                s.wavelengthOffset == 6 && s.integrationTimes == 4;
       }},
      {"time range index", [](meas::IBoard& b, CParvel&, CTDC&) { return b.GetTimeRangeIndex() == 2; }},
      {"read time-out",
       [](meas::IBoard& b, CParvel& p, CTDC&) {
         b.SetReadTimeout(4321);
         return p.Ctrl().m_TimeOutInterval == 4321u;
       }},
      {"cursor count",
       [](meas::IBoard& b, CParvel& p, CTDC&) {
         b.SetCursorCount(123.0);
         return p.Ctrl().m_Acquire.m_CursorCount == 123u;
       }},
      {"no acquisition yet",
       [](meas::IBoard& b, CParvel&, CTDC&) {
         // The rows run in order on one board, so this one has to stay ahead of the sweep below,
         // which raises the read count and the frame sum.
         return !b.IsAcquisitionRunning() && b.GetReadCount() == 0 && b.GetLastFrameSum() == 0.0;
       }},
      {"card's rate beside the board",
       [](meas::IBoard& b, CParvel&, CTDC&) {
         // Starting at -1 exposes a call that reports success without writing a rate.
         int rate = -1;
         return b.GetCardCountingRate(&rate) == 1 && rate >= 0;
       }},
      {"one sweep ends its acquisition",
       [](meas::IBoard& b, CParvel&, CTDC&) {
         std::vector<double> data(static_cast<size_t>(b.GetChannelCount()));
         if (b.StartMeasurement(0, 1) != 1 || b.ReadData(data.data(), static_cast<int>(data.size())) != 1) return false;
         // With the shutter closed, the sum is above zero because of the raised dark rate. Count
         // and sum are taken before the release, the running state after it.
         const bool counted = b.GetReadCount() == 1 && b.GetLastFrameSum() > 0.0;
         b.ReleaseAcquisition();
         return counted && !b.IsAcquisitionRunning();
       }},
  };
  for (const Check& c : checks) EXPECT_TRUE(c.holds(*board, *parvel, *tdc)) << c.name;
}

// The card's ratio is signal over reference in the card's own direction:
// in reverse the photons come in on the start channel.
TEST_F(ProgramBoard, CardDirectionIsTheCardsOwn) {
  auto* card = dynamic_cast<CTCC900*>(devices.BoardOf(BOARD_KIND_TCC900));
  ASSERT_NE(card, nullptr);
  // The second pass has the Parvel board in use, yet the direction must still follow the card.
  // Setting both 1 and 0 rules out a fixed answer.
  for (int useBoard : {BOARD_KIND_TCC900, BOARD_KIND_PARVEL}) {
    SCOPED_TRACE(useBoard);
    dm.EditSettings()->UseBoard = useBoard;
    meas::IBoard* b = devices.MeasBoard();
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(card->SetReverseData(1), 0);
    EXPECT_TRUE(b->IsReverse());
    ASSERT_EQ(card->SetReverseData(0), 0);
    EXPECT_FALSE(b->IsReverse());
  }
}

// The card's TAC offset registers are signed, as its calibration memory's
// offset adjustments are: a settings file with negative offsets opens it.
TEST(ProgramCard, NegativeTacOffsetsOfTheSettingsReachTheCard) {
  auto card = sim::tcc900::AddCard();
  testsupport::TempDir dir{"program-card"};
  testsupport::WriteBytes(dir / "Lumivex.ini", "[TCC900-TACDAC]\r\nDAC=3000\r\nOffsetCh1=-3\r\nOffsetCh2=-8\r\n");
  meastest::FrameFixture frame;
  CDataManager dm;
  program::ProgramDevices devices;
  devices.Card().SetClock(&testsupport::Settled());
  devices.Attach(dm, dir / "Lumivex.ini", &frame.target);
  // EXPECT rather than ASSERT, here and below, lets the test go on to close the boards and remove
  // its simulated card even when a value is wrong.
  EXPECT_TRUE(devices.OpenCard(false));
  EXPECT_EQ(card->Current().dac, 3000);
  EXPECT_EQ(card->Current().offset1, -3);
  EXPECT_EQ(card->Current().offset2, -8);
  devices.TerminateBoards();
  sim::tcc900::RemoveCard(sim::tcc900::PathOf(card.get()));
}

TEST_F(ProgramBoard, TdcCallsReachTheModule) {
  dm.EditSettings()->UseBoard = BOARD_KIND_TDC;
  tdc->m_MultistopLightAdjustMethod = 1;
  tdc->m_CountingRateDebug = 1;
  tdc->m_RateIntervalMs = 250;
  tdc->Ctrl().m_Reverse = 1;
  tdc->Ctrl().m_StartCycles = 5;
  // Mode 2 selects entry 2 of m_DataUpdate, so the count expected through the interface is 40.
  tdc->Ctrl().m_Setup.m_DataUpdateMode = 2;
  tdc->Ctrl().m_Setup.m_DataUpdate[2] = 40;
  tdc->Ctrl().m_Setup.m_Leading[CTDCSetupData::kWavelengthOffset] = 12;
  const std::vector<Check> checks = {
      {"kind", [](meas::IBoard& b, CParvel&, CTDC&) { return b.GetBoardKind() == BOARD_KIND_TDC; }},
      {"light adjustment method",
       [](meas::IBoard& b, CParvel&, CTDC&) { return b.GetMultistopLightAdjustMethod() == 1; }},
      {"raw counts to the frame", [](meas::IBoard& b, CParvel&, CTDC&) { return b.IsCountingRateDebug(); }},
      {"rate interval", [](meas::IBoard& b, CParvel&, CTDC&) { return b.GetRateInterval() == 250u; }},
      {"reverse", [](meas::IBoard& b, CParvel&, CTDC&) { return b.IsReverse(); }},
      {"start cycles", [](meas::IBoard& b, CParvel&, CTDC&) { return b.GetStartCycles() == 5; }},
      {"data-update count", [](meas::IBoard& b, CParvel&, CTDC&) { return b.GetDataUpdateCount() == 40; }},
      {"wavelength offset", [](meas::IBoard& b, CParvel&, CTDC&) { return b.GetSetup().wavelengthOffset == 12; }},
      {"cursor channel",
       [](meas::IBoard& b, CParvel&, CTDC& t) {
         b.SetCursorChannel(33);
         return t.Ctrl().m_CursorIndex == 33;
       }},
  };
  for (const Check& c : checks) EXPECT_TRUE(c.holds(*board, *parvel, *tdc)) << c.name;
}

}  // namespace
