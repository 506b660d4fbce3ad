// The graph set-up dialog of the lifetime view: fixed limits and Optimize.
#include "tests/app/views/lifetime/lifetime_dialogs_test_support.h"

namespace {

using namespace lifetime_dialogs_test;

struct ScalePair {
  CGraphScaleData p, r;
};

// The starting point for the cases: the profile has fixed X limits 0 to 10 and automatic Y, the
// residual is automatic on both axes. A case must clear an automatic box before the limits it
// types for that axis count.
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
    // Resource id of the expected message. Any other value than 0 means the dialog must refuse OK
    // and stay open.
    uint32_t message;  // 0: closes with OK
  };
  // The limits 5 to 1 would be refused if the residual's X range were its own. With Chain set they
  // are not checked.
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
    // Answers the warning at once, as there is no user to close it.
    plat::SetMessageBoxResponder([](const plat::MessageBoxRequest&) { return plat::IDOK; });
    // The list of asked boxes outlives a case. Left uncleared, a message from the case before
    // would be counted in this one.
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
      EXPECT_EQ(rc, testsupport::kStayedOpen);
      // Has to stop the test when it fails, because the next line reads the first element.
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_EQ(asked[0].text, res::LoadString(c.message));
    }
    // The responder is global to the program, so it is taken out again after the case.
    plat::SetMessageBoxResponder(nullptr);
  }
}

// The input record holds flags that the dialog's controls replace and a cursor value that must
// pass through unchanged. The expected records start as copies of the input, and just the fields
// that should differ are set.
TEST(LifetimeGraphSetupDlg, OkTakesTheControlsAndPassesTheRestThrough) {
  using D = CLifetimeGraphSetupDlg;
  ScalePair in = Scales();
  in.p.NormalizeOn = 1;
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
  // Chain went in on the profile and comes back on the residual. Likewise the residual's Optimize
  // goes in as 1 and comes back as 0, though no input touches it.
  p.Chain = 0;
  r.Optimize = 0;
  r.Chain = 1;
  EXPECT_TRUE(dlg.m_scaleProfile == p);
  EXPECT_TRUE(dlg.m_scaleResidual == r);
}

// Scales() leaves the profile's X range fixed, so its limit edits would have a reason to be
// enabled. Optimize overrides that and disables the automatic boxes too.
TEST(LifetimeGraphSetupDlg, OptimizeDisablesEveryRangeAndStaysSet) {
  using D = CLifetimeGraphSetupDlg;
  ScalePair in = Scales();
  in.p.Optimize = 1;
  D dlg;
  dlg.m_scaleProfile = in.p;
  dlg.m_scaleResidual = in.r;
  // Queued before the dialog is run, so that the look happens inside its event loop.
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
