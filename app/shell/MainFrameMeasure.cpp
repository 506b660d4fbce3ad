// The worker's questions and the start, progress and end messages of a
// measurement, routed to the views through their documents.
#include "app/boardfacts/BoardDescription.h"
#include "app/shell/MainFrameMeasure.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <utility>

#include "app/measurement/MeasManager.h"
#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "app/program/CommandRules.h"
#include "app/program/EasyMeasurement.h"
#include "app/shell/Documents.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MainFrame.h"
#include "app/shell/SaveDialogs.h"
#include "app/program/ShellText.h"
#include "app/views/lifetime/LifetimeAddMeasureDlg.h"
#include "platform/core/msgbox.h"
#include "platform/ui/docview.h"
#include "platform/ui/message_map.h"

namespace shell {

using program::EasyStopLists;
using program::FrameMeasDevices;
using program::StopValueSlot;
namespace cmd = program::cmd;
namespace text = program::text;

namespace {
bool Is(ViewKind kind, int type) { return messages::ViewOfMeasType(type) == kind; }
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
            if (mgr != nullptr && mgr->StopRequested()) return PRE_MEAS_ADJUST_CANCEL;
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
    mgr->Pause();
    m_Frame.RefreshShutterButtons();
    return;
  }
  pause->setText(QString::fromStdString(res::LoadString(text::kPause)));
  if (mgr->Unpause() != 1) {
    mgr->Cancel();
    plat::MessageBox(res::LoadString(text::kProcessingFailed), "", plat::MB_OK | plat::MB_ICONWARNING);
  }
  m_Frame.RefreshShutterButtons();
}

void MeasFrame::OnCancelMeasurement() {
  CMeasManager* mgr = m_Dev.Manager();
  if (mgr == nullptr) return;
  // Input waits until the end processing has run (not in the guided
  // anisotropy sequence, whose own questions come while it stops).
  if (!(m_App.m_bSupportMode != 0 && m_App.m_nMeasKind == 1)) ShowWaitWindow();
  mgr->Cancel();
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
  // The other views hold their buttons as a running measurement has them,
  // whatever started it (a command, Easy Measurement, a series, added counts).
  for (ViewKind other : {ViewKind::kSpectrum, ViewKind::kLifetime, ViewKind::kIrf, ViewKind::kAnisotropy})
    if (other != kind) TellViews(other, WM_UPDATE_BUTTONS, 0, 1);
  // Types that add to an earlier profile open nothing new.
  if (messages::AddsToEarlierProfile(static_cast<int32_t>(type))) return 0;
  TellViews(kind, WM_MEAS_STARTED, 0, 0);
  return 0;
}

plat::LRESULT MeasFrame::OnMeasProgress(plat::LPARAM type) {
  if (m_Progress && type != MEAS_TYPE_SPECTRUM && type != MEAS_TYPE_SM_SPECTRUM && m_Progress->Update())
    m_Frame.ShowRateWarning();
  if (messages::AddsToEarlierProfile(static_cast<int32_t>(type))) return 0;
  // The worker writes raw counts only: the data layer makes the display
  // series, then the document's views hear of the progress and redraw.
  const ViewKind kind = messages::ViewOfMeasType(static_cast<int32_t>(type));
  const shell::ViewRegistration* row = shell::ViewRow(kind);
  if (row == nullptr) return 0;
  if (auto* doc = dynamic_cast<CMeasDocument*>(m_App.Doc(kind))) doc->TellAtNextNotice(WM_MEAS_PROGRESS);
  m_App.m_DataManager.Announce(row->group, CDataManager::kChangeData);
  return 0;
}

plat::LRESULT MeasFrame::OnMeasFinished(plat::WPARAM dataSet, plat::LPARAM type) {
  m_RunEnd.Finished(dataSet, static_cast<int>(type));
  return 0;
}

plat::LRESULT MeasFrame::OnMeasFailed(plat::WPARAM stageError, plat::LPARAM type) {
  m_RunEnd.Failed(stageError, static_cast<int>(type));
  return 0;
}

CDataManager& MeasFrame::Data() { return m_App.m_DataManager; }

bool MeasFrame::SupportMode() const { return m_App.m_bSupportMode != 0; }

void MeasFrame::SetSupportMode(bool on) { m_App.m_bSupportMode = on ? 1 : 0; }

int MeasFrame::MeasKind() const { return m_App.m_nMeasKind; }

void MeasFrame::ShowMeasuringState(bool on, int type) { m_Frame.ShowMeasuringState(on ? 1 : 0, type, 0); }

void MeasFrame::DisableButtons() { m_Frame.DisableButtons(); }

void MeasFrame::RefreshShutterButtons() { m_Frame.RefreshShutterButtons(); }

void MeasFrame::ResetPauseButton() {
  if (QAbstractButton* pause = m_Frame.Button(cmd::kPause)) {
    pause->setChecked(false);
    pause->setText(QString::fromStdString(res::LoadString(text::kPause)));
  }
}

void MeasFrame::UpdateCommandUI() { m_Frame.UpdateCommandUI(); }

void MeasFrame::FinishProgress() {
  if (m_Progress) m_Progress->Finish();
}

void MeasFrame::TellFinished(ViewKind kind, int w, int l) {
  TellViews(kind, WM_MEAS_FINISHED, static_cast<plat::WPARAM>(w), l);
}

void MeasFrame::RefreshTimeSpectra() { plat::SendMessage(m_Frame.GetSafeHwnd(), WM_SPECT_VIEW_REFRESH, 1, 0); }

void MeasFrame::PostCommand(int id) {
  // Queued: the condition dialog opens once the end processing has
  // released its hold on starts.
  QMetaObject::invokeMethod(
      &m_Frame, [frame = &m_Frame, id] { frame->RunCommand(id); }, Qt::QueuedConnection);
}

int MeasFrame::RunAddMeasureDialog(int type, meas::StopCondition& stop) {
  CMeasManager& mgr = *m_Dev.Manager();
  CDataManager& dm = m_App.m_DataManager;
  const meas::IBoard* board = mgr.Board();
  meas::StopCondition& w = stop;
  const int base = board != nullptr ? board->GetStopValueIndexBase() : 0;
  const bool irf = Is(ViewKind::kIrf, type);
  const bool ani = Is(ViewKind::kAnisotropy, type);
  const size_t useBoard = static_cast<size_t>(dm.GetSettings().UseBoardKind());
  // Without a board nothing is refused and there are no measure modes.
  const boards::BoardDescription& desc = boards::DescriptionOf(board != nullptr ? board->GetBoardKind() : -1);
  // A time (or the TDC multi-stop cycle count) is offered as the condition
  // stored it, not as the board's running value.
  if (w.Condition == 1 || (w.Condition == 2 && desc.MultiStopIn(board->GetMeasureMode()))) {
    const size_t slot = StopValueSlot(base, w.Condition);
    w.Value = ani   ? dm.GetAniMeasCond().StopConditionVal[slot]
              : irf ? dm.GetIRFMeasCond(useBoard).StopConditionValue[slot]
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

}  // namespace shell
