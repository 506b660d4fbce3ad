#include "app/views/spectrum/SpectProAnaList.h"

#include <QScrollBar>
#include <QStyle>

#include "app/messages/Messages.h"

CSpectProAnaList::CSpectProAnaList(QWidget* parent) : CListViewEx(parent) {}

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

int CSpectProAnaList::SetupColumns(const std::array<int32_t, spectrum::kColumnCount>* visibleColumns) {
  SetCheckBoxes(true);
  while (GetColumnCount() > 0) removeColumn(0);
  for (int j = 0; j < spectrum::kColumnCount; ++j)
    InsertColumn(j, Titles()[static_cast<size_t>(j)], LVCFMT_CENTER, DefaultWidths()[static_cast<size_t>(j)]);
  m_VisibleColumns = visibleColumns;
  LayoutColumns();
  return 1;
}

void CSpectProAnaList::LayoutColumns() {
  if (m_VisibleColumns == nullptr || GetColumnCount() < spectrum::kColumnCount) return;
  const int scroll = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const auto widths = spectrum::LayoutColumnWidths(DefaultWidths(), *m_VisibleColumns, viewport()->width(), scroll);
  for (int j = 0; j < spectrum::kColumnCount; ++j) SetColumnWidth(j, widths[static_cast<size_t>(j)]);
}

int CSpectProAnaList::AddRow(const spectrum::RowTexts& texts) {
  const int row = InsertItem(GetItemCount(), texts[0]);
  if (row < 0) return 0;
  for (int j = 1; j < spectrum::kColumnCount; ++j) SetItemText(row, j, texts[static_cast<size_t>(j)]);
  SetCheck(row, true);
  return 1;
}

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
  if (msg == WM_HEADER_LBUTTONUP) {
    if (wParam == 0) {
      m_AllTicked = m_AllTicked ? 0 : 1;
      if (m_hOwner != nullptr)
        plat::SendMessage(m_hOwner, WM_LIST_COLUMN_CLICK, static_cast<plat::WPARAM>(m_AllTicked), 0);
    }
    return 0;
  }
  return CListViewEx::OnHeaderMessage(msg, wParam, lParam);
}
