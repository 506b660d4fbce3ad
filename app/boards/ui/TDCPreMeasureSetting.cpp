/*
 * Two kinds of light regulation live here: a worker loop that repeats short TDC measurements and
 * steps the iris or reports a ratio, and a small dialog where the operator moves the iris by hand.
 * InitBoard reads the board's settings and stop condition, ComputeTarget and ComputeBand turn them
 * into limits, RunWorker measures against those limits, and RestoreBoard puts the stop condition
 * back. The worker passes its last ratio on through an atomic, which Acceptable reads. In the
 * hand-operated dialog m_bEnded gates the handlers, so rates or focus changes that arrive after
 * closing do nothing.
 */
#include "app/boards/ui/TDCPreMeasureSetting.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <algorithm>
#include <cmath>

#include "app/boardfacts/BoardDescription.h"
#include "app/resources/StringTable.h"
#include "platform/core/guard.h"
#include "platform/core/numconv.h"
#include "platform/ui/dialog_builders.h"

namespace {
constexpr int kStopCycles = 5;  // stop condition: number of cycles
}  // namespace

const CPreviewRegulationDlg::Ids CTDCPreMeasureSetting::kIds = {1866, 1867, -1,   1868, 1869, 1870, 1895, 1871, 1872,
                                                                1873, 1874, 1603, 1875, 1876, 1877, 1878, 1879};

CTDCPreMeasureSetting::CTDCPreMeasureSetting()
    : CPreviewRegulationDlg(kIds, res::Localized("Optical Intensity regulation", "光量調整"), 400, 180, "x %d Shots") {}

// The worker has to end here, not in the base class: RunWorker uses this class's members, which
// are gone once this destructor has finished.
CTDCPreMeasureSetting::~CTDCPreMeasureSetting() { EndWorker(); }

bool CTDCPreMeasureSetting::InitBoard() {
  m_bResultValid = 0;
  m_nResultCode = 0;
  if (!m_pTDC) return false;
  m_Adjust = m_pTDC->GetAdjustData();
  // Kept for RestoreBoard, because RunWorker overwrites the board's stop condition.
  m_SavedStop = m_pTDC->GetStopCondition();
  // The count is at least 1 whatever the set-up holds: it divides below.
  m_nUpdateCount = std::max(1, m_pTDC->GetDataUpdateCount());
  const int range = m_pTDC->GetTimeRangeIndex();
  const int a = range >= 0 && static_cast<size_t>(range) < m_Adjust.AdjustIntegCount.size()
                    ? m_Adjust.AdjustIntegCount[range]
                    : 0;
  // Raises the stored count to at least one update block. With an update count of 10, a stored 25
  // gives q = 2.5 and 25 integrations; a stored 4 gives q = 0.4, lifted to 1, and 10 integrations.
  // An index outside the table counts as 0 and ends at the same minimum.
  double q = static_cast<double>(a) / m_nUpdateCount;
  if (q < 1.0) q = 1.0;
  m_nIntegrationTimes = static_cast<int>(m_nUpdateCount * q);
  m_nKeptIntegration = m_nIntegrationTimes;
  return true;
}

// Scales the allowed counting rate by the channel width and the integrations. With channels twice
// BaseTimeCh, a MaxCountingRate of 50 and 100 integrations, the target is 2 * (0.5 * 100) = 100.
// The negated comparison also turns away a NaN BaseTimeCh. 0 stands for no target.
int CTDCPreMeasureSetting::ComputeTarget() const {
  if (!m_pTDC || !(m_Adjust.BaseTimeCh > 0.0)) return 0;
  const double t = m_pTDC->GetTimePerChannel(m_pTDC->GetChannelIndex(), m_pTDC->GetTimeRangeIndex()) /
                   m_Adjust.BaseTimeCh * (m_Adjust.MaxCountingRate / 100.0 * m_nIntegrationTimes);
  // A target that is no finite int is none.
  if (!std::isfinite(t) || t < 0.0 || t > 2147483647.0) return 0;
  return static_cast<int>(t);
}

