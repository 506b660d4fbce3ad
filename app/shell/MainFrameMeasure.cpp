// The worker's questions and the start, progress and end messages of a
// measurement, routed to the views through their documents.
#include "app/boards/BoardDescription.h"
#include "app/shell/MainFrameMeasure.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QTimer>
#include <QMetaObject>
#include <utility>

#include "app/instrument/XYStageControl.h"
#include "app/measurement/MeasManager.h"
#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "app/program/EasyMeasurement.h"
#include "app/program/CommandRules.h"
#include "app/program/EmissionMargin.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MainFrame.h"
#include "app/shell/SaveDialogs.h"
#include "app/program/ShellText.h"
#include "app/shell/ProgramLayer.h"
#include "app/views/lifetime/LifetimeAddMeasureDlg.h"
#include "platform/core/msgbox.h"
#include "platform/ui/docview.h"
#include "platform/ui/message_map.h"

namespace shell {

namespace {
// Holds the manager's starts for the span of an end processing.
class StartHold {
 public:
  explicit StartHold(CMeasManager& mgr) : m_Mgr(mgr) { m_Mgr.HoldStarts(true); }
  ~StartHold() { m_Mgr.HoldStarts(false); }
  StartHold(const StartHold&) = delete;
  StartHold& operator=(const StartHold&) = delete;

