/*
 * Runs a repeating preview on a worker thread and shows its counts, cursor and iris position while
 * the light is set by hand or by CIrisRegulator. Derived dialogs supply the board work through
 * overrides such as InitBoard, RunWorker and RestoreBoard. The worker passes data through
 * m_Display under m_DisplayLock and posts WM_WORKER_NOTIFY for new data and WM_WORKER_DONE at its
 * end; the widgets are updated in the handlers. StopPreview ends a worker, and EndRun does the
 * clean-up once per run, whichever way the dialog is left.
 */
#include "app/boards/ui/PreviewRegulationDlg.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <cmath>

#include "app/resources/StringTable.h"
#include "platform/core/guard.h"
#include "platform/core/log.h"
#include "platform/core/numconv.h"
#include "platform/ui/dialog_builders.h"
#include "platform/ui/thread_wait.h"

using plat::ui::Enable;
using plat::ui::SetText;

CPreviewRegulationDlg::CPreviewRegulationDlg(const Ids& ids, const char* caption, int cx, int cy,
                                             const char* integrationFormat)
    : m_Ids(ids), integrationFormat_(integrationFormat) {
  setWindowTitle(plat::ui::Q(caption));
  SetTemplateSize(cx, cy);
  m_pGraph = new CStcGraph(this);
  SetControlId(m_pGraph, ids.graph);
  Place(m_pGraph, 7, 7, 250, 160);
  m_pGraph->SetOwner(GetSafeHwnd());
  const int x = 265;
  plat::ui::AddLabel(*this, -1, res::Localized("Target", "目標"), {x, 7, 50, 10});
  plat::ui::AddLabel(*this, ids.target, "0", {x + 50, 7, 40, 10});
  plat::ui::AddLabel(*this, ids.targetUnit, res::Localized("Counts /ch", "カウント /ch"), {x + 92, 7, 50, 10});
  plat::ui::AddLabel(*this, -1, res::Localized("Peak Count", "ピークカウント"), {x, 20, 60, 10});
  plat::ui::AddLabel(*this, ids.peak, "0", {x + 65, 20, 60, 10});
  plat::ui::AddLabel(*this, -1, res::Localized("Cursor", "カーソル"), {x, 33, 60, 10});
  plat::ui::AddLabel(*this, ids.cursorCount, "0", {x + 65, 33, 60, 10});
  plat::ui::AddEdit(*this, ids.cursorEdit, {x, 46, 60, 12});
  // A dialog without a cursor spin passes a negative id, so the control is not made.
  if (ids.cursorSpin >= 0)
    plat::ui::AddUpDown(*this, ids.cursorSpin, {x + 61, 46, 10, 12}, [this](int d) { OnCursorSpin(d); });
  plat::ui::AddLabel(*this, ids.cursorUnit, "ns", {x + 75, 48, 20, 10});
  plat::ui::AddRadio(*this, nullptr, ids.autoRadio, res::Localized("Auto", "自動"), {x, 64, 60, 10});
  plat::ui::AddRadio(*this, nullptr, ids.manualRadio, res::Localized("Manual", "手動"), {x + 65, 64, 60, 10});
  plat::ui::AddLabel(*this, -1, res::Localized("Integration", "積算"), {x, 80, 60, 10});
  plat::ui::AddEdit(*this, ids.integration, {x, 92, 40, 12});
  plat::ui::AddLabel(*this, ids.integrationLabel, "", {x + 44, 94, 80, 10});
  plat::ui::AddLabel(*this, -1, res::Localized("Iris", "アイリス"), {x, 108, 60, 10});
  plat::ui::AddEdit(*this, ids.iris, {x, 120, 40, 12});
  plat::ui::AddUpDown(*this, ids.irisSpin, {x + 41, 120, 10, 12}, [this](int d) { OnIrisSpin(d); });
  plat::ui::AddButton(*this, ids.start, res::LoadString(10005), {x, 140, 60, 14});
  plat::ui::AddButton(*this, ids.getData, res::Localized("Get Data", "データ取得"), {x + 65, 140, 60, 14});
  plat::ui::AddButton(*this, plat::IDCANCEL, res::Localized("Cancel", "キャンセル"), {x, 158, 60, 14});
  plat::ui::AddButton(*this, ids.back, res::Localized("Back", "戻る"), {x + 65, 158, 60, 14});

  // The dialog itself does nothing on Enter; keyPressEvent uses it to commit an edit.
  SetEnterRule(Rule::Ignore());
  SetEscapeRule(Rule::Ignore());
  Map().OnCommand(ids.start, this, &CPreviewRegulationDlg::OnStart);
  Map().OnCommand(ids.getData, this, &CPreviewRegulationDlg::OnGetData);
  Map().OnCommand(ids.back, this, &CPreviewRegulationDlg::OnBack);
  Map().OnCommand(ids.autoRadio, this, &CPreviewRegulationDlg::OnAuto);
  Map().OnCommand(ids.manualRadio, this, &CPreviewRegulationDlg::OnManual);
  Map().OnNotify(ids.integration, plat::ui::EN_KILLFOCUS, this, &CPreviewRegulationDlg::OnKillFocusIntegration);
  Map().OnNotify(ids.iris, plat::ui::EN_KILLFOCUS, this, &CPreviewRegulationDlg::OnKillFocusIris);
  Map().OnNotify(ids.cursorEdit, plat::ui::EN_KILLFOCUS, this, &CPreviewRegulationDlg::OnKillFocusCursor);
  Map().On(WM_WORKER_NOTIFY, this, &CPreviewRegulationDlg::OnWorkerNotify);
  Map().On(WM_WORKER_DONE, this, &CPreviewRegulationDlg::OnWorkerDone);
  Map().On(wm::MOUSEMOVE, this, &CPreviewRegulationDlg::OnGraphMouse);
}

