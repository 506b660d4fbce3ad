/*
 * A report-style list on top of a table widget, with check marks, state bits and row colours.
 * CListCtrl keeps a row's check mark and stored state as data of its column 0 item, so rows are
 * given an item there even without text. CListViewEx puts its own header and cell delegate on top,
 * and its paint pass adds grid lines, the widened selection and the focus frame. Presses on rows
 * and header go to the owner window as messages. Where keepScrollBar_ is set, the vertical bar
 * stays in place and is enabled or disabled as rows and size change.
 */
#include "app/widgets/listviewex.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <algorithm>
#include <map>
#include <string_view>

#include "app/widgets/dc.h"

namespace {
// The check mark and state roles belong to the column 0 item of a row, the format role to the
// header item of a column.
constexpr int kCheckRole = Qt::UserRole + 1;
constexpr int kStateRole = Qt::UserRole + 2;
constexpr int kFormatRole = Qt::UserRole + 3;
// The state bits kept on the item. Selection and focus are read from the selection model and the
// state image from the check mark, so no second copy of them can go stale.
constexpr uint32_t kStoredStates = LVIS_CUT | LVIS_DROPHILITED | LVIS_OVERLAYMASK;
constexpr int kStateImageWidth = 16;

// The flags leave out editing. The item has no owner until setItem hands it to the table.
QTableWidgetItem* NewItem(const QString& text) {
  auto* it = new QTableWidgetItem(text);
  it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  return it;
}
}  // namespace

// ----------------------------------------------------------------- CListCtrl

CListCtrl::CListCtrl(QWidget* parent) : QTableWidget(parent) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(false);
  setWordWrap(false);
  verticalHeader()->hide();
  // The user cannot drag rows to another height, so RowHeight can measure row 0 for the whole
  // list.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
  horizontalHeader()->setStretchLastSection(false);
  horizontalHeader()->setSectionsClickable(false);
  horizontalHeader()->setHighlightSections(false);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
}

// The position is clamped, so one past the end appends; the index really used is returned. Rows
// already present get an empty item in the new column.
int CListCtrl::InsertColumn(int col, const std::string& heading, int format, int width) {
  col = std::clamp(col, 0, columnCount());
  insertColumn(col);
  auto* h = new QTableWidgetItem(QString::fromStdString(heading));
  h->setData(kFormatRole, format);
  h->setTextAlignment(format == LVCFMT_RIGHT    ? Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter)
                      : format == LVCFMT_CENTER ? Qt::Alignment(Qt::AlignCenter)
                                                : Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
  setHorizontalHeaderItem(col, h);
  // A negative width leaves the column at the header's default width.
  if (width >= 0) setColumnWidth(col, width);
  for (int r = 0; r < rowCount(); ++r) setItem(r, col, NewItem(QString()));
  // Comes after the insertion, because the new section can change which column has index 1, the
  // one CFixedHeader lets the user resize.
  OnColumnsChanged();
  return col;
}

int CListCtrl::GetColumnFormat(int col) const {
  const QTableWidgetItem* h = horizontalHeaderItem(col);
  return h ? h->data(kFormatRole).toInt() : LVCFMT_LEFT;
}

// Returns the clamped row really used. The table needs at least one column beforehand, since the
// check mark and state are written to the column 0 item straight away.
int CListCtrl::InsertItem(int row, const std::string& text) {
  row = std::clamp(row, 0, rowCount());
  insertRow(row);
  setItem(row, 0, NewItem(QString::fromStdString(text)));
  item(row, 0)->setData(kCheckRole, false);
  item(row, 0)->setData(kStateRole, 0u);
  for (int c = 1; c < columnCount(); ++c) setItem(row, c, NewItem(QString()));
  if (keepScrollBar_) UpdateScrollBar();
  return row;
}

