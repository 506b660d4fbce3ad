// Measurements end to end through the real TDC board and module library
// against the simulated module: lifetime, IRF and anisotropy records in the
// data manager with the model's decay in them, and a stop bounded in time.
//
// The library reads "Quillon-01.ini" beside the executable, so the test
// first moves itself into a private folder (a copy of the executable with
// links to the libraries).
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "tests/support/private_folder.h"
#include "app/boards/TDC.h"
#include "app/measurement/BoardBinding.h"
#include "app/measurement/MeasManager.h"
#include "app/measurement/ZantorBinding.h"
#include "sim/zantor/control_unit.h"
#include <filesystem>
#include "platform/core/hiddenwnd.h"
#include "platform/core/paths.h"
#include "sim/SampleHooks.h"
#include "sim/SimulatedDevices.h"
#include "sim/sample/SampleModel.h"
#include "sim/quillon01/Quillon01Sim.h"
#include "tests/app/measurement/device_test_support.h"
#include "tests/app/measurement/measurement_test_support.h"
#include "tests/support/test_data.h"
#include "tests/support/meas_worker_state.h"
#include "tests/support/data_records.h"

namespace {

const std::string g_dir = testsupport::RunFromPrivateFolder("LUMIVEX_MEAS_TDC_TEST_DIR", "meas-tdc-test");
const bool g_moved = !g_dir.empty();

// Range 0: mode 0, 4096 channels of 0.0502 ns.
constexpr const char kModuleSettings[] =
    "[Register_Mmode]\r\nR00 0x0000001\r\nR07 0x0001FC8\r\n\r\n"
    "[Register_Imode]\r\nR04 0x0000000\r\nR05 0x0000100\r\nR07 0x0281FC8\r\n\r\n[TimeRange]\r\n"
    "TimeRange_00_0=200 ns\r\nTimeRange_00_12=0\r\nTimeRange_00_4=1000\r\nTimeRange_00_6=63\r\n"
    "TimeRange_00_7=4096\r\nTimeRange_00_8=0\r\n"
    "[Other]\r\nDutyDiff=5\r\nCommandRetryCount=2\r\n";

class Host : public IBoardHost {
 public:
  std::string SettingsPath() const override { return settings; }
  void WriteLog(const std::string&) override {}
  void Bye() override {}
  const CTimingSettingData* CurrentTDCTiming() override { return &timing; }
  bool StartStopOverride(int*) override { return false; }
  std::string settings;
  CTimingSettingData timing;
};

class TdcMeasurement : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_moved);
    std::ofstream(plat::JoinPath(g_dir, "Quillon-01.ini"), std::ios::binary) << kModuleSettings;
    host.settings = plat::JoinPath(g_dir, "Lumivex.ini");
    std::ofstream(host.settings, std::ios::binary)
        << "[TDC-TDC]\r\nDummyMode=0\r\n[TDC-Setup]\r\nTimeRange=0\r\nChannelSelect=3\r\n";
    host.timing.TimeRangeCutNo = 100;
    host.timing.TimeRangeCutNoMin = 0;
    module = sim::Quillon01Sim::Attach(ModuleConfig());
    board = std::make_unique<CTDC>(&host, nullptr);
    board->SetNotifyWindow(&frame.target, WM_DEVICE_DETACHED);
    ASSERT_EQ(board->Initialize(), 1);
    ASSERT_EQ(board->SetChannelIndex(3), 1);
    binding = std::make_unique<meas::CountingBoardBinding>(*board);

    dm.EditSettings()->UseBoard = BOARD_KIND_TDC;
    dm.EditSettings()->BoardConfig = 2;
    dm.EditSettings()->BackgroundAverageCount = 1;
    dm.EditSettings()->BackgroundGetInterval = 0;
    dm.EditSettings()->MoveWLWait = 0;
    CLifetimeMeasCond c = dm.GetLifetimeMeasCond();
    c.MonochromatorWavelength = 460;
    c.StopConditionIndex = 0;
    c.StopConditionValue[0] = 1000.0f;  // peak count
    c.BoardType = BOARD_KIND_TDC;
    dm.SetLifetimeMeasCond(c);
    *dm.EditIRFMeasCond(BOARD_KIND_TDC) = c;
    dm.EditAniMeasCond()->StopConditionIdx = 0;
    dm.EditAniMeasCond()->StopConditionVal[0] = 1000.0f;
    stage.open = false;
    // The instrument: the real controller over the simulated control unit.
    const std::string idir = plat::JoinPath(g_dir, "instrument");
    std::filesystem::remove_all(idir);
    std::filesystem::copy(testsupport::SourcePath("tests/app/instrument/data"), idir,
                          std::filesystem::copy_options::recursive);
    InstrumentFolderReady(idir);
    unit = sim::zantor::AddUnit(0);
    unit->SetFullStatus(true);
    ASSERT_TRUE(unit->SetLimitWindowsFromTables(plat::JoinPath(idir, "Tables")));
    zantor = std::make_unique<CZantor>();
    meastest::PrepareZantor(*zantor, idir, &zantorHost, &frame.target);
    ledTiming.ExtLightMax = 5;
    ledTiming.ExtLightMin = 15;
    extLights.resize(1);
    ASSERT_EQ(zantor->Initialize(&frame.target, 0, &ledTiming, &extLights, BOARD_KIND_TDC), 1);
    zantor->Current().m_shutterAuto = 1;
    zantor->Current().m_irisAuto = 0;  // the pre-measurement dialog regulates (the frame answers)
    instrument = std::make_unique<meas::ZantorBinding>(*zantor, *binding);
    mgr.Initialize(&dm, instrument.get(), binding.get(), nullptr, &stage, &frame.target);
    mgr.SetMessagePump([this] { frame.target.Pump(); });
  }
  virtual sim::Quillon01Sim::Config ModuleConfig() { return {}; }
  virtual void InstrumentFolderReady(const std::string&) {}

  void TearDown() override {
    zantor.reset();
    sim::zantor::RemoveAll();
    if (board) board->Terminate();
    board.reset();
    if (module) module->Remove();
    plat::PumpThreadMessages();
  }
  void Run(int type, size_t ends) {
    ASSERT_EQ(mgr.StartMeasurement(type, 0, "", nullptr), 1);
    const bool ended = frame.PumpUntilEnded(ends, 30);
    if (!ended)
      std::fprintf(stderr, "pause %d cover %d preparing %d measuring %d progress %d started %d adjust %d\n",
                   testsupport::WorkerState(mgr).pause.load(), zantor->m_bCoverOpen.load(), mgr.Preparing() ? 1 : 0,
                   testsupport::WorkerState(mgr).measuring.load(), frame.progress, frame.started, frame.adjustRequests);
    ASSERT_TRUE(ended);
    mgr.WaitMeasureEnd();
  }

  Host host;
  std::shared_ptr<sim::Quillon01Sim> module;
  std::unique_ptr<CTDC> board;
  std::unique_ptr<meas::CountingBoardBinding> binding;
  meastest::NoZantorHost zantorHost;
  std::shared_ptr<sim::zantor::ControlUnit> unit;
  std::unique_ptr<CZantor> zantor;
  CTimingSettingData ledTiming;
  std::vector<CTimingSettingData> extLights;
  std::unique_ptr<meas::ZantorBinding> instrument;
  meastest::SimStage stage;
  meastest::FrameFixture frame;
  CDataManager dm;
  CMeasManager mgr;
};

