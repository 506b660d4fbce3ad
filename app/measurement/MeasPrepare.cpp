// Preparation of instrument and board before each measurement, the dark
// rate and the TDC module's counting-loss factor.
#include <algorithm>
#include <cmath>

#include "app/boardfacts/BoardDescription.h"
#include "app/boards/CountingBoard.h"
#include "app/measurement/MeasManager.h"
#include "app/resources/StringTable.h"
#include "platform/core/log.h"
#include "platform/core/msgbox.h"

namespace {

// The wavelengths of a condition's emission set (one for single mode).
template <typename Cond>
std::vector<int> EmissionList(const Cond& c) {
  // Folds every value other than the two series sets into the single one, so the set used as an
  // array index below is one of two known values.
  const int set = c.MultiEMWL == EMWL_MULTI || c.MultiEMWL == EMWL_TIME_SPECTRUM ? c.MultiEMWL : EMWL_SINGLE;
  // The fraction of the wavelength is dropped: 450.7 becomes 450.
  if (set == EMWL_SINGLE) return {static_cast<int>(c.MonochromatorWavelength)};
  const size_t m = static_cast<size_t>(set);
  // The manual list is returned as it stands and may be empty, so callers test the result before
  // they index it or take its first entry.
  if (c.EMWLManual[m] != 0) return std::vector<int>(c.EMWLManualList[m].begin(), c.EMWLManualList[m].end());
  const int count = EmissionCountOf(c.MultiEMWL, c.EMWLManual, c.EMWLStart, c.EMWLEnd, c.EMWLStep, c.EMWLManualList);
  std::vector<int> out;
  // A negative count must not reach the cast to size_t, where it would turn into a huge
  // reservation; the loop then adds nothing and the list stays empty.
  out.reserve(static_cast<size_t>(std::max(count, 0)));
  // With a start of 400, a step of 10 and a count of 3 this gives 400, 410 and 420.
  for (int i = 0; i < count; ++i) out.push_back(c.EMWLStart[m] + i * c.EMWLStep[m]);
  return out;
}

// Tests the emission set alone, not the number of wavelengths: a multi set with one wavelength
// still runs as a series.
template <typename Cond>
bool IsSeries(const Cond& c) {
  return c.MultiEMWL == EMWL_MULTI || c.MultiEMWL == EMWL_TIME_SPECTRUM;
}

// The repetition frequency of a clock index: 10 MHz at 0, down in 1-2-5
// steps to 0.02 Hz at 26.
double ClockFrequencyOf(int index) {
  // Keeps the remainder below from going negative, which would index outside the mantissa table.
  index = std::clamp(index, 0, 26);
  static constexpr double kMantissa[3] = {1.0, 0.5, 0.2};
  // The remainder picks the mantissa and the quotient the decade. Index 4 has remainder 1 and
  // quotient 1, so 1e7 * 0.5 * 0.1 = 500 kHz; index 26 has remainder 2 and quotient 8, so 1e7 *
  // 0.2 * 1e-8 = 0.02 Hz.
  return 1.0e7 * kMantissa[index % 3] * std::pow(10.0, -(index / 3));
}

// The iris position from a timing record: the LED's own where the record keeps one per LED,
// otherwise the common one. An LED index outside the table also gets the common position.
int TimingIris(const CTimingSettingData& t, int led) {
  if (t.LEDRecord != 0 && led >= 0 && led < CTimingSettingData::kLEDCount)
    return t.IrisSpectLED[static_cast<size_t>(led)];
  return t.IrisSpect;
}

}  // namespace

// Light source 0 is the LED, whose record depends only on whether the board uses the TDC tables;
// an external light has a record per board kind and light index. The result can be empty, which
// the iris steps treat as a failure and the filter steps as filter 0.
std::optional<CTimingSettingData> CMeasManager::TimingRecord() {
  CDataManager& dm = *m_pDataManager;
  const bool tdc = m_pBoard->Description().UsesTdcTables();
  if (m_pZantor->GetLightSource() == 0) return dm.LEDTimingCopy(tdc);
  return dm.TimingSettingCopy(m_pBoard->GetBoardKind(), m_pZantor->GetExtLightIndex());
}

// Brings both kinds of board to one ratio that can be held against a target. Boards with module
// rates need the counts, gate port and factor as well; the others need only the start and stop
// rates.
double CMeasManager::RateRatio(const meas::SignalRates& r, int32_t dark) {
  if (m_pBoard->Description().moduleRates)
    return meas::TdcSample(r.startCount, r.start, r.stopCount, r.stop, m_pBoard->IsReverse(), m_pBoard->GetGatePort(),
                           m_pBoard->GetSetupFactor(), dark)
        .ratio;
  return meas::CardSample(r.start, r.stop, m_pBoard->IsReverse(), dark).ratio;
}

// Returns 1 on success, the opposite of the instrument calls inside it, which return 0. With a
// monochromator type other than 0 the spectrograph does the move, a missing one counts as failure,
// and storeStep has no effect.
int CMeasManager::MoveToWavelength(double wavelength, bool storeStep) {
  if (m_pDataManager->SettingsCopy().MonochromatorType != 0) {
    return m_pSpectrograph && m_pSpectrograph->SetWavelength(wavelength) == 1 ? 1 : 0;
  }
  const int step = m_pZantor->FindNearestIndex(wavelength);
  // Stored before the move, so the step is remembered even when the grating then fails. The
  // automatic adjustment later receives it as lastGratingStep.
  if (storeStep) m_nLastGratingStep = step;
  if (m_pZantor->MoveGrating(step) != 0) return 0;
  m_pClock->Sleep(m_pDataManager->SettingsCopy().MoveWLWait);
  return 1;
}

