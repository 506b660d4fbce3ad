/*
 * Drives the program through its widgets, as an operator would, for tests that run against
 * simulators. The free functions turn one gesture into Qt events and record a test failure when
 * the target is missing, hidden or disabled. A timer meets the dialogs and menus that open
 * meanwhile, passing them to handlers registered by the case or dismissing modal ones nobody
 * takes. The fixture writes a settings folder, starts the program on it, sends commands and shuts
 * it down. A case registers its dialog handlers before the command that opens the dialogs, because
 * that command may not return until they close.
 */
#include "tests/operator/operator_test_support.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QStyleHints>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>

#include "app/data/DataManager.h"
#include "app/measurement/MeasManager.h"
#include "app/program/CommandRules.h"
#include "app/program/ProgramDevices.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MainFrame.h"
#include "app/shell/MainSetUp.h"
#include "app/shell/ProgramWiring.h"
#include "app/shell/ShellDialogs.h"
#include "platform/core/msgbox.h"
#include "platform/core/profile.h"
#include "platform/ui/dialog_base.h"
#include "platform/ui/dialogs.h"
#include "tests/app/program/program_test_support.h"
#include "tests/support/private_folder.h"
#include "tests/support/test_data.h"

namespace optest {

namespace fs = std::filesystem;

namespace {
// The module's library and the spectrograph plug-in keep their settings
// beside the executable: the suite's programs, run side by side, and the
// other tests of those devices must not share them.
const std::string g_privateFolder = testsupport::RunFromPrivateFolder(
    "LUMIVEX_OPERATOR_DIR", "operator", {"Quillon-01.ini", "Monarel.ini", "Tables", "TimingFiles", "Default.smc"});
}  // namespace

// The deadline ends the wait; the limit in whole seconds is rounded up past it so that it cannot
// cut the wait short. For 50 ms the limit is 50 / 1000 + 1 = 1 s, for 2500 ms it is 3 s.
void Pump(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  shelltest::PumpUntil([end] { return std::chrono::steady_clock::now() >= end; }, ms / 1000 + 1);
}

namespace {

// The operator reaches only what is shown and enabled.
bool Reachable(QWidget* w, const char* what) {
  if (w == nullptr) {
    ADD_FAILURE() << what << ": no such widget";
    return false;
  }
  // Qt also reports a widget as hidden or disabled when a parent is, so a button in a closed
  // window is refused here too.
  if (!w->isVisible() || !w->isEnabled()) {
    ADD_FAILURE() << what << ": " << w->metaObject()->className() << " '" << w->objectName().toStdString() << "' is "
                  << (w->isVisible() ? "disabled" : "hidden");
    return false;
  }
  return true;
}

QPoint Centre(QWidget* w) { return w->rect().center(); }

}  // namespace

void Click(QWidget* w) {
  if (w == nullptr) {
    ADD_FAILURE() << "click: no such widget";
    return;
  }
  // Check and radio boxes take the click on their box, at the left.
  const bool box = w->inherits("QCheckBox") || w->inherits("QRadioButton");
  // A box 100 wide and 20 high is clicked at (8, 10); one only 10 wide at x = 5, so the point
  // stays inside it.
  Click(w, box ? QPoint(std::min(8, w->width() / 2), w->height() / 2) : Centre(w));
}

// The point is in the coordinates of w itself. For lists and tables pass the viewport, since item
// rectangles are measured in it.
void Click(QWidget* w, QPoint at) {
  if (!Reachable(w, "click")) return;
  QTest::mouseClick(w, Qt::LeftButton, {}, at);
}

void DoubleClick(QWidget* w, QPoint at) {
  if (!Reachable(w, "double click")) return;
  QTest::mouseDClick(w, Qt::LeftButton, {}, at);
}

void RightClick(QWidget* w, QPoint at) {
  if (!Reachable(w, "right click")) return;
  QTest::mousePress(w, Qt::RightButton, {}, at);
  QTest::mouseRelease(w, Qt::RightButton, {}, at);
  // QTest sends just the press and the release; the context menu event normally comes from the
  // window system, so it is sent by hand. sendEvent is synchronous: if the widget runs its menu in
  // a nested loop, this returns after the menu has closed, and the menu must be answered from the
  // timer in Modals.
  QContextMenuEvent menu(QContextMenuEvent::Mouse, at, w->mapToGlobal(at));
  QCoreApplication::sendEvent(w, &menu);
}

void Trigger(QAction* action) {
  if (action == nullptr) {
    ADD_FAILURE() << "trigger: no such action";
    return;
  }
  if (!action->isEnabled() || !action->isVisible()) {
    ADD_FAILURE() << "trigger: '" << action->text().toStdString() << "' is "
                  << (action->isEnabled() ? "hidden" : "disabled");
    return;
  }
  action->trigger();
}

// Picks by mouse instead of setCurrentIndex, so the combo emits the signals of a user's choice.
// The result needs checking: the last comparison returns false without recording a failure, for
// instance when a slot has moved the selection on.
bool Choose(QComboBox* combo, int index) {
  if (!Reachable(combo, "choose")) return false;
  if (index < 0 || index >= combo->count()) {
    ADD_FAILURE() << "choose: item " << index << " of " << combo->count();
    return false;
  }
  Click(combo);
  QAbstractItemView* list = combo->view();
  if (!PumpUntil([&] { return list->isVisible(); }, 5)) {
    ADD_FAILURE() << "choose: the list did not open";
    return false;
  }
  // The open list takes no release for a double-click interval after it
  // opened (the release of the click that opened it).
  Pump(QApplication::doubleClickInterval() + 20);
  const QModelIndex item = list->model()->index(index, combo->modelColumn(), list->rootIndex());
  // An item outside the visible part of a long list has its rectangle outside the viewport, and a
  // click there would miss it.
  list->scrollTo(item);
  const QPoint at = list->visualRect(item).center();
  // The move highlights the item under the pointer before the click, as a hand's approach would.
  QTest::mouseMove(list->viewport(), at);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
  if (!PumpUntil([&] { return !list->isVisible(); }, 5)) {
    ADD_FAILURE() << "choose: the list did not close on item " << index;
    // A popup left open would take the mouse input meant for the case's next steps.
    combo->hidePopup();
    return false;
  }

  return combo->currentIndex() == index;
}

bool Choose(QComboBox* combo, const QString& text) {
  // A null combo ends up as -1 and is reported as a missing item. findText matches the whole text
  // and its case, and gives the first of equal entries.
  const int index = combo != nullptr ? combo->findText(text) : -1;
  if (index < 0) {
    ADD_FAILURE() << "choose: no item '" << text.toStdString() << "'";
    return false;
  }
  return Choose(combo, index);
}

// Keys go in one by one, so validators, input masks and textEdited act as they do for a user;
// setText would bypass some of that. An empty text just clears the field.
void Type(QLineEdit* edit, const std::string& text) {
  if (!Reachable(edit, "type")) return;
  Click(edit);
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  QTest::keyClicks(edit, QString::fromStdString(text));
}

void Key(QWidget* w, int key) {
  if (!Reachable(w, "key")) return;
  QTest::keyClick(w, static_cast<Qt::Key>(key));
}

void ClickHeader(QHeaderView* header, int section) {
  if (!Reachable(header, "header")) return;
  // The viewport position already allows for horizontal scrolling: a section at 120 that is 80
  // wide is clicked at 160. The sum is for a horizontal header.
  const int x = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
}

QWidget* Control(plat::ui::Dialog& dlg, int id) {
  QWidget* w = dlg.GetDlgItem(id);
  if (w == nullptr) ADD_FAILURE() << typeid(dlg).name() << ": no control " << id;
  return w;
}

// A missing control is recorded twice, by Control with its id and again by Click, which gets the
// null pointer.
void Press(plat::ui::Dialog& dlg, int id) { Click(Control(dlg, id)); }

std::vector<std::string> MenuTexts(const QMenu& menu) {
  std::vector<std::string> texts;
  for (QAction* a : menu.actions())
    if (!a->isSeparator()) texts.push_back(a->text().toStdString());
  return texts;
}

// The text must match in full, including any '&' that marks a shortcut letter. The first match
// decides: if it is disabled the search stops there. The click needs a menu that is already shown,
// since its place comes from the menu's layout.
bool PickMenu(QMenu& menu, const QString& text) {
  for (QAction* a : menu.actions()) {
    if (a->text() != text) continue;
    if (!a->isEnabled()) {
      ADD_FAILURE() << "menu: '" << text.toStdString() << "' is disabled";
      return false;
    }
    const QPoint at = menu.actionGeometry(a).center();
    QTest::mouseMove(&menu, at);
    QTest::mouseClick(&menu, Qt::LeftButton, {}, at);
    return true;
  }
  ADD_FAILURE() << "menu: no item '" << text.toStdString() << "'";
  return false;
}

// The timer also fires in the nested event loop of a modal dialog. That is how a dialog gets
// answered while the test's own code is still blocked in the call that opened it.
Modals::Modals() : m_Timer(std::make_unique<QTimer>()) {
  m_Timer->setInterval(10);
  QObject::connect(m_Timer.get(), &QTimer::timeout, [this] { Tick(); });
  m_Timer->start();
}

Modals::~Modals() = default;

// Handlers are tried in the order they are stored, and the first that takes the window wins. True
// means that its run has been queued, not that it has finished.
bool Modals::Offer(QWidget* w) {
  for (size_t i = 0; i < m_Handlers.size(); ++i) {
    if (!m_Handlers[i].takes(w)) continue;
    // A copy is needed: the erase below destroys the stored handler, while the queued call still
    // has to run it. Erasing before the run also leaves the next window of the same kind to the
    // next handler.
    std::function<void(QWidget*)> run = m_Handlers[i].run;
    if (m_Handlers[i].once) m_Handlers.erase(m_Handlers.begin() + static_cast<std::ptrdiff_t>(i));
    // Run from the event loop, not from this tick: what the handler presses
    // may open a dialog of its own, which the next ticks then meet.
    QTimer::singleShot(0, w, [run, w] { run(w); });
    return true;
  }
  return false;
}

void Modals::Tick() {
  // Windows that ask without being modal (shown with the frame's events
  // running): met once each time they are shown; one no handler takes is
  // left as it is.
  std::erase_if(m_Shown, [](const QPointer<QWidget>& w) { return w.isNull() || !w->isVisible(); });
  // A popup menu (not a combo's open list, which Choose handles) is met as
  // a modal dialog is.
  QWidget* modal = QApplication::activePopupWidget();
  // While a combo's list is open, the dialog beneath it still counts as the modal window, so it is
  // not met a second time.
  if (modal == nullptr || !modal->inherits("QMenu")) modal = QApplication::activeModalWidget();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w == modal || !w->isVisible() || !w->inherits("QDialog")) continue;
    if (std::find(m_Shown.begin(), m_Shown.end(), w) != m_Shown.end()) continue;
    m_Shown.emplace_back(w);
    seen.push_back(typeid(*w).name());
    Offer(w);
  }
  if (modal == nullptr) {
    // Forgetting the last window makes the same dialog object count as new when it is shown again.
    m_Last = nullptr;
    return;
  }
  if (modal != m_Last.data()) {
    m_Last = modal;
    m_Tries = 0;
    seen.push_back(typeid(*modal).name());
    m_Taken = Offer(modal);
  }
  // A window that a handler took is left to that handler, even if it stays open; Escape and the
  // later steps are for untaken ones.
  if (m_Taken) return;
  // Not taken: Escape, then the close box, then hidden (a dialog that
  // refuses both would hang the test).
  switch (m_Tries++) {
    // The cases count ticks of 10 ms: Escape on the first, close on the sixth, about 50 ms later,
    // and hide on the eleventh, after about 100 ms. The gaps give the window time to react to the
    // gentler way first.
    case 0:
      QTest::keyClick(modal, Qt::Key_Escape);
      break;
    case 5:
      modal->close();
      break;
    case 10:
      modal->hide();
      break;
    default:
      break;
  }
}

