// The end of a run without windows: a real measurement manager over the
// simulated devices ends its runs, and the end processing decides what goes
// on, as the frame's end messages would have it run.
#include "app/program/RunEnd.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/instrument/XYStageControl.h"
#include "app/measurement/MeasManager.h"
#include "app/program/CommandRules.h"
#include "app/program/ShellText.h"
#include "app/resources/StringTable.h"
#include "platform/core/msgbox.h"
#include "tests/app/measurement/measurement_test_support.h"

namespace {

using messages::ViewKind;

class Windows : public program::RunWindows {
 public:
  CDataManager& Data() override { return *data; }
  bool SupportMode() const override { return support; }
  void SetSupportMode(bool on) override { support = on; }
  int MeasKind() const override { return kind; }
  void ShowMeasuringState(bool on, int type) override {
    log.push_back(std::string(on ? "on " : "off ") + std::to_string(type));
    if (onMeasuringState) onMeasuringState(on);
  }
  void DisableButtons() override {}
  void RefreshShutterButtons() override {}
  void EndMeasuringState(int type) override { log.push_back("end state " + std::to_string(type)); }
  void EnableCombosAfterMeasurement() override { ++combos; }
  void ResetPauseButton() override { ++pauseResets; }
  void UpdateCommandUI() override {}
  void FinishProgress() override {}
  void DestroyWaitWindow() override {}
  void TellFinished(ViewKind view, int w, int l) override { finished.emplace_back(view, w, l); }
  void RefreshTimeSpectra() override { ++refreshes; }
  void AutoSave(int index, int profile, int withIndexFiles) override {
    saves.emplace_back(index, withIndexFiles);
    savedProfiles.push_back(profile);
  }
  void HandleOverLight() override { ++overLights; }
  int AskAddCounts(int type, meas::StopCondition& stop) override {
    asked.push_back(type);
    if (!add) return 0;
    stop = *add;
    return 1;
  }
  void PostCommand(int id) override { posted.push_back(id); }

  CDataManager* data = nullptr;
  bool support = false;
  int kind = 0;
  std::optional<meas::StopCondition> add;
  std::function<void(bool)> onMeasuringState;
  std::vector<std::string> log;
  std::vector<std::tuple<ViewKind, int, int>> finished;
  std::vector<std::pair<int, int>> saves;  // (index in the series, with the index files)
  std::vector<int> savedProfiles;
  std::vector<int> asked, posted;
  int combos = 0, pauseResets = 0, refreshes = 0, overLights = 0;
};

class Devices : public program::FrameMeasDevices {
 public:
  CMeasManager* Manager() override { return mgr; }
  int SetShutter(int) override { return 0; }
  int SetExcitation(int) override { return excitationResult; }
  bool IsShutterAuto() const override { return true; }
  std::string ErrorText(int r) const override { return "instrument error " + std::to_string(r); }
  int QueryCoverSwitch() override { return 0; }
  bool CoverOpenCached() const override { return false; }
  void SetCoverOpenCached(bool) override {}
  bool Dummy() const override { return false; }
  std::string LastCommand() const override { return {}; }
  int QueryIrisOrigin(int* atOrigin) override { return *atOrigin = 1, 0; }
  int DetectorKind() const override { return 2; }
  void SetFailure() override {}
  int RestoreShutterAndExcitation() override { return 0; }
  void WriteLog(const std::string&) override {}
  std::recursive_mutex& InterruptLock() override { return lock; }
  void SaveBoardDebugData() override { ++debugSaves; }