// Returns the index of the first new row, which for an empty input is the current row count.
int CListCtrl::AppendRows(const std::vector<std::vector<std::string>>& rows, bool checked) {
  const int first = rowCount();
  if (rows.empty()) return first;
  // One insertion for all: a row at a time tells the view of each.
  setRowCount(first + static_cast<int>(rows.size()));
  const int columns = columnCount();
  // A cell without text gets no item (it reads as empty and takes one when
  // written), and a text many cells show is held once: a row of mostly
  // hidden or empty columns costs little more than its texts.
  std::map<std::string_view, QString> texts;
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const std::vector<std::string>& row = rows[k];
    for (int c = 0; c < columns; ++c) {
      // A row with fewer texts than the table has columns reads as empty at its end, and texts
      // beyond the last column are ignored.
      const std::string_view text =
          static_cast<std::size_t>(c) < row.size() ? std::string_view(row[c]) : std::string_view();
      // Column 0 gets its item even without text, because the check mark and state are stored
      // there.
      if (c != 0 && text.empty()) continue;
      // The keys are views into rows, which outlives the map. A repeated text skips the
      // conversion, and its QString copies share one buffer.
      auto [at, fresh] = texts.try_emplace(text);
      if (fresh) at->second = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
      QTableWidgetItem* it = NewItem(at->second);
      if (c == 0) {
        it->setData(kCheckRole, checked);
        it->setData(kStateRole, 0u);
      }
      setItem(first + static_cast<int>(k), c, it);
    }
  }
  if (keepScrollBar_) UpdateScrollBar();
  if (checked) viewport()->update();
  return first;
}

// False means a position outside the table. Writing an empty text to a cell without an item
// succeeds and creates nothing.
bool CListCtrl::SetItemText(int row, int col, const std::string& text) {
  if (row < 0 || row >= rowCount() || col < 0 || col >= columnCount()) return false;
  QTableWidgetItem* it = item(row, col);
  if (!it) {
    // A cell without an item reads as empty already.
    if (!text.empty()) setItem(row, col, NewItem(QString::fromStdString(text)));
  } else {
    it->setText(QString::fromStdString(text));
  }
  return true;
}

// A cell without an item and a position outside the table both give an empty text.
std::string CListCtrl::GetItemText(int row, int col) const {
  const QTableWidgetItem* it = (row >= 0 && col >= 0) ? item(row, col) : nullptr;
  return it ? it->text().toStdString() : std::string();
}

bool CListCtrl::DeleteItem(int row) {
  if (row < 0 || row >= rowCount()) return false;
  removeRow(row);
  if (keepScrollBar_) UpdateScrollBar();
  return true;
}

bool CListCtrl::DeleteAllItems() {
  // Removes the rows only; the columns and their headings stay.
  setRowCount(0);
  if (keepScrollBar_) UpdateScrollBar();
  return true;
}

// Changes what is drawn and what GetItemState reports, while the check marks stored on the items
// survive.
void CListCtrl::SetCheckBoxes(bool on) {
  checkBoxes_ = on;
  viewport()->update();
}

bool CListCtrl::GetCheck(int row) const {
  const QTableWidgetItem* it = row >= 0 ? item(row, 0) : nullptr;
  return it && it->data(kCheckRole).toBool();
}

// Works with the check boxes hidden as well; false means the row has no column 0 item.
bool CListCtrl::SetCheck(int row, bool checked) {
  QTableWidgetItem* it = row >= 0 ? item(row, 0) : nullptr;
  if (!it) return false;
  it->setData(kCheckRole, checked);
  viewport()->update();
  return true;
}

// Puts the state together from its sources: stored bits from the item, selection and focus from
// the view, the state image from the check mark. A missing row gives 0.
uint32_t CListCtrl::GetItemState(int row, uint32_t mask) const {
  const QTableWidgetItem* it = row >= 0 ? item(row, 0) : nullptr;
  if (!it) return 0;
  uint32_t s = it->data(kStateRole).toUInt() & kStoredStates;
  if (selectionModel() && selectionModel()->isRowSelected(row, QModelIndex())) s |= LVIS_SELECTED;
  if (currentIndex().isValid() && currentIndex().row() == row) s |= LVIS_FOCUSED;
  // State image 1 is the empty box and 2 the checked one, so a checked row carries 2 << 12 =
  // 0x2000.
  if (checkBoxes_) s |= INDEXTOSTATEIMAGEMASK(GetCheck(row) ? 2 : 1);
  return s & mask;
}

