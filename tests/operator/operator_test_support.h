// The operator suite: the program as main() builds it (the same set-up over
// the simulated instrument, boards and accessories), started in a folder of
// its own with its windows shown on the offscreen platform, and driven only
// as the operator drives it: mouse clicks and keys on the real widgets, menu
// items triggered, list items picked from their popup and read back.
#pragma once

#include <gtest/gtest.h>

#include <QPoint>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "app/resources/StringTable.h"
#include "app/shell/ViewTable.h"
#include "tests/app/shell/shell_test_support.h"
#include "tests/app/shell/shell_ui_env.h"
#include "tests/support/temp_dir.h"

class CDataManager;
class CLumivexApp;
class CMainFrame;
class CMeasManager;
class QAbstractButton;
class QAction;
class QComboBox;
class QHeaderView;
class QLineEdit;
class QMenu;
class QTimer;
class QWidget;
namespace plat::ui {
class Dialog;
class View;
}  // namespace plat::ui
namespace shell {
class MainSetUp;
class Program;
}  // namespace shell

namespace optest {

// Handles the UI thread's events until done() holds; false when it did not
// within the seconds given.
using shelltest::PumpUntil;
// Handles events for about ms milliseconds.
void Pump(int ms);

// Input as the operator gives it. Each fails the test when the widget is
// missing, hidden or disabled (the operator could not reach it).
void Click(QWidget* w);
void Click(QWidget* w, QPoint at);
void DoubleClick(QWidget* w, QPoint at);
// A right click: the press and release, then the context-menu event that the
// window system sends after them.
void RightClick(QWidget* w, QPoint at);
// A menu item or tool-bar action, as a click on it does.
void Trigger(QAction* action);
// Picks item index of the combo from its open list with the mouse; true when
// the combo then shows it.
bool Choose(QComboBox* combo, int index);
// Picks the item with this text; false when there is none or it did not take.
bool Choose(QComboBox* combo, const QString& text);
// Replaces the edit's text by typing it.
void Type(QLineEdit* edit, const std::string& text);
void Key(QWidget* w, int key);
// Clicks section of a header.
void ClickHeader(QHeaderView* header, int section);

// Settings lines of a time-resolved lifetime series from first to last nm
// by step, each decay measured for seconds.
std::vector<std::string> TimeSeriesSettings(int first, int last, int step, int seconds);

// The language the pictures are taken in: Japanese with
// LUMIVEX_SHOTS_LANGUAGE=ja, else English.
res::Language ShotLanguage();

// The control id of a dialog, as its class.
QWidget* Control(plat::ui::Dialog& dlg, int id);
// Clicks the button id of dlg.
void Press(plat::ui::Dialog& dlg, int id);
// The texts of a popup menu's items; clicks the item with this text.
std::vector<std::string> MenuTexts(const QMenu& menu);
bool PickMenu(QMenu& menu, const QString& text);

// Dialogs and popup menus as the operator meets them (a handler of class
// QMenu takes a menu). Each time one comes up, modal or not, the first handler that takes it (by class) runs; one added with Once
// is then dropped. A modal dialog no handler takes is closed as the operator
// would close it (Escape, then the close box), and so is a menu; a modeless one (a progress
// window) is left as it is. Every dialog met is noted in seen.
class Modals {
 public:
  Modals();
  ~Modals();
  Modals(const Modals&) = delete;
  Modals& operator=(const Modals&) = delete;

  template <class T>
  void Once(std::function<void(T&)> fn) {
    Add<T>(std::move(fn), true);
  }
  template <class T>
  void Always(std::function<void(T&)> fn) {
    Add<T>(std::move(fn), false);
  }
  void Clear() { m_Handlers.clear(); }
  // The class of every modal dialog met, in turn.
  std::vector<std::string> seen;
  // True when a dialog of class T was met.
  template <class T>
  bool Saw() const {
    for (const std::string& s : seen)
      if (s == typeid(T).name()) return true;
    return false;
  }

