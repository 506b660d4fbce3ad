/*
 * Builds and runs the smaller dialogs around the spectrum graph: smoothing, scan progress, graph
 * scales and file-name parts. The three set-up dialogs edit a public record member, which the
 * caller fills before the dialog opens and reads after OK. The progress window only displays:
 * UpdateProgress passes a raw record through MakeProgressView, which does the arithmetic without
 * touching a control. Controls are enabled and disabled in one refresh method per dialog, run at
 * the start and again when a switch changes.
 */
#include "app/views/spectrum/SpectDialogs.h"

#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "app/resources/StringTable.h"
#include "platform/core/guard.h"
#include "platform/core/msgbox.h"
#include "platform/core/numconv.h"
#include "platform/ui/dialog_builders.h"

using res::Localized;

CSpectSmoothingDlg::CSpectSmoothingDlg(QWidget* parent)
    : plat::ui::Dialog(parent), m_Check(Localized("Smoothing", "スムージング"), this), m_Edit(this), m_Spin(this) {
  setWindowTitle(Localized("Smoothing", "スムージング"));
  SetTemplateSize(150, 70);
  plat::ui::AddLabel(*this, plat::ui::kNoId, Localized("Points", "点数"), {10, 28, 40, 12});
  plat::ui::AddButton(*this, plat::IDOK, "OK", {20, 50, 50, 14}, plat::ui::DefaultButton::Always);
  plat::ui::AddButton(*this, plat::IDCANCEL, Localized("Cancel", "キャンセル"), {80, 50, 50, 14},
                      plat::ui::DefaultButton::WhenFocused);
  plat::ui::AddControl(*this, IDC_SMOOTHING, &m_Check, {10, 10, 80, 12});
  plat::ui::AddControl(*this, IDC_POINTS, &m_Edit, {50, 27, 40, 14});
  plat::ui::AddControl(*this, plat::ui::kNoId, &m_Spin, {90, 27, 10, 14});
  m_Edit.m_bAllowPoint = 0;
  // The arrows only step; the count itself lives in the edit.
  m_Spin.setRange(-1, 1);
  m_Spin.setValue(0);
  m_Spin.setButtonSymbols(QAbstractSpinBox::UpDownArrows);
  // The up arrow arrives as 1 and is handed on as -1, because OnSmoothingSpin adds a point for a
  // delta of 0 or less.
  QObject::connect(&m_Spin, &QSpinBox::valueChanged, [this](int v) {
    if (v == 0) return;
    plat::Guarded([&] { OnSmoothingSpin(v > 0 ? -1 : 1); });
    // Back to 0 after each step: left at 1, the spin would be at its limit and a second press of
    // the same arrow would change nothing. The blocker keeps this reset from coming in as another
    // change.
    const QSignalBlocker block(m_Spin);
    m_Spin.setValue(0);
  });
  Map().OnCommand(IDC_SMOOTHING, [this] { RefreshSmoothingControls(); });
  Map().OnNotify(IDC_POINTS, plat::ui::EN_KILLFOCUS, [this] { OnKillFocusPoints(); });
}

bool CSpectSmoothingDlg::OnInitDialog() {
  // The box must be set before the refresh, which reads m_Smoothing back from it; the other way
  // round the stored switch would be lost.
  m_Check.setChecked(m_Smoothing != 0);
  RefreshSmoothingControls();
  return true;
}

// strtol stops at the first character that is no digit, so "12abc" gives 12, while an empty text
// gives 0 and so 1. The cap of 1000000 is applied while the value is still a long, before it is
// narrowed to int.
int CSpectSmoothingDlg::PointsOf(const std::string& text) {
  const long v = std::strtol(text.c_str(), nullptr, 10);
  return v > 0 && v <= 1000000 ? static_cast<int>(v) : (v > 1000000 ? 1000000 : 1);
}

// Data runs both ways here: the switch is read from the box, but the count is written from
// m_Points to the edit. Text typed and not yet stored in m_Points is replaced, so a caller that
// wants it must read it first, as OnKillFocusPoints does.
void CSpectSmoothingDlg::RefreshSmoothingControls() {
  m_Smoothing = m_Check.isChecked() ? 1 : 0;
  m_Edit.setEnabled(m_Smoothing != 0);
  m_Spin.setEnabled(m_Smoothing != 0);
  m_Points = std::max(m_Points, 1);
  m_Edit.setText(QString::number(m_Points));
}

