// Runs every measurement of the program: the main frame asks it to start a
// measurement of a MeasType; it asks the frame for its go-ahead and starts
// its worker, which prepares instrument and board, runs the decay loop or
// the spectrum scan and reports the end by a posted message. It also owns
// the counting-rate monitor, the automatic rate adjustment and the flags by
// which the user interface pauses, skips and stops a measurement.
//
// Threads: the UI thread starts, requests and ends; the worker and the
// monitor run on their own threads and reach the frame only by messages
// (sent for questions and progress, posted otherwise). Every flag shared
// between them is atomic. Records the worker fills are created, resized and
// written under the data manager's list lock, which is never held across a
// send.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/data/DataManager.h"
#include "app/measurement/AutoRateAdjust.h"
#include "app/measurement/MeasDevices.h"
#include "app/measurement/MeasTypes.h"
#include "platform/core/message.h"
#include "platform/core/worker.h"

namespace meas {
// Runs the automatic adjustment as the modal dialog would and returns its
// end code (0, 1 or 2); result is the outcome's wparam. The program shows
// the dialog on the UI thread while the worker waits; without one the
// search runs on the calling thread.
class IAdjustRunner {
 public:
  virtual ~IAdjustRunner() = default;
  virtual int RunAdjust(const AdjustSettings& settings, int32_t* result) = 0;
};
}  // namespace meas

class CMeasManager {
 public:
  // Worker end messages carry this in the wparam of WM_MEAS_FAILED when a
  // pre-measurement dialog asked for the condition dialog to be reopened.
  static constexpr plat::WPARAM kRestartRequested = 0;
  // How often a decay asks the instrument whether it still answers.
  static constexpr uint32_t kInstrumentWatchMs = 1000;

  CMeasManager();
  virtual ~CMeasManager();
  CMeasManager(const CMeasManager&) = delete;
  CMeasManager& operator=(const CMeasManager&) = delete;

  int Initialize(CDataManager* dataManager, meas::IInstrument* instrument, meas::IBoard* board,
                 meas::ISpectrograph* spectrograph, meas::IStage* stage, plat::HWND mainWnd);
  void SetHost(meas::IMeasHost* host) { m_pHost = host ? host : &m_DefaultHost; }
  void SetClock(meas::IClock* clock) { m_pClock = clock ? clock : &meas::SystemClock(); }
  meas::IClock& Clock() const { return *m_pClock; }
  // The automatic adjustment's dialog; null runs the search on the worker.
  void SetAdjustRunner(meas::IAdjustRunner* runner) { m_pAdjustRunner = runner; }
  // The board in use (null before Initialize).
  const meas::IBoard* Board() const { return m_pBoard; }
  // Handles what is queued on the calling thread (the UI's event loop, a
  // test's queue); called by WaitMeasureEnd.
  void SetMessagePump(std::function<void()> pump) { m_Pump = std::move(pump); }

  int StartMeasurement(int type, int useStage, const std::string& teachingFile, int* stageError);
  // The stage series has a teaching point after the current one.
  bool HasNextStagePoint() const;
  // The board's stop condition as a stop at the last decay's peak (the
  // peak-count index, except in a TDC mode that has none): the stop of the
  // teaching points after the first.
  meas::StopCondition LastPeakStop() const;
  int BeginMeasurement(int type, void* dataSet, const meas::StopCondition* stopOverride);
  int WaitMeasureEnd();
  // The frame's end processing holds starts while it runs (nested: each
  // hold is released once); its own continuations start through
  // ContinueWith, which runs start with the hold lifted for that call.
  void HoldStarts(bool hold);
  bool StartsHeld() const { return m_nEndHold.load() > 0; }
  int ContinueWith(const std::function<int()>& start);
  int Resume();
  int EndMeasurement();
  // The worker still runs (the zero-time wait on its thread).
  bool IsMeasureThreadRunning() const { return m_MeasureWorker.IsRunning(); }
  uint32_t GetExitCode() const { return m_nExitCode.load(); }
  // The program's end: a running measurement is cancelled with the light
  // off, as the frame's stop of everything does, and the worker and the
  // monitor are joined, so that nothing writes into records after they go.
  // What the worker sends meanwhile is served on the calling thread.
  void StopWorkers();

