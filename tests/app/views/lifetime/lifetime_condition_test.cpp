/*
 * Tests the lifetime measurement condition from its plain rules up to the dialog that edits and
 * starts it. The rule tests call the lifetimecond functions directly with small tables. The dialog
 * tests build a Rig and a FakeBoard, run the dialog modally through RunWith() or RunAnisotropy(),
 * change controls from a timer callback and press Start. A result of IDOK hands the edited
 * condition back; -5 means that the dialog refused to start. Message boxes are answered by a
 * responder shared by the whole process, so a test installs its own and removes it at the end.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "app/boards/CountingBoard.h"
#include "app/data/DataManager.h"
#include "app/instrument/Zantor.h"
#include "app/resources/StringTable.h"
#include "app/views/lifetime/LifetimeCondRules.h"
#include "app/views/lifetime/LifetimeMeasConditionDlg.h"
#include "platform/core/msgbox.h"
#include "platform/ui/dialog_builders.h"
#include "tests/support/temp_dir.h"
#include "tests/support/data_records.h"

namespace {

// Dialogs need an application object, and the offscreen platform lets them open without a display.
// An object that already exists is used as it is and not deleted here.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (QApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "lifetime_condition_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override { delete app_; }

 private:
  QApplication* app_ = nullptr;
};
::testing::Environment* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

using namespace lifetimecond;

// A board that answers lists and nothing else.
class FakeBoard : public CCountingBoard {
 public:
  // The kind goes to the base class, and GetStopConditionList() reads it back from m_BoardKind to
  // choose its list.
  explicit FakeBoard(BOARD_KIND kind) : CCountingBoard(kind) {}
  int Initialize() override { return 1; }
  int Terminate() override { return 1; }
  int StartMeasurement(int, int) override { return 1; }
  int StopMeasurement() override { return 1; }
  int IsMeasuring() override { return 0; }
  int ClearData() override { return 1; }
  int GetCountingRate(int*) override { return 1; }
  int ReadData(double*, int) override { return 1; }
  int64_t GetChannelCount() override { return 4096; }
  double GetTimeRange() override { return 100; }
  int GetReadInterval() override { return 100; }
  // Writes four ranges, so the time range list has the indexes 0 to 3.
  void GetTimeRangeList(std::vector<std::string>* n) override { *n = {"5 ns", "10 ns", "20 ns", "50 ns"}; }
  void GetChannelCountList(std::vector<std::string>* n) override { *n = {"4096"}; }
  // Names, units and flags are parallel lists and must keep equal lengths. Flag 0 marks a stop
  // that takes no value, such as "Manual" or "Single Shot". Tests rely on the order: index 0 is
  // the peak count and index 1 the time on both kinds of board.
  int GetStopConditionList(std::vector<std::string>* n, std::vector<std::string>* u, std::vector<int>* f) override {
    if (m_BoardKind == BOARD_KIND_PARVEL) {
      *n = {"Peak Count", "Time", "Number of Cycle", "Manual", "Single Shot", "Cursor1"};
      *u = {"count", "sec", "cycle", "", "", "count"};
      *f = {1, 1, 1, 0, 0, 1};
    } else {
      *n = {"Peak Count", "Time", "Manual"};
      *u = {"count", "sec", ""};
      *f = {1, 1, 0};
    }
    return 1;
  }
  int GetTimeRangeIndex() override { return 0; }
  int GetChannelIndex() override { return 4; }
  // Leaves the caller's structure as it was.
  void GetStopCondition(STOP_CONDITION*) override {}
  int SetTimeRangeIndex(int) override { return 1; }
  int SetStopCondition(const STOP_CONDITION*) override { return 1; }
  int SetChannelIndex(int) override { return 1; }
};

// Holds the data manager and the instrument that a dialog works on, filled just far enough for its
// lists and limits. A test makes a new one for each case, so that no setting or profile carries
// over.
struct Rig {
  CDataManager data;
  CZantor zantor;
  Rig() {
    zantor.m_ledNames = {"LED1", "LED2", "LED3"};
    zantor.m_filterNames = {"None", "F1", "F2"};
    // The dialog limits the emission wavelength to these ends: 1200 typed in a test comes back as
    // 900.
    zantor.m_dMinWL = 200;
    zantor.m_dMaxWL = 900;
    // Points into this object's own record array, so a copy of a Rig would still point at the
    // source.
    zantor.m_pCurrent = &zantor.m_records[0];
    // These are indexes into the rate table, where a higher index is a lower rate: 0 is 10 MHz and
    // 26 is 20 mHz. That is why Max holds the smaller number.
    data.EditBoardLEDTiming()->ExtLightMax = 0;
    data.EditBoardLEDTiming()->ExtLightMin = 26;
    data.EditBoardLEDTiming()->Name = "LED-timing";
    // Every time range gets the rate index equal to its own number.
    for (int i = 0; i < 14; ++i) data.EditSettings()->TimerangeFreq[static_cast<std::size_t>(i)] = i;
  }
};

TEST(LifetimeCondRules, StopConditionsOfferedPerBoardAndMode) {
  // The last number before the expected list is the length of the board's stop list, and the
  // expected values are indexes into that list. For BOARD_KIND_TDC with tdcConfig set, EMWL_MULTI
  // offers the peak count and the last entry, so 5 entries give 0 and 4, and 4 entries give 0 and
  // 3. The final row has the same config 2 but tdcConfig false, and gets its whole list of three.
  struct Case {
    int mode, kind, config;
    bool tdcConfig;
    int measureMode, count;
    std::vector<int> want;
  } cases[] = {
      {EMWL_SINGLE, BOARD_KIND_TCC900, 0, false, 0, 3, {0, 1, 2}},
      {EMWL_MULTI, BOARD_KIND_TCC900, 0, false, 0, 3, {0}},
      {EMWL_TIME_SPECTRUM, BOARD_KIND_TCC900, 0, false, 0, 3, {1}},
      {EMWL_MULTI, BOARD_KIND_PARVEL, 1, false, 0, 6, {0, 5}},
      {EMWL_TIME_SPECTRUM, BOARD_KIND_PARVEL, 1, false, 0, 6, {1, 2, 4}},
      {EMWL_MULTI, BOARD_KIND_TDC, 2, true, 1, 5, {0, 4}},
      {EMWL_MULTI, BOARD_KIND_TDC, 2, true, 0, 4, {0, 3}},
      {EMWL_TIME_SPECTRUM, BOARD_KIND_TDC, 2, true, 1, 5, {1, 2}},
      {EMWL_TIME_SPECTRUM, BOARD_KIND_TDC, 2, true, 2, 4, {1}},
      {EMWL_MULTI, BOARD_KIND_TCC900, 2, false, 0, 3, {0, 1, 2}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(OfferedStopConditions(c.mode, c.kind, c.config, c.tdcConfig, c.measureMode, c.count), c.want)
        << c.mode << " " << c.kind << " " << c.measureMode;
}

TEST(LifetimeCondRules, ValuesAreClampedNotRefused) {
  // NaN and infinities are no usable numbers, so the value held before takes their place, and the
  // limits are applied after that.
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct Case {
    int stop;
    double in;
    float keep;
    float want;
  } cases[] = {{1, 250000, 1, 100000}, {1, 0, 1, 1},   {0, 250000, 1, 250000},    {0, -5, 1, 1},  {1, 99999, 1, 99999},
               {0, nan, 7, 7},         {0, inf, 7, 7}, {1, 1e40, 300000, 100000}, {0, -inf, 0, 1}};
  // Two rows show the order. 1e40 is too large for a float, so the kept 300000 is used and then
  // cut to 100000; minus infinity falls back to the kept 0, which is then raised to 1.
  for (const auto& c : cases)
    EXPECT_EQ(ClampStopValue(c.stop, c.in, c.keep), c.want) << c.stop << " " << c.in << " " << c.keep;
  CLifetimeMeasCond cond;
  // The second argument is the base and the third the stop: 10 + 3 is slot 13. One stop further,
  // or a negative stop, gives null instead of a pointer outside the array.
  EXPECT_EQ(StopValueAt(cond, 10, 3), &cond.StopConditionValue[13]);
  EXPECT_EQ(StopValueAt(cond, 10, 4), nullptr);
  EXPECT_EQ(StopValueAt(cond, 0, -1), nullptr);
  EXPECT_EQ(FrequencyText(12500), "12.500 kHz");
  EXPECT_EQ(FrequencyText(2500000), "2.500 MHz");
  EXPECT_DOUBLE_EQ(RateHz(0), 1e7);
  EXPECT_DOUBLE_EQ(RateHz(9), 10000);
  // The rate of 0.02 Hz has no exact binary form, so a small tolerance is allowed.
  EXPECT_NEAR(RateHz(26), 0.02, 1e-12);
  EXPECT_STREQ(RateName(26), "20 mHz");
}

TEST(LifetimeCondRules, RateOfTimeRangeByIndexAndZeroFrequency) {
  CDataManagerSettings s;
  // Each entry has its own value, so a wrong index shows in the result.
  for (int i = 0; i < 14; ++i) s.TimerangeFreq[static_cast<std::size_t>(i)] = 100 + i;
  CTimingSettingData t;
  // The list starts at range 3: the rate of range 3 is the table's entry 3, not entry 0.
  EXPECT_EQ(RateOfTimeRange(s, t, BOARD_KIND_TCC900, 0, 4, 3), 103);
  EXPECT_EQ(RateOfTimeRange(s, t, BOARD_KIND_TCC900, 0, 4, 14), std::nullopt);
  s.ParvelTimerangeFreq[1][2] = 7;
  // Index 2 is answered when the argument before it is 5 and refused when that argument is 2.
  EXPECT_EQ(RateOfTimeRange(s, t, BOARD_KIND_PARVEL, 1, 5, 2), 7);
  EXPECT_EQ(RateOfTimeRange(s, t, BOARD_KIND_PARVEL, 1, 2, 2), std::nullopt);
  // A frequency of zero gives no value, which avoids a division by zero. With 1e5 the result is
  // 1000 / 1e5 = 0.01.
  EXPECT_EQ(MaxCountRate(1000, 0.0), std::nullopt);
  EXPECT_DOUBLE_EQ(*MaxCountRate(1000, 1e5), 0.01);
  // Direction: the card reverses at 10 and 5 MHz.
  DirectionInput d;
  d.rateIndex = 1;
  EXPECT_TRUE(IsReverse(d));
  d.rateIndex = 9;
  EXPECT_FALSE(IsReverse(d));
  // Filter of an LED without its own, and of one outside the 8-entry table.
  EXPECT_EQ(FilterOfLight(t, false, 6), 7);
  EXPECT_EQ(FilterOfLight(t, false, 40), 41);
  t.FilterLED[2] = 1;
  EXPECT_EQ(FilterOfLight(t, false, 2), 1);
}

TEST(LifetimeCondRules, LmcFilesByPathAndCraftedIndexesTakeTheFirstEntry) {
  testsupport::TempDir dir;
  CLifetimeMeasCond cond;
  cond.TimeRangeIndex = 2;
  cond.StopConditionIndex = 1;
  cond.StopConditionValue[1] = 30;
  cond.FrequencySelect = 9;
  const std::string path = dir.File("a.lmc");
  ASSERT_TRUE(SaveConditionFile(path, false, cond, BOARD_KIND_TCC900));
  const std::string text = testsupport::ReadBytes(path);
  EXPECT_NE(text.find("[LifetimeMeasCond]"), std::string::npos);
  // The limits carry the lengths of the lists now in use; indexes read from a file are checked
  // against them.
  Limits l;
  l.stopConditionCount = 3;
  l.timeRangeCount = 4;
  l.ledCount = 3;
  l.filterCount = 3;
  CLifetimeMeasCond edited;
  std::string msg;
  ASSERT_TRUE(OpenConditionFile(path, false, edited, l, &msg)) << msg;
  EXPECT_EQ(edited.TimeRangeIndex, 2);
  EXPECT_EQ(edited.StopConditionValue[1], 30);
  EXPECT_EQ(edited.FileName, path);
  // A crafted file: indexes far outside every list.
  std::string crafted = text;
  // Replaces the value of one key in the saved text. Searching for the line break and the equals
  // sign as well keeps a key from matching the tail of a longer one, and the line break itself
  // stays in place.
  auto put = [&](const std::string& key, const std::string& v) {
    const auto at = crafted.find("\n" + key + "=");
    ASSERT_NE(at, std::string::npos) << key;
    const auto end = crafted.find('\n', at + 1);
    crafted.replace(at + 1, end - at - 1, key + "=" + v);
  };
  put("StopConditionIndex", "40");
  put("TimeRangeIndex", "-7");
  put("LEDSelect", "99");
  put("FrequencySelect", "300");
  put("FilterSelect", "-2");
  const std::string bad = dir.File("bad.lmc");
  // The temporary stream closes at the end of this statement, so the file is fully written before
  // it is opened below.
  std::ofstream(bad) << crafted;
  // Each takes the first entry of its list, not the nearest one.
  l.firstTimeRange = 1;
  // The first entries are not 0 here, which tells them from a plain reset: range -7 becomes 1 and
  // rate 300 becomes 2, although 20 would be nearer.
  l.firstRate = 2;
  l.lastRate = 20;
  ASSERT_TRUE(OpenConditionFile(bad, false, edited, l, &msg));
  EXPECT_EQ(edited.StopConditionIndex, 0);
  EXPECT_EQ(edited.TimeRangeIndex, 1);
  EXPECT_EQ(edited.LEDSelect, 0);
  EXPECT_EQ(edited.FrequencySelect, 2);
  EXPECT_EQ(edited.FilterSelect, 0);
  // Another board's file is refused and changes nothing.
  CLifetimeMeasCond other = cond;
  other.BoardType = BOARD_KIND_PARVEL;
  const std::string parvel = dir.File("p.lmc");
  ASSERT_TRUE(SaveConditionFile(parvel, false, other, BOARD_KIND_PARVEL));
  // The copy is compared as a whole after the refused file, so a partly loaded condition would
  // fail as well.
  const CLifetimeMeasCond keep = edited;
  EXPECT_FALSE(OpenConditionFile(parvel, false, edited, l, &msg));
  EXPECT_TRUE(edited == keep);
  // The name shown keeps just the last folder and the file name.
  EXPECT_EQ(ShownFileName("C:\\data\\a.lmc"), "data\\a.lmc");
}

// Runs the dialog, lets act change it, then presses Start; returns the result.
int RunWith(Rig& rig, FakeBoard& board, CLifetimeMeasCond& cond,
            const std::function<void(CLifetimeMeasConditionDlg&)>& act, LifetimeCondHooks hooks = {}) {
  // Set over whatever the caller passed, so the tests need not supply this hook themselves.
  hooks.setClockFrequency = [](int) { return 0; };
  CLifetimeMeasConditionDlg dlg(&rig.zantor, &board, nullptr, &rig.data, hooks);
  dlg.m_Cond = cond;
  // DoModal() blocks, so the work is queued first. The zero timer fires inside the dialog's own
  // event loop, when the dialog is already open.
  QTimer::singleShot(0, &dlg, [&] {
    act(dlg);
    dlg.SendCommand(plat::IDOK);
    // A refused start leaves the dialog open and DoModal() would never return. Ending it with -5
    // gets out and lets the test tell a refusal from IDOK.
    if (dlg.isVisible()) dlg.EndDialog(-5);
  });
  const int r = dlg.DoModal();
  // After a refusal the caller's condition stays as it was.
  if (r == plat::IDOK) cond = dlg.m_Cond;
  return r;
}

TEST(LifetimeConditionDlg, StartedMeasurementGetsTheConditionShown) {
  // Questions are answered with No at once, since nobody is there to close a message box.
  plat::SetMessageBoxResponder([](const plat::MessageBoxRequest&) { return plat::IDNO; });
  for (BOARD_KIND kind : {BOARD_KIND_TCC900, BOARD_KIND_PARVEL}) {
    SCOPED_TRACE(kind);
    Rig rig;
    rig.data.EditSettings()->BoardConfig = kind == BOARD_KIND_PARVEL ? 1 : 0;
    FakeBoard board(kind);
    CLifetimeMeasCond cond;
    cond.BoardType = kind;
    cond.MonochromatorWavelength = 450;
    const int r = RunWith(rig, board, cond, [](CLifetimeMeasConditionDlg& d) {
      // The stop changes before the value is typed, so 250000 is measured against the limit for a
      // time and ends as 100000 in slot 1.
      d.Control<QComboBox>(CLifetimeMeasConditionDlg::IDC_STOP)->setCurrentIndex(1);
      d.SendCommand(CLifetimeMeasConditionDlg::IDC_STOP, plat::ui::CBN_SELCHANGE);
      plat::ui::SetText(d, CLifetimeMeasConditionDlg::IDC_STOP_VALUE, "250000");
      plat::ui::SetText(d, CLifetimeMeasConditionDlg::IDC_RATE, "0");
      plat::ui::SetText(d, CLifetimeMeasConditionDlg::IDC_EMISSION, "1200");
    });
    ASSERT_EQ(r, plat::IDOK);
    EXPECT_EQ(cond.StopConditionIndex, 1);
    // Pictures of the dialog in both languages are saved when this variable names a folder. This
    // part checks nothing.
    if (const char* dir = std::getenv("LUMIVEX_SHOT_DIR")) {
      for (auto lang : {res::Language::kEnglish, res::Language::kJapanese}) {
        res::SetLanguage(lang);
        CLifetimeMeasConditionDlg shot(&rig.zantor, &board, nullptr, &rig.data, {});
        shot.m_Cond = cond;
        QTimer::singleShot(0, &shot, [&] {
          shot.grab().save(QString(dir) + "/i21-condition-" + (kind ? "parvel" : "card") + "-" +
                           (lang == res::Language::kEnglish ? "en" : "ja") + ".png");
          shot.EndDialog(plat::IDCANCEL);
        });
        shot.DoModal();
      }
      // The language is set for the whole process, so it goes back to English for what follows.
      res::SetLanguage(res::Language::kEnglish);
    }
    EXPECT_EQ(cond.StopConditionValue[1], 100000);
    EXPECT_DOUBLE_EQ(cond.CountingRate, 0.001);
    EXPECT_DOUBLE_EQ(cond.MonochromatorWavelength, 900);
    EXPECT_EQ(cond.BoardType, kind);
  }
  plat::SetMessageBoxResponder(nullptr);
}

// The edits hold what no condition value may be (a value shown from
// elsewhere, a line of digits too long for a number): Start keeps what the
// condition held instead.
TEST(LifetimeConditionDlg, TextsThatAreNoValueKeepTheCondition) {
  plat::SetMessageBoxResponder([](const plat::MessageBoxRequest&) { return plat::IDNO; });
  Rig rig;
  FakeBoard board(BOARD_KIND_TCC900);
  CLifetimeMeasCond cond;
  cond.MonochromatorWavelength = 450;
  cond.StopConditionValue[0] = 300;
  cond.CountingRate = 0.02;
  // Four hundred nines go beyond the largest double, about 1.8e308, so the text cannot become a
  // finite number.
  const std::string digits(400, '9');
  const int r = RunWith(rig, board, cond, [&](CLifetimeMeasConditionDlg& d) {
    plat::ui::SetText(d, CLifetimeMeasConditionDlg::IDC_EMISSION, "nan");
    plat::ui::SetText(d, CLifetimeMeasConditionDlg::IDC_STOP_VALUE, digits);
    plat::ui::SetText(d, CLifetimeMeasConditionDlg::IDC_RATE, digits);
  });
  ASSERT_EQ(r, plat::IDOK);
  // Stop 0 is still chosen, so the long text was meant for slot 0, and that slot keeps its 300.
  EXPECT_EQ(cond.StopConditionIndex, 0);
  EXPECT_DOUBLE_EQ(cond.MonochromatorWavelength, 450);
  EXPECT_EQ(cond.StopConditionValue[0], 300);
  EXPECT_DOUBLE_EQ(cond.CountingRate, 0.02);
  plat::SetMessageBoxResponder(nullptr);
}

TEST(LifetimeConditionDlg, StartChecksKeepTheDialogOpen) {
  std::vector<std::string> asked;
  // Records the text of each box, so that the test can tell which check stopped the start.
  plat::SetMessageBoxResponder([&](const plat::MessageBoxRequest& r) {
    asked.push_back(r.text);
    return plat::IDOK;
  });
  struct Case {
    std::string name;
    std::function<void(CLifetimeMeasCond&)> set;
    // Number of the expected text in the string table.
    uint32_t message;
  } cases[] = {
      {"multi point without teaching file", [](CLifetimeMeasCond& c) { c.Multi = 1; }, 11018},
      {"multi point with time stop",
       [](CLifetimeMeasCond& c) {
         c.Multi = 1;
         c.TeachingFile = "t.tdf";
         c.StopConditionIndex = 1;
       },
       11019},
      {"multi step 0",
       [](CLifetimeMeasCond& c) {
         c.MultiEMWL = EMWL_MULTI;
         c.EMWLStep[1] = 0;
       },
       11025},
      {"manual list empty",
       [](CLifetimeMeasCond& c) {
         c.MultiEMWL = EMWL_TIME_SPECTRUM;
         c.EMWLManual[2] = 1;
       },
       11020},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    FakeBoard board(BOARD_KIND_TCC900);
    CLifetimeMeasCond cond;
    c.set(cond);
    // Emptied for each case, otherwise the front entry would still be the message of the case
    // before.
    asked.clear();
    // The Single-mode default stop (the data manager's) must not replace a set one.
    rig.data.EditSettings()->DefaultConditionMultiEMWLAuto[0] = cond.StopConditionIndex;
    const int r = RunWith(rig, board, cond, [](CLifetimeMeasConditionDlg&) {});
    // The value -5 shows that the dialog was still open after Start was pressed.
    EXPECT_EQ(r, -5);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), res::LoadString(c.message));
  }
  // The responder refers to the local list asked, so it has to be removed before that list goes
  // out of scope.
  plat::SetMessageBoxResponder(nullptr);
}

TEST(LifetimeConditionDlg, SeriesStartAsksToSaveAndRequestsClearing) {
  // Yes to the question about saving leads to the saveData hook.
  plat::SetMessageBoxResponder([](const plat::MessageBoxRequest&) { return plat::IDYES; });
  Rig rig;
  auto p = std::make_unique<CLifetimeProfData>();
  // There has to be a profile in the data manager, since the question is about data that a new
  // series would clear.
  p->SetSize(4);
  rig.data.AddLifetimeProfile(std::move(p));
  FakeBoard board(BOARD_KIND_TCC900);
  CLifetimeMeasCond cond;
  cond.MultiEMWL = EMWL_MULTI;
  // The hook's answer 1 stands for a cancelled save and 0 for a finished one.
  int saves = 0, saveAnswer = 1;
  LifetimeCondHooks hooks;
  hooks.saveData = [&] {
    ++saves;
    return saveAnswer;
  };
  EXPECT_EQ(RunWith(
                rig, board, cond, [](CLifetimeMeasConditionDlg&) {}, hooks),
            -5);  // save cancelled
  // A cancelled save must leave no trace: neither the request to clear nor the last emission mode
  // may change.
  EXPECT_EQ(rig.data.GetClearBeforeMeasure(), 0);
  EXPECT_EQ(rig.data.GetLastEmissionMode(), EMWL_SINGLE);
  saveAnswer = 0;
  EXPECT_EQ(RunWith(
                rig, board, cond, [](CLifetimeMeasConditionDlg&) {}, hooks),
            plat::IDOK);
  EXPECT_EQ(saves, 2);
  EXPECT_EQ(rig.data.GetClearBeforeMeasure(), 1);
  EXPECT_EQ(rig.data.GetLastEmissionMode(), EMWL_MULTI);
  // Back to a single wavelength after the series: asked again.
  rig.data.SetClearBeforeMeasure(0);
  // The last mode is now EMWL_MULTI, so a start with a single wavelength still asks and saves a
  // third time.
  cond.MultiEMWL = EMWL_SINGLE;
  EXPECT_EQ(RunWith(
                rig, board, cond, [](CLifetimeMeasConditionDlg&) {}, hooks),
            plat::IDOK);
  EXPECT_EQ(saves, 3);
  EXPECT_EQ(rig.data.GetClearBeforeMeasure(), 1);
  EXPECT_EQ(rig.data.GetLastEmissionMode(), EMWL_SINGLE);
  plat::SetMessageBoxResponder(nullptr);
}

// Runs the dialog in the anisotropy kind; act runs while it is open.
int RunAnisotropy(Rig& rig, FakeBoard& board, CLifetimeMeasCond& cond,
                  const std::function<void(CLifetimeMeasConditionDlg&)>& act) {
  // Works like RunWith() with the same -5 for a refusal, but takes no hooks from the caller.
  LifetimeCondHooks hooks;
  hooks.setClockFrequency = [](int) { return 0; };
  CLifetimeMeasConditionDlg dlg(&rig.zantor, &board, nullptr, &rig.data, hooks);
  // Set before DoModal(), because the kind decides which controls are shown.
  dlg.m_bAnisotropy = 1;
  dlg.m_Cond = cond;
  QTimer::singleShot(0, &dlg, [&] {
    act(dlg);
    dlg.SendCommand(plat::IDOK);
    if (dlg.isVisible()) dlg.EndDialog(-5);
  });
  const int r = dlg.DoModal();
  if (r == plat::IDOK) cond = dlg.m_Cond;
  return r;
}

// The anisotropy kind shows the polarizers instead of Single and Multi; the
// pair chosen is the one started.
TEST(LifetimeConditionDlg, AnisotropyPolarizerPairIsStarted) {
  plat::SetMessageBoxResponder([](const plat::MessageBoxRequest&) { return plat::IDNO; });
  // The pair number is 2 for a horizontal excitation polarizer plus 1 for a horizontal emission
  // polarizer: H with V gives 2 + 0 = 2.
  struct Case {
    int exId, emId, pair;
  } cases[] = {
      {CLifetimeMeasConditionDlg::IDC_EX_POLARIZER_V, CLifetimeMeasConditionDlg::IDC_EM_POLARIZER_V, 0},
      {CLifetimeMeasConditionDlg::IDC_EX_POLARIZER_V, CLifetimeMeasConditionDlg::IDC_EM_POLARIZER_H, 1},
      {CLifetimeMeasConditionDlg::IDC_EX_POLARIZER_H, CLifetimeMeasConditionDlg::IDC_EM_POLARIZER_V, 2},
      {CLifetimeMeasConditionDlg::IDC_EX_POLARIZER_H, CLifetimeMeasConditionDlg::IDC_EM_POLARIZER_H, 3},
  };
  for (const Case& k : cases) {
    Rig rig;
    FakeBoard board(BOARD_KIND_TCC900);
    CLifetimeMeasCond cond;
    // Starts from the opposite pair, so both polarizers must really change. For pair 1 the
    // condition begins at 2, which is H with V, and has to become V with H.
    cond.SelectedAniProfType = 3 - k.pair;
    // Both begin as false, so the test also fails if the callback never runs.
    bool shown = false, hidden = false;
    const int r = RunAnisotropy(rig, board, cond, [&](CLifetimeMeasConditionDlg& d) {
      using D = CLifetimeMeasConditionDlg;
      // Visibility has to be read while the dialog is open; controls of a closed dialog do not
      // count as visible.
      shown = d.GetDlgItem(D::IDC_EX_POLARIZER_V)->isVisible() && d.GetDlgItem(D::IDC_COPY)->isVisible() &&
              d.GetDlgItem(D::IDC_TRES)->isVisible() && d.GetDlgItem(D::IDC_EMISSION)->isVisible();
      // The placements' emission wavelength is edited here as well.
      plat::ui::SetText(d, D::IDC_EMISSION, "455");
      hidden = !d.GetDlgItem(D::IDC_SINGLE)->isVisible() && !d.GetDlgItem(D::IDC_MULTI_START)->isVisible();
      QTest::mouseClick(d.Control<QRadioButton>(k.exId), Qt::LeftButton);
      // This second click must not release the excitation button just pressed, so the two
      // polarizers have to be separate groups.
      QTest::mouseClick(d.Control<QRadioButton>(k.emId), Qt::LeftButton);
    });
    ASSERT_EQ(r, plat::IDOK) << k.pair;
    EXPECT_TRUE(shown);
    EXPECT_TRUE(hidden);
    EXPECT_EQ(cond.SelectedAniProfType, k.pair);
    EXPECT_DOUBLE_EQ(cond.MonochromatorWavelength, 455.0);
  }
  plat::SetMessageBoxResponder(nullptr);
}

// "Copy Condition" takes a measured row's emission, excitation, rate and
// its measurement time as a "Time" stop; "---" goes back to the condition
// the dialog opened with. Without measured rows the list is disabled.
TEST(LifetimeConditionDlg, CopyConditionTakesAMeasuredRowAndDashesRestore) {
  plat::SetMessageBoxResponder([](const plat::MessageBoxRequest&) { return plat::IDNO; });
  Rig rig;
  CMeasCondition& vh = testsupport::AniRecord(rig.data).MeasCondition[CAniProfData::ROW_VH];
  // Marks the row as measured, which is what brings it into the list.
  testsupport::AniRecord(rig.data).RowValid[CAniProfData::ROW_VH] = 1;
  // Milliseconds: 30000 becomes a time stop of 30 seconds.
  vh.MeasTime = 30000;
  vh.EmissionWavelength = 520;
  vh.LEDSelect = 2;
  vh.FrequencySelect = 3;
  vh.ExternalFrequency = 1e6;
  FakeBoard board(BOARD_KIND_TCC900);
  CLifetimeMeasCond cond;
  cond.MonochromatorWavelength = 450;
  cond.FrequencySelect = 5;
  int items = 0;
  CLifetimeMeasCond restored;
  const int r = RunAnisotropy(rig, board, cond, [&](CLifetimeMeasConditionDlg& d) {
    auto* copy = d.Control<QComboBox>(CLifetimeMeasConditionDlg::IDC_COPY);
    // Two entries are expected: the dashes at index 0 and the one measured row at index 1.
    items = copy->count();
    copy->setCurrentIndex(0);
    d.SendCommand(CLifetimeMeasConditionDlg::IDC_COPY, plat::ui::CBN_SELCHANGE);
    // Taken before the row is chosen, so it shows the condition as the dialog opened with it,
    // still at 450.
    restored = d.m_Cond;
    // The row is chosen last, so its values are the ones that Start hands back.
    copy->setCurrentIndex(1);
    d.SendCommand(CLifetimeMeasConditionDlg::IDC_COPY, plat::ui::CBN_SELCHANGE);
  });
  ASSERT_EQ(r, plat::IDOK);
  EXPECT_EQ(items, 2);
  EXPECT_DOUBLE_EQ(restored.MonochromatorWavelength, 450);
  EXPECT_EQ(cond.StopConditionIndex, 1);
  EXPECT_FLOAT_EQ(cond.StopConditionValue[1], 30.0f);
  EXPECT_DOUBLE_EQ(cond.MonochromatorWavelength, 520);
  EXPECT_EQ(cond.LEDSelect, 2);
  EXPECT_EQ(cond.FrequencySelect, 3);

  Rig empty;
  CLifetimeMeasCond other;
  // Begins as true, so a false can come just from the dialog itself.
  bool enabled = true;
  RunAnisotropy(empty, board, other, [&](CLifetimeMeasConditionDlg& d) {
    enabled = d.GetDlgItem(CLifetimeMeasConditionDlg::IDC_COPY)->isEnabled();
  });
  EXPECT_FALSE(enabled);
  plat::SetMessageBoxResponder(nullptr);
}

// In both kinds and both languages every radio and label shows its whole
// text and no two visible controls lie on each other.
TEST(LifetimeConditionDlg, TextsFitAndControlsDoNotOverlap) {
  for (auto lang : {res::Language::kEnglish, res::Language::kJapanese}) {
    // Set before the dialog is built, so that its texts are loaded in this language.
    res::SetLanguage(lang);
    for (int kind : {0, 1}) {
      SCOPED_TRACE(std::string(lang == res::Language::kEnglish ? "en" : "ja") + (kind ? " anisotropy" : " lifetime"));
      Rig rig;
      FakeBoard board(BOARD_KIND_TCC900);
      CLifetimeMeasConditionDlg dlg(&rig.zantor, &board, nullptr, &rig.data, {});
      dlg.m_bAnisotropy = kind;
      // The measuring runs inside the modal loop, when the controls have their final geometry and
      // visibility.
      QTimer::singleShot(0, &dlg, [&] {
        std::vector<QWidget*> shown;
        int headings = 0;  // the kind's heading is one line, shown once
        for (QWidget* w : dlg.findChildren<QWidget*>()) {
          // Nested widgets are left out because geometry() is relative to the parent; rectangles
          // with different parents cannot be compared.
          if (!w->isVisible() || w->parentWidget() != &dlg) continue;
          shown.push_back(w);
          if (auto* l = qobject_cast<QLabel*>(w);
              l != nullptr && l->text().toStdString() == res::LoadString(kind ? 106 : 105))
            ++headings;
          if (auto* b = qobject_cast<QRadioButton*>(w)) {
            EXPECT_LE(b->sizeHint().width(), b->width()) << b->text().toStdString();
          }
          if (auto* b = qobject_cast<QPushButton*>(w)) {
            // A button needs some room around its text, so 8 pixels are added to the text width.
            EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()) + 8, b->width()) << b->text().toStdString();
          }
          // No control may reach past the right edge of the dialog.
          EXPECT_LE(w->geometry().right(), dlg.width()) << CLifetimeMeasConditionDlg::ControlId(w);
          if (auto* l = qobject_cast<QLabel*>(w)) {
            EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->width()) << l->text().toStdString();
          }
        }
        EXPECT_EQ(headings, 1);
        // The inner loop starts at i + 1, so each pair is compared once and no control with
        // itself.
        for (std::size_t i = 0; i < shown.size(); ++i)
          for (std::size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                << CLifetimeMeasConditionDlg::ControlId(shown[i]) << " and "
                << CLifetimeMeasConditionDlg::ControlId(shown[j]);
        if (const char* dir = std::getenv("LUMIVEX_SHOTS"))
          dlg.grab().save(QString(dir) + "/i29c-condition-" + (kind ? "anisotropy" : "lifetime") + "-" +
                          (lang == res::Language::kEnglish ? "en" : "ja") + ".png");
        // Without this the modal loop would go on and the test would hang.
        dlg.EndDialog(plat::IDCANCEL);
      });
      dlg.DoModal();
    }
  }
  // Later tests in this process expect English texts.
  res::SetLanguage(res::Language::kEnglish);
}

}  // namespace
