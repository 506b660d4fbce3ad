/*
 * Drives the lifetime view and the free functions under it, with the expected values worked out
 * beforehand. The row, layout, condition-text and zoom functions are fed from case tables. The
 * view is built by a fixture around a real data manager, a scripted fit backend and callbacks that
 * stand for the operator. Data takes one path: Decay makes a profile, the data manager owns it,
 * UpdateLifetimeDisplayData derives its display arrays, and UpdateDecaySeries brings them into the
 * view, so these calls keep that order. Tests then act through methods, clicks or window messages
 * and read the result from both the view and the data manager.
 */
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QPlainTextEdit>
#include "app/resources/StringTable.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <optional>
#include <QPixmap>
#include <cmath>
#include <cstdlib>

#include "app/data/DataManager.h"
#include "app/views/lifetime/LifetimeMeasView.h"
#include "app/views/common/LifetimeProAnaList.h"
#include "app/boards/TDCCtrl.h"
#include "app/data/DataServices.h"
#include "platform/ui/dialog_units.h"
#include "app/views/common/LifetimeRows.h"
#include "app/views/lifetime/LifetimeViewTools.h"
#include "app/views/lifetime/FitSetupDialogs.h"
#include "app/views/common/LifetimeColSelectDlg.h"
#include "app/views/lifetime/LifetimeGraphSetupDlg.h"
#include "app/messages/Messages.h"
#include "platform/core/message.h"
#include "platform/core/msgbox.h"
#include "platform/ui/message_map.h"

namespace {

// Widgets cannot exist without an application object, so one is made for the whole run.
// Registering this as a global environment makes SetUp run before the first test and TearDown
// after the last.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // An application that already exists is used as it is. app_ then stays null, and deleting null
    // in TearDown does nothing, so a foreign application is not destroyed here.
    if (QApplication::instance()) return;
    // The last argument 0 keeps a platform that is already set in the environment, so a run can
    // still be sent to a real screen. Qt reads the variable while the application is constructed,
    // so it has to be set before that.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QApplication keeps a reference to argc and uses argv for its whole life, so these are static
    // rather than locals that end with SetUp.
    static int argc = 1;
    static char name[] = "lifetime_view_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override { delete app_; }

 private:
  QApplication* app_ = nullptr;
};
::testing::Environment* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Makes a decay of n channels, 0.1 apart, on a background of 10, with its peak at time 2.0, which
// is channel 20. Several tests count on these numbers: 200 points end at 19.9, and a tail fit
// starts at 2.0. The caller owns the result until it hands it to the data manager.
std::unique_ptr<CLifetimeProfData> Decay(const std::string& name, int n, double tau = 5.0, bool irf = true) {
  auto p = std::make_unique<CLifetimeProfData>();
  p->Name = name;
  p->SetSize(n);
  for (int i = 0; i < n; ++i) {
    p->Time[i] = 0.1 * i;
    // Time relative to the peak: negative on the rising side, 0 at channel 20.
    const double t = p->Time[i] - 2.0;
    // A Gaussian rise is joined to an exponential fall. Both give 1010 at t = 0, so the curve has
    // no step there. With tau 5, channel 70 has t = 5 and holds 10 + 1000/e, about 378.
    p->Counts[i] = t < 0 ? 10.0 + 1000.0 * std::exp(-t * t * 8) : 10.0 + 1000.0 * std::exp(-t / tau);
    p->IRF[i] = 1000.0 * std::exp(-t * t * 8);
  }
  // The IRF array is filled either way; this flag alone says whether the profile counts as having
  // one.
  p->HasIRF = irf ? 1 : 0;
  p->IRFName = "irf";
  p->MeasCondition.EmissionWavelength = 450;
  p->MeasCondition.MeasTime = 12345;
  return p;
}

// Switches the columns on and builds the column table last, so that the table is made from the
// final flags. A test that changes a flag afterwards has to build the table again.
CLifetimeColSelectData AllColumns() {
  CLifetimeColSelectData c;
  c.BG = c.XYPos = c.EMWL = c.Lifetime = c.CHI = c.MeasTime = c.FWHM = c.OneE = c.PeakPos = c.PeakIntensity =
      c.Integral = 1;
  c.Tau.fill(1);
  c.A.fill(1);
  c.Cursor.fill(1);
  c.BuildColumnTable();
  return c;
}

TEST(LifetimeRows, ColumnTextsOfFittedUnfittedAndEmptyProfiles) {
  CLifetimeProfData fitted;
  fitted.Name = "a";
  fitted.SetSize(5);
  fitted.Time = {0, 1, 2, 3, 4};
  fitted.TimeDisplay = {0, 1, 2, 3, 4};
  fitted.CountsDisplay = {1, 4, 10, 4, 1};
  // Two components are declared while the arrays below hold 9 in the three unused places. Columns
  // 9 and 14 must therefore come out empty: the count decides what is shown, not the array
  // contents.
  fitted.ComponentCount = 2;
  fitted.Tau = {1.5, 2.25, 9, 9, 9};
  fitted.A = {0.5, 0.25, 9, 9, 9};
  fitted.ChiSquare = 1.0625;
  fitted.MeanLifetime = 2.0;
  fitted.Background = 3;
  fitted.MeasCondition.EmissionWavelength = 450.4;
  fitted.MeasCondition.MeasTime = 2500;
  fitted.MeasCondition.StagePositionValid = 1;
  fitted.MeasCondition.StagePositionX = 1.5;
  fitted.MeasCondition.StagePositionY = -2;
  CLifetimeProfData unfitted = fitted;
  // Zero components means "no fit". The copied lifetimes, amplitudes and chi-square are still in
  // the profile, so the empty texts expected below show that they are hidden by the count.
  unfitted.ComponentCount = 0;
  unfitted.MeasCondition.StagePositionValid = 0;
  CLifetimeProfData empty;
  empty.Name = "none";

  // Cursor times in the order of cursors 1 to 4. The counts at times 0, 4, 1 and 3 are 1, 1, 4 and
  // 4, which is what columns 18 to 21 are expected to show.
  const std::array<double, 4> c = {0, 4, 1, 3};
  const auto all = AllColumns();
  struct Case {
    const CLifetimeProfData* p;
    double e;
    std::vector<std::pair<int, std::string>> expect;
  };
  // Some of the expected texts are derived: 2500 is shown as 2.5 in column 5, 450.4 is rounded to
  // 450 in column 3, the largest count 10 lies at time 2 (columns 25 and 24), and 1 + 4 + 10 + 4 +
  // 1 gives 20 in column 26.
  const Case cases[] = {
      {&fitted, 1.0, {{1, "a"},     {2, "1.500, -2.000"},
                      {3, "450"},   {4, "1.0625"},
                      {5, "2.5"},   {6, "2"},
                      {7, "1.5"},   {8, "2.25"},
                      {9, ""},      {12, "0.5"},
                      {13, "0.25"}, {14, ""},
                      {17, "3"},    {18, "1"},
                      {19, "1"},    {20, "4"},
                      {21, "4"},    {24, "2"},
                      {25, "10"},   {26, "20"}}},
      // Display in ps: lifetimes and times scale, counts and amplitudes do not.
      {&fitted, 1000.0, {{6, "2000"}, {7, "1500"}, {12, "0.5"}, {24, "2000"}, {25, "10"}}},
      {&unfitted, 1.0, {{2, "-"}, {4, ""}, {6, ""}, {7, ""}, {12, ""}, {17, ""}, {25, "10"}, {26, "20"}}},
      // No points (a file can hold such a profile): nothing is read outside.
      {&empty, 1.0, {{1, "none"}, {18, "-"}, {21, "-"}, {22, "-"}, {26, "-"}}},
  };
  for (const Case& k : cases) {
    const lifetime::RowTexts t = lifetime::BuildRowTexts(*k.p, c, all, k.e);
    for (const auto& [col, text] : k.expect) EXPECT_EQ(t[col], text) << k.p->Name << " e=" << k.e << " col " << col;
    // Columns 0 and 27 carry no text in any of the cases, whatever the profile holds.
    EXPECT_EQ(t[0], "");
    EXPECT_EQ(t[27], "");
  }
  // A column switched off is empty; Name is always shown.
  CLifetimeColSelectData none;
  none.BuildColumnTable();
  const lifetime::RowTexts t = lifetime::BuildRowTexts(fitted, c, none, 1.0);
  EXPECT_EQ(t[1], "a");
  for (int col = 2; col < lifetime::kColumnCount; ++col) EXPECT_EQ(t[col], "") << col;
}

TEST(LifetimeRows, WidthsSpreadOverTheList) {
  std::array<int32_t, lifetime::kColumnCount> visible{};
  visible[0] = visible[1] = visible[26] = 1;
  // Three columns are visible in a width of 1000. The two wide ones share what is left equally,
  // 137 + 431 + 431 = 999, and hidden columns get width 0.
  const auto w = lifetime::FitWidths(lifetime::DefaultColumnWidths(), visible, 1000, 17);
  EXPECT_EQ(w[0], 137);
  EXPECT_EQ(w[1], 431);
  EXPECT_EQ(w[26], 431);
  EXPECT_EQ(w[2], 0);
  EXPECT_EQ(w[27], 0);
  visible.fill(1);
  // With every column visible, 500 is too little to spread. The columns then keep a fixed width,
  // such as 100 for column 1, instead of being squeezed.
  const auto narrow = lifetime::FitWidths(lifetime::DefaultColumnWidths(), visible, 500, 17);
  EXPECT_EQ(narrow[1], 100);
  EXPECT_EQ(narrow[27], 17) << "the filler takes the scroll bar when the columns do not fit";
  EXPECT_EQ(lifetime::ColumnTitles(true)[6], "<\xCF\x84>");
  EXPECT_EQ(lifetime::ColumnTitles(false)[23], "1/e");
}

