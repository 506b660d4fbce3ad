/*
 * Shows the spectra offered for a report in a preview graph with their measurement conditions, and
 * lets the user step through them by number. MakeReportCandidate first copies each record into a
 * candidate with its own curve and ready texts, so the dialog works without the records.
 * OnInitDialog then reads m_bAll and m_nIndex, which must be set by then, and shows either one
 * candidate or all of them together. In the single view the spin button, Enter and loss of focus
 * all end in ShowSpectrum, which keeps m_nIndex at the candidate on display. The graph is given
 * pointers into m_Candidates, so that vector must not change while the dialog is open.
 */
#include "app/views/spectrum/SpectReportSelectDlg.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cstdlib>

#include "app/data/RepetitionRates.h"
#include "app/resources/StringTable.h"
#include "app/widgets/edits.h"
#include "app/widgets/wintypes.h"
#include "platform/core/guard.h"
#include "platform/core/numconv.h"
#include "platform/ui/dialog_builders.h"

using res::Localized;

namespace {
constexpr uint32_t kNoDataId = 13013;
constexpr COLORREF kColors[5] = {RGB(0, 128, 0), RGB(0, 128, 128), RGB(128, 0, 128), RGB(128, 128, 0), RGB(0, 0, 0)};
// In the same order as the captions in the constructor, which pairs both by row index.
constexpr int kValueIds[] = {CSpectReportSelectDlg::IDC_NUMBER,     CSpectReportSelectDlg::IDC_NAME,
                             CSpectReportSelectDlg::IDC_EXCITATION, CSpectReportSelectDlg::IDC_EMISSION,
                             CSpectReportSelectDlg::IDC_STEP,       CSpectReportSelectDlg::IDC_ACCUMULATION,
                             CSpectReportSelectDlg::IDC_RATE,       CSpectReportSelectDlg::IDC_DWELL};
}  // namespace

namespace spectrum {

// Builds the condition texts. They all stay empty for type 2 or an integration count of 0.
ReportTexts MakeReportTexts(const CSpectMeasCond& c, const std::function<int(int)>& ledWavelength) {
  ReportTexts t;
  if (c.SpectrumType == 2 || c.IntegCount == 0) return t;
  // LED 3 at 405 nm reads "LED03 405 nm". Without a lookup function the wavelength is shown as 0.
  t.excitation = c.ExcitationMode == 0
                     ? plat::Format("LED%02d %d nm", c.LEDSelect, ledWavelength ? ledWavelength(c.LEDSelect) : 0)
                     : plat::Format("%.3lf nm", c.ExternalExcitationWavelength);
  t.emission = plat::Format("%.3lf - %.3lf nm", c.EmissionWavelengthFrom, c.EmissionWavelengthTo);
  t.step = plat::Format("%.1lf", c.StepWidth);
  t.accumulation = plat::Format("%d", static_cast<int>(c.IntegCount));
  // Excitation mode 2 shows the external frequency. Otherwise the rate comes from the table, and a
  // selection outside it leaves the text empty.
  if (c.ExcitationMode == 2)
    t.rate = plat::Format("%.3lf Hz", c.ExternalFrequency);
  else if (reprate::InTable(c.FrequencySelect))
    t.rate = reprate::kTable[static_cast<std::size_t>(c.FrequencySelect)].name;
  t.dwell = plat::Format("%.1lf", c.DwellTime);
  return t;
}

ReportCandidate MakeReportCandidate(const CSpectProfData& r, bool measured,
                                    const std::function<int(int)>& ledWavelength) {
  ReportCandidate c;
  c.name = r.Name;
  // Only points that have both a wavelength and a value are copied, and no more than PointCount. A
  // negative PointCount gives an empty curve.
  const std::size_t n =
      std::min({r.Wavelength.size(), r.Display.size(), static_cast<std::size_t>(std::max(r.PointCount, 0))});
  c.wavelength.assign(r.Wavelength.begin(), r.Wavelength.begin() + static_cast<std::ptrdiff_t>(n));
  c.display.assign(r.Display.begin(), r.Display.begin() + static_cast<std::ptrdiff_t>(n));
  c.measured = measured;
  c.texts = MakeReportTexts(r.SpectCondition, ledWavelength);
  return c;
}

}  // namespace spectrum