CPreviewRegulationDlg::~CPreviewRegulationDlg() { EndWorker(); }

void CPreviewRegulationDlg::EndWorker() {
  // The worker must not outlive the dialog, nor the light stay on.
  if (thread_ && thread_->Started()) {
    m_bStopRequest = true;
    // A plain join handles no messages, unlike the wait in StopPreview. A derived destructor that
    // has already ended the worker leaves thread_ empty, so the base destructor's call then does
    // nothing.
    thread_->Join();
    thread_.reset();
    SwitchLightOff();
  }
}

bool CPreviewRegulationDlg::IsThreadRunning() { return thread_ && thread_->Started() && thread_->IsRunning(); }

// Asks the worker to end, waits while window messages are still handled, then drops the thread and
// refreshes the controls. Handlers run by that wait can call it again; m_bWaiting turns such a
// call into a mere request.
int CPreviewRegulationDlg::StopPreview() {
  m_bStopRequest = true;
  if (m_bWaiting) return 1;  // called from a handler run by the wait below
  if (thread_) {
    m_bWaiting = true;
    plat::ui::WaitForThreadOnUi(*thread_);
    m_bWaiting = false;
    thread_.reset();
  }
  UpdateControls();
  // The worker's end, when it arrived during the wait, is handled now that
  // the thread is gone.
  if (m_bDonePending) {
    // Cleared before the call, because OnWorkerDone calls StopPreview again and would otherwise
    // handle the same end twice.
    m_bDonePending = false;
    OnWorkerDone(m_PendingDone.first, m_PendingDone.second);
  }
  return 1;
}

int CPreviewRegulationDlg::StopPreviewForInterrupt() {
  // Marked as a user stop, so that the worker's end does not close the dialog with IDOK on the
  // data so far.
  m_bUserStopped = true;
  return StopPreview();
}