  int StartRateMonitor();
  int StopRateMonitor();
  bool IsRateMonitorRunning() const { return m_RateWorker.IsRunning(); }
  int MeasureCountingRate(int* rate, int keepShutterClosed);
  double GetTdcDeadTimeCorrection();

  // Worker only.
  int PrepareMeasurement(int type, void* dataSet, const meas::StopCondition* stopOverride, std::string& error,
                         std::vector<int>& overRateWavelengths, int& adjustResult);
  int MeasureDecay(int group, void** data);
  int MeasureSpectrum();

  // Progress blocks, copied out under their lock (the frame reads them
  // while handling WM_MEAS_PROGRESS).
  meas::DecayProgress GetDecayProgress() const;
  meas::SpectrumProgress GetSpectrumProgress() const;
  meas::ParvelProgress GetParvelProgress() const;
  meas::TdcProgress GetTdcProgress() const;
  std::vector<uint32_t> GetStartRates() const;
  std::vector<uint32_t> GetStopRates() const;

  // ---- The user interface's commands and what it reads (UI thread) ----
  // Stops the run. A cancel leaves the light to the end processing; a stop
  // after a fault finds it off already, and the end processing leaves it.
  void Stop() { m_bStop = 1; }
  void Cancel() {
    m_bExcitationOffAtEnd = 0;
    m_bStop = 1;
  }
  void StopWithLightOff() {
    m_bStop = 1;
    m_bExcitationOffAtEnd = 1;
  }
  // The operator's pause (Resume opens an automatic shutter again), or an
  // interrupt's, whose handling saved the instrument's state for Resume.
  void Pause() {
    m_bInstrumentSaved = 0;
    m_bPause = 1;
  }
  void PauseSaved() {
    m_bPause = 1;
    m_bInstrumentSaved = 1;
  }
  // The pause lifted, then Resume.
  int Unpause() {
    m_bPause = 0;
    return Resume();
  }
  // The wavelength measured is skipped.
  void Skip() { m_bSkip = 1; }
  // The pause alone, held while the progress window asks its question.
  void SetPauseFlag(bool on) { m_bPause = on ? 1 : 0; }
  void ClearInstrumentSaved() { m_bInstrumentSaved = 0; }
  // Whether an interrupt saved the instrument's state meanwhile; cleared.
  bool TakeInstrumentSaved() { return m_bInstrumentSaved.exchange(0) != 0; }
  // The over-light has been handled.
  void ClearOverRate() { m_bOverRate = 0; }
  // A stage series moves on: the index of its next teaching point.
  int NextStagePoint() { return ++m_nStagePoint; }
  // The end processing: a run's requests and loop error cleared, the series
  // back at its start, the run's state off.
  void ClearRequests() {
    m_bStop = 0;
    m_bPause = 0;
    m_nLoopError = 0;
  }
  void ResetSeries() { m_nSeriesIndex = 0; }
  void ClearMeasuring() { m_bMeasuring = 0; }
  void ResetRun() {
    m_bStop = 0;
    m_bPause = 0;
    m_bPreparing = 0;
    m_bMeasuring = 0;
    m_nSeriesIndex = 0;
  }
  // The pre-scan and sample-scan flags of a spectrum measurement.
  void SetScanFlags(int preScan, int sampleScan) {
    m_bPreScan = preScan;
    m_bSampleScan = sampleScan;
  }
  // The cursor channel of the "Cursor" stop, from the pre-measurement dialog.
  void SetCursorChannel(bool irf, int channel) { (irf ? m_nIrfCursorChannel : m_nLifetimeCursorChannel) = channel; }
  int LifetimeCursorChannel() const { return m_nLifetimeCursorChannel.load(); }
  // Easy Measurement's, before it starts its steps: the stop conditions of
  // its lifetime and IRF steps, the condition of its emission scan, its
  // XY-stage flag (its decays at the teaching points) and IRF-point flag
  // (its IRF at the IRF point), which its condition record does not hold.
  void SetEasyStops(const meas::StopCondition& lifetime, const meas::StopCondition& irf) {
    m_SmLifetimeStop = lifetime;
    m_SmIrfStop = irf;
  }
  const meas::StopCondition& EasyLifetimeStop() const { return m_SmLifetimeStop; }
  const meas::StopCondition& EasyIrfStop() const { return m_SmIrfStop; }
  void SetEasySpectrum(const CSMCondition& cond) { m_SmSpectrumCond = cond; }
  void SetEasyPoints(bool multiPoint, int irfPoint) {
    m_bSmMultiPoint = multiPoint ? 1 : 0;
    m_bSmIrfPoint = irfPoint;
  }

