// The wizard's step and outcome dialogs: the exact code of every button,
// key and close box (0 may be OK, so Qt's Rejected must never come
// through), the checks of their inputs and what the confirmation shows.
#include "app/shell/EasyDialogs.h"

#include <cstdlib>

#include "app/shell/SMDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "app/resources/StringTable.h"
#include "platform/core/msgbox.h"
#include "platform/ui/dialogs.h"
#include "tests/app/shell/shell_test_support.h"
#include "tests/support/ui/dialog_test_support.h"

namespace {

using testsupport::kStayedOpen;
using testsupport::Press;

// QApplication keeps references to argc and argv, so both have to live as long as it does, hence
// the statics. Only one application object may exist in a process, so an existing one is reused
// and none is deleted between tests.
void EnsureApp() {
  static int argc = 1;
  static char name[] = "easy_dialogs_test";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr) new QApplication(argc, argv);
}

// Language and recorded message boxes are shared by the whole process. Each test therefore starts
// with English texts, which it compares literally, and with an empty box record.
class EasyDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    res::SetLanguage(res::Language::kEnglish);
    plat::ClearAskedMessageBoxes();
  }
};

// Entry i of the three lists describes one stop condition: "Time" goes with "s" and 1, "Manual"
// with no unit and 0.
program::EasyStopLists Lists() { return {{"Peak Count", "Time", "Manual"}, {"Counts", "s", ""}, {1, 1, 0}}; }

struct Row {
  const char* name;
  // A factory rather than a dialog, so each row runs a fresh one that no earlier press has closed.
  std::function<std::unique_ptr<plat::ui::Dialog>()> open;
  Press press;
  int result;
};

// The codes are not uniform. The step dialogs return 0 for OK, 1 for Cancel, Esc and the close
// box, and 2 for Back. The finish dialog has a code for each button but plat::IDCANCEL for Esc,
// and the order and teaching file dialogs return plat::IDOK and plat::IDCANCEL.
TEST_F(EasyDialogs, EachButtonKeyAndCloseBoxGivesItsCode) {
  auto excitation = [] {
    return std::make_unique<CSMSetExcitationWavelengthDlg>(std::vector<std::string>{"365", "402"}, false, 1, 402.0);
  };
  auto emission = [] { return std::make_unique<CSMSetEmissionWavelengthDlg>(300.0, 800.0, 0, EMWL_SINGLE); };
  // The third argument, 1 here, selects the anisotropy form, whose Auto Setting button the table
  // presses.
  auto emissionAni = [] { return std::make_unique<CSMSetEmissionWavelengthDlg>(300.0, 800.0, 1, EMWL_SINGLE); };
  auto range = [] { return std::make_unique<CSMSetTimerangeDlg>(std::vector<std::string>{"a", "b", "c"}, 0, -1, 1); };
  auto stop = [] {
    return std::make_unique<CSMSetStopConditionDlg>(Lists(), std::vector<int>{0, 1, 2}, 1, 5.0f, false);
  };
  auto confirm = [] { return std::make_unique<CSMConfirmConditionDlg>(ConfirmTexts{}, true, nullptr, nullptr); };
  // The inputs are chosen so that the Analyze and Multi buttons can be pressed; with an empty
  // input they might be hidden or disabled.
  auto finish = [] {
    CSMMeasureFinishDlg::Input in;
    in.analysis = 1;
    in.measMenu = 1;
    in.stageConnected = true;
    return std::make_unique<CSMMeasureFinishDlg>(in, nullptr);
  };
  auto order = [] { return std::make_unique<CSMSelectAnalyzeOrderDlg>(1); };
  // A path is set beforehand because OK is refused while it is empty.
  auto teaching = [] {
    auto d = std::make_unique<CSMSelectTeachingFileDlg>();
    d->SetTeachingFile("points.tdf");
    return d;
  };
  using F = CSMMeasureFinishDlg;
  const std::vector<Row> rows = {
      {"excitation OK", excitation, Press::Button(plat::IDOK), 0},
      {"excitation Enter", excitation, Press::Enter(), 0},
      {"excitation Cancel", excitation, Press::Button(plat::IDCANCEL), 1},
      {"excitation Esc", excitation, Press::Escape(), 1},
      {"excitation close", excitation, Press::Close(), 1},
      {"excitation Hint stays", excitation, Press::Button(CSMSetExcitationWavelengthDlg::kHint), kStayedOpen},
      {"emission OK", emission, Press::Button(plat::IDOK), 0},
      {"emission Cancel", emission, Press::Button(plat::IDCANCEL), 1},
      {"emission Esc", emission, Press::Escape(), 1},
      {"emission close", emission, Press::Close(), 1},
      {"emission Back", emission, Press::Button(CSMSetEmissionWavelengthDlg::kBack), 2},
      {"emission Auto Setting", emissionAni, Press::Button(CSMSetEmissionWavelengthDlg::kAutoSetting), 11},
      {"time range OK", range, Press::Button(plat::IDOK), 0},
      {"time range Esc", range, Press::Escape(), 1},
      {"time range Back", range, Press::Button(CSMSetTimerangeDlg::kBack), 2},
      {"stop OK", stop, Press::Button(plat::IDOK), 0},
      {"stop close", stop, Press::Close(), 1},
      {"stop Back", stop, Press::Button(CSMSetStopConditionDlg::kBack), 2},
      {"confirm OK", confirm, Press::Button(plat::IDOK), 0},
      {"confirm Esc", confirm, Press::Escape(), 1},
      {"confirm Back", confirm, Press::Button(CSMConfirmConditionDlg::kBack), 2},
      {"confirm Multi", confirm, Press::Button(CSMConfirmConditionDlg::kMulti), 14},
      {"finish Edit", finish, Press::Button(F::kEdit), 4},
      {"finish Next Sample", finish, Press::Button(F::kNextSample), 5},
      {"finish IRF", finish, Press::Button(F::kIrf), 6},
      {"finish Analyze", finish, Press::Button(F::kAnalyze), 7},
      {"finish Finish", finish, Press::Button(F::kFinish), 8},
      {"finish Multi", finish, Press::Button(F::kMulti), 14},
      {"finish Esc", finish, Press::Escape(), plat::IDCANCEL},
      {"order OK", order, Press::Button(plat::IDOK), plat::IDOK},
      {"order Esc", order, Press::Escape(), plat::IDCANCEL},
      {"teaching OK", teaching, Press::Button(plat::IDOK), plat::IDOK},
      {"teaching Esc", teaching, Press::Escape(), plat::IDCANCEL},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto dlg = r.open();
    std::vector<std::string> why;
    EXPECT_EQ(testsupport::RunDialog(*dlg, {}, r.press, &why), r.result);
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(why.empty()) << why.front();
  }
}

