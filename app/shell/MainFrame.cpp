/*
 * Builds the main window with its menus, bars and command buttons, and leads the commands from all
 * of them to one handler each. Clicks, menu picks and WM_COMMAND messages meet in RunCommand,
 * which asks the command rules, runs the handler and refreshes the enabled states. A change of
 * measurement kind or board passes through window messages and BoardSwitch, so that settings,
 * devices, lists and windows follow one another in order. Create has to run before the bars and
 * maps are used, and closeEvent takes the program down in a fixed order. The measurement kind and
 * the settings live in the application object, while actions and buttons are found by command id.
 */
#include "app/shell/MainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include "app/boardfacts/BoardDescription.h"
#include "app/measurement/ui/CountingRateDlgBar.h"
#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "app/program/BoardSwitch.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MeasureCommands.h"
#include "app/shell/MainFrameMeasure.h"
#include "app/program/ShellText.h"
#include "app/shell/StatusIndicators.h"
#include "app/widgets/printjob.h"
#include "platform/core/log.h"
#include "platform/core/msgbox.h"
#include "platform/core/paths.h"
#include "platform/core/profile.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/docview.h"

using program::CommandState;
using program::IsCommandEnabled;
namespace cmd = program::cmd;
namespace text = program::text;

using res::Localized;
using namespace shell;

namespace {
QString Q(const std::string& s) { return QString::fromUtf8(s.c_str()); }
QString Q(const char* s) { return QString::fromUtf8(s); }

// Section and key are used by both LoadBarState and SaveBarState.
constexpr char kBarStateSection[] = "TOOLBAR";
constexpr char kBarStateKey[] = "State";

constexpr int kCommandBarId = 136, kRateBarId = 147, kMeasMenuBarId = 195, kMeasTypeBarId = 6018, kXUnitBarId = 212,
              kBoardBarId = 204, kLightBarId = 214;

QToolBar* MakeBar(QMainWindow* frame, int id, const char* title) {
  auto* bar = new QToolBar(Q(title), frame);
  // Qt's saveState and restoreState recognise a bar by its object name, 136 giving "bar136". A
  // changed id would lose the place saved for that bar.
  bar->setObjectName(QString("bar%1").arg(id));
  bar->setProperty("lumivexId", id);
  return bar;
}
}  // namespace

CMainFrame::CMainFrame(CLumivexApp& app, QWidget* parent) : QMainWindow(parent), m_App(app) {}

// Until this is called m_Meas is empty, and WalkHooks and closeEvent leave out their measurement
// steps.
void CMainFrame::InstallMeasurement(program::FrameMeasDevices& devices, shell::FrameMeasDialogs dialogs) {
  m_Meas = std::make_unique<shell::MeasFrame>(m_App, *this, devices, std::move(dialogs));
  m_Meas->Install(Map());
}

CMainFrame::~CMainFrame() {
  // The area's children go after this object's members: they must not call back.
  if (m_Area != nullptr) QObject::disconnect(m_Area, nullptr, this, nullptr);
}

// The bars are built before their state is loaded, because restoreState can only place bars that
// exist. The handlers and the first enabled states come last, once the objects they use are made.
bool CMainFrame::Create() {
  m_Area = new QMdiArea(this);
  setCentralWidget(m_Area);
  BuildMenus();
  BuildToolBar();
  BuildStatusBar();
  BuildCommandBar();
  BuildSmallBars();
  const CDataManagerSettings& s = m_App.m_DataManager.GetSettings();
  // setCurrentIndex does not emit activated, so restoring a choice does not run the handler for a
  // user's pick. Values outside the tested range leave the list where it was built.
  if (s.MeasMode == 0 || s.MeasMode == 1) m_MeasMenuCombo->setCurrentIndex(s.MeasMode);
  if (m_App.m_nMeasKind == 0 || m_App.m_nMeasKind == 1) m_MeasTypeCombo->setCurrentIndex(m_App.m_nMeasKind);
  if (m_XUnitCombo->count() > s.XUnitMode && s.XUnitMode >= 0) m_XUnitCombo->setCurrentIndex(s.XUnitMode);
  LoadBarState();
  setWindowTitle("Lumivex");
  // Follows LoadBarState because a restored state also carries which bars were visible; these two
  // lines have the last word for the measurement bars.
  m_MeasMenuBar->hide();
  m_MeasTypeBar->setVisible(s.AnisotrophyMeasure != 0);
  PlaceFromSettings();
  QObject::connect(m_Area, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow*) { UpdateMenus(); });
  // Takes the whole 16-bit range of ids. RunCommand turns away those that are disabled or have no
  // handler, so unknown ids end there.
  Map().OnCommandRange(0, 0xFFFF, [this](int id) { RunCommand(id); });
  Map().On(WM_SETUP_BARS, [this](plat::WPARAM, plat::LPARAM) {
    OnSetupBars();
    return plat::LRESULT{0};
  });
  Map().On(WM_MEAS_KIND_CHANGED, [this](plat::WPARAM, plat::LPARAM l) {
    SwitchLifetimeAnisotropy(static_cast<int>(l));
    return plat::LRESULT{0};
  });
  Map().On(WM_MEAS_KIND_BOARD_CHECK, [this](plat::WPARAM, plat::LPARAM l) {
    OnMeasKindBoardCheck(static_cast<int>(l));
    return plat::LRESULT{0};
  });
  Map().On(WM_LIGHT_SOURCE_CHANGED, [this](plat::WPARAM, plat::LPARAM) {
    UpdateLightSourceInfo();
    return plat::LRESULT{0};
  });
  Map().On(WM_TIME_UNIT_CHANGED, [this](plat::WPARAM, plat::LPARAM l) {
    // The hook runs before the view is told. A window that is not open gives a null view, and the
    // message ends here.
    if (m_TimeUnitChanged) m_TimeUnitChanged();
    // lparam: the window's ViewKind.
    plat::ui::View* view = m_App.View(static_cast<ViewKind>(l));
    if (view != nullptr) plat::SendMessage(view->GetSafeHwnd(), WM_TIME_UNIT_CHANGED, 0, 0);
    return plat::LRESULT{0};
  });
  // The spectrum scan moved the shutter.
  Map().On(WM_SHUTTER_STATE_CHANGED, [this](plat::WPARAM, plat::LPARAM) {
    RefreshShutterButtons();
    return plat::LRESULT{0};
  });
  Map().On(WM_COUNTING_RATE_DETAIL, [this](plat::WPARAM start, plat::LPARAM stop) {
    if (m_RateValues) m_RateValues->SetRawCounts(static_cast<unsigned>(start), static_cast<unsigned>(stop));
    return plat::LRESULT{0};
  });
  // BoardSwitch works without knowing the frame: what it needs to show or ask goes through these
  // callbacks.
  program::BoardSwitchUi boards;
  boards.showBoard = [this](int kind) {
    // findData gives -1 for a board that is not in the list, and the selection then stays as it
    // is.
    const int entry = m_BoardCombo->findData(kind);
    if (entry >= 0) m_BoardCombo->setCurrentIndex(entry);
  };
  boards.lightSourceChanged = [this] { plat::SendMessage(GetSafeHwnd(), WM_LIGHT_SOURCE_CHANGED, 0, 0); };
  boards.measureCountingRate = [this] {
    // Override cursors are stacked by Qt, so each set needs its restore before the rate is
    // returned.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int rate = m_App.Devices().MeasureCountingRate();
    QApplication::restoreOverrideCursor();
    return rate;
  };
  m_BoardSwitch = std::make_unique<program::BoardSwitch>(m_App.m_DataManager, m_App.Devices(), std::move(boards));
  MeasureFrame measure;
  measure.disableButtons = [this] { DisableButtons(); };
  measure.enableCombo = [this](MeasureFrame::Combo c, bool on) {
    QComboBox* box = c == MeasureFrame::kMeasMenu   ? m_MeasMenuCombo
                     : c == MeasureFrame::kMeasKind ? m_MeasTypeCombo
                                                    : m_BoardCombo;
    // An empty board list is not enabled, even when a measurement asks for all lists to come back.
    if (box) box->setEnabled(on && (c != MeasureFrame::kBoard || box->count() > 0));
  };
  measure.setShutterButtons = [this](int open, int automatic) { SetShutterButtons(open, automatic); };
  measure.updateLightSourceInfo = [this] { UpdateLightSourceInfo(); };
  // AddOwnHandlers registers handlers that use m_Measure without a check, so it has to be made
  // before that call.
  m_Measure = std::make_unique<MeasureCommands>(m_App, std::move(measure), this);
  AddOwnHandlers();
  UpdateMenus();
  UpdateCommandUI();
  return true;
}

