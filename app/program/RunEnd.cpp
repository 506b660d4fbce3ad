#include "app/program/RunEnd.h"

#include <algorithm>
#include <utility>

#include "app/data/DataManager.h"
#include "app/instrument/XYStageControl.h"
#include "app/measurement/MeasManager.h"
#include "app/program/CommandRules.h"
#include "app/program/EasyMeasurement.h"
#include "app/program/EmissionMargin.h"
#include "app/program/ShellText.h"
#include "app/resources/StringTable.h"
#include "platform/core/msgbox.h"

namespace program {

namespace {
using messages::ViewKind;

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

bool Is(ViewKind kind, int type) { return messages::ViewOfMeasType(type) == kind; }

void Warn(const std::string& text) { plat::MessageBox(text, "", plat::MB_OK | plat::MB_ICONWARNING); }
}  // namespace

void RunEnd::EndEasyMeasurement() {
  if (m_Easy != nullptr) {
    m_Easy->CloseWizardDialogs();
    if (m_Win.SupportMode()) m_Easy->End();
    return;
  }
  if (m_Win.SupportMode()) m_Dev.WriteLog("サポートモード終了");
  m_Win.SetSupportMode(false);
}

void RunEnd::Finished(plat::WPARAM dataSet, int type) {
  CMeasManager* mgr = m_Dev.Manager();
  if (mgr == nullptr) return;
  // No start but this processing's own until it is done: its dialogs run
  // event loops that may deliver a queued command.
  StartHold hold(*mgr);
  const FinishedRun f = EndOfRun(*mgr, type, dataSet);
  // Without the instrument nothing goes on, the guided sequence neither.
  if (f.failed || (f.instrumentFailed && f.em)) EndEasyMeasurement();
  const bool continues = ContinueRun(*mgr, f);
  if (!continues) {
    if (mgr->LightOffAtEnd())
      EndEasyMeasurement();
    else
      mgr->EndMeasurement();
  }
  AfterRun(*mgr, f, continues);
}

RunEnd::FinishedRun RunEnd::EndOfRun(CMeasManager& mgr, int type, plat::WPARAM dataSet) {
  // The worker sends nothing after its end post: join it before anything
  // here can start the next one.
  mgr.WaitMeasureEnd();
  FinishedRun f;
  f.type = type;
  f.dataSet = dataSet;
  const bool em = m_Win.SupportMode();
  f.em = em;
  if (em && m_Easy != nullptr) m_Easy->SetWizardStep(6);
  m_Win.FinishProgress();
  m_Dev.WriteLog("計測終了時の処理開始");
  m_Win.DestroyWaitWindow();
  // Nothing to pause or cancel until a next measurement starts.
  m_Win.ShowMeasuringState(false, em ? MEAS_TYPE_SM_LIFETIME : type);
  m_Win.DisableButtons();
  mgr.ClearMeasuring();

  if (!mgr.LightOffAtEnd()) {
    int r = 0;
    if (m_Dev.IsShutterAuto()) r = m_Dev.SetShutter(0);
    if (r == 0) r = m_Dev.SetExcitation(0);
    if (r != 0) {
      Warn(m_Dev.ErrorText(r));
      f.instrumentFailed = true;
    }
  }

  const CLifetimeMeasCond cond = m_Win.Data().GetLifetimeMeasCond();
  f.count = cond.GetEmissionCount();
  f.multi = cond.MultiEMWL == 1 || cond.MultiEMWL == 2;
  if (em && m_Easy != nullptr) {
    const CSMCondition easy = m_Easy->Current();
    f.count = static_cast<int>(EmissionWavelengthsOf(easy).size());
    f.multi = easy.MultiEMWL == 1 || easy.MultiEMWL == 2;
  }
  f.seriesIndex = mgr.SeriesIndex();
  f.measured = m_Win.Data().GetLifetimeProfileCount() - 1;
  f.stopped = mgr.StopRequested();
  f.failed = mgr.OverRate() || mgr.LoopError() != 0 || mgr.LightOffAtEnd();
  // A stage series goes on at its next teaching point (a run the worker
  // moved the stage for).
  f.stageNext = mgr.HasNextStagePoint() &&
                (em ? type == MEAS_TYPE_SM_LIFETIME
                    : (Is(ViewKind::kLifetime, type) || type == MEAS_TYPE_SPECTRUM) && m_Win.MeasKind() == 0);
  return f;
}

bool RunEnd::ContinueRun(CMeasManager& mgr, const FinishedRun& f) {
  if (f.instrumentFailed) return false;
  if (f.em) return m_Easy != nullptr && ContinueEasy(mgr, f);
  if (f.failed) return false;
  // A single decay may get counts added: unless a pre-measurement dialog
  // asked for its condition again, or a stage series goes on.
  const int type = f.type;
  const bool singleDecay = (Is(ViewKind::kLifetime, type) && !f.multi && (!mgr.UsesStage() || mgr.StagePoint() == 0)) ||
                           Is(ViewKind::kIrf, type) || Is(ViewKind::kAnisotropy, type);
  if (singleDecay && !f.stageNext && m_nRestart == 0) return AddCounts(mgr, type, f.dataSet);
  if (f.stopped) return false;
  return ContinueSeries(mgr, f);
}

bool RunEnd::ContinueEasy(CMeasManager& mgr, const FinishedRun& f) {
  const int type = f.type;
  if (type == MEAS_TYPE_SM_ANISOTROPY && m_Easy->AnisotropyPhase() == 0 && !f.failed) return m_Easy->GFactorPhase();
  if (f.failed) return false;
  const bool seriesType =
      type == MEAS_TYPE_LIFETIME || type == MEAS_TYPE_SM_LIFETIME_ADD || type == MEAS_TYPE_SM_LIFETIME;
  if ((f.stageNext || (f.multi && mgr.SeriesIndex() < f.count && seriesType)) && !f.stopped) {
    if (f.stageNext) mgr.NextStagePoint();
    // Every point to the stop the series started with.
    const meas::StopCondition* override = mgr.StopOverride();
    return mgr.ContinueWith([&] { return mgr.BeginMeasurement(type, nullptr, override); }) == 1;
  }
  if (type == MEAS_TYPE_SM_SPECTRUM) {
    m_Easy->AfterSpectrum();
    return false;
  }
  return m_Easy->StepEnd(type, f.dataSet);
}

bool RunEnd::ContinueSeries(CMeasManager& mgr, const FinishedRun& f) {
  const int type = f.type;
  if (f.stageNext) {
    // The next teaching point; from the second on to the peak the first
    // point's decay reached (without one, to the condition's own stop).
    const int point = mgr.NextStagePoint();
    meas::StopCondition stop{};
    if (const meas::IBoard* board = mgr.Board()) board->GetStopCondition(&stop);
    if (point == 1) stop = mgr.LastPeakStop();
    const bool toPeak = mgr.LastPeak() > 0.0f;
    const int next = Is(ViewKind::kLifetime, type) ? MEAS_TYPE_LIFETIME : MEAS_TYPE_SPECTRUM;
    return mgr.ContinueWith([&] { return mgr.BeginMeasurement(next, nullptr, toPeak ? &stop : nullptr); }) == 1;
  }
  if (f.multi && Is(ViewKind::kLifetime, type) && mgr.SeriesIndex() < f.count && m_Win.MeasKind() == 0) {
    // A multi-wavelength lifetime series goes on with its next wavelength.
    return mgr.ContinueWith([&mgr] { return mgr.BeginMeasurement(MEAS_TYPE_LIFETIME, nullptr, nullptr); }) == 1;
  }
  if (type == MEAS_TYPE_SPECTRUM && mgr.PreScan()) {
    if (plat::MessageBox(res::LoadString(text::kSampleAfterPreScan), "", plat::MB_YESNO | plat::MB_ICONQUESTION) ==
        plat::IDYES) {
      mgr.SetScanFlags(0, 1);
      return mgr.ContinueWith([&mgr] { return mgr.BeginMeasurement(MEAS_TYPE_SPECTRUM, nullptr, nullptr); }) == 1;
    }
  }
  return false;
}

bool RunEnd::AddCounts(CMeasManager& mgr, int type, plat::WPARAM dataSet) {
  CDataManager& dm = m_Win.Data();
  const meas::IBoard* board = mgr.Board();
  meas::StopCondition w{};
  if (board != nullptr) board->GetStopCondition(&w);
  if (m_Win.AskAddCounts(type, w) != 1) return false;

  const int base = board != nullptr ? board->GetStopValueIndexBase() : 0;
  const bool irf = Is(ViewKind::kIrf, type);
  const bool ani = Is(ViewKind::kAnisotropy, type);
  const size_t useBoard = static_cast<size_t>(dm.GetSettings().UseBoardKind());
  const int index = std::max(0, w.Condition);
  const float value = w.Value;
  auto apply = [base, value](CLifetimeMeasCond& c, int i) {
    c.StopConditionIndex = i;
    c.StopConditionValue[StopValueSlot(base, i)] = value;
  };
  CLifetimeMeasCond life = dm.GetLifetimeMeasCond();
  CLifetimeMeasCond irfCond = dm.GetIRFMeasCond(useBoard);
  if (!irf) {
    apply(life, index);
    apply(irfCond, index == 5 ? 0 : index);
  } else {
    apply(irfCond, index);
    if (index != 5) apply(life, index);
  }
  dm.SetLifetimeMeasCond(life);
  *dm.EditIRFMeasCond(useBoard) = irfCond;
  const int addType = irf ? MEAS_TYPE_SM_IRF_ADD : ani ? MEAS_TYPE_SM_ANISOTROPY_ADD : MEAS_TYPE_SM_LIFETIME_ADD;
  const meas::StopCondition stop{index, value};
  void* target = reinterpret_cast<void*>(dataSet);
  return mgr.ContinueWith([&] { return mgr.BeginMeasurement(addType, target, &stop); }) == 1;
}

void RunEnd::AfterRun(CMeasManager& mgr, const FinishedRun& f, bool continues) {
  const int type = f.type;
  const bool em = f.em;
  const bool lifetimeType = Is(ViewKind::kLifetime, type);
  if (continues) {
    // The measurement goes on: Pause and Cancel stay in their place while
    // the next one prepares, as they were before the end processing.
    m_Win.ShowMeasuringState(true, em ? MEAS_TYPE_SM_LIFETIME : type);
    // The profile just measured, as the run ended: the next one may already
    // be listed and counted.
    if (lifetimeType && f.multi) m_Win.AutoSave(f.seriesIndex - 1, f.measured, 0);
  } else {
    const int e = (em && !m_Win.SupportMode()) ? 1 : 0;
    mgr.ResetRun();
    m_Win.TellFinished(ViewKind::kSpectrum, e, em ? 1 : 0);
    m_Win.TellFinished(ViewKind::kLifetime, e, 1);
    m_Win.TellFinished(ViewKind::kIrf, e, em ? 1 : 0);
    m_Win.TellFinished(ViewKind::kAnisotropy, e, 1);
    // Also after a series the protection or a failure stopped: what it
    // measured is saved with the index files, a data set that opens. Its
    // place in the series, not in the list, picks the folder: a series that
    // stopped at its first decay has a folder of its own, and one that
    // listed no decay saves nothing.
    if (lifetimeType && f.multi && f.seriesIndex > 0) m_Win.AutoSave(f.seriesIndex - 1, f.measured, 1);
    m_Win.RefreshTimeSpectra();
  }
  if (mgr.OverRate() && !mgr.LightOffAtEnd()) m_Win.HandleOverLight();
  if (mgr.LoopError() != 0) Warn(res::LoadString(text::kProcessingFailed));
  mgr.ClearRequests();
  if (!continues) mgr.ResetSeries();
  m_Win.ResetPauseButton();
  // A measurement that goes on shows its own state when it starts.
  if (continues)
    m_Win.RefreshShutterButtons();
  else
    m_Win.EndMeasuringState(em ? MEAS_TYPE_SM_LIFETIME : type);
  if (!continues) m_Win.EnableCombosAfterMeasurement();
  m_Win.UpdateCommandUI();
  m_Dev.WriteLog("計測終了時の処理終了");
  // The module's debug records: at the end, and after each decay of a
  // wavelength or stage series that goes on.
  const bool seriesStep = em ? f.multi : lifetimeType && (f.multi || f.stageNext);
  if (!continues || seriesStep) m_Dev.SaveBoardDebugData();
  if (!continues) RunRestartRequest();
}

void RunEnd::RunRestartRequest() {
  const int kind = std::exchange(m_nRestart, 0);
  if (kind == 0) return;
  // Posted: the condition dialog opens once this end processing has
  // released its hold on starts.
  m_Win.PostCommand(kind == 2 ? cmd::kIrfMeasurement : cmd::kLifetimeMeasurement);
}

void RunEnd::Failed(plat::WPARAM stageError, int type) {
  CMeasManager* mgr = m_Dev.Manager();
  if (mgr == nullptr) return;
  mgr->ResetSeries();
  StartHold hold(*mgr);
  mgr->WaitMeasureEnd();
  m_Win.DestroyWaitWindow();
  m_Win.FinishProgress();
  if (m_nRestart != 0) {
    m_Win.EndMeasuringState(type);
    RunRestartRequest();
    return;
  }
  const bool em = m_Win.SupportMode();
  mgr->EndMeasurement();
  EndEasyMeasurement();
  m_Win.EndMeasuringState(type);
  m_Win.TellFinished(ViewKind::kSpectrum, 0, em ? 1 : 0);
  m_Win.TellFinished(ViewKind::kIrf, 0, em ? 1 : 0);
  m_Win.TellFinished(ViewKind::kLifetime, 0, 1);
  m_Win.TellFinished(ViewKind::kAnisotropy, 0, 1);
  m_Win.EnableCombosAfterMeasurement();
  if (mgr->OverRate()) m_Win.HandleOverLight();
  if (stageError != 0) {
    std::string text;
    GetXYStageErrorText(static_cast<int>(stageError), text);
    Warn(text);
  }
  m_Win.UpdateCommandUI();
}

}  // namespace program
