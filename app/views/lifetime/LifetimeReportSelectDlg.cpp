/*
 * Lets the user pick one decay, or confirm a set of them, with a graph and a block of texts. The
 * constructor builds the controls, and OnInitDialog then chooses between the empty notice, ShowAll
 * and ShowDecay. Both display methods refill the graph and finish with SetScale, which needs the
 * data in place. m_nIndex carries the choice: the spin buttons and the number field change it
 * through ShowDecay, which keeps it in range.
 */
#include "app/views/lifetime/LifetimeReportSelectDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <limits>

#include "app/resources/StringTable.h"
#include "app/widgets/edits.h"
#include "app/widgets/wintypes.h"
#include "platform/core/numconv.h"
#include "platform/ui/dialog_builders.h"

namespace {
// The same five values as lifeprint::kSeriesColors. Indexes wrap, so candidate 7 takes entry 2.
constexpr COLORREF kColors[5] = {RGB(0, 128, 0), RGB(0, 128, 128), RGB(128, 0, 128), RGB(128, 128, 0), RGB(0, 0, 0)};
// In the order of the caption texts in the constructor; 1455 is therefore the excitation
// wavelength's caption, the one that stays visible when all decays are shown.
constexpr int kLabels[] = {1453, 1454, 1455, 1456, 1457, 1458, 1459};
}  // namespace

CLifetimeReportSelectDlg::CLifetimeReportSelectDlg(std::vector<ReportCandidate> candidates, int startIndex,
                                                   bool showAll, const CGraphScaleData& scale, std::string timeUnit,
                                                   QWidget* parent)
    : plat::ui::Dialog(parent),
      m_bShowAll(showAll ? 1 : 0),
      m_Candidates(std::move(candidates)),
      m_Scale(scale),
      m_TimeUnit(std::move(timeUnit)) {
  setWindowTitle(QString::fromUtf8(res::Localized("Fluorescence Acquisition settings", "蛍光測定設定")));
  SetTemplateSize(330, 200);
  graph_ = new CStcGraph(this);
  SetControlId(graph_, IDC_GRAPH);
  Place(graph_, 7, 7, 316, 100);
  plat::ui::AddLabel(*this, -1, res::Localized("Fluorescence attenuation curve information", "蛍光減衰曲線の情報"),
                     {7, 110, 200, 8});
  const char* en[] = {"Data number", "Data name",      "Excitation wavelength", "Fluorescence wavelength",
                      "Time range",  "Stop Condition", "Repetition Rate"};
  const char* jp[] = {"データ番号", "データ名", "励起波長", "蛍光波長", "タイムレンジ", "停止条件", "繰り返し周波数"};
  const int values[] = {IDC_NUMBER, IDC_NAME, IDC_EXCITATION, IDC_EMISSION, IDC_TIME_RANGE, IDC_STOP, IDC_RATE};
  for (int i = 0; i < 7; ++i) {
    const int y = 122 + i * 10;
    plat::ui::AddLabel(*this, kLabels[i], res::Localized(en[i], jp[i]), {12, y, 90, 8});
    if (values[i] == IDC_NUMBER) {
      auto* edit = new CNumericEdit(this);
      edit->m_bAllowPoint = 0;
      SetControlId(edit, IDC_NUMBER);
      Place(edit, 105, y - 1, 40, 10);
      plat::ui::AddUpDown(*this, IDC_NUMBER_SPIN, {146, y - 1, 10, 10}, [this](int d) { OnNumberSpin(d); });
    } else {
      plat::ui::AddLabel(*this, values[i], "", {105, y, 215, 8});
    }
  }
  // Shares the place of the first row and stays hidden until OnInitDialog finds no candidates and
  // hides that row.
  plat::ui::AddLabel(*this, IDC_NO_DATA, res::LoadString(13013), {12, 122, 300, 8})->setVisible(false);
  plat::ui::AddButton(*this, plat::IDOK, res::Localized("OK", "OK"), {200, 182, 55, 14})->setDefault(true);
  plat::ui::AddButton(*this, plat::IDCANCEL, res::Localized("Cancel", "キャンセル"), {265, 182, 55, 14});
  // Leaving the field and pressing Enter in it end in the same handler, so a typed number takes
  // effect either way.
  Map().OnNotify(IDC_NUMBER, plat::ui::EN_KILLFOCUS, this, &CLifetimeReportSelectDlg::OnNumberCommitted);
  // Enter in the number takes the number but never closes the dialog.
  SetEnterRule(Rule::Ignore());
  connect(Control<QLineEdit>(IDC_NUMBER), &QLineEdit::returnPressed, this, [this] { OnNumberCommitted(); });
  // Stored as given; ShowDecay clamps it when the dialog opens on a single decay, while ShowAll
  // does not touch it.
  m_nIndex = startIndex;
}

bool CLifetimeReportSelectDlg::OnInitDialog() {
  if (m_Candidates.empty()) {
    for (int id : kLabels) GetDlgItem(id)->setVisible(false);
    for (int id : {IDC_NAME, IDC_NUMBER, IDC_NUMBER_SPIN}) GetDlgItem(id)->setVisible(false);
    GetDlgItem(IDC_NO_DATA)->setVisible(true);
    GetDlgItem(plat::IDCANCEL)->setVisible(false);
    // With no candidates 0 reaches no decay; ProfileIndexOfChoice answers -1 for it because the
    // candidate list is empty.
    m_nIndex = 0;
    return true;
  }
  CGraph2D& g = graph_->m_Graph;
  g.SetBackColor(GetSysColor(COLOR_BTNFACE));
  g.m_Title[2] = "ScaleType:Log10";
  // The time unit stays for the dialog's life, whereas title 2 is set again by SetScale in both
  // branches below.
  g.m_Title[3] = m_TimeUnit;
  g.m_TitleShown[2] = g.m_TitleShown[3] = 1;
  // The remaining value labels need no hiding: they were created with empty text, and ShowAll
  // fills only the excitation.
  if (m_bShowAll) {
    for (int id : kLabels)
      if (id != 1455) GetDlgItem(id)->setVisible(false);
    for (int id : {IDC_NAME, IDC_NUMBER, IDC_NUMBER_SPIN}) GetDlgItem(id)->setVisible(false);
    ShowAll();
  } else {
    ShowDecay(m_nIndex);
  }
  return true;
}