// Visits each wavelength and collects those whose light reaches the bound, then asks the operator
// whether to go on. Returns 0 only when a device step failed. A return of 1 with an empty list
// means go on; with a filled list it means the operator declined. Entries are appended, so the
// list must be empty on entry.
int CMeasManager::CheckPmtProtection(const std::vector<int>& list, double target, std::vector<int>& listed) {
  const CDataManagerSettings s = m_pDataManager->SettingsCopy();
  // The check runs at iris position 1 and puts this position back at the end. Failures inside the
  // loop therefore break instead of returning, or the iris would stay where the check left it.
  const int iris = m_pZantor->GetIrisPosition();
  m_pZantor->MoveIris(1);
  // The lowest ratio the adjustment would still accept, but not below the configured minimum. A
  // target of 5 with an offset of 1 and a tolerance of 0.5 gives 3.5, unless CountingRateMin is
  // higher.
  const double bound = std::max(s.CountingRateMin, target - s.IrisAdjustOffset - s.IrisAdjustTolerance);
  bool ok = true;
  // The Parvel board judges the largest count of one histogram against its
  // adjustment's upper bound.
  const bool byFrame = m_pBoard->Description().protectsByFrame;
  const meas::BoardSetup setup = m_pBoard->GetSetup();
  static constexpr int kRangeFactor[8] = {1, 2, 5, 10, 20, 50, 100, 200};
  // Keeps an unexpected range index inside the table of eight factors.
  const int rangeIndex = std::clamp(m_pBoard->GetTimeRangeIndex(), 0, 7);
  // The product is cut to a whole count before the tolerance is applied. With a trigger count of
  // 1000, a rate of 5, 10 integrations and range index 2 (factor 5), 250000 / 100 = 2500; an upper
  // tolerance of 0.25 raises it to 3125. A negative result becomes 0.
  const double parvelBound =
      std::max(0.0, std::floor(std::trunc(setup.triggerCount * setup.maxCountingRate * setup.integrationTimes *
                                          kRangeFactor[rangeIndex] / 100.0) *
                               (1.0 + setup.maxCountToleranceUpper)));
  // Allocated once for all wavelengths, and only for a board judged by histogram. A channel count
  // of zero or less leaves it empty, which the loop reports as a failure.
  std::vector<double> histogram(byFrame ? static_cast<size_t>(std::max(m_pBoard->GetChannelCount(), 0)) : 0u);
  for (int wl : list) {
    if (m_pZantor->MoveGrating(m_pZantor->FindNearestIndex(wl)) != 0) {
      ok = false;
      break;
    }
    // The wait after the grating move comes before the reading, so the counts belong to the new
    // position.
    m_pClock->Sleep(s.MoveWLWait);
    if (byFrame) {
      // The test for an empty histogram must come first: the maximum taken below needs at least
      // one element.
      if (histogram.empty() || m_pBoard->ReadData(histogram.data(), static_cast<int>(histogram.size())) != 1) {
        ok = false;
        break;
      }
      const double largest = *std::max_element(histogram.begin(), histogram.end());
      if (std::trunc(largest) >= parvelBound) listed.push_back(wl);
      // Each histogram's acquisition is released before the grating moves on to the next
      // wavelength.
      m_pBoard->ReleaseAcquisition();
      continue;
    }
    meas::SignalRates r;
    if (m_pBoard->GetSignalRates(&r, m_pZantor->GetPMTProtectLimit()) != 1) {
      ok = false;
      break;
    }
    // The dark rate is passed as zero here, even if an earlier reading is stored.
    if (RateRatio(r, 0) >= bound) listed.push_back(wl);
  }
  // Covers a loop left early by a failed move or read, where the release inside the loop was not
  // reached.
  if (byFrame) m_pBoard->ReleaseAcquisition();
  // The question is asked only after a complete pass, so the operator sees the full list of
  // wavelengths and not a part of it.
  if (ok && !listed.empty()) {
    std::string text = res::LoadString(meas::text::kPmtProtectQuestion);
    for (size_t i = 0; i < listed.size(); ++i) text += (i ? ", " : "") + std::to_string(listed[i]);
    // Yes empties the list, which tells the caller to go on; with another answer the wavelengths
    // stay in it as the sign of refusal.
    if (plat::MessageBox(text, "", plat::MB_YESNO | plat::MB_ICONQUESTION) == plat::IDYES) listed.clear();
  }
  m_pZantor->MoveIris(iris);
  return ok ? 1 : 0;
}

// Hands the adjustment to the main window and takes its reply. A reply other than 1 also sets the
// stop flag, while the caller keeps the reply itself as the adjustment result.
int CMeasManager::RequestPreMeasDialog(int type) {
  const plat::LRESULT r = plat::SendMessage(m_pMainWnd, meas::WM_PRE_MEAS_ADJUST, static_cast<plat::WPARAM>(type),
                                            m_pBoard->GetBoardKind());
  if (r != 1) m_bStop = 1;
  return static_cast<int>(r);
}

// Repeats the search as long as it ends over the rate and the operator agrees to try again.
// Returns 1 when the search ends with anything but 2, and 0 after a failed dark reading, an
// over-rate or a refusal. The grating step must have been stored before the call, because the
// search receives it.
int CMeasManager::RunAutoAdjust(int mode, double target, std::string& error) {
  const CDataManagerSettings s = m_pDataManager->SettingsCopy();
  for (;;) {
    meas::AdjustSettings a;
    a.mode = mode;
    a.target = target;
    // The dark rate is read anew for each attempt, not once for the whole loop.
    if (s.CountingRateDarkSub) {
      int dark = 0;
      // No text is set on this failure; EndPreparation fills in the default one.
      if (MeasureCountingRate(&dark, 0) != 1) return 0;
      a.dark = dark;
    }
    a.averageCount = s.BackgroundAverageCount;
    a.averageInterval = s.BackgroundGetInterval;
    a.repeatMax = s.AdjustCountingRateCount;
    a.offset = s.IrisAdjustOffset;
    a.tolerance = s.IrisAdjustTolerance;
    a.rateMin = s.CountingRateMin;
    a.ownMonochromator = s.MonochromatorType == 0;
    a.lastGratingStep = m_nLastGratingStep.load();
    a.tdc = m_pBoard->Description().moduleRates;
    a.factor = m_pBoard->GetSetupFactor();
    int32_t result = 0;
    int end = 0;
    // With a runner installed the search runs there; without one it runs here on this thread. Both
    // give an end code and a result, which are judged alike below.
    if (m_pAdjustRunner) {
      end = m_pAdjustRunner->RunAdjust(a, &result);
    } else {
      meas::CAutoRateAdjust search(*m_pZantor, *m_pBoard, *m_pClock);
      const meas::AdjustOutcome o = search.Run(a);
      end = m_pZantor->HasStickyError() ? 1 : o.lParam;
      result = o.wParam;
    }
    if (end != 2) return 1;
    // An over-rate ends the preparation without a question and is passed on through m_bOverRate,
    // not through the error text.
    if (result == 1) {
      m_bOverRate = 1;
      return 0;
    }
    const std::string question = res::LoadString(meas::text::kRateOverAdjustAgain);
    if (plat::MessageBox(question, "", plat::MB_YESNO) != plat::IDYES) {
      // The question doubles as the error text, so that EndPreparation does not replace it with
      // the general message.
      error = question;
      return 0;
    }
  }
}

// What one preparation keeps between its steps: the request, the board and
// light source in use, and for a decay its emission series.
struct CMeasManager::Preparation {
  // The error text, the over-rate list and the adjustment result are references to the caller's
  // variables. Steps write straight through them, so the object must not outlive the
  // PrepareMeasurement call.
  Preparation(int t, void* data, const meas::StopCondition* override, std::string& e, std::vector<int>& overRate,
              int& adjust)
      : type(t), dataSet(data), stopOverride(override), error(e), overRateWavelengths(overRate), adjustResult(adjust) {}
  int type;
  void* dataSet;
  const meas::StopCondition* stopOverride;
  std::string& error;
  std::vector<int>& overRateWavelengths;
  int& adjustResult;
  size_t boardIndex = 0;
  int boardKind = 0;
  int config = 0;
  int mode = 0;
  bool irisAuto = false;
  bool led = false;
  bool internalClock = false;
  // The board in use and the one whose timing and progress the run uses.
  const boards::BoardDescription* inUse = &boards::DescriptionOf(-1);
  // Takes its value from inUse, so it must stay declared after it: members are initialised in the
  // order of declaration.
  const boards::BoardDescription* measuring = inUse;
  meas::BoardSetup setup;
  bool ok = true;
  // Cleared after a failed dark-rate reading and after a declined question in Easy Measurement.
  // EndPreparation then neither adds a text nor closes the shutter.
  bool failEnding = true;  // the failure ending with its default text
  // A decay's emission series.
  CLifetimeMeasCond life;
  std::vector<int> list;
  // Position in the list, clamped to it before use.
  int index = 0;
  // The stop in force. It must be filled before fixedLength is worked out and before the
  // count-stop test, since both look at its Condition.
  meas::StopCondition stop;
  bool series = false;
  // Set for a series whose stop gives all its decays the same length. The light is then regulated
  // at the first point only and left alone for the rest.
  bool fixedLength = false;
  double wavelength = 0.0;
  double target = 0.0;
  // Easy Measurement's decay.
  CSMCondition sm;
  // Chooses which Easy Measurement condition is loaded and, at the end, written back.
  bool aniKind = false;
  std::optional<CTimingSettingData> timing;  // a copy: the UI may edit the record meanwhile
};

