/*
 * Starts the program in a fixed order, opens its windows, reports its state to the command rules
 * and ends it once. InitInstance takes the single-instance lock, derives the settings file from
 * the executable's path, picks the language and loads the data manager before it builds the frame
 * and opens the views, since each step reads what an earlier one set. StartUp then brings up the
 * devices through the mode selection and settles whether a counting rate can be had. ExitInstance
 * closes the windows before the devices go. The view table ties a view kind to its template
 * position, document and window, and the main frame shares m_nMeasKind and the data manager with
 * this object.
 */
#include "app/shell/LumivexApp.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLocale>
#include <QStandardPaths>
#include <clocale>

#include <QMdiArea>
#include "app/boardfacts/BoardDescription.h"
#include "app/instrument/ui/IRQ1WarningDlg.h"
#include "app/instrument/ui/ZantorAccess.h"
#include "app/resources/ResourceLibrary.h"
#include "app/resources/StringTable.h"
#include "app/shell/ChildFrame.h"
#include "app/shell/MainFrame.h"
#include "app/shell/ShellDialogs.h"
#include "app/program/ShellText.h"
#include "app/shell/ViewTable.h"
#include "platform/core/log.h"
#include "platform/core/msgbox.h"
#include "platform/core/numconv.h"
#include "platform/core/paths.h"
#include "platform/core/profile.h"
#include "platform/core/text.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/file_open_dialog.h"

using program::CommandState;
using program::NoDevices;
using program::ShellDevices;
namespace cmd = program::cmd;
namespace text = program::text;

using namespace shell;

namespace {
// InitInstance reads its keys from this section and ExitInstance writes them back, so both depend
// on the one name.
constexpr char kLumivexSection[] = "Lumivex";
void ShowText(const std::string& text) { plat::MessageBox(text, "Lumivex", plat::MB_OK | plat::MB_ICONWARNING); }
void ShowId(uint32_t id) { ShowText(res::LoadString(id)); }

// The file-open dialog's texts in the language in use when it opens.
plat::ui::FileDialogTexts FileDialogTextsInUse() {
  using res::Localized;
  plat::ui::FileDialogTexts t;
  t.lookIn = Localized("Look in:", "ファイルの場所:");
  t.fileName = Localized("File name:", "ファイル名:");
  t.fileType = Localized("Files of type:", "ファイルの種類:");
  t.open = Localized("&Open", "開く(&O)");
  t.cancel = Localized("Cancel", "キャンセル");
  t.parentFolder = Localized("Parent folder", "一つ上のフォルダ");
  t.name = Localized("Name", "名前");
  t.size = Localized("Size", "サイズ");
  t.modified = Localized("Date Modified", "更新日時");
  t.notFound = Localized("File not found.\nPlease verify the correct file name was given.",
                         "ファイルが見つかりません。\nファイル名を確かめてください。");
  return t;
}
}  // namespace

std::string GetIniBasePathOf(const std::string& executablePath) {
  static constexpr std::string_view kEnding = "_64.exe";
  // The strict comparison keeps a path that is only "_64.exe" from becoming empty: it falls
  // through to the dot rule and gives "_64". "/opt/Lumivex_64.exe" gives "/opt/Lumivex".
  if (executablePath.size() > kEnding.size() &&
      executablePath.compare(executablePath.size() - kEnding.size(), kEnding.size(), kEnding) == 0)
    return executablePath.substr(0, executablePath.size() - kEnding.size());
  // Only a dot of the file name counts: folders may hold dots, and a Linux
  // executable has no extension.
  const size_t slash = executablePath.find_last_of("/\\");
  const size_t dot = executablePath.find_last_of('.');
  // In "/opt/v1.2/lumivex" the last dot is at 7 and the last slash at 9, so the dot belongs to a
  // folder and the path is kept whole.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return executablePath;
  return executablePath.substr(0, dot);
}

SingleInstance::SingleInstance(const std::string& folder) : m_Path(plat::JoinPath(folder, "Lumivex.lock")) {}

bool SingleInstance::Acquire() {
  // A private folder of the user's: nobody else can plant the lock.
  const std::string folder = plat::FolderOf(m_Path);
  // QLockFile does not create missing folders, so the folder has to be there before the lock is
  // tried. A folder that cannot be made counts as a lock not acquired.
  if (!QDir().mkpath(QString::fromStdString(folder))) return false;
  m_Lock = std::make_unique<QLockFile>(QString::fromStdString(m_Path));
  // With 0 a lock is not judged stale by its age, so a program that runs for days keeps its lock.
  m_Lock->setStaleLockTime(0);
  // A timeout of 0 gives the answer at once instead of waiting for the other process to end.
  return m_Lock->tryLock(0);
}