// Shows the visitor each callback with a prefix for its group. Groups whose object has not been
// made are left out, so a walk before InstallMeasurement reports fewer hooks. The last two belong
// to the frame itself, and a step is skipped when they are empty.
void CMainFrame::WalkHooks(const plat::hooks::Visitor& visit) const {
  using plat::hooks::Empty;
  if (m_Measure) plat::hooks::Walk(m_Measure->Frame(), visit, "measure.");
  if (m_Meas) plat::hooks::Walk(m_Meas->Dialogs(), visit, "measurement.");
  if (m_Meas && m_Meas->Easy()) plat::hooks::Walk(m_Meas->Easy()->Dialogs(), visit, "easy.");
  plat::hooks::Walk(m_App.m_ConditionDialogs, visit, "conditions.");
  visit("timeUnitChanged", Empty::kSkipsStep, static_cast<bool>(m_TimeUnitChanged));
  visit("printChoice", Empty::kSkipsStep, static_cast<bool>(m_PrintChoice));
}

void CMainFrame::AddCommand(QMenu* menu, int id, const char* english, const char* japanese) {
  QAction* a = menu->addAction(Q(Localized(english, japanese)));
  a->setData(id);
  // One action is kept for each id: adding the same id to a second menu would replace the entry
  // that UpdateCommandUI and Action find.
  m_Actions[id] = a;
  QObject::connect(a, &QAction::triggered, this, [this, id] { RunCommand(id); });
}

void CMainFrame::BuildMenus() {
  QMenuBar* bar = menuBar();
  QMenu* file = bar->addMenu(Q(Localized("File(&F)", "ファイル(&F)")));
  AddCommand(file, cmd::kFileOpen, "Open...\tCtrl+O(&O)", "開く...\tCtrl+O(&O)");
  m_Actions[cmd::kFileOpen]->setShortcut(QKeySequence::Open);
  AddCommand(file, cmd::kFileSaveAs, "Save As(&A)...", "名前を付けて保存(&A)...");
  AddCommand(file, cmd::kPrint, "Print...\tCtrl + P(&P)", "印刷...\tCtrl + P(&P)");
  m_Actions[cmd::kPrint]->setShortcut(QKeySequence::Print);
  AddCommand(file, cmd::kPageSetup, "Page Setup(&C)...", "ページ設定(&C)...");
  // These entries are also kept apart so that UpdateMenus can hide them while no measurement
  // window is open.
  for (int id : {cmd::kFileSaveAs, cmd::kPrint, cmd::kPageSetup}) m_MeasurementOnly[id] = m_Actions[id];
  file->addSeparator();
  AddCommand(file, cmd::kExit, "Exit(&X)", "終了(&X)");
  QMenu* setup = bar->addMenu(Q(Localized("Setup(&S)", "設定(&S)")));
  AddCommand(setup, cmd::kSpectrumFileNames, "File name for spectrum(&S)...", "スペクトルのファイル名(&S)...");
  AddCommand(setup, cmd::kLifetimeFileNames, "File name for Lifetime(&L)...", "蛍光寿命のファイル名(&L)...");
  QMenu* display = bar->addMenu(Q(Localized("Display(&V)", "表示(&V)")));
  AddCommand(display, cmd::kToolBar, "Tool Bar(&T)", "ツール バー(&T)");
  AddCommand(display, cmd::kStatusBar, "Status Bar(&S)", "ステータス バー(&S)");
  AddCommand(display, cmd::kCountingRate, "Counting Rate(&C)", "計数率(&C)");
  for (int id : {cmd::kToolBar, cmd::kStatusBar}) {
    m_Actions[id]->setCheckable(true);
    m_Actions[id]->setChecked(true);
  }
  m_WindowMenu = new QMenu(Q(Localized("Window(&W)", "ウィンドウ(&W)")), this);
  // A menu in a menu bar is hidden through its action, so the action is kept for UpdateMenus.
  m_WindowMenuAction = bar->addMenu(m_WindowMenu);
  AddCommand(m_WindowMenu, cmd::kTile, "Tile(&T)", "並べて表示(&T)");
  QMenu* device = bar->addMenu(Q(Localized("Device(&D)", "装置(&D)")));
  AddCommand(device, cmd::kTcc900Setting, "TCC900 Setting...(&S)", "TCC900 設定...(&S)");
  AddCommand(device, cmd::kSpectrographSetting, "Spectrograph Setting...(&A)", "分光器設定...(&A)");
  AddCommand(device, cmd::kQuillonSetting, "Quillon-01 Setting...(&M)", "Quillon-01 設定...(&M)");
  QMenu* help = bar->addMenu(Q(Localized("Help(&H)", "ヘルプ(&H)")));
  AddCommand(help, cmd::kAbout, "About Lumivex(&A)...", "バージョン情報(&A)...");
}

