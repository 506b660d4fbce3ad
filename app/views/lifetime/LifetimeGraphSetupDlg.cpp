/*
 * Lets the user edit the axis ranges and normalization of the profile graph and the axis ranges of
 * the residual graph. The two scale records must be filled before OnInitDialog copies them into
 * the controls; OnOK copies the controls back and closes the dialog only when the ranges in use
 * are valid. In between, UpdateControlStates derives what is enabled purely from the check boxes,
 * so it has to run after each change to one that matters.
 */
#include "app/views/lifetime/LifetimeGraphSetupDlg.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "app/resources/StringTable.h"
#include "platform/core/msgbox.h"
#include "platform/core/numconv.h"
#include "platform/ui/dialog_builders.h"

namespace {
// Decodes as UTF-8, since the window title may be Japanese text.
QString Q(const char* s) { return QString::fromUtf8(s); }
}  // namespace

CLifetimeGraphSetupDlg::CLifetimeGraphSetupDlg(QWidget* parent) : plat::ui::Dialog(parent) {
  setWindowTitle(Q(res::Localized("Graph setting", "グラフ設定")));
  SetTemplateSize(281, 219);
  // Builds one axis block; all positions are offsets from its corner, so the four blocks keep the
  // same layout. The X and Y blocks start at 14 and 145 and are 121 wide, which leaves a gap of
  // 10.
  auto axis = [&](const char* title, int x, int y, int autoId, int minId, int maxId) {
    plat::ui::AddGroup(*this, title, {x, y, 121, 54});
    plat::ui::AddCheck(*this, autoId, res::Localized("Auto Scale", "自動スケール"), {x + 10, y + 11, 100, 10});
    plat::ui::AddLabel(*this, plat::ui::kNoId, "Min", {x + 10, y + 26, 20, 8});
    plat::ui::AddControl(*this, minId, new CFloatEdit(this), {x + 42, y + 24, 69, 12});
    plat::ui::AddLabel(*this, plat::ui::kNoId, "Max", {x + 10, y + 39, 20, 8});
    plat::ui::AddControl(*this, maxId, new CFloatEdit(this), {x + 42, y + 37, 69, 12});
  };
  plat::ui::AddGroup(*this, res::Localized("Profile", "プロファイル"), {7, 7, 267, 88});
  axis(res::Localized("Axis X", "X 軸"), 14, 17, IDC_P_AUTO_X, IDC_P_X_MIN, IDC_P_X_MAX);
  axis(res::Localized("Axis Y", "Y 軸"), 145, 17, IDC_P_AUTO_Y, IDC_P_Y_MIN, IDC_P_Y_MAX);
  plat::ui::AddCheck(*this, IDC_NORMALIZE, res::Localized("Normalize", "規格化"), {15, 76, 56, 10});
  // The order of the entries is the stored value: NormalizeType 0 is "Peak Count", 1 "Cursor1" and
  // 2 "Cursor2". Reordering them would change the meaning of saved indexes.
  plat::ui::AddCombo(*this, IDC_NORMALIZE_TYPE, {74, 74, 71, 60}, {"Peak Count", "Cursor1", "Cursor2"});
  plat::ui::AddLabel(*this, plat::ui::kNoId, res::Localized("To", "最大値"), {152, 76, 28, 8});
  plat::ui::AddControl(*this, IDC_NORMALIZE_MAX, new CFloatEdit(this), {182, 74, 60, 12});
  plat::ui::AddGroup(*this, res::Localized("Residual", "残差"), {7, 99, 267, 94});
  plat::ui::AddCheck(*this, IDC_CHAIN,
                     res::Localized("Same Scale of Axis X as Profile", "X 軸をプロファイルと同じにする"),
                     {14, 109, 200, 10});
  axis(res::Localized("Axis X", "X 軸"), 14, 122, IDC_R_AUTO_X, IDC_R_X_MIN, IDC_R_X_MAX);
  axis(res::Localized("Axis Y", "Y 軸"), 145, 122, IDC_R_AUTO_Y, IDC_R_Y_MIN, IDC_R_Y_MAX);
  // Hidden, yet still in use: it carries the Optimize flag from OnInitDialog to OnOK, and while it
  // is checked UpdateControlStates locks the axis boxes and limits.
  plat::ui::AddCheck(*this, IDC_OPTIMIZE, "Set the scale to X scale of measurement", {14, 200, 140, 10})
      ->setVisible(false);
  plat::ui::AddButton(*this, plat::IDOK, "OK", {150, 199, 59, 14}, plat::ui::DefaultButton::Always);
  plat::ui::AddButton(*this, plat::IDCANCEL, res::Localized("Cancel", "キャンセル"), {215, 199, 59, 14},
                      plat::ui::DefaultButton::WhenFocused);
  for (int id : {IDC_P_AUTO_X, IDC_P_AUTO_Y, IDC_R_AUTO_X, IDC_R_AUTO_Y, IDC_NORMALIZE})
    Map().OnCommand(id, [this] { UpdateControlStates(); });
  Map().OnNotify(IDC_NORMALIZE_TYPE, plat::ui::CBN_SELCHANGE, [this] { UpdateControlStates(); });
  Map().OnCommand(IDC_CHAIN, [this] {
    // Chain goes into the record at the click, while the other settings wait for OnOK.
    m_scaleResidual.Chain = Check(IDC_CHAIN)->isChecked() ? 1 : 0;
    UpdateControlStates();
  });
}

