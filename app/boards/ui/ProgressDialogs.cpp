/*
 * Shows the progress of a running measurement in modeless status windows. Each progress record
 * handed to UpdateProgress is sorted by its stop condition, which decides the bar's range, the
 * value text, the label and the estimate of the time left. The range is set from the first record
 * after a window opens and must be in place before a position is written, since positions are
 * clamped to it. Two of the windows also work out counting rates and return a warning when these
 * pass a limit. The Skip buttons share one question, which pauses the measurement and afterwards
 * sees to the shutter.
 */
#include "app/boards/ui/ProgressDialogs.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <numeric>

#include "app/boardfacts/BoardDescription.h"
#include "app/messages/MeasType.h"
#include "app/resources/StringTable.h"
#include "app/widgets/edits.h"
#include "app/widgets/wintypes.h"
#include "platform/core/msgbox.h"
#include "platform/core/numconv.h"
#include "platform/ui/dialog_builders.h"

using plat::ui::SetText;

namespace {

// Measurement types whose progress shows the wavelength and may skip it.
bool ShowsWavelength(int measType) {
  return measType == MEAS_TYPE_LIFETIME || measType == MEAS_TYPE_SM_LIFETIME_ADD || measType == MEAS_TYPE_SM_LIFETIME;
}

// A millisecond count of a progress record as the windows show it.
int Ms(uint32_t ms) { return static_cast<int>(std::min<uint32_t>(ms, INT32_MAX)); }

// Makes a measured value fit for an integer bar: NaN, infinities, zero and negatives give 0,
// fractions are cut (12.9 gives 12), and large values stop at the int maximum. The tests come
// before the cast because converting an out-of-range double to int is undefined.
int ClampToInt(double v) {
  if (!std::isfinite(v) || v <= 0.0) return 0;
  return v >= 2147483647.0 ? 2147483647 : static_cast<int>(v);
}

// A lamp colour with the string-table id of the text shown beside it.
struct Lamp {
  COLORREF colour;
  unsigned text;
};
// Indexed by the placement of a progress record; ShowCaptionAndLamp clamps that index to 0..3, so
// its bounds must follow a change of the table's length.
constexpr Lamp kLamps[4] = {
    {RGB(128, 0, 255), 10014}, {RGB(0, 255, 0), 10015}, {RGB(0, 0, 255), 10016}, {RGB(255, 0, 0), 10017}};

// Turns the trigger index of a Parvel record into the number of triggers, which is the divisor of
// the rates: index 3 gives 10. The index check in CParvelProgressDlg::UpdateProgress repeats the
// length 7.
constexpr int kTriggerNumbers[7] = {1, 2, 5, 10, 20, 50, 100};
constexpr unsigned kSkipQuestion = 13051;  // "Do you skip %.0lf nm measurement?"

// The position is clamped to the bar's present range because QProgressBar ignores a value outside
// it; a count that overshoots its target would otherwise leave the bar short of the end.
void SetProgress(plat::ui::Dialog& dlg, int id, double pos) {
  if (auto* p = dlg.Control<QProgressBar>(id)) p->setValue(std::clamp(ClampToInt(pos), p->minimum(), p->maximum()));
}

void SetProgressRange(plat::ui::Dialog& dlg, int id, double max) {
  if (auto* p = dlg.Control<QProgressBar>(id)) p->setRange(0, std::max(1, ClampToInt(max)));
}

// Remaining time when the measured quantity grows linearly: 0 once reached.
double Remaining(double target, double done, double elapsed) {
  // With a target of 1000 and 250 counted in 10000 ms, 750 * 10000 / 250 gives 30000 ms. The
  // callers ask only when done is above 0, because it is the divisor.
  return done >= target ? 0.0 : (target - done) * elapsed / done;
}

}  // namespace

// Whole seconds, with the remainder dropped: 3725000 ms gives 01:02:05. Hours are not wrapped into
// days and take more than two digits from 100 on. Negative and non-finite times show as 00:00:00.
std::string boardui::FormatHms(double ms) {
  // The cap of 3.6e15 ms is 1e9 hours, which keeps the hour count within an int when it is cast
  // below.
  const int64_t t = !std::isfinite(ms) || ms <= 0.0 ? 0 : static_cast<int64_t>(std::min(ms, 3.6e15));
  return plat::Format("%02d:%02d:%02d", static_cast<int>(t / 3600000), static_cast<int>(t % 3600000 / 60000),
                      static_cast<int>(t % 3600000 % 60000 / 1000));
}