// The edit holds update blocks, not integrations, and the division drops the remainder: 25
// integrations at an update count of 10 show as 2, and StoreAdjustData turns that 2 into 20.
int CTDCPreMeasureSetting::IntegrationShown() const { return std::max(1, m_nIntegrationTimes / m_nUpdateCount); }

void CTDCPreMeasureSetting::StoreAdjustData() {
  if (!m_pTDC) return;
  m_nIntegrationTimes = m_nUpdateCount * std::max(1, plat::ui::TextInt(*this, m_Ids.integration));
  m_pTDC->SetAdjustData(m_Adjust);
}

// Rounds outwards, so the count band is never narrower than the tolerances: a target of 1000 with
// both tolerances at 0.25 gives 750 to 1250. For the ratio, a reference of 0.5, offset 0.125,
// tolerance 0.125 and minimum 0.0625 give a band of 0.25 to 0.375 and a manual limit of 0.375.
// minRateRatio is the floor of all three ratio values.
void CTDCPreMeasureSetting::ComputeBand() {
  m_nUpper = std::max(0, static_cast<int>(std::ceil((1.0 + m_Adjust.MaxCountToleranceUpper) * m_nTarget)));
  m_nLower = std::max(0, static_cast<int>(std::floor((1.0 - m_Adjust.MaxCountToleranceLower) * m_nTarget)));
  const double e = std::max(0.0, m_dRateRatioRef - m_Settings.irisAdjustOffset);
  m_dLowRatio = std::max(m_Settings.minRateRatio, e - m_Settings.irisAdjustTolerance);
  m_dHighRatio = std::max(m_Settings.minRateRatio, e);
  m_dRatioLimit = std::max(e, m_Settings.minRateRatio);
}

// In reverse mode the start channel carries the rate to be judged, otherwise the stop channel.
// m_pTDC must be set.
uint32_t CTDCPreMeasureSetting::SignalRate(uint32_t start, uint32_t stop) const {
  return m_pTDC->IsReverse() ? start : stop;
}