 private:
  CMeasManager& m_Mgr;
};

constexpr unsigned kProcessingFailed = 13028;
constexpr unsigned kDoSampleAfterPreScan = 13024;

bool Is(ViewKind kind, int type) { return messages::ViewOfMeasType(type) == kind; }
size_t StopSlot(int base, int index) { return static_cast<size_t>(std::clamp(base + index, 0, kStopValueCount - 1)); }
}  // namespace

MeasFrame::MeasFrame(CLumivexApp& app, CMainFrame& frame, FrameMeasDevices& devices, FrameMeasDialogs dialogs)
    : m_App(app), m_Frame(frame), m_Dev(devices), m_Dialogs(std::move(dialogs)) {}

MeasFrame::~MeasFrame() = default;

void MeasFrame::Install(plat::ui::MessageMap& map) {
  m_Frame.SetCommandHandler(cmd::kPause, [this] { OnPauseMeasurement(); });
  m_Frame.SetCommandHandler(cmd::kCancel, [this] { OnCancelMeasurement(); });
  // The command bar's Save button saves as the frame does.
  m_Frame.SetCommandHandler(cmd::kSave, [this] { SaveData(); });
  map.On(WM_ASK_USER, [this](plat::WPARAM w, plat::LPARAM l) { return OnAskUser(w, l); })
      .On(WM_PRE_MEAS_CHECK, [this](plat::WPARAM, plat::LPARAM) { return OnPreMeasCheck(); })
      .On(WM_PRE_MEAS_ADJUST,
          [this](plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
            CMeasManager* mgr = m_Dev.Manager();
            if (mgr != nullptr && mgr->m_bStop.load() != 0) return PRE_MEAS_ADJUST_CANCEL;
            if (!m_Dialogs.preMeasAdjust) return PRE_MEAS_ADJUST_GO_ON;
            return m_Dialogs.preMeasAdjust(static_cast<int>(w), static_cast<int>(l));
          })
      .On(WM_MEAS_STARTED, [this](plat::WPARAM, plat::LPARAM l) { return OnMeasStarted(l); })
      .On(WM_MEAS_PROGRESS, [this](plat::WPARAM, plat::LPARAM l) { return OnMeasProgress(l); })
      .On(WM_MEAS_FINISHED, [this](plat::WPARAM w, plat::LPARAM l) { return OnMeasFinished(w, l); })
      .On(WM_MEAS_FAILED, [this](plat::WPARAM w, plat::LPARAM l) { return OnMeasFailed(w, l); })
      .On(WM_COUNTING_RATE, [this](plat::WPARAM w, plat::LPARAM l) { return OnCountingRate(w, l); })
      .On(WM_INSTRUMENT_INTERRUPT, [this](plat::WPARAM w, plat::LPARAM l) { return OnInstrumentInterrupt(w, l); })
      .On(WM_DEVICE_DETACHED, [this](plat::WPARAM w, plat::LPARAM) { return OnDeviceDetached(w); })
      .On(WM_RAISE_INSTRUMENT_IRQ0, [this](plat::WPARAM, plat::LPARAM) { return OnRaiseInstrumentIrq0(); })
      .On(WM_SAVE_DATA, [this](plat::WPARAM, plat::LPARAM) { return static_cast<plat::LRESULT>(SaveData()); })
      .On(WM_SAVE_ANISOTROPY_LOG, [this](plat::WPARAM, plat::LPARAM) { return OnSaveAnisotropyLog(); })
      // The measurement loop posts to the frame; the anisotropy view recomputes r(t).
      .On(WM_ANI_UPDATE,
          [this](plat::WPARAM, plat::LPARAM) {
            TellViews(ViewKind::kAnisotropy, WM_ANI_UPDATE, 0, 0);
            return plat::LRESULT{0};
          })
      .On(WM_DELETE_ALL_DATA, [this](plat::WPARAM w, plat::LPARAM l) {
        for (ViewKind kind : {ViewKind::kLifetime, ViewKind::kSpectrum, ViewKind::kIrf, ViewKind::kAnisotropy})
          TellViews(kind, WM_DELETE_ALL_DATA, w, l);
        return plat::LRESULT{0};
      });
}

void MeasFrame::TellViews(ViewKind kind, uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
  plat::ui::Document* doc = m_App.Doc(kind);
  if (doc == nullptr) return;
  // A view may close its window while it handles the message: walk a copy.
  const std::vector<plat::ui::View*> views = doc->Views();
  for (plat::ui::View* v : views) plat::SendMessage(v->GetSafeHwnd(), msg, w, l);
}

plat::LRESULT MeasFrame::OnAskUser(plat::WPARAM textId, plat::LPARAM style) {
  // Runs here, on the UI thread, while the worker waits in its send.
  const int answer =
      plat::MessageBox(res::LoadString(static_cast<unsigned>(textId)), "Lumivex", static_cast<uint32_t>(style));
  QCoreApplication::processEvents();
  return answer;
}

plat::LRESULT MeasFrame::OnPreMeasCheck() {
  if (m_Dev.CoverOpenCached()) return PRE_MEAS_CHECK_GO_ON;
  auto query = [this]() {
    const int open = m_Dev.Dummy() ? 0 : m_Dev.QueryCoverSwitch();
    if (open < 0) {
      m_Dev.SetCoverOpenCached(false);
      plat::MessageBox(res::LoadString(11011), "", plat::MB_OK | plat::MB_ICONWARNING);
    }
    return open;
  };
  int open = query();
  if (open < 0) return PRE_MEAS_CHECK_CANCEL;
  while (open == 1) {
    m_Dev.SetCoverOpenCached(true);
    if (m_Dialogs.coverWarning) m_Dialogs.coverWarning();
    open = query();
    if (open < 0) return PRE_MEAS_CHECK_CANCEL;
  }
  return PRE_MEAS_CHECK_GO_ON;
}

void MeasFrame::ShowWaitWindow() {
  if (!m_Wait) m_Wait = std::make_unique<CWaitCursorDlg>(&m_Frame);
  if (!m_Wait->isVisible()) m_Wait->CreateModeless();
}

void MeasFrame::DestroyWaitWindow() { m_Wait.reset(); }

void MeasFrame::EndMeasuringState(int type) {
  m_Frame.ShowMeasuringState(0, type, 0);
  m_Frame.RefreshShutterButtons();
}

void MeasFrame::EnableCombosAfterMeasurement() {
  if (m_App.m_bSupportMode == 0 && !m_App.Devices().IsMeasuring()) m_Frame.EnableMeasureCombos(true);
}

void MeasFrame::OnPauseMeasurement() {
  CMeasManager* mgr = m_Dev.Manager();
  QAbstractButton* pause = m_Frame.Button(cmd::kPause);
  if (mgr == nullptr || pause == nullptr) return;
  if (pause->isChecked()) {
    pause->setText(QString::fromStdString(res::LoadString(text::kResume)));
    mgr->m_bInstrumentSaved = 0;
    mgr->m_bPause = 1;
    m_Frame.RefreshShutterButtons();
    return;
  }
  pause->setText(QString::fromStdString(res::LoadString(text::kPause)));
  mgr->m_bPause = 0;
  if (mgr->Resume() != 1) {
    mgr->m_bExcitationOffAtEnd = 0;
    mgr->m_bStop = 1;
    plat::MessageBox(res::LoadString(kProcessingFailed), "", plat::MB_OK | plat::MB_ICONWARNING);
  }
  m_Frame.RefreshShutterButtons();
}

void MeasFrame::OnCancelMeasurement() {
  CMeasManager* mgr = m_Dev.Manager();
  if (mgr == nullptr) return;
  // Input waits until the end processing has run (not in the guided
  // anisotropy sequence, whose own questions come while it stops).
  if (!(m_App.m_bSupportMode != 0 && m_App.m_nMeasKind == 1)) ShowWaitWindow();
  mgr->m_bExcitationOffAtEnd = 0;
  mgr->m_bStop = 1;
}

plat::LRESULT MeasFrame::OnMeasStarted(plat::LPARAM type) {
  m_Frame.ShowMeasuringState(1, static_cast<int>(type), 0);
  const ViewKind kind = messages::ViewOfMeasType(static_cast<int32_t>(type));
  m_App.Activate(kind);
  if (type != MEAS_TYPE_SPECTRUM && type != MEAS_TYPE_SM_SPECTRUM && type != MEAS_TYPE_NONE) {
    if (CMeasManager* mgr = m_Dev.Manager()) {
      if (!m_Progress)
        m_Progress = std::make_unique<MeasProgressDialogs>(*mgr, m_App.m_DataManager, &m_Frame, m_Dialogs.progress);
      std::optional<CSMCondition> easy;
      if (m_App.m_bSupportMode != 0 && m_Easy != nullptr) easy = m_Easy->Current();
      m_Progress->Start(static_cast<int>(type), m_App.m_nMeasKind, easy ? &*easy : nullptr);
    }
  }
  // Types that add to an earlier profile open nothing new.
  if (messages::AddsToEarlierProfile(static_cast<int32_t>(type))) return 0;
  TellViews(kind, WM_MEAS_STARTED, 0, 0);
  return 0;
}

plat::LRESULT MeasFrame::OnMeasProgress(plat::LPARAM type) {
  if (m_Progress && type != MEAS_TYPE_SPECTRUM && type != MEAS_TYPE_SM_SPECTRUM && m_Progress->Update())
    m_Frame.ShowRateWarning();
  if (messages::AddsToEarlierProfile(static_cast<int32_t>(type))) return 0;
  // The worker writes raw counts only; the views draw the display series.
  const ViewKind kind = messages::ViewOfMeasType(static_cast<int32_t>(type));
  if (const shell::ViewRegistration* row = shell::ViewRow(kind)) row->updateDisplay(m_App.m_DataManager);
  TellViews(kind, WM_MEAS_PROGRESS, 0, 0);
  return 0;
}

void MeasFrame::EndEasyMeasurement() {
  if (m_Easy != nullptr) {
    m_Easy->CloseWizardDialogs();
    if (m_App.m_bSupportMode != 0) m_Easy->End();
    return;
  }
  if (m_App.m_bSupportMode != 0) m_Dev.WriteLog("サポートモード終了");
  m_App.m_bSupportMode = 0;
}

plat::LRESULT MeasFrame::OnMeasFinished(plat::WPARAM dataSet, plat::LPARAM typeParam) {
  CMeasManager* mgr = m_Dev.Manager();
  if (mgr == nullptr) return 0;
  // No start but this processing's own until it is done: its dialogs run
  // event loops that may deliver a queued command.
  StartHold hold(*mgr);
  const FinishedRun f = EndOfRun(mgr, static_cast<int>(typeParam), dataSet);
  // Without the instrument nothing goes on, the guided sequence neither.
  if (f.failed || (f.instrumentFailed && f.em)) EndEasyMeasurement();
  const bool continues = ContinueRun(mgr, f);
  if (!continues) {
    if (mgr->m_bExcitationOffAtEnd.load() != 0)
      EndEasyMeasurement();
    else
      mgr->EndMeasurement();
  }
  AfterRun(mgr, f, continues);
  return 0;
}

MeasFrame::FinishedRun MeasFrame::EndOfRun(CMeasManager* mgr, int type, plat::WPARAM dataSet) {
  // The worker sends nothing after its end post: join it before anything
  // here can start the next one.
  mgr->WaitMeasureEnd();
  FinishedRun f;
  f.type = type;
  f.dataSet = dataSet;
  const bool em = m_App.m_bSupportMode != 0;
  f.em = em;
  if (em && m_Easy != nullptr) m_Easy->SetWizardStep(6);
  if (m_Progress) m_Progress->Finish();
  m_Dev.WriteLog("計測終了時の処理開始");
  DestroyWaitWindow();
  // Nothing to pause or cancel until a next measurement starts.
  m_Frame.ShowMeasuringState(0, em ? MEAS_TYPE_SM_LIFETIME : type, 0);
  m_Frame.DisableButtons();
  mgr->m_bMeasuring = 0;

  if (mgr->m_bExcitationOffAtEnd.load() == 0) {
    int r = 0;
    if (m_Dev.IsShutterAuto()) r = m_Dev.SetShutter(0);
    if (r == 0) r = m_Dev.SetExcitation(0);
    if (r != 0) {
      plat::MessageBox(m_Dev.ErrorText(r), "", plat::MB_OK | plat::MB_ICONWARNING);
      f.instrumentFailed = true;
    }
  }

  const CLifetimeMeasCond cond = m_App.m_DataManager.GetLifetimeMeasCond();
  f.count = cond.GetEmissionCount();
  f.multi = cond.MultiEMWL == 1 || cond.MultiEMWL == 2;
  if (em && m_Easy != nullptr) {
    const CSMCondition easy = m_Easy->Current();
    f.count = static_cast<int>(EmissionWavelengthsOf(easy).size());
    f.multi = easy.MultiEMWL == 1 || easy.MultiEMWL == 2;
  }
  f.stopped = mgr->m_bStop.load() != 0;
  f.failed = mgr->m_bOverRate.load() != 0 || mgr->m_nLoopError.load() != 0 || mgr->m_bExcitationOffAtEnd.load() != 0;
  // A stage series goes on at its next teaching point (a run the worker
  // moved the stage for).
  f.stageNext = mgr->HasNextStagePoint() &&
                (em ? type == MEAS_TYPE_SM_LIFETIME
                    : (Is(ViewKind::kLifetime, type) || type == MEAS_TYPE_SPECTRUM) && m_App.m_nMeasKind == 0);
  return f;
}

bool MeasFrame::ContinueRun(CMeasManager* mgr, const FinishedRun& f) {
  if (f.instrumentFailed) return false;
  if (f.em) return m_Easy != nullptr && ContinueEasy(mgr, f);
  if (f.failed) return false;
  // A single decay may get counts added: unless a pre-measurement dialog
  // asked for its condition again, or a stage series goes on.
  const int type = f.type;
  const bool singleDecay =
      (Is(ViewKind::kLifetime, type) && !f.multi && (mgr->m_bUseStage == 0 || mgr->m_nStagePoint.load() == 0)) ||
      Is(ViewKind::kIrf, type) || Is(ViewKind::kAnisotropy, type);
  if (singleDecay && !f.stageNext && m_nRestart == 0) return AskAddMeasurement(type, f.dataSet);
  if (f.stopped) return false;
  return ContinueSeries(mgr, f);
}

bool MeasFrame::ContinueEasy(CMeasManager* mgr, const FinishedRun& f) {
  const int type = f.type;
  if (type == MEAS_TYPE_SM_ANISOTROPY && m_Easy->AnisotropyPhase() == 0 && !f.failed) return m_Easy->GFactorPhase();
  if (f.failed) return false;
  const bool seriesType =
      type == MEAS_TYPE_LIFETIME || type == MEAS_TYPE_SM_LIFETIME_ADD || type == MEAS_TYPE_SM_LIFETIME;
  if ((f.stageNext || (f.multi && mgr->m_nSeriesIndex.load() < f.count && seriesType)) && !f.stopped) {
    if (f.stageNext) ++mgr->m_nStagePoint;
    // Every point to the stop the series started with.
    const meas::StopCondition* override = mgr->m_pStopOverride;
    return mgr->ContinueWith([&] { return mgr->BeginMeasurement(type, nullptr, override); }) == 1;
  }
  if (type == MEAS_TYPE_SM_SPECTRUM) {
    m_Easy->AfterSpectrum();
    return false;
  }
  return m_Easy->StepEnd(type, f.dataSet);
}

bool MeasFrame::ContinueSeries(CMeasManager* mgr, const FinishedRun& f) {
  const int type = f.type;
  if (f.stageNext) {
    // The next teaching point; from the second on to the peak the first
    // point's decay reached (without one, to the condition's own stop).
    const int point = ++mgr->m_nStagePoint;
    meas::StopCondition stop{};
    if (const meas::IBoard* board = mgr->Board()) board->GetStopCondition(&stop);
    if (point == 1) stop = mgr->LastPeakStop();
    const bool toPeak = mgr->m_fLastPeak > 0.0f;
    const int next = Is(ViewKind::kLifetime, type) ? MEAS_TYPE_LIFETIME : MEAS_TYPE_SPECTRUM;
    return mgr->ContinueWith([&] { return mgr->BeginMeasurement(next, nullptr, toPeak ? &stop : nullptr); }) == 1;
  }
  if (f.multi && Is(ViewKind::kLifetime, type) && mgr->m_nSeriesIndex.load() < f.count && m_App.m_nMeasKind == 0) {
    // A multi-wavelength lifetime series goes on with its next wavelength.
    return mgr->ContinueWith([mgr] { return mgr->BeginMeasurement(MEAS_TYPE_LIFETIME, nullptr, nullptr); }) == 1;
  }
  if (type == MEAS_TYPE_SPECTRUM && mgr->m_bPreScan != 0) {
    if (plat::MessageBox(res::LoadString(kDoSampleAfterPreScan), "", plat::MB_YESNO | plat::MB_ICONQUESTION) ==
        plat::IDYES) {
      mgr->m_bPreScan = 0;
      mgr->m_bSampleScan = 1;
      return mgr->ContinueWith([mgr] { return mgr->BeginMeasurement(MEAS_TYPE_SPECTRUM, nullptr, nullptr); }) == 1;
    }
  }
  return false;
}

void MeasFrame::AfterRun(CMeasManager* mgr, const FinishedRun& f, bool continues) {
  const int type = f.type;
  const bool em = f.em;
  const bool lifetimeType = Is(ViewKind::kLifetime, type);
  if (continues) {
    // The profile just measured, saved before the next one grows the list.
    if (lifetimeType && f.multi) AutoSave(mgr->m_nSeriesIndex.load() - 1, 0);
  } else {
    const int e = (em && m_App.m_bSupportMode == 0) ? 1 : 0;
    mgr->m_bStop = 0;
    mgr->m_bPause = 0;
    mgr->m_bMeasuring = 0;
    mgr->m_nSeriesIndex = 0;
    TellViews(ViewKind::kSpectrum, WM_MEAS_FINISHED, static_cast<plat::WPARAM>(e), em ? 1 : 0);
    TellViews(ViewKind::kLifetime, WM_MEAS_FINISHED, static_cast<plat::WPARAM>(e), 1);
    TellViews(ViewKind::kIrf, WM_MEAS_FINISHED, static_cast<plat::WPARAM>(e), em ? 1 : 0);
    TellViews(ViewKind::kAnisotropy, WM_MEAS_FINISHED, static_cast<plat::WPARAM>(e), 1);
    if (lifetimeType && f.multi && !f.failed) AutoSave(m_App.m_DataManager.GetLifetimeProfileCount() - 1, 1);
    // The spectrum window shows the time-resolved spectra of what was measured.
    plat::SendMessage(m_Frame.GetSafeHwnd(), WM_SPECT_VIEW_REFRESH, 1, 0);
  }
  if (mgr->m_bOverRate.load() != 0 && mgr->m_bExcitationOffAtEnd.load() == 0) HandleOverLight();
  if (mgr->m_nLoopError.load() != 0)
    plat::MessageBox(res::LoadString(kProcessingFailed), "", plat::MB_OK | plat::MB_ICONWARNING);
  mgr->m_bStop = 0;
  mgr->m_bPause = 0;
  if (!continues) mgr->m_nSeriesIndex = 0;
  mgr->m_nLoopError = 0;
  if (QAbstractButton* pause = m_Frame.Button(cmd::kPause)) {
    pause->setChecked(false);
    pause->setText(QString::fromStdString(res::LoadString(text::kPause)));
  }
  // A measurement that goes on shows its own state when it starts.
  if (continues)
    m_Frame.RefreshShutterButtons();
  else
    EndMeasuringState(em ? MEAS_TYPE_SM_LIFETIME : type);
  if (!continues) EnableCombosAfterMeasurement();
  m_Frame.UpdateCommandUI();
  m_Dev.WriteLog("計測終了時の処理終了");
  // The module's debug records: at the end, and after each decay of a
  // wavelength or stage series that goes on.
  const bool seriesStep = em ? f.multi : lifetimeType && (f.multi || f.stageNext);
  if (!continues || seriesStep) m_Dev.SaveBoardDebugData();
  if (!continues) RunRestartRequest();
}

int MeasFrame::RunAddMeasureDialog(int type, meas::StopCondition& stop) {
  CMeasManager& mgr = *m_Dev.Manager();
  CDataManager& dm = m_App.m_DataManager;
  const meas::IBoard* board = mgr.Board();
  meas::StopCondition& w = stop;
  const int base = board != nullptr ? board->GetStopValueIndexBase() : 0;
  const bool irf = Is(ViewKind::kIrf, type);
  const bool ani = Is(ViewKind::kAnisotropy, type);
  const size_t useBoard = static_cast<size_t>(std::clamp(dm.Settings.UseBoard, 0, kBoardKindCount - 1));
  // Without a board nothing is refused and there are no measure modes.
  const boards::BoardDescription& desc = boards::DescriptionOf(board != nullptr ? board->GetBoardKind() : -1);
  // A time (or the TDC multi-stop cycle count) is offered as the condition
  // stored it, not as the board's running value.
  if (w.Condition == 1 || (w.Condition == 2 && desc.hasMeasureModes && board->GetMeasureMode() == 1)) {
    const size_t slot = StopSlot(base, w.Condition);
    w.Value = ani   ? dm.AniMeasCond.StopConditionVal[slot]
              : irf ? dm.IRFMeasCond[useBoard].StopConditionValue[slot]
                    : dm.GetLifetimeMeasCond().StopConditionValue[slot];
  }
  EasyStopLists lists;
  if (m_Dialogs.stopLists) lists = m_Dialogs.stopLists();
  // A stop the board refuses for an IRF (the Parvel board's cursor) is not offered.
  if (const int r = desc.irfRefusedStop; r >= 0 && irf) {
    const auto at = static_cast<size_t>(r);
    if (lists.names.size() > at) lists.names.erase(lists.names.begin() + r);
    if (lists.units.size() > at) lists.units.erase(lists.units.begin() + r);
    if (lists.enabled.size() > at) lists.enabled.erase(lists.enabled.begin() + r);
  }
  if (!m_AddDlg) m_AddDlg = std::make_unique<CLifetimeAddMeasureDlg>(&m_Frame);
  CLifetimeAddMeasureDlg& dlg = *m_AddDlg;
  dlg.m_StopNames = lists.names;
  dlg.m_StopUnits = lists.units;
  dlg.m_StopFlags = lists.enabled;
  dlg.m_Stop = STOP_CONDITION{w.Condition, w.Value};
  dlg.ShowChoices();
  dlg.adjustSize();
  dlg.move(MeasProgressDialogs::Placement({-1, -1}, dlg.frameGeometry().size(), {}, m_Frame.frameGeometry()));
  dlg.show();
  dlg.raise();
  if (onAddMeasureShown) onAddMeasureShown(dlg);
  // Modeless, with the frame's own events running until it is answered;
  // the timer wakes the wait to see a quit.
  QTimer wake;
  wake.start(100);
  while (dlg.m_bClosed == 0 && !QCoreApplication::closingDown()) {
    if (!dlg.isVisible() && !m_Frame.isMinimized()) dlg.show();
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  }
  dlg.hide();
  if (dlg.m_nResult != 1) return 0;
  stop = meas::StopCondition{std::max(0, dlg.m_Stop.Condition), dlg.m_Stop.Value};
  return 1;
}

bool MeasFrame::AskAddMeasurement(int type, plat::WPARAM dataSet) {
  CMeasManager& mgr = *m_Dev.Manager();
  CDataManager& dm = m_App.m_DataManager;
  const meas::IBoard* board = mgr.Board();
  meas::StopCondition w{};
  if (board != nullptr) board->GetStopCondition(&w);
  if (RunAddMeasureDialog(type, w) != 1) return false;

  const int base = board != nullptr ? board->GetStopValueIndexBase() : 0;
  const bool irf = Is(ViewKind::kIrf, type);
  const bool ani = Is(ViewKind::kAnisotropy, type);
  const size_t useBoard = static_cast<size_t>(std::clamp(dm.Settings.UseBoard, 0, kBoardKindCount - 1));
  const int index = std::max(0, w.Condition);
  const float value = w.Value;
  auto apply = [base, value](CLifetimeMeasCond& c, int i) {
    c.StopConditionIndex = i;
    c.StopConditionValue[StopSlot(base, i)] = value;
  };
  CLifetimeMeasCond life = dm.GetLifetimeMeasCond();
  CLifetimeMeasCond& irfCond = dm.IRFMeasCond[useBoard];
  if (!irf) {
    apply(life, index);
    apply(irfCond, index == 5 ? 0 : index);
  } else {
    apply(irfCond, index);
    if (index != 5) apply(life, index);
  }
  dm.SetLifetimeMeasCond(life);
  const int addType = irf ? MEAS_TYPE_SM_IRF_ADD : ani ? MEAS_TYPE_SM_ANISOTROPY_ADD : MEAS_TYPE_SM_LIFETIME_ADD;
  const meas::StopCondition stop{index, value};
  void* target = reinterpret_cast<void*>(dataSet);
  return mgr.ContinueWith([&] { return mgr.BeginMeasurement(addType, target, &stop); }) == 1;
}

void MeasFrame::RunRestartRequest() {
  const int kind = std::exchange(m_nRestart, 0);
  if (kind == 0) return;
  const int id = kind == 2 ? cmd::kIrfMeasurement : cmd::kLifetimeMeasurement;
  // Queued: the condition dialog opens once this end processing has
  // released its hold on starts.
  QMetaObject::invokeMethod(
      &m_Frame, [frame = &m_Frame, id] { frame->RunCommand(id); }, Qt::QueuedConnection);
}

plat::LRESULT MeasFrame::OnMeasFailed(plat::WPARAM stageError, plat::LPARAM typeParam) {
  CMeasManager* mgr = m_Dev.Manager();
  if (mgr == nullptr) return 0;
  const int type = static_cast<int>(typeParam);
  mgr->m_nSeriesIndex = 0;
  StartHold hold(*mgr);
  mgr->WaitMeasureEnd();
  DestroyWaitWindow();
  if (m_Progress) m_Progress->Finish();
  if (m_nRestart != 0) {
    EndMeasuringState(type);
    RunRestartRequest();
    return 0;
  }
  const bool em = m_App.m_bSupportMode != 0;
  mgr->EndMeasurement();
  EndEasyMeasurement();
  EndMeasuringState(type);
  TellViews(ViewKind::kSpectrum, WM_MEAS_FINISHED, 0, em ? 1 : 0);
  TellViews(ViewKind::kIrf, WM_MEAS_FINISHED, 0, em ? 1 : 0);
  TellViews(ViewKind::kLifetime, WM_MEAS_FINISHED, 0, 1);
  TellViews(ViewKind::kAnisotropy, WM_MEAS_FINISHED, 0, 1);
  EnableCombosAfterMeasurement();
  if (mgr->m_bOverRate.load() != 0) HandleOverLight();
  if (stageError != 0) {
    std::string text;
    GetXYStageErrorText(static_cast<int>(stageError), text);
    plat::MessageBox(text, "", plat::MB_OK | plat::MB_ICONWARNING);
  }
  m_Frame.UpdateCommandUI();
  return 0;
}

}  // namespace shell