  bool StopRequested() const { return m_bStop.load() != 0; }
  bool Paused() const { return m_bPause.load() != 0; }
  bool Preparing() const { return m_bPreparing.load() != 0; }
  bool OverRate() const { return m_bOverRate.load() != 0; }
  int LoopError() const { return m_nLoopError.load(); }
  // The end processing leaves the light: it is off already.
  bool LightOffAtEnd() const { return m_bExcitationOffAtEnd.load() != 0; }
  bool InstrumentSaved() const { return m_bInstrumentSaved.load() != 0; }
  int MeasType() const { return m_nMeasType.load(); }
  int SeriesIndex() const { return m_nSeriesIndex.load(); }
  int StagePoint() const { return m_nStagePoint.load(); }
  bool UsesStage() const { return m_bUseStage != 0; }
  float LastPeak() const { return m_fLastPeak; }
  bool PreScan() const { return m_bPreScan != 0; }
  double TargetRate() const { return m_dTargetRate; }
  int DarkRate() const { return m_nDarkRate.load(); }
  // The stop every point of a series measures to (null: the condition's).
  const meas::StopCondition* StopOverride() const { return m_pStopOverride; }

  // The tests' door to the worker's state, where a test stands in for the
  // worker or reads what no command shows (defined with the tests' support).
  struct WorkerStateForTest;

 private:
  // The worker's own state.
  std::atomic<int32_t> m_bSkip{0};
  std::atomic<int32_t> m_bPause{0};
  std::atomic<int32_t> m_bMeasuring{0};
  std::atomic<int32_t> m_bMonitorRunning{0};
  std::atomic<int32_t> m_bMonitorStop{0};
  std::atomic<int32_t> m_bOverRate{0};
  std::atomic<int32_t> m_nMeasType{MEAS_TYPE_NONE};
  std::atomic<int32_t> m_nDarkRate{0};
  std::atomic<int32_t> m_nLoopError{0};
  std::atomic<int32_t> m_nSeriesIndex{0};
  std::atomic<int32_t> m_nStagePoint{0};
  std::atomic<int32_t> m_bInstrumentSaved{0};
  int32_t m_nRequestedType = MEAS_TYPE_NONE;
  int32_t m_bUseStage = 0;
  int32_t m_nSmDecayKind = MEAS_TYPE_SM_LIFETIME;
  int32_t m_nLastSmKind = MEAS_TYPE_SM_LIFETIME;
  void* m_pAddTarget = nullptr;
  void* m_pDataSet = nullptr;
  void* m_pLastData = nullptr;
  CLifetimeProfData* m_pLifetimeData = nullptr;
  meas::StopCondition m_StopOverride;
  // The grating step of the measurement wavelength (the adjustment returns
  // there).
  std::atomic<int32_t> m_nLastGratingStep{0};

  // Set through the commands above, read by the worker.
  std::atomic<int32_t> m_bStop{0};
  std::atomic<int32_t> m_bPreparing{0};
  std::atomic<int32_t> m_bExcitationOffAtEnd{0};
  double m_dTargetRate = 0.0;
  int32_t m_bPreScan = 0;
  int32_t m_bSampleScan = 0;
  float m_fLastPeak = 0.0f;
  const meas::StopCondition* m_pStopOverride = nullptr;
  meas::StopCondition m_SmLifetimeStop{0, 1000.0f};
  meas::StopCondition m_SmIrfStop{0, 1000.0f};
  CSMCondition m_SmSpectrumCond;
  std::atomic<int32_t> m_bSmMultiPoint{0};
  std::atomic<int32_t> m_bSmIrfPoint{0};
  std::atomic<int32_t> m_nLifetimeCursorChannel{0};
  std::atomic<int32_t> m_nIrfCursorChannel{0};