bool CPreviewRegulationDlg::OnInitDialog() {
  m_bClosing = false;
  m_bUserStopped = false;
  m_bRunEnded = false;
  m_bStopRequest = false;
  m_bDataAvailable = false;
  m_nLastDirection = 0;
  if (m_pServices && m_pServices->StopRequested()) {
    // A stop is pending: leave at once, nothing is started.
    m_bRunEnded = true;
    EndDialog(plat::IDCANCEL);
    return true;
  }
  if (!InitBoard()) {
    m_bRunEnded = true;
    EndDialog(plat::IDCANCEL);
    return true;
  }
  // The order matters: the graph set-up creates the time axis and cursor channel that ShowCounts
  // uses, and the target must be known before UpdateControls prints it.
  SetupGraph();
  UpdateTarget();
  UpdateControls();
  ShowCounts();
  SetText(*this, m_Ids.cursorEdit, plat::Format(CursorFormat(), m_dCursorTime * m_dUnitFactor));
  if (m_bPlace) {
    // Places the window so that the Get Data button lands on m_ptPlace: for a point at 500, 400
    // and a button at 330, 140 inside the dialog, the window moves to 170, 260.
    if (QWidget* b = GetDlgItem(m_Ids.getData)) move(m_ptPlace - b->pos());
  }
  // Auto mode starts measuring at once; manual mode opens with the excitation off and waits for
  // Start.
  if (m_bAuto) {
    OnStart();
  } else if (m_pZantor) {
    const int r = m_pZantor->SetExcitation(false);
    plat::ui::ShowErrorOnFailure(r, m_pZantor->GetErrorText(r));
  }
  return true;
}

void CPreviewRegulationDlg::SetupGraph() {
  // At least two points, since the axis divides by n - 1.
  const int n = std::max(2, ChannelCount());
  const double range = TimeRangeNs();
  const char* unit = "ns";
  m_dUnitFactor = 1.0;
  // Picks the unit of the time axis: a range of 51100 ns is shown in us with factor 0.001, and the
  // last point lies at 51.1.
  if (range > 1e6) {
    m_dUnitFactor = 1e-6;
    unit = "ms";
  } else if (range > 1000.0) {
    m_dUnitFactor = 0.001;
    unit = "us";
  }
  SetText(*this, m_Ids.cursorUnit, unit);
  m_Time.assign(n, 0.0);
  for (int i = 0; i < n; ++i) m_Time[i] = i * range / (n - 1) * m_dUnitFactor;
  {
    std::lock_guard<std::mutex> lock(m_DisplayLock);
    m_Read.assign(n, 0.0);
    m_Display.assign(n, 0.0);
  }
  m_Log.assign(n, 0.0);
  m_GraphX = m_Time;
  m_GraphY = m_Log;
  // Room under the plot for the time axis's numbers, in the graph's font.
  m_pGraph->m_Graph.m_Margin.bottom = 10 + QFontMetrics(m_pGraph->m_Graph.m_ScreenFont).height();
  m_pGraph->m_Graph.ClearData(0);
  m_pGraph->m_CursorIds.clear();
  m_nSeries = m_pGraph->AddData(&m_GraphX, &m_GraphY, -1, -1, 1);
  m_pGraph->m_CursorIds.push_back(static_cast<unsigned>(m_pGraph->m_Graph.AddCursor(0)));
  // The cursor time is kept in ns, so a position from an earlier opening still fits when the unit
  // has changed.
  m_nCursorChannel = NearestChannel(m_dCursorTime * m_dUnitFactor);
  m_pGraph->SetCursorValue(0, m_Time[m_nCursorChannel], 0);
  m_pGraph->Invalidate();
}

int CPreviewRegulationDlg::NearestChannel(double x) const {
  if (m_Time.size() < 2) return 0;
  const double step = m_Time[1] - m_Time[0];
  // Written as a negation so that a NaN step is refused as well as zero.
  if (!(step > 0.0) || !std::isfinite(x)) return 0;
  // With a step of 0.1, x = 0.26 gives 2.6 and so channel 3.
  const double c = std::round(x / step);
  return static_cast<int>(std::clamp(c, 0.0, static_cast<double>(m_Time.size() - 1)));
}

// Takes x in the unit of the axis, limits it to the measured range and brings the graph, the edit,
// the channel and the stored time into line. The edit, the spin and dragging all end up here.
void CPreviewRegulationDlg::MoveCursorTo(double x) {
  if (m_Time.empty()) return;
  if (!std::isfinite(x)) x = 0.0;
  x = std::clamp(x, m_Time.front(), m_Time.back());
  m_nCursorChannel = NearestChannel(x);
  m_pGraph->SetCursorValue(0, x);
  m_dCursorTime = x / m_dUnitFactor;
  SetText(*this, m_Ids.cursorEdit, plat::Format(CursorFormat(), x));
  ShowCounts();
}

