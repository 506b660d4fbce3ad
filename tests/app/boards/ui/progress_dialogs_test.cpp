// The status dialogs of a running measurement: what each stop condition
// shows (label, value, remaining time, progress bar), the rates and the
// counting-rate warning, caption and lamp, and Skip.
#include <QProgressBar>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/boards/ui/ProgressDialogs.h"
#include "app/resources/StringTable.h"
#include "app/widgets/edits.h"
#include "platform/core/msgbox.h"
#include "tests/app/boards/ui/boards_ui_test_support.h"

namespace {

using namespace boardtest;

// What a progress dialog shows for one stop condition, gathered into one value so that a single
// comparison covers text and bar and a failure prints both sides whole.
struct Shown {
  std::string label, value, remain;
  int pos, max;
  bool operator==(const Shown&) const = default;
};
void PrintTo(const Shown& s, std::ostream* os) {
  *os << "{" << s.label << " | " << s.value << " | " << s.remain << " | " << s.pos << "/" << s.max << "}";
}

// A missing bar gives -1/-1, which no case expects, so a wrong id fails the comparison instead of
// crashing the test.
Shown Read(const plat::ui::Dialog& d, int label, int value, int remain, int progress) {
  auto* p = d.Control<QProgressBar>(progress);
  return {TextOf(d, label), TextOf(d, value), TextOf(d, remain), p ? p->value() : -1, p ? p->maximum() : -1};
}

// The kind of each stop index the module's progress shows, by measure mode:
// the multi-stop mode's stop 5 is the count of the module's own cycles.
TEST(TDCProgress, StopKindOfEveryModeAndIndex) {
  using S = CTDCProgressBase::Stop;
  // Entry 0 stands for index -1, hence the i + 1 in the lookup; the eight entries cover -1 to 6.
  // Indexes outside the known stops must give kOther.
  const S multi[] = {S::kOther, S::kPeak, S::kTime, S::kCycles, S::kManual, S::kCursor, S::kCondition5, S::kOther};
  const S single[] = {S::kOther, S::kPeak, S::kTime, S::kManual, S::kCursor, S::kOther, S::kOther, S::kOther};
  // Mode 1 alone uses the multi-stop table. Every other mode, including the out-of-range -1, falls
  // to the single-stop one, where index 2 means manual and not time or cycles.
  for (int mode = -1; mode <= 3; ++mode)
    for (int i = -1; i <= 6; ++i)
      EXPECT_EQ(CTDCProgressBase::StopKind(mode, i), (mode == 1 ? multi : single)[i + 1]) << mode << "/" << i;
}

TEST(TDCProgress, EachStopConditionShowsItsOwnProgress) {
  struct Case {
    const char* name;
    int mode;
    boards::TdcProgress v;
    Shown want;  // dialog 6021
  };
  // Times are in milliseconds: a limit of 125000 with 65000 elapsed shows as 65/125 s and leaves
  // 60 s.
  auto values = [](int stop, int limit, int elapsed, double stopValue, double peak) {
    boards::TdcProgress v;
    v.condition = stop;
    v.targetTime = limit;
    v.elapsed = elapsed;
    v.stopValue = stopValue;
    v.peakCount = peak;
    return v;
  };
  // The cursor stop counts towards stopValue2, not the peak: (2000 - 500) x 10000 / 500 ms = 30 s
  // remain.
  boards::TdcProgress cursor = values(4, 0, 10000, 2000, 50);
  cursor.stopValue2 = 2000;
  cursor.cursorCount = 500;
  // The target of a cycle stop is the integer field: (40 - 10) x 60000 / 10 ms = 180 s, shown as
  // 00:03:00.
  boards::TdcProgress cycles = values(2, 0, 60000, 0, 0);
  cycles.stopValueInt = 40;
  cycles.cycles = 10;
  // The edges matter most here. Values past a time limit are cut to it, and a peak above its
  // target fills the bar but keeps its own number in the text. A limit of 0 still gives the bar a
  // maximum of 1, since Qt shows a bar from 0 to 0 as a busy indicator. A peak of 0 leaves the
  // remaining time blank, because the estimate divides by the peak. A manual stop has no end, so
  // its bar stays at 0 of 100.
  const std::vector<Case> cases = {
      {"time", 1, values(1, 125000, 65000, 0, 0), {"Time", "65/125 s", "00:01:00", 65000, 125000}},
      {"time past its limit", 1, values(1, 5000, 7000, 0, 0), {"Time", "5/5 s", "00:00:00", 5000, 5000}},
      {"time limit 0", 1, values(1, 0, 0, 0, 0), {"Time", "0/0 s", "00:00:00", 0, 1}},
      // (1000 - 250) x 20000 / 250 ms = 60 s
      {"peak", 1, values(0, 0, 20000, 1000, 250), {"Peak Count", "250/1000 Counts", "00:01:00", 250, 1000}},
      {"peak above its target",
       1,
       values(0, 0, 20000, 1000, 1500),
       {"Peak Count", "1500/1000 Counts", "00:00:00", 1000, 1000}},
      {"peak 0 leaves time and bar", 1, values(0, 0, 20000, 1000, 0), {"Peak Count", "0/1000 Counts", "", 0, 1000}},
      {"cursor", 1, cursor, {"Cursor1", "500/2000 Counts", "00:00:30", 500, 2000}},
      {"cycles", 1, cycles, {"Number of Cycle", "10/40 Times", "00:03:00", 10, 40}},
      {"manual", 1, values(3, 0, 5000, 0, 321), {"Peak Count", "321 Counts", "*** / ***", 0, 100}},
      {"manual of a single-stop mode",
       0,
       values(2, 0, 5000, 0, 321),
       {"Peak Count", "321 Counts", "*** / ***", 0, 100}},
  };
  FakeZantor z;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTDC tdc(z);
    tdc.mode = c.mode;
    // A new dialog for each case, because the case with peak 0 expects an empty remaining time and
    // would otherwise find the text of the case before it.
    CTDCProgressDlg dlg;
    dlg.m_pTDC = &tdc;
    dlg.Open();
    dlg.UpdateProgress(c.v);
    EXPECT_EQ(Read(dlg, 1884, 1885, 1892, 1893), c.want);
  }
}

