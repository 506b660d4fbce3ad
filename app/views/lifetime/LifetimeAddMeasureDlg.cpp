/*
 * Lets the user pick a stop condition and a value and hands the choice back through public
 * members. The caller fills the lists, m_Stop and m_bQuestion, calls ShowChoices, and then waits
 * for m_bClosed; m_nResult tells whether the choice was accepted. Names, units and flags are
 * parallel lists addressed by the combo index, and the flag decides whether a value can be
 * entered. Closing only hides the window, so the same object serves the next round.
 */
#include "app/views/lifetime/LifetimeAddMeasureDlg.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <algorithm>

#include "app/resources/StringTable.h"
#include "app/widgets/edits.h"
#include "platform/core/numconv.h"
#include "platform/ui/dialog_builders.h"

CLifetimeAddMeasureDlg::CLifetimeAddMeasureDlg(QWidget* parent) : plat::ui::Dialog(parent) {
  setWindowTitle(QString::fromUtf8(res::Localized("Additional measurement", "追加計測")));
  setModal(false);
  SetTemplateSize(186, 76);
  plat::ui::AddLabel(*this, -1, res::Localized("Stop Condition", "停止条件"), {7, 9, 55, 8});
  plat::ui::AddCombo(*this, IDC_STOP, {64, 7, 62, 80});
  // The value is a whole number, so the edit takes no decimal point.
  plat::ui::AddControl(*this, IDC_VALUE, new CNumericEdit(this), {64, 24, 50, 12})->m_bAllowPoint = 0;
  plat::ui::AddUpDown(*this, IDC_VALUE_SPIN, {115, 24, 10, 12}, [this](int d) { OnValueSpin(d); });
  plat::ui::AddLabel(*this, IDC_UNIT, "count", {130, 26, 40, 8});
  auto* q = plat::ui::AddLabel(*this, IDC_QUESTION,
                               res::Localized("Change Stop Condition ?", "停止条件を変更しますか?"), {7, 42, 150, 8});
  q->setVisible(false);
  plat::ui::AddButton(*this, plat::IDOK, res::Localized("Add", "追加"), {40, 56, 60, 14})->setDefault(true);
  plat::ui::AddButton(*this, plat::IDCANCEL, res::Localized("Finish", "終了"), {110, 56, 60, 14});
  Map().OnNotify(IDC_STOP, plat::ui::CBN_SELCHANGE, this, &CLifetimeAddMeasureDlg::OnSelChangeStopCondition);
  Map().OnNotify(IDC_VALUE, plat::ui::EN_KILLFOCUS, this, &CLifetimeAddMeasureDlg::OnKillFocusValue);
}

// An index of -1 or one beyond the flags disables the value, just as a flag of 0 does.
void CLifetimeAddMeasureDlg::EnableValue(int index) {
  const bool on = index >= 0 && static_cast<std::size_t>(index) < m_StopFlags.size() &&
                  m_StopFlags[static_cast<std::size_t>(index)] != 0;
  plat::ui::Enable(*this, IDC_VALUE, on);
  plat::ui::Enable(*this, IDC_VALUE_SPIN, on);
}

void CLifetimeAddMeasureDlg::ShowChoices() {
  // A widget that still grabs the mouse would receive the clicks meant for this dialog.
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  auto* combo = Control<QComboBox>(IDC_STOP);
  // Filling the combo would otherwise run OnSelChangeStopCondition on a half-filled list.
  combo->blockSignals(true);
  combo->clear();
  for (const auto& n : m_StopNames) combo->addItem(QString::fromStdString(n));
  combo->setCurrentIndex(m_Stop.Condition);
  combo->blockSignals(false);
  const auto at = static_cast<std::size_t>(std::max(0, m_Stop.Condition));
  plat::ui::SetText(*this, IDC_UNIT, at < m_StopUnits.size() ? m_StopUnits[at] : "");
  plat::ui::SetText(*this, IDC_VALUE, plat::Format("%.0lf", static_cast<double>(m_Stop.Value)));
  EnableValue(m_Stop.Condition);
  if (m_bQuestion) {
    setWindowTitle(QString::fromStdString(res::LoadString(10011)));
    plat::ui::SetText(*this, plat::IDOK, res::LoadString(10009));
    plat::ui::SetText(*this, plat::IDCANCEL, res::LoadString(10010));
    GetDlgItem(IDC_QUESTION)->setVisible(true);
  }
  // The outcome of the previous round must be cleared before the caller starts waiting, or the
  // wait would end at once.
  m_nResult = 0;
  m_bClosed = 0;
}

void CLifetimeAddMeasureDlg::OnSelChangeStopCondition() {
  const int i = Control<QComboBox>(IDC_STOP)->currentIndex();
  const auto at = static_cast<std::size_t>(std::max(0, i));
  plat::ui::SetText(*this, IDC_UNIT, at < m_StopUnits.size() ? m_StopUnits[at] : "");
  EnableValue(i);
}

// Only the sign of delta counts, one step per call: 5 with a delta of -3 gives 4. The value does
// not go below 1.
void CLifetimeAddMeasureDlg::OnValueSpin(int delta) {
  const double v = std::max(plat::ui::TextDouble(*this, IDC_VALUE) + (delta > 0 ? 1 : -1), 1.0);
  plat::ui::SetText(*this, IDC_VALUE, plat::Format("%.0lf", v));
}

void CLifetimeAddMeasureDlg::OnKillFocusValue() {
  double v = std::max(plat::ui::TextDouble(*this, IDC_VALUE), 1.0);
  // The entry at index 1 has an upper limit, so 250000 becomes 100000; the other entries only have
  // the lower limit of 1.
  if (Control<QComboBox>(IDC_STOP)->currentIndex() == 1) v = std::min(v, 100000.0);
  plat::ui::SetText(*this, IDC_VALUE, plat::Format("%.0lf", v));
}

// m_bClosed is what the waiting caller watches, so the choice and the result are stored before it.
// A combo without a selection is stored as index 0.
void CLifetimeAddMeasureDlg::OnOK() {
  m_Stop.Condition = std::max(0, Control<QComboBox>(IDC_STOP)->currentIndex());
  m_Stop.Value = static_cast<float>(plat::ui::TextDouble(*this, IDC_VALUE));
  m_nResult = 1;
  m_bClosed = 1;
  hide();
}

// m_Stop is left as the caller set it; only the result says that nothing was chosen.
void CLifetimeAddMeasureDlg::OnCancel() {
  m_nResult = 0;
  m_bClosed = 1;
  hide();
}
