#include "app/measurement/MeasManager.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "app/resources/StringTable.h"
#include "platform/core/guard.h"
#include "platform/core/log.h"
#include "platform/core/msgbox.h"
#include "platform/core/sync.h"

namespace meas {

bool SleepUnless(IClock& clock, uint32_t ms, const std::atomic<int32_t>& flag) {
  constexpr uint32_t kStep = 10;
  const uint32_t start = clock.Now();
  for (;;) {
    if (flag.load()) return false;
    const uint32_t passed = clock.Now() - start;
    if (passed >= ms) return true;
    clock.Sleep(std::min(kStep, ms - passed));
  }
}

}  // namespace meas

namespace {
const char* LoopLogText(int group, bool start) {
  switch (group) {
    case MEAS_TYPE_SPECTRUM:
      return start ? "スペクトル測定開始" : "スペクトル測定終了";
    case MEAS_TYPE_LIFETIME:
      return start ? "蛍光寿命測定開始" : "蛍光寿命測定終了";
    case MEAS_TYPE_IRF:
      return start ? "IRF測定開始" : "IRF測定終了";
    default:
      return start ? "異方性測定開始" : "異方性測定終了";
  }
}
}  // namespace

CMeasManager::CMeasManager() = default;

CMeasManager::~CMeasManager() {
  m_bStop = 1;
  m_bMonitorStop = 1;
  m_MeasureWorker.Join();
  m_RateWorker.Join();
}

int CMeasManager::Initialize(CDataManager* dataManager, meas::IInstrument* instrument, meas::IBoard* board,
                             meas::ISpectrograph* spectrograph, meas::IStage* stage, plat::HWND mainWnd) {
  m_pDataManager = dataManager;
  m_pZantor = instrument;
  m_pBoard = board;
  m_pSpectrograph = spectrograph;
  m_pXYStage = stage;
  m_pMainWnd = mainWnd;
  m_nDarkRate = 0;
  ResizeRings();
  return 1;
}

void CMeasManager::ResizeRings() {
  // The ring length comes from the settings: at least one entry, at most the
  // longest ring the settings allow.
  int32_t n = m_pDataManager ? m_pDataManager->SettingsCopy().TCC900ProtectAverageCount : 5;
  n = std::clamp<int32_t>(n, 1, CDataManagerSettings::kMaxRingLength);
  std::lock_guard<std::mutex> lock(m_RingMutex);
  m_StartRates.assign(static_cast<size_t>(n), 0);
  m_StopRates.assign(static_cast<size_t>(n), 0);
}

std::vector<uint32_t> CMeasManager::GetStartRates() const {
  std::lock_guard<std::mutex> lock(m_RingMutex);
  return m_StartRates;
}

std::vector<uint32_t> CMeasManager::GetStopRates() const {
  std::lock_guard<std::mutex> lock(m_RingMutex);
  return m_StopRates;
}

meas::DecayProgress CMeasManager::GetDecayProgress() const {
  std::lock_guard<std::mutex> lock(m_ProgressMutex);
  return m_DecayProgress;
}

meas::SpectrumProgress CMeasManager::GetSpectrumProgress() const {
  std::lock_guard<std::mutex> lock(m_ProgressMutex);
  return m_SpectrumProgress;
}

meas::ParvelProgress CMeasManager::GetParvelProgress() const {
  std::lock_guard<std::mutex> lock(m_ProgressMutex);
  return m_ParvelProgress;
}

meas::TdcProgress CMeasManager::GetTdcProgress() const {
  std::lock_guard<std::mutex> lock(m_ProgressMutex);
  return m_TdcProgress;
}

void CMeasManager::SetDecayProgress(const meas::DecayProgress& p) {
  std::lock_guard<std::mutex> lock(m_ProgressMutex);
  m_DecayProgress = p;
}

int CMeasManager::StartMeasurement(int type, int useStage, const std::string& teachingFile, int* stageError) {
  m_bUseStage = useStage;
  m_nStagePoint = 0;
  m_pHost->SetRestartRequest(0);
  m_bPause = 0;
  m_bExcitationOffAtEnd = 0;
  m_nSeriesIndex = 0;
  if (!useStage) return BeginMeasurement(type, nullptr, nullptr);
  if (m_pXYStage && !teachingFile.empty() && teachingFile != m_pXYStage->GetTeachingFile()) {
    int code = 0;
    if (m_pXYStage->ReadTeachingFile(teachingFile, &code) != 1) {
      if (stageError) *stageError = code;
      return 0;
    }
  }
  // Easy Measurement measures every point to the peak of its last decay;
  // without one (a peak of 0 would end each decay at once) each point keeps
  // the condition's own stop.
  const meas::StopCondition stop = LastPeakStop();
  return BeginMeasurement(type, nullptr, m_pHost->IsSupportMode() && m_fLastPeak > 0.0f ? &stop : nullptr);
}