TEST(TDCProgress, RatesPerShotAndTheWarningFromTheirMean) {
  FakeZantor z;
  FakeTDC tdc(z);
  tdc.mode = 1;
  tdc.updateCount = 10;
  // The limits are held per time range in percent; the fake's time range is 0, so only the first
  // entry counts.
  tdc.adjust.CountingRateWarning.assign(100, 0.0);
  tdc.adjust.CountingRateWarning[0] = 30.0;  // %
  CTDCProgressDlg dlg;
  dlg.m_pTDC = &tdc;
  dlg.Open();
  boards::TdcProgress v;
  v.condition = 3;
  v.cycles = 1;
  v.peakCount = 5;
  EXPECT_EQ(dlg.UpdateProgress(v), 0);  // one cycle: no rates yet
  EXPECT_EQ(TextOf(dlg, 1887), "0.000%");
  EXPECT_TRUE(dlg.RateHistory().empty());
  // Peak 40 over 10 shots x 2 cycles: 200 %; its mean is above 30 %.
  v.cycles = 2;
  v.peakCount = 40;
  // An increase belongs to a single update of 10 shots, so it is divided by 10 alone: 3 / 10 = 30
  // % and 1 / 10 = 10 %. The totals are divided by shots x cycles: 40 / 20 = 200 % and 20 / 20 =
  // 100 %.
  v.peakIncrease = 3;
  v.cursorCount = 20;
  v.cursorIncrease = 1;
  EXPECT_EQ(dlg.UpdateProgress(v), 1);
  EXPECT_EQ(TextOf(dlg, 1886), "40");
  EXPECT_EQ(TextOf(dlg, 1887), "200.000%");
  EXPECT_EQ(TextOf(dlg, 1888), "(30.000%)");
  EXPECT_EQ(TextOf(dlg, 1890), "100.000%");
  EXPECT_EQ(TextOf(dlg, 1891), "(10.000%)");
  // A warning limit of 0 for the time range never warns.
  tdc.adjust.CountingRateWarning[0] = 0.0;
  // The same progress warned a moment ago, so only the changed limit can explain the 0.
  EXPECT_EQ(dlg.UpdateProgress(v), 0);
  // A data-update count of 0 counts as 1 instead of dividing by zero.
  tdc.updateCount = 0;
  // With the count taken as 1, the peak rate is 40 / (1 x 2) = 20, shown as 2000 %.
  dlg.UpdateProgress(v);
  EXPECT_EQ(TextOf(dlg, 1887), "2000.000%");
}