TEST(LifetimeLayout, RowsStackUpFromTheBottomAndTheGraphsTakeTheRest) {
  // The template at 6 x 16 base units: X = du * 1.5, Y = du * 2.
  const plat::ui::DialogUnits du(6, 16);
  lifetime::FormRects tpl;
  // The template is given in dialog units. It is converted to pixels first because LayoutForm
  // works on pixel rectangles keyed by control id.
  for (const auto& c : lifetime::FormTemplate()) tpl[c.id] = du.Rect(c.x, c.y, c.cx, c.cy);
  const lifetime::FormRects r = lifetime::LayoutForm(tpl, 600, 700);
  // The expected places can be checked against each other, as a row ends 10 pixels above the row
  // below it: 476 + 176 = 652 = 662 - 10, 406 + 60 = 466 = 476 - 10, and at the top 10 + 276 = 286
  // = 296 - 10.
  struct Want {
    int id, top, width, height;
  };
  // Worked by hand from the rules: y = 662, u = 176, rows from 406 upwards,
  // the graphs' inset m = 20 and H = 236.
  const Want wants[] = {
      {1100, 662, 42, 28}, {1123, 666, 138, 24}, {1082, 476, 575, 176}, {1001, 491, 566, 153}, {1252, 406, 417, 60},
      {1368, 442, 50, 24}, {1009, 368, 51, 28},  {1081, 372, 48, 24},   {1113, 330, 36, 28},   {1087, 334, 48, 24},
      {1085, 296, 48, 24}, {1118, 296, 90, 24},  {1078, 10, 575, 276},  {1012, 30, 563, 165},  {1014, 205, 563, 70},
  };
  for (const Want& w : wants) {
    EXPECT_EQ(r.at(w.id).top(), w.top) << w.id;
    EXPECT_EQ(r.at(w.id).width(), w.width) << w.id;
    EXPECT_EQ(r.at(w.id).height(), w.height) << w.id;
    EXPECT_EQ(r.at(w.id).left(), tpl.at(w.id).left()) << "every control keeps its x " << w.id;
  }
  // A second pass over its own result changes nothing (the inset is kept).
  EXPECT_EQ(lifetime::LayoutForm(r, 600, 700), r);
  // Far below the form's size the sizes stop at 0 instead of going negative.
  for (const auto& [id, rect] : lifetime::LayoutForm(tpl, 10, 10)) {
    EXPECT_GE(rect.width(), 0) << id;
    EXPECT_GE(rect.height(), 0) << id;
  }
}

// Every caption of the form fits its control and every control lies inside
// the window at the size the main frame's tiling gives it, in both languages.
TEST(LifetimeLayout, NoCaptionIsCutInTheTiledWindow) {
  CDataManager dm;
  const QFont appFont = QApplication::font();
  // Japanese also in the face a Japanese desktop gives (narrow Latin letters, wide kana).
  for (const int pass : {0, 1, 2}) {
    // Pass 0 is English, pass 1 Japanese in the default font and pass 2 Japanese in the CJK font.
    // Font and language are set before the view is created, so that it is built under them.
    const bool japanese = pass > 0;
    if (pass == 2) QApplication::setFont(QFont("Noto Sans CJK JP", appFont.pointSize()));
    res::SetLanguage(japanese ? res::Language::kJapanese : res::Language::kEnglish);
    // There is no fit runner and no dialog callback here, because the view is laid out but no
    // command is run.
    LifetimeViewContext ctx{&dm, [] { return false; }, [] { return false; }, nullptr, {}, {}};
    CLifetimeMeasView v(ctx);
    v.InitGraphs();
    for (const QSize tile : {QSize(556, 760), QSize(425, 600), v.FormSize()}) {
      v.resize(tile);
      // Qt holds back the resize event of a widget that is not shown, so the layout is called
      // directly instead of being left to resize().
      v.Layout(tile.width(), tile.height());
      for (const auto& c : lifetime::FormTemplate()) {
        QWidget* w = v.GetDlgItem(c.id);
        ASSERT_NE(w, nullptr) << c.id;
        const QRect g = w->geometry();
        // QRect::right() is left + width - 1, so the last pixel column inside the tile is width -
        // 1.
        EXPECT_LE(g.right(), tile.width() - 1) << c.id << (japanese ? " ja" : " en") << " at " << tile.width();
        // The width a caption needs depends on the kind of control. A label needs its text, a push
        // button its text plus 8 for the frame, and check and combo boxes use their size hint
        // because it includes the indicator or arrow. Other kinds keep 0 and pass.
        int need = 0;
        if (auto* l = qobject_cast<QLabel*>(w))
          need = l->fontMetrics().horizontalAdvance(l->text());
        else if (auto* b = qobject_cast<QCheckBox*>(w))
          need = b->sizeHint().width();
        else if (auto* p = qobject_cast<QPushButton*>(w))
          need = p->fontMetrics().horizontalAdvance(p->text()) + 8;
        else if (auto* box = qobject_cast<QComboBox*>(w))
          need = box->sizeHint().width();
        EXPECT_LE(need, g.width()) << c.id << (japanese ? " ja " : " en ")
                                   << w->property("text").toString().toStdString();
        // No control covers another; the two group boxes hold the graphs and the list.
        for (const auto& o : lifetime::FormTemplate()) {
          // Taking only the larger id as partner tests each pair once and keeps a control from
          // being compared with itself.
          if (o.id <= c.id || c.id == 1078 || c.id == 1082 || o.id == 1078 || o.id == 1082) continue;
          EXPECT_FALSE(g.intersects(v.GetDlgItem(o.id)->geometry()))
              << c.id << " and " << o.id << (japanese ? " ja" : " en") << " at " << tile.width();
        }
      }
    }
  }
  // Font and language belong to the whole process, so both are put back for the tests that follow.
  QApplication::setFont(appFont);
  res::SetLanguage(res::Language::kEnglish);
}

// Board facts a TDC decay without its own range name is shown with.
class TdcInfo : public ICountingBoardInfo {
 public:
  int GetStopValueIndexBase() const override { return 0; }
  // Index 1 answers 0 and other indexes answer 1. The case that takes its range from the board
  // uses index 1 and expects the counting-rate line, not the trigger-number line.
  int GetMeasureModeOf(int i) const override { return i == 1 ? 0 : 1; }
  void GetTimeRangeList(std::vector<std::string>& names) const override { names = {"a", "b"}; }
};

TEST(LifetimeConditionText, EachBoardsCompositionAndUnknownIndexes) {
  // LEDSelect indexes this list from 0, so the value 1 set below selects "LED 340".
  const std::vector<std::string> leds = {"LED 280", "LED 340"};
  CLifetimeProfData base;
  CMeasCondition& c = base.MeasCondition;
  c.MeasDate = "2026/12/15 10:00:00";
  c.StagePositionValid = 1;
  c.StagePositionX = 1.5;
  c.StagePositionY = -2;
  c.ExcitationMode = 0;
  c.LEDSelect = 1;
  c.EmissionWavelength = 450;
  c.TimeRangeIndex = 2;
  c.StopConditionIndex = 0;
  c.StopConditionValue = 1000;
  c.FrequencySelect = 3;
  c.MeasTime = 2500;
  c.IrisPosition = 5;
  // The rates are stored as fractions and printed as percentages with three decimals: 0.125
  // becomes 12.500 and 0.5 becomes 50.000. The measuring time 2500 is printed as 2.5 and the iris
  // position 5 as 005.
  c.SignalRate1 = 0.125;
  c.SignalRate2 = 0.5;
  c.TriggerNumber = 3;
  c.CycleCount = 7;
  const std::string head =
      "Acquisition Date = 2026/12/15 10:00:00\r\nStagePos = (1.500,-2.000), Excitation WL = LED 340 nm, "
      "Emission WL = 450 nm\r\n";
  CTDCSetupData setup;
  // The update mode is an index into m_DataUpdate. Mode 2 selects 250, and the multi-stop TDC case
  // must print that number in place of the 3 stored as the profile's own trigger number.
  setup.m_DataUpdateMode = 2;
  setup.m_DataUpdate[2] = 250;
  TdcInfo tdc;
  // Each case edits a copy of the base condition and names the whole expected text, so line order,
  // separators and line ends are checked as well as the values.
  struct Case {
    const char* name;
    std::function<void(CMeasCondition&)> edit;
    ConditionTextContext context;
    std::string want;
  };
  const Case cases[] = {
      {"card",
       [](CMeasCondition&) {},
       {},
       head + "TimeRange = 10 ns, StopCondition = Peak Count(1000), Frequency = 1 MHz\r\nMeas. Time = 2.5\r\n"
              "Iris = 005, Counting Rate = 12.500/50.000\r\n"},
      {"card, manual stop, external light",
       [](CMeasCondition& m) {
         // A manual stop has no count to reach, so the text drops the "(1000)" although the value
         // is still in the condition.
         m.StopConditionIndex = 2;
         // With external light, wavelength and frequency come from the External fields. The LED
         // list and the frequency index are passed over, and 2e6 is printed as 2.000 MHz.
         m.ExcitationMode = 2;
         m.ExternalExcitationWavelength = 405;
         m.ExternalFrequency = 2e6;
         // Without a valid stage position the whole "StagePos" part goes, its separator included,
         // and the line begins with the excitation.
         m.StagePositionValid = 0;
       },
       {},
       "Acquisition Date = 2026/12/15 10:00:00\r\nExcitation WL = 405 nm, Emission WL = 450 nm\r\nTimeRange = 10 "
       "ns, StopCondition = Manual, Frequency = 2.000 MHz\r\nMeas. Time = 2.5\r\nIris = 005, Counting Rate = "
       "12.500/50.000\r\n"},
      {"photon counting",
       [](CMeasCondition& m) {
         m.BoardType = BOARD_KIND_PARVEL;
         m.ChannelMode = 4;
         m.TimeRangeIndex = 1;
       },
       {},
       head + "TimeRange = 51.10us, StopCondition = Peak Count(1000), Frequency = 1 MHz\r\nMeas. Time = 2.5\r\n"
              "Iris = 005, Trigger Number = 3, Number of Cycle = 7\r\n"},
      {"photon counting, single shot",
       [](CMeasCondition& m) {
         m.BoardType = BOARD_KIND_PARVEL;
         m.ChannelMode = 4;
         m.TimeRangeIndex = 1;
         // The only change from the case before: a single shot is named as the stop condition and
         // the trigger number is left out of the last line, while the cycle count stays.
         m.StopConditionIndex = 4;
       },
       {},
       head + "TimeRange = 51.10us, StopCondition = Single Shot, Frequency = 1 MHz\r\nMeas. Time = 2.5\r\n"
              "Iris = 005, Number of Cycle = 7\r\n"},
      {"TDC multi-stop range of its own",
       [](CMeasCondition& m) {
         m.BoardType = BOARD_KIND_TDC;
         // A range name stored in the data goes before the index. The index is still 2 from the
         // base, which lies outside the two names that TdcInfo offers.
         m.TimeRangeName = "50 ns";
         m.TDCMode = 1;
         m.StopConditionIndex = 3;
       },
       {&tdc, &setup, false},
       head + "TimeRange = 50 ns, StopCondition = Manual, Frequency = 1 MHz\r\nMeas. Time = 2.5\r\n"
              "Iris = 005, Trigger Number = 250, Number of Cycle = 7\r\n"},
      {"TDC range from the board",
       [](CMeasCondition& m) {
         m.BoardType = BOARD_KIND_TDC;
         // No name is stored here, so index 1 is looked up in the board's list {"a", "b"} and
         // gives "b".
         m.TimeRangeIndex = 1;
         m.StopConditionIndex = 2;
       },
       {&tdc, &setup, false},
       head + "TimeRange = b, StopCondition = Manual, Frequency = 1 MHz\r\nMeas. Time = 2.5\r\n"
              "Iris = 005, Counting Rate = 12.500/50.000\r\n"},
      {"indexes outside their tables",
       [](CMeasCondition& m) {
         // Each index lies outside its table, one of them below 0. The text says "Unknown" in that
         // place and goes on with the rest. The stop value (1000) is still printed, and an empty
         // date leaves a blank.
         m.LEDSelect = 5;
         m.TimeRangeIndex = 40;
         m.StopConditionIndex = 7;
         m.FrequencySelect = -1;
         m.StagePositionValid = 0;
         m.MeasDate.clear();
       },
       {},
       "Acquisition Date =  \r\nExcitation WL = Unknown nm, Emission WL = 450 nm\r\nTimeRange = Unknown, "
       "StopCondition = Unknown(1000), Frequency = Unknown\r\nMeas. Time = 2.5\r\nIris = 005, Counting Rate = "
       "12.500/50.000\r\n"},
      {"old data", [](CMeasCondition& m) { m.Version = 0; }, {}, "Vesmar Old Type Data"},
      {"old data over the rate",
       [](CMeasCondition& m) { m.Version = 0; },
       {nullptr, nullptr, true},
       "Counting Rate Over\r\nVesmar Old Type Data"},
      // A name from the file is an argument, never a format.
      {"format text in a name",
       [](CMeasCondition& m) { m.MeasDate = "%s%n%d"; },
       {},
       "Acquisition Date = %s%n%d\r\n" + head.substr(head.find("StagePos")) +
           "TimeRange = 10 ns, StopCondition = Peak Count(1000), Frequency = 1 MHz\r\nMeas. Time = 2.5\r\n"
           "Iris = 005, Counting Rate = 12.500/50.000\r\n"},
  };
  for (const Case& k : cases) {
    // A fresh copy of the base for each case keeps one edit from leaking into the next.
    CLifetimeProfData p = base;
    k.edit(p.MeasCondition);
    std::string text;
    // The result is 1 in all cases, also for old data and for indexes that could not be looked up,
    // so it does not tell those apart; the text does.
    EXPECT_EQ(GetLifetimeConditionText(p, text, leds, k.context), 1);
    EXPECT_EQ(text, k.want) << k.name;
  }
}

