/*
 * Builds the columns and rows of the result list, fits the column widths to the window, and draws
 * the rows page by page on paper. SetupColumns must come first: it creates the columns and keeps a
 * pointer to the visibility array that layout and printing read later. For a print job,
 * CountPageStarts turns the current rows into a list of first rows, which is then handed to
 * PrintListPage for each page. Both take their line height from RowFontMetrics, so the list must
 * hold the same rows and the box the same width in both steps for the pages to fit.
 */
#include "app/views/spectrum/SpectProAnaList.h"

#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "app/views/common/ListPrinter.h"

namespace {
constexpr unsigned kPrintTitleId = 34002;
}  // namespace

CSpectProAnaList::CSpectProAnaList(QWidget* parent) : CListViewEx(parent) {}

// Titles, default widths, visibility flags and row texts share one column index, so a change of
// order must be made in all of them.
const std::array<const char*, spectrum::kColumnCount>& CSpectProAnaList::Titles() {
  static const std::array<const char*, spectrum::kColumnCount> kTitles{
      "",     "Name",     "XYPos",          "Cursor1",  "Cursor2", "Meas. Time",
      "FWHM", "Peak Pos", "Peak Intensity", "Integral", "S / TR",  ""};
  return kTitles;
}

const std::array<int, spectrum::kColumnCount>& CSpectProAnaList::DefaultWidths() {
  static const std::array<int, spectrum::kColumnCount> kWidths{32, 100, 100, 100, 100, 100, 100, 100, 100, 100, 50, 0};
  return kWidths;
}

// Existing columns are removed first, so a repeated call rebuilds them instead of adding a second
// set. The visibility array is not copied and must outlive its use by this list.
int CSpectProAnaList::SetupColumns(const std::array<int32_t, spectrum::kColumnCount>* visibleColumns) {
  SetCheckBoxes(true);
  while (GetColumnCount() > 0) removeColumn(0);
  for (int j = 0; j < spectrum::kColumnCount; ++j)
    InsertColumn(j, Titles()[static_cast<size_t>(j)], LVCFMT_CENTER, DefaultWidths()[static_cast<size_t>(j)]);
  m_CheckAll.Show();
  m_VisibleColumns = visibleColumns;
  LayoutColumns();
  return 1;
}

void CSpectProAnaList::LayoutColumns() {
  // A resize can arrive before SetupColumns has run, when there is no visibility array or column
  // to work with.
  if (m_VisibleColumns == nullptr || GetColumnCount() < spectrum::kColumnCount) return;
  const int scroll = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const auto widths = spectrum::LayoutColumnWidths(DefaultWidths(), *m_VisibleColumns, viewport()->width(), scroll);
  for (int j = 0; j < spectrum::kColumnCount; ++j) SetColumnWidth(j, widths[static_cast<size_t>(j)]);
  // Column 0 holds the check box and an empty text: narrower than both, the
  // text would show as "...".
  const int least = 2 * m_nStateImageWidth + 8;
  // With a state image 16 wide the minimum is 40, so a column laid out at 32 is widened to 40.
  if (GetColumnWidth(0) < least) SetColumnWidth(0, least);
}

// Appends a row and ticks it. Returns 0 if the row could not be inserted.
int CSpectProAnaList::AddRow(const spectrum::RowTexts& texts) {
  const int row = InsertItem(GetItemCount(), texts[0]);
  if (row < 0) return 0;
  for (int j = 1; j < spectrum::kColumnCount; ++j) SetItemText(row, j, texts[static_cast<size_t>(j)]);
  SetCheck(row, true);
  return 1;
}

// Starts at column 1, so the check box column and the row's tick are left as they are.
int CSpectProAnaList::SetRowTexts(const spectrum::RowTexts& texts, int row) {
  if (row < 0 || row >= GetItemCount()) return 0;
  for (int j = 1; j < spectrum::kColumnCount; ++j) SetItemText(row, j, texts[static_cast<size_t>(j)]);
  return 1;
}

void CSpectProAnaList::resizeEvent(QResizeEvent* e) {
  CListViewEx::resizeEvent(e);
  LayoutColumns();
}

plat::LRESULT CSpectProAnaList::OnHeaderMessage(uint32_t msg, plat::WPARAM wParam, plat::LPARAM lParam) {
  if (msg != WM_HEADER_LBUTTONUP) return CListViewEx::OnHeaderMessage(msg, wParam, lParam);
  m_CheckAll.OnButtonUp(static_cast<int>(wParam));
  // The release is consumed here; other header messages go to the base class.
  return 0;
}

namespace {

QFont RowFont(int width) {
  QFont f("Courier New");
  f.setStyleHint(QFont::Monospace);
  // A box 1800 pixels wide gives a 20 pixel font. The minimum of 1 is there because Qt does not
  // accept a pixel size of 0.
  f.setPixelSize(std::max(width / 90, 1));
  return f;
}

}  // namespace