// Does nothing when no lock was tried or it was already given back. Acquire makes a new lock
// object each time, so it can be called again afterwards.
void SingleInstance::Release() {
  if (m_Lock) m_Lock->unlock();
  m_Lock.reset();
}

// The setting counts only on a Japanese system, where exactly two letters, "en" in either case,
// select English: "eN" gives EN with the library loaded, while "English" or an empty setting gives
// JP. On other systems the result is EN without the library, whatever the setting says.
LanguageChoice ChooseLanguage(bool systemJapanese, const std::string& setting) {
  if (!systemJapanese) return {"EN", false};
  const bool en =
      setting.size() == 2 && (setting[0] == 'E' || setting[0] == 'e') && (setting[1] == 'N' || setting[1] == 'n');
  return en ? LanguageChoice{"EN", true} : LanguageChoice{"JP", false};
}

// A null argument is replaced by NoDevices, so m_Devices is dereferenced without a check from here
// on. m_Lifecycle keeps to the order of declaration: the data manager and m_Devices are declared
// before it and exist when it is built.
CLumivexApp::CLumivexApp(std::unique_ptr<ShellDevices> devices)
    : m_Devices(devices ? std::move(devices) : std::make_unique<NoDevices>()), m_Lifecycle(m_DataManager, *m_Devices) {}

// The data manager was given the address of m_LedTables, which is destroyed before it, so the
// pointer is cleared first. The documents go next, while the frame whose area holds their windows
// is still there.
CLumivexApp::~CLumivexApp() {
  m_DataManager.SetInstrumentTables(nullptr);
  m_DocManager.CloseAllDocuments();
  m_MainFrame.reset();
}

// Runs once for the ordinary rows and, when the settings allow anisotropy, again for the
// anisotropy rows. The check for an occupied position keeps a repeated call from registering a row
// twice.
void CLumivexApp::RegisterTemplates(bool anisotropy) {
  auto frame = [this] { return new CChildFrame([this] { return m_Devices->IsMeasuring(); }); };
  if (m_DocManager.GetTemplateCount() == 0)
    m_DocManager.AddDocTemplate(std::make_unique<plat::ui::DocTemplate>(
        "Lumivex", [] { return std::make_unique<CLumivexDoc>(); }, frame));
  // The document factories capture each row by reference, so the table has to outlive the
  // templates made from it.
  for (const ViewRegistration& row : ViewTable())
    if (row.anisotropyOnly == anisotropy && m_DocManager.GetTemplate(row.position) == nullptr)
      m_DocManager.AddDocTemplate(std::make_unique<plat::ui::DocTemplate>(
          row.templateName, [this, &row] { return row.makeDocument(m_DataManager, row); }, frame));
}

void CLumivexApp::SetViewFactory(ViewKind kind, plat::ui::DocTemplate::ViewFactory factory) {
  if (const ViewRegistration* row = ViewRow(kind)) SetViewFactory(row->position, std::move(factory));
}

void CLumivexApp::SetViewFactory(int position, plat::ui::DocTemplate::ViewFactory factory) {
  // Kept by position even when the template is not registered yet; PlugViews hands it over later.
  // It is copied here because the next line may still move the same factory into a template.
  m_ViewFactories[position] = factory;
  if (plat::ui::DocTemplate* t = m_DocManager.GetTemplate(position)) t->SetViewFactory(std::move(factory));
}

void CLumivexApp::PlugViews() {
  for (auto& [position, factory] : m_ViewFactories)
    if (plat::ui::DocTemplate* t = m_DocManager.GetTemplate(position)) t->SetViewFactory(factory);
}