// Fit library stand-in: accepts or refuses, runs two polls, ends with a status.
class ScriptedBackend : public analysis::FitBackend {
 public:
  // The script: whether Start accepts, the status it refuses with, the status Fetch ends with, and
  // the number of polls since the last accepted or refused start.
  int accept = 1, refusal = FIT_STATUS_BUSY, final = FIT_STATUS_DONE, polls = 0;
  // The return value says only whether the fit was taken. The reason for a refusal goes back in
  // the request's status, which is where the runner has to look for it.
  int Start(tagFITREQUEST* r) override {
    if (!accept) r->status = refusal;
    polls = 0;
    return accept;
  }
  // Returns 1 while the fit is running. The first call reports progress 0 and returns 1; the
  // second reports 1 and returns 0, which ends the polling loop.
  int Poll(int* p, std::string*) override {
    *p = polls;
    return ++polls < 2 ? 1 : 0;
  }
  // Delivers one component and returns 1 even when the scripted status is aborted or failed. A
  // caller that stored the result on the return value alone would keep a fit that did not end
  // well, and the outcome cases below would catch it.
  int Fetch(tagFITREQUEST* r) override {
    r->status = final;
    r->components = 1;
    r->amplitude[0] = 1;
    r->tau[0] = 30;
    r->scale = 1;
    // Copies the data as the fitted curve over the half-open range from startCh up to, but not
    // including, endCh. Channels outside it are left untouched.
    for (int i = r->startCh; i < r->endCh; ++i) r->fit[i] = r->data[i];
    return 1;
  }
  int Stop() override { return 1; }
};

// Holds what the view works with and lets a test change it while the view is alive. The callbacks
// read the members at the time of the call, so setting measuring or dialog takes effect without
// building a new view.
class LifetimeViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Message boxes are answered with OK at once, so a test cannot hang on one. They are also
    // recorded, and the record is cleared so that a test sees just its own.
    plat::SetMessageBoxResponder([](const plat::MessageBoxRequest&) { return plat::IDOK; });
    plat::ClearAskedMessageBoxes();
  }
  // Adds decays named d0, d1 and so on and builds the view over them. The display arrays have to
  // be updated before the view takes its series, and the graphs have to be set up before series
  // can be put on them.
  void Make(int profiles, int points = 200) {
    for (int i = 0; i < profiles; ++i) dm.AddLifetimeProfile(Decay("d" + std::to_string(i), points));
    dm.UpdateLifetimeDisplayData();
    LifetimeViewContext ctx{&dm,
                            [this] { return measuring; },
                            [] { return false; },
                            &runner,
                            [](analysis::FitRunner& r) {
                              // Polls until the runner reports the end, in place of a progress
                              // dialog. The fit is therefore finished when Fit() returns, and its
                              // outcome can be checked on the next line.
                              while (!r.Poll({})) {
                              }
                              return plat::IDOK;
                            },
                            [this](plat::ui::Dialog& d) { return dialog ? dialog(d) : plat::IDCANCEL; }};
    ctx.stopChannel = [this] { return stopChannel; };
    ctx.setStopChannel = [this](int c) { stopChannel = c; };
    view = std::make_unique<CLifetimeMeasView>(ctx);
    view->resize(900, 700);
    view->InitGraphs();
    view->UpdateDecaySeries();
  }
  // The view's ranges into the selected decay, as a typed or dragged cursor stores them.
  void StoreRanges() {
    if (CLifetimeProfData* p = dm.GetLifetimeProfile(view->SelectedIndex())) p->CursorTime = view->m_dCursor;
  }
  CDataManager dm;
  ScriptedBackend backend;
  // The runner refers to the backend, so the backend is declared before it and outlives it.
  analysis::FitRunner runner{backend};
  bool measuring = false;
  // The measurement's cursor stop channel as the program holds it.
  int stopChannel = 0;
  // What the operator does in a set-up dialog the view opens.
  std::function<int(plat::ui::Dialog&)> dialog;
  // Declared last and so destroyed first: the view points to the data manager and the runner above
  // and must be gone before they are.
  std::unique_ptr<CLifetimeMeasView> view;
};

TEST_F(LifetimeViewTest, FirstDecayGetsDefaultRangesAndColoursWrapAfterFive) {
  // With 1000 channels the default ranges run from channel 300 to channel 700, which is 30.0 to
  // 70.0, the same for the emission pair (cursors 1 and 2) and the excitation pair (3 and 4).
  Make(6, 1000);
  EXPECT_DOUBLE_EQ(view->m_dCursor[0], 0.1 * 300);
  EXPECT_DOUBLE_EQ(view->m_dCursor[2], 0.1 * 300);
  EXPECT_DOUBLE_EQ(view->m_dCursor[1], 0.1 * 700);
  EXPECT_DOUBLE_EQ(view->m_dCursor[3], 0.1 * 700);
  EXPECT_EQ(view->m_arSeriesColor, (std::vector<int>{0, 1, 2, 3, 4, 0}));
  EXPECT_EQ(view->List().GetItemCount(), 6);
  EXPECT_EQ(view->List().GetItemText(5, 1), "d5");
}

TEST_F(LifetimeViewTest, TypedCursorValuesAreClampedAndFollowTailFit) {
  Make(1);
  auto* tail = static_cast<QCheckBox*>(view->GetDlgItem(CLifetimeMeasView::IDC_TAIL_FIT));
  auto* e1 = static_cast<CNumericEdit*>(view->GetDlgItem(CLifetimeMeasView::IDC_CURSOR1));
  auto* e3 = static_cast<CNumericEdit*>(view->GetDlgItem(CLifetimeMeasView::IDC_CURSOR3));
  struct Case {
    const char* typed;
    bool tail;
    double expect;
  };
  // The 200 channels end at 19.9, so 1e9 is brought down to 19.9 and -5 up to 0. Text that is no
  // number counts as 0. The last case has the tail fit on, and cursor 3 must then take the same
  // value and the same text.
  const Case cases[] = {{"1e9", false, 19.9}, {"-5", false, 0.0}, {"abc", false, 0.0}, {"3.5", true, 3.5}};
  for (const Case& c : cases) {
    // Cursor 3 gets a value of its own before each case; otherwise it might agree with cursor 1 by
    // chance and hide a missing or unwanted coupling.
    view->m_dCursor[2] = 7.0;
    e3->SetText("7");
    tail->setChecked(c.tail);
    e1->SetText(c.typed);
    view->CursorTyped(0);
    EXPECT_DOUBLE_EQ(view->m_dCursor[0], c.expect) << c.typed;
    EXPECT_DOUBLE_EQ(view->DecayGraph().GetCursorValue(0), c.expect) << c.typed;
    EXPECT_DOUBLE_EQ(view->m_dCursor[2], c.tail ? c.expect : 7.0) << c.typed;
    EXPECT_EQ(e3->GetText(), c.tail ? e1->GetText() : "7");
  }
}

TEST_F(LifetimeViewTest, DraggingCursorOneMovesCursorThreeOnlyWithTailFit) {
  Make(2);
  auto* tail = static_cast<QCheckBox*>(view->GetDlgItem(CLifetimeMeasView::IDC_TAIL_FIT));
  for (bool coupled : {false, true}) {
    tail->setChecked(coupled);
    // 9.0 differs from the dragged value, so it shows whether cursor 3 was moved with cursor 1 or
    // left alone.
    view->m_dCursor[2] = 9.0;
    view->CursorDragged(0, 4.0);
    EXPECT_DOUBLE_EQ(view->m_dCursor[0], 4.0);
    EXPECT_DOUBLE_EQ(view->m_dCursor[2], coupled ? 4.0 : 9.0);
    CGraphScaleData a, r;
    dm.GetLifetimeGraphScales(a, r);
    // The normalisation position in the graph scales has to follow cursor 1 whether or not the two
    // ranges are coupled.
    EXPECT_DOUBLE_EQ(a.NormalizeCursor1, 4.0);
    // The selected profile keeps its own range.
    EXPECT_DOUBLE_EQ(dm.GetLifetimeProfile(view->SelectedIndex())->CursorTime[0], 4.0);
  }
}

