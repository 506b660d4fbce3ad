// The spectrum scan: steps the emission monochromator (or the spectrograph)
// over a range and integrates the counting rate at each point, less the
// dark rate, over one or more scans.
#include <algorithm>
#include <cmath>
#include <memory>

#include "app/measurement/MeasManager.h"

int CMeasManager::MeasureSpectrum() {
  CDataManager& dm = *m_pDataManager;
  const CDataManagerSettings& s = dm.Settings;
  const bool support = m_pHost->IsSupportMode();
  const int messageType = support ? MEAS_TYPE_SM_SPECTRUM : MEAS_TYPE_SPECTRUM;
  plat::PostMessage(m_pMainWnd, meas::WM_MEAS_STARTED, 0, messageType);
  const size_t boardIndex = static_cast<size_t>(std::clamp<int>(s.UseBoard, 0, kBoardKindCount - 1));
  CSpectMeasCond cond;
  {
    auto lock = dm.LockLists();
    cond = dm.SpectMeasCond[boardIndex];
  }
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
  double from = cond.EmissionWavelengthFrom;
  double to = cond.EmissionWavelengthTo;
  double step = easy ? 5.0 : m_bPreScan ? 5.0 : cond.StepWidth;
  if (!(step > 0.0)) step = 5.0;  // a step of 0 would never reach the end
  if (from > to) std::swap(from, to);
  const int scans = static_cast<int>(std::max<uint32_t>(cond.IntegCount, 1));
  const int reads = easy ? 1 : static_cast<int>(std::trunc(cond.DwellTime / 0.1 + 1e-9));
  // A range without an end (an instrument without its maximum wavelength)
  // is not scanned.
  constexpr double kMaxPoints = 1.0e6;
  if (!std::isfinite(from) || !std::isfinite(to) || (to - from) / step + 1 > kMaxPoints) {
    m_nLoopError = 2;
    return 0;
  }
  const int points = static_cast<int>(std::trunc((to - from) / step + 1e-9)) + 1;

  CSpectProfData* rec = nullptr;
  {
    auto lock = dm.LockLists();
    auto p = std::make_unique<CSpectProfData>();
    p->SetSize(points);
    p->Name = dm.MakeUniqueSpectName();
    p->SupportMode = support ? 1 : 0;
    p->PreScan = m_bPreScan;
    p->AfterPreScan = m_bSampleScan;
    p->SpectCondition = cond;
    p->SpectCondition.BoardType = m_pBoard->GetBoardKind();
    p->SpectCondition.BoardConfig = s.BoardConfig;
    p->SpectCondition.ExcitationMode = m_pZantor->GetLightSource();
    p->SpectCondition.EmissionWavelengthFrom = from;
    p->SpectCondition.EmissionWavelengthTo = to;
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
    for (int i = 0; i < points; ++i) {
      p->Wavelength[static_cast<size_t>(i)] = from + i * step;
      p->Values[static_cast<size_t>(i)] = 0.0;
    }
    rec = p.get();
    dm.AddSpectProfile(std::move(p));
    dm.SetModified(1);
  }

  const uint32_t start = m_pClock->Now();
  uint32_t excluded = 0;
  auto Report = [&](int scan, int point, double wl) {
    {
      std::lock_guard<std::mutex> lock(m_ProgressMutex);
      m_SpectrumProgress = {scans, points, scan, point, wl, static_cast<int32_t>(m_pClock->Now() - start - excluded)};
    }
    plat::SendMessage(m_pMainWnd, meas::WM_MEAS_PROGRESS, 0, messageType);
  };
  auto CloseShutter = [&]() {
    m_pZantor->SetShutter(false);
    plat::PostMessage(m_pMainWnd, meas::WM_SHUTTER_STATE_CHANGED, 0, 0);
  };
  Report(1, 1, from);

  std::vector<double> lastComplete;
  int completeScans = 0;
  int measuredPoints = 0;  // of the scan in progress
  const bool tdc = m_pBoard->GetBoardKind() == BOARD_KIND_TDC;
  const bool parvel = m_pBoard->GetBoardKind() == BOARD_KIND_PARVEL;
  const uint32_t rateInterval = m_pBoard->GetRateInterval();
  const int32_t dark0 = m_nDarkRate.load();
  int gratingStep = m_pZantor->GetGratingPosition();
  for (int j = 0; j < scans && !StopSeen(); ++j) {
    measuredPoints = 0;
    for (int i = 0; i < points && !StopSeen(); ++i) {
      const double wl = from + i * step;
      // Only the pause itself is left out of the elapsed time, not the
      // move and the reads of the point that follow it.
      uint32_t paused = 0;
      if (m_bPause.load() && !StopSeen()) {
        const uint32_t pauseBegin = m_pClock->Now();
        while (m_bPause.load() && !StopSeen()) m_pClock->Sleep(10);
        paused = m_pClock->Now() - pauseBegin;
      }
      if (StopSeen()) break;  // a stop during the pause measures nothing more
      if (s.MonochromatorType != 0) {
        if (!m_pSpectrograph || m_pSpectrograph->SetWavelength(wl) != 1) {
          m_nLoopError = 2;
          m_bStop = 1;
          CloseShutter();
          break;
        }
      } else if (m_pZantor->UseMonochromator()) {
        const int target = m_pZantor->FindNearestIndex(wl);
        if (target != gratingStep) {
          if (m_pZantor->MoveGrating(target) != 0) {
            m_nLoopError = 2;
            m_bStop = 1;
            CloseShutter();
            break;
          }
          gratingStep = target;
        }
      }
      m_pClock->Sleep(s.MoveWLWait);
      double value;
      {
        auto lock = dm.LockLists();
        value = rec->Values[static_cast<size_t>(i)];
      }
      for (int r = 0; r < reads; ++r) {
        int rate = 0;
        if (m_pBoard->GetCountingRate(&rate) != 1) {
          m_nLoopError = 2;
          m_bStop = 1;
          CloseShutter();
          break;
        }
        m_pClock->Sleep(rateInterval);
        value += rate - dark0;
      }
      if (StopSeen()) break;
      {
        auto lock = dm.LockLists();
        rec->Values[static_cast<size_t>(i)] = value;
      }
      ++measuredPoints;
      excluded += paused;
      Report(j + 1, i + 1, wl);
      // The detector's protection: the Parvel board's last frame against the
      // instrument's limit, then the rate of the board in use against the
      // module's limit, or the card's for the other boards.
      if (parvel && m_pBoard->GetLastFrameSum() > static_cast<double>(m_pZantor->GetPMTProtectLimit())) {
        m_bStop = 1;
        m_bOverRate = 1;
        CloseShutter();
        break;
      }
      int rate = 0;
      const uint32_t limit = tdc ? m_pZantor->GetCountingRateLimit() : m_pZantor->GetCardProtectLimit();
      if (m_pBoard->GetCountingRate(&rate) != 1) {
        m_nLoopError = 2;
        m_bStop = 1;
        CloseShutter();
      } else if (rate > 0 && static_cast<uint32_t>(rate) > limit) {
        m_bStop = 1;
        m_bOverRate = 1;
        CloseShutter();
      }
    }
    if (measuredPoints == points) {
      auto lock = dm.LockLists();
      lastComplete = rec->Values;
      completeScans = j + 1;
    }
  }

  if (m_nLoopError.load() == 0) {
    int dark1 = dark0;
    if (MeasureCountingRate(&dark1, 1) != 1) {
      dark1 = dark0;
      m_nLoopError = 1;
    }
    // The dark counts of the scan become those measured after it; the points
    // of an interrupted later scan are dropped.
    auto lock = dm.LockLists();
    if (completeScans > 0) {
      const int32_t add = (dark0 - dark1) * reads * completeScans;
      rec->Values = lastComplete;
      for (double& v : rec->Values) v += add;
    } else {
      const int32_t add = (dark0 - dark1) * reads;
      for (int i = 0; i < measuredPoints; ++i) rec->Values[static_cast<size_t>(i)] += add;
    }
  }
  Report(completeScans, points, to);
  return 0;
}