void CPreviewRegulationDlg::UpdateControls() {
  const bool running = IsThreadRunning();
  SetText(*this, m_Ids.integrationLabel, plat::Format(integrationFormat_, IntegrationMultiplier()));
  SetText(*this, m_Ids.integration, plat::Format("%d", IntegrationShown()));
  if (m_pZantor) SetText(*this, m_Ids.iris, plat::Format("%d", m_pZantor->GetIrisPosition()));
  SetText(*this, m_Ids.target, plat::Format("%d", m_nTarget));
  // The same button starts and stops, so its caption follows the state of the worker.
  SetText(*this, m_Ids.start, res::LoadString(running ? 10006 : 10005));
  if (auto* a = Control<QRadioButton>(m_Ids.autoRadio)) a->setChecked(m_bAuto != 0);
  if (auto* m = Control<QRadioButton>(m_Ids.manualRadio)) m->setChecked(m_bAuto == 0);
  // During a run the ways out and the mode are locked, which leaves the Start button to stop it.
  for (int id : {m_Ids.getData, m_Ids.autoRadio, m_Ids.manualRadio, static_cast<int>(plat::IDCANCEL), m_Ids.back})
    Enable(*this, id, !running);
  Enable(*this, m_Ids.integration, !running && !m_bAuto);
  // These depend on the mode alone: in manual mode the iris and the cursor can be moved while the
  // preview runs.
  for (int id : {m_Ids.iris, m_Ids.irisSpin, m_Ids.cursorEdit, m_Ids.cursorSpin})
    if (id >= 0) Enable(*this, id, !m_bAuto);
  m_pGraph->m_bDragEnable = m_bAuto ? 0 : 1;
}

// Takes no lock itself, because ShowCounts calls it with m_DisplayLock held and std::mutex must
// not be locked twice by one thread.
double CPreviewRegulationDlg::DisplayMax() const {
  double m = 0.0;
  for (double v : m_Display) m = std::max(m, v);
  return m;
}

void CPreviewRegulationDlg::ShowCounts() {
  double peak = 0.0, atCursor = 0.0;
  {
    // Both numbers are taken under one lock, so they belong to the same pass; the labels are set
    // after it is released.
    std::lock_guard<std::mutex> lock(m_DisplayLock);
    peak = DisplayMax();
    if (m_nCursorChannel >= 0 && static_cast<size_t>(m_nCursorChannel) < m_Display.size())
      atCursor = m_Display[m_nCursorChannel];
  }
  SetText(*this, m_Ids.peak, plat::Format("%.0lf", peak));
  SetText(*this, m_Ids.cursorCount, plat::Format("%.0lf", atCursor));
}

void CPreviewRegulationDlg::SwitchLightOff() {
  if (!m_pZantor) return;
  const int r = m_pZantor->SetExcitation(false);
  plat::ui::ShowErrorOnFailure(r, m_pZantor->GetErrorText(r));
  // The shutter is closed after the excitation went off without error; a failure there shows its
  // message and leaves the shutter as it is.
  if (r == 0 && m_pZantor->HasShutterControl()) {
    const int s = m_pZantor->SetShutter(false);
    plat::ui::ShowErrorOnFailure(s, m_pZantor->GetErrorText(s));
  }
}

void CPreviewRegulationDlg::OnStart() {
  if (IsThreadRunning()) {
    // Set before the wait, because the worker's end may be handled inside StopPreview and must
    // already see it.
    m_bUserStopped = true;
    StopPreview();
    return;
  }
  // Without a positive target there is no band to regulate to; the focus goes to the integration,
  // from which the target is calculated.
  if (m_nTarget <= 0) {
    plat::MessageBox(res::LoadString(34000), "", plat::MB_OK | plat::MB_ICONWARNING);
    if (QWidget* e = GetDlgItem(m_Ids.integration)) e->setFocus();
    return;
  }
  StartWorker();
}