// The cursor stop channel follows a drag of cursor 1 only while measuring,
// as the channel of the last decay nearest to the cursor.
TEST_F(LifetimeViewTest, DraggingCursorOneWhileMeasuringMovesTheStopChannel) {
  Make(2, 4096);
  // The last decay is much shorter than the two before it. The stop channel is looked up in this
  // one, so its end, and not channel 4095, is the limit.
  dm.AddLifetimeProfile(Decay("short", 300));
  dm.UpdateLifetimeDisplayData();
  view->UpdateDecaySeries();
  struct Case {
    bool measuring;
    int cursor;
    double v;
    int want;
  };
  // Channels are 0.1 apart: 9.94 is nearest to 9.9, channel 99, and 9.96 to 10.0, channel 100. A
  // value far beyond the end gives the last of the 300 channels, 299.
  const Case cases[] = {
      {true, 0, 9.94, 99},  {true, 0, 9.96, 100},
      {true, 0, 0.0, 0},    {true, 0, 1e9, 299},  // the last decay's own end, not the longer ones'
      {false, 0, 9.96, -7}, {true, 1, 9.96, -7},
  };
  for (const Case& c : cases) {
    measuring = c.measuring;
    // -7 is no channel, so finding it afterwards proves that the callback was not called, which is
    // expected when idle and for cursor 2.
    stopChannel = -7;
    view->CursorDragged(c.cursor, c.v);
    EXPECT_EQ(stopChannel, c.want) << c.measuring << " " << c.cursor << " " << c.v;
  }
}

// A photon-counting measurement that starts puts cursor 1 on the stop
// channel when the last decay has it; otherwise cursor 1 stays.
TEST_F(LifetimeViewTest, StartWithThePhotonCountingBoardPlacesCursorOneOnTheStopChannel) {
  Make(1, 1000);
  struct Case {
    int board, channel;
    double want;
  };
  // Channel 250 is at 25.0, and 999 is the last channel of 1000, at 99.9. 1000 and -1 are just
  // outside and leave the cursor at 30, as do the boards of the other two kinds even with a
  // channel that exists.
  const Case cases[] = {{BOARD_KIND_PARVEL, 250, 25.0}, {BOARD_KIND_PARVEL, 999, 99.9}, {BOARD_KIND_PARVEL, 1000, 30.0},
                        {BOARD_KIND_PARVEL, -1, 30.0},  {BOARD_KIND_TCC900, 250, 30.0}, {BOARD_KIND_TDC, 250, 30.0}};
  for (const Case& c : cases) {
    // Brings cursor 1 back to 30 through the edit, so that the move made by the case before is
    // undone in the edit, the graph and the profile together.
    static_cast<CNumericEdit*>(view->GetDlgItem(CLifetimeMeasView::IDC_CURSOR1))->SetText("30");
    view->CursorTyped(0);
    dm.Settings.UseBoard = c.board;
    stopChannel = c.channel;
    plat::LRESULT r = 1;
    // Dispatch answers true when the map has a handler for the message, so this line also checks
    // that the view listens to the start of a measurement.
    EXPECT_TRUE(view->Map().Dispatch(WM_MEAS_STARTED, 0, 0, &r));
    EXPECT_DOUBLE_EQ(view->m_dCursor[0], c.want) << c.board << " " << c.channel;
    EXPECT_NEAR(view->DecayGraph().GetCursorValue(0), c.want, 1e-9) << c.board << " " << c.channel;
    CGraphScaleData a, s;
    dm.GetLifetimeGraphScales(a, s);
    if (c.want != 30.0) {
      EXPECT_DOUBLE_EQ(a.NormalizeCursor1, c.want);
    }
    EXPECT_EQ(stopChannel, c.channel) << "starting reads the channel only";
  }
}

TEST_F(LifetimeViewTest, DeleteRules) {
  Make(2);
  view->List().SelectRow(0);
  view->DeleteSelectedProfile();
  EXPECT_EQ(dm.GetLifetimeProfileCount(), 1);
  EXPECT_EQ(view->List().GetItemCount(), 1);
  EXPECT_EQ(view->SelectedIndex(), 0) << "row 0 of the rest is selected";
  EXPECT_EQ(dm.GetLifetimeProfile(0)->Name, "d1");
  // The decay that is left keeps its colour index 1. Colours are not dealt out again after a
  // deletion, so a curve does not change colour when another one goes.
  EXPECT_EQ(view->m_arSeriesColor, (std::vector<int>{1}));
  view->DeleteSelectedProfile();
  EXPECT_EQ(dm.GetLifetimeProfileCount(), 0);
  EXPECT_TRUE(view->m_arDecaySeriesId.empty());
  EXPECT_TRUE(plat::AskedMessageBoxes().empty()) << "the only row goes without a question";
}

TEST_F(LifetimeViewTest, DeleteAllByMessageRestartsTheColoursAndTheNames) {
  Make(3);
  // The names come from a counter, not from the profiles that exist: two calls give "0" and "1"
  // although nothing is added in between.
  for (const char* name : {"0", "1"}) EXPECT_EQ(dm.MakeUniqueLifetimeName(), name);
  plat::SendMessage(view->GetSafeHwnd(), WM_DELETE_ALL_DATA, 0, 0);
  EXPECT_EQ(dm.GetLifetimeProfileCount(), 0);
  // The colour counter starts again as well, which is why the decay added below gets colour 0 and
  // not 3.
  EXPECT_EQ(view->m_nNextSeriesColor, 0);
  EXPECT_EQ(dm.MakeUniqueLifetimeName(), "0") << "the next measured decay is named from 0 again";
  dm.AddLifetimeProfile(Decay("new", 100));
  dm.UpdateLifetimeDisplayData();
  view->UpdateDecaySeries();
  EXPECT_EQ(view->m_arSeriesColor, (std::vector<int>{0}));
}

TEST_F(LifetimeViewTest, ProgressDuringAMeasurementTakesEveryNewProfile) {
  Make(1);
  measuring = true;
  // Two profiles appear between two progress messages.
  dm.AddLifetimeProfile(Decay("m0", 100));
  dm.AddLifetimeProfile(Decay("m1", 100));
  dm.UpdateLifetimeDisplayData();
  plat::SendMessage(view->GetSafeHwnd(), WM_MEAS_PROGRESS, 0, 0);
  EXPECT_EQ(view->m_arDecaySeriesId.size(), 3u);
  EXPECT_EQ(view->List().GetItemCount(), 3);
  EXPECT_EQ(view->List().GetItemText(1, 1), "m0");
  // The series are the view's own copies, not the profile's arrays.
  const int id = view->m_arDecaySeriesId[2];
  // The addresses are compared, not the values: a series that pointed into the profile would
  // change or dangle when the profile's arrays are rebuilt or deleted.
  EXPECT_NE(view->DecayGraph().GetDataX(id), &dm.GetLifetimeProfile(2)->TimeDisplay);
}

TEST_F(LifetimeViewTest, FitResultIsStoredOnlyWhenTheFitEndedDone) {
  Make(1);
  view->List().SelectRow(0);
  auto* order = static_cast<QComboBox*>(view->GetDlgItem(CLifetimeMeasView::IDC_ORDER));
  order->setCurrentIndex(0);
  struct Case {
    int accept, refusal, final;
    analysis::FitOutcome outcome;
    bool box;
  };
  // The case that stores comes last on purpose. A stored fit leaves the component count at 1, and
  // the cases before it expect 0. The parameter error is asked for after a refusal alone; an
  // aborted or failed fit ends without a box.
  const Case cases[] = {
      {0, FIT_STATUS_BUSY, FIT_STATUS_DONE, analysis::FitOutcome::Refused, true},
      {0, FIT_STATUS_INVALID, FIT_STATUS_DONE, analysis::FitOutcome::Refused, true},
      {1, 0, FIT_STATUS_ABORTED, analysis::FitOutcome::NotStored, false},
      {1, 0, FIT_STATUS_FAILED, analysis::FitOutcome::NotStored, false},
      {1, 0, FIT_STATUS_DONE, analysis::FitOutcome::Stored, false},
  };
  for (const Case& c : cases) {
    backend.accept = c.accept;
    backend.refusal = c.refusal;
    backend.final = c.final;
    plat::ClearAskedMessageBoxes();
    // Sets valid ranges again for each case, so that the backend's script is the only thing that
    // differs between them.
    view->m_dCursor = {2.0, 15.0, 1.0, 4.0};
    EXPECT_EQ(view->Fit(0, 0), c.outcome);
    const CLifetimeProfData* p = dm.GetLifetimeProfile(0);
    EXPECT_EQ(p->ComponentCount, c.outcome == analysis::FitOutcome::Stored ? 1 : 0);
    const auto asked = plat::AskedMessageBoxes();
    EXPECT_EQ(!asked.empty() && asked.back().text == "Parameter Error!!", c.box);
  }
  // The stored fit shows its lifetime in the row.
  dm.LifetimeColSelect = AllColumns();
  view->UpdateResultRows(true);
  EXPECT_NE(view->List().GetItemText(0, 7), "");
  // Pictures of the window for review when asked for.
  if (const char* dir = std::getenv("LUMIVEX_SHOT_DIR")) {
    view->ShowFitCurves(0);
    view->show();
    QApplication::processEvents();
    view->grab().save(QString(dir) + "/i29e-lifetime-view-en.png");
    // Both languages with a real fit by the fit library; Japanese also at
    // the form's smallest size, where labels must not be cut.
    analysis::MorvexBackend morvex;
    analysis::FitRunner real(morvex);
    for (const bool japanese : {false, true}) {
      res::SetLanguage(japanese ? res::Language::kJapanese : res::Language::kEnglish);
      dm.Language = japanese ? "JP" : "EN";
      LifetimeViewContext ctx{&dm,
                              [] { return false; },
                              [] { return false; },
                              &real,
                              [](analysis::FitRunner& r) {
                                while (!r.Poll({})) {
                                }
                                return plat::IDOK;
                              },
                              {}};
      CLifetimeMeasView v(ctx);
      v.resize(900, 700);
      v.InitGraphs();
      v.UpdateDecaySeries();
      v.List().SelectRow(0);
      // Ranges typed as an operator would: they are stored in the decay.
      const double typed[4] = {1.9, 15.0, 1.0, 4.0};
      for (int k = 0; k < 4; ++k) {
        // Adding k to the first id relies on the four cursor edits having consecutive ids, in the
        // order of m_dCursor.
        static_cast<CNumericEdit*>(v.GetDlgItem(CLifetimeMeasView::IDC_CURSOR1 + k))->SetText(std::to_string(typed[k]));
        v.CursorTyped(k);
      }
      static_cast<QComboBox*>(v.GetDlgItem(CLifetimeMeasView::IDC_ORDER))->setCurrentIndex(0);
      EXPECT_EQ(v.Fit(0, 0), analysis::FitOutcome::Stored);
      v.ShowFitCurves(0);
      v.show();
      QApplication::processEvents();
      v.grab().save(QString(dir) + (japanese ? "/i29e-lifetime-fit-ja.png" : "/i29e-lifetime-fit-en.png"));
      // The size the main frame's tiling gives the window.
      v.resize(556, 760);
      v.ShowProfileInfo(0);
      QApplication::processEvents();
      v.grab().save(QString(dir) + (japanese ? "/i29e-lifetime-tile-ja.png" : "/i29e-lifetime-tile-en.png"));
    }
    // The language was changed for the whole process and in the data manager; both go back to
    // English for later tests.
    res::SetLanguage(res::Language::kEnglish);
    dm.Language = "EN";
  }
}