// Body of the worker. A fault sets *error and too much light sets *overLight; a requested stop or
// a failed detector at the start leaves both untouched. m_pZantor and m_pTDC are used unchecked,
// so both must be set before the worker starts.
void CTDCPreMeasureSetting::RunWorker(int* overLight, int* error) {
  IBoardDialogInstrument& z = *m_pZantor;
  ITDCDialogBoard& b = *m_pTDC;
  const bool ownMono = m_Settings.monochromatorType == 0;
  const int mode = b.GetMode();
  m_nLastDirection = 0;
  if (m_bAuto) {
    if (ownMono) {
      // The shutter closes before the grating moves and opens again only once the iris is at 1 and
      // the grating is in position, so the automatic search starts from the smallest opening.
      if (z.HasShutterControl()) z.SetShutter(false);
      if (z.GratingNeedsOrigin()) z.GratingOrigin();
      if (z.DetectorFailed()) return;
    }
    if (z.MoveIris(1) != 0) {
      *error = 1;
      if (!b.IsDummy()) b.MeasureStop();
      return;
    }
    if (ownMono) {
      z.MoveGrating(m_Settings.gratingPosition);
      if (z.HasShutterControl()) z.SetShutter(true);
    }
  }
  if (z.SetExcitation(true) != 0 || (z.HasShutterControl() && z.SetShutter(true) != 0)) {
    *error = 1;
    if (!b.IsDummy()) b.MeasureStop();
    return;
  }
  // A failed reading returns false and sets *failed, so callers must test both. The call has to
  // stand first in the condition, as it fills the flag tested after it.
  const auto rateTooHigh = [&](bool* failed) {
    uint32_t start = 0, stop = 0;
    if (!b.GetCountingRate(&start, &stop)) {
      *failed = true;
      return false;
    }
    return SignalRate(start, stop) > z.GetCountingRateLimit(mode);
  };
  bool failed = false;
  if (rateTooHigh(&failed) || failed) {
    *(failed ? error : overLight) = 1;
    if (!b.IsDummy()) b.MeasureStop();
    return;
  }
  // Each pass is a short measurement with these limits, started again at the end of the loop until
  // a stop is asked, the regulation is done or something fails.
  b.SetStopCondition({kStopCycles, static_cast<float>(m_nIntegrationTimes)});
  if (!b.ApplySetup() || !b.StartMeasurement()) {
    *error = 1;
    if (!b.IsDummy()) b.MeasureStop();
    return;
  }
  while (!StopAsked()) {
    if (rateTooHigh(&failed) || failed) {
      *(failed ? error : overLight) = 1;
      break;
    }
    if (!b.ReadData(m_Read)) {
      *error = 1;
      break;
    }
    // A single frame above the detector limit cuts the light at once, before the flag is set and
    // the loop left.
    if (b.LastFrameSum() > z.GetPMTProtectLimit(mode)) {
      z.SetExcitation(false);
      if (z.HasShutterControl()) z.SetShutter(false);
      *overLight = 1;
      break;
    }
    // The rate and frame checks above run on each poll while the board is measuring; publishing
    // and regulating wait for the finished measurement.
    if (b.IsMeasuring()) continue;
    PublishData();
    if (m_bAuto) {
      int s = CIrisRegulator::Direction(DisplayMax(), m_nLower, m_nUpper);
      // The ratio can overrule the direction taken from the counts. With a band of 0.25 to 0.375,
      // a ratio of 0.3 turns -1 into 0, and a ratio of 0.2 forces 1 whatever the counts said.
      // Above 0.375 the count direction stands.
      if (m_Settings.multistopLightAdjustMethod == 1) {
        const double r = b.GetSignalRatio(m_nDarkOffset);
        m_dLastRatio = r;
        if (r >= m_dLowRatio && r <= m_dHighRatio && s == -1) s = 0;
        if (r < m_dLowRatio) s = 1;
      }
      const bool more = RegulateStep(s, error);
      PostNotify();
      if (!more) break;
    } else {
      if (m_Settings.multistopLightAdjustMethod == 1) m_dLastRatio = b.GetSignalRatio(m_nDarkOffset);
      PostNotify();
    }
    if (StopAsked()) break;
    if (!b.StartMeasurement()) {
      *error = 1;
      break;
    }
  }
  // The breaks and a requested stop all end here, so a real board is not left measuring.
  if (!b.IsDummy()) b.MeasureStop();
}

// Automatic mode refuses only when the last direction was -1; RunWorker starts it at 0. Manual
// mode compares either the last ratio or the displayed maximum with its upper limit, and too
// little light is no obstacle.
bool CTDCPreMeasureSetting::Acceptable() const {
  if (m_bAuto) return m_nLastDirection != -1;
  if (m_Settings.multistopLightAdjustMethod == 1) return m_dLastRatio.load() <= m_dRatioLimit;
  return DisplayMax() <= m_nUpper;
}

void CTDCPreMeasureSetting::RestoreBoard() {
  if (!m_pTDC) return;
  m_pTDC->SetStopCondition(m_SavedStop);
  if (!m_pTDC->IsDummy()) m_pTDC->SetCountModeStopCondition(m_nUpdateCount);
}

void CTDCPreMeasureSetting::OnRecoveryFailed() {
  m_nResultCode = kDetectorFailed;
  m_bResultValid = 1;
}

// Only OK and Back make the result valid. After any other code m_bResultValid keeps the 0 set by
// InitBoard, unless OnRecoveryFailed has set it.
void CTDCPreMeasureSetting::OnLeaving(int code) {
  if (code == plat::IDOK || code == kBack) {
    m_nResultCode = code == plat::IDOK ? kAccepted : kBack;
    m_bResultValid = 1;
  }
}

double CTDCPreMeasureSetting::TimeRangeNs() const { return m_pTDC ? m_pTDC->GetTimeRange() : 0.0; }
int CTDCPreMeasureSetting::ChannelCount() const { return m_pTDC ? m_pTDC->GetChannelCount() : 0; }

