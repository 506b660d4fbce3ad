/*
 * Leads the operator from the choice of excitation to a finished measurement. Run loops over steps
 * 0 to 5, whose functions ask through the dialog callbacks and choose the next step; step 6 passes
 * to Measure and a higher one to End. A spectrum started on the way leaves the loop without End,
 * and a later Run takes the sequence up again. StepEnd offers what can follow a finished
 * measurement, such as more counts, an IRF or a fit. RunState carries the condition through one
 * run, and SetCurrent stores it in the data manager and its file.
 */
#include "app/program/EasyMeasurement.h"

#include <algorithm>
#include <cstdio>

#include "app/boardfacts/BoardDescription.h"
#include "app/boards/CountingBoard.h"
#include "app/data/DataManager.h"
#include "app/measurement/MeasManager.h"
#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "app/program/EmissionMargin.h"
#include "platform/core/msgbox.h"

namespace program {

// An index outside the table lands on the nearest end instead of outside the array: base 0 with
// index -1 gives slot 0, and a sum of kStopValueCount or more gives the last slot.
size_t StopValueSlot(int base, int index) {
  return static_cast<size_t>(std::clamp(base + index, 0, kStopValueCount - 1));
}

namespace {

constexpr unsigned kNextSample = 13004, kNextSampleFilter = 13019, kScatterer = 13005, kScattererFilter = 13021,
                   kIrfOverwrite = 13001, kIrfPoint = 13022, kSaveGFactor = 13036, kAniLifetime = 13037,
                   kPolarizerV = 13039, kNoGFactor = 13042, kGFactorSaveFailed = 11017, kStageLost = 31012,
                   kTeachingFailed = 11012, kMultiClears = 13053;

double GFactorOf(const CDataManager& dm) {
  return dm.VisitAnisotropy([](const CAniProfData& a) { return a.GFactor; });
}

// The index of an emission set: the mode's own, 0 for the single mode.
size_t SetOf(int mode) { return static_cast<size_t>(std::clamp(mode, 0, 2)); }

// Fills the emission dialog's values from the set that belongs to the condition's mode;
// TakeEmission is the way back.
EmissionStep EmissionOf(const CSMCondition& r) {
  EmissionStep e;
  const size_t set = SetOf(r.MultiEMWL);
  e.mode = r.MultiEMWL;
  e.wavelength = r.MonochromatorWavelength;
  e.start = r.EMWLStart[set];
  e.end = r.EMWLEnd[set];
  e.step = r.EMWLStep[set];
  // A stored flag other than 0 or 1 is read as 0, so the dialog sees just these two values.
  e.manual = (r.EMWLManual[set] == 0 || r.EMWLManual[set] == 1) ? r.EMWLManual[set] : 0;
  e.list = r.EMWLManualList[set];
  return e;
}

// The range fields are written only in the two range modes. In the single mode just the wavelength
// changes and set 0 keeps its stored range. The set follows r.MultiEMWL; e.mode is not read back.
void TakeEmission(CSMCondition& r, const EmissionStep& e) {
  const size_t set = SetOf(r.MultiEMWL);
  r.MonochromatorWavelength = e.wavelength;
  if (r.MultiEMWL == EMWL_MULTI || r.MultiEMWL == EMWL_TIME_SPECTRUM) {
    r.EMWLStart[set] = e.start;
    r.EMWLEnd[set] = e.end;
    r.EMWLStep[set] = e.step;
    r.EMWLManual[set] = e.manual;
    r.EMWLManualList[set] = e.list;
  }
}

// A dialog that is not set answers with the value of unset, so each caller chooses what a missing
// dialog means. The arguments are forwarded, which lets a dialog taking a reference write the
// operator's choice into the caller's variable.
template <typename F, typename... A>
int Call(const F& f, int unset, A&&... a) {
  return f ? f(std::forward<A>(a)...) : unset;
}
}  // namespace

bool BoardMatchesConfig(int boardKind, int boardConfig) {
  return boards::DescriptionOf(boardKind).MeasuresIn(boardConfig);
}

// Gives the positions in the stop list that may be chosen. Outside the two range modes, or when
// the board does not measure in this configuration, these are all positions from 0 to count - 1.
std::vector<int> AllowedStopIndexes(int mode, int boardKind, int boardConfig, int measureMode, int count) {
  std::vector<int> all;
  for (int i = 0; i < count; ++i) all.push_back(i);
  if ((mode != EMWL_MULTI && mode != EMWL_TIME_SPECTRUM) || !BoardMatchesConfig(boardKind, boardConfig)) return all;
  const boards::StopTable& t = *boards::DescriptionOf(boardKind).ListedStops(measureMode);
  std::vector<int> allowed = mode == EMWL_MULTI ? t.multiEmission : t.timeSpectrum;
  // The table may name more stops than the list shows: with count 3, the entries 0, 2 and 4 shrink
  // to 0 and 2.
  std::erase_if(allowed, [count](int i) { return i >= count; });
  return allowed;
}

// Updates out in place. Only one stop slot and at most one emission set are written, so the others
// keep what the caller had in them. The counting rate goes to a field of its own for the time
// spectrum.
void FillLifetimeCondFromSM(const CSMCondition& sm, int stopValueBase, int boardKind, int boardConfig,
                            int frequencyIndex, double countingRate, CLifetimeMeasCond& out) {
  out.ExternalExcitationWavelength = sm.ExternalExcitationWavelength;
  out.MonochromatorWavelength = sm.MonochromatorWavelength;
  out.LEDSelect = sm.LEDSelect;
  out.TimeRangeIndex = sm.TimeRangeIndex;
  out.StopConditionIndex = sm.StopConditionIndex;
  const size_t slot = StopValueSlot(stopValueBase, sm.StopConditionIndex);
  out.StopConditionValue[slot] = sm.StopConditionValue[slot];
  out.TeachingFile = sm.TeachingFile;
  out.MultiEMWL = sm.MultiEMWL;
  // Filter position 5 is left out: LED 4 gives filter 4, while LED 5 gives 6.
  out.FilterSelect = sm.LEDSelect >= 5 ? sm.LEDSelect + 1 : sm.LEDSelect;
  out.FrequencySelect = frequencyIndex;
  // Kind and configuration share one decimal number, so kind 2 with configuration 1 gives 21. The
  // two can be told apart only while the configuration stays below 10.
  out.BoardType = boardKind * 10 + boardConfig;
  const size_t set = SetOf(sm.MultiEMWL);
  if (set != 0) {
    out.EMWLManual[set] = sm.EMWLManual[set];
    out.EMWLStart[set] = sm.EMWLStart[set];
    out.EMWLEnd[set] = sm.EMWLEnd[set];
    out.EMWLStep[set] = sm.EMWLStep[set];
    out.EMWLManualList[set] = sm.EMWLManualList[set];
  }
  (sm.MultiEMWL == EMWL_TIME_SPECTRUM ? out.CountingRate_TR : out.CountingRate) = countingRate;
}

// Starts from a fresh object, unlike FillLifetimeCondFromSM, so stop slots not written here hold
// their defaults and not earlier values. The filter is shifted in the same way.
CAniMeasCondData AniCondFromSM(const CSMCondition& sm, int stopValueBase, int frequencyIndex, double countingRate) {
  CAniMeasCondData a;
  a.LEDSelect = sm.LEDSelect;
  a.ExcitationWL = sm.ExternalExcitationWavelength;
  a.MonochromatorWL = sm.MonochromatorWavelength;
  a.TimerangeIdx = sm.TimeRangeIndex;
  a.InternalClockFrequency = frequencyIndex;
  a.ExternalClockFrequency = 0.0;
  a.StopConditionIdx = sm.StopConditionIndex;
  const size_t slot = StopValueSlot(stopValueBase, sm.StopConditionIndex);
  a.StopConditionVal[slot] = sm.StopConditionValue[slot];
  a.CountingRate = countingRate;
  a.FilterSelect = sm.LEDSelect >= 5 ? sm.LEDSelect + 1 : sm.LEDSelect;
  return a;
}

EasyMeasurement::EasyMeasurement(EasyWindows& windows, EasyDevices& devices, EasyDialogs dialogs)
    : m_Win(windows), m_Dev(devices), m_Dialogs(std::move(dialogs)) {}

// Asks for the mode outside a run and starts one from the answer: 0 stores the mode and goes to
// the emission step, 2 goes back to the excitation. Any other answer starts at 7, which the loop
// turns straight into End, so a cancel is cleaned up like any other end.
void EasyMeasurement::SelectModeMessage() {
  CSMCondition c = Current();
  int mode = c.MultiEMWL;
  const int r = Call(m_Dialogs.selectMode, 1, mode);
  if (r == 0) {
    c.MultiEMWL = mode;
    SetCurrent(c);
    Run(1);
  } else if (r == 2) {
    Run(0);
  } else {
    Run(7);
  }
}

// In the range modes a and b become the ends of the range; in the single mode only a is used, as
// the wavelength. The condition is stored before the dialog is told.
void EasyMeasurement::EmissionCursorMoved(int a, int b) {
  CSMCondition c = Current();
  if (c.MultiEMWL == EMWL_MULTI || c.MultiEMWL == EMWL_TIME_SPECTRUM) {
    c.EMWLStart[SetOf(c.MultiEMWL)] = a;
    c.EMWLEnd[SetOf(c.MultiEMWL)] = b;
  } else {
    c.MonochromatorWavelength = a;
  }
  SetCurrent(c);
  if (m_Dialogs.fixEmissionCursor) m_Dialogs.fixEmissionCursor(a, b);
}

bool EasyMeasurement::AnisotropyKind() const { return m_Win.AnisotropyKind(); }

// Returns a copy, so changes take effect only through SetCurrent. Anisotropy has one condition of
// its own, the other kind one for each board kind, and both functions must choose between them
// alike.
CSMCondition EasyMeasurement::Current() const {
  const CDataManager& dm = m_Win.Data();
  if (AnisotropyKind()) return dm.GetAniSMCondition();
  return dm.GetSMConditionOf(dm.GetSettings().UseBoardKind());
}

void EasyMeasurement::SetCurrent(const CSMCondition& cond) {
  CDataManager& dm = m_Win.Data();
  if (AnisotropyKind())
    *dm.EditAniSMCondition() = cond;
  else
    *dm.EditSMCondition(dm.GetSettings().UseBoardKind()) = cond;
  // Stored in the file as well: the next run starts from what the
  // operator entered.
  dm.SaveSMConditions();
}

// StartSpectrum resets both values, and AfterSpectrum offers the wavelength as the single emission
// wavelength.
void EasyMeasurement::SetRecordedPeak(double wavelength, double value) {
  m_PeakWavelength = wavelength;
  m_PeakValue = value;
}

void EasyMeasurement::SetEmissionRange(double start, double end) {
  m_RangeStart = start;
  m_RangeEnd = end;
}

int EasyMeasurement::Ask(unsigned id, uint32_t style) const { return plat::MessageBox(res::LoadString(id), "", style); }

// Common start for spectra and for measurements other than added counts, which AddCounts begins
// itself. It gives 0 without a manager, and callers take only 1 as started.
int EasyMeasurement::Start(int type, int useStage, const std::string& file, int* stageError) {
  CMeasManager* mgr = m_Dev.Manager();
  if (mgr == nullptr) return 0;
  // The worker reads the kind from the settings, and from the manager
  // whether the decays go to the teaching points and the IRF to its point.
  m_Win.Data().EditSettings()->MeasType = AnisotropyKind() ? 1 : 0;
  mgr->SetEasyPoints(useStage != 0, m_IrfPoint);
  // From inside an end processing this is its own continuation.
  return mgr->ContinueWith([&] { return mgr->StartMeasurement(type, useStage, file, stageError); });
}

bool EasyMeasurement::StartSpectrum(const CSMCondition& r) {
  CMeasManager* mgr = m_Dev.Manager();
  if (mgr == nullptr) return false;
  // Kept because an anisotropy run that resumes at step 1 takes its condition from here and not
  // from Current().
  m_Saved = r;
  m_PeakWavelength = 0.0;
  // The lowest double lets even a negative reading count as a peak.
  m_PeakValue = std::numeric_limits<double>::lowest();
  mgr->SetEasySpectrum(r);
  int stageError = 0;
  if (Start(MEAS_TYPE_SM_SPECTRUM, 0, std::string(), &stageError) != 1) return false;
  m_Dev.RefreshShutterButtons();
  return true;
}

// True only when the preparation went through and listed nothing. In that case result tells how to
// go on, which FollowPreMeasurement evaluates.
bool EasyMeasurement::PreMeasurement(int& result) {
  CMeasManager* mgr = m_Dev.Manager();
  if (mgr == nullptr) return false;
  mgr->ResetSeries();
  std::string error;
  std::vector<int> listed;
  result = -1;
  m_Win.Data().EditSettings()->MeasType = AnisotropyKind() ? 1 : 0;
  const int ok = mgr->PrepareMeasurement(AnisotropyKind() ? MEAS_TYPE_SM_ANISOTROPY : MEAS_TYPE_SM_LIFETIME, nullptr,
                                         nullptr, error, listed, result);
  if (ok == 0) {
    // A failure without a text ends the step silently.
    if (!error.empty()) plat::MessageBox(error, "", plat::MB_OK | plat::MB_ICONWARNING);
    return false;
  }
  return listed.empty();
}

void EasyMeasurement::Preparation(CSMCondition& r) {
  m_StageSeries = 0;
  m_Dev.RecomputeTimeSpectrumRange();
  // MultiDataQuestion only notes that data must go. The clearing waits until here, so leaving the
  // dialogs before the confirmation keeps the data, and the flag is lowered so that it happens
  // once.
  if (m_ClearBefore == 1) {
    m_Win.ClearLifetimeData();
    m_Dev.ClearTimeResolvedSpectra();
    m_ClearBefore = 0;
  }
  SetCurrent(r);
}

// False means that the new mode must not be taken. The question comes up only when the old or the
// new mode is a range mode and there are lifetime profiles to lose.
bool EasyMeasurement::MultiDataQuestion(int newMode) {
  const int old = m_DataEmissionMode;
  const bool multi =
      newMode == EMWL_MULTI || newMode == EMWL_TIME_SPECTRUM || old == EMWL_MULTI || old == EMWL_TIME_SPECTRUM;
  if (!multi || m_Win.Data().GetLifetimeProfileCount() == 0) return true;
  // Answering No skips the saving but still marks the data for clearing. Only a Yes whose saving
  // returns nonzero refuses the change.
  if (Ask(kMultiClears, plat::MB_YESNO | plat::MB_ICONQUESTION) == plat::IDYES && m_Win.SaveData() != 0)
    return false;  // not saved: nothing is cleared
  m_ClearBefore = 1;
  return true;
}

// Each step function either sets the next step or clears running. One that returns with the step
// unchanged is simply called again, which is how a dialog is repeated.
void EasyMeasurement::Run(int startStep) {
  CMeasManager* mgr = m_Dev.Manager();
  if (mgr == nullptr) return;
  RunState st = Begin(*mgr, startStep);
  while (st.running && !mgr->StopRequested()) {
    // Step 6 leads to the measurement and anything above it to the end, as with the 7 from
    // SelectModeMessage.
    if (st.step >= 6) {
      st.outcome = st.step == 6 ? Outcome::kMeasure : Outcome::kEnd;
      break;
    }
    m_Step = st.step;
    switch (st.step) {
      case 0:
        ExcitationStepRun(st);
        break;
      case 1:
        EmissionStepRun(st);
        break;
      case 2:
        TimeRangeStepRun(st);
        break;
      case 3:
        StopStepRun(st, *mgr);
        break;
      case 4:
        PreMeasurementStepRun(st, *mgr);
        break;
      case 5:
        ConfirmStepRun(st, *mgr);
        break;
      default:
        st.running = false;
        break;
    }
  }
  if (st.outcome == Outcome::kSpectrum) return;  // goes on after the spectrum
  // The stop request is looked at once more, so a stop that arrives while the last dialog is open
  // still prevents the measurement.
  if (st.outcome != Outcome::kMeasure || mgr->StopRequested()) {
    End();
    return;
  }
  Measure(st.r);
}

EasyMeasurement::RunState EasyMeasurement::Begin(CMeasManager& mgr, int startStep) {
  const CDataManager& dm = m_Win.Data();
  RunState st;
  st.ani = AnisotropyKind();
  st.boardKind = dm.GetSettings().UseBoardKind();
  st.config = dm.GetSettings().BoardConfig;
  st.step = startStep;

  // An anisotropy run starting at the emission step continues after its spectrum, with the
  // condition the spectrum was started with.
  st.r = (st.ani && startStep == 1) ? m_Saved : Current();
  // When the timing gives an excitation wavelength it replaces the stored one. It is kept only in
  // the run's condition until a step calls SetCurrent.
  if (const std::optional<double> ex = m_Dev.TimingExcitation()) st.r.ExternalExcitationWavelength = *ex;
  m_Dev.SetEasyIrisAutomatic(m_Dev.IrisAutomatic());
  mgr.ResetRun();
  m_Win.SetSupportMode(true);
  m_Dev.WriteLog("サポートモード開始");
  return st;
}

// The same question as in SelectModeMessage, but inside a run: it only moves the step. False means
// cancelled, and the caller has to end the loop.
bool EasyMeasurement::SelectModeStep(RunState& st) {
  int mode = st.r.MultiEMWL;
  const int res = Call(m_Dialogs.selectMode, 1, mode);
  if (res == 0) {
    st.r.MultiEMWL = mode;
    SetCurrent(st.r);
    st.step = 1;
  } else if (res == 2) {
    st.step = 0;
  } else {
    return false;
  }
  return true;
}

void EasyMeasurement::ExcitationStepRun(RunState& st) {
  CSMCondition& r = st.r;
  ExcitationStep e{r.LEDSelect, r.ExternalExcitationWavelength};
  if (Call(m_Dialogs.excitation, 1, e) != 0) {
    st.running = false;
    return;
  }
  r.LEDSelect = e.led;
  r.ExternalExcitationWavelength = e.wavelength;
  SetCurrent(r);
  // Anisotropy offers neither a spectrum nor a choice of mode at this point.
  if (st.ani) {
    st.step = 1;
    return;
  }
  const boards::BoardDescription& board = boards::DescriptionOf(st.boardKind);
  // With the board's own LEDs the wavelength follows from the chosen LED and replaces the entered
  // one; with an external light the entry stands.
  if (board.easyLedExcitation && board.MeasuresIn(st.config) && !m_Dev.UsesExternalLight()) {
    r.ExternalExcitationWavelength = m_Dev.LedWavelength(r.LEDSelect);
    SetCurrent(r);
  }
  const int q = Call(m_Dialogs.confirmSpectrum, plat::IDNO);
  if (q == plat::IDYES || q == plat::IDOK) {
    // The loop ends either way. The outcome decides whether the run waits for the spectrum or is
    // closed by End because the spectrum did not start.
    st.outcome = StartSpectrum(r) ? Outcome::kSpectrum : Outcome::kEnd;
    st.running = false;
  } else if (!SelectModeStep(st)) {
    st.running = false;
  }
}

void EasyMeasurement::EmissionStepRun(RunState& st) {
  CSMCondition& r = st.r;
  EmissionStep e = EmissionOf(r);
  const int res = Call(m_Dialogs.emission, 1, e);
  if (res == 0) {
    // The entries go into the run's condition before the margin check. If the operator does not
    // accept a too close wavelength with answer 3, the step stays at 1 and the dialog returns with
    // these entries, not yet stored.
    TakeEmission(r, e);
    // The choice is checked, not what was stored before it.
    if (e.margin == 1 && !m_Dev.EmissionMarginOk(r) && Call(m_Dialogs.tooClose, 12) != 3) return;
    SetCurrent(r);
    st.step = 2;
  } else if (res == 11) {
    // Answer 11 asks for a spectrum first, so the loop is left in the same way as from the
    // excitation step.
    TakeEmission(r, e);
    m_SpectrumCount = 0;
    st.outcome = StartSpectrum(r) ? Outcome::kSpectrum : Outcome::kEnd;
    st.running = false;
  } else if (res == 2) {
    st.step = 0;
  } else {
    st.running = false;
  }
}

void EasyMeasurement::TimeRangeStepRun(RunState& st) {
  TimeRangeStep t{m_Dev.TimeRangeNames(), st.r.TimeRangeIndex};
  const int res = Call(m_Dialogs.timeRange, 1, t);
  if (res == 0) {
    st.r.TimeRangeIndex = t.index;
    SetCurrent(st.r);
    m_Dev.SetTimeRangeIndex(t.index);
    st.step = 3;
  } else if (res == 2) {
    // Back does not lead straight to the emission step: the mode is asked again, and its answer
    // leads to step 1 or 0.
    if (!SelectModeStep(st)) st.running = false;
  } else {
    st.running = false;
  }
}

void EasyMeasurement::StopStepRun(RunState& st, CMeasManager& mgr) {
  CSMCondition& r = st.r;
  const CDataManager& dm = m_Win.Data();
  StopStep s;
  s.lists = m_Dev.StopConditionLists();
  s.mode = r.MultiEMWL;
  s.manual = r.EMWLManual[SetOf(r.MultiEMWL)];
  s.boardKind = st.boardKind;
  const std::vector<int> allowed = AllowedStopIndexes(r.MultiEMWL, st.boardKind, st.config, m_Dev.MeasureMode(),
                                                      static_cast<int>(s.lists.names.size()));
  // A stored stop that this mode does not offer is replaced by the first allowed one. With 1 and 3
  // allowed, a stored 2 becomes 1; with nothing allowed it becomes 0.
  const bool offered = std::find(allowed.begin(), allowed.end(), r.StopConditionIndex) != allowed.end();
  s.index = offered ? r.StopConditionIndex : allowed.empty() ? 0 : allowed.front();
  const int base = m_Dev.StopValueIndexBase();
  s.value = r.StopConditionValue[StopValueSlot(base, s.index)];
  const int res = Call(m_Dialogs.stopCondition, 1, s);
  if (res == 2) {
    st.step = 2;
    return;
  }
  if (res != 0) {
    st.running = false;
    return;
  }
  r.StopConditionIndex = s.index;
  r.StopConditionValue[StopValueSlot(base, s.index)] = s.value;
  const auto threshold = static_cast<float>(dm.GetSettings().SMPeakCountThreshold);
  // Only stop 0 is compared with the peak count threshold. With a threshold of 1000, an entry of
  // 500 is raised to 1000 and the step shown again, unless the operator insists with answer 3.
  if (s.index == 0 && BoardMatchesConfig(st.boardKind, st.config) && s.value < threshold &&
      Call(m_Dialogs.tooSmallPeak, 0, static_cast<int>(dm.GetSettings().SMPeakCountThreshold)) != 3) {
    r.StopConditionValue[StopValueSlot(base, 0)] = threshold;
    return;  // the step again, with the threshold
  }
  m_Dev.SetTimeSpectrumFlags(r);
  SetCurrent(r);
  m_PlaceX = s.editLeft;
  m_PlaceY = s.editTop;
  const float value = r.StopConditionValue[StopValueSlot(base, s.index)];
  // One stop may be refused for the IRF, and a negative number means none is. If stop 2 is refused
  // and chosen, the lifetime keeps condition 2 while the IRF gets condition 0 with the same value.
  const int refused = boards::DescriptionOf(st.boardKind).irfRefusedStop;
  mgr.SetEasyStops({s.index, value}, {(refused >= 0 && s.index == refused) ? 0 : s.index, value});
  st.step = 4;
}

void EasyMeasurement::PreMeasurementStepRun(RunState& st, CMeasManager& mgr) {
  // Some combinations of board, configuration and iris need no pre-measurement and go directly to
  // the confirmation.
  if (boards::DescriptionOf(st.boardKind).SkipsEasyPreMeasure(st.config, m_Dev.IrisAutomatic())) {
    st.step = 5;
    return;
  }
  int result = -1;
  if (!PreMeasurement(result)) {
    st.running = false;
    return;
  }
  FollowPreMeasurement(st, mgr, result, 5, 3);
}

// Result 1 goes on to next, 2 ends the run, and 3 resets the series and returns to back. Any other
// result leaves the step as it is, so Run repeats it.
void EasyMeasurement::FollowPreMeasurement(RunState& st, CMeasManager& mgr, int result, int next, int back) {
  if (result == 1) {
    st.step = next;
  } else if (result == 2) {
    st.running = false;
  } else if (result == 3) {
    mgr.ResetSeries();
    st.step = back;
  }
}

void EasyMeasurement::ConfirmStepRun(RunState& st, CMeasManager& mgr) {
  CSMCondition& r = st.r;
  const int res = Call(m_Dialogs.confirm, 1, r);
  if (res == 0) {
    // Only the multi-stop mode regulates the light after the confirmation.
    if (!(boards::DescriptionOf(st.boardKind).hasMeasureModes && m_Dev.MeasureMode() == TDC_MODE_I_MULTI)) {
      // Preparation sets m_StageSeries to 0, so this path measures without the teaching points.
      Preparation(r);
      st.step = 6;
      return;
    }
    int result = -1;
    if (!PreMeasurement(result)) {
      st.running = false;
      return;
    }
    Preparation(r);
    FollowPreMeasurement(st, mgr, result, 6, 4);
  } else if (res == 14) {
    std::string path = r.TeachingFile;
    // Without a chosen file the step is unchanged and the confirmation appears again.
    if (Call(m_Dialogs.teachingFile, plat::IDCANCEL, path) != plat::IDOK) return;
    // Measure passes this flag to Start as useStage. Preparation is not called on this path, as it
    // would set the flag back to 0.
    m_StageSeries = 1;
    r.TeachingFile = path;
    SetCurrent(r);
    st.step = 6;
  } else if (res == 2) {
    st.step = 3;
  } else {
    st.running = false;
  }
}

void EasyMeasurement::Measure(CSMCondition& r) {
  CDataManager& dm = m_Win.Data();
  const bool ani = AnisotropyKind();
  SetCurrent(r);
  m_Step = 6;
  if (ani)
    m_Win.ActivateAnisotropyView();
  else
    m_Win.ActivateLifetimeView();
  // Filled in by the start; a nonzero value selects the text for a lost stage instead of the one
  // for the teaching file.
  int stageError = 0;
  const int type = ani ? MEAS_TYPE_SM_ANISOTROPY : MEAS_TYPE_SM_LIFETIME;
  if (Start(type, m_StageSeries, r.TeachingFile, &stageError) != 1) {
    Ask(stageError != 0 ? kStageLost : kTeachingFailed, plat::MB_OK | plat::MB_ICONWARNING);
    End();
    return;
  }
  m_Dev.RefreshShutterButtons();
  // Makes End read the stored conditions back from the file.
  m_Measured = true;
  const int boardKind = dm.GetSettings().UseBoardKind();
  const int base = m_Dev.StopValueIndexBase();
  // The index is limited to the table, so a time range past its end takes the last frequency.
  const int freq = dm.GetSettings().TimerangeFreq[static_cast<size_t>(
      std::clamp(r.TimeRangeIndex, 0, static_cast<int>(dm.GetSettings().TimerangeFreq.size()) - 1))];
  if (ani) {
    *dm.EditAniMeasCond() = AniCondFromSM(r, base, freq, dm.GetSettings().SMCountingRate);
    return;
  }
  // Starts from the present condition, because FillLifetimeCondFromSM leaves some fields
  // untouched.
  CLifetimeMeasCond life = dm.GetLifetimeMeasCond();
  FillLifetimeCondFromSM(r, base, boardKind, dm.GetSettings().BoardConfig, freq, dm.GetSettings().SMCountingRate, life);
  dm.SetLifetimeMeasCond(life);
  // The board whose IRF refuses a stop keeps an IRF condition of its own.
  if (const int refused = boards::DescriptionOf(boardKind).irfRefusedStop; refused >= 0) {
    // Copied from the lifetime condition, then changed in two places: the refused stop becomes 0,
    // matching what StopStepRun gave the manager, and the emission is single.
    CLifetimeMeasCond irf = life;
    if (irf.StopConditionIndex == refused) irf.StopConditionIndex = 0;
    irf.MultiEMWL = EMWL_SINGLE;
    *dm.EditIRFMeasCond(boardKind) = irf;
  }
}

// Common way out of the sequence, also when no measurement was made. It resets the state of the
// run, and the conditions are read back only after a measurement.
void EasyMeasurement::End() {
  CDataManager& dm = m_Win.Data();
  m_Dev.EnableBarCombos();
  // Logged only while support mode is on, so an End outside a run writes no closing line.
  if (m_Win.SupportMode()) m_Dev.WriteLog("サポートモード終了");
  m_Win.SetSupportMode(false);
  m_AniSample = 0;
  m_DirectEntry = 0;
  m_Step = 0;
  m_Dev.UpdateSpectrumCursors();
  if (CMeasManager* mgr = m_Dev.Manager()) mgr->ResetSeries();
  // An end from a message (the emission adjustment's Cancel, the mode
  // selection) comes outside any command: the commands come back here.
  m_Win.UpdateCommandUI();
  // After a measurement of the sequence the next run starts from the
  // stored conditions. Read back only now: the worker reads the condition
  // in each preparation of a series.
  if (!m_Measured) return;
  m_Measured = false;
  // The file is read into copies: no lock is held while it is read.
  const std::string path = dm.GetSMConditionPath();
  for (int k = 0; k < kBoardKindCount; ++k) {
    CSMCondition stored = dm.GetSMConditionOf(k);
    stored.ReadIni(path, CSMCondition::SectionOf(k).c_str(), 1);
    *dm.EditSMCondition(k) = stored;
  }
  CSMCondition ani = dm.GetAniSMCondition();
  ani.ReadIni(path, CSMCondition::kAniSection, 0);
  *dm.EditAniSMCondition() = ani;
}

void EasyMeasurement::CloseWizardDialogs() {
  if (m_Dialogs.closeAll) m_Dialogs.closeAll();
}

// Called for a finished spectrum. Anisotropy ends here; otherwise the peak is offered as the
// single wavelength and the same range for both range modes. End is not called in that case, so
// the sequence stays open for the operator's choice.
void EasyMeasurement::AfterSpectrum() {
  if (AnisotropyKind()) {
    End();
    return;
  }
  FixEmissionValues v;
  v.single = m_PeakWavelength;
  v.multiStart = v.trStart = m_RangeStart;
  v.multiEnd = v.trEnd = m_RangeEnd;
  if (m_Dialogs.showFixEmission) m_Dialogs.showFixEmission(v);
  m_Win.SpectrumFinished();
}

// Comes between the two anisotropy measurements: it offers to save the G factor and then goes on
// to the lifetime part. True means that the second measurement is running.
bool EasyMeasurement::GFactorPhase() {
  CDataManager& dm = m_Win.Data();
  // When no factor can be calculated only the offer to save is skipped; the question below is
  // still asked.
  if (dm.CalcGFactor()) {
    char value[64];
    std::snprintf(value, sizeof value, "(%lf)", GFactorOf(dm));
    if (plat::MessageBox(res::LoadString(kSaveGFactor) + value, "", plat::MB_YESNO | plat::MB_ICONQUESTION) ==
        plat::IDYES) {
      if (const std::optional<std::string> path = m_Dialogs.saveGFactorAs ? m_Dialogs.saveGFactorAs() : std::nullopt)
        if (!dm.SaveGFactorFile(*path)) Ask(kGFactorSaveFailed, plat::MB_OK | plat::MB_ICONWARNING);
    }
  }
  if (Ask(kAniLifetime, plat::MB_YESNO | plat::MB_ICONQUESTION) != plat::IDYES) {
    End();
    return false;
  }
  m_AniPhase = 1;
  m_AniSample = 1;
  // A negative factor stands for none, and the lifetime part cannot go on without one.
  if (GFactorOf(dm) < 0.0) {
    Ask(kNoGFactor, plat::MB_OK | plat::MB_ICONWARNING);
    End();
    return false;
  }
  // The message waits for the operator to turn the polarizer; only then is the device side told
  // that it stands at V.
  Ask(kPolarizerV, plat::MB_OK | plat::MB_ICONINFORMATION);
  m_Dev.ExcitationPolarizerPlacedByHand('V');
  m_DirectEntry = 1;
  // Starts at the stop condition, so excitation, emission and time range are taken over from the
  // stored condition.
  Run(3);
  // Run returns nothing, so the worker thread shows whether a measurement was really started.
  return m_Dev.Manager() != nullptr && m_Dev.Manager()->IsMeasureThreadRunning();
}

// Anisotropy takes its stop from the stored condition, the others from the pair StopStepRun gave
// the manager, where the IRF's can differ. That second path needs a manager, which StepEnd has
// checked.
meas::StopCondition EasyMeasurement::EditStop(int base) const {
  const CMeasManager* mgr = const_cast<EasyDevices&>(m_Dev).Manager();
  if (AnisotropyKind()) {
    const CSMCondition c = Current();
    return {c.StopConditionIndex,
            c.StopConditionValue[StopValueSlot(m_Dev.StopValueIndexBase(), c.StopConditionIndex)]};
  }
  return base == MEAS_TYPE_SM_IRF ? mgr->EasyIrfStop() : mgr->EasyLifetimeStop();
}

// True when another measurement follows, false when the sequence is over or handed on.
bool EasyMeasurement::StepEnd(int type, plat::WPARAM dataSet) {
  CMeasManager* mgr = m_Dev.Manager();
  CDataManager& dm = m_Win.Data();
  if (mgr == nullptr) return false;
  m_Win.DecayViewsFinished();
  // A measurement with added counts is treated like the one it adds to; a type that is neither
  // lifetime nor IRF counts as anisotropy.
  const int base = (type == MEAS_TYPE_SM_LIFETIME_ADD || type == MEAS_TYPE_SM_LIFETIME) ? MEAS_TYPE_SM_LIFETIME
                   : (type == MEAS_TYPE_SM_IRF_ADD || type == MEAS_TYPE_SM_IRF)         ? MEAS_TYPE_SM_IRF
                                                                                        : MEAS_TYPE_SM_ANISOTROPY;
  // Analyze fits the sequence's decays that wait for a fit and have an IRF.
  const int analysis = base == MEAS_TYPE_SM_ANISOTROPY ? 1 : (dm.HasLifetimeProfileToFit() ? 1 : 0);
  for (;;) {
    // Each choice answers whether a measurement continues, or nothing to
    // show the finish dialog again.
    std::optional<bool> continues;
    switch (Call(m_Dialogs.finish, 8, analysis)) {
      case 4:
        continues = AddCounts(*mgr, base, dataSet);
        break;
      case 5:
        // The operator changes the sample while this message is open, so it has to come before the
        // start. The text depends on whether a blocking filter is used.
        Ask(m_Dev.BlockingFilter() ? kNextSampleFilter : kNextSample, plat::MB_OK | plat::MB_ICONINFORMATION);
        continues = StartOrEnd(MEAS_TYPE_SM_LIFETIME, 0, std::string());
        break;
      case 6:
        continues = MeasureIrf();
        break;
      case 7:
        continues = Analyze(base);
        break;
      case 8: {
        // The stop is taken from the manager into the stored condition before End.
        CSMCondition c = Current();
        c.StopConditionIndex = mgr->EasyLifetimeStop().Condition;
        c.StopConditionValue[StopValueSlot(m_Dev.StopValueIndexBase(), c.StopConditionIndex)] =
            mgr->EasyLifetimeStop().Value;
        SetCurrent(c);
        End();
        return false;
      }
      case 13:
        // Returns without End, since the sequence is to continue through the posted message.
        m_Win.PostContinue();
        return false;
      case 14:
        continues = StartStageSeries();
        break;
      default:
        End();
        return false;
    }
    // Tests whether there is an answer, not whether it is true: a false also leaves the loop, and
    // only an empty one shows the finish dialog again.
    if (continues) return *continues;
  }
}

// A failed start closes the sequence, so callers can pass the result on as it is. A message is
// shown only for a start on the stage.
bool EasyMeasurement::StartOrEnd(int type, int useStage, const std::string& file) {
  int stageError = 0;
  if (Start(type, useStage, file, &stageError) == 1) return true;
  if (useStage != 0) Ask(stageError != 0 ? kStageLost : kTeachingFailed, plat::MB_OK | plat::MB_ICONWARNING);
  End();
  return false;
}

std::optional<bool> EasyMeasurement::AddCounts(CMeasManager& mgr, int base, plat::WPARAM dataSet) {
  // A copy for the dialog to edit, so the stored stop does not change when the operator cancels.
  meas::StopCondition w = EditStop(base);
  const int addType = base == MEAS_TYPE_SM_LIFETIME ? MEAS_TYPE_SM_LIFETIME_ADD
                      : base == MEAS_TYPE_SM_IRF    ? MEAS_TYPE_SM_IRF_ADD
                                                    : MEAS_TYPE_SM_ANISOTROPY_ADD;
  if (Call(m_Dialogs.addCounts, 0, addType, w) != 1) return std::nullopt;
  m_Win.Data().EditSettings()->MeasType = AnisotropyKind() ? 1 : 0;
  // Goes past Start because the counts are added to an existing data set. Its pointer arrives in
  // the message parameter and is cast back here.
  const int ok = mgr.ContinueWith([&] { return mgr.BeginMeasurement(addType, reinterpret_cast<void*>(dataSet), &w); });
  if (ok != 1) {
    End();
    return false;
  }
  return true;
}

std::optional<bool> EasyMeasurement::MeasureIrf() {
  const CSMCondition c = Current();
  // Declining to overwrite an existing IRF returns to the finish dialog.
  if (m_Dev.IrfExistsFor(c) && Ask(kIrfOverwrite, plat::MB_YESNO | plat::MB_ICONQUESTION) != plat::IDYES)
    return std::nullopt;
  bool scatterer = true;
  if (m_Dev.StageConnected()) {
    const int a = Ask(kIrfPoint, plat::MB_YESNOCANCEL | plat::MB_ICONQUESTION);
    if (a == plat::IDCANCEL) {
      m_IrfPoint = 0;
      return std::nullopt;
    }
    // At the IRF point the stage brings the scatterer into place, so the request to insert it by
    // hand is left out.
    if (a == plat::IDYES) {
      m_IrfPoint = 1;
      scatterer = false;
    }
  } else {
    m_IrfPoint = 0;
  }
  if (scatterer) Ask(m_Dev.BlockingFilter() ? kScattererFilter : kScatterer, plat::MB_OK | plat::MB_ICONINFORMATION);
  return StartOrEnd(MEAS_TYPE_SM_IRF, 0, std::string());
}

// A cancelled order dialog returns to the finish dialog; after a fit the sequence is over, whether
// or not the data are saved.
std::optional<bool> EasyMeasurement::Analyze(int base) {
  int order = m_LastOrder;
  if (Call(m_Dialogs.analyzeOrder, plat::IDCANCEL, order) != plat::IDOK) return std::nullopt;
  // Remembered only after OK, as the proposal for the next fit.
  m_LastOrder = order;
  m_Win.FitAfterMeasurement(base == MEAS_TYPE_SM_ANISOTROPY, order);
  if (Call(m_Dialogs.analyzeFinish, 10) == 9 && m_Dialogs.saveData) m_Dialogs.saveData();
  End();
  return false;
}

// The same choice of teaching file as in the confirmation step, but starting at once with the
// stage instead of going through Run.
std::optional<bool> EasyMeasurement::StartStageSeries() {
  CSMCondition c = Current();
  std::string path = c.TeachingFile;
  if (Call(m_Dialogs.teachingFile, plat::IDCANCEL, path) != plat::IDOK) return std::nullopt;
  m_StageSeries = 1;
  // Stored before the start, so the file is also proposed the next time.
  c.TeachingFile = path;
  SetCurrent(c);
  return StartOrEnd(MEAS_TYPE_SM_LIFETIME, 1, path);
}

}  // namespace program