TEST_F(EasyDialogs, ExcitationTakesTheLedOrTheExternalWavelength) {
  // The dialog opens at LED 1 and entry 2 is picked, so the result has to come from the list and
  // not from the starting value.
  CSMSetExcitationWavelengthDlg led({"365", "402", "450"}, false, 1, 0.0);
  std::vector<std::string> why;
  EXPECT_EQ(testsupport::RunDialog(led, {{CSMSetExcitationWavelengthDlg::kCombo, 2}}, Press::Button(plat::IDOK), &why),
            0);
  EXPECT_EQ(led.Led(), 2);
  // With the second argument true the light source is external: the wavelength comes from the
  // edit, and the LED list is not shown. The typed 532.4 is rewritten as "532" and read back as
  // 532.0.
  CSMSetExcitationWavelengthDlg external({"365"}, true, 0, 500.0);
  EXPECT_EQ(testsupport::RunDialog(external, {{CSMSetExcitationWavelengthDlg::kEdit, std::string("532.4")}},
                                   Press::Button(plat::IDOK), &why),
            0);
  EXPECT_DOUBLE_EQ(external.Wavelength(), 532.0);  // shown as "%.0lf" when left
  EXPECT_FALSE(external.GetDlgItem(CSMSetExcitationWavelengthDlg::kCombo)->isVisible());
  EXPECT_TRUE(why.empty());
}

