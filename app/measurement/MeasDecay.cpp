// The decay loop: one decay, IRF or anisotropy placement with the board in
// use, from the record's creation to its finished data.
#include <algorithm>
#include <cmath>
#include <memory>

#include "app/boards/Parvel.h"
#include "app/measurement/MeasManager.h"
#include "platform/core/msgbox.h"

namespace {

int ProgressKind(int condition) { return condition == 0 ? 0 : condition == 1 ? 1 : 2; }

// Copies a reading into a listed series under the list lock: the series is
// first sized to the reading, so a record sized earlier (an add target, a
// reused IRF, the anisotropy set) is never written past its end.
double StoreCounts(CDataManager& dm, Series& counts, int32_t* pointCount, const std::vector<double>& reading) {
  auto lock = dm.LockLists();
  if (counts.size() != reading.size()) counts.resize(reading.size(), 0.0);
  if (pointCount) *pointCount = static_cast<int32_t>(reading.size());
  std::copy(reading.begin(), reading.end(), counts.begin());
  return reading.empty() ? 0.0 : *std::max_element(reading.begin(), reading.end());
}

void FillCondition(CMeasCondition& m, const CLifetimeMeasCond& c, int boardKind, const meas::StopCondition& stop) {
  m.BoardType = boardKind;
  m.TimeRangeIndex = c.TimeRangeIndex;
  m.LEDSelect = c.LEDSelect;
  m.FrequencySelect = c.FrequencySelect;
  m.ExternalFrequency = c.ExternalFrequency;
  m.ExternalExcitationWavelength = c.ExternalExcitationWavelength;
  m.CountingRate = c.CountingRate;
  m.EmissionWavelength = c.CurrentEmissionWavelength;
  m.StopConditionIndex = stop.Condition;
  m.StopConditionValue = stop.Value;
  m.MNFactor = c.MNFactor;
  m.TimingFile = c.TimingFile;
}

// A filled record into a listed one, its board configuration with it (the
// record's assignment keeps the target's).
void SetInfo(CMeasCondition& target, const CMeasCondition& info) {
  target = info;
  target.BoardConfig = info.BoardConfig;
}

// An Easy-Measurement condition as the lifetime condition its records carry.
CLifetimeMeasCond FromEasyCondition(const CSMCondition& sm, CLifetimeMeasCond c) {
  c.TimeRangeIndex = sm.TimeRangeIndex;
  c.ExternalExcitationWavelength = sm.ExternalExcitationWavelength;
  c.LEDSelect = sm.LEDSelect;
  c.MonochromatorWavelength = sm.MonochromatorWavelength;
  c.StopConditionIndex = sm.StopConditionIndex;
  c.StopConditionValue = sm.StopConditionValue;
  c.TeachingFile = sm.TeachingFile;
  c.MNFactor = sm.MNFactor;
  c.MultiEMWL = sm.MultiEMWL;
  c.EMWLManual = sm.EMWLManual;
  c.EMWLStart = sm.EMWLStart;
  c.EMWLEnd = sm.EMWLEnd;
  c.EMWLStep = sm.EMWLStep;
  c.EMWLManualList = sm.EMWLManualList;
  c.CurrentEmissionWavelength = sm.CurrentEmissionWavelength;
  return c;
}

}  // namespace