void CPreviewRegulationDlg::StartWorker() {
  // A click handled while the last worker is still waited for must not
  // replace the thread the wait is watching.
  if (m_bWaiting) return;
  m_bStopRequest = false;
  m_bDataAvailable = false;
  m_bUserStopped = false;
  // Each run starts with the coarse step and no reversals counted.
  m_Regulator = CIrisRegulator();
  StoreAdjustData();
  // The band is fixed before the worker exists, so the worker can read it without a lock.
  ComputeBand();
  thread_ = std::make_unique<plat::Thread>();
  // The thread is created suspended and let go by Resume below, after UpdateControls has run.
  const bool started = thread_->Start(
      [this]() -> uint32_t {
        int overLight = 0, error = 0;
        plat::Guarded([&] { RunWorker(&overLight, &error); });
        // The window learns of the worker's end from this message, which carries the two flags as
        // its parameters.
        plat::PostMessage(GetSafeHwnd(), WM_WORKER_DONE, static_cast<plat::WPARAM>(overLight),
                          static_cast<plat::LPARAM>(error));
        return 0;
      },
      true);
  if (!started) {
    // Dropping the thread makes IsThreadRunning false, so the controls offer Start again.
    thread_.reset();
    plat::AppendLogLine(plat::kProgramLog, "regulation: the worker thread could not be started");
  }
  UpdateControls();
  if (thread_) thread_->Resume();
}

// Moves the iris by one step of the regulator and returns true if another pass is needed. A fresh
// run at position 1 that is too dark moves to 11 and returns true; inside the band it returns
// false without a move. False with *error set means that the light could not be regulated.
bool CPreviewRegulationDlg::RegulateStep(int direction, int* error) {
  if (!m_pZantor) return false;
  m_nLastDirection = direction;
  const CIrisRegulator::Step s = m_Regulator.Next(direction, m_pZantor->GetIrisPosition());
  if (s.outcome == CIrisRegulator::Outcome::kFailed) {
    *error = 1;
    return false;
  }
  // Done without a final move means that the iris already stands where it should. With one, it
  // still goes back to the remembered position and the run then ends.
  if (s.outcome == CIrisRegulator::Outcome::kDone && !s.finalMove) return false;
  if (m_pZantor->MoveIris(s.position) != 0) {
    *error = 1;
    return false;
  }
  m_Sleep(100);
  return s.outcome == CIrisRegulator::Outcome::kMove;
}

void CPreviewRegulationDlg::PublishData() {
  std::lock_guard<std::mutex> lock(m_DisplayLock);
  // A copy, so the worker can fill m_Read again while the window draws the last pass.
  m_Display = m_Read;
  m_bDataAvailable = true;
}

// Posted rather than sent: a sent message would hold the worker until the UI thread answers, and
// that thread may be blocked waiting for the worker.
void CPreviewRegulationDlg::PostNotify() { plat::PostMessage(GetSafeHwnd(), WM_WORKER_NOTIFY, 0, 0); }

plat::LRESULT CPreviewRegulationDlg::OnWorkerNotify(plat::WPARAM, plat::LPARAM) {
  {
    std::lock_guard<std::mutex> lock(m_DisplayLock);
    m_Log.resize(m_Display.size());
    // The plot is logarithmic: 1000 counts give 3. Zero has no logarithm and is drawn at 0, the
    // same height as one count.
    for (size_t i = 0; i < m_Display.size(); ++i) m_Log[i] = m_Display[i] > 0.0 ? std::log10(m_Display[i]) : 0.0;
  }
  // The curve is left alone when the board delivered a different number of points from the time
  // axis.
  if (m_nSeries >= 0 && m_GraphX.size() == m_Log.size()) {
    m_GraphY = m_Log;
    m_pGraph->m_Graph.UpdateData(m_nSeries, &m_GraphX, &m_GraphY, -1, -1);
    m_pGraph->m_Graph.RecalcRange(m_nSeries);
    // Values between 0 and 1 have negative logarithms; the axis still starts at 0.
    if (m_pGraph->m_Graph.m_dDataYMin < 0.0) m_pGraph->m_Graph.m_dDataYMin = 0.0;
    m_pGraph->Invalidate();
    m_pGraph->update();
  }
  // Left alone in manual mode, where the user may be typing in this edit.
  if (m_bAuto && m_pZantor) SetText(*this, m_Ids.iris, plat::Format("%d", m_pZantor->GetIrisPosition()));
  ShowCounts();
  return 0;
}

