// The main frame's windows and the dialogs that run for a measurement, as
// the operator meets them: the scan's Status window beside the command bar,
// Tile and Print in the anisotropy kind, the automatic counting-rate
// adjustment's window with the cover and a refused instrument command.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScreen>
#include <QTest>

#include "app/data/DataManager.h"
#include "app/instrument/ui/IRQ1WarningDlg.h"
#include "app/instrument/ui/IRQInternalProcDlg.h"
#include "app/measurement/MeasManager.h"
#include "app/measurement/ui/AutoCountingRateAdjustDlg.h"
#include "app/program/CommandRules.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MainFrame.h"
#include "app/shell/MainFrameMeasure.h"
#include "app/views/anisotropy/AniDialogs.h"
#include "app/views/lifetime/LifetimeAddMeasureDlg.h"
#include "app/views/lifetime/LifetimeMeasConditionDlg.h"
#include "app/views/spectrum/SpectDialogs.h"
#include "app/views/spectrum/SpectMeasConditionDlg.h"
#include "app/instrument/Zantor.h"
#include "sim/SimulatedDevices.h"
#include "sim/tcc900/TCC900Card.h"
#include "sim/zantor/control_unit.h"
#include "tests/operator/operator_test_support.h"

namespace {

namespace cmd = program::cmd;
using shell::ViewKind;

class FrameByHand : public optest::OperatorTest {
 protected:
  // With LUMIVEX_SHOTS set, the screen is kept there as name-<language>.png
  // (under a window system; LUMIVEX_SHOTS_LANGUAGE=ja starts in Japanese).
  static res::Language ShotsLanguage() {
    const char* l = std::getenv("LUMIVEX_SHOTS_LANGUAGE");
    return l != nullptr && std::string(l) == "ja" ? res::Language::kJapanese : res::Language::kEnglish;
  }
  static void KeepScreen(const char* name) {
    const char* shots = std::getenv("LUMIVEX_SHOTS");
    if (shots == nullptr) return;
    const char* language = res::GetLanguage() == res::Language::kJapanese ? "ja" : "en";
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString("%1/%2-%3.png").arg(shots, name, language));
  }
  bool StartIn(std::vector<std::string> settings) {
    StartWith with;
    with.settings = std::move(settings);
    with.language = ShotsLanguage();
    return Start(with);
  }
};

