// The decay loop: one decay, IRF or anisotropy placement with the board in
// use, from the record's creation to its finished data.
#include <algorithm>
#include <cmath>
#include <memory>

#include "app/boardfacts/BoardDescription.h"
#include "app/boards/Parvel.h"
#include "app/measurement/MeasManager.h"
#include "platform/core/msgbox.h"

namespace {

int ProgressKind(int condition) { return condition == 0 ? 0 : condition == 1 ? 1 : 2; }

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

// The board's counters as its part of the progress record reads them.
class BoardCounters final : public boards::IProgressCounters {
 public:
  BoardCounters(meas::IBoard& board, const meas::BoardSetup& setup) : m_Board(board), m_Setup(setup) {}
  int TriggerIndex() const override { return m_Setup.triggerIndex; }
  int ReadCount() const override { return m_Board.GetReadCount(); }
  int StartCycles() const override { return m_Board.GetStartCycles(); }
  int CyclesCounted() override { return m_Board.GetNumberOfCycle(); }
  int DataUpdateCount() const override { return m_Board.GetDataUpdateCount(); }

 private:
  meas::IBoard& m_Board;
  const meas::BoardSetup& m_Setup;
};

}  // namespace

// What one decay run keeps from its preparation to its end.
struct CMeasManager::DecayRun {
  int group = 0;
  int type = MEAS_TYPE_NONE;
  int boardKind = 0;
  bool support = false;
  bool adding = false;
  CLifetimeMeasCond life;
  CLifetimeMeasCond irfCond;
  CAniMeasCondData ani;
  CSMCondition easy;
  meas::StopCondition stop;
  int n = 0;
  Series axis;
  double unit = 1.0;
  CMeasCondition info;
  // The record measured into: a lifetime, an IRF or an anisotropy row.
  CLifetimeProfData* lt = nullptr;
  CIRFProfData* ir = nullptr;
  int row = -1;
  CDataManager::WorkerDecay record;
  // The board's window, and what the board's acquisition asks of the loop.
  boards::ProgressWindow window = boards::ProgressWindow::kNone;
  boards::LoopHandling loop;
  // The detector's protection: the last frame too, and the board's own rate
  // against the module's limit.
  bool frameGuard = false;
  bool moduleRates = false;
  meas::BoardSetup setup;
  uint32_t protectLimit = 0;
  int messageType = 0;
  uint32_t readInterval = 0;
  uint32_t start = 0;
  // Progress: the common block, the head of the board's record and the
  // record the board fills.
  meas::DecayProgress block;
  int cursorChannel = 0;
  boards::ProgressHead head;
  boards::BoardProgressRecord progress;
  boards::ProgressRun progressRun;
  double cursorCount = 0.0;
  // The acquisition loop.
  std::vector<double> reading;
  uint32_t totalPaused = 0;
  uint32_t pauseStart = 0;
  uint32_t lastRead = 0;
  uint32_t acquisitionStart = 0;
  bool anyRead = false;
  bool paused = false;
  double remaining = 0.0;
  double peak = 0.0;
  // The TDC module in multi-stop mode is not stopped mid-cycle: a stop or
  // pause raises its end flag and the loop reads on until the module ends.
  bool multi = false;
  bool moduleEnd = false;
  int multiPause = 0;            // 1: the end flag was raised for a pause
  uint32_t instrumentAsked = 0;  // when the instrument was last asked
};

bool CMeasManager::ReadDecayAxis(int boardKind, meas::StopCondition& stop, Series& axis) {
  m_pBoard->GetStopCondition(&stop);
  const int n = m_pBoard->GetChannelCount();
  if (n < 1) {
    m_nLoopError = 2;
    return false;
  }
  const double range = m_pBoard->GetTimeRange();
  const double width = boards::DescriptionOf(boardKind).axisToLastChannel && n > 1 ? range / (n - 1) : range / n;
  axis.assign(static_cast<size_t>(n), 0.0);
  for (int i = 0; i < n; ++i) axis[static_cast<size_t>(i)] = i * width;  // ns
  return true;
}

int CMeasManager::MeasureDecay(int group, void** out) {
  DecayRun r;
  r.group = group;
  r.boardKind = m_pBoard->GetBoardKind();
  r.support = m_pHost->IsSupportMode();
  if (r.support) m_nSmDecayKind = group == MEAS_TYPE_IRF ? MEAS_TYPE_SM_IRF : MEAS_TYPE_SM_LIFETIME;
  if (group == MEAS_TYPE_ANISOTROPY && r.support && m_pDataManager->SettingsCopy().MeasType == 1)
    return MeasureEasyAnisotropy(out);
  LoadDecayConditions(r);
  if (out) *out = nullptr;
  if (!ReadDecayAxis(r.boardKind, r.stop, r.axis)) return 0;
  r.n = static_cast<int>(r.axis.size());
  r.unit = m_pDataManager->GetTimeUnitFactor();
  FillDecayInfo(r);
  CreateDecayRecord(r);
  BeginDecayRecord(r);
  AnnounceDecay(r);
  RunDecayLoop(r);
  EndDecay(r, out);
  return 0;
}