// Returns false for a second instance, a data manager that fails to load, a frame that cannot be
// created or a StartUp result of 0. Devices that are merely not ready do not stop the program.
bool CLumivexApp::InitInstance(const Options& options) {
  m_Options = options;
  const std::string exe = options.executablePath.empty() ? plat::ExecutablePath() : options.executablePath;
  std::string runtime = options.runtimeFolder;
  if (runtime.empty()) {
    runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation).toStdString();
    // The user's number keeps the folders of two users apart: user 1000 with the temporary path
    // "/tmp" gets "/tmp/Lumivex-1000".
    if (runtime.empty()) runtime = QDir::tempPath().toStdString() + "/Lumivex-" + std::to_string(::getuid());
  }
  // 1. One instance.
  m_Instance = std::make_unique<SingleInstance>(runtime);
  if (!m_Instance->Acquire()) {
    // ExitInstance looks at this flag and returns at once, so a second instance does not write the
    // settings of the first.
    m_bSecondInstance = 1;
    m_Instance.reset();
    ShowId(text::kAlreadyStarted);
    return false;
  }
  // Qt set the C library's locale from the environment; numbers stay in C.
  std::setlocale(LC_NUMERIC, "C");
  // 2-3. Settings file and the "Lumivex" keys.
  m_strIniPath = GetIniBasePathOf(exe) + ".ini";
  // A missing key leaves the member's default, "JP" here and 0 for the debug value.
  if (plat::ProfileKeyExists(kLumivexSection, "LANGUAGE", m_strIniPath))
    m_strLanguage = plat::GetProfileString(kLumivexSection, "LANGUAGE", m_strLanguage, m_strIniPath);
  if (plat::ProfileKeyExists(kLumivexSection, "TCC900Debug", m_strIniPath))
    m_nTCC900Debug = plat::GetPrivateProfileInt(kLumivexSection, "TCC900Debug", 0, m_strIniPath);
  m_Lifecycle.SetTcc900Debug(m_nTCC900Debug);
  // 4. Language.
  const bool systemJapanese = options.systemJapanese.value_or(QLocale::system().language() == QLocale::Japanese);
  const LanguageChoice choice = ChooseLanguage(systemJapanese, m_strLanguage);
  m_LanguageInUse = choice.language;
  res::SetLanguage(choice.language == "EN" ? res::Language::kEnglish : res::Language::kJapanese);
  if (choice.loadEnglish) {
    const std::string lib = plat::JoinPath(plat::FolderOf(exe), res::kEnglishResourceLibrary);
    // Reached only on a Japanese system with English chosen, so Japanese is the language to go
    // back to. m_strLanguage keeps the setting, and exit writes back the user's choice rather than
    // this fallback.
    if (!res::UseEnglishResourceLibrary(lib)) {
      ShowText("Error");
      m_LanguageInUse = "JP";
      res::SetLanguage(res::Language::kJapanese);
    }
  }
  m_DataManager.SetLanguage(m_LanguageInUse);
  plat::ui::UseQtJapanese(m_LanguageInUse == "JP");
  plat::ui::SetFileDialogTexts(&FileDialogTextsInUse);
  // 8. Templates; the first is the empty document's and is never opened.
  RegisterTemplates(false);
  // 9. The data manager: settings and timing files.
  m_DataManager.SetProgramFolder(plat::FolderOf(exe));
  std::string error;
  if (m_DataManager.Initialize(m_strIniPath, error) != 1) {
    ShowText(error);
    return false;
  }
  // A stored type other than 1 means lifetime. With anisotropy switched off, the else branch below
  // also turns a stored 1 into 0, because no anisotropy template is registered then.
  m_nMeasKind = m_DataManager.GetSettings().MeasType == 1 ? 1 : 0;
  if (m_DataManager.GetSettings().AnisotrophyMeasure != 0)
    RegisterTemplates(true);
  else
    m_nMeasKind = 0;
  // Has to follow both RegisterTemplates calls: factories set before the start wait in the map
  // until their template exists.
  PlugViews();
  // 11. Main frame.
  m_MainFrame = std::make_unique<CMainFrame>(*this);
  if (!m_MainFrame->Create()) {
    m_MainFrame.reset();
    return false;
  }
  // Needs the created frame, whose window handle the devices receive, and the loaded data manager.
  m_Devices->Attach(m_DataManager, m_strIniPath, m_MainFrame->GetSafeHwnd());
  // 13-14. Windows, kind, tile, show.
  Activate(ViewKind::kSpectrum);
  Activate(ViewKind::kIrf);
  Activate(ViewKind::kLifetime);
  if (m_DataManager.GetSettings().AnisotrophyMeasure != 0) Activate(ViewKind::kAnisotropy);
  // Comes after the windows are open, since it hands the geometry of one to the other and hides
  // one of them. Tiling then places them by the kind set here.
  m_MainFrame->SwitchLifetimeAnisotropy(m_nMeasKind);
  if (options.showMainWindow) m_MainFrame->show();
  m_MainFrame->RunCommand(cmd::kTile);
  // 15-17.
  if (StartUp() == 0) {
    ShowId(text::kFailInit);
    return false;
  }
  if (DevicesReady()) m_Devices->StartRateMonitor();
  m_MainFrame->OnSetupBars();
  m_MainFrame->UpdateCommandUI();
  return true;
}

