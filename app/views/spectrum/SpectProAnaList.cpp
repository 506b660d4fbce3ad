#include "app/views/spectrum/SpectProAnaList.h"

#include <QFontMetrics>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>

#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"

namespace {
constexpr unsigned kPrintTitleId = 34002;
}  // namespace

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
  // Column 0 holds the check box and an empty text: narrower than both, the
  // text would show as "...".
  const int least = 2 * m_nStateImageWidth + 8;
  if (GetColumnWidth(0) < least) SetColumnWidth(0, least);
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

namespace {

QFont RowFont(int width) {
  QFont f("Courier New");
  f.setStyleHint(QFont::Monospace);
  f.setPixelSize(std::max(width / 90, 1));
  return f;
}

}  // namespace

spectrum::PrintMetrics CSpectProAnaList::RowFontMetrics(CDC& dc, int width) const {
  if (m_MeasureRowFont) return m_MeasureRowFont(dc, width);
  const QFontMetrics fm(RowFont(width), dc.Painter().device());
  return {fm.height(), fm.leading(), fm.maxWidth(), fm.averageCharWidth()};
}

std::vector<int> CSpectProAnaList::CountPageStarts(CDC& dc, const spectrum::PageLayout& layout) {
  const int width = layout.firstList.right - layout.firstList.left;
  const int L = spectrum::PrintLineHeight(RowFontMetrics(dc, width));
  return spectrum::ComputePageStarts(GetItemCount(), spectrum::MakePageGeometry(layout, L, dc.GetDeviceCaps(VERTRES)));
}

int CSpectProAnaList::PrintListPage(CDC& dc, const RECT& rect, int page, const std::vector<int>& starts,
                                    PrintedRows* printed) {
  if (printed != nullptr) *printed = {};
  const int width = rect.right - rect.left;
  if (width / 90 <= 0) return 0;
  const spectrum::PrintMetrics m = RowFontMetrics(dc, width);
  const int L = std::max(spectrum::PrintLineHeight(m), 1);
  const int mx = (m.maxCharWidth + m.aveCharWidth) / 2, my = m.height;
  const double lastLine = 0.95 * dc.GetDeviceCaps(VERTRES);
  QPainter& p = dc.Painter();
  const unsigned cellFlags = DT_VCENTER | DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX;

  // Title band.
  QFont title(res::GetLanguage() == res::Language::kJapanese ? "ＭＳ ゴシック" : "Courier New");
  title.setPointSize(10);
  const QFont old = dc.SelectFont(title);
  RECT band{rect.left + 20, rect.top, rect.right, rect.top + 100};
  const QString text = QString::fromStdString(res::LoadString(kPrintTitleId));
  dc.DrawText(QFontMetrics(title, p.device()).elidedText(text, Qt::ElideRight, band.right - band.left).toStdString(),
              band, DT_LEFT | cellFlags);
  dc.SelectFont(RowFont(width));

  // Columns on paper: the shown ones after the check box, in proportion.
  std::vector<int> cols;
  int S = 0;
  for (int j = 1; j < spectrum::kColumnCount && j < GetColumnCount(); ++j) {
    const bool shown = m_VisibleColumns != nullptr && (*m_VisibleColumns)[static_cast<size_t>(j)] != 0;
    if (!shown) continue;
    cols.push_back(j);
    S += GetColumnWidth(j) > 0 ? GetColumnWidth(j) : DefaultWidths()[static_cast<size_t>(j)];
  }
  std::vector<int> left, right;
  int x = rect.left;
  for (int j : cols) {
    const int w = GetColumnWidth(j) > 0 ? GetColumnWidth(j) : DefaultWidths()[static_cast<size_t>(j)];
    const int paper = S > 0 ? static_cast<int>(static_cast<double>(width) / S * w) : 0;
    left.push_back(x);
    x += paper;
    right.push_back(x);
  }
  if (!right.empty()) right.back() = rect.right;
  const auto cell = [&](size_t k, int y) { return RECT{left[k] + mx, y, right[k] - my, y + L}; };
  const int T = rect.top + 100;
  for (size_t k = 0; k < cols.size(); ++k)
    dc.DrawText(Titles()[static_cast<size_t>(cols[k])], cell(k, T + L), DT_CENTER | cellFlags);

  // Rows of this page.
  int first = -1;
  if (page >= 1 && static_cast<size_t>(page) <= starts.size()) first = starts[static_cast<size_t>(page) - 1];
  const int end = static_cast<size_t>(page) < starts.size() ? starts[static_cast<size_t>(page)] : GetItemCount();
  int count = 0;
  if (first >= 0) {
    const COLORREF oldText = dc.GetTextColor();
    const int selected = GetSelectedItem();
    int y = T + (5 * L) / 2;
    for (int r = first; r < end && r < GetItemCount(); ++r) {
      if (y + L > lastLine) break;  // the starts were made with this same rule
      if (r == selected) {
        p.save();
        p.setPen(QPen(ToQColor(0x808080), 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(QPoint(rect.left + mx / 4, y + my / 4), QPoint(rect.right - mx / 4, y + L - my / 4)));
        p.restore();
      }
      const COLORREF colour =
          static_cast<size_t>(r) < m_ItemTextColors.size() ? m_ItemTextColors[static_cast<size_t>(r)] : 0;
      dc.SetTextColor(colour);
      const QFontMetrics fm(RowFont(width), p.device());
      for (size_t k = 0; k < cols.size(); ++k) {
        const RECT c = cell(k, y);
        const QString full = QString::fromStdString(GetItemText(r, cols[k])).left(259);
        dc.DrawText(fm.elidedText(full, Qt::ElideRight, std::max(0, c.right - c.left)).toStdString(), c,
                    DT_RIGHT | cellFlags);
      }
      y += L;
      ++count;
    }
    dc.SetTextColor(oldText);
  }
  if (printed != nullptr) *printed = {std::max(first, 0), count};

  // Grid: the title line, the line under the titles, one under each row.
  p.save();
  p.setPen(CDC::SolidPen(0xC0C0C0, dc.PrinterLineWidth()));
  const int bottom = T + (5 * L) / 2 + count * L;
  p.drawLine(rect.left, T + L, rect.right, T + L);
  p.drawLine(rect.left, T + (5 * L) / 2, rect.right, T + (5 * L) / 2);
  for (int k = 0; k < count; ++k) p.drawLine(rect.left, T + (7 * L) / 2 + k * L, rect.right, T + (7 * L) / 2 + k * L);
  for (size_t k = 0; k < cols.size(); ++k) {
    p.drawLine(left[k], T + L, left[k], bottom);
    p.drawLine(right[k], T + L, right[k], bottom);
  }
  p.restore();
  dc.SelectFont(old);
  return 1;
}
