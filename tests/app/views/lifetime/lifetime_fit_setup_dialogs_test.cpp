// The set-up dialogs of the fit: the lifetimes' start values and the fitting.
#include "tests/app/views/lifetime/lifetime_dialogs_test_support.h"

namespace {

using namespace lifetime_dialogs_test;

TEST(TauSetupDlg, LifetimesShownInTheDisplayUnitAndReadBackInNs) {
  CTauSetupDlg dlg;
  // The factor multiplies on the way in and divides on the way out: the 750 typed for Tau 2 comes
  // back as 0.75.
  dlg.m_dUnitFactor = 1000.0;  // ps
  dlg.m_dTau = {2.5, 0, 0, 0, 0};
  dlg.m_bTauFixed = {1, 0, 0, 0, 0};
  dlg.m_dBG = 12;
  // Tau 2 is typed while fixed; Tau 1's edit was enabled by its box.
  const int rc = Ok(dlg, {{CTauSetupDlg::kTauFixed[2], true},
                          {CTauSetupDlg::kTauEdit[2], std::string("750")},
                          {CTauSetupDlg::IDC_USE_ALL, true}});
  EXPECT_EQ(rc, plat::IDOK);
  // Tau 1 was not typed, so its 2.5 must survive the trip through the displayed 2500 without a
  // rounding error.
  EXPECT_DOUBLE_EQ(dlg.m_dTau[0], 2.5);
  EXPECT_DOUBLE_EQ(dlg.m_dTau[2], 0.75);
  EXPECT_EQ(dlg.m_bTauFixed[2], 1);
  EXPECT_EQ(dlg.m_bUseAll, 1);
  EXPECT_DOUBLE_EQ(dlg.m_dBG, 12);
}

// The look at the controls is queued, so it runs only once the dialog processes its events. It has
// to come before the input is typed, since it expects the edit to show 2500 and not 1.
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
  QMetaObject::invokeMethod(
      &dlg,
      [&] {
        checked = true;
        // 2.5 ns times the factor 1000.
        EXPECT_EQ(dlg.Control<CFloatEdit>(CTauSetupDlg::kTauEdit[0])->GetText(), "2500");
        EXPECT_TRUE(dlg.GetDlgItem(CTauSetupDlg::kTauEdit[0])->isEnabled());
        // Tau 2 has a value, yet its edit is disabled because its fixed box is clear: the box
        // decides, not the value. The background follows the same rule with its 7.
        EXPECT_FALSE(dlg.GetDlgItem(CTauSetupDlg::kTauEdit[1])->isEnabled());
        EXPECT_FALSE(dlg.GetDlgItem(CTauSetupDlg::IDC_BG)->isEnabled());
        EXPECT_EQ(dlg.Control<CFloatEdit>(CTauSetupDlg::IDC_BG)->GetText(), "7");
      },
      Qt::QueuedConnection);
  const int rc = RunDialog(dlg, {{CTauSetupDlg::kTauEdit[0], std::string("1")}}, Press::Button(plat::IDCANCEL), &why);
  // Without this check the test would pass even if the queued look never ran, as none of its
  // expectations would have been tried.
  EXPECT_TRUE(checked);
  EXPECT_EQ(rc, plat::IDCANCEL);
  // Had Cancel stored the typed 1, this would read 0.001.
  EXPECT_DOUBLE_EQ(dlg.m_dTau[0], 2.5);
}

// A record with UseDefault off, so that the range controls are live. The four states differ on
// purpose of coverage: the emission start has state 1 with a unit and a value, its end state 3
// with a value, the excitation start state 0, and its end state 1.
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

// Each case edits a fresh dialog and applies the expected change to a second copy of the same
// record. A field the dialog alters without being asked therefore shows up as a difference.
TEST(FittingSetupDlg, ValuesComeBackWithPassThroughFieldsKept) {
  struct Case {
    const char* name;
    std::vector<ControlInput> inputs;
    std::function<void(CFittingSetupData&)> expect;
  };
  const std::vector<Case> cases = {
      {"nothing changed", {}, [](CFittingSetupData&) {}},
      {"peak count - X switches the unit to percent",
       {{CFittingSetupDlg::IDC_EM_STATE_START, 2}, {CFittingSetupDlg::IDC_EM_VALUE_START, std::string("0.5")}},
       [](CFittingSetupData& s) {
         // Only the state and the value are entered. The unit moves from 1 to 2 as a result of
         // choosing state 2.
         s.EMStateStart = 2;
         s.EMUnitStart = 2;
         s.EMValueStart = 0.5;
       }},
      {"an empty value becomes 0",
       {{CFittingSetupDlg::IDC_EX_VALUE_END, std::string("")}, {CFittingSetupDlg::IDC_SHIFT_DISPLAY, false}},
       [](CFittingSetupData& s) {
         // The empty text replaces the 3 of Custom(), so the 0 cannot be a leftover value.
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
    // These two went in as 17 and 3. Checking them by value names the lost field, where the
    // comparison above gives only true or false.
    EXPECT_EQ(dlg.m_Setup.ShiftCH, 17);
    EXPECT_EQ(dlg.m_Setup.IRFNormalizeType, 3);
  }
}

// Each case loads a record, looks at the controls while the dialog runs, and leaves with Escape. A
// control in neither list is not checked.
TEST(FittingSetupDlg, EnablingRules) {
  struct Case {
    const char* name;
    CFittingSetupData setup;
    bool tail;
    std::vector<int> enabled, disabled;
  };
  using D = CFittingSetupDlg;
  // Apart from UseDefault this is the custom record, so what differs in the enabling comes from
  // that one flag.
  CFittingSetupData def = Custom();
  def.UseDefault = 1;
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
          // The record still holds unit 1 here, so index 2 shows that loading state 2 switches the
          // unit box, not just a user's choice.
          if (c.setup.EMStateStart == 2) {
            EXPECT_EQ(dlg.Control<QComboBox>(D::IDC_EM_UNIT_START)->currentIndex(), 2);
          }
        },
        Qt::QueuedConnection);
    std::vector<std::string> why;
    RunDialog(dlg, {}, Press::Escape(), &why);
    EXPECT_TRUE(looked);
    // This holds for the peak count case too: the box showed unit 2, but the record keeps its 1.
    EXPECT_TRUE(dlg.m_Setup == c.setup) << "cancel leaves the copy";
  }
}

}  // namespace
