// The dialogs of the lifetime list: its columns and what a save writes.
#include "tests/app/views/lifetime/lifetime_dialogs_test_support.h"

namespace {

using namespace lifetime_dialogs_test;

// XYPos and Lifetime go in as 1 while their boxes are hidden by the two settings below. Reading a
// hidden box as unchecked would lose both columns, which the checks at the end would show.
TEST(LifetimeColSelectDlg, HiddenBoxesKeepTheirFlags) {
  CLifetimeColSelectData in;
  in.XYPos = 1;
  in.Lifetime = 1;
  in.CHI = 0;
  // Called after the flags are set, here and for the expected record below, so that both tables
  // are built from their final flags.
  in.BuildColumnTable();
  CLifetimeColSelectDlg dlg;
  dlg.m_Select = in;
  dlg.m_bUseXYStage = false;
  dlg.m_bAnisotropy = true;
  // Filled while the dialog runs and compared after it has closed.
  QPoint xyPos, emPos;
  QMetaObject::invokeMethod(
      &dlg,
      [&] {
        EXPECT_FALSE(dlg.GetDlgItem(CLifetimeColSelectDlg::IDC_XYPOS)->isVisible());
        EXPECT_FALSE(dlg.GetDlgItem(CLifetimeColSelectDlg::IDC_LIFETIME)->isVisible());
        xyPos = dlg.GetDlgItem(CLifetimeColSelectDlg::IDC_XYPOS)->pos();
        emPos = dlg.GetDlgItem(CLifetimeColSelectDlg::IDC_EMWL)->pos();
      },
      Qt::QueuedConnection);
  // The Tau boxes have consecutive ids: IDC_TAU1 + 4 is the box of Tau[4].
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

// Checks a box first, so that there is a change for Escape to drop.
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
  // Five flags in order: excitation, emission, time range, stop condition, repetition rate in Hz.
  // Each adds its part to the sample name, so {1, 1, 0, 0, 1} leaves out TRXXX and SCC.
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
    // Runs each case twice with the same clicks. The sample must end up the same both times, since
    // it follows the boxes, while the stored flags change only with OK.
    for (const bool ok : {true, false}) {
      SCOPED_TRACE(ok ? "OK" : "Escape");
      const Press press = ok ? Press::Button(plat::IDOK) : Press::Escape();
      CLifetimeSaveSetupData stored = c.before;
      std::string sample;
      std::vector<std::string> why;
      // Returns 1 when the flags were kept and 0 when not, unlike RunDialog, which returns the id
      // of the button.
      const int kept = RunLifetimeSaveSetupDialog(stored, nullptr, [&](plat::ui::Dialog& d) {
        const int rc = RunDialog(d, c.inputs, press, &why);
        // Read inside the callback, because the dialog is handed out only there.
        sample = d.Control<QLabel>(D::IDC_SAMPLE)->text().toStdString();
        return rc;
      });
      for (const auto& w : why) ADD_FAILURE() << w;
      EXPECT_EQ(kept, ok ? 1 : 0);
      EXPECT_EQ(sample, c.sample);
      EXPECT_TRUE(stored == (ok ? c.after : c.before));
    }
  }
}

}  // namespace