// ---- iris check dialogs -------------------------------------------------------

CRateCheckDlg::CRateCheckDlg(const char* caption) {
  setWindowTitle(plat::ui::Q(caption));
  SetTemplateSize(180, 90);
  plat::ui::AddLabel(*this, -1, "IRIS", {7, 9, 40, 10});
  plat::ui::AddEdit(*this, IDC_IRIS, {50, 7, 40, 12});
  plat::ui::AddUpDown(*this, IDC_IRIS_SPIN, {91, 7, 10, 12}, [this](int d) { OnIrisSpin(d); });
  plat::ui::AddLabel(*this, -1, res::Localized("Start", "スタート"), {7, 27, 40, 10});
  plat::ui::AddEdit(*this, IDC_START, {50, 25, 50, 12}, plat::ui::EditKind::ReadOnly);
  plat::ui::AddLabel(*this, -1, res::Localized("Stop", "ストップ"), {7, 43, 40, 10});
  plat::ui::AddEdit(*this, IDC_STOP, {50, 41, 50, 12}, plat::ui::EditKind::ReadOnly);
  plat::ui::AddLabel(*this, -1, res::Localized("Counting Rate", "計数率"), {7, 59, 60, 10});
  plat::ui::AddEdit(*this, IDC_RATE, {70, 57, 50, 12}, plat::ui::EditKind::ReadOnly);
  plat::ui::AddLabel(*this, -1, "%", {123, 59, 10, 10});
  plat::ui::AddButton(*this, plat::IDOK, "OK", {125, 7, 50, 14});
  plat::ui::AddButton(*this, plat::IDCANCEL, res::Localized("Cancel", "キャンセル"), {125, 25, 50, 14});
  Map().OnNotify(IDC_IRIS, plat::ui::EN_KILLFOCUS, this, &CRateCheckDlg::CommitIris);
  Map().OnCommand(kBack, [this] { EndDialog(kBack); });
  // Enter moves the iris to the typed value; it never closes the dialog.
  SetEnterRule(Rule::Ignore());
}

CTDCPreMeasureSettingSingle::CTDCPreMeasureSettingSingle() : CRateCheckDlg(res::Localized("Condition", "条件")) {}
CTCC900PreMeasureSetting::CTCC900PreMeasureSetting() : CRateCheckDlg(res::Localized("Condition", "条件")) {}

bool CRateCheckDlg::OnInitDialog() {
  m_bEnded = false;
  if (m_bPlace) {
    // Shifts the dialog by the button's own offset so that OK lands near m_ptPlace: for a place of
    // (500, 300) and OK at (200, 10) the dialog goes to (300, 290).
    if (QWidget* ok = GetDlgItem(plat::IDOK)) move(m_ptPlace - ok->pos());
  }
  if (m_pZantor) {
    const int r = m_pZantor->SetExcitation(true);
    plat::ui::ShowErrorOnFailure(r, m_pZantor->GetErrorText(r));
    if (m_pZantor->HasShutterControl()) {
      const int s = m_pZantor->SetShutter(true);
      plat::ui::ShowErrorOnFailure(s, m_pZantor->GetErrorText(s));
    }
    m_nIris = m_pZantor->GetIrisPosition();
  }
  m_bOverRate = 0;
  ShowIris();
  return true;
}

// Three digits with leading zeros keep hundreds, tens and ones at fixed caret positions, which the
// arrow keys in keyPressEvent rely on.
void CRateCheckDlg::ShowIris() { plat::ui::SetText(*this, IDC_IRIS, plat::Format("%03d", m_nIris)); }

void CRateCheckDlg::MoveIrisTo(int position) {
  if (!m_pZantor) return;
  const int r = m_pZantor->MoveIris(position);
  plat::ui::ShowErrorOnFailure(r, m_pZantor->GetErrorText(r));
  // Read back instead of taking the requested value, so that after a failed move the edit shows
  // what the instrument reports.
  m_nIris = m_pZantor->GetIrisPosition();
}