// The guard before most steps. A stop request skips the remaining steps but does not clear ok, so
// a stopped preparation can still return 1 and gets no failure text.
bool CMeasManager::Go(const Preparation& p) const { return p.ok && !StopSeen(); }

// Runs the steps for one measurement type and returns 1 unless a step failed. A return of 1 with
// wavelengths in overRateWavelengths means the operator declined the protection question.
// adjustResult is written only where an adjustment or dialog is decided on; otherwise it keeps the
// caller's value.
int CMeasManager::PrepareMeasurement(int type, void* dataSet, const meas::StopCondition* stopOverride,
                                     std::string& error, std::vector<int>& overRateWavelengths, int& adjustResult) {
  // Cleared again by EndPreparation, which is why each case below breaks to it and none returns
  // directly.
  m_bPreparing = 1;
  error.clear();
  overRateWavelengths.clear();
  // A target left by an earlier run would make this one add to the wrong record; only the paths
  // that add set it again.
  m_pAddTarget = nullptr;
  Preparation p(type, dataSet, stopOverride, error, overRateWavelengths, adjustResult);
  // Must come before the switch: the steps read board, light source and set-up from this snapshot.
  LoadPreparation(p);
  switch (type) {
    case MEAS_TYPE_SPECTRUM:
      PrepareSpectrumRun(p);
      break;
    case MEAS_TYPE_SM_SPECTRUM:
      p.ok = PrepareEasySpectrum(error) == 1;
      break;
    case MEAS_TYPE_LIFETIME:
    case MEAS_TYPE_IRF:
      PrepareDecayRun(p);
      break;
    case MEAS_TYPE_SM_LIFETIME:
    case MEAS_TYPE_SM_IRF:
    case MEAS_TYPE_SM_ANISOTROPY:
      p.ok = PrepareEasyDecay(p) == 1;
      break;
    case MEAS_TYPE_SM_LIFETIME_ADD:
    case MEAS_TYPE_SM_IRF_ADD:
      PrepareAddedDecay(p);
      break;
    case MEAS_TYPE_SM_ANISOTROPY_ADD:
      PrepareAddedAnisotropy(p);
      break;
    case MEAS_TYPE_ANISOTROPY:
      PrepareAnisotropyRun(p);
      break;
    default:
      // An unknown type fails like a device step and gets the default text.
      p.ok = false;
      break;
  }
  EndPreparation(p);
  return p.ok ? 1 : 0;
}

void CMeasManager::LoadPreparation(Preparation& p) {
  const CDataManagerSettings s = m_pDataManager->SettingsCopy();
  p.boardIndex = static_cast<size_t>(s.UseBoardKind());
  p.boardKind = m_pBoard->GetBoardKind();
  p.config = s.BoardConfig;
  p.mode = m_pBoard->GetMeasureMode();
  p.irisAuto = m_pZantor->IsIrisAuto();
  p.led = m_pZantor->GetLightSource() == 0;
  p.internalClock = m_pZantor->IsInternalClock();
  p.inUse = &boards::DescriptionOf(p.boardKind);
  // Can differ from the board in use, because it also depends on the configuration. Timings and
  // light adjustment follow this one, while the stop tests ask the board in use.
  p.measuring = &boards::MeasuringBoardOf(p.boardKind, p.config);
  p.setup = m_pBoard->GetSetup();
}

void CMeasManager::EndPreparation(Preparation& p) {
  const int type = p.type;
  if (!p.ok && p.failEnding) {
    // A more exact text set by a step is kept; the default fills only an empty one.
    if (p.error.empty()) p.error = res::LoadString(meas::text::kPreProcessingFailed);
    if (m_pZantor->IsShutterAuto()) m_pZantor->SetShutter(false);
  }
  if (p.ok && m_pHost->IsSupportMode()) {
    // The added and the plain run are remembered as the same kind.
    if (type == MEAS_TYPE_SM_LIFETIME_ADD || type == MEAS_TYPE_SM_LIFETIME) m_nLastSmKind = MEAS_TYPE_SM_LIFETIME;
    if (type == MEAS_TYPE_SM_IRF_ADD || type == MEAS_TYPE_SM_IRF) m_nLastSmKind = MEAS_TYPE_SM_IRF;
  }
  // Advances whether or not the preparation succeeded. The next decay clamps it to its list: with
  // 5 wavelengths, index 4 becomes 5 here and is brought back to 4 there.
  if (type == MEAS_TYPE_LIFETIME || type == MEAS_TYPE_IRF || type == MEAS_TYPE_SM_LIFETIME) ++m_nSeriesIndex;
  m_bPreparing = 0;
}

// Switches the excitation on and then opens the shutter, the latter only under automatic shutter
// control. On failure the instrument's own text for the code becomes the error.
bool CMeasManager::ExcitationOn(std::string& error) {
  int r = m_pZantor->SetExcitation(true);
  if (r == 0 && m_pZantor->IsShutterAuto()) r = m_pZantor->SetShutter(true);
  if (r != 0) error = m_pZantor->GetErrorText(r);
  return r == 0;
}

// The timing of a board with the flags its preparation gives it.
bool CMeasManager::ApplyBoardTiming(const boards::BoardDescription& board, const boards::TimingFlags& flags,
                                    std::string& error) {
  if (m_pHost->ApplyTiming(board.kind, flags.flag1, flags.flag2, flags.flag3) == 1) return true;
  error = res::LoadString(meas::text::kTimingFailed);
  return false;
}

bool CMeasManager::StopFor(const Preparation& p, int32_t index, const std::array<float, kStopValueCount>& values,
                           meas::StopCondition* out) {
  // An override from the caller replaces the stored condition entirely; neither the index nor the
  // value is checked here.
  if (p.stopOverride) {
    *out = *p.stopOverride;
    return true;
  }
  // The base shifts only the place in the value table. With a base of 4 and index 2 the value
  // comes from entry 6, while Condition stays 2.
  const int at = m_pBoard->GetStopValueIndexBase() + index;
  // An index outside the table leaves the output untouched and fails the preparation.
  if (index < 0 || at < 0 || at >= kStopValueCount) return false;
  out->Condition = index;
  out->Value = values[static_cast<size_t>(at)];
  return true;
}

// A missing timing record counts as a failure, the same as an iris that does not move.
bool CMeasManager::IrisFromTiming(int ledSelect) {
  const std::optional<CTimingSettingData> t = TimingRecord();
  return t.has_value() && m_pZantor->MoveIris(TimingIris(*t, ledSelect)) == 0;
}

// Emission pre-scan: the series starts where the light is strongest.
bool CMeasManager::PreScanEmission(const std::vector<int>& list, double& wavelength) {
  bool ok = true;
  // Starts below zero so that a rate of 0 still selects the first wavelength. A later one must be
  // strictly greater: rates of 120, 300 and 300 at 400, 410 and 420 select 410.
  int best = -1;
  for (size_t i = 0; ok && i < list.size(); ++i) {
    // Under automatic control the shutter is closed for the move to the first wavelength and
    // opened before its reading; the later moves run with it open.
    if (i == 0 && m_pZantor->IsShutterAuto()) m_pZantor->SetShutter(false);
    ok = m_pZantor->MoveGrating(m_pZantor->FindNearestIndex(list[i])) == 0;
    m_pClock->Sleep(m_pDataManager->SettingsCopy().MoveWLWait);
    if (i == 0 && m_pZantor->IsShutterAuto()) m_pZantor->SetShutter(true);
    int rate = 0;
    if (ok) ok = m_pBoard->GetCountingRate(&rate) == 1;
    if (ok && rate > best) {
      best = rate;
      wavelength = list[i];
    }
  }
  return ok;
}