CSpectReportSelectDlg::CSpectReportSelectDlg(std::vector<spectrum::ReportCandidate> candidates,
                                             const CGraphScaleData& scale, QWidget* parent)
    : plat::ui::Dialog(parent), m_Candidates(std::move(candidates)), m_Scale(scale) {
  setWindowTitle(QString::fromUtf8(Localized("Spectrum Measurement Information", "スペクトル計測情報")));
  SetTemplateSize(300, 214);
  m_Graph = new CStcGraph(this);
  SetControlId(m_Graph, IDC_GRAPH);
  Place(m_Graph, 7, 7, 286, 100);
  const char* en[] = {"Data Number", "Data Name",    "Excitation Wavelength", "Emisstion Wavelength",
                      "Step Width",  "Accumulation", "Repetition Rate",       "Dwell Time"};
  const char* jp[] = {"データ番号", "データ名", "励起波長",       "蛍光波長",
                      "ステップ幅", "積算回数", "繰り返し周波数", "ドウェル時間"};
  for (int i = 0; i < 8; ++i) {
    // Rows are 11 units apart, so row 2 lies at 136.
    const int y = 114 + i * 11;
    plat::ui::AddLabel(*this, IDC_LABEL_FIRST + i, Localized(en[i], jp[i]), {12, y, 96, 8});
    // Only the data number can be edited, and it gets the spin button. The other values are labels
    // that start empty.
    if (kValueIds[i] == IDC_NUMBER) {
      auto* edit = new CNumericEdit(this);
      edit->m_bAllowPoint = 0;
      edit->m_bAllowMinus = 0;
      edit->m_bAcceptZero = 1;
      SetControlId(edit, IDC_NUMBER);
      Place(edit, 112, y - 1, 40, 10);
      // Lets eventFilter see Enter before the edit does.
      edit->installEventFilter(this);
      plat::ui::AddUpDown(*this, IDC_SPIN, {153, y - 1, 10, 10},
                          [this](int d) { plat::Guarded([&] { OnDataNumberSpin(d); }); });
    } else {
      plat::ui::AddLabel(*this, kValueIds[i], "", {112, y, 180, 8});
    }
  }
  // Shares the place of the first caption, so it stays hidden until OnInitDialog finds no
  // candidates and hides the captions.
  plat::ui::AddLabel(*this, IDC_NO_DATA, res::LoadString(kNoDataId), {12, 114, 280, 8})->setVisible(false);
  plat::ui::AddButton(*this, plat::IDOK, "OK", {176, 196, 55, 14})->setDefault(true);
  plat::ui::AddButton(*this, plat::IDCANCEL, Localized("Cancel", "キャンセル"), {238, 196, 55, 14});
  Map().OnNotify(IDC_NUMBER, plat::ui::EN_KILLFOCUS, [this] { OnKillFocusDataNumber(); });
}

bool CSpectReportSelectDlg::OnInitDialog() {
  const auto hide = [this](int id) {
    if (QWidget* w = GetDlgItem(id)) w->setVisible(false);
  };
  // With no candidates only the message and an empty graph remain. The value labels not hidden
  // here have no text yet, so nothing of them shows.
  if (m_Candidates.empty()) {
    for (int id : {IDC_NUMBER, IDC_SPIN, IDC_NAME}) hide(id);
    for (int i = 0; i < 8; ++i) hide(IDC_LABEL_FIRST + i);
    GetDlgItem(IDC_NO_DATA)->setVisible(true);
    return true;
  }
  SetUpPreviewGraph();
  // With all spectra shown at once, number and name have no single value, so they are hidden.
  // ShowAllSpectra fills in the excitation alone, and the other value labels stay empty.
  if (m_bAll) {
    for (int id : {IDC_NUMBER, IDC_SPIN, IDC_NAME}) hide(id);
    for (int i = 0; i < 8; ++i)
      if (IDC_LABEL_FIRST + i != 1462) hide(IDC_LABEL_FIRST + i);
    ShowAllSpectra();
  } else {
    ShowSpectrum(m_nIndex);
  }
  ApplyPreviewScale();
  return true;
}

// Sets the background, offset and axis titles before any curve is added. The text of title 2 is
// replaced when ApplyPreviewScale runs.
void CSpectReportSelectDlg::SetUpPreviewGraph() {
  CGraph2D& g = m_Graph->m_Graph;
  g.SetBackColor(m_Scale.Color);
  g.m_dOffset = m_Scale.Offset;
  g.m_Title[2] = m_Scale.Linear ? "ScaleType:Linear" : "ScaleType:Log10";
  g.m_TitleShown[2] = 1;
  g.m_Title[3] = "nm";
  g.m_TitleShown[3] = 1;
}