// Steps m_Points and not the text, so a typed count takes part only once it has been stored there.
void CSpectSmoothingDlg::OnSmoothingSpin(int delta) {
  m_Points += delta <= 0 ? 1 : -1;
  if (m_Points <= 0) m_Points = 1;
  RefreshSmoothingControls();
}

void CSpectSmoothingDlg::OnKillFocusPoints() {
  m_Points = PointsOf(m_Edit.text().toStdString());
  RefreshSmoothingControls();
}

void CSpectSmoothingDlg::OnOK() {
  m_Smoothing = m_Check.isChecked() ? 1 : 0;
  // Enter in the edit skips its kill-focus: the same rule as there, so an
  // empty or zero count never gets through.
  m_Points = PointsOf(m_Edit.text().toStdString());
  EndDialog(plat::IDOK);
}

// Estimates the time left from the average time per point so far. With 100 points, 3
// accumulations, accumulation 2 at point 20 and 60000 ms elapsed, done is 120 of 300, and 60000 *
// 180 / 120 gives 90000 ms, shown as 00:01:30.
SpectProgressView MakeProgressView(const SpectProgress& p) {
  SpectProgressView v;
  // Widened before multiplying, since the product of two 32-bit counts may not fit in 32 bits.
  const int64_t total = static_cast<int64_t>(p.points) * p.accumulations;
  const int64_t done = static_cast<int64_t>(p.points) * (p.currentAccumulation - 1) + p.currentPoint;
  uint64_t remaining = 0;
  // The first test prevents a division by zero, the second a negative difference that would turn
  // huge as unsigned. Otherwise the time left stays at 00:00:00.
  if (done > 0 && total > done) {
    // 64 bits: elapsed (up to 2^32 ms) times the points left overflows 32.
    remaining = static_cast<uint64_t>(p.elapsed) * static_cast<uint64_t>(total - done) / static_cast<uint64_t>(done);
  }
  // Hours are not carried into days; 100 hours show as 100:00:00, as the two digits are only a
  // minimum width.
  const uint64_t hours = remaining / 3600000, minutes = remaining % 3600000 / 60000,
                 seconds = remaining % 3600000 % 60000 / 1000;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02llu:%02llu:%02llu", static_cast<unsigned long long>(hours),
                static_cast<unsigned long long>(minutes), static_cast<unsigned long long>(seconds));
  v.remain = buf;
  std::snprintf(buf, sizeof buf, "%d / %d", p.currentAccumulation, p.accumulations);
  v.accumulation = buf;
  std::snprintf(buf, sizeof buf, "%.1lf", p.wavelength);
  v.wavelength = buf;
  // Raised to 0 first, because std::clamp in the next step needs a lower bound that is not above
  // the upper one.
  v.barMaximum = std::max<int64_t>(total, 0);
  v.barPosition = std::clamp<int64_t>(done, 0, v.barMaximum);
  return v;
}

CSpectProgressDlg::CSpectProgressDlg(QWidget* parent)
    : plat::ui::Dialog(parent), m_Wavelength(this), m_Accumulation(this), m_Remain(this), m_Bar(this) {
  setWindowTitle(Localized("Status", "状態"));
  // CustomizeWindowHint makes Qt take the title bar buttons from these flags instead of its
  // defaults, so that clearing the close button has an effect.
  setWindowFlags((windowFlags() | Qt::CustomizeWindowHint) & ~Qt::WindowCloseButtonHint);
  setModal(false);
  SetTemplateSize(190, 80);
  const char* labels[][2] = {{"Emission Wavelength", "蛍光波長"}, {"Accumulation", "積算"}, {"Remain", "残り時間"}};
  for (int i = 0; i < 3; ++i)
    plat::ui::AddLabel(*this, plat::ui::kNoId, Localized(labels[i][0], labels[i][1]), {8, 8 + 16 * i, 96, 10});
  plat::ui::AddLabel(*this, plat::ui::kNoId, "nm", {160, 8, 20, 10});
  plat::ui::AddControl(*this, IDC_WAVELENGTH, &m_Wavelength, {106, 8, 52, 10});
  plat::ui::AddControl(*this, IDC_ACCUMULATION, &m_Accumulation, {106, 24, 52, 10});
  plat::ui::AddControl(*this, IDC_REMAIN, &m_Remain, {106, 40, 52, 10});
  plat::ui::AddControl(*this, IDC_BAR, &m_Bar, {8, 58, 174, 12});
  for (QLabel* l : {&m_Wavelength, &m_Accumulation, &m_Remain}) l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  m_Bar.setTextVisible(false);
  SetEnterRule(Rule::Ignore());
  SetEscapeRule(Rule::Ignore());
  // A close request can also come without the button, for instance from the keyboard, so it is
  // ignored as well. The window stays until code closes it.
  SetCloseRule(Rule::Ignore());
}

