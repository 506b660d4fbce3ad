// A lifetime measurement of the program with the Parvel board, from its
// condition to the finished profile: the program's devices with its shipped
// settings, the real Parvel library over the simulated board, the card beside
// it and the instrument over the simulated control unit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numeric>
#include <string>

#include "app/boards/Parvel.h"
#include "app/program/ProgramDevices.h"
#include "sim/SimulatedDevices.h"
#include "tests/app/measurement/device_test_support.h"
#include "tests/app/measurement/measurement_test_support.h"
#include "tests/support/settled_clock.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/meas_worker_state.h"

namespace {

TEST(ProgramParvel, LifetimeFromTheConditionToTheFinishedProfile) {
  // The counts it compares are those of the noise-free models.
  sim::SimulatorSettings noiseFree;
  noiseFree.noiseFreeModels = true;
  sim::RegisterSimulatedDevices(noiseFree);
  {
    testsupport::TempDir dir{"program-parvel"};
    // The program's shipped settings, as a first start finds them.
    std::filesystem::copy(testsupport::SourcePath("app/resources/defaults"), dir.path(),
                          std::filesystem::copy_options::recursive);
    const std::string ini = dir / "Lumivex.ini";
    meastest::FrameFixture frame;
    CDataManager dm;
    std::string error;
    dm.SetProgramFolder(dir.path());
    ASSERT_EQ(dm.Initialize(ini, error), 1) << error;
    dm.EditSettings()->UseBoard = BOARD_KIND_PARVEL;
    dm.EditSettings()->BoardConfig = 1;
    dm.EditSettings()->MoveWLWait = 0;
    dm.EditSettings()->BackgroundGetInterval = 0;
    CLifetimeMeasCond c = dm.GetLifetimeMeasCond();
    c.MonochromatorWavelength = 480;
    c.StopConditionIndex = PARVEL_STOP_CYCLES;
    c.StopConditionValue[PARVEL_STOP_CYCLES] = 6.0f;
    dm.SetLifetimeMeasCond(c);

    meastest::QuietHost zantorHost;
    program::ProgramDevices devices;
    devices.Card().SetClock(&testsupport::Settled());
    devices.Attach(dm, ini, &frame.target);
    CZantor& zantor = *devices.Instrument();
    zantor.SetHost(&zantorHost);
    zantor.SetSleep([](uint32_t) {});
    ASSERT_EQ(devices.InitializeInstrument(true, BOARD_KIND_PARVEL), 1)
        << ::testing::PrintToString(devices.InstrumentErrorList());
    zantor.Current().m_irisAuto = 0;  // the pre-measurement dialog regulates (the frame answers)
    zantor.Current().m_shutterAuto = 1;
    ASSERT_TRUE(devices.InitializeBoard(BOARD_KIND_PARVEL));
    ASSERT_TRUE(devices.OpenCard(false));
    ASSERT_TRUE(devices.InitializeMeasManager());
    CMeasManager& mgr = *devices.MeasManager();
    mgr.SetMessagePump([&] { frame.target.Pump(); });

    ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 0, "", nullptr), 1);
    ASSERT_TRUE(frame.PumpUntilEnded(1, 60));
    mgr.WaitMeasureEnd();
    EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FINISHED);
    // The shipped settings give the detector protection its limits: without
    // them every count is over the limit and the run ends at its first read.
    EXPECT_EQ(testsupport::WorkerState(mgr).overRate, 0);
    EXPECT_EQ(mgr.LoopError(), 0);
    EXPECT_EQ(mgr.EndMeasurement(), 1);
    EXPECT_EQ(zantor.Current().m_shutterOpen, 0);

    ASSERT_EQ(dm.GetLifetimeProfileCount(), 1);
    const CLifetimeProfData* p = dm.GetLifetimeProfile(0);
    EXPECT_EQ(reinterpret_cast<const CLifetimeProfData*>(frame.ends[0].wParam), p);
    CParvel& parvel = *dynamic_cast<CParvel*>(devices.BoardOf(BOARD_KIND_PARVEL));
    const size_t n = static_cast<size_t>(parvel.GetChannelCount());
    ASSERT_EQ(p->Counts.size(), n);
    EXPECT_EQ(p->MeasCondition.BoardType, BOARD_KIND_PARVEL);
    // The program fills the record: the instrument's light source (the
    // shipped settings select an external light), the condition's LED and
    // rate, the timing record in use.
    const program::ProfileFillState state = devices.ProfileState();
    const CTimingSettingData* record = program::TimingRecordOf(dm, state);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(p->MeasCondition.Version, 9);
    EXPECT_EQ(p->MeasCondition.BoardConfig, 1);
    EXPECT_EQ(p->MeasCondition.ExcitationMode, zantor.Current().m_lightSource);
    EXPECT_EQ(p->MeasCondition.IrisPosition, zantor.Current().m_irisPosition);
    EXPECT_EQ(p->MeasCondition.LEDSelect, c.LEDSelect);
    EXPECT_EQ(p->MeasCondition.FrequencySelect, c.FrequencySelect);
    EXPECT_EQ(p->MeasCondition.TimingFile, record->Name);
    EXPECT_DOUBLE_EQ(p->MeasCondition.EmissionWavelength, 480.0);
    EXPECT_EQ(p->MeasCondition.StopConditionIndex, PARVEL_STOP_CYCLES);
    // The simulated board's decay: its peak in the first gate, e-fold after
    // 12 gates above a background of 2 per sweep, over all sweeps read.
    const auto peak = std::max_element(p->Counts.begin(), p->Counts.end());
    EXPECT_EQ(peak - p->Counts.begin(), 0);
    const double sweeps = mgr.GetParvelProgress().readCount * parvel.Data().TriggerCount;
    ASSERT_GT(sweeps, 0.0);
    EXPECT_NEAR(*peak / sweeps, 202.0, 202.0 * 0.05);
    EXPECT_NEAR((p->Counts[12] / sweeps - 2.0) / 200.0, std::exp(-1.0), 0.05);
    const double total = std::accumulate(p->Counts.begin(), p->Counts.end(), 0.0);
    EXPECT_NEAR(total / sweeps, 200.0 / (1.0 - std::exp(-1.0 / 12)) + 2.0 * static_cast<double>(n),
                0.05 * total / sweeps);
    // The Parvel dialog's block: the reads of the acquisition.
    EXPECT_GE(mgr.GetParvelProgress().readCount, 6);
    EXPECT_EQ(mgr.GetParvelProgress().condition, PARVEL_STOP_CYCLES);
    devices.TerminateBoards();
    devices.TerminateInstrument();
  }
  sim::UnregisterSimulatedDevices();
}

}  // namespace