  uint32_t MeasureThread(plat::WorkerContext& context);
  // The worker's steps, on the run's own state.
  struct WorkerRun;
  bool PositionStage(plat::WorkerContext& context);
  bool PrepareRun(plat::WorkerContext& context, WorkerRun& w);
  bool SwitchLightOn(plat::WorkerContext& context, WorkerRun& w);
  uint32_t RunMeasurementLoop(WorkerRun& w);
  void MonitorCountingRate();
  void MonitorTdcCountingRate();
  void ResizeRings();
  void StoreRate(size_t& index, uint32_t start, uint32_t stop);
  // The board's counting-rate ratio (signal over reference, less the dark
  // rate) of one signal-rate reading.
  double RateRatio(const meas::SignalRates& r, int32_t dark);
  void FinishWorker(plat::WorkerContext& context, bool success, plat::WPARAM wParam, const std::string& error,
                    int adjustResult);
  // Light regulation steps of the preparation.
  int RunAutoAdjust(int mode, double target, std::string& error);
  int RequestPreMeasDialog(int type);
  // Lists the wavelengths whose rate at iris 1 already reaches the window
  // and asks whether to go on; Yes empties the list.
  int CheckPmtProtection(const std::vector<int>& wavelengths, double target, std::vector<int>& listed);
  int MoveToWavelength(double wavelength, bool storeStep);
  // A copy of the timing record of the light source in use (none: there is none).
  std::optional<CTimingSettingData> TimingRecord();
  // The steps of the preparation (MeasPrepare.cpp), on the run's own state.
  struct Preparation;
  bool Go(const Preparation& p) const;  // no step failed, no stop asked
  void LoadPreparation(Preparation& p);
  void EndPreparation(Preparation& p);
  bool ExcitationOn(std::string& error);
  bool ApplyBoardTiming(const boards::BoardDescription& board, const boards::TimingFlags& flags, std::string& error);
  bool StopFor(const Preparation& p, int32_t index, const std::array<float, kStopValueCount>& values,
               meas::StopCondition* out);
  bool IrisFromTiming(int ledSelect);
  bool PreScanEmission(const std::vector<int>& list, double& wavelength);
  bool PrepareModuleTarget(const Preparation& p, double target);
  void PrepareSpectrumRun(Preparation& p);
  void PrepareDecayRun(Preparation& p);
  void SetUpDecayDevices(Preparation& p, const CLifetimeMeasCond& c);
  void RegulateDecayLight(Preparation& p);
  void ReturnToSeriesStart(Preparation& p);
  bool PreMeasDialogWithheld(const Preparation& p);
  void StoreDecayCondition(Preparation& p, CLifetimeMeasCond c, bool isIrf);
  void PrepareAddedDecay(Preparation& p);
  void PrepareAddedAnisotropy(Preparation& p);
  void PrepareAnisotropyRun(Preparation& p);
  int PrepareEasyDecay(Preparation& p);
  void LoadEasyDecay(Preparation& p);
  void SetUpEasyDevices(Preparation& p);
  void ApplyEasyTiming(Preparation& p);
  double EasyTarget(const Preparation& p);
  bool ChooseEasyWavelength(Preparation& p);
  void RegulateEasyLight(Preparation& p);
  int PrepareEasySpectrum(std::string& error);
  int MeasureEasyAnisotropy(void** out);
  void SetDecayProgress(const meas::DecayProgress& p);

