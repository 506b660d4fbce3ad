// The spectrum scan: steps the emission monochromator (or the spectrograph)
// over a range and integrates the counting rate at each point, less the
// dark rate, over one or more scans.
#include <algorithm>
#include <cmath>
#include <memory>

#include "app/measurement/MeasManager.h"

// What one spectrum scan keeps from its range to its end.
struct CMeasManager::SpectrumRun {
  bool support = false;
  int messageType = MEAS_TYPE_SPECTRUM;
  CSpectMeasCond cond;
  double from = 0.0;
  double to = 0.0;
  double step = 5.0;
  int scans = 1;
  int reads = 1;  // readings a point
  int points = 0;
  CSpectProfData* rec = nullptr;
  uint32_t start = 0;
  uint32_t excluded = 0;  // the pauses, left out of the elapsed time
  std::vector<double> lastComplete;
  int completeScans = 0;
  int measuredPoints = 0;  // of the scan in progress
  // The detector's protection: the last frame too, and the board's own rate
  // against the module's limit.
  bool frameGuard = false;
  bool moduleRates = false;
  uint32_t rateInterval = 0;
  int32_t dark0 = 0;
  int gratingStep = 0;
};

int CMeasManager::MeasureSpectrum() {
  SpectrumRun r;
  if (!LoadSpectrumRange(r)) return 0;
  CreateSpectrumRecord(r);
  RunSpectrumScans(r);
  EndSpectrum(r);
  return 0;
}

// The frame hears of the start; the range, step and reads of the scan.
// False, with a loop error, for a range without an end.
bool CMeasManager::LoadSpectrumRange(SpectrumRun& r) {
  CDataManager& dm = *m_pDataManager;
  r.support = m_pHost->IsSupportMode();
  r.messageType = r.support ? MEAS_TYPE_SM_SPECTRUM : MEAS_TYPE_SPECTRUM;
  plat::PostMessage(m_pMainWnd, meas::WM_MEAS_STARTED, 0, r.messageType);
  const size_t boardIndex = static_cast<size_t>(dm.SettingsCopy().UseBoardKind());
  CSpectMeasCond& cond = r.cond;
  cond = dm.GetSpectMeasCond(boardIndex);
  const bool easy = m_nMeasType.load() == MEAS_TYPE_SM_SPECTRUM;
  if (easy) {
    // Easy Measurement scans from the excitation (plus the board's offset)
    // to the end of the instrument's range, 5 nm a point, one read each.
    const CSMCondition& sm = m_SmSpectrumCond;
    const double excitation =
        m_pZantor->GetLightSource() == 0 ? m_pZantor->GetLEDWavelength(sm.LEDSelect) : sm.ExternalExcitationWavelength;
    cond.EmissionWavelengthFrom = excitation + m_pBoard->GetSetup().wavelengthOffset;
    cond.EmissionWavelengthTo = m_pZantor->GetMaxWL();
    cond.StepWidth = 5.0;
    cond.IntegCount = 1;
    cond.DwellTime = 0.1;
    cond.LEDSelect = sm.LEDSelect;
    cond.ExternalExcitationWavelength = sm.ExternalExcitationWavelength;
  }
  r.from = cond.EmissionWavelengthFrom;
  r.to = cond.EmissionWavelengthTo;
  r.step = easy ? 5.0 : m_bPreScan ? 5.0 : cond.StepWidth;
  if (!(r.step > 0.0)) r.step = 5.0;  // a step of 0 would never reach the end
  if (r.from > r.to) std::swap(r.from, r.to);
  r.scans = static_cast<int>(std::max<uint32_t>(cond.IntegCount, 1));
  r.reads = easy ? 1 : static_cast<int>(std::trunc(cond.DwellTime / 0.1 + 1e-9));
  // A range without an end (an instrument without its maximum wavelength)
  // is not scanned.
  constexpr double kMaxPoints = 1.0e6;
  if (!std::isfinite(r.from) || !std::isfinite(r.to) || (r.to - r.from) / r.step + 1 > kMaxPoints) {
    m_nLoopError = 2;
    return false;
  }
  r.points = static_cast<int>(std::trunc((r.to - r.from) / r.step + 1e-9)) + 1;
  return true;
}