meas::StopCondition CMeasManager::LastPeakStop() const {
  meas::StopCondition stop;
  if (m_pBoard) m_pBoard->GetStopCondition(&stop);
  const int board = m_pDataManager->SettingsCopy().UseBoard;
  const int config = m_pDataManager->SettingsCopy().BoardConfig;
  const int mode = m_pBoard ? m_pBoard->GetMeasureMode() : TDC_MODE_M_SINGLE;
  // Only a measure mode the module does not have keeps the stop index; the
  // card and the Parvel board where they measure stop at the peak.
  const bool keepsIndex = boards::MeasuringBoardOf(board, config).hasMeasureModes &&
                          config != BOARD_CONFIG_CARD_OR_PARVEL && (mode < 0 || mode >= kMeasureModeCount);
  if (!keepsIndex) stop.Condition = 0;
  stop.Value = m_fLastPeak;
  return stop;
}

bool CMeasManager::HasNextStagePoint() const {
  return m_bUseStage != 0 && m_pXYStage != nullptr && m_pXYStage->IsOpen() &&
         m_nStagePoint.load() + 1 < m_pXYStage->GetTeachingPointCount();
}

int CMeasManager::BeginMeasurement(int type, void* dataSet, const meas::StopCondition* stopOverride) {
  // One measurement at a time: a start while the last worker has not been
  // waited for would lose it (and a start from inside the end processing's
  // wait would be joined by that wait).
  if (m_bWorkerHeld.load() || m_MeasureWorker.IsRunning()) return 0;
  // The frame's end processing runs dialogs whose event loops may deliver a
  // queued command: only its own continuation starts then.
  if (m_nEndHold.load() > 0 && !m_bContinuing) return 0;
  // Held from here: the cover warning of the check below runs an event
  // loop of its own, and a start from inside it is refused too.
  m_bWorkerHeld = 1;
  if (plat::SendMessage(m_pMainWnd, meas::WM_PRE_MEAS_CHECK, 0, 0) == 0) {
    m_bWorkerHeld = 0;
    return 0;
  }
  m_bSkip = 0;
  m_bStop = 0;
  m_bMonitorStop = 0;
  m_bPause = 0;
  m_nLoopError = 0;
  if (!m_pZantor->IsDummy()) {
    int open = 0;
    if (m_pZantor->GetCoverSwitch(&open) != 1) {
      m_pZantor->SetCoverOpenFlag(0);
      m_bWorkerHeld = 0;
      return 0;
    }
    m_pZantor->SetCoverOpenFlag(open);
    if (open == 1) m_bPause = 1;
  }
  m_bMeasuring = 1;
  m_nMeasType = type;
  m_nRequestedType = type;
  m_pDataSet = dataSet;
  if (stopOverride) {
    m_StopOverride = *stopOverride;
    m_pStopOverride = &m_StopOverride;
  } else {
    m_pStopOverride = nullptr;
  }
  const bool started = m_MeasureWorker.Start([this](plat::WorkerContext& ctx) {
    uint32_t code = 0;
    const bool ok = plat::Guarded(
        [&] {
          code = MeasureThread(ctx);
          return true;
        },
        false);
    if (!ok) {
      // Still one end message, with the light off.
      plat::AppendLogLine(plat::kProgramLog, "measurement worker: unexpected failure");
      plat::Guarded([&] { FinishWorker(ctx, false, 0, std::string(), -1); });
    }
    m_nExitCode = code;
    return ok;
  });
  if (!started) {
    m_bWorkerHeld = 0;
    m_bMeasuring = 0;
    return 0;
  }
  return 1;
}

// What the worker keeps over one run: the preparation it asked for and
// what that left.
struct CMeasManager::WorkerRun {
  int prepType = MEAS_TYPE_NONE;
  void* prepData = nullptr;
  std::string error;
  std::vector<int> overRate;
  int adjustResult = -1;
  void* reported = nullptr;  // the data set the end message names
};

uint32_t CMeasManager::MeasureThread(plat::WorkerContext& context) {
  if (StopSeen()) {
    FinishWorker(context, true, 0, std::string(), -1);
    return 0;
  }
  if (!PositionStage(context)) return 0;
  WorkerRun w;
  if (!PrepareRun(context, w)) return 0;
  if (!SwitchLightOn(context, w)) return 0;
  const uint32_t code = RunMeasurementLoop(w);
  FinishWorker(context, true, reinterpret_cast<plat::WPARAM>(w.reported), std::string(), w.adjustResult);
  return code;
}