// Decides what follows a finished run, in a fixed order: a failed detector, over-light, another
// error, then usable data. Most branches call StopPreview before any box opens, so the thread is
// gone and the controls are usable again.
plat::LRESULT CPreviewRegulationDlg::OnWorkerDone(plat::WPARAM overLight, plat::LPARAM error) {
  if (m_bWaiting) {
    // Arrived while StopPreview is still waiting; it is kept and handled there once the thread has
    // been dropped.
    m_bDonePending = true;
    m_PendingDone = {overLight, error};
    return 0;
  }
  // A run stopped by a way out has had its light switched off there.
  if (m_bClosing || !isVisible()) return 0;
  if (m_pZantor && m_pZantor->DetectorFailed()) {
    if (m_pServices) m_pServices->RaiseInstrumentIrq0();
    StopPreview();
    return 0;
  }
  SwitchLightOff();
  if (m_pServices && m_pServices->ExcitationOffAtEnd()) return 0;
  if (overLight) {
    StopPreview();
    if (!m_pServices) return 0;
    // A known detector gets its own recovery text and has to be initialised again; if that fails,
    // the derived dialog decides what to do in OnRecoveryFailed.
    const auto detector = m_pServices->GetDetector();
    const bool known = detector != IPreMeasureServices::Detector::kOther;
    const bool ok = m_pServices->RunOverLightRecovery(known ? 30014 : 30024, known);
    if (ok && known) {
      if (!m_pServices->ReinitializeDetector()) {
        plat::MessageBox(res::LoadString(detector == IPreMeasureServices::Detector::kDorvik ? 30015 : 30021), "",
                         plat::MB_OK | plat::MB_ICONERROR);
        m_pServices->SetDetectorFailed();
        OnRecoveryFailed();
        return 0;
      }
    }
    if (!m_pServices->MeasureCountingRate())
      plat::MessageBox(res::LoadString(13027), "", plat::MB_OK | plat::MB_ICONWARNING);
    return 0;
  }
  if (error) {
    StopPreview();
    plat::MessageBox(res::LoadString(13029), "", plat::MB_OK | plat::MB_ICONWARNING);
    return 0;
  }
  if (m_bDataAvailable) {
    StopPreview();
    // After a stop by the user the dialog stays open with the data shown, and Get Data can still
    // take it.
    if (m_bUserStopped) return 0;
    // A result the derived dialog does not accept is taken just when the user says yes; otherwise
    // the dialog stays open.
    if (Acceptable()) {
      Leave(plat::IDOK);
      return 0;
    }
    if (plat::MessageBox(res::LoadString(14005), "", plat::MB_YESNO | plat::MB_ICONQUESTION) == plat::IDYES)
      Leave(plat::IDOK);
    return 0;
  }
  // Stopped before the first pass was complete: no data and no error, so there is nothing to
  // report.
  StopPreview();
  return 0;
}

void CPreviewRegulationDlg::Leave(int code) {
  OnLeaving(code);
  // Set before StopPreview, so that the worker's end handled in there returns at once instead of
  // opening boxes or leaving a second time.
  m_bClosing = true;
  StopPreview();
  EndRun();
  EndDialog(code);
}

void CPreviewRegulationDlg::EndRun() {
  // Leave calls this, and so does the hide event that follows; the flag lets the second call pass
  // without touching the light or the board again.
  if (m_bRunEnded) return;
  m_bRunEnded = true;
  m_bClosing = true;
  if (thread_) StopPreview();
  SwitchLightOff();
  m_nCursorChannel = NearestChannel(m_dCursorTime * m_dUnitFactor);
  // Comes after the worker has ended, since a running worker still uses the settings being put
  // back.
  RestoreBoard();
}

void CPreviewRegulationDlg::hideEvent(QHideEvent* e) {
  // However the run ends, the worker is stopped and the light is off.
  plat::Guarded([&] { EndRun(); });
  Dialog::hideEvent(e);
}

void CPreviewRegulationDlg::OnGetData() { Leave(plat::IDOK); }
void CPreviewRegulationDlg::OnCancel() { Leave(plat::IDCANCEL); }
void CPreviewRegulationDlg::OnBack() { Leave(kResultBack); }