  CMeasManager* mgr = nullptr;
  int excitationResult = 0, debugSaves = 0;
  std::recursive_mutex lock;
};

class RunEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    res::SetLanguage(res::Language::kEnglish);
    plat::ClearAskedMessageBoxes();
    dm.EditSettings()->BackgroundAverageCount = 1;
    dm.EditSettings()->BackgroundGetInterval = 0;
    dm.EditSettings()->MoveWLWait = 0;
    stage.open = false;
    CLifetimeMeasCond c = dm.GetLifetimeMeasCond();
    c.MonochromatorWavelength = 450;
    c.StopConditionIndex = 1;
    c.StopConditionValue[1] = 2.0f;
    c.MultiEMWL = EMWL_SINGLE;
    dm.SetLifetimeMeasCond(c);
    *dm.EditIRFMeasCond(0) = c;
    mgr.Initialize(&dm, &inst, &board, nullptr, &stage, &frame.target);
    mgr.SetClock(&clock);
    mgr.SetMessagePump([this] { frame.target.Pump(); });
    win.data = &dm;
    dev.mgr = &mgr;
  }
  void TearDown() override {
    plat::SetMessageBoxResponder(nullptr);
    if (mgr.IsMeasureThreadRunning()) {
      mgr.Stop();
      mgr.WaitMeasureEnd();
    }
  }
  // Waits for the worker's next end message and runs the end processing on
  // it; false when none came.
  bool EndNext() {
    const size_t seen = frame.ends.size();
    if (!frame.PumpUntilEnded(seen + 1)) return false;
    const meastest::FrameFixture::End e = frame.ends[seen];
    if (e.msg == meas::WM_MEAS_FINISHED)
      end.Finished(e.wParam, static_cast<int>(e.lParam));
    else
      end.Failed(e.wParam, static_cast<int>(e.lParam));
    return true;
  }
  std::vector<int> Started() const { return frame.startedTypes; }
  void ThreeWavelengths() {
    CLifetimeMeasCond c = dm.GetLifetimeMeasCond();
    c.MultiEMWL = EMWL_MULTI;
    c.EMWLManual[1] = 0;
    c.EMWLStart[1] = 400;
    c.EMWLEnd[1] = 420;
    c.EMWLStep[1] = 10;
    dm.SetLifetimeMeasCond(c);
  }

  meastest::VirtualClock clock;
  meastest::SimInstrument inst;
  meastest::SimBoard board{clock};
  meastest::SimStage stage;
  meastest::FrameFixture frame;
  CDataManager dm;
  Windows win;
  Devices dev;
  program::RunEnd end{win, dev};
  CMeasManager mgr;  // last: its workers end first
};

const std::vector<std::tuple<ViewKind, int, int>> kFinishedAtTheEnd{
    {ViewKind::kSpectrum, 0, 0}, {ViewKind::kLifetime, 0, 1}, {ViewKind::kIrf, 0, 0}, {ViewKind::kAnisotropy, 0, 1}};

// A series of three wavelengths goes on twice with the next one, saving
// each decay as it goes, and tells the views once, at its end.
TEST_F(RunEndTest, AWavelengthSeriesGoesOnToItsLastWavelengthAndEndsOnce) {
  ThreeWavelengths();
  ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 0, "", nullptr), 1);
  for (int step = 0; step < 3; ++step) {
    ASSERT_TRUE(EndNext()) << "end " << step;
    // Pause and Cancel stay shown while the series goes on.
    EXPECT_EQ(win.log.back(), (step < 2 ? "on " : "end state ") + std::to_string(MEAS_TYPE_LIFETIME)) << step;
  }
  EXPECT_EQ(Started(), (std::vector<int>{MEAS_TYPE_LIFETIME, MEAS_TYPE_LIFETIME, MEAS_TYPE_LIFETIME}));
  EXPECT_EQ(win.saves, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 1}}));
  EXPECT_EQ(win.savedProfiles, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(win.finished, kFinishedAtTheEnd);
  EXPECT_TRUE(win.asked.empty());
  EXPECT_EQ(win.refreshes, 1);
  EXPECT_EQ(win.combos, 1);
  EXPECT_EQ(dev.debugSaves, 3);
  EXPECT_EQ(mgr.SeriesIndex(), 0);
  EXPECT_FALSE(mgr.IsMeasureThreadRunning());
}

