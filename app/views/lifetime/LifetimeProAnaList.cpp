/*
 * Keeps the decay list's columns, widths and check marks, and reports what the user changes in it.
 * InitColumns must succeed before the widths or units can be adjusted, because it stores the plain
 * titles and default widths the other methods start from. Mouse and key presses run through
 * Tracked, which compares the row states before and after; AddRow and SelectRow bypass it.
 */
#include "app/views/lifetime/LifetimeProAnaList.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>

CLifetimeProAnaList::CLifetimeProAnaList(QWidget* parent) : CListViewEx(parent) {}

int CLifetimeProAnaList::InitColumns(const std::vector<int>& widths, const std::vector<std::string>& titles,
                                     const std::array<int32_t, lifetime::kColumnCount>* visible) {
  if (widths.size() < lifetime::kColumnCount || titles.size() < lifetime::kColumnCount) return 0;
  SetCheckBoxes(true);
  while (GetColumnCount() > 0) removeColumn(0);
  for (int i = 0; i < lifetime::kColumnCount; ++i) {
    std::string title = titles[i];
    // Columns 1 to 3 carry the unit in the header only; columnTitles keeps the plain text, so
    // UpdateColumnUnits can change the unit without piling up suffixes.
    if (!unitText.empty() && i >= 1 && i <= 3) title += "(" + unitText + ")";
    InsertColumn(i, title, LVCFMT_CENTER, widths[i]);
  }
  columnTitles.assign(titles.begin(), titles.begin() + lifetime::kColumnCount);
  defaultWidths.assign(widths.begin(), widths.begin() + lifetime::kColumnCount);
  columnCount = lifetime::kColumnCount;
  // The pointer is kept, not the array, so the caller's array must outlive its use here.
  // FitColumnWidths reads it again on each call.
  visibleColumns = visible;
  FitColumnWidths();
  return 1;
}

void CLifetimeProAnaList::FitColumnWidths() {
  if (columnCount == 0 || visibleColumns == nullptr) return;
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  // A viewport without width yet passes 0 as the available space.
  const int available = viewport()->width() > 0 ? width() - bar : 0;
  const std::vector<int> w = lifetime::FitWidths(defaultWidths, *visibleColumns, available, bar);
  for (int i = 0; i < columnCount && i < GetColumnCount(); ++i) {
    // A fitted width of 0 means hidden, and SetColumnWidth is then skipped.
    setColumnHidden(i, w[i] == 0);
    if (w[i] > 0) SetColumnWidth(i, static_cast<uint16_t>(w[i]));
  }
}

int CLifetimeProAnaList::UpdateColumnUnits() {
  for (int i = 0; i < static_cast<int>(columnTitles.size()) && i < GetColumnCount(); ++i) {
    std::string title = columnTitles[i];
    if (!unitText.empty() && i >= 1 && i <= 3) title += "(" + unitText + ")";
    if (QTableWidgetItem* h = horizontalHeaderItem(i)) h->setText(QString::fromStdString(title));
  }
  return 1;
}

int CLifetimeProAnaList::AddRow(const std::vector<std::string>& texts) {
  if (texts.empty()) return 0;
  const int row = InsertItem(GetItemCount(), texts[0]);
  for (std::size_t i = 0; i < texts.size(); ++i) SetItemText(row, static_cast<int>(i), texts[i]);
  SetCheck(row, true);
  return 1;
}

uint32_t CLifetimeProAnaList::RowState(int row) const {
  uint32_t s = GetItemState(row, LVIS_SELECTED | LVIS_FOCUSED);
  if (GetCheck(row)) s |= kCheckedBit;
  return s;
}

void CLifetimeProAnaList::SelectRow(int row) {
  // Visits all rows to clear the others; a row outside the list, such as -1, leaves nothing
  // selected.
  for (int r = 0; r < GetItemCount(); ++r)
    SetItemState(r, r == row ? (LVIS_SELECTED | LVIS_FOCUSED) : 0, LVIS_SELECTED | LVIS_FOCUSED);
}

template <class F>
void CLifetimeProAnaList::Tracked(F&& f) {
  std::vector<uint32_t> before;
  // The snapshot must precede f, since the base class handler changes the states in place.
  for (int r = 0; r < GetItemCount(); ++r) before.push_back(RowState(r));
  f();
  if (!m_OnChange) return;
  // Rows are matched by index and only up to the shorter count, so added or removed rows are not
  // reported as such.
  for (int r = 0; r < GetItemCount() && r < static_cast<int>(before.size()); ++r) {
    const uint32_t after = RowState(r);
    if (after != before[r]) m_OnChange(r, before[r], after);
  }
}

void CLifetimeProAnaList::mousePressEvent(QMouseEvent* e) {
  Tracked([&] { CListViewEx::mousePressEvent(e); });
}

void CLifetimeProAnaList::keyPressEvent(QKeyEvent* e) {
  Tracked([&] { CListViewEx::keyPressEvent(e); });
}
