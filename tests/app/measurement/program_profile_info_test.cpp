// The measurement information of a new profile as the program fills it:
// the program's devices with its shipped settings over the simulated
// instrument and boards, for the card and the Parvel board (the module's
// values are the fill's own tests: its simulator needs a fixture of its
// own). A measured decay
// shows the LED it was lit with and the repetition rate it ran at.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/program/ProgramDevices.h"
#include "sim/SimulatedDevices.h"
#include "tests/app/measurement/device_test_support.h"
#include "tests/app/measurement/measurement_test_support.h"
#include "tests/support/settled_clock.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

// Checks the measurement information filled in for a new profile from a lifetime, easy-measurement
// or anisotropy condition, together with the state of the instrument, the board and the settings.
// The fixture starts the devices on a copy of the shipped settings, then puts known numbers into
// the instrument's state. The conditions hold partly different numbers for the same items, so the
// expected values tell which source the fill has to use. Each test runs once for each Board row
// given at the end.
struct Board {
  const char* name;
  BOARD_KIND kind;
  int config;
};

class ProgramProfileInfo : public ::testing::TestWithParam<Board> {
 protected:
  void SetUp() override {
    sim::RegisterSimulatedDevices();
    std::filesystem::copy(testsupport::SourcePath("app/resources/defaults"), dir.path(),
                          std::filesystem::copy_options::recursive);
    const std::string ini = dir / "Lumivex.ini";
    std::string error;
    dm.SetProgramFolder(dir.path());
    ASSERT_EQ(dm.Initialize(ini, error), 1) << error;
    const Board b = GetParam();
    dm.EditSettings()->UseBoard = b.kind;
    dm.EditSettings()->BoardConfig = b.config;
    devices.Card().SetClock(&testsupport::Settled());
    devices.Attach(dm, ini, &frame.target);
    CZantor& zantor = *devices.Instrument();
    zantor.SetHost(&zantorHost);
    zantor.SetSleep([](uint32_t) {});
    ASSERT_EQ(devices.InitializeInstrument(true, b.kind), 1) << ::testing::PrintToString(devices.InstrumentErrorList());
    // The card row, with config 0, opens just the card; the Parvel row, with config 1, opens the
    // card and then initializes its own board as well.
    if (b.kind == BOARD_KIND_TCC900 || b.config == 1) {
      ASSERT_TRUE(devices.OpenCard(false));
    }
    if (b.kind != BOARD_KIND_TCC900) {
      ASSERT_TRUE(devices.InitializeBoard(b.kind));
    }
    devices.MakeBoardRecordCurrent(b.kind);
    CZantorData& state = zantor.Current();
    // These are set after the initialization so that it cannot overwrite them. Clock 9 differs
    // from the 5 in Condition(), which shows whether a rate came from the instrument or from the
    // condition.
    state.m_lightSource = 0;
    state.m_ledPosition = 2;
    state.m_irisPosition = 7;
    state.m_clockFrequency = 9;
    board = devices.BoardOf(b.kind);
    ASSERT_NE(board, nullptr);
  }
  void TearDown() override {
    devices.TerminateBoards();
    devices.TerminateInstrument();
    sim::UnregisterSimulatedDevices();
  }

  CLifetimeMeasCond Condition() const {
    CLifetimeMeasCond c;
    c.LEDSelect = 2;
    c.FrequencySelect = 5;
    c.ExternalExcitationWavelength = 600;
    c.CurrentEmissionWavelength = 480;
    c.TimeRangeIndex = board->GetTimeRangeIndex();
    c.StopConditionIndex = 1;
    return c;
  }
  // The card and the Parvel board share one LED timing record; the TDC has its own.
  const CTimingSettingData& LedRecord() const {
    return GetParam().kind == BOARD_KIND_TDC ? dm.GetTDCLEDTiming() : dm.GetBoardLEDTiming();
  }

  testsupport::TempDir dir{"program-profile-info"};
  meastest::FrameFixture frame;
  CDataManager dm;
  meastest::QuietHost zantorHost;
  // Declared after the data manager, the frame and zantorHost, whose addresses it is given, so
  // that it is destroyed before them.
  program::ProgramDevices devices;
  CCountingBoard* board = nullptr;
};

TEST_P(ProgramProfileInfo, DecayOfAnLedTakesTheLedTheRateAndTheDevicesState) {
  const Board b = GetParam();
  CMeasCondition m;
  // The last argument is false for a decay and true for an IRF.
  ASSERT_TRUE(devices.MeasHost().FillProfileInfoFromLifetimeCond(m, Condition(), false));
  EXPECT_EQ(m.Version, 9);
  EXPECT_EQ(m.BoardType, b.kind);
  EXPECT_EQ(m.BoardConfig, b.config);
  EXPECT_EQ(m.ExcitationMode, 0);  // the data text names the LED, not a wavelength
  EXPECT_EQ(m.LEDSelect, 2);
  EXPECT_EQ(m.FrequencySelect, 5);
  EXPECT_EQ(m.IrisPosition, 7);
  EXPECT_EQ(m.EmissionWavelength, 480);
  EXPECT_EQ(m.ChannelMode, board->GetChannelIndex());
  EXPECT_EQ(m.TimeRangeIndex, board->GetTimeRangeIndex());
  EXPECT_EQ(m.TimingFile, LedRecord().Name);
  // Without this, two empty names would also pass as equal.
  EXPECT_FALSE(m.TimingFile.empty());
}