// The record is built unlisted, so no lock is held while the stage answers.
void CMeasManager::CreateSpectrumRecord(SpectrumRun& r) {
  CDataManager& dm = *m_pDataManager;
  auto p = std::make_unique<CSpectProfData>();
  p->SetSize(r.points);
  p->Name = dm.MakeUniqueSpectName();
  p->SupportMode = r.support ? 1 : 0;
  p->PreScan = m_bPreScan;
  p->AfterPreScan = m_bSampleScan;
  p->SpectCondition = r.cond;
  p->SpectCondition.BoardType = m_pBoard->GetBoardKind();
  p->SpectCondition.BoardConfig = dm.SettingsCopy().BoardConfig;
  p->SpectCondition.ExcitationMode = m_pZantor->GetLightSource();
  p->SpectCondition.EmissionWavelengthFrom = r.from;
  p->SpectCondition.EmissionWavelengthTo = r.to;
  p->SpectCondition.MeasDate = FormatMeasDate();
  if (m_pXYStage && m_pXYStage->IsOpen()) {
    // Only a position the stage gave is stored as one.
    double x = 0.0, y = 0.0;
    if (m_pXYStage->GetPosition(&x, &y)) {
      p->SpectCondition.StagePositionValid = 1;
      p->SpectCondition.StagePositionX = x;
      p->SpectCondition.StagePositionY = y;
    } else {
      p->SpectCondition.StagePositionValid = 0;
    }
  }
  for (int i = 0; i < r.points; ++i) {
    p->Wavelength[static_cast<size_t>(i)] = r.from + i * r.step;
    p->Values[static_cast<size_t>(i)] = 0.0;
  }
  r.rec = p.get();
  dm.AddSpectProfile(std::move(p));
  dm.SetModified(1);
}

void CMeasManager::ReportSpectrum(SpectrumRun& r, int scan, int point, double wl) {
  {
    std::lock_guard<std::mutex> lock(m_ProgressMutex);
    m_SpectrumProgress = {r.scans, r.points, scan,
                          point,   wl,       static_cast<int32_t>(m_pClock->Now() - r.start - r.excluded)};
  }
  plat::SendMessage(m_pMainWnd, meas::WM_MEAS_PROGRESS, 0, r.messageType);
}

void CMeasManager::CloseSpectrumShutter() {
  m_pZantor->SetShutter(false);
  plat::PostMessage(m_pMainWnd, meas::WM_SHUTTER_STATE_CHANGED, 0, 0);
}

void CMeasManager::RunSpectrumScans(SpectrumRun& r) {
  r.start = m_pClock->Now();
  ReportSpectrum(r, 1, 1, r.from);
  r.moduleRates = m_pBoard->Description().moduleRates;
  r.frameGuard = m_pBoard->Description().protectsByFrame;
  r.rateInterval = m_pBoard->GetRateInterval();
  r.dark0 = m_nDarkRate.load();
  r.gratingStep = m_pZantor->GetGratingPosition();
  for (int j = 0; j < r.scans && !StopSeen(); ++j) {
    r.measuredPoints = 0;
    for (int i = 0; i < r.points && !StopSeen(); ++i)
      if (!MeasureSpectrumPoint(r, j, i)) break;
    if (r.measuredPoints == r.points) {
      r.lastComplete = m_pDataManager->VisitWorkerRecord(*r.rec, [](const CSpectProfData& s) { return s.Values; });
      r.completeScans = j + 1;
    }
  }
}

