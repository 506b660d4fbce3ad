/*
 * Runs the guided measurement as a chain of numbered steps driven by dialogs and frame messages.
 * Run edits a local copy of the condition, stores accepted choices with SetCurrent, and leaves
 * through a spectrum measurement, through Measure or through End. Measurements run on the
 * manager's worker, so the sequence returns to the message loop and is taken up again by
 * AfterSpectrum, GFactorPhase or StepEnd. Between these calls the state lives in the members, the
 * manager's flags and the application's support mode flag, which stays set until End.
 */
#include "app/shell/EasyMeasurement.h"

#include <algorithm>
#include <cstdio>

#include "app/boards/BoardDescription.h"
#include "app/data/DataManager.h"
#include "app/measurement/MeasManager.h"
#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "app/shell/EmissionMargin.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MainFrame.h"
#include "platform/core/msgbox.h"
#include "platform/ui/docview.h"
#include "platform/ui/message_map.h"

namespace shell {

namespace {
constexpr unsigned kNextSample = 13004, kNextSampleFilter = 13019, kScatterer = 13005, kScattererFilter = 13021,
                   kIrfOverwrite = 13001, kIrfPoint = 13022, kSaveGFactor = 13036, kAniLifetime = 13037,
                   kPolarizerV = 13039, kNoGFactor = 13042, kGFactorSaveFailed = 11017, kStageLost = 31012,
                   kTeachingFailed = 11012, kMultiClears = 13053;

// The index of an emission set: the mode's own, 0 for the single mode.
size_t SetOf(int mode) { return static_cast<size_t>(std::clamp(mode, 0, 2)); }

// The slot is the device's base plus the stop index, held inside the array: base 3 with index -5
// gives -2 and so slot 0, and a sum past the end gives the last slot.
size_t StopSlot(int base, int index) { return static_cast<size_t>(std::clamp(base + index, 0, kStopValueCount - 1)); }

EmissionStep EmissionOf(const CSMCondition& r) {
  EmissionStep e;
  const size_t set = SetOf(r.MultiEMWL);
  e.mode = r.MultiEMWL;
  e.wavelength = r.MonochromatorWavelength;
  e.start = r.EMWLStart[set];
  e.end = r.EMWLEnd[set];
  e.step = r.EMWLStep[set];
  // A stored flag other than 0 or 1 counts as 0, so a value of 2 shows the automatic setting.
  e.manual = (r.EMWLManual[set] == 0 || r.EMWLManual[set] == 1) ? r.EMWLManual[set] : 0;
  e.list = r.EMWLManualList[set];
  return e;
}

// Writes back what EmissionOf read, except that the single mode stores only its wavelength and
// leaves its range fields alone. The mode itself is not taken from the step; it changes only
// through the mode selection.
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

// Calls a dialog hook, or returns the given answer when the hook is not set. For the step dialogs
// that answer is 1, Cancel, so a missing dialog ends the sequence. Lvalue arguments are forwarded
// as lvalues, which lets a hook write the user's entries into the caller's step record.
template <typename F, typename... A>
int Call(const F& f, int unset, A&&... a) {
  return f ? f(std::forward<A>(a)...) : unset;
}
}  // namespace

bool BoardMatchesConfig(int boardKind, int boardConfig) {
  return boards::DescriptionOf(boardKind).MeasuresIn(boardConfig);
}

// The single mode, or a board that does not measure in this configuration, is offered each index
// from 0 to count - 1. Otherwise the board's table for the measure mode decides, cut to the names
// that exist: a table of 0, 2, 5 with four names gives 0, 2.
std::vector<int> AllowedStopIndexes(int mode, int boardKind, int boardConfig, int measureMode, int count) {
  std::vector<int> all;
  for (int i = 0; i < count; ++i) all.push_back(i);
  if ((mode != EMWL_MULTI && mode != EMWL_TIME_SPECTRUM) || !BoardMatchesConfig(boardKind, boardConfig)) return all;
  const boards::StopTable& t = *boards::DescriptionOf(boardKind).ListedStops(measureMode);
  std::vector<int> allowed = mode == EMWL_MULTI ? t.multiEmission : t.timeSpectrum;
  std::erase_if(allowed, [count](int i) { return i >= count; });
  return allowed;
}

// Writes only the stop value slot in use and the emission set of the current mode. The other
// entries of out keep their contents, so the caller passes in the existing condition instead of an
// empty one.
void FillLifetimeCondFromSM(const CSMCondition& sm, int stopValueBase, int boardKind, int boardConfig,
                            int frequencyIndex, double countingRate, CLifetimeMeasCond& out) {
  out.ExternalExcitationWavelength = sm.ExternalExcitationWavelength;
  out.MonochromatorWavelength = sm.MonochromatorWavelength;
  out.LEDSelect = sm.LEDSelect;
  out.TimeRangeIndex = sm.TimeRangeIndex;
  out.StopConditionIndex = sm.StopConditionIndex;
  const size_t slot = StopSlot(stopValueBase, sm.StopConditionIndex);
  out.StopConditionValue[slot] = sm.StopConditionValue[slot];
  out.TeachingFile = sm.TeachingFile;
  out.MultiEMWL = sm.MultiEMWL;
  // The filter numbering skips 5: LED 4 gives filter 4, LED 5 gives filter 6. AniCondFromSM uses
  // the same rule, and the two must stay alike.
  out.FilterSelect = sm.LEDSelect >= 5 ? sm.LEDSelect + 1 : sm.LEDSelect;
  out.FrequencySelect = frequencyIndex;
  // Kind and configuration are packed into one decimal number: kind 2 in configuration 1 gives 21.
  out.BoardType = boardKind * 10 + boardConfig;
  // Set 0 belongs to the single mode, which has no range to hand over.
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

// Unlike FillLifetimeCondFromSM this builds a new record, so stop value slots other than the one
// in use stay at their defaults. No emission range is carried over, only the single wavelength.
CAniMeasCondData AniCondFromSM(const CSMCondition& sm, int stopValueBase, int frequencyIndex, double countingRate) {
  CAniMeasCondData a;
  a.LEDSelect = sm.LEDSelect;
  a.ExcitationWL = sm.ExternalExcitationWavelength;
  a.MonochromatorWL = sm.MonochromatorWavelength;
  a.TimerangeIdx = sm.TimeRangeIndex;
  a.InternalClockFrequency = frequencyIndex;
  a.ExternalClockFrequency = 0.0;
  a.StopConditionIdx = sm.StopConditionIndex;
  const size_t slot = StopSlot(stopValueBase, sm.StopConditionIndex);
  a.StopConditionVal[slot] = sm.StopConditionValue[slot];
  a.CountingRate = countingRate;
  a.FilterSelect = sm.LEDSelect >= 5 ? sm.LEDSelect + 1 : sm.LEDSelect;
  return a;
}

bool EasyMeasHost::IsSupportMode() const { return m_App.m_bSupportMode != 0; }

EasyMeasurement::EasyMeasurement(CLumivexApp& app, CMainFrame& frame, EasyDevices& devices, EasyDialogs dialogs)
    : m_App(app), m_Frame(frame), m_Dev(devices), m_Dialogs(std::move(dialogs)) {}

// The handlers keep this pointer, so the object must outlive the map. Each one enters Run at a
// fixed step: 0 starts at the excitation, 1 at the emission.
void EasyMeasurement::Install(plat::ui::MessageMap& map) {
  auto updateButtons = [this] {
    for (plat::ui::View* v : {m_App.GetLifetimeMeasView(), m_App.GetAnisotropyMeasView(), m_App.GetSpectMeasView()})
      if (v != nullptr) plat::SendMessage(v->GetSafeHwnd(), WM_UPDATE_BUTTONS, 0, 1);
  };
  map.On(WM_SM_SELECT_MODE,
         [this, updateButtons](plat::WPARAM, plat::LPARAM) {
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
             // Step 7 makes Run leave its loop before any dialog appears, so a cancelled selection
             // still passes through End.
             Run(7);
           }
           updateButtons();
           return plat::LRESULT{0};
         })
      .On(WM_SM_CONTINUE_EMISSION,
          [this, updateButtons](plat::WPARAM, plat::LPARAM) {
            Run(1);
            updateButtons();
            return plat::LRESULT{0};
          })
      .On(WM_SM_CONTINUE,
          [this](plat::WPARAM, plat::LPARAM) {
            Run(0);
            return plat::LRESULT{0};
          })
      .On(WM_EMWL_CURSOR_CHANGED, [this](plat::WPARAM w, plat::LPARAM l) {
        CSMCondition c = Current();
        const int a = static_cast<int>(w), b = static_cast<int>(l);
        // In the two range modes the message carries start and end; in the single mode only the
        // first value counts, as the wavelength.
        if (c.MultiEMWL == EMWL_MULTI || c.MultiEMWL == EMWL_TIME_SPECTRUM) {
          c.EMWLStart[SetOf(c.MultiEMWL)] = a;
          c.EMWLEnd[SetOf(c.MultiEMWL)] = b;
        } else {
          c.MonochromatorWavelength = a;
        }
        SetCurrent(c);
        if (m_Dialogs.fixEmissionCursor) m_Dialogs.fixEmissionCursor(a, b);
        return plat::LRESULT{0};
      });
}

bool EasyMeasurement::AnisotropyKind() const { return m_App.m_nMeasKind == 1; }

// Returns a copy made under the lock. Edits to it stay private until SetCurrent. The anisotropy
// has one condition for all boards, the lifetime one for each board kind.
CSMCondition EasyMeasurement::Current() const {
  const CDataManager& dm = m_App.m_DataManager;
  auto lock = dm.LockLists();
  if (AnisotropyKind()) return dm.AniSMCondition;
  return dm.SMCondition[static_cast<size_t>(std::clamp(dm.Settings.UseBoard, 0, kBoardKindCount - 1))];
}

void EasyMeasurement::SetCurrent(const CSMCondition& cond) {
  CDataManager& dm = m_App.m_DataManager;
  auto lock = dm.LockLists();
  if (AnisotropyKind())
    dm.AniSMCondition = cond;
  else
    dm.SMCondition[static_cast<size_t>(std::clamp(dm.Settings.UseBoard, 0, kBoardKindCount - 1))] = cond;
}

// The peak and the range below are kept for AfterSpectrum, which offers them as first values of
// the emission adjustment. StartSpectrum resets the peak but not the range.
void EasyMeasurement::SetRecordedPeak(double wavelength, double value) {
  m_PeakWavelength = wavelength;
  m_PeakValue = value;
}

void EasyMeasurement::SetEmissionRange(double start, double end) {
  m_RangeStart = start;
  m_RangeEnd = end;
}

int EasyMeasurement::Ask(unsigned id, uint32_t style) const { return plat::MessageBox(res::LoadString(id), "", style); }

// Returns 1 when the measurement has started; callers treat any other value as a failure and then
// look at stageError to choose the message. Without a manager the result is 0.
int EasyMeasurement::Start(int type, int useStage, const std::string& file, int* stageError) {
  CMeasManager* mgr = m_Dev.Manager();
  if (mgr == nullptr) return 0;
  // The worker reads the kind from the settings, and from the manager
  // whether the decays go to the teaching points and the IRF to its point.
  m_App.m_DataManager.Settings.MeasType = AnisotropyKind() ? 1 : 0;
  mgr->m_bSmMultiPoint = useStage != 0 ? 1 : 0;
  mgr->m_bSmIrfPoint = m_IrfPoint;
  // From inside an end processing this is its own continuation.
  return mgr->ContinueWith([&] { return mgr->StartMeasurement(type, useStage, file, stageError); });
}

// The condition is kept twice: in m_Saved, from which an anisotropy run resumes at the emission
// step, and in the manager for the spectrum itself. Both must be set before Start.
bool EasyMeasurement::StartSpectrum(const CSMCondition& r) {
  CMeasManager* mgr = m_Dev.Manager();
  if (mgr == nullptr) return false;
  m_Saved = r;
  m_PeakWavelength = 0.0;
  // The most negative finite double stands for no peak yet; min() would be a small positive number
  // and could hide a peak at or below zero.
  m_PeakValue = std::numeric_limits<double>::lowest();
  mgr->m_SmSpectrumCond = r;
  int stageError = 0;
  if (Start(MEAS_TYPE_SM_SPECTRUM, 0, std::string(), &stageError) != 1) return false;
  m_Dev.RefreshShutterButtons();
  return true;
}

// The return value says whether the sequence may go on, result says where: Run takes 1 as forward,
// 2 as end and 3 as a step back. result must be read only after true, since a refused preparation
// can leave it at -1.
bool EasyMeasurement::PreMeasurement(int& result) {
  CMeasManager* mgr = m_Dev.Manager();
  if (mgr == nullptr) return false;
  mgr->m_nSeriesIndex = 0;
  std::string error;
  std::vector<int> listed;
  result = -1;
  m_App.m_DataManager.Settings.MeasType = AnisotropyKind() ? 1 : 0;
  const int ok = mgr->PrepareMeasurement(AnisotropyKind() ? MEAS_TYPE_SM_ANISOTROPY : MEAS_TYPE_SM_LIFETIME, nullptr,
                                         nullptr, error, listed, result);
  if (ok == 0) {
    if (!error.empty()) plat::MessageBox(error, "", plat::MB_OK | plat::MB_ICONWARNING);
    return false;
  }
  // Entries in the list also stop the sequence, even if the preparation itself succeeded.
  return listed.empty();
}

// Carries out the clearing that MultiDataQuestion only noted, so that cancelling before the
// confirmation keeps the old data. The flag is reset at once and a later run clears nothing
// unasked. The stage series is switched off here; the teaching file branch of step 5 bypasses this
// method and switches it on.
void EasyMeasurement::Preparation(CSMCondition& r) {
  m_StageSeries = 0;
  m_Dev.RecomputeTimeSpectrumRange();
  if (m_ClearBefore == 1) {
    if (plat::ui::View* v = m_App.GetLifetimeMeasView()) plat::SendMessage(v->GetSafeHwnd(), WM_DELETE_ALL_DATA, 0, 0);
    m_Dev.ClearTimeResolvedSpectra();
    m_ClearBefore = 0;
  }
  SetCurrent(r);
}

// Asks only if there are profiles and either the existing data or the new mode covers several
// emission wavelengths; going from single to single needs no question. False tells the dialog to
// stay open.
bool EasyMeasurement::MultiDataQuestion(int newMode) {
  const int old = m_DataEmissionMode;
  const bool multi =
      newMode == EMWL_MULTI || newMode == EMWL_TIME_SPECTRUM || old == EMWL_MULTI || old == EMWL_TIME_SPECTRUM;
  if (!multi || m_App.m_DataManager.GetLifetimeProfileCount() == 0) return true;
  if (Ask(kMultiClears, plat::MB_YESNO | plat::MB_ICONQUESTION) == plat::IDYES &&
      plat::SendMessage(m_Frame.GetSafeHwnd(), WM_SAVE_DATA, 0, 0) != 0)
    return false;  // not saved: nothing is cleared
  // Reached both after No and after a successful save, for which WM_SAVE_DATA returns 0. The data
  // go in either case, but not before Preparation.
  m_ClearBefore = 1;
  return true;
}

// The steps are 0 excitation, 1 emission, 2 time range, 3 stop condition, 4 preparation and 5
// confirmation; 6 measures and anything above ends. All work is done on r, and a step repeats when
// its case leaves step unchanged. The call returns once a measurement has started or the sequence
// has ended, not when the measurement is finished.
void EasyMeasurement::Run(int startStep) {
  CMeasManager* mgr = m_Dev.Manager();
  CDataManager& dm = m_App.m_DataManager;
  if (mgr == nullptr) return;
  const bool ani = AnisotropyKind();
  const int boardKind = std::clamp(dm.Settings.UseBoard, 0, kBoardKindCount - 1);
  const int config = dm.Settings.BoardConfig;
  const bool card = boardKind == BOARD_KIND_TCC900 && config != 2;
  const bool tdc = boardKind == BOARD_KIND_TDC;

  // An anisotropy run entering at the emission step resumes from the condition its spectrum was
  // started with; other entries use the shared one.
  CSMCondition r = (ani && startStep == 1) ? m_Saved : Current();
  if (const std::optional<double> ex = m_Dev.TimingExcitation()) r.ExternalExcitationWavelength = *ex;
  m_Dev.SetEasyIrisAutomatic(m_Dev.IrisAutomatic());
  // The loop below tests m_bStop before each step, so a stop left from the previous measurement
  // would end the sequence before its first dialog.
  mgr->m_bStop = 0;
  mgr->m_bPause = 0;
  mgr->m_bPreparing = 0;
  mgr->m_bMeasuring = 0;
  mgr->m_nSeriesIndex = 0;
  m_App.m_bSupportMode = 1;
  m_Dev.WriteLog("サポートモード開始");

  // Shared by the refused spectrum in step 0 and by Back in step 2. It sets the caller's step
  // itself, 1 after OK and 0 after Back; false means cancelled, and the caller must then stop the
  // loop.
  auto selectMode = [&](int& step) -> bool {
    int mode = r.MultiEMWL;
    const int res = Call(m_Dialogs.selectMode, 1, mode);
    if (res == 0) {
      r.MultiEMWL = mode;
      SetCurrent(r);
      step = 1;
    } else if (res == 2) {
      step = 0;
    } else {
      return false;
    }
    return true;
  };

  // Starting with kEnd means that a cancelled dialog needs only to clear running, and a stop
  // request only to fail the loop test, to reach End.
  Outcome outcome = Outcome::kEnd;
  int step = startStep;
  bool running = true;
  while (running && mgr->m_bStop.load() == 0) {
    if (step >= 6) {
      outcome = step == 6 ? Outcome::kMeasure : Outcome::kEnd;
      break;
    }
    m_Step = step;
    switch (step) {
      case 0: {
        ExcitationStep e{r.LEDSelect, r.ExternalExcitationWavelength};
        if (Call(m_Dialogs.excitation, 1, e) != 0) {
          running = false;
          break;
        }
        r.LEDSelect = e.led;
        r.ExternalExcitationWavelength = e.wavelength;
        SetCurrent(r);
        // The anisotropy goes straight to the emission step, without the LED wavelength and the
        // spectrum question below.
        if (ani) {
          step = 1;
          break;
        }
        // With these boards and their own light source the wavelength follows from the chosen LED,
        // so it replaces the one from the dialog.
        if ((card || (tdc && (config == 2 || config == 3))) && !m_Dev.UsesExternalLight()) {
          r.ExternalExcitationWavelength = m_Dev.LedWavelength(r.LEDSelect);
          SetCurrent(r);
        }
        // Yes measures a spectrum first, and the sequence leaves Run until it is done. Any other
        // answer, or no hook, goes on to the mode selection.
        const int q = Call(m_Dialogs.confirmSpectrum, plat::IDNO);
        if (q == plat::IDYES || q == plat::IDOK) {
          outcome = StartSpectrum(r) ? Outcome::kSpectrum : Outcome::kEnd;
          running = false;
        } else if (!selectMode(step)) {
          running = false;
        }
        break;
      }
      case 1: {
        EmissionStep e = EmissionOf(r);
        const int res = Call(m_Dialogs.emission, 1, e);
        if (res == 0) {
          // The working copy changes first because the margin check reads it. A choice found too
          // close, unless confirmed with answer 3, repeats the step with the entered values still
          // showing but not yet stored by SetCurrent.
          TakeEmission(r, e);
          // The choice is checked, not what was stored before it.
          if (e.margin == 1 && !m_Dev.EmissionMarginOk(r) && Call(m_Dialogs.tooClose, 12) != 3) break;
          SetCurrent(r);
          step = 2;
        } else if (res == 11) {
          // Answer 11 measures a spectrum with the values just entered. They go into the record
          // kept by StartSpectrum, not into the shared condition.
          TakeEmission(r, e);
          m_SpectrumCount = 0;
          outcome = StartSpectrum(r) ? Outcome::kSpectrum : Outcome::kEnd;
          running = false;
        } else if (res == 2) {
          step = 0;
        } else {
          running = false;
        }
        break;
      }
      case 2: {
        TimeRangeStep t{m_Dev.TimeRangeNames(), r.TimeRangeIndex};
        const int res = Call(m_Dialogs.timeRange, 1, t);
        if (res == 0) {
          r.TimeRangeIndex = t.index;
          SetCurrent(r);
          m_Dev.SetTimeRangeIndex(t.index);
          step = 3;
        } else if (res == 2) {
          // Back returns to the mode selection, not to the emission dialog; from there OK leads to
          // step 1 and Back to step 0.
          if (!selectMode(step)) running = false;
        } else {
          running = false;
        }
        break;
      }
      case 3: {
        StopStep s;
        s.lists = m_Dev.StopConditionLists();
        s.mode = r.MultiEMWL;
        s.manual = r.EMWLManual[SetOf(r.MultiEMWL)];
        s.boardKind = boardKind;
        const std::vector<int> allowed = AllowedStopIndexes(r.MultiEMWL, boardKind, config, m_Dev.MeasureMode(),
                                                            static_cast<int>(s.lists.names.size()));
        // The stored stop may not be offered in the present mode. With 4 stored and 0, 2 allowed
        // the dialog opens on 0, and the value is read from the slot of the index shown, not of
        // the stored one.
        const bool offered = std::find(allowed.begin(), allowed.end(), r.StopConditionIndex) != allowed.end();
        s.index = offered ? r.StopConditionIndex : allowed.empty() ? 0 : allowed.front();
        const int base = m_Dev.StopValueIndexBase();
        s.value = r.StopConditionValue[StopSlot(base, s.index)];
        const int res = Call(m_Dialogs.stopCondition, 1, s);
        if (res == 0) {
          r.StopConditionIndex = s.index;
          r.StopConditionValue[StopSlot(base, s.index)] = s.value;
          // Only stop 0 is held against the threshold. With a threshold of 1000 and an entry of
          // 500, any answer but 3 writes 1000 and repeats the step; accepted unchanged, 1000 is no
          // longer below the threshold and passes.
          const auto threshold = static_cast<float>(dm.Settings.SMPeakCountThreshold);
          if (s.index == 0 && BoardMatchesConfig(boardKind, config) && s.value < threshold &&
              Call(m_Dialogs.tooSmallPeak, 0, static_cast<int>(dm.Settings.SMPeakCountThreshold)) != 3) {
            r.StopConditionValue[StopSlot(base, 0)] = threshold;
            break;  // the step again, with the threshold
          }
          m_Dev.SetTimeSpectrumFlags(r);
          SetCurrent(r);
          m_PlaceX = s.editLeft;
          m_PlaceY = s.editTop;
          const float value = r.StopConditionValue[StopSlot(base, s.index)];
          // The manager keeps separate stops for decay and IRF, which StepEnd later offers when
          // counts are added. Where the board refuses a stop for the IRF, the IRF gets stop 0 with
          // the same value; a negative irfRefusedStop means none is refused.
          mgr->m_SmLifetimeStop = {s.index, value};
          const int refused = boards::DescriptionOf(boardKind).irfRefusedStop;
          mgr->m_SmIrfStop = {(refused >= 0 && s.index == refused) ? 0 : s.index, value};
          step = 4;
        } else if (res == 2) {
          step = 2;
        } else {
          running = false;
        }
        break;
      }
      case 4: {
        // These cases need no preparation before the confirmation. The TDC board in measure mode 1
        // makes it after the confirmation instead, in step 5.
        if (tdc || (card && m_Dev.IrisAutomatic())) {
          step = 5;
          break;
        }
        int result = -1;
        // A result other than 1, 2 or 3 leaves the step unchanged, so the preparation runs again.
        if (!PreMeasurement(result)) {
          running = false;
        } else if (result == 1) {
          step = 5;
        } else if (result == 2) {
          running = false;
        } else if (result == 3) {
          mgr->m_nSeriesIndex = 0;
          step = 3;
        }
        break;
      }
      case 5: {
        const int res = Call(m_Dialogs.confirm, 1, r);
        if (res == 0) {
          if (tdc && m_Dev.MeasureMode() == 1) {
            int result = -1;
            if (!PreMeasurement(result)) {
              running = false;
              break;
            }
            Preparation(r);
            if (result == 1) {
              step = 6;
            } else if (result == 2) {
              running = false;
            } else if (result == 3) {
              mgr->m_nSeriesIndex = 0;
              // For the TDC board step 4 passes straight on to 5, so the user sees the
              // confirmation again.
              step = 4;
            }
          } else {
            Preparation(r);
            step = 6;
          }
        } else if (res == 14) {
          // The dialog works on a copy of the path; after Cancel the condition is unchanged and
          // the confirmation comes back.
          std::string path = r.TeachingFile;
          if (Call(m_Dialogs.teachingFile, plat::IDCANCEL, path) != plat::IDOK) break;
          m_StageSeries = 1;
          r.TeachingFile = path;
          SetCurrent(r);
          step = 6;
        } else if (res == 2) {
          step = 3;
        } else {
          running = false;
        }
        break;
      }
      default:
        running = false;
        break;
    }
  }
  if (outcome == Outcome::kSpectrum) return;  // goes on after the spectrum
  // The stop flag is read once more, so a request that arrives after the loop has chosen to
  // measure still prevents the start.
  if (outcome != Outcome::kMeasure || mgr->m_bStop.load() != 0) {
    End();
    return;
  }
  Measure(r);
}

// The condition must be stored before Start because the worker reads it in its preparations. The
// lifetime or anisotropy conditions of the data manager are updated only after a successful start,
// so a failed one leaves them alone.
void EasyMeasurement::Measure(CSMCondition& r) {
  CDataManager& dm = m_App.m_DataManager;
  const bool ani = AnisotropyKind();
  SetCurrent(r);
  m_Step = 6;
  if (ani)
    m_App.ActivateAnisotropyMeasView();
  else
    m_App.ActivateLifetimeMeasView();
  int stageError = 0;
  const int type = ani ? MEAS_TYPE_SM_ANISOTROPY : MEAS_TYPE_SM_LIFETIME;
  if (Start(type, m_StageSeries, r.TeachingFile, &stageError) != 1) {
    Ask(stageError != 0 ? kStageLost : kTeachingFailed, plat::MB_OK | plat::MB_ICONWARNING);
    End();
    return;
  }
  m_Dev.RefreshShutterButtons();
  // Set only after a successful start: it tells End to read the stored conditions back.
  m_Measured = true;
  const int boardKind = std::clamp(dm.Settings.UseBoard, 0, kBoardKindCount - 1);
  const int base = m_Dev.StopValueIndexBase();
  // An index past the table takes the last entry: index 9 in a table of 8 uses entry 7.
  const int freq = dm.Settings.TimerangeFreq[static_cast<size_t>(
      std::clamp(r.TimeRangeIndex, 0, static_cast<int>(dm.Settings.TimerangeFreq.size()) - 1))];
  if (ani) {
    dm.AniMeasCond = AniCondFromSM(r, base, freq, dm.Settings.SMCountingRate);
    return;
  }
  CLifetimeMeasCond life = dm.GetLifetimeMeasCond();
  FillLifetimeCondFromSM(r, base, boardKind, dm.Settings.BoardConfig, freq, dm.Settings.SMCountingRate, life);
  dm.SetLifetimeMeasCond(life);
  // The board whose IRF refuses a stop keeps an IRF condition of its own.
  if (const int refused = boards::DescriptionOf(boardKind).irfRefusedStop; refused >= 0) {
    // The IRF is measured at a single emission wavelength whatever the mode of the sample, so only
    // this copy is changed.
    CLifetimeMeasCond irf = life;
    if (irf.StopConditionIndex == refused) irf.StopConditionIndex = 0;
    irf.MultiEMWL = EMWL_SINGLE;
    auto lock = dm.LockLists();
    dm.IRFMeasCond[static_cast<size_t>(boardKind)] = irf;
  }
}

// Each way out of the sequence must come through here, otherwise the support mode stays on. The
// log line depends on that flag, so a second call writes no second line.
void EasyMeasurement::End() {
  CDataManager& dm = m_App.m_DataManager;
  m_Dev.EnableBarCombos();
  if (m_App.m_bSupportMode != 0) m_Dev.WriteLog("サポートモード終了");
  m_App.m_bSupportMode = 0;
  m_AniSample = 0;
  m_DirectEntry = 0;
  m_Step = 0;
  m_Dev.UpdateSpectrumCursors();
  if (CMeasManager* mgr = m_Dev.Manager()) mgr->m_nSeriesIndex = 0;
  // An end from a message (the emission adjustment's Cancel, the mode
  // selection) comes outside any command: the commands come back here.
  m_Frame.UpdateCommandUI();
  // After a measurement of the sequence the next run starts from the
  // stored conditions. Read back only now: the worker reads the condition
  // in each preparation of a series.
  if (!m_Measured) return;
  m_Measured = false;
  const std::string path = dm.GetSMConditionPath();
  // The lock covers all records, so that no reader using it sees some boards restored and others
  // not.
  auto lock = dm.LockLists();
  for (int k = 0; k < kBoardKindCount; ++k)
    dm.SMCondition[static_cast<size_t>(k)].ReadIni(path, CSMCondition::SectionOf(k).c_str(), 1);
  dm.AniSMCondition.ReadIni(path, CSMCondition::kAniSection, 0);
}

void EasyMeasurement::CloseWizardDialogs() {
  if (m_Dialogs.closeAll) m_Dialogs.closeAll();
}

// For the anisotropy the sequence ends with the spectrum. For the lifetime it stays open without
// End: the adjustment window is modeless and its OK or Cancel reaches the frame as a message. Both
// range modes are offered the same start and end.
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
  if (plat::ui::View* s = m_App.GetSpectMeasView()) plat::SendMessage(s->GetSafeHwnd(), WM_MEAS_FINISHED, 0, 1);
}