OperatorTest::OperatorTest() : m_Dir("lumivex-operator") {
  // An open list ignores releases for this long; the operator's hand is
  // slower than the tests need to be.
  QGuiApplication::styleHints()->setMouseDoubleClickInterval(40);
  plat::ClearAskedMessageBoxes();
  // Answers are used up in order, one for each request, and the caption is recorded even when no
  // answer is left; the script then returns no value.
  plat::ui::SetFileDialogScript([this](const plat::ui::FileDialogRequest& r) -> std::optional<std::string> {
    fileDialogs.push_back(r.caption);
    if (fileAnswers.empty()) return std::nullopt;
    std::string answer = fileAnswers.front();
    fileAnswers.erase(fileAnswers.begin());
    return answer;
  });
}

// The script captured this fixture, so it must be gone before the fixture is.
OperatorTest::~OperatorTest() { plat::ui::SetFileDialogScript(nullptr); }

void OperatorTest::TearDown() {
  modals.Clear();
  Exit();
}

// The order matters: the measurement thread is stopped and waited for while the program still
// exists, then the program exits, and its set-up, from which it was built, goes last. A case may
// call this itself; the call from TearDown then finds nothing left to do.
void OperatorTest::Exit() {
  if (m_Program) {
    if (CMeasManager* mgr = m_Program->Devices().MeasManager(); mgr && mgr->IsMeasureThreadRunning()) {
      mgr->Stop();
      PumpUntil([&] { return !mgr->IsMeasureThreadRunning(); });
    }
    m_Program->Exit();
  }
  m_Program.reset();
  m_SetUp.reset();
}