void CMeasManager::LoadDecayConditions(DecayRun& r) {
  r.type = m_nMeasType.load();
  CDataManager::DecayRunConditions c = m_pDataManager->ConditionsForDecayRun();
  r.life = std::move(c.life);
  r.irfCond = std::move(c.irf);
  r.ani = std::move(c.ani);
  r.easy = std::move(c.easy);
  if (r.support && r.group != MEAS_TYPE_ANISOTROPY) {
    // Easy Measurement's records carry its own condition.
    r.life = FromEasyCondition(r.easy, r.life);
    r.irfCond = FromEasyCondition(r.easy, r.irfCond);
  }
}

// The record's measurement information, as the host fills it from the
// condition and the devices' state.
void CMeasManager::FillDecayInfo(DecayRun& r) {
  if (r.group == MEAS_TYPE_LIFETIME || r.group == MEAS_TYPE_IRF) {
    const CLifetimeMeasCond& c = r.group == MEAS_TYPE_LIFETIME ? r.life : r.irfCond;
    const bool isIrf = r.group == MEAS_TYPE_IRF;
    const bool filled = r.support ? m_pHost->FillProfileInfoFromSMCond(r.info, r.easy, isIrf)
                                  : m_pHost->FillProfileInfoFromLifetimeCond(r.info, c, isIrf);
    if (!filled) FillCondition(r.info, c, r.boardKind, r.stop);
  } else if (!m_pHost->FillProfileInfoFromAniCond(r.info, r.ani)) {
    CLifetimeMeasCond c;
    r.ani.CopyTo(c);
    // The row is measured at the condition's monochromator wavelength.
    c.CurrentEmissionWavelength = r.ani.MonochromatorWL;
    FillCondition(r.info, c, r.boardKind, r.stop);
  }
}

// Create or pick the record; it is listed before the frame hears of it.
void CMeasManager::CreateDecayRecord(DecayRun& r) {
  CDataManager& dm = *m_pDataManager;
  r.adding =
      r.type == MEAS_TYPE_SM_LIFETIME_ADD || r.type == MEAS_TYPE_SM_IRF_ADD || r.type == MEAS_TYPE_SM_ANISOTROPY_ADD;
  if (r.group == MEAS_TYPE_LIFETIME) {
    r.lt = m_pAddTarget ? static_cast<CLifetimeProfData*>(m_pAddTarget) : NewLifetimeRecord(r);
    m_pLifetimeData = r.lt;
    r.record = CDataManager::WorkerDecayOf(*r.lt);
  } else if (r.group == MEAS_TYPE_IRF) {
    r.ir = m_pAddTarget ? static_cast<CIRFProfData*>(m_pAddTarget) : PickIrfRecord(r);
    dm.VisitWorkerRecord(*r.ir, [&](CIRFProfData& ir) {
      // Added counts date the IRF too.
      ir.MeasCondition.MeasDate = FormatMeasDate();
      ir.Time = r.axis;
      ir.ScaleTime(r.unit);
    });
    r.record = CDataManager::WorkerDecayOf(*r.ir);
  } else {
    r.row = std::clamp<int32_t>(r.ani.SelectedAniProfType, 0, 3);
    dm.VisitAnisotropy([&](CAniProfData& set) {
      const size_t row = static_cast<size_t>(r.row);
      if (!r.adding) {
        set.SetSize(r.row, r.n);
        set.RowValid[row] = 1;
        SetInfo(set.MeasCondition[row], r.info);
        set.MeasCondition[row].MeasTime = 0;
        set.MeasCondition[row].MeasDate = FormatMeasDate();
      }
      set.Time[row] = r.axis;
    });
    r.record = dm.WorkerDecayOfAnisotropyRow(r.row);
  }
}

// A new lifetime record with its IRF and cursors, listed.
CLifetimeProfData* CMeasManager::NewLifetimeRecord(const DecayRun& r) {
  CDataManager& dm = *m_pDataManager;
  const int n = r.n;
  auto p = std::make_unique<CLifetimeProfData>();
  p->SetSize(n);
  p->Name = dm.MakeUniqueLifetimeName();
  p->LifetimeCond = r.life;
  SetInfo(p->MeasCondition, r.info);
  p->Time = r.axis;
  p->ScaleTime(r.unit);
  const int c1 = static_cast<int>((n - 1) * 0.3);
  const int c2 = static_cast<int>((n - 1) * 0.7);
  p->CursorTime[0] = r.axis[static_cast<size_t>(c1)] * r.unit;
  p->CursorTime[1] = r.axis[static_cast<size_t>(c2)] * r.unit;
  // The excitation range ends where the emission range does, not at 0.
  p->CursorTime[3] = p->CursorTime[1];
  // The third at the channel of the cursor stop, where the board has one.
  const bool cursorStop = boards::MeasuringBoardOf(r.boardKind, dm.SettingsCopy().BoardConfig).HasCursorStop();
  const int c3 = !cursorStop ? c1 : std::clamp<int32_t>(m_nLifetimeCursorChannel.load(), 0, n - 1);
  p->CursorTime[2] = r.axis[static_cast<size_t>(c3)] * r.unit;
  p->SetMeasDate();
  // Easy Measurement's "Analyze" fits the decays its sequence measured.
  p->FitRequested = r.support ? 1 : 0;
  CLifetimeProfData* lt = dm.ListDecayWithItsIRF(std::move(p));
  if (r.life.EmissionSet() != EMWL_SINGLE) dm.SetModified(1);
  return lt;
}

