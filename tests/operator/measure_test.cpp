// Measurements as the operator starts them: the command bar's button, the
// condition dialog's controls and its OK, the board's pre-measurement check,
// the question at the end, a cover opened while it runs.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

#include <numeric>
#include <string>

#include "app/boards/ui/TDCPreMeasureSetting.h"
#include "app/data/DataManager.h"
#include "app/instrument/ui/IRQ1WarningDlg.h"
#include "app/measurement/MeasManager.h"
#include "app/program/CommandRules.h"
#include "app/views/lifetime/LifetimeAddMeasureDlg.h"
#include "app/views/lifetime/LifetimeMeasConditionDlg.h"
#include "sim/SimulatedDevices.h"
#include "sim/tcc900/TCC900Card.h"
#include "sim/zantor/control_unit.h"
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

// The sample cover opened while a decay is measured pauses the measurement:
// the board holds and the command bar's Pause stands checked as "Resume".
// With the cover closed again, the operator's Resume brings the shutter and
// the light back as they were when the cover opened, and the decay counts on
// to the end of its time, the pause not counted.
TEST_F(MeasureByHand, ResumeAfterTheCoverWasOpenedGoesOnInTheLight) {
  ASSERT_TRUE(Start({"MoveWLWait=0", "BackgroundAverageCount=1", "BackgroundGetInterval=0"}))
      << ::testing::PrintToString(boxes.Texts());
  const auto unit = sim::SimulatedControlUnit();
  const auto card = sim::SimulatedCard();
  ASSERT_NE(unit, nullptr);
  ASSERT_NE(card, nullptr);
  auto lit = [&unit] { return unit->State().ledOn || unit->State().triggerOut; };
  auto counts = [this] {
    CDataManager& dm = Data();
    auto lock = dm.LockLists();
    if (dm.GetLifetimeProfileCount() != 1) return 0.0;
    const auto& c = dm.GetLifetimeProfile(0)->Counts;
    return std::accumulate(c.begin(), c.end(), 0.0);
  };
  Command(cmd::kShutterOpen);
  ASSERT_TRUE(optest::PumpUntil([&] { return unit->State().shutterOpen; }));

  const double seconds = 3;
  modals.Once<CLifetimeMeasConditionDlg>([seconds](CLifetimeMeasConditionDlg& d) {
    EXPECT_TRUE(optest::Choose(static_cast<QComboBox*>(optest::Control(d, CLifetimeMeasConditionDlg::IDC_STOP)), 1));
    optest::Type(static_cast<QLineEdit*>(optest::Control(d, CLifetimeMeasConditionDlg::IDC_STOP_VALUE)),
                 std::to_string(static_cast<int>(seconds)));
    optest::Press(d, plat::IDOK);
  });
  modals.Once<CRateCheckDlg>([](CRateCheckDlg& d) { optest::Press(d, plat::IDOK); });
  modals.Once<CLifetimeAddMeasureDlg>([](CLifetimeAddMeasureDlg& d) { optest::Press(d, plat::IDCANCEL); });
  // Under the cover's warning: what the command bar shows, and whether the
  // board holds; then the cover is closed and the warning's OK pressed.
  struct {
    bool met = false, checked = false, held = false;
    std::string caption;
  } warning;
  modals.Once<CIRQ1WarningDlg>([&](CIRQ1WarningDlg& d) {
    warning.met = true;
    QAbstractButton* pause = Button(cmd::kPause);
    warning.checked = pause->isVisible() && pause->isChecked();
    warning.caption = pause->text().toStdString();
    const double before = counts();
    optest::Pump(600);
    warning.held = counts() == before;
    unit->CloseCover();
    optest::Press(d, plat::IDOK);
  });
  Command(cmd::kLifetimeMeasurement);
  ASSERT_TRUE(optest::PumpUntil([&] { return Button(cmd::kPause)->isVisible() && counts() > 0; }, 20))
      << ::testing::PrintToString(modals.seen) << ::testing::PrintToString(boxes.Texts());
  ASSERT_TRUE(unit->State().shutterOpen);
  ASSERT_TRUE(lit());

  unit->OpenCover();
  ASSERT_TRUE(optest::PumpUntil([&] { return warning.met && QApplication::activeModalWidget() == nullptr; }, 20))
      << ::testing::PrintToString(modals.seen);
  EXPECT_TRUE(warning.checked);
  EXPECT_EQ(warning.caption, res::LoadString(10001));
  EXPECT_TRUE(warning.held) << "the board counted while the cover was open";
  // Still paused until the operator resumes.
  QAbstractButton* pause = Button(cmd::kPause);
  EXPECT_TRUE(pause->isChecked());
  EXPECT_EQ(pause->text().toStdString(), res::LoadString(10001));
  ASSERT_TRUE(Measurement().IsMeasureThreadRunning());
  const double paused = counts();
  const double acquired = card->AcquiredSeconds();
  ASSERT_GT(acquired, 0);
  EXPECT_LT(acquired, seconds);

  optest::Click(pause);
  EXPECT_FALSE(pause->isChecked());
  EXPECT_EQ(pause->text().toStdString(), res::LoadString(10000));
  EXPECT_TRUE(unit->State().shutterOpen) << "resumed behind a closed shutter";
  EXPECT_TRUE(lit()) << "resumed with the light off";
  EXPECT_TRUE(Button(cmd::kShutterOpen)->isChecked());
  EXPECT_TRUE(optest::PumpUntil([&] { return counts() > paused; }, 10)) << "no counts after Resume";
  ASSERT_TRUE(WaitMeasurementEnd(30)) << ::testing::PrintToString(modals.seen);
  EXPECT_EQ(Data().GetLifetimeProfileCount(), 1);
  // The whole time acquired, what was left at the pause after it, and
  // counted at the rate of before (in the dark only the detector's dark
  // counts would come).
  EXPECT_NEAR(card->AcquiredSeconds(), seconds, 0.3);
  EXPECT_GT(counts() / seconds, 0.9 * paused / acquired);
  EXPECT_NEAR(Data().GetLifetimeProfile(0)->MeasCondition.MeasTime, seconds * 1000, 400);
}

}  // namespace