// Call Exit before starting again in the same case: assigning the new set-up would otherwise
// destroy the old one while the old program still exists. The accessors below may be used once
// this has returned true.
bool OperatorTest::Start(const StartWith& with) {
  if (g_privateFolder.empty()) {
    ADD_FAILURE() << "the suite did not get a folder of its own to run from";
    return false;
  }
  // No settling wait after a wavelength move and no pause between the dark
  // readings: the simulators need neither (a case may set them again).
  std::vector<std::string> settings = {"WarmUpTime=0", "ConfirmShutterState=0", "MoveWLWait=0",
                                       "BackgroundGetInterval=0"};
  settings.insert(settings.end(), with.settings.begin(), with.settings.end());
  // When the folder of an earlier start is reused, its settings file stays as the program left it
  // and with.settings has no effect.
  if (!with.sameFolder || m_Ini.empty()) m_Ini = shelltest::MakeProgramFolder(m_Dir.path(), settings);
  if (with.settingsFile) {
    // The whole file is replaced, not merged. The temporary stream closes at the end of this
    // statement, so the text is on disk before the cache is flushed.
    std::ofstream(m_Ini, std::ios::binary | std::ios::trunc) << *with.settingsFile;
    plat::FlushProfileCache(m_Ini);
  }
  res::SetLanguage(with.language);
  const std::string base = (fs::path(m_Dir.path()) / "Lumivex").string();
  m_SetUp = std::make_unique<shell::MainSetUp>(true, base, m_Dir / "Monarel.ini", SwitchFile());
  m_Program = std::make_unique<shell::Program>(m_SetUp->ProgramSettings());
  shelltest::SimulatedSettling(m_Program->Devices());
  CLumivexApp::Options o;
  o.executablePath = base;
  o.runtimeFolder = m_Dir / "run";
  o.systemJapanese = with.language == res::Language::kJapanese;
  o.runWarmUp = [](int) {};
  // The mode dialog: the operator picks the mode and presses OK; a start that failed
  // keeps it open with its error and fails the test.
  const bool acquisition = with.acquisition;
  o.runModeSelect = [acquisition](CModeSelect& dlg) {
    // Queued before DoModal blocks, this runs inside the dialog's own event loop. After a
    // successful OK the dialog is no longer visible; if it still is, it is cancelled so that
    // DoModal returns and the test fails instead of hanging.
    QTimer::singleShot(0, &dlg, [&dlg, acquisition] {
      Press(dlg, acquisition ? CModeSelect::kAcquisition : CModeSelect::kAnalyze);
      Press(dlg, plat::IDOK);
      if (dlg.isVisible()) {
        auto* error = dlg.GetDlgItem(CModeSelect::kErrorText);
        ADD_FAILURE() << "the start failed: "
                      << (error ? error->property("plainText").toString().toStdString() : std::string());
        dlg.EndDialog(plat::IDCANCEL);
      }
    });
    return dlg.DoModal();
  };
  if (!m_Program->Start(o, with.dataFile)) return false;
  Frame().UpdateCommandUI();
  Pump(20);
  return true;
}