// A multi-stop run the module regulates to the target by itself: the dark
// rate is read for it first.
bool CMeasManager::PrepareModuleTarget(const Preparation& p, double target) {
  // For other boards and modes there is nothing to prepare, which counts as success.
  if (!(p.measuring->MultiStopIn(p.mode) && p.mode == m_pBoard->GetMultistopLightAdjustMethod())) return true;
  m_dTargetRate = target;
  int dark = 0;
  // The local value is dropped on purpose: MeasureCountingRate keeps its result in m_nDarkRate.
  // Without dark subtraction the reading is skipped.
  return !m_pDataManager->SettingsCopy().CountingRateDarkSub || MeasureCountingRate(&dark, 0) == 1;
}

void CMeasManager::PrepareSpectrumRun(Preparation& p) {
  const CSpectMeasCond c = m_pDataManager->GetSpectMeasCond(p.boardIndex);
  bool& ok = p.ok;
  if (p.led) ok = m_pZantor->SelectLED(c.LEDSelect) == 0;
  // The grating is referenced to its origin before it moves to the first wavelength of the scan.
  if (Go(p)) ok = m_pZantor->GratingOrigin() == 0;
  if (Go(p)) ok = m_pZantor->MoveGrating(m_pZantor->FindNearestIndex(c.EmissionWavelengthFrom)) == 0;
  if (Go(p) && p.internalClock) {
    // Trigger and clock are set only when the internal clock drives the light source; otherwise
    // they are left as they are. The chain ends at the first call that fails.
    ok = m_pZantor->SetTriggerTiming(0) == 0 && m_pZantor->SetTriggerDelay(0) == 0 &&
         m_pZantor->SetClockFrequency(c.FrequencySelect) == 0;
  }
  if (Go(p)) ok = m_pZantor->MoveFilter(c.FilterSelect) == 0;
  if (Go(p) && p.measuring->countsAtSetup) ok = m_pBoard->SetTimeRangeIndex(p.setup.timeRange) == 1;
  // The module's own step; the other boards have none.
  if (Go(p)) ok = m_pBoard->ApplyDeviceMode() == 1;
  if (Go(p) && p.irisAuto) ok = IrisFromTiming(c.LEDSelect);
  if (Go(p)) ok = ApplyBoardTiming(*p.measuring, p.measuring->timings.spectrum, p.error);
  // The light comes last, once filter, iris and timing are in place.
  if (Go(p)) ok = ExcitationOn(p.error);
}

// A lifetime or IRF decay of the program's own conditions.
void CMeasManager::PrepareDecayRun(Preparation& p) {
  const bool isIrf = messages::ViewOfMeasType(p.type) == messages::ViewKind::kIrf;
  CLifetimeMeasCond c = isIrf ? m_pDataManager->GetIRFMeasCond(p.boardIndex) : m_pDataManager->GetLifetimeMeasCond();
  // Kept beside the working condition because an IRF takes its emission list from here and copies
  // the emission set back when it is stored.
  p.life = m_pDataManager->GetLifetimeMeasCond();
  p.list = EmissionList(isIrf ? p.life : c);
  // An emission set without a wavelength (an empty manual list) has
  // nothing to measure.
  if (p.list.empty()) {
    p.ok = false;
    return;
  }
  // The index carries over from the previous run and may lie past the end of a list that has since
  // become shorter; the empty list was turned away above, so the upper bound is at least 0.
  m_nSeriesIndex = std::clamp<int32_t>(m_nSeriesIndex.load(), 0, static_cast<int32_t>(p.list.size()) - 1);
  p.index = m_nSeriesIndex.load();
  // Fills p.stop, on which the fixed-length and count-stop tests below depend.
  SetUpDecayDevices(p, c);
  p.series = !isIrf && IsSeries(c);
  p.fixedLength = p.series && p.inUse->IsFixedLengthStop(p.config, p.mode, p.stop.Condition);
  // An IRF is measured at its own condition's wavelength (the excitation
  // side), never at the emission where a lifetime series ended.
  p.wavelength = c.MonochromatorWavelength;
  if (p.series) p.wavelength = p.list[static_cast<size_t>(p.index)];
  // The pre-scan and the protection check both measure light, so a series needs it on before
  // either of them.
  if (Go(p) && p.series) p.ok = ExcitationOn(p.error);
  if (Go(p) && p.fixedLength && p.index == 0 && p.irisAuto) p.ok = IrisFromTiming(c.LEDSelect);
  // May replace p.wavelength with the strongest one, which is then used to regulate the light.
  // ReturnToSeriesStart takes it back to the first.
  if (Go(p) && p.fixedLength && p.index == 0) p.ok = PreScanEmission(p.list, p.wavelength);
  p.target = c.MultiEMWL == EMWL_TIME_SPECTRUM ? c.CountingRate_TR : c.CountingRate;
  // Asked only at the first point, since the check already covers the whole list.
  if (Go(p) && p.series && p.inUse->IsCountStop(p.mode, p.stop.Condition) && p.index == 0) {
    p.ok = CheckPmtProtection(p.list, p.target, p.overRateWavelengths);
    // A refusal leaves ok set. The filled list is what tells the caller that there is nothing to
    // measure.
    if (p.ok && !p.overRateWavelengths.empty()) {
      // Declined: no light, no measurement; the worker ends without a message.
      m_pZantor->SetExcitation(false);
      return;
    }
  }
  RegulateDecayLight(p);
  // Has to follow the regulation, which needs the grating at the strongest wavelength.
  ReturnToSeriesStart(p);
  // Stored last, because the correction factor is measured with the light and the wavelength as
  // they are now.
  if (Go(p)) StoreDecayCondition(p, c, isIrf);
}

// The board, clock, filter and timing of the decay, then its light and the
// dark rate.
void CMeasManager::SetUpDecayDevices(Preparation& p, const CLifetimeMeasCond& c) {
  bool& ok = p.ok;
  if (p.led) ok = m_pZantor->SelectLED(c.LEDSelect) == 0;
  if (Go(p)) ok = m_pBoard->SetTimeRangeIndex(c.TimeRangeIndex) == 1;
  if (Go(p)) ok = m_pBoard->SendMeasureInfo() == 1;  // the module's own step
  // Fills p.stop before it is sent to the board in the next step.
  if (Go(p)) ok = StopFor(p, c.StopConditionIndex, c.StopConditionValue, &p.stop);
  if (Go(p)) ok = m_pBoard->SetStopCondition(p.stop) == 1;
  if (Go(p) && p.internalClock) ok = m_pZantor->SetClockFrequency(c.FrequencySelect) == 0;
  if (Go(p)) ok = m_pZantor->MoveFilter(c.FilterSelect) == 0;
  const boards::BoardDescription& m = *p.measuring;
  if (Go(p)) ok = ApplyBoardTiming(m, m.timings.decay, p.error);
  // Some boards take their set-up only after the timing, so the order of these two steps matters.
  if (Go(p) && m.setupAfterTiming) ok = m_pBoard->ApplySetup() == 1;
  if (!Go(p)) return;
  // With automatic iris the light goes on here unless the run ends at the cursor stop. A board
  // that needs excitation before its dark rate gets it in either case.
  const bool light = m.excitesBeforeDarkRate || (p.irisAuto && p.stop.Condition != m.CursorStopIndex(p.mode));
  // Only the excitation is switched on; unlike ExcitationOn, this does not open the shutter.
  if (light) ok = m_pZantor->SetExcitation(true) == 0;
  int dark = 0;
  if (ok && m.darkRateBeforeDecay && MeasureCountingRate(&dark, 0) != 1) {
    ok = false;
    // A failed dark reading still makes the preparation return 0, but without the default text and
    // without the closing of the shutter.
    p.failEnding = false;
  }
}