// A decay longer than the fit library takes is refused before any fit, in
// the refusal's own words.
TEST_F(LifetimeViewTest, TooManyChannelsAreRefusedWithTheParameterError) {
  Make(1, 8193);
  view->List().SelectRow(0);
  // The ranges themselves are valid and are stored in the decay, so the number of channels is what
  // is left to cause the refusal.
  view->m_dCursor = {2.0, 15.0, 1.0, 4.0};
  StoreRanges();
  EXPECT_EQ(view->Fit(0, 0), analysis::FitOutcome::PrepareFailed);
  // Exactly one box, and no components below: preparation failed and was reported once, and
  // nothing from the backend reached the profile.
  ASSERT_EQ(plat::AskedMessageBoxes().size(), 1u);
  EXPECT_EQ(plat::AskedMessageBoxes()[0].text, "Parameter Error!!(More than 4096ch)");
  EXPECT_EQ(dm.GetLifetimeProfile(0)->ComponentCount, 0);
}

// The time-window markers take the decay graph and a measurement takes the
// data: "Tail Fit", "Fitting" and "BGsub Setup" are off meanwhile, the
// background dialog closes with its button, and its handler opens nothing.
TEST_F(LifetimeViewTest, MarkersAndMeasuringTakeTheFitAndBackgroundCommands) {
  Make(2);
  view->List().SelectRow(0);
  auto on = [&](int id) { return view->GetDlgItem(id)->isEnabled(); };
  struct Case {
    // force stands for a request to treat the view as idle. It overrides a running measurement but
    // not the markers: {false, true, true} enables the controls, {true, true, true} does not.
    bool markers, measuring, force, enabled;
  } cases[] = {{false, false, false, true},
               {true, false, false, false},
               {false, true, false, false},
               {false, true, true, true},  // the end of a series asks for the idle state
               {true, true, true, false}};
  for (const Case& c : cases) {
    // The flag is set before the markers are switched, because the refresh that this triggers asks
    // for the measuring state.
    measuring = c.measuring;
    // Showing or hiding the markers refreshes the controls by itself.
    view->Tools().ShowTimeWindowMarkers(c.markers ? 1 : 0);
    if (c.force) view->UpdateControlStates(true);
    for (int id : {CLifetimeMeasView::IDC_TAIL_FIT, CLifetimeMeasView::IDC_FITTING, CLifetimeMeasView::IDC_BGSUB_SETUP})
      EXPECT_EQ(on(id), c.enabled) << id << " markers " << c.markers << " measuring " << c.measuring;
  }
  // The view must be idle and without markers here. click() on a disabled button does nothing, and
  // the dialog would not open.
  measuring = false;
  view->Tools().ShowTimeWindowMarkers(0);
  LifetimeBackground& bg = view->Tools().Background();
  static_cast<QPushButton*>(view->GetDlgItem(CLifetimeMeasView::IDC_BGSUB_SETUP))->click();
  ASSERT_TRUE(bg.IsOpen());
  // Set before the message for the same reason: the handler reads the state through the callback,
  // and the message itself does not carry it.
  measuring = true;
  plat::SendMessage(view->GetSafeHwnd(), WM_MEAS_STARTED, 0, 0);
  EXPECT_FALSE(bg.IsOpen()) << "a measurement closes the dialog with its button";
  // A click that was on its way before the button went off opens nothing.
  auto* setup = static_cast<QPushButton*>(view->GetDlgItem(CLifetimeMeasView::IDC_BGSUB_SETUP));
  // Emitting the signal goes past the enabled state, which click() would respect. The handler is
  // reached and has to check the state itself.
  emit setup->clicked();
  EXPECT_FALSE(bg.IsOpen());
  measuring = false;
  view->Tools().ShowTimeWindowMarkers(1);
  emit setup->clicked();
  EXPECT_FALSE(bg.IsOpen());
  view->Tools().ShowTimeWindowMarkers(0);
  // With both reasons gone the same signal opens the dialog, so the two refusals above came from
  // the state and not from a handler that was cut off.
  emit setup->clicked();
  EXPECT_TRUE(bg.IsOpen());
}

// "Fitting" with "Tail Fit": the cursors go to the range the fit used, the
// markers follow their boundaries, and the start values travel with their
// use-for-all flag: from the decay to the program's record when that is
// not for all data, and back into the decay from the record.
TEST_F(LifetimeViewTest, TailFitTakesTheFittedRangeAndTheStartValues) {
  struct Case {
    int holdAll;  // the program's record is for all data
    int flag;
    // The two sides start with different values, 3 and 7 in the decay against 4 and 2 in the
    // record, so the result shows which way they were copied. The flag ends at 1 on both sides in
    // both cases: from the decay in the first, already set in the record in the second.
    double tau, background;  // what the decay and the record hold afterwards
  } cases[] = {{0, 1, 3.0, 7.0}, {1, 1, 4.0, 2.0}};
  for (const Case& c : cases) {
    // The fit changes the profile, the cursors and the record, so each case starts with new data
    // and a new view.
    dm.DeleteAllProfiles();
    view.reset();
    Make(1);
    view->List().SelectRow(0);
    auto* tail = static_cast<QCheckBox*>(view->GetDlgItem(CLifetimeMeasView::IDC_TAIL_FIT));
    // click() emits the clicked signal and setChecked() does not, so the coupling is switched on
    // the way an operator does it.
    if (!tail->isChecked()) tail->click();
    ASSERT_TRUE(tail->isChecked());
    view->m_dCursor = {1.0, 15.0, 1.0, 15.0};
    StoreRanges();
    {
      CLifetimeProfData& p = *dm.GetLifetimeProfile(0);
      p.UseOwnStartValues = 1;
      p.StartTau = {3.0, 0, 0, 0, 0};
      p.FixTau = {1, 0, 0, 0, 0};
      p.StartBackground = 7.0;
      p.FixBackground = 1;
    }
    dm.HoldStartValues = c.holdAll;
    dm.StartTau = {4.0, 0, 0, 0, 0};
    dm.FixTau = {1, 0, 0, 0, 0};
    dm.StartBackground = 2.0;
    dm.FixBackground = 1;
    CTimeSpectrumCond& w = dm.TimeSpectrumCond;
    w.SpectruNum = 1;
    w.XUnit = 1.0;
    // One window from 3.0 to 6.0. The markers are placed on these values when they are shown, and
    // the second one is moved to 8.0 only in the data afterwards.
    w.Boundary[0] = 3.0;
    w.Boundary[1] = 6.0;
    view->Tools().ShowTimeWindowMarkers(1);
    // The window's boundary moved meanwhile; the frame still lets the fit run.
    w.Boundary[1] = 8.0;
    // Showing the markers has switched "Fitting" off, and a click on a disabled button would be
    // lost. This message with 1 makes the button usable again.
    plat::SendMessage(view->GetSafeHwnd(), WM_UPDATE_BUTTONS, 0, 1);
    static_cast<QPushButton*>(view->GetDlgItem(CLifetimeMeasView::IDC_FITTING))->click();
    const CLifetimeProfData& p = *dm.GetLifetimeProfile(0);
    ASSERT_EQ(p.ComponentCount, 1) << c.holdAll;
    // The tail starts at the peak (2.0), not at the typed 1.0.
    EXPECT_DOUBLE_EQ(view->m_dCursor[0], 2.0);
    EXPECT_DOUBLE_EQ(view->m_dCursor[2], 2.0);
    EXPECT_EQ(static_cast<CNumericEdit*>(view->GetDlgItem(CLifetimeMeasView::IDC_CURSOR1))->GetText(), "2");
    // The second marker reads 8.0, not the 6.0 it was shown with: the fitting command placed the
    // markers again from the current boundaries.
    EXPECT_DOUBLE_EQ(view->DecayGraph().GetCursorValue(LifetimeViewTools::kFirstMarker + 1), 8.0);
    EXPECT_EQ(dm.HoldStartValues, c.flag) << c.holdAll;
    EXPECT_EQ(p.UseOwnStartValues, c.flag) << c.holdAll;
    EXPECT_DOUBLE_EQ(p.StartTau[0], c.tau) << c.holdAll;
    EXPECT_DOUBLE_EQ(dm.StartTau[0], c.tau) << c.holdAll;
    EXPECT_DOUBLE_EQ(p.StartBackground, c.background) << c.holdAll;
    EXPECT_DOUBLE_EQ(dm.StartBackground, c.background) << c.holdAll;
    view->Tools().ShowTimeWindowMarkers(0);
  }
}

