// A spectrum scan end to end: the real TCC900 card class over a simulated
// card and the real instrument controller over a simulated control unit,
// both seeing the simulators' one sample. The record holds the sample's
// emission band with its conditions.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>

#include "app/boards/TCC900.h"
#include "app/measurement/BoardBinding.h"
#include "app/measurement/MeasManager.h"
#include "app/measurement/ZantorBinding.h"
#include "platform/core/paths.h"
#include "sim/SampleHooks.h"
#include "sim/tcc900/TCC900Card.h"
#include "sim/zantor/control_unit.h"
#include "tests/app/measurement/device_test_support.h"
#include "tests/app/measurement/measurement_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/meas_worker_state.h"

namespace {

uint64_t RealMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// The simulated unit and card, the real instrument controller and card
// class over them, and a measurement manager whose waits are not slept.
class CardSpectrum : public ::testing::Test {
 protected:
  void SetUp() override {
    // The installation's tables: the simulated unit's grating steps are theirs.
    std::filesystem::create_directories(idir);
    std::filesystem::copy(plat::JoinPath(testsupport::SourcePath("app/resources/defaults"), "Tables"),
                          plat::JoinPath(idir, "Tables"), std::filesystem::copy_options::recursive);
    std::filesystem::copy_file(plat::JoinPath(testsupport::SourcePath("app/resources/defaults"), "Lumivex.ini"),
                               plat::JoinPath(idir, "Lumivex.ini"));
    unit = sim::zantor::AddUnit(0);
    unit->SetFullStatus(true);
    ASSERT_TRUE(unit->SetLimitWindowsFromTables(plat::JoinPath(idir, "Tables")));
    card = sim::tcc900::AddCard();
    cardPath = sim::tcc900::PathOf(card.get());
    card->SetClock(RealMs);
    sim::HookSample(unit, *card);

    zantor.emplace();
    meastest::PrepareZantor(*zantor, idir, &zantorHost, &frame.target);
    ledTiming.ExtLightMax = 5;
    ledTiming.ExtLightMin = 15;
    ASSERT_EQ(zantor->Initialize(&frame.target, 0, &ledTiming, &extLights, BOARD_KIND_TCC900), 1);
    zantor->Current().m_shutterAuto = 1;

    board.emplace(&host, &clock);
    ASSERT_EQ(board->Initialize(), 1);
    binding.emplace(*board);
    instrument.emplace(*zantor, *binding);
    stage.open = false;
    dm.EditSettings()->UseBoard = BOARD_KIND_TCC900;
    dm.EditSettings()->BackgroundAverageCount = 1;
    dm.EditSettings()->BackgroundGetInterval = 0;
    dm.EditSettings()->MoveWLWait = 0;
    mgr.emplace();
    mgr->Initialize(&dm, &*instrument, &*binding, nullptr, &stage, &frame.target);
    mgr->SetClock(&waits);
    mgr->SetMessagePump([&] { frame.target.Pump(); });
  }
  void TearDown() override {
    mgr.reset();
    instrument.reset();
    binding.reset();
    if (board) board->Terminate();
    board.reset();
    zantor.reset();
    sim::tcc900::RemoveCard(cardPath);
    sim::zantor::RemoveAll();
  }

  // A scan of the card's condition from its start to the frame's end message.
  void Scan(double from, double to, double step) {
    {
      auto sc = dm.EditSpectMeasCond(BOARD_KIND_TCC900);
      sc->EmissionWavelengthFrom = from;
      sc->EmissionWavelengthTo = to;
      sc->StepWidth = step;
      sc->IntegCount = 1;
      sc->DwellTime = 0.2;
    }
    ASSERT_EQ(mgr->StartMeasurement(MEAS_TYPE_SPECTRUM, 0, "", nullptr), 1);
    ASSERT_TRUE(frame.PumpUntilEnded(1, 60));
    mgr->WaitMeasureEnd();
    EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FINISHED);
    EXPECT_EQ(mgr->LoopError(), 0);
    EXPECT_EQ(testsupport::WorkerState(*mgr).overRate, 0);
  }

  testsupport::TempDir dir;
  const std::string idir = dir / "instrument";
  std::shared_ptr<sim::zantor::ControlUnit> unit;
  std::shared_ptr<sim::tcc900::Card> card;
  std::string cardPath;
  meastest::FrameFixture frame;
  meastest::NoZantorHost zantorHost;
  CTimingSettingData ledTiming;
  std::vector<CTimingSettingData> extLights = std::vector<CTimingSettingData>(1);
  std::optional<CZantor> zantor;
  meastest::SettingsHost host{dir / "Lumivex.ini"};
  meastest::QuickClock clock;
  std::optional<CTCC900> board;
  std::optional<meas::CountingBoardBinding> binding;
  std::optional<meas::ZantorBinding> instrument;
  meastest::SimStage stage;
  CDataManager dm;
  meastest::VirtualClock waits;  // the loop's dwell and settling waits are not slept
  std::optional<CMeasManager> mgr;
};

