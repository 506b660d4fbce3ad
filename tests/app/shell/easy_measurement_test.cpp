// The Easy Measurement sequence on the frame of a started program, with the
// real measurement manager over the simulated instrument and board: every
// step's results, the measurement it ends in and the finish dialog's
// choices after it. The dialogs are scripted by their result codes.
#include "app/shell/EasyFrame.h"

#include <deque>
#include <map>

#include "tests/app/shell/frame_measure_fixture.h"

namespace {

using program::EasyMeasurement;

// The one emission wavelength the fake's margin check refuses.
constexpr double kTooClose = 420.0;

// Stands in for the card and the instrument's options. The queries answer from plain fields a test
// may change before a run, and the calls that would act on devices or windows only leave a trace
// in counters and lists for the test to read.
class FakeEasyDevices : public program::EasyDevices {
 public:
  CMeasManager* Manager() override { return mgr; }
  int MeasureMode() const override { return measureMode; }
  std::vector<std::string> TimeRangeNames() override { return {"2.5 ns", "5 ns", "10 ns", "20 ns"}; }
  // The lists are parallel, so a stop condition's index picks its name and its unit together:
  // index 1 is Time in "s", which makes the tests' {1, 2.0f} a stop after 2 s and {0, 100.0f} a
  // peak count of 100.
  program::EasyStopLists StopConditionLists() override {
    return {{"Peak Count", "Time", "Manual"}, {"Counts", "s", ""}, {1, 1, 0}};
  }
  int StopValueIndexBase() const override { return 0; }
  // The comma operator records the index first and then returns 1, so every range is accepted and
  // the order of the calls can be checked.
  int SetTimeRangeIndex(int index) override { return timeRanges.push_back(index), 1; }
  bool UsesExternalLight() const override { return external; }
  // Makes the wavelength tell which LED was chosen: the fixture's LED 3 gives 403, the excitation
  // expected in the confirmed condition.
  double LedWavelength(int led) const override { return 400.0 + led; }
  std::optional<double> TimingExcitation() const override { return std::nullopt; }
  bool BlockingFilter() const override { return blockingFilter; }
  bool StageConnected() const override { return stage; }
  bool IrisAutomatic() const override { return irisAuto; }
  void SetEasyIrisAutomatic(bool on) override { easyIris = on; }
  // Exact comparison of doubles is fine here, as 420 is represented exactly and the scripted
  // wavelength is not calculated with on its way.
  bool EmissionMarginOk(const CSMCondition& c) override { return c.MonochromatorWavelength != kTooClose; }
  bool IrfExistsFor(const CSMCondition&) override { return irfExists; }
  void WriteLog(const std::string& line) override { log.push_back(line); }
  void EnableBarCombos() override { ++combosEnabled; }
  void ClearTimeResolvedSpectra() override { ++spectraCleared; }