TEST_F(LifetimeViewTest, TauSetupForAllDataOrForTheSelectedProfile) {
  Make(3);
  {
    // The block ends the lock before the view is used, so the view's own work does not run while
    // the test still holds the lists.
    auto lock = dm.LockLists();
    CLifetimeProfData* p = dm.GetLifetimeProfile(2);
    p->ComponentCount = 1;
    // One component is declared, so only the 4 is a fitted lifetime. The 9s must reach the dialog
    // as 0 and not as start values.
    p->Tau = {4, 9, 9, 9, 9};
    p->Background = 6;
  }
  dm.Settings.XUnitMode = XUNIT_PS;
  view->List().SelectRow(2);
  double shownTau = -1, shownBG = -1;
  // Not for all: the dialog shows the selected profile's fit and ps values.
  dialog = [&](plat::ui::Dialog& d) {
    // A cast to a reference throws when the view opens another kind of dialog, so the wrong dialog
    // fails the test instead of passing unnoticed.
    auto& t = dynamic_cast<CTauSetupDlg&>(d);
    // The dialog holds nanoseconds and a factor for showing them. In ps the factor is 1000, so a
    // fitted 4 is shown as 4000, and the 3 entered below is stored as 3.
    shownTau = t.m_dTau[0] * t.m_dUnitFactor;
    shownBG = t.m_dBG;
    EXPECT_DOUBLE_EQ(t.m_dTau[1], 0.0) << "components beyond the fit start at 0";
    t.m_dTau[0] = 3;
    t.m_bTauFixed[0] = 1;
    t.m_bUseAll = 0;
    return plat::IDOK;
  };
  view->OnTauSetup();
  EXPECT_DOUBLE_EQ(shownTau, 4000);
  EXPECT_DOUBLE_EQ(shownBG, 6);
  EXPECT_DOUBLE_EQ(dm.GetLifetimeProfile(2)->StartTau[0], 3);
  EXPECT_DOUBLE_EQ(dm.GetLifetimeProfile(1)->StartTau[0], 0) << "only the selected profile";
  // Although the values are for the selected profile alone, the fixing choice is kept in the
  // program's record too, from where the next dialog can start.
  EXPECT_EQ(dm.FixTau[0], 1);
  // For all: every profile takes the values and the flag.
  dialog = [&](plat::ui::Dialog& d) {
    auto& t = dynamic_cast<CTauSetupDlg&>(d);
    t.m_bUseAll = 1;
    t.m_dTau[1] = 7;
    return plat::IDOK;
  };
  view->OnTauSetup();
  // Checks profiles 0 and 1 as well as the selected one: "for all" has to write both the values
  // and the flag into each of the three.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(dm.GetLifetimeProfile(i)->UseOwnStartValues, 1);
    EXPECT_DOUBLE_EQ(dm.GetLifetimeProfile(i)->StartTau[1], 7);
  }
  EXPECT_EQ(dm.HoldStartValues, 1);
  // Cancel changes nothing.
  dialog = [&](plat::ui::Dialog& d) {
    dynamic_cast<CTauSetupDlg&>(d).m_dTau[1] = 99;
    return plat::IDCANCEL;
  };
  view->OnTauSetup();
  EXPECT_DOUBLE_EQ(dm.StartTau[1], 7);
}

TEST_F(LifetimeViewTest, SetUpDialogsStoreOnOkOnly) {
  Make(2);
  dm.LifetimeColSelect = AllColumns();
  dialog = [&](plat::ui::Dialog& d) {
    auto& c = dynamic_cast<CLifetimeColSelectDlg&>(d);
    c.m_Select.FWHM = 0;
    // The column table is derived from the flags, so it is built again after the change.
    // OnColumnSelect then takes flags and table as a pair.
    c.m_Select.BuildColumnTable();
    return plat::IDOK;
  };
  view->OnColumnSelect();
  EXPECT_EQ(dm.LifetimeColSelect.FWHM, 0);
  EXPECT_EQ(view->List().GetItemText(0, 22), "") << "the FWHM column is emptied";

  dialog = [&](plat::ui::Dialog& d) {
    auto& g = dynamic_cast<CLifetimeGraphSetupDlg&>(d);
    // Flag1 = 0 asks for the fixed time range given in the next two lines instead of the automatic
    // one, and the graph must then end at 5.
    g.m_scaleProfile.Flag1 = 0;
    g.m_scaleProfile.FixedXMin = 1;
    g.m_scaleProfile.FixedXMax = 5;
    return plat::IDOK;
  };
  view->OnGraphSetup();
  CGraphScaleData a, r;
  dm.GetLifetimeGraphScales(a, r);
  EXPECT_EQ(a.Flag1, 0);
  // The dialog did not touch this value. The view has to keep it on cursor 1 when it takes the
  // scales over from the dialog.
  EXPECT_DOUBLE_EQ(a.NormalizeCursor1, view->m_dCursor[0]);
  EXPECT_DOUBLE_EQ(view->DecayGraph().m_Graph.m_dFixedXMax, 5);

  dialog = [&](plat::ui::Dialog& d) {
    auto& f = dynamic_cast<CFittingSetupDlg&>(d);
    // The dialog's copy is changed and then cancelled, so the stored set-up must still equal the
    // snapshot taken below.
    f.m_Setup.EMValueEnd = 42;
    return plat::IDCANCEL;
  };
  const CFittingSetupData before = dm.FittingSetup;
  view->OnFittingSetup();
  EXPECT_TRUE(dm.FittingSetup == before);

  view->SetOptimize(true);
  dm.GetLifetimeGraphScales(a, r);
  EXPECT_EQ(a.Optimize, 1);
}

TEST_F(LifetimeViewTest, FrameMessages) {
  Make(3);
  auto send = [&](uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
    // Starts at a value that no handler here is expected to return, so a handler that leaves its
    // result unset stands out.
    plat::LRESULT r = 12345;
    EXPECT_TRUE(view->Map().Dispatch(msg, w, l, &r));
    return r;
  };
  // Check-all header off: every row unchecked, every decay hidden.
  send(WM_LIST_COLUMN_CLICK, 0, 0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(view->List().GetCheck(i));
    EXPECT_EQ(dm.GetLifetimeProfile(i)->Checked, 0);
  }
  send(WM_SELECT_LIST_ITEM, 0, 1);
  EXPECT_EQ(view->SelectedIndex(), 1);
  send(WM_SELECT_LIST_ITEM, 0, 7);
  EXPECT_EQ(view->SelectedIndex(), 1) << "an index outside the list is ignored";
  send(WM_UPDATE_BUTTONS, 0, 0);
  // With 0 the delete command goes off while fitting stays on. With 1, as sent below, the state
  // comes from the measuring callback.
  EXPECT_FALSE(view->GetDlgItem(CLifetimeMeasView::IDC_DELETE)->isEnabled());
  EXPECT_TRUE(view->GetDlgItem(CLifetimeMeasView::IDC_FITTING)->isEnabled());
  measuring = true;
  send(WM_UPDATE_BUTTONS, 0, 1);
  EXPECT_FALSE(view->GetDlgItem(CLifetimeMeasView::IDC_DELETE_ALL)->isEnabled());
  EXPECT_FALSE(view->GetDlgItem(CLifetimeMeasView::IDC_FITTING)->isEnabled());
  measuring = false;
  send(WM_UPDATE_BUTTONS, 0, 1);
  EXPECT_TRUE(view->GetDlgItem(CLifetimeMeasView::IDC_DELETE_ALL)->isEnabled());

  // Nearest index to cursor 1: the first local minimum of the distance.
  view->m_dCursor[0] = 2.0;
  struct Case {
    std::vector<double> axis;
    plat::LRESULT want;
  };
  // The search stops as soon as the distance grows. In {2.5, 3, 2} the distances to 2.0 are 0.5
  // and 1, so it ends at index 0 although index 2 matches exactly. Of two equal values the first
  // wins, giving 2 in the last case, and an empty axis gives -1.
  const Case cases[] = {{{}, -1}, {{5.0}, 0}, {{0, 1, 1.9, 2.2, 3}, 2}, {{2.5, 3, 2}, 0}, {{1, 1.5, 2, 2}, 2}};
  for (const Case& c : cases)
    EXPECT_EQ(send(WM_NEAREST_INDEX_QUERY, reinterpret_cast<plat::WPARAM>(&c.axis), 0), c.want);
  // A null axis pointer is answered like an empty axis.
  EXPECT_EQ(send(WM_NEAREST_INDEX_QUERY, 0, 0), -1);
}

TEST_F(LifetimeViewTest, DeleteAllAsksAndShiftSpinStepsOneChannel) {
  Make(2);
  plat::SetMessageBoxResponder([](const plat::MessageBoxRequest&) { return plat::IDCANCEL; });
  static_cast<QPushButton*>(view->GetDlgItem(CLifetimeMeasView::IDC_DELETE_ALL))->click();
  ASSERT_EQ(plat::AskedMessageBoxes().size(), 1u);
  EXPECT_EQ(plat::AskedMessageBoxes()[0].text, res::LoadString(14000));
  EXPECT_EQ(dm.GetLifetimeProfileCount(), 2) << "Cancel deletes nothing";

  view->List().SelectRow(1);
  // The shift is counted in channels, while the field shows it in time with the opposite sign: +1
  // channel of 0.1 is shown as -0.1.
  view->StepExcitationShift(1);
  EXPECT_EQ(dm.GetLifetimeProfile(1)->IRFShift, 1);
  const double one = std::strtod(
      static_cast<QLineEdit*>(view->GetDlgItem(CLifetimeMeasView::IDC_SHIFT))->text().toStdString().c_str(), nullptr);
  EXPECT_NEAR(one, -0.1, 1e-12) << "one channel width earlier";
  view->StepExcitationShift(-3);
  EXPECT_EQ(dm.GetLifetimeProfile(1)->IRFShift, 0) << "only the sign of the step counts";
  // Compared as text, because a negated zero could otherwise show as "-0".
  EXPECT_EQ(static_cast<QLineEdit*>(view->GetDlgItem(CLifetimeMeasView::IDC_SHIFT))->text(), "0");

  plat::SetMessageBoxResponder([](const plat::MessageBoxRequest&) { return plat::IDOK; });
  static_cast<QPushButton*>(view->GetDlgItem(CLifetimeMeasView::IDC_DELETE_ALL))->click();
  EXPECT_EQ(dm.GetLifetimeProfileCount(), 0);
  EXPECT_EQ(view->List().GetItemCount(), 0);
}

}  // namespace