// The listed IRF of this condition, measured again, or a new one listed, in
// one walk of the IRF list.
CIRFProfData* CMeasManager::PickIrfRecord(const DecayRun& r) {
  CDataManager& dm = *m_pDataManager;
  const CMeasCondition& cond = r.info;
  return dm.VisitIRFProfiles([&](const CDataManager::ProfileList<CIRFProfData>& irfs) {
    for (CIRFProfData& ir : irfs) {
      if (!ir.MeasCondition.IsEqual(cond)) continue;
      SetInfo(ir.MeasCondition, cond);
      ir.LifetimeCond = r.irfCond;
      ir.SetSize(r.n);
      return &ir;
    }
    auto p = std::make_unique<CIRFProfData>();
    p->SetSize(r.n);
    p->Name = dm.MakeUniqueIRFName();
    SetInfo(p->MeasCondition, cond);
    p->LifetimeCond = r.irfCond;
    CIRFProfData* ir = p.get();
    dm.AddIRFProfile(std::move(p));
    return ir;
  });
}

// The rates, iris and stage position the record keeps from the start.
void CMeasManager::BeginDecayRecord(DecayRun& r) {
  CDataManager& dm = *m_pDataManager;
  const boards::ProgressWindow window =
      boards::DescriptionOf(r.boardKind).ProgressWindowIn(dm.SettingsCopy().BoardConfig, m_pBoard->GetMeasureMode());
  r.window = window;
  r.loop = boards::LoopHandlingOf(window);
  r.frameGuard = boards::MeasuringBoardOf(r.boardKind, dm.SettingsCopy().BoardConfig).protectsByFrame;
  r.moduleRates = boards::DescriptionOf(r.boardKind).moduleRates;
  r.setup = m_pBoard->GetSetup();
  r.protectLimit = m_pZantor->GetPMTProtectLimit();
  if (!r.adding) {
    ReadDecayRates(r, true);
    const int iris = m_pZantor->GetIrisPosition();
    // An added measurement returns there.
    dm.EditWorkerCondition(r.record, [&](CMeasCondition& c) { c.IrisPosition = iris; });
  }
  dm.SetModified(1);
  if (m_pXYStage && m_pXYStage->IsOpen()) {
    // Only a position the stage gave is stored as one.
    double x = 0.0, y = 0.0;
    const bool read = m_pXYStage->GetPosition(&x, &y);
    dm.EditWorkerCondition(r.record, [&](CMeasCondition& c) {
      c.StagePositionValid = read ? 1 : 0;
      if (read) {
        c.StagePositionX = x;
        c.StagePositionY = y;
      }
    });
  }
}

// The record keeps the counting-rate ratio read at the start and the one
// read last.
void CMeasManager::ReadDecayRates(DecayRun& r, bool atStart) {
  meas::SignalRates rates;
  if (m_pBoard->GetSignalRates(&rates, r.protectLimit) != 1) {
    m_nLoopError = 2;
    m_bStop = 1;
    return;
  }
  if (rates.overflow) {
    m_bOverRate = 1;
    m_bStop = 1;
  }
  CDataManager& dm = *m_pDataManager;
  const int32_t dark = dm.SettingsCopy().CountingRateDarkSub ? m_nDarkRate.load() : 0;
  const double ratio = RateRatio(rates, dark);
  dm.EditWorkerCondition(r.record, [&](CMeasCondition& c) {
    if (atStart) c.SignalRate1 = ratio;
    c.SignalRate2 = ratio;
  });
}

// The progress blocks get this run's targets, then the frame hears of the
// start: the progress window it opens reads them, not the last run's.
void CMeasManager::AnnounceDecay(DecayRun& r) {
  const int group = r.group;
  r.messageType = r.support ? (group == MEAS_TYPE_LIFETIME ? MEAS_TYPE_SM_LIFETIME
                               : group == MEAS_TYPE_IRF    ? MEAS_TYPE_SM_IRF
                                                           : MEAS_TYPE_SM_ANISOTROPY)
                            : group;

  meas::DecayProgress& block = r.block;
  block.kind = ProgressKind(r.stop.Condition);
  block.targetTime = static_cast<uint32_t>(std::max(0.0f, r.stop.Value) * 1000.0f);
  block.targetCount = r.stop.Value;
  block.placement = group == MEAS_TYPE_ANISOTROPY ? r.row : 4;
  // An anisotropy row is one decay at its condition's monochromator.
  block.emissionWavelength = group == MEAS_TYPE_ANISOTROPY ? r.ani.MonochromatorWL : r.life.CurrentEmissionWavelength;
  block.seriesIndex = m_nSeriesIndex.load();
  block.seriesCount = group == MEAS_TYPE_ANISOTROPY ? 1 : r.life.GetEmissionCount();

  // The head of the board's record, and the board's own targets.
  r.cursorChannel = std::clamp<int32_t>(
      group == MEAS_TYPE_IRF ? m_nIrfCursorChannel.load() : m_nLifetimeCursorChannel.load(), 0, r.n - 1);
  boards::ProgressHead& head = r.head;
  head.condition = r.stop.Condition;
  head.targetTime = block.targetTime;
  head.stopValue = head.stopValue2 = r.stop.Value;
  head.stopValueInt = static_cast<int32_t>(std::trunc(std::max(0.0f, r.stop.Value)));
  head.emissionWavelength = block.emissionWavelength;
  head.seriesIndex = block.seriesIndex;
  head.seriesCount = block.seriesCount;
  head.placement = block.placement;
  BoardCounters counters(*m_pBoard, r.setup);
  boards::FillProgress(r.window, boards::ProgressPhase::kStart, head, counters, r.progressRun, r.progress);
  PublishProgress(r);

  plat::SendMessage(m_pMainWnd, meas::WM_MEAS_STARTED, 0, r.messageType);
  r.readInterval = m_pBoard->GetReadInterval();
  r.start = m_pClock->Now();
  r.reading.assign(static_cast<size_t>(r.n), 0.0);
  r.lastRead = r.start;
  r.acquisitionStart = r.start;
  r.remaining = r.stop.Value;
}

