/*
 * Builds and runs two modal-style dialogs: one edits the data-update values and the
 * wavelength-warning offset, the other tunes thresholds, start offset and delay for the board's
 * current time range. The set-up dialog fills its controls from m_Setup and writes back only after
 * OK has passed its checks. The timing dialog keeps its working state outside itself: thresholds,
 * offset, direction, range and the active flag lie in the board's adjustment, the per-direction
 * tables in the context's adjustment record. Apply writes both, and Save merges them into a new
 * timing file. Board, context and a current timing record must be set before the timing dialog
 * opens, since its handlers use them freely.
 */
#include "app/boards/ui/Quillon01Dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <unistd.h>

#include "app/boardfacts/BoardKinds.h"
#include "app/resources/StringTable.h"
#include "app/widgets/edits.h"
#include "platform/core/msgbox.h"
#include "platform/core/numconv.h"
#include "platform/core/paths.h"
#include "platform/core/sync.h"
#include "platform/ui/dialog_builders.h"
#include "platform/ui/dialogs.h"

using plat::ui::SetText;
using plat::ui::Text;
using plat::ui::TextInt;

// ---- set-up dialog ------------------------------------------------------------

CQuillon01SetupDlg::CQuillon01SetupDlg() {
  setWindowTitle(plat::ui::Q(res::Localized("Quillon-01 Setup", "Quillon-01 設定")));
  SetTemplateSize(230, 130);
  plat::ui::AddGroup(*this, res::Localized("Update data(for multi stop)", "データ更新(マルチストップ)"),
                     {7, 7, 216, 62});
  const char* names[3] = {res::Localized("Default", "標準"), res::Localized("Time", "時間"),
                          res::Localized("Count", "回数")};
  const int radios[3] = {IDC_DEFAULT, IDC_TIME, IDC_COUNT};
  const int edits[3] = {IDC_DEFAULT_VALUE, IDC_TIME_VALUE, IDC_COUNT_VALUE};
  for (int i = 0; i < 3; ++i) {
    plat::ui::AddRadio(*this, nullptr, radios[i], names[i], {14, 19 + i * 16, 60, 12});
    const plat::ui::Rect r{80, 18 + i * 16, 60, 12};
    // The default value gets a plain edit without the numeric settings below and without a focus
    // handler, so its upper end is not limited; OnOK still refuses anything below 1.
    if (i == 0) {
      plat::ui::AddEdit(*this, edits[i], r);
      continue;
    }
    auto* n = new CNumericEdit(this);
    n->m_bAllowPlus = 0;
    n->m_bAllowPoint = 0;
    // Zero is taken as typed and refused on OK, with a message.
    n->m_bAcceptZero = 1;
    plat::ui::AddControl(*this, edits[i], n, r);
  }
  plat::ui::AddLabel(*this, IDC_DEFAULT_UNIT, "ms", {144, 20, 40, 10});
  plat::ui::AddLabel(*this, -1, "ms", {144, 36, 40, 10});
  plat::ui::AddLabel(*this, -1, res::Localized("Times", "回"), {144, 52, 40, 10});
  plat::ui::AddGroup(*this, res::Localized("Emission Wavelength Warning Threshold", "蛍光波長の警告しきい値"),
                     {7, 73, 216, 30});
  plat::ui::AddLabel(*this, -1, res::Localized("Emission Wavelength >= EXWL + ", "蛍光波長 >= 励起波長 + "),
                     {14, 86, 138, 10});
  plat::ui::AddEdit(*this, IDC_WL_OFFSET, {154, 84, 40, 12});
  plat::ui::AddLabel(*this, -1, "nm", {198, 86, 20, 10});
  plat::ui::AddButton(*this, plat::IDOK, "OK", {119, 110, 50, 14});
  plat::ui::AddButton(*this, plat::IDCANCEL, res::Localized("Cancel", "キャンセル"), {173, 110, 50, 14});
  Map().OnNotify(IDC_TIME_VALUE, plat::ui::EN_KILLFOCUS, [this] { OnKillFocusLimited(IDC_TIME_VALUE); });
  Map().OnNotify(IDC_COUNT_VALUE, plat::ui::EN_KILLFOCUS, [this] { OnKillFocusLimited(IDC_COUNT_VALUE); });
}