void CMainFrame::UpdateMenus() {
  // Menu 129 while a measurement window is open, else menu 128.
  const bool windows = m_Area != nullptr && !m_Area->subWindowList().isEmpty();
  for (auto& [id, a] : m_MeasurementOnly) a->setVisible(windows);
  if (m_WindowMenuAction) m_WindowMenuAction->setVisible(windows);
  // Goes the other way from the entries above: it is offered only while no measurement window is
  // open.
  if (auto* rate = Action(cmd::kCountingRate)) rate->setVisible(!windows);
}

// These actions are not put into m_Actions, since their ids may already stand there for a menu
// entry. UpdateCommandUI and CommandIds therefore walk the bar itself and read the id from each
// action's data.
void CMainFrame::BuildToolBar() {
  m_ToolBar = MakeBar(this, 128, "Toolbar");
  m_ToolBar->setIconSize(QSize(16, 15));
  addToolBar(Qt::TopToolBarArea, m_ToolBar);
  QStyle* st = style();
  auto add = [&](int id, QStyle::StandardPixmap icon, const char* tip) {
    QAction* a = m_ToolBar->addAction(st->standardIcon(icon), Q(tip));
    a->setData(id);
    QObject::connect(a, &QAction::triggered, this, [this, id] { RunCommand(id); });
  };
  add(cmd::kFileOpen, QStyle::SP_DialogOpenButton, Localized("Open", "開く"));
  add(cmd::kFileSave, QStyle::SP_DialogSaveButton, Localized("Save", "保存"));
  m_ToolBar->addSeparator();
  add(cmd::kPrint, QStyle::SP_FileDialogDetailedView, Localized("Print", "印刷"));
  add(cmd::kAbout, QStyle::SP_MessageBoxInformation, Localized("About", "バージョン情報"));
}

void CMainFrame::BuildStatusBar() {
  QStatusBar* bar = statusBar();
  // "Ready" stays under the messages that come and go over it.
  auto* ready = new QLabel(Q(Localized("Ready", "レディ")), bar);
  bar->addWidget(ready, 1);
  m_Indicators = new CStatusIndicators(bar);
  // Permanent panes stay visible on the right while a temporary message covers the Ready label.
  for (QLabel* pane : m_Indicators->Panes()) bar->addPermanentWidget(pane);
}

void CMainFrame::BuildCommandBar() {
  m_CommandBar = MakeBar(this, kCommandBarId, "Command");
  m_CommandBar->setAllowedAreas(Qt::RightToolBarArea);
  m_CommandBar->setOrientation(Qt::Vertical);
  auto* panel = new QWidget(m_CommandBar);
  // Kept as a member because ShowMeasuringState later inserts Pause and Cancel into this layout.
  m_CommandLayout = new QVBoxLayout(panel);
  QVBoxLayout* layout = m_CommandLayout;
  layout->setContentsMargins(4, 4, 4, 4);
  auto connect = [this](QAbstractButton* b, int id) {
    // clicked is not emitted by setChecked, so SetShutterButtons and ShowMeasuringState can set a
    // button's state without running its command.
    QObject::connect(b, &QAbstractButton::clicked, this, [this, id] { RunCommand(id); });
  };
  auto button = [&](int id, const std::string& caption, bool multi = true) {
    auto* b = new QPushButton(Q(caption), panel);
    if (multi) b->setMinimumHeight(56);
    b->setMinimumWidth(104);
    m_Buttons[id] = b;
    layout->addWidget(b);
    connect(b, id);
    return b;
  };
  button(cmd::kEasyMeasurement, res::LoadString(text::kEasyMeasurement));
  button(cmd::kSpectrumMeasurement, Localized("Spectrum\nMeasurement", "スペクトル\n計測"));
  button(cmd::kLifetimeMeasurement, res::LoadString(text::kLifetimeMeasurement));
  button(cmd::kIrfMeasurement, Localized("IRF\nMeasurement", "IRF\n計測"));
  button(cmd::kTimeResolvedSpectrum, Localized("Time resolved\nspectrum setting", "時間分解\nスペクトル設定"));
  button(cmd::kSave, Localized("Save", "保存"));
  button(cmd::kIntensityRegulation, Localized("Optical Intensity\nregulation", "光量\n調整"));
  button(cmd::kLightSourceSetting, Localized("Light source\nsetting", "光源\n設定"));
  // Pause (a push-like check box) and Cancel take the place of the running
  // command's button while a measurement runs (ShowMeasuringState).
  auto* pause = new QPushButton(Q(res::LoadString(text::kPause)), panel);
  pause->setCheckable(true);
  // Pause and Cancel are registered like the other buttons but not added to the layout. They have
  // a place there only while a measurement runs.
  m_Buttons[cmd::kPause] = pause;
  connect(pause, cmd::kPause);
  auto* cancel = new QPushButton(Q(Localized("Cancel", "キャンセル")), panel);
  m_Buttons[cmd::kCancel] = cancel;
  connect(cancel, cmd::kCancel);
  for (QPushButton* b : {pause, cancel}) {
    b->setMinimumWidth(104);
    b->hide();
  }
  auto* row = new QHBoxLayout;
  // Both radio buttons have the panel as parent, which makes them exclude each other.
  // SetShutterButtons lifts that for an unknown state.
  auto* open = new QRadioButton(Q(Localized("Open", "開")), panel);
  auto* close = new QRadioButton(Q(Localized("Close", "閉")), panel);
  m_Buttons[cmd::kShutterOpen] = open;
  m_Buttons[cmd::kShutterClose] = close;
  row->addWidget(open);
  row->addWidget(close);
  layout->addLayout(row);
  layout->addStretch();
  connect(open, cmd::kShutterOpen);
  connect(close, cmd::kShutterClose);
  m_CommandBar->addWidget(panel);
  addToolBar(Qt::RightToolBarArea, m_CommandBar);
}