// The light at the measurement wavelength: the automatic adjustment, or the
// board's pre-measurement dialog; not again within a fixed-length series.
void CMeasManager::RegulateDecayLight(Preparation& p) {
  // False for the later points of a fixed-length series: they only move to their wavelength and
  // keep the light set at the first.
  const bool regulate = !(p.fixedLength && p.index > 0);
  const bool adjust = p.irisAuto && p.measuring->AutoAdjustsIn(p.mode);
  // The automatic adjustment returns the grating to the stored step
  // itself; the spectrograph is always moved here.
  if (Go(p) && regulate && adjust && m_pDataManager->SettingsCopy().MonochromatorType == 0)
    m_nLastGratingStep = m_pZantor->FindNearestIndex(p.wavelength);
  else if (Go(p))
    p.ok = MoveToWavelength(p.wavelength, true) == 1;
  if (!Go(p) || !regulate) return;
  // Comes before the adjustment and the dialog, so that a module regulating by itself has its
  // target and dark rate by then.
  p.ok = PrepareModuleTarget(p, p.target);
  if (p.ok && adjust) {
    p.ok = RunAutoAdjust(0, p.target, p.error) == 1;
    // The same value a dialog returns for going on, so the caller need not tell the two apart.
    if (p.ok) p.adjustResult = 1;
  } else if (p.ok) {
    p.adjustResult = PreMeasDialogWithheld(p) ? 1 : RequestPreMeasDialog(p.type);
  }
}

// The module's multi-stop dialog only when its board lets the preparation
// ask for it; otherwise the run goes on as it is set.
bool CMeasManager::PreMeasDialogWithheld(const Preparation& p) {
  // The order of the tests matters: the claim is made only for a multi-stop mode, not for modes
  // that show the dialog in any case.
  return p.measuring->MultiStopIn(p.mode) && !m_pBoard->ClaimPreMeasurementDialog();
}

// A fixed-length series is regulated at its strongest wavelength but
// measured from its first: the first decay is the first wavelength's.
void CMeasManager::ReturnToSeriesStart(Preparation& p) {
  if (!Go(p) || !p.fixedLength || p.index != 0) return;
  // The step is not stored, so m_nLastGratingStep keeps the regulated wavelength. For 400, 410 and
  // 420 with 410 strongest, the grating goes to 400 while the step for 410 stays remembered.
  p.ok = MoveToWavelength(p.list.front(), false) == 1;
  p.wavelength = p.list.front();
}

// The condition as measured: its dead-time factor and wavelength; an IRF
// keeps the lifetime condition's emission set.
void CMeasManager::StoreDecayCondition(Preparation& p, CLifetimeMeasCond c, bool isIrf) {
  // The condition is a copy passed by value; changes reach the data manager only through the two
  // stores below.
  CDataManager& dm = *m_pDataManager;
  c.MNFactor = GetTdcDeadTimeCorrection();
  c.CurrentEmissionWavelength = p.wavelength;
  if (!isIrf) {
    dm.SetLifetimeMeasCond(c);
    return;
  }
  const CLifetimeMeasCond& life = p.life;
  // The wavelength the IRF was really measured at is not lost: it stays in
  // CurrentEmissionWavelength.
  c.MonochromatorWavelength = life.MonochromatorWavelength;
  c.MultiEMWL = life.MultiEMWL;
  c.EMWLManual = life.EMWLManual;
  c.EMWLStart = life.EMWLStart;
  c.EMWLEnd = life.EMWLEnd;
  c.EMWLStep = life.EMWLStep;
  c.EMWLManualList = life.EMWLManualList;
  *dm.EditIRFMeasCond(p.boardIndex) = c;
}

// Easy Measurement's "add" to a lifetime or IRF record.
void CMeasManager::PrepareAddedDecay(Preparation& p) {
  // An added run needs both a record to add to and a stop of its own; without either it fails
  // before any device is touched.
  if (!p.dataSet || !p.stopOverride) {
    p.ok = false;
    return;
  }
  m_pAddTarget = p.dataSet;
  p.ok = m_pBoard->SetStopCondition(*p.stopOverride) == 1;
  if (Go(p) && p.inUse->hasMeasureModes && (p.mode == TDC_MODE_M_SINGLE || p.mode == TDC_MODE_I_SINGLE)) {
    // The module ends a single-stop run by itself: the added run gets
    // its own time mode and time, not what the last run left there.
    const int c = p.stopOverride->Condition;
    // A condition outside 0 to 3 fails before the module is addressed. Condition 1 is the stop by
    // time and selects time mode 1; the others select 0.
    p.ok = c >= 0 && c <= 3 && m_pBoard->SetModuleTimeMode(c == 1 ? 1 : 0) == 1;
    // The module takes the time in tenths, so 12.5 becomes 125. The clamp and the finite test
    // below keep the cast to int defined; a value that is not finite becomes 0.
    const double tenths = static_cast<double>(p.stopOverride->Value) * 10.0;
    if (p.ok && c == 1)
      m_pBoard->SetModuleMeasuringTime(std::isfinite(tenths) ? static_cast<int>(std::clamp(tenths, 0.0, 2147483647.0))
                                                             : 0);
  }
  if (Go(p)) p.ok = ExcitationOn(p.error);
}

// Easy Measurement's "add" to the anisotropy pair.
void CMeasManager::PrepareAddedAnisotropy(Preparation& p) {
  if (!p.dataSet || !p.stopOverride) {
    p.ok = false;
    return;
  }
  CDataManager& dm = *m_pDataManager;
  m_pAddTarget = p.dataSet;
  if (m_pHost->IsSupportMode()) {
    // Same index rule as in StopFor: the board's base plus the condition.
    const int at = m_pBoard->GetStopValueIndexBase() + p.stopOverride->Condition;
    // In support mode the stop is written into the Easy Measurement condition instead of being
    // sent to the board. Measurement type 1 selects the anisotropy condition, as it does in
    // LoadEasyDecay.
    auto sm =
        dm.SettingsCopy().MeasType == 1 ? dm.EditAniSMCondition() : dm.EditSMCondition(static_cast<int>(p.boardIndex));
    sm->StopConditionIndex = p.stopOverride->Condition;
    if (at >= 0 && at < kStopValueCount) sm->StopConditionValue[static_cast<size_t>(at)] = p.stopOverride->Value;
  } else {
    p.ok = m_pBoard->SetStopCondition(*p.stopOverride) == 1;
  }
  if (p.ok) p.ok = m_pZantor->SetEmissionPolarizerAngle(0) == 0;
  if (p.ok) p.ok = ExcitationOn(p.error);
  // The added anisotropy is measured with the shutter open also under
  // manual shutter control.
  if (p.ok) p.ok = m_pZantor->SetShutter(true) == 0;
}

