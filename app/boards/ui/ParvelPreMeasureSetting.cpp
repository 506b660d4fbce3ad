/*
 * Supplies the board's part of the light regulation; the window, the thread and the buttons come
 * from CPreviewRegulationDlg. InitBoard copies the board's adjust data and stop condition, from
 * which the integration, target and band are derived. RunWorker runs on the worker thread,
 * repeating integration passes and reporting trouble through its over-light and error flags.
 * RestoreBoard puts the saved stop condition back at the end of the run.
 */
#include "app/boards/ui/ParvelPreMeasureSetting.h"

#include <algorithm>
#include <cmath>

#include "app/resources/StringTable.h"
#include "platform/ui/dialog_builders.h"

namespace {
constexpr int kStopCycles = 2;  // "Number of Cycle"
constexpr int kDummyLower = 10000, kDummyUpper = 10010;
}  // namespace

// The values follow the field order of Ids. A -1 stands for a control without an id; the base then
// leaves the cursor spin out.
const CPreviewRegulationDlg::Ids CParvelPreMeasureSetting::kIds = {1537, 1621, -1,   1619, 1620, 1611, -1,   1612, 1535,
                                                                   1536, 1538, 1603, 1542, 1606, 1545, 1546, 1618};

CParvelPreMeasureSetting::CParvelPreMeasureSetting()
    : CPreviewRegulationDlg(kIds, res::Localized("Optical Intensity regulation", "光量調整"), 400, 180, "x %d times") {}

// The worker calls RunWorker, an override of this class, so it must end here: once the base
// destructor runs, this part of the object is gone.
CParvelPreMeasureSetting::~CParvelPreMeasureSetting() { EndWorker(); }

int CParvelPreMeasureSetting::RangeIndex() const {
  return m_pParvel ? std::clamp(m_pParvel->GetTimeRangeIndex(), 0, 8) : 0;
}

int CParvelPreMeasureSetting::TableIntegration() const {
  if (!m_pParvel) return 1;
  // Indexes from the settings are checked before they pick a table entry.
  const int ch = m_pParvel->GetChannelIndex() - 4;
  const int tr = m_pParvel->GetTimeRangeIndex();
  if (ch < 0 || ch > 3 || tr < 0 || tr > 8) return 0;
  // The table counts all triggers together, so an entry of 1000 with 10 triggers gives 100. An
  // index outside the table gives 0, which makes the target 0 as well.
  return m_Adjust.AdjustIntegCount[ch][tr] / m_nTrigger;
}

bool CParvelPreMeasureSetting::InitBoard() {
  if (!m_pParvel) return false;
  m_Adjust = m_pParvel->GetAdjustData();
  // RunWorker overwrites the stop condition; this copy is what RestoreBoard writes back.
  m_SavedStop = m_pParvel->GetStopCondition();
  // The trigger count is used as a divisor later, so it is kept at 1 or more.
  m_nTrigger = std::max(1, m_pParvel->GetTriggerCount());
  m_nIntegration = TableIntegration();
  return true;
}

int CParvelPreMeasureSetting::ComputeTarget() const {
  // MaxCountingRate is a percentage. With 10 triggers, 3 %, an integration of 100 and time range 3
  // (factor 10) the target is 10 * 3 * 100 * 10 / 100 = 300.
  const double t =
      static_cast<double>(m_nTrigger) * m_Adjust.MaxCountingRate * m_nIntegration * kGateFactors[RangeIndex()] / 100.0;
  // Converting a double outside the int range is undefined, so such a result becomes 0, which
  // OnStart rejects as a target.
  if (!std::isfinite(t) || t < 0.0 || t > 2147483647.0) return 0;
  return static_cast<int>(t);
}

void CParvelPreMeasureSetting::StoreAdjustData() {
  m_Adjust.IntegrationTimes = m_nIntegration;
  if (m_pParvel) m_pParvel->SetAdjustData(m_Adjust);
}