spectrum::PrintMetrics CSpectProAnaList::RowFontMetrics(CDC& dc, int width) const {
  if (m_MeasureRowFont) return m_MeasureRowFont(dc, width);
  // Measured against the painter's device, so the sizes are in its pixels and not the screen's.
  const QFontMetrics fm(RowFont(width), dc.Painter().device());
  return {fm.height(), fm.leading(), fm.maxWidth(), fm.averageCharWidth()};
}

std::vector<int> CSpectProAnaList::CountPageStarts(CDC& dc, const spectrum::PageLayout& layout) {
  // One line height, from the first list's width, is used to count all pages.
  const int width = layout.firstList.right - layout.firstList.left;
  const int L = spectrum::PrintLineHeight(RowFontMetrics(dc, width));
  return spectrum::ComputePageStarts(GetItemCount(), spectrum::MakePageGeometry(layout, L, dc.GetDeviceCaps(VERTRES)));
}

int CSpectProAnaList::PrintListPage(CDC& dc, const RECT& rect, int page, const std::vector<int>& starts,
                                    PrintedRows* printed) {
  // Cleared before the early return, so the caller never reads the rows of an earlier page.
  if (printed != nullptr) *printed = {};
  const int width = rect.right - rect.left;
  // Below 90 pixels the row font's size would round down to 0.
  if (width / 90 <= 0) return 0;
  const spectrum::PrintMetrics m = RowFontMetrics(dc, width);
  const viewprint::ListLine line = viewprint::ListLineOf(m.height, m.externalLeading, m.maxCharWidth, m.aveCharWidth);

  viewprint::ListStyle style;
  style.rowFont = RowFont(width);
  style.titleFont = QFont(res::GetLanguage() == res::Language::kJapanese ? "ＭＳ ゴシック" : "Courier New");
  style.titleFont.setPointSize(10);
  style.title = res::LoadString(kPrintTitleId);
  style.textColor = ToQColor(dc.GetTextColor());
  style.gridPen = CDC::SolidPen(0xC0C0C0, dc.PrinterLineWidth());

  // Columns on paper: the shown ones after the check box, in proportion.
  std::vector<int> cols;
  int S = 0;
  for (int j = 1; j < spectrum::kColumnCount && j < GetColumnCount(); ++j) {
    const bool shown = m_VisibleColumns != nullptr && (*m_VisibleColumns)[static_cast<size_t>(j)] != 0;
    if (!shown) continue;
    cols.push_back(j);
    // A column with no width on screen counts with its default width; the loop below must use the
    // same rule for the shares to add up.
    S += GetColumnWidth(j) > 0 ? GetColumnWidth(j) : DefaultWidths()[static_cast<size_t>(j)];
  }
  std::vector<viewprint::PrintedColumn> columns;
  std::vector<int> edges;
  int x = rect.left;
  for (int j : cols) {
    const int w = GetColumnWidth(j) > 0 ? GetColumnWidth(j) : DefaultWidths()[static_cast<size_t>(j)];
    // Shown widths of 100, 100 and 50 on 1000 pixels become 400, 400 and 200.
    const int paper = S > 0 ? static_cast<int>(static_cast<double>(width) / S * w) : 0;
    columns.push_back({Titles()[static_cast<size_t>(j)], x, x + paper, Qt::AlignRight});
    edges.push_back(x);
    x += paper;
  }
  if (!columns.empty()) {
    // Shares are cut to whole pixels, so three equal columns on 1000 pixels reach only 999. The
    // last column is stretched to the box edge.
    columns.back().right = rect.right;
    edges.push_back(rect.right);
  }

  // Rows of this page.
  viewprint::ListRows rows;
  std::vector<std::vector<std::string>> texts;
  std::vector<QColor> colours;
  int first = -1;
  if (page >= 1 && static_cast<size_t>(page) <= starts.size()) first = starts[static_cast<size_t>(page) - 1];
  // A page ends where the next begins, and the last one at the end of the list. With starts 0, 30
  // and 70 and 80 rows, page 2 holds rows 30 to 69 and page 3 rows 70 to 79.
  const int end = static_cast<size_t>(page) < starts.size() ? starts[static_cast<size_t>(page)] : GetItemCount();
  if (first >= 0) {
    for (int r = first; r < end && r < GetItemCount(); ++r) {
      std::vector<std::string>& row = texts.emplace_back();
      for (int j : cols) row.push_back(GetItemText(r, j));
      colours.push_back(
          ToQColor(static_cast<size_t>(r) < m_ItemTextColors.size() ? m_ItemTextColors[static_cast<size_t>(r)] : 0));
    }
    // The selection is given relative to the page: row 35 on a page starting at 30 becomes 5.
    rows = {&texts, &colours, GetSelectedItem() - first, 0, texts.size()};
  }
  const viewprint::Rect area{rect.left, rect.top, rect.right, rect.bottom};
  const viewprint::DrawnList drawn = viewprint::DrawListPage(dc.Painter(), area, style, line, columns, edges, rows);
  if (printed != nullptr) *printed = {std::max(first, 0), drawn.rows};
  return 1;
}
