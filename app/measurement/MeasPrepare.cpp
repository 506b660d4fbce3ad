// Preparation of instrument and board before each measurement, the dark
// rate and the TDC module's counting-loss factor.
#include <algorithm>
#include <cmath>

#include "app/measurement/MeasManager.h"
#include "app/resources/StringTable.h"
#include "platform/core/log.h"
#include "platform/core/msgbox.h"

namespace {

// The wavelengths of a condition's emission set (one for single mode).
template <typename Cond>
std::vector<int> EmissionList(const Cond& c) {
  const int set = c.MultiEMWL == EMWL_MULTI || c.MultiEMWL == EMWL_TIME_SPECTRUM ? c.MultiEMWL : EMWL_SINGLE;
  if (set == EMWL_SINGLE) return {static_cast<int>(c.MonochromatorWavelength)};
  const size_t m = static_cast<size_t>(set);
  if (c.EMWLManual[m] != 0) return std::vector<int>(c.EMWLManualList[m].begin(), c.EMWLManualList[m].end());
  const int count = EmissionCountOf(c.MultiEMWL, c.EMWLManual, c.EMWLStart, c.EMWLEnd, c.EMWLStep, c.EMWLManualList);
  std::vector<int> out;
  out.reserve(static_cast<size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) out.push_back(c.EMWLStart[m] + i * c.EMWLStep[m]);
  return out;
}

template <typename Cond>
bool IsSeries(const Cond& c) {
  return c.MultiEMWL == EMWL_MULTI || c.MultiEMWL == EMWL_TIME_SPECTRUM;
}

// A stop at a count (the peak count, or the count at the cursor channel):
// a series measured to one is checked for wavelengths that may trip the
// detector's protection.
bool IsCountStop(int boardKind, int mode, int condition) {
  if (condition == 0) return true;
  switch (boardKind) {
    case BOARD_KIND_PARVEL:
      return condition == 5;
    case BOARD_KIND_TDC:
      return condition == (mode == 1 ? 4 : 3);
    default:
      return false;
  }
}

bool IsFixedLengthSeries(int boardKind, int config, int mode, int condition) {
  switch (boardKind) {
    case BOARD_KIND_TCC900:
      return condition == 1 && config != 2;
    case BOARD_KIND_PARVEL:
      return config == 1 && (condition == 1 || condition == 2 || condition == 4);
    default:
      return (config == 2 || config == 3) && (condition == 1 || (condition == 2 && mode == 1));
  }
}

// The repetition frequency of a clock index: 10 MHz at 0, down in 1-2-5
// steps to 0.02 Hz at 26.
double ClockFrequencyOf(int index) {
  index = std::clamp(index, 0, 26);
  static constexpr double kMantissa[3] = {1.0, 0.5, 0.2};
  return 1.0e7 * kMantissa[index % 3] * std::pow(10.0, -(index / 3));
}

int TimingIris(const CTimingSettingData& t, int led) {
  if (t.LEDRecord != 0 && led >= 0 && led < CTimingSettingData::kLEDCount)
    return t.IrisSpectLED[static_cast<size_t>(led)];
  return t.IrisSpect;
}

}  // namespace

const CTimingSettingData* CMeasManager::TimingRecord() {
  CDataManager& dm = *m_pDataManager;
  const bool tdc = m_pBoard->GetBoardKind() == BOARD_KIND_TDC;
  if (m_pZantor->GetLightSource() == 0) return tdc ? &dm.TDCLEDTiming : &dm.BoardLEDTiming;
  return dm.GetTimingSetting(m_pBoard->GetBoardKind(), m_pZantor->GetExtLightIndex());
}

double CMeasManager::RateRatio(const meas::SignalRates& r, int32_t dark) {
  if (m_pBoard->GetBoardKind() == BOARD_KIND_TDC)
    return meas::TdcSample(r.startCount, r.start, r.stopCount, r.stop, m_pBoard->IsReverse(), m_pBoard->GetGatePort(),
                           m_pBoard->GetSetupFactor(), dark)
        .ratio;
  return meas::CardSample(r.start, r.stop, m_pBoard->IsReverse(), dark).ratio;
}

int CMeasManager::MoveToWavelength(double wavelength, bool storeStep) {
  if (m_pDataManager->Settings.MonochromatorType != 0) {
    return m_pSpectrograph && m_pSpectrograph->SetWavelength(wavelength) == 1 ? 1 : 0;
  }
  const int step = m_pZantor->FindNearestIndex(wavelength);
  if (storeStep) m_nLastGratingStep = step;
  if (m_pZantor->MoveGrating(step) != 0) return 0;
  m_pClock->Sleep(m_pDataManager->Settings.MoveWLWait);
  return 1;
}