namespace {

TEST_F(LifetimeViewTest, SelectingARowShowsItsInformationAndItsRanges) {
  Make(3);
  // Each decay gets ranges of its own, starting at 1, 2 and 3, so the cursors tell which decay
  // they were taken from.
  for (int i = 0; i < 3; ++i) dm.GetLifetimeProfile(i)->CursorTime = {1.0 + i, 2.0 + i, 3.0 + i, 4.0 + i};
  dm.GetLifetimeProfile(1)->IRFShift = 2;
  auto* fixEm = static_cast<QCheckBox*>(view->GetDlgItem(CLifetimeMeasView::IDC_FIX_EMISSION));
  auto* tail = static_cast<QCheckBox*>(view->GetDlgItem(CLifetimeMeasView::IDC_TAIL_FIT));
  auto* info = static_cast<QPlainTextEdit*>(view->GetDlgItem(CLifetimeMeasView::IDC_DATA_INFO));
  auto* shift = static_cast<QLineEdit*>(view->GetDlgItem(CLifetimeMeasView::IDC_SHIFT));
  auto select = [&](int row) { plat::SendMessage(view->GetSafeHwnd(), WM_SELECT_LIST_ITEM, 0, row); };
  select(0);
  EXPECT_EQ(view->m_dCursor, (std::array<double, 4>{1, 2, 3, 4})) << "the cursors go to the decay's own ranges";
  EXPECT_DOUBLE_EQ(view->DecayGraph().GetCursorValue(2), 3.0);
  EXPECT_NE(info->toPlainText().toStdString().find("Emission WL = 450 nm"), std::string::npos);
  EXPECT_EQ(shift->text(), "0");
  // A fixed emission range is kept and handed to the newly selected decay.
  fixEm->setChecked(true);
  select(1);
  // Decay 1 held {2, 3, 4, 5}. The fixed emission range 1 to 2 stays from decay 0 and the
  // excitation range 4 to 5 comes from decay 1, which gives {1, 2, 4, 5}. The next line checks
  // that this mix is written back into the decay.
  EXPECT_EQ(view->m_dCursor, (std::array<double, 4>{1, 2, 4, 5}));
  EXPECT_EQ(dm.GetLifetimeProfile(1)->CursorTime, (std::array<double, 4>{1, 2, 4, 5}));
  EXPECT_EQ(shift->text(), "-0.2") << "two channels of 0.1 ns earlier";
  // With Tail Fit the excitation range copies the emission range.
  fixEm->setChecked(false);
  tail->setChecked(true);
  select(2);
  // Decay 2 held {3, 4, 5, 6}. Its emission range is taken now that it is no longer fixed, and it
  // replaces the 5 and 6 of the excitation range.
  EXPECT_EQ(view->m_dCursor, (std::array<double, 4>{3, 4, 3, 4}));
  EXPECT_EQ(static_cast<CNumericEdit*>(view->GetDlgItem(CLifetimeMeasView::IDC_CURSOR4))->GetText(), "4");
}

}  // namespace

namespace {

TEST(LifetimeZoom, BandToRanges) {
  const RECT plot{100, 10, 500, 210};
  // The plot is 400 wide and 200 high, showing x 0 to 40 and y 0 to 4. Pixels 200 and 300 become x
  // 10 and 20. Pixel y counts downwards, so 60 becomes 3 and 110 becomes 2; on the log axis these
  // are 1000 and 100 counts.
  const lifetime::ZoomRanges shown{0, 40, 0, 4};
  struct Case {
    QPoint a, b;
    bool linear;
    std::optional<lifetime::ZoomRanges> want;
  };
  // The second case swaps the corners and must give the same ranges, so the direction of the drag
  // does not matter. A band without width or without height gives no zoom at all.
  const Case cases[] = {
      // Log axis: the y values are decades and come back as counts.
      {{200, 60}, {300, 110}, false, lifetime::ZoomRanges{10, 20, 100, 1000}},
      {{300, 110}, {200, 60}, false, lifetime::ZoomRanges{10, 20, 100, 1000}},
      {{200, 60}, {300, 110}, true, lifetime::ZoomRanges{10, 20, 2, 3}},
      {{200, 60}, {200, 110}, false, std::nullopt},
      {{200, 60}, {300, 60}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto z = lifetime::ZoomToBand(plot, c.a, c.b, shown, c.linear);
    ASSERT_EQ(z.has_value(), c.want.has_value());
    if (!z) continue;
    EXPECT_DOUBLE_EQ(z->xMin, c.want->xMin);
    EXPECT_DOUBLE_EQ(z->xMax, c.want->xMax);
    EXPECT_NEAR(z->yMin, c.want->yMin, 1e-9);
    EXPECT_NEAR(z->yMax, c.want->yMax, 1e-9);
  }
  // Spans below 1e-7 do not zoom.
  EXPECT_FALSE(lifetime::ZoomToBand(plot, {100, 10}, {101, 210}, {0, 1e-6, 0, 4}, true));
}

TEST_F(LifetimeViewTest, ZoomByRubberBandAndBackByDoubleClick) {
  Make(1);
  CStcGraph& g = view->DecayGraph();
  // The graph has not been painted, so the plot rectangle is set by hand. The band from pixel 200
  // to 300 then covers the second quarter of the 400 pixels, which the expected range below is
  // worked from.
  g.m_Graph.m_PlotRect = {100, 10, 500, 210};
  auto scale = [&] {
    CGraphScaleData a, r;
    dm.GetLifetimeGraphScales(a, r);
    return a;
  };
  // The axis limits are read before the zoom, because afterwards they are the zoomed ones.
  const double x0 = g.m_Graph.GetAxisMin(0), x1 = g.m_Graph.GetAxisMax(0);
  g.m_ptSelStart = {200, 60};
  g.m_ptSelEnd = {300, 110};
  // A cursor drag that ends over a band does not zoom.
  g.m_bSelecting = 1;
  g.m_bDragging = 1;
  plat::SendMessage(view->GetSafeHwnd(), wm::LBUTTONUP, 0, 0);
  EXPECT_EQ(scale().Flag1, 1);
  g.m_bDragging = 0;
  plat::SendMessage(view->GetSafeHwnd(), wm::LBUTTONUP, 0, 0);
  const CGraphScaleData a = scale();
  EXPECT_EQ(a.Flag1, 0);
  EXPECT_EQ(a.Flag2, 0);
  EXPECT_EQ(a.Optimize, 0);
  EXPECT_NEAR(a.FixedXMin, x0 + (x1 - x0) / 4, 1e-9);
  EXPECT_NEAR(a.FixedXMax, x0 + (x1 - x0) / 2, 1e-9);
  EXPECT_EQ(g.m_Graph.m_bAutoX, 0);
  EXPECT_NEAR(g.m_Graph.m_dFixedXMin, a.FixedXMin, 1e-9) << "the graph shows the zoomed range";
  // The fit-range cursors are placed again on the new axis by their values.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(g.m_Graph.FindCursor(static_cast<int>(g.m_CursorIds[k]))->m_nPos, -1);
  // A double click outside the graph does nothing, inside it unzooms.
  const QPoint outside = g.mapToGlobal(QPoint(-5, -5)), inside = g.mapToGlobal(QPoint(5, 5));
  // The message carries screen coordinates, so the points were mapped to global ones and the view
  // has to map them back to decide whether the graph was hit.
  plat::SendMessage(view->GetSafeHwnd(), wm::LBUTTONDBLCLK, 0, MakePointLParam(outside.x(), outside.y()));
  EXPECT_EQ(scale().Flag1, 0);
  plat::SendMessage(view->GetSafeHwnd(), wm::LBUTTONDBLCLK, 0, MakePointLParam(inside.x(), inside.y()));
  EXPECT_EQ(scale().Flag1, 1);
  EXPECT_EQ(scale().Flag2, 1);
}

TEST_F(LifetimeViewTest, TimeUnitChangeRescalesWhatIsHeldInTheDisplayUnit) {
  Make(2);
  view->List().SelectRow(1);
  // Decay 0 is not selected. Its range must be rescaled too, or it would be off by 1000 when it is
  // selected later.
  dm.GetLifetimeProfile(0)->CursorTime = {1, 2, 3, 4};
  view->m_dCursor = {2.0, 15.0, 1.0, 4.0};
  dm.GetLifetimeProfile(1)->CursorTime = view->m_dCursor;
  CGraphScaleData a, r;
  dm.GetLifetimeGraphScales(a, r);
  a.FixedXMin = 1;
  a.FixedXMax = 10;
  r.FixedXMin = 2;
  r.FixedXMax = 8;
  dm.SetLifetimeGraphScales(a, r);
  // The channel under cursor 1 is remembered before the change. Cursor and time axis have to be
  // scaled together, or the cursor would land on another channel.
  const int channel = lifetime::NearestChannel(dm.GetLifetimeProfile(1)->TimeDisplay, view->m_dCursor[0]);
  struct Step {
    int unit;
    double factor;
  };
  // The factors are relative to the starting unit. The first step multiplies by 1000 and the
  // second has to lead back to the original values, so an error in either direction would show.
  for (const Step s : {Step{XUNIT_PS, 1000.0}, Step{XUNIT_NS, 1.0}}) {
    dm.Settings.XUnitMode = s.unit;
    // The setting is already changed when the message arrives. m_dUnitFactor still holds the old
    // factor then, which gives the view the ratio to apply, and it ends at the new one.
    plat::SendMessage(view->GetSafeHwnd(), WM_TIME_UNIT_CHANGED, 0, 0);
    EXPECT_NEAR(view->m_dCursor[0], 2.0 * s.factor, 1e-9);
    EXPECT_NEAR(view->m_dCursor[1], 15.0 * s.factor, 1e-9);
    EXPECT_NEAR(dm.GetLifetimeProfile(0)->CursorTime[3], 4.0 * s.factor, 1e-9) << "every profile's stored range";
    dm.GetLifetimeGraphScales(a, r);
    EXPECT_NEAR(a.FixedXMax, 10 * s.factor, 1e-9);
    EXPECT_NEAR(r.FixedXMin, 2 * s.factor, 1e-9);
    EXPECT_NEAR(a.NormalizeCursor1, view->m_dCursor[0], 1e-9);
    EXPECT_EQ(static_cast<CNumericEdit*>(view->GetDlgItem(CLifetimeMeasView::IDC_CURSOR2))->GetText(),
              s.factor == 1.0 ? "15" : "15000");
    EXPECT_EQ(static_cast<QLabel*>(view->GetDlgItem(1089))->text(), s.factor == 1.0 ? "ns" : "ps");
    EXPECT_EQ(lifetime::NearestChannel(dm.GetLifetimeProfile(1)->TimeDisplay, view->m_dCursor[0]), channel)
        << "the cursor stays on its channel";
    EXPECT_DOUBLE_EQ(view->m_dUnitFactor, s.factor);
  }
}

TEST_F(LifetimeViewTest, RenameRules) {
  Make(2);
  dm.GetLifetimeProfile(0)->Name = "abc";
  dm.GetLifetimeProfile(1)->Name = "def";
  std::string answer;
  bool ok = true;
  // The callbacks that are not named stay empty. The view is given just what renaming needs.
  LifetimeViewContext ctx{.data = &dm, .measuring = [] { return false; }, .runner = &runner};
  // Captures the test's variables by reference, so each case can choose the typed name and the
  // button without a new view. Returning false stands for Cancel.
  ctx.askName = [&](std::string& name) {
    name = answer;
    return ok;
  };
  view = std::make_unique<CLifetimeMeasView>(ctx);
  view->InitGraphs();
  view->UpdateDecaySeries();
  struct Case {
    std::string typed;
    bool ok;
    std::string name;
    bool refused;
  };
  // The cases build on each other: decay 0 is "abc", then "ABC", then "ghi". Both spellings of
  // decay 1's name are refused, so the comparison ignores letter case, and the name stays as it
  // was before.
  const Case cases[] = {
      {"ABC", true, "ABC", false},  // only the letter case changes: not another profile's name
      {"def", true, "ABC", true},  {"DEF", true, "ABC", true},
      {"ghi", true, "ghi", false}, {"xyz", false, "ghi", false},  // cancelled
  };
  for (const Case& c : cases) {
    view->List().SelectRow(0);
    answer = c.typed;
    ok = c.ok;
    plat::ClearAskedMessageBoxes();
    // Cleared for each case, so the flag afterwards tells whether this rename changed the data. A
    // refused or cancelled one must leave it at 0.
    dm.SetModified(0);
    plat::SendMessage(view->GetSafeHwnd(), WM_LIST_RCLICK, 0, 0);
    EXPECT_EQ(dm.GetLifetimeProfile(0)->Name, c.name) << c.typed;
    EXPECT_EQ(view->List().GetItemText(0, 1), c.name) << c.typed;
    const auto asked = plat::AskedMessageBoxes();
    EXPECT_EQ(!asked.empty() && asked.back().text == res::LoadString(11008), c.refused) << c.typed;
    EXPECT_EQ(dm.IsModified(), c.ok && !c.refused ? 1 : 0) << c.typed;
  }
}

TEST_F(LifetimeViewTest, ContextMenuAndSaveCommands) {
  std::vector<std::pair<int, std::string>> offered;
  int choose = 0;
  std::vector<plat::LPARAM> saves;
  plat::ui::MappedTarget frame;
  // Stands in for the main frame and records what the view sends. The second message parameter
  // tells the commands apart: 1 for Save and 0 for Save As.
  frame.Map().On(WM_SAVE_DATA, [&](plat::WPARAM, plat::LPARAM l) -> plat::LRESULT {
    saves.push_back(l);
    return 0;
  });
  bool printing = false;
  LifetimeViewContext ctx{.data = &dm, .measuring = [this] { return measuring; }, .runner = &runner};
  ctx.printing = [&] { return printing; };
  ctx.mainFrame = [&]() -> plat::HWND { return &frame; };
  ctx.popupMenu = [&](const std::vector<std::pair<int, std::string>>& items) {
    offered = items;
    return choose;
  };
  // Built over an empty data manager on purpose; the first menu call below checks that nothing is
  // offered without a decay.
  view = std::make_unique<CLifetimeMeasView>(ctx);
  view->InitGraphs();
  auto menu = [&] { plat::SendMessage(view->GetSafeHwnd(), WM_SHOW_CONTEXT_MENU, 0, 0); };
  menu();
  EXPECT_TRUE(offered.empty()) << "no menu without data";
  dm.AddLifetimeProfile(Decay("d0", 100));
  dm.UpdateLifetimeDisplayData();
  view->UpdateDecaySeries();
  measuring = true;
  menu();
  EXPECT_TRUE(offered.empty()) << "no menu while measuring";
  measuring = false;
  // The clipboard is shared, so it is emptied first. The name found in it afterwards can then come
  // only from the copy command.
  QGuiApplication::clipboard()->clear();
  choose = CLifetimeMeasView::ID_COPY_DATA;
  menu();
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_EQ(offered[0].first, CLifetimeMeasView::ID_COPY_DATA);
  EXPECT_EQ(offered[1].first, CLifetimeMeasView::ID_COPY_IMAGE);
  EXPECT_NE(QGuiApplication::clipboard()->text().toStdString().find("d0"), std::string::npos)
      << "the chosen command ran";

  struct Case {
    int command;
    bool measuring, printing;
    std::vector<plat::LPARAM> sent;
  };
  const Case cases[] = {
      {CLifetimeMeasView::ID_FILE_SAVE, false, false, {1}},
      {CLifetimeMeasView::ID_FILE_SAVE_AS, false, false, {0}},
      {CLifetimeMeasView::ID_FILE_SAVE, true, false, {}},
      {CLifetimeMeasView::ID_FILE_SAVE_AS, false, true, {}},
  };
  for (const Case& c : cases) {
    saves.clear();
    measuring = c.measuring;
    printing = c.printing;
    // The command is sent as a message, which does not ask whether it is enabled. The handler has
    // to refuse by itself while measuring or printing, and the next lines check both the refusal
    // and the enabled state.
    plat::SendMessage(view->GetSafeHwnd(), plat::ui::WM_COMMAND, plat::ui::MakeCommandWParam(c.command, 0), 0);
    EXPECT_EQ(saves, c.sent) << c.command;
    EXPECT_EQ(view->IsCommandEnabled(c.command), c.sent.size() == 1u);
  }
  // Printing leaves Open and Print usable; measuring does not.
  measuring = false;
  printing = true;
  EXPECT_TRUE(view->IsCommandEnabled(CLifetimeMeasView::ID_PRINT));
  measuring = true;
  EXPECT_FALSE(view->IsCommandEnabled(CLifetimeMeasView::ID_FILE_OPEN));
  measuring = false;
}

TEST_F(LifetimeViewTest, CursorsFollowTheirValuesAfterTheWindowResizes) {
  Make(1, 1000);
  view->resize(700, 600);
  // The view has to be visible here, because a hidden widget gets no resize event until it is
  // shown.
  view->show();
  QApplication::processEvents();
  view->m_dCursor = {30.0, 70.0, 20.0, 80.0};
  view->RefreshGraphs(-1);
  QApplication::processEvents();
  for (const QSize size : {QSize(1000, 700), QSize(560, 700)}) {
    view->resize(size);
    QApplication::processEvents();
    // repaint() paints at once instead of queueing, so the plot rectangle and the cursor positions
    // belong to the new size when they are read below.
    view->DecayGraph().repaint();
    const CGraph2D& g = view->DecayGraph().m_Graph;
    // The width of one pixel in axis units. A cursor sits on a pixel, so its value can be off by
    // about that much; the tolerance is one and a half pixels.
    const double pixel = (g.GetAxisMax(0) - g.GetAxisMin(0)) / g.m_PlotRect.Width();
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(view->DecayGraph().GetCursorValue(k), view->m_dCursor[k], 1.5 * pixel) << k << " at " << size.width();
  }
  view->hide();
}

TEST_F(LifetimeViewTest, ShiftedExcitationLeavesOutTheChannelsItHasNoDataFor) {
  Make(1);
  auto irfSeries = [&]() -> const CDoubleArray* {
    // The excitation curve is found by its blue pen. It is looked up again for each shift, as the
    // old pointer need not be good after the curves are redrawn.
    for (const auto& d : view->DecayGraph().m_Graph.m_DataList)
      if (d->m_PenColor == RGB(0, 0, 255)) return d->m_pX;
    return nullptr;
  };
  // A copy, because the display arrays of the profile are updated inside the loop while the full
  // axis is still needed for comparison.
  const std::vector<double> t = dm.GetLifetimeProfile(0)->TimeDisplay;
  // Of 200 channels, shift 3 leaves 197, from channel 0 to 196, as the end has no data. Shift -2
  // leaves 198, from channel 2 to 199, as the start has none. Shift 0 leaves the whole axis.
  for (const int shift : {3, -2, 0}) {
    dm.GetLifetimeProfile(0)->IRFShift = shift;
    // The shift takes effect in the display data first, and the curves are then drawn from those,
    // so the order of these two calls matters.
    dm.UpdateLifetimeDisplayData();
    view->ShowFitCurves(0);
    const CDoubleArray* x = irfSeries();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->size(), t.size() - static_cast<std::size_t>(std::abs(shift))) << shift;
    EXPECT_DOUBLE_EQ(x->front(), t[shift < 0 ? 2 : 0]) << shift;
    EXPECT_DOUBLE_EQ(x->back(), t[t.size() - 1 - (shift > 0 ? 3 : 0)]) << shift;
  }
}

}  // namespace