// These accessors dereference the program without a check, so they are valid only between Start
// and Exit.
CLumivexApp& OperatorTest::App() { return m_Program->App(); }
CMainFrame& OperatorTest::Frame() { return *App().MainFrame(); }
CDataManager& OperatorTest::Data() { return App().m_DataManager; }
CMeasManager& OperatorTest::Measurement() { return *m_Program->Devices().MeasManager(); }
plat::ui::View* OperatorTest::View(shell::ViewKind kind) { return App().View(kind); }
QAbstractButton* OperatorTest::Button(int commandId) { return Frame().Button(commandId); }
QAction* OperatorTest::Action(int commandId) { return Frame().Action(commandId); }

// Toolbars are found by object name: id 3 looks for "bar3". Without such a bar, or without a combo
// in it, the result is null, which Choose reports as a failure.
QComboBox* OperatorTest::BarCombo(int barId) {
  auto* bar = Frame().findChild<QToolBar*>(QString("bar%1").arg(barId));
  return bar != nullptr ? bar->findChild<QComboBox*>() : nullptr;
}

// The update comes first so that visibility and enabling match the present state. A visible but
// disabled button is still chosen, and Click then records the failure; the action is used just
// when no button is shown.
void OperatorTest::Command(int commandId) {
  Frame().UpdateCommandUI();
  if (QAbstractButton* b = Button(commandId); b != nullptr && b->isVisible())
    Click(b);
  else
    Trigger(Action(commandId));
}

