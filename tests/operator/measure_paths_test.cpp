// Measurement paths that end in what they stored, run as the operator runs
// them: a series to a fixed time and the IRF after it, the Parvel board's
// intensity regulation before a measurement, Easy Measurement's analysis and
// the conditions it keeps, a save that fails.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

#include "app/boards/ui/ParvelPreMeasureSetting.h"
#include "app/boards/ui/ProgressDialogs.h"
#include "app/boards/ui/TDCPreMeasureSetting.h"
#include "app/data/DataManager.h"
#include "app/instrument/ui/IRQInternalProcDlg.h"
#include "app/program/CommandRules.h"
#include "app/shell/EasyDialogs.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MainFrame.h"
#include "app/shell/MainFrameMeasure.h"
#include "app/shell/SMDialogs.h"
#include "app/shell/SaveDialogs.h"
#include "app/views/common/WaitForAnalyzeDlg.h"
#include "app/views/irf/IrfMeasConditionDlg.h"
#include "app/views/lifetime/LifetimeAddMeasureDlg.h"
#include "app/views/lifetime/LifetimeMeasConditionDlg.h"
#include "tests/operator/operator_test_support.h"

namespace {

namespace cmd = program::cmd;
using optest::OperatorTest;

// Runs a table of operator sessions and checks what is left behind: stored profiles, message boxes
// shown, a notice's text or a progress bar's range. For each row, EachPath starts the program with
// the row's settings, registers standing dialog answers and calls the row's run with the fixture.
// Answers are callbacks kept by dialog type, so they must be registered before the command that
// opens the dialogs. Rows that measure to the end go through Measure(); rows that break off early
// send the command themselves. Strings in the fixture carry what the callbacks read back to the
// row's checks.
class MeasurementPaths : public OperatorTest {
 public:
  // The rows of the table drive the program through these.
  using OperatorTest::App;
  using OperatorTest::boxes;
  using OperatorTest::Button;
  using OperatorTest::Command;
  using OperatorTest::Data;
  using OperatorTest::Frame;
  using OperatorTest::modals;
  using OperatorTest::ProgramFolder;
  using OperatorTest::Shot;
  using OperatorTest::WaitMeasurementEnd;