// Every case starts from limits 300 to 800, wavelength 450 and range 400 to 500 in steps of 10, so
// an expected value that differs from these was changed by the input.
TEST_F(EasyDialogs, EmissionClampsToTheLimitsAndChecksItsRange) {
  struct Case {
    const char* name;
    int mode;
    int manual;
    std::vector<int> list;
    std::vector<testsupport::ControlInput> inputs;
    // When this is kStayedOpen, the four values after it are placeholders and are not compared.
    int result;
    double wavelength;
    int start, end;
    std::vector<unsigned> boxes;
  };
  using D = CSMSetEmissionWavelengthDlg;
  // With step 10, a start of 500 meets the end, which moves to 510; an end of 400 meets the start,
  // which moves to 390. A start of 795 would need an end of 805, above the limit of 800, so it is
  // refused and 400 stays.
  const std::vector<Case> cases = {
      {"typed below the limit is clamped",
       EMWL_SINGLE,
       0,
       {},
       {{D::kWavelength, std::string("120")}},
       0,
       300,
       400,
       500,
       {}},
      {"typed above the limit is clamped",
       EMWL_SINGLE,
       0,
       {},
       {{D::kWavelength, std::string("950")}},
       0,
       800,
       400,
       500,
       {}},
      {"start at the end moves the end by a step",
       EMWL_MULTI,
       0,
       {},
       {{D::kStart, std::string("500")}, {D::kStep, std::string("10")}},
       0,
       450,
       500,
       510,
       {}},
      {"end at the start moves the start by a step",
       EMWL_MULTI,
       0,
       {},
       {{D::kEnd, std::string("400")}},
       0,
       450,
       390,
       400,
       {}},
      // Refused when its edit is left; OK then takes the previous start.
      {"a start with no room for a step keeps the previous one",
       EMWL_MULTI,
       0,
       {},
       {{D::kStart, std::string("795")}},
       0,
       450,
       400,
       500,
       {11020}},
      {"a zero step is refused", EMWL_MULTI, 0, {}, {{D::kStep, std::string("0")}}, kStayedOpen, 0, 0, 0, {11025}},
      {"an empty manual list is refused", EMWL_TIME_SPECTRUM, 1, {}, {}, kStayedOpen, 0, 0, 0, {11020}},
      {"a manual list is taken", EMWL_TIME_SPECTRUM, 1, {420, 440}, {}, 0, 450, 400, 500, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one box record, so it is emptied before each of them.
    plat::ClearAskedMessageBoxes();
    D dlg(300.0, 800.0, 0, c.mode);
    dlg.SetWavelength(450.0);
    dlg.SetRange(400, 500, 10);
    dlg.SetManualFlag(c.manual);
    dlg.SetManualList(c.list);
    std::vector<std::string> why;
    // The inputs are entered before OK is pressed, so the checks made on leaving an edit come
    // ahead of those made by OK.
    const int r = testsupport::RunDialog(dlg, c.inputs, Press::Button(plat::IDOK), &why);
    EXPECT_TRUE(why.empty()) << why.front();
    EXPECT_EQ(r, c.result);
    std::vector<unsigned> shown;
    // Boxes are recorded as text, so they are matched back to their string ids. Other messages are
    // passed over, and the order in which the boxes were asked is kept.
    for (const auto& b : plat::AskedMessageBoxes())
      for (unsigned id : {11020u, 11025u})
        if (b.text == res::LoadString(id)) shown.push_back(id);
    EXPECT_EQ(shown, c.boxes);
    if (c.result != 0) continue;
    EXPECT_DOUBLE_EQ(dlg.Wavelength(), c.wavelength);
    EXPECT_EQ(dlg.Start(), c.start);
    EXPECT_EQ(dlg.End(), c.end);
    // OK marks the values as accepted; Auto Setting, below, closes the dialog without doing so.
    EXPECT_EQ(dlg.Accepted(), 1);
  }
  // "Auto Setting..." takes the wavelength as typed, unclamped.
  D ani(300.0, 800.0, 1, EMWL_SINGLE);
  std::vector<std::string> why;
  EXPECT_EQ(testsupport::RunDialog(ani, {{D::kWavelength, std::string("950")}}, Press::Button(D::kAutoSetting), &why),
            11);
  EXPECT_EQ(ani.Accepted(), 0);
  // SetRange: a reversed range gets one step, or 10 without one.
  D r(300.0, 800.0, 0, EMWL_MULTI);
  r.SetRange(600, 500, 0);
  EXPECT_EQ(r.Start(), 600);
  EXPECT_EQ(r.End(), 610);
  // The end is derived from the start: 600 + 25 = 625.
  r.SetRange(600, 500, 25);
  EXPECT_EQ(r.End(), 625);
}

// The dialog takes and returns indexes into the full list of names, while its combo box counts
// from the first one offered. With first 1 and no cut, five names leave four entries, r1 to r4.
TEST_F(EasyDialogs, TimeRangeOffersFromTheFirstIndexAndReturnsIt) {
  const std::vector<std::string> names = {"r0", "r1", "r2", "r3", "r4"};
  struct Case {
    // cut is the index at which the list stops, not itself included, with -1 for no cut; pick is
    // the combo entry to choose, with -1 for leaving it alone.
    int first, cut, index, pick, shown, result;
  };
  // In the case with a cut, first 1 and cut 3 leave r1 and r2. Picking entry 1 then gives index 1
  // + 1 = 2.
  const std::vector<Case> cases = {
      {1, -1, 0, -1, 4, 1},                      // below the list: the first offered
      {1, -1, 9, -1, 4, 1},                      // at or past its end: the first offered too
      {1, -1, 3, -1, 4, 3}, {1, 3, 2, 1, 2, 2},  // the TDC board's list ends at its cut
      {0, -1, 2, 4, 5, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.first << " " << c.cut << " " << c.index);
    CSMSetTimerangeDlg dlg(names, c.first, c.cut, c.index);
    std::vector<testsupport::ControlInput> in;
    // Without an input the dialog's own starting choice is what OK returns.
    if (c.pick >= 0) in.push_back({CSMSetTimerangeDlg::kCombo, c.pick});
    std::vector<std::string> why;
    EXPECT_EQ(testsupport::RunDialog(dlg, in, Press::Button(plat::IDOK), &why), 0);
    EXPECT_EQ(dlg.Control<QComboBox>(CSMSetTimerangeDlg::kCombo)->count(), c.shown);
    EXPECT_EQ(dlg.Index(), c.result);
  }
}

// The index that comes back is one of the allowed conditions, and the value is bounded by the
// condition it belongs to: 200000 is cut to 100000 for a time but kept for a peak count.
TEST_F(EasyDialogs, StopConditionOffersTheAllowedAndKeepsItsValueInBounds) {
  struct Case {
    std::vector<int> allowed;
    int index;
    float value;
    std::string typed;
    int wantIndex;
    float wantValue;
  };
  // A condition that is not offered falls back to the first item, but its value of 300 is kept.
  // The lower bound of 1 holds for a value passed in as well as for one typed.
  const std::vector<Case> cases = {
      {{0}, 1, 300.0f, "", 0, 300.0f},               // a condition not offered: the first item
      {{0, 1, 2}, 0, 0.0f, "", 0, 1.0f},             // 0 becomes 1
      {{0, 1, 2}, 0, 5.0f, "-3", 0, 1.0f},           // so does a negative one
      {{0, 1, 2}, 1, 5.0f, "200000", 1, 100000.0f},  // a time is limited
      {{0, 1, 2}, 0, 5.0f, "200000", 0, 200000.0f},  // a peak count is not
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.index << " " << c.typed);
    CSMSetStopConditionDlg dlg(Lists(), c.allowed, c.index, c.value, false);
    std::vector<testsupport::ControlInput> in;
    // An empty text means that the edit is left as the dialog filled it.
    if (!c.typed.empty()) in.push_back({CSMSetStopConditionDlg::kValue, c.typed});
    std::vector<std::string> why;
    EXPECT_EQ(testsupport::RunDialog(dlg, in, Press::Button(plat::IDOK), &why), 0);
    EXPECT_TRUE(why.empty()) << why.front();
    EXPECT_EQ(dlg.Index(), c.wantIndex);
    EXPECT_FLOAT_EQ(dlg.Value(), c.wantValue);
    EXPECT_EQ(dlg.Control<QComboBox>(CSMSetStopConditionDlg::kCombo)->count(), static_cast<int>(c.allowed.size()));
  }
  // The last argument, true here, opens the dialog without its Back button.
  CSMSetStopConditionDlg direct(Lists(), {0, 1}, 0, 5.0f, true);
  std::vector<std::string> why;
  testsupport::RunDialog(direct, {}, Press::Escape(), &why);
  // isHidden is used because the dialog has closed by now: isVisible would be false for any of its
  // controls, while isHidden is true only for one that was hidden itself.
  EXPECT_TRUE(direct.GetDlgItem(CSMSetStopConditionDlg::kBack)->isHidden());
}

