/*
 * Fills, sizes, colours and prints the IRF table. Initialize has to run first: it makes the
 * columns AppendRow writes into and keeps the visibility list SetColumnWidths reads. AppendRow
 * grows the colour vector along with the rows, and Print reads the same vector, so paper and
 * screen use the same colours.
 */
#include "app/views/irf/IrfProAnaList.h"

#include <QApplication>
#include <QFontMetrics>
#include <QScrollBar>
#include <QStyle>

#include "app/messages/Messages.h"
#include "app/views/common/ListPrinter.h"

CIRFProAnaList::CIRFProAnaList(QWidget* parent) : CListViewEx(parent) { m_bShowSelAlways = 1; }

// Columns are inserted only when there are none, so a second call adds no duplicates. Only the
// pointer to the visibility list is kept, so the array must outlive this widget.
int CIRFProAnaList::Initialize(const std::array<int32_t, irf::kColumnCount>* visible) {
  SetCheckBoxes(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  if (GetColumnCount() == 0)
    for (int i = 0; i < irf::kColumnCount; ++i)
      InsertColumn(i, irf::kColumnTitles[i], LVCFMT_CENTER, irf::kDefaultWidths[i]);
  m_CheckAll.Show();
  m_pVisible = visible;
  SetColumnWidths();
  return 1;
}

void CIRFProAnaList::SetColumnWidths() {
  if (m_pVisible == nullptr || GetColumnCount() < irf::kColumnCount) return;
  const int scroll = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // The viewport leaves out the scroll bar, so its width is added back here; ColumnWidths takes it
  // off again.
  const auto w = irf::ColumnWidths(*m_pVisible, viewport()->width() + verticalScrollBar()->width(), scroll);
  for (int i = 0; i < irf::kColumnCount; ++i) SetColumnWidth(i, w[i]);
}

int CIRFProAnaList::AppendRow(const std::array<std::string, irf::kColumnCount>& texts, COLORREF colour) {
  const int row = InsertItem(GetItemCount(), texts[0]);
  for (int i = 1; i < irf::kColumnCount; ++i) SetItemText(row, i, texts[i]);
  // The colour vector must reach this row before its colour is set; entries added on the way start
  // as 0, black.
  if (m_ItemTextColors.size() < static_cast<std::size_t>(row) + 1)
    m_ItemTextColors.resize(static_cast<std::size_t>(row) + 1, 0);
  SetItemTextColor(row, colour);
  SetCheck(row, true);
  return row;
}

plat::LRESULT CIRFProAnaList::OnHeaderMessage(uint32_t msg, plat::WPARAM wParam, plat::LPARAM lParam) {
  if (msg != WM_HEADER_LBUTTONUP) return CListViewEx::OnHeaderMessage(msg, wParam, lParam);
  m_CheckAll.OnButtonUp(static_cast<int>(wParam));
  return 0;
}

bool CIRFProAnaList::Print(CDC& dc, RECT& r) {
  const int w = r.right - r.left;
  // The font is one sixtieth of the table width, 20 pixels for a width of 1200. Below 60 pixels
  // the size would be 0, so nothing is drawn.
  if (w / 60 <= 0) return false;
  viewprint::ListStyle style;
  style.rowFont = QFont("Courier New");
  style.rowFont.setStyleHint(QFont::Monospace);
  style.rowFont.setPixelSize(w / 60);
  style.titleBand = 0;
  style.textColor = ToQColor(dc.GetTextColor());
  const QFontMetrics fm(style.rowFont, dc.Painter().device());
  const viewprint::ListLine line =
      viewprint::ListLineOf(fm.height(), fm.leading(), fm.maxWidth(), fm.averageCharWidth());
  std::vector<viewprint::PrintedColumn> columns;
  std::vector<int> edges;
  // Column i runs from bound i to bound i + 1. The check column goes from 0 to 0 and takes no
  // room; at a width of 1200, XYPos runs from 168 to 336. The columns after Peak Pos are not
  // printed.
  for (int i = 0; i < 8; ++i)
    columns.push_back({irf::kColumnTitles[i], r.left + kPrintBounds[i] * w / 100,
                       r.left + w * kPrintBounds[i + 1] / 100, i == 0 ? Qt::AlignHCenter : Qt::AlignRight});
  for (int j = 0; j <= 8; ++j) edges.push_back(r.left + kPrintBounds[j] * w / 100);
  edges.push_back(r.right);
  std::vector<std::vector<std::string>> texts;
  std::vector<QColor> colours;
  for (int k = 0; k < GetItemCount(); ++k) {
    std::vector<std::string>& row = texts.emplace_back();
    for (int i = 0; i < 8; ++i) row.push_back(GetItemText(k, i));
    colours.push_back(ToQColor(
        static_cast<std::size_t>(k) < m_ItemTextColors.size() ? m_ItemTextColors[static_cast<std::size_t>(k)] : 0));
  }
  const viewprint::ListRows rows{&texts, &colours, GetSelectedItem(), 0, texts.size()};
  const viewprint::DrawnList drawn =
      viewprint::DrawListPage(dc.Painter(), {r.left, r.top, r.right, r.bottom}, style, line, columns, edges, rows);
  // The caller's rectangle now starts under the table, ready for whatever is drawn next.
  r.top = drawn.bottom;
  return true;
}