// Only bits named in mask change, each at the place GetItemState reads it from.
bool CListCtrl::SetItemState(int row, uint32_t state, uint32_t mask) {
  QTableWidgetItem* it = row >= 0 ? item(row, 0) : nullptr;
  if (!it) return false;
  if (mask & LVIS_SELECTED) {
    selectionModel()->select(model()->index(row, 0),
                             ((state & LVIS_SELECTED) ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                 QItemSelectionModel::Rows);
  }
  // Focus can be given here but not taken away. NoUpdate moves the current row without touching
  // the selection.
  if ((mask & LVIS_FOCUSED) && (state & LVIS_FOCUSED)) {
    selectionModel()->setCurrentIndex(model()->index(row, 0), QItemSelectionModel::NoUpdate);
  }
  // The reverse of GetItemState: 0x2000 >> 12 is 2 and sets the check mark, 0x1000 >> 12 is 1 and
  // clears it.
  if (mask & LVIS_STATEIMAGEMASK) it->setData(kCheckRole, ((state & mask & LVIS_STATEIMAGEMASK) >> 12) == 2);
  const uint32_t stored = it->data(kStateRole).toUInt();
  // Stored bits outside mask are kept. With LVIS_CUT stored and LVIS_DROPHILITED in both state and
  // mask, the item ends up with both.
  it->setData(kStateRole, (stored & ~(mask & kStoredStates)) | (state & mask & kStoredStates));
  viewport()->update();
  return true;
}

// An empty list has no row to measure, so the default section size stands in.
int CListCtrl::RowHeight() const { return rowCount() > 0 ? rowHeight(0) : verticalHeader()->defaultSectionSize(); }

// rowAt gives -1 when no row lies at the top edge, as in an empty list; that is reported as row 0.
int CListCtrl::GetTopIndex() const {
  const int r = rowAt(0);
  return r < 0 ? 0 : r;
}

// Counts whole rows: 100 pixels with rows of 18 give 5. The inner max prevents a division by zero.
int CListCtrl::GetCountPerPage() const { return std::max(0, viewport()->height() / std::max(1, RowHeight())); }

bool CListCtrl::EnsureVisible(int row) {
  if (row < 0 || row >= rowCount()) return false;
  scrollToItem(item(row, 0));
  return true;
}

// The bar is disabled rather than hidden when the rows fit, so the viewport keeps its width as
// rows come and go. With 5 rows per page, 5 rows disable it and 6 enable it.
void CListCtrl::UpdateScrollBar() {
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  verticalScrollBar()->setEnabled(rowCount() > GetCountPerPage());
}

void CListCtrl::resizeEvent(QResizeEvent* e) {
  QTableWidget::resizeEvent(e);
  // A new height changes GetCountPerPage, so the bar has to be judged again.
  if (keepScrollBar_) UpdateScrollBar();
}

// -------------------------------------------------------------- CFixedHeader

CFixedHeader::CFixedHeader(CListViewEx* list) : QHeaderView(Qt::Horizontal, list), list_(list) {
  setSectionsClickable(false);
  setHighlightSections(false);
  setStretchLastSection(false);
  // mouseMoveEvent works on moves that arrive with no button held.
  setMouseTracking(true);
}

// Resize modes belong to sections, so this has to run again after a column is added; a new section
// does not get the right mode by itself.
void CFixedHeader::ApplyResizeModes() {
  for (int i = 0; i < count(); ++i) setSectionResizeMode(i, i == 1 ? QHeaderView::Interactive : QHeaderView::Fixed);
}

bool CFixedHeader::OverItem1(const QPoint& pos) const {
  if (count() < 2) return false;
  if (logicalIndexAt(pos) == 1) return true;
  // The divider at the second column's right edge belongs to it on both sides.
  const int edge = sectionViewportPosition(1) + sectionSize(1);
  const int grip = style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, this);
  // With the edge at 200 and a grip of 4, positions 196 to 204 count, so the first pixels of the
  // third column hit as well.
  return std::abs(pos.x() - edge) <= grip;
}

