// The anisotropy set and the XY-stage series of the program on each board,
// and a stage or a teaching file that fails, from the condition to the
// profiles in the data manager: the program's devices with its shipped
// settings, the real board libraries over the simulated boards, the
// instrument over the simulated control unit and the stage over the
// simulated controller on its serial line. Each board's data are judged
// against what its simulator says it sends, not against numbers of today's
// model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "app/boards/Parvel.h"
#include "app/program/ProgramDevices.h"
#include "sim/parvel/board.h"
#include "sim/quillon01/Quillon01Sim.h"
#include "sim/tcc900/TCC900Card.h"
#include "sim/xystage/SimulatedStage.h"
#include "sim/xystage/StageController.h"
#include "sim/zantor/control_unit.h"
#include "platform/core/msgbox.h"
#include "tests/app/measurement/device_test_support.h"
#include "tests/app/measurement/measurement_test_support.h"
#include "tests/support/settled_clock.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/meas_worker_state.h"
#include "tests/support/data_records.h"

namespace {

struct BoardCase {
  const char* name;
  BOARD_KIND kind;
  int config;  // the board configuration that puts this board in use
  int stop;    // a stop condition that ends within a few seconds
  float value;
};

const BoardCase kBoards[] = {
    {"TCC900", BOARD_KIND_TCC900, 0, 0, 800.0f},
    {"Parvel", BOARD_KIND_PARVEL, 1, PARVEL_STOP_CYCLES, 6.0f},
    {"TDC", BOARD_KIND_TDC, 2, 0, 1000.0f},
};

size_t PeakAt(const Series& s) { return static_cast<size_t>(std::max_element(s.begin(), s.end()) - s.begin()); }
double Total(const Series& s) { return std::accumulate(s.begin(), s.end(), 0.0); }

class ProgramDevicesFixture : public ::testing::Test {
 protected:
  // The board in use.
  virtual const BoardCase& Board() const = 0;

  void SetUp() override {
    const BoardCase& b = Board();
    // The program's shipped settings, as a first start finds them.
    std::filesystem::copy(testsupport::SourcePath("app/resources/defaults"), dir.path(),
                          std::filesystem::copy_options::recursive);
    const std::string ini = dir / "Lumivex.ini";
    {
      // The stage's controller on the port its settings name, before the
      // simulators' threads start (it sets a variable of the environment).
      CXYStage settings;
      settings.SetIniBasePath(dir / "Lumivex");
      settings.ReadSettings();
      ASSERT_FALSE(sim::xystage::RegisterSimulatedStage(settings.m_Data.m_nPortNo).empty());
    }
    module = sim::Quillon01Sim::Attach();
    {
      // A control unit with both polarizers, whose limits answer where the
      // shipped tables put them.
      auto unit = sim::zantor::AddUnit(0);
      unit->SetFullStatus(true);
      ASSERT_TRUE(unit->SetLimitWindowsFromTables(dir / "Tables"));
      unitPath = sim::zantor::PathOf(unit.get());
    }
    parvelBoard = sim::parvel::AddBoard();
    card = sim::tcc900::AddCard();
    std::string error;
    dm.SetProgramFolder(dir.path());
    ASSERT_EQ(dm.Initialize(ini, error), 1) << error;
    dm.EditSettings()->UseBoard = b.kind;
    dm.EditSettings()->BoardConfig = b.config;
    dm.EditSettings()->MoveWLWait = 0;
    dm.EditSettings()->BackgroundGetInterval = 0;
    dm.EditSettings()->BackgroundAverageCount = 1;

    devices.Card().SetClock(&testsupport::Settled());
    devices.Attach(dm, ini, &frame.target);
    CZantor& zantor = *devices.Instrument();
    zantor.SetHost(&zantorHost);
    zantor.SetSleep([](uint32_t) {});
    ASSERT_EQ(devices.InitializeInstrument(true, b.kind), 1) << ::testing::PrintToString(devices.InstrumentErrorList());
    zantor.Current().m_irisAuto = 0;  // the pre-measurement dialog regulates (the frame answers)
    zantor.Current().m_shutterAuto = 1;
    if (b.config != 2) {
      ASSERT_TRUE(devices.OpenCard(false));
    }
    if (b.kind != BOARD_KIND_TCC900) {
      ASSERT_TRUE(devices.InitializeBoard(b.kind)) << devices.TdcLastError();
    }
    ASSERT_TRUE(devices.ConnectStage());
    ASSERT_TRUE(devices.InitializeMeasManager());
    mgr = devices.MeasManager();
    mgr->SetMessagePump([&] { frame.target.Pump(); });
  }
  void TearDown() override {
    if (mgr != nullptr) mgr->WaitMeasureEnd();
    devices.CloseStage();
    devices.TerminateBoards();
    devices.TerminateInstrument();
    sim::xystage::UnregisterSimulatedStage();
    if (module) module->Remove();
    sim::zantor::RemoveUnit(unitPath);
    if (parvelBoard) sim::parvel::RemoveBoard(sim::parvel::PathOf(parvelBoard.get()));
    if (card) sim::tcc900::RemoveCard(sim::tcc900::PathOf(card.get()));
  }