void CParvelPreMeasureSetting::ComputeBand() {
  // A dummy instrument gets a fixed band that does not depend on the target.
  if (m_pZantor && m_pZantor->IsDummy()) {
    m_nLower = kDummyLower;
    m_nUpper = kDummyUpper;
    return;
  }
  // The band is rounded outwards: a target of 310 with 5 % on both sides gives 325.5 and 294.5,
  // hence 294 to 326.
  m_nUpper = std::max(0, static_cast<int>(std::ceil((1.0 + m_Adjust.MaxCountToleranceUpper) * m_nTarget)));
  m_nLower = std::max(0, static_cast<int>(std::floor((1.0 - m_Adjust.MaxCountToleranceLower) * m_nTarget)));
}

// A failed read returns false with *failed set, so callers must test both. Without a card there is
// no limit to exceed.
bool CParvelPreMeasureSetting::CardRateTooHigh(bool* failed) {
  if (!m_pCard) return false;
  uint32_t start = 0, stop = 0;
  if (!m_pCard->GetCountingRate(&start, &stop)) {
    *failed = true;
    return false;
  }
  return (m_pCard->IsReverse() ? start : stop) > m_pCard->GetProtectLimit();
}

void CParvelPreMeasureSetting::RunWorker(int* overLight, int* error) {
  IBoardDialogInstrument& z = *m_pZantor;
  IParvelDialogBoard& b = *m_pParvel;
  // Automatic regulation starts at the smallest iris position, and moves there before the light
  // goes on, so that the first exposure is the weakest.
  if (m_bAuto && z.MoveIris(1) != 0) {
    *error = 1;
    return;
  }
  if (z.SetExcitation(true) != 0 || (z.HasShutterControl() && z.SetShutter(true) != 0)) {
    *error = 1;
    return;
  }
  uint32_t rate = 0;
  if (!b.GetCountingRate(&rate)) {
    *error = 1;
    return;
  }
  if (rate > z.GetPMTProtectLimit(0)) {
    *overLight = *error = 1;
    return;
  }
  bool failed = false;
  if (CardRateTooHigh(&failed) || failed) {
    *(failed ? error : overLight) = 1;
    if (!failed) *error = 1;
    return;
  }
  b.SetStopCondition({kStopCycles, static_cast<float>(m_nIntegration)});
  if (!b.StartMeasurement()) {
    *error = 1;
    return;
  }
  while (!StopAsked()) {
    if (CardRateTooHigh(&failed) || failed) {
      *(failed ? error : overLight) = 1;
      if (!failed) *error = 1;
      break;
    }
    if (!b.ReadData(m_Read)) {
      *error = 1;
      break;
    }
    if (b.LastFrameSum() / m_nTrigger > z.GetPMTProtectLimit(0)) {
      // The light goes off here at once instead of waiting for the window to handle the end of the
      // worker.
      z.SetExcitation(false);
      if (z.HasShutterControl()) z.SetShutter(false);
      *overLight = 1;
      break;
    }
    // Polling goes on until the pass is complete, so the display and the regulation work on whole
    // passes.
    if (b.IsMeasuring()) continue;
    PublishData();
    bool more = true;
    // In manual mode more stays true and passes repeat until a stop is asked for. The notify comes
    // after the iris move, so the window shows the new position.
    if (m_bAuto) more = RegulateStep(CIrisRegulator::Direction(DisplayMax(), m_nLower, m_nUpper), error);
    PostNotify();
    b.CloseDevice();
    if (!more || StopAsked()) break;
    if (!b.StartMeasurement()) {
      *error = 1;
      break;
    }
  }
  // A loop left after the close inside it arrives here with the device closed already, so
  // CloseDevice has to accept a second call.
  b.CloseDevice();
}

void CParvelPreMeasureSetting::RestoreBoard() {
  if (m_pParvel) m_pParvel->SetStopCondition(m_SavedStop);
}

double CParvelPreMeasureSetting::TimeRangeNs() const { return m_pParvel ? m_pParvel->GetTimeRange() : 0.0; }
int CParvelPreMeasureSetting::ChannelCount() const { return m_pParvel ? m_pParvel->GetChannelCount() : 0; }