// Asks whether to skip the measurement at this wavelength, holding it paused while the question is
// open. The instrument may be null; then no shutter is moved here.
void boardui::AskSkip(IProgressServices& services, IBoardDialogInstrument* instrument, double wavelength) {
  services.SetPause(true);
  // Cleared before the question opens, so that the test after it tells only of a save made in the
  // meantime.
  services.ClearInstrumentSaved();
  const std::string text = plat::Format(res::LoadString(kSkipQuestion).c_str(), wavelength);
  // The skip is set while the pause is still on; whoever waits for the pause to end then finds the
  // request already there.
  if (plat::MessageBox(text, "", plat::MB_YESNO | plat::MB_ICONQUESTION) == plat::IDYES) services.SetSkip();
  services.SetPause(false);
  // If the instrument state was saved during the question, shutter and excitation are both put
  // back. Otherwise only the shutter is set, and only on an instrument that can control it.
  if (services.TakeInstrumentSaved()) {
    services.RestoreShutterAndExcitation();
  } else if (instrument && instrument->HasShutterControl()) {
    // A failure is shown to the operator but undoes nothing: the answer stands and the pause has
    // already been lifted.
    const int r = instrument->SetShutter(true);
    plat::ui::ShowErrorOnFailure(r, instrument->GetErrorText(r));
  }
}

std::string boardui::ProgressLabelText(ProgressLabel which) {
  switch (which) {
    case ProgressLabel::kTime:
      return res::Localized("Time", "時間");
    case ProgressLabel::kPeakCount:
      return res::Localized("Peak Count", "ピークカウント");
    case ProgressLabel::kPeakCountPerChannel:
      return res::Localized("Peak Count /ch", "ピークカウント /ch");
    case ProgressLabel::kCycles:
      return res::Localized("Number of Cycle", "サイクル数");
    case ProgressLabel::kCursor:
      return res::Localized("Cursor1", "カーソル1");
    case ProgressLabel::kCursorPerChannel:
      return res::Localized("Cursor1 /ch", "カーソル1 /ch");
  }
  // Reached only by a value without a case above; the label is then empty.
  return {};
}

using boardui::ProgressLabel;
using boardui::ProgressLabelText;

// ---- TDC progress -------------------------------------------------------------

CTDCProgressBase::Stop CTDCProgressBase::StopKind(int mode, int index) {
  const boards::StopTable& stops = *boards::DescriptionOf(BOARD_KIND_TDC).ListedStops(mode);
  // The legacy entry is tested first, so it wins if a handed-out row has the same index.
  if (stops.legacy && stops.legacy->index == index) return Stop::kCondition5;
  const boards::StopRow* row = stops.HandedOutAt(index);
  // An index without a row is treated as an external stop and ends as kOther, for which ShowStop
  // writes nothing.
  switch (row != nullptr ? row->role : boards::StopRole::kExternal) {
    case boards::StopRole::kPeak:
      return Stop::kPeak;
    case boards::StopRole::kTime:
      return Stop::kTime;
    case boards::StopRole::kCycles:
      return Stop::kCycles;
    case boards::StopRole::kManual:
      return Stop::kManual;
    case boards::StopRole::kCursor:
      return Stop::kCursor;
    case boards::StopRole::kSingleShot:
    case boards::StopRole::kExternal:
      break;
  }
  return Stop::kOther;
}

// The derived window passes the ids of its own controls, through which the shared methods here
// reach them. The controls themselves are created later, in the derived constructor, so this one
// must not touch them.
CTDCProgressBase::CTDCProgressBase(const Ids& ids, int cx, int cy) : m_Ids(ids) {
  setWindowTitle(plat::ui::Q(res::Localized("Status", "状態")));
  SetTemplateSize(cx, cy);
  setModal(false);
  // The dialog closes only from the main frame.
  SetEnterRule(Rule::Ignore());
  SetEscapeRule(Rule::Ignore());
  SetCloseRule(Rule::Ignore());
  Map().OnCommand(ids.skip, this, &CTDCProgressBase::OnSkip);
}

