// The report's decay choice as the operator meets it: Print, "Print report"
// in the print-type dialog, the excitation, then the preview of the decays.
#include <QComboBox>

#include "app/data/DataManager.h"
#include "app/program/CommandRules.h"
#include "app/shell/SaveDialogs.h"
#include "app/views/lifetime/LifetimeReportSelectDlg.h"
#include "tests/operator/operator_test_support.h"

namespace {

namespace cmd = program::cmd;

class ReportByHand : public optest::OperatorTest {};

// The preview draws the decays as the decay graph does: log10 counts on an
// axis of powers of ten, with the scale text and the display unit, and a
// y range never below one count.
TEST_F(ReportByHand, ThePreviewShowsTheDecaysOnTheirLogAxisWithScaleAndUnit) {
  ASSERT_TRUE(Start());
  fileAnswers = {TestData("tessellib/decay_v9.dat")};
  Command(cmd::kFileOpen);
  optest::Pump(50);
  ASSERT_EQ(Data().GetLifetimeProfileCount(), 1);

  modals.Once<CPrintTypeSelectDlg>([](CPrintTypeSelectDlg& d) {
    optest::Press(d, CPrintTypeSelectDlg::kReport);
    EXPECT_TRUE(optest::Choose(static_cast<QComboBox*>(optest::Control(d, CPrintTypeSelectDlg::kMode)), 1));
    optest::Press(d, CPrintTypeSelectDlg::kPrint);
  });
  modals.Once<CReportModeSelectEXWLDlg>([](CReportModeSelectEXWLDlg& d) { optest::Press(d, plat::IDOK); });
  struct Seen {
    bool met = false;
    int logY = 0, autoY = 1;
    std::string scaleText, unit;
    double yMin = -1, series = 0;
  } seen;
  modals.Once<CLifetimeReportSelectDlg>([&seen](CLifetimeReportSelectDlg& d) {
    const CGraph2D& g = d.Graph()->m_Graph;
    seen = {true,
            g.m_bLogY,
            g.m_bAutoY,
            g.m_TitleShown[2] ? g.m_Title[2] : "",
            g.m_TitleShown[3] ? g.m_Title[3] : "",
            g.m_dFixedYMin,
            static_cast<double>(g.m_DataList.size())};
    optest::Press(d, plat::IDCANCEL);
  });
  Command(cmd::kPrint);
  ASSERT_TRUE(optest::PumpUntil([&] { return seen.met; }, 20)) << ::testing::PrintToString(modals.seen);
  EXPECT_EQ(seen.series, 1);
  EXPECT_EQ(seen.logY, 1);
  EXPECT_EQ(seen.scaleText, "Scaletype:Log10");
  EXPECT_EQ(seen.unit, Data().GetTimeUnitName());
  EXPECT_EQ(seen.autoY, 0);
  EXPECT_GE(seen.yMin, 0.0);
}

}  // namespace
