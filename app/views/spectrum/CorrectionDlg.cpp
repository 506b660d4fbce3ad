/*
 * Lets the user make a correction curve from lamp and instrument data, and apply a curve to the
 * spectrum selected in the view. The three full paths are kept in m_Paths while the boxes show
 * bare file names, so ShowNames() follows each change of a path. A newly made curve becomes the
 * current correction file, which is the one the Correct button loads.
 */
#include "app/views/spectrum/CorrectionDlg.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "app/views/spectrum/SplineCorrect.h"
#include "platform/core/msgbox.h"
#include "platform/ui/dialog_builders.h"
#include "platform/ui/dialogs.h"

using res::Localized;

namespace {

constexpr uint32_t kExtensionId = 12014;
constexpr uint32_t kFilterId = 12015;

void Say(const char* text) { plat::MessageBox(text, "", plat::MB_OK); }

bool IsFile(const std::string& path) {
  std::error_code ec;
  // With the error code overload, a file system error gives false here instead of an exception.
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

}  // namespace

// The three edits are members that also have the dialog as Qt parent. They are destroyed before
// the QWidget base and leave its child list then, so Qt does not delete them a second time.
CCorrectionDlg::CCorrectionDlg(CDataManager& data, QWidget* parent)
    : plat::ui::Dialog(parent), m_Lamp(this), m_Instruments(this), m_Correction(this), m_Data(data) {
  setWindowTitle(Localized("Correction Setup", "補正設定"));
  SetTemplateSize(250, 128);
  plat::ui::AddGroup(*this, Localized("Create Correction", "補正データの作成"), {6, 4, 238, 60});
  plat::ui::AddGroup(*this, Localized("Update Profile", "プロファイルの更新"), {6, 68, 238, 34});
  struct Row {
    const char *english, *japanese;
    QLineEdit* edit;
    int id, browseId, y;
  };
  // The y values place the rows in their groups: 16 and 32 lie in the upper one (4 to 64), 82 in
  // the lower one (68 to 102).
  const Row rows[] = {{"Lamp data", "ランプデータ", &m_Lamp, IDC_LAMP, IDC_LAMP_BROWSE, 16},
                      {"Instruments data", "装置データ", &m_Instruments, IDC_INSTRUMENTS, IDC_INSTRUMENTS_BROWSE, 32},
                      {"Correction data", "補正データ", &m_Correction, IDC_CORRECTION, IDC_CORRECTION_BROWSE, 82}};
  for (const Row& r : rows) {
    plat::ui::AddLabel(*this, plat::ui::kNoId, Localized(r.english, r.japanese), {12, r.y + 2, 62, 10});
    // The box shows a shortened name, so text typed there could not be turned back into a path.
    r.edit->setReadOnly(true);
    plat::ui::AddControl(*this, r.id, r.edit, {76, r.y, 108, 13});
    plat::ui::AddButton(*this, r.browseId, "...", {186, r.y, 16, 13}, plat::ui::DefaultButton::WhenFocused);
  }
  plat::ui::AddButton(*this, IDC_MAKE, Localized("Make...", "作成..."), {170, 47, 68, 13},
                      plat::ui::DefaultButton::WhenFocused);
  plat::ui::AddButton(*this, IDC_CORRECT, Localized("Correct", "補正"), {204, 82, 34, 13},
                      plat::ui::DefaultButton::WhenFocused);
  plat::ui::AddButton(*this, plat::IDCANCEL, Localized("Close", "閉じる"), {194, 108, 50, 14},
                      plat::ui::DefaultButton::WhenFocused);
  Map().OnCommand(IDC_LAMP_BROWSE, [this] { OnBrowseLampData(); });
  Map().OnCommand(IDC_INSTRUMENTS_BROWSE, [this] { OnBrowseInstrumentsData(); });
  Map().OnCommand(IDC_CORRECTION_BROWSE, [this] { OnBrowseCorrectionData(); });
  Map().OnCommand(IDC_MAKE, [this] { OnMake(); });
  Map().OnCommand(IDC_CORRECT, [this] { OnCorrect(); });
}

// Accepts both kinds of separator: "data/lamp.txt" gives "lamp.txt". A name without a separator
// comes back whole, and a path that ends in one gives an empty name.
std::string CCorrectionDlg::FileNameOf(const std::string& path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool CCorrectionDlg::OnInitDialog() {
  ShowNames();
  return true;
}

void CCorrectionDlg::ShowNames() {
  m_Lamp.setText(QString::fromStdString(FileNameOf(m_Paths.LampDataPath)));
  m_Instruments.setText(QString::fromStdString(FileNameOf(m_Paths.InstrumentsDataPath)));
  m_Correction.setText(QString::fromStdString(FileNameOf(m_Paths.CorrectionDataPath)));
}

void CCorrectionDlg::OnBrowseLampData() {
  // A cancelled file dialog returns no value and the old path stays; the other two browse handlers
  // work the same way.
  if (auto p = plat::ui::GetOpenFileName("", "", res::LoadString(kFilterId), this)) m_Paths.LampDataPath = *p;
  ShowNames();
}

void CCorrectionDlg::OnBrowseInstrumentsData() {
  if (auto p = plat::ui::GetOpenFileName("", "", res::LoadString(kFilterId), this)) m_Paths.InstrumentsDataPath = *p;
  ShowNames();
}

void CCorrectionDlg::OnBrowseCorrectionData() {
  if (auto p = plat::ui::GetOpenFileName("", "", res::LoadString(kFilterId), this)) m_Paths.CorrectionDataPath = *p;
  ShowNames();
}

void CCorrectionDlg::OnMake() {
  const auto out =
      plat::ui::GetSaveFileName("", "", "", res::LoadString(kFilterId), res::LoadString(kExtensionId), this);
  if (!out) return;
  CSplineCorrect curve;
  // A curve that could not be written fails too, and the old path stays.
  if (curve.LoadOrMake("", m_Paths.LampDataPath, m_Paths.InstrumentsDataPath, *out) == 0) {
    Say("Failed");
    return;
  }
  // The path changes only after the curve was made, so a failed attempt does not replace the file
  // that OnCorrect() uses.
  m_Paths.CorrectionDataPath = *out;
  ShowNames();
}

// Checks run from the cheapest to the file access, and each failure leaves the spectrum untouched.
// The values are replaced only when the whole curve could be applied.
void CCorrectionDlg::OnCorrect() {
  if (m_View == nullptr) return;
  CSpectProfData* spectrum = nullptr;
  // The view writes the record's address into the local pointer through lParam, so the message
  // must be sent and not posted. The pointer stays null if nothing is selected.
  plat::SendMessage(m_View, WM_SPECT_GET_SELECTED, 0, reinterpret_cast<plat::LPARAM>(&spectrum));
  if (spectrum == nullptr) return Say("No data selected.");
  // A second pass would correct values that are already corrected.
  if (spectrum->Corrected != 0) return Say("This data is corrected.");
  if (!IsFile(m_Paths.CorrectionDataPath)) return Say("Failed to load correction data.");
  CSplineCorrect curve;
  if (curve.LoadOrMake(m_Paths.CorrectionDataPath, "", "", "") == 0) return Say("Failed to load correction data.");
  bool applied = false;
  // No event loop ran since the view handed the record over; the worker
  // only grows records under the lock.
  m_Data.VisitAllSpectra([&](const auto&, const auto&) {
    // The shortest of the three lengths counts, and a negative PointCount is taken as 0: vectors
    // of 500 values with a PointCount of 320 give 320 points.
    const std::size_t n = std::min({spectrum->Wavelength.size(), spectrum->Values.size(),
                                    static_cast<std::size_t>(std::max(spectrum->PointCount, 0))});
    const auto end = static_cast<std::ptrdiff_t>(n);
    const std::vector<double> wavelengths(spectrum->Wavelength.begin(), spectrum->Wavelength.begin() + end);
    // Apply() works on a copy, so a failure cannot leave the record half corrected.
    std::vector<double> values(spectrum->Values.begin(), spectrum->Values.begin() + end);
    applied = curve.Apply(static_cast<int>(n), values.data(), wavelengths.data()) != 0;
    if (applied) {
      // Values and marks change together under the lock; values beyond the first n keep their old
      // content.
      std::copy(values.begin(), values.end(), spectrum->Values.begin());
      spectrum->Corrected = 1;
      spectrum->SpectCondition.CorrectionFlag = 1;
      spectrum->SpectCondition.CorrectionFile = m_Paths.CorrectionDataPath;
    }
  });
  if (!applied) return Say("Failed to correct data.");
  // Announced after the visit has ended, so that listeners find the finished record.
  m_Data.Announce(CDataManager::RecordGroup::kSpectrum, CDataManager::kChangeData);
}
