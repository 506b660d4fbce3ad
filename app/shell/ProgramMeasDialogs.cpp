/*
 * Picks and runs the dialog that regulates or checks the light before a measurement, by board kind
 * and measure mode, and reduces its end to one of three answers: go on, cancel or reopen the
 * condition. The dialogs reach the hardware through adapters: the board adapters, the services and
 * the progress windows' instrument are built once with the object, while the others live on the
 * stack for a single run. A regulation that ends with go on leaves its cursor channel in the
 * measurement manager. While a rate check is open, a member points at it so that counting rates
 * coming from the frame can be shown there.
 */
#include "app/shell/ProgramMeasDialogs.h"

#include "app/boards/BoardDescription.h"
#include "app/boards/ui/BoardAdapters.h"
#include "app/boards/ui/TDCDialogBoard.h"
#include "app/instrument/Zantor.h"
#include "app/instrument/ui/BoardInstrumentAccess.h"
#include "app/instrument/ui/IRQInternalProcDlg.h"
#include "app/instrument/ui/ZantorAccess.h"
#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "app/program/EasyMeasurement.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MainFrame.h"
#include "app/program/ProgramDevices.h"
#include "app/shell/ProgramHost.h"

namespace shell {

namespace {
// DoModal gives a plain int, so the answers are held as ints here and compared without casts.
constexpr int kGoOn = static_cast<int>(PRE_MEAS_ADJUST_GO_ON);
constexpr int kCancel = static_cast<int>(PRE_MEAS_ADJUST_CANCEL);
constexpr int kReopen = static_cast<int>(PRE_MEAS_ADJUST_REOPEN_CONDITION);

// The manager and the main frame around a regulation dialog.
class PreMeasServices : public IPreMeasureServices {
 public:
  PreMeasServices(CLumivexApp& app, ProgramDevices& devices) : m_App(app), m_Devices(devices) {}

  // Both flags are loaded anew at each call, so a dialog that polls sees a stop requested while it
  // is open.
  bool StopRequested() const override { return m_Devices.MeasManager()->m_bStop.load() != 0; }
  bool ExcitationOffAtEnd() const override { return m_Devices.MeasManager()->m_bExcitationOffAtEnd.load() != 0; }
  // Runs the recovery as a nested modal dialog. Any end other than OK counts as not recovered, and
  // the second argument has no effect here.
  bool RunOverLightRecovery(unsigned textId, bool) override {
    ZantorAccess access(*m_Devices.Instrument());
    CIRQInternalProcDlg dlg(m_App.MainFrame());
    dlg.SetProcess(&access, res::LoadString(textId));
    return dlg.DoModal() == plat::IDOK;
  }
  Detector GetDetector() const override {
    switch (m_Devices.Instrument()->m_nDetectorType) {
      case 0:
        return Detector::kHPD;
      case 1:
        return Detector::kDorvik;
      default:
        return Detector::kOther;
    }
  }
  bool ReinitializeDetector() override {
    return RunDetectorInitialize(*m_Devices.Instrument(), m_Devices.Instrument()->m_nDetectorType, 2,
                                 m_App.MainFrame());
  }
  void SetDetectorFailed() override { m_App.MarkDevicesFailed(); }
  bool MeasureCountingRate() override { return m_Devices.MeasureCountingRate() == 1; }
  // Posted, not sent: the caller goes on at once and the frame handles the interrupt from its
  // message queue. Without a main frame nothing happens.
  void RaiseInstrumentIrq0() override {
    if (CMainFrame* f = m_App.MainFrame()) plat::PostMessage(f->GetSafeHwnd(), WM_INSTRUMENT_INTERRUPT, 0, 0);
  }
  void SkipWavelength() override { m_Devices.MeasManager()->m_bSkip = 1; }