// Chooses between two layouts. With anisotropy the lamp and its text are shown, and the wavelength
// text and Skip are hidden. Without it the lamp is hidden, and the wavelength text depends on the
// measurement type.
void CTDCProgressBase::InitVisibility() {
  const bool series = m_nSeriesMode == 1 || m_nSeriesMode == 2;
  for (int id : {IDC_LED, IDC_LED_TEXT})
    if (QWidget* w = GetDlgItem(id)) w->setVisible(m_bAnisotropy != 0);
  if (QWidget* t = GetDlgItem(m_Ids.text)) t->setVisible(!m_bAnisotropy && ShowsWavelength(m_nMeasType));
  // Skip needs a series as well: a lifetime measurement in series mode 1 has the button, the same
  // one in mode 0 does not.
  if (QWidget* s = GetDlgItem(m_Ids.skip)) s->setVisible(!m_bAnisotropy && ShowsWavelength(m_nMeasType) && series);
}

// The bar's range belongs to one showing of the window; dropping the flag makes the next showing
// take its range from its own first record.
void CTDCProgressBase::hideEvent(QHideEvent* e) {
  m_bRangeSet = false;
  Dialog::hideEvent(e);
}

void CTDCProgressBase::SetRange(int max) {
  SetProgressRange(*this, m_Ids.progress, max);
  m_bRangeSet = true;
}

// Writes the value, label, time left and bar position for one kind of stop. The bar's range must
// already be set for the same kind. The peakLabel argument matters only for the peak stop, where
// the two windows word it differently.
void CTDCProgressBase::ShowStop(const boards::TdcProgress& v, Stop kind, ProgressLabel peakLabel) {
  const int elapsedMs = Ms(v.elapsed);
  const double elapsed = elapsedMs;
  switch (kind) {
    case Stop::kTime: {
      const int limit = Ms(v.targetTime);
      // The last record may overrun the limit, so both time and bar are held to it: 12500 ms of
      // 10000 ms shows 00:00:00 and "10/10 s". Ms has made both numbers non-negative, so the
      // subtraction cannot overflow.
      SetText(*this, m_Ids.remain, boardui::FormatHms(std::max(0, limit - elapsedMs)));
      SetText(*this, m_Ids.value, plat::Format("%d/%d s", std::min(elapsedMs, limit) / 1000, limit / 1000));
      SetText(*this, m_Ids.label, ProgressLabelText(ProgressLabel::kTime));
      SetProgress(*this, m_Ids.progress, std::min(elapsedMs, limit));
      break;
    }
    case Stop::kPeak:
      // No estimate is possible before something has been counted. Until then the time left and
      // the bar keep what they showed, while the value text below is still refreshed.
      if (elapsed > 0 && v.peakCount > 0) {
        SetText(*this, m_Ids.remain, boardui::FormatHms(Remaining(v.stopValue, v.peakCount, elapsed)));
        SetProgress(*this, m_Ids.progress, v.peakCount);
      }
      SetText(*this, m_Ids.value, plat::Format("%.0lf/%.0lf Counts", v.peakCount, v.stopValue));
      SetText(*this, m_Ids.label, ProgressLabelText(peakLabel));
      break;
    case Stop::kCursor:
      if (elapsed > 0 && v.cursorCount > 0) {
        SetText(*this, m_Ids.remain, boardui::FormatHms(Remaining(v.stopValue2, v.cursorCount, elapsed)));
        SetProgress(*this, m_Ids.progress, v.cursorCount);
      }
      SetText(*this, m_Ids.value, plat::Format("%.0lf/%.0lf Counts", v.cursorCount, v.stopValue));
      SetText(*this, m_Ids.label, ProgressLabelText(ProgressLabel::kCursor));
      break;
    case Stop::kCycles:
      // The same guard as for the peak: the number of cycles done is the divisor of the estimate.
      if (elapsed > 0 && v.cycles > 0) {
        SetText(*this, m_Ids.remain, boardui::FormatHms(Remaining(v.stopValueInt, v.cycles, elapsed)));
        SetProgress(*this, m_Ids.progress, v.cycles);
      }
      SetText(*this, m_Ids.value, plat::Format("%d/%d Times", v.cycles, v.stopValueInt));
      SetText(*this, m_Ids.label, ProgressLabelText(ProgressLabel::kCycles));
      break;
    // A manual stop has no target, so there is nothing to estimate and the bar is held at its
    // start.
    case Stop::kManual:
      SetText(*this, m_Ids.label, ProgressLabelText(ProgressLabel::kPeakCount));
      SetText(*this, m_Ids.value, plat::Format("%.0lf Counts", v.peakCount));
      SetText(*this, m_Ids.remain, "*** / ***");
      SetProgress(*this, m_Ids.progress, 0);
      break;
    default:
      break;
  }
}

