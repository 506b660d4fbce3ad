#pragma once
// The guided "Easy Measurement": excitation, an optional spectrum to find
// the emission, emission mode and wavelengths, time range, stop condition,
// the pre-measurement check, the confirmation and the measurement; after it
// the finish dialog's choices (add counts, next sample, IRF, analyse,
// finish, reset, stage points) and the anisotropy G-factor phase.
//
// The sequence runs on the UI thread and works on a copy of the current
// Easy-Measurement condition, stored back after each accepted step. Its
// dialogs come in as hooks (the program's, or a test's) with exact result
// codes; its state is what the measurement manager asks for through
// EasyMeasHost.
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "app/data/AniMeasCond.h"
#include "app/data/LifetimeMeasCond.h"
#include "app/measurement/MeasDevices.h"
#include "platform/core/hook_list.h"
#include "platform/core/message.h"

class CDataManager;
class CMeasManager;

namespace program {

// The board's stop conditions as its list gives them.
struct EasyStopLists {
  std::vector<std::string> names;
  std::vector<std::string> units;
  std::vector<int> enabled;
};

// The stop-condition indexes offered for an emission mode on a board:
// all of count for the single mode and for a board that does not match its
// configuration.
std::vector<int> AllowedStopIndexes(int mode, int boardKind, int boardConfig, int measureMode, int count);
// The board in use matches its configuration (card outside configuration
// 2, Parvel in 1, TDC module in 2 or 3).
bool BoardMatchesConfig(int boardKind, int boardConfig);

// The slot of a stop condition's value in a condition's value list: the
// board's base plus the index, kept inside the list.
size_t StopValueSlot(int base, int index);

// A lifetime condition filled from an Easy-Measurement condition: its
// excitation, emission, time range, stop condition (the value at
// base + index), teaching file and emission sets.
void FillLifetimeCondFromSM(const CSMCondition& sm, int stopValueBase, int boardKind, int boardConfig,
                            int frequencyIndex, double countingRate, CLifetimeMeasCond& out);
// A new anisotropy condition from an Easy-Measurement condition.
CAniMeasCondData AniCondFromSM(const CSMCondition& sm, int stopValueBase, int frequencyIndex, double countingRate);

// What the sequence needs of the devices and of the program around it.
class EasyDevices {
 public:
  virtual ~EasyDevices() = default;
  virtual CMeasManager* Manager() = 0;
  virtual int MeasureMode() const = 0;  // of the board in use
  virtual std::vector<std::string> TimeRangeNames() = 0;
  virtual EasyStopLists StopConditionLists() = 0;
  virtual int StopValueIndexBase() const = 0;
  virtual int SetTimeRangeIndex(int index) = 0;
  virtual bool UsesExternalLight() const = 0;
  virtual double LedWavelength(int led) const = 0;
  // The excitation wavelength of the current light source's timing record;
  // none without a record.
  virtual std::optional<double> TimingExcitation() const = 0;
  // The timing record asks for the filter that blocks the excitation.
  virtual bool BlockingFilter() const = 0;
  virtual bool StageConnected() const = 0;
  // The current instrument record's automatic-iris flag, and its
  // Easy-Measurement copy.
  virtual bool IrisAutomatic() const = 0;
  virtual void SetEasyIrisAutomatic(bool on) = 0;
  // The emission wavelengths of the condition keep their margin from the
  // excitation.
  virtual bool EmissionMarginOk(const CSMCondition& cond) = 0;
  // An IRF measured under the condition exists already.
  virtual bool IrfExistsFor(const CSMCondition& cond) = 0;
  virtual void WriteLog(const std::string& line) = 0;
  // Around the sequence: the program's bars and views.
  virtual void RefreshShutterButtons() {}
  virtual void EnableBarCombos() {}
  virtual void UpdateSpectrumCursors() {}
  virtual void RecomputeTimeSpectrumRange() {}
  virtual void ClearTimeResolvedSpectra() {}
  // The time-spectrum flags as the lifetime command sets them.
  virtual void SetTimeSpectrumFlags(const CSMCondition& cond) { (void)cond; }
  // The operator confirmed the excitation polarizer placed by hand ('V', 'H').
  virtual void ExcitationPolarizerPlacedByHand(char placement) { (void)placement; }
};

// What the sequence needs of the frame and its views (the shell's frame
// implements it).
class EasyWindows {
 public:
  virtual ~EasyWindows() = default;
  virtual CDataManager& Data() = 0;
  // The program's kind is anisotropy (else lifetime).
  virtual bool AnisotropyKind() const = 0;
  // The program's support-mode flag: set while the sequence runs.
  virtual bool SupportMode() const = 0;
  virtual void SetSupportMode(bool on) = 0;
  virtual void ActivateLifetimeView() = 0;
  virtual void ActivateAnisotropyView() = 0;
  // The lifetime view drops all its data.
  virtual void ClearLifetimeData() = 0;
  // The end of the sequence's spectrum, told to the spectrum view.
  virtual void SpectrumFinished() = 0;
  // The end of a decay measurement, told to the lifetime and anisotropy views.
  virtual void DecayViewsFinished() = 0;
  // The fit after a measurement in the anisotropy view, or in the lifetime
  // view made active.
  virtual void FitAfterMeasurement(bool anisotropyView, int order) = 0;
  // The frame's save of the data: 0 when saved.
  virtual int SaveData() = 0;
  // The sequence again from its start, once the current message is handled.
  virtual void PostContinue() = 0;
  virtual void UpdateCommandUI() = 0;
};

// In and out of the step dialogs.
struct ExcitationStep {
  int led = 0;
  double wavelength = 0.0;
};
struct EmissionStep {
  int mode = 0;  // the condition's emission mode (read by the dialog)
  double wavelength = 0.0;
  int start = 0, end = 0, step = 0;
  int manual = 0;
  std::vector<int> list;
  int margin = 1;  // 0: the operator accepted wavelengths too close
};
struct TimeRangeStep {
  std::vector<std::string> names;
  int index = 0;
};
struct StopStep {
  EasyStopLists lists;
  int mode = 0;
  int manual = 0;
  int boardKind = 0;
  int index = 0;
  float value = 0.0f;
  int editLeft = -1, editTop = -1;  // out: the value edit's screen position
};
struct FixEmissionValues {
  double single = 0.0;
  double multiStart = 0.0, multiEnd = 0.0;
  double trStart = 0.0, trEnd = 0.0;
};

// The dialogs the sequence runs. An unset hook counts as Cancel.
struct EasyDialogs {
  std::function<int(ExcitationStep&)> excitation;      // 0 OK, 1 Cancel
  std::function<int()> confirmSpectrum;                // 6 YES (or IDOK), 7 NO
  std::function<int(int& mode)> selectMode;            // 0 OK, 1 Cancel, 2 Back
  std::function<int(EmissionStep&)> emission;          // 0, 1, 2, 11 "Auto Setting..."
  std::function<int()> tooClose;                       // 3 continue, 12 reset
  std::function<int(TimeRangeStep&)> timeRange;        // 0, 1, 2
  std::function<int(StopStep&)> stopCondition;         // 0, 1, 2
  std::function<int(int minimum)> tooSmallPeak;        // 0 OK, 3 ignore
  std::function<int(const CSMCondition&)> confirm;     // 0, 1, 2, 14 "Multi"
  std::function<int(std::string& path)> teachingFile;  // IDOK, IDCANCEL
  std::function<int(int analysisFlag)> finish;         // 4..8, 13, 14
  std::function<int(int& order)> analyzeOrder;         // IDOK, IDCANCEL
  std::function<int()> analyzeFinish;                  // 9 save, 10
  // The additional measurement of type with W; 1 measure, out its stop condition.
  std::function<int(int type, meas::StopCondition& stop)> addCounts;
  // The modeless emission adjustment: shown, told the cursors, closed.
  std::function<void(const FixEmissionValues&)> showFixEmission;
  std::function<void(int a, int b)> fixEmissionCursor;
  // The G-factor file's save dialog; none when cancelled.
  std::function<std::optional<std::string>()> saveGFactorAs;
  // The save of the analysis-finish dialog's "Save...".
  std::function<int()> saveData;
  // Ends every open step dialog (1) and warning (3).
  std::function<void()> closeAll;
};

constexpr auto HooksOf(plat::hooks::Of<EasyDialogs>) {
  using namespace plat::hooks;
  using S = EasyDialogs;
  return List(Wired("excitation", &S::excitation), Wired("confirmSpectrum", &S::confirmSpectrum),
              Wired("selectMode", &S::selectMode), Wired("emission", &S::emission), Wired("tooClose", &S::tooClose),
              Wired("timeRange", &S::timeRange), Wired("stopCondition", &S::stopCondition),
              Wired("tooSmallPeak", &S::tooSmallPeak), Wired("confirm", &S::confirm),
              Wired("teachingFile", &S::teachingFile), Wired("finish", &S::finish),
              Wired("analyzeOrder", &S::analyzeOrder), Wired("analyzeFinish", &S::analyzeFinish),
              Wired("addCounts", &S::addCounts), Wired("showFixEmission", &S::showFixEmission),
              Wired("fixEmissionCursor", &S::fixEmissionCursor), Wired("saveGFactorAs", &S::saveGFactorAs),
              Wired("saveData", &S::saveData), Wired("closeAll", &S::closeAll));
}
static_assert(plat::hooks::Listed<EasyDialogs>());

class EasyMeasurement {
 public:
  EasyMeasurement(EasyWindows& windows, EasyDevices& devices, EasyDialogs dialogs);
  const EasyDialogs& Dialogs() const { return m_Dialogs; }

