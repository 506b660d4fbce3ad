// Measurements as the operator starts them: the command bar's button, the
// condition dialog's controls and its OK, the board's pre-measurement check,
// the question at the end, the rate a Parvel decay tells, a cover opened
// while it runs.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <filesystem>
#include <functional>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "app/boards/ui/ParvelPreMeasureSetting.h"
#include "app/boards/ui/TDCPreMeasureSetting.h"
#include "app/data/DataManager.h"
#include "app/instrument/ui/IRQ1WarningDlg.h"
#include "app/instrument/ui/IRQInternalProcDlg.h"
#include "app/measurement/MeasManager.h"
#include "app/program/CommandRules.h"
#include "app/views/lifetime/LifetimeAddMeasureDlg.h"
#include "app/views/lifetime/LifetimeMeasConditionDlg.h"
#include "app/views/lifetime/LifetimeMeasView.h"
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

// With the Parvel board the rate belongs to the time range: the condition
// dialog opens at the range's rate (the shipped table's 10 Hz), and a rate
// picked there holds for that start only. Each decay's Data Info names the
// rate the control unit ran it at: 10 MHz picked, then 10 Hz as the next
// dialog offered it.
TEST_F(MeasureByHand, EachParvelDecayTellsTheRateItWasMeasuredAt) {
  ASSERT_TRUE(Start({"BoardConfig=1", "UseBoard=1"})) << ::testing::PrintToString(boxes.Texts());
  Command(cmd::kShutterOpen);
  const std::shared_ptr<sim::zantor::ControlUnit> unit = sim::SimulatedControlUnit();
  ASSERT_NE(unit, nullptr);
  modals.Always<CParvelPreMeasureSetting>(
      [](CParvelPreMeasureSetting& d) { optest::Press(d, CParvelPreMeasureSetting::kIds.getData); });
  modals.Always<CLifetimeAddMeasureDlg>([](CLifetimeAddMeasureDlg& d) { optest::Press(d, plat::IDCANCEL); });
  struct Run {
    const char* pick;  // none: the rate the dialog offers
    const char* rate;
    int clock;
  };
  const Run runs[] = {{"10 MHz", "10 MHz", 0}, {nullptr, "10 Hz", 18}};
  for (const Run& run : runs) {
    SCOPED_TRACE(run.rate);
    std::string offered;
    modals.Once<CLifetimeMeasConditionDlg>([&](CLifetimeMeasConditionDlg& d) {
      auto* rate = static_cast<QComboBox*>(optest::Control(d, CLifetimeMeasConditionDlg::IDC_FREQ));
      offered = rate->currentText().toStdString();
      if (run.pick != nullptr) {
        EXPECT_TRUE(optest::Choose(rate, QString(run.pick)));
      }
      EXPECT_TRUE(optest::Choose(static_cast<QComboBox*>(optest::Control(d, CLifetimeMeasConditionDlg::IDC_STOP)),
                                 QString("Time")));
      optest::Type(static_cast<QLineEdit*>(optest::Control(d, CLifetimeMeasConditionDlg::IDC_STOP_VALUE)), "1");
      optest::Press(d, plat::IDOK);
    });
    const int count = Data().GetLifetimeProfileCount();
    std::set<int> clocks;  // the control unit's rate index while the decay is counted
    Command(cmd::kLifetimeMeasurement);
    ASSERT_TRUE(optest::PumpUntil(
        [&] {
          if (Button(cmd::kPause)->isVisible()) clocks.insert(unit->State().clockFrequency);
          return Data().GetLifetimeProfileCount() == count + 1 && !Measurement().IsMeasureThreadRunning() &&
                 Button(cmd::kLifetimeMeasurement)->isVisible();
        },
        60))
        << ::testing::PrintToString(modals.seen) << ::testing::PrintToString(boxes.Texts());
    EXPECT_EQ(offered, "10 Hz");
    EXPECT_EQ(clocks, std::set<int>{run.clock});
    auto* view = ViewAs<CLifetimeMeasView>(shell::ViewKind::kLifetime);
    ASSERT_NE(view, nullptr);
    const std::string info =
        static_cast<QPlainTextEdit*>(view->GetDlgItem(CLifetimeMeasView::IDC_DATA_INFO))->toPlainText().toStdString();
    EXPECT_NE(info.find(std::string("Frequency = ") + run.rate + "\n"), std::string::npos) << info;
  }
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

// A series over three wavelengths, with the shipped waits for the
// monochromator and the dark rate between them: from its start to its end
// Pause and Cancel hold the place of Lifetime Measurement, while the next
// wavelength is prepared too, and a Cancel pressed then ends the series
// before its last decay.
class SeriesByHand : public OperatorTest {};

TEST_F(SeriesByHand, PauseAndCancelStayBetweenTheWavelengthsOfASeries) {
  StartWith with;
  with.settings = optest::TimeSeriesSettings(440, 460, 10, 1);
  with.settings.insert(with.settings.end(), {"MoveWLWait=300", "BackgroundGetInterval=100"});
  with.language = optest::ShotLanguage();
  ASSERT_TRUE(Start(with)) << ::testing::PrintToString(boxes.Texts());
  modals.Always<CLifetimeMeasConditionDlg>([](CLifetimeMeasConditionDlg& d) { optest::Press(d, plat::IDOK); });
  modals.Always<CRateCheckDlg>([](CRateCheckDlg& d) { optest::Press(d, plat::IDOK); });
  modals.Always<CLifetimeAddMeasureDlg>([](CLifetimeAddMeasureDlg& d) { optest::Press(d, plat::IDCANCEL); });
  if (!Button(cmd::kShutterOpen)->isChecked()) Command(cmd::kShutterOpen);
  Command(cmd::kLifetimeMeasurement);
  ASSERT_TRUE(optest::PumpUntil([&] { return Button(cmd::kPause)->isVisible(); }))
      << ::testing::PrintToString(modals.seen) << ::testing::PrintToString(boxes.Texts());

  auto measuringState = [&] {
    QAbstractButton* pause = Button(cmd::kPause);
    QAbstractButton* cancel = Button(cmd::kCancel);
    return pause->isVisible() && pause->isEnabled() && cancel->isVisible() && cancel->isEnabled() &&
           !Button(cmd::kLifetimeMeasurement)->isVisible();
  };
  // Each moment the bar fell back while the series went on, by the decays listed then.
  std::vector<int> lapses;
  auto watch = [&] {
    if (App().Devices().IsMeasuring() && !measuringState()) lapses.push_back(Data().GetLifetimeProfileCount());
  };
  // The first decay is done and the second wavelength is being prepared.
  ASSERT_TRUE(optest::PumpUntil(
      [&] {
        watch();
        return Data().GetLifetimeProfileCount() == 1 && Measurement().Preparing();
      },
      60))
      << ::testing::PrintToString(modals.seen) << ::testing::PrintToString(boxes.Texts());
  EXPECT_TRUE(lapses.empty()) << "the bar fell back with " << ::testing::PrintToString(lapses) << " decays listed";
  EXPECT_TRUE(measuringState());
  Shot("command-bar-between-wavelengths");
  optest::Click(Button(cmd::kCancel));
  ASSERT_TRUE(WaitMeasurementEnd()) << ::testing::PrintToString(modals.seen);
  ASSERT_TRUE(optest::PumpUntil([&] { return Button(cmd::kLifetimeMeasurement)->isVisible(); }));
  EXPECT_LT(Data().GetLifetimeProfileCount(), 3);
  EXPECT_FALSE(Button(cmd::kPause)->isVisible());
  EXPECT_FALSE(Button(cmd::kCancel)->isVisible());
}

// A series over three emission wavelengths, each decay saved automatically,
// stopped by the detector's over-light protection while the second decay
// counts: what it measured is saved with its index files, and File Open
// reopens it from the automatic save's folder.
TEST_F(SeriesByHand, ASeriesTheProtectionStopsReopensFromItsAutomaticSave) {
  const std::string autoSaves = ProgramFolder() + "/auto";
  ASSERT_TRUE(Start({"AutoSaveOnOff=1", "AutoSaveDir=" + autoSaves})) << ::testing::PrintToString(boxes.Texts());
  auto unit = sim::SimulatedControlUnit();
  ASSERT_NE(unit, nullptr);
  Command(cmd::kShutterOpen);
  using Dlg = CLifetimeMeasConditionDlg;
  modals.Once<Dlg>([](Dlg& d) {
    optest::Press(d, Dlg::IDC_MULTI);
    optest::Press(d, Dlg::IDC_MULTI_AUTO);
    auto edit = [&](int id) { return static_cast<QLineEdit*>(optest::Control(d, id)); };
    optest::Type(edit(Dlg::IDC_MULTI_START), "430");
    optest::Type(edit(Dlg::IDC_MULTI_END), "470");
    optest::Type(edit(Dlg::IDC_MULTI_STEP), "20");
    EXPECT_TRUE(optest::Choose(static_cast<QComboBox*>(optest::Control(d, Dlg::IDC_STOP)), QString("Peak Count")));
    optest::Type(edit(Dlg::IDC_STOP_VALUE), "400");
    optest::Press(d, plat::IDOK);
  });
  modals.Always<CRateCheckDlg>([](CRateCheckDlg& d) { optest::Press(d, plat::IDOK); });
  modals.Always<CLifetimeAddMeasureDlg>([](CLifetimeAddMeasureDlg& d) { optest::Press(d, plat::IDCANCEL); });
  Command(cmd::kLifetimeMeasurement);
  CDataManager& dm = Data();
  auto counting = [&](int profile) {
    auto lock = dm.LockLists();
    if (dm.GetLifetimeProfileCount() != profile + 1) return false;
    const auto& c = dm.GetLifetimeProfile(profile)->Counts;
    return std::accumulate(c.begin(), c.end(), 0.0) > 0.0;
  };
  ASSERT_TRUE(optest::PumpUntil([&] { return counting(1) && Measurement().IsMeasureThreadRunning(); }, 60))
      << ::testing::PrintToString(modals.seen) << ::testing::PrintToString(boxes.Texts());
  unit->RaiseInterrupt("IRQ 5");
  ASSERT_TRUE(optest::PumpUntil(
      [&] { return !Measurement().IsMeasureThreadRunning() && Button(cmd::kLifetimeMeasurement)->isVisible(); }, 60))
      << ::testing::PrintToString(modals.seen) << ::testing::PrintToString(boxes.Texts());
  EXPECT_TRUE(modals.Saw<CIRQInternalProcDlg>()) << ::testing::PrintToString(modals.seen);
  modals.Clear();
  ASSERT_EQ(dm.GetLifetimeProfileCount(), 2);
  std::vector<std::vector<double>> measured;
  for (int i = 0; i < 2; ++i) {
    const Series& c = dm.GetLifetimeProfile(i)->Counts;
    measured.emplace_back(c.begin(), c.end());
  }
  std::vector<std::string> folders;
  for (const auto& e : std::filesystem::directory_iterator(autoSaves)) folders.push_back(e.path().string());
  ASSERT_EQ(folders.size(), 1u);
  const std::string zel = folders[0] + "/" + std::filesystem::path(folders[0]).filename().string() + ".zel";

  // File Open of the automatic save, the data in memory let go.
  boxes.asked.clear();
  boxes.answers = {plat::IDNO};
  fileAnswers = {zel};
  Command(cmd::kFileOpen);
  optest::Pump(50);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"All data will be deleted. Do you want to save them ?"});
  ASSERT_EQ(dm.GetLifetimeProfileCount(), 2);
  for (int i = 0; i < 2; ++i) {
    const Series& c = dm.GetLifetimeProfile(i)->Counts;
    EXPECT_EQ(std::vector<double>(c.begin(), c.end()), measured[static_cast<std::size_t>(i)]) << i;
  }
}

}  // namespace