TEST(TDCProgress, CaptionLampAndSkip) {
  FakeZantor z;
  FakeTDC tdc(z);
  CTDCMeasProgressDlg dlg;
  dlg.m_pTDC = &tdc;
  // Set before Open, as the state of the Skip button is checked straight after it. The lamp is
  // still hidden then, since no placement has been reported.
  dlg.m_nSeriesMode = 1;
  dlg.m_nMeasType = 1;
  dlg.Open();
  EXPECT_TRUE(dlg.GetDlgItem(1347)->isVisible());
  EXPECT_FALSE(dlg.GetDlgItem(CTDCProgressBase::IDC_LED)->isVisible());
  boards::TdcProgress v;
  v.emissionWavelength = 450;
  v.seriesIndex = 2;
  v.seriesCount = 5;
  v.placement = 2;
  // The caption and the lamp both come from this one update: wavelength 450 as step 2 of 5, and
  // placement 2, which lights the lamp blue.
  dlg.UpdateProgress(v);
  EXPECT_EQ(dlg.windowTitle().toStdString(), "Emission Wavelength 450 nm (2/5)");
  auto* led = dlg.Control<CLedDisp>(CTDCProgressBase::IDC_LED);
  EXPECT_EQ(led->m_Color, RGB(0, 0, 255));
  // The text stands beside the lamp, whole, not inside its small square.
  EXPECT_EQ(led->m_strText, "");
  EXPECT_EQ(TextOf(dlg, CTDCProgressBase::IDC_LED_TEXT), res::LoadString(10016));
  // Escape and the close box do not end it.
  dlg.close();
  EXPECT_TRUE(dlg.isVisible());
  // Only SetSkip is counted; the order of pausing and restoring has a test of its own below.
  struct Services : IProgressServices {
    void SetSkip() override { ++skips; }
    void SetPause(bool) override {}
    void ClearInstrumentSaved() override {}
    bool TakeInstrumentSaved() override { return false; }
    void RestoreShutterAndExcitation() override {}
    int skips = 0;
  } services;
  dlg.m_pServices = &services;
  plat::ClearAskedMessageBoxes();
  AnswerBoxes([](const plat::MessageBoxRequest&) { return plat::IDYES; });
  Click(dlg, 1347);
  // The wavelength in the question is the one from the last update.
  EXPECT_EQ(AskedTexts(), std::vector<std::string>{"Do you skip 450 nm measurement?"});
  EXPECT_EQ(services.skips, 1);
  AnswerBoxes(nullptr);
}