TEST_F(CardSpectrum, ScanHoldsTheSamplesEmissionBand) {
  Scan(330, 650, 10);
  EXPECT_EQ(frame.progress, 1 + 33 + 1);  // the start, each point, the end

  ASSERT_EQ(dm.GetSpectProfileCount(), 1);
  const CSpectProfData* p = dm.GetSpectProfile(0);
  ASSERT_EQ(p->Values.size(), 33u);
  const auto peak = std::max_element(p->Values.begin(), p->Values.end());
  ASSERT_GT(*peak, 0.0);
  EXPECT_DOUBLE_EQ(p->Wavelength[static_cast<size_t>(peak - p->Values.begin())], sim::sample::kBandCentreNm);
  for (size_t i = 0; i < p->Values.size(); ++i) {
    const double wl = p->Wavelength[i];
    EXPECT_DOUBLE_EQ(wl, 330.0 + 10.0 * static_cast<double>(i));
    EXPECT_NEAR(p->Values[i] / *peak, sim::sample::Band(wl), 0.01) << wl << " nm";
  }
  const CSpectMeasCond& c = p->SpectCondition;
  EXPECT_EQ(c.BoardType, BOARD_KIND_TCC900);
  EXPECT_DOUBLE_EQ(c.EmissionWavelengthFrom, 330.0);
  EXPECT_DOUBLE_EQ(c.EmissionWavelengthTo, 650.0);
  EXPECT_DOUBLE_EQ(c.StepWidth, 10.0);
  EXPECT_DOUBLE_EQ(c.DwellTime, 0.2);
  EXPECT_FALSE(c.MeasDate.empty());
  // The scan leaves the monochromator at its last point and the shutter shut.
  EXPECT_DOUBLE_EQ(sim::OpticsOf(*unit).emissionNm, 650.0);
  EXPECT_FALSE(unit->State().shutterOpen);
}

// The dark readings are taken behind the closed shutter wherever the
// monochromator stands: the one the program took at the band before the
// scan, and the one after a scan that ends in the band. Neither holds any of
// the sample's light, so no point is drawn below zero during the scan and
// none is left below zero after it.
TEST_F(CardSpectrum, DarkReadingsInTheBandLeaveNoPointBelowZero) {
  ASSERT_EQ(instrument->MoveGrating(instrument->FindNearestIndex(sim::sample::kBandCentreNm)), 0);
  ASSERT_DOUBLE_EQ(sim::OpticsOf(*unit).emissionNm, sim::sample::kBandCentreNm);
  int dark = -1;
  ASSERT_EQ(mgr->MeasureCountingRate(&dark, 0), 1);
  EXPECT_EQ(dark, 0);
  double lowestDrawn = 0.0;
  frame.onProgress = [&] {
    auto lock = dm.LockLists();
    if (const CSpectProfData* p = dm.GetSpectProfile(0))
      for (double v : p->Values) lowestDrawn = std::min(lowestDrawn, v);
  };
  Scan(330, 470, 10);
  EXPECT_EQ(lowestDrawn, 0.0);
  ASSERT_EQ(dm.GetSpectProfileCount(), 1);
  const CSpectProfData* p = dm.GetSpectProfile(0);
  ASSERT_EQ(p->Values.size(), 15u);
  const double top = p->Values[12];  // 450 nm
  ASSERT_GT(top, 0.0);
  for (size_t i = 0; i < p->Values.size(); ++i) {
    const double wl = p->Wavelength[i];
    EXPECT_GE(p->Values[i], 0.0) << wl << " nm";
    EXPECT_NEAR(p->Values[i] / top, sim::sample::Band(wl), 0.01) << wl << " nm";
  }
  EXPECT_DOUBLE_EQ(sim::OpticsOf(*unit).emissionNm, 470.0);
}

}  // namespace

// Resuming after an interrupt's pause gives back the shutter and the light
// that the interrupt's status saved on the real controller.
TEST_F(CardSpectrum, ResumeAfterAnInterruptsPauseRestoresTheSavedShutterAndLight) {
  CZantorData& saved = zantor->Saved();
  saved.m_shutterOpen = 1;
  saved.m_ledOn = 1;
  ASSERT_EQ(zantor->SetShutter(0), ZANTOR_OK);
  ASSERT_EQ(instrument->SetExcitation(false), 0);
  mgr->PauseSaved();
  EXPECT_EQ(mgr->Unpause(), 1);
  EXPECT_TRUE(instrument->IsShutterOpen());
  EXPECT_TRUE(zantor->Current().m_ledOn != 0 || zantor->Current().m_triggerOutOn != 0);
}