  // The mode selection's message: the dialog, then the sequence from the
  // emission (OK), the excitation (Back) or its end.
  void SelectModeMessage();
  // The spectrum view's emission cursors moved: the condition and the
  // emission adjustment follow.
  void EmissionCursorMoved(int a, int b);

  // The sequence from a step: 0 excitation ... 5 confirmation, 7 ends it.
  void Run(int startStep);
  // Ends the sequence (a Cancel, a failure, the finish dialog's end, an
  // interrupt).
  void End();
  // The interrupt handling's end of every open wizard dialog.
  void CloseWizardDialogs();

  // End processing (the frame's WM_MEAS_FINISHED): after the spectrum of
  // step 0 or 1; the anisotropy G-factor phase; the step end after a
  // measurement. Each returns true when a measurement continues.
  void AfterSpectrum();
  bool GFactorPhase();
  bool StepEnd(int type, plat::WPARAM dataSet);

  // The multi-data question of the confirmation's OK and "Next Sample":
  // false keeps the dialog open.
  bool MultiDataQuestion(int newMode);

  // The current Easy-Measurement condition (the anisotropy one in the
  // anisotropy kind, else the board's), read and written under the lists'
  // lock.
  CSMCondition Current() const;
  void SetCurrent(const CSMCondition& cond);