// The mode selection starts the devices through the two callbacks. Its return value is not used:
// DevicesReady decides what follows. A result of 0 means the start failed.
int CLumivexApp::StartUp() {
  CModeSelect dlg([this](std::string& e) { return InitializeDevices(e); },
                  [this](std::string& e) { return ReinitializeDevices(e); }, m_MainFrame.get());
  if (m_Options.runModeSelect)
    m_Options.runModeSelect(dlg);
  else
    dlg.DoModal();
  // Stays 1 when the devices are not ready, so the program runs on without them and OnSetupBars
  // hides their bars.
  int result = 1;
  if (DevicesReady()) {
    bool coverFailed = false;
    if (!m_Devices->InstrumentDummy()) {
      const int cover = m_Devices->QueryCoverSwitch();
      // Below 0 the query itself failed, which ends the start with 0 and skips the warm-up. 1
      // means open and shows the warning first; other values go straight on.
      if (cover < 0) {
        m_Devices->SetInstrumentCoverOpen(false);
        result = 0;
        coverFailed = true;
      } else if (cover == 1) {
        m_Devices->SetInstrumentCoverOpen(true);
        RunCoverWarning();
      }
    }
    if (!coverFailed) {
      const int seconds = m_DataManager.GetSettings().WarmUpTime;
      if (m_Options.runWarmUp) {
        m_Options.runWarmUp(seconds);
      } else {
        CWarmUpTimeDlg warm(seconds, {}, m_MainFrame.get());
        warm.DoModal();
      }
      // No counts lead to a question. OK measures again, and counts now, or a second OK without
      // counts, keep the current board. Cancel at either question leaves fallback true and moves
      // on to the TCC900 board.
      if (m_Devices->MeasureCountingRate() == 0) {
        bool fallback = true;
        if (plat::MessageBox(res::LoadString(text::kInputTrigger), "", plat::MB_OKCANCEL) == plat::IDOK) {
          if (m_Devices->MeasureCountingRate() != 0) {
            fallback = false;
          } else if (plat::MessageBox(res::LoadString(text::kNoTriggerInput), "", plat::MB_OKCANCEL) == plat::IDOK) {
            fallback = false;
          }
        }
        if (fallback) {
          m_DataManager.EditSettings()->UseBoard = BOARD_KIND_TCC900;
          m_Devices->MakeBoardRecordCurrent(BOARD_KIND_TCC900);
          bool check = true;
          // Timing is applied only after ApplyInstrumentSettings returned 0 and outside the
          // TDC-only configuration. If it fails, the result is 0 and the rate is not measured; in
          // the other cases the rate alone decides.
          if (m_Devices->ApplyInstrumentSettings() == 0 &&
              m_DataManager.GetSettings().BoardConfig != BOARD_CONFIG_TDC_ONLY &&
              !m_Devices->ApplyTiming(BOARD_KIND_TCC900)) {
            ShowId(text::kLightSourceIntegrationFailed);
            check = false;
            result = 0;
          }
          if (check) result = m_Devices->MeasureCountingRate() != 0 ? 1 : 0;
        }
      }
    }
  }
  // The records name LEDs from the instrument's tables.
  m_LedTables.names = m_Devices->LedNames();
  m_LedTables.wavelengths = m_Devices->LedWavelengths();
  // The data manager gets the address of the member, not a temporary, so the tables have to stay
  // in place until the destructor clears the pointer.
  m_DataManager.SetInstrumentTables(&m_LedTables);
  if (m_MainFrame) m_MainFrame->UpdateLightSourceInfo();
  return result;
}

void CLumivexApp::RunCoverWarning() {
  if (m_Options.runCoverWarning) {
    m_Options.runCoverWarning();
    return;
  }
  CZantor* instrument = m_Devices->Instrument();
  if (instrument == nullptr) return;
  // Declared before the dialog, which holds its address, so that it is still there when the dialog
  // is destroyed.
  ZantorAccess access(*instrument);
  CIRQ1WarningDlg dlg(m_MainFrame.get());
  dlg.m_pZantor = &access;
  dlg.DoModal();
}

