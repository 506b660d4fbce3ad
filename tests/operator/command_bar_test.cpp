// The frame's commands as the operator presses them: each command-bar
// button, each menu item and each tool-bar button, in the lifetime and the
// anisotropy kind, in Acquisition and in Analyze mode. Each opens what it
// should, or is disabled where the command rules say; while a measurement
// runs its buttons give way to Pause and Cancel.
#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QStatusBar>
#include <QToolBar>
#include <functional>

#include "app/boards/ui/TCC900SetupDialogs.h"
#include "app/boards/ui/TDCPreMeasureSetting.h"
#include "app/instrument/ui/IrisSetting.h"
#include "app/instrument/ui/LightSetting.h"
#include "app/measurement/MeasManager.h"
#include "app/program/CommandRules.h"
#include "app/resources/StringTable.h"
#include "app/shell/EasyDialogs.h"
#include "app/shell/MainFrame.h"
#include "app/shell/SaveDialogs.h"
#include "app/shell/ShellDialogs.h"
#include "app/views/anisotropy/AniDialogs.h"
#include "app/views/irf/IrfMeasConditionDlg.h"
#include "app/views/lifetime/LifetimeAddMeasureDlg.h"
#include "app/views/lifetime/LifetimeMeasConditionDlg.h"
#include "app/views/lifetime/LifetimeSaveSetupDlg.h"
#include "app/views/spectrum/SpectDialogs.h"
#include "app/views/spectrum/SpectMeasConditionDlg.h"
#include "app/views/spectrum/TimeSpectrumDlg.h"
#include "platform/ui/docview.h"
#include "tests/operator/operator_test_support.h"
#include "tests/support/meas_worker_state.h"

namespace {

namespace cmd = program::cmd;
using shell::ViewKind;

// The four ways the program is met.
enum State : unsigned {
  // Each single state is one bit, so a command's mask can join several and a test of the mask
  // against the running state is a plain AND. kAcquisition, for one, is 1 | 2 = 3.
  kLifetimeAcquisition = 1,
  kAnisotropyAcquisition = 2,
  kLifetimeAnalyze = 4,
  kAnisotropyAnalyze = 8,
  kAcquisition = kLifetimeAcquisition | kAnisotropyAcquisition,
  kLifetime = kLifetimeAcquisition | kLifetimeAnalyze,
  kAnisotropy = kAnisotropyAcquisition | kAnisotropyAnalyze,
  // The four bits above, 1 + 2 + 4 + 8. It leaves out kMeasuring, so a command marked kAlways
  // would be expected disabled during a measurement.
  kAlways = 15,
  kNever = 0,
  kMeasuring = 16,  // the lifetime kind in Acquisition mode, a measurement running
};

// One parameter of the test suites. The name becomes part of the test's name, so it must be unique
// within its suite and hold only letters, digits and underscores.
struct StateCase {
  const char* name;
  State state;
  // Handed to the program's start on its own, not derived from state, so the two have to be kept
  // in agreement by hand.
  bool acquisition;
  std::vector<std::string> settings;
};

// Decides how a command is looked up and pressed. The same id can appear on more than one of
// these, as Open does in the menu and on the tool bar, and each place is then a case of its own.
enum class Where { kBar, kMenu, kTool };

// Declared early because Effect takes the fixture as its argument while the fixture's methods take
// cases that hold an Effect.
class CommandsByHand;
// What a press shows: taken before the press, it answers after it whether
// the press showed it.
using Effect = std::function<std::function<bool()>(CommandsByHand&)>;

// The effect may be null only where enabled is kNever: PressEach skips a disabled command before
// it would call the effect, and calling an empty std::function throws.
struct CommandCase {
  const char* name;
  int id;
  Where where;
  unsigned enabled;  // the states in which the operator can press it
  // Spectrum Measurement is enabled in all four states but shows its dialog in acquisition only.
  // In kLifetimeAnalyze (4) the mask 3 gives 0, so it is pressed and its dialog must stay away.
  unsigned shows;    // the states in which the press shows the effect; in the others it shows nothing
  Effect effect;
};

// The effects are free functions, so whatever they need from the fixture is made public here, by
// the using declarations and the small accessors.
class CommandsByHand : public optest::OperatorTest, public ::testing::WithParamInterface<StateCase> {
 public:
  using OperatorTest::Frame;
  using OperatorTest::View;
  optest::Modals& Met() { return modals; }
  CMeasManager& Manager() { return Measurement(); }
  shelltest::BoxScript& Boxes() { return boxes; }
  std::vector<std::string>& FileDialogs() { return fileDialogs; }