bool CQuillon01SetupDlg::OnInitDialog() {
  SetText(*this, IDC_DEFAULT_UNIT, m_Setup.StartTimesMode ? "ms" : res::Localized("Times", "回"));
  SetText(*this, IDC_WL_OFFSET, plat::Format("%d", m_Setup.WavelengthOffset));
  SetText(*this, IDC_DEFAULT_VALUE, plat::Format("%d", m_Setup.StartTimes[0]));
  SetText(*this, IDC_TIME_VALUE, plat::Format("%d", m_Setup.StartTimes[1]));
  SetText(*this, IDC_COUNT_VALUE, plat::Format("%d", m_Setup.StartTimes[2]));
  // The clamp keeps a stored mode outside 0 to 2 from addressing some other control: 7 selects the
  // Count button. This and the loop in OnOK need the three radio ids to be consecutive and in the
  // order default, time, count.
  const int mode = std::clamp(m_Setup.DataUpdateMode, 0, 2);
  if (auto* r = Control<QRadioButton>(IDC_DEFAULT + mode)) r->setChecked(true);
  return true;
}

// Limits only the upper end when the focus leaves the field. A value below 1 stays as typed, so
// that OnOK can point at it.
void CQuillon01SetupDlg::OnKillFocusLimited(int id) {
  const int v = TextInt(*this, id);
  if (v > kMaxUpdateValue) SetText(*this, id, plat::Format("%d", kMaxUpdateValue));
}

// All three values are checked before the first write to m_Setup, so a refusal leaves the record
// as it was and the dialog open, with the focus on the first field that failed.
void CQuillon01SetupDlg::OnOK() {
  // A data-update value below 1 would be a division by zero later: refused.
  for (int id : {IDC_DEFAULT_VALUE, IDC_TIME_VALUE, IDC_COUNT_VALUE}) {
    if (TextInt(*this, id) < 1) {
      plat::MessageBox(
          res::Localized("The data-update value must be 1 or more.", "データ更新の値は 1 以上にしてください。"), "",
          plat::MB_OK | plat::MB_ICONWARNING);
      if (QWidget* e = GetDlgItem(id)) e->setFocus();
      return;
    }
  }
  m_Setup.WavelengthOffset = TextInt(*this, IDC_WL_OFFSET);
  // The cap is applied again here, so the stored time and count keep to it whether or not the
  // focus handler has run.
  m_Setup.StartTimes = {TextInt(*this, IDC_DEFAULT_VALUE), std::min(TextInt(*this, IDC_TIME_VALUE), kMaxUpdateValue),
                        std::min(TextInt(*this, IDC_COUNT_VALUE), kMaxUpdateValue)};
  // With no button checked the old DataUpdateMode stays.
  for (int i = 0; i < 3; ++i)
    if (auto* r = Control<QRadioButton>(IDC_DEFAULT + i); r && r->isChecked()) m_Setup.DataUpdateMode = i;
  EndDialog(plat::IDOK);
}

// ---- timing dialog ----------------------------------------------------------------

namespace {

// The unit chosen last in this run of the program.
int g_lastDiffUnit = 0;
// Factors to nanoseconds, indexed by the row of the difference-unit combo; both lists must keep
// the same order. A difference of 5 with row 2 (us) becomes 5 * 1000 = 5000 ns.
constexpr double kUnitNs[5] = {0.001, 1.0, 1000.0, 1e6, 1e9};  // ps, ns, us, ms, s

}  // namespace

// The position in this table is the delay code that the timing records store, so entries must not
// be moved or sorted. The values do not rise steadily: code 9 is 1000 ns, while code 13 is 300 ns.
const std::array<double, 38> CQuillon01TimingDlg::kDelayNs = {
    0,        25,        50,        75,        100,        125,        150,        175,        200,      1000,
    20000,    200000,    2000000,   300,       400,        500,        600,        700,        800,      900,
    2000,     5000,      10000,     50000,     100000,     500000,     1000000,    5000000,    10000000, 20000000,
    50000000, 100000000, 200000000, 500000000, 1000000000, 2000000000, 5000000000, 10000000000};