int CMeasManager::CheckPmtProtection(const std::vector<int>& list, double target, std::vector<int>& listed) {
  const CDataManagerSettings& s = m_pDataManager->Settings;
  const int iris = m_pZantor->GetIrisPosition();
  m_pZantor->MoveIris(1);
  const double bound = std::max(s.CountingRateMin, target - s.IrisAdjustOffset - s.IrisAdjustTolerance);
  bool ok = true;
  const bool parvel = m_pBoard->GetBoardKind() == BOARD_KIND_PARVEL;
  const meas::BoardSetup setup = m_pBoard->GetSetup();
  // The Parvel board judges the largest count of one histogram against its
  // adjustment's upper bound.
  static constexpr int kRangeFactor[8] = {1, 2, 5, 10, 20, 50, 100, 200};
  const int rangeIndex = std::clamp(m_pBoard->GetTimeRangeIndex(), 0, 7);
  const double parvelBound =
      std::max(0.0, std::floor(std::trunc(setup.triggerCount * setup.maxCountingRate * setup.integrationTimes *
                                          kRangeFactor[rangeIndex] / 100.0) *
                               (1.0 + setup.maxCountToleranceUpper)));
  std::vector<double> histogram(parvel ? static_cast<size_t>(std::max(m_pBoard->GetChannelCount(), 0)) : 0u);
  for (int wl : list) {
    if (m_pZantor->MoveGrating(m_pZantor->FindNearestIndex(wl)) != 0) {
      ok = false;
      break;
    }
    m_pClock->Sleep(s.MoveWLWait);
    if (parvel) {
      if (histogram.empty() || m_pBoard->ReadData(histogram.data(), static_cast<int>(histogram.size())) != 1) {
        ok = false;
        break;
      }
      const double largest = *std::max_element(histogram.begin(), histogram.end());
      if (std::trunc(largest) >= parvelBound) listed.push_back(wl);
      m_pBoard->ReleaseAcquisition();
      continue;
    }
    meas::SignalRates r;
    if (m_pBoard->GetSignalRates(&r, m_pZantor->GetPMTProtectLimit()) != 1) {
      ok = false;
      break;
    }
    if (RateRatio(r, 0) >= bound) listed.push_back(wl);
  }
  if (parvel) m_pBoard->ReleaseAcquisition();
  if (ok && !listed.empty()) {
    std::string text = res::LoadString(meas::text::kPmtProtectQuestion);
    for (size_t i = 0; i < listed.size(); ++i) text += (i ? ", " : "") + std::to_string(listed[i]);
    if (plat::MessageBox(text, "", plat::MB_YESNO | plat::MB_ICONQUESTION) == plat::IDYES) listed.clear();
  }
  m_pZantor->MoveIris(iris);
  return ok ? 1 : 0;
}

int CMeasManager::RequestPreMeasDialog(int type) {
  const plat::LRESULT r = plat::SendMessage(m_pMainWnd, meas::WM_PRE_MEAS_ADJUST, static_cast<plat::WPARAM>(type),
                                            m_pBoard->GetBoardKind());
  if (r != 1) m_bStop = 1;
  return static_cast<int>(r);
}