  // An action is matched by the command id kept in its data. Null means that the tool bar or the
  // action is not there. An action without data reads as 0, so 0 is no usable id.
  QAction* ToolAction(int id) {
    auto* bar = Frame().findChild<QToolBar*>("bar128");
    if (bar == nullptr) return nullptr;
    for (QAction* a : bar->actions())
      if (a->data().toInt() == id) return a;
    return nullptr;
  }
  // The bar makes the button for an action itself, so it is asked for the widget; the result is
  // null when either of them is missing.
  QWidget* ToolButton(int id) {
    auto* bar = Frame().findChild<QToolBar*>("bar128");
    QAction* a = ToolAction(id);
    return bar != nullptr && a != nullptr ? bar->widgetForAction(a) : nullptr;
  }
  // Whether the operator finds the command enabled, as shown: nothing
  // refreshes the frame first.
  bool Enabled(const CommandCase& c) {
    switch (c.where) {
      case Where::kBar: {
        QAbstractButton* b = Button(c.id);
        return b != nullptr && b->isVisible() && b->isEnabled();
      }
      case Where::kMenu: {
        QAction* a = Action(c.id);
        return a != nullptr && a->isVisible() && a->isEnabled();
      }
      case Where::kTool: {
        QAction* a = ToolAction(c.id);
        // Only the action's enabled state counts here; unlike the other two places, visibility is
        // not asked for.
        return a != nullptr && a->isEnabled();
      }
    }
    return false;
  }
  // Does not check that the control exists, so call it only after Enabled has returned true for
  // the same case.
  void PressIt(const CommandCase& c) {
    switch (c.where) {
      case Where::kBar:
        return optest::Click(Button(c.id));
      case Where::kMenu:
        return optest::Trigger(Action(c.id));
      case Where::kTool:
        return optest::Click(ToolButton(c.id));
    }
  }

  // Runs the cases one after another in the same running program, so what one press changes is
  // there for the next and their order matters. A failed ASSERT leaves this method, and the
  // remaining cases are not pressed.
  void PressEach(const std::vector<CommandCase>& cases, State state) {
    for (const CommandCase& c : cases) {
      SCOPED_TRACE(c.name);
      const bool enabled = (c.enabled & state) != 0;
      // Compared before the skip, so a command that should be disabled but is not fails here too.
      ASSERT_EQ(Enabled(c), enabled);
      if (!enabled) continue;
      // Several commands open the same dialog, such as Save and Save (tool bar). Without the
      // clearing, the dialog met by the first would count for the second.
      modals.seen.clear();
      // Has to come before the press: this call notes the state to compare with, or sets up what
      // the press needs, and returns the question to ask afterwards.
      const std::function<bool()> shown = c.effect(*this);
      PressIt(c);
      if ((c.shows & state) != 0) {
        EXPECT_TRUE(optest::PumpUntil(shown, 10)) << ::testing::PrintToString(modals.seen);
      } else {
        // That something does not appear cannot be waited for, so the events run for a fixed time
        // before the question is asked once.
        optest::Pump(300);
        EXPECT_FALSE(shown()) << ::testing::PrintToString(modals.seen);
      }
      // Whatever it opened is closed again before the next press.
      ASSERT_TRUE(optest::PumpUntil([] { return QApplication::activeModalWidget() == nullptr; }, 10))
          << ::testing::PrintToString(modals.seen);
      // A modeless window is not the active modal widget, so the wait above does not see it.
      CloseModeless();
    }
  }