// Takes the largest unit that gives at least 1 and prints no decimals. Every entry of kDelayNs is
// whole in its unit, such as 500000 as "500 us"; a value like 1700 would be rounded to "2 us".
std::string CQuillon01TimingDlg::DelayText(double ns) {
  if (ns / 1e9 >= 1.0) return plat::Format("%.0f %s", ns / 1e9, "s");
  if (ns / 1e6 >= 1.0) return plat::Format("%.0f %s", ns / 1e6, "ms");
  if (ns / 1000.0 >= 1.0) return plat::Format("%.0f %s", ns / 1000.0, "us");
  return plat::Format("%.0f %s", ns, "ns");
}

CQuillon01TimingDlg::CQuillon01TimingDlg() : m_Sleep([](uint32_t ms) { plat::Sleep(ms); }) {
  setWindowTitle(plat::ui::Q(res::Localized("Quillon-01 Setting", "Quillon-01 調整")));
  SetTemplateSize(330, 230);
  plat::ui::AddCheck(*this, IDC_ADJUST, res::Localized("Adjustment of Timimg", "タイミング調整"), {7, 7, 120, 12});
  plat::ui::AddGroup(*this, res::Localized("Threshold", "しきい値"), {7, 22, 150, 50});
  plat::ui::AddLabel(*this, -1, "PMT", {14, 36, 30, 10});
  plat::ui::AddEdit(*this, IDC_PMT, {48, 34, 50, 12});
  plat::ui::AddUpDown(*this, IDC_PMT_SPIN, {99, 34, 10, 12}, [this](int d) { OnSpin(IDC_PMT, d); });
  plat::ui::AddLabel(*this, -1, "mV", {112, 36, 20, 10});
  plat::ui::AddLabel(*this, -1, "Ref", {14, 54, 30, 10});
  plat::ui::AddEdit(*this, IDC_REF, {48, 52, 50, 12});
  plat::ui::AddUpDown(*this, IDC_REF_SPIN, {99, 52, 10, 12}, [this](int d) { OnSpin(IDC_REF, d); });
  plat::ui::AddLabel(*this, -1, "mV", {112, 54, 20, 10});

  plat::ui::AddGroup(*this, res::Localized("Start Position (Offset)", "開始位置(オフセット)"), {7, 76, 316, 56});
  plat::ui::AddRadio(*this, nullptr, IDC_ABSOLUTE, "", {14, 90, 12, 12});
  const int edits[5] = {IDC_S, IDC_MS, IDC_US, IDC_NS, IDC_PS};
  const char* units[5] = {"s", "ms", "us", "ns", "ps"};
  for (int i = 0; i < 5; ++i) {
    plat::ui::AddEdit(*this, edits[i], {28 + i * 56, 89, 30, 12});
    plat::ui::AddLabel(*this, -1, units[i], {60 + i * 56, 91, 20, 10});
  }
  plat::ui::AddRadio(*this, nullptr, IDC_DIFFERENCE, res::Localized("Difference", "差分"), {14, 110, 70, 12});
  // Row 0 must stay "+", because OnApply tests the row and not the text.
  plat::ui::AddCombo(*this, IDC_SIGN, {88, 109, 30, 60}, {"+", "-"});
  plat::ui::AddEdit(*this, IDC_DIFF, {122, 109, 50, 12});
  plat::ui::AddCombo(*this, IDC_DIFF_UNIT, {176, 109, 40, 80}, {"ps", "ns", "us", "ms", "s"});
  plat::ui::AddButton(*this, IDC_APPLY, res::Localized("Apply", "適用"), {263, 109, 50, 14});

  plat::ui::AddGroup(*this, res::Localized("Meas Condition", "測定条件"), {7, 136, 316, 70});
  plat::ui::AddLabel(*this, -1, res::Localized("Timing File Name", "タイミングファイル名"), {14, 148, 90, 10});
  plat::ui::AddLabel(*this, IDC_FILE, "", {106, 148, 210, 10});
  plat::ui::AddCombo(*this, IDC_RANGE, {14, 161, 70, 100});
  plat::ui::AddLabel(*this, IDC_RANGE_MODE, "", {88, 163, 160, 10});
  plat::ui::AddLabel(*this, IDC_CHANNELS, "", {250, 163, 66, 10});
  plat::ui::AddLabel(*this, -1, res::Localized("Maximum Acquisition Time", "最大取り込み時間"), {14, 177, 100, 10});
  plat::ui::AddLabel(*this, IDC_MAX_TIME, "", {116, 177, 110, 10});
  plat::ui::AddLabel(*this, -1, res::Localized("Trigger Type", "トリガの種類"), {14, 191, 60, 10});
  plat::ui::AddLabel(*this, IDC_TRIGGER, "", {76, 191, 50, 10});
  // The row number itself is stored in the record's delay timing, 0 for pre and 1 for post, so the
  // order is part of the data.
  plat::ui::AddCombo(*this, IDC_TIMING, {130, 189, 50, 60}, {"pre", "post"});
  auto* delay = plat::ui::AddCombo(*this, IDC_DELAY, {184, 189, 70, 120});
  // Each item carries its delay code as item data; SelectTiming and OnApply go by that and not by
  // the row.
  for (size_t code = 0; code < kDelayNs.size(); ++code)
    delay->addItem(plat::ui::Q(DelayText(kDelayNs[code])), static_cast<int>(code));
  plat::ui::AddButton(*this, IDC_SAVE, res::Localized("Save", "保存"), {7, 211, 50, 14});
  plat::ui::AddButton(*this, plat::IDOK, "OK", {273, 211, 50, 14});

  Map().OnCommand(IDC_ADJUST, this, &CQuillon01TimingDlg::OnAdjust);
  Map().OnCommand(IDC_APPLY, this, &CQuillon01TimingDlg::OnApply);
  Map().OnCommand(IDC_SAVE, this, &CQuillon01TimingDlg::OnSave);
  // Switching between absolute and difference changes only which fields are enabled. The absolute
  // fields keep their numbers, which a difference then builds on.
  Map().OnCommand(IDC_ABSOLUTE, [this] {
    m_nOffsetMode = 0;
    UpdateEnable();
  });
  Map().OnCommand(IDC_DIFFERENCE, [this] {
    m_nOffsetMode = 1;
    UpdateEnable();
  });
  Map().OnNotify(IDC_DIFF_UNIT, plat::ui::CBN_SELCHANGE,
                 [this] { g_lastDiffUnit = Control<QComboBox>(IDC_DIFF_UNIT)->currentIndex(); });
  // The id is captured by value because the handlers run long after the loop variable is gone.
  for (int id : {IDC_PMT, IDC_REF})
    Map().OnNotify(id, plat::ui::EN_KILLFOCUS, [this, id] { ClampEdit(id, kMinThreshold, kMaxThreshold, "%d"); });
  Map().OnNotify(IDC_S, plat::ui::EN_KILLFOCUS, [this] { ClampEdit(IDC_S, 0, 14, "%03d"); });
  for (int id : {IDC_MS, IDC_US, IDC_NS, IDC_PS})
    Map().OnNotify(id, plat::ui::EN_KILLFOCUS, [this, id] { ClampEdit(id, 0, 999, "%03d"); });
}