void CMeasManager::ReportDecay(DecayRun& r) {
  meas::DecayProgress& block = r.block;
  block.peakCount = r.peak;
  const uint32_t pausedNow = r.paused ? m_pClock->Now() - r.pauseStart : 0;
  block.elapsed = m_pClock->Now() - r.start - r.totalPaused - pausedNow;
  boards::ProgressHead& head = r.head;
  head.elapsed = block.elapsed;
  head.peakIncrease = r.peak - head.peakCount;
  head.cursorIncrease = r.cursorCount - head.cursorCount;
  head.peakCount = r.peak;
  head.cursorCount = r.cursorCount;
  BoardCounters counters(*m_pBoard, r.setup);
  boards::FillProgress(r.window, boards::ProgressPhase::kStep, head, counters, r.progressRun, r.progress);
  PublishProgress(r);
  plat::SendMessage(m_pMainWnd, meas::WM_MEAS_PROGRESS, 0, r.messageType);
}

void CMeasManager::PublishProgress(const DecayRun& r) {
  std::lock_guard<std::mutex> lock(m_ProgressMutex);
  m_DecayProgress = r.block;
  m_ParvelProgress = r.progress.parvel;
  m_TdcProgress = r.progress.tdc;
}

void CMeasManager::StoreDecay(DecayRun& r) {
  r.peak = m_pDataManager->StoreWorkerReading(r.record, r.reading);
  r.cursorCount = r.reading[static_cast<size_t>(r.cursorChannel)];
}

bool CMeasManager::ReadDecay(DecayRun& r) {
  if (m_pBoard->ReadData(r.reading.data(), r.n) != 1) return false;
  StoreDecay(r);
  return true;
}

// The detector's protection after a read: 1 when the light must go, 2 when
// the rate could not be read.
int CMeasManager::DecayOverLight(DecayRun& r) {
  if (r.frameGuard) {
    // The frame holds one trigger number's sweeps, except in Single Shot.
    double sum = m_pBoard->GetLastFrameSum();
    if (r.stop.Condition != PARVEL_STOP_SINGLE_SHOT) sum /= std::max(1, ParvelTriggerNumber(r.setup.triggerIndex));
    if (sum > r.protectLimit) return 1;
  }
  int rate = 0;
  const bool read = r.moduleRates ? m_pBoard->GetCountingRate(&rate) == 1 : m_pBoard->GetCardCountingRate(&rate) == 1;
  if (!read) return 2;
  const uint32_t limit = r.moduleRates ? m_pZantor->GetCountingRateLimit() : m_pZantor->GetCardProtectLimit();
  return rate > 0 && static_cast<uint32_t>(rate) > limit ? 1 : 0;
}

void CMeasManager::RunDecayLoop(DecayRun& r) {
  r.multi = boards::DescriptionOf(r.boardKind).MultiStopIn(m_pBoard->GetMeasureMode());
  m_pBoard->StartMeasurement(r.adding ? 1 : 0, 1);
  r.instrumentAsked = m_pClock->Now();
  for (;;) {
    RaiseModuleEnd(r);
    if (HoldModulePause(r) == Pass::kNext) continue;
    if (WatchDecayBoard(r) == Pass::kEnd) break;
    if (ReadDecayPass(r) == Pass::kEnd) break;
    RaiseModuleEnd(r);
    if (ServeDecayRequests(r) == Pass::kEnd) break;
    if (WatchInstrument(r.instrumentAsked) == Pass::kEnd) break;
    m_pClock->Sleep(1);
  }
}

// The board acquires without the instrument: the unit is asked once a
// second whether it still answers, so that one gone silent or removed ends
// the run with what was read instead of at its far end.
CMeasManager::Pass CMeasManager::WatchInstrument(uint32_t& asked) {
  const uint32_t now = m_pClock->Now();
  if (now - asked < kInstrumentWatchMs) return Pass::kOn;
  asked = now;
  if (m_pZantor->CheckAnswering() == 0) return Pass::kOn;
  m_nLoopError = 2;
  m_bStop = 1;
  return Pass::kEnd;
}

// A stop of the multi-stop module becomes its end flag.
void CMeasManager::RaiseModuleEnd(DecayRun& r) {
  if (r.multi && m_bStop.load() && !r.moduleEnd) {
    m_bStop = 0;
    r.moduleEnd = true;
    m_pBoard->SetMultiStopEndFlag();
  }
}

