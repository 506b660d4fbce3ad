// Measurements as the operator starts them: the command bar's button, the
// condition dialog's controls and its OK, the board's pre-measurement check,
// the question at the end, a cover opened while it runs.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

#include <functional>
#include <memory>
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

// The sample cover opened while a decay of a few seconds is measured.
class CoverByHand : public OperatorTest {
 protected:
  static constexpr double kSeconds = 3;  // the decay's time stop

  // Started with the shutter open by the operator; the decay measured until
  // it counts, the dialogs of its start answered, no counts added at its end.
  void MeasureUntilItCounts() {
    ASSERT_TRUE(Start({"MoveWLWait=0", "BackgroundAverageCount=1", "BackgroundGetInterval=0"}))
        << ::testing::PrintToString(boxes.Texts());
    unit = sim::SimulatedControlUnit();
    card = sim::SimulatedCard();
    ASSERT_NE(unit, nullptr);
    ASSERT_NE(card, nullptr);
    // A window still up from the start would take the click.
    ASSERT_TRUE(optest::PumpUntil([] { return QApplication::activeModalWidget() == nullptr; }))
        << ::testing::PrintToString(modals.seen);
    Command(cmd::kShutterOpen);
    ASSERT_TRUE(optest::PumpUntil([&] { return unit->State().shutterOpen; }));
    modals.Once<CLifetimeMeasConditionDlg>([](CLifetimeMeasConditionDlg& d) {
      EXPECT_TRUE(optest::Choose(static_cast<QComboBox*>(optest::Control(d, CLifetimeMeasConditionDlg::IDC_STOP)), 1));
      optest::Type(static_cast<QLineEdit*>(optest::Control(d, CLifetimeMeasConditionDlg::IDC_STOP_VALUE)),
                   std::to_string(static_cast<int>(kSeconds)));
      optest::Press(d, plat::IDOK);
    });
    modals.Once<CRateCheckDlg>([](CRateCheckDlg& d) { optest::Press(d, plat::IDOK); });
    modals.Always<CLifetimeAddMeasureDlg>([](CLifetimeAddMeasureDlg& d) { optest::Press(d, plat::IDCANCEL); });
    Command(cmd::kLifetimeMeasurement);
    ASSERT_TRUE(optest::PumpUntil([&] { return Button(cmd::kPause)->isVisible() && Counts() > 0; }, 20))
        << ::testing::PrintToString(modals.seen) << ::testing::PrintToString(boxes.Texts());
    ASSERT_TRUE(unit->State().shutterOpen);
    ASSERT_TRUE(Lit());
  }
  // The cover opened, its warning met (during(), then the cover closed and
  // the warning's OK pressed) and gone.
  void OpenAndCloseTheCover(const std::function<void()>& during = {}) {
    bool met = false;
    modals.Once<CIRQ1WarningDlg>([&](CIRQ1WarningDlg& d) {
      met = true;
      if (during) during();
      unit->CloseCover();
      optest::Press(d, plat::IDOK);
    });
    unit->OpenCover();
    ASSERT_TRUE(optest::PumpUntil([&] { return met && QApplication::activeModalWidget() == nullptr; }, 20))
        << ::testing::PrintToString(modals.seen);
  }
  bool Lit() const { return unit->State().ledOn || unit->State().triggerOut; }
  double Counts() { return LifetimeCounts(); }

  std::shared_ptr<sim::zantor::ControlUnit> unit;
  std::shared_ptr<sim::tcc900::Card> card;
};

// The cover pauses the measurement: the board holds and the command bar's
// Pause stands checked as "Resume". With the cover closed again, the
// operator's Resume brings the shutter and the light back as they were when
// the cover opened, and the decay counts on to the end of its time, the
// pause not counted.
TEST_F(CoverByHand, ResumeAfterTheCoverWasOpenedGoesOnInTheLight) {
  MeasureUntilItCounts();
  if (HasFatalFailure()) return;
  bool checked = false, held = false;
  std::string caption;
  OpenAndCloseTheCover([&] {
    QAbstractButton* pause = Button(cmd::kPause);
    checked = pause->isVisible() && pause->isChecked();
    caption = pause->text().toStdString();
    const double before = Counts();
    optest::Pump(600);
    held = Counts() == before;
  });
  if (HasFatalFailure()) return;
  EXPECT_TRUE(checked);
  EXPECT_EQ(caption, res::LoadString(10001));
  EXPECT_TRUE(held) << "the board counted while the cover was open";
  // Still paused until the operator resumes.
  QAbstractButton* pause = Button(cmd::kPause);
  EXPECT_TRUE(pause->isChecked());
  EXPECT_EQ(pause->text().toStdString(), res::LoadString(10001));
  ASSERT_TRUE(Measurement().IsMeasureThreadRunning());
  const double paused = Counts();
  const double acquired = card->AcquiredSeconds();
  ASSERT_GT(acquired, 0);
  EXPECT_LT(acquired, kSeconds);

  optest::Click(pause);
  EXPECT_FALSE(pause->isChecked());
  EXPECT_EQ(pause->text().toStdString(), res::LoadString(10000));
  EXPECT_TRUE(unit->State().shutterOpen) << "resumed behind a closed shutter";
  EXPECT_TRUE(Lit()) << "resumed with the light off";
  EXPECT_TRUE(Button(cmd::kShutterOpen)->isChecked());
  EXPECT_TRUE(optest::PumpUntil([&] { return Counts() > paused; }, 10)) << "no counts after Resume";
  ASSERT_TRUE(WaitMeasurementEnd(30)) << ::testing::PrintToString(modals.seen);
  EXPECT_EQ(Data().GetLifetimeProfileCount(), 1);
  // The whole time acquired, what was left at the pause after it, and
  // counted at the rate of before (in the dark only the detector's dark
  // counts would come).
  EXPECT_NEAR(card->AcquiredSeconds(), kSeconds, 0.3);
  EXPECT_GT(Counts() / kSeconds, 0.9 * paused / acquired);
  EXPECT_NEAR(Data().GetLifetimeProfile(0)->MeasCondition.MeasTime, kSeconds * 1000, 400);
}

// Cancelled while the cover held it, the measurement ends in the dark; a
// cover opened and closed afterwards, with nothing measured, leaves the
// light off and the shutter as the end left it.
TEST_F(CoverByHand, ACoverOpenedAfterACancelledPauseLeavesTheLightOff) {
  MeasureUntilItCounts();
  if (HasFatalFailure()) return;
  OpenAndCloseTheCover();
  if (HasFatalFailure()) return;
  Command(cmd::kCancel);
  ASSERT_TRUE(WaitMeasurementEnd(30)) << ::testing::PrintToString(modals.seen);
  ASSERT_TRUE(optest::PumpUntil([&] { return Button(cmd::kLifetimeMeasurement)->isVisible(); }));
  ASSERT_FALSE(Lit());
  const bool shutter = unit->State().shutterOpen;
  OpenAndCloseTheCover();
  if (HasFatalFailure()) return;
  optest::Pump(300);
  EXPECT_FALSE(Lit()) << "the light came on with nothing measured";
  EXPECT_EQ(unit->State().shutterOpen, shutter);
}

}  // namespace