bool CQuillon01TimingDlg::OnInitDialog() {
  // Everything below dereferences these three, so without them the dialog ends as cancelled before
  // any control is filled.
  if (!m_pTDC || !m_pContext || !m_pContext->CurrentTimingRecord()) {
    EndDialog(plat::IDCANCEL);
    return true;
  }
  const CTimingSettingData& rec = *m_pContext->CurrentTimingRecord();
  auto* range = Control<QComboBox>(IDC_RANGE);
  range->clear();
  const std::vector<std::string> names = m_pTDC->GetTimeRangeList();
  // The combo shows only the ranges from first up to, but not including, last. With limits 2 and 6
  // and twelve names it holds ranges 2 to 5, and range 4 sits in row 2; m_nFirstRange is kept to
  // convert between the two.
  const int first = std::max(0, rec.TimeRangeCutNoMin);
  const int last = std::min<int>(rec.TimeRangeCutNo, static_cast<int>(names.size()));
  for (int i = first; i < last; ++i) range->addItem(plat::ui::Q(names[i]));
  m_nFirstRange = first;
  const int current = m_pTDC->GetTimeRangeIndex();
  const int mode = m_pTDC->GetModeOfRange(current);
  const int dir = m_pContext->LightSourceMode() == 2
                      ? (m_pContext->StartStopMode() != 0 ? 1 : 0)
                      : (DirectionThreshold(rec, mode) >= m_pContext->ClockFrequencyIndex() ? 1 : 0);
  if (InRange(dir, current)) SelectTiming(rec.TDCZantorDelayTiming[dir][current], rec.TDCZantorDelay[dir][current]);
  Control<QComboBox>(IDC_SIGN)->setCurrentIndex(0);
  SetText(*this, IDC_DIFF, "0");
  Control<QComboBox>(IDC_DIFF_UNIT)->setCurrentIndex(g_lastDiffUnit);
  const bool active = m_pTDC->GetAdjustment().active;
  // Must be set before ShowValues, which reads this box to decide where its values come from.
  Control<QCheckBox>(IDC_ADJUST)->setChecked(active);
  // Without a running adjustment the working record starts as a copy of the current one, so
  // ticking the box later shows the same table values. A running adjustment keeps its applied
  // edits when the dialog is opened again.
  if (!active) m_pContext->SetAdjustmentRecord(rec);
  if (auto* r = Control<QRadioButton>(m_nOffsetMode ? IDC_DIFFERENCE : IDC_ABSOLUTE)) r->setChecked(true);
  ShowValues();
  // Must come before ShowRangeTexts, which reads the selected row. A current range outside the
  // listed window leaves no row selected, and the texts are then blank.
  range->setCurrentIndex(current - m_nFirstRange);
  ShowRangeTexts();
  SetText(*this, IDC_TRIGGER,
          m_pContext->LightSourceMode() == 2 ? res::Localized("External", "外部") : res::Localized("Internal", "内部"));
  UpdateEnable();
  return true;
}