void CSpectProgressDlg::UpdateProgress(const SpectProgress& p) {
  const SpectProgressView v = MakeProgressView(p);
  // The bar counts in int; a scan beyond that is shown in proportion.
  const int64_t scale = v.barMaximum > 1000000000 ? v.barMaximum / 1000000000 + 1 : 1;
  // A maximum of 2500000000 gives scale 3 and a bar of 833333333; the added 1 keeps the result
  // below 1000000000. Position and maximum share the scale, so the proportion holds. Should both
  // limits be 0, Qt shows a busy indicator.
  m_Bar.setRange(0, static_cast<int>(v.barMaximum / scale));
  m_Bar.setValue(static_cast<int>(v.barPosition / scale));
  m_Accumulation.setText(QString::fromStdString(v.accumulation));
  m_Wavelength.setText(QString::fromStdString(v.wavelength));
  m_Remain.setText(QString::fromStdString(v.remain));
}

namespace {
// The order must match SpectrumParts and kBoxIds, since flags, texts and boxes are paired by
// position. The pointers lead into d and are valid only as long as it lives.
std::vector<int32_t*> PartFlags(CSpectrumSaveSetupData& d) {
  return {&d.ExcitationWL, &d.EmissionWLStart, &d.EmissionWLEnd, &d.StepWidth, &d.IntegCount, &d.Frequency};
}
std::vector<FileNamePartsDialog::Part> SpectrumParts() {
  const auto& ids = CSpectrumSaveSetupDlg::kBoxIds;
  return {{ids[0], Localized("Excitation Wavelength", "励起波長"), "_ExXXX"},
          {ids[1], Localized("Emission start wavelength", "蛍光開始波長"), "_EmlXXX"},
          {ids[2], Localized("Emisstion end wavelength", "蛍光終了波長"), "_EmFXXX"},
          {ids[3], Localized("Step Width", "ステップ幅"), "_SWX"},
          {ids[4], Localized("Accumulation", "積算"), "_AX"},
          {ids[5], Localized("Repetition Rate", "繰り返し周波数"), "_RXXXHz"}};
}
}  // namespace

std::string CSpectrumSaveSetupDlg::SampleText(const CSpectrumSaveSetupData& data) {
  // PartFlags needs a record it can point into for writing, so a local copy stands in for the
  // const argument.
  CSpectrumSaveSetupData d = data;
  return SampleName(SpectrumParts(), PartFlags(d));
}

CSpectrumSaveSetupDlg::CSpectrumSaveSetupDlg(QWidget* parent)
    : FileNamePartsDialog(parent, SpectrumParts(), IDC_SAMPLE) {
  setWindowTitle(Localized("Spectrum Save Setup", "スペクトル保存設定"));
  SetTemplateSize(200, 130);
  // Six rows 13 units apart start at 8; the last one ends at 85, just above the sample line at 90.
  for (int i = 0; i < kPartCount; ++i) Place(Box(static_cast<std::size_t>(i)), 10, 8 + 13 * i, 180, 12);
  Place(SampleStatic(), 10, 90, 180, 10);
  plat::ui::AddButton(*this, plat::IDOK, "OK", {60, 110, 60, 14}, plat::ui::DefaultButton::Always);
  plat::ui::AddButton(*this, plat::IDCANCEL, Localized("Cancel", "キャンセル"), {130, 110, 60, 14},
                      plat::ui::DefaultButton::WhenFocused);
}

// Points into the dialog's own m_Data, unlike the temporary copy in SampleText.
std::vector<int32_t*> CSpectrumSaveSetupDlg::Flags() { return PartFlags(m_Data); }

// ---- Graph set-up