TEST_P(ProgramProfileInfo, IrfOfAnExternalLightTakesItsTimingRecordAndWavelength) {
  const Board b = GetParam();
  ASSERT_FALSE(dm.GetBoardExtLightTable().empty());
  CZantorData& state = devices.Instrument()->Current();
  state.m_lightSource = 1;
  state.m_extLightIndex = 0;
  CMeasCondition m;
  ASSERT_TRUE(devices.MeasHost().FillProfileInfoFromLifetimeCond(m, Condition(), true));
  EXPECT_EQ(m.ExcitationMode, 1);
  EXPECT_EQ(m.TimingFile, dm.GetTimingSetting(b.kind, 0)->Name);
  const CTimingSettingData& r = *dm.GetTimingSetting(b.kind, 0);
  // A non-zero IRFDefaultEMWLUse selects the record's IRFEMWL; otherwise the condition's
  // excitation wavelength of 600 is expected, not its emission wavelength of 480.
  EXPECT_EQ(m.EmissionWavelength, r.IRFDefaultEMWLUse != 0 ? r.IRFEMWL : 600.0);  // an IRF at the excitation
  // state refers to the instrument's live data, so the next fill sees this index. It equals the
  // table's size, one past the last record: the fill must return false and leave the condition at
  // its defaults.
  state.m_extLightIndex = static_cast<int>(dm.GetBoardExtLightTable().size());    // no such record
  CMeasCondition untouched;
  EXPECT_FALSE(devices.MeasHost().FillProfileInfoFromLifetimeCond(untouched, Condition(), false));
  EXPECT_TRUE(untouched == CMeasCondition());
}

TEST_P(ProgramProfileInfo, IrfTakesTheLedsWavelengthFromTheInstrument) {
  CMeasCondition m;
  ASSERT_TRUE(devices.MeasHost().FillProfileInfoFromLifetimeCond(m, Condition(), true));
  const CZantor& zantor = *devices.Instrument();
  ASSERT_GT(zantor.m_ledWavelengths.size(), 2u);
  // LED 2 is the third entry, hence the size check above. Its wavelength comes from the timing
  // record's own list when the flag is set, otherwise from the instrument's.
  const double expected = LedRecord().IRFDefaultEMWLUse != 0 ? LedRecord().IRFDefaultEMWLLED[2]
                                                             : static_cast<double>(zantor.m_ledWavelengths[2]);
  EXPECT_EQ(m.EmissionWavelength, expected);
  EXPECT_GT(m.EmissionWavelength, 0.0);
}

TEST_P(ProgramProfileInfo, EasyMeasurementTakesTheInstrumentsLedAndFrequency) {
  CSMCondition sm;
  sm.LEDSelect = 5;  // the instrument's LED is the one recorded
  // One step off the board's range, so the check below fails if the condition's range is recorded
  // in place of the board's.
  sm.TimeRangeIndex = board->GetTimeRangeIndex() + 1;
  sm.CurrentEmissionWavelength = 455;
  CMeasCondition m;
  ASSERT_TRUE(devices.MeasHost().FillProfileInfoFromSMCond(m, sm, false));
  EXPECT_EQ(m.ExcitationMode, 0);
  EXPECT_EQ(m.LEDSelect, 2);
  EXPECT_EQ(m.FrequencySelect, 9);
  EXPECT_EQ(m.TimeRangeIndex, board->GetTimeRangeIndex());
  EXPECT_EQ(m.CountingRate, dm.GetSettings().SMCountingRate);
  EXPECT_EQ(m.EmissionWavelength, 455);
}

TEST_P(ProgramProfileInfo, AnisotropyTakesTheLightModeOfTheInstrument) {
  CAniMeasCondData a;
  // LED 3 and frequency 6 differ from the instrument's 2 and 9: for these two the condition
  // decides, while the light mode is the instrument's.
  a.LEDSelect = 3;
  a.InternalClockFrequency = 6;
  a.MonochromatorWL = 510;
  a.TimerangeIdx = board->GetTimeRangeIndex();
  CMeasCondition m;
  ASSERT_TRUE(devices.MeasHost().FillProfileInfoFromAniCond(m, a));
  EXPECT_EQ(m.ExcitationMode, 0);
  EXPECT_EQ(m.LEDSelect, 3);
  EXPECT_EQ(m.FrequencySelect, 6);
  EXPECT_EQ(m.EmissionWavelength, 510);
  EXPECT_EQ(m.BoardConfig, GetParam().config);
}

// The name in each row becomes part of the test's name, so it has to be unique and free of spaces
// and punctuation.
INSTANTIATE_TEST_SUITE_P(Boards, ProgramProfileInfo,
                         ::testing::Values(Board{"card", BOARD_KIND_TCC900, 0}, Board{"parvel", BOARD_KIND_PARVEL, 1}),
                         [](const ::testing::TestParamInfo<Board>& i) { return std::string(i.param.name); });

}  // namespace