// Takes a delay code, not a row. findData gives -1 for an unknown code, which max turns into row
// 0, the 0 ns entry.
void CQuillon01TimingDlg::SelectTiming(int timing, int delayCode) {
  Control<QComboBox>(IDC_TIMING)->setCurrentIndex(std::clamp(timing, 0, 1));
  auto* delay = Control<QComboBox>(IDC_DELAY);
  delay->setCurrentIndex(std::max(0, delay->findData(delayCode)));
}

// Fills the fields and also fixes m_nDirection and m_nRange, the table cell that OnApply later
// writes. With the box ticked, the thresholds come from the board's adjustment and the rest from
// the working record. With it unticked, the current record is shown and also pushed to the board,
// so this call is not a mere display refresh.
void CQuillon01TimingDlg::ShowValues() {
  const CTimingSettingData& rec = *m_pContext->CurrentTimingRecord();
  m_nRange = m_pTDC->GetTimeRangeIndex();
  const int mode = m_pTDC->GetModeOfRange(m_nRange);
  // Direction 1 applies when the threshold is equal to or above the selected frequency index:
  // threshold 3 gives 1 for index 3 and 0 for index 4.
  m_nDirection = DirectionThreshold(rec, mode) < m_pContext->LifetimeFrequencySelect() ? 0 : 1;
  // A direction or range outside the tables leaves offset, timing and delay at 0 instead of
  // reading past them.
  const bool ok = InRange(m_nDirection, m_nRange);
  double offset = ok ? rec.TDCOffset[m_nDirection][m_nRange] : 0.0;
  int pmt = 0, ref = 0, timing = 0, delay = 0;
  if (Control<QCheckBox>(IDC_ADJUST)->isChecked()) {
    const auto a = m_pTDC->GetAdjustment();
    pmt = a.pmt;
    ref = a.ref;
    const CTimingSettingData work = m_pContext->AdjustmentRecord();
    if (ok) {
      offset = work.TDCOffset[m_nDirection][m_nRange];
      timing = work.TDCZantorDelayTiming[m_nDirection][m_nRange];
      delay = work.TDCZantorDelay[m_nDirection][m_nRange];
    }
  } else {
    pmt = rec.PMTThreshold;
    ref = rec.RefThreshold;
    // Starts from the board's present adjustment so that fields not set here, such as active, keep
    // their values.
    auto a = m_pTDC->GetAdjustment();
    a.pmt = pmt;
    a.ref = ref;
    a.offset = offset;
    a.direction = m_nDirection;
    a.range = m_nRange;
    m_pTDC->SetAdjustment(a);
    m_pTDC->ApplyThreshold(pmt, ref);
    if (ok) {
      timing = rec.TDCZantorDelayTiming[m_nDirection][m_nRange];
      delay = rec.TDCZantorDelay[m_nDirection][m_nRange];
    }
  }
  SetText(*this, IDC_PMT, plat::Format("%d", pmt));
  SetText(*this, IDC_REF, plat::Format("%d", ref));
  ShowOffset(offset);
  SetText(*this, IDC_FILE, rec.Name + ".txt");
  SelectTiming(timing, delay);
}