// The next wavelength's worker runs while the end processing of the decay
// before still goes on, and may list its record and count it in the series
// first (as it does under load): each save still names the decay just
// measured and its place in the series.
TEST_F(RunEndTest, ASeriesSavesTheDecayJustMeasuredAlsoWhenTheNextOneIsListedFirst) {
  ThreeWavelengths();
  int waits = 0;
  // Shown again once the next decay has started, before the save.
  win.onMeasuringState = [&](bool on) {
    if (!on) return;
    const int next = static_cast<int>(win.saves.size()) + 2;
    if (meastest::ServeSentUntil([&] { return dm.GetLifetimeProfileCount() == next && mgr.SeriesIndex() == next; }))
      ++waits;
  };
  ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 0, "", nullptr), 1);
  for (int step = 0; step < 3; ++step) ASSERT_TRUE(EndNext()) << "end " << step;
  EXPECT_EQ(waits, 2);
  EXPECT_EQ(win.saves, (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {2, 1}}));
  EXPECT_EQ(win.savedProfiles, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(dm.GetLifetimeProfileCount(), 3);
}

// A series stopped at its first decay, after decays listed before it: its
// save starts a folder of its own (its first place in the series), never
// the folder of an earlier series.
TEST_F(RunEndTest, ASeriesStoppedAtItsFirstDecaySavesItIntoAFolderOfItsOwn) {
  for (const char* name : {"Earlier1", "Earlier2"}) {
    auto p = std::make_unique<CLifetimeProfData>();
    p->SetSize(16);
    p->Name = name;
    dm.AddLifetimeProfile(std::move(p));
  }
  ThreeWavelengths();
  ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 0, "", nullptr), 1);
  frame.onEnd = [this](const meastest::FrameFixture::End&) { mgr.Stop(); };
  ASSERT_TRUE(EndNext());
  EXPECT_EQ(win.saves, (std::vector<std::pair<int, int>>{{0, 1}}));
  EXPECT_EQ(win.savedProfiles, std::vector<int>{2});
}

// A stop ends a series at the wavelength it came in.
TEST_F(RunEndTest, AStoppedSeriesEndsWithoutItsNextWavelength) {
  ThreeWavelengths();
  ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 0, "", nullptr), 1);
  frame.onEnd = [this](const meastest::FrameFixture::End&) { mgr.Stop(); };
  ASSERT_TRUE(EndNext());
  EXPECT_EQ(Started().size(), 1u);
  EXPECT_EQ(win.finished, kFinishedAtTheEnd);
  EXPECT_FALSE(mgr.StopRequested());
  EXPECT_EQ(mgr.SeriesIndex(), 0);
}

// After a single decay the operator is asked for added counts: an answer
// of Add writes its stop into the lifetime and IRF conditions and measures
// onto the same data set; no answer ends the run.
TEST_F(RunEndTest, ASingleDecayAsksForAddedCounts) {
  win.add = meas::StopCondition{0, 500.0f};
  ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 0, "", nullptr), 1);
  ASSERT_TRUE(EndNext());
  EXPECT_EQ(win.asked, std::vector<int>{MEAS_TYPE_LIFETIME});
  ASSERT_TRUE(mgr.IsMeasureThreadRunning());
  EXPECT_TRUE(win.finished.empty());
  const int base = board.GetStopValueIndexBase();
  const CLifetimeMeasCond life = dm.GetLifetimeMeasCond();
  EXPECT_EQ(life.StopConditionIndex, 0);
  EXPECT_FLOAT_EQ(life.StopConditionValue[static_cast<size_t>(base)], 500.0f);
  EXPECT_EQ(dm.GetIRFMeasCond(0).StopConditionIndex, 0);

  win.add.reset();
  ASSERT_TRUE(EndNext());
  EXPECT_EQ(win.asked, (std::vector<int>{MEAS_TYPE_LIFETIME, MEAS_TYPE_SM_LIFETIME_ADD}));
  // The added run announces the decay it adds to.
  EXPECT_EQ(Started(), (std::vector<int>{MEAS_TYPE_LIFETIME, MEAS_TYPE_LIFETIME}));
  EXPECT_FALSE(mgr.IsMeasureThreadRunning());
  EXPECT_EQ(win.finished, kFinishedAtTheEnd);
  EXPECT_EQ(win.log.back(), "end state " + std::to_string(MEAS_TYPE_SM_LIFETIME_ADD));
}

