/*
 * Runs the life of the spectrograph connection and carries parameter records between the host, the
 * device object and the dialogs. Opening checks the model, connects, reads the gratings and builds
 * the descriptor tables that the request dispatchers answer from; closing saves the parameter set
 * before it disconnects. A record sent by the host goes to the device object first, and the active
 * dialog page is then filled from what that object holds. The connection, dialogs, tables and host
 * container are shared between threads, and the lock over them is recursive because the locked
 * methods call one another.
 */
#include "plugins/monarel/Monarel32App.h"

#include <cstring>

#include "platform/core/msgbox.h"
#include "platform/core/profile.h"

namespace monarel {

std::size_t CopyText(char* buffer, int size, const std::string& text) {
  if (!buffer || size < 1) return 0;
  std::memset(buffer, 0, static_cast<std::size_t>(size));
  std::size_t n = std::min(text.size(), static_cast<std::size_t>(size) - 1);
  std::memcpy(buffer, text.data(), n);
  return n;
}

CMonarel32App::CMonarel32App(std::string hostFolder, std::string moduleFile)
    : m_HostFolder(std::move(hostFolder)), m_ModuleFile(std::move(moduleFile)) {
  // The rest of the class may rely on the closing '/'. An empty folder stays empty, since adding
  // one would turn it into the file system's root.
  if (!m_HostFolder.empty() && m_HostFolder.back() != '/') m_HostFolder += '/';
  m_pSpectDlg = std::make_unique<CSpectDlg>(*this);
  m_pSetupDlg = std::make_unique<CSetupdlg>(*this);
}

CMonarel32App::~CMonarel32App() {
  std::lock_guard lock(m_Lock);
  if (m_pSetupDlg) {
    if (m_pSetupDlg->Window()) {
      // The position has to be saved while the window still exists, and the window has to go
      // before the dialog object it was given. The spectrograph dialog below follows the same
      // order.
      m_pSetupDlg->SaveWindowPosition();
      if (m_pWindows) m_pWindows->DestroySetupDialog(*m_pSetupDlg);
    }
    m_pSetupDlg.reset();
  }
  if (m_pSpectDlg) {
    m_pSpectDlg->DeletePages();
    if (m_pSpectDlg->Window()) {
      m_pSpectDlg->SaveWindowPosition();
      if (m_pWindows) m_pWindows->DestroySpectDialog(*m_pSpectDlg);
    }
    m_pSpectDlg.reset();
  }
  m_Descriptors.clear();
}

void CMonarel32App::ShowMessage(const std::string& text) { plat::MessageBox(text, "", plat::MB_OK); }

void CMonarel32App::NotifyHost(int32_t state) {
  SpectNotifyHostFn fn = nullptr;
  static_assert(sizeof(fn) == 8);
  std::memcpy(&fn, m_Container.bytes + 52, sizeof fn);  // unaligned in the block
  // The state is passed by the address of a local variable, so the host must read it during the
  // call. SendParameter calls this with the lock held: the host may call back on the same thread,
  // but it must not wait for another thread that needs the plug-in.
  if (fn) fn(m_Module, 4, &state, 0, 0);
}

int CMonarel32App::Open(const tagSPECTCALLBACKCONTAINER* block) {
  std::lock_guard lock(m_Lock);
  // A second open keeps the connection it has instead of failing beside it.
  if (m_Spect.Transport().IsOpen()) return 1;
  const std::string ini = GetIniPath();
  m_ModelName = plat::GetProfileString("Device", "Model", kDefaultModel, ini);
  // A model the table does not know is refused before the port is opened:
  // a port left open by a refused open would pass the next one.
  if (m_Spect.SelectModel(m_ModelName) < 0) return -1;
  m_PortName = ReadPortName();
  if (!m_Spect.Connect(m_PortName)) return -1;
  m_Spect.Wait(300);
  if (m_Spect.GetTurretCount() <= 0) return -1;
  m_Spect.Wait(300);
  if (m_Spect.ReadGratings() < 1) return -1;
  m_PortWasOpened = true;
  if (m_pSetupDlg) m_pSetupDlg->LoadSettings();
  if (m_pSetupDlg) {
    // Pairs each presence test of the set-up with the slit's name, so that just the slits the
    // set-up marks as present are homed.
    static const struct {
      int (CSetupdlg::*present)() const;
      const char* name;
    } kSlits[] = {{&CSetupdlg::FrontEntrance, "FRONT-ENT-SLIT"},
                  {&CSetupdlg::SideEntrance, "SIDE-ENT-SLIT"},
                  {&CSetupdlg::FrontExit, "FRONT-EXIT-SLIT"},
                  {&CSetupdlg::SideExit, "SIDE-EXIT-SLIT"}};
    for (const auto& s : kSlits)
      if ((m_pSetupDlg.get()->*s.present)()) m_Spect.HomeSlit(s.name);
  }
  BuildTables();
  // Stored last, so an open that returns -1 keeps no function pointer from this block.
  if (block) std::memcpy(&m_Container, block, sizeof m_Container);
  return 1;
}

void CMonarel32App::BuildTables() {
  // Before the spectrograph's state was first read the set-up's mirror ports
  // are only stored: they go out once it has been read. Scan points leave
  // the mirrors alone, so nothing else would send them.
  bool mirrorsPending = false;
  if (m_pSpectDlg && m_pSetupDlg) {
    m_pSetupDlg->LoadSettings();
    // Asked before ReadState below, because that is the call after which the mirrors can be
    // available. Asked later, the answer would no longer tell whether ApplySetup's ports were
    // merely stored.
    mirrorsPending = !m_Spect.AreMirrorsAvailable();
    ApplySetup();
    m_pSpectDlg->CreatePages(true);
  }
  // The grating descriptor points into m_GratingList, so the descriptors go before that list is
  // rebuilt. While there are fewer than four, the dispatchers treat no index as a parameter.
  m_Descriptors.clear();
  m_Spect.ReadState();
  if (mirrorsPending) m_Spect.SetupMirrors(m_Spect.GetEntranceMirrorState(), m_Spect.GetExitMirrorState());
  BuildCaptionTables();
  BuildGratingList();
  auto range = [](int32_t index, const char* name, int32_t attribute, double step) {
    tagSPECTPARAMDESC d{};
    d.index = index;
    // The struct starts zeroed and the copy stops one byte short, so the name is terminated even
    // if it is cut.
    std::strncpy(d.name, name, sizeof d.name - 1);
    d.type = 2;
    d.attribute = attribute;
    d.minimum = 0;
    d.maximum = kRangeMaximum;
    d.step = step;
    return d;
  };
  // The dispatchers use a request's index directly as the position in this vector, so the order of
  // the four entries must match their index values 0 to 3.
  m_Descriptors.push_back(range(0, "Wavelength", 16, m_Spect.GetWavelengthStep()));
  m_Descriptors.push_back(range(1, "EntranceSlit", 5, 1));
  m_Descriptors.push_back(range(2, "ExitSlit", 5, 1));
  tagSPECTPARAMDESC grating = range(3, "Grating", 1, 1);
  grating.type = 7;
  grating.itemCount = static_cast<int32_t>(m_GratingList.size());
  // Borrowed, not copied: the pointer holds as long as m_GratingList is not changed.
  grating.items = m_GratingList.empty() ? nullptr : m_GratingList.data();
  grating.maximum = static_cast<double>(m_GratingList.size());
  m_Descriptors.push_back(grating);
  m_Spect.SetShutter(true);
}

int CMonarel32App::Close() {
  std::lock_guard lock(m_Lock);
  // Only a state read from the spectrograph replaces the last good parameter set.
  if (m_PortWasOpened) SaveParameter(kPrevParameter, nullptr);
  m_PortWasOpened = false;
  m_Spect.Disconnect();
  m_Spect.ClearGratings();
  // The host's function need not stay valid after the close.
  std::memset(m_Container.bytes + 52, 0, 8);
  return 1;
}

tagSPECTPARAM CMonarel32App::RecordKeepingMirrors() const {
  // Not the states themselves: a state of -1 applied again drives the exit
  // mirror to its side port.
  tagSPECTPARAM r{};
  r.entranceMirror = kMirrorUnchanged;
  r.exitMirror = kMirrorUnchanged;
  r.entranceMirrorMotorised = m_Spect.GetEntranceMirrorState() == -1 ? 0 : 1;
  r.exitMirrorMotorised = m_Spect.GetExitMirrorState() == -1 ? 0 : 1;
  return r;
}

bool CMonarel32App::SendParameter(const tagSPECTPARAM* record, bool gratingAsPosition) {
  std::lock_guard lock(m_Lock);
  if (!record) return false;
  CSpectPage* page = m_pSpectDlg ? m_pSpectDlg->GetActivePage() : nullptr;
  NotifyHost(1);
  if (m_Spect.ApplyParameter(*record, gratingAsPosition) != 0) return false;
  if (page) {
    // The page is filled from the device object and not from the record, whose unflagged fields
    // carry no meaning.
    page->SetWavelength(m_Spect.GetCurrentWavelength());
    page->SetEntranceSlit(m_Spect.GetEntranceSlitWidth());
    page->SetExitSlit(m_Spect.GetExitSlitWidth());
  }
  tagSPECTPARAM now{};
  m_Spect.GetCurrentParameter(&now, false, false);
  if (m_pSpectDlg) {
    m_pSpectDlg->SetChosenGrating(now.grating);
    m_pSpectDlg->SaveValues();
  }
  NotifyHost(0);
  return true;
}

bool CMonarel32App::GetCurrentParameter(tagSPECTPARAM* out, bool queryDevice, bool gratingAsPosition) {
  std::lock_guard lock(m_Lock);
  if (!out) return false;
  // Clearing first means that a failed read leaves zeros and not the caller's old values.
  std::memset(out, 0, sizeof *out);
  if (!m_Spect.GetCurrentParameter(out, queryDevice, gratingAsPosition)) return false;
  if (!m_pSpectDlg) return false;
  CSpectPage* page = m_pSpectDlg->GetActivePage();
  // A width of -1 means not known; the active page's width replaces it, or 0 when there is no
  // page.
  if (out->entranceSlit == -1) out->entranceSlit = page ? page->EntranceSlitWidth() : 0;
  if (out->exitSlit == -1) out->exitSlit = page ? page->ExitSlitWidth() : 0;
  return true;
}

void* CMonarel32App::ShowSetupDialog(void* parent) {
  std::lock_guard lock(m_Lock);
  if (!m_pSetupDlg) m_pSetupDlg = std::make_unique<CSetupdlg>(*this);
  return m_pWindows ? m_pWindows->ShowSetupDialog(*m_pSetupDlg, parent) : nullptr;
}

void* CMonarel32App::ShowSpectDialog(void* parent) {
  std::lock_guard lock(m_Lock);
  if (!m_pSpectDlg) return nullptr;
  return m_pWindows ? m_pWindows->ShowSpectDialog(*m_pSpectDlg, parent) : nullptr;
}

int CMonarel32App::HideSpectDialog() {
  std::lock_guard lock(m_Lock);
  // Just the window goes. The dialog object stays, so ShowSpectDialog can make a window for it
  // again.
  if (m_pSpectDlg && m_pSpectDlg->Window()) {
    m_pSpectDlg->SaveWindowPosition();
    if (m_pWindows) m_pWindows->DestroySpectDialog(*m_pSpectDlg);
  }
  return 0;
}

bool CMonarel32App::ApplySetup() {
  std::lock_guard lock(m_Lock);
  if (!m_pSetupDlg) return false;
  const CSetupdlg& s = *m_pSetupDlg;
  m_Spect.SetSlitEnable(kFrontEntrance, s.FrontEntrance());
  m_Spect.SetSlitEnable(kSideEntrance, s.SideEntrance());
  m_Spect.SetSlitEnable(kFrontExit, s.FrontExit());
  m_Spect.SetSlitEnable(kSideExit, s.SideExit());
  // A mirror without a motor is passed as -1, choice 0 as 0 and any other choice as 1. A motorised
  // entrance with choice 1 and a fixed exit thus give SetupMirrors(1, -1).
  m_Spect.SetupMirrors(!s.MotorEntrance() ? -1 : (s.EntranceMirrorChoice() == 0 ? 0 : 1),
                       !s.MotorExit() ? -1 : (s.ExitMirrorChoice() == 0 ? 0 : 1));
  return true;
}

// Without a set-up dialog the answer is 0, and ActionHandler then ignores the host's shutter
// commands.
int CMonarel32App::SetupShutterValue() const { return m_pSetupDlg ? m_pSetupDlg->Shutter() : 0; }

}  // namespace monarel