void CLifetimeReportSelectDlg::ShowDecay(int index) {
  const int n = static_cast<int>(m_Candidates.size());
  if (n == 0) return;
  // Out-of-range requests land on the nearest end: with three candidates 5 becomes 2 and -1
  // becomes 0. The clamp needs n of at least 1, which the return above ensures.
  m_nIndex = std::clamp(index, 0, n - 1);
  const auto& c = m_Candidates[static_cast<std::size_t>(m_nIndex)];
  graph_->m_Graph.ClearData(1);
  // The graph is handed addresses inside m_Candidates, so that vector must not be resized while
  // the dialog shows them.
  const int d = graph_->AddData(&c.time, &c.decay, 0, static_cast<int>(c.decay.size()) - 1, 0);
  graph_->ClearDataMark(d);
  graph_->m_Graph.SetDataColor(d, kColors[m_nIndex % 5]);
  if (!c.excitation.empty()) {
    const int e = graph_->AddData(&c.time, &c.excitation, 0, static_cast<int>(c.excitation.size()) - 1, 0);
    graph_->ClearDataMark(e);
    graph_->m_Graph.SetDataColor(e, RGB(0, 0, 255));
  }
  if (!c.fit.empty()) {
    // Drawn where it was fitted, as the decay graph draws it.
    const int last = static_cast<int>(c.fit.size()) - 1;
    // A negative fitLast means up to the last point. With 500 fitted points, fitFirst 40 and
    // fitLast 600, the curve runs from 40 to 499. As the fit is not empty, the upper end is at
    // least 0, which std::clamp below needs for valid bounds.
    const int to = c.fitLast < 0 ? last : std::min(c.fitLast, last);
    const int f = graph_->AddData(&c.time, &c.fit, std::clamp(c.fitFirst, 0, to), to, 1);
    graph_->ClearDataMark(f);
    graph_->m_Graph.SetDataColor(f, RGB(255, 0, 0));
  }
  // Writes back the clamped index, so a number typed too high is replaced by the one shown.
  plat::ui::SetText(*this, IDC_NUMBER, plat::Format("%d", m_nIndex));
  plat::ui::SetText(*this, IDC_NAME, c.name);
  plat::ui::SetText(*this, IDC_EXCITATION, c.excitationText);
  plat::ui::SetText(*this, IDC_EMISSION, c.emissionText);
  plat::ui::SetText(*this, IDC_TIME_RANGE, c.timeRange);
  plat::ui::SetText(*this, IDC_STOP, c.stopCondition);
  plat::ui::SetText(*this, IDC_RATE, c.rate);
  SetScale();
}

void CLifetimeReportSelectDlg::ShowAll() {
  graph_->m_Graph.ClearData(1);
  for (std::size_t k = 0; k < m_Candidates.size(); ++k) {
    const auto& c = m_Candidates[k];
    const int d = graph_->AddData(&c.time, &c.decay, 0, static_cast<int>(c.decay.size()) - 1, 0);
    graph_->ClearDataMark(d);
    graph_->m_Graph.SetDataColor(d, kColors[k % 5]);
  }
  // back() needs at least one candidate, which OnInitDialog has checked. The last decay's
  // excitation text stands for the whole set.
  plat::ui::SetText(*this, IDC_EXCITATION, m_Candidates.back().excitationText);
  SetScale();
}

void CLifetimeReportSelectDlg::SetScale() {
  CGraph2D& g = graph_->m_Graph;
  g.m_Title[2] = m_Scale.NormalizeOn ? "Scaletype:Log10(Normalize)" : "Scaletype:Log10";
  // The candidates' decays are log10 counts: the axis labels them as powers of ten.
  g.m_bLogY = 1;
  // Must follow the AddData calls: the data limits read below come from the series then in the
  // graph.
  g.RecalcRange(-1);
  g.m_bAutoX = 1;
  g.m_bAutoY = 1;
  // Flat data has no span to take a tenth of and keeps the automatic range, as does a linear
  // scale.
  if (m_Scale.Linear == 0 && g.m_dDataYMax > g.m_dDataYMin) {
    // A tenth of the span on each side, never below one count.
    const double d = (g.m_dDataYMax - g.m_dDataYMin) / 10.0;
    g.m_bAutoY = 0;
    // Zero is log10 of one count. Data from 0.2 to 4.2 gives a margin of 0.4, so the lower limit
    // -0.2 is raised to 0 and the upper becomes 4.6.
    g.m_dFixedYMin = std::max(g.m_dDataYMin - d, 0.0);
    g.m_dFixedYMax = std::max(g.m_dDataYMax + d, 0.0);
  }
  graph_->Invalidate();
}

// A positive delta lowers the index. ShowDecay stops it at both ends, so it does not wrap around.
void CLifetimeReportSelectDlg::OnNumberSpin(int delta) { ShowDecay(delta > 0 ? m_nIndex - 1 : m_nIndex + 1); }

void CLifetimeReportSelectDlg::OnNumberCommitted() { ShowDecay(plat::ui::TextInt(*this, IDC_NUMBER)); }