bool CLifetimeGraphSetupDlg::OnInitDialog() {
  const CGraphScaleData& p = m_scaleProfile;
  const CGraphScaleData& r = m_scaleResidual;
  Check(IDC_P_AUTO_X)->setChecked(p.Flag1 != 0);
  Check(IDC_P_AUTO_Y)->setChecked(p.Flag2 != 0);
  Check(IDC_R_AUTO_X)->setChecked(r.Flag1 != 0);
  Check(IDC_R_AUTO_Y)->setChecked(r.Flag2 != 0);
  Check(IDC_NORMALIZE)->setChecked(p.NormalizeOn != 0);
  Check(IDC_CHAIN)->setChecked(r.Chain != 0);
  Check(IDC_OPTIMIZE)->setChecked(p.Optimize != 0);
  auto* combo = Control<QComboBox>(IDC_NORMALIZE_TYPE);
  // An index outside the list falls back to the first entry: with three entries, 3 or -1 selects
  // "Peak Count".
  combo->setCurrentIndex(p.NormalizeType >= 0 && p.NormalizeType < combo->count() ? p.NormalizeType : 0);
  auto show = [&](int id, double v) { Edit(id)->SetText(plat::Format("%g", v)); };
  show(IDC_P_X_MIN, p.FixedXMin);
  show(IDC_P_X_MAX, p.FixedXMax);
  show(IDC_P_Y_MIN, p.FixedYMin);
  show(IDC_P_Y_MAX, p.FixedYMax);
  show(IDC_R_X_MIN, r.FixedXMin);
  show(IDC_R_X_MAX, r.FixedXMax);
  show(IDC_R_Y_MIN, r.FixedYMin);
  show(IDC_R_Y_MAX, r.FixedYMax);
  show(IDC_NORMALIZE_MAX, p.NormalizeMax);
  // Must follow the setChecked calls above, because the enabled states are read from the boxes.
  UpdateControlStates();
  return true;
}