namespace {

// Closing the window while a cursor edit has the focus must not run the
// edit's handler on a view whose members are already gone.
TEST_F(LifetimeViewTest, ClosingWithAFocusedCursorEdit) {
  Make(2);
  view->show();
  view->activateWindow();
  view->GetDlgItem(CLifetimeMeasView::IDC_CURSOR1)->setFocus();
  QApplication::processEvents();
  // Without the focus, destroying the view would send no focus-out to the edit and the test would
  // pass without having tried anything. The window is activated above because focus needs an
  // active window.
  ASSERT_TRUE(view->GetDlgItem(CLifetimeMeasView::IDC_CURSOR1)->hasFocus());
  view.reset();
  // Runs what was queued during the destruction. A late event reaching a member that is gone would
  // show up here.
  QApplication::processEvents();
  SUCCEED();
}

}  // namespace

namespace {

// Normalised at cursor 1, a drag of cursor 1 renormalises every decay and
// the graph shows the new values; without normalisation nothing changes.
TEST_F(LifetimeViewTest, DragRenormalisesOnlyWhenTheNormalisationFollowsTheCursor) {
  Make(2);
  CGraphScaleData a, r;
  dm.GetLifetimeGraphScales(a, r);
  a.NormalizeOn = 1;
  a.NormalizeType = NORMALIZE_CURSOR1;
  // Normalisation scales a decay so that its count at cursor 1 becomes 10. On the log axis that is
  // 1, which makes both checks in the loop independent of where the cursor is.
  a.NormalizeMax = 10.0;
  dm.SetLifetimeGraphScales(a, r);
  // Two positions, because the second shows that the scaling is worked out anew for each drag and
  // not left at the first cursor position.
  for (const double at : {3.0, 8.0}) {
    view->CursorDragged(0, at);
    const CLifetimeProfData* p = dm.GetLifetimeProfile(0);
    const int ch = lifetime::NearestChannel(p->TimeDisplay, at);
    EXPECT_NEAR(p->CountsDisplay[static_cast<std::size_t>(ch)], 10.0, 1e-9) << at;
    const CDoubleArray* shown = view->DecayGraph().GetDataY(view->m_arDecaySeriesId[0]);
    EXPECT_NEAR((*shown)[static_cast<std::size_t>(ch)], 1.0, 1e-9) << "log10 of the new value on the graph";
  }
  a.NormalizeOn = 0;
  dm.SetLifetimeGraphScales(a, r);
  // Brings the display counts back to their plain values before the snapshot, so that the
  // comparison is not made with normalised ones.
  dm.UpdateLifetimeDisplayData();
  const std::vector<double> before = dm.GetLifetimeProfile(0)->CountsDisplay;
  view->CursorDragged(0, 5.0);
  EXPECT_EQ(dm.GetLifetimeProfile(0)->CountsDisplay, before);
}

}  // namespace