// Calculates the G factor, offers to save it and then leads into the decay measurement if the user
// wants one. The result tells the caller whether a measurement is now running.
bool EasyMeasurement::GFactorPhase() {
  CDataManager& dm = m_App.m_DataManager;
  if (dm.CalcGFactor()) {
    char value[64];
    std::snprintf(value, sizeof value, "(%lf)", dm.AniProfData.GFactor);
    if (plat::MessageBox(res::LoadString(kSaveGFactor) + value, "", plat::MB_YESNO | plat::MB_ICONQUESTION) ==
        plat::IDYES) {
      // A cancelled file dialog and an unset hook both give no path; the factor is then not saved
      // and the sequence goes on.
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
  // A negative G factor means there is none, and the decay cannot be measured without it.
  if (dm.AniProfData.GFactor < 0.0) {
    Ask(kNoGFactor, plat::MB_OK | plat::MB_ICONWARNING);
    End();
    return false;
  }
  Ask(kPolarizerV, plat::MB_OK | plat::MB_ICONINFORMATION);
  m_Dev.ExcitationPolarizerPlacedByHand('V');
  // The run enters at the stop condition, so excitation, emission and time range come from the
  // current condition.
  m_DirectEntry = 1;
  Run(3);
  // Run gives no result of its own, so the worker thread shows whether the user went through to a
  // start or cancelled.
  return m_Dev.Manager() != nullptr && m_Dev.Manager()->IsMeasureThreadRunning();
}

// Bases 6 and 7 are decay and IRF, whose stops were left in the manager by step 3 of Run. The
// anisotropy reads the shared condition instead.
meas::StopCondition EasyMeasurement::EditStop(int base) const {
  const CMeasManager* mgr = const_cast<EasyDevices&>(m_Dev).Manager();
  if (AnisotropyKind()) {
    const CSMCondition c = Current();
    return {c.StopConditionIndex, c.StopConditionValue[StopSlot(m_Dev.StopValueIndexBase(), c.StopConditionIndex)]};
  }
  return base == 7 ? mgr->m_SmIrfStop : mgr->m_SmLifetimeStop;
}

// Offers the finish dialog until an answer leads somewhere: a cancelled follow-up dialog shows it
// again through continue. True means another measurement has started; false means the sequence has
// ended or goes on through a posted message.
bool EasyMeasurement::StepEnd(int type, plat::WPARAM dataSet) {
  CMeasManager* mgr = m_Dev.Manager();
  CDataManager& dm = m_App.m_DataManager;
  if (mgr == nullptr) return false;
  for (plat::ui::View* v : {m_App.GetLifetimeMeasView(), m_App.GetAnisotropyMeasView()})
    if (v != nullptr) plat::SendMessage(v->GetSafeHwnd(), WM_MEAS_FINISHED, 0, 0);
  // First and added measurements of a kind share one base: 3 and 6 give 6, 4 and 7 give 7, and any
  // other type counts as anisotropy, 9.
  const int base = (type == 3 || type == 6) ? 6 : (type == 4 || type == 7) ? 7 : 9;
  // The worker leaves the fit flag of new profiles unset, so a decay with
  // its IRF attached counts as one to analyse as well.
  auto withIrf = [&dm] {
    auto lock = dm.LockLists();
    for (int i = 0; i < dm.GetLifetimeProfileCount(); ++i)
      if (const CLifetimeProfData* p = dm.GetLifetimeProfile(i); p != nullptr && p->HasIRF != 0) return true;
    return false;
  };
  const int analysis = base == 9 ? 1 : (dm.HasLifetimeProfileToFit() || withIrf() ? 1 : 0);
  // A start that fails ends the sequence, so callers can return the result directly. The messages
  // concern stage and teaching file and are shown only for a stage series.
  auto startEasy = [&](int t, int stage, const std::string& file) {
    int stageError = 0;
    if (Start(t, stage, file, &stageError) == 1) return true;
    if (stage != 0) Ask(stageError != 0 ? kStageLost : kTeachingFailed, plat::MB_OK | plat::MB_ICONWARNING);
    End();
    return false;
  };
  for (;;) {
    const int res = Call(m_Dialogs.finish, 8, analysis);
    switch (res) {
      case 4: {
        meas::StopCondition w = EditStop(base);
        const int addType = base == 6   ? MEAS_TYPE_SM_LIFETIME_ADD
                            : base == 7 ? MEAS_TYPE_SM_IRF_ADD
                                        : MEAS_TYPE_SM_ANISOTROPY_ADD;
        if (Call(m_Dialogs.addCounts, 0, addType, w) != 1) continue;
        m_App.m_DataManager.Settings.MeasType = AnisotropyKind() ? 1 : 0;
        // Adding counts bypasses Start, so MeasType is set just above; the data set to extend and
        // the edited stop go to the manager directly.
        const int ok =
            mgr->ContinueWith([&] { return mgr->BeginMeasurement(addType, reinterpret_cast<void*>(dataSet), &w); });
        if (ok != 1) {
          End();
          return false;
        }
        return true;
      }
      case 5: {
        Ask(m_Dev.BlockingFilter() ? kNextSampleFilter : kNextSample, plat::MB_OK | plat::MB_ICONINFORMATION);
        return startEasy(MEAS_TYPE_SM_LIFETIME, 0, std::string());
      }
      case 6: {
        const CSMCondition c = Current();
        // Declining to overwrite the existing IRF returns to the finish dialog with nothing
        // changed.
        if (m_Dev.IrfExistsFor(c) && Ask(kIrfOverwrite, plat::MB_YESNO | plat::MB_ICONQUESTION) != plat::IDYES)
          continue;
        bool scatterer = true;
        if (m_Dev.StageConnected()) {
          const int a = Ask(kIrfPoint, plat::MB_YESNOCANCEL | plat::MB_ICONQUESTION);
          if (a == plat::IDCANCEL) {
            m_IrfPoint = 0;
            continue;
          }
          // With the IRF taken at its own stage point nobody has to insert a scatterer, so the
          // prompt below is left out.
          if (a == plat::IDYES) {
            m_IrfPoint = 1;
            scatterer = false;
          }
        } else {
          m_IrfPoint = 0;
        }
        if (scatterer)
          Ask(m_Dev.BlockingFilter() ? kScattererFilter : kScatterer, plat::MB_OK | plat::MB_ICONINFORMATION);
        return startEasy(MEAS_TYPE_SM_IRF, 0, std::string());
      }
      case 7: {
        int order = m_LastOrder;
        if (Call(m_Dialogs.analyzeOrder, plat::IDCANCEL, order) != plat::IDOK) continue;
        m_LastOrder = order;
        plat::ui::View* view = nullptr;
        if (base == 9) {
          view = m_App.GetAnisotropyMeasView();
        } else {
          m_App.ActivateLifetimeMeasView();
          view = m_App.GetLifetimeMeasView();
        }
        // Sent, not posted, so the view has handled the fit request before the next dialog
        // appears.
        if (view != nullptr) plat::SendMessage(view->GetSafeHwnd(), WM_FIT_AFTER_MEAS, 0, order);
        if (Call(m_Dialogs.analyzeFinish, 10) == 9 && m_Dialogs.saveData) m_Dialogs.saveData();
        End();
        return false;
      }
      case 8: {
        CSMCondition c = Current();
        c.StopConditionIndex = mgr->m_SmLifetimeStop.Condition;
        c.StopConditionValue[StopSlot(m_Dev.StopValueIndexBase(), c.StopConditionIndex)] = mgr->m_SmLifetimeStop.Value;
        SetCurrent(c);
        End();
        return false;
      }
      case 13:
        // Posted so that this end processing returns before Run starts over at step 0. End is not
        // called, as the sequence is still open.
        plat::PostMessage(m_Frame.GetSafeHwnd(), WM_SM_CONTINUE, 0, 0);
        return false;
      case 14: {
        CSMCondition c = Current();
        std::string path = c.TeachingFile;
        if (Call(m_Dialogs.teachingFile, plat::IDCANCEL, path) != plat::IDOK) continue;
        // The flag and the path are set only after OK; the other restarts here pass stage 0 and no
        // file.
        m_StageSeries = 1;
        c.TeachingFile = path;
        SetCurrent(c);
        return startEasy(MEAS_TYPE_SM_LIFETIME, 1, path);
      }
      default:
        End();
        return false;
    }
  }
}

}  // namespace shell