// The stage to the run's teaching point or to the IRF point; false when the
// run ended there (a stop or a stage error).
bool CMeasManager::PositionStage(plat::WorkerContext& context) {
  if (!m_pXYStage || !m_pXYStage->IsOpen()) return true;
  const CDataManagerSettings settings = m_pDataManager->SettingsCopy();
  const int boardIndex = settings.UseBoardKind();
  const CLifetimeMeasCond lifetime = m_pDataManager->GetLifetimeMeasCond();
  const CLifetimeMeasCond irf = m_pDataManager->GetIRFMeasCond(boardIndex);
  const CSpectMeasCond spect = m_pDataManager->GetSpectMeasCond(boardIndex);
  const int type = m_nMeasType.load();
  const bool multiMode = settings.MeasMode == 1 || settings.MeasMode == 2;
  const bool toPoint = multiMode && ((type == MEAS_TYPE_LIFETIME && lifetime.Multi) ||
                                     (type == MEAS_TYPE_SM_LIFETIME && m_bSmMultiPoint.load()) ||
                                     (type == MEAS_TYPE_SPECTRUM && spect.Multi));
  const bool toIrfPoint =
      (type == MEAS_TYPE_IRF && irf.IRFMeasPoint) || (type == MEAS_TYPE_SM_IRF && m_bSmIrfPoint.load());
  int code = 0;
  if (toPoint) {
    code = m_pXYStage->MoveToTeachingPoint(m_nStagePoint.load());
  } else if (toIrfPoint) {
    code = m_pXYStage->MoveAbsX(settings.IRFStagePointX);
    if (code == 0) code = m_pXYStage->MoveAbsY(settings.IRFStagePointY);
  }
  if ((toPoint || toIrfPoint) && code == 0 && !m_pXYStage->IsDummy()) {
    for (;;) {
      if (StopSeen()) {
        code = m_pXYStage->Stop();
        FinishWorker(context, false, static_cast<plat::WPARAM>(code), std::string(), -1);
        return false;
      }
      bool moving = false;
      code = m_pXYStage->IsMoving(&moving);
      if (code != 0 || !moving) break;
      m_pClock->Sleep(10);
    }
  }
  if (code != 0) {
    FinishWorker(context, false, static_cast<plat::WPARAM>(code), std::string(), -1);
    return false;
  }
  return true;
}

// The preparation and what its dialogs decided; false when the run ended
// there.
bool CMeasManager::PrepareRun(plat::WorkerContext& context, WorkerRun& w) {
  char line[64];
  std::snprintf(line, sizeof line, "計測準備処理開始(MeasType = %d)", m_nRequestedType);
  m_pZantor->WriteLog(line);

  w.prepType = m_nRequestedType;
  w.prepData = m_pDataSet;
  if (m_pHost->IsSupportMode()) {
    if (w.prepType == MEAS_TYPE_SM_IRF_ADD && m_nLastSmKind == MEAS_TYPE_SM_LIFETIME) {
      w.prepType = MEAS_TYPE_SM_IRF;
      w.prepData = m_pLastData;
    } else if (w.prepType == MEAS_TYPE_SM_LIFETIME_ADD && m_nLastSmKind == MEAS_TYPE_SM_IRF) {
      w.prepType = MEAS_TYPE_SM_LIFETIME;
      w.prepData = m_pLastData;
    }
  }
  w.reported = m_pDataSet;
  if (PrepareMeasurement(w.prepType, w.prepData, m_pStopOverride, w.error, w.overRate, w.adjustResult) == 0) {
    m_pZantor->WriteLog("計測準備処理失敗");
    m_bMeasuring = 0;
    FinishWorker(context, false, 0, w.error, w.adjustResult);
    return false;
  }
  if (w.adjustResult == 3) {
    if (m_nRequestedType == MEAS_TYPE_SM_LIFETIME || m_nRequestedType == MEAS_TYPE_SM_IRF) {
      w.reported = m_pLastData;
      m_nMeasType = m_nSmDecayKind;
    }
  } else if (!w.overRate.empty()) {
    m_bMeasuring = 0;
    FinishWorker(context, false, 0, std::string(), w.adjustResult);
    return false;
  }
  // Easy Measurement's own measurement step: a pre-measurement dialog that
  // did not say "measure" starts nothing. Cancel fails; Back reports the
  // last decay again, so that its outcome dialog comes back.
  if (m_pHost->IsSupportMode() && w.adjustResult >= 0 && w.adjustResult != 1 && m_pHost->GetWizardStep() == 6) {
    const bool cancelled = w.adjustResult == 2;
    FinishWorker(context, !cancelled, cancelled ? 0 : reinterpret_cast<plat::WPARAM>(w.reported), std::string(),
                 w.adjustResult);
    return false;
  }
  return true;
}