  CMeasManager* mgr = nullptr;
  int measureMode = 0, combosEnabled = 0, spectraCleared = 0;
  bool external = false, blockingFilter = false, stage = false, irisAuto = true, easyIris = false, irfExists = false;
  std::vector<int> timeRanges;
  std::vector<std::string> log;
};

// The dialogs' answers in order, per dialog; what ran is written down.
struct Script {
  std::vector<std::string> ran;
  std::map<std::string, std::deque<int>> answers;
  // Called while the dialog counts as open: after its name is written down and before its answer
  // is taken. A test can use it to let something happen in the middle of a step.
  std::function<void(const std::string&)> onRun;
  // Records the dialog, runs the hook and takes the next scripted answer. With no answer left it
  // returns unset, so a sequence that goes further than a test planned still gets a defined
  // result.
  int Next(const std::string& name, int unset) {
    ran.push_back(name);
    if (onRun) onRun(name);
    // Looked up after the hook, which may itself run another dialog through Next. A dialog without
    // a script gets an empty queue here.
    auto& q = answers[name];
    if (q.empty()) return unset;
    const int r = q.front();
    q.pop_front();
    return r;
  }
};

// Builds the sequence over the measuring frame of the base fixture, with each dialog replaced by a
// lambda that asks the script. The lambdas also keep what the sequence offered them, so tests can
// check both the order of the steps and the values passed along.
class Easy : public frametest::FrameMeasure {
 protected:
  void SetUp() override {
    FrameMeasure::SetUp();
    // A fatal failure in the base's SetUp only returns from that function, so without this check
    // the lines below would use objects that may not have been made.
    if (HasFatalFailure()) return;
    edev.mgr = &mgr;
    CDataManager& dm = app->m_DataManager;
    // The limit for the low peak count warning: a stop at 100 counts brings the warning up, a stop
    // at exactly 500 does not.
    dm.EditSettings()->SMPeakCountThreshold = 500;
    {
      auto c = dm.EditSMCondition(0);
      c->MonochromatorWavelength = 480;
      c->StopConditionIndex = 1;
      c->StopConditionValue[1] = 2.0f;
      c->MultiEMWL = EMWL_SINGLE;
    }
    program::EasyDialogs d;
    d.excitation = [this](program::ExcitationStep& e) {
      // The unset answers here are chosen to end the sequence. For the steps 1 is Cancel and for
      // the finish dialog 8 is Finish; the two warnings' defaults lead back to a step whose own
      // default then cancels. An unscripted dialog therefore cannot keep a run going round.
      const int r = script.Next("excitation", 1);
      // Values are written back only with result 0, as a real dialog would on OK, so Back and
      // Cancel leave the step's data alone.
      if (r == 0) e.led = led;
      return r;
    };
    d.confirmSpectrum = [this] { return script.Next("spectrum?", plat::IDNO); };
    d.selectMode = [this](int& mode) {
      const int r = script.Next("mode", 1);
      if (r == 0) mode = chosenMode;
      return r;
    };
    d.emission = [this](program::EmissionStep& e) {
      // Kept before the wavelength is overwritten below, so the list holds what the sequence
      // offered and not what the operator entered.
      offeredEmissions.push_back(e.wavelength);
      const int r = script.Next("emission", 1);
      // Takes one scripted wavelength each time the dialog runs, whatever its result. With none
      // left the offered wavelength stays.
      if (!emissions.empty()) {
        e.wavelength = emissions.front();
        emissions.pop_front();
      }
      return r;
    };
    d.tooClose = [this] { return script.Next("tooClose", 12); };
    d.timeRange = [this](program::TimeRangeStep& t) {
      const int r = script.Next("timeRange", 1);
      if (r == 0) t.index = 2;
      return r;
    };
    d.stopCondition = [this](program::StopStep& s) {
      // Recorded before any change, for the same reason as the emission wavelength.
      offeredStops.push_back({s.index, s.value});
      const int r = script.Next("stop", 1);
      // With no scripted stop left, OK accepts the condition as it was offered.
      if (r == 0 && !stops.empty()) {
        s.index = stops.front().Condition;
        s.value = stops.front().Value;
        stops.pop_front();
      }
      return r;
    };
    d.tooSmallPeak = [this](int minimum) {
      warnedMinimum = minimum;
      return script.Next("tooSmall", 0);
    };
    d.confirm = [this](const CSMCondition& c) {
      confirmed = c;
      return script.Next("confirm", 1);
    };
    d.teachingFile = [this](std::string& path) {
      const int r = script.Next("teaching", plat::IDCANCEL);
      if (r == plat::IDOK) path = "points.tdf";
      return r;
    };
    d.finish = [this](int analysis) {
      analysisFlags.push_back(analysis);
      return script.Next("finish", 8);
    };
    d.analyzeOrder = [this](int& order) {
      const int r = script.Next("order", plat::IDCANCEL);
      // The order 2 comes back in the tests as the second number of "lifetime fit 0,2" and in
      // LastOrder.
      if (r == plat::IDOK) order = 2;
      return r;
    };
    d.analyzeFinish = [this] { return script.Next("analyzeFinish", 10); };
    d.addCounts = [this](int, meas::StopCondition& w) {
      addOffered.push_back(w);
      return script.Next("addCounts", 0);
    };
    d.showFixEmission = [this](const program::FixEmissionValues& v) {
      // This dialog returns nothing to the sequence; the script is asked only so that the call
      // appears in ran. The same holds for closeAll.
      script.Next("fixEmission", 0);
      fixShown = v;
    };
    d.closeAll = [this] { script.Next("closeAll", 0); };
    // Each object refers to the one made before it: the sequence to the windows, the host to the
    // sequence. The members are declared in the same order, so they are destroyed in reverse and
    // no reference outlives its object.
    windows = std::make_unique<shell::FrameEasyWindows>(*app, *frame);
    easy = std::make_unique<EasyMeasurement>(*windows, edev, std::move(d));
    // Connects the sequence to the frame's message map; the tests that send WM_SM_ messages to the
    // frame reach it through this.
    shell::InstallEasyMessages(*easy, *app, frame->Map());
    meas->SetEasyMeasurement(easy.get());
    host = std::make_unique<program::EasyMeasHost>(*easy, nullptr);
    mgr.SetHost(host.get());
  }
  void TearDown() override {
    // The measuring frame and the manager were given plain pointers to objects this fixture owns,
    // so they are detached before the base takes its part down. The check is for a SetUp that
    // stopped early.
    if (meas) meas->SetEasyMeasurement(nullptr);
    mgr.SetHost(nullptr);
    FrameMeasure::TearDown();
  }
  // Appends to what is already queued, so a second call for the same dialog scripts its second
  // appearance. A test that wants to replace an answer assigns to script.answers instead.
  void Answer(const std::string& dialog, std::initializer_list<int> results) {
    for (int r : results) script.answers[dialog].push_back(r);
  }
  // The steps to the confirmation: excitation, no spectrum, single mode,
  // emission, time range, stop condition (time, 2 s).
  void AnswerUpToConfirm() {
    Answer("excitation", {0});
    Answer("spectrum?", {plat::IDNO});
    Answer("mode", {0});
    Answer("emission", {0});
    Answer("timeRange", {0});
    Answer("stop", {0});
    stops.push_back({1, 2.0f});
  }
  bool Ended() const { return app->m_bSupportMode == 0; }
  // Waits for both the worker and the support mode. The thread alone is not enough, because the
  // sequence can still be open after a measurement, as when the spectrum branch waits for the
  // emission adjustment.
  bool WaitEnded() {
    return PumpUntil([&] { return !mgr.IsMeasureThreadRunning() && Ended(); });
  }