 private:
  CLumivexApp& m_App;
  ProgramDevices& m_Devices;
};

// A dynamic_cast of null gives null, so a missing board and a board of another class look the same
// to the callers: they test the pointer once.
CTDC* TdcOf(ProgramDevices& d) { return dynamic_cast<CTDC*>(d.BoardOf(BOARD_KIND_TDC)); }
CParvel* ParvelOf(ProgramDevices& d) { return dynamic_cast<CParvel*>(d.BoardOf(BOARD_KIND_PARVEL)); }
CTCC900* CardOf(ProgramDevices& d) { return dynamic_cast<CTCC900*>(d.BoardOf(BOARD_KIND_TCC900)); }

// Only the light adjust method comes from the caller; the rest is copied from the stored settings
// at the time the dialog is opened.
RegulationSettings RegulationOf(const CDataManagerSettings& s, int multistopMethod) {
  RegulationSettings r;
  r.monochromatorType = s.MonochromatorType;
  r.multistopLightAdjustMethod = multistopMethod;
  r.irisAdjustOffset = s.IrisAdjustOffset;
  r.irisAdjustTolerance = s.IrisAdjustTolerance;
  r.minRateRatio = s.CountingRateMin;
  return r;
}
}  // namespace

// The adapters that must last longer than one dialog, because AddTo hands out raw pointers to
// them. The two board adapters are made only here, so a board that is absent at construction
// leaves its pointer empty for the object's whole life.
struct ProgramMeasDialogs::Ports {
  Ports(CLumivexApp& app, ProgramDevices& d)
      : services(app, d), progressInstrument(*d.Instrument(), d.BoardOf(BOARD_KIND_PARVEL)) {
    if (CTDC* t = TdcOf(d)) tdc = std::make_unique<CTDCDialogBoard>(*t);
    if (CParvel* p = ParvelOf(d)) parvel = std::make_unique<CParvelDialogBoard>(*p);
  }
  PreMeasServices services;
  CZantorBoardInstrument progressInstrument;
  std::unique_ptr<CTDCDialogBoard> tdc;
  std::unique_ptr<CParvelDialogBoard> parvel;
};

ProgramMeasDialogs::ProgramMeasDialogs(CLumivexApp& app, ProgramDevices& devices)
    : m_App(app), m_Devices(devices), m_Ports(std::make_unique<Ports>(app, devices)) {}

// Defined here because the unique_ptr member needs the complete Ports type to delete it, and the
// header only declares that type.
ProgramMeasDialogs::~ProgramMeasDialogs() = default;

void ProgramMeasDialogs::AddTo(FrameMeasDialogs& dialogs) {
  dialogs.preMeasAdjust = [this](int type, int boardKind) { return RunPreMeasAdjust(type, boardKind); };
  dialogs.progress.tdc = m_Ports->tdc.get();
  dialogs.progress.parvel = m_Ports->parvel.get();
  dialogs.progress.instrument = &m_Ports->progressInstrument;
  dialogs.progress.restoreShutterAndExcitation = [this] { m_Devices.Instrument()->RestoreShutterAndExcitation(); };
  // The board is looked up from the settings at each call, so a change of the board in use is
  // followed. With no board the three lists come back empty.
  dialogs.stopLists = [this] {
    EasyStopLists lists;
    if (CCountingBoard* b = m_Devices.BoardOf(m_App.m_DataManager.Settings.UseBoard))
      b->GetStopConditionList(&lists.names, &lists.units, &lists.enabled);
    return lists;
  };
  // Rates that arrive while no rate check is open are dropped.
  dialogs.rateShown = [this](unsigned start, unsigned stop, double ratio) {
    if (m_pRateCheck != nullptr) m_pRateCheck->ShowRate(start, stop, ratio);
  };
}

// Gathers the facts the dialogs share, lets the board description choose the dialog, runs it, then
// stores the cursor channel or asks for a restart. The early returns skip that last part.
int ProgramMeasDialogs::RunPreMeasAdjust(int type, int boardKind) {
  CMeasManager& mgr = *m_Devices.MeasManager();
  CZantor& zantor = *m_Devices.Instrument();
  CDataManager& data = m_App.m_DataManager;
  CMainFrame* frame = m_App.MainFrame();
  MeasFrame* measFrame = frame != nullptr ? frame->Measurement() : nullptr;
  const bool easy = m_App.m_bSupportMode != 0;
  // In the guided sequence's pre-measurement step the dialog opens where
  // its stop-condition step had the value edit.
  bool place = false;
  QPoint point;
  if (easy && measFrame != nullptr && measFrame->Easy() != nullptr && measFrame->Easy()->WizardStep() == 4) {
    place = true;
    const auto [x, y] = measFrame->Easy()->Placement();
    point = QPoint(x, y);
  }
  CCountingBoard* board = m_Devices.BoardOf(boardKind);
  const meas::IBoard* measBoard = mgr.Board();
  // Zeroed first: without a board in the manager Condition stays 0, which matches neither special
  // case below, so the iris setting is kept.
  meas::StopCondition stop{};
  if (measBoard != nullptr) measBoard->GetStopCondition(&stop);
  const int irisAuto = zantor.Current().m_irisAuto;
  CZantorBoardInstrument instrument(zantor, board);
  int result = kCancel;
  int cursor = 0;
  bool regulation = false;
  using boards::PreMeasureDialog;
  const boards::BoardDescription& desc = boards::DescriptionOf(boardKind);
  // Only a board with measure modes is asked for its mode.
  const int mode = desc.hasMeasureModes && m_Ports->tdc ? m_Ports->tdc->GetMode() : 0;
  const PreMeasureDialog which = desc.PreMeasureDialogOf(mode);
  if (which == PreMeasureDialog::kParvelRegulation && m_Ports->parvel) {
    CTCC900* card = CardOf(m_Devices);
    // The regulation reads its rates through the card's monitor, so without the card it cannot run
    // and the measurement is cancelled.
    if (card == nullptr) return kCancel;
    // The limit is asked for through the callback, not copied. The callback refers to instrument,
    // which is declared earlier and so outlives the monitor.
    CTCC900RateMonitor monitor(*card, [&instrument] { return instrument.GetPMTProtectLimit(0); });
    CParvelPreMeasureSetting dlg;
    dlg.setParent(frame, dlg.windowFlags());
    dlg.m_pParvel = m_Ports->parvel.get();
    dlg.m_pCard = &monitor;
    dlg.m_pZantor = &instrument;
    dlg.m_pServices = &m_Ports->services;
    dlg.m_Settings = RegulationOf(data.Settings, 0);
    dlg.m_nCursorChannel = 0;
    // Stop condition 5 turns automatic adjustment off whatever the instrument says: with irisAuto
    // 1, Condition 5 gives 0 and Condition 3 gives 1. For the TDC dialog below the special value
    // is 4.
    dlg.m_bAuto = stop.Condition == 5 ? 0 : irisAuto;
    dlg.m_bPlace = place ? 1 : 0;
    dlg.m_ptPlace = point;
    result = dlg.DoModal();
    cursor = dlg.m_nCursorChannel;
    regulation = true;
  } else if (which == PreMeasureDialog::kTdcRegulation) {
    const int method = measBoard != nullptr ? measBoard->GetMultistopLightAdjustMethod() : 0;
    CTDCPreMeasureSetting dlg;
    dlg.setParent(frame, dlg.windowFlags());
    dlg.m_pTDC = m_Ports->tdc.get();
    dlg.m_pZantor = &instrument;
    dlg.m_pServices = &m_Ports->services;
    dlg.m_Settings = RegulationOf(data.Settings, method);
    dlg.m_nCursorChannel = 0;
    dlg.m_bAuto = stop.Condition == 4 ? 0 : irisAuto;
    dlg.m_bPlace = place ? 1 : 0;
    dlg.m_ptPlace = point;
    // Only method 1 gets a reference rate and a dark offset. The offset is the manager's dark
    // rate, or 0 when dark subtraction is off in the settings.
    if (method == 1) {
      dlg.m_dRateRatioRef = mgr.m_dTargetRate;
      dlg.m_nDarkOffset = data.Settings.CountingRateDarkSub != 0 ? mgr.m_nDarkRate.load() : 0;
    }
    result = dlg.DoModal();
    cursor = dlg.m_nCursorChannel;
    regulation = true;
  } else if (which == PreMeasureDialog::kTdcRateCheck || which == PreMeasureDialog::kCardRateCheck) {
    if (board == nullptr) return kCancel;
    CRateCheckBoard rateBoard(*board);
    std::unique_ptr<CRateCheckDlg> dlg;
    // Both dialogs derive from CRateCheckDlg, so the kind matters only for construction and the
    // set-up below is shared.
    if (which == PreMeasureDialog::kTdcRateCheck)
      dlg = std::make_unique<CTDCPreMeasureSettingSingle>();
    else
      dlg = std::make_unique<CTCC900PreMeasureSetting>();
    dlg->setParent(frame, dlg->windowFlags());
    dlg->m_pZantor = &instrument;
    dlg->m_pBoard = &rateBoard;
    dlg->m_bPlace = place ? 1 : 0;
    dlg->m_ptPlace = point;
    dlg->m_bLightOffAtClose = place ? 1 : 0;
    // Set only while DoModal runs. It must be cleared before dlg is destroyed at the end of this
    // block, or the rate relay would call into a dead dialog.
    m_pRateCheck = dlg.get();
    result = dlg->DoModal();
    m_pRateCheck = nullptr;
    // A cancel caused by too high a rate is also reported to the measurement frame; a plain cancel
    // is not.
    if (result == kCancel && dlg->m_bOverRate != 0 && measFrame != nullptr) measFrame->HandleOverLight();
  } else {
    // No dialog was run for this board and mode, so the measurement goes on at once and the stored
    // cursor channels stay as they are.
    return kGoOn;
  }
  // The two IRF types share one channel and all other types use the lifetime one. Rate checks are
  // kept out: their cursor is still the initial 0 and would overwrite a regulated channel.
  if (result == kGoOn && regulation) {
    if (type == MEAS_TYPE_IRF || type == MEAS_TYPE_SM_IRF)
      mgr.m_nIrfCursorChannel = cursor;
    else
      mgr.m_nLifetimeCursorChannel = cursor;
  }
  // The restart code follows the manager's running type, not the type argument: lifetime gives 1,
  // IRF 2, anisotropy 3, anything else 0. In the guided sequence no restart is requested here,
  // though the caller still gets the reopen answer.
  if (result == kReopen && !easy && measFrame != nullptr) {
    const int running = mgr.m_nMeasType.load();
    measFrame->SetRestartRequest(running == MEAS_TYPE_LIFETIME     ? 1
                                 : running == MEAS_TYPE_IRF        ? 2
                                 : running == MEAS_TYPE_ANISOTROPY ? 3
                                                                   : 0);
  }
  // A dialog that ended without an answer (closed from outside) cancels.
  if (result != kGoOn && result != kReopen) result = kCancel;
  return result;
}

}  // namespace shell