// The one Skip of the progress windows: the measurement holds while the
// question is open, and the instrument comes back as an interrupt left it.
TEST(ProgressSkip, HoldsTheMeasurementWhileAskedAndRestoresTheInstrument) {
  // Writes each call into one list, so that the order of pausing, asking, skipping and restoring
  // can be compared as a whole.
  struct Services : IProgressServices {
    void SetSkip() override { events.push_back("skip"); }
    void SetPause(bool on) override {
      paused = on;
      events.push_back(on ? "pause" : "go on");
    }
    void ClearInstrumentSaved() override { saved = false; }
    // Reads and clears the flag in one step, so a saved state can be taken only once.
    bool TakeInstrumentSaved() override { return std::exchange(saved, false); }
    void RestoreShutterAndExcitation() override { events.push_back("restore"); }
    std::vector<std::string> events;
    // saved starts as true to play a state left over from before the question, which AskSkip has
    // to drop before it asks.
    bool paused = false, saved = true;
  };
  struct Case {
    const char* name;
    int answer;
    bool interruptWhileAsked;  // saved the instrument's state during the question
    bool shutterControl;
    std::vector<std::string> events;
    std::vector<std::string> instrument;
  };
  // Pausing comes before the question and going on after the answer, with the skip set in between
  // so that the measurement does not resume before it knows. The shutter opens again after either
  // answer. If an interrupt saved the instrument's state meanwhile, that state is restored instead
  // and no separate shutter command is sent.
  const Case cases[] = {
      {"no: the shutter opens again",
       plat::IDNO,
       false,
       true,
       {"pause", "asked while paused", "go on"},
       {"shutter open"}},
      {"yes skips", plat::IDYES, false, true, {"pause", "asked while paused", "skip", "go on"}, {"shutter open"}},
      {"an interrupt's saved state comes back",
       plat::IDYES,
       true,
       true,
       {"pause", "asked while paused", "skip", "go on", "restore"},
       {}},
      {"without shutter control nothing is sent",
       plat::IDNO,
       false,
       false,
       {"pause", "asked while paused", "go on"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Services services;
    FakeZantor zantor;
    zantor.shutterControl = c.shutterControl;
    // Runs while the question is open, which makes it the place to play the interrupt: what it
    // writes to saved is what AskSkip finds once the answer is in.
    AnswerBoxes([&](const plat::MessageBoxRequest& r) {
      EXPECT_EQ(r.text, "Do you skip 480 nm measurement?");
      // A state saved before the question is not the question's.
      EXPECT_FALSE(services.saved);
      services.events.push_back(services.paused ? "asked while paused" : "asked while measuring");
      services.saved = c.interruptWhileAsked;
      return c.answer;
    });
    boardui::AskSkip(services, &zantor, 480.0);
    // The answer function refers to services and c of this round, so it must be taken out before
    // they go away.
    AnswerBoxes(nullptr);
    EXPECT_EQ(services.events, c.events);
    EXPECT_EQ(zantor.Events(), c.instrument);
  }
}

TEST(ParvelProgress, StopConditionsRatesAndWarning) {
  struct Case {
    const char* name;
    boards::ParvelProgress v;
    Shown want;
    std::vector<std::string> rates;  // 1594, 1595, 1597, 1598
    bool warn;
  };
  // The base of all the cases. 3 is an index that stands for 10 triggers, and 5 reads make 50
  // shots: the peak rate is 250 / 50 = 500 % and the cursor rate 100 / 50 = 200 %. The increases
  // belong to one read: 0.5 / 10 = 5 % and 0.2 / 10 = 2 %.
  boards::ParvelProgress peak;
  peak.condition = 0;
  peak.elapsed = 20000;
  peak.stopValue = 1000;
  peak.peakCount = 250;
  peak.readCount = 5;
  peak.triggerNumber = 3;  // 10 triggers
  peak.peakIncrease = 0.5;
  peak.cursorCount = 100;
  peak.cursorIncrease = 0.2;
  boards::ParvelProgress cursor = peak;
  cursor.condition = 5;
  // stopValue stays at 1000, so a bar to 400 proves that the cursor uses its own target: (400 -
  // 100) x 20000 / 100 ms = 60 s.
  cursor.stopValue2 = 400;
  boards::ParvelProgress manual = peak;
  manual.condition = 3;
  // 0.9 / 10 = 9 %, just above the limit of 8 %. The other cases stay at 5 % and do not warn
  // although their total rate is 500 %, so the limit applies to the increase.
  manual.peakIncrease = 0.9;
  boards::ParvelProgress badTrigger = peak;
  // No trigger count belongs to index 9. The rates stay blank and nothing warns, but count,
  // remaining time and bar do not need it and are shown as usual.
  badTrigger.triggerNumber = 9;
  const std::vector<Case> cases = {
      {"peak",
       peak,
       {"Peak Count /ch", "250/1000 Counts", "00:01:00", 250, 1000},
       {"(5%)", "500%", "(2%)", "200%"},
       false},
      {"cursor",
       cursor,
       {"Cursor1 /ch", "100/400 Counts", "00:01:00", 100, 400},
       {"(5%)", "500%", "(2%)", "200%"},
       false},
      {"manual warns above the limit",
       manual,
       {"Peak Count /ch", "250", "*** / ***", 0, 100},
       {"(9%)", "500%", "(2%)", "200%"},
       true},
      {"an unknown trigger index shows no rates",
       badTrigger,
       {"Peak Count /ch", "250/1000 Counts", "00:01:00", 250, 1000},
       {"", "", "", ""},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CParvelProgressDlg dlg;
    dlg.m_dWarningLimit = 8.0;
    dlg.Open();
    EXPECT_EQ(dlg.UpdateProgress(c.v), c.warn);
    EXPECT_EQ(Read(dlg, 1592, 1591, 1599, 1600), c.want);
    const std::vector<std::string> rates = {TextOf(dlg, 1594), TextOf(dlg, 1595), TextOf(dlg, 1597), TextOf(dlg, 1598)};
    EXPECT_EQ(rates, c.rates);
    // The peak count has a field of its own that shows 250 under every stop condition, even when
    // the main value is the cursor's 100.
    EXPECT_EQ(TextOf(dlg, 1593), "250");
  }
}

}  // namespace