TEST_F(EasyDialogs, ConfirmationShowsTheConditionAsTheBoardNamesIt) {
  // The common condition that the cases alter. LED 1 picks "402" from the names, and stop index 0
  // reads value 0, which gives "Peak Count = 10000 Counts". Slot 3 holds 7 so that the cursor case
  // shows which slot it reads.
  CSMCondition c;
  c.LEDSelect = 1;
  c.ExternalExcitationWavelength = 532.0;
  c.MonochromatorWavelength = 480.0;
  c.TimeRangeIndex = 3;
  c.StopConditionIndex = 0;
  c.StopConditionValue[0] = 10000.0f;
  c.StopConditionValue[1] = 60.0f;
  c.StopConditionValue[3] = 7.0f;
  // The board kind is left at its default, which the expected texts show to be the card. The card
  // takes time range index 3 as "20 ns" without any boardRangeNames.
  ConfirmInput card;
  card.ledNames = {"365", "402"};
  struct Case {
    const char* name;
    std::function<void(CSMCondition&, ConfirmInput&)> change;
    ConfirmTexts want;
  };
  // A stop index means different things on different boards: index 2 is "Manual" on the card but
  // "Number of Cycle" on the TDC module in range mode 1. That text carries no value although slot
  // 2 holds 9. The wavelength ranges also have slots: EMWL_MULTI is read from slot 1 and
  // EMWL_TIME_SPECTRUM from slot 2.
  const std::vector<Case> cases = {
      {"card, LED, single",
       [](CSMCondition&, ConfirmInput&) {},
       {"", "402 nm", "480 nm", false, "20 ns", "Peak Count = 10000 Counts"}},
      {"external light, time",
       [](CSMCondition& x, ConfirmInput& i) {
         i.external = true;
         x.StopConditionIndex = 1;
       },
       {"", "532 nm", "480 nm", false, "20 ns", "Time = 60 s"}},
      {"card manual stop: the name alone",
       [](CSMCondition& x, ConfirmInput&) { x.StopConditionIndex = 2; },
       {"", "402 nm", "480 nm", false, "20 ns", "Manual"}},
      {"multi range",
       [](CSMCondition& x, ConfirmInput&) {
         x.MultiEMWL = EMWL_MULTI;
         x.EMWLStart[1] = 400;
         x.EMWLEnd[1] = 500;
         x.EMWLStep[1] = 20;
       },
       {"", "402 nm", "Start 400 nm End 500 nm, Step 20 nm", false, "20 ns", "Peak Count = 10000 Counts"}},
      {"manual list",
       [](CSMCondition& x, ConfirmInput&) {
         x.MultiEMWL = EMWL_TIME_SPECTRUM;
         x.EMWLManual[2] = 1;
         x.EMWLManualList[2] = {410, 430, 450};
       },
       {"", "402 nm", "410 nm, 430 nm, 450 nm", true, "20 ns", "Peak Count = 10000 Counts"}},
      {"Parvel single shot",
       [](CSMCondition& x, ConfirmInput& i) {
         i.boardKind = BOARD_KIND_PARVEL;
         i.boardConfig = 1;
         i.boardRangeNames = {"p0", "p1", "p2", "p3"};
         x.StopConditionIndex = 4;
       },
       {"", "402 nm", "480 nm", false, "p3", "Single Shot"}},
      {"TDC range mode 1, cycles",
       [](CSMCondition& x, ConfirmInput& i) {
         i.boardKind = BOARD_KIND_TDC;
         i.boardConfig = 2;
         i.tdcRangeMode = 1;
         i.boardRangeNames = {"t0", "t1", "t2", "t3"};
         x.StopConditionIndex = 2;
         x.StopConditionValue[2] = 9.0f;
       },
       {"", "402 nm", "480 nm", false, "t3", "Number of Cycle"}},
      {"TDC other modes, cursor",
       [](CSMCondition& x, ConfirmInput& i) {
         i.boardKind = BOARD_KIND_TDC;
         i.boardConfig = 2;
         i.boardRangeNames = {"t0", "t1", "t2", "t3"};
         x.StopConditionIndex = 3;
       },
       {"", "402 nm", "480 nm", false, "t3", "Cursor = 7 Counts"}},
      {"anisotropy pair",
       [](CSMCondition&, ConfirmInput& i) {
         i.anisotropy = true;
         i.anisotropyPair = true;
       },
       {"VV (VH)", "402 nm", "480 nm", false, "20 ns", "Peak Count = 10000 Counts"}},
      {"G-factor pair",
       [](CSMCondition&, ConfirmInput& i) { i.anisotropy = true; },
       {"HV (HH)", "402 nm", "480 nm", false, "20 ns", "Peak Count = 10000 Counts"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Each case works on copies, so its changes do not reach the next one.
    CSMCondition x = c;
    ConfirmInput in = card;
    k.change(x, in);
    const ConfirmTexts t = MakeConfirmTexts(x, in);
    EXPECT_EQ(t.polarizer, k.want.polarizer);
    EXPECT_EQ(t.excitation, k.want.excitation);
    EXPECT_EQ(t.emission, k.want.emission);
    EXPECT_EQ(t.emissionIsList, k.want.emissionIsList);
    EXPECT_EQ(t.timeRange, k.want.timeRange);
    EXPECT_EQ(t.stop, k.want.stop);
  }
  // OK is held back while the multi-data question keeps the dialog.
  bool allow = false;
  // The callback refers to allow and is asked when OK is pressed. While it returns false the
  // dialog stays open, and a second dialog shows that the same press closes it once the answer is
  // true.
  CSMConfirmConditionDlg dlg(
      ConfirmTexts{}, false, [&] { return allow; }, nullptr);
  std::vector<std::string> why;
  EXPECT_EQ(testsupport::RunDialog(dlg, {}, Press::Button(plat::IDOK), &why), kStayedOpen);
  allow = true;
  CSMConfirmConditionDlg dlg2(
      ConfirmTexts{}, false, [&] { return allow; }, nullptr);
  EXPECT_EQ(testsupport::RunDialog(dlg2, {}, Press::Button(plat::IDOK), &why), 0);
}

// The stop and time-range texts of the confirmation over every board, board
// configuration, range mode and stop index: the value is the one of the
// board's block.
TEST_F(EasyDialogs, ConfirmationTextsOfEveryBoardConfigurationModeAndIndex) {
  // Joins the texts for indexes -1 to 6 into one line, with "|" between indexes and "/" between
  // time range and stop. Both indexes move together, so one string covers the whole row. An index
  // without an entry leaves its part empty, as -1 does on every board.
  auto texts = [](int kind, int config, int mode, int base) {
    CSMCondition c;
    // Slot k holds 100 + k, so the number in a text tells which slot was read.
    for (int k = 0; k < kStopValueCount; ++k) c.StopConditionValue[static_cast<size_t>(k)] = 100.0f + k;
    ConfirmInput in;
    in.ledNames = {"365"};
    in.boardKind = kind;
    in.boardConfig = config;
    in.tdcRangeMode = mode;
    in.boardRangeNames = {"b0", "b1"};
    in.stopValueBase = base;
    std::string all;
    for (int i = -1; i <= 6; ++i) {
      c.StopConditionIndex = i;
      c.TimeRangeIndex = i;
      const ConfirmTexts t = MakeConfirmTexts(c, in);
      all += (i > -1 ? "|" : "") + t.timeRange + "/" + t.stop;
    }
    return all;
  };
  // The card brings its own range names, which is why b0 and b1 do not appear. It has seven ranges
  // but only three stop conditions, so the stop part is empty from index 3 on.
  constexpr const char* kCard =
      "/|2.5 ns/Peak Count = 100 Counts|5 ns/Time = 101 s|10 ns/Manual|20 ns/|50 ns/|100 ns/|200 ns/";
  // This list has the cycle count at index 2, so Manual moves to 3, and the single shot at 4 has
  // no value.
  constexpr const char* kParvel =
      "/|b0/Peak Count = 100 Counts|b1/Time = 101 s|/Number of Cycle = 102 Times|/Manual|/Single Shot|"
      "/Cursor1 = 105 Counts|/";
  constexpr const char* kTdcSingle = "/|b0/Peak = 100 Counts|b1/Time = 101 s|/Manual|/Cursor = 103 Counts|/|/|/";
  // The same names with base 10: the peak is read from slot 10 + 0, giving 110, and the cursor
  // from slot 10 + 3, giving 113.
  constexpr const char* kTdcSingleAt10 = "/|b0/Peak = 110 Counts|b1/Time = 111 s|/Manual|/Cursor = 113 Counts|/|/|/";
  // With base 4 the peak comes from slot 4 and gives 104. The cycle count takes index 2, so the
  // cursor moves to index 4 and reads slot 4 + 4, giving 108.
  constexpr const char* kTdcMulti =
      "/|b0/Peak = 104 Counts|b1/Time = 105 s|/Number of Cycle|/Manual|/Cursor = 108 Counts|/|/";
  struct Case {
    int kind, config, mode, base;
    const char* texts;  // indexes -1 to 6
  };
  // Kind and configuration decide together. The card in configuration 2 gets the TDC texts, the
  // Parvel board does in configuration 0, and the TDC module in configuration 1 gets the Parvel
  // texts. Range mode 1 alone adds the cycle count; modes -1, 0 and 2 share the shorter list. The
  // unknown kind 5 also ends at the TDC texts.
  const Case cases[] = {
      {BOARD_KIND_TCC900, 0, 0, 0, kCard},        {BOARD_KIND_TCC900, 1, 0, 0, kCard},
      {BOARD_KIND_TCC900, 3, 0, 0, kCard},        {BOARD_KIND_TCC900, 2, 0, 0, kTdcSingle},
      {BOARD_KIND_TCC900, 2, 1, 4, kTdcMulti},    {BOARD_KIND_PARVEL, 1, 0, 0, kParvel},
      {BOARD_KIND_PARVEL, 0, 0, 0, kTdcSingle},   {BOARD_KIND_TDC, 1, 0, 0, kParvel},
      {BOARD_KIND_TDC, 2, 0, 0, kTdcSingle},      {BOARD_KIND_TDC, 2, 1, 4, kTdcMulti},
      {BOARD_KIND_TDC, 2, 2, 10, kTdcSingleAt10}, {BOARD_KIND_TDC, 3, -1, 0, kTdcSingle},
      {BOARD_KIND_TDC, 3, 1, 4, kTdcMulti},       {5, 0, 0, 0, kTdcSingle},
  };
  for (const Case& k : cases)
    EXPECT_EQ(texts(k.kind, k.config, k.mode, k.base), k.texts) << k.kind << "/" << k.config << " mode " << k.mode;
}

// Whether a button is shown and whether it is enabled are separate questions: in the anisotropy
// case Multi is visible but cannot be pressed. Anisotropy also drops Next Sample and IRF, and the
// buttons left have to close up.
TEST_F(EasyDialogs, FinishDialogShowsWhatTheRunAllows) {
  struct Case {
    const char* name;
    CSMMeasureFinishDlg::Input in;
    std::vector<int> shownInOrder;
    bool analyze, multi, edit;
  };
  using F = CSMMeasureFinishDlg;
  const std::vector<Case> cases = {
      {"lifetime",
       {1, 0, false, false, EMWL_SINGLE},
       {F::kEdit, F::kNextSample, F::kIrf, F::kAnalyze, F::kFinish},
       true,
       false,
       true},
      {"nothing to analyse, a multi mode",
       {0, 1, true, false, EMWL_MULTI},
       {F::kEdit, F::kNextSample, F::kIrf, F::kAnalyze, F::kFinish, F::kMulti},
       false,
       true,
       false},
      {"anisotropy with the stage",
       {1, 0, true, true, EMWL_SINGLE},
       {F::kEdit, F::kAnalyze, F::kFinish, F::kMulti},
       true,
       false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    F dlg(c.in, nullptr);
    // A child is visible only once its dialog is shown, so this has to come before the checks
    // below.
    dlg.show();
    std::vector<int> shown;
    // kReset is asked for as well, though no case expects it, so the test fails if that button
    // appears.
    for (int id : {F::kEdit, F::kNextSample, F::kIrf, F::kAnalyze, F::kFinish, F::kMulti, F::kReset})
      if (dlg.GetDlgItem(id)->isVisible()) shown.push_back(id);
    // Top to bottom without gaps.
    std::sort(shown.begin(), shown.end(),
              [&](int a, int b) { return dlg.GetDlgItem(a)->y() < dlg.GetDlgItem(b)->y(); });
    EXPECT_EQ(shown, c.shownInOrder);
    // The first distance is the measure for the others: a hole left by a hidden button would make
    // one distance larger than the rest.
    for (size_t i = 1; i < shown.size(); ++i)  // one pitch, to the rounding of dialog units
      EXPECT_NEAR(dlg.GetDlgItem(shown[i])->y() - dlg.GetDlgItem(shown[i - 1])->y(),
                  dlg.GetDlgItem(shown[1])->y() - dlg.GetDlgItem(shown[0])->y(), 1);
    EXPECT_EQ(dlg.GetDlgItem(F::kAnalyze)->isEnabled(), c.analyze);
    EXPECT_EQ(dlg.GetDlgItem(F::kMulti)->isEnabled(), c.multi);
    EXPECT_EQ(dlg.GetDlgItem(F::kEdit)->isEnabled(), c.edit);
    EXPECT_EQ(dlg.Control<QLabel>(F::kAnalyzeText)->text().toStdString(),
              c.in.anisotropy ? "Anisotropy is analyzed." : "Lifetime is analyzed.");
    dlg.hide();
  }
  // "Next Sample" waits for its question.
  bool allow = false;
  // The callback returns false, so the press gives no code and the dialog stays open.
  F held({}, [&] { return allow; });
  std::vector<std::string> why;
  EXPECT_EQ(testsupport::RunDialog(held, {}, Press::Button(F::kNextSample), &why), kStayedOpen);
}

TEST_F(EasyDialogs, TeachingFileRefusesAnEmptyPathAndTakesAChosenOne) {
  CSMSelectTeachingFileDlg empty;
  std::vector<std::string> why;
  // OK with no path asks a message box and keeps the dialog, so a caller does not receive
  // plat::IDOK together with an empty path.
  EXPECT_EQ(testsupport::RunDialog(empty, {}, Press::Button(plat::IDOK), &why), kStayedOpen);
  ASSERT_FALSE(plat::AskedMessageBoxes().empty());
  EXPECT_EQ(plat::AskedMessageBoxes().back().text, "No teaching file specified.");
  // The script answers the file dialog that the Open button brings up, so no real one waits for a
  // user. It is removed right after the run, because it would otherwise answer the file dialogs of
  // later tests too.
  plat::ui::SetFileDialogScript([](const plat::ui::FileDialogRequest&) { return std::string("/data/p.tdf"); });
  CSMSelectTeachingFileDlg chosen;
  testsupport::RunDialog(chosen, {}, Press::Button(CSMSelectTeachingFileDlg::kOpen), &why);
  plat::ui::SetFileDialogScript(nullptr);
  // The path can be read after the Open press alone, without an OK.
  EXPECT_EQ(chosen.GetTeachingFile(), "/data/p.tdf");
  // The order chooser returns the chosen component count.
  CSMSelectAnalyzeOrderDlg order(0);
  // The chooser starts at 0, so the 3 that is returned comes from the entry picked here.
  EXPECT_EQ(testsupport::RunDialog(order, {{CSMSelectAnalyzeOrderDlg::kCombo, 3}}, Press::Button(plat::IDOK), &why),
            plat::IDOK);
  EXPECT_EQ(order.Order(), 3);
}

// The dialogs are made but not run, so the heading colours have to be in place once the
// constructor is done. Empty lists of names are enough for that.
TEST_F(EasyDialogs, StepHeadingsAreBlueUpToTheirStep) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<plat::ui::Dialog>()> open;
    // Number of blue headings counted from the first: 3 for the time range makes headings 0, 1 and
    // 2 blue and leaves heading 3 as it is.
    int blue;
  };
  const std::vector<Case> cases = {
      {"excitation",
       [] { return std::make_unique<CSMSetExcitationWavelengthDlg>(std::vector<std::string>{}, false, 0, 0.0); }, 1},
      {"emission", [] { return std::make_unique<CSMSetEmissionWavelengthDlg>(300.0, 800.0, 0, 0); }, 2},
      {"time range", [] { return std::make_unique<CSMSetTimerangeDlg>(std::vector<std::string>{}, 0, -1, 0); }, 3},
      {"stop", [] { return std::make_unique<CSMSetStopConditionDlg>(Lists(), std::vector<int>{0}, 0, 1.0f, false); },
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto dlg = c.open();
    for (int i = 0; i < 4; ++i) {
      const QString style = dlg->GetDlgItem(shell::kHeadingIds[i])->styleSheet();
      EXPECT_EQ(style.contains("rgb(0, 0, 255)"), i < c.blue) << i;
    }
  }
}

// With LUMIVEX_SHOT_DIR set, pictures of the wizard's dialogs in both
// languages.
TEST_F(EasyDialogs, PicturesInBothLanguages) {
  const char* dir = std::getenv("LUMIVEX_SHOT_DIR");
  // Without the variable the test counts as skipped, not as passed.
  if (dir == nullptr) GTEST_SKIP() << "LUMIVEX_SHOT_DIR not set";
  CSMCondition c;
  c.LEDSelect = 1;
  c.MonochromatorWavelength = 480.0;
  c.TimeRangeIndex = 3;
  c.StopConditionValue[0] = 10000.0f;
  ConfirmInput in;
  in.ledNames = {"365", "402"};
  for (const auto lang : {res::Language::kEnglish, res::Language::kJapanese}) {
    // Set before any dialog of this round is made, so that a whole set is built for each language.
    res::SetLanguage(lang);
    const std::string suffix = lang == res::Language::kEnglish ? "-en.png" : "-ja.png";
    CSMMeasureFinishDlg::Input fin;
    fin.analysis = 1;
    fin.stageConnected = true;
    fin.measMenu = 1;
    // Copied after the other inputs are set, so the two finish pictures differ only by anisotropy.
    CSMMeasureFinishDlg::Input finAni = fin;
    finAni.anisotropy = true;
    auto emissionMulti = std::make_unique<CSMSetEmissionWavelengthDlg>(300.0, 800.0, 0, EMWL_MULTI);
    emissionMulti->SetRange(400, 500, 10);
    // Built by a function because unique_ptr cannot be copied, and a braced list would need copies
    // of its elements.
    const std::vector<std::pair<std::string, std::unique_ptr<plat::ui::Dialog>>> dialogs = [&] {
      std::vector<std::pair<std::string, std::unique_ptr<plat::ui::Dialog>>> v;
      v.emplace_back("excitation", std::make_unique<CSMSetExcitationWavelengthDlg>(in.ledNames, false, 1, 402.0));
      v.emplace_back("spectrum-question", std::make_unique<CSMConfirmSpect>());
      v.emplace_back("mode", std::make_unique<CSMSelectMeasMode>(0));
      v.emplace_back("emission-single", std::make_unique<CSMSetEmissionWavelengthDlg>(300.0, 800.0, 0, EMWL_SINGLE));
      // The range was set beforehand, as the dialog can no longer be reached through emissionMulti
      // after this move.
      v.emplace_back("emission-multi", std::move(emissionMulti));
      v.emplace_back("emission-anisotropy",
                     std::make_unique<CSMSetEmissionWavelengthDlg>(300.0, 800.0, 1, EMWL_SINGLE));
      v.emplace_back("fix-emission",
                     std::make_unique<CSMFixEmissionWavelengthDlg>(program::FixEmissionValues{480, 450, 520, 450, 520},
                                                                   false, 0, nullptr, nullptr));
      v.emplace_back("time-range", std::make_unique<CSMSetTimerangeDlg>(
                                       std::vector<std::string>{"5 ns", "10 ns", "20 ns"}, 0, -1, 2));
      v.emplace_back("stop",
                     std::make_unique<CSMSetStopConditionDlg>(Lists(), std::vector<int>{0, 1, 2}, 0, 10000.0f, false));
      v.emplace_back("confirm",
                     std::make_unique<CSMConfirmConditionDlg>(MakeConfirmTexts(c, in), true, nullptr, nullptr));
      v.emplace_back("finish", std::make_unique<CSMMeasureFinishDlg>(fin, nullptr));
      v.emplace_back("finish-anisotropy", std::make_unique<CSMMeasureFinishDlg>(finAni, nullptr));
      v.emplace_back("analysis-finish", std::make_unique<CSMAnalyzeFinishDlg>());
      v.emplace_back("order", std::make_unique<CSMSelectAnalyzeOrderDlg>(1));
      v.emplace_back("teaching-file", std::make_unique<CSMSelectTeachingFileDlg>());
      v.emplace_back("too-close", std::make_unique<CSMTooCloseWavelengthsWarningDlg>());
      v.emplace_back("too-small-peak", std::make_unique<CSMTooSmallPeakcountWarningDlg>(500));
      return v;
    }();
    for (const auto& [name, dlg] : dialogs) {
      SCOPED_TRACE(name);
      // Run as the sequence runs it (its start done), pictured, ended.
      bool saved = false;
      plat::ui::Dialog* d = dlg.get();
      const QString file = QString::fromStdString(std::string(dir) + "/i29b-" + name + suffix);
      // The timer fires inside the event loop of DoModal, after the dialog has been put on screen.
      // It has to be armed before DoModal, which returns only once EndDialog is called here; for
      // the same reason the reference to saved remains valid.
      QTimer::singleShot(100, d, [&saved, d, file] {
        saved = d->grab().save(file);
        d->EndDialog(1);
      });
      d->DoModal();
      // Still false if the picture could not be written, for example because the folder does not
      // exist.
      EXPECT_TRUE(saved);
    }
  }
  // The language outlives the test, so it is put back to English.
  res::SetLanguage(res::Language::kEnglish);
}

}  // namespace