// Also keeps the wavelength of the latest record, which OnSkip puts into its question.
void CTDCProgressBase::ShowCaptionAndLamp(const boards::TdcProgress& v) {
  m_dWavelength = v.emissionWavelength;
  std::string caption = plat::Format(res::LoadString(10020).c_str(), v.emissionWavelength);
  if (m_nSeriesMode == 1 || m_nSeriesMode == 2) caption += plat::Format(" (%d/%d)", v.seriesIndex, v.seriesCount);
  setWindowTitle(plat::ui::Q(caption));
  // The lamp shows the colour; its text stands beside it.
  const Lamp& lamp = kLamps[std::clamp(v.placement, 0, 3)];
  // Setting the colour field alone paints nothing; update() asks Qt for the repaint.
  if (auto* led = Control<CLedDisp>(IDC_LED)) {
    led->m_Color = lamp.colour;
    led->update();
  }
  SetText(*this, IDC_LED_TEXT, res::LoadString(lamp.text));
}

// Without services there is nothing to pause or skip, so the click is ignored.
void CTDCProgressBase::OnSkip() {
  if (m_pServices) boardui::AskSkip(*m_pServices, m_pZantor, m_dWavelength);
}

namespace {

// The dialog is the lamp's Qt parent and deletes it. Both ids are the base's shared constants, by
// which InitVisibility and ShowCaptionAndLamp find the controls in either window.
void AddLamp(plat::ui::Dialog& dlg, int y) {
  auto* led = new CLedDisp(&dlg);
  dlg.SetControlId(led, CTDCProgressBase::IDC_LED);
  dlg.Place(led, 7, y, 12, 12);
  plat::ui::AddLabel(dlg, CTDCProgressBase::IDC_LED_TEXT, "", {22, y + 1, 80, 10});
}

}  // namespace

// The ids given to the base must be those of the controls added below. The base looks controls up
// by id, so a mismatch would show only as a field that is never filled.
CTDCMeasProgressDlg::CTDCMeasProgressDlg() : CTDCProgressBase({1411, 1412, 1414, 1376, 1347, 1756}, 200, 80) {
  plat::ui::AddLabel(*this, 1411, ProgressLabelText(ProgressLabel::kPeakCount), {7, 7, 70, 10});
  plat::ui::AddLabel(*this, 1412, "", {80, 7, 113, 10});
  plat::ui::AddLabel(*this, 1413, res::Localized("Remain", "残り"), {7, 21, 70, 10});
  plat::ui::AddLabel(*this, 1414, "", {80, 21, 113, 10});
  plat::ui::AddProgress(*this, 1376, {7, 35, 186, 10});
  AddLamp(*this, 50);
  plat::ui::AddLabel(*this, 1756, "", {7, 64, 130, 10});
  plat::ui::AddButton(*this, 1347, res::Localized("Skip", "スキップ"), {143, 62, 50, 14});
}

bool CTDCMeasProgressDlg::OnInitDialog() {
  m_bRangeSet = false;
  InitVisibility();
  return true;
}

void CTDCMeasProgressDlg::UpdateProgress(const boards::TdcProgress& v) {
  // Without a module the single mode stands in, because StopKind needs a mode to find its stop
  // table.
  const int mode = m_pTDC ? m_pTDC->GetMode() : TDC_MODE_M_SINGLE;
  const Stop kind = StopKind(mode, v.condition);
  // The range comes before ShowStop, whose bar position would otherwise be clamped to the old
  // range. A record can also ask for a new range in mid-run through rangeReset.
  if (!m_bRangeSet || v.rangeReset) {
    switch (kind) {
      case Stop::kTime:
        SetRange(Ms(v.targetTime));
        break;
      case Stop::kCursor:
        SetRange(ClampToInt(v.stopValue2));
        break;
      case Stop::kCondition5:
        SetRange(v.stopValueInt);
        break;
      default:
        SetRange(ClampToInt(v.stopValue));
        break;
    }
  }
  ShowStop(v, kind, ProgressLabel::kPeakCountPerChannel);
  ShowCaptionAndLamp(v);
}