int CMeasManager::MeasureDecay(int group, void** out) {
  CDataManager& dm = *m_pDataManager;
  const int boardKind = m_pBoard->GetBoardKind();
  const size_t boardIndex = static_cast<size_t>(std::clamp<int>(dm.Settings.UseBoard, 0, kBoardKindCount - 1));
  const bool support = m_pHost->IsSupportMode();
  if (support) m_nSmDecayKind = group == 2 ? 7 : 6;
  if (group == 8 && support && dm.Settings.MeasType == 1) return MeasureEasyAnisotropy(out);
  const int type = m_nMeasType.load();
  CLifetimeMeasCond life = dm.GetLifetimeMeasCond();
  CLifetimeMeasCond irfCond;
  CAniMeasCondData ani;
  CSMCondition easy;
  {
    auto lock = dm.LockLists();
    irfCond = dm.IRFMeasCond[boardIndex];
    ani = dm.AniMeasCond;
    easy = dm.Settings.MeasType == 1 ? dm.AniSMCondition : dm.SMCondition[boardIndex];
  }
  if (support && group != 8) {
    // Easy Measurement's records carry its own condition.
    life = FromEasyCondition(easy, life);
    irfCond = FromEasyCondition(easy, irfCond);
  }
  if (out) *out = nullptr;

  meas::StopCondition stop;
  m_pBoard->GetStopCondition(&stop);
  const int n = m_pBoard->GetChannelCount();
  if (n < 1) {
    m_nLoopError = 2;
    return 0;
  }
  const double range = m_pBoard->GetTimeRange();
  const double width = boardKind == BOARD_KIND_PARVEL && n > 1 ? range / (n - 1) : range / n;
  Series axis(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) axis[static_cast<size_t>(i)] = i * width;
  const double unit = dm.GetTimeUnitFactor();

  // The record's measurement information, as the host fills it from the
  // condition and the devices' state.
  CMeasCondition info;
  if (group == 1 || group == 2) {
    const CLifetimeMeasCond& c = group == 1 ? life : irfCond;
    const bool isIrf = group == 2;
    const bool filled = support ? m_pHost->FillProfileInfoFromSMCond(info, easy, isIrf)
                                : m_pHost->FillProfileInfoFromLifetimeCond(info, c, isIrf);
    if (!filled) FillCondition(info, c, boardKind, stop);
  } else if (!m_pHost->FillProfileInfoFromAniCond(info, ani)) {
    CLifetimeMeasCond c;
    ani.CopyTo(c);
    // The row is measured at the condition's monochromator wavelength.
    c.CurrentEmissionWavelength = ani.MonochromatorWL;
    FillCondition(info, c, boardKind, stop);
  }

  // Create or pick the record; it is listed before the frame hears of it.
  CLifetimeProfData* lt = nullptr;
  CIRFProfData* ir = nullptr;
  int row = -1;
  const bool adding =
      type == MEAS_TYPE_SM_LIFETIME_ADD || type == MEAS_TYPE_SM_IRF_ADD || type == MEAS_TYPE_SM_ANISOTROPY_ADD;
  {
    auto lock = dm.LockLists();
    if (group == 1) {
      if (m_pAddTarget) {
        lt = static_cast<CLifetimeProfData*>(m_pAddTarget);
      } else {
        auto p = std::make_unique<CLifetimeProfData>();
        p->SetSize(n);
        p->Name = dm.MakeUniqueLifetimeName();
        p->LifetimeCond = life;
        SetInfo(p->MeasCondition, info);
        p->Time = axis;
        p->ScaleTime(unit);
        if (CIRFProfData* irf = dm.FindIRFByCondition(p->MeasCondition)) {
          p->IRF = irf->Counts;
          p->IRF.resize(static_cast<size_t>(n), 0.0);
          p->IRFName = irf->Name;
          p->HasIRF = 1;
        }
        const int c1 = static_cast<int>((n - 1) * 0.3);
        const int c2 = static_cast<int>((n - 1) * 0.7);
        p->CursorTime[0] = axis[static_cast<size_t>(c1)] * unit;
        p->CursorTime[1] = axis[static_cast<size_t>(c2)] * unit;
        // The third at the channel of the cursor stop; the card has none.
        const bool card = boardKind == BOARD_KIND_TCC900 && dm.Settings.BoardConfig != 2;
        const int c3 = card ? c1 : std::clamp<int32_t>(m_nLifetimeCursorChannel.load(), 0, n - 1);
        p->CursorTime[2] = axis[static_cast<size_t>(c3)] * unit;
        p->SetMeasDate();
        lt = p.get();
        dm.AddLifetimeProfile(std::move(p));
        if (life.EmissionSet() != EMWL_SINGLE) dm.SetModified(1);
      }
      m_pLifetimeData = lt;
    } else if (group == 2) {
      if (m_pAddTarget) {
        ir = static_cast<CIRFProfData*>(m_pAddTarget);
      } else {
        const CMeasCondition& cond = info;
        for (int i = 0; i < dm.GetIRFProfileCount() && !ir; ++i) {
          CIRFProfData* candidate = dm.GetIRFProfile(i);
          if (candidate && candidate->MeasCondition.IsEqual(cond)) ir = candidate;
        }
        if (ir) {
          SetInfo(ir->MeasCondition, cond);
          ir->LifetimeCond = irfCond;
          ir->SetSize(n);
        } else {
          auto p = std::make_unique<CIRFProfData>();
          p->SetSize(n);
          p->Name = dm.MakeUniqueIRFName();
          SetInfo(p->MeasCondition, cond);
          p->LifetimeCond = irfCond;
          ir = p.get();
          dm.AddIRFProfile(std::move(p));
        }
      }
      // Added counts date the IRF too.
      ir->MeasCondition.MeasDate = FormatMeasDate();
      ir->Time = axis;
      ir->ScaleTime(unit);
    } else {
      row = std::clamp<int32_t>(ani.SelectedAniProfType, 0, 3);
      CAniProfData& set = dm.AniProfData;
      if (!adding) {
        set.SetSize(row, n);
        set.RowValid[static_cast<size_t>(row)] = 1;
        SetInfo(set.MeasCondition[static_cast<size_t>(row)], info);
        set.MeasCondition[static_cast<size_t>(row)].MeasTime = 0;
        set.MeasCondition[static_cast<size_t>(row)].MeasDate = FormatMeasDate();
      }
      set.Time[static_cast<size_t>(row)] = axis;
    }
  }
  CMeasCondition* cond = nullptr;
  Series* counts = nullptr;
  int32_t* pointCount = nullptr;
  if (lt) {
    cond = &lt->MeasCondition;
    counts = &lt->Counts;
    pointCount = &lt->PointCount;
  } else if (ir) {
    cond = &ir->MeasCondition;
    counts = &ir->Counts;
    pointCount = &ir->PointCount;
  } else {
    cond = &dm.AniProfData.MeasCondition[static_cast<size_t>(row)];
    counts = &dm.AniProfData.Data[static_cast<size_t>(row)];
  }

  const bool tdc = boardKind == BOARD_KIND_TDC;
  const bool parvel = boardKind == BOARD_KIND_PARVEL && dm.Settings.BoardConfig == 1;
  const meas::BoardSetup setup = m_pBoard->GetSetup();
  const uint32_t protectLimit = m_pZantor->GetPMTProtectLimit();
  // The record keeps the counting-rate ratio read at the start and the one
  // read last.
  auto ReadRates = [&](bool atStart) {
    meas::SignalRates r;
    if (m_pBoard->GetSignalRates(&r, protectLimit) != 1) {
      m_nLoopError = 2;
      m_bStop = 1;
      return;
    }
    if (r.overflow) {
      m_bOverRate = 1;
      m_bStop = 1;
    }
    const int32_t dark = dm.Settings.CountingRateDarkSub ? m_nDarkRate.load() : 0;
    const double ratio = RateRatio(r, dark);
    auto lock = dm.LockLists();
    if (atStart) cond->SignalRate1 = ratio;
    cond->SignalRate2 = ratio;
  };
  if (!adding) {
    ReadRates(true);
    const int iris = m_pZantor->GetIrisPosition();
    auto lock = dm.LockLists();
    cond->IrisPosition = iris;  // an added measurement returns there
  }
  dm.SetModified(1);
  if (m_pXYStage && m_pXYStage->IsOpen()) {
    // Only a position the stage gave is stored as one.
    double x = 0.0, y = 0.0;
    const bool read = m_pXYStage->GetPosition(&x, &y);
    auto lock = dm.LockLists();
    cond->StagePositionValid = read ? 1 : 0;
    if (read) {
      cond->StagePositionX = x;
      cond->StagePositionY = y;
    }
  }

  const int messageType = support ? (group == 1 ? 6 : group == 2 ? 7 : 9) : group;
  plat::SendMessage(m_pMainWnd, meas::WM_MEAS_STARTED, 0, messageType);
  const uint32_t readInterval = m_pBoard->GetReadInterval();
  const uint32_t start = m_pClock->Now();

  meas::DecayProgress block;
  block.kind = ProgressKind(stop.Condition);
  block.targetTime = static_cast<uint32_t>(std::max(0.0f, stop.Value) * 1000.0f);
  block.targetCount = stop.Value;
  block.placement = group == 8 ? row : 4;
  // An anisotropy row is one decay at its condition's monochromator.
  block.emissionWavelength = group == 8 ? ani.MonochromatorWL : life.CurrentEmissionWavelength;
  block.seriesIndex = m_nSeriesIndex.load();
  block.seriesCount = group == 8 ? 1 : life.GetEmissionCount();

  // The board's own progress block (what its progress dialog shows).
  const int cursorChannel =
      std::clamp<int32_t>(group == 2 ? m_nIrfCursorChannel.load() : m_nLifetimeCursorChannel.load(), 0, n - 1);
  meas::ParvelProgress parvelBlock;
  meas::TdcProgress tdcBlock;
  parvelBlock.condition = tdcBlock.condition = stop.Condition;
  parvelBlock.targetTime = tdcBlock.targetTime = block.targetTime;
  parvelBlock.stopValue = parvelBlock.stopValue2 = stop.Value;
  tdcBlock.stopValue = tdcBlock.stopValue2 = stop.Value;
  parvelBlock.stopValueInt = tdcBlock.stopValueInt = static_cast<int32_t>(std::trunc(std::max(0.0f, stop.Value)));
  parvelBlock.triggerNumber = setup.triggerIndex;
  parvelBlock.emissionWavelength = tdcBlock.emissionWavelength = block.emissionWavelength;
  parvelBlock.seriesIndex = tdcBlock.seriesIndex = block.seriesIndex;
  parvelBlock.seriesCount = tdcBlock.seriesCount = block.seriesCount;
  tdcBlock.placement = block.placement;
  tdcBlock.dataUpdateCount = m_pBoard->GetDataUpdateCount();
  double cursorCount = 0.0;
  double lastPeak = 0.0;
  double lastCursor = 0.0;
  int lastCycles = -1;

  std::vector<double> reading(static_cast<size_t>(n), 0.0);
  uint32_t totalPaused = 0;
  uint32_t pauseStart = 0;
  uint32_t lastRead = start;
  uint32_t acquisitionStart = start;
  bool anyRead = false;
  bool paused = false;
  double remaining = stop.Value;
  double peak = 0.0;

  // The TDC module counts cycles from its first start; a restart after a
  // pause sets a new start count, and the cycles before it are kept here.
  int cyclesDone = 0;
  auto Report = [&]() {
    block.peakCount = peak;
    const uint32_t pausedNow = paused ? m_pClock->Now() - pauseStart : 0;
    block.elapsed = m_pClock->Now() - start - totalPaused - pausedNow;
    if (parvel) {
      parvelBlock.elapsed = block.elapsed;
      parvelBlock.peakCount = peak;
      parvelBlock.cursorCount = cursorCount;
      parvelBlock.readCount = m_pBoard->GetReadCount();
      parvelBlock.peakIncrease = peak - lastPeak;
      parvelBlock.cursorIncrease = cursorCount - lastCursor;
    } else if (tdc) {
      tdcBlock.elapsed = block.elapsed;
      tdcBlock.peakCount = peak;
      tdcBlock.cursorCount = cursorCount;
      tdcBlock.startCycles = m_pBoard->GetStartCycles();
      tdcBlock.cycles = cyclesDone + std::max(0, m_pBoard->GetNumberOfCycle() - tdcBlock.startCycles);
      if (tdcBlock.cycles != lastCycles) {
        tdcBlock.peakAtCycleChange = peak;
        tdcBlock.cursorAtCycleChange = cursorCount;
        lastCycles = tdcBlock.cycles;
      }
      tdcBlock.peakIncrease = peak - lastPeak;
      tdcBlock.cursorIncrease = cursorCount - lastCursor;
    }
    lastPeak = peak;
    lastCursor = cursorCount;
    {
      std::lock_guard<std::mutex> lock(m_ProgressMutex);
      m_DecayProgress = block;
      if (parvel) m_ParvelProgress = parvelBlock;
      if (tdc) m_TdcProgress = tdcBlock;
    }
    plat::SendMessage(m_pMainWnd, meas::WM_MEAS_PROGRESS, 0, messageType);
  };
  auto Store = [&]() {
    peak = StoreCounts(dm, *counts, pointCount, reading);
    cursorCount = reading[static_cast<size_t>(cursorChannel)];
  };
  auto Read = [&]() {
    if (m_pBoard->ReadData(reading.data(), n) != 1) return false;
    Store();
    return true;
  };
  // The detector's protection after a read: true when the light must go.
  auto OverLight = [&]() {
    if (parvel) {
      // The frame holds one trigger number's sweeps, except in Single Shot.
      double sum = m_pBoard->GetLastFrameSum();
      if (stop.Condition != PARVEL_STOP_SINGLE_SHOT) sum /= std::max(1, ParvelTriggerNumber(setup.triggerIndex));
      if (sum > protectLimit) return 1;
    }
    int rate = 0;
    const bool read = tdc ? m_pBoard->GetCountingRate(&rate) == 1 : m_pBoard->GetCardCountingRate(&rate) == 1;
    if (!read) return 2;
    const uint32_t limit = tdc ? m_pZantor->GetCountingRateLimit() : m_pZantor->GetCardProtectLimit();
    return rate > 0 && static_cast<uint32_t>(rate) > limit ? 1 : 0;
  };
  auto Shutter = [&]() { m_pZantor->SetShutter(false); };

  // The TDC module in multi-stop mode is not stopped mid-cycle: a stop or
  // pause raises its end flag and the loop reads on until the module ends.
  const bool multi = tdc && m_pBoard->GetMeasureMode() == 1;
  bool moduleEnd = false;
  int multiPause = 0;  // 1: the end flag was raised for a pause
  m_pBoard->StartMeasurement(adding ? 1 : 0, 1);
  for (;;) {
    if (multi && m_bStop.load() && !moduleEnd) {
      m_bStop = 0;
      moduleEnd = true;
      m_pBoard->SetMultiStopEndFlag();
    }
    if (multi && multiPause == 1) {
      // Paused: wait for the module to end its cycle, then hold.
      if (m_pBoard->IsMeasuring()) {
        m_pClock->Sleep(1);
        continue;
      }
      if (Read()) Report();
      cyclesDone += std::max(0, m_pBoard->GetNumberOfCycle() - m_pBoard->GetStartCycles());
      multiPause = 2;
      paused = true;
    }
    if (!paused) {
      // The cursor stop: the module judges its channel itself, the Parvel
      // board is handed the count there.
      if (tdc) m_pBoard->SetCursorChannel(cursorChannel);
      if (parvel) m_pBoard->SetCursorCount(cursorCount);
      if (m_pBoard->IsMeasuring()) {
        m_pClock->Sleep(0);
        // The module's histogram of the running acquisition, shown as it grows.
        if (tdc && m_pBoard->PullHistogram(reading.data(), n) == 1) {
          Store();
          Report();
        }
      } else {
        if (Read())
          Report();
        else
          m_nLoopError = 2;
        break;
      }
    }
    const bool skip = group != 2 && m_bSkip.load();
    if (!m_bStop.load() && !m_bPause.load() && !paused && !skip &&
        (!anyRead || m_pClock->Now() - lastRead >= readInterval)) {
      if (!Read()) {
        m_nLoopError = 2;
        Shutter();
        break;
      }
      lastRead = m_pClock->Now();
      anyRead = true;
      Report();
      const int over = OverLight();
      if (over == 2) {
        m_nLoopError = 2;
        m_bStop = 1;
        Shutter();
        break;
      }
      if (over == 1) {
        m_bStop = 1;
        m_bOverRate = 1;
        Shutter();
        break;
      }
    }
    if (multi && m_bStop.load() && !moduleEnd) {
      m_bStop = 0;
      moduleEnd = true;
      m_pBoard->SetMultiStopEndFlag();
    }
    // One look at the requests for this pass: a pause that is lifted while
    // the board stops for it is still a pause, resumed on the next pass.
    const bool stopping = m_bStop.load() != 0;
    const bool pausing = m_bPause.load() != 0;
    const bool skipping = group != 2 && m_bSkip.load() != 0;
    if (stopping || pausing || skipping) {
      if (paused && (stopping || moduleEnd || skipping)) break;  // stopped while paused
      if (!paused && multi && pausing && !stopping && !skipping && multiPause == 0) {
        pauseStart = m_pClock->Now();
        multiPause = 1;
        m_pBoard->SetMultiStopEndFlag();
      } else if (!paused && multiPause == 0) {
        m_pBoard->StopMeasurement();
        if (pausing) {
          pauseStart = m_pClock->Now();
          paused = true;
          if (stop.Condition == 1) remaining -= (pauseStart - acquisitionStart) / 1000.0;
        }
      }
    } else if (paused) {
      if (moduleEnd) break;  // a stop while the module held its pause
      paused = false;
      const uint32_t now = m_pClock->Now();
      totalPaused += now - pauseStart;
      if (multiPause != 0) {
        multiPause = 0;
        if (stop.Condition == 1) remaining -= (pauseStart - acquisitionStart) / 1000.0;
        // The cycle condition restarts for the cycles still to come.
        if (stop.Condition == 2) {
          const float left = static_cast<float>(stop.Value) - static_cast<float>(cyclesDone);
          if (left <= 0.0f) break;
          m_pBoard->SetStopCondition({2, left});
        }
      }
      if (stop.Condition == 1 && remaining < 0.0) break;
      if (stop.Condition == 1) m_pBoard->SetStopCondition({1, static_cast<float>(remaining)});
      acquisitionStart = now;
      m_pBoard->StartMeasurement(1, 0);
    }
    m_pClock->Sleep(1);
  }

  const uint32_t end = m_pClock->Now();
  if (paused) totalPaused += end - pauseStart;
  paused = false;
  m_pBoard->StopMeasurement();
  if (parvel) m_pBoard->ReleaseAcquisition();
  if (moduleEnd) m_bStop = 1;  // the cancel the module's cycle held back
  const int32_t measured = static_cast<int32_t>(end - start - totalPaused);
  ReadRates(false);
  {
    auto lock = dm.LockLists();
    cond->MeasTime += measured;
  }
  if (group == 8) {
    if (out) *out = &dm.AniProfData;
  } else if (group == 2) {
    {
      auto lock = dm.LockLists();
      dm.ApplyIRFToLifetimeProfiles(ir);
    }
    if (out) *out = ir;
    m_pLastData = ir;
  } else {
    if (out) *out = lt;
    m_pLastData = lt;
    m_fLastPeak = static_cast<float>(peak);
  }
  Report();
  return 0;
}