void CPreviewRegulationDlg::OnAuto() {
  if (IsThreadRunning()) return;
  m_bAuto = 1;
  if (m_pZantor) m_pZantor->SetIrisAuto(true);
  // The derived dialog may change the integration here, so the target is calculated after it.
  OnAutoChosen();
  UpdateTarget();
  UpdateControls();
}

void CPreviewRegulationDlg::OnManual() {
  if (IsThreadRunning()) return;
  m_bAuto = 0;
  if (m_pZantor) m_pZantor->SetIrisAuto(false);
  OnManualChosen();
  UpdateTarget();
  UpdateControls();
}

void CPreviewRegulationDlg::OnKillFocusIntegration() {
  if (IsThreadRunning() || m_bAuto) return;
  // Empty text, a word or 0 all become 1.
  SetIntegrationFromEdit(std::max(1, plat::ui::TextInt(*this, m_Ids.integration)));
  UpdateTarget();
  UpdateControls();
}

// Allowed during a manual run too, unlike the integration, so the effect of the iris can be
// watched live.
void CPreviewRegulationDlg::OnKillFocusIris() {
  if (!m_pZantor || m_bAuto) return;
  const int want =
      std::clamp(plat::ui::TextInt(*this, m_Ids.iris), CIrisRegulator::kMinPosition, CIrisRegulator::kMaxPosition);
  if (want != m_pZantor->GetIrisPosition()) {
    const int r = m_pZantor->MoveIris(want);
    plat::ui::ShowErrorOnFailure(r, m_pZantor->GetErrorText(r));
  }
  // Shows the position the instrument reports, which replaces an out-of-range entry or one whose
  // move failed.
  SetText(*this, m_Ids.iris, plat::Format("%d", m_pZantor->GetIrisPosition()));
}

void CPreviewRegulationDlg::OnIrisSpin(int delta) {
  if (!m_pZantor || m_bAuto) return;
  const int cur = m_pZantor->GetIrisPosition();
  // Moves by one position whatever the size of delta.
  const int want = std::clamp(cur + (delta > 0 ? 1 : -1), CIrisRegulator::kMinPosition, CIrisRegulator::kMaxPosition);
  if (want != cur) {
    const int r = m_pZantor->MoveIris(want);
    plat::ui::ShowErrorOnFailure(r, m_pZantor->GetErrorText(r));
  }
  SetText(*this, m_Ids.iris, plat::Format("%d", m_pZantor->GetIrisPosition()));
}

void CPreviewRegulationDlg::OnKillFocusCursor() {
  if (m_bAuto) return;
  MoveCursorTo(plat::ui::TextDouble(*this, m_Ids.cursorEdit));
}

void CPreviewRegulationDlg::OnCursorSpin(int delta) {
  if (m_bAuto || m_Time.empty()) return;
  // Steps by whole channels, so a cursor placed between two of them lands exactly on a channel.
  const int c = std::clamp(m_nCursorChannel + (delta > 0 ? 1 : -1), 0, static_cast<int>(m_Time.size()) - 1);
  MoveCursorTo(m_Time[c]);
}

plat::LRESULT CPreviewRegulationDlg::OnGraphMouse(plat::WPARAM, plat::LPARAM) {
  // Mouse moves count just while the cursor is being dragged, and not in auto mode.
  if (m_bAuto || !m_pGraph->m_bDragging || m_pGraph->m_CursorIds.empty()) return 0;
  MoveCursorTo(m_pGraph->GetCursorValue(0));
  return 0;
}

void CPreviewRegulationDlg::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    // Enter commits the edit it is typed in and selects its text.
    auto* edit = qobject_cast<QLineEdit*>(focusWidget());
    const int id = ControlId(edit);
    if (edit && (id == m_Ids.integration || id == m_Ids.iris || id == m_Ids.cursorEdit)) {
      // Sends the same notification as leaving the edit, so both ways run one handler. Returning
      // afterwards keeps the key from the base dialog.
      SendCommand(id, plat::ui::EN_KILLFOCUS);
      edit->selectAll();
      e->accept();
      return;
    }
  }
  Dialog::keyPressEvent(e);
}