// Gives the button whose place Pause and Cancel take for a type of measurement, so several types
// share one button: 1, 3, 8 and 11 all give the lifetime button. An unknown type gives 0, which
// stands for no button.
int CMainFrame::CommandButtonOf(int type) {
  switch (type) {
    case 0:
      return cmd::kSpectrumMeasurement;
    case 1:
    case 3:
    case 8:
    case 11:
      return cmd::kLifetimeMeasurement;
    case 2:
    case 4:
      return cmd::kIrfMeasurement;
    case 5:
    case 6:
    case 7:
    case 9:
      return cmd::kEasyMeasurement;
    default:
      return 0;
  }
}

// Puts Pause and Cancel in place of the command's button when show is not 0, and brings the button
// back when it is 0. A nonzero resume shows Pause pressed with the resume caption.
void CMainFrame::ShowMeasuringState(int show, int type, int resume) {
  const int id = CommandButtonOf(type);
  QAbstractButton* command = Button(id);
  QAbstractButton* pause = Button(cmd::kPause);
  QAbstractButton* cancel = Button(cmd::kCancel);
  // A type without a button changes nothing, also when show is 0. The call that ends the state
  // therefore has to pass a known type as well.
  if (command == nullptr || pause == nullptr || cancel == nullptr || m_CommandLayout == nullptr) return;
  // Off their earlier place first: a series may go on under another button.
  m_CommandLayout->removeWidget(pause);
  m_CommandLayout->removeWidget(cancel);
  // All four come back first, so the button hidden for the earlier step of a series returns when
  // the next step hides another.
  for (int other : {cmd::kEasyMeasurement, cmd::kSpectrumMeasurement, cmd::kLifetimeMeasurement, cmd::kIrfMeasurement})
    if (QAbstractButton* b = Button(other)) b->show();
  if (show == 0) {
    pause->setChecked(false);
    pause->setText(Q(res::LoadString(text::kPause)));
    pause->hide();
    cancel->hide();
    return;
  }
  // The two buttons together take the height of the one they replace: 56 gives 28 each. The
  // minimum height counts when the button has not yet been laid out to its full size.
  const int half = std::max(command->height(), command->minimumHeight()) / 2;
  // The index is taken before the inserts, and Cancel goes in first because the second insert
  // pushes it down. With the command at 2, Cancel takes 2 and moves to 3 when Pause takes 2, and
  // the command ends at 4.
  const int at = m_CommandLayout->indexOf(command);
  m_CommandLayout->insertWidget(at, cancel);
  m_CommandLayout->insertWidget(at, pause);
  pause->setFixedHeight(half);
  cancel->setFixedHeight(half);
  pause->setChecked(resume != 0);
  pause->setText(Q(res::LoadString(resume != 0 ? text::kResume : text::kPause)));
  command->hide();
  pause->show();
  cancel->show();
}

void CMainFrame::BuildSmallBars() {
  auto labelled = [&](QToolBar* bar, const char* en, const char* ja) {
    bar->addWidget(new QLabel(Q(Localized(en, ja)) + " ", bar));
  };
  m_RateBar = MakeBar(this, kRateBarId, "Counting Rate");
  m_RateValues = new CCountingRateDlgBar(m_RateBar);
  // Its controls sit at fixed places: the tool bar needs the template's size.
  m_RateValues->setFixedSize(m_RateValues->size());
  m_RateBar->addWidget(m_RateValues);
  m_RateWarning = new CCountingRateWarning(this);
  m_RateWarning->hide();
  m_MeasMenuBar = MakeBar(this, kMeasMenuBarId, "Measure Menu");
  labelled(m_MeasMenuBar, "Measure Menu", "計測メニュー");
  m_MeasMenuCombo = new QComboBox(m_MeasMenuBar);
  m_MeasMenuCombo->addItems({"Single", "Multi", "Time resolved spectrum"});
  // Without the stage the list stays disabled; EnableMeasureCombos keeps to the same condition.
  m_MeasMenuCombo->setEnabled(m_App.m_DataManager.GetAppSetting().UseXYStage != 0);
  m_MeasMenuBar->addWidget(m_MeasMenuCombo);
  // The index is stored as the mode itself, so the order of the entries must stay as it is.
  QObject::connect(m_MeasMenuCombo, &QComboBox::activated, this,
                   [this](int i) { m_App.m_DataManager.EditSettings()->MeasMode = i; });
  m_MeasTypeBar = MakeBar(this, kMeasTypeBarId, "Measure Kind");
  labelled(m_MeasTypeBar, "Measure Menu", "計測メニュー");
  m_MeasTypeCombo = new QComboBox(m_MeasTypeBar);
  m_MeasTypeCombo->addItems({"Lifetime Measure", "Anisotropy Measure"});
  m_MeasTypeBar->addWidget(m_MeasTypeCombo);
  // Queued: the choice is handled after the list has closed, so its
  // questions do not open under a list that still holds the input.
  QObject::connect(
      m_MeasTypeCombo, &QComboBox::activated, this, [this](int i) { OnSelchangeMeasKind(i); }, Qt::QueuedConnection);
  m_XUnitBar = MakeBar(this, kXUnitBarId, "Time Unit");
  labelled(m_XUnitBar, "Unit(Time Axis)", "単位(時間軸)");
  m_XUnitCombo = new QComboBox(m_XUnitBar);
  m_XUnitCombo->addItems({"ps", "ns", "us", "ms"});
  // ns is the choice until Create applies a stored unit. The index is the stored value, 0 for ps
  // up to 3 for ms, so the order of the entries is fixed by the settings.
  m_XUnitCombo->setCurrentIndex(1);
  m_XUnitBar->addWidget(m_XUnitCombo);
  QObject::connect(m_XUnitCombo, &QComboBox::activated, this, [this](int i) {
    // Stored before the messages go out, so the views find the new unit when they are told.
    m_App.m_DataManager.EditSettings()->XUnitMode = i;
    // One message goes to the frame for each kind of view that takes the unit. They are posted, so
    // they are handled after this handler has returned.
    for (const shell::ViewRegistration& row : shell::ViewTable())
      if (row.takesTimeUnit)
        plat::PostMessage(GetSafeHwnd(), WM_TIME_UNIT_CHANGED, 0, static_cast<plat::LPARAM>(row.kind));
  });
  m_BoardBar = MakeBar(this, kBoardBarId, "Board Select");
  labelled(m_BoardBar, "Board Select", "ボード選択");
  m_BoardCombo = new QComboBox(m_BoardBar);
  m_BoardCombo->setMinimumWidth(150);
  // Disabled until OnSetupBars has filled the list with the boards that opened.
  m_BoardCombo->setEnabled(false);
  m_BoardBar->addWidget(m_BoardCombo);
  QObject::connect(
      m_BoardCombo, &QComboBox::activated, this, [this](int entry) { OnSelchangeBoard(entry); }, Qt::QueuedConnection);
  m_LightBar = MakeBar(this, kLightBarId, "Light Source");
  labelled(m_LightBar, "Light Source", "光源");
  m_LightText = new QLabel(m_LightBar);
  m_LightText->setMinimumWidth(110);
  m_LightBar->addWidget(m_LightText);
  // The order of this list is the order on screen. The break after the measure kind bar puts the
  // board, time unit and light source bars on the second row.
  for (QToolBar* b : {m_RateBar, m_MeasMenuBar, m_MeasTypeBar, m_BoardBar, m_XUnitBar, m_LightBar}) {
    b->setAllowedAreas(Qt::TopToolBarArea | Qt::BottomToolBarArea);
    addToolBar(Qt::TopToolBarArea, b);
    // Two rows: all bars stay whole in a window 1280 pixels wide.
    if (b == m_MeasTypeBar) addToolBarBreak(Qt::TopToolBarArea);
  }
}