CSpectGraphSetupDlg::CSpectGraphSetupDlg(QWidget* parent) : plat::ui::Dialog(parent) {
  setWindowTitle(Localized("Graph Setup", "グラフ設定"));
  SetTemplateSize(281, 140);
  plat::ui::AddGroup(*this, Localized("Show Y Axis", "Y 軸の表示"), {7, 7, 130, 40});
  plat::ui::AddRadio(*this, nullptr, IDC_LINEAR, Localized("Linear", "リニア"), {15, 19, 110, 10});
  plat::ui::AddRadio(*this, nullptr, IDC_LOG, Localized("Log (base 10)", "対数 (底 10)"), {15, 32, 110, 10});
  plat::ui::AddCheck(*this, IDC_NORMALIZE, Localized("Normalize", "規格化"), {145, 10, 60, 10});
  // The position in this list is what NormalizeType stores, so reordering the entries would change
  // the meaning of saved settings.
  plat::ui::AddCombo(*this, IDC_NORMALIZE_TYPE, {145, 24, 66, 60}, {"Peak Count", "Cursor1", "Cursor2"});
  plat::ui::AddLabel(*this, plat::ui::kNoId, Localized("To", "最大値"),
                     {214, 26, 26, 12});  // room for the Japanese text
  plat::ui::AddControl(*this, IDC_NORMALIZE_MAX, new CFloatEdit(this), {240, 24, 34, 12});
  plat::ui::AddGroup(*this, Localized("Axis X", "X 軸"), {7, 52, 130, 54});
  plat::ui::AddCheck(*this, IDC_AUTO_X, Localized("Auto Scale", "自動スケール"), {15, 63, 80, 10});
  plat::ui::AddLabel(*this, plat::ui::kNoId, "Min", {15, 76, 20, 12});
  plat::ui::AddControl(*this, IDC_X_MIN, new CFloatEdit(this), {45, 76, 80, 12});
  plat::ui::AddLabel(*this, plat::ui::kNoId, "Max", {15, 90, 20, 12});
  plat::ui::AddControl(*this, IDC_X_MAX, new CFloatEdit(this), {45, 90, 80, 12});
  plat::ui::AddGroup(*this, Localized("Axis Y", "Y 軸"), {144, 52, 130, 54});
  plat::ui::AddCheck(*this, IDC_AUTO_Y, Localized("Auto Scale", "自動スケール"), {152, 63, 80, 10});
  plat::ui::AddLabel(*this, plat::ui::kNoId, "Min", {152, 76, 20, 12});
  plat::ui::AddControl(*this, IDC_Y_MIN, new CFloatEdit(this), {182, 76, 80, 12});
  plat::ui::AddLabel(*this, plat::ui::kNoId, "Max", {152, 90, 20, 12});
  plat::ui::AddControl(*this, IDC_Y_MAX, new CFloatEdit(this), {182, 90, 80, 12});
  // Hidden, but still created: OnInitDialog and OnOK reach it by id, and through it the Optimize
  // value passes unchanged from the record back into it.
  plat::ui::AddCheck(*this, IDC_OPTIMIZE,
                     Localized("Set the scale to X scale of measurement", "計測の X スケールに合わせる"),
                     {7, 112, 150, 10})
      ->setVisible(false);
  plat::ui::AddButton(*this, plat::IDOK, "OK", {150, 120, 59, 14}, plat::ui::DefaultButton::Always);
  plat::ui::AddButton(*this, plat::IDCANCEL, Localized("Cancel", "キャンセル"), {215, 120, 59, 14},
                      plat::ui::DefaultButton::WhenFocused);
  for (int id : {IDC_NORMALIZE, IDC_AUTO_X, IDC_AUTO_Y}) Map().OnCommand(id, [this] { UpdateScaleControls(); });
}