void CLifetimeGraphSetupDlg::UpdateControlStates() {
  const bool opt = Check(IDC_OPTIMIZE)->isChecked();
  const bool chain = Check(IDC_CHAIN)->isChecked();
  const bool pax = Check(IDC_P_AUTO_X)->isChecked(), pay = Check(IDC_P_AUTO_Y)->isChecked();
  const bool rax = Check(IDC_R_AUTO_X)->isChecked(), ray = Check(IDC_R_AUTO_Y)->isChecked();
  for (int id : {IDC_P_X_MIN, IDC_P_X_MAX}) Edit(id)->setEnabled(!pax && !opt);
  for (int id : {IDC_P_Y_MIN, IDC_P_Y_MAX}) Edit(id)->setEnabled(!pay && !opt);
  // A chained residual X axis follows the profile, so its own limits are locked even with auto
  // scale off. The auto box itself stays usable.
  for (int id : {IDC_R_X_MIN, IDC_R_X_MAX}) Edit(id)->setEnabled(!rax && !opt && !chain);
  for (int id : {IDC_R_Y_MIN, IDC_R_Y_MAX}) Edit(id)->setEnabled(!ray && !opt);
  for (int id : {IDC_P_AUTO_X, IDC_P_AUTO_Y, IDC_R_AUTO_X, IDC_R_AUTO_Y}) Check(id)->setEnabled(!opt);
  // Normalization does not depend on the Optimize or auto scale boxes; its type and target value
  // follow this box alone.
  const bool norm = Check(IDC_NORMALIZE)->isChecked();
  Control<QComboBox>(IDC_NORMALIZE_TYPE)->setEnabled(norm);
  Edit(IDC_NORMALIZE_MAX)->setEnabled(norm);
}

void CLifetimeGraphSetupDlg::OnOK() {
  CGraphScaleData& p = m_scaleProfile;
  CGraphScaleData& r = m_scaleResidual;
  auto value = [&](int id) { return plat::AtoF(Edit(id)->GetText().c_str()); };
  // A flag of 1 means auto scale and 0 means the fixed limits apply; the range checks below rely
  // on this.
  p.Flag1 = Check(IDC_P_AUTO_X)->isChecked() ? 1 : 0;
  p.Flag2 = Check(IDC_P_AUTO_Y)->isChecked() ? 1 : 0;
  r.Flag1 = Check(IDC_R_AUTO_X)->isChecked() ? 1 : 0;
  r.Flag2 = Check(IDC_R_AUTO_Y)->isChecked() ? 1 : 0;
  p.FixedXMin = value(IDC_P_X_MIN);
  p.FixedXMax = value(IDC_P_X_MAX);
  p.FixedYMin = value(IDC_P_Y_MIN);
  p.FixedYMax = value(IDC_P_Y_MAX);
  r.FixedXMin = value(IDC_R_X_MIN);
  r.FixedXMax = value(IDC_R_X_MAX);
  r.FixedYMin = value(IDC_R_Y_MIN);
  r.FixedYMax = value(IDC_R_Y_MAX);
  p.NormalizeMax = value(IDC_NORMALIZE_MAX);
  p.NormalizeOn = Check(IDC_NORMALIZE)->isChecked() ? 1 : 0;
  p.NormalizeType = Control<QComboBox>(IDC_NORMALIZE_TYPE)->currentIndex();
  p.Optimize = Check(IDC_OPTIMIZE)->isChecked() ? 1 : 0;
  // Each of these two flags lives in one record only: Optimize in the profile's, Chain in the
  // residual's. The twin is forced to 0 so that no stale value remains.
  r.Optimize = 0;
  p.Chain = 0;
  r.Chain = Check(IDC_CHAIN)->isChecked() ? 1 : 0;
  // Equal limits count as wrong; the values taken stay in the copies.
  if ((!p.Flag1 && p.FixedXMin >= p.FixedXMax) || (!p.Flag2 && p.FixedYMin >= p.FixedYMax)) {
    // Returning without EndDialog keeps the dialog open for a correction. The profile is checked
    // first, so when both graphs are wrong only its message appears. A fixed range of 5 to 5 is
    // refused; the same numbers pass with auto scale on.
    plat::MessageBox(res::LoadString(kProfileScaleWrong), "", plat::MB_OK);
    return;
  }
  // Chain lifts the check for X only, since the residual's own X limits are then not used: 10 to 0
  // passes there, while a fixed Y range must still rise.
  if ((!r.Chain && !r.Flag1 && r.FixedXMin >= r.FixedXMax) || (!r.Flag2 && r.FixedYMin >= r.FixedYMax)) {
    plat::MessageBox(res::LoadString(kResidualScaleWrong), "", plat::MB_OK);
    return;
  }
  EndDialog(plat::IDOK);
}