  // Waits for the end message of a run that was started; the next one may start after.
  void AwaitEnd() {
    const size_t before = frame.ends.size();
    plat::ClearAskedMessageBoxes();
    ASSERT_TRUE(frame.PumpUntilEnded(before + 1, 60));
    mgr->WaitMeasureEnd();
    std::string asked;
    for (const plat::MessageBoxRequest& m : plat::AskedMessageBoxes()) asked += m.text + "\n";
    EXPECT_EQ(frame.ends.back().msg, meas::WM_MEAS_FINISHED) << asked;
    EXPECT_EQ(mgr->LoopError(), 0);
    EXPECT_EQ(testsupport::WorkerState(*mgr).overRate, 0);
  }

  // The decay holds what the board's simulator sends: its peak where the
  // simulator puts it, and as much beside the peak as its model has.
  void ExpectModelDecay(const Series& counts, const Series& timeNs, uint64_t eventsSent, const std::string& what) {
    ASSERT_FALSE(counts.empty()) << what;
    ASSERT_EQ(timeNs.size(), counts.size()) << what;
    const size_t peak = PeakAt(counts);
    const double spread = Total(counts) / counts[peak];
    switch (Board().kind) {
      case BOARD_KIND_TCC900: {
        // Many seconds of the model, so that rounding leaves its shape.
        const std::vector<uint32_t> page = card->ModelPage(20.0);
        ASSERT_EQ(page.size(), counts.size()) << what;
        const Series model(page.begin(), page.end());
        EXPECT_NEAR(static_cast<double>(peak), static_cast<double>(PeakAt(model)), 1.0) << what;
        EXPECT_NEAR(spread, Total(model) / model[PeakAt(model)], 0.1 * spread) << what;
        break;
      }
      case BOARD_KIND_PARVEL: {
        const std::vector<uint32_t> block = parvelBoard->ModelCounts();
        ASSERT_GE(block.size(), counts.size()) << what;
        const Series model(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(counts.size()));
        EXPECT_EQ(peak, PeakAt(model)) << what;
        EXPECT_NEAR(spread, Total(model) / model[PeakAt(model)], 0.05 * spread) << what;
        break;
      }
      default: {
        // The module's events peak just after the centre of its response;
        // the histogram holds no more events than the module sent.
        const sim::TdcDecayModel model;
        EXPECT_NEAR(timeNs[peak], model.delayNs, model.irfFwhmNs + 1.0) << what;
        EXPECT_GT(spread, 1.0) << what;
        EXPECT_LE(Total(counts), static_cast<double>(eventsSent)) << what;
        break;
      }
    }
  }

  void ExpectCondition(const CMeasCondition& c, double wavelength, const std::string& what) {
    EXPECT_EQ(c.BoardType, Board().kind) << what;
    EXPECT_DOUBLE_EQ(c.EmissionWavelength, wavelength) << what;
    EXPECT_EQ(c.StopConditionIndex, Board().stop) << what;
    EXPECT_FALSE(c.MeasDate.empty()) << what;
  }

