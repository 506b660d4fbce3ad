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
std::vector<int> EmissionList(const CLifetimeMeasCond& c) {
  const int set = c.EmissionSet();
  if (set == EMWL_SINGLE) return {static_cast<int>(c.MonochromatorWavelength)};
  const size_t m = static_cast<size_t>(set);
  if (c.EMWLManual[m] != 0) return std::vector<int>(c.EMWLManualList[m].begin(), c.EMWLManualList[m].end());
  const int count = c.GetEmissionCount();
  std::vector<int> out;
  out.reserve(static_cast<size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) out.push_back(c.EMWLStart[m] + i * c.EMWLStep[m]);
  return out;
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

}  // namespace

int CMeasManager::MoveToWavelength(double wavelength, bool storeStep) {
  if (m_pDataManager->Settings.MonochromatorType != 0) {
    return m_pSpectrograph && m_pSpectrograph->SetWavelength(wavelength) == 1 ? 1 : 0;
  }
  const int step = m_pZantor->FindNearestIndex(wavelength);
  (void)storeStep;
  if (m_pZantor->MoveGrating(step) != 0) return 0;
  m_pClock->Sleep(m_pDataManager->Settings.MoveWLWait);
  return 1;
}

int CMeasManager::CheckPmtProtection(const std::vector<int>& list, double target, std::vector<int>& listed) {
  const CDataManagerSettings& s = m_pDataManager->Settings;
  const int iris = m_pZantor->GetIrisPosition();
  m_pZantor->MoveIris(1);
  const double bound = std::max(s.CountingRateMin, target - s.IrisAdjustOffset - s.IrisAdjustTolerance);
  const bool tdc = m_pBoard->GetBoardKind() == BOARD_KIND_TDC;
  bool ok = true;
  for (int wl : list) {
    if (m_pZantor->MoveGrating(m_pZantor->FindNearestIndex(wl)) != 0) {
      ok = false;
      break;
    }
    m_pClock->Sleep(s.MoveWLWait);
    meas::SignalRates r;
    if (m_pBoard->GetSignalRates(&r, m_pZantor->GetPMTProtectLimit()) != 1) {
      ok = false;
      break;
    }
    const meas::RateSample sample =
        tdc ? meas::TdcSample(r.startCount, r.start, r.stopCount, r.stop, m_pBoard->IsReverse(),
                              m_pBoard->GetGatePort(), m_pBoard->GetSetupFactor(), 0)
            : meas::CardSample(r.start, r.stop, m_pZantor->GetStartStopMode() == 1, 0);
    if (sample.ratio >= bound) listed.push_back(wl);
  }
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
    a.lastGratingStep = m_pZantor->GetGratingPosition();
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

  bool ok = true;
  bool failEnding = true;  // the failure ending with its default text
  auto ExcitationOn = [&]() {
    int r = m_pZantor->SetExcitation(true);
    if (r == 0 && m_pZantor->IsShutterAuto()) r = m_pZantor->SetShutter(true);
    if (r != 0) error = m_pZantor->GetErrorText(r);
    return r == 0;
  };
  auto ApplyTiming = [&](int a, int b, int c) {
    if (m_pHost->ApplyTiming(boardKind, a, b, c) == 1) return true;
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

  const int group = meas::GroupOf(type);
  switch (type) {
    case MEAS_TYPE_SPECTRUM:
    case MEAS_TYPE_SM_SPECTRUM: {
      const CSpectMeasCond& c = dm.SpectMeasCond[boardIndex];
      ok = m_pZantor->GratingOrigin() == 0;
      if (ok && !StopSeen()) ok = m_pZantor->MoveGrating(m_pZantor->FindNearestIndex(c.EmissionWavelengthFrom)) == 0;
      if (ok && !StopSeen() && boardKind == BOARD_KIND_TDC) ok = m_pBoard->ApplyDeviceMode() == 1;
      if (ok && !StopSeen()) ok = ApplyTiming(0, 0, 0);
      if (ok && !StopSeen()) ok = ExcitationOn();
      break;
    }
    case MEAS_TYPE_LIFETIME:
    case MEAS_TYPE_IRF:
    case MEAS_TYPE_SM_LIFETIME:
    case MEAS_TYPE_SM_IRF: {
      const bool isIrf = group == 2;
      CLifetimeMeasCond c = isIrf ? dm.IRFMeasCond[boardIndex] : dm.GetLifetimeMeasCond();
      const CLifetimeMeasCond life = dm.GetLifetimeMeasCond();
      if (type == MEAS_TYPE_SM_LIFETIME || type == MEAS_TYPE_SM_IRF) m_pAddTarget = dataSet;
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
      ok = m_pBoard->SetTimeRangeIndex(c.TimeRangeIndex) == 1;
      if (ok && !StopSeen() && boardKind == BOARD_KIND_TDC) ok = m_pBoard->SendMeasureInfo() == 1;
      if (ok && !StopSeen()) ok = StopFor(c.StopConditionIndex, c.StopConditionValue, &stop);
      if (ok && !StopSeen()) ok = m_pBoard->SetStopCondition(stop) == 1;
      if (ok && !StopSeen()) ok = ApplyTiming(0, 0, 1);
      if (ok && !StopSeen() && boardKind == BOARD_KIND_TDC) ok = m_pBoard->ApplySetup() == 1;
      if (ok && !StopSeen() && boardKind != BOARD_KIND_PARVEL) {
        ok = m_pZantor->SetExcitation(true) == 0;
        int dark = 0;
        if (ok && MeasureCountingRate(&dark, 0) != 1) {
          ok = false;
          failEnding = false;
        }
      }
      const bool series = !isIrf && c.EmissionSet() != EMWL_SINGLE;
      const bool fixedLength = series && IsFixedLengthSeries(boardKind, config, mode, stop.Condition);
      double wavelength = isIrf ? life.CurrentEmissionWavelength : c.MonochromatorWavelength;
      if (series) wavelength = list[static_cast<size_t>(index)];
      if (ok && !StopSeen() && series) ok = ExcitationOn();
      if (ok && !StopSeen() && fixedLength && index == 0) {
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
      bool declined = false;
      if (ok && !StopSeen() && series && !fixedLength && index == 0 && boardKind != BOARD_KIND_PARVEL) {
        const double target = c.MultiEMWL == EMWL_TIME_SPECTRUM ? c.CountingRate_TR : c.CountingRate;
        ok = CheckPmtProtection(list, target, overRateWavelengths);
        if (ok && !overRateWavelengths.empty()) {
          // Declined: no light, no measurement; the worker ends without a message.
          m_pZantor->SetExcitation(false);
          declined = true;
        }
      }
      if (declined) break;
      if (isIrf && life.CurrentEmissionWavelength == 0.0) wavelength = c.MonochromatorWavelength;
      if (ok && !StopSeen()) ok = MoveToWavelength(wavelength, true) == 1;
      if (ok && !StopSeen() && !(fixedLength && index > 0)) {
        const double target = c.MultiEMWL == EMWL_TIME_SPECTRUM ? c.CountingRate_TR : c.CountingRate;
        const bool adjust =
            irisAuto && (boardKind == BOARD_KIND_TCC900 || (boardKind == BOARD_KIND_TDC && (mode == 0 || mode == 2)));
        if (adjust) {
          ok = RunAutoAdjust(0, target, error) == 1;
          if (ok) adjustResult = 1;
        } else {
          adjustResult = RequestPreMeasDialog(type);
        }
      }
      if (ok && !StopSeen() && fixedLength && index == 0) ok = MoveToWavelength(list.front(), false) == 1;
      if (ok && !StopSeen()) {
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
    case MEAS_TYPE_SM_LIFETIME_ADD:
    case MEAS_TYPE_SM_IRF_ADD:
    case MEAS_TYPE_SM_ANISOTROPY_ADD:
      if (!dataSet || !stopOverride) {
        ok = false;
        break;
      }
      m_pAddTarget = dataSet;
      ok = m_pBoard->SetStopCondition(*stopOverride) == 1;
      if (ok && type == MEAS_TYPE_SM_ANISOTROPY_ADD) ok = m_pZantor->SetEmissionPolarizerAngle(0) == 0;
      if (ok && !StopSeen()) ok = ExcitationOn();
      // The added anisotropy is measured with the shutter open also under
      // manual shutter control.
      if (ok && type == MEAS_TYPE_SM_ANISOTROPY_ADD) ok = m_pZantor->SetShutter(true) == 0;
      break;
    case MEAS_TYPE_ANISOTROPY:
    case MEAS_TYPE_SM_ANISOTROPY: {
      const CAniMeasCondData& c = dm.AniMeasCond;
      meas::StopCondition stop;
      ok = m_pZantor->UseExcitationPolarizer(true) == 0;
      if (ok && !StopSeen()) ok = MoveToWavelength(c.MonochromatorWL, true) == 1;
      if (ok && !StopSeen()) ok = m_pBoard->SetTimeRangeIndex(c.TimerangeIdx) == 1;
      if (ok && !StopSeen()) ok = StopFor(c.StopConditionIdx, c.StopConditionVal, &stop);
      if (ok && !StopSeen()) ok = m_pBoard->SetStopCondition(stop) == 1;
      if (ok && !StopSeen()) ok = ApplyTiming(0, 0, 1);
      if (ok && !StopSeen() && boardKind == BOARD_KIND_TDC) ok = m_pBoard->ApplySetup() == 1;
      if (ok && !StopSeen()) ok = ExcitationOn();
      if (ok && !StopSeen()) {
        int dark = 0;
        if (MeasureCountingRate(&dark, 0) != 1) {
          ok = false;
          failEnding = false;
        }
      }
      if (ok && !StopSeen()) {
        if (irisAuto && (boardKind == BOARD_KIND_TCC900 || (boardKind == BOARD_KIND_TDC && mode != 1))) {
          ok = RunAutoAdjust(1, c.CountingRate, error) == 1;
          if (ok) adjustResult = 1;
        } else {
          adjustResult = RequestPreMeasDialog(MEAS_TYPE_ANISOTROPY);
        }
      }
      if (ok && !StopSeen()) {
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

int CMeasManager::MeasureCountingRate(int* rate, int keepShutterClosed) {
  const CDataManagerSettings& s = m_pDataManager->Settings;
  const bool wasOpen = m_pZantor->IsShutterOpen();
  if (m_pZantor->SetShutter(false) == 0) m_pClock->Sleep(1000);
  // Settings may ask for no reading at all; one reading is the least.
  const int count = std::max<int32_t>(1, s.BackgroundAverageCount);
  int64_t sum = 0;
  bool ok = true;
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