// A right press is reported wherever it lands, a left press only over the second column or its
// divider. Other buttons are dropped.
void CFixedHeader::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton) {
    QHeaderView::mousePressEvent(e);
    list_->OnHeaderMessage(wm::HEADER_RBUTTONDOWN, 0, 0);
    return;
  }
  if (e->button() != Qt::LeftButton) return;
  m_bOverItem1 = OverItem1(e->position().toPoint()) ? 1 : 0;
  if (!m_bOverItem1) {
    e->accept();  // no other column can be resized or clicked
    return;
  }
  QHeaderView::mousePressEvent(e);
  list_->OnHeaderMessage(wm::HEADER_LBUTTONDOWN, 0, 0);
}

void CFixedHeader::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    const int idx = logicalIndexAt(e->position().toPoint());
    // A release beyond the last column has index -1, which survives the trip through the unsigned
    // parameter when it is cast back to a signed type.
    list_->OnHeaderMessage(wm::HEADER_LBUTTONUP, static_cast<plat::WPARAM>(static_cast<plat::LPARAM>(idx)), 0);
  }
  QHeaderView::mouseReleaseEvent(e);
}

void CFixedHeader::mouseDoubleClickEvent(QMouseEvent* e) {
  // No automatic column sizing.
  e->accept();
}

void CFixedHeader::mouseMoveEvent(QMouseEvent* e) {
  // Refreshed only between presses, so during a drag the flag keeps the answer found when the
  // button went down.
  if (e->buttons() == Qt::NoButton) {
    m_bOverItem1 = OverItem1(e->position().toPoint()) ? 1 : 0;
    if (!m_bOverItem1) setCursor(Qt::ArrowCursor);
  }
  QHeaderView::mouseMoveEvent(e);
}

// ----------------------------------------------------------- row delegate

class CListRowDelegate : public QStyledItemDelegate {
 public:
  // The list serves as parent, which deletes the delegate, and as the source of the colours,
  // selection and check marks read while painting.
  explicit CListRowDelegate(CListViewEx* list) : QStyledItemDelegate(list), list_(list) {}