TEST_F(TdcMeasurement, LifetimeIrfAndAnisotropyHoldTheModelDecay) {
  const sim::TdcDecayModel model;
  const double width = board->GetTimePerChannel(3, 0);
  Run(MEAS_TYPE_LIFETIME, 1);
  ASSERT_EQ(frame.ends[0].msg, meas::WM_MEAS_FINISHED);
  ASSERT_EQ(dm.GetLifetimeProfileCount(), 1);
  const CLifetimeProfData* p = dm.GetLifetimeProfile(0);
  ASSERT_EQ(p->Counts.size(), 4096u);
  const auto peak = std::max_element(p->Counts.begin(), p->Counts.end());
  EXPECT_GE(*peak, 1000.0);
  // The model's decay peaks just after its response's centre.
  const double peakNs = (peak - p->Counts.begin() + 0.5) * width;
  EXPECT_NEAR(peakNs, model.delayNs, 1.0);
  EXPECT_GT(std::accumulate(p->Counts.begin(), p->Counts.end(), 0.0), 20 * *peak);
  EXPECT_EQ(p->MeasCondition.BoardType, BOARD_KIND_TDC);
  EXPECT_DOUBLE_EQ(p->MeasCondition.EmissionWavelength, 460.0);
  EXPECT_EQ(p->MeasCondition.StopConditionIndex, 0);
  // The instrument was lit for the run and is dark after the end processing.
  EXPECT_EQ(zantor->Current().m_shutterOpen, 1);
  EXPECT_EQ(mgr.EndMeasurement(), 1);
  EXPECT_EQ(zantor->Current().m_shutterOpen, 0);
  EXPECT_EQ(zantor->Current().m_ledOn, 0);

  Run(MEAS_TYPE_IRF, 2);
  ASSERT_EQ(dm.GetIRFProfileCount(), 1);
  const CIRFProfData* irf = dm.GetIRFProfile(0);
  EXPECT_GE(*std::max_element(irf->Counts.begin(), irf->Counts.end()), 1000.0);

  for (int t = 0; t < 4; ++t) {
    dm.EditAniMeasCond()->SelectedAniProfType = t;
    Run(MEAS_TYPE_ANISOTROPY, static_cast<size_t>(3 + t));
    const Series& row = testsupport::AniRecord(dm).Data[static_cast<size_t>(t)];
    ASSERT_EQ(row.size(), 4096u);
    EXPECT_GE(*std::max_element(row.begin(), row.end()), 1000.0) << t;
  }
}

