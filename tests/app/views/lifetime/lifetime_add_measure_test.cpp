/*
 * Drives the stop condition dialog through its controls and commands, without a user. Fill()
 * supplies the lists, a test sets m_Stop, and ShowChoices() then loads both into the controls
 * before the dialog is shown. One test covers the limits on the value, the other what Add and
 * Finish leave in m_Stop and in the result fields.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <cstdlib>

#include "app/views/lifetime/LifetimeAddMeasureDlg.h"
#include "platform/ui/dialog_builders.h"

namespace {

// QApplication keeps referring to argc and argv, so both are static and outlive SetUp().
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (QApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "lifetime_add_measure_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override { delete app_; }

 private:
  // Stays null when another application object already exists; TearDown() then deletes nothing.
  QApplication* app_ = nullptr;
};
::testing::Environment* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

using Dlg = CLifetimeAddMeasureDlg;

// The three lists run in parallel by stop index. Flag 0 marks a stop without a value, here
// "Manual".
void Fill(Dlg& d) {
  d.m_StopNames = {"Peak Count", "Time", "Manual"};
  d.m_StopUnits = {"count", "sec", ""};
  d.m_StopFlags = {1, 1, 0};
}

TEST(LifetimeAddMeasureDlg, ValueLimitsAndDisabledManual) {
  Dlg d;
  Fill(d);
  d.m_Stop = {1, 30.0f};
  d.ShowChoices();
  d.show();
  EXPECT_EQ(plat::ui::Text(d, Dlg::IDC_VALUE), "30");
  EXPECT_EQ(plat::ui::Text(d, Dlg::IDC_UNIT), "sec");
  struct Case {
    int stop;
    std::string typed, want;
  } cases[] = {{1, "250000", "100000"}, {1, "0", "1"}, {0, "250000", "250000"}, {0, "0", "1"}};
  // A time is held between 1 and 100000, while a count of 250000 passes and just the lower limit
  // of 1 applies. The limit acts when the edit loses the focus.
  for (const auto& c : cases) {
    d.Control<QComboBox>(Dlg::IDC_STOP)->setCurrentIndex(c.stop);
    plat::ui::SetText(d, Dlg::IDC_VALUE, c.typed);
    d.SendCommand(Dlg::IDC_VALUE, plat::ui::EN_KILLFOCUS);
    EXPECT_EQ(plat::ui::Text(d, Dlg::IDC_VALUE), c.want) << c.stop << " " << c.typed;
  }
  plat::ui::SetText(d, Dlg::IDC_VALUE, "1");
  d.OnValueSpin(-1);
  EXPECT_EQ(plat::ui::Text(d, Dlg::IDC_VALUE), "1");
  d.OnValueSpin(1);
  EXPECT_EQ(plat::ui::Text(d, Dlg::IDC_VALUE), "2");
  d.Control<QComboBox>(Dlg::IDC_STOP)->setCurrentIndex(2);
  d.SendCommand(Dlg::IDC_STOP, plat::ui::CBN_SELCHANGE);
  EXPECT_FALSE(d.GetDlgItem(Dlg::IDC_VALUE)->isEnabled());
  EXPECT_FALSE(d.GetDlgItem(Dlg::IDC_VALUE_SPIN)->isEnabled());
}

TEST(LifetimeAddMeasureDlg, AddTakesTheChoiceFinishKeepsIt) {
  Dlg d;
  Fill(d);
  d.m_Stop = {0, 500.0f};
  d.ShowChoices();
  d.show();
  d.Control<QComboBox>(Dlg::IDC_STOP)->setCurrentIndex(1);
  plat::ui::SetText(d, Dlg::IDC_VALUE, "250000");  // no kill-focus limit on Add
  d.SendCommand(plat::IDOK);
  EXPECT_EQ(d.m_bClosed, 1);
  EXPECT_EQ(d.m_nResult, 1);
  EXPECT_EQ(d.m_Stop.Condition, 1);
  EXPECT_EQ(d.m_Stop.Value, 250000.0f);
  EXPECT_FALSE(d.isVisible());

  // The same dialog is used again, so ShowChoices() must also reset m_bClosed, which the first
  // round left at 1.
  d.m_bQuestion = 1;
  d.m_Stop = {0, 500.0f};
  d.ShowChoices();
  EXPECT_EQ(d.m_bClosed, 0);
  EXPECT_EQ(d.windowTitle().toStdString(), "Change Stop Condition ");
  EXPECT_EQ(d.Control<QPushButton>(plat::IDOK)->text().toStdString(), "Yes");
  EXPECT_EQ(d.Control<QPushButton>(plat::IDCANCEL)->text().toStdString(), "No");
  EXPECT_TRUE(d.GetDlgItem(Dlg::IDC_QUESTION)->isVisibleTo(&d));
  d.show();
  d.Control<QComboBox>(Dlg::IDC_STOP)->setCurrentIndex(1);
  // The list already stands on entry 1, yet m_Stop keeps entry 0 and 500 because the choice is not
  // taken over on this path.
  d.SendCommand(plat::IDCANCEL);
  EXPECT_EQ(d.m_bClosed, 1);
  EXPECT_EQ(d.m_nResult, 0);
  EXPECT_EQ(d.m_Stop.Condition, 0);
  EXPECT_EQ(d.m_Stop.Value, 500.0f);
}

}  // namespace