// Shows an offset given in ns as five fields of three digits. 1234.5 ns is 1234500 ps and appears
// as 000 s, 000 ms, 001 us, 234 ns, 500 ps; a negative offset shows as zero.
void CQuillon01TimingDlg::ShowOffset(double ns) {
  // Split on whole picoseconds, in 64 bits.
  const double ps = std::round(std::max(0.0, ns) * 1000.0);
  // Converting a double beyond the 64-bit range is undefined, so the limit lies just under 2^63
  // (about 9.22e18) and larger values are pinned to INT64_MAX.
  const int64_t total = ps < 9.2e18 ? static_cast<int64_t>(ps) : INT64_MAX;
  SetText(*this, IDC_S, plat::Format("%03" PRId64, total / INT64_C(1000000000000)));
  SetText(*this, IDC_MS, plat::Format("%03" PRId64, total / INT64_C(1000000000) % 1000));
  SetText(*this, IDC_US, plat::Format("%03" PRId64, total / INT64_C(1000000) % 1000));
  SetText(*this, IDC_NS, plat::Format("%03" PRId64, total / INT64_C(1000) % 1000));
  SetText(*this, IDC_PS, plat::Format("%03" PRId64, total % 1000));
}

// The reverse of ShowOffset, in ns: 1 us, 234 ns and 500 ps give 1000 + 234 + 0.5 = 1234.5. It
// reads the fields even while they are disabled, which gives difference mode its starting value.
double CQuillon01TimingDlg::AbsoluteOffset() const {
  return TextInt(*this, IDC_S) * 1e9 + TextInt(*this, IDC_MS) * 1e6 + TextInt(*this, IDC_US) * 1000.0 +
         TextInt(*this, IDC_NS) + TextInt(*this, IDC_PS) / 1000.0;
}

void CQuillon01TimingDlg::ShowRangeTexts() {
  const int sel = Control<QComboBox>(IDC_RANGE)->currentIndex();
  if (sel < 0) {
    for (int id : {IDC_RANGE_MODE, IDC_CHANNELS, IDC_MAX_TIME}) SetText(*this, id, "");
    return;
  }
  const int range = sel + m_nFirstRange;
  const int mode = m_pTDC->GetModeOfRange(range);
  const CTimingSettingData& rec = *m_pContext->CurrentTimingRecord();
  const bool external = m_pContext->LightSourceMode() == 2;
  // I-mode multi stop is never shown as reversed. Otherwise an external light source goes by the
  // start/stop mode, an internal one by the same threshold comparison as in ShowValues.
  const bool reverse =
      mode != TDC_MODE_I_MULTI && (external ? m_pContext->StartStopMode() != 0
                                            : DirectionThreshold(rec, mode) >= m_pContext->LifetimeFrequencySelect());
  SetText(*this, IDC_RANGE_MODE,
          plat::Format("( %s, %s, %s )", mode == TDC_MODE_M_SINGLE ? "M mode" : "I mode",
                       res::LoadString(reverse ? 3035 : 3034).c_str(),
                       res::LoadString(mode == TDC_MODE_I_MULTI ? 3033 : 3032).c_str()));
  // This count and the maximum time below are asked for without a range, so they follow the
  // board's state and not the row in the combo. UpdateEnable keeps the combo disabled, so the user
  // cannot make the two differ.
  SetText(*this, IDC_CHANNELS, plat::Format("(%" PRId64 " %s)", m_pTDC->GetChannelCount(), "ch"));
  // A negative time counts as 0. The rest is split into groups of three digits, so 1234567 ns
  // reads 000,001,234,567 ns.
  const int64_t t = std::max<int64_t>(0, m_pTDC->GetMaxAcquisitionTimeNs());
  SetText(*this, IDC_MAX_TIME,
          plat::Format("%03d,%03d,%03d,%03d %s", static_cast<int>(t / 1000000000 % 1000),
                       static_cast<int>(t / 1000000 % 1000), static_cast<int>(t / 1000 % 1000),
                       static_cast<int>(t % 1000), "ns"));
}