// An anisotropy row of the program's own conditions.
void CMeasManager::PrepareAnisotropyRun(Preparation& p) {
  const CAniMeasCondData c = m_pDataManager->GetAniMeasCond();
  meas::StopCondition stop;
  bool& ok = p.ok;
  ok = m_pZantor->UseExcitationPolarizer(true) == 0;
  if (Go(p) && p.led) ok = m_pZantor->SelectLED(c.LEDSelect) == 0;
  if (Go(p)) ok = MoveToWavelength(c.MonochromatorWL, true) == 1;
  if (Go(p)) ok = m_pBoard->SetTimeRangeIndex(c.TimerangeIdx) == 1;
  if (Go(p)) ok = StopFor(p, c.StopConditionIdx, c.StopConditionVal, &stop);
  if (Go(p)) ok = m_pBoard->SetStopCondition(stop) == 1;
  if (Go(p) && p.internalClock) ok = m_pZantor->SetClockFrequency(c.InternalClockFrequency) == 0;
  if (Go(p)) ok = m_pZantor->MoveFilter(c.FilterSelect) == 0;
  if (Go(p)) {
    // Anisotropy has its own choice of board for the timing, which need not be the measuring board
    // used for the light below.
    const boards::BoardDescription& timed = boards::AnisotropyTimingOf(p.boardKind, p.config);
    ok = ApplyBoardTiming(timed, timed.timings.anisotropy, p.error);
    if (ok && timed.setupAfterTiming) ok = m_pBoard->ApplySetup() == 1;
  }
  // The light is already on when the dark rate is read; MeasureCountingRate closes the shutter for
  // the reading and restores it afterwards.
  if (Go(p)) ok = ExcitationOn(p.error);
  if (Go(p)) {
    int dark = 0;
    if (MeasureCountingRate(&dark, 0) != 1) {
      ok = false;
      p.failEnding = false;
    }
    // Takes the position the grating really reached, replacing the step stored by
    // MoveToWavelength, as the starting point for the adjustment.
    m_nLastGratingStep = m_pZantor->GetGratingPosition();
  }
  if (Go(p)) ok = PrepareModuleTarget(p, c.CountingRate);
  if (Go(p)) {
    const boards::BoardDescription& m = *p.measuring;
    // The search runs only with automatic iris, on a board not tied to the dialog and outside
    // multi-stop modes. The rest goes to the dialog branch, which may withhold the dialog.
    if (p.irisAuto && m.lightAdjust != boards::LightAdjust::kDialog && !m.MultiStopIn(p.mode)) {
      ok = RunAutoAdjust(1, c.CountingRate, p.error) == 1;
      if (ok) p.adjustResult = 1;
    } else {
      p.adjustResult = PreMeasDialogWithheld(p) ? 1 : RequestPreMeasDialog(MEAS_TYPE_ANISOTROPY);
    }
  }
  if (Go(p)) {
    // Profile types 1 and 3 start with the emission polarizer at 3, the others at 0. It is turned
    // only after the light has been regulated.
    const int t = c.SelectedAniProfType;
    ok = m_pZantor->SetEmissionPolarizerAngle(t == 1 || t == 3 ? 3 : 0) == 0;
  }
}

// Works on local variables instead of the Preparation object and reports only success or failure.
// The condition comes from m_SmSpectrumCond, and the light is switched on as the last step.
int CMeasManager::PrepareEasySpectrum(std::string& error) {
  CDataManager& dm = *m_pDataManager;
  const CDataManagerSettings s = dm.SettingsCopy();
  const int boardKind = m_pBoard->GetBoardKind();
  const int config = s.BoardConfig;
  const boards::BoardDescription& measuring = boards::MeasuringBoardOf(boardKind, config);
  const bool led = m_pZantor->GetLightSource() == 0;
  const bool internalClock = m_pZantor->IsInternalClock();
  const meas::BoardSetup setup = m_pBoard->GetSetup();
  const CSMCondition c = m_SmSpectrumCond;
  const std::optional<CTimingSettingData> timing = TimingRecord();
  bool ok = true;
  // Local counterpart of the member Go: it captures ok by reference, so it sees the result of the
  // latest step.
  auto Go = [&]() { return ok && !StopSeen(); };
  if (led) ok = m_pZantor->SelectLED(c.LEDSelect) == 0;
  if (Go()) {
    if (measuring.countsAtSetup) {
      // Applies whether or not the internal clock is in use; the other boards set a clock only
      // with the internal one.
      ok = m_pZantor->SetClockFrequency(setup.frequency) == 0;
    } else if (internalClock) {
      if (measuring.spectrumFilterFromSetup)
        ok = m_pZantor->SetTriggerTiming(0) == 0 && m_pZantor->SetTriggerDelay(0) == 0;
      // On the scale of ClockFrequencyOf, index 2 is 1e7 * 0.2 = 2 MHz.
      if (ok) ok = m_pZantor->SetClockFrequency(2) == 0;
    }
  }
  if (Go()) ok = m_pZantor->GratingOrigin() == 0;
  if (Go()) {
    // The board's own spectrum filter unless it cuts the excitation: then
    // the first filter that passes it, or the one that reaches furthest.
    int filter = timing ? timing->FilterSpect : 0;
    // A negative set-up filter means none is given, and the timing record's filter stays.
    if (measuring.spectrumFilterFromSetup && setup.filter >= 0) {
      filter = setup.filter;
      const std::vector<int> thresholds = m_pZantor->GetScanFilterThresholds();
      const int excitation =
          static_cast<int>(led ? m_pZantor->GetLEDWavelength(c.LEDSelect) : c.ExternalExcitationWavelength);
      // With thresholds 0, 400, 500 and 600, filter 1 and excitation 450, 400 is too low and the
      // search picks filter 2. For excitation 650 none is high enough, so the largest threshold
      // wins with filter 3. A filter index past the table is used unchanged.
      if (filter < static_cast<int>(thresholds.size()) && thresholds[static_cast<size_t>(filter)] < excitation) {
        int chosen = -1;
        for (size_t i = 0; i < thresholds.size() && chosen < 0; ++i)
          if (thresholds[i] >= excitation) chosen = static_cast<int>(i);
        if (chosen < 0)
          chosen = static_cast<int>(std::max_element(thresholds.begin(), thresholds.end()) - thresholds.begin());
        filter = chosen;
      }
    }
    ok = m_pZantor->MoveFilter(filter) == 0;
  }
  if (Go() && measuring.countsAtSetup) ok = m_pBoard->SetTimeRangeIndex(setup.timeRange) == 1;
  if (Go()) ok = m_pBoard->ConnectSpectrum() == 1;  // the module's own step
  if (Go() && m_pZantor->IsPreMeasAutoRegulation())
    ok = timing.has_value() && m_pZantor->MoveIris(TimingIris(*timing, c.LEDSelect)) == 0;
  if (Go()) ok = ApplyBoardTiming(measuring, measuring.timings.easySpectrum, error);
  if (Go()) ok = ExcitationOn(error);
  return ok ? 1 : 0;
}

// Easy Measurement's lifetime, IRF or anisotropy step.
int CMeasManager::PrepareEasyDecay(Preparation& p) {
  LoadEasyDecay(p);
  // Nothing to measure; the zero becomes a failure with the default text. This test also protects
  // the clamp and the list access that follow.
  if (p.list.empty()) return 0;
  m_nSeriesIndex = std::clamp<int32_t>(m_nSeriesIndex.load(), 0, static_cast<int32_t>(p.list.size()) - 1);
  p.index = m_nSeriesIndex.load();
  SetUpEasyDevices(p);
  ApplyEasyTiming(p);
  // Only a lifetime runs as a series; IRF and anisotropy use one wavelength even if the condition
  // names a set.
  p.series = p.type == MEAS_TYPE_SM_LIFETIME && IsSeries(p.sm);
  if (Go(p) && p.series) p.ok = ExcitationOn(p.error);
  p.target = EasyTarget(p);
  // Needs the stop that SetUpEasyDevices has put into p.stop.
  p.fixedLength = p.series && p.inUse->IsFixedLengthStop(p.config, p.mode, p.stop.Condition);
  if (!ChooseEasyWavelength(p)) return 1;  // declined: no light, no measurement, no message
  if (Go(p)) p.ok = MoveToWavelength(p.wavelength, true) == 1;
  RegulateEasyLight(p);
  ReturnToSeriesStart(p);
  if (Go(p)) {
    // Measured here, with the light regulated and the grating at its final wavelength, and then
    // stored with the rest of the condition loaded at the start.
    p.sm.MNFactor = GetTdcDeadTimeCorrection();
    p.sm.CurrentEmissionWavelength = p.wavelength;
    if (p.aniKind)
      *m_pDataManager->EditAniSMCondition() = p.sm;
    else
      *m_pDataManager->EditSMCondition(static_cast<int>(p.boardIndex)) = p.sm;
  }
  return p.ok ? 1 : 0;
}