  // The dialogs of a measurement taken as they come: the conditions as
  // they stand, the card's rate check, no counts added at the end.
  void TakeConditionsAsTheyStand() {
    // These answers stay in force, so a row can call Measure() several times without registering
    // them again. A row that needs another answer to one of these dialogs calls modals.Clear()
    // first and registers its own set.
    modals.Always<CLifetimeMeasConditionDlg>([](CLifetimeMeasConditionDlg& d) { optest::Press(d, plat::IDOK); });
    modals.Always<CIRFMeasConditionDlg>([](CIRFMeasConditionDlg& d) { optest::Press(d, plat::IDOK); });
    modals.Always<CRateCheckDlg>([](CRateCheckDlg& d) { optest::Press(d, plat::IDOK); });
    modals.Always<CLifetimeAddMeasureDlg>([](CLifetimeAddMeasureDlg& d) { optest::Press(d, plat::IDCANCEL); });
    // A fit runs in its wait window: left to end by itself.
    modals.Always<CWaitForAnalyzeDlg>([](CWaitForAnalyzeDlg&) {});
  }
  // Presses the command's button and waits until the measurements it
  // started (a whole series) have ended and the button is back.
  void Measure(int command) {
    // The sample is seen through the open shutter.
    if (QAbstractButton* open = Button(cmd::kShutterOpen); open != nullptr && !open->isChecked())
      Command(cmd::kShutterOpen);
    // An ASSERT that fails below leaves only this function; the row that called it goes on to its
    // own checks.
    Command(command);
    // The start has to be seen before the end is waited for. Until Pause appears the command's
    // button may still be visible with nothing measuring, and the next wait would take that for a
    // finished run.
    ASSERT_TRUE(optest::PumpUntil([&] { return Button(cmd::kPause)->isVisible(); }))
        << ::testing::PrintToString(modals.seen) << ::testing::PrintToString(boxes.Texts());
    // Both conditions count: the button must be back and the devices idle. The limit of 90 has to
    // cover a whole series, not one decay.
    ASSERT_TRUE(optest::PumpUntil([&] { return Button(command)->isVisible() && !App().Devices().IsMeasuring(); }, 90))
        << ::testing::PrintToString(modals.seen) << ::testing::PrintToString(boxes.Texts()) << DebugState();
  }
  // Text for a failed wait: it is built only when the ASSERT it is streamed into fails. The lists
  // stay locked while it walks the IRF profiles, and a profile without counts shows peak 0.
  std::string DebugState() {
    std::string out;
    CDataManager& dm = Data();
    auto lock = dm.LockLists();
    for (int i = 0; i < dm.GetIRFProfileCount(); ++i) {
      const CIRFProfData* p = dm.GetIRFProfile(i);
      double peak = 0;
      for (double v : p->Counts) peak = std::max(peak, v);
      out += " irf peak " + std::to_string(peak) + " em " + std::to_string(p->MeasCondition.EmissionWavelength) +
             " cur " + std::to_string(p->LifetimeCond.CurrentEmissionWavelength) + " stop " +
             std::to_string(p->MeasCondition.StopConditionIndex) + "/" +
             std::to_string(p->MeasCondition.StopConditionValue);
    }
    return out;
  }
  // True when a box with exactly this resource text was shown. The whole text is compared, so a
  // message that has values formatted into it would not match its resource.
  bool Asked(unsigned textId) const {
    const std::vector<std::string> texts = boxes.Texts();
    return std::find(texts.begin(), texts.end(), res::LoadString(textId)) != texts.end();
  }
  // Easy Measurement up to its measurement: the LED as it stands, no
  // spectrum, one emission wavelength typed, the time range as it stands,
  // a time stop typed, the condition confirmed.
  void EasyStepsTo(const std::string& emission, const std::string& seconds) {
    // This only registers answers, one use each; the dialogs open later, when the row sends the
    // Easy Measurement command. A second run needs its own set.
    modals.Once<CSMSetExcitationWavelengthDlg>([](CSMSetExcitationWavelengthDlg& d) { optest::Press(d, plat::IDOK); });
    modals.Once<CSMConfirmSpect>([](CSMConfirmSpect& d) { optest::Press(d, plat::IDNO); });
    modals.Once<CSMSelectMeasMode>([](CSMSelectMeasMode& d) {
      optest::Press(d, CSMSelectMeasMode::kSingle);
      optest::Press(d, plat::IDOK);
    });
    // The wavelength is captured by value because the callback runs after this function has
    // returned and its arguments may be gone.
    modals.Once<CSMSetEmissionWavelengthDlg>([this, emission](CSMSetEmissionWavelengthDlg& d) {
      auto* edit = static_cast<QLineEdit*>(optest::Control(d, CSMSetEmissionWavelengthDlg::kWavelength));
      // Read before typing, or the row would see its own input instead of what the dialog offered.
      offeredEmission = edit->text().toStdString();
      optest::Type(edit, emission);
      optest::Press(d, plat::IDOK);
    });
    modals.Once<CSMSetTimerangeDlg>([](CSMSetTimerangeDlg& d) { optest::Press(d, plat::IDOK); });
    modals.Once<CSMSetStopConditionDlg>([this, seconds](CSMSetStopConditionDlg& d) {
      auto* stop = static_cast<QComboBox*>(optest::Control(d, CSMSetStopConditionDlg::kCombo));
      auto* value = static_cast<QLineEdit*>(optest::Control(d, CSMSetStopConditionDlg::kValue));
      // Combo text and value are joined with a space, as in "Time 2". Both are read before Choose
      // and Type change them.
      offeredStop = stop->currentText().toStdString() + " " + value->text().toStdString();
      EXPECT_TRUE(optest::Choose(stop, "Time"));
      optest::Type(value, seconds);
      optest::Press(d, plat::IDOK);
    });
    modals.Once<CSMConfirmConditionDlg>([](CSMConfirmConditionDlg& d) { optest::Press(d, plat::IDOK); });
  }
  // What the emission and stop-condition steps offered when they opened.
  std::string offeredEmission, offeredStop;
};

// One row of the table. A setting is "Key=value", with "[Section] " in front where it belongs to a
// section. The run callback is no member of the fixture, which is why the fixture makes the
// inherited helpers public.
struct PathCase {
  const char* name;
  std::vector<std::string> settings;
  std::function<void(MeasurementPaths&)> run;  // the operator's steps and what they must leave
};
// GoogleTest prints a parameter through this overload; without it a failing row would be shown as
// raw bytes instead of by its name.
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

// A time-resolved series over 440-460 nm measured for a fixed time each.
const std::vector<std::string> kTimeSeries = optest::TimeSeriesSettings(440, 460, 10, 1);

// The first row copies kTimeSeries while this table is initialised, so that vector must stay
// defined above it in the same file.
const PathCase kPaths[] = {
    {"a series to a fixed time stores each decay at the wavelength it measured", kTimeSeries,
     [](MeasurementPaths& t) {
       // One press runs all the wavelengths: Measure() returns when the series has ended, not
       // after its first decay.
       t.Measure(cmd::kLifetimeMeasurement);
       CDataManager& dm = t.Data();
       // 440 to 460 in steps of 10 gives 440, 450 and 460. The count is asserted first because the
       // loop dereferences profiles 0 to 2.
       ASSERT_EQ(dm.GetLifetimeProfileCount(), 3);
       for (int i = 0; i < 3; ++i)
         EXPECT_DOUBLE_EQ(dm.GetLifetimeProfile(i)->MeasCondition.EmissionWavelength, 440.0 + 10 * i) << i;
     }},
    {"an IRF after a series is measured at its own wavelength",
     {"[LifetimeMeasCond0] MultiEMWL=2", "[LifetimeMeasCond0] TimeSpectrumEMWLAuto=0",
      "[LifetimeMeasCond0] TimeSpectrumEMWLStart=450", "[LifetimeMeasCond0] TimeSpectrumEMWLEnd=460",
      "[LifetimeMeasCond0] TimeSpectrumEMWLStep=10", "[LifetimeMeasCond0] StopConditionIndex=1",
      "[LifetimeMeasCond0] StopConditionValue1=1", "[LifetimeMeasCond0] StopConditionValue0=1000"},
     [](MeasurementPaths& t) {
       // The series twice (the second clears the first's data unsaved),
       // then the IRF of its excitation.
       t.boxes.answer = [](const plat::MessageBoxRequest& r) {
         // Only the question about clearing the data is answered No; any other box gets the
         // default answer that its flags name.
         return r.text == res::LoadString(CLifetimeMeasConditionDlg::kClearData) ? plat::IDNO
                                                                                 : plat::DefaultAnswer(r.flags);
       };
       t.Measure(cmd::kLifetimeMeasurement);
       t.Measure(cmd::kLifetimeMeasurement);
       t.Measure(cmd::kIrfMeasurement);
       CDataManager& dm = t.Data();
       ASSERT_EQ(dm.GetIRFProfileCount(), 1);
       const CIRFProfData& irf = *dm.GetIRFProfile(0);
       EXPECT_DOUBLE_EQ(irf.LifetimeCond.CurrentEmissionWavelength, irf.MeasCondition.EmissionWavelength);
       // The series ran 450, then 460. A current wavelength of 460 here would be the one left over
       // from its last decay.
       EXPECT_NE(irf.LifetimeCond.CurrentEmissionWavelength, 460.0);
     }},
    {"the Parvel board's regulation leaves the board to measure",
     // A trigger holds a count in a small fraction of its gates at the
     // narrowest iris: 40 reads of 100 triggers hold some.
     {"UseBoard=1", "BoardConfig=1", "[ScanSetting] TriggerNo=6", "[LifetimeMeasCond1] StopConditionIndex=2",
      "[LifetimeMeasCond1] StopConditionValue2=40"},
     [](MeasurementPaths& t) {
       // A preview of several passes by hand, stopped, then "Get Data".
       t.modals.Once<CParvelPreMeasureSetting>([&t](CParvelPreMeasureSetting& d) {
         // The waits below run the event loop, in which the dialog can close and be destroyed. The
         // guarded pointer then turns null, where the reference d would dangle.
         QPointer<CParvelPreMeasureSetting> dlg(&d);
         const CPreviewRegulationDlg::Ids& id = CParvelPreMeasureSetting::kIds;
         optest::Press(d, id.start);
         // Normally this wait is meant to run out: it gives the preview time for several passes.
         // It ends early only if the dialog goes away or the message appears.
         optest::PumpUntil([&] { return dlg.isNull() || t.Asked(13029); }, 3);
         if (dlg.isNull()) return;
         // The start button also stops a running preview. Pressed after the thread had ended by
         // itself, it would begin a new one, hence the check.
         if (dlg->IsThreadRunning()) optest::Press(*dlg, id.start);
         // The data is taken only once the preview thread has ended, so the board is no longer in
         // use by it when the measurement begins.
         optest::PumpUntil([&] { return dlg.isNull() || !dlg->IsThreadRunning(); }, 20);
         if (!dlg.isNull()) optest::Press(*dlg, id.getData);
       });
       t.Measure(cmd::kLifetimeMeasurement);
       EXPECT_FALSE(t.Asked(13029)) << ::testing::PrintToString(t.boxes.Texts());
       EXPECT_FALSE(t.Asked(13028)) << ::testing::PrintToString(t.boxes.Texts());
       CDataManager& dm = t.Data();
       ASSERT_EQ(dm.GetLifetimeProfileCount(), 1);
       const Series& counts = dm.GetLifetimeProfile(0)->Counts;
       // One channel above zero is enough: it shows that the board really counted after the
       // regulation, not just that a profile was listed.
       EXPECT_GT(*std::max_element(counts.begin(), counts.end()), 0.0);
     }},
    {"the Parvel board's Status bar runs to this run's stop, not the last run's",
     {"UseBoard=1", "BoardConfig=1", "[LifetimeMeasCond1] StopConditionIndex=1",
      "[LifetimeMeasCond1] StopConditionValue1=1"},
     [](MeasurementPaths& t) {
       // Two runs to a time: the conditions as they stand (1 s), then 2 s
       // typed in the condition dialog; the regulation's data taken as it is.
       t.modals.Clear();
       // The standing answers go first, because this row answers the condition dialog differently
       // in each of its two runs.
       t.modals.Always<CParvelPreMeasureSetting>(
           [](CParvelPreMeasureSetting& d) { optest::Press(d, CParvelPreMeasureSetting::kIds.getData); });
       t.modals.Once<CLifetimeMeasConditionDlg>([](CLifetimeMeasConditionDlg& d) { optest::Press(d, plat::IDOK); });
       // The two single-use answers are taken in the order registered: the first run keeps the 1 s
       // of the settings, the second gets 2 s.
       t.modals.Once<CLifetimeMeasConditionDlg>([](CLifetimeMeasConditionDlg& d) {
         EXPECT_TRUE(
             optest::Choose(static_cast<QComboBox*>(optest::Control(d, CLifetimeMeasConditionDlg::IDC_STOP)), "Time"));
         optest::Type(static_cast<QLineEdit*>(optest::Control(d, CLifetimeMeasConditionDlg::IDC_STOP_VALUE)), "2");
         optest::Press(d, plat::IDOK);
       });
       t.modals.Always<CLifetimeAddMeasureDlg>([](CLifetimeAddMeasureDlg& d) { optest::Press(d, plat::IDCANCEL); });
       std::vector<int> ranges;  // the bar's end as each Status window opened
       // The callback only reads the bar's maximum and presses nothing, so the Status window stays
       // up while the run goes on.
       t.modals.Always<CParvelProgressDlg>([&ranges](CParvelProgressDlg& d) {
         ranges.push_back(static_cast<QProgressBar*>(optest::Control(d, CParvelProgressDlg::IDC_PROGRESS))->maximum());
       });
       t.boxes.answer = [](const plat::MessageBoxRequest& r) {
         return r.text == res::LoadString(CLifetimeMeasConditionDlg::kClearData) ? plat::IDNO
                                                                                 : plat::DefaultAnswer(r.flags);
       };
       t.Measure(cmd::kLifetimeMeasurement);
       t.Measure(cmd::kLifetimeMeasurement);
       // 1 s and 2 s in milliseconds. A bar still set from the previous run would give 1000 twice,
       // and a Status window opened more than once per run would make the list longer.
       EXPECT_EQ(ranges, (std::vector<int>{1000, 2000})) << "milliseconds of each run's stop";
     }},
    {"a preview after a failed detector restart hands the frame the stepping-motor limit",
     {"UseBoard=1", "BoardConfig=1"},
     [](MeasurementPaths& t) {
       std::string notice;
       t.modals.Once<CIRQInternalProcDlg>([&notice](CIRQInternalProcDlg& d) {
         // The text is taken as soon as the window opens; a filled notice is also the signal that
         // the preview callback below waits for.
         notice = d.GetDlgItem(CIRQInternalProcDlg::kMessageId)->property("text").toString().toStdString();
         QWidget* ok = d.GetDlgItem(CIRQInternalProcDlg::kOKId);
         // OK is not pressed until it is enabled, since a disabled button would ignore the press
         // and leave the window open.
         optest::PumpUntil([ok] { return ok->isEnabled(); }, 10);
         optest::Press(d, CIRQInternalProcDlg::kOKId);
       });
       bool regulated = false;
       t.modals.Once<CParvelPreMeasureSetting>([&](CParvelPreMeasureSetting& d) {
         regulated = true;
         QPointer<CParvelPreMeasureSetting> dlg(&d);
         const CPreviewRegulationDlg::Ids& id = CParvelPreMeasureSetting::kIds;
         optest::Press(d, id.start);
         // The failure has to fall into a running preview, so the thread is awaited before the
         // devices are marked.
         optest::PumpUntil([&] { return dlg.isNull() || dlg->IsThreadRunning(); }, 5);
         t.App().MarkDevicesFailed();  // as a detector restart that failed leaves them
         if (!dlg.isNull()) optest::Press(*dlg, id.start);
         optest::PumpUntil([&] { return !notice.empty(); }, 10);
         // The preview may have closed by itself after the notice. It is cancelled only if it is
         // still shown, so that no modal window holds up the end of the test.
         if (!dlg.isNull() && dlg->isVisible()) optest::Press(*dlg, plat::IDCANCEL);
       });
       if (QAbstractButton* open = t.Button(cmd::kShutterOpen); open != nullptr && !open->isChecked())
         t.Command(cmd::kShutterOpen);
       // Sent directly instead of through Measure(), which demands a visible Pause button and so a
       // measurement that really starts.
       t.Command(cmd::kLifetimeMeasurement);
       ASSERT_TRUE(optest::PumpUntil([&] { return regulated; }, 20)) << ::testing::PrintToString(t.modals.seen);
       ASSERT_TRUE(t.WaitMeasurementEnd());
       // Waiting for the last modal window to close lets the callbacks finish, as they write to
       // this row's local variables.
       ASSERT_TRUE(optest::PumpUntil([&] { return QApplication::activeModalWidget() == nullptr; }, 20))
           << ::testing::PrintToString(t.modals.seen);
       std::string expected = res::LoadString(30016);
       // The resource must contain a carriage return: with none, find gives npos and erase throws
       // std::out_of_range. Only the first one is removed.
       expected.erase(expected.find('\r'), 1);  // shown with a plain line break
       EXPECT_EQ(notice, expected);
       EXPECT_TRUE(t.Frame().Measurement()->DevicesLost());
       EXPECT_EQ(t.Data().GetLifetimeProfileCount(), 0);
     }},
    {"Easy Measurement's Analyze fits its decay with the IRF it measured",
     {},
     [](MeasurementPaths& t) {
       t.EasyStepsTo("450", "1");
       // IRF first, then Analyze with the order as it stands.
       t.modals.Once<CSMMeasureFinishDlg>([](CSMMeasureFinishDlg& d) { optest::Press(d, CSMMeasureFinishDlg::kIrf); });
       // The finish dialog comes twice, after the decay and again after the IRF; this second
       // answer serves the second time.
       t.modals.Once<CSMMeasureFinishDlg>([](CSMMeasureFinishDlg& d) {
         // Without Analyze on offer the sequence is finished instead.
         const bool offered = optest::Control(d, CSMMeasureFinishDlg::kAnalyze)->isEnabled();
         // EXPECT and not ASSERT: an ASSERT would leave the callback before a button is pressed,
         // and the dialog would stay open.
         EXPECT_TRUE(offered) << "Analyze is not offered after the IRF";
         optest::Press(d, offered ? CSMMeasureFinishDlg::kAnalyze : CSMMeasureFinishDlg::kFinish);
       });
       t.modals.Once<CSMSelectAnalyzeOrderDlg>([](CSMSelectAnalyzeOrderDlg& d) { optest::Press(d, plat::IDOK); });
       bool analysed = false;
       t.modals.Once<CSMAnalyzeFinishDlg>([&analysed, &t](CSMAnalyzeFinishDlg& d) {
         analysed = true;
         t.Shot("easy-analyze", &d);
         optest::Press(d, CSMAnalyzeFinishDlg::kCancel);
       });
       t.Measure(cmd::kEasyMeasurement);
       // Measure() watches the devices and the command bar, not the fit, so the end of the
       // analysis is awaited separately.
       EXPECT_TRUE(optest::PumpUntil([&] { return analysed; }, 30)) << ::testing::PrintToString(t.modals.seen);
       CDataManager& dm = t.Data();
       ASSERT_EQ(dm.GetLifetimeProfileCount(), 1);
       const CLifetimeProfData& p = *dm.GetLifetimeProfile(0);
       EXPECT_EQ(p.HasIRF, 1);
       EXPECT_EQ(p.FitRequested, 0);  // its fit result is stored
       // Checked ahead of Tau[0], which means something only if the fit has at least one
       // component.
       EXPECT_GT(p.ComponentCount, 0);
       EXPECT_GT(p.Tau[0], 0.0);
       EXPECT_GT(p.ChiSquare, 0.0);
     }},
    {"Easy Measurement offers again what its last run stored",
     {},
     [](MeasurementPaths& t) {
       // The values to be found again. They are typed over what the dialogs offer, so the later
       // checks depend on this run having stored them.
       t.EasyStepsTo("520", "2");
       t.modals.Once<CSMMeasureFinishDlg>(
           [](CSMMeasureFinishDlg& d) { optest::Press(d, CSMMeasureFinishDlg::kFinish); });
       t.Measure(cmd::kEasyMeasurement);
       // The next run, up to its stop condition, then cancelled there.
       t.modals.Once<CSMSetExcitationWavelengthDlg>(
           [](CSMSetExcitationWavelengthDlg& d) { optest::Press(d, plat::IDOK); });
       t.modals.Once<CSMConfirmSpect>([](CSMConfirmSpect& d) { optest::Press(d, plat::IDNO); });
       // Unlike the first run, no mode is pressed here: the dialog is confirmed with the mode it
       // opens with.
       t.modals.Once<CSMSelectMeasMode>([](CSMSelectMeasMode& d) { optest::Press(d, plat::IDOK); });
       t.modals.Once<CSMSetEmissionWavelengthDlg>([&t](CSMSetEmissionWavelengthDlg& d) {
         // Replaces what the first run's callback noted, so the check below sees the second run's
         // offer. Nothing is typed this time.
         t.offeredEmission = static_cast<QLineEdit*>(optest::Control(d, CSMSetEmissionWavelengthDlg::kWavelength))
                                 ->text()
                                 .toStdString();
         optest::Press(d, plat::IDOK);
       });
       t.modals.Once<CSMSetTimerangeDlg>([](CSMSetTimerangeDlg& d) { optest::Press(d, plat::IDOK); });
       t.modals.Once<CSMSetStopConditionDlg>([&t](CSMSetStopConditionDlg& d) {
         t.offeredStop =
             static_cast<QComboBox*>(optest::Control(d, CSMSetStopConditionDlg::kCombo))->currentText().toStdString() +
             " " + static_cast<QLineEdit*>(optest::Control(d, CSMSetStopConditionDlg::kValue))->text().toStdString();
         optest::Press(d, plat::IDCANCEL);
       });
       // Command() and not Measure(): the run is cancelled at its stop condition, so Pause would
       // never appear.
       t.Command(cmd::kEasyMeasurement);
       ASSERT_TRUE(optest::PumpUntil([&] { return !t.offeredStop.empty(); }, 20))
           << ::testing::PrintToString(t.modals.seen);
       EXPECT_EQ(t.offeredEmission, "520");
       EXPECT_EQ(t.offeredStop, "Time 2");
     }},
    {"a save that fails says so",
     {},
     [](MeasurementPaths& t) {
       // The folder is the program's own, which leaves the name as the reason for the failure: 258
       // characters, where common file systems allow 255.
       t.modals.Once<CSaveZelDlg>([&t](CSaveZelDlg& d) {
         optest::Type(static_cast<QLineEdit*>(optest::Control(d, CSaveZelDlg::kFolder)), t.ProgramFolder());
         // A name the file system refuses: longer than a name may be.
         optest::Type(static_cast<QComboBox*>(optest::Control(d, CSaveZelDlg::kName))->lineEdit(),
                      std::string(258, 'n'));
         optest::Press(d, plat::IDOK);
       });
       t.Command(cmd::kSave);
       ASSERT_TRUE(optest::PumpUntil([&] { return !t.boxes.asked.empty(); }, 10))
           << ::testing::PrintToString(t.modals.seen);
       // The whole list is compared, so a second box after the failure would fail the row as well.
       EXPECT_EQ(t.boxes.Texts(), std::vector<std::string>{res::LoadString(11009)});
       // If the text could not be loaded, the comparison above could match an empty box; this
       // makes sure there is a message to read.
       EXPECT_FALSE(res::LoadString(11009).empty());
     }},
};

// Adds the table row to the fixture. The rows see only the MeasurementPaths part, so helpers for
// them belong there.
class EachPath : public MeasurementPaths, public ::testing::WithParamInterface<PathCase> {};

// The same frame for every row: start with its settings, register the standing answers, run. The
// answers come before run so that a row can add to them or clear them.
TEST_P(EachPath, EndsInWhatItStored) {
  const PathCase& c = GetParam();
  StartWith with;
  with.settings = c.settings;
  // Screenshots are taken in either language.
  with.language = optest::ShotLanguage();
  // A failed start ends the test here, before a row uses windows or data that do not exist.
  ASSERT_TRUE(Start(with)) << ::testing::PrintToString(boxes.Texts());
  TakeConditionsAsTheyStand();
  c.run(*this);
}

// GoogleTest needs a unique name per row, made of letters, digits or underscores, so the row's
// sentence is reduced to its letters and digits: "a save that fails says so" becomes
// "asavethatfailssaysso". Two rows that differ only in spaces or punctuation would clash.
INSTANTIATE_TEST_SUITE_P(MeasurementPaths, EachPath, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<PathCase>& info) {
                           std::string name;
                           // The cast to unsigned char matters because isalnum is undefined for
                           // negative values, which a plain char can hold.
                           for (const char* c = info.param.name; *c != '\0'; ++c)
                             if (std::isalnum(static_cast<unsigned char>(*c)) != 0) name += *c;
                           return name;
                         });

}  // namespace