  // Paints the whole cell without the base class. The first matching case sets the colours: a
  // disabled list shows no selection, and a selected row hides its own text colour.
  void paint(QPainter* painter, const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
    const int r = index.row(), j = index.column();
    CDC dc(*painter, DcKind::Screen);
    dc.SelectFont(opt.font);
    const QRect cell = opt.rect;
    COLORREF fg, bg;
    if (!list_->isEnabled()) {
      fg = GetSysColor(COLOR_WINDOWTEXT);
      bg = GetSysColor(COLOR_BTNFACE);
    } else if (list_->IsRowPaintedSelected(r)) {
      fg = GetSysColor(COLOR_HIGHLIGHTTEXT);
      bg = GetSysColor(COLOR_HIGHLIGHT);
    } else {
      // Row colours are matched by index; rows beyond the end of the vector use the window text
      // colour.
      fg = static_cast<size_t>(r) < list_->m_ItemTextColors.size() ? list_->m_ItemTextColors[r]
                                                                   : GetSysColor(COLOR_WINDOWTEXT);
      bg = list_->m_TextBackColor;
    }
    const QFontMetrics fm(opt.font);
    const QString text = index.data(Qt::DisplayRole).toString();
    RECT area = FromQRect(cell);
    dc.SetTextColor(fg);
    if (j == 0) {
      // The check box strip has width 0 when the boxes are off. area starts behind it, so the
      // selection colour never covers the strip.
      const int stateW = list_->m_nStateImageWidth;
      RECT image{cell.left(), cell.top(), cell.left() + stateW, cell.top() + cell.height()};
      area.left += stateW;
      dc.FillRect(image, list_->m_BackColor);
      dc.FillRect(area, bg);
      if (list_->HasCheckBoxes()) DrawCheck(painter, image, list_->GetCheck(r));
      RECT label = area;
      label.right -= stateW;
      bool cut = false;
      const QString shown = CListViewEx::ShortenText(fm, text, label.Width(), 4, &cut);
      RECT tr{label.left + 2, label.top, label.right - 2, label.bottom};
      dc.DrawText(shown.toStdString(), tr, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP | DT_VCENTER);
    } else {
      dc.FillRect(area, bg);
      bool cut = false;
      // The margin of 12 matches the 6 pixels left free on either side of the text below, as the 4
      // in column 0 matches its 2 and 2.
      const QString shown = CListViewEx::ShortenText(fm, text, area.Width(), 12, &cut);
      if (!shown.isEmpty()) {
        unsigned align = DT_LEFT;
        const int fmt = list_->GetColumnFormat(j);
        // A shortened text is drawn from the left whatever the column's format, so its beginning
        // stays in view.
        if (!cut && fmt == LVCFMT_RIGHT) align = DT_RIGHT;
        if (!cut && fmt == LVCFMT_CENTER) align = DT_CENTER;
        RECT tr{area.left + 6, area.top, area.right - 6, area.bottom};
        dc.DrawText(shown.toStdString(), tr, align | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP | DT_VCENTER);
      }
      painter->setPen(ToQColor(GetSysColor(COLOR_BTNFACE)));
      // Lies at left - 1, in the last pixel column of the cell before, where this cell's own fill
      // does not reach it.
      painter->drawLine(cell.left() - 1, cell.top(), cell.left() - 1, cell.top() + cell.height() - 1);
    }
    painter->setPen(ToQColor(GetSysColor(COLOR_BTNFACE)));
    // In column 0 this line leaves out the check box strip, since area begins behind it.
    painter->drawLine(area.left, area.bottom - 1, area.right - 1, area.bottom - 1);
  }

 private:
  static void DrawCheck(QPainter* p, const RECT& r, bool checked) {
    const int s = 11;
    // Centres the box: a strip of 16 leaves (16 - 11) / 2 = 2 pixels on the left.
    const int x = r.left + (r.Width() - s) / 2, y = r.top + (r.Height() - s) / 2;
    p->fillRect(QRect(x, y, s, s), Qt::white);
    p->setPen(Qt::black);
    // A one-pixel outline drawn by drawRect extends one pixel beyond the given size, hence s - 1.
    p->drawRect(QRect(x, y, s - 1, s - 1));
    if (checked) {
      // The tick is drawn twice, one pixel lower the second time, to make it thicker.
      p->drawLine(x + 2, y + 5, x + 4, y + 7);
      p->drawLine(x + 4, y + 7, x + 8, y + 3);
      p->drawLine(x + 2, y + 6, x + 4, y + 8);
      p->drawLine(x + 4, y + 8, x + 8, y + 4);
    }
  }
  CListViewEx* list_;
};

// --------------------------------------------------------------- CListViewEx

CListViewEx::CListViewEx(QWidget* parent, bool createdHere)
    : CListCtrl(parent),
      m_HeaderCtrl(new CFixedHeader(this)),
      m_bCreatedHere(createdHere ? 1 : 0),
      m_TextColor(GetSysColor(COLOR_WINDOWTEXT)),
      m_TextBackColor(GetSysColor(COLOR_WINDOW)),
      m_BackColor(GetSysColor(COLOR_WINDOW)) {
  // Replaces the header that CListCtrl's constructor set up, which is why CFixedHeader sets the
  // same options again for itself.
  setHorizontalHeader(m_HeaderCtrl);
  setItemDelegate(new CListRowDelegate(this));
  keepScrollBar_ = true;
  UpdateScrollBar();
}