 private:
  struct Handler {
    std::function<bool(QWidget*)> takes;
    std::function<void(QWidget*)> run;
    bool once;
  };
  template <class T>
  void Add(std::function<void(T&)> fn, bool once) {
    m_Handlers.push_back({[](QWidget* w) { return dynamic_cast<T*>(w) != nullptr; },
                          [fn = std::move(fn)](QWidget* w) { fn(*dynamic_cast<T*>(w)); }, once});
  }
  void Tick();
  bool Offer(QWidget* w);

  std::vector<Handler> m_Handlers;
  std::unique_ptr<QTimer> m_Timer;
  QPointer<QWidget> m_Last;  // the dialog met last (null once it is gone)
  int m_Tries = 0;
  bool m_Taken = false;                    // the current dialog went to a handler
  std::vector<QPointer<QWidget>> m_Shown;  // modeless dialogs met while shown
};

class OperatorTest : public ::testing::Test {
 protected:
  OperatorTest();
  ~OperatorTest() override;
  void TearDown() override;

  struct StartWith {
    // Lines of the settings file: "Key=value" of [DataManager], or
    // "[Section] Key=value".
    std::vector<std::string> settings;
    bool acquisition = true;  // the mode dialog's "Acquisition Mode", else "Analyze Mode"
    std::string dataFile;     // named on the command line
    res::Language language = res::Language::kEnglish;
    // Start again in the folder of the run before, its files as that run
    // left them (settings above are not written then).
    bool sameFolder = false;
    // When given, the settings file holds these bytes instead of the
    // shipped file with the lines above.
    std::optional<std::string> settingsFile;
  };
  // Starts the program in its folder; false (with why) when it did not start.
  bool Start(const StartWith& with);
  // Ends the program as its exit does (a running measurement stopped first).
  void Exit();
  bool Start(std::vector<std::string> settings = {}) {
    StartWith with;
    with.settings = std::move(settings);
    return Start(with);
  }

  CLumivexApp& App();
  CMainFrame& Frame();
  CDataManager& Data();
  CMeasManager& Measurement();
  plat::ui::View* View(shell::ViewKind kind);
  template <class T>
  T* ViewAs(shell::ViewKind kind) {
    return dynamic_cast<T*>(View(kind));
  }
  // The command bar's or the tool bar's button of command id.
  QAbstractButton* Button(int commandId);
  QAction* Action(int commandId);
  // The combo box of the small dialog bar barId.
  QComboBox* BarCombo(int barId);
  // Presses the command's button (or triggers its menu item when it has no
  // button).
  void Command(int commandId);
  // Waits for the running measurement to end.
  bool WaitMeasurementEnd(int seconds = 60);
  // The sum of the counts of the one lifetime profile (0 without just one).
  double LifetimeCounts();
  // Measures an IRF, then a decay with it, from the command bar (the
  // dialogs answered by the handlers set up before); false, with the dialogs
  // and texts shown, when either did not end within seconds.
  ::testing::AssertionResult MeasureIrfThenDecay(int seconds);

  // With LUMIVEX_SHOTS set: the main window (and the dialog over it) as PNG
  // files of that folder named by the language, and on an X display the
  // whole screen as xwd dumps it.
  void Shot(const std::string& name, QWidget* dialog = nullptr);

  std::string ProgramFolder() const { return m_Dir.path(); }
  std::string Settings() const { return m_Ini; }
  // The file whose commands the simulated devices run (sim/SimulatorSwitch.h).
  std::string SwitchFile() const { return m_Dir / "Lumivex-simulator"; }
  std::string TestData(const std::string& rel) const;

  Modals modals;
  shelltest::BoxScript boxes;            // message boxes: answered and recorded
  std::vector<std::string> fileDialogs;  // captions of the file dialogs asked
  // The answer to each file dialog, in turn (none: cancelled).
  std::vector<std::string> fileAnswers;

 private:
  testsupport::TempDir m_Dir;
  std::string m_Ini;
  std::unique_ptr<shell::MainSetUp> m_SetUp;
  std::unique_ptr<shell::Program> m_Program;
};

}  // namespace optest
