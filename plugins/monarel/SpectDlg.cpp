/*
 * Drives the main spectrograph dialog with its excitation and emission pages, and the setup
 * dialog. Values travel from the settings file into the pages, from the active page through the
 * application to the device, and from the device back into the active page. Both dialogs work with
 * or without a window: members hold the values, and a window, when present, is read and updated
 * along with them. The pages must be created before anything can be applied or refreshed, because
 * those steps fail without an active page. Both dialogs store their values in the application's
 * default section.
 */
#include "plugins/monarel/SpectDlg.h"

#include <cstdint>

#include "platform/core/numconv.h"
#include "platform/core/profile.h"
#include "plugins/monarel/Monarel32App.h"
#include "plugins/monarel/MonarelKeys.h"

namespace monarel {
namespace {

std::string Key(unsigned id) { return KeyName(id); }

// The number is stored as text, so the default is text too and passes through the same conversion.
double ReadReal(const std::string& section, unsigned key, const char* def, const std::string& ini) {
  return plat::AtoF(plat::GetProfileString(section, Key(key), def, ini).c_str());
}

// Writes into the caller's batch; the caller must call Commit when its last value is in.
void WriteText(const std::string& section, unsigned key, const std::string& value, plat::ProfileFile& ini) {
  ini.WriteString(section.c_str(), Key(key).c_str(), value.c_str());
}

// Moves a window to its saved place, or centres it when the place is missing, negative or would
// push an edge off the screen. A left of 1800 with a width of 300 ends at 2100, so on a screen
// 1920 wide the window is centred.
template <class Window>
void RestorePosition(const std::string& ini, unsigned leftKey, unsigned topKey, Window* window) {
  if (!window) return;
  const std::string section = Key(kSectionPrePosition);
  int left = plat::GetPrivateProfileInt(section.c_str(), Key(leftKey).c_str(), -1, ini);
  int top = plat::GetPrivateProfileInt(section.c_str(), Key(topKey).c_str(), -1, ini);
  WindowPlacement p = window->Placement();
  // The sums are made in 64 bits because a very large number in the file could overflow an int.
  if (left < 0 || top < 0 || static_cast<int64_t>(left) + p.width > p.screenWidth ||
      static_cast<int64_t>(top) + p.height > p.screenHeight)
    window->Centre();
  else
    window->MoveTo(left, top);
}

// Stores left and top in one batch, under the key pair that RestorePosition reads back.
template <class Window>
void SavePosition(const std::string& ini, unsigned leftKey, unsigned topKey, Window* window) {
  if (!window) return;
  WindowPlacement p = window->Placement();
  const std::string section = Key(kSectionPrePosition);
  plat::ProfileFile file(ini, plat::ProfileWrites::Batched);
  WriteText(section, leftKey, plat::Format("%d", p.left), file);
  WriteText(section, topKey, plat::Format("%d", p.top), file);
  file.Commit();
}

}  // namespace

// Drops the fraction, so 12.9 gives 12. The range is tested first because converting an
// out-of-range double to int is undefined; NaN fails both comparisons and also gives -1.
int CSpectPage::SlitWidth(double um) {
  return um >= static_cast<double>(INT32_MIN) && um <= static_cast<double>(INT32_MAX) ? static_cast<int>(um) : -1;
}

// With a window the edit text wins and replaces the stored number; without one the stored number
// is the value.
double CSpectPage::Read(int id, double* stored) {
  if (m_pWindow) *stored = plat::AtoF(m_pWindow->EditText(id).c_str());
  return *stored;
}

// The window shows three decimals while the member keeps the full value. A later Read through the
// window therefore turns 500.12345 into 500.123.
void CSpectPage::Write(int id, double* stored, double v) {
  if (m_pWindow) m_pWindow->SetEditText(id, plat::Format("%.3lf", v));
  *stored = v;
}

void CSpectPage::OnEditChanged(int id) {
  if (!m_pWindow) return;
  if (id == IDC_PAGE_WAVELENGTH) m_Wavelength = plat::AtoF(m_pWindow->EditText(id).c_str());
  if (id == IDC_PAGE_ENTRANCE_SLIT) m_EntranceSlit = plat::AtoF(m_pWindow->EditText(id).c_str());
}

// Null when no page is selected or the selected page does not exist, for instance after
// DeletePages. Callers must check for it.
CSpectPage* CSpectDlg::GetActivePage() {
  if (m_ActivePage == kActiveExcitation) return m_pExcitation.get();
  if (m_ActivePage == kActiveEmission) return m_pEmission.get();
  return nullptr;
}

// Can be called again: existing pages are kept, but their values are reloaded from the file. True
// says that the pages exist, not that the apply succeeded.
bool CSpectDlg::CreatePages(bool apply) {
  if (!m_pExcitation) m_pExcitation = std::make_unique<CSpectPage>();
  if (!m_pEmission) m_pEmission = std::make_unique<CSpectPage>();
  LoadValues();
  // The active page is the one the operator sees: with a window, its selected tab.
  int tab = m_pWindow ? m_pWindow->SelectedTab() : kEmissionTab;
  m_ActivePage = tab == kExcitationTab ? kActiveExcitation : kActiveEmission;
  if (apply) ApplyActivePage();
  return true;
}

// Saving comes before the reset because SaveValues reads from the pages. Once they are gone,
// another call writes nothing.
bool CSpectDlg::DeletePages() {
  if (m_pExcitation && m_pEmission) SaveValues();
  m_pExcitation.reset();
  m_pEmission.reset();
  return true;
}

bool CSpectDlg::LoadValues() {
  const std::string ini = m_App.GetIniPath();
  const std::string section = m_App.DefaultSection();
  if (m_pEmission) {
    m_pEmission->SetWavelength(ReadReal(section, kKeyEmissionWavelength, "0.0", ini));
    m_pEmission->SetEntranceSlit(ReadReal(section, kKeyEmissionEntranceSlit, "0.0", ini));
    m_pEmission->SetExitSlit(ReadReal(section, kKeyEmissionExitSlit, "0.0", ini));
  }
  if (m_pExcitation) {
    m_pExcitation->SetWavelength(ReadReal(section, kKeyExcitationWavelength, "0.0", ini));
    m_pExcitation->SetEntranceSlit(ReadReal(section, kKeyExcitationEntranceSlit, "0.0", ini));
    m_pExcitation->SetExitSlit(ReadReal(section, kKeyExcitationExitSlit, "0.0", ini));
  }
  // Without a stored grating this is -1, which ApplyActivePage leaves unflagged when there is no
  // window to choose from.
  m_ChosenGrating = plat::GetPrivateProfileInt(section.c_str(), Key(kKeyGrating).c_str(), -1, ini);
  return true;
}

// A page that does not exist is skipped, so its stored values stay as they were. The grating is
// shared by both pages and is written either way.
bool CSpectDlg::SaveValues() {
  const std::string ini = m_App.GetIniPath();
  const std::string section = m_App.DefaultSection();
  plat::ProfileFile file(ini, plat::ProfileWrites::Batched);  // one replace for the dialog
  auto real = [](double v) { return plat::Format("%.3lf", v); };
  if (m_pEmission) {
    WriteText(section, kKeyEmissionWavelength, real(m_pEmission->GetWavelength()), file);
    WriteText(section, kKeyEmissionEntranceSlit, real(m_pEmission->GetEntranceSlit()), file);
    WriteText(section, kKeyEmissionExitSlit, real(m_pEmission->GetExitSlit()), file);
  }
  if (m_pExcitation) {
    WriteText(section, kKeyExcitationWavelength, real(m_pExcitation->GetWavelength()), file);
    WriteText(section, kKeyExcitationEntranceSlit, real(m_pExcitation->GetEntranceSlit()), file);
    WriteText(section, kKeyExcitationExitSlit, real(m_pExcitation->GetExitSlit()), file);
  }
  WriteText(section, kKeyGrating, plat::Format("%d", m_ChosenGrating), file);
  file.Commit();
  return true;
}

// Sends the active page's values to the device. Returns false without sending when there is no
// active page, or when the window has no usable grating selection.
bool CSpectDlg::ApplyActivePage() {
  CSpectPage* page = GetActivePage();
  if (!page) return false;
  double wavelength = page->GetWavelength();
  int entrance = page->EntranceSlitWidth();
  int exit = page->ExitSlitWidth();
  int grating = m_ChosenGrating;
  // The window's selection overrides the remembered grating. It is looked up by caption because
  // the list skips gratings without one, so a list index need not match a grating position.
  if (m_pWindow) {
    if (m_pWindow->GratingSelection() < 0) return false;
    grating = m_App.Spect().FindGratingByCaption(m_pWindow->GratingSelectionText().c_str());
    if (grating == -1) return false;
  }
  tagSPECTPARAM record = m_App.RecordKeepingMirrors();
  // Negative values are not flagged, but 0 is: a slit width of 0 is sent from here, whereas
  // LoadParameter leaves it out.
  if (wavelength >= 0) record.flags |= kSpectFlagWavelength;
  if (entrance >= 0) record.flags |= kSpectFlagEntranceSlit;
  if (exit >= 0) record.flags |= kSpectFlagExitSlit;
  if (grating >= 0) record.flags |= kSpectFlagGrating;
  record.wavelength = wavelength;
  record.entranceSlit = entrance;
  record.exitSlit = exit;
  record.grating = grating;
  if (!m_App.SendParameter(&record, false)) return false;
  // Remembered only after a successful send, so a refused grating never reaches the settings file
  // through SaveValues.
  m_ChosenGrating = grating;
  return true;
}

// Copies the current parameters into the active page; queryDevice is handed on to
// GetCurrentParameter.
bool CSpectDlg::RefreshFromDevice(bool queryDevice) {
  CSpectPage* page = GetActivePage();
  if (!page) return false;
  tagSPECTPARAM p{};
  if (!m_App.GetCurrentParameter(&p, queryDevice, false)) return false;
  page->SetWavelength(p.wavelength);
  page->SetEntranceSlit(p.entranceSlit);
  page->SetExitSlit(p.exitSlit);
  // The page is already updated at this point, so a false result for an unknown grating still
  // leaves new wavelength and slit values in it.
  int pos = m_App.Spect().PositionOfGrating(m_App.Spect().GetCurrentGrating());
  if (pos < 0) return false;
  std::string caption;
  if (m_pWindow && m_App.Spect().GetGratingCaption(pos, &caption)) m_pWindow->SelectGratingText(caption);
  return true;
}

void CSpectDlg::FillGratingCombo() {
  if (!m_pWindow) return;
  std::vector<std::string> captions;
  for (int pos = 0; pos < m_App.Spect().MaxGratingNumber(); ++pos) {
    std::string caption;
    if (m_App.Spect().GetGratingCaption(pos, &caption)) captions.push_back(caption);
  }
  m_pWindow->SetGratingCaptions(captions);
}

// The index of the selected list entry is also the slot number. No selection, or an index beyond
// the slots, leaves the display unchanged.
bool CSpectDlg::ShowDeltaLambda() {
  if (!m_pWindow) return false;
  int sel = m_pWindow->GratingSelection();
  if (sel < 0 || sel >= kDeltaLambdaSlots) return false;
  m_pWindow->SetDeltaLambda(m_DeltaLambda[static_cast<std::size_t>(sel)]);
  return true;
}

bool CSpectDlg::SetDeltaLambdaText(int position, const std::string& text) {
  if (position < 0 || position >= kDeltaLambdaSlots) return false;
  m_DeltaLambda[static_cast<std::size_t>(position)] = text;
  return true;
}

void CSpectDlg::UpdateShutterButton() {
  if (!m_pWindow) return;
  // The text names the present state, not the next action: "Close" while the shutter is closed,
  // "Open" while it is open.
  bool closed = m_App.Spect().IsShutterClosed();
  m_pWindow->SetShutter(m_App.SetupShutterValue() != 0, closed ? "Close" : "Open");
}

void CSpectDlg::ToggleShutter() {
  bool closed = m_App.Spect().IsShutterClosed();
  // The argument is the state before the click: true for a closed shutter, false for an open one.
  // The button is updated afterwards because its text depends on the new state.
  m_App.Spect().SetShutter(closed);
  UpdateShutterButton();
}

void CSpectDlg::RestoreWindowPosition() { RestorePosition(m_App.GetIniPath(), kKeyLeftPos, kKeyTopPos, m_pWindow); }

void CSpectDlg::SaveWindowPosition() { SavePosition(m_App.GetIniPath(), kKeyLeftPos, kKeyTopPos, m_pWindow); }

// The order matters. The list must be filled before the refresh can select a caption in it, the
// pages must exist before the refresh has one to write to, and the delta lambda text depends on
// the selection. Nothing is applied to the device here.
void CSpectDlg::OnInitDialog() {
  FillGratingCombo();
  CreatePages(false);
  RefreshFromDevice(true);
  RestoreWindowPosition();
  ShowDeltaLambda();
  UpdateShutterButton();
}

// Tab changes that arrive before both pages exist are ignored; CreatePages reads the selected tab
// itself.
void CSpectDlg::OnTabChanged(int tab) {
  if (!m_pExcitation || !m_pEmission) return;
  m_ActivePage = tab == kExcitationTab ? kActiveExcitation : kActiveEmission;
}

// Missing keys read as 0, which leaves a box unchecked and selects the first entry index. The
// members are loaded even without a window.
void CSetupdlg::LoadSettings() {
  const std::string ini = m_App.GetIniPath();
  const std::string s = m_App.DefaultSection();
  auto get = [&](unsigned key) { return plat::GetPrivateProfileInt(s.c_str(), Key(key).c_str(), 0, ini); };
  m_Shutter = get(kKeyIsShowShutter);
  m_FrontEntrance = get(kKeyFrontEntrance);
  m_FrontExit = get(kKeyFrontExit);
  m_MotorEntrance = get(kKeyMotorEntrance);
  m_MotorExit = get(kKeyMotorExit);
  m_SideEntrance = get(kKeySideEntrance);
  m_SideExit = get(kKeySideExit);
  m_EntranceChoice = get(kKeyMotorMirrorEntranceState);
  m_ExitChoice = get(kKeyMotorMirrorExitState);
  if (!m_pWindow) return;
  m_pWindow->SetChecked(IDC_SETUP_SHUTTER, m_Shutter != 0);
  m_pWindow->SetChecked(IDC_SETUP_FRONT_ENTRANCE, m_FrontEntrance != 0);
  m_pWindow->SetChecked(IDC_SETUP_FRONT_EXIT, m_FrontExit != 0);
  m_pWindow->SetChecked(IDC_SETUP_MOTOR_ENTRANCE, m_MotorEntrance != 0);
  m_pWindow->SetChecked(IDC_SETUP_MOTOR_EXIT, m_MotorExit != 0);
  m_pWindow->SetChecked(IDC_SETUP_SIDE_ENTRANCE, m_SideEntrance != 0);
  m_pWindow->SetChecked(IDC_SETUP_SIDE_EXIT, m_SideExit != 0);
  m_pWindow->SelectCombo(IDC_SETUP_ENTRANCE_MIRROR, m_EntranceChoice);
  m_pWindow->SelectCombo(IDC_SETUP_EXIT_MIRROR, m_ExitChoice);
  // Comes last because it reads the check boxes set above.
  EnableMirrorChoices();
}

// Takes the controls' states into the members first, then writes all of them; without a window the
// members are written as they stand.
void CSetupdlg::SaveSettings() {
  if (m_pWindow) {
    m_Shutter = m_pWindow->IsChecked(IDC_SETUP_SHUTTER);
    m_FrontEntrance = m_pWindow->IsChecked(IDC_SETUP_FRONT_ENTRANCE);
    m_FrontExit = m_pWindow->IsChecked(IDC_SETUP_FRONT_EXIT);
    m_MotorEntrance = m_pWindow->IsChecked(IDC_SETUP_MOTOR_ENTRANCE);
    m_MotorExit = m_pWindow->IsChecked(IDC_SETUP_MOTOR_EXIT);
    m_SideEntrance = m_pWindow->IsChecked(IDC_SETUP_SIDE_ENTRANCE);
    m_SideExit = m_pWindow->IsChecked(IDC_SETUP_SIDE_EXIT);
    m_EntranceChoice = m_pWindow->ComboSelection(IDC_SETUP_ENTRANCE_MIRROR);
    m_ExitChoice = m_pWindow->ComboSelection(IDC_SETUP_EXIT_MIRROR);
  }
  plat::ProfileFile ini(m_App.GetIniPath(), plat::ProfileWrites::Batched);  // one replace for the dialog
  const std::string s = m_App.DefaultSection();
  auto put = [&](unsigned key, int v) { WriteText(s, key, plat::Format("%d", v), ini); };
  put(kKeyIsShowShutter, m_Shutter);
  put(kKeyFrontEntrance, m_FrontEntrance);
  put(kKeyFrontExit, m_FrontExit);
  put(kKeyMotorEntrance, m_MotorEntrance);
  put(kKeyMotorExit, m_MotorExit);
  put(kKeySideEntrance, m_SideEntrance);
  put(kKeySideExit, m_SideExit);
  put(kKeyMotorMirrorEntranceState, m_EntranceChoice);
  put(kKeyMotorMirrorExitState, m_ExitChoice);
  ini.Commit();
}

// Follows the check boxes rather than the stored members, so a click takes effect before anything
// is saved. Each mirror choice is usable only while its motor box is checked.
void CSetupdlg::EnableMirrorChoices() {
  if (!m_pWindow) return;
  m_pWindow->EnableControl(IDC_SETUP_ENTRANCE_MIRROR, m_pWindow->IsChecked(IDC_SETUP_MOTOR_ENTRANCE));
  m_pWindow->EnableControl(IDC_SETUP_EXIT_MIRROR, m_pWindow->IsChecked(IDC_SETUP_MOTOR_EXIT));
}

// The setup dialog has its own pair of position keys, so the two windows do not overwrite each
// other's place.
void CSetupdlg::RestoreWindowPosition() {
  RestorePosition(m_App.GetIniPath(), kKeySetupLeftPos, kKeySetupTopPos, m_pWindow);
}

void CSetupdlg::SaveWindowPosition() { SavePosition(m_App.GetIniPath(), kKeySetupLeftPos, kKeySetupTopPos, m_pWindow); }

void CSetupdlg::OnInitDialog() {
  LoadSettings();
  RestoreWindowPosition();
}

// Changes the member only; the file is not written until SaveSettings. The main dialog's button is
// updated at once if that dialog has a window.
void CSetupdlg::OnShutterClicked() {
  if (m_pWindow) m_Shutter = m_pWindow->IsChecked(IDC_SETUP_SHUTTER);
  if (CSpectDlg* spect = m_App.SpectDlg(); spect && spect->Window()) spect->UpdateShutterButton();
}

// Saving comes first, so that the members and the file both hold the new choices when ApplySetup
// runs.
void CSetupdlg::OnOK() {
  SaveSettings();
  SaveWindowPosition();
  m_App.ApplySetup();
}

}  // namespace monarel