// The peak and cursor rows each hold the count, the rate over the whole run and, in brackets, the
// figure for the latest increase.
CTDCProgressDlg::CTDCProgressDlg() : CTDCProgressBase({1884, 1885, 1892, 1893, 1750, 1894}, 230, 110) {
  plat::ui::AddLabel(*this, 1884, ProgressLabelText(ProgressLabel::kPeakCountPerChannel), {7, 7, 80, 10});
  plat::ui::AddLabel(*this, 1885, "", {90, 7, 133, 10});
  plat::ui::AddLabel(*this, -1, res::Localized("Peak", "ピーク"), {7, 21, 50, 10});
  plat::ui::AddLabel(*this, 1886, "", {60, 21, 50, 10});
  plat::ui::AddLabel(*this, 1887, "", {112, 21, 50, 10});
  plat::ui::AddLabel(*this, 1888, "", {164, 21, 59, 10});
  plat::ui::AddLabel(*this, -1, "Cursor 1", {7, 35, 50, 10});
  plat::ui::AddLabel(*this, 1889, "", {60, 35, 50, 10});
  plat::ui::AddLabel(*this, 1890, "", {112, 35, 50, 10});
  plat::ui::AddLabel(*this, 1891, "", {164, 35, 59, 10});
  plat::ui::AddLabel(*this, -1, res::Localized("Remain", "残り"), {7, 49, 50, 10});
  plat::ui::AddLabel(*this, 1892, "", {60, 49, 100, 10});
  plat::ui::AddProgress(*this, 1893, {7, 63, 216, 10});
  AddLamp(*this, 78);
  plat::ui::AddLabel(*this, 1894, "", {7, 93, 160, 10});
  plat::ui::AddButton(*this, 1750, res::Localized("Skip", "スキップ"), {173, 91, 50, 14});
}

bool CTDCProgressDlg::OnInitDialog() {
  m_bRangeSet = false;
  InitVisibility();
  return true;
}