// One point of scan j: the move, its reads less the dark rate, and the
// detector's protection after it. False ends the scan.
bool CMeasManager::MeasureSpectrumPoint(SpectrumRun& r, int j, int i) {
  const double wl = r.from + i * r.step;
  // Only the pause itself is left out of the elapsed time, not the
  // move and the reads of the point that follow it.
  uint32_t paused = 0;
  if (m_bPause.load() && !StopSeen()) {
    const uint32_t pauseBegin = m_pClock->Now();
    while (m_bPause.load() && !StopSeen()) m_pClock->Sleep(10);
    paused = m_pClock->Now() - pauseBegin;
  }
  if (StopSeen()) return false;  // a stop during the pause measures nothing more
  if (!MoveSpectrumPoint(r, wl)) return false;
  m_pClock->Sleep(m_pDataManager->SettingsCopy().MoveWLWait);
  const size_t at = static_cast<size_t>(i);
  double value = m_pDataManager->VisitWorkerRecord(*r.rec, [at](const CSpectProfData& s) { return s.Values[at]; });
  for (int k = 0; k < r.reads; ++k) {
    int rate = 0;
    if (m_pBoard->GetCountingRate(&rate) != 1) {
      m_nLoopError = 2;
      m_bStop = 1;
      CloseSpectrumShutter();
      break;
    }
    m_pClock->Sleep(r.rateInterval);
    value += rate - r.dark0;
  }
  if (StopSeen()) return false;
  m_pDataManager->VisitWorkerRecord(*r.rec, [at, value](CSpectProfData& s) { s.Values[at] = value; });
  ++r.measuredPoints;
  r.excluded += paused;
  ReportSpectrum(r, j + 1, i + 1, wl);
  return GuardSpectrumPoint(r);
}

// The spectrograph, or the grating when it is to move; false, with a loop
// error and the shutter closed, when it could not.
bool CMeasManager::MoveSpectrumPoint(SpectrumRun& r, double wl) {
  bool moved = true;
  if (m_pDataManager->SettingsCopy().MonochromatorType != 0) {
    moved = m_pSpectrograph && m_pSpectrograph->SetWavelength(wl) == 1;
  } else if (m_pZantor->UseMonochromator()) {
    const int target = m_pZantor->FindNearestIndex(wl);
    if (target != r.gratingStep) {
      moved = m_pZantor->MoveGrating(target) == 0;
      if (moved) r.gratingStep = target;
    }
  }
  if (!moved) {
    m_nLoopError = 2;
    m_bStop = 1;
    CloseSpectrumShutter();
  }
  return moved;
}

// The detector's protection: the Parvel board's last frame against the
// instrument's limit, then the rate of the board in use against the
// module's limit, or the card's for the other boards.
bool CMeasManager::GuardSpectrumPoint(SpectrumRun& r) {
  if (r.frameGuard && m_pBoard->GetLastFrameSum() > static_cast<double>(m_pZantor->GetPMTProtectLimit())) {
    m_bStop = 1;
    m_bOverRate = 1;
    CloseSpectrumShutter();
    return false;
  }
  int rate = 0;
  const uint32_t limit = r.moduleRates ? m_pZantor->GetCountingRateLimit() : m_pZantor->GetCardProtectLimit();
  if (m_pBoard->GetCountingRate(&rate) != 1) {
    m_nLoopError = 2;
    m_bStop = 1;
    CloseSpectrumShutter();
  } else if (rate > 0 && static_cast<uint32_t>(rate) > limit) {
    m_bStop = 1;
    m_bOverRate = 1;
    CloseSpectrumShutter();
  }
  return true;
}

// The dark counts of the scan become those measured after it; the points
// of an interrupted later scan are dropped.
void CMeasManager::EndSpectrum(SpectrumRun& r) {
  if (m_nLoopError.load() == 0) {
    int dark1 = r.dark0;
    if (MeasureCountingRate(&dark1, 1) != 1) {
      dark1 = r.dark0;
      m_nLoopError = 1;
    }
    m_pDataManager->VisitWorkerRecord(*r.rec, [&](CSpectProfData& s) {
      if (r.completeScans > 0) {
        const int32_t add = (r.dark0 - dark1) * r.reads * r.completeScans;
        s.Values = r.lastComplete;
        for (double& v : s.Values) v += add;
      } else {
        const int32_t add = (r.dark0 - dark1) * r.reads;
        for (int i = 0; i < r.measuredPoints; ++i) s.Values[static_cast<size_t>(i)] += add;
      }
    });
  }
  ReportSpectrum(r, r.completeScans, r.points, r.to);
}
