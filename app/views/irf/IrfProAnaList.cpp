#include "app/views/irf/IrfProAnaList.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidgetItem>

#include "app/messages/Messages.h"

namespace {
// The header's check-all pictures: an empty box (off) and a ticked one (on).
QIcon CheckIcon(bool on) {
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setPen(QPen(Qt::black, 1));
  p.drawRect(2, 2, 11, 11);
  if (on) {
    p.setPen(QPen(Qt::black, 2));
    p.drawLine(4, 8, 7, 11);
    p.drawLine(7, 11, 12, 4);
  }
  return QIcon(pm);
}
}  // namespace

CIRFProAnaList::CIRFProAnaList(QWidget* parent) : CListViewEx(parent) { m_bShowSelAlways = 1; }

int CIRFProAnaList::Initialize(const std::array<int32_t, irf::kColumnCount>* visible) {
  SetCheckBoxes(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  if (GetColumnCount() == 0)
    for (int i = 0; i < irf::kColumnCount; ++i)
      InsertColumn(i, irf::kColumnTitles[i], LVCFMT_CENTER, irf::kDefaultWidths[i]);
  if (!m_bHeaderImage) {
    m_bHeaderImage = 1;
    ShowHeaderImage();
  }
  m_pVisible = visible;
  SetColumnWidths();
  return 1;
}

void CIRFProAnaList::ShowHeaderImage() {
  QTableWidgetItem* h = horizontalHeaderItem(0);
  if (h == nullptr) {
    h = new QTableWidgetItem();
    setHorizontalHeaderItem(0, h);
  }
  h->setIcon(CheckIcon(m_nCheckAll != 0));
}

void CIRFProAnaList::SetColumnWidths() {
  if (m_pVisible == nullptr || GetColumnCount() < irf::kColumnCount) return;
  const int scroll = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const auto w = irf::ColumnWidths(*m_pVisible, viewport()->width() + verticalScrollBar()->width(), scroll);
  for (int i = 0; i < irf::kColumnCount; ++i) SetColumnWidth(i, w[i]);
}

int CIRFProAnaList::AppendRow(const std::array<std::string, irf::kColumnCount>& texts, COLORREF colour) {
  const int row = InsertItem(GetItemCount(), texts[0]);
  for (int i = 1; i < irf::kColumnCount; ++i) SetItemText(row, i, texts[i]);
  if (m_ItemTextColors.size() < static_cast<std::size_t>(row) + 1)
    m_ItemTextColors.resize(static_cast<std::size_t>(row) + 1, 0);
  SetItemTextColor(row, colour);
  SetCheck(row, true);
  return row;
}

plat::LRESULT CIRFProAnaList::OnHeaderMessage(uint32_t msg, plat::WPARAM wParam, plat::LPARAM lParam) {
  if (msg != WM_HEADER_LBUTTONUP) return CListViewEx::OnHeaderMessage(msg, wParam, lParam);
  if (static_cast<int>(wParam) != 0) return 0;
  m_nCheckAll = m_nCheckAll == 1 ? 0 : 1;
  if (m_bHeaderImage) ShowHeaderImage();
  if (m_hOwner) plat::SendMessage(m_hOwner, WM_LIST_COLUMN_CLICK, static_cast<plat::WPARAM>(m_nCheckAll), 0);
  return 0;
}

bool CIRFProAnaList::Print(CDC& dc, RECT& r) {
  const int w = r.right - r.left;
  QFont font("Courier New");
  font.setStyleHint(QFont::Monospace);
  if (w / 60 <= 0) return false;
  font.setPixelSize(w / 60);
  const QFont old = dc.SelectFont(font);
  QPainter& p = dc.Painter();
  const QFontMetrics fm(font, p.device());
  const int tmH = fm.height();
  const int L = tmH + (2 * tmH) / 3 + fm.leading();
  const int cx = (fm.maxWidth() + fm.averageCharWidth()) / 2;
  const int cy = tmH;
  auto cell = [&](int i, int top) {
    RECT c;
    c.left = r.left + cx + kPrintBounds[i] * w / 100;
    c.right = r.left + w * kPrintBounds[i + 1] / 100 - cy;
    c.top = top;
    c.bottom = top + L;
    return c;
  };
  const COLORREF oldText = dc.GetTextColor();
  for (int i = 0; i < 8; ++i)
    dc.DrawText(irf::kColumnTitles[i], cell(i, r.top + L),
                DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX);
  const int rows = GetItemCount();
  const int selected = GetSelectedItem();
  for (int k = 0; k < rows; ++k) {
    const int top = r.top + L * 5 / 2 + k * L;
    if (k == selected) {
      p.save();
      p.setPen(QPen(ToQColor(0x808080), 1, Qt::DotLine));
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRect(QPoint(r.left + cx / 4, top + cy / 4), QPoint(r.right - cx / 4, top + L - cy / 4)));
      p.restore();
    }
    const COLORREF colour =
        static_cast<std::size_t>(k) < m_ItemTextColors.size() ? m_ItemTextColors[static_cast<std::size_t>(k)] : 0;
    dc.SetTextColor(colour);
    for (int i = 0; i < 8; ++i) {
      const RECT c = cell(i, top);
      const unsigned align = i == 0 ? DT_CENTER : DT_RIGHT;
      const QString full = QString::fromStdString(GetItemText(k, i));
      const QString shown = fm.elidedText(full, Qt::ElideRight, std::max(0, c.right - c.left));
      dc.DrawText(shown.toStdString(), c, align | DT_VCENTER | DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX);
    }
  }
  dc.SetTextColor(oldText);
  const int bottom = rows > 0 ? r.top + L * 7 / 2 + (rows - 1) * L : r.top + L * 5 / 2;
  p.drawLine(r.left, r.top + L, r.right, r.top + L);
  p.drawLine(r.left, r.top + L * 5 / 2, r.right, r.top + L * 5 / 2);
  for (int k = 0; k < rows; ++k) p.drawLine(r.left, r.top + L * 7 / 2 + k * L, r.right, r.top + L * 7 / 2 + k * L);
  for (int j = 0; j <= 8; ++j) {
    const int x = r.left + kPrintBounds[j] * w / 100;
    p.drawLine(x, r.top + L, x, bottom);
  }
  p.drawLine(r.right, r.top + L, r.right, bottom);
  dc.SelectFont(old);
  r.top = bottom;
  return true;
}
