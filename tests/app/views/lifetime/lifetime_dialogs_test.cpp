/*
 * Runs the lifetime setup dialogs without a screen and checks what they show, which controls they
 * enable and what they write back. A test fills the dialog's public members, lets RunDialog apply
 * scripted inputs and a closing press, then compares the members with an expected record. State
 * that exists only while a dialog is open is examined by a call queued on the dialog before it
 * runs, with a flag or captured value showing that it was delivered. All tests share one
 * QApplication, which the global environment creates before the first of them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <cstdlib>

#include "app/resources/StringTable.h"
#include "app/views/lifetime/FitSetupDialogs.h"
#include "app/views/common/LifetimeColSelectDlg.h"
#include "app/views/lifetime/LifetimeGraphSetupDlg.h"
#include "app/views/lifetime/LifetimeSaveSetupDlg.h"
#include "platform/core/msgbox.h"
#include "tests/support/ui/dialog_test_support.h"

namespace {

// Registered once as a global environment; GoogleTest takes ownership of the object and deletes
// it.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // An application that already exists is used as it is. app_ then stays null, so TearDown
    // deletes nothing it did not create.
    if (QApplication::instance()) return;
    // The last argument 0 means no overwrite, so a platform chosen in the caller's environment
    // wins over offscreen.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // QApplication keeps references to argc and argv for its whole life, so they are static rather
    // than locals of SetUp.
    static int argc = 1;
    static char name[] = "lifetime_dialogs_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override { delete app_; }

 private:
  QApplication* app_ = nullptr;
};
::testing::Environment* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

using testsupport::ControlInput;
using testsupport::Press;
using testsupport::RunDialog;

// Runs the dialog, by default closing it with OK, and turns every complaint RunDialog collects in
// why into a test failure, so a script that could not be carried out does not pass unnoticed.
int Ok(plat::ui::Dialog& dlg, const std::vector<ControlInput>& inputs, Press press = Press::Button(plat::IDOK)) {
  std::vector<std::string> why;
  const int rc = RunDialog(dlg, inputs, press, &why);
  for (const auto& w : why) ADD_FAILURE() << w;
  return rc;
}

// The members hold ns and the edits show ns times m_dUnitFactor. The typed 750 ps therefore comes
// back as 750 / 1000 = 0.75 ns, and the untouched 2.5 survives the trip through 2500.
TEST(TauSetupDlg, LifetimesShownInTheDisplayUnitAndReadBackInNs) {
  CTauSetupDlg dlg;
  dlg.m_dUnitFactor = 1000.0;  // ps
  dlg.m_dTau = {2.5, 0, 0, 0, 0};
  dlg.m_bTauFixed = {1, 0, 0, 0, 0};
  dlg.m_dBG = 12;
  // Tau 2 is typed while fixed; Tau 1's edit was enabled by its box.
  const int rc = Ok(dlg, {{CTauSetupDlg::kTauFixed[2], true},
                          {CTauSetupDlg::kTauEdit[2], std::string("750")},
                          {CTauSetupDlg::IDC_USE_ALL, true}});
  EXPECT_EQ(rc, plat::IDOK);
  EXPECT_DOUBLE_EQ(dlg.m_dTau[0], 2.5);
  EXPECT_DOUBLE_EQ(dlg.m_dTau[2], 0.75);
  EXPECT_EQ(dlg.m_bTauFixed[2], 1);
  EXPECT_EQ(dlg.m_bUseAll, 1);
  // The background is not a time, so the unit factor must leave it at 12.
  EXPECT_DOUBLE_EQ(dlg.m_dBG, 12);
}

TEST(TauSetupDlg, EnablingFollowsTheFixedBoxesAndCancelKeepsTheValues) {
  CTauSetupDlg dlg;
  dlg.m_dUnitFactor = 1000.0;
  dlg.m_dTau = {2.5, 1, 0, 0, 0};
  dlg.m_bTauFixed = {1, 0, 0, 0, 0};
  dlg.m_bBGFixed = 0;
  dlg.m_dBG = 7;
  bool checked = false;
  // Look at the controls while the dialog runs, then cancel.
  std::vector<std::string> why;
  // Queued before RunDialog starts, so the dialog's event loop delivers it. It has to run before
  // the scripted "1" is typed, or the first edit would no longer read 2500.
  QMetaObject::invokeMethod(
      &dlg,
      [&] {
        checked = true;
        EXPECT_EQ(dlg.Control<CFloatEdit>(CTauSetupDlg::kTauEdit[0])->GetText(), "2500");
        EXPECT_TRUE(dlg.GetDlgItem(CTauSetupDlg::kTauEdit[0])->isEnabled());
        // Tau 1 has a value but is not fixed, so its edit is disabled; the background edit follows
        // its own box in the same way.
        EXPECT_FALSE(dlg.GetDlgItem(CTauSetupDlg::kTauEdit[1])->isEnabled());
        EXPECT_FALSE(dlg.GetDlgItem(CTauSetupDlg::IDC_BG)->isEnabled());
        EXPECT_EQ(dlg.Control<CFloatEdit>(CTauSetupDlg::IDC_BG)->GetText(), "7");
      },
      Qt::QueuedConnection);
  const int rc = RunDialog(dlg, {{CTauSetupDlg::kTauEdit[0], std::string("1")}}, Press::Button(plat::IDCANCEL), &why);
  EXPECT_TRUE(checked);
  EXPECT_EQ(rc, plat::IDCANCEL);
  // The typed 1 would have become 0.001 ns if Cancel had written it back.
  EXPECT_DOUBLE_EQ(dlg.m_dTau[0], 2.5);
}

// The common starting record for both fitting tests. UseDefault is 0 so the range controls are
// live, and the four range ends use states 1, 3, 0 and 1 to cover different enabling rules.
CFittingSetupData Custom() {
  CFittingSetupData s;
  s.UseDefault = 0;
  s.AutoShift = 1;
  s.ShiftCH = 17;
  s.IRFNormalizeType = 3;
  s.EMStateStart = 1;
  s.EMUnitStart = 1;
  s.EMValueStart = 1.25;
  s.EMStateEnd = 3;
  s.EMValueEnd = 40;
  s.EXStateStart = 0;
  s.EXStateEnd = 1;
  s.EXUnitEnd = 0;
  s.EXValueEnd = 3;
  return s;
}

TEST(FittingSetupDlg, ValuesComeBackWithPassThroughFieldsKept) {
  struct Case {
    const char* name;
    std::vector<ControlInput> inputs;
    std::function<void(CFittingSetupData&)> expect;
  };
  // Each expect function applies just the intended differences to a second Custom(), so the
  // comparison of whole records also catches a field that changed by accident.
  const std::vector<Case> cases = {
      {"nothing changed", {}, [](CFittingSetupData&) {}},
      {"peak count - X switches the unit to percent",
       {{CFittingSetupDlg::IDC_EM_STATE_START, 2}, {CFittingSetupDlg::IDC_EM_VALUE_START, std::string("0.5")}},
       [](CFittingSetupData& s) {
         // The inputs set state and value but not the unit; the dialog itself moves the unit from
         // 1 to 2 when state 2 is chosen.
         s.EMStateStart = 2;
         s.EMUnitStart = 2;
         s.EMValueStart = 0.5;
       }},
      {"an empty value becomes 0",
       {{CFittingSetupDlg::IDC_EX_VALUE_END, std::string("")}, {CFittingSetupDlg::IDC_SHIFT_DISPLAY, false}},
       [](CFittingSetupData& s) {
         s.EXValueEnd = 0;
         s.ShiftDisplay = 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CFittingSetupDlg dlg;
    dlg.m_Setup = Custom();
    CFittingSetupData want = Custom();
    c.expect(want);
    EXPECT_EQ(Ok(dlg, c.inputs), plat::IDOK);
    EXPECT_TRUE(dlg.m_Setup == want);
    // These two fields must come back as they went in, whatever the case changed.
    EXPECT_EQ(dlg.m_Setup.ShiftCH, 17);
    EXPECT_EQ(dlg.m_Setup.IRFNormalizeType, 3);
  }
}

// State 0 disables value and unit, state 1 enables both, and states 2 and 3 enable the value only.
// UseDefault and tail fit override these states.
TEST(FittingSetupDlg, EnablingRules) {
  struct Case {
    const char* name;
    CFittingSetupData setup;
    bool tail;
    std::vector<int> enabled, disabled;
  };
  using D = CFittingSetupDlg;
  CFittingSetupData def = Custom();
  def.UseDefault = 1;
  // EMUnitStart stays 1 here, although the dialog has to show unit index 2 for state 2.
  CFittingSetupData peakCount = Custom();
  peakCount.EMStateStart = 2;
  const std::vector<Case> cases = {
      {"custom: state 1 enables value and unit, state 3 the value only",
       Custom(),
       false,
       {D::IDC_AUTO_SHIFT, D::IDC_EM_STATE_START, D::IDC_EM_VALUE_START, D::IDC_EM_UNIT_START, D::IDC_EM_VALUE_END,
        D::IDC_EX_STATE_END, D::IDC_EX_VALUE_END, D::IDC_EX_UNIT_END},
       {D::IDC_EM_UNIT_END, D::IDC_EX_VALUE_START, D::IDC_EX_UNIT_START}},
      {"use default disables every range control",
       def,
       false,
       {D::IDC_SHIFT_DISPLAY, D::IDC_NORMALIZE},
       {D::IDC_AUTO_SHIFT, D::IDC_EM_STATE_START, D::IDC_EM_STATE_END, D::IDC_EM_VALUE_START, D::IDC_EM_UNIT_START,
        D::IDC_EX_STATE_START, D::IDC_EX_VALUE_END, D::IDC_EX_UNIT_END, D::IDC_SHIFT_CH}},
      {"tail fit disables the excitation part",
       Custom(),
       true,
       {D::IDC_EM_STATE_START, D::IDC_EM_VALUE_START},
       {D::IDC_EX_STATE_START, D::IDC_EX_STATE_END, D::IDC_EX_VALUE_END, D::IDC_EX_UNIT_END, D::IDC_EX_UNIT_START}},
      {"peak count - X: the unit box is disabled", peakCount, false, {D::IDC_EM_VALUE_START}, {D::IDC_EM_UNIT_START}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    D dlg;
    dlg.m_Setup = c.setup;
    dlg.m_bTailFit = c.tail;
    bool looked = false;
    QMetaObject::invokeMethod(
        &dlg,
        [&] {
          looked = true;
          for (int id : c.enabled) EXPECT_TRUE(dlg.GetDlgItem(id)->isEnabled()) << id;
          for (int id : c.disabled) EXPECT_FALSE(dlg.GetDlgItem(id)->isEnabled()) << id;
          if (c.setup.EMStateStart == 2) {
            EXPECT_EQ(dlg.Control<QComboBox>(D::IDC_EM_UNIT_START)->currentIndex(), 2);
          }
        },
        Qt::QueuedConnection);
    std::vector<std::string> why;
    // Closing with Escape lets the check below prove that the forced unit 2 stayed in the control
    // and did not reach m_Setup, where it is still 1.
    RunDialog(dlg, {}, Press::Escape(), &why);
    EXPECT_TRUE(looked);
    EXPECT_TRUE(dlg.m_Setup == c.setup) << "cancel leaves the copy";
  }
}

// With no XY stage and anisotropy on, the XYPos and Lifetime boxes are hidden. A hidden box must
// not clear its flag on OK, so both start at 1 and are expected to be 1 afterwards.
TEST(LifetimeColSelectDlg, HiddenBoxesKeepTheirFlags) {
  CLifetimeColSelectData in;
  in.XYPos = 1;
  in.Lifetime = 1;
  in.CHI = 0;
  in.BuildColumnTable();
  CLifetimeColSelectDlg dlg;
  dlg.m_Select = in;
  dlg.m_bUseXYStage = false;
  dlg.m_bAnisotropy = true;
  QPoint xyPos, emPos;
  QMetaObject::invokeMethod(
      &dlg,
      [&] {
        EXPECT_FALSE(dlg.GetDlgItem(CLifetimeColSelectDlg::IDC_XYPOS)->isVisible());
        EXPECT_FALSE(dlg.GetDlgItem(CLifetimeColSelectDlg::IDC_LIFETIME)->isVisible());
        // Positions are captured while the dialog is laid out and compared after it has closed.
        xyPos = dlg.GetDlgItem(CLifetimeColSelectDlg::IDC_XYPOS)->pos();
        emPos = dlg.GetDlgItem(CLifetimeColSelectDlg::IDC_EMWL)->pos();
      },
      Qt::QueuedConnection);
  // The Tau boxes have consecutive ids, so IDC_TAU1 + 4 is the box behind Tau[4].
  EXPECT_EQ(Ok(dlg, {{CLifetimeColSelectDlg::IDC_CHI, true}, {CLifetimeColSelectDlg::IDC_TAU1 + 4, true}}), plat::IDOK);
  EXPECT_EQ(emPos, xyPos) << "EMWL takes the place of XYPos";
  CLifetimeColSelectData want = in;
  want.CHI = 1;
  want.Tau[4] = 1;
  want.BuildColumnTable();
  EXPECT_TRUE(dlg.m_Select == want);
  EXPECT_EQ(dlg.m_Select.XYPos, 1);
  EXPECT_EQ(dlg.m_Select.Lifetime, 1);
}

TEST(LifetimeColSelectDlg, CancelKeepsTheRecord) {
  CLifetimeColSelectDlg dlg;
  const CLifetimeColSelectData in = dlg.m_Select;
  std::vector<std::string> why;
  EXPECT_EQ(RunDialog(dlg, {{CLifetimeColSelectDlg::IDC_FWHM, true}}, Press::Escape(), &why), plat::IDCANCEL);
  EXPECT_TRUE(dlg.m_Select == in);
}

// The boxes edit the five flags in the record's order, the sample name
// follows every click, and only OK keeps what was clicked.
TEST(LifetimeSaveSetupDlg, BoxesEditTheFlagsAndTheSampleNameFollows) {
  using D = CLifetimeSaveSetupDlg;
  // The five flags line up with kBoxIds by index and with the sample parts in the order Ex, Em,
  // TR, SC, R. For example {1, 0, 1, 1, 0} gives "Sample_ExXXX_TRXXX_SCC".
  const CLifetimeSaveSetupData all{1, 1, 1, 1, 1}, none{0, 0, 0, 0, 0};
  struct Case {
    const char* name;
    CLifetimeSaveSetupData before;
    std::vector<ControlInput> inputs;
    CLifetimeSaveSetupData after;
    const char* sample;
  } cases[] = {
      {"all parts", all, {}, all, "Sample_ExXXX_EmXXX_TRXXX_SCC_RXXXHz"},
      {"no part", none, {}, none, "Sample"},
      {"time range and stop condition off",
       all,
       {{D::kBoxIds[2], false}, {D::kBoxIds[3], false}},
       {1, 1, 0, 0, 1},
       "Sample_ExXXX_EmXXX_RXXXHz"},
      {"excitation and stop condition",
       {0, 1, 1, 0, 0},
       {{D::kBoxIds[0], true}, {D::kBoxIds[3], true}, {D::kBoxIds[1], false}},
       {1, 0, 1, 1, 0},
       "Sample_ExXXX_TRXXX_SCC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case runs twice with the same clicks, so the only difference between keeping and
    // dropping them is the closing press.
    for (const bool ok : {true, false}) {
      SCOPED_TRACE(ok ? "OK" : "Escape");
      const Press press = ok ? Press::Button(plat::IDOK) : Press::Escape();
      CLifetimeSaveSetupData stored = c.before;
      std::string sample;
      std::vector<std::string> why;
      // The function under test owns the dialog, so the label has to be read inside this callback.
      // Returning rc tells the function how the dialog ended.
      const int kept = RunLifetimeSaveSetupDialog(stored, nullptr, [&](plat::ui::Dialog& d) {
        const int rc = RunDialog(d, c.inputs, press, &why);
        sample = d.Control<QLabel>(D::IDC_SAMPLE)->text().toStdString();
        return rc;
      });
      for (const auto& w : why) ADD_FAILURE() << w;
      EXPECT_EQ(kept, ok ? 1 : 0);
      // The sample is the same for OK and Escape, since it follows the clicks and not the stored
      // record.
      EXPECT_EQ(sample, c.sample);
      EXPECT_TRUE(stored == (ok ? c.after : c.before));
    }
  }
}

// p is loaded into the dialog's profile scale and r into its residual scale.
struct ScalePair {
  CGraphScaleData p, r;
};

// A valid starting pair: the profile's X range is fixed at 0 to 10 because Flag1 is 0, and the
// other three ranges are automatic, so their limits are not checked.
ScalePair Scales() {
  ScalePair s;
  s.p.Flag1 = 0;
  s.p.Flag2 = 1;
  s.p.FixedXMin = 0;
  s.p.FixedXMax = 10;
  s.p.NormalizeMax = 5;
  s.p.Linear = 0;
  s.p.Offset = 0.25;
  s.r.Flag1 = 1;
  s.r.Flag2 = 1;
  return s;
}

TEST(LifetimeGraphSetupDlg, ChecksOfTheFixedLimits) {
  using D = CLifetimeGraphSetupDlg;
  struct Case {
    const char* name;
    ScalePair in;
    std::vector<ControlInput> inputs;
    uint32_t message;  // 0: closes with OK
  };
  // The residual's fixed range of 5 to 1 would be refused on its own; Chain makes it follow the
  // profile, so OK must accept it.
  ScalePair chained = Scales();
  chained.r.Chain = 1;
  chained.r.Flag1 = 0;
  chained.r.FixedXMin = 5;
  chained.r.FixedXMax = 1;
  const std::vector<Case> cases = {
      {"equal X limits are wrong", Scales(), {{D::IDC_P_X_MIN, std::string("10")}}, D::kProfileScaleWrong},
      {"0 to 10 closes", Scales(), {}, 0},
      {"fixed Y with min above max",
       Scales(),
       {{D::IDC_P_AUTO_Y, false}, {D::IDC_P_Y_MIN, std::string("5")}, {D::IDC_P_Y_MAX, std::string("1")}},
       D::kProfileScaleWrong},
      {"residual X reversed",
       Scales(),
       {{D::IDC_R_AUTO_X, false}, {D::IDC_R_X_MIN, std::string("5")}, {D::IDC_R_X_MAX, std::string("1")}},
       D::kResidualScaleWrong},
      {"residual X reversed but chained to the profile", chained, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Answers the warning at once; a modal box would otherwise wait for a user.
    plat::SetMessageBoxResponder([](const plat::MessageBoxRequest&) { return plat::IDOK; });
    // The list of asked boxes outlives a case, so it is emptied for the count below to cover this
    // case alone.
    plat::ClearAskedMessageBoxes();
    D dlg;
    dlg.m_scaleProfile = c.in.p;
    dlg.m_scaleResidual = c.in.r;
    const int rc = Ok(dlg, c.inputs);
    const auto asked = plat::AskedMessageBoxes();
    if (c.message == 0) {
      EXPECT_EQ(rc, plat::IDOK);
      EXPECT_TRUE(asked.empty());
    } else {
      // A refused limit leaves the dialog open after OK, with exactly one message naming the wrong
      // scale.
      EXPECT_EQ(rc, testsupport::kStayedOpen);
      // ASSERT rather than EXPECT, because the next line reads asked[0].
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_EQ(asked[0].text, res::LoadString(c.message));
    }
    plat::SetMessageBoxResponder(nullptr);
  }
}

TEST(LifetimeGraphSetupDlg, OkTakesTheControlsAndPassesTheRestThrough) {
  using D = CLifetimeGraphSetupDlg;
  ScalePair in = Scales();
  in.p.NormalizeOn = 1;
  // The type, the cursor value 3.5 and the offset are not touched by the inputs and must survive,
  // even though normalizing is switched off.
  in.p.NormalizeType = NORMALIZE_CURSOR1;
  in.p.Chain = 1;
  in.r.Optimize = 1;
  in.p.NormalizeCursor1 = 3.5;
  D dlg;
  dlg.m_scaleProfile = in.p;
  dlg.m_scaleResidual = in.r;
  EXPECT_EQ(Ok(dlg, {{D::IDC_NORMALIZE, false}, {D::IDC_CHAIN, true}, {D::IDC_P_X_MAX, std::string("20")}}),
            plat::IDOK);
  CGraphScaleData p = in.p, r = in.r;
  p.NormalizeOn = 0;  // type and "To" keep their controls' values
  p.FixedXMax = 20;
  // Chain is kept in the residual scale and Optimize in the profile scale. The input set each flag
  // on the opposite scale, and OK resets both of those to 0.
  p.Chain = 0;
  r.Optimize = 0;
  r.Chain = 1;
  EXPECT_TRUE(dlg.m_scaleProfile == p);
  EXPECT_TRUE(dlg.m_scaleResidual == r);
}

TEST(LifetimeGraphSetupDlg, OptimizeDisablesEveryRangeAndStaysSet) {
  using D = CLifetimeGraphSetupDlg;
  ScalePair in = Scales();
  // The profile's X range is fixed in Scales(), so its limit edits would be enabled without this
  // flag. Optimize has to override that and disable the automatic boxes as well.
  in.p.Optimize = 1;
  D dlg;
  dlg.m_scaleProfile = in.p;
  dlg.m_scaleResidual = in.r;
  QMetaObject::invokeMethod(
      &dlg,
      [&] {
        for (int id :
             {D::IDC_P_X_MIN, D::IDC_P_X_MAX, D::IDC_P_Y_MIN, D::IDC_P_Y_MAX, D::IDC_R_X_MIN, D::IDC_R_X_MAX,
              D::IDC_R_Y_MIN, D::IDC_R_Y_MAX, D::IDC_P_AUTO_X, D::IDC_P_AUTO_Y, D::IDC_R_AUTO_X, D::IDC_R_AUTO_Y})
          EXPECT_FALSE(dlg.GetDlgItem(id)->isEnabled()) << id;
      },
      Qt::QueuedConnection);
  EXPECT_EQ(Ok(dlg, {}), plat::IDOK);
  EXPECT_EQ(dlg.m_scaleProfile.Optimize, 1);
}

}  // namespace