  testsupport::TempDir dir{"program-series"};
  std::shared_ptr<sim::Quillon01Sim> module;
  std::string unitPath;
  std::shared_ptr<sim::parvel::Board> parvelBoard;
  std::shared_ptr<sim::tcc900::Card> card;
  meastest::FrameFixture frame;
  CDataManager dm;
  meastest::QuietHost zantorHost;
  program::ProgramDevices devices;
  CMeasManager* mgr = nullptr;
};

// Each board in turn.
class ProgramSeries : public ProgramDevicesFixture, public ::testing::WithParamInterface<BoardCase> {
 protected:
  const BoardCase& Board() const override { return GetParam(); }
};

// The stage's part, the same for every board: on the card.
class ProgramStage : public ProgramDevicesFixture {
 protected:
  const BoardCase& Board() const override { return kBoards[0]; }
  // Lifetime measurements at the points of a teaching file, each ending soon.
  void MeasureAtTeachingPoints() {
    const BoardCase& b = Board();
    dm.EditSettings()->MeasMode = 1;
    CLifetimeMeasCond c = dm.GetLifetimeMeasCond();
    c.Multi = 1;
    c.StopConditionIndex = b.stop;
    c.StopConditionValue[static_cast<size_t>(b.stop)] = b.value;
    dm.SetLifetimeMeasCond(c);
  }
};

TEST_P(ProgramSeries, AnisotropyMeasuresEachPolarisationIntoItsRow) {
  const BoardCase& b = GetParam();
  dm.EditAniMeasCond()->MonochromatorWL = 470;
  dm.EditAniMeasCond()->StopConditionIdx = b.stop;
  dm.EditAniMeasCond()->StopConditionVal[static_cast<size_t>(b.stop)] = b.value;
  static const char* const kRows[] = {"VV", "VH", "HV", "HH"};
  for (int t = 0; t < 4; ++t) {
    dm.EditAniMeasCond()->SelectedAniProfType = t;
    const uint64_t sentBefore = module->EventsSent();
    ASSERT_EQ(mgr->StartMeasurement(MEAS_TYPE_ANISOTROPY, 0, "", nullptr), 1) << kRows[t];
    AwaitEnd();
    const size_t row = static_cast<size_t>(t);
    EXPECT_EQ(testsupport::AniRecord(dm).RowValid[row], 1) << kRows[t];
    EXPECT_EQ(testsupport::AniRecord(dm).Data[row].size(), static_cast<size_t>(devices.MeasBoard()->GetChannelCount()));
    ExpectModelDecay(testsupport::AniRecord(dm).Data[row], testsupport::AniRecord(dm).Time[row],
                     module->EventsSent() - sentBefore, kRows[t]);
    ExpectCondition(testsupport::AniRecord(dm).MeasCondition[row], 470.0, kRows[t]);
    // The rows measured before keep their data.
    for (size_t k = 0; k < row; ++k)
      EXPECT_EQ(testsupport::AniRecord(dm).RowValid[k], 1) << kRows[t] << " " << kRows[k];
  }
  EXPECT_EQ(dm.GetLifetimeProfileCount(), 0);
  EXPECT_EQ(mgr->EndMeasurement(), 1);
  EXPECT_EQ(devices.Instrument()->Current().m_shutterOpen, 0);
}

TEST_P(ProgramSeries, StageSeriesMeasuresADecayAtEachTeachingPoint) {
  const BoardCase& b = GetParam();
  const std::vector<std::pair<double, double>> points = {{2.0, 3.0}, {10.0, 4.0}, {6.0, 12.5}};
  const std::string teaching = dir / "points.tdf";
  {
    // The points sit in sections 00, 03 and 07, with an unused one between:
    // the stage numbers them 0, 1 and 2 all the same.
    std::ofstream f(teaching, std::ios::binary);
    f << "[TeachingNo 01]\r\nAxisX=1\r\nAxisY=N\r\n";
    const int sections[] = {0, 3, 7};
    for (size_t i = 0; i < points.size(); ++i)
      f << "[TeachingNo 0" << sections[i] << "]\r\nAxisX=" << points[i].first << "\r\nAxisY=" << points[i].second
        << "\r\n";
  }
  sim::xystage::StageController& controller = *sim::xystage::RegisteredStage();
  controller.ClearRecord();
  dm.EditSettings()->MeasMode = 1;
  CLifetimeMeasCond c = dm.GetLifetimeMeasCond();
  c.Multi = 1;
  c.MonochromatorWavelength = 480;
  c.StopConditionIndex = b.stop;
  c.StopConditionValue[static_cast<size_t>(b.stop)] = b.value;
  dm.SetLifetimeMeasCond(c);

  int stageError = -1;
  uint64_t sentBefore = module->EventsSent();
  // The first point starts the series; the frame starts each next one.
  ASSERT_EQ(mgr->StartMeasurement(MEAS_TYPE_LIFETIME, 1, teaching, &stageError), 1) << stageError;
  AwaitEnd();
  std::vector<uint64_t> sent = {module->EventsSent() - sentBefore};
  for (int k = 1; k < static_cast<int>(points.size()); ++k) {
    testsupport::WorkerState(*mgr).stagePoint = k;
    sentBefore = module->EventsSent();
    ASSERT_EQ(mgr->BeginMeasurement(MEAS_TYPE_LIFETIME, nullptr, nullptr), 1) << k;
    AwaitEnd();
    sent.push_back(module->EventsSent() - sentBefore);
  }
  EXPECT_EQ(mgr->EndMeasurement(), 1);
  std::vector<std::string> taught, visited;
  for (const std::string& c : controller.Commands()) {
    if (c.rfind("TCH", 0) == 0) taught.push_back(c.substr(0, 5));
    if (c.rfind("GOTCH", 0) == 0) visited.push_back(c);
  }
  EXPECT_EQ(taught, (std::vector<std::string>{"TCH00", "TCH01", "TCH02"}));
  EXPECT_EQ(visited, (std::vector<std::string>{"GOTCH 0", "GOTCH 1", "GOTCH 2"}));

  ASSERT_EQ(dm.GetLifetimeProfileCount(), static_cast<int>(points.size()));
  CXYStage& stage = *devices.Stage();
  for (int k = 0; k < static_cast<int>(points.size()); ++k) {
    const std::string what = "point " + std::to_string(k);
    const CLifetimeProfData& p = *dm.GetLifetimeProfile(k);
    EXPECT_EQ(p.MeasCondition.StagePositionValid, 1) << what;
    EXPECT_NEAR(p.MeasCondition.StagePositionX, stage.ClampPositionX(points[static_cast<size_t>(k)].first), 1e-3)
        << what;
    EXPECT_NEAR(p.MeasCondition.StagePositionY, stage.ClampPositionY(points[static_cast<size_t>(k)].second), 1e-3)
        << what;
    ExpectCondition(p.MeasCondition, 480.0, what);
    ExpectModelDecay(p.Counts, p.Time, sent[static_cast<size_t>(k)], what);
  }
}

// A stage that answers what no controller says has not moved: the next point
// of the series ends with the stage's error and stores nothing, and a
// position the stage did not give is stored as no position, never as (0, 0).
TEST_F(ProgramStage, AStageThatAnswersGarbageStoresNoPosition) {
  const std::string teaching = dir / "points.tdf";
  testsupport::WriteBytes(teaching,
                          "[TeachingNo 00]\r\nAxisX=2\r\nAxisY=3\r\n[TeachingNo 01]\r\nAxisX=10\r\nAxisY=4\r\n");
  MeasureAtTeachingPoints();
  int stageError = -1;
  ASSERT_EQ(mgr->StartMeasurement(MEAS_TYPE_LIFETIME, 1, teaching, &stageError), 1) << stageError;
  AwaitEnd();
  ASSERT_EQ(dm.GetLifetimeProfileCount(), 1);
  EXPECT_EQ(dm.GetLifetimeProfile(0)->MeasCondition.StagePositionValid, 1);

  sim::xystage::StageController& controller = *sim::xystage::RegisteredStage();
  controller.ReplyTo("", "#?garbage");  // every line
  testsupport::WorkerState(*mgr).stagePoint = 1;
  ASSERT_EQ(mgr->BeginMeasurement(MEAS_TYPE_LIFETIME, nullptr, nullptr), 1);
  ASSERT_TRUE(frame.PumpUntilEnded(2, 60));
  mgr->WaitMeasureEnd();
  EXPECT_EQ(frame.ends.back().msg, meas::WM_MEAS_FAILED);
  EXPECT_EQ(frame.ends.back().wParam, static_cast<plat::WPARAM>(kXYStageNoReply));
  EXPECT_EQ(dm.GetLifetimeProfileCount(), 1) << "nothing measured at a point the stage did not reach";
  mgr->EndMeasurement();

  // The stage moves, but its positions are garbage.
  controller.ReplyTo("", "");
  controller.ReplyTo("AXISX:POS?", "#?garbage");
  ASSERT_EQ(mgr->BeginMeasurement(MEAS_TYPE_LIFETIME, nullptr, nullptr), 1);
  AwaitEnd();
  mgr->EndMeasurement();
  ASSERT_EQ(dm.GetLifetimeProfileCount(), 2);
  const CMeasCondition& m = dm.GetLifetimeProfile(1)->MeasCondition;
  EXPECT_EQ(m.StagePositionValid, 0);
  controller.ReplyTo("AXISX:POS?", "");
}

// A teaching file that gives no point loads nothing, reports no stage error
// (the start-up's "Failed to read the teaching files."), and stays refused:
// the points of the file loaded before are never taken for its own.
TEST_F(ProgramStage, ATeachingFileWithoutPointsStaysRefused) {
  const std::string good = dir / "good.tdf";
  testsupport::WriteBytes(good, "[TeachingNo 00]\r\nAxisX=2\r\nAxisY=3\r\n");
  const std::string bad = dir / "bad.tdf";
  std::filesystem::create_symlink("/dev/zero", bad);
  MeasureAtTeachingPoints();
  int stageError = -1;
  ASSERT_EQ(mgr->StartMeasurement(MEAS_TYPE_LIFETIME, 1, good, &stageError), 1) << stageError;
  AwaitEnd();
  mgr->EndMeasurement();
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    stageError = -1;
    EXPECT_EQ(mgr->StartMeasurement(MEAS_TYPE_LIFETIME, 1, bad, &stageError), 0);
    EXPECT_EQ(stageError, 0);
    EXPECT_FALSE(mgr->IsMeasureThreadRunning());
  }
  EXPECT_EQ(dm.GetLifetimeProfileCount(), 1);
  EXPECT_EQ(devices.Stage()->m_Data.m_strTeachingFile, good);
}

INSTANTIATE_TEST_SUITE_P(Boards, ProgramSeries, ::testing::ValuesIn(kBoards),
                         [](const ::testing::TestParamInfo<BoardCase>& i) { return std::string(i.param.name); });

}  // namespace
