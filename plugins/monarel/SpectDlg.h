#pragma once
// The two dialogs of the plug-in as objects: their values, what they store in
// the settings file and what they do to the spectrograph. Their windows are
// optional (built by the Qt side); without one every value is the stored one.
#include <array>
#include <memory>
#include <string>
#include <vector>

namespace monarel {

class CMonarel32App;

constexpr int IDD_SPECT = 129;
constexpr int IDD_SPECT_PAGE = 130;
constexpr int IDD_SETUP = 101;
// Spectrograph dialog.
constexpr int IDC_SPECT_TAB = 1000;
constexpr int IDC_SPECT_SETUP = 1001;
constexpr int IDC_SPECT_GRATING = 1002;
constexpr int IDC_SPECT_APPLY = 1006;
constexpr int IDC_SPECT_SHUTTER = 1007;
constexpr int IDC_SPECT_SHUTTER_LABEL = 1010;
constexpr int IDC_SPECT_DELTA_LAMBDA = 1019;
// Page.
constexpr int IDC_PAGE_WAVELENGTH = 1001;
constexpr int IDC_PAGE_ENTRANCE_SLIT = 1002;
constexpr int IDC_PAGE_EXIT_SLIT = 1008;
// Set-up dialog.
constexpr int IDC_SETUP_FRONT_ENTRANCE = 1003;
constexpr int IDC_SETUP_FRONT_EXIT = 1004;
constexpr int IDC_SETUP_SIDE_ENTRANCE = 1005;
constexpr int IDC_SETUP_SIDE_EXIT = 1006;
constexpr int IDC_SETUP_MOTOR_ENTRANCE = 1007;
constexpr int IDC_SETUP_MOTOR_EXIT = 1008;
constexpr int IDC_SETUP_ENTRANCE_MIRROR = 1009;
constexpr int IDC_SETUP_EXIT_MIRROR = 1010;
constexpr int IDC_SETUP_SHUTTER = 1011;

constexpr int kExcitationTab = 0;
constexpr int kEmissionTab = 1;
constexpr int kActiveExcitation = 1;
constexpr int kActiveEmission = 0;
constexpr int kDeltaLambdaSlots = 12;
constexpr const char* kDefaultDeltaLambda = "288 nm";

// Where a dialog's window sits; the screen it is on.
struct WindowPlacement {
  int left = 0, top = 0, width = 0, height = 0;
  int screenWidth = 0, screenHeight = 0;
};

// The window side of a page: the texts of its three edits.
class IPageWindow {
 public:
  virtual ~IPageWindow() = default;
  virtual std::string EditText(int id) const = 0;
  virtual void SetEditText(int id, const std::string& text) = 0;
};

class CSpectPage {
 public:
  double GetWavelength() { return Read(IDC_PAGE_WAVELENGTH, &m_Wavelength); }
  double GetEntranceSlit() { return Read(IDC_PAGE_ENTRANCE_SLIT, &m_EntranceSlit); }
  double GetExitSlit() { return Read(IDC_PAGE_EXIT_SLIT, &m_ExitSlit); }
  // The slit widths as the device takes them: -1 for a width no int holds
  // (a settings value or a typed text such as 1e300 or nan).
  int EntranceSlitWidth() { return SlitWidth(GetEntranceSlit()); }
  int ExitSlitWidth() { return SlitWidth(GetExitSlit()); }
  void SetWavelength(double v) { Write(IDC_PAGE_WAVELENGTH, &m_Wavelength, v); }
  void SetEntranceSlit(double v) { Write(IDC_PAGE_ENTRANCE_SLIT, &m_EntranceSlit, v); }
  void SetExitSlit(double v) { Write(IDC_PAGE_EXIT_SLIT, &m_ExitSlit, v); }
  // An edit's change: the wavelength and entrance slit are taken at once.
  void OnEditChanged(int id);
  void AttachWindow(IPageWindow* window) { m_pWindow = window; }
  IPageWindow* Window() const { return m_pWindow; }