  // The steps of the decay loop (MeasDecay.cpp), on the run's own state.
  struct DecayRun;
  struct AnisotropyRun;
  // What a step of a loop's pass asks of the loop.
  enum class Pass { kOn, kNext, kEnd };
  // The board's stop condition and the time of each channel (ns); false,
  // with a loop error, when the board has no channels.
  bool ReadDecayAxis(int boardKind, meas::StopCondition& stop, Series& axis);
  void LoadDecayConditions(DecayRun& r);
  void FillDecayInfo(DecayRun& r);
  void CreateDecayRecord(DecayRun& r);
  CLifetimeProfData* NewLifetimeRecord(const DecayRun& r);
  CIRFProfData* PickIrfRecord(const DecayRun& r);
  void BeginDecayRecord(DecayRun& r);
  void ReadDecayRates(DecayRun& r, bool atStart);
  void AnnounceDecay(DecayRun& r);
  void PublishProgress(const DecayRun& r);
  void ReportDecay(DecayRun& r);
  void StoreDecay(DecayRun& r);
  bool ReadDecay(DecayRun& r);
  int DecayOverLight(DecayRun& r);
  void RunDecayLoop(DecayRun& r);
  // kEnd, with the stop and a loop error, when the instrument no longer
  // answers; asked holds when it was asked last.
  Pass WatchInstrument(uint32_t& asked);
  void RaiseModuleEnd(DecayRun& r);
  Pass HoldModulePause(DecayRun& r);
  Pass WatchDecayBoard(DecayRun& r);
  Pass ReadDecayPass(DecayRun& r);
  Pass ServeDecayRequests(DecayRun& r);
  Pass ResumeDecay(DecayRun& r);
  void EndDecay(DecayRun& r, void** out);
  bool PrepareAnisotropyPair(AnisotropyRun& r, void** out);
  bool ReadAnisotropyRates(AnisotropyRun& r, bool atStart);
  void AnnounceAnisotropy(AnisotropyRun& r);
  void ReportAnisotropy(AnisotropyRun& r);
  bool ReadAnisotropy(AnisotropyRun& r);
  bool RestartAnisotropy(AnisotropyRun& r);
  bool SwitchAnisotropy(AnisotropyRun& r, int next);
  void RunAnisotropyLoop(AnisotropyRun& r);
  Pass StopAnisotropy(AnisotropyRun& r);
  Pass PauseAnisotropy(AnisotropyRun& r);
  Pass AdvanceAnisotropy(AnisotropyRun& r, bool ended);
  void EndAnisotropy(AnisotropyRun& r, void** out);
  // The steps of the spectrum scan (MeasSpectrum.cpp).
  struct SpectrumRun;
  bool LoadSpectrumRange(SpectrumRun& r);
  void CreateSpectrumRecord(SpectrumRun& r);
  void ReportSpectrum(SpectrumRun& r, int scan, int point, double wl);
  void CloseSpectrumShutter();
  void RunSpectrumScans(SpectrumRun& r);
  bool MeasureSpectrumPoint(SpectrumRun& r, int j, int i);
  bool MoveSpectrumPoint(SpectrumRun& r, double wl);
  bool GuardSpectrumPoint(SpectrumRun& r);
  void EndSpectrum(SpectrumRun& r);
  bool StopSeen() const { return m_bStop.load() != 0; }
  uint32_t Elapsed(uint32_t since) { return m_pClock->Now() - since; }

  CDataManager* m_pDataManager = nullptr;
  meas::IInstrument* m_pZantor = nullptr;
  meas::IBoard* m_pBoard = nullptr;
  meas::ISpectrograph* m_pSpectrograph = nullptr;
  meas::IStage* m_pXYStage = nullptr;
  plat::HWND m_pMainWnd = nullptr;
  meas::IMeasHost m_DefaultHost;
  meas::IMeasHost* m_pHost = &m_DefaultHost;
  meas::IClock* m_pClock = &meas::SystemClock();
  meas::IAdjustRunner* m_pAdjustRunner = nullptr;
  std::function<void()> m_Pump;

  // Set from a start until WaitMeasureEnd has joined the worker: no second
  // start is taken meanwhile.
  std::atomic<int32_t> m_bWorkerHeld{0};
  std::atomic<uint32_t> m_nExitCode{0};
  std::atomic<int32_t> m_nEndHold{0};
  bool m_bContinuing = false;  // UI thread only

  mutable std::mutex m_ProgressMutex;
  meas::DecayProgress m_DecayProgress;
  meas::SpectrumProgress m_SpectrumProgress;
  meas::ParvelProgress m_ParvelProgress;
  meas::TdcProgress m_TdcProgress;

  mutable std::mutex m_RingMutex;
  std::vector<uint32_t> m_StartRates;
  std::vector<uint32_t> m_StopRates;

  plat::Worker m_RateWorker;
  plat::Worker m_MeasureWorker;  // last: stopped and joined first
};