  // Modeless windows a press left open (the time-resolved-spectrum window).
  static void CloseModeless() {
    // Asks by class name for dialogs only, so other top-level windows stay open.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->inherits("QDialog")) w->close();
    optest::Pump(20);
  }
};

// A dialog of class T (or one of the others) came up.
template <class T, class... Or>
Effect Opens() {
  // Needs nothing from before the press, since PressEach has just cleared the list of dialogs.
  // With no further classes the fold over the empty pack is false and T alone decides; Page Setup
  // names two classes and either will do.
  return [](CommandsByHand& t) { return [&t] { return t.Met().Saw<T>() || (t.Met().Saw<Or>() || ...); }; };
}

Effect AsksForAFile() {
  return [](CommandsByHand& t) {
    // PressEach does not clear this list as it does the modal dialogs, so a new request shows as
    // growth beyond the count noted here.
    const size_t before = t.FileDialogs().size();
    return [&t, before] { return t.FileDialogs().size() > before; };
  };
}

// The widget's visibility flips.
Effect Toggles(std::function<QWidget*(CommandsByHand&)> what) {
  // The widget is looked up again for each answer instead of being kept. The function and the old
  // visibility are captured by value, because the returned question outlives this call.
  return [what](CommandsByHand& t) {
    const bool before = what(t)->isVisible();
    return [&t, what, before] { return what(t)->isVisible() != before; };
  };
}

Effect Checks(int id) {
  // The button is found anew at each poll, and only its state after the press is looked at.
  return [id](CommandsByHand& t) { return [&t, id] { return t.Frame().Button(id)->isChecked(); }; };
}

// The kind's own window takes the left half of the frame's area.
Effect TilesTheKindsWindowLeft() {
  return [](CommandsByHand& t) {
    return [&t] {
      QMdiArea* area = t.Frame().MdiArea();
      plat::ui::View* view = t.View(t.GetParam().state & kAnisotropy ? ViewKind::kAnisotropy : ViewKind::kLifetime);
      // False rather than a failure: PumpUntil goes on asking until the window is there or the
      // time is up.
      if (area == nullptr || view == nullptr) return false;
      const QRect r = view->GetParentFrame()->geometry();
      // The width may be one pixel off, as half of an odd width is rounded down: 1001 gives 500,
      // and a frame of 501 still passes.
      return view->GetParentFrame()->isVisible() && r.left() == 0 && r.top() == 0 &&
             std::abs(r.width() - area->viewport()->width() / 2) <= 1;
    };
  };
}

// Exit, not saving what was opened.
Effect ClosesTheFrame() {
  return [](CommandsByHand& t) {
    // Put in place before the press, since the question about saving comes up while the command
    // runs.
    t.Boxes().answers = {plat::IDNO};
    return [&t] { return !t.Frame().isVisible(); };
  };
}

// The kind's print-type dialog, asked with the kind's own window current
// (the operator's click on its caption).
Effect AsksThePrintType() {
  // Unlike the other effects this one acts before the press: it brings the kind's window to the
  // front, because the dialog that comes up depends on which window is current.
  return [](CommandsByHand& t) {
    const bool anisotropy = (t.GetParam().state & kAnisotropy) != 0;
    QMdiSubWindow* frame = t.View(anisotropy ? ViewKind::kAnisotropy : ViewKind::kLifetime)->GetParentFrame();
    // The frame is the active window, as on the operator's desktop, so
    // that the click makes the window current.
    t.Frame().activateWindow();
    optest::Pump(20);
    // Half way across and 8 pixels below the top edge, which is on the caption.
    optest::Click(frame, QPoint(frame->width() / 2, 8));
    // Builds the Opens effect for the kind's dialog and calls it at once, so what is returned is
    // the question for after the press.
    return anisotropy ? Opens<CAniPrintTypeSelectDlg>()(t) : Opens<CPrintTypeSelectDlg>()(t);
  };
}

// Built once, at the first call, and shared by the parameterised runs; this works because the
// effects get the fixture as an argument and hold none. Keep the order: each bar is toggled twice
// so that it ends as it began, and Exit comes last because it leaves no frame to press on.
const std::vector<CommandCase>& Commands() {
  // clang-format off
  static const std::vector<CommandCase> kCases = {
      // The file is answered with a decay in the lifetime kind (the
      // time-resolved spectrum wants one), cancelled in the anisotropy kind.
      {"Open", cmd::kFileOpen, Where::kMenu, kAlways, kAlways, AsksForAFile()},
      {"Open (tool bar)", cmd::kFileOpen, Where::kTool, kAlways, kAlways, AsksForAFile()},
      // In Analyze mode a measurement command only brings its window.
      {"Easy Measurement", cmd::kEasyMeasurement, Where::kBar, kAcquisition, kAcquisition,
       Opens<CSMSetExcitationWavelengthDlg>()},
      {"Spectrum Measurement", cmd::kSpectrumMeasurement, Where::kBar, kAlways, kAcquisition,
       Opens<CSpectMeasConditionDlg>()},
      {"Lifetime Measurement", cmd::kLifetimeMeasurement, Where::kBar, kAlways, kAcquisition,
       Opens<CLifetimeMeasConditionDlg>()},
      {"IRF Measurement", cmd::kIrfMeasurement, Where::kBar, kLifetime, kLifetimeAcquisition,
       Opens<CIRFMeasConditionDlg>()},
      {"Time resolved spectrum setting", cmd::kTimeResolvedSpectrum, Where::kBar, kLifetime, kLifetime,
       Opens<CTimeSpectrumDlg>()},
      {"Save", cmd::kSave, Where::kBar, kAlways, kAlways, Opens<CSaveZelDlg>()},
      {"Save (tool bar)", cmd::kFileSave, Where::kTool, kAlways, kAlways, Opens<CSaveZelDlg>()},
      {"Save As", cmd::kFileSaveAs, Where::kMenu, kAlways, kAlways, Opens<CSaveZelDlg>()},
      {"Optical Intensity regulation", cmd::kIntensityRegulation, Where::kBar, kAcquisition, kAcquisition,
       Opens<CIrisSetting>()},
      {"Light source setting", cmd::kLightSourceSetting, Where::kBar, kAcquisition, kAcquisition,
       Opens<CLightSetting>()},
      {"shutter Open", cmd::kShutterOpen, Where::kBar, kAcquisition, kAcquisition, Checks(cmd::kShutterOpen)},
      {"shutter Close", cmd::kShutterClose, Where::kBar, kAcquisition, kAcquisition, Checks(cmd::kShutterClose)},
      {"Print", cmd::kPrint, Where::kMenu, kAlways, kAlways, AsksThePrintType()},
      {"Print (tool bar)", cmd::kPrint, Where::kTool, kAlways, kAlways, AsksThePrintType()},
      {"Page Setup", cmd::kPageSetup, Where::kMenu, kAlways, kAlways, Opens<QPageSetupDialog, QPrintDialog>()},
      {"File name for spectrum", cmd::kSpectrumFileNames, Where::kMenu, kAlways, kAlways,
       Opens<CSpectrumSaveSetupDlg>()},
      {"File name for Lifetime", cmd::kLifetimeFileNames, Where::kMenu, kAlways, kAlways,
       Opens<CLifetimeSaveSetupDlg>()},
      {"Tool Bar", cmd::kToolBar, Where::kMenu, kAlways, kAlways,
       Toggles([](CommandsByHand& t) -> QWidget* { return t.Frame().findChild<QToolBar*>("bar128"); })},
      {"Tool Bar again", cmd::kToolBar, Where::kMenu, kAlways, kAlways,
       Toggles([](CommandsByHand& t) -> QWidget* { return t.Frame().findChild<QToolBar*>("bar128"); })},
      {"Status Bar", cmd::kStatusBar, Where::kMenu, kAlways, kAlways,
       Toggles([](CommandsByHand& t) -> QWidget* { return t.Frame().statusBar(); })},
      {"Status Bar again", cmd::kStatusBar, Where::kMenu, kAlways, kAlways,
       Toggles([](CommandsByHand& t) -> QWidget* { return t.Frame().statusBar(); })},
      {"Tile", cmd::kTile, Where::kMenu, kAlways, kAlways, TilesTheKindsWindowLeft()},
      {"TCC900 Setting", cmd::kTcc900Setting, Where::kMenu, kAcquisition, kAcquisition,
       Opens<CTCC900BasicSetupDlg>()},
      // No spectrograph and no module with the card.
      {"Spectrograph Setting", cmd::kSpectrographSetting, Where::kMenu, kNever, kNever, nullptr},
      {"Quillon-01 Setting", cmd::kQuillonSetting, Where::kMenu, kNever, kNever, nullptr},
      {"About", cmd::kAbout, Where::kMenu, kAlways, kAlways, Opens<CAboutDlg>()},
      {"About (tool bar)", cmd::kAbout, Where::kTool, kAlways, kAlways, Opens<CAboutDlg>()},
      {"Exit", cmd::kExit, Where::kMenu, kAlways, kAlways, ClosesTheFrame()},
  };
  // clang-format on
  return kCases;
}

TEST_P(CommandsByHand, EachCommandOpensWhatItShouldOrIsDisabled) {
  const StateCase& s = GetParam();
  StartWith with;
  with.settings = s.settings;
  // Added after the case's own settings. MeasType chooses the kind: 1 for the two anisotropy
  // states, 0 for the two lifetime ones.
  with.settings.insert(with.settings.end(),
                       {"AnisotrophyMeasure=1", (s.state & kAnisotropy) ? "MeasType=1" : "MeasType=0"});
  with.acquisition = s.acquisition;
  ASSERT_TRUE(Start(with)) << ::testing::PrintToString(boxes.Texts());
  if (s.state & kLifetime) fileAnswers = {TestData("tessellib/decay_v9.dat")};
  // The running state is a single bit, so each mask in the table gives a plain yes or no.
  PressEach(Commands(), s.state);
}

// One run for each of the four single bits, which together make up kAlways. The last argument
// turns the case's name into the test's suffix.
INSTANTIATE_TEST_SUITE_P(EachKindAndMode, CommandsByHand,
                         ::testing::Values(StateCase{"lifetime_acquisition", kLifetimeAcquisition, true, {}},
                                           StateCase{"anisotropy_acquisition", kAnisotropyAcquisition, true, {}},
                                           StateCase{"lifetime_analyze", kLifetimeAnalyze, false, {}},
                                           StateCase{"anisotropy_analyze", kAnisotropyAnalyze, false, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Pause turns into Resume and back; Cancel ends the run.
Effect Pauses(bool paused) {
  // Three things have to agree before this is true: the button's checked state, the pause flag of
  // the measuring worker and the button's text, string 10001 while paused and 10000 otherwise.
  // Pause and Resume are the same command, so the expected side is passed in.
  return [paused](CommandsByHand& t) {
    return [&t, paused] {
      QAbstractButton* b = t.Frame().Button(cmd::kPause);
      return b->isChecked() == paused && (testsupport::WorkerState(t.Manager()).pause.load() != 0) == paused &&
             b->text().toStdString() == res::LoadString(paused ? 10001 : 10000);
    };
  };
}

Effect EndsTheMeasurement() {
  return [](CommandsByHand& t) {
    return [&t] {
      // Asks for both the end of the thread and the return of the normal buttons, since the frame
      // could show one before the other; the caller's polling bridges the gap.
      return !t.Manager().IsMeasureThreadRunning() && t.Frame().Button(cmd::kLifetimeMeasurement)->isVisible() &&
             !t.Frame().Button(cmd::kPause)->isVisible();
    };
  };
}

// A class of its own, so that the test of the full command table is not run with the measuring
// state.
class MeasuringByHand : public CommandsByHand {};

// Starts a lifetime measurement through its dialogs and presses the commands while it runs. In the
// list Pause must come before Resume, which expects the run paused, and Cancel must be last, as
// the others need the measurement still going.
TEST_P(MeasuringByHand, WhileAMeasurementRunsOnlyPauseCancelAndTheWindowCommandsAreOn) {
  ASSERT_TRUE(Start({"AnisotrophyMeasure=1", "MeasType=0"})) << ::testing::PrintToString(boxes.Texts());
  // The answers are registered before the click, as the dialogs come up in the course of the
  // command it starts.
  modals.Once<CLifetimeMeasConditionDlg>([](CLifetimeMeasConditionDlg& d) {
    EXPECT_TRUE(optest::Choose(static_cast<QComboBox*>(optest::Control(d, CLifetimeMeasConditionDlg::IDC_STOP)), 1));
    // The run has to last until Cancel is pressed, so the stop value is set high.
    optest::Type(static_cast<QLineEdit*>(optest::Control(d, CLifetimeMeasConditionDlg::IDC_STOP_VALUE)), "3600");
    optest::Press(d, plat::IDOK);
  });
  modals.Once<CRateCheckDlg>([](CRateCheckDlg& d) { optest::Press(d, plat::IDOK); });
  // Answered with Cancel whenever it appears, so no further measurement is added and no dialog is
  // left blocking the frame.
  modals.Always<CLifetimeAddMeasureDlg>([](CLifetimeAddMeasureDlg& d) { optest::Press(d, plat::IDCANCEL); });
  optest::Click(Button(cmd::kLifetimeMeasurement));
  // Waits for the button and the thread together: pressing sooner could meet the frame with its
  // normal buttons still up, or a Pause with no worker to stop.
  ASSERT_TRUE(optest::PumpUntil([&] {
    return Button(cmd::kPause)->isVisible() && Measurement().IsMeasureThreadRunning();
  })) << ::testing::PrintToString(modals.seen)
      << ::testing::PrintToString(boxes.Texts());
  // clang-format off
  PressEach({
      {"Easy Measurement", cmd::kEasyMeasurement, Where::kBar, kNever, kNever, nullptr},
      {"Spectrum Measurement", cmd::kSpectrumMeasurement, Where::kBar, kNever, kNever, nullptr},
      {"Lifetime Measurement (its place taken)", cmd::kLifetimeMeasurement, Where::kBar, kNever, kNever, nullptr},
      {"IRF Measurement", cmd::kIrfMeasurement, Where::kBar, kNever, kNever, nullptr},
      {"Time resolved spectrum setting", cmd::kTimeResolvedSpectrum, Where::kBar, kNever, kNever, nullptr},
      {"Save", cmd::kSave, Where::kBar, kNever, kNever, nullptr},
      {"Optical Intensity regulation", cmd::kIntensityRegulation, Where::kBar, kNever, kNever, nullptr},
      {"Light source setting", cmd::kLightSourceSetting, Where::kBar, kNever, kNever, nullptr},
      {"TCC900 Setting", cmd::kTcc900Setting, Where::kMenu, kNever, kNever, nullptr},
      {"About", cmd::kAbout, Where::kMenu, kMeasuring, kMeasuring, Opens<CAboutDlg>()},
      {"Pause", cmd::kPause, Where::kBar, kMeasuring, kMeasuring, Pauses(true)},
      {"Resume", cmd::kPause, Where::kBar, kMeasuring, kMeasuring, Pauses(false)},
      {"Cancel", cmd::kCancel, Where::kBar, kMeasuring, kMeasuring, EndsTheMeasurement()},
  }, kMeasuring);
  // clang-format on
}

// Here only the name and the state are used; the test gives Start its settings directly.
INSTANTIATE_TEST_SUITE_P(Lifetime, MeasuringByHand,
                         ::testing::Values(StateCase{"lifetime_measuring", kMeasuring, true, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