// Paused: wait for the module to end its cycle, then hold.
CMeasManager::Pass CMeasManager::HoldModulePause(DecayRun& r) {
  if (!r.multi || r.multiPause != 1) return Pass::kOn;
  if (m_pBoard->IsMeasuring()) {
    m_pClock->Sleep(1);
    return Pass::kNext;
  }
  if (ReadDecay(r)) ReportDecay(r);
  r.progressRun.cyclesDone += std::max(0, m_pBoard->GetNumberOfCycle() - m_pBoard->GetStartCycles());
  r.multiPause = 2;
  r.paused = true;
  return Pass::kOn;
}

// The board ended the acquisition by itself: its last reading ends the loop.
CMeasManager::Pass CMeasManager::WatchDecayBoard(DecayRun& r) {
  if (r.paused) return Pass::kOn;
  // The cursor stop: the module judges its channel itself, the Parvel
  // board is handed the count there.
  if (r.loop.judgesCursorChannel) m_pBoard->SetCursorChannel(r.cursorChannel);
  if (r.loop.takesCursorCount) m_pBoard->SetCursorCount(r.cursorCount);
  if (m_pBoard->IsMeasuring()) {
    m_pClock->Sleep(0);
    // The module's histogram of the running acquisition, shown as it grows.
    if (r.loop.judgesCursorChannel && m_pBoard->PullHistogram(r.reading.data(), r.n) == 1) {
      StoreDecay(r);
      ReportDecay(r);
    }
    return Pass::kOn;
  }
  if (ReadDecay(r))
    ReportDecay(r);
  else
    m_nLoopError = 2;
  return Pass::kEnd;
}

// The reading of each interval, and the detector's protection after it.
CMeasManager::Pass CMeasManager::ReadDecayPass(DecayRun& r) {
  const bool skip = r.group != MEAS_TYPE_IRF && m_bSkip.load();
  if (m_bStop.load() || m_bPause.load() || r.paused || skip ||
      (r.anyRead && m_pClock->Now() - r.lastRead < r.readInterval))
    return Pass::kOn;
  if (!ReadDecay(r)) {
    m_nLoopError = 2;
    m_pZantor->SetShutter(false);
    return Pass::kEnd;
  }
  r.lastRead = m_pClock->Now();
  r.anyRead = true;
  ReportDecay(r);
  const int over = DecayOverLight(r);
  if (over == 2) {
    m_nLoopError = 2;
    m_bStop = 1;
    m_pZantor->SetShutter(false);
    return Pass::kEnd;
  }
  if (over == 1) {
    m_bStop = 1;
    m_bOverRate = 1;
    m_pZantor->SetShutter(false);
    return Pass::kEnd;
  }
  return Pass::kOn;
}

// One look at the requests for this pass: a pause that is lifted while
// the board stops for it is still a pause, resumed on the next pass.
CMeasManager::Pass CMeasManager::ServeDecayRequests(DecayRun& r) {
  const bool stopping = m_bStop.load() != 0;
  const bool pausing = m_bPause.load() != 0;
  const bool skipping = r.group != MEAS_TYPE_IRF && m_bSkip.load() != 0;
  if (!stopping && !pausing && !skipping) return r.paused ? ResumeDecay(r) : Pass::kOn;
  if (r.paused && (stopping || r.moduleEnd || skipping)) return Pass::kEnd;  // stopped while paused
  if (!r.paused && r.multi && pausing && !stopping && !skipping && r.multiPause == 0) {
    r.pauseStart = m_pClock->Now();
    r.multiPause = 1;
    m_pBoard->SetMultiStopEndFlag();
  } else if (!r.paused && r.multiPause == 0) {
    m_pBoard->StopMeasurement();
    if (pausing) {
      r.pauseStart = m_pClock->Now();
      r.paused = true;
      if (r.stop.Condition == 1) r.remaining -= (r.pauseStart - r.acquisitionStart) / 1000.0;
    }
  }
  return Pass::kOn;
}

// The pause is lifted: the acquisition goes on for what is left of it.
CMeasManager::Pass CMeasManager::ResumeDecay(DecayRun& r) {
  if (r.moduleEnd) return Pass::kEnd;  // a stop while the module held its pause
  r.paused = false;
  const uint32_t now = m_pClock->Now();
  r.totalPaused += now - r.pauseStart;
  if (r.multiPause != 0) {
    r.multiPause = 0;
    if (r.stop.Condition == 1) r.remaining -= (r.pauseStart - r.acquisitionStart) / 1000.0;
    // The cycle condition restarts for the cycles still to come.
    if (r.stop.Condition == 2) {
      const float left = static_cast<float>(r.stop.Value) - static_cast<float>(r.progressRun.cyclesDone);
      if (left <= 0.0f) return Pass::kEnd;
      m_pBoard->SetStopCondition({2, left});
    }
  }
  if (r.stop.Condition == 1 && r.remaining < 0.0) return Pass::kEnd;
  if (r.stop.Condition == 1) m_pBoard->SetStopCondition({1, static_cast<float>(r.remaining)});
  r.acquisitionStart = now;
  m_pBoard->StartMeasurement(1, 0);
  return Pass::kOn;
}