int CListViewEx::OnCreate(void*) {
  UpdateScrollBar();
  return 0;
}

void CListViewEx::OnColumnsChanged() { m_HeaderCtrl->ApplyResizeModes(); }

bool CListViewEx::DeleteAllItems() {
  // Colours are matched to rows by index alone, so any left behind would colour the rows added
  // next.
  m_ItemTextColors.clear();
  return CListCtrl::DeleteAllItems();
}

void CListViewEx::SetCheckBoxes(bool on) {
  // The delegate and the focus frame both start the label area behind this width.
  m_nStateImageWidth = on ? kStateImageWidth : 0;
  CListCtrl::SetCheckBoxes(on);
}

void CListViewEx::SetItemTextColor(int row, COLORREF colour) {
  // The vector is not grown here: a row without an entry keeps the default colour and the call
  // does nothing.
  if (row < 0 || static_cast<size_t>(row) >= m_ItemTextColors.size()) return;
  m_ItemTextColors[row] = colour;
  viewport()->update();
}

// Keeps the colours in step with the rows: after deleting row 1 of three coloured A, B and C, rows
// 0 and 1 have A and C. CListCtrl::DeleteItem leaves the colours alone.
void CListViewEx::DeleteRowAndColour(int row) {
  if (row >= 0 && static_cast<size_t>(row) < m_ItemTextColors.size())
    m_ItemTextColors.erase(m_ItemTextColors.begin() + row);
  DeleteItem(row);
}

// The topmost match wins, so a drop-highlighted row above the focused one is returned instead of
// it.
int CListViewEx::GetFocusedItem() const {
  for (int r = 0; r < rowCount(); ++r) {
    if (GetItemState(r, LVIS_FOCUSED | LVIS_DROPHILITED)) return r;
  }
  return -1;
}

// Returns the topmost row shown as selected, or -1. A selection that is hidden for lack of focus
// is not reported.
int CListViewEx::GetSelectedItem() const {
  for (int r = 0; r < rowCount(); ++r) {
    if (IsRowPaintedSelected(r)) return r;
  }
  return -1;
}

// The keyboard focus alone does not select: the list focuses row 0 when it
// gets the focus, and a row painted as selected must be the one that
// GetSelectedItem() reports.
bool CListViewEx::IsRowPaintedSelected(int row) const {
  const uint32_t s = GetItemState(row, LVIS_SELECTED | LVIS_DROPHILITED);
  // Selection needs the keyboard focus or m_bShowSelAlways to show, while a drop highlight shows
  // regardless.
  return ((hasFocus() || m_bShowSelAlways) && (s & LVIS_SELECTED)) || (s & LVIS_DROPHILITED);
}

// On a miss the result is -1 and the column still 0, so callers must test the row first. A point
// to the right of the last column misses even beside a row.
int CListViewEx::HitTestEx(POINT pt, int* column) const {
  if (column) *column = 0;
  const int row = rowAt(pt.y);
  if (row < 0) return -1;
  int x = -horizontalOffset();
  for (int j = 0; j < columnCount(); ++j) {
    const int w = columnWidth(j);
    // Both ends are included and the left column is tried first: with widths 50 and 80 and no
    // scrolling, x = 50 belongs to column 0.
    if (pt.x >= x && pt.x <= x + w) {
      if (column) *column = j;
      return row;
    }
    x += w;
  }
  return -1;
}

void CListViewEx::SetTextColor(COLORREF c) {
  m_TextColor = c;
  viewport()->update();
}
void CListViewEx::SetTextBkColor(COLORREF c) {
  m_TextBackColor = c;
  viewport()->update();
}
void CListViewEx::SetBkColor(COLORREF c) {
  m_BackColor = c;
  // The palette colours the area without cells, while the delegate reads m_BackColor for the check
  // box strip; setting both keeps them alike.
  QPalette pal = viewport()->palette();
  pal.setColor(QPalette::Base, ToQColor(c));
  viewport()->setPalette(pal);
  viewport()->update();
}