// Easy Measurement's anisotropy pair: the V and H emission placements are
// measured in alternating intervals until both reached the target, and
// both end with the same measuring time.
int CMeasManager::MeasureEasyAnisotropy(void** out) {
  CDataManager& dm = *m_pDataManager;
  const int boardKind = m_pBoard->GetBoardKind();
  const bool multi = boardKind == BOARD_KIND_TDC && m_pBoard->GetMeasureMode() == 1;
  const bool adding = m_nMeasType.load() == MEAS_TYPE_SM_ANISOTROPY_ADD;
  const bool aniStep = m_pHost->GetAnisotropyStep() == 1;
  const size_t rows[2] = {aniStep ? 0u : 2u, aniStep ? 1u : 3u};
  const int placements[2] = {aniStep ? 0 : 2, aniStep ? 1 : 3};
  if (out) *out = nullptr;
  CSMCondition sm;
  {
    auto lock = dm.LockLists();
    sm = dm.AniSMCondition;
  }
  const int at = m_pBoard->GetStopValueIndexBase() + sm.StopConditionIndex;
  const double value = at >= 0 && at < kStopValueCount ? sm.StopConditionValue[static_cast<size_t>(at)] : 0.0;
  const bool peakTarget = sm.StopConditionIndex == 0 && !multi;
  meas::StopCondition stop;
  m_pBoard->GetStopCondition(&stop);
  const int n = m_pBoard->GetChannelCount();
  if (n < 1) {
    m_nLoopError = 2;
    return 0;
  }
  const double range = m_pBoard->GetTimeRange();
  const double width = boardKind == BOARD_KIND_PARVEL && n > 1 ? range / (n - 1) : range / n;
  CMeasCondition info;
  if (!m_pHost->FillProfileInfoFromSMCond(info, sm, false))
    FillCondition(info, FromEasyCondition(sm, dm.GetLifetimeMeasCond()), boardKind,
                  {sm.StopConditionIndex, static_cast<float>(value)});
  CAniProfData& set = dm.AniProfData;
  double seconds[2] = {0.0, 0.0};
  {
    auto lock = dm.LockLists();
    for (int p = 0; p < 2; ++p) {
      const size_t row = rows[p];
      if (!adding || set.Data[row].size() != static_cast<size_t>(n)) {
        set.SetSize(static_cast<int>(row), n);
        std::fill(set.Data[row].begin(), set.Data[row].end(), 0.0);
        set.RowValid[row] = 1;
        SetInfo(set.MeasCondition[row], info);
        set.MeasCondition[row].MeasTime = 0;
        set.MeasCondition[row].MeasDate = FormatMeasDate();
      }
      seconds[p] = set.MeasCondition[row].MeasTime / 1000.0;
      set.Time[row].resize(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) set.Time[row][static_cast<size_t>(i)] = i * width;  // ns
    }
  }
  dm.SetModified(1);
  const uint32_t protectLimit = m_pZantor->GetPMTProtectLimit();
  auto ReadRates = [&](bool atStart) {
    meas::SignalRates r;
    if (m_pBoard->GetSignalRates(&r, protectLimit) != 1) {
      m_nLoopError = 2;
      return false;
    }
    if (r.overflow) {
      m_bOverRate = 1;
      m_bStop = 1;
      return false;
    }
    const int32_t dark = dm.Settings.CountingRateDarkSub ? m_nDarkRate.load() : 0;
    const double ratio = RateRatio(r, dark);
    auto lock = dm.LockLists();
    for (size_t row : rows) {
      if (atStart) set.MeasCondition[row].SignalRate1 = ratio;
      set.MeasCondition[row].SignalRate2 = ratio;
    }
    return true;
  };
  if (!adding && !ReadRates(true)) return 0;

  plat::SendMessage(m_pMainWnd, meas::WM_MEAS_STARTED, 0, MEAS_TYPE_SM_ANISOTROPY);
  const uint32_t readInterval = m_pBoard->GetReadInterval();
  std::vector<double> reading(static_cast<size_t>(n), 0.0);
  std::vector<double> base[2];
  std::vector<double> saved[2];
  double savedSeconds[2] = {seconds[0], seconds[1]};
  {
    auto lock = dm.LockLists();
    for (int p = 0; p < 2; ++p) base[p] = saved[p] = set.Data[rows[p]];
  }
  int cur = 0;
  double switchTime = -1.0;
  double peak = 0.0;
  meas::DecayProgress block;
  block.kind = peakTarget ? 0 : 1;
  block.targetCount = value;
  block.targetTime = static_cast<uint32_t>(std::max(0.0, value) * 1000.0);
  block.placement = placements[0];
  block.emissionWavelength = sm.CurrentEmissionWavelength;
  auto Report = [&]() {
    block.peakCount = peak;
    if (switchTime >= 0.0) {
      block.kind = 1;
      block.targetTime = static_cast<uint32_t>(std::max(seconds[0], seconds[1]) * 1000.0);
      block.elapsed = static_cast<uint32_t>(std::min(seconds[0], seconds[1]) * 1000.0);
    } else {
      block.elapsed = static_cast<uint32_t>(seconds[cur] * 1000.0);
    }
    SetDecayProgress(block);
    plat::SendMessage(m_pMainWnd, meas::WM_MEAS_PROGRESS, 0, MEAS_TYPE_SM_ANISOTROPY);
    block.rangeReset = 0;
  };
  uint32_t lastRead = m_pClock->Now();
  bool anyRead = false;
  auto Read = [&]() {
    if (m_pBoard->ReadData(reading.data(), n) != 1) {
      m_nLoopError = 2;
      return false;
    }
    const uint32_t now = m_pClock->Now();
    seconds[cur] += (now - lastRead) / 1000.0;
    lastRead = now;
    anyRead = true;
    {
      auto lock = dm.LockLists();
      Series& data = set.Data[rows[cur]];
      data.resize(static_cast<size_t>(n), 0.0);
      for (size_t i = 0; i < data.size(); ++i) data[i] = base[cur][i] + reading[i];
      peak = *std::max_element(data.begin(), data.end());
    }
    Report();
    return true;
  };
  auto Done = [&](int p) {
    if (switchTime >= 0.0) return seconds[p] >= switchTime - 1e-9;
    return !peakTarget && seconds[p] >= value - 1e-9;
  };
  // A fresh interval of the current placement, on top of what it holds.
  auto Restart = [&]() {
    {
      auto lock = dm.LockLists();
      base[cur] = set.Data[rows[cur]];
      base[cur].resize(static_cast<size_t>(n), 0.0);
    }
    lastRead = m_pClock->Now();
    return m_pBoard->StartMeasurement(0, 1) == 1;
  };
  auto SwitchTo = [&](int next) {
    {
      auto lock = dm.LockLists();
      for (int p = 0; p < 2; ++p) saved[p] = set.Data[rows[p]];
    }
    savedSeconds[0] = seconds[0];
    savedSeconds[1] = seconds[1];
    const bool toV = next == 0;
    cur = next;
    if (!ReadRates(false)) return false;
    if (m_pZantor->SetEmissionPolarizerAngle(toV ? 0 : 3) != 0) {
      m_nLoopError = 2;
      return false;
    }
    if (toV && aniStep) plat::PostMessage(m_pMainWnd, meas::WM_ANI_UPDATE, 0, 0);
    plat::SendMessage(m_pMainWnd, meas::WM_SAVE_ANISOTROPY_LOG, 0, 0);
    block.placement = placements[cur];
    block.rangeReset = 1;
    if (!Restart()) {
      m_nLoopError = 2;
      return false;
    }
    return true;
  };

  if (!Restart()) {
    m_nLoopError = 2;
    return 0;
  }
  for (;;) {
    const bool ended = m_pBoard->IsMeasuring() == 0;
    if (ended || !anyRead || m_pClock->Now() - lastRead >= readInterval) {
      if (!Read()) break;
      if (peakTarget && switchTime < 0.0 && peak > value) switchTime = seconds[0];
    }
    if (m_bStop.load()) {
      m_pBoard->StopMeasurement();
      const bool vAhead = seconds[0] > seconds[1] + 0.01;
      if (cur == 0 && vAhead && switchTime < 0.0) {
        const bool yes =
            !m_bExcitationOffAtEnd.load() &&
            plat::SendMessage(m_pMainWnd, meas::WM_ASK_USER, meas::text::kContinueWithH, plat::MB_YESNO) == plat::IDYES;
        if (yes) {
          // H is measured on until it has V's time.
          m_bStop = 0;
          switchTime = seconds[0];
          if (!SwitchTo(1)) break;
          continue;
        }
        auto lock = dm.LockLists();
        set.Data[rows[0]] = saved[0];
        seconds[0] = savedSeconds[0];
        break;
      }
      if (cur == 1 && vAhead) {
        const bool finish = m_bExcitationOffAtEnd.load() ||
                            plat::SendMessage(m_pMainWnd, meas::WM_ASK_USER, meas::text::kFinishDifferentTime,
                                              plat::MB_YESNO) == plat::IDYES;
        if (!finish) {
          m_bStop = 0;
          if (switchTime < 0.0) switchTime = seconds[0];
          if (!Restart()) break;
          continue;
        }
        auto lock = dm.LockLists();
        if (savedSeconds[1] > 0.0) {
          set.Data[rows[0]] = saved[0];
          set.Data[rows[1]] = saved[1];
          seconds[0] = savedSeconds[0];
          seconds[1] = savedSeconds[1];
        } else {
          for (size_t row : rows) std::fill(set.Data[row].begin(), set.Data[row].end(), 0.0);
          seconds[0] = seconds[1] = 0.0;
        }
        break;
      }
      break;
    }
    if (m_bPause.load()) {
      m_pBoard->StopMeasurement();
      while (m_bPause.load() && !m_bStop.load()) m_pClock->Sleep(1);
      if (m_bStop.load()) continue;
      if (!Restart()) {
        m_nLoopError = 2;
        break;
      }
      continue;
    }
    if (Done(0) && Done(1)) break;
    if (ended || Done(cur)) {
      m_pBoard->StopMeasurement();
      const int other = 1 - cur;
      if (!Done(other)) {
        if (!SwitchTo(other)) break;
      } else if (!Restart()) {
        m_nLoopError = 2;
        break;
      }
    }
    m_pClock->Sleep(1);
  }
  m_pBoard->StopMeasurement();
  if (m_nLoopError.load() == 0) ReadRates(false);
  {
    auto lock = dm.LockLists();
    for (int p = 0; p < 2; ++p) set.MeasCondition[rows[p]].MeasTime = static_cast<int32_t>(seconds[p] * 1000.0 + 0.5);
  }
  if (out) *out = &set;
  Report();
  if (aniStep) plat::PostMessage(m_pMainWnd, meas::WM_ANI_UPDATE, 0, 0);
  plat::SendMessage(m_pMainWnd, meas::WM_SAVE_ANISOTROPY_LOG, 0, 0);
  return 0;
}