// The end of the decay: the board stopped, the time and last rates stored,
// the record handed back.
void CMeasManager::EndDecay(DecayRun& r, void** out) {
  CDataManager& dm = *m_pDataManager;
  const uint32_t end = m_pClock->Now();
  if (r.paused) r.totalPaused += end - r.pauseStart;
  r.paused = false;
  m_pBoard->StopMeasurement();
  if (r.loop.takesCursorCount) m_pBoard->ReleaseAcquisition();
  if (r.moduleEnd) m_bStop = 1;  // the cancel the module's cycle held back
  const int32_t measured = static_cast<int32_t>(end - r.start - r.totalPaused);
  ReadDecayRates(r, false);
  dm.EditWorkerCondition(r.record, [&](CMeasCondition& c) { c.MeasTime += measured; });
  if (r.group == MEAS_TYPE_ANISOTROPY) {
    if (out) *out = &dm.AnisotropySetForWorker();
  } else if (r.group == MEAS_TYPE_IRF) {
    dm.ApplyIRFToLifetimeProfiles(r.ir);
    if (out) *out = r.ir;
    m_pLastData = r.ir;
  } else {
    if (out) *out = r.lt;
    m_pLastData = r.lt;
    m_fLastPeak = static_cast<float>(r.peak);
  }
  ReportDecay(r);
}

// What Easy Measurement's anisotropy pair keeps over its run: placement 0
// is V, 1 is H.
struct CMeasManager::AnisotropyRun {
  bool adding = false;
  bool aniStep = false;
  size_t rows[2] = {0, 0};
  int placements[2] = {0, 0};
  CSMCondition sm;
  double value = 0.0;
  bool peakTarget = false;
  int n = 0;
  CAniProfData* set = nullptr;
  uint32_t protectLimit = 0;
  uint32_t readInterval = 0;
  std::vector<double> reading;
  // The counts each placement had when its interval started, and both as
  // they were at the last switch (what a stop goes back to).
  std::vector<double> base[2];
  std::vector<double> saved[2];
  double seconds[2] = {0.0, 0.0};
  double savedSeconds[2] = {0.0, 0.0};
  int cur = 0;
  double switchTime = -1.0;  // from here on both end at this time
  double peak = 0.0;
  meas::DecayProgress block;
  uint32_t lastRead = 0;
  bool anyRead = false;
  uint32_t instrumentAsked = 0;

  bool Done(int p) const {
    if (switchTime >= 0.0) return seconds[p] >= switchTime - 1e-9;
    return !peakTarget && seconds[p] >= value - 1e-9;
  }
};

// Easy Measurement's anisotropy pair: the V and H emission placements are
// measured in alternating intervals until both reached the target, and
// both end with the same measuring time.
int CMeasManager::MeasureEasyAnisotropy(void** out) {
  AnisotropyRun r;
  if (!PrepareAnisotropyPair(r, out)) return 0;
  if (!r.adding && !ReadAnisotropyRates(r, true)) return 0;
  AnnounceAnisotropy(r);
  if (!RestartAnisotropy(r)) {
    m_nLoopError = 2;
    return 0;
  }
  RunAnisotropyLoop(r);
  EndAnisotropy(r, out);
  return 0;
}

// The pair's condition, target and rows; false when the board has no
// channels.
bool CMeasManager::PrepareAnisotropyPair(AnisotropyRun& r, void** out) {
  CDataManager& dm = *m_pDataManager;
  const int boardKind = m_pBoard->GetBoardKind();
  const bool multi = m_pBoard->Description().MultiStopIn(m_pBoard->GetMeasureMode());
  r.adding = m_nMeasType.load() == MEAS_TYPE_SM_ANISOTROPY_ADD;
  r.aniStep = m_pHost->GetAnisotropyStep() == 1;
  r.rows[0] = r.aniStep ? 0u : 2u;
  r.rows[1] = r.aniStep ? 1u : 3u;
  r.placements[0] = r.aniStep ? 0 : 2;
  r.placements[1] = r.aniStep ? 1 : 3;
  if (out) *out = nullptr;
  r.sm = dm.GetAniSMCondition();
  const CSMCondition& sm = r.sm;
  const int at = m_pBoard->GetStopValueIndexBase() + sm.StopConditionIndex;
  r.value = at >= 0 && at < kStopValueCount ? sm.StopConditionValue[static_cast<size_t>(at)] : 0.0;
  r.peakTarget = sm.StopConditionIndex == 0 && !multi;
  meas::StopCondition stop;
  Series axis;
  if (!ReadDecayAxis(boardKind, stop, axis)) return false;
  r.n = static_cast<int>(axis.size());
  CMeasCondition info;
  if (!m_pHost->FillProfileInfoFromSMCond(info, sm, false))
    FillCondition(info, FromEasyCondition(sm, dm.GetLifetimeMeasCond()), boardKind,
                  {sm.StopConditionIndex, static_cast<float>(r.value)});
  r.set = &dm.AnisotropySetForWorker();
  dm.VisitAnisotropy([&](CAniProfData& set) {
    for (int p = 0; p < 2; ++p) {
      const size_t row = r.rows[p];
      if (!r.adding || set.Data[row].size() != static_cast<size_t>(r.n)) {
        set.SetSize(static_cast<int>(row), r.n);
        std::fill(set.Data[row].begin(), set.Data[row].end(), 0.0);
        set.RowValid[row] = 1;
        SetInfo(set.MeasCondition[row], info);
        set.MeasCondition[row].MeasTime = 0;
        set.MeasCondition[row].MeasDate = FormatMeasDate();
      }
      r.seconds[p] = set.MeasCondition[row].MeasTime / 1000.0;
      set.Time[row] = axis;
    }
  });
  dm.SetModified(1);
  r.protectLimit = m_pZantor->GetPMTProtectLimit();
  return true;
}