 private:
  static int SlitWidth(double um);
  double Read(int id, double* stored);
  void Write(int id, double* stored, double v);
  double m_Wavelength = 0, m_EntranceSlit = 0, m_ExitSlit = 0;
  IPageWindow* m_pWindow = nullptr;
};

// The window side of the spectrograph dialog.
class ISpectDlgWindow {
 public:
  virtual ~ISpectDlgWindow() = default;
  virtual void SetGratingCaptions(const std::vector<std::string>& captions) = 0;
  virtual int GratingSelection() const = 0;  // -1 for none
  virtual std::string GratingSelectionText() const = 0;
  virtual void SelectGratingText(const std::string& caption) = 0;
  virtual void SetDeltaLambda(const std::string& text) = 0;
  virtual void SetShutter(bool shown, const std::string& buttonText) = 0;
  virtual int SelectedTab() const = 0;
  virtual WindowPlacement Placement() const = 0;
  virtual void MoveTo(int left, int top) = 0;
  virtual void Centre() = 0;
};

class CSpectDlg {
 public:
  explicit CSpectDlg(CMonarel32App& app) : m_App(app) {}

  CSpectPage* GetActivePage();
  CSpectPage* Page(int tab) { return tab == kExcitationTab ? m_pExcitation.get() : m_pEmission.get(); }
  bool CreatePages(bool apply);
  bool DeletePages();
  bool LoadValues();
  bool SaveValues();
  bool ApplyActivePage();
  bool RefreshFromDevice(bool queryDevice);
  void FillGratingCombo();
  bool ShowDeltaLambda();
  bool SetDeltaLambdaText(int position, const std::string& text);
  void UpdateShutterButton();
  void ToggleShutter();
  void RestoreWindowPosition();
  void SaveWindowPosition();
  // The window was made: fill it as its initialisation does.
  void OnInitDialog();
  void OnTabChanged(int tab);
  int ChosenGrating() const { return m_ChosenGrating; }
  void SetChosenGrating(int g) { m_ChosenGrating = g; }
  int ActivePageIndex() const { return m_ActivePage; }

  CMonarel32App& App() const { return m_App; }
  void AttachWindow(ISpectDlgWindow* window) { m_pWindow = window; }
  ISpectDlgWindow* Window() const { return m_pWindow; }

 private:
  CMonarel32App& m_App;
  std::unique_ptr<CSpectPage> m_pExcitation;
  std::unique_ptr<CSpectPage> m_pEmission;
  int m_ChosenGrating = -1;
  int m_ActivePage = kActiveEmission;
  std::array<std::string, kDeltaLambdaSlots> m_DeltaLambda;
  ISpectDlgWindow* m_pWindow = nullptr;
};

// The window side of the set-up dialog.
class ISetupDlgWindow {
 public:
  virtual ~ISetupDlgWindow() = default;
  virtual bool IsChecked(int id) const = 0;
  virtual void SetChecked(int id, bool checked) = 0;
  virtual int ComboSelection(int id) const = 0;  // -1 for none
  virtual void SelectCombo(int id, int index) = 0;
  virtual void EnableControl(int id, bool enable) = 0;
  virtual WindowPlacement Placement() const = 0;
  virtual void MoveTo(int left, int top) = 0;
  virtual void Centre() = 0;
};

class CSetupdlg {
 public:
  explicit CSetupdlg(CMonarel32App& app) : m_App(app) {}

  void LoadSettings();
  void SaveSettings();
  void EnableMirrorChoices();
  void RestoreWindowPosition();
  void SaveWindowPosition();
  void OnInitDialog();
  void OnShutterClicked();
  // OK: store, remember the place, apply to the spectrograph.
  void OnOK();

  int FrontEntrance() const { return m_FrontEntrance; }
  int FrontExit() const { return m_FrontExit; }
  int SideEntrance() const { return m_SideEntrance; }
  int SideExit() const { return m_SideExit; }
  int MotorEntrance() const { return m_MotorEntrance; }
  int MotorExit() const { return m_MotorExit; }
  int Shutter() const { return m_Shutter; }
  int EntranceMirrorChoice() const { return m_EntranceChoice; }
  int ExitMirrorChoice() const { return m_ExitChoice; }

  CMonarel32App& App() const { return m_App; }
  void AttachWindow(ISetupDlgWindow* window) { m_pWindow = window; }
  ISetupDlgWindow* Window() const { return m_pWindow; }

 private:
  CMonarel32App& m_App;
  int m_FrontEntrance = 0, m_FrontExit = 0, m_MotorEntrance = 0, m_MotorExit = 0;
  int m_SideEntrance = 0, m_SideExit = 0, m_Shutter = 0;
  int m_EntranceChoice = 0, m_ExitChoice = 0;
  ISetupDlgWindow* m_pWindow = nullptr;
};

}  // namespace monarel