bool CSpectGraphSetupDlg::OnInitDialog() {
  Control<QRadioButton>(IDC_LINEAR)->setChecked(m_Scale.Linear != 0);
  Control<QRadioButton>(IDC_LOG)->setChecked(m_Scale.Linear == 0);
  Control<QCheckBox>(IDC_NORMALIZE)->setChecked(m_Scale.NormalizeOn != 0);
  auto* combo = Control<QComboBox>(IDC_NORMALIZE_TYPE);
  // A stored type outside the list, such as -1 or 3, selects the first entry.
  combo->setCurrentIndex(m_Scale.NormalizeType >= 0 && m_Scale.NormalizeType < combo->count() ? m_Scale.NormalizeType
                                                                                              : 0);
  auto put = [&](int id, double v) { Control<CFloatEdit>(id)->SetText(plat::Format("%g", v)); };
  put(IDC_NORMALIZE_MAX, m_Scale.NormalizeMax);
  put(IDC_X_MAX, m_Scale.FixedXMax);
  put(IDC_X_MIN, m_Scale.FixedXMin);
  put(IDC_Y_MAX, m_Scale.FixedYMax);
  put(IDC_Y_MIN, m_Scale.FixedYMin);
  Control<QCheckBox>(IDC_AUTO_X)->setChecked(m_Scale.Flag1 != 0);
  Control<QCheckBox>(IDC_AUTO_Y)->setChecked(m_Scale.Flag2 != 0);
  Control<QCheckBox>(IDC_OPTIMIZE)->setChecked(m_Scale.Optimize != 0);
  // Comes last because it reads the boxes set above.
  UpdateScaleControls();
  return true;
}

// Optimize is taken from the record, not from its box, and locks both ranges together with their
// auto boxes. Otherwise each axis has its limits open only while its own auto box is off.
// Normalisation does not depend on either.
void CSpectGraphSetupDlg::UpdateScaleControls() {
  const bool optimize = m_Scale.Optimize != 0;
  const bool autoX = Control<QCheckBox>(IDC_AUTO_X)->isChecked();
  const bool autoY = Control<QCheckBox>(IDC_AUTO_Y)->isChecked();
  const bool normalize = Control<QCheckBox>(IDC_NORMALIZE)->isChecked();
  for (int id : {IDC_X_MIN, IDC_X_MAX}) GetDlgItem(id)->setEnabled(!autoX && !optimize);
  for (int id : {IDC_Y_MIN, IDC_Y_MAX}) GetDlgItem(id)->setEnabled(!autoY && !optimize);
  for (int id : {IDC_AUTO_X, IDC_AUTO_Y}) GetDlgItem(id)->setEnabled(!optimize);
  for (int id : {IDC_NORMALIZE_TYPE, IDC_NORMALIZE_MAX}) GetDlgItem(id)->setEnabled(normalize);
}

// The values go into m_Scale before they are checked, so after a refusal the record already holds
// the refused numbers. A caller should use it only when the dialog ended with IDOK.
void CSpectGraphSetupDlg::OnOK() {
  CGraphScaleData& s = m_Scale;
  s.Linear = Control<QRadioButton>(IDC_LINEAR)->isChecked() ? 1 : 0;
  s.NormalizeOn = Control<QCheckBox>(IDC_NORMALIZE)->isChecked() ? 1 : 0;
  s.NormalizeType = Control<QComboBox>(IDC_NORMALIZE_TYPE)->currentIndex();
  auto value = [&](int id) { return plat::AtoF(Control<CFloatEdit>(id)->GetText().c_str()); };
  s.FixedXMax = value(IDC_X_MAX);
  s.FixedXMin = value(IDC_X_MIN);
  s.FixedYMax = value(IDC_Y_MAX);
  s.FixedYMin = value(IDC_Y_MIN);
  s.NormalizeMax = value(IDC_NORMALIZE_MAX);
  s.Flag1 = Control<QCheckBox>(IDC_AUTO_X)->isChecked() ? 1 : 0;
  s.Flag2 = Control<QCheckBox>(IDC_AUTO_Y)->isChecked() ? 1 : 0;
  s.Optimize = Control<QCheckBox>(IDC_OPTIMIZE)->isChecked() ? 1 : 0;
  s.Chain = 0;
  // An axis on auto scale is not checked, so its idle fixed limits may be in any order. A fixed
  // axis from 500 to 500 is refused along with a reversed one.
  if ((!s.Flag1 && s.FixedXMin >= s.FixedXMax) || (!s.Flag2 && s.FixedYMin >= s.FixedYMax)) {
    plat::MessageBox(res::LoadString(13011), "", plat::MB_OK);
    return;
  }
  EndDialog(plat::IDOK);
}

int RunSpectrumSaveSetupDialog(CSpectrumSaveSetupData& parts, QWidget* parent,
                               const std::function<int(plat::ui::Dialog&)>& run) {
  return RunFileNamePartsDialog<CSpectrumSaveSetupDlg>(parts, parent, run);
}