QString CListViewEx::ShortenText(const QFontMetrics& fm, const QString& text, int width, int margin, bool* shortened) {
  if (shortened) *shortened = false;
  // An empty cell stays empty, however narrow its column.
  if (text.isEmpty() || fm.horizontalAdvance(text) + margin <= width) return text;
  if (shortened) *shortened = true;
  // The dots are measured with the terminating character as a fourth one.
  const int dots = fm.horizontalAdvance(QStringLiteral("...."));
  // At least one character is dropped if there are two or more, and one is kept however narrow the
  // cell. At 10 pixels a character, width 100 and margin 4, a text of 12 keeps 5: 50 + 40 + 4 =
  // 94, while 6 would need 104.
  int n = static_cast<int>(text.size()) - 1;
  while (n > 1 && fm.horizontalAdvance(text.left(n)) + dots + margin > width) --n;
  return text.left(std::max(1, n)) + QStringLiteral("...");
}

// Header presses use the same message numbers as presses on rows, told apart by lParam: 1 for the
// header, 0 for the rows. Other header messages are not passed on.
plat::LRESULT CListViewEx::OnHeaderMessage(uint32_t msg, plat::WPARAM, plat::LPARAM) {
  if (msg == wm::HEADER_RBUTTONDOWN)
    SendToOwner(m_nRClickMsg, 1);
  else if (msg == wm::HEADER_LBUTTONDOWN)
    SendToOwner(m_nLClickMsg, 1);
  return 0;
}

void CListViewEx::SendToOwner(int msg, plat::LPARAM lParam) {
  // A negative number switches a message off.
  if (m_hOwner && msg >= 0) plat::SendMessage(m_hOwner, static_cast<uint32_t>(msg), 0, lParam);
}

void CListViewEx::ToggleCheck(int row) { SetCheck(row, !GetCheck(row)); }

// Paints in three layers: a grid across the viewport for the area without cells, the cells over it
// through the delegate, then the parts that reach past the last column or lie on top.
void CListViewEx::paintEvent(QPaintEvent* e) {
  UpdateScrollBar();
  const QColor grid = ToQColor(GetSysColor(COLOR_BTNFACE));
  const int cw = viewport()->width(), ch = viewport()->height();
  {
    // This painter must end with the block, because the base class opens its own on the viewport
    // and only one may be active at a time.
    QPainter p(viewport());
    p.setPen(grid);
    int x = -horizontalOffset();
    for (int j = 0; j < columnCount(); ++j) {
      x += columnWidth(j);
      if (x >= cw) break;
      const int lx = j == columnCount() - 1 ? x : x - 1;
      p.drawLine(lx, 0, lx, ch);
    }
    const int rh = rowCount() > 0 ? rowHeight(0) : std::max(1, horizontalHeader()->height() - 3);
    // The lines fall on the bottom pixel of each row place: rows of 18 give 17, 35, 53.
    for (int k = 1; k <= GetCountPerPage(); ++k) p.drawLine(0, k * rh - 1, cw, k * rh - 1);
  }
  CListCtrl::paintEvent(e);
  QPainter p(viewport());
  CDC dc(p, DcKind::Screen);
  int right = -horizontalOffset();
  for (int j = 0; j < columnCount(); ++j) right += columnWidth(j);
  const int first = std::max(0, rowAt(0));
  // rowAt gives -1 when the rows end above the bottom edge, and the last row is taken. In an empty
  // list last is -1 and the loop does not run.
  const int last = rowAt(ch - 1) < 0 ? rowCount() - 1 : rowAt(ch - 1);
  for (int r = first; r <= last && r < rowCount(); ++r) {
    const int top = rowViewportPosition(r), bottom = top + rowHeight(r);
    int hr = right;
    // Carries the highlight on from the last column to the viewport's edge. hr moves along, so the
    // closing line and the focus frame end there too.
    if (IsRowPaintedSelected(r) && m_bSelectToClientEdge && right < m_nClientWidth) {
      dc.FillRect({right, top, m_nClientWidth, bottom}, GetSysColor(COLOR_HIGHLIGHT));
      hr = m_nClientWidth;
    }
    p.setPen(grid);
    p.drawLine(hr - 1, top, hr - 1, bottom - 1);
    // Needed only for the widened part; under the cells the delegate has already drawn this line.
    if (hr > right) p.drawLine(right, bottom - 1, hr - 1, bottom - 1);
    if ((GetItemState(r, LVIS_FOCUSED) & LVIS_FOCUSED) && hasFocus()) {
      const int left = -horizontalOffset() + m_nStateImageWidth;
      dc.DrawFocusRect({left, top, hr, bottom});
    }
  }
}

