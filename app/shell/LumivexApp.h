#pragma once
// The application object: owns the data manager, the devices and the
// windows for the whole run; starts them in order and ends them in order.
#include <QLockFile>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/data/DataManager.h"
#include "app/program/CommandRules.h"
#include "app/shell/Documents.h"
#include "app/program/DeviceLifecycle.h"
#include "app/shell/MeasureCommands.h"
#include "app/program/ShellDevices.h"
#include "app/shell/ViewTable.h"
#include "platform/ui/docview.h"

class CMainFrame;
class CModeSelect;
namespace plat::ui {
class View;
}

// The settings-file path without ".ini": the executable's path without a
// trailing "_64.exe", else without the extension of its file name; a file
// name without one is kept whole.
std::string GetIniBasePathOf(const std::string& executablePath);

// One running program per user: a lock file in the user's runtime folder.
class SingleInstance {
 public:
  explicit SingleInstance(const std::string& folder);
  // False when another process holds the lock (or it cannot be made).
  bool Acquire();
  void Release();

 private:
  std::unique_ptr<QLockFile> m_Lock;
  std::string m_Path;
};

// The language in use from the system's and the settings' choice.
struct LanguageChoice {
  std::string language;      // "JP" or "EN"
  bool loadEnglish = false;  // load the English resource library
};
LanguageChoice ChooseLanguage(bool systemJapanese, const std::string& setting);

class CLumivexApp {
 public:
  struct Options {
    std::string executablePath;  // default: the running executable
    std::string runtimeFolder;   // of the single-instance lock; default: the user's runtime folder
    std::optional<bool> systemJapanese;
    // Runs the mode selection (default: modally); returns its result.
    std::function<int(CModeSelect&)> runModeSelect;
    // Runs the warm-up countdown for the seconds given (default: modally).
    std::function<void(int seconds)> runWarmUp;
    // Runs the cover warning, which returns once the cover is closed
    // (default: modally on the instrument).
    std::function<void()> runCoverWarning;
    bool showMainWindow = true;
  };

  explicit CLumivexApp(std::unique_ptr<program::ShellDevices> devices);
  ~CLumivexApp();
  CLumivexApp(const CLumivexApp&) = delete;
  CLumivexApp& operator=(const CLumivexApp&) = delete;

  bool InitInstance(const Options& options);
  int StartUp();
  int ExitInstance();

  int InitializeDevices(std::string& error) { return m_Lifecycle.InitializeDevices(error); }
  int ReinitializeDevices(std::string& error) { return m_Lifecycle.ReinitializeDevices(error); }
  int ShutdownDevices() { return m_Lifecycle.ShutdownDevices(); }

  // A measurement window's document and view (null when not open), and
  // activate-or-open, by its row of the view table.
  plat::ui::Document* Doc(shell::ViewKind kind) const;
  plat::ui::View* View(shell::ViewKind kind) const;
  int Activate(shell::ViewKind kind);

  // File Open: the dialog, then the file by its extension.
  void OnFileOpen();
  // Reads path by its extension; false (after the message) when it was not read.
  bool OpenFileByExtension(const std::string& path);
  void OnAppAbout();

  program::CommandState CommandStateNow() const;

  CDataManager m_DataManager;
  plat::ui::DocManager m_DocManager;
  int m_bSupportMode = 0;
  int m_bPrinting = 0;
  int m_bSecondInstance = 0;
  std::string m_strIniPath;
  std::string m_strLanguage = "JP";
  int m_nTCC900Debug = 0;
  int m_nMeasKind = 0;  // 0 lifetime, 1 anisotropy
  // A write of the settings file at exit failed (the file keeps what it held).
  bool m_SettingsWriteFailed = false;
  // The measurement windows' condition dialogs, set by the program.
  shell::ConditionDialogs m_ConditionDialogs;

  bool DevicesReady() const { return m_Lifecycle.DevicesReady(); }
  void MarkDevicesFailed() { m_Lifecycle.MarkFailed(); }
  program::ShellDevices& Devices() { return *m_Devices; }
  CMainFrame* MainFrame() const { return m_MainFrame.get(); }
  const std::string& LanguageInUse() const { return m_LanguageInUse; }
  // The view factory of template position 2..5 (spectrum, lifetime, IRF,
  // anisotropy); the views plug in here, before or after InitInstance.
  void SetViewFactory(int position, plat::ui::DocTemplate::ViewFactory factory);
  void SetViewFactory(shell::ViewKind kind, plat::ui::DocTemplate::ViewFactory factory);

 private:
  // The templates of the view table: the anisotropy-only rows or the others.
  void RegisterTemplates(bool anisotropy);
  // The instrument's cover warning at start-up.
  void RunCoverWarning();
  void PlugViews();

  // The instrument's LED names and wavelengths as the data records read them.
  struct LedTables : IInstrumentTables {
    std::vector<double> wavelengths;
    std::vector<std::string> names;
    const std::vector<double>& GetLEDWavelengths() const override { return wavelengths; }
    const std::vector<std::string>& GetLEDNames() const override { return names; }
  };
  LedTables m_LedTables;
  std::unique_ptr<program::ShellDevices> m_Devices;
  program::DeviceLifecycle m_Lifecycle;
  std::unique_ptr<SingleInstance> m_Instance;
  std::unique_ptr<CMainFrame> m_MainFrame;
  Options m_Options;
  std::map<int, plat::ui::DocTemplate::ViewFactory> m_ViewFactories;
  std::string m_LanguageInUse = "JP";
  bool m_Exited = false;
};