// Editing needs the adjustment box ticked; within that, m_nOffsetMode opens either the five
// absolute fields or the difference fields, not both. Call it after any change of the box or the
// mode.
void CQuillon01TimingDlg::UpdateEnable() {
  const bool on = Control<QCheckBox>(IDC_ADJUST)->isChecked();
  for (int id : {IDC_PMT, IDC_REF, IDC_PMT_SPIN, IDC_REF_SPIN, IDC_APPLY, IDC_SAVE, IDC_TIMING, IDC_DELAY, IDC_ABSOLUTE,
                 IDC_DIFFERENCE})
    plat::ui::Enable(*this, id, on);
  for (int id : {IDC_S, IDC_MS, IDC_US, IDC_NS, IDC_PS}) plat::ui::Enable(*this, id, on && m_nOffsetMode == 0);
  for (int id : {IDC_SIGN, IDC_DIFF, IDC_DIFF_UNIT}) plat::ui::Enable(*this, id, on && m_nOffsetMode == 1);
  plat::ui::Enable(*this, IDC_RANGE, false);
}

// Rewrites the text even when the value is in range, which also restores the padding: with "%03d"
// a typed 7 becomes 007, and 1200 in a field limited to 999 becomes 999. The format must take
// exactly one int.
void CQuillon01TimingDlg::ClampEdit(int id, int lo, int hi, const char* format) {
  SetText(*this, id, plat::Format(format, std::clamp(TextInt(*this, id), lo, hi)));
}

// Only the sign of delta counts: a delta of 5 still moves the value by 1.
void CQuillon01TimingDlg::OnSpin(int id, int delta) {
  const int v = TextInt(*this, id) + (delta > 0 ? 1 : -1);
  SetText(*this, id, plat::Format("%d", std::clamp(v, kMinThreshold, kMaxThreshold)));
}

void CQuillon01TimingDlg::OnAdjust() {
  auto a = m_pTDC->GetAdjustment();
  if (Control<QCheckBox>(IDC_ADJUST)->isChecked()) {
    a.active = true;
    m_pTDC->SetAdjustment(a);
  } else {
    // A reference into the context, so resetting it below clears the flag that OnApply set.
    int& changed = m_pContext->AdjustmentChanged();
    if (changed == 1) {
      // Saving must come before ShowValues: Save takes thresholds and offset from the board's
      // adjustment, and ShowValues overwrites those with the current record's values once the box
      // is unticked. The flag is cleared after either answer, so the question returns only after
      // another Apply.
      if (plat::MessageBox(res::LoadString(13000), "", plat::MB_YESNO | plat::MB_ICONWARNING) == plat::IDYES) Save();
      changed = 0;
    }
    // Read again after the question and a possible save, so that the write below does not bring
    // back a copy taken before them.
    a = m_pTDC->GetAdjustment();
    a.active = false;
    m_pTDC->SetAdjustment(a);
  }
  ShowValues();
  UpdateEnable();
}