// Shows the record and returns 1 when the counting rate calls for a warning, otherwise 0. Only the
// TDC_MODE_I_MULTI mode with a module present can give 1.
int CTDCProgressDlg::UpdateProgress(const boards::TdcProgress& v) {
  const int mode = m_pTDC ? m_pTDC->GetMode() : TDC_MODE_M_SINGLE;
  const Stop kind = StopKind(mode, v.condition);
  if (!m_bRangeSet || v.rangeReset) {
    if (m_bAnisotropy) {
      SetRange(kind == Stop::kTime ? Ms(v.targetTime) : ClampToInt(v.stopValue));
    } else {
      switch (kind) {
        case Stop::kTime:
          SetRange(Ms(v.targetTime));
          break;
        case Stop::kPeak:
          SetRange(ClampToInt(v.stopValue));
          break;
        case Stop::kCursor:
          SetRange(ClampToInt(v.stopValue2));
          break;
        case Stop::kCycles:
        case Stop::kCondition5:
          SetRange(v.stopValueInt);
          break;
        // Stops without a target set no range. The flag then stays false, so the next record tries
        // again.
        default:
          break;
      }
    }
  }
  ShowStop(v, kind, ProgressLabel::kPeakCount);
  SetText(*this, 1886, plat::Format("%.0lf", v.peakCount));
  SetText(*this, 1889, plat::Format("%.0lf", v.cursorCount));
  if (v.cycles >= 1) {
    if (mode == TDC_MODE_I_MULTI) {
      // The count is at least 1 whatever the set-up holds: it divides here.
      const double n = m_pTDC ? std::max(1, m_pTDC->GetDataUpdateCount()) : 1;
      // The counts are divided by the cycles of this run plus those it started from. With 90
      // cycles, 10 start cycles and n = 10, a peak of 50 gives 50 / (10 * 100), shown as 5.000%;
      // an increase of 1 gives 1 / 10, shown as 10.000%.
      const double c = v.cycles + v.startCycles;
      double peakRate = 0, lastPeakRate = 0, cursorRate = 0, lastCursorRate = 0;
      if (v.cycles > 1 && c > 0) {
        peakRate = v.peakCount / (n * c) * 100.0;
        // It is the rate over the whole run that is collected, not that of the last increase, so
        // the mean tested below moves slowly.
        m_History.push_back(peakRate);
        lastPeakRate = v.peakIncrease / n * 100.0;
        cursorRate = v.cursorCount / (n * c) * 100.0;
        lastCursorRate = v.cursorIncrease / n * 100.0;
      } else {
        // The first cycle marks a new run: the rates show as zero and the history starts empty, so
        // that rates of an earlier run do not enter the mean.
        m_History.clear();
      }
      SetText(*this, 1887, plat::Format("%.3lf%%", peakRate));
      SetText(*this, 1888, plat::Format("(%.3lf%%)", lastPeakRate));
      SetText(*this, 1890, plat::Format("%.3lf%%", cursorRate));
      SetText(*this, 1891, plat::Format("(%.3lf%%)", lastCursorRate));
    } else {
      m_History.clear();
      SetText(*this, 1887, plat::Format("%.0lf%%", v.peakCount / v.cycles));
      SetText(*this, 1890, plat::Format("%.0lf%%", v.cursorCount / v.cycles));
      SetText(*this, 1888, plat::Format("(%.0lf%%)", v.peakIncrease));
      SetText(*this, 1891, plat::Format("(%.0lf%%)", v.cursorIncrease));
    }
  }
  int warn = 0;
  if (mode == TDC_MODE_I_MULTI && !m_History.empty() && m_pTDC) {
    const auto adjust = m_pTDC->GetAdjustData();
    const int range = m_pTDC->GetTimeRangeIndex();
    // A time range without an entry gets the limit 0, which the test below takes as no warning at
    // all.
    const double limit = range >= 0 && static_cast<size_t>(range) < adjust.CountingRateWarning.size()
                             ? adjust.CountingRateWarning[range]
                             : 0.0;
    // The history is known not to be empty here, so the division is sound. Rates of 4 and 7 give a
    // mean of 5.5, which is above a limit of 5.
    const double mean = std::accumulate(m_History.begin(), m_History.end(), 0.0) / m_History.size();
    if (limit > 0.0 && limit < mean) {
      warn = 1;
      // With this adjustment method a high rate is not enough: the signal ratio decides anew and
      // can take the warning back.
      if (m_Settings.multistopLightAdjustMethod == 1) {
        // The reference less the offset is held at zero or above: a reference of 3 with an offset
        // of 5 gives 0, not -2.
        const double e = std::max(0.0, m_dRateRatioRef - m_Settings.irisAdjustOffset);
        const double ratio = m_pTDC->GetSignalRatio(m_nDarkOffset);
        warn = ratio > std::max(e, m_Settings.minRateRatio) + 10000.0 ? 1 : 0;
      }
    }
  }
  ShowCaptionAndLamp(v);
  return warn;
}

// ---- Parvel progress ------------------------------------------------------------