  // What the measurement manager asks for.
  bool SupportMode() const { return m_Win.SupportMode(); }
  int WizardStep() const { return m_Step; }
  void SetWizardStep(int step) { m_Step = step; }
  int AnisotropyPhase() const { return m_AniPhase; }
  // The command's choice before the sequence: 0 the G factor first, 1 the sample.
  void SetAnisotropyPhase(int phase) { m_AniPhase = phase; }
  int AnisotropySample() const { return m_AniSample; }
  int DirectEntry() const { return m_DirectEntry; }
  // The spectrum view's record of the sequence's spectrum: its peak (reset
  // when a spectrum starts) and the emission range it derived.
  void SetRecordedPeak(double wavelength, double value);
  void SetEmissionRange(double start, double end);
  double PeakWavelength() const { return m_PeakWavelength; }
  double PeakValue() const { return m_PeakValue; }
  // The emission mode of the data in memory; the clear-before-measuring
  // request.
  int DataEmissionMode() const { return m_DataEmissionMode; }
  void SetDataEmissionMode(int mode) { m_DataEmissionMode = mode; }
  int ClearBeforeMeasuring() const { return m_ClearBefore; }
  int LastOrder() const { return m_LastOrder; }
  bool StageSeries() const { return m_StageSeries != 0; }
  int IrfPoint() const { return m_IrfPoint; }
  // The value edit's screen point of step 3 (the pre-measurement dialog's place).
  std::pair<int, int> Placement() const { return {m_PlaceX, m_PlaceY}; }