void CListViewEx::resizeEvent(QResizeEvent* e) {
  CListCtrl::resizeEvent(e);
  // Read after the base class has updated the scroll bar, which can take width from the viewport.
  // paintEvent widens the selection up to this value.
  m_nClientWidth = viewport()->width();
}

void CListViewEx::mousePressEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  if (e->button() == Qt::LeftButton) {
    int col = 0;
    const int row = HitTestEx({pos.x(), pos.y()}, &col);
    // All of column 0 acts as the check box, label included.
    if (row >= 0 && col == 0) {
      ToggleCheck(row);  // the selection stays as it was
    } else {
      CListCtrl::mousePressEvent(e);
    }
    // Sent after the toggle or selection, so the owner already finds the new state.
    SendToOwner(m_nLClickMsg, 0);
    return;
  }
  CListCtrl::mousePressEvent(e);
  if (e->button() == Qt::RightButton) SendToOwner(m_nRClickMsg, 0);
}

// Qt delivers the second press of a double click here and not to mousePressEvent, so column 0
// toggles here too: two quick clicks leave the check mark as it was.
void CListViewEx::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    CListCtrl::mouseDoubleClickEvent(e);
    return;
  }
  const QPoint pos = e->position().toPoint();
  int col = 0;
  const int row = HitTestEx({pos.x(), pos.y()}, &col);
  if (row >= 0 && col == 0) ToggleCheck(row);
  e->accept();
}

void CListViewEx::keyPressEvent(QKeyEvent* e) {
  // In extended selection these keys would move the current row without selecting it; swallowing
  // them keeps focus and selection together.
  if ((e->modifiers() & Qt::ControlModifier) && (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down)) {
    e->accept();
    return;
  }
  CListCtrl::keyPressEvent(e);
}

void CListViewEx::focusInEvent(QFocusEvent* e) {
  CListCtrl::focusInEvent(e);
  // The selection and the focus frame are painted according to hasFocus, so a change of focus
  // needs a repaint.
  if (m_bCreatedHere) viewport()->update();
}

void CListViewEx::focusOutEvent(QFocusEvent* e) {
  CListCtrl::focusOutEvent(e);
  if (m_bCreatedHere) viewport()->update();
}

// ---------------------------------------------------- CListCtrlShowScrollBar

CListCtrlShowScrollBar::CListCtrlShowScrollBar(QWidget* parent) : CListCtrl(parent) {
  keepScrollBar_ = true;
  UpdateScrollBar();
  // The model's signals also catch rows added or removed through the table's own methods, which
  // bypass those of CListCtrl.
  QObject::connect(model(), &QAbstractItemModel::rowsInserted, this, [this] { UpdateScrollBar(); });
  QObject::connect(model(), &QAbstractItemModel::rowsRemoved, this, [this] { UpdateScrollBar(); });
  QObject::connect(model(), &QAbstractItemModel::modelReset, this, [this] { UpdateScrollBar(); });
}

// Left alone, the connections would last until the QObject base is destroyed, when the CListCtrl
// part that UpdateScrollBar works on is already gone.
CListCtrlShowScrollBar::~CListCtrlShowScrollBar() {
  // The table empties its model while it is destroyed: no more updates.
  QObject::disconnect(model(), nullptr, this, nullptr);
}