int CMeasManager::RunAutoAdjust(int mode, double target, std::string& error) {
  const CDataManagerSettings& s = m_pDataManager->Settings;
  for (;;) {
    meas::AdjustSettings a;
    a.mode = mode;
    a.target = target;
    if (s.CountingRateDarkSub) {
      int dark = 0;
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
    a.tdc = m_pBoard->GetBoardKind() == BOARD_KIND_TDC;
    a.factor = m_pBoard->GetSetupFactor();
    int32_t result = 0;
    int end = 0;
    if (m_pAdjustRunner) {
      end = m_pAdjustRunner->RunAdjust(a, &result);
    } else {
      meas::CAutoRateAdjust search(*m_pZantor, *m_pBoard, *m_pClock);
      const meas::AdjustOutcome o = search.Run(a);
      end = m_pZantor->HasStickyError() ? 1 : o.lParam;
      result = o.wParam;
    }
    if (end != 2) return 1;
    if (result == 1) {
      m_bOverRate = 1;
      return 0;
    }
    const std::string question = res::LoadString(meas::text::kRateOverAdjustAgain);
    if (plat::MessageBox(question, "", plat::MB_YESNO) != plat::IDYES) {
      error = question;
      return 0;
    }
  }
}

int CMeasManager::PrepareMeasurement(int type, void* dataSet, const meas::StopCondition* stopOverride,
                                     std::string& error, std::vector<int>& overRateWavelengths, int& adjustResult) {
  m_bPreparing = 1;
  error.clear();
  overRateWavelengths.clear();
  m_pAddTarget = nullptr;
  CDataManager& dm = *m_pDataManager;
  const CDataManagerSettings& s = dm.Settings;
  const size_t boardIndex = static_cast<size_t>(std::clamp<int>(s.UseBoard, 0, kBoardKindCount - 1));
  const int boardKind = m_pBoard->GetBoardKind();
  const int config = s.BoardConfig;
  const int mode = m_pBoard->GetMeasureMode();
  const bool irisAuto = m_pZantor->IsIrisAuto();
  const bool led = m_pZantor->GetLightSource() == 0;
  const bool internalClock = m_pZantor->IsInternalClock();
  const bool card = boardKind == BOARD_KIND_TCC900 && config != 2;
  const bool parvel = boardKind == BOARD_KIND_PARVEL && config == 1;
  const bool tdc = !card && !parvel;
  const meas::BoardSetup setup = m_pBoard->GetSetup();

  bool ok = true;
  bool failEnding = true;  // the failure ending with its default text
  auto ExcitationOn = [&]() {
    int r = m_pZantor->SetExcitation(true);
    if (r == 0 && m_pZantor->IsShutterAuto()) r = m_pZantor->SetShutter(true);
    if (r != 0) error = m_pZantor->GetErrorText(r);
    return r == 0;
  };
  // The timing of the board in use with the flags of its kind.
  auto ApplyTiming = [&](int c1, int c2, int p1, int t1, int t2, int t3) {
    const int r = card     ? m_pHost->ApplyTiming(BOARD_KIND_TCC900, c1, c2, 0)
                  : parvel ? m_pHost->ApplyTiming(BOARD_KIND_PARVEL, p1, 0, 0)
                           : m_pHost->ApplyTiming(BOARD_KIND_TDC, t1, t2, t3);
    if (r == 1) return true;
    error = res::LoadString(meas::text::kTimingFailed);
    return false;
  };
  auto StopFor = [&](int32_t index, const std::array<float, kStopValueCount>& values, meas::StopCondition* out) {
    if (stopOverride) {
      *out = *stopOverride;
      return true;
    }
    const int at = m_pBoard->GetStopValueIndexBase() + index;
    if (index < 0 || at < 0 || at >= kStopValueCount) return false;
    out->Condition = index;
    out->Value = values[static_cast<size_t>(at)];
    return true;
  };
  auto IrisFromTiming = [&](int ledSelect) {
    const CTimingSettingData* t = TimingRecord();
    return t != nullptr && m_pZantor->MoveIris(TimingIris(*t, ledSelect)) == 0;
  };
  auto Go = [&]() { return ok && !StopSeen(); };

  const int group = meas::GroupOf(type);
  switch (type) {
    case MEAS_TYPE_SPECTRUM: {
      const CSpectMeasCond c = dm.SpectMeasCond[boardIndex];
      if (led) ok = m_pZantor->SelectLED(c.LEDSelect) == 0;
      if (Go()) ok = m_pZantor->GratingOrigin() == 0;
      if (Go()) ok = m_pZantor->MoveGrating(m_pZantor->FindNearestIndex(c.EmissionWavelengthFrom)) == 0;
      if (Go() && internalClock) {
        ok = m_pZantor->SetTriggerTiming(0) == 0 && m_pZantor->SetTriggerDelay(0) == 0 &&
             m_pZantor->SetClockFrequency(c.FrequencySelect) == 0;
      }
      if (Go()) ok = m_pZantor->MoveFilter(c.FilterSelect) == 0;
      if (Go() && parvel) ok = m_pBoard->SetTimeRangeIndex(setup.timeRange) == 1;
      if (Go() && boardKind == BOARD_KIND_TDC) ok = m_pBoard->ApplyDeviceMode() == 1;
      if (Go() && irisAuto) ok = IrisFromTiming(c.LEDSelect);
      if (Go()) ok = ApplyTiming(0, 0, 0, 0, 0, 0);
      if (Go()) ok = ExcitationOn();
      break;
    }
    case MEAS_TYPE_SM_SPECTRUM:
      ok = PrepareEasySpectrum(error) == 1;
      break;
    case MEAS_TYPE_LIFETIME:
    case MEAS_TYPE_IRF: {
      const bool isIrf = group == 2;
      CLifetimeMeasCond c = isIrf ? dm.IRFMeasCond[boardIndex] : dm.GetLifetimeMeasCond();
      const CLifetimeMeasCond life = dm.GetLifetimeMeasCond();
      const std::vector<int> list = EmissionList(isIrf ? life : c);
      // An emission set without a wavelength (an empty manual list) has
      // nothing to measure.
      if (list.empty()) {
        ok = false;
        break;
      }
      const int n = static_cast<int>(list.size());
      m_nSeriesIndex = std::clamp<int32_t>(m_nSeriesIndex.load(), 0, n - 1);
      const int index = m_nSeriesIndex.load();
      meas::StopCondition stop;
      if (led) ok = m_pZantor->SelectLED(c.LEDSelect) == 0;
      if (Go()) ok = m_pBoard->SetTimeRangeIndex(c.TimeRangeIndex) == 1;
      if (Go() && boardKind == BOARD_KIND_TDC) ok = m_pBoard->SendMeasureInfo() == 1;
      if (Go()) ok = StopFor(c.StopConditionIndex, c.StopConditionValue, &stop);
      if (Go()) ok = m_pBoard->SetStopCondition(stop) == 1;
      if (Go() && internalClock) ok = m_pZantor->SetClockFrequency(c.FrequencySelect) == 0;
      if (Go()) ok = m_pZantor->MoveFilter(c.FilterSelect) == 0;
      if (Go()) ok = ApplyTiming(0, 0, 0, 0, 0, 1);
      if (Go() && tdc) ok = m_pBoard->ApplySetup() == 1;
      if (Go()) {
        const int cursorStop = mode == 1 ? 4 : 3;
        bool light = card;
        if (parvel) light = irisAuto && stop.Condition != 5;
        if (tdc) light = irisAuto && stop.Condition != cursorStop;
        if (light) ok = m_pZantor->SetExcitation(true) == 0;
        int dark = 0;
        if (ok && !parvel && MeasureCountingRate(&dark, 0) != 1) {
          ok = false;
          failEnding = false;
        }
      }
      const bool series = !isIrf && IsSeries(c);
      const bool fixedLength = series && IsFixedLengthSeries(boardKind, config, mode, stop.Condition);
      double wavelength = isIrf ? life.CurrentEmissionWavelength : c.MonochromatorWavelength;
      if (series) wavelength = list[static_cast<size_t>(index)];
      if (Go() && series) ok = ExcitationOn();
      if (Go() && fixedLength && index == 0 && irisAuto) ok = IrisFromTiming(c.LEDSelect);
      if (Go() && fixedLength && index == 0) {
        // Emission pre-scan: the series starts where the light is strongest.
        int best = -1;
        for (size_t i = 0; ok && i < list.size(); ++i) {
          if (i == 0 && m_pZantor->IsShutterAuto()) m_pZantor->SetShutter(false);
          ok = m_pZantor->MoveGrating(m_pZantor->FindNearestIndex(list[i])) == 0;
          m_pClock->Sleep(s.MoveWLWait);
          if (i == 0 && m_pZantor->IsShutterAuto()) m_pZantor->SetShutter(true);
          int rate = 0;
          if (ok) ok = m_pBoard->GetCountingRate(&rate) == 1;
          if (ok && rate > best) {
            best = rate;
            wavelength = list[i];
          }
        }
      }
      const double target = c.MultiEMWL == EMWL_TIME_SPECTRUM ? c.CountingRate_TR : c.CountingRate;
      bool declined = false;
      if (Go() && series && IsCountStop(boardKind, mode, stop.Condition) && index == 0) {
        ok = CheckPmtProtection(list, target, overRateWavelengths);
        if (ok && !overRateWavelengths.empty()) {
          // Declined: no light, no measurement; the worker ends without a message.
          m_pZantor->SetExcitation(false);
          declined = true;
        }
      }
      if (declined) break;
      if (isIrf && life.CurrentEmissionWavelength == 0.0) wavelength = c.MonochromatorWavelength;
      const bool regulate = !(fixedLength && index > 0);
      const bool adjust = irisAuto && (card || (tdc && (mode == 0 || mode == 2)));
      // The automatic adjustment returns the grating to the stored step
      // itself; the spectrograph is always moved here.
      if (Go() && regulate && adjust && s.MonochromatorType == 0)
        m_nLastGratingStep = m_pZantor->FindNearestIndex(wavelength);
      else if (Go())
        ok = MoveToWavelength(wavelength, true) == 1;
      if (Go() && regulate) {
        if (tdc && mode == 1 && mode == m_pBoard->GetMultistopLightAdjustMethod()) {
          m_dTargetRate = target;
          int dark = 0;
          if (s.CountingRateDarkSub) ok = MeasureCountingRate(&dark, 0) == 1;
        }
        if (ok && adjust) {
          ok = RunAutoAdjust(0, target, error) == 1;
          if (ok) adjustResult = 1;
        } else if (ok) {
          adjustResult = RequestPreMeasDialog(type);
        }
      }
      if (Go() && fixedLength && index == 0) ok = MoveToWavelength(list.front(), false) == 1;
      if (Go()) {
        c.MNFactor = GetTdcDeadTimeCorrection();
        c.CurrentEmissionWavelength = wavelength;
        if (isIrf) {
          c.MonochromatorWavelength = life.MonochromatorWavelength;
          c.MultiEMWL = life.MultiEMWL;
          c.EMWLManual = life.EMWLManual;
          c.EMWLStart = life.EMWLStart;
          c.EMWLEnd = life.EMWLEnd;
          c.EMWLStep = life.EMWLStep;
          c.EMWLManualList = life.EMWLManualList;
          auto lock = dm.LockLists();
          dm.IRFMeasCond[boardIndex] = c;
        } else {
          dm.SetLifetimeMeasCond(c);
        }
      }
      break;
    }
    case MEAS_TYPE_SM_LIFETIME:
    case MEAS_TYPE_SM_IRF:
    case MEAS_TYPE_SM_ANISOTROPY:
      ok = PrepareEasyDecay(type, dataSet, stopOverride, error, overRateWavelengths, adjustResult, failEnding) == 1;
      break;
    case MEAS_TYPE_SM_LIFETIME_ADD:
    case MEAS_TYPE_SM_IRF_ADD:
      if (!dataSet || !stopOverride) {
        ok = false;
        break;
      }
      m_pAddTarget = dataSet;
      ok = m_pBoard->SetStopCondition(*stopOverride) == 1;
      if (Go() && boardKind == BOARD_KIND_TDC && (mode == 0 || mode == 2)) {
        // The module ends a single-stop run by itself: the added run gets
        // its own time mode and time, not what the last run left there.
        const int c = stopOverride->Condition;
        ok = c >= 0 && c <= 3 && m_pBoard->SetModuleTimeMode(c == 1 ? 1 : 0) == 1;
        const double tenths = static_cast<double>(stopOverride->Value) * 10.0;
        if (ok && c == 1)
          m_pBoard->SetModuleMeasuringTime(
              std::isfinite(tenths) ? static_cast<int>(std::clamp(tenths, 0.0, 2147483647.0)) : 0);
      }
      if (Go()) ok = ExcitationOn();
      break;
    case MEAS_TYPE_SM_ANISOTROPY_ADD:
      if (!dataSet || !stopOverride) {
        ok = false;
        break;
      }
      m_pAddTarget = dataSet;
      if (m_pHost->IsSupportMode()) {
        const int at = m_pBoard->GetStopValueIndexBase() + stopOverride->Condition;
        auto lock = dm.LockLists();
        CSMCondition& sm = s.MeasType == 1 ? dm.AniSMCondition : dm.SMCondition[boardIndex];
        sm.StopConditionIndex = stopOverride->Condition;
        if (at >= 0 && at < kStopValueCount) sm.StopConditionValue[static_cast<size_t>(at)] = stopOverride->Value;
      } else {
        ok = m_pBoard->SetStopCondition(*stopOverride) == 1;
      }
      if (ok) ok = m_pZantor->SetEmissionPolarizerAngle(0) == 0;
      if (ok) ok = ExcitationOn();
      // The added anisotropy is measured with the shutter open also under
      // manual shutter control.
      if (ok) ok = m_pZantor->SetShutter(true) == 0;
      break;
    case MEAS_TYPE_ANISOTROPY: {
      const CAniMeasCondData c = dm.AniMeasCond;
      meas::StopCondition stop;
      ok = m_pZantor->UseExcitationPolarizer(true) == 0;
      if (Go() && led) ok = m_pZantor->SelectLED(c.LEDSelect) == 0;
      if (Go()) ok = MoveToWavelength(c.MonochromatorWL, true) == 1;
      if (Go()) ok = m_pBoard->SetTimeRangeIndex(c.TimerangeIdx) == 1;
      if (Go()) ok = StopFor(c.StopConditionIdx, c.StopConditionVal, &stop);
      if (Go()) ok = m_pBoard->SetStopCondition(stop) == 1;
      if (Go() && internalClock) ok = m_pZantor->SetClockFrequency(c.InternalClockFrequency) == 0;
      if (Go()) ok = m_pZantor->MoveFilter(c.FilterSelect) == 0;
      if (Go()) {
        const bool tdcTiming = boardKind == BOARD_KIND_TDC && (config == 2 || config == 3);
        ok = m_pHost->ApplyTiming(tdcTiming ? BOARD_KIND_TDC : BOARD_KIND_TCC900, 0, 0, tdcTiming ? 1 : 0) == 1;
        if (!ok) error = res::LoadString(meas::text::kTimingFailed);
        if (ok && tdcTiming) ok = m_pBoard->ApplySetup() == 1;
      }
      if (Go()) ok = ExcitationOn();
      if (Go()) {
        int dark = 0;
        if (MeasureCountingRate(&dark, 0) != 1) {
          ok = false;
          failEnding = false;
        }
        m_nLastGratingStep = m_pZantor->GetGratingPosition();
      }
      if (Go() && tdc && mode == 1 && mode == m_pBoard->GetMultistopLightAdjustMethod()) {
        m_dTargetRate = c.CountingRate;
        int dark = 0;
        if (s.CountingRateDarkSub) ok = MeasureCountingRate(&dark, 0) == 1;
      }
      if (Go()) {
        if (irisAuto && (card || (tdc && mode != 1))) {
          ok = RunAutoAdjust(1, c.CountingRate, error) == 1;
          if (ok) adjustResult = 1;
        } else {
          adjustResult = RequestPreMeasDialog(MEAS_TYPE_ANISOTROPY);
        }
      }
      if (Go()) {
        const int t = c.SelectedAniProfType;
        ok = m_pZantor->SetEmissionPolarizerAngle(t == 1 || t == 3 ? 3 : 0) == 0;
      }
      break;
    }
    default:
      ok = false;
      break;
  }

  if (!ok && failEnding) {
    if (error.empty()) error = res::LoadString(meas::text::kPreProcessingFailed);
    if (m_pZantor->IsShutterAuto()) m_pZantor->SetShutter(false);
  }
  if (ok && m_pHost->IsSupportMode()) {
    if (type == MEAS_TYPE_SM_LIFETIME_ADD || type == MEAS_TYPE_SM_LIFETIME) m_nLastSmKind = 6;
    if (type == MEAS_TYPE_SM_IRF_ADD || type == MEAS_TYPE_SM_IRF) m_nLastSmKind = 7;
  }
  if (type == MEAS_TYPE_LIFETIME || type == MEAS_TYPE_IRF || type == MEAS_TYPE_SM_LIFETIME) ++m_nSeriesIndex;
  m_bPreparing = 0;
  return ok ? 1 : 0;
}

int CMeasManager::PrepareEasySpectrum(std::string& error) {
  CDataManager& dm = *m_pDataManager;
  const CDataManagerSettings& s = dm.Settings;
  const int boardKind = m_pBoard->GetBoardKind();
  const int config = s.BoardConfig;
  const bool card = boardKind == BOARD_KIND_TCC900 && config != 2;
  const bool parvel = boardKind == BOARD_KIND_PARVEL && config == 1;
  const bool led = m_pZantor->GetLightSource() == 0;
  const bool internalClock = m_pZantor->IsInternalClock();
  const meas::BoardSetup setup = m_pBoard->GetSetup();
  const CSMCondition c = m_SmSpectrumCond;
  const CTimingSettingData* timing = TimingRecord();
  bool ok = true;
  auto Go = [&]() { return ok && !StopSeen(); };
  if (led) ok = m_pZantor->SelectLED(c.LEDSelect) == 0;
  if (Go()) {
    if (parvel) {
      ok = m_pZantor->SetClockFrequency(setup.frequency) == 0;
    } else if (internalClock) {
      if (!card) ok = m_pZantor->SetTriggerTiming(0) == 0 && m_pZantor->SetTriggerDelay(0) == 0;
      if (ok) ok = m_pZantor->SetClockFrequency(2) == 0;
    }
  }
  if (Go()) ok = m_pZantor->GratingOrigin() == 0;
  if (Go()) {
    // The board's own spectrum filter unless it cuts the excitation: then
    // the first filter that passes it, or the one that reaches furthest.
    int filter = timing ? timing->FilterSpect : 0;
    if (!card && setup.filter >= 0) {
      filter = setup.filter;
      const std::vector<int> thresholds = m_pZantor->GetScanFilterThresholds();
      const int excitation =
          static_cast<int>(led ? m_pZantor->GetLEDWavelength(c.LEDSelect) : c.ExternalExcitationWavelength);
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
  if (Go() && parvel) ok = m_pBoard->SetTimeRangeIndex(setup.timeRange) == 1;
  if (Go() && boardKind == BOARD_KIND_TDC) ok = m_pBoard->ConnectSpectrum() == 1;
  if (Go() && m_pZantor->IsPreMeasAutoRegulation())
    ok = timing != nullptr && m_pZantor->MoveIris(TimingIris(*timing, c.LEDSelect)) == 0;
  if (Go()) {
    const int r = card     ? m_pHost->ApplyTiming(BOARD_KIND_TCC900, 1, 0, 0)
                  : parvel ? m_pHost->ApplyTiming(BOARD_KIND_PARVEL, 0, 0, 0)
                           : m_pHost->ApplyTiming(BOARD_KIND_TDC, 1, 0, 0);
    ok = r == 1;
    if (!ok) error = res::LoadString(meas::text::kTimingFailed);
  }
  if (Go()) {
    int r = m_pZantor->SetExcitation(true);
    if (r == 0 && m_pZantor->IsShutterAuto()) r = m_pZantor->SetShutter(true);
    if (r != 0) error = m_pZantor->GetErrorText(r);
    ok = r == 0;
  }
  return ok ? 1 : 0;
}

int CMeasManager::PrepareEasyDecay(int type, void* dataSet, const meas::StopCondition* stopOverride, std::string& error,
                                   std::vector<int>& overRateWavelengths, int& adjustResult, bool& failEnding) {
  CDataManager& dm = *m_pDataManager;
  const CDataManagerSettings& s = dm.Settings;
  const size_t boardIndex = static_cast<size_t>(std::clamp<int>(s.UseBoard, 0, kBoardKindCount - 1));
  const int boardKind = m_pBoard->GetBoardKind();
  const int config = s.BoardConfig;
  const int mode = m_pBoard->GetMeasureMode();
  const bool card = boardKind == BOARD_KIND_TCC900 && config != 2;
  const bool parvel = boardKind == BOARD_KIND_PARVEL && config == 1;
  const bool tdc = !card && !parvel;
  const bool led = m_pZantor->GetLightSource() == 0;
  const bool irisAuto = m_pZantor->IsIrisAuto();
  const bool aniKind = s.MeasType == 1;
  CSMCondition c;
  {
    auto lock = dm.LockLists();
    c = aniKind ? dm.AniSMCondition : dm.SMCondition[boardIndex];
  }
  const CLifetimeMeasCond life = dm.GetLifetimeMeasCond();
  const CTimingSettingData* timing = TimingRecord();
  bool ok = true;
  auto Go = [&]() { return ok && !StopSeen(); };
  auto ExcitationOn = [&]() {
    int r = m_pZantor->SetExcitation(true);
    if (r == 0 && m_pZantor->IsShutterAuto()) r = m_pZantor->SetShutter(true);
    if (r != 0) error = m_pZantor->GetErrorText(r);
    return r == 0;
  };

  const std::vector<int> list = EmissionList(c);
  if (list.empty()) return 0;
  m_nSeriesIndex = std::clamp<int32_t>(m_nSeriesIndex.load(), 0, static_cast<int32_t>(list.size()) - 1);
  const int index = m_nSeriesIndex.load();

  if (dataSet) {
    // Adding to a record: the iris goes back to where it measured.
    m_pAddTarget = dataSet;
    int iris = 1;
    {
      auto lock = dm.LockLists();
      if (type == MEAS_TYPE_SM_IRF)
        iris = static_cast<CIRFProfData*>(dataSet)->MeasCondition.IrisPosition;
      else if (type == MEAS_TYPE_SM_LIFETIME)
        iris = static_cast<CLifetimeProfData*>(dataSet)->MeasCondition.IrisPosition;
    }
    if (type != MEAS_TYPE_SM_ANISOTROPY) ok = m_pZantor->IrisOrigin() == 0 && m_pZantor->MoveIris(iris) == 0;
  }
  if (Go() && type == MEAS_TYPE_SM_ANISOTROPY)
    ok = m_pZantor->UseExcitationPolarizer(true) == 0 && m_pZantor->SetEmissionPolarizerAngle(0) == 0;
  if (Go() && led) ok = m_pZantor->SelectLED(c.LEDSelect) == 0;
  if (Go()) ok = m_pBoard->SetTimeRangeIndex(c.TimeRangeIndex) == 1;
  meas::StopCondition stop;
  m_pBoard->GetStopCondition(&stop);
  if (Go()) {
    if (type == MEAS_TYPE_SM_ANISOTROPY) {
      // The pair alternates in intervals; the interval is the board's time.
      if (!parvel) {
        stop = {1, static_cast<float>(s.AniSMIntervalTime)};
        ok = m_pBoard->SetStopCondition(stop) == 1;
      }
    } else {
      stop = stopOverride ? *stopOverride : type == MEAS_TYPE_SM_IRF ? m_SmIrfStop : m_SmLifetimeStop;
      ok = m_pBoard->SetStopCondition(stop) == 1;
    }
  }
  if (Go()) {
    if (parvel) {
      const int filter = timing ? (type == MEAS_TYPE_SM_IRF ? timing->Filter : timing->FilterLife) : 0;
      const int r = m_pZantor->MoveFilter(filter);
      if (r != 0) {
        error = m_pZantor->GetErrorText(r);
        ok = false;
      }
      if (ok) ok = m_pHost->ApplyTiming(BOARD_KIND_PARVEL, 1, 0, 0) == 1;
    } else if (tdc) {
      ok = m_pHost->ApplyTiming(BOARD_KIND_TDC, 1, 1, 1) == 1;
      if (!ok) error = res::LoadString(meas::text::kTimingFailed);
      if (ok) ok = m_pBoard->ApplySetup() == 1;
    } else {
      ok = m_pHost->ApplyTiming(BOARD_KIND_TCC900, 1, 1, 0) == 1;
    }
    if (!ok && error.empty()) error = res::LoadString(meas::text::kTimingFailed);
  }
  const bool series = type == MEAS_TYPE_SM_LIFETIME && IsSeries(c);
  if (Go() && series) ok = ExcitationOn();

  double target = s.SMCountingRate;
  if (tdc && (config == 2 || config == 3) && c.MultiEMWL == EMWL_TIME_SPECTRUM && s.TRESMaxCountEnable == 1 &&
      mode == 0 && m_pBoard->GetGatePort() == 0) {
    const double f =
        m_pZantor->IsInternalClock() ? ClockFrequencyOf(life.FrequencySelect) : m_pZantor->GetRepetitionFrequency();
    if (f > 0.0) target = s.TRESMaxCount / f;
  }

  const bool fixedLength = series && IsFixedLengthSeries(boardKind, config, mode, stop.Condition);
  double wavelength = c.MonochromatorWavelength;
  if (series) {
    wavelength = list[static_cast<size_t>(index)];
    if (Go() && fixedLength && index == 0) {
      if (m_pZantor->IsPreMeasAutoRegulation())
        ok = timing != nullptr && m_pZantor->MoveIris(TimingIris(*timing, c.LEDSelect)) == 0;
      int best = -1;
      for (size_t i = 0; ok && i < list.size(); ++i) {
        if (i == 0 && m_pZantor->IsShutterAuto()) m_pZantor->SetShutter(false);
        ok = m_pZantor->MoveGrating(m_pZantor->FindNearestIndex(list[i])) == 0;
        m_pClock->Sleep(s.MoveWLWait);
        if (i == 0 && m_pZantor->IsShutterAuto()) m_pZantor->SetShutter(true);
        int rate = 0;
        if (ok) ok = m_pBoard->GetCountingRate(&rate) == 1;
        if (ok && rate > best) {
          best = rate;
          wavelength = list[i];
        }
      }
    } else if (Go() && IsCountStop(boardKind, mode, stop.Condition) && index == 0) {
      ok = CheckPmtProtection(list, target, overRateWavelengths);
      if (ok && !overRateWavelengths.empty()) {
        m_pZantor->SetExcitation(false);
        failEnding = false;
        return 1;
      }
    }
  } else if (type == MEAS_TYPE_SM_IRF) {
    // The IRF is measured at the excitation wavelength.
    const int ledIndex = std::clamp(c.LEDSelect, 0, CTimingSettingData::kLEDCount - 1);
    if (timing && timing->IRFDefaultEMWLUse != 0)
      wavelength = led ? timing->IRFDefaultEMWLLED[static_cast<size_t>(ledIndex)] : timing->IRFEMWL;
    else if (led)
      wavelength = m_pZantor->GetLEDWavelength(c.LEDSelect);
    else
      wavelength = c.ExternalExcitationWavelength;
  }
  if (Go()) ok = MoveToWavelength(wavelength, true) == 1;

  if (Go() && !dataSet && !(fixedLength && index > 0)) {
    if (tdc && mode == 1 && mode == m_pBoard->GetMultistopLightAdjustMethod()) {
      m_dTargetRate = target;
      int dark = 0;
      if (s.CountingRateDarkSub) ok = MeasureCountingRate(&dark, 0) == 1;
    }
    if (ok && (!irisAuto || parvel)) {
      const int step = m_pHost->GetWizardStep();
      if (step >= 4 && step <= 6) {
        const plat::LRESULT r =
            plat::SendMessage(m_pMainWnd, meas::WM_PRE_MEAS_ADJUST, static_cast<plat::WPARAM>(type), boardKind);
        if (r == 1)
          m_bStop = 0;
        else if (!m_pHost->IsSupportMode())
          m_bStop = 1;
        adjustResult = static_cast<int>(r);
      }
    } else if (ok && (card || mode == 0 || mode == 2)) {
      ok = RunAutoAdjust(type == MEAS_TYPE_SM_ANISOTROPY ? 1 : 0, target, error) == 1;
      if (ok) adjustResult = 1;
    } else if (ok) {
      adjustResult = 1;  // the module regulates a multi-stop run itself
    }
  }
  if (Go() && fixedLength && index == 0) ok = MoveToWavelength(list.front(), false) == 1;
  if (Go()) {
    c.MNFactor = GetTdcDeadTimeCorrection();
    c.CurrentEmissionWavelength = wavelength;
    auto lock = dm.LockLists();
    (aniKind ? dm.AniSMCondition : dm.SMCondition[boardIndex]) = c;
  }
  return ok ? 1 : 0;
}

int CMeasManager::MeasureCountingRate(int* rate, int keepShutterClosed) {
  const CDataManagerSettings& s = m_pDataManager->Settings;
  const bool parvel = m_pBoard->GetBoardKind() == BOARD_KIND_PARVEL && s.BoardConfig == 1;
  int savedRange = 0;
  int savedClock = 0;
  bool ok = true;
  if (parvel) {
    // The dark rate is read with the set-up's time range and clock; a
    // running acquisition cannot be interrupted for it.
    if (m_pBoard->IsAcquisitionRunning()) return 0;
    m_pBoard->SetReadTimeout(5000);
    savedRange = m_pBoard->GetTimeRangeIndex();
    savedClock = m_pZantor->GetClockFrequencyIndex();
    const meas::BoardSetup setup = m_pBoard->GetSetup();
    ok = m_pBoard->SetTimeRangeIndex(setup.timeRange) == 1 && m_pZantor->SetClockFrequency(setup.frequency) == 0;
  }
  const bool wasOpen = m_pZantor->IsShutterOpen();
  if (ok && m_pZantor->SetShutter(false) == 0) m_pClock->Sleep(1000);
  // Settings may ask for no reading at all; one reading is the least.
  const int count = std::max<int32_t>(1, s.BackgroundAverageCount);
  int64_t sum = 0;
  for (int i = 0; i < count && ok; ++i) {
    int r = 0;
    ok = m_pBoard->GetCountingRate(&r) == 1;
    sum += r;
    m_pClock->Sleep(s.BackgroundGetInterval);
  }
  if (ok) {
    const int value = static_cast<int>(std::floor(static_cast<double>(sum) / count + 0.5));
    m_nDarkRate = value;
    if (rate) *rate = value;
  }
  if (!keepShutterClosed && m_pZantor->SetShutter(wasOpen) != 0) ok = false;
  if (parvel) {
    m_pBoard->SetReadTimeout(30000);
    if (m_pBoard->SetTimeRangeIndex(savedRange) != 1) ok = false;
    if (m_pZantor->SetClockFrequency(savedClock) != 0) ok = false;
  }
  return ok ? 1 : 0;
}

double CMeasManager::GetTdcDeadTimeCorrection() {
  if (m_pBoard->GetBoardKind() != BOARD_KIND_TDC || m_pBoard->GetMeasureMode() != 0 ||
      !m_pBoard->IsDeadTimeCorrectionOn())
    return 1.0;
  const CDataManagerSettings& s = m_pDataManager->Settings;
  const int count = std::max<int32_t>(1, s.CorrectionAcquisitionTimes);
  double sum = 0.0;
  for (int i = 0; i < count; ++i) {
    meas::SignalRates r;
    m_pBoard->GetSignalRates(&r, m_pZantor->GetCountingRateLimit());
    sum += r.start;
    m_pClock->Sleep(100);
  }
  const double average = sum / count;
  if (!(s.CorrectThreshold < average)) return 1.0;
  double d0 = -1.0;
  double d1 = 0.0;
  // Without the module's parameters there is no dead time to correct by.
  if (!m_pBoard->GetDeadTimes(&d0, &d1)) return 1.0;
  constexpr double kTick = 13.88888888888889;
  const double tau = (d0 + std::trunc(d1 / kTick) * kTick) * 1e-9;
  if (!(tau > 0.0)) return 1.0;
  const double factor = 1.0 / (1.0 + average * 10.0 * tau);
  return factor > 0.0 && factor <= 1.0 ? factor : 1.0;
}