CParvelProgressDlg::CParvelProgressDlg() {
  setWindowTitle(plat::ui::Q(res::Localized("Status", "状態")));
  SetTemplateSize(230, 110);
  // Other windows stay usable while this one is open, and neither Enter, Escape nor the close box
  // ends it.
  setModal(false);
  SetEnterRule(Rule::Ignore());
  SetEscapeRule(Rule::Ignore());
  SetCloseRule(Rule::Ignore());
  plat::ui::AddLabel(*this, IDC_LABEL, ProgressLabelText(ProgressLabel::kPeakCountPerChannel), {7, 7, 80, 10});
  plat::ui::AddEdit(*this, IDC_VALUE, {90, 5, 133, 12}, plat::ui::EditKind::ReadOnly);
  plat::ui::AddLabel(*this, -1, res::Localized("Peak", "ピーク"), {7, 23, 50, 10});
  plat::ui::AddEdit(*this, IDC_PEAK, {60, 21, 50, 12}, plat::ui::EditKind::ReadOnly);
  // The columns run count, latest rate, overall rate; the TDC window has the last two the other
  // way round.
  plat::ui::AddEdit(*this, IDC_PEAK_LAST, {112, 21, 50, 12}, plat::ui::EditKind::ReadOnly);
  plat::ui::AddEdit(*this, IDC_PEAK_RATE, {164, 21, 59, 12}, plat::ui::EditKind::ReadOnly);
  plat::ui::AddLabel(*this, -1, "Cursor1", {7, 39, 50, 10});
  plat::ui::AddEdit(*this, IDC_CURSOR, {60, 37, 50, 12}, plat::ui::EditKind::ReadOnly);
  plat::ui::AddEdit(*this, IDC_CURSOR_LAST, {112, 37, 50, 12}, plat::ui::EditKind::ReadOnly);
  plat::ui::AddEdit(*this, IDC_CURSOR_RATE, {164, 37, 59, 12}, plat::ui::EditKind::ReadOnly);
  plat::ui::AddLabel(*this, -1, res::Localized("Remain", "残り"), {7, 55, 50, 10});
  plat::ui::AddEdit(*this, IDC_REMAIN, {60, 53, 100, 12}, plat::ui::EditKind::ReadOnly);
  plat::ui::AddProgress(*this, IDC_PROGRESS, {7, 70, 216, 10});
  plat::ui::AddLabel(*this, IDC_WAVELENGTH, "", {7, 90, 160, 10});
  plat::ui::AddButton(*this, IDC_SKIP, res::Localized("Skip", "スキップ"), {173, 88, 50, 14});
  Map().OnCommand(IDC_SKIP, this, &CParvelProgressDlg::OnSkip);
}

// Arms the range set-up for the first record. The wavelength is shown by measurement type, and
// Skip only if the measure mode is a series too.
bool CParvelProgressDlg::OnInitDialog() {
  m_bFirst = true;
  const bool series = m_nMeasureMode == 1 || m_nMeasureMode == 2;
  const bool shows = !m_bAnisotropy && ShowsWavelength(m_nMeasType);
  if (QWidget* w = GetDlgItem(IDC_WAVELENGTH)) w->setVisible(shows);
  if (QWidget* w = GetDlgItem(IDC_SKIP)) w->setVisible(shows && series);
  return true;
}

void CParvelProgressDlg::hideEvent(QHideEvent* e) {
  // A window hidden and shown again takes its bar range from the next record, even if OnInitDialog
  // does not run again.
  m_bFirst = true;
  Dialog::hideEvent(e);
}