// The module counts the simulated sample under the instrument's optics; the
// program's tables put wavelengths and polarizer angles where the sample reads them.
class TdcAnisotropy : public TdcMeasurement {
 protected:
  sim::Quillon01Sim::Config ModuleConfig() override {
    sim::Quillon01Sim::Config c;
    c.model.backgroundFraction = 0.0;
    return c;
  }
  void InstrumentFolderReady(const std::string& idir) override {
    std::filesystem::copy(testsupport::SourcePath("app/resources/defaults/Tables"), plat::JoinPath(idir, "Tables"),
                          std::filesystem::copy_options::overwrite_existing | std::filesystem::copy_options::recursive);
  }
  // The operator sets the excitation polarizer by hand (the anisotropy
  // arrangement leaves the motorised one out of the path): V is out of the
  // path, H in it at 90 degrees.
  void PlaceExcitationByHand(bool horizontal) {
    sim::zantor::InstrumentState st = unit->State();
    st.excitationSteps = horizontal ? 800 : 100;
    unit->SetState(st);
  }
};

// VV, VH, HV and HH through the real manager, module and instrument: the
// profiles carry their conditions, and G and r(t) are the model's.
TEST_F(TdcAnisotropy, FourPlacementsGiveTheModelsGAndR) {
  sim::HookSample(unit, *module);
  dm.EditAniMeasCond()->MonochromatorWL = sim::sample::kBandCentreNm;
  // G compares intensities: every placement is measured for the same time.
  dm.EditAniMeasCond()->StopConditionIdx = 1;
  {
    auto c = dm.EditAniMeasCond();
    for (float& v : c->StopConditionVal) v = 4.0f;
  }
  const double width = board->GetTimePerChannel(3, 0);
  const double delay = sim::TdcDecayModel{}.delayNs;
  // The pre-measurement dialog comes after the preparation took the
  // motorised polarizer out: the operator's hand placement goes there.
  bool horizontal = false;
  frame.onAdjust = [&]() -> plat::LRESULT {
    PlaceExcitationByHand(horizontal);
    return frame.adjustResult;
  };
  for (int t = 0; t < 4; ++t) {
    horizontal = t >= 2;
    dm.EditAniMeasCond()->SelectedAniProfType = t;
    Run(MEAS_TYPE_ANISOTROPY, static_cast<size_t>(1 + t));
    ASSERT_EQ(frame.ends.back().msg, meas::WM_MEAS_FINISHED) << t;
    const CAniProfData& a = testsupport::AniRecord(dm);
    ASSERT_EQ(a.RowValid[static_cast<size_t>(t)], 1) << t;
    EXPECT_DOUBLE_EQ(a.MeasCondition[static_cast<size_t>(t)].EmissionWavelength, sim::sample::kBandCentreNm);
    EXPECT_GT(a.MeasCondition[static_cast<size_t>(t)].MeasTime, 0) << t;
    // The emission polarizer stands where the placement asks.
    const double em = unit->State().emissionSteps / sim::kPolarizerStepsPerDegree;
    EXPECT_NEAR(em, t % 2 == 0 ? 0.0 : 90.0, 1e-9) << t;
  }
  std::string message;
  ASSERT_TRUE(dm.CalcAnisotropy(false, message)) << message;
  const CAniProfData& a = testsupport::AniRecord(dm);
  // G = HV / HH of the model's sensitivities, from sums of many counts.
  EXPECT_NEAR(a.GFactor, sim::sample::kGFactor, 0.01 * sim::sample::kGFactor);
  // r(t) against the model's, in windows of 0.5 ns from 0.5 to 6 ns after the pulse.
  const Series& r = a.Data[CAniProfData::ROW_R];
  const Series& vv = a.Data[CAniProfData::ROW_VV];
  const Series& vh = a.Data[CAniProfData::ROW_VH];
  for (double from = 0.5; from < 6.0; from += 0.5) {
    const size_t c1 = static_cast<size_t>((delay + from) / width),
                 c2 = static_cast<size_t>((delay + from + 0.5) / width);
    double sv = 0, sh = 0;
    for (size_t c = c1; c < c2; ++c) {
      sv += vv[c];
      sh += vh[c];
    }
    const double measured = (sv - a.GFactor * sh) / (sv + 2 * a.GFactor * sh);
    double mv = 0, mh = 0;
    for (size_t c = c1; c < c2; ++c) {
      const double tc = (c + 0.5) * width - delay;
      mv += sim::sample::Signal(sim::sample::Polarized('V', 'V'), tc);
      mh += sim::sample::Signal(sim::sample::Polarized('V', 'H'), tc);
    }
    const double model = (mv - sim::sample::kGFactor * mh) / (mv + 2 * sim::sample::kGFactor * mh);
    EXPECT_NEAR(measured, model, 0.02) << from;
    EXPECT_NEAR(r[c1], (vv[c1] - a.GFactor * vh[c1]) / (vv[c1] + 2 * a.GFactor * vh[c1]), 1e-12);
  }
}

