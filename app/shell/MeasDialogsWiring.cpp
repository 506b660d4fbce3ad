/*
 * Runs the light-regulation dialogs that precede a measurement and lends the board adapters to the
 * progress windows. AddTo hooks this object into the frame's dialogs and the manager; the
 * preMeasAdjust hook then builds a PreMeasRun, fills a PreMeasureOpening from it and lets the
 * board's UI open the dialog, which comes back through RunPreMeasureDialog. While that dialog is
 * modal, member pointers let interrupts and rate readings reach it; afterwards they are null
 * again. FinishPreMeasAdjust turns the answer into go on, cancel or reopen.
 */
#include "app/shell/MeasDialogsWiring.h"

#include "app/boardfacts/BoardDescription.h"
#include "app/boards/ui/BoardAdapters.h"
#include "app/boards/ui/BoardProgressUi.h"
#include "app/boards/ui/TDCDialogBoard.h"
#include "app/instrument/Zantor.h"
#include "app/instrument/ui/BoardInstrumentAccess.h"
#include "app/instrument/ui/IRQInternalProcDlg.h"
#include "app/instrument/ui/ZantorAccess.h"
#include "app/measurement/ui/AutoCountingRateAdjustDlg.h"
#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "app/program/EasyMeasurement.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MainFrame.h"
#include "app/program/ProgramDevices.h"
#include "app/shell/HostWiring.h"

namespace shell {

using program::EasyStopLists;
using program::ProgramDevices;

namespace {
// The enum's answers as plain ints, because both the dialogs' results and the hook's return value
// are ints.
constexpr int kGoOn = static_cast<int>(PRE_MEAS_ADJUST_GO_ON);
constexpr int kCancel = static_cast<int>(PRE_MEAS_ADJUST_CANCEL);
constexpr int kReopen = static_cast<int>(PRE_MEAS_ADJUST_REOPEN_CONDITION);

// The manager and the main frame around a regulation dialog.
class PreMeasServices : public IPreMeasureServices {
 public:
  PreMeasServices(CLumivexApp& app, ProgramDevices& devices) : m_App(app), m_Devices(devices) {}

  bool StopRequested() const override { return m_Devices.MeasManager()->StopRequested(); }
  bool ExcitationOffAtEnd() const override { return m_Devices.MeasManager()->LightOffAtEnd(); }
  bool RunOverLightRecovery(unsigned textId, bool pmtOn) override {
    ZantorAccess access(*m_Devices.Instrument());
    return CIRQInternalProcDlg::Run(m_App.MainFrame(), access, res::LoadString(textId), pmtOn);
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
  void RaiseInstrumentIrq0() override {
    // Posted, not sent: the call returns without waiting for the frame to handle the message.
    // Without a main frame nothing is posted.
    if (CMainFrame* f = m_App.MainFrame()) plat::PostMessage(f->GetSafeHwnd(), WM_RAISE_INSTRUMENT_IRQ0, 0, 0);
  }
  void SkipWavelength() override { m_Devices.MeasManager()->Skip(); }

 private:
  CLumivexApp& m_App;
  ProgramDevices& m_Devices;
};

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

// The dialogs made for one board take that board's own class.
struct ProgramMeasDialogs::Ports {
  // Built once and lent by address to each pre-measurement opening and to the progress windows, so
  // it must live as long as they use it.
  Ports(CLumivexApp& app, ProgramDevices& d)
      : services(app, d),
        progressInstrument(*d.Instrument(), &d.ParvelBoard()),
        tdc(d.Tdc()),
        parvel(d.ParvelBoard()) {}
  PreMeasServices services;
  CZantorBoardInstrument progressInstrument;
  CTDCDialogBoard tdc;
  CParvelDialogBoard parvel;
};

// What the steps of one pre-measurement dialog share.
struct ProgramMeasDialogs::PreMeasRun {
  PreMeasRun(CLumivexApp& app, ProgramDevices& devices, int boardKind)
      : mgr(*devices.MeasManager()),
        data(app.m_DataManager),
        frame(app.MainFrame()),
        measFrame(frame != nullptr ? frame->Measurement() : nullptr),
        easy(app.m_bSupportMode != 0),
        board(devices.BoardOf(boardKind)),
        measBoard(mgr.Board()),
        irisAuto(devices.Instrument()->Current().m_irisAuto),
        // A failed detector restart leaves the devices not ready: a preview
        // then hands the frame the stepping-motor limit instead of measuring.
        instrument(*devices.Instrument(), board, [&app] { return !app.DevicesReady(); }) {
    // Without a board the stop condition keeps the zeros of its initializer.
    if (measBoard != nullptr) measBoard->GetStopCondition(&stop);
    // In the guided sequence's pre-measurement step the dialog opens where
    // its stop-condition step had the value edit.
    if (easy && measFrame != nullptr && measFrame->Easy() != nullptr && measFrame->Easy()->WizardStep() == 4) {
      place = true;
      const auto [x, y] = measFrame->Easy()->Placement();
      point = QPoint(x, y);
    }
  }
  // The order of these members matters: measFrame is initialised from frame, measBoard from mgr
  // and instrument from board, and C++ initialises members in the order of declaration, not in
  // that of the constructor's list.
  CMeasManager& mgr;
  CDataManager& data;
  CMainFrame* frame;
  MeasFrame* measFrame;
  const bool easy;
  bool place = false;
  QPoint point;
  CCountingBoard* board;
  // The manager's own board, which gives the stop condition and the multistop method; the board
  // above is looked up by the kind passed to the hook.
  const meas::IBoard* measBoard;
  meas::StopCondition stop{};
  const int irisAuto;
  CZantorBoardInstrument instrument;
  // A regulation's cursor channel, for the curve it measures.
  int cursor = 0;
  bool regulation = false;
};

// The manager's clock as it is at each call (tests give the manager theirs).
class ProgramMeasDialogs::ManagerClock : public meas::IClock {
 public:
  explicit ManagerClock(CMeasManager& manager) : m_Manager(manager) {}
  uint32_t Now() override { return m_Manager.Clock().Now(); }
  void Sleep(uint32_t ms) override { m_Manager.Clock().Sleep(ms); }