// Shows the record and returns true when the latest peak rate is above the warning limit. A
// condition without a case, such as 4, leaves the label, value, time left and bar alone, but the
// counts and rates are still written.
bool CParvelProgressDlg::UpdateProgress(const boards::ParvelProgress& v) {
  enum { kPeak = 0, kTime = 1, kCycles = 2, kManual = 3, kCursor = 5 };
  // Only the first record sets the range; unlike the TDC windows, this one has no way to renew it
  // in mid-run.
  if (m_bFirst) {
    m_bFirst = false;
    switch (v.condition) {
      case kPeak:
        SetProgressRange(*this, IDC_PROGRESS, v.stopValue);
        break;
      case kTime:
        SetProgressRange(*this, IDC_PROGRESS, Ms(v.targetTime));
        break;
      case kCycles:
        SetProgressRange(*this, IDC_PROGRESS, v.stopValueInt);
        break;
      case kCursor:
        SetProgressRange(*this, IDC_PROGRESS, v.stopValue2);
        break;
      default:
        break;
    }
  }
  const int elapsedMs = Ms(v.elapsed);
  const double elapsed = elapsedMs;
  switch (v.condition) {
    case kPeak:
    case kCursor: {
      // Peak and cursor differ only in which count and which stop value they use, so both are
      // picked here and the rest is shared.
      const bool cursor = v.condition == kCursor;
      const double done = cursor ? v.cursorCount : v.peakCount;
      const double target = cursor ? v.stopValue2 : v.stopValue;
      if (elapsed > 0 && done > 0) {
        SetText(*this, IDC_REMAIN, boardui::FormatHms(Remaining(target, done, elapsed)));
        SetProgress(*this, IDC_PROGRESS, done);
      }
      SetText(*this, IDC_VALUE, plat::Format("%.0lf/%.0lf Counts", done, target));
      SetText(*this, IDC_LABEL,
              ProgressLabelText(cursor ? ProgressLabel::kCursorPerChannel : ProgressLabel::kPeakCountPerChannel));
      break;
    }
    case kTime:
      SetText(*this, IDC_REMAIN, boardui::FormatHms(std::max(0, Ms(v.targetTime) - elapsedMs)));
      SetText(*this, IDC_VALUE,
              plat::Format("%d/%d s", std::min(elapsedMs, Ms(v.targetTime)) / 1000, Ms(v.targetTime) / 1000));
      SetProgress(*this, IDC_PROGRESS, std::min(elapsedMs, Ms(v.targetTime)));
      SetText(*this, IDC_LABEL, ProgressLabelText(ProgressLabel::kTime));
      break;
    case kCycles:
      // The number of reads plays the part of the cycles; at 0 no estimate can be made and the old
      // time left remains.
      if (elapsed > 0 && v.readCount > 0) {
        SetText(*this, IDC_REMAIN, boardui::FormatHms(Remaining(v.stopValueInt, v.readCount, elapsed)));
        SetProgress(*this, IDC_PROGRESS, v.readCount);
      }
      SetText(*this, IDC_VALUE, plat::Format("%d/%d Times", v.readCount, v.stopValueInt));
      SetText(*this, IDC_LABEL, ProgressLabelText(ProgressLabel::kCycles));
      break;
    case kManual:
      SetText(*this, IDC_LABEL, ProgressLabelText(ProgressLabel::kPeakCountPerChannel));
      SetText(*this, IDC_VALUE, plat::Format("%.0lf", v.peakCount));
      SetText(*this, IDC_REMAIN, "*** / ***");
      SetProgress(*this, IDC_PROGRESS, 0);
      break;
    default:
      break;
  }
  SetText(*this, IDC_PEAK, plat::Format("%.0lf", v.peakCount));
  SetText(*this, IDC_CURSOR, plat::Format("%.0lf", v.cursorCount));
  bool warn = false;
  if (v.readCount >= 1) {
    // An unknown trigger index is no trigger number: the rates are not shown.
    if (v.triggerNumber >= 0 && v.triggerNumber < 7) {
      // With index 3, t is 10: an increase of 2 shows as (20%), and 30 counts after 15 reads as 30
      // * 100 / (10 * 15) = 20%.
      const double t = kTriggerNumbers[v.triggerNumber];
      const double lastPeakRate = v.peakIncrease * 100.0 / t;
      SetText(*this, IDC_PEAK_LAST, plat::Format("(%.0lf%%)", lastPeakRate));
      SetText(*this, IDC_CURSOR_LAST, plat::Format("(%.0lf%%)", v.cursorIncrease * 100.0 / t));
      SetText(*this, IDC_PEAK_RATE, plat::Format("%.0lf%%", v.peakCount * 100.0 / (t * v.readCount)));
      SetText(*this, IDC_CURSOR_RATE, plat::Format("%.0lf%%", v.cursorCount * 100.0 / (t * v.readCount)));
      // The latest rate is compared, not a mean, so one strong read is enough. Before the first
      // read, or with an unknown trigger index, no warning is given.
      warn = lastPeakRate > m_dWarningLimit;
    }
  }
  // Kept for the question OnSkip asks, which therefore names the wavelength of the latest record.
  m_dWavelength = v.emissionWavelength;
  std::string text = plat::Format(res::LoadString(10020).c_str(), v.emissionWavelength);
  // In a series the position follows the wavelength, such as " (3/10)". Here the text goes to a
  // label, while the TDC windows put it in the caption.
  if (m_nMeasureMode == 1 || m_nMeasureMode == 2) text += plat::Format(" (%d/%d)", v.seriesIndex, v.seriesCount);
  SetText(*this, IDC_WAVELENGTH, text);
  return warn;
}

void CParvelProgressDlg::OnSkip() {
  if (m_pServices) boardui::AskSkip(*m_pServices, m_pZantor, m_dWavelength);
}