TEST_F(TdcMeasurement, SpectrumScanReadsTheModulesRateAtEachPoint) {
  {
    auto sc = dm.EditSpectMeasCond(BOARD_KIND_TDC);
    sc->EmissionWavelengthFrom = 400;
    sc->EmissionWavelengthTo = 420;
    sc->StepWidth = 10;
    sc->IntegCount = 1;
    sc->DwellTime = 0.1;
  }
  Run(MEAS_TYPE_SPECTRUM, 1);
  EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FINISHED);
  EXPECT_EQ(mgr.LoopError(), 0);
  ASSERT_EQ(dm.GetSpectProfileCount(), 1);
  const CSpectProfData* p = dm.GetSpectProfile(0);
  ASSERT_EQ(p->Values.size(), 3u);
  EXPECT_DOUBLE_EQ(p->Wavelength[2], 420.0);
  EXPECT_EQ(p->SpectCondition.BoardType, BOARD_KIND_TDC);
  EXPECT_EQ(mgr.GetSpectrumProgress().pointCount, 3);
}

TEST_F(TdcMeasurement, StopReachesTheModuleQuickly) {
  CLifetimeMeasCond c = dm.GetLifetimeMeasCond();
  c.StopConditionValue[0] = 1e9f;  // never reached
  dm.SetLifetimeMeasCond(c);
  std::chrono::steady_clock::time_point stopAt;
  frame.onProgress = [&] {
    if (frame.progress == 5) {
      stopAt = std::chrono::steady_clock::now();
      mgr.Stop();
    }
  };
  Run(MEAS_TYPE_LIFETIME, 1);
  const auto took = std::chrono::steady_clock::now() - stopAt;
  EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FINISHED);
  // From the request to the worker's end, the board's stop included.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 2000);
  EXPECT_FALSE(board->IsMeasuring());
}

// The adjustment's search over the real module and instrument, with the
// module's rate counters scripted: c2 is the signal, c4 the detector's
// protection counter (gate port 0).
struct AdjustCase {
  const char* name;
  uint32_t c2, c4;
  meas::AdjustOutcome outcome;
};

class TdcAdjust : public TdcMeasurement, public ::testing::WithParamInterface<AdjustCase> {
 protected:
  sim::Quillon01Sim::Config ModuleConfig() override {
    sim::Quillon01Sim::Config cfg;
    cfg.rateCounters[0] = 1000;
    cfg.rateCounters[1] = GetParam().c2;
    cfg.rateCounters[2] = 1000;
    cfg.rateCounters[3] = GetParam().c4;
    return cfg;
  }
};

TEST_P(TdcAdjust, OutcomeOverTheSimulatedModule) {
  meastest::VirtualClock clock;
  meas::CAutoRateAdjust search(*instrument, *binding, clock);
  meas::AdjustSettings s;
  s.target = 0.02;
  s.tdc = true;
  s.factor = binding->GetSetupFactor();
  s.averageCount = 2;
  const uint32_t limit = instrument->GetPMTProtectLimit();
  ASSERT_GT(limit, 1000u);
  EXPECT_EQ(search.Run(s), GetParam().outcome);
}

INSTANTIATE_TEST_SUITE_P(Rates, TdcAdjust,
                         ::testing::Values(AdjustCase{"too bright at iris 1", 200000, 1000, {0, 2}},
                                           AdjustCase{"protection counter passed", 200000, 4000000, {1, 2}}),
                         [](const ::testing::TestParamInfo<AdjustCase>& i) {
                           return std::string(i.param.c4 > 1000000 ? "Protection" : "TooBright");
                         });

}  // namespace