// Puts one candidate in the graph and the labels. An index out of range is ignored and leaves the
// current view and m_nIndex as they were.
void CSpectReportSelectDlg::ShowSpectrum(int index) {
  if (index < 0 || index >= Count()) return;
  m_nIndex = index;
  const spectrum::ReportCandidate& c = m_Candidates[static_cast<std::size_t>(index)];
  const int last = static_cast<int>(c.display.size()) - 1;
  int id = -1;
  // The first call adds a series; later calls point that same series at the new candidate, so the
  // graph never holds more than one curve in this view.
  if (m_SeriesIds.empty()) {
    id = m_Graph->AddData(&c.wavelength, &c.display, 0, last, 0);
    m_Graph->ClearDataMark(id);
    m_SeriesIds.push_back(static_cast<unsigned>(id));
  } else {
    id = static_cast<int>(m_SeriesIds.front());
    m_Graph->m_Graph.UpdateData(id, &c.wavelength, &c.display, 0, last);
  }
  m_Graph->m_Graph.SetDataColor(id, c.measured ? kColors[0] : RGB(0, 0, 0));
  // Writes the index back into the edit, so a typed number that was limited is replaced by the one
  // shown.
  plat::ui::SetText(*this, IDC_NUMBER, plat::Format("%d", index));
  plat::ui::SetText(*this, IDC_NAME, c.name);
  const spectrum::ReportTexts& t = c.texts;
  plat::ui::SetText(*this, IDC_EXCITATION, t.excitation);
  plat::ui::SetText(*this, IDC_EMISSION, t.emission);
  plat::ui::SetText(*this, IDC_STEP, t.step);
  plat::ui::SetText(*this, IDC_ACCUMULATION, t.accumulation);
  plat::ui::SetText(*this, IDC_RATE, t.rate);
  plat::ui::SetText(*this, IDC_DWELL, t.dwell);
  ApplyPreviewScale();
}

// Adds one series per candidate. The five colours repeat, so candidate 5 has the colour of
// candidate 0.
void CSpectReportSelectDlg::ShowAllSpectra() {
  for (std::size_t k = 0; k < m_Candidates.size(); ++k) {
    const spectrum::ReportCandidate& c = m_Candidates[k];
    const int id = m_Graph->AddData(&c.wavelength, &c.display, 0, static_cast<int>(c.display.size()) - 1, 0);
    m_Graph->ClearDataMark(id);
    m_Graph->m_Graph.SetDataColor(id, kColors[k % 5]);
    m_SeriesIds.push_back(static_cast<unsigned>(id));
  }
  // One label serves all the curves, and the last candidate supplies its text.
  if (!m_Candidates.empty()) plat::ui::SetText(*this, IDC_EXCITATION, m_Candidates.back().texts.excitation);
  ApplyPreviewScale();
}

// Run after each change of the curves. The log and auto-range flags are set before RecalcRange, so
// that the new range is worked out with them.
void CSpectReportSelectDlg::ApplyPreviewScale() {
  CGraph2D& g = m_Graph->m_Graph;
  const bool linear = m_Scale.Linear != 0;
  g.m_Title[2] = linear ? (m_Scale.NormalizeOn ? "Scaletype:Linear(Normalize)" : "Scaletype:Linear")
                        : (m_Scale.NormalizeOn ? "Scaletype:Log10(Normalize)" : "Scaletype:Log10");
  g.m_bLogY = linear ? 0 : 1;
  g.m_bAutoX = 1;
  g.m_bAutoY = 1;
  g.RecalcRange(-1);
  m_Graph->Invalidate();
}

void CSpectReportSelectDlg::OnDataNumberSpin(int delta) {
  // With no candidates the upper limit would be -1, below the lower limit of 0, which std::clamp
  // does not allow.
  if (Count() == 0) return;
  // A delta of zero or less moves to the next candidate, a positive one to the previous. At either
  // end the index stays put: with five candidates, 4 plus 1 is limited to 4.
  ShowSpectrum(std::clamp(m_nIndex + (delta <= 0 ? 1 : -1), 0, Count() - 1));
}

// Takes over the typed number. Text that is empty or not a number reads as 0, and 12 with five
// candidates becomes 4. The value is limited as a long, before the cast to int could change it.
void CSpectReportSelectDlg::OnKillFocusDataNumber() {
  if (Count() == 0) return;
  const long typed = std::strtol(plat::ui::Text(*this, IDC_NUMBER).c_str(), nullptr, 10);
  ShowSpectrum(static_cast<int>(std::clamp<long>(typed, 0, Count() - 1)));
}

bool CSpectReportSelectDlg::eventFilter(QObject* watched, QEvent* e) {
  // Enter in the number takes it and is consumed: the dialog stays open.
  if (watched == GetDlgItem(IDC_NUMBER) && e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      plat::Guarded([&] { OnKillFocusDataNumber(); });
      // Returning true stops the key here; otherwise it could reach the default OK button.
      return true;
    }
  }
  return plat::ui::Dialog::eventFilter(watched, e);
}
