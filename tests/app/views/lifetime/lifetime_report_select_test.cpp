#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <cstdlib>

#include "app/resources/StringTable.h"
#include "app/views/lifetime/LifetimeReportSelectDlg.h"
#include "platform/ui/dialog_builders.h"

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (QApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "lifetime_report_select_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override { delete app_; }

 private:
  QApplication* app_ = nullptr;
};
::testing::Environment* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

struct Dlg : CLifetimeReportSelectDlg {
  using CLifetimeReportSelectDlg::CLifetimeReportSelectDlg;
  void Init() { OnInitDialog(); }
};

std::vector<ReportCandidate> Candidates(int n) {
  std::vector<ReportCandidate> out;
  for (int i = 0; i < n; ++i) {
    ReportCandidate c;
    c.time = {0, 1, 2, 3};
    c.decay = {10, 100, 50, 20};
    if (i == 1) c.fit = {0, 90, 55, 18};
    c.name = "Decay" + std::to_string(i);
    c.excitationText = "LED0" + std::to_string(i) + " 405 nm";
    c.timeRange = "50 ns";
    out.push_back(c);
  }
  return out;
}

TEST(LifetimeReportSelectDlg, NumberSpinAndEnterKeepTheIndexInside) {
  Dlg d(Candidates(3), 0, false);
  d.Init();
  d.show();
  EXPECT_EQ(plat::ui::Text(d, Dlg::IDC_NAME), "Decay0");
  d.OnNumberSpin(-1);  // a negative step goes to the next decay
  EXPECT_EQ(d.m_nIndex, 1);
  d.OnNumberSpin(+1);
  d.OnNumberSpin(+1);
  EXPECT_EQ(d.m_nIndex, 0);
  struct Case {
    const char* typed;
    int want;
  } cases[] = {{"2", 2}, {"9", 2}, {"-4", 0}, {"abc", 0}, {"1", 1}};
  auto* edit = d.Control<QLineEdit>(Dlg::IDC_NUMBER);
  for (const auto& c : cases) {
    edit->setText(c.typed);
    // The numeric edit refuses Enter on a text that is not a number; leaving
    // the edit still takes it (as 0).
    if (std::string(c.typed) == "abc")
      d.OnNumberCommitted();
    else
      QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(d.m_nIndex, c.want) << c.typed;
    EXPECT_EQ(plat::ui::Text(d, Dlg::IDC_NUMBER), std::to_string(c.want)) << c.typed;
    EXPECT_EQ(plat::ui::Text(d, Dlg::IDC_NAME), "Decay" + std::to_string(c.want)) << c.typed;
  }
  EXPECT_TRUE(d.isVisible());  // Enter in the number never closes
}

TEST(LifetimeReportSelectDlg, ShowAllAndNoData) {
  Dlg all(Candidates(3), 0, true);
  all.Init();
  EXPECT_TRUE(all.GetDlgItem(Dlg::IDC_NUMBER)->isHidden());
  EXPECT_TRUE(all.GetDlgItem(Dlg::IDC_NAME)->isHidden());
  EXPECT_FALSE(all.GetDlgItem(1455)->isHidden());
  EXPECT_EQ(plat::ui::Text(all, Dlg::IDC_EXCITATION), "LED02 405 nm");  // the last candidate's

  Dlg none({}, 0, false);
  none.Init();
  EXPECT_FALSE(none.GetDlgItem(Dlg::IDC_NO_DATA)->isHidden());
  EXPECT_EQ(plat::ui::Text(none, Dlg::IDC_NO_DATA), res::LoadString(13013));
  EXPECT_TRUE(none.GetDlgItem(plat::IDCANCEL)->isHidden());
  none.OnNumberSpin(-1);  // nothing to show, nothing breaks
  EXPECT_EQ(none.m_nIndex, 0);
}

}  // namespace