// Sends the fields to the board and stores them in the working record; the timing file itself
// stays untouched until Save.
void CQuillon01TimingDlg::OnApply() {
  if (!m_pTDC) return;
  const int pmt = TextInt(*this, IDC_PMT);
  const int ref = TextInt(*this, IDC_REF);
  double offset = AbsoluteOffset();
  if (m_nOffsetMode == 1) {
    const int unit = std::clamp(Control<QComboBox>(IDC_DIFF_UNIT)->currentIndex(), 0, 4);
    double d = plat::ui::TextDouble(*this, IDC_DIFF) * kUnitNs[unit];
    // An overflow or a non-number counts as no difference, which keeps it out of the offset and
    // the record.
    if (!std::isfinite(d)) d = 0.0;
    // A nonzero gate port turns the sign's meaning over.
    bool add = Control<QComboBox>(IDC_SIGN)->currentIndex() == 0;
    if (m_pTDC->GatePortNonzero()) add = !add;
    // Subtraction stops at zero: 10 ns minus 25 ns gives 0. Adding 2 us to 500 ns gives 2500 ns,
    // and ShowOffset then puts 002 us and 500 ns in the fields as the base for the next
    // difference.
    offset = add ? offset + d : std::max(0.0, offset - d);
    ShowOffset(offset);
  }
  CTimingSettingData work = m_pContext->AdjustmentRecord();
  if (InRange(m_nDirection, m_nRange)) {
    work.TDCOffset[m_nDirection][m_nRange] = offset;
    // Stores the delay code from the item data; the timing below is stored as its row number.
    work.TDCZantorDelay[m_nDirection][m_nRange] = Control<QComboBox>(IDC_DELAY)->currentData().toInt();
    work.TDCZantorDelayTiming[m_nDirection][m_nRange] = Control<QComboBox>(IDC_TIMING)->currentIndex();
    m_pContext->SetAdjustmentRecord(work);
  }
  // Read, change and write back, so that the active flag survives. The direction and range set
  // here tell Save which table cell the offset belongs to.
  auto a = m_pTDC->GetAdjustment();
  a.pmt = pmt;
  a.ref = ref;
  a.offset = offset;
  a.direction = m_nDirection;
  a.range = m_nRange;
  m_pTDC->SetAdjustment(a);
  m_pTDC->ApplyThreshold(pmt, ref);
  m_pContext->AdjustmentChanged() = 1;
  // Resets the difference, because it is already part of the offset; a second Apply would
  // otherwise add it again.
  SetText(*this, IDC_DIFF, "0");
}

// Writes the applied adjustment to a new timing file and returns true only once that file stands
// under the chosen name. Cancelling the file dialog returns false before anything is written.
bool CQuillon01TimingDlg::Save() {
  const std::string folder = m_pContext->TimingFolder();
  std::string path;
  for (;;) {
    const auto chosen = plat::ui::GetSaveFileName("", folder, "", res::LoadString(12027), "txt", this);
    if (!chosen) return false;
    // A name taken by a file or a folder is refused, and the dialog opens again after a short wait
    // until a free name is chosen or the user cancels.
    if (!plat::FileExists(*chosen) && !plat::FolderExists(*chosen)) {
      path = *chosen;
      break;
    }
    plat::MessageBox(res::LoadString(19000), "", plat::MB_OK | plat::MB_ICONWARNING);
    m_Sleep(500);
  }
  // The tables come from the working record, the thresholds and the offset of the adjusted cell
  // from the board. Numbers typed but not applied are in neither and are not saved.
  CTimingSettingData rec = m_pContext->AdjustmentRecord();
  const auto a = m_pTDC->GetAdjustment();
  rec.PMTThreshold = a.pmt;
  rec.RefThreshold = a.ref;
  if (InRange(a.direction, a.range)) rec.TDCOffset[a.direction][a.range] = a.offset;
  // The new file starts as a copy of the current one, so that keys the
  // record does not write keep their values; it is written beside its name
  // and appears under it only complete, never over an existing file.
  std::string old;
  const CTimingSettingData* current = m_pContext->CurrentTimingRecord();
  // The temporary file has to be in the same folder as the target, since a hard link cannot cross
  // file systems.
  const std::string temp = plat::TempPathBeside(path, ".timing");
  bool ok =
      current && plat::ReadWholeFile(current->Path, old) && plat::WriteFileAtomic(temp, old, plat::LinkRule::Replace);
  if (ok) {
    // rec is a local copy, so pointing its path at the temporary file leaves the context's record
    // alone.
    rec.Path = temp;
    ok = rec.WriteTDCIni() == 1;
  }
  // link fails if the name exists, even when it was created after the check above, whereas a
  // rename would replace that file. Removing the temporary name afterwards leaves the linked file
  // in place, and on failure it clears up the partial one.
  if (ok) ok = ::link(temp.c_str(), path.c_str()) == 0;
  ::unlink(temp.c_str());
  if (!ok) {
    plat::MessageBox(res::LoadString(19001), "", plat::MB_OK | plat::MB_ICONERROR);
    return false;
  }
  return true;
}