// Does its work once. After a normal close the frame has already stopped the monitor and shut the
// devices down, and those calls are repeated here for ends that did not pass through closeEvent.
int CLumivexApp::ExitInstance() {
  if (m_bSecondInstance == 1 || m_Exited) return 0;
  m_Exited = true;
  m_Devices->StopRateMonitor();
  // Without the frame's close (a start that failed, an end from outside) the
  // windows still show the data the shut-down frees, and its notices let
  // them paint.
  m_DocManager.CloseAllDocuments();
  ShutdownDevices();
  if (m_Instance) m_Instance->Release();
  m_Instance.reset();
  // Only a settings file that already exists is updated.
  if (plat::FileExists(m_strIniPath)) {
    plat::ProfileFile ini(m_strIniPath, plat::ProfileWrites::Batched);
    ini.WriteString(kLumivexSection, "LANGUAGE", m_strLanguage.c_str());
    ini.WriteString(kLumivexSection, "TCC900Debug", std::to_string(m_nTCC900Debug).c_str());
    if (!ini.Commit()) {
      plat::AppendLogLine(plat::kProgramLog, "The language could not be written to " + m_strIniPath);
      m_SettingsWriteFailed = true;
    }
  }
  // Each failed write is in the log; the operator hears of it once.
  if (m_SettingsWriteFailed || !m_DataManager.SettingsWritten()) {
    // m_SettingsWriteFailed may also come from the frame's bar state. The message names the data
    // manager's file when it has a path, else the program's own.
    const std::string& file = m_DataManager.GetSettingsPath().empty() ? m_strIniPath : m_DataManager.GetSettingsPath();
    plat::MessageBox(
        plat::Format(res::LoadString(program::text::kSettingsNotWritten).c_str(), plat::ShownName(file).c_str()), "",
        plat::MB_OK | plat::MB_ICONWARNING);
  }
  return 0;
}

plat::ui::Document* CLumivexApp::Doc(ViewKind kind) const {
  const ViewRegistration* row = ViewRow(kind);
  return row != nullptr ? row->findDocument(m_DocManager) : nullptr;
}

plat::ui::View* CLumivexApp::View(ViewKind kind) const {
  const ViewRegistration* row = ViewRow(kind);
  return row != nullptr ? row->findView(m_DocManager) : nullptr;
}

// Returns 1 when the window was brought forward or opened, and 0 without a frame, a table row, a
// template or a new document. A view that has no parent frame is treated as not open.
int CLumivexApp::Activate(ViewKind kind) {
  const ViewRegistration* row = ViewRow(kind);
  if (!m_MainFrame || row == nullptr) return 0;
  plat::ui::View* view = row->findView(m_DocManager);
  if (view != nullptr && view->GetParentFrame() != nullptr) {
    m_MainFrame->MdiArea()->setActiveSubWindow(view->GetParentFrame());
    return 1;
  }
  plat::ui::DocTemplate* t = m_DocManager.GetTemplate(row->position);
  const int opened = t != nullptr && t->OpenNewDocument(m_MainFrame->MdiArea()) != nullptr;
  // The first window to open changes which menu entries are shown.
  m_MainFrame->UpdateMenus();
  return opened;
}

void CLumivexApp::OnAppAbout() {
  CAboutDlg dlg(m_Devices->FirmwareVersion(), m_MainFrame.get());
  dlg.DoModal();
}

// Collects what the command rules look at in one snapshot. It asks the devices on each call, so a
// caller with many commands should take it once, as UpdateCommandUI does.
CommandState CLumivexApp::CommandStateNow() const {
  CommandState s;
  s.running = m_Devices->IsMeasuring();
  s.supportMode = m_bSupportMode != 0;
  s.printing = m_bPrinting != 0;
  s.devicesReady = DevicesReady();
  s.anisotropyKind = m_nMeasKind == 1;
  // Asked of the instrument only where a rule looks at it.
  s.emissionPolarizer = s.anisotropyKind && s.devicesReady && m_Devices->EmissionPolarizerConnected();
  const CDataManagerSettings& set = m_DataManager.GetSettings();
  const boards::BoardDescription& board = boards::DescriptionOf(set.UseBoard);
  // The device is asked last, and only when the board has a timing adjustment and measures in the
  // present configuration.
  s.tdcTimingAdjust = board.hasTimingAdjust && board.MeasuresIn(set.BoardConfig) && m_Devices->TdcTimingAdjustActive();
  s.lifetimeProfiles = m_DataManager.GetLifetimeProfileCount();
  s.anisotropyEnabled = m_DataManager.GetSettings().AnisotrophyMeasure != 0;
  const CApplicationSetting& a = m_DataManager.GetAppSetting();
  s.tcc900Menu = a.TCC900DevMenu != 0;
  s.cardOpen = m_Devices->IsBoardOpen(BOARD_KIND_TCC900);
  s.monarelMenu = a.MonarelDevMenu != 0;
  s.spectrographOpen = m_Devices->SpectrographOpen();
  s.tdcMenu = a.TDCDevMenu != 0;
  s.tdcInitialized = m_Devices->IsBoardOpen(BOARD_KIND_TDC);
  return s;
}

void CLumivexApp::OnFileOpen() {
  const auto path = plat::ui::GetOpenFileName("", "", res::LoadString(text::kFileOpenFilter), m_MainFrame.get());
  if (!path) return;
  OpenFileByExtension(*path);
}