QAction* CMainFrame::Action(int id) const {
  auto it = m_Actions.find(id);
  return it != m_Actions.end() ? it->second : nullptr;
}

QAbstractButton* CMainFrame::Button(int id) const {
  auto it = m_Buttons.find(id);
  return it != m_Buttons.end() ? it->second : nullptr;
}

// A rule decides when there is one. Otherwise a button's own state counts, and an id without a
// button is allowed only if it has a menu entry.
bool CMainFrame::IsCommandEnabledNow(int id) const {
  const auto rule = IsCommandEnabled(id, m_App.CommandStateNow());
  if (rule) return *rule;
  if (const QAbstractButton* b = Button(id)) return b->isEnabled();
  return Action(id) != nullptr;
}

void CMainFrame::UpdateCommandUI() {
  // One snapshot serves all the controls, so they agree with each other and the devices are not
  // asked again for each one. Controls whose command has no rule keep the state they have.
  const CommandState state = m_App.CommandStateNow();
  for (auto& [id, a] : m_Actions)
    if (auto rule = IsCommandEnabled(id, state)) a->setEnabled(*rule);
  for (auto& [id, b] : m_Buttons)
    if (auto rule = IsCommandEnabled(id, state)) b->setEnabled(*rule);
  for (QAction* a : m_ToolBar->actions())
    if (auto rule = IsCommandEnabled(a->data().toInt(), state)) a->setEnabled(*rule);
}

bool CMainFrame::HasHandler(int id) const {
  auto it = m_Handlers.find(id);
  // An id registered with an empty function counts as having no handler, so RunCommand does not
  // call it.
  return it != m_Handlers.end() && it->second;
}

// Lists each id once, first from the menus, then the tool bar, then the buttons. An id that
// appears in several places keeps its first position.
std::vector<int> CMainFrame::CommandIds() const {
  std::vector<int> ids;
  auto add = [&ids](int id) {
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  };
  for (auto& [id, a] : m_Actions) add(id);
  for (QAction* a : m_ToolBar->actions())
    if (!a->isSeparator()) add(a->data().toInt());
  for (auto& [id, b] : m_Buttons) add(id);
  return ids;
}

bool CMainFrame::RunCommand(int id) {
  // The rules are asked again here, because a command that comes as a message has not passed
  // through a disabled button.
  if (!IsCommandEnabledNow(id) || !HasHandler(id)) return false;
  m_LastCommand = id;
  // A copy: the handler may set another for its own command.
  const std::function<void()> handler = m_Handlers[id];
  handler();
  // The handler may have changed what the rules look at, such as the kind or the devices, so the
  // controls are brought up to date before returning.
  UpdateCommandUI();
  return true;
}

// The three single measurements go to MeasureCommands. What remains, easy measurement above all,
// opens or activates the window of the current kind and then only writes a log line.
void CMainFrame::MeasurementCommand(int id) {
  if (m_Measure && id == cmd::kSpectrumMeasurement) return m_Measure->OnSpectrumMeasurement();
  if (m_Measure && id == cmd::kLifetimeMeasurement) return m_Measure->OnLifetimeMeasurement();
  if (m_Measure && id == cmd::kIrfMeasurement) return m_Measure->OnIrfMeasurement();
  // RunCommand calls UpdateCommandUI after the handler, which enables the buttons that have a rule
  // again.
  DisableButtons();
  if (id == cmd::kSpectrumMeasurement)
    m_App.Activate(ViewKind::kSpectrum);
  else if (id == cmd::kIrfMeasurement)
    m_App.Activate(ViewKind::kIrf);
  else if (m_App.m_nMeasKind == 1)
    m_App.Activate(ViewKind::kAnisotropy);
  else
    m_App.Activate(ViewKind::kLifetime);
  const CommandState s = m_App.CommandStateNow();
  // Without ready devices, or in the anisotropy kind without the emission polarizer, nothing is
  // logged.
  if (!s.devicesReady || (s.anisotropyKind && !s.emissionPolarizer)) return;
  // The condition dialogs come with the measurement windows; until a
  // window's view is there its measurement has nothing to start.
  m_App.Devices().WriteLog("計測条件ダイアログ: 計測ウィンドウがありません");
}

void CMainFrame::EnableMeasureCombos(bool on) {
  if (m_App.m_DataManager.GetAppSetting().UseXYStage != 0 && m_MeasMenuCombo) m_MeasMenuCombo->setEnabled(on);
  if (m_MeasTypeCombo) m_MeasTypeCombo->setEnabled(on);
  // The board cannot be chosen in the anisotropy kind, so on = true with kind 1 still leaves this
  // list disabled.
  if (m_BoardCombo) m_BoardCombo->setEnabled(on && m_App.m_nMeasKind != 1 && m_BoardCombo->count() > 0);
}