// A pre-measurement dialog that asked for the condition again: no added
// counts, and the condition command is posted once the end is through.
TEST_F(RunEndTest, ARestartRequestPostsItsCommandInsteadOfAskingForCounts) {
  struct Case {
    int kind;
    int command;
  };
  for (const Case& k : {Case{1, program::cmd::kLifetimeMeasurement}, Case{2, program::cmd::kIrfMeasurement}}) {
    SCOPED_TRACE(k.kind);
    win.posted.clear();
    ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 0, "", nullptr), 1);
    end.SetRestartRequest(k.kind);
    ASSERT_TRUE(EndNext());
    EXPECT_TRUE(win.asked.empty());
    EXPECT_EQ(win.posted, std::vector<int>{k.command});
    EXPECT_EQ(end.RestartRequest(), 0);
  }
}

// The light that does not go off at the end is reported with the
// instrument's text, and a series does not go on without it.
TEST_F(RunEndTest, ALightThatDoesNotGoOffEndsTheSeriesWithItsText) {
  ThreeWavelengths();
  ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_LIFETIME, 0, "", nullptr), 1);
  dev.excitationResult = 3;
  ASSERT_TRUE(EndNext());
  EXPECT_EQ(Started().size(), 1u);
  EXPECT_EQ(win.finished, kFinishedAtTheEnd);
  const auto boxes = plat::AskedMessageBoxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.front().text, "instrument error 3");
}

// The sample scan after a pre-scan, when the operator wants it.
TEST_F(RunEndTest, APreScanOffersTheSampleScan) {
  for (const int answer : {plat::IDYES, plat::IDNO}) {
    SCOPED_TRACE(answer);
    frame.startedTypes.clear();
    plat::ClearAskedMessageBoxes();
    plat::SetMessageBoxResponder([answer](const plat::MessageBoxRequest&) { return answer; });
    mgr.SetScanFlags(1, 0);
    ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_SPECTRUM, 0, "", nullptr), 1);
    ASSERT_TRUE(EndNext());
    const auto boxes = plat::AskedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, res::LoadString(program::text::kSampleAfterPreScan));
    if (answer == plat::IDYES) {
      EXPECT_FALSE(mgr.PreScan());
      ASSERT_TRUE(EndNext());
      EXPECT_EQ(Started(), (std::vector<int>{MEAS_TYPE_SPECTRUM, MEAS_TYPE_SPECTRUM}));
    } else {
      EXPECT_EQ(Started(), std::vector<int>{MEAS_TYPE_SPECTRUM});
    }
    EXPECT_FALSE(mgr.IsMeasureThreadRunning());
  }
}

// A failed run ends the guided sequence's support mode and tells the views
// in the failure's order; a stage error is shown with its text.
TEST_F(RunEndTest, AFailedRunEndsTheSupportModeAndShowsTheStageError) {
  win.support = true;
  end.Failed(3, MEAS_TYPE_LIFETIME);
  EXPECT_FALSE(win.support);
  EXPECT_EQ(win.finished, (std::vector<std::tuple<ViewKind, int, int>>{{ViewKind::kSpectrum, 0, 1},
                                                                       {ViewKind::kIrf, 0, 1},
                                                                       {ViewKind::kLifetime, 0, 1},
                                                                       {ViewKind::kAnisotropy, 0, 1}}));
  const auto boxes = plat::AskedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  std::string text;
  GetXYStageErrorText(3, text);
  EXPECT_EQ(boxes[0].text, text);
  EXPECT_EQ(win.combos, 1);
}

}  // namespace
