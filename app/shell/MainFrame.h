#pragma once
// The program's main window: menus, tool bar, status bar, the command bar on
// the right and the small dialog bars at the top, around the area of the
// measurement windows. Every command is enabled by its rule (CommandRules.h).
#include <QMainWindow>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/program/CommandRules.h"
#include "platform/core/hook_list.h"
#include "platform/ui/message_map.h"

class QAbstractButton;
class QAction;
class QComboBox;
class QLabel;
class QMdiArea;
class QMenu;
class QToolBar;
class QVBoxLayout;
class CLumivexApp;
class CCountingRateDlgBar;
class CCountingRateWarning;
class CStatusIndicators;
namespace plat::ui {
class View;
}
namespace program {
class BoardSwitch;
class FrameMeasDevices;
}  // namespace program

namespace shell {
class MeasureCommands;
class MeasFrame;
struct FrameMeasDialogs;
}  // namespace shell

class CMainFrame : public QMainWindow {
 public:
  explicit CMainFrame(CLumivexApp& app, QWidget* parent = nullptr);
  ~CMainFrame() override;

  // OnCreate: bars, menus, title; false when the frame cannot be built.
  bool Create();
  QMdiArea* MdiArea() const { return m_Area; }
  plat::HWND GetSafeHwnd() { return &m_Target; }
  plat::ui::MessageMap& Map() { return m_Target.Map(); }

  // Runs command id as its button or menu item would; false when it is
  // disabled or has no handler.
  bool RunCommand(int id);
  bool HasHandler(int id) const;
  // The commands of the menus, the tool bar and the command bar, each once.
  std::vector<int> CommandIds() const;
  // Sets every command's enabled state from its rule.
  void UpdateCommandUI();
  bool IsCommandEnabledNow(int id) const;
  QAction* Action(int id) const;
  QAbstractButton* Button(int id) const;

  void OnTile();
  void SwitchLifetimeAnisotropy(int kind);
  void UpdateLightSourceInfo();
  // open: 1 open, 0 closed, -1 unknown.
  void SetShutterButtons(int open, int automatic);
  // The shutter buttons from the instrument's current record.
  void RefreshShutterButtons();
  // show 1: Pause and Cancel over the command button of the measurement
  // type (the upper and the lower half of its place), the button hidden;
  // resume 1 captions Pause "Resume" and checks it. show 0: the button
  // back, Pause (unchecked) and Cancel hidden. Types without a button do
  // nothing.
  void ShowMeasuringState(int show, int type, int resume);
  // The command button of a measurement type (0 when it has none).
  static int CommandButtonOf(int type);
  CCountingRateDlgBar* RateBar() const { return m_RateValues; }
  // The status bar's CAP, NUM and SCRL.
  CStatusIndicators* Indicators() const { return m_Indicators; }
  // "Target Counting Rate Over.": made hidden with the bars, shown without
  // blocking when a measurement's rate passed its target; OK hides it.
  CCountingRateWarning* RateWarning() const { return m_RateWarning; }
  void ShowRateWarning();
  void DisableButtons();
  // The measure-menu (with the XY stage in use), measurement-kind and board
  // lists of the bars; the board list stays off in the anisotropy kind.
  void EnableMeasureCombos(bool on);
  void UpdateCaptions();
  void OnSetupBars();
  // The menu of the measurement windows while one is open, else the frame's own.
  void UpdateMenus();

  // The handler of a command; one outside the frame is set by the program
  // and replaces the frame's own.
  void SetCommandHandler(int id, std::function<void()> handler) { m_Handlers[id] = std::move(handler); }
  // Told when the display time unit changes (the time-resolved-spectrum
  // window refreshes its unit).
  void SetTimeUnitListener(std::function<void()> listener) { m_TimeUnitChanged = std::move(listener); }
  // Decides what Print runs in the current window (Print, Print Preview, or
  // 0 to drop it); set by the program (MainFramePrint.h).
  void SetPrintChoice(std::function<int(plat::ui::View* current)> choice) { m_PrintChoice = std::move(choice); }
  // The bars' handlers: the board chosen in the board list (its entry),
  // the measurement kind chosen, and the bar state kept in the settings.
  void OnSelchangeBoard(int entry);
  void OnSelchangeMeasKind(int kind);
  void OnMeasKindBoardCheck(int kind);
  void LoadBarState();
  void SaveBarState();

  // The command last run through RunCommand (tests look at it).
  int LastCommand() const { return m_LastCommand; }

  // The measurement messages, interrupts, saves and close questions
  // (MainFrameMeasure.h); null until installed.
  void InstallMeasurement(program::FrameMeasDevices& devices, shell::FrameMeasDialogs dialogs);
  shell::MeasFrame* Measurement() const { return m_Meas.get(); }
  // Walks the hook sets the program gave the frame and its commands
  // (platform/core/hook_list.h).
  void WalkHooks(const plat::hooks::Visitor& visit) const;
  // The window's close was accepted: the devices are shut down.
  bool Closing() const { return m_Closing; }

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void BuildMenus();
  void BuildToolBar();
  void BuildCommandBar();
  void BuildSmallBars();
  void AddCommand(QMenu* menu, int id, const char* english, const char* japanese);
  void AddOwnHandlers();
  void BuildStatusBar();
  void MeasurementCommand(int id);
  void OnShutterCommand(int open);
  void OnPageSetup();
  // The view of the current measurement window; null when none is current
  // or the current one is hidden.
  plat::ui::View* CurrentView() const;
  // Runs command id in the current window's view when it handles it.
  bool SendToCurrentView(int id);
  void PlaceFromSettings();
  void StoreWindowPlacement();

  CLumivexApp& m_App;
  plat::ui::MappedTarget m_Target;
  QMdiArea* m_Area = nullptr;
  std::map<int, QAction*> m_Actions;
  std::map<int, QAbstractButton*> m_Buttons;
  QMenu* m_WindowMenu = nullptr;
  QAction* m_WindowMenuAction = nullptr;
  std::map<int, QAction*> m_MeasurementOnly;  // items of menu 129 only
  QToolBar* m_ToolBar = nullptr;
  QToolBar* m_CommandBar = nullptr;
  QVBoxLayout* m_CommandLayout = nullptr;
  QToolBar* m_RateBar = nullptr;
  CCountingRateDlgBar* m_RateValues = nullptr;
  CCountingRateWarning* m_RateWarning = nullptr;
  QToolBar* m_MeasMenuBar = nullptr;
  QToolBar* m_MeasTypeBar = nullptr;
  QToolBar* m_XUnitBar = nullptr;
  QToolBar* m_BoardBar = nullptr;
  QToolBar* m_LightBar = nullptr;
  QComboBox* m_MeasMenuCombo = nullptr;
  QComboBox* m_MeasTypeCombo = nullptr;
  QComboBox* m_XUnitCombo = nullptr;
  QComboBox* m_BoardCombo = nullptr;
  QLabel* m_LightText = nullptr;
  CStatusIndicators* m_Indicators = nullptr;
  std::unique_ptr<shell::MeasureCommands> m_Measure;
  int m_LastCommand = 0;
  bool m_Closing = false;
  std::unique_ptr<shell::MeasFrame> m_Meas;
  std::map<int, std::function<void()>> m_Handlers;
  std::function<void()> m_TimeUnitChanged;
  std::function<int(plat::ui::View*)> m_PrintChoice;
  std::unique_ptr<program::BoardSwitch> m_BoardSwitch;
};
