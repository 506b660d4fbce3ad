// Measurements as the operator starts them: the command bar's button, the
// condition dialog's controls and its OK, the board's pre-measurement check,
// the question at the end.
#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>

#include "app/boards/ui/TDCPreMeasureSetting.h"
#include "app/data/DataManager.h"
#include "app/program/CommandRules.h"
#include "app/views/lifetime/LifetimeAddMeasureDlg.h"
#include "app/views/lifetime/LifetimeMeasConditionDlg.h"
#include "tests/operator/operator_test_support.h"

namespace {

namespace cmd = program::cmd;
using optest::OperatorTest;

class MeasureByHand : public OperatorTest {};

TEST_F(MeasureByHand, ALifetimeMeasurementStartedFromTheCommandBarEndsWithItsDecayListed) {
  ASSERT_TRUE(Start()) << ::testing::PrintToString(boxes.Texts());
  Command(cmd::kShutterOpen);
  ASSERT_TRUE(Button(cmd::kShutterOpen)->isChecked());

  modals.Once<CLifetimeMeasConditionDlg>([](CLifetimeMeasConditionDlg& d) {
    auto* stop = static_cast<QComboBox*>(optest::Control(d, CLifetimeMeasConditionDlg::IDC_STOP));
    EXPECT_TRUE(optest::Choose(stop, 0));  // the peak count
    optest::Type(static_cast<QLineEdit*>(optest::Control(d, CLifetimeMeasConditionDlg::IDC_STOP_VALUE)), "200");
    optest::Press(d, plat::IDOK);
  });
  modals.Once<CRateCheckDlg>([](CRateCheckDlg& d) { optest::Press(d, plat::IDOK); });
  bool asked = false;
  modals.Once<CLifetimeAddMeasureDlg>([&asked](CLifetimeAddMeasureDlg& d) {
    asked = true;
    optest::Press(d, plat::IDCANCEL);
  });
  Command(cmd::kLifetimeMeasurement);
  ASSERT_TRUE(optest::PumpUntil([&] { return Button(cmd::kPause)->isVisible(); }))
      << ::testing::PrintToString(modals.seen) << ::testing::PrintToString(boxes.Texts());
  ASSERT_TRUE(WaitMeasurementEnd()) << ::testing::PrintToString(modals.seen);
  ASSERT_TRUE(optest::PumpUntil([&] { return Button(cmd::kLifetimeMeasurement)->isVisible(); }));
  EXPECT_TRUE(asked) << ::testing::PrintToString(modals.seen);
  EXPECT_EQ(Data().GetLifetimeProfileCount(), 1);
  EXPECT_FALSE(Button(cmd::kPause)->isVisible());
}

}  // namespace