void CMainFrame::AddOwnHandlers() {
  for (int id : {cmd::kEasyMeasurement, cmd::kSpectrumMeasurement, cmd::kLifetimeMeasurement, cmd::kIrfMeasurement})
    SetCommandHandler(id, [this, id] { MeasurementCommand(id); });
  SetCommandHandler(cmd::kShutterOpen, [this] { OnShutterCommand(1); });
  SetCommandHandler(cmd::kShutterClose, [this] { OnShutterCommand(0); });
  SetCommandHandler(cmd::kLightSourceSetting, [this] { m_Measure->OnLightSourceSetting(); });
  SetCommandHandler(cmd::kIntensityRegulation, [this] { m_Measure->OnIntensityRegulation(); });
  SetCommandHandler(cmd::kTile, [this] { OnTile(); });
  SetCommandHandler(cmd::kAniLogFolder, [this] {
    auto folder = plat::ui::ChooseFolder(res::LoadString(text::kAniLogFolder),
                                         m_App.m_DataManager.GetSettings().AniLogPath, this);
    // A cancelled choice keeps the old folder. Only a folder that exists is stored; a path that
    // does not gives the message.
    if (!folder) return;
    if (plat::FolderExists(*folder))
      m_App.m_DataManager.EditSettings()->AniLogPath = *folder;
    else
      plat::MessageBox(res::LoadString(text::kInvalidDirectory), "", plat::MB_OK);
  });
  SetCommandHandler(cmd::kFileOpen, [this] { m_App.OnFileOpen(); });
  for (int id : {cmd::kFileSave, cmd::kFileSaveAs})
    SetCommandHandler(id, [this, id] {
      // The current window's view saves when it can; else the frame itself.
      if (!SendToCurrentView(id)) plat::SendMessage(GetSafeHwnd(), WM_SAVE_DATA, 0, id == cmd::kFileSave ? 1 : 0);
    });
  SetCommandHandler(cmd::kPrint, [this] {
    // Printing is the current window's own, after the print-type choice.
    const int command = m_PrintChoice ? m_PrintChoice(CurrentView()) : cmd::kPrint;
    if (command != 0) SendToCurrentView(command);
  });
  SetCommandHandler(cmd::kPageSetup, [this] { OnPageSetup(); });
  SetCommandHandler(cmd::kAbout, [this] { m_App.OnAppAbout(); });
  // Goes through closeEvent, which may refuse while a measurement runs.
  SetCommandHandler(cmd::kExit, [this] { close(); });
  SetCommandHandler(cmd::kToolBar, [this] { m_ToolBar->setVisible(!m_ToolBar->isVisible()); });
  SetCommandHandler(cmd::kStatusBar, [this] { statusBar()->setVisible(!statusBar()->isVisible()); });
}

void CMainFrame::OnShutterCommand(int open) {
  program::ShellDevices& d = m_App.Devices();
  // An error is shown, and the buttons are refreshed in both cases: the click has already marked
  // one of them, and only the device knows where the shutter stands.
  if (const int r = d.SetShutter(open); r != 0)
    plat::MessageBox(d.InstrumentErrorText(r), "", plat::MB_OK | plat::MB_ICONWARNING);
  RefreshShutterButtons();
}

void CMainFrame::OnPageSetup() { widgets::RunPageSetup(this, Q(Localized("Page Setup", "ページ設定"))); }

plat::ui::View* CMainFrame::CurrentView() const {
  QMdiSubWindow* sub = m_Area != nullptr ? m_Area->currentSubWindow() : nullptr;
  // A hidden window (the one the measurement kind does not show) is no one's current window.
  if (sub == nullptr || sub->isHidden()) return nullptr;
  // The cast gives null for a window whose content is not a view, which callers treat like no
  // window at all.
  return dynamic_cast<plat::ui::View*>(sub->widget());
}

// Returns false, without sending anything, when there is no current view or it has no handler for
// the command. Save relies on this to fall back to the frame.
bool CMainFrame::SendToCurrentView(int id) {
  plat::ui::View* v = CurrentView();
  if (v == nullptr || !v->Map().Handles(plat::ui::WM_COMMAND, static_cast<plat::WPARAM>(id))) return false;
  plat::SendMessage(v->GetSafeHwnd(), plat::ui::WM_COMMAND, static_cast<plat::WPARAM>(id), 0);
  return true;
}