void CRateCheckDlg::CommitIris() {
  // Closing can take the focus from the edit and call this; an ended dialog must not move the
  // iris.
  if (m_bEnded) return;
  const int want = plat::ui::TextInt(*this, IDC_IRIS);
  const int top = m_pZantor ? std::max(1, m_pZantor->GetIrisMax()) : 100;
  // Leaving the edit without a change (the dialog closing) sends nothing.
  const int target = std::clamp(want, 1, top);
  if (!m_pZantor || target != m_pZantor->GetIrisPosition()) MoveIrisTo(target);
  ShowIris();
}

// Only the sign of delta counts: each call asks for one position up or down from where the
// instrument stands.
void CRateCheckDlg::OnIrisSpin(int delta) {
  if (!m_pZantor) return;
  const int cur = m_pZantor->GetIrisPosition();
  const int want = std::clamp(cur + (delta > 0 ? 1 : -1), 1, 100);
  if (want != cur) MoveIrisTo(want);
  ShowIris();
}

void CRateCheckDlg::keyPressEvent(QKeyEvent* e) {
  auto* edit = Control<QLineEdit>(IDC_IRIS);
  const bool inIris = edit && focusWidget() == edit;
  if (inIris && (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) && m_pZantor) {
    // The digit at the caret steps: hundreds, tens, ones.
    const int caret = edit->cursorPosition();
    // With "045" and the caret at 1, Up adds 10 and gives 055; at 0 it would add 100 and be
    // clamped to the top. The caret is put back afterwards because setting the text moves it.
    const int step = caret <= 0 ? 100 : (caret == 1 ? 10 : 1);
    const int top = std::max(1, m_pZantor->GetIrisMax());
    const int value = plat::ui::TextInt(*this, IDC_IRIS) + (e->key() == Qt::Key_Up ? step : -step);
    MoveIrisTo(std::clamp(value, 1, top));
    ShowIris();
    edit->setCursorPosition(caret);
    e->accept();
    return;
  }
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    CommitIris();
    e->accept();
    return;
  }
  Dialog::keyPressEvent(e);
}

void CRateCheckDlg::ShowRate(unsigned startRate, unsigned stopRate, double ratio) {
  if (m_bEnded) return;
  plat::ui::SetText(*this, IDC_START, plat::Format("%4d", static_cast<int>(startRate)));
  plat::ui::SetText(*this, IDC_STOP, plat::Format("%4d", static_cast<int>(stopRate)));
  // As the counting-rate bar shows it.
  plat::ui::SetText(*this, IDC_RATE, boards::RatioText(ratio, !m_pBoard || m_pBoard->RatioIsPercentage()));
  if (!m_pZantor) return;
  const bool reverse = m_pBoard && m_pBoard->IsReverse();
  const unsigned rate = reverse ? startRate : stopRate;
  // Only a rate strictly above the limit ends the dialog. It closes with the same code as Cancel,
  // so m_bOverRate is what tells the two apart.
  if (rate > m_pZantor->GetPMTProtectLimit(m_pBoard ? m_pBoard->ProtectMode() : TDC_MODE_M_SINGLE)) {
    m_bOverRate = 1;
    EndDialog(plat::IDCANCEL);
  }
}

void CRateCheckDlg::hideEvent(QHideEvent* e) {
  plat::Guarded([&] {
    if (m_bEnded) return;
    // Set before the light is switched off, so that a second hide event does not repeat it and
    // late readings are ignored.
    m_bEnded = true;
    if (m_bLightOffAtClose && m_pZantor) {
      const int r = m_pZantor->SetExcitation(false);
      plat::ui::ShowErrorOnFailure(r, m_pZantor->GetErrorText(r));
      if (m_pZantor->HasShutterControl()) {
        const int s = m_pZantor->SetShutter(false);
        plat::ui::ShowErrorOnFailure(s, m_pZantor->GetErrorText(s));
      }
    }
  });
  Dialog::hideEvent(e);
}