void CMeasManager::LoadEasyDecay(Preparation& p) {
  CDataManager& dm = *m_pDataManager;
  const CDataManagerSettings s = dm.SettingsCopy();
  p.boardIndex = static_cast<size_t>(s.UseBoardKind());
  p.boardKind = m_pBoard->GetBoardKind();
  p.config = s.BoardConfig;
  p.mode = m_pBoard->GetMeasureMode();
  p.inUse = &boards::DescriptionOf(p.boardKind);
  p.measuring = &boards::MeasuringBoardOf(p.boardKind, p.config);
  p.led = m_pZantor->GetLightSource() == 0;
  p.irisAuto = m_pZantor->IsIrisAuto();
  p.aniKind = s.MeasType == 1;
  // A working copy: the steps read it, and PrepareEasyDecay writes it back at the end if nothing
  // failed or stopped.
  p.sm = p.aniKind ? dm.GetAniSMCondition() : dm.GetSMConditionOf(static_cast<int>(p.boardIndex));
  p.life = dm.GetLifetimeMeasCond();
  // Depends on the light source in use and may be empty; the steps that use it test for that.
  p.timing = TimingRecord();
  p.list = EmissionList(p.sm);
}

// The record added to, the polarizers, LED, time range and stop.
void CMeasManager::SetUpEasyDevices(Preparation& p) {
  const CSMCondition& c = p.sm;
  const int type = p.type;
  // The measurement type alone decides how the untyped record pointer is cast, so type and record
  // must match.
  if (p.dataSet) {
    // Adding to a record: the iris goes back to where it measured.
    m_pAddTarget = p.dataSet;
    int iris = 1;
    const auto irisOf = [](const auto& record) { return record.MeasCondition.IrisPosition; };
    if (type == MEAS_TYPE_SM_IRF)
      iris = m_pDataManager->VisitWorkerRecord(*static_cast<CIRFProfData*>(p.dataSet), irisOf);
    else if (type == MEAS_TYPE_SM_LIFETIME)
      iris = m_pDataManager->VisitWorkerRecord(*static_cast<CLifetimeProfData*>(p.dataSet), irisOf);
    // The iris is referenced to its origin first, then moved to the record's position, so that the
    // added counts are taken with the same light.
    if (type != MEAS_TYPE_SM_ANISOTROPY) p.ok = m_pZantor->IrisOrigin() == 0 && m_pZantor->MoveIris(iris) == 0;
  }
  if (Go(p) && type == MEAS_TYPE_SM_ANISOTROPY)
    p.ok = m_pZantor->UseExcitationPolarizer(true) == 0 && m_pZantor->SetEmissionPolarizerAngle(0) == 0;
  if (Go(p) && p.led) p.ok = m_pZantor->SelectLED(c.LEDSelect) == 0;
  if (Go(p)) p.ok = m_pBoard->SetTimeRangeIndex(c.TimeRangeIndex) == 1;
  // Starts from the board's current stop. An anisotropy on a board that does not time its
  // intervals keeps it, and the later stop tests still have a valid condition.
  m_pBoard->GetStopCondition(&p.stop);
  if (!Go(p)) return;
  if (type == MEAS_TYPE_SM_ANISOTROPY) {
    // The pair alternates in intervals; the interval is the board's time.
    if (p.measuring->anisotropyIntervalByTime) {
      // Condition 1 is the stop by time, here with the interval from the settings.
      p.stop = {1, static_cast<float>(m_pDataManager->SettingsCopy().AniSMIntervalTime)};
      p.ok = m_pBoard->SetStopCondition(p.stop) == 1;
    }
  } else {
    // The caller's override comes first, then the stored stop for an IRF or for a lifetime.
    p.stop = p.stopOverride ? *p.stopOverride : type == MEAS_TYPE_SM_IRF ? m_SmIrfStop : m_SmLifetimeStop;
    p.ok = m_pBoard->SetStopCondition(p.stop) == 1;
  }
}

void CMeasManager::ApplyEasyTiming(Preparation& p) {
  if (!Go(p)) return;
  bool& ok = p.ok;
  const boards::BoardDescription& m = *p.measuring;
  if (m.easyFilterFromTiming) {
    // An IRF has a filter of its own in the timing record; lifetime and anisotropy share the
    // other. Without a record filter 0 is used.
    const int filter = p.timing ? (p.type == MEAS_TYPE_SM_IRF ? p.timing->Filter : p.timing->FilterLife) : 0;
    const int r = m_pZantor->MoveFilter(filter);
    if (r != 0) {
      p.error = m_pZantor->GetErrorText(r);
      ok = false;
    }
  }
  if (ok) ok = ApplyBoardTiming(m, m.timings.easyDecay, p.error);
  if (ok && m.setupAfterTiming) ok = m_pBoard->ApplySetup() == 1;
  // Gives a failed set-up step a text too, without covering one that was already set.
  if (!ok && p.error.empty()) p.error = res::LoadString(meas::text::kTimingFailed);
}

// The counting rate to regulate to: the settings' own, or for a
// time-resolved series on the module the largest count its frequency allows.
double CMeasManager::EasyTarget(const Preparation& p) {
  const CDataManagerSettings s = m_pDataManager->SettingsCopy();
  double target = s.SMCountingRate;
  // All the conditions must hold: a time-resolved set, the limit enabled in the settings, the
  // multi-purpose single-stop test on the mode, and gate port 0. Otherwise the ordinary rate from
  // the settings stands.
  if (p.measuring->maxCountTarget && p.measuring->MeasuresIn(p.config) && p.sm.MultiEMWL == EMWL_TIME_SPECTRUM &&
      s.TRESMaxCountEnable == 1 && p.mode == TDC_MODE_M_SINGLE && m_pBoard->GetGatePort() == 0) {
    const double f =
        m_pZantor->IsInternalClock() ? ClockFrequencyOf(p.life.FrequencySelect) : m_pZantor->GetRepetitionFrequency();
    // A maximum count of 5000 at 1 kHz gives a target of 5. An unknown frequency of 0 keeps the
    // settings' rate and avoids a division by zero.
    if (f > 0.0) target = s.TRESMaxCount / f;
  }
  return target;
}

// The wavelength to measure at: the series' point (the strongest for a
// fixed-length series' first), or the excitation's for an IRF. False when
// the operator declined the detector's protection question.
bool CMeasManager::ChooseEasyWavelength(Preparation& p) {
  const CSMCondition& c = p.sm;
  // Used as it is for anisotropy and for a lifetime that is not a series; the branches below
  // replace it for the others.
  p.wavelength = c.MonochromatorWavelength;
  if (p.series) {
    p.wavelength = p.list[static_cast<size_t>(p.index)];
    if (Go(p) && p.fixedLength && p.index == 0) {
      if (m_pZantor->IsPreMeasAutoRegulation())
        p.ok = p.timing.has_value() && m_pZantor->MoveIris(TimingIris(*p.timing, c.LEDSelect)) == 0;
      // The iris has to be in place first, as the rates are compared with each other at one iris
      // position.
      p.ok = p.ok && PreScanEmission(p.list, p.wavelength);
    } else if (Go(p) && p.inUse->IsCountStop(p.mode, p.stop.Condition) && p.index == 0) {
      p.ok = CheckPmtProtection(p.list, p.target, p.overRateWavelengths);
      if (p.ok && !p.overRateWavelengths.empty()) {
        m_pZantor->SetExcitation(false);
        // The refusal is not an error, so no message is to follow.
        p.failEnding = false;
        return false;
      }
    }
  } else if (p.type == MEAS_TYPE_SM_IRF) {
    // The IRF is measured at the excitation wavelength.
    const int ledIndex = std::clamp(c.LEDSelect, 0, CTimingSettingData::kLEDCount - 1);
    if (p.timing && p.timing->IRFDefaultEMWLUse != 0)
      p.wavelength = p.led ? p.timing->IRFDefaultEMWLLED[static_cast<size_t>(ledIndex)] : p.timing->IRFEMWL;
    else if (p.led)
      p.wavelength = m_pZantor->GetLEDWavelength(c.LEDSelect);
    else
      p.wavelength = c.ExternalExcitationWavelength;
  }
  return true;
}