 private:
  CMeasManager& m_Manager;
};

// The manager's clock wrapper must exist before m_Adjust, which is handed a reference to it. It is
// also declared earlier in the class, so it is destroyed after the dialog.
ProgramMeasDialogs::ProgramMeasDialogs(CLumivexApp& app, ProgramDevices& devices)
    : m_App(app),
      m_Devices(devices),
      m_Ports(std::make_unique<Ports>(app, devices)),
      m_Clock(std::make_unique<ManagerClock>(*devices.MeasManager())) {
  CMainFrame* frame = app.MainFrame();
  // Made once on the UI thread; the worker runs it there for each adjustment.
  m_Adjust = std::make_unique<CAutoCountingRateAdjustDlg>(*devices.MeasInstrument(), *devices.MeasBoard(), *m_Clock,
                                                          frame != nullptr ? frame->GetSafeHwnd() : nullptr);
}

// Defined here because the unique_ptr members can only delete Ports, ManagerClock and the
// adjustment dialog where those types are complete.
ProgramMeasDialogs::~ProgramMeasDialogs() = default;

bool ProgramMeasDialogs::Adjusting() const { return m_Adjust->IsAdjusting(); }
void ProgramMeasDialogs::HoldAdjustment(bool hold) { m_Adjust->SetHoldRequest(hold); }
void ProgramMeasDialogs::CancelAdjustment() { m_Adjust->SetCancelRequest(); }
bool ProgramMeasDialogs::PreviewRunning() const { return m_pPreview != nullptr && m_pPreview->IsThreadRunning(); }

void ProgramMeasDialogs::StopPreview() {
  if (m_pPreview != nullptr) m_pPreview->StopPreviewForInterrupt();
}

// The pointers are set only around DoModal, whose event loop is where interrupts come in, and
// cleared before the dialog can go out of scope in the caller. There is one slot for each, so a
// second dialog run inside the first would clear the first one's pointers on its return.
int ProgramMeasDialogs::RunPreMeasureDialog(plat::ui::Dialog& dlg, PreMeasure kind, CPreviewRegulationDlg* preview) {
  m_pPreMeasure = &dlg;
  m_PreMeasure = kind;
  m_pPreview = preview;
  const int result = dlg.DoModal();
  m_pPreMeasure = nullptr;
  m_PreMeasure = PreMeasure::kNone;
  m_pPreview = nullptr;
  return result;
}

void ProgramMeasDialogs::EndPreMeasure() {
  // As its Cancel: a regulation stops and switches the light off itself.
  if (m_pPreMeasure != nullptr) m_pPreMeasure->SendCommand(plat::IDCANCEL);
}

void ProgramMeasDialogs::AddTo(FrameMeasDialogs& dialogs) {
  // The manager gets a plain pointer; m_Adjust stays owned here, and the lambdas below capture
  // this, so neither may be used after this object is gone.
  m_Devices.MeasManager()->SetAdjustRunner(m_Adjust.get());
  dialogs.activity = this;
  dialogs.preMeasAdjust = [this](int type, int boardKind) { return RunPreMeasAdjust(type, boardKind); };
  dialogs.progress.tdc = &m_Ports->tdc;
  dialogs.progress.parvel = &m_Ports->parvel;
  dialogs.progress.instrument = &m_Ports->progressInstrument;
  dialogs.progress.restoreShutterAndExcitation = [this] { m_Devices.Instrument()->RestoreShutterAndExcitation(); };
  dialogs.stopLists = [this] {
    EasyStopLists lists;
    // The board is looked up from the settings at each call, so a change of UseBoard takes effect
    // without a new AddTo. No board of that kind gives empty lists.
    if (CCountingBoard* b = m_Devices.BoardOf(m_App.m_DataManager.GetSettings().UseBoard))
      b->GetStopConditionList(&lists.names, &lists.units, &lists.enabled);
    return lists;
  };
  dialogs.rateShown = [this](unsigned start, unsigned stop, double ratio) {
    // MeasFrame::OnCountingRate calls this for each reading it handles; the reading is dropped
    // here unless a rate-check dialog is open.
    if (m_pRateCheck != nullptr) m_pRateCheck->ShowRate(start, stop, ratio);
  };
}

// Collects the state of this run, lets the board's UI open the dialog that the board description
// names for the mode, and passes the answer to FinishPreMeasAdjust.
int ProgramMeasDialogs::RunPreMeasAdjust(int type, int boardKind) {
  PreMeasRun run(m_App, m_Devices, boardKind);
  const boards::BoardDescription& desc = boards::DescriptionOf(boardKind);
  // Only a board with measure modes is asked for its mode.
  const int mode = desc.hasMeasureModes ? m_Ports->tdc.GetMode() : TDC_MODE_M_SINGLE;
  boardui::PreMeasureOpening o;
  o.which = desc.PreMeasureDialogOf(mode);
  const boardui::IBoardUi* ui = boardui::UiOf(boardKind);
  // A board that has no such dialog needs no regulation, so the measurement goes on at once. This
  // differs from a dialog that should open but does not, which cancels below.
  if (o.which == boards::PreMeasureDialog::kNone || ui == nullptr) return kGoOn;
  o.frame = run.frame;
  o.instrument = &run.instrument;
  o.services = &m_Ports->services;
  o.tdc = &m_Ports->tdc;
  o.parvel = &m_Ports->parvel;
  o.card = &m_Devices.Card();
  o.board = run.board;
  o.settings = RegulationOf(run.data.GetSettings(), 0);
  // The board's method goes in this field of its own, while the regulation settings above carry 0
  // for it. It is also 0 when the manager has no board.
  o.multistopMethod = run.measBoard != nullptr ? run.measBoard->GetMultistopLightAdjustMethod() : 0;
  o.stopCondition = run.stop.Condition;
  o.irisAuto = run.irisAuto;
  o.place = run.place;
  o.point = run.point;
  o.targetRate = run.mgr.TargetRate();
  // The dark rate is passed on only when its subtraction is switched on in the settings; otherwise
  // the dialog gets 0.
  o.darkRate = run.data.GetSettings().CountingRateDarkSub != 0 ? run.mgr.DarkRate() : 0;
  // The board's UI makes the dialog and calls this to run it. The dialog kind is captured by
  // value, so the function stored in o does not refer back to o.
  o.run = [this, which = o.which](plat::ui::Dialog& dlg, CPreviewRegulationDlg* preview, CRateCheckDlg* rateCheck) {
    m_pRateCheck = rateCheck;
    const int result = RunPreMeasureDialog(dlg, boards::StyleOf(which), preview);
    m_pRateCheck = nullptr;
    return result;
  };
  const boardui::PreMeasureAnswer a = ui->OpenPreMeasure(o);
  if (!a.opened) return kCancel;
  run.regulation = a.regulation;
  run.cursor = a.cursor;
  // Over-light is handled only now, after the board's UI has returned, and only when the dialog
  // was cancelled with the rate over its limit.
  if (a.result == kCancel && a.overRate && run.measFrame != nullptr) run.measFrame->HandleOverLight();
  return FinishPreMeasAdjust(run, type, a.result);
}

int ProgramMeasDialogs::FinishPreMeasAdjust(PreMeasRun& run, int type, int result) {
  CMeasManager& mgr = run.mgr;
  // The cursor is kept only when a regulation ended with go on. The flag is true for the two IRF
  // types and false for the others.
  if (result == kGoOn && run.regulation) {
    if (type == MEAS_TYPE_IRF || type == MEAS_TYPE_SM_IRF)
      mgr.SetCursorChannel(true, run.cursor);
    else
      mgr.SetCursorChannel(false, run.cursor);
  }
  if (result == kReopen && !run.easy && run.measFrame != nullptr) {
    // The request follows the manager's running type, not the type argument: a running
    // MEAS_TYPE_IRF gives 2, and a type not listed gives 0. The guided sequence makes no such
    // request.
    const int running = mgr.MeasType();
    run.measFrame->SetRestartRequest(running == MEAS_TYPE_LIFETIME     ? 1
                                     : running == MEAS_TYPE_IRF        ? 2
                                     : running == MEAS_TYPE_ANISOTROPY ? 3
                                                                       : 0);
  }
  // A dialog that ended without an answer (closed from outside) cancels.
  if (result != kGoOn && result != kReopen) result = kCancel;
  return result;
}

}  // namespace shell