// The sample cover: wait until it is closed, or until a stop; then the
// light. False when the run ended there.
bool CMeasManager::SwitchLightOn(plat::WorkerContext& context, WorkerRun& w) {
  while (m_pZantor->GetCoverOpenFlag() && !StopSeen()) m_pClock->Sleep(1);
  const bool on = !StopSeen();
  int result = m_pZantor->SetExcitation(on);
  if (result == 0 && m_pZantor->IsShutterAuto()) result = m_pZantor->SetShutter(on);
  if (result != 0) {
    FinishWorker(context, false, 0, m_pZantor->GetErrorText(result), w.adjustResult);
    return false;
  }
  m_pZantor->WriteLog("計測準備処理 完了");
  if (StopSeen()) {
    FinishWorker(context, w.adjustResult == 3, 0, std::string(), w.adjustResult);
    return false;
  }
  return true;
}

// The spectrum scan or the decay loop of the measurement type.
uint32_t CMeasManager::RunMeasurementLoop(WorkerRun& w) {
  uint32_t code = 0;
  const int group = messages::PlainMeasTypeOf(messages::ViewOfMeasType(m_nMeasType.load()));
  if (group == MEAS_TYPE_NONE) return code;
  m_pZantor->WriteLog(LoopLogText(group, true));
  if (group == MEAS_TYPE_SPECTRUM) {
    code = static_cast<uint32_t>(MeasureSpectrum());
    w.reported = nullptr;
  } else {
    void* data = nullptr;
    code = static_cast<uint32_t>(MeasureDecay(group, &data));
    w.reported = data;
  }
  m_pZantor->WriteLog(LoopLogText(group, false));
  return code;
}

void CMeasManager::FinishWorker(plat::WorkerContext& context, bool success, plat::WPARAM wParam,
                                const std::string& error, int adjustResult) {
  (void)adjustResult;
  if (m_bExcitationOffAtEnd.load() || !success) {
    // A failed run leaves no light on: the frame's end processing may not
    // follow (a restart request) and a series may not continue.
    m_pZantor->SetShutter(false);
    m_pZantor->SetExcitation(false);
  }
  while (m_pZantor->IsInterruptRunning()) m_pClock->Sleep(100);
  if (!error.empty() && error != res::LoadString(meas::text::kRateOverAdjustAgain))
    context.MessageBox(error, "", plat::MB_OK);
  // Exactly one end message on every path, also after a restart request, so
  // that the frame always waits for the worker and ends the measurement.
  if (success)
    plat::PostMessage(m_pMainWnd, meas::WM_MEAS_FINISHED, wParam, m_nMeasType.load());
  else
    plat::PostMessage(m_pMainWnd, meas::WM_MEAS_FAILED, wParam, m_nMeasType.load());
}

int CMeasManager::WaitMeasureEnd() {
  // The worker sends nothing after its end message, so it can be joined
  // first; while it still runs, what it sends is served.
  while (m_MeasureWorker.Wait(1) == plat::kWaitTimeout)
    if (m_Pump) m_Pump();
  m_MeasureWorker.Join();
  // Nothing is handled after the join: a queued command would find no
  // worker and could start one before the caller's end processing ran.
  m_bWorkerHeld = 0;
  // An interrupt's pause ends with its run (a cancel ends it unresumed):
  // the next interrupt saves the instrument's state afresh.
  m_bInstrumentSaved = 0;
  return 1;
}

void CMeasManager::StopWorkers() {
  if (m_MeasureWorker.IsRunning()) {
    m_bStop = 1;
    m_bExcitationOffAtEnd = 1;
  }
  while (m_MeasureWorker.Wait(1) == plat::kWaitTimeout) plat::ServeSentMessages();
  m_MeasureWorker.Join();
  m_bWorkerHeld = 0;
  StopRateMonitor();
}

void CMeasManager::HoldStarts(bool hold) {
  if (hold)
    ++m_nEndHold;
  else if (m_nEndHold.load() > 0)
    --m_nEndHold;
}

int CMeasManager::ContinueWith(const std::function<int()>& start) {
  const bool was = m_bContinuing;
  m_bContinuing = true;
  const int r = start();
  m_bContinuing = was;
  return r;
}

int CMeasManager::Resume() {
  if (m_bInstrumentSaved.exchange(0)) {
    bool shutterOpen = false, excitationOn = false;
    m_pZantor->GetSavedState(&shutterOpen, &excitationOn);
    if (m_pZantor->SetShutter(shutterOpen) == 0) m_pZantor->SetExcitation(excitationOn);
  } else if (m_pZantor->IsShutterAuto()) {
    m_pZantor->SetShutter(true);
  }
  return 1;
}

int CMeasManager::EndMeasurement() {
  m_pZantor->WriteLog("計測終了処理開始");
  bool ok = true;
  if (m_pZantor->IsShutterAuto()) ok = m_pZantor->SetShutter(false) == 0;
  ok = m_pZantor->SetExcitation(false) == 0 && ok;
  m_pZantor->WriteLog("計測終了処理終了");
  m_bMeasuring = 0;
  return ok ? 1 : 0;
}