QRect OnScreen(QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// A spectrum scan's Status window opens clear of the command bar: centred
// on the frame while no place is stored, then where the operator left it.
TEST_F(FrameByHand, TheScanStatusWindowOpensClearOfPauseAndCancel) {
  ASSERT_TRUE(StartIn({"X=-1", "Y=-1", "MoveWLWait=0", "BackgroundAverageCount=1", "BackgroundGetInterval=0"}))
      << ::testing::PrintToString(boxes.Texts());
  CMainFrame& f = Frame();
  f.setGeometry(0, 0, 1280, 1000);
  {
    auto c = Data().EditSpectMeasCond(Data().GetSettings().UseBoard);
    c->EmissionWavelengthFrom = 500.0;
    c->EmissionWavelengthTo = 510.0;
    c->StepWidth = 5.0;
    c->DwellTime = 0.1;
  }
  std::vector<QRect> shown;
  bool clear = true;
  modals.Always<CSpectMeasConditionDlg>([](CSpectMeasConditionDlg& d) { optest::Press(d, plat::IDOK); });
  modals.Always<CSpectProgressDlg>([&](CSpectProgressDlg& d) {
    shown.push_back(d.frameGeometry());
    for (int id : {cmd::kPause, cmd::kCancel}) clear = clear && !d.frameGeometry().intersects(OnScreen(Button(id)));
    if (shown.size() == 1) KeepScreen("operator-scan-status");
    if (shown.size() == 1) d.move(40, 60);  // the operator moves it aside
  });
  for (int scan = 0; scan < 2; ++scan) {
    SCOPED_TRACE(scan);
    Command(cmd::kSpectrumMeasurement);
    ASSERT_TRUE(optest::PumpUntil([&] { return Button(cmd::kPause)->isVisible(); }))
        << ::testing::PrintToString(modals.seen) << ::testing::PrintToString(boxes.Texts());
    ASSERT_TRUE(WaitMeasurementEnd());
    ASSERT_TRUE(optest::PumpUntil([&] { return Button(cmd::kSpectrumMeasurement)->isVisible(); }));
    ASSERT_EQ(shown.size(), static_cast<size_t>(scan + 1)) << ::testing::PrintToString(modals.seen);
  }
  EXPECT_LE((shown[0].center() - f.frameGeometry().center()).manhattanLength(), 4) << "centred on the frame";
  EXPECT_EQ(shown[1].topLeft(), QPoint(40, 60)) << "where the operator left it";
  EXPECT_TRUE(clear) << "the Status window lay on Pause or Cancel";
}

// In the anisotropy kind Window > Tile keeps a window that is shown as the
// current one: Print then asks for the anisotropy print type.
TEST_F(FrameByHand, TileInTheAnisotropyKindThenPrintAsksForTheAnisotropyPrintType) {
  StartWith with;
  with.settings = {"AnisotrophyMeasure=1", "MeasType=1"};
  with.acquisition = false;
  ASSERT_TRUE(Start(with));
  CMainFrame& f = Frame();
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  Command(cmd::kTile);
  optest::Pump(50);
  QMdiSubWindow* current = f.MdiArea()->currentSubWindow();
  ASSERT_NE(current, nullptr);
  EXPECT_TRUE(current->isVisible());
  EXPECT_EQ(current, View(ViewKind::kAnisotropy)->GetParentFrame());
  bool asked = false;
  modals.Once<CAniPrintTypeSelectDlg>([&asked](CAniPrintTypeSelectDlg& d) {
    asked = true;
    optest::Key(&d, Qt::Key_Escape);
  });
  Command(cmd::kPrint);
  ASSERT_TRUE(optest::PumpUntil([&] { return !modals.seen.empty() && QApplication::activeModalWidget() == nullptr; }));
  EXPECT_TRUE(asked) << ::testing::PrintToString(modals.seen);
}

// With the iris regulated automatically ("Iris Auto") a lifetime
// measurement first runs the adjustment in its window. What happens while
// it runs, and how the run ends.
TEST_F(FrameByHand, TheAutomaticAdjustmentRunsInItsWindow) {
  struct Case {
    const char* name;
    // The cover opened: the search waits under its warning, where the
    // operator presses the window's Cancel, closes the cover and presses OK.
    bool openCover;
    bool refuse;  // the instrument refuses the search's next command
    bool measured, lost;
  };
  const Case cases[] = {
      {"the cover opened, then Cancel", true, false, true, false},
      {"a refused command", false, true, false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(
        StartIn({"[IrisFilter] Iris Auto0=1", "MoveWLWait=0", "BackgroundAverageCount=1", "BackgroundGetInterval=0"}))
        << ::testing::PrintToString(boxes.Texts());
    auto unit = sim::SimulatedControlUnit();
    // Far below any target at every iris position: the search opens the
    // iris a step of 10 every 100 ms.
    sim::SimulatedCard()->SetRates(10000000, 10);
    modals.Once<CLifetimeMeasConditionDlg>([](CLifetimeMeasConditionDlg& d) {
      EXPECT_TRUE(optest::Choose(static_cast<QComboBox*>(optest::Control(d, CLifetimeMeasConditionDlg::IDC_STOP)), 1));
      optest::Type(static_cast<QLineEdit*>(optest::Control(d, CLifetimeMeasConditionDlg::IDC_STOP_VALUE)), "1");
      optest::Press(d, plat::IDOK);
    });
    modals.Always<CLifetimeAddMeasureDlg>([](CLifetimeAddMeasureDlg& d) { optest::Press(d, plat::IDCANCEL); });
    std::string title, text;
    int irisAtWarning = -1;
    bool held = false;
    modals.Once<CAutoCountingRateAdjustDlg>([&](CAutoCountingRateAdjustDlg& d) {
      title = d.windowTitle().toStdString();
      for (QLabel* l : d.findChildren<QLabel*>()) text += l->text().toStdString();
      if (k.openCover) KeepScreen("operator-adjustment");
      if (k.openCover) unit->OpenCover();
      if (k.refuse) unit->AnswerNext("E2");
    });
    modals.Once<CIRQ1WarningDlg>([&](CIRQ1WarningDlg& d) {
      irisAtWarning = unit->State().irisSteps;
      optest::Pump(800);
      held = unit->State().irisSteps == irisAtWarning;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* a = dynamic_cast<CAutoCountingRateAdjustDlg*>(w))
          optest::Press(*a, CAutoCountingRateAdjustDlg::kCancelId);
      unit->CloseCover();
      optest::Press(d, plat::IDOK);
    });
    std::string notice;
    modals.Once<CIRQInternalProcDlg>([&notice](CIRQInternalProcDlg& d) {
      notice = d.GetDlgItem(CIRQInternalProcDlg::kMessageId)->property("text").toString().toStdString();
      QWidget* ok = d.GetDlgItem(CIRQInternalProcDlg::kOKId);
      optest::PumpUntil([ok] { return ok->isEnabled(); }, 10);
      optest::Press(d, CIRQInternalProcDlg::kOKId);
    });
    Command(cmd::kLifetimeMeasurement);
    ASSERT_TRUE(optest::PumpUntil([&] { return !title.empty(); }, 20)) << ::testing::PrintToString(modals.seen);
    ASSERT_TRUE(WaitMeasurementEnd());
    ASSERT_TRUE(optest::PumpUntil([&] { return QApplication::activeModalWidget() == nullptr; }, 20))
        << ::testing::PrintToString(modals.seen);
    EXPECT_EQ(title, "Zantor");
    EXPECT_EQ(text, res::Localized("In preparation", "準備中"));
    if (k.openCover) {
      EXPECT_TRUE(modals.Saw<CIRQ1WarningDlg>());
      EXPECT_TRUE(held) << "the iris moved while the cover was open";
      EXPECT_LT(App().Devices().Instrument()->Current().m_irisPosition, 100)
          << "Cancel ended the search before the iris was open";
    }
    EXPECT_EQ(Data().GetLifetimeProfileCount(), k.measured ? 1 : 0);
    EXPECT_EQ(Frame().Measurement()->DevicesLost(), k.lost);
    if (k.lost) {
      std::string expected = res::LoadString(30016);
      expected.erase(expected.find('\r'), 1);  // shown with a plain line break
      EXPECT_EQ(notice, expected);
    }
    TearDown();
  }
}

}  // namespace