bool CMeasManager::ReadAnisotropyRates(AnisotropyRun& r, bool atStart) {
  meas::SignalRates rates;
  if (m_pBoard->GetSignalRates(&rates, r.protectLimit) != 1) {
    m_nLoopError = 2;
    return false;
  }
  if (rates.overflow) {
    m_bOverRate = 1;
    m_bStop = 1;
    return false;
  }
  CDataManager& dm = *m_pDataManager;
  const int32_t dark = dm.SettingsCopy().CountingRateDarkSub ? m_nDarkRate.load() : 0;
  const double ratio = RateRatio(rates, dark);
  dm.VisitAnisotropy([&](CAniProfData& set) {
    for (size_t row : r.rows) {
      if (atStart) set.MeasCondition[row].SignalRate1 = ratio;
      set.MeasCondition[row].SignalRate2 = ratio;
    }
  });
  return true;
}

void CMeasManager::AnnounceAnisotropy(AnisotropyRun& r) {
  plat::SendMessage(m_pMainWnd, meas::WM_MEAS_STARTED, 0, MEAS_TYPE_SM_ANISOTROPY);
  r.readInterval = m_pBoard->GetReadInterval();
  r.reading.assign(static_cast<size_t>(r.n), 0.0);
  r.savedSeconds[0] = r.seconds[0];
  r.savedSeconds[1] = r.seconds[1];
  m_pDataManager->VisitAnisotropy([&](CAniProfData& set) {
    for (int p = 0; p < 2; ++p) r.base[p] = r.saved[p] = set.Data[r.rows[p]];
  });
  r.block.kind = r.peakTarget ? 0 : 1;
  r.block.targetCount = r.value;
  r.block.targetTime = static_cast<uint32_t>(std::max(0.0, r.value) * 1000.0);
  r.block.placement = r.placements[0];
  r.block.emissionWavelength = r.sm.CurrentEmissionWavelength;
  r.lastRead = m_pClock->Now();
}

void CMeasManager::ReportAnisotropy(AnisotropyRun& r) {
  meas::DecayProgress& block = r.block;
  block.peakCount = r.peak;
  if (r.switchTime >= 0.0) {
    block.kind = 1;
    block.targetTime = static_cast<uint32_t>(std::max(r.seconds[0], r.seconds[1]) * 1000.0);
    block.elapsed = static_cast<uint32_t>(std::min(r.seconds[0], r.seconds[1]) * 1000.0);
  } else {
    block.elapsed = static_cast<uint32_t>(r.seconds[r.cur] * 1000.0);
  }
  SetDecayProgress(block);
  plat::SendMessage(m_pMainWnd, meas::WM_MEAS_PROGRESS, 0, MEAS_TYPE_SM_ANISOTROPY);
  block.rangeReset = 0;
}

bool CMeasManager::ReadAnisotropy(AnisotropyRun& r) {
  if (m_pBoard->ReadData(r.reading.data(), r.n) != 1) {
    m_nLoopError = 2;
    return false;
  }
  const uint32_t now = m_pClock->Now();
  r.seconds[r.cur] += (now - r.lastRead) / 1000.0;
  r.lastRead = now;
  r.anyRead = true;
  m_pDataManager->VisitAnisotropy([&](CAniProfData& set) {
    Series& data = set.Data[r.rows[r.cur]];
    data.resize(static_cast<size_t>(r.n), 0.0);
    for (size_t i = 0; i < data.size(); ++i) data[i] = r.base[r.cur][i] + r.reading[i];
    r.peak = *std::max_element(data.begin(), data.end());
  });
  ReportAnisotropy(r);
  return true;
}

// A fresh interval of the current placement, on top of what it holds.
bool CMeasManager::RestartAnisotropy(AnisotropyRun& r) {
  m_pDataManager->VisitAnisotropy([&](CAniProfData& set) {
    r.base[r.cur] = set.Data[r.rows[r.cur]];
    r.base[r.cur].resize(static_cast<size_t>(r.n), 0.0);
  });
  r.lastRead = m_pClock->Now();
  return m_pBoard->StartMeasurement(0, 1) == 1;
}

bool CMeasManager::SwitchAnisotropy(AnisotropyRun& r, int next) {
  m_pDataManager->VisitAnisotropy([&](CAniProfData& set) {
    for (int p = 0; p < 2; ++p) r.saved[p] = set.Data[r.rows[p]];
  });
  r.savedSeconds[0] = r.seconds[0];
  r.savedSeconds[1] = r.seconds[1];
  const bool toV = next == 0;
  r.cur = next;
  if (!ReadAnisotropyRates(r, false)) return false;
  if (m_pZantor->SetEmissionPolarizerAngle(toV ? 0 : 3) != 0) {
    m_nLoopError = 2;
    return false;
  }
  if (toV && r.aniStep) plat::PostMessage(m_pMainWnd, meas::WM_ANI_UPDATE, 0, 0);
  plat::SendMessage(m_pMainWnd, meas::WM_SAVE_ANISOTROPY_LOG, 0, 0);
  r.block.placement = r.placements[r.cur];
  r.block.rangeReset = 1;
  if (!RestartAnisotropy(r)) {
    m_nLoopError = 2;
    return false;
  }
  return true;
}

