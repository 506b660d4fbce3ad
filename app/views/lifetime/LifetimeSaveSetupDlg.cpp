/*
 * Offers a check box per measurement item that can be added to automatic lifetime file names, with
 * a sample name below them. One table gives the boxes their id, label and suffix, a second gives
 * the matching flags of a record, and the two are paired by position alone.
 */
#include "app/views/lifetime/LifetimeSaveSetupDlg.h"

#include <QPushButton>

#include "app/resources/StringTable.h"
#include "platform/ui/dialog_builders.h"

using res::Localized;

namespace {

// The order must match LifetimeParts(), or a box would switch another item's flag. The pointers
// lead into d and die with it.
std::vector<int32_t*> PartFlags(CLifetimeSaveSetupData& d) {
  return {&d.ExcitationWL, &d.EmissionWL, &d.TimeRange, &d.StopCondition, &d.Frequency};
}

std::vector<FileNamePartsDialog::Part> LifetimeParts() {
  const auto& ids = CLifetimeSaveSetupDlg::kBoxIds;
  return {{ids[0], Localized("Excitation wavelength", "励起波長"), "_ExXXX"},
          {ids[1], Localized("Emission wavelength", "蛍光波長"), "_EmXXX"},
          {ids[2], Localized("Time Range", "タイムレンジ"), "_TRXXX"},
          {ids[3], Localized("Stop Condition", "停止条件"), "_SCC"},
          {ids[4], Localized("Repetition Rate", "繰り返し周波数"), "_RXXXHz"}};
}

}  // namespace

// PartFlags() needs a record it may write to, hence the local copy; it lives until the name is
// made.
std::string CLifetimeSaveSetupDlg::SampleText(const CLifetimeSaveSetupData& data) {
  CLifetimeSaveSetupData d = data;
  return SampleName(LifetimeParts(), PartFlags(d));
}

CLifetimeSaveSetupDlg::CLifetimeSaveSetupDlg(QWidget* parent)
    : FileNamePartsDialog(parent, LifetimeParts(), IDC_SAMPLE) {
  setWindowTitle(QString::fromUtf8(Localized("Lifetime Save Setup", "蛍光寿命保存設定")));
  SetTemplateSize(200, 124);
  plat::ui::AddLabel(*this, plat::ui::kNoId,
                     Localized("Additional items for the file name", "ファイル名に追加する項目"), {10, 7, 180, 10});
  // Rows are 13 units apart: the fifth box starts at 21 + 13 * 4 = 73 and ends at 85, just above
  // the sample at 88.
  for (int i = 0; i < kPartCount; ++i) Place(Box(static_cast<std::size_t>(i)), 18, 21 + 13 * i, 172, 12);
  SampleStatic()->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  Place(SampleStatic(), 10, 88, 180, 12);
  plat::ui::AddButton(*this, plat::IDOK, "OK", {70, 104, 56, 14}, plat::ui::DefaultButton::Always);
  plat::ui::AddButton(*this, plat::IDCANCEL, Localized("Cancel", "キャンセル"), {134, 104, 56, 14},
                      plat::ui::DefaultButton::WhenFocused);
}

std::vector<int32_t*> CLifetimeSaveSetupDlg::Flags() { return PartFlags(m_Data); }

int RunLifetimeSaveSetupDialog(CLifetimeSaveSetupData& parts, QWidget* parent,
                               const std::function<int(plat::ui::Dialog&)>& run) {
  return RunFileNamePartsDialog<CLifetimeSaveSetupDlg>(parts, parent, run);
}