bool OperatorTest::WaitMeasurementEnd(int seconds) {
  CMeasManager& mgr = Measurement();
  // Both must hold: the thread may have ended while the devices still report a measurement, or the
  // reverse. False means that the time ran out.
  return PumpUntil([&] { return !mgr.IsMeasureThreadRunning() && !App().Devices().IsMeasuring(); }, seconds);
}

double OperatorTest::LifetimeCounts() {
  CDataManager& dm = Data();
  // The lock is held until the return, as the profile is read by reference.
  auto lock = dm.LockLists();
  // Zero therefore stands for no decay, for several, and for one without counts.
  if (dm.GetLifetimeProfileCount() != 1) return 0.0;
  const auto& c = dm.GetLifetimeProfile(0)->Counts;
  // The start value 0.0 makes the sum run in double; a plain 0 would add up in int.
  return std::accumulate(c.begin(), c.end(), 0.0);
}

::testing::AssertionResult OperatorTest::MeasureIrfThenDecay(int seconds) {
  namespace cmd = program::cmd;
  CDataManager& dm = Data();
  // Both lists must be empty at the start: the first pass waits for one IRF and no decay, the
  // second for one of each. With an IRF already open the count would reach 2 and the wait would
  // time out. The limit applies to each pass, so the two together may take twice as long.
  for (const int command : {cmd::kIrfMeasurement, cmd::kLifetimeMeasurement}) {
    Command(command);
    const bool ended = PumpUntil(
        [&] {
          return dm.GetIRFProfileCount() == 1 &&
                 dm.GetLifetimeProfileCount() == (command == cmd::kIrfMeasurement ? 0 : 1) &&
                 !Measurement().IsMeasureThreadRunning() && Button(command)->isVisible();
        },
        seconds);
    if (!ended)
      return ::testing::AssertionFailure()
             << ::testing::PrintToString(modals.seen) << ::testing::PrintToString(boxes.Texts());
  }
  return ::testing::AssertionSuccess();
}

std::string OperatorTest::TestData(const std::string& rel) const { return testsupport::TestDataDir() + "/" + rel; }

// Each entry has the form "[section] key=value". With 400, 500, 50 and 2 the list holds a start of
// 400, an end of 500, a step of 50 and a stop value of 2.
std::vector<std::string> TimeSeriesSettings(int first, int last, int step, int seconds) {
  const std::string c = "[LifetimeMeasCond0] ";
  return {c + "MultiEMWL=2",
          c + "TimeSpectrumEMWLAuto=0",
          c + "TimeSpectrumEMWLStart=" + std::to_string(first),
          c + "TimeSpectrumEMWLEnd=" + std::to_string(last),
          c + "TimeSpectrumEMWLStep=" + std::to_string(step),
          c + "StopConditionIndex=1",
          c + "StopConditionValue1=" + std::to_string(seconds)};
}

res::Language ShotLanguage() {
  const char* language = std::getenv("LUMIVEX_SHOTS_LANGUAGE");
  // Only the exact text "ja" selects Japanese; an unset variable or other text gives English.
  return language != nullptr && std::string(language) == "ja" ? res::Language::kJapanese : res::Language::kEnglish;
}

void OperatorTest::Shot(const std::string& name, QWidget* dialog) {
  const char* folder = std::getenv("LUMIVEX_SHOTS");
  // Without the folder variable nothing is saved, so calls can stay in cases that run normally.
  if (folder == nullptr) return;
  // The name "main" in English gives main-en.png, and main-en-dialog.png when a dialog is passed.
  const std::string stem =
      std::string(folder) + "/" + name + (res::GetLanguage() == res::Language::kJapanese ? "-ja" : "-en");
  App().MainFrame()->grab().save(QString::fromStdString(stem + ".png"));
  if (dialog != nullptr) dialog->grab().save(QString::fromStdString(stem + "-dialog.png"));
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  // The xwd tool needs an X server and real X windows, hence the check that Qt was told to use
  // xcb; with the platform variable unset this part is skipped.
  if (std::getenv("DISPLAY") != nullptr && platform != nullptr && std::string(platform) == "xcb") {
    EXPECT_EQ(std::system(("xwd -root -silent -out '" + stem + "-screen.xwd'").c_str()), 0);
    // A modal window is not in the root's picture: its own window is.
    if (dialog != nullptr && dialog->isVisible()) {
      const std::string id = std::to_string(dialog->winId());
      EXPECT_EQ(std::system(("xwd -id " + id + " -silent -out '" + stem + "-dialog.xwd'").c_str()), 0);
    }
  }
}

}  // namespace optest