void CMeasManager::RunAnisotropyLoop(AnisotropyRun& r) {
  r.instrumentAsked = m_pClock->Now();
  for (;;) {
    const bool ended = m_pBoard->IsMeasuring() == 0;
    if (ended || !r.anyRead || m_pClock->Now() - r.lastRead >= r.readInterval) {
      if (!ReadAnisotropy(r)) break;
      if (r.peakTarget && r.switchTime < 0.0 && r.peak > r.value) r.switchTime = r.seconds[0];
    }
    if (m_bStop.load()) {
      if (StopAnisotropy(r) == Pass::kNext) continue;
      break;
    }
    if (m_bPause.load()) {
      if (PauseAnisotropy(r) == Pass::kNext) continue;
      break;
    }
    if (AdvanceAnisotropy(r, ended) == Pass::kEnd) break;
    if (WatchInstrument(r.instrumentAsked) == Pass::kEnd) break;
    m_pClock->Sleep(1);
  }
}

// A stop with V ahead of H: the operator may have H measured on to V's
// time; else both go back to a time they share.
CMeasManager::Pass CMeasManager::StopAnisotropy(AnisotropyRun& r) {
  m_pBoard->StopMeasurement();
  const bool vAhead = r.seconds[0] > r.seconds[1] + 0.01;
  if (r.cur == 0 && vAhead && r.switchTime < 0.0) {
    const bool yes =
        !m_bExcitationOffAtEnd.load() &&
        plat::SendMessage(m_pMainWnd, meas::WM_ASK_USER, meas::text::kContinueWithH, plat::MB_YESNO) == plat::IDYES;
    if (yes) {
      // H is measured on until it has V's time.
      m_bStop = 0;
      r.switchTime = r.seconds[0];
      return SwitchAnisotropy(r, 1) ? Pass::kNext : Pass::kEnd;
    }
    m_pDataManager->VisitAnisotropy([&](CAniProfData& set) { set.Data[r.rows[0]] = r.saved[0]; });
    r.seconds[0] = r.savedSeconds[0];
    return Pass::kEnd;
  }
  if (r.cur == 1 && vAhead) {
    const bool finish = m_bExcitationOffAtEnd.load() ||
                        plat::SendMessage(m_pMainWnd, meas::WM_ASK_USER, meas::text::kFinishDifferentTime,
                                          plat::MB_YESNO) == plat::IDYES;
    if (!finish) {
      m_bStop = 0;
      if (r.switchTime < 0.0) r.switchTime = r.seconds[0];
      return RestartAnisotropy(r) ? Pass::kNext : Pass::kEnd;
    }
    m_pDataManager->VisitAnisotropy([&](CAniProfData& set) {
      if (r.savedSeconds[1] > 0.0) {
        set.Data[r.rows[0]] = r.saved[0];
        set.Data[r.rows[1]] = r.saved[1];
        r.seconds[0] = r.savedSeconds[0];
        r.seconds[1] = r.savedSeconds[1];
      } else {
        for (size_t row : r.rows) std::fill(set.Data[row].begin(), set.Data[row].end(), 0.0);
        r.seconds[0] = r.seconds[1] = 0.0;
      }
    });
  }
  return Pass::kEnd;
}

CMeasManager::Pass CMeasManager::PauseAnisotropy(AnisotropyRun& r) {
  m_pBoard->StopMeasurement();
  while (m_bPause.load() && !m_bStop.load()) m_pClock->Sleep(1);
  if (m_bStop.load()) return Pass::kNext;
  if (!RestartAnisotropy(r)) {
    m_nLoopError = 2;
    return Pass::kEnd;
  }
  return Pass::kNext;
}

// The end of an interval: on to the other placement while it has time to
// make up, else a fresh interval of this one.
CMeasManager::Pass CMeasManager::AdvanceAnisotropy(AnisotropyRun& r, bool ended) {
  if (r.Done(0) && r.Done(1)) return Pass::kEnd;
  if (!ended && !r.Done(r.cur)) return Pass::kOn;
  m_pBoard->StopMeasurement();
  const int other = 1 - r.cur;
  if (!r.Done(other)) return SwitchAnisotropy(r, other) ? Pass::kOn : Pass::kEnd;
  if (!RestartAnisotropy(r)) {
    m_nLoopError = 2;
    return Pass::kEnd;
  }
  return Pass::kOn;
}

void CMeasManager::EndAnisotropy(AnisotropyRun& r, void** out) {
  m_pBoard->StopMeasurement();
  if (m_nLoopError.load() == 0) ReadAnisotropyRates(r, false);
  m_pDataManager->VisitAnisotropy([&](CAniProfData& set) {
    for (int p = 0; p < 2; ++p)
      set.MeasCondition[r.rows[p]].MeasTime = static_cast<int32_t>(r.seconds[p] * 1000.0 + 0.5);
  });
  if (out) *out = r.set;
  ReportAnisotropy(r);
  if (r.aniStep) plat::PostMessage(m_pMainWnd, meas::WM_ANI_UPDATE, 0, 0);
  plat::SendMessage(m_pMainWnd, meas::WM_SAVE_ANISOTROPY_LOG, 0, 0);
}