// The light of a new record: the wizard's pre-measurement dialog, the
// automatic adjustment, or the module's own regulation.
void CMeasManager::RegulateEasyLight(Preparation& p) {
  // Adding to a record skips the regulation, because its iris position has already been restored
  // and must not change.
  if (!Go(p) || p.dataSet || (p.fixedLength && p.index > 0)) return;
  p.ok = PrepareModuleTarget(p, p.target);
  const boards::BoardDescription& m = *p.measuring;
  // Without automatic iris, or on a board that adjusts by dialog, the operator sets the light.
  // This happens only in wizard steps 4 to 6; in other steps the result stays as it was.
  if (p.ok && (!p.irisAuto || m.lightAdjust == boards::LightAdjust::kDialog)) {
    const int step = m_pHost->GetWizardStep();
    if (step >= 4 && step <= 6 && PreMeasDialogWithheld(p)) {
      p.adjustResult = 1;
    } else if (step >= 4 && step <= 6) {
      const plat::LRESULT r =
          plat::SendMessage(m_pMainWnd, meas::WM_PRE_MEAS_ADJUST, static_cast<plat::WPARAM>(p.type), p.boardKind);
      // Unlike RequestPreMeasDialog, a reply of 1 also clears an earlier stop, and in support mode
      // another reply does not set one.
      if (r == 1)
        m_bStop = 0;
      else if (!m_pHost->IsSupportMode())
        m_bStop = 1;
      p.adjustResult = static_cast<int>(r);
    }
  } else if (p.ok && m.AutoAdjustsIn(p.mode)) {
    // Anisotropy uses search mode 1 and decays mode 0, as in the program's own runs.
    p.ok = RunAutoAdjust(p.type == MEAS_TYPE_SM_ANISOTROPY ? 1 : 0, p.target, p.error) == 1;
    if (p.ok) p.adjustResult = 1;
  } else if (p.ok) {
    p.adjustResult = 1;  // the module regulates a multi-stop run itself
  }
}

// Averages several readings with the shutter closed, stores the result in m_nDarkRate and also
// hands it out if rate is not null. Returns 1 only if the readings and the restoring of the
// devices succeeded. The shutter goes back to its earlier state unless keepShutterClosed is set.
int CMeasManager::MeasureCountingRate(int* rate, int keepShutterClosed) {
  const CDataManagerSettings s = m_pDataManager->SettingsCopy();
  // A board that counts at its set-up reads the dark rate there.
  const bool atSetup = boards::MeasuringBoardOf(m_pBoard->GetBoardKind(), s.BoardConfig).countsAtSetup;
  int savedRange = 0;
  int savedClock = 0;
  bool ok = true;
  if (atSetup) {
    // The dark rate is read with the set-up's time range and clock; a
    // running acquisition cannot be interrupted for it.
    if (m_pBoard->IsAcquisitionRunning()) return 0;
    m_pBoard->SetReadTimeout(5000);
    // Both values are put back at the end, also after a failed reading, so the code in between
    // must not return early.
    savedRange = m_pBoard->GetTimeRangeIndex();
    savedClock = m_pZantor->GetClockFrequencyIndex();
    const meas::BoardSetup setup = m_pBoard->GetSetup();
    ok = m_pBoard->SetTimeRangeIndex(setup.timeRange) == 1 && m_pZantor->SetClockFrequency(setup.frequency) == 0;
  }
  const bool wasOpen = m_pZantor->IsShutterOpen();
  if (ok && m_pZantor->SetShutter(false) == 0) m_pClock->Sleep(1000);
  // Settings may ask for no reading at all; one reading is the least.
  const int count = std::max<int32_t>(1, s.BackgroundAverageCount);
  // Wide enough that adding up many int readings does not overflow.
  int64_t sum = 0;
  for (int i = 0; i < count && ok; ++i) {
    int r = 0;
    ok = m_pBoard->GetCountingRate(&r) == 1;
    sum += r;
    m_pClock->Sleep(s.BackgroundGetInterval);
  }
  if (ok) {
    // Rounds to the nearest count: a sum of 7 over 2 readings is 3.5 and becomes 4, while 10 over
    // 3 becomes 3.
    const int value = static_cast<int>(std::floor(static_cast<double>(sum) / count + 0.5));
    m_nDarkRate = value;
    if (rate) *rate = value;
  }
  if (!keepShutterClosed && m_pZantor->SetShutter(wasOpen) != 0) ok = false;
  if (atSetup) {
    m_pBoard->SetReadTimeout(30000);
    // A range or clock that cannot be restored fails the call, since the measurement would go on
    // with the set-up's values; the dark rate stored above remains.
    if (m_pBoard->SetTimeRangeIndex(savedRange) != 1) ok = false;
    if (m_pZantor->SetClockFrequency(savedClock) != 0) ok = false;
  }
  return ok ? 1 : 0;
}

// Returns the factor for counts lost to dead time, between 0 and 1, where 1.0 means no correction.
// It takes fresh rate readings, so the light must already be as it will be in the measurement.
double CMeasManager::GetTdcDeadTimeCorrection() {
  if (!m_pBoard->Description().hasMeasureModes || m_pBoard->GetMeasureMode() != TDC_MODE_M_SINGLE ||
      !m_pBoard->IsDeadTimeCorrectionOn())
    return 1.0;
  const CDataManagerSettings s = m_pDataManager->SettingsCopy();
  const int count = std::max<int32_t>(1, s.CorrectionAcquisitionTimes);
  double sum = 0.0;
  for (int i = 0; i < count; ++i) {
    meas::SignalRates r;
    m_pBoard->GetSignalRates(&r, m_pZantor->GetCountingRateLimit());
    sum += r.start;
    m_pClock->Sleep(100);
  }
  const double average = sum / count;
  // Written as a negation so that an average that is not a number also returns 1.0. An average
  // equal to the threshold is not corrected either.
  if (!(s.CorrectThreshold < average)) return 1.0;
  double d0 = -1.0;
  double d1 = 0.0;
  // Without the module's parameters there is no dead time to correct by.
  if (!m_pBoard->GetDeadTimes(&d0, &d1)) return 1.0;
  constexpr double kTick = 13.88888888888889;
  // The second parameter counts only in whole ticks. With d0 = 10 and d1 = 30, 30 / 13.89 is cut
  // to 2, giving 27.78, and tau is 37.78e-9.
  const double tau = (d0 + std::trunc(d1 / kTick) * kTick) * 1e-9;
  if (!(tau > 0.0)) return 1.0;
  // The loss grows with rate and dead time: an average of 100000 with the tau of 37.78e-9 gives 1
  // / 1.03778, about 0.964.
  const double factor = 1.0 / (1.0 + average * 10.0 * tau);
  // An infinite average would give a factor of 0; this and any other value outside the range falls
  // back to no correction.
  return factor > 0.0 && factor <= 1.0 ? factor : 1.0;
}