 private:
  enum class Outcome { kMeasure, kSpectrum, kEnd };
  // A run of the step dialogs: the condition being edited, the step, and
  // the board in use.
  struct RunState {
    CSMCondition r;
    int step = 0;
    bool running = true;
    Outcome outcome = Outcome::kEnd;
    bool ani = false;
    int boardKind = 0, config = 0;
  };
  RunState Begin(CMeasManager& mgr, int startStep);
  // The steps of a run; each sets the next step, or ends the run.
  bool SelectModeStep(RunState& st);
  void ExcitationStepRun(RunState& st);
  void EmissionStepRun(RunState& st);
  void TimeRangeStepRun(RunState& st);
  void StopStepRun(RunState& st, CMeasManager& mgr);
  void PreMeasurementStepRun(RunState& st, CMeasManager& mgr);
  void ConfirmStepRun(RunState& st, CMeasManager& mgr);
  // The pre-measurement dialog's result: 1 on to next, 2 the end, 3 back.
  void FollowPreMeasurement(RunState& st, CMeasManager& mgr, int result, int next, int back);
  // The finish dialog's choices: whether a measurement continues, or
  // nothing when the dialog comes again.
  std::optional<bool> AddCounts(CMeasManager& mgr, int base, plat::WPARAM dataSet);
  std::optional<bool> MeasureIrf();
  std::optional<bool> Analyze(int base);
  std::optional<bool> StartStageSeries();
  // A measurement of the finish dialog started, or the sequence ended.
  bool StartOrEnd(int type, int useStage, const std::string& file);
  bool AnisotropyKind() const;
  bool StartSpectrum(const CSMCondition& r);
  // The pre-measurement of step 4 (and of the TDC module's mode 1 at the
  // confirmation): false when the sequence ends; result the dialog's.
  bool PreMeasurement(int& result);
  void Preparation(CSMCondition& r);
  void Measure(CSMCondition& r);
  // The stop override stored for Edit, W of the finish dialog.
  meas::StopCondition EditStop(int base) const;
  int Ask(unsigned id, uint32_t style) const;
  int Start(int type, int useStage, const std::string& file, int* stageError);

  EasyWindows& m_Win;
  EasyDevices& m_Dev;
  EasyDialogs m_Dialogs;
  int m_Step = 0;
  CSMCondition m_Saved;  // taken before a spectrum of the sequence
  int m_PlaceX = -1, m_PlaceY = -1;
  int m_LastOrder = 0;
  double m_PeakWavelength = 0.0;
  double m_PeakValue = std::numeric_limits<double>::lowest();
  double m_RangeStart = 0.0, m_RangeEnd = 0.0;
  int m_SpectrumCount = 0;
  int m_AniPhase = 0;
  int m_AniSample = 0;
  int m_DirectEntry = 0;
  int m_StageSeries = 0;  // the XY-stage flag of the condition
  int m_IrfPoint = 0;
  int m_ClearBefore = 0;
  int m_DataEmissionMode = 0;
  bool m_Measured = false;  // a measurement of this run was started
};

// The manager's host while the program runs: Easy Measurement's flag, step
// and anisotropy phase over the host it extends (the program's: the timing
// of the board in use and the records' measurement information).
class EasyMeasHost : public meas::IMeasHost {
 public:
  EasyMeasHost(const EasyMeasurement& easy, meas::IMeasHost* base) : m_Easy(easy), m_Base(base) {}
  bool IsSupportMode() const override { return m_Easy.SupportMode(); }
  void SetRestartRequest(int kind) override {
    if (m_Base) m_Base->SetRestartRequest(kind);
  }
  int ApplyTiming(int boardKind, int flag1, int flag2, int flag3) override {
    return m_Base ? m_Base->ApplyTiming(boardKind, flag1, flag2, flag3) : 1;
  }
  int GetWizardStep() const override { return m_Easy.WizardStep(); }
  int GetAnisotropyStep() const override { return m_Easy.AnisotropyPhase(); }
  bool FillProfileInfoFromLifetimeCond(CMeasCondition& out, const CLifetimeMeasCond& cond, bool isIrf) override {
    return m_Base && m_Base->FillProfileInfoFromLifetimeCond(out, cond, isIrf);
  }
  bool FillProfileInfoFromAniCond(CMeasCondition& out, const CAniMeasCondData& cond) override {
    return m_Base && m_Base->FillProfileInfoFromAniCond(out, cond);
  }
  bool FillProfileInfoFromSMCond(CMeasCondition& out, const CSMCondition& cond, bool isIrf) override {
    return m_Base && m_Base->FillProfileInfoFromSMCond(out, cond, isIrf);
  }

 private:
  const EasyMeasurement& m_Easy;
  meas::IMeasHost* m_Base;
};

}  // namespace program