  FakeEasyDevices edev;
  Script script;
  std::unique_ptr<shell::FrameEasyWindows> windows;
  std::unique_ptr<EasyMeasurement> easy;
  std::unique_ptr<program::EasyMeasHost> host;
  // The warned minimum of -1 means that the low peak count warning has not been shown.
  int led = 3, chosenMode = 0, warnedMinimum = -1;
  std::deque<double> emissions;
  std::deque<meas::StopCondition> stops;
  std::vector<meas::StopCondition> offeredStops, addOffered;
  std::vector<double> offeredEmissions;
  std::vector<int> analysisFlags;
  CSMCondition confirmed;
  program::FixEmissionValues fixShown;
};

using Dialogs = std::vector<std::string>;

// Each step's Back, Cancel and other results, up to the point where the
// sequence ends without measuring.
TEST_F(Easy, EachStepsResultsLeadWhereTheyShould) {
  // A case lists the answers by dialog, the values entered in the emission and stop steps, and the
  // exact order in which the dialogs must run.
  struct Case {
    const char* name;
    std::map<std::string, std::vector<int>> answers;
    std::vector<double> emissions;
    std::vector<meas::StopCondition> stops;
    Dialogs ran;
  };
  // In the steps 0 is OK, 1 Cancel and 2 Back; in the two warnings 3 goes on regardless. In the
  // "too close" row 420 is refused, 12 shows the emission step again, 420 is refused once more and
  // 3 leads to the time range, which cancels. The third 420 and the third emission answer are left
  // over. Back from the time range leads to the mode selection, not to the emission step just
  // before it.
  const std::vector<Case> cases = {
      {"excitation cancel", {{"excitation", {1}}}, {}, {}, {"excitation"}},
      {"excitation: another code ends too", {{"excitation", {2}}}, {}, {}, {"excitation"}},
      {"mode back repeats the excitation",
       {{"excitation", {0, 1}}, {"spectrum?", {plat::IDNO}}, {"mode", {2}}},
       {},
       {},
       {"excitation", "spectrum?", "mode", "excitation"}},
      {"mode cancel",
       {{"excitation", {0}}, {"spectrum?", {plat::IDNO}}, {"mode", {1}}},
       {},
       {},
       {"excitation", "spectrum?", "mode"}},
      {"emission back",
       {{"excitation", {0, 1}}, {"spectrum?", {plat::IDNO}}, {"mode", {0}}, {"emission", {2}}},
       {},
       {},
       {"excitation", "spectrum?", "mode", "emission", "excitation"}},
      {"too close: reset repeats the emission, continue goes on",
       {{"excitation", {0}},
        {"spectrum?", {plat::IDNO}},
        {"mode", {0}},
        {"emission", {0, 0, 0}},
        {"tooClose", {12, 3}},
        {"timeRange", {1}}},
       {420, 420, 420},
       {},
       {"excitation", "spectrum?", "mode", "emission", "tooClose", "emission", "tooClose", "timeRange"}},
      {"time range back asks the mode; its back is the excitation",
       {{"excitation", {0, 1}}, {"spectrum?", {plat::IDNO}}, {"mode", {0, 2}}, {"emission", {0}}, {"timeRange", {2}}},
       {},
       {},
       {"excitation", "spectrum?", "mode", "emission", "timeRange", "mode", "excitation"}},
      {"time range back, mode OK: the emission",
       {{"excitation", {0}}, {"spectrum?", {plat::IDNO}}, {"mode", {0, 0}}, {"emission", {0, 1}}, {"timeRange", {2}}},
       {},
       {},
       {"excitation", "spectrum?", "mode", "emission", "timeRange", "mode", "emission"}},
      {"stop back",
       {{"excitation", {0}},
        {"spectrum?", {plat::IDNO}},
        {"mode", {0}},
        {"emission", {0}},
        {"timeRange", {0, 1}},
        {"stop", {2}}},
       {},
       {},
       {"excitation", "spectrum?", "mode", "emission", "timeRange", "stop", "timeRange"}},
      {"a low peak count: OK shows the step again, ignore goes on",
       {{"excitation", {0}},
        {"spectrum?", {plat::IDNO}},
        {"mode", {0}},
        {"emission", {0}},
        {"timeRange", {0}},
        {"stop", {0, 0}},
        {"tooSmall", {0, 3}},
        {"confirm", {1}}},
       {},
       {{0, 100.0f}, {0, 100.0f}},
       {"excitation", "spectrum?", "mode", "emission", "timeRange", "stop", "tooSmall", "stop", "tooSmall", "confirm"}},
      {"the threshold itself is no warning",
       {{"excitation", {0}},
        {"spectrum?", {plat::IDNO}},
        {"mode", {0}},
        {"emission", {0}},
        {"timeRange", {0}},
        {"stop", {0}},
        {"confirm", {1}}},
       {},
       {{0, 500.0f}},
       {"excitation", "spectrum?", "mode", "emission", "timeRange", "stop", "confirm"}},
      {"confirm back",
       {{"excitation", {0}},
        {"spectrum?", {plat::IDNO}},
        {"mode", {0}},
        {"emission", {0}},
        {"timeRange", {0}},
        {"stop", {0, 1}},
        {"confirm", {2}}},
       {},
       {{1, 2.0f}},
       {"excitation", "spectrum?", "mode", "emission", "timeRange", "stop", "confirm", "stop"}},
      {"multi without a teaching file shows the confirmation again",
       {{"excitation", {0}},
        {"spectrum?", {plat::IDNO}},
        {"mode", {0}},
        {"emission", {0}},
        {"timeRange", {0}},
        {"stop", {0}},
        {"confirm", {14, 1}},
        {"teaching", {plat::IDCANCEL}}},
       {},
       {{1, 2.0f}},
       {"excitation", "spectrum?", "mode", "emission", "timeRange", "stop", "confirm", "teaching", "confirm"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new script also drops answers the previous case did not use, which would otherwise be
    // given to this one.
    script = Script{};
    for (const auto& [dialog, results] : c.answers)
      for (int r : results) script.answers[dialog].push_back(r);
    emissions.assign(c.emissions.begin(), c.emissions.end());
    stops.assign(c.stops.begin(), c.stops.end());
    // Without this the 420 accepted in the "too close" case would be offered again in the next one
    // and bring up a warning its list does not expect.
    app->m_DataManager.EditSMCondition(0)->MonochromatorWavelength = 480;  // a cancel keeps what was chosen
    // The counter runs on through all cases, so only the difference shows that this run enabled
    // the combos exactly once.
    const int combos = edev.combosEnabled;
    easy->Run(0);
    EXPECT_EQ(script.ran, c.ran);
    EXPECT_TRUE(Ended());
    EXPECT_EQ(edev.combosEnabled, combos + 1);
    EXPECT_FALSE(mgr.IsMeasureThreadRunning());
    EXPECT_EQ(app->m_DataManager.GetLifetimeProfileCount(), 0);
  }
  // Set by the low peak count case, the only one that shows the warning. It must be the threshold
  // from SetUp, not the 100 that was entered.
  EXPECT_EQ(warnedMinimum, 500);
}

// A start at step 7 shows no dialog but still goes through the whole end processing: support mode
// off, combos enabled and one line in the log.
TEST_F(Easy, StartStepSevenEndsAtOnce) {
  easy->Run(7);
  EXPECT_TRUE(script.ran.empty());
  EXPECT_TRUE(Ended());
  EXPECT_EQ(edev.combosEnabled, 1);
  EXPECT_EQ(std::count(edev.log.begin(), edev.log.end(), "サポートモード終了"), 1);
}

TEST_F(Easy, AnAcceptedRunMeasuresWithTheChosenConditionAndAnalyses) {
  AnswerUpToConfirm();
  Answer("confirm", {0});
  Answer("finish", {7});
  Answer("order", {plat::IDOK});
  Answer("analyzeFinish", {10});
  emissions = {520};
  // The dialogs up to the confirmation run inside this call. The measurement runs on the worker
  // thread and the finish dialog follows it, so the results can be read only after the wait below.
  easy->Run(0);
  ASSERT_TRUE(WaitEnded()) << ::testing::PrintToString(script.ran);
  EXPECT_EQ(script.ran, (Dialogs{"excitation", "spectrum?", "mode", "emission", "timeRange", "stop", "confirm",
                                 "finish", "order", "analyzeFinish"}));
  CDataManager& dm = app->m_DataManager;
  ASSERT_EQ(dm.GetLifetimeProfileCount(), 1);
  const CLifetimeProfData* p = dm.GetLifetimeProfile(0);
  EXPECT_DOUBLE_EQ(p->MeasCondition.EmissionWavelength, 520.0);
  EXPECT_EQ(p->MeasCondition.LEDSelect, 3);
  EXPECT_EQ(p->MeasCondition.TimeRangeIndex, 2);
  // The board got the entered stop condition unchanged, and the manager keeps the same one as the
  // sequence's lifetime stop.
  EXPECT_EQ(board.stopHistory.back(), (meas::StopCondition{1, 2.0f}));
  EXPECT_EQ(mgr.EasyLifetimeStop(), (meas::StopCondition{1, 2.0f}));
  EXPECT_EQ(edev.timeRanges, std::vector<int>{2});
  // The card's internal LED gives the excitation.
  EXPECT_DOUBLE_EQ(confirmed.ExternalExcitationWavelength, 403.0);
  // The board's lifetime condition took the run's values.
  const CLifetimeMeasCond life = dm.GetLifetimeMeasCond();
  EXPECT_DOUBLE_EQ(life.MonochromatorWavelength, 520.0);
  EXPECT_EQ(life.TimeRangeIndex, 2);
  EXPECT_EQ(life.StopConditionIndex, 1);
  // Analyze: the order goes to the lifetime view; then nothing is saved.
  EXPECT_TRUE(Told("lifetime fit 0,2"));
  EXPECT_EQ(easy->LastOrder(), 2);
  EXPECT_EQ(mgr.SeriesIndex(), 0);
  EXPECT_FALSE(inst.excitation);
  // The conditions are those of the file again, which holds what the
  // operator entered.
  EXPECT_DOUBLE_EQ(easy->Current().MonochromatorWavelength, dm.GetSMConditionOf(0).MonochromatorWavelength);
  // Reads the file anew, so the conditions in memory are compared with what was really written.
  CSMCondition fromFile;
  fromFile.ReadIni(dm.GetSMConditionPath(), CSMCondition::SectionOf(0).c_str(), 1);
  const CSMCondition now = dm.GetSMConditionOf(0);
  EXPECT_DOUBLE_EQ(now.MonochromatorWavelength, fromFile.MonochromatorWavelength);
  EXPECT_EQ(now.TimeRangeIndex, fromFile.TimeRangeIndex);
  EXPECT_EQ(now.LEDSelect, fromFile.LEDSelect);
  EXPECT_EQ(now.StopConditionValue, fromFile.StopConditionValue);
  // Memory and file would also agree if neither had changed. The 520 shows that the operator's
  // value replaced the 480 the test began with.
  EXPECT_DOUBLE_EQ(fromFile.MonochromatorWavelength, 520.0);
}

// What the operator entered and what Finish stored are offered again by the
// next run, also after the program read its conditions back from the file.
TEST_F(Easy, TheNextRunOffersWhatTheLastOneStored) {
  AnswerUpToConfirm();
  // Replaces the 2 s that AnswerUpToConfirm queued. With 7 s and 520, both different from SetUp's
  // values, the second run's offers can come only from the first run.
  stops = {{1, 7.0f}};
  Answer("confirm", {0});
  Answer("finish", {8});
  emissions = {520};
  easy->Run(0);
  ASSERT_TRUE(WaitEnded()) << ::testing::PrintToString(script.ran);
  script = Script{};
  AnswerUpToConfirm();
  script.answers["stop"] = {1};  // cancelled once it has shown what it offers
  // The first run filled these lists too; emptied, they hold only what the second run offers.
  offeredEmissions.clear();
  offeredStops.clear();
  easy->Run(0);
  EXPECT_TRUE(Ended());
  EXPECT_EQ(offeredEmissions, std::vector<double>{520.0});
  ASSERT_EQ(offeredStops.size(), 1u);
  EXPECT_EQ(offeredStops[0], (meas::StopCondition{1, 7.0f}));
}

// The finish dialog's choices after the first measurement, each followed
// by Finish.
TEST_F(Easy, FinishDialogChoicesContinueOrEndAsTheyShould) {
  struct Case {
    const char* name;
    std::vector<int> finish;
    std::map<std::string, std::vector<int>> more;
    int lifetimes, irfs;
    Dialogs after;  // what ran after the first finish dialog
  };
  // For "next sample" the first finish dialog answers 5, a second measurement runs and the second
  // dialog answers 8: two profiles and one more "finish". The two edit rows look alike here, since
  // added counts go to the existing profile; the test of the stored stop condition below shows
  // that counts are really added.
  const std::vector<Case> cases = {
      {"finish", {8}, {}, 1, 0, {}},
      {"next sample measures again", {5, 8}, {}, 2, 0, {"finish"}},
      {"edit adds to the same profile", {4, 8}, {{"addCounts", {1}}}, 1, 0, {"addCounts", "finish"}},
      {"edit refused shows the dialog again", {4, 8}, {{"addCounts", {0}}}, 1, 0, {"addCounts", "finish"}},
      {"irf", {6, 8}, {}, 1, 1, {"finish"}},
      {"analyze cancelled shows the dialog again", {7, 8}, {{"order", {plat::IDCANCEL}}}, 1, 0, {"order", "finish"}},
      {"multi without a file shows the dialog again",
       {14, 8},
       {{"teaching", {plat::IDCANCEL}}},
       1,
       0,
       {"teaching", "finish"}},
      {"an unknown code ends", {99}, {}, 1, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The profile counts are checked as absolute numbers, so each case has to start with none.
    app->m_DataManager.DeleteAllProfiles();
    script = Script{};
    AnswerUpToConfirm();
    Answer("confirm", {0});
    for (int f : c.finish) script.answers["finish"].push_back(f);
    for (const auto& [dialog, results] : c.more)
      for (int r : results) script.answers[dialog].push_back(r);
    plat::ClearAskedMessageBoxes();
    shelltest::BoxScript boxes;
    easy->Run(0);
    ASSERT_TRUE(WaitEnded()) << ::testing::PrintToString(script.ran);
    const auto first = std::find(script.ran.begin(), script.ran.end(), "finish");
    // Must be fatal, as the range below starts one past the dialog found.
    ASSERT_NE(first, script.ran.end());
    EXPECT_EQ(Dialogs(first + 1, script.ran.end()), c.after);
    EXPECT_EQ(app->m_DataManager.GetLifetimeProfileCount(), c.lifetimes);
    EXPECT_EQ(app->m_DataManager.GetIRFProfileCount(), c.irfs);
  }
}

TEST_F(Easy, EditAddsCountsWithTheStoredStopCondition) {
  AnswerUpToConfirm();
  Answer("confirm", {0});
  Answer("finish", {4, 8});
  Answer("addCounts", {1});
  shelltest::BoxScript boxes;
  easy->Run(0);
  ASSERT_TRUE(WaitEnded()) << ::testing::PrintToString(script.ran);
  ASSERT_EQ(addOffered.size(), 1u);
  EXPECT_EQ(addOffered[0], (meas::StopCondition{1, 2.0f}));
  ASSERT_EQ(app->m_DataManager.GetLifetimeProfileCount(), 1);
  const CLifetimeProfData* p = app->m_DataManager.GetLifetimeProfile(0);
  // The peak grows by 100 a second, so 400 shows that the second 2 s were added to the first 200
  // counts.
  EXPECT_DOUBLE_EQ(p->Counts[static_cast<size_t>(board.peakChannel)], 400.0);  // 2 s, then 2 s more
  // Finish stores the stop condition in the condition before the file's
  // return.
  EXPECT_EQ(analysisFlags.size(), 2u);
}

TEST_F(Easy, NextSampleAndIrfAskForTheirSampleFirst) {
  struct Case {
    int finish;
    bool filter;
    bool stage;
    std::vector<int> boxAnswers;
    std::vector<unsigned> texts;
    int irfPoint;
  };
  // The blocking filter changes the text of the request. With a stage the IRF first asks 13022:
  // Yes measures it at point 1, No falls back to the request without a stage, 13005, and leaves
  // the point alone.
  const std::vector<Case> cases = {
      {5, false, false, {plat::IDOK}, {13004}, 0},
      {5, true, false, {plat::IDOK}, {13019}, 0},
      {6, false, false, {plat::IDOK}, {13005}, 0},
      {6, true, false, {plat::IDOK}, {13021}, 0},
      {6, false, true, {plat::IDYES}, {13022}, 1},
      {6, false, true, {plat::IDNO, plat::IDOK}, {13022, 13005}, -1 /* as it was */},
  };
  for (const Case& c : cases) {
    // Packs the case into one number: 610 is the IRF with the filter. The last two rows share 601
    // and differ only in their answers.
    SCOPED_TRACE(c.finish * 100 + c.filter * 10 + c.stage);
    app->m_DataManager.DeleteAllProfiles();
    script = Script{};
    AnswerUpToConfirm();
    Answer("confirm", {0});
    Answer("finish", {c.finish, 8});
    edev.blockingFilter = c.filter;
    edev.stage = c.stage;
    shelltest::BoxScript boxes;
    boxes.answers.assign(c.boxAnswers.begin(), c.boxAnswers.end());
    plat::ClearAskedMessageBoxes();
    easy->Run(0);
    ASSERT_TRUE(WaitEnded()) << ::testing::PrintToString(script.ran);
    std::vector<unsigned> asked;
    // Boxes are recognised by their loaded text and other boxes are passed over. The outer loop
    // goes through the boxes, so the ids keep the order in which they were asked.
    for (const auto& b : plat::AskedMessageBoxes())
      for (unsigned id : {13004u, 13019u, 13005u, 13021u, 13022u})
        if (b.text == res::LoadString(id)) asked.push_back(id);
    EXPECT_EQ(asked, c.texts);
    if (c.irfPoint >= 0) {
      EXPECT_EQ(easy->IrfPoint(), c.irfPoint);
    }
  }
}

// The sequence's decay waits for its fit; once its IRF is measured the
// finish dialog offers Analyze, which has the lifetime view fit it.
TEST_F(Easy, AnalyzeIsOfferedForTheSequencesDecayOnceItHasItsIrf) {
  AnswerUpToConfirm();
  Answer("confirm", {0});
  // The first finish dialog chooses the IRF measurement, the second Analyze, which gives the two
  // flags 0 and 1 checked below.
  Answer("finish", {6, 7});
  Answer("order", {plat::IDOK});
  Answer("analyzeFinish", {10});
  shelltest::BoxScript boxes;
  boxes.answers = {plat::IDOK};  // the scatterer is set
  easy->Run(0);
  ASSERT_TRUE(WaitEnded()) << ::testing::PrintToString(script.ran);
  EXPECT_EQ(analysisFlags, (std::vector<int>{0, 1}));
  CDataManager& dm = app->m_DataManager;
  ASSERT_EQ(dm.GetLifetimeProfileCount(), 1);
  EXPECT_EQ(dm.GetLifetimeProfile(0)->FitRequested, 1);
  EXPECT_EQ(dm.GetLifetimeProfile(0)->HasIRF, 1);
  EXPECT_TRUE(Told("lifetime fit 0,2"));
}

TEST_F(Easy, ResetStartsTheSequenceAgainAfterTheEndProcessing) {
  AnswerUpToConfirm();
  Answer("confirm", {0});
  Answer("finish", {13});
  // Queued behind the 0 of AnswerUpToConfirm, so the first run accepts the excitation and the
  // restarted one cancels there.
  Answer("excitation", {1});
  easy->Run(0);
  // Waiting only for the end could succeed between the end processing and the restart, so the
  // second excitation step is awaited first.
  ASSERT_TRUE(PumpUntil([&] { return std::count(script.ran.begin(), script.ran.end(), "excitation") == 2; }))
      << ::testing::PrintToString(script.ran);
  ASSERT_TRUE(WaitEnded());
  EXPECT_EQ(script.ran.back(), "excitation");
}

TEST_F(Easy, PreMeasurementResultsOfTheCardWithoutAutomaticIris) {
  struct Case {
    std::vector<int> results;
    Dialogs ran;
    bool measured;
  };
  // The adjustment comes between the stop condition and the confirmation: 1 goes on, 2 ends, 3
  // goes back to the stop condition. With {3, 1} the stop step runs twice, and the list after its
  // first run is "stop", "confirm", "finish".
  const std::vector<Case> cases = {
      {{1}, {"confirm", "finish"}, true},
      {{2}, {}, false},
      {{3, 1}, {"stop", "confirm", "finish"}, true},
      {{0, 1}, {"confirm", "finish"}, true},  // other results: the step again
  };
  // With an automatic iris the sequence would not ask for this adjustment step.
  edev.irisAuto = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.results.front());
    app->m_DataManager.DeleteAllProfiles();
    script = Script{};
    AnswerUpToConfirm();
    // A second stop answer for the row that goes back. The other rows leave it unused, and the
    // values left in stops do no harm because they are all the same.
    Answer("stop", {0});
    stops.push_back({1, 2.0f});
    Answer("confirm", {0});
    std::deque<int> results(c.results.begin(), c.results.end());
    std::vector<int> steps;
    preMeasAdjust = [&](int, int) {
      steps.push_back(easy->WizardStep());
      // The worker's call at the start of the measurement finds the queue empty and is let through
      // with 1.
      if (results.empty()) return 1;
      const int r = results.front();
      results.pop_front();
      return r;
    };
    easy->Run(0);
    ASSERT_TRUE(WaitEnded()) << ::testing::PrintToString(script.ran);
    const auto stop = std::find(script.ran.begin(), script.ran.end(), "stop");
    EXPECT_EQ(Dialogs(stop + 1, script.ran.end()), c.ran);
    EXPECT_EQ(app->m_DataManager.GetLifetimeProfileCount(), c.measured ? 1 : 0);
    // Asked in the pre-measurement step, and by the worker once more as
    // the measurement starts.
    std::vector<int> want(c.results.size(), 4);
    // For {3, 1} this gives 4, 4, 6: two calls from the step itself and one from the measurement.
    // The run ended by 2 has only its 4.
    if (c.measured) want.push_back(6);
    EXPECT_EQ(steps, want);
  }
  // The handler refers to variables of the last pass through the loop, which are gone by now, so
  // it must not stay installed.
  preMeasAdjust = nullptr;
}

TEST_F(Easy, TheSpectrumBranchShowsTheEmissionAdjustmentAndGoesOnFromIt) {
  Answer("excitation", {0});
  Answer("spectrum?", {plat::IDYES});
  Answer("emission", {1});
  easy->Run(0);
  ASSERT_TRUE(PumpUntil([&] { return !script.ran.empty() && script.ran.back() == "fixEmission"; }))
      << ::testing::PrintToString(script.ran);
  EXPECT_FALSE(Ended());  // waits for the adjustment
  EXPECT_EQ(app->m_DataManager.GetSpectProfileCount(), 1);
  EXPECT_TRUE(Told("spectrum finished 0,1"));
  // The adjustment's OK: the cursors, then the emission step.
  plat::SendMessage(frame->GetSafeHwnd(), WM_EMWL_CURSOR_CHANGED, 505, 0);
  // The new cursor position is the sequence's emission wavelength as soon as the message has been
  // handled.
  EXPECT_DOUBLE_EQ(easy->Current().MonochromatorWavelength, 505.0);
  plat::SendMessage(frame->GetSafeHwnd(), WM_SM_CONTINUE_EMISSION, 0, 0);
  // The sequence goes on directly with the emission step; the mode is not asked in this branch.
  EXPECT_EQ(script.ran, (Dialogs{"excitation", "spectrum?", "fixEmission", "emission"}));
  EXPECT_TRUE(Ended());
}

TEST_F(Easy, ModeSelectionMessageRunsFromItsStep) {
  struct Case {
    int result;
    Dialogs ran;
  };
  // Only the mode step is scripted. The step it leads to, emission or excitation, answers with its
  // unset 1 and ends the run, so each list shows just where the result led.
  for (const Case& c : std::vector<Case>{{0, {"mode", "emission"}}, {2, {"mode", "excitation"}}, {1, {"mode"}}}) {
    SCOPED_TRACE(c.result);
    script = Script{};
    Answer("mode", {c.result});
    chosenMode = EMWL_MULTI;
    plat::SendMessage(frame->GetSafeHwnd(), WM_SM_SELECT_MODE, 0, 0);
    EXPECT_EQ(script.ran, c.ran);
    EXPECT_TRUE(Ended());
    if (c.result == 0) {
      EXPECT_EQ(app->m_DataManager.GetSMConditionOf(0).MultiEMWL, EMWL_MULTI);
    }
  }
}

TEST_F(Easy, AnInterruptEndsTheSequenceAndClosesItsDialogs) {
  AnswerUpToConfirm();
  // Sends the interrupt while the stop step is open. Closing the dialogs calls Next again from
  // inside this hook; the name is then "closeAll", so the message is not sent a second time.
  script.onRun = [&](const std::string& name) {
    if (name == "stop") plat::SendMessage(frame->GetSafeHwnd(), WM_INSTRUMENT_INTERRUPT, 5, 0);
  };
  Answer("stop", {1});  // the closed dialog's result
  easy->Run(0);
  EXPECT_TRUE(Ended());
  EXPECT_NE(std::find(script.ran.begin(), script.ran.end(), "closeAll"), script.ran.end());
  EXPECT_TRUE(meas->DevicesLost());
  EXPECT_EQ(script.ran.back(), "closeAll");  // nothing ran after the closed step
}

TEST_F(Easy, MultiDataQuestionClearsOnlyWhatWasSavedOrLetGo) {
  struct Case {
    int newMode;
    bool profiles;
    int answer;
    int saveResult;  // the save dialog's: 0 saved
    bool closes;
    int clear;
  };
  // The question comes only when there are profiles and the new mode is not single. The clear flag
  // is set when the data was let go or saved; a cancelled save leaves it at 0 and keeps the dialog
  // open, so nothing unsaved is lost.
  const std::vector<Case> cases = {
      {EMWL_SINGLE, true, 0, 0, true, 0},          // single both sides: nothing asked
      {EMWL_MULTI, false, 0, 0, true, 0},          // nothing to lose: nothing asked
      {EMWL_MULTI, true, plat::IDNO, 0, true, 1},  // let go
      {EMWL_TIME_SPECTRUM, true, plat::IDYES, 0, true, 1},
      {EMWL_MULTI, true, plat::IDYES, 1, false, 0},  // cancelled save: the dialog stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.newMode * 100 + c.answer * 10 + c.saveResult);
    // A sequence of its own for each case, so that a clear flag set by one row is not seen by the
    // next. It needs no dialogs, as no step is run.
    EasyMeasurement fresh(*windows, edev, {});
    app->m_DataManager.DeleteAllProfiles();
    told.clear();
    if (c.profiles) RunLifetime();
    app->m_DataManager.EditSettings()->SaveAsDir = dir.path();
    saveAnswers.clear();
    // Without an entry here the save dialog counts as cancelled.
    if (c.saveResult == 0) saveAnswers.push_back({dir.path(), "kept"});
    shelltest::BoxScript boxes;
    boxes.answers = {c.answer};
    plat::ClearAskedMessageBoxes();
    EXPECT_EQ(fresh.MultiDataQuestion(c.newMode), c.closes);
    EXPECT_EQ(fresh.ClearBeforeMeasuring(), c.clear);
    // The question must be the first box shown; the test for an empty list comes first because
    // front() needs an element.
    const bool asked =
        !plat::AskedMessageBoxes().empty() && plat::AskedMessageBoxes().front().text == res::LoadString(13053);
    EXPECT_EQ(asked, c.profiles && c.newMode != EMWL_SINGLE);
  }
}

}  // namespace