// Places the windows by their slot in the view table: one on the left half, the others above and
// below on the right. Windows the kind does not show are placed too, so they are right when the
// kind changes.
void CMainFrame::OnTile() {
  if (m_Area == nullptr) return;
  const int w = m_Area->viewport()->width(), h = m_Area->viewport()->height();
  auto place = [](plat::ui::View* view, QRect r, bool shown) {
    if (view == nullptr || view->GetParentFrame() == nullptr) return;
    QMdiSubWindow* f = view->GetParentFrame();
    // A window that stays hidden is only placed: shown, even for a moment,
    // the area would make it the current window.
    if (shown) {
      f->showNormal();
    } else {
      f->hide();
      // A window that is still maximised or minimised would not take the rectangle as its normal
      // one, so both states are cleared first.
      f->setWindowState(f->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
    }
    f->setGeometry(r);
  };
  const int kind = m_App.m_nMeasKind;
  // The two corners are both inside the rectangle. An area of 800 by 600 gives (0,0) to (399,599)
  // on the left, (401,0) to (799,299) at the top right and (401,301) to (799,599) below it, with
  // one pixel free between them.
  auto rect = [w, h](shell::TileSlot slot) {
    switch (slot) {
      case shell::TileSlot::kLeft:
        return QRect(QPoint(0, 0), QPoint(w / 2 - 1, h - 1));
      case shell::TileSlot::kTopRight:
        return QRect(QPoint(w / 2 + 1, 0), QPoint(w - 1, h / 2 - 1));
      default:
        return QRect(QPoint(w / 2 + 1, h / 2 + 1), QPoint(w - 1, h - 1));
    }
  };
  for (const shell::ViewRegistration& row : shell::ViewTable())
    place(row.findView(m_App.m_DocManager), rect(row.tileSlot), shell::ShownInKind(row, kind));
  plat::ui::View* kindView = m_App.View(kind == 1 ? ViewKind::kAnisotropy : ViewKind::kLifetime);
  // The commands act on the current window: it stays one that is shown.
  if (CurrentView() == nullptr && kindView != nullptr && kindView->GetParentFrame() != nullptr)
    m_Area->setActiveSubWindow(kindView->GetParentFrame());
  // Pending events are handled here before the caller goes on, so posted messages can run their
  // handlers inside this call.
  QCoreApplication::processEvents();
}

void CMainFrame::OnSelchangeMeasKind(int kind) {
  // Picking the entry already in use does nothing, so neither the board nor the polarizer is
  // touched.
  if (kind == m_App.m_nMeasKind) return;
  // Set before the messages below, because the board check reads it to decide whether the
  // polarizer matters.
  m_App.m_nMeasKind = kind;
  m_App.m_DataManager.EditSettings()->MeasType = kind;
  // Both messages are sent, not posted: the board is settled before the windows and the polarizer
  // change.
  plat::SendMessage(GetSafeHwnd(), WM_MEAS_KIND_BOARD_CHECK, 0, kind);
  plat::SendMessage(GetSafeHwnd(), WM_MEAS_KIND_CHANGED, 0, kind);
}

void CMainFrame::OnMeasKindBoardCheck(int kind) {
  // Anisotropy is measured with the first board of the list where the board
  // in use does not measure it.
  if (kind != 1 || !m_App.DevicesReady()) return;
  // Without the polarizer the board in use is kept.
  if (m_App.m_nMeasKind == 1 && !m_App.Devices().EmissionPolarizerConnected()) return;
  if (!boards::DescriptionOf(m_App.m_DataManager.GetSettings().UseBoard).anisotropyOnFirstBoard ||
      m_BoardCombo->count() == 0)
    return;
  // Setting the index from code does not emit activated, so the board change has to be called for.
  m_BoardCombo->setCurrentIndex(0);
  OnSelchangeBoard(0);
}

void CMainFrame::OnSelchangeBoard(int entry) {
  // The pick arrives through a queued connection, and the list may have been filled anew since; an
  // entry beyond its end is dropped.
  if (!m_BoardSwitch || entry < 0 || entry >= m_BoardCombo->count()) return;
  // The entry's data holds the board kind, which need not match its position in the list.
  m_BoardSwitch->OnSelchangeBoard(m_BoardCombo->itemData(entry).toInt());
  UpdateCommandUI();
}

void CMainFrame::LoadBarState() {
  if (m_App.m_strIniPath.empty()) return;
  const std::string state = plat::GetProfileString(kBarStateSection, kBarStateKey, "", m_App.m_strIniPath);
  // Without a stored state the bars stay as BuildSmallBars and the others placed them. The state
  // is binary, so it is kept as base64 text.
  if (!state.empty()) restoreState(QByteArray::fromBase64(QByteArray::fromStdString(state)));
  // The command bar goes back to the top of the right side.
  addToolBar(Qt::RightToolBarArea, m_CommandBar);
}

void CMainFrame::SaveBarState() {
  if (m_App.m_strIniPath.empty()) return;
  const std::string state = saveState().toBase64().toStdString();
  if (!plat::WritePrivateProfileString(kBarStateSection, kBarStateKey, state.c_str(), m_App.m_strIniPath)) {
    plat::AppendLogLine(plat::kProgramLog, "The bar state could not be written to " + m_App.m_strIniPath);
    // Nothing is shown here: ExitInstance reads the flag and tells the operator once for all
    // failed writes.
    m_App.m_SettingsWriteFailed = true;
  }
}

// Runs at the start and after a change of kind. It stores the kind again itself, so a caller need
// not have set it, and setting the list below does not lead back into OnSelchangeMeasKind.
void CMainFrame::SwitchLifetimeAnisotropy(int kind) {
  m_App.m_nMeasKind = kind;
  m_App.m_DataManager.EditSettings()->MeasType = kind;
  if (m_BoardCombo) m_BoardCombo->setEnabled(kind == 0 && m_BoardCombo->count() > 0);
  if (m_MeasTypeCombo) m_MeasTypeCombo->setCurrentIndex(kind);
  plat::ui::View* shown = kind == 1 ? m_App.View(ViewKind::kAnisotropy) : m_App.View(ViewKind::kLifetime);
  plat::ui::View* hidden = kind == 1 ? m_App.View(ViewKind::kLifetime) : m_App.View(ViewKind::kAnisotropy);
  // The IRF window belongs to the lifetime kind, so kind 1 hides it.
  if (plat::ui::View* irf = m_App.View(ViewKind::kIrf))
    if (irf->GetParentFrame()) irf->GetParentFrame()->setVisible(kind == 0);
  // The exchange needs both windows. With anisotropy switched off there is only the lifetime
  // window, and it stays as it is.
  if (shown && hidden && shown->GetParentFrame() && hidden->GetParentFrame()) {
    // The window to be shown takes over the place of the one it replaces, so a layout arranged by
    // the user survives the change.
    shown->GetParentFrame()->setGeometry(hidden->GetParentFrame()->geometry());
    shown->GetParentFrame()->show();
    hidden->GetParentFrame()->hide();
    m_Area->setActiveSubWindow(shown->GetParentFrame());
  }
  // Comes after the windows have changed. An error is shown, but the kind stays switched.
  if (const int r = m_App.Devices().SetPolarizerMode(kind); r != 0)
    plat::MessageBox(m_App.Devices().InstrumentErrorText(r), "", plat::MB_OK | plat::MB_ICONWARNING);
  UpdateCaptions();
}

void CMainFrame::UpdateCaptions() {
  const bool ani = m_App.m_nMeasKind == 1;
  if (auto* b = Button(cmd::kEasyMeasurement))
    b->setText(Q(res::LoadString(ani ? text::kAnisotropyEasyMeasurement : text::kEasyMeasurement)));
  if (auto* b = Button(cmd::kLifetimeMeasurement))
    b->setText(Q(res::LoadString(ani ? text::kAnisotropyMeasurement : text::kLifetimeMeasurement)));
  // IRF Measurement follows the kind (off in the anisotropy kind).
  UpdateCommandUI();
}

// Pause, Cancel and the shutter buttons are left out, so a running measurement can still be paused
// or cancelled. UpdateCommandUI sets the buttons by their rules again.
void CMainFrame::DisableButtons() {
  for (int id : {cmd::kEasyMeasurement, cmd::kSpectrumMeasurement, cmd::kLifetimeMeasurement, cmd::kIrfMeasurement,
                 cmd::kSave, cmd::kIntensityRegulation, cmd::kLightSourceSetting, cmd::kTimeResolvedSpectrum})
    if (auto* b = Button(id)) b->setEnabled(false);
}

// With open = 1 Open is checked, with 0 Close, and with -1 neither. Qt keeps one button of an
// exclusive pair checked, so for -1 the exclusion has to be lifted before both can be cleared. A
// nonzero automatic disables both.
void CMainFrame::SetShutterButtons(int open, int automatic) {
  auto* o = Button(cmd::kShutterOpen);
  auto* c = Button(cmd::kShutterClose);
  if (!o || !c) return;
  o->setEnabled(!automatic);
  c->setEnabled(!automatic);
  // Unknown (open < 0): neither is checked.
  for (QAbstractButton* b : {o, c}) b->setAutoExclusive(open >= 0);
  o->setChecked(open > 0);
  c->setChecked(open == 0);
}

void CMainFrame::RefreshShutterButtons() {
  int open = 0, automatic = 1;
  // When the state cannot be read the buttons keep what they show.
  if (m_App.Devices().ShutterState(open, automatic)) SetShutterButtons(open, automatic);
}

void CMainFrame::UpdateLightSourceInfo() {
  program::ShellDevices& d = m_App.Devices();
  if (m_RateValues) m_RateValues->SetLabels();
  // Also the text for an external light whose timing record is not found.
  std::string text = Localized("Internal LED", "内部 LED");
  if (d.UsesExternalLight()) {
    if (const CTimingSettingData* r =
            m_App.m_DataManager.GetTimingSetting(m_App.m_DataManager.GetSettings().UseBoard, d.ExternalLightIndex())) {
      text = r->Name;
      const std::string prefix = std::string(CDataManager::kTDCFilePrefix) + "-";
      // Only a prefix at the very start is removed, and only for boards that use the TDC tables:
      // the prefix followed by "Laser" shows as "Laser".
      if (boards::DescriptionOf(m_App.m_DataManager.GetSettings().UseBoard).UsesTdcTables() &&
          text.rfind(prefix, 0) == 0)
        text = text.substr(prefix.size());
    }
  }
  m_LightText->setText(Q(text));
}

// Fills the board list from what opened and shows or hides the device bars to match. It can run
// again after the devices change, since the list is cleared first.
void CMainFrame::OnSetupBars() {
  const CDataManagerSettings& s = m_App.m_DataManager.GetSettings();
  if (m_App.DevicesReady()) {
    program::ShellDevices& d = m_App.Devices();
    // Each entry carries its board kind: a board that did not open leaves
    // no gap that would shift the kinds of the entries after it.
    std::vector<BOARD_KIND> listed;
    m_BoardCombo->clear();
    for (BOARD_KIND k : program::BoardListOf(s.BoardConfig))
      if (d.IsBoardOpen(k)) {
        m_BoardCombo->addItem(Q(d.BoardName(k)), static_cast<int>(k));
        listed.push_back(k);
      }
    // The entry is looked up among the boards listed, not in the full list of the configuration,
    // so a closed board does not move the selection to its neighbour.
    const int entry = program::BoardEntryOf(listed, s.BoardConfig, s.UseBoard);
    if (entry >= 0) m_BoardCombo->setCurrentIndex(entry);
    m_BoardCombo->setEnabled(m_BoardCombo->count() > 0 && m_App.m_nMeasKind == 0);
    m_RateBar->show();
    m_MeasTypeBar->setVisible(s.AnisotrophyMeasure != 0);
    m_BoardBar->show();
    m_XUnitBar->show();
    m_LightBar->show();
  } else {
    // Checks Close and disables both buttons, as there is no shutter to command.
    SetShutterButtons(0, 1);
    m_RateBar->hide();
    m_MeasMenuBar->hide();
    m_BoardBar->hide();
    m_LightBar->hide();
    // Stays in view without devices: picking a unit only stores the setting and tells the views.
    m_XUnitBar->show();
  }
  UpdateLightSourceInfo();
}

void CMainFrame::PlaceFromSettings() {
  const CDataManagerSettings& s = m_App.m_DataManager.GetSettings();
  // The settings hold right and bottom as one past the last pixel, while QRect counts both corners
  // in. Left 100 and right 1380 give columns 100 to 1379, a width of 1280.
  QRect r(QPoint(s.MainLeft, s.MainTop), QPoint(s.MainRight - 1, s.MainBottom - 1));
  // Settings without a usable rectangle give the default size and leave the place to the window
  // system.
  if (r.width() <= 0 || r.height() <= 0) {
    resize(1280, 860);
    return;
  }
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QSize size = screen ? screen->size() : QSize(1920, 1080);
  int x = std::max(0, r.left()), y = std::max(0, r.top());
  // Moves the window back onto the screen before its size is cut. On a screen 1920 wide, a window
  // of 1280 at 900 goes to 640; one of 2500 goes to 0 and is then narrowed to 1920.
  x = std::min(x, std::max(0, size.width() - r.width()));
  y = std::min(y, std::max(0, size.height() - r.height()));
  const int w = std::min(r.width(), size.width() - x), h = std::min(r.height(), size.height() - y);
  setGeometry(x, y, w, h);
}

void CMainFrame::StoreWindowPlacement() {
  // Maximised: the rectangle it has now; otherwise the normal one (also
  // while minimised).
  const QRect r = isMaximized() ? geometry() : normalGeometry();
  // Adds back the 1 that PlaceFromSettings takes off, so the rectangle does not shrink with each
  // start.
  auto s = m_App.m_DataManager.EditSettings();
  s->MainLeft = r.left();
  s->MainTop = r.top();
  s->MainRight = r.right() + 1;
  s->MainBottom = r.bottom() + 1;
}

// Refuses to close while a measurement runs or when QueryClose says no. Otherwise it takes the
// program down once and accepts.
void CMainFrame::closeEvent(QCloseEvent* e) {
  if (m_App.Devices().IsMeasuring()) {
    plat::MessageBox(res::LoadString(text::kCannotCloseWhileMeasuring), "", plat::MB_OK);
    e->ignore();
    return;
  }
  if (!m_Closing && m_Meas && !m_Meas->QueryClose()) {
    e->ignore();
    return;
  }
  if (!m_Closing) {
    // Set before the steps below, so a further close event during or after them skips straight to
    // accept and nothing is shut down twice from here.
    m_Closing = true;
    m_App.Devices().StopRateMonitor();
    // The documents close before ShutdownDevices, because their windows show data that the
    // shutdown frees.
    m_App.m_DocManager.CloseAllDocuments();
    StoreWindowPlacement();
    m_App.ShutdownDevices();
    // Has to come while the bars still exist. A failed write leaves its flag for ExitInstance,
    // which runs later.
    SaveBarState();
    if (m_Meas) m_Meas->CleanUpAutoSaves();
  }
  e->accept();
}
