/*
 * Shows a graph through a cached image and turns mouse input into cursor drags, a rubber-band
 * selection and messages to an owner window. Full redraws happen in the paint event; cursor moves
 * and the band are drawn straight onto the image, and three flags decide whether the next paint
 * may show it unchanged. A left press sets the capture flag and starts a drag, a selection or
 * neither; moves update it, and the release notifies the owner before the drag or selection state
 * is cleared.
 */
#include "app/widgets/stcgraph.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <stdexcept>

plat::WPARAM MouseFlags(const QMouseEvent* e) {
  plat::WPARAM w = 0;
  // On a release, buttons() no longer holds the released button, so button() is added: the message
  // for a left release still carries MK_LBUTTON.
  const Qt::MouseButtons b = e->buttons() | e->button();
  if (b & Qt::LeftButton) w |= MK_LBUTTON;
  if (b & Qt::RightButton) w |= MK_RBUTTON;
  if (b & Qt::MiddleButton) w |= MK_MBUTTON;
  if (e->modifiers() & Qt::ShiftModifier) w |= MK_SHIFT;
  if (e->modifiers() & Qt::ControlModifier) w |= MK_CONTROL;
  return w;
}

namespace {
POINT ToPoint(const QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  return {p.x(), p.y()};
}
// GetMessagePos: the screen position of the message.
plat::LPARAM ScreenPos(const QMouseEvent* e) {
  const QPoint g = e->globalPosition().toPoint();
  return MakePointLParam(g.x(), g.y());
}
}  // namespace

CStcGraph::CStcGraph(QWidget* parent) : QWidget(parent) {
  setMouseTracking(true);
  // paintEvent covers the whole widget with the image, so Qt need not erase the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

CStcGraph::~CStcGraph() = default;

void CStcGraph::SendToOwner(uint32_t msg, plat::WPARAM w, plat::LPARAM l) {
  if (m_hOwner) plat::SendMessage(m_hOwner, msg, w, l);
}

unsigned CStcGraph::CursorId(int n) const {
  // The sign is tested before the cast, which would turn a negative n into a huge index.
  if (n < 0 || static_cast<size_t>(n) >= m_CursorIds.size()) {
    throw std::invalid_argument("CStcGraph: cursor number out of range");
  }
  return m_CursorIds[n];
}

int CStcGraph::AddData(const CDoubleArray* x, const CDoubleArray* y, int first, int last, int onTop) {
  if (!x || !y || x->empty() || y->empty()) return -1;
  // The pair -1, -1 skips the range check and goes to the graph as it is.
  if (!(first == -1 && last == -1)) {
    if (first > last || last < 0 || static_cast<size_t>(last) >= x->size()) return -1;
  }
  return m_Graph.AddData(x, y, first, last, onTop);
}

void CStcGraph::ClearDataMark(int id) {
  if (CGraphData* d = m_Graph.FindData(id)) {
    d->m_bShowMark = 0;
    d->m_Mark.m_nShape = CMarkDraw::Circle;
  }
}

// Changes only the flag and asks for no repaint; the curve appears or disappears with the next
// full redraw.
void CStcGraph::SetDataVisible(int id, int visible) {
  if (CGraphData* d = m_Graph.FindData(id)) d->m_bVisible = visible;
}

int CStcGraph::IsDataVisible(int id) const {
  const CGraphData* d = m_Graph.FindData(id);
  return d ? d->m_bVisible : 0;
}

const CDoubleArray* CStcGraph::GetDataX(int id) const {
  const CGraphData* d = m_Graph.FindData(id);
  return d ? d->m_pX : nullptr;
}

const CDoubleArray* CStcGraph::GetDataY(int id) const {
  const CGraphData* d = m_Graph.FindData(id);
  return d ? d->m_pY : nullptr;
}

int CStcGraph::SetCursorColor(int n, COLORREF colour) {
  // An id the graph does not know is passed over and still returns 1, whereas
  // SetCursorPrintPosition returns 0 for it.
  if (CPixelCursor* c = m_Graph.FindCursor(static_cast<int>(CursorId(n)))) c->m_Color = colour;
  return 1;
}

int CStcGraph::SetCursorValue(int n, double value, int redraw) {
  const int id = static_cast<int>(CursorId(n));
  int result = 0;
  // WithWindowDC runs the drawing exactly once before it returns, even for a zero-sized control,
  // so result is set by then.
  WithWindowDC([&](CDC& dc) { result = m_Graph.SetCursorValue(dc, id, value, redraw); });
  return result;
}

double CStcGraph::GetCursorValue(int n) const { return m_Graph.GetCursorValue(static_cast<int>(CursorId(n))); }

int CStcGraph::SetCursorPrintPosition(int n, int position) {
  CPixelCursor* c = m_Graph.FindCursor(static_cast<int>(CursorId(n)));
  if (!c) return 0;
  c->m_nPrintPos = position;
  return 1;
}

int CStcGraph::SetCursorVisible(int n, int visible) {
  if (n < 0 || static_cast<size_t>(n) >= m_CursorIds.size()) return 0;
  if (CPixelCursor* c = m_Graph.FindCursor(static_cast<int>(m_CursorIds[n]))) c->m_bVisible = visible;
  return 1;
}

void CStcGraph::Invalidate() {
  redrawPending_ = true;
  // Cancels an earlier direct drawing's request to show the surface unchanged. update() only
  // schedules the paint, so several calls in a row can end in one redraw.
  showAsIs_ = false;
  update();
}

void CStcGraph::RenderWindow() {
  if (screen_.size() != size()) screen_ = QImage(size(), QImage::Format_RGB32);
  // A zero-sized control gives a null image that cannot be painted on; the flags stay as they are,
  // so the redraw remains pending.
  if (screen_.isNull()) return;
  QPainter p(&screen_);
  CDC dc(p, DcKind::Screen);
  m_Graph.Draw(dc, GetClientRect());
  rendered_ = true;
  redrawPending_ = false;
}

// Runs a drawing on the window surface outside a paint event. A surface of the wrong size is
// replaced by a blank one with rendered_ cleared, which makes the next paint draw the whole graph
// instead of showing the drawing alone on white.
template <class F>
void CStcGraph::WithWindowDC(F&& draw) {
  if (screen_.size() != size()) {
    screen_ = QImage(size(), QImage::Format_RGB32);
    screen_.fill(Qt::white);
    rendered_ = false;
  }
  if (screen_.isNull()) {
    // No surface (zero-sized control): the drawing still updates the state.
    QImage scratch(1, 1, QImage::Format_RGB32);
    QPainter p(&scratch);
    CDC dc(p, DcKind::Screen);
    draw(dc);
    return;
  }
  {
    QPainter p(&screen_);
    CDC dc(p, DcKind::Screen);
    draw(dc);
  }
  // With a full redraw pending the surface holds an outdated graph: the
  // drawing only moved state, and the next paint draws it all anew.
  if (rendered_ && !redrawPending_) {
    showAsIs_ = true;
    update();
  }
}

void CStcGraph::paintEvent(QPaintEvent*) {
  if (redrawPending_ || !showAsIs_ || !rendered_ || screen_.size() != size()) RenderWindow();
  // Showing the surface unchanged holds for one paint only; a later one, such as after the window
  // is uncovered, redraws the graph unless another direct drawing came first.
  showAsIs_ = false;
  QPainter p(this);
  p.drawImage(0, 0, screen_);
}

void CStcGraph::resizeEvent(QResizeEvent* e) {
  showAsIs_ = false;
  QWidget::resizeEvent(e);
}

POINT CStcGraph::ClampToPlot(POINT pt) const {
  const RECT& p = m_Graph.m_PlotRect;
  // std::clamp needs its upper bound no lower than its lower one, so an inverted plot rectangle
  // collapses to its left or top edge: left 40 and right 10 give x = 40.
  pt.x = std::clamp(pt.x, p.left, std::max(p.left, p.right));
  pt.y = std::clamp(pt.y, p.top, std::max(p.top, p.bottom));
  return pt;
}

void CStcGraph::SetPointerFor(int cursorId) {
  if (cursorId < 0 || !m_bDragEnable) {
    setCursor(Qt::ArrowCursor);
    return;
  }
  setCursor(m_Graph.GetCursorDirection(cursorId) == 1 ? Qt::SizeVerCursor : Qt::SizeHorCursor);
}

void CStcGraph::EndSelection() {
  // Only the state is reset. A band still on the surface goes away with the next full redraw.
  m_ptSelStart = m_ptSelEnd = {-1, -1};
  m_bSelecting = 0;
}

// Drawing the same band twice restores the pixels beneath, so callers erase a band by repeating it
// with the same corners.
void CStcGraph::XorSelection(POINT from, POINT to) {
  WithWindowDC([&](CDC& dc) {
    // The window DC draws the gaps of the black dotted pen in its white
    // background colour: under XOR the band shows as inverted dots.
    const QPen oldPen = dc.SelectPen(CDC::DotPen(RGB(255, 255, 255)));
    const QBrush oldBrush = dc.SelectBrush(Qt::NoBrush);
    const bool oldXor = dc.SetXorMode(true);
    // The corners are sorted so that the band may be dragged in any direction: from (50, 60) to
    // (20, 30) draws 20, 30, 50, 60.
    dc.Rectangle(std::min(from.x, to.x), std::min(from.y, to.y), std::max(from.x, to.x), std::max(from.y, to.y));
    dc.SetXorMode(oldXor);
    dc.SelectBrush(oldBrush);
    dc.SelectPen(oldPen);
  });
}

void CStcGraph::mousePressEvent(QMouseEvent* e) {
  const POINT pt = ToPoint(e);
  if (e->button() == Qt::RightButton) {
    if (m_nRClickMsg >= 0) {
      // This message carries the point in the parent's coordinates, unlike the left-button and
      // move messages, which carry screen positions.
      const QPoint q = parentWidget() ? mapToParent(QPoint(pt.x, pt.y)) : QPoint(pt.x, pt.y);
      SendToOwner(static_cast<uint32_t>(m_nRClickMsg), MouseFlags(e), MakePointLParam(q.x(), q.y()));
    }
    QWidget::mousePressEvent(e);
    return;
  }
  if (e->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(e);
    return;
  }
  if (!capture_) {
    capture_ = true;
    const int hit = m_Graph.HitTestCursor(pt);
    // A cursor under the pointer wins over starting a selection. The owner gets the press below
    // after this state is set, and also when neither was started.
    if (hit >= 0 && m_bDragEnable) {
      m_bDragging = 1;
      m_nDragId = hit;
      const POINT c = ClampToPlot(pt);
      WithWindowDC([&](CDC& dc) { m_Graph.MoveCursor(hit, dc, c); });
      SetPointerFor(hit);
    } else if (m_bSelectEnable && m_Graph.m_PlotRect.PtInRect(pt)) {
      m_ptSelStart = m_ptSelEnd = pt;
      m_bSelecting = 1;
    }
    SendToOwner(wm::LBUTTONDOWN, MouseFlags(e), ScreenPos(e));
  }
  QWidget::mousePressEvent(e);
}

void CStcGraph::mouseMoveEvent(QMouseEvent* e) {
  const POINT pt = ToPoint(e);
  if (m_bDragging) {
    const POINT c = ClampToPlot(pt);
    WithWindowDC([&](CDC& dc) { m_Graph.MoveCursor(m_nDragId, dc, c); });
    // Must follow the drawing above, which may have marked the surface to be shown as it is; this
    // forces the full redraw instead.
    Invalidate();
    SendToOwner(wm::MOUSEMOVE, MouseFlags(e), ScreenPos(e));
  } else if (m_bSelecting) {
    // Erases the band at its old corner before the next call draws it at the new one; m_ptSelEnd
    // must therefore match what was last drawn.
    XorSelection(m_ptSelStart, m_ptSelEnd);
    const POINT c = ClampToPlot(pt);
    XorSelection(m_ptSelStart, c);
    m_ptSelEnd = c;
  } else if (GetClientRect().PtInRect(pt)) {
    SetPointerFor(m_Graph.HitTestCursor(pt));
    SendToOwner(wm::MOUSEMOVE, MouseFlags(e), ScreenPos(e));
  } else if (capture_) {
    // Leaving the control after a press that started neither a drag nor a selection drops the
    // capture, so the later release sends no LBUTTONUP.
    capture_ = false;
  }
  QWidget::mouseMoveEvent(e);
}

void CStcGraph::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) {
    QWidget::mouseReleaseEvent(e);
    return;
  }
  const POINT pt = ToPoint(e);
  // Tests the corner from the last move, not the release point. A band without width or height,
  // such as (50, 60) to (50, 90), is cleared before the owner hears of the release.
  if (m_bSelecting && m_ptSelEnd.x != m_ptSelStart.x && m_ptSelEnd.y != m_ptSelStart.y) {
    const POINT c = ClampToPlot(pt);
    XorSelection(m_ptSelStart, c);
    m_ptSelEnd = c;
  } else {
    EndSelection();
  }
  if (capture_) {
    if (m_bDragging) {
      const POINT c = ClampToPlot(pt);
      WithWindowDC([&](CDC& dc) { m_Graph.MoveCursor(m_nDragId, dc, c); });
    }
    Invalidate();
    // Sent while m_nDragId and the selection corners are still set, so the owner can read them in
    // its handler; they are reset only afterwards.
    SendToOwner(wm::LBUTTONUP, MouseFlags(e), ScreenPos(e));
    if (m_bDragging) {
      m_bDragging = 0;
      m_nDragId = -1;
      Invalidate();
    }
    capture_ = false;
  }
  EndSelection();
  QWidget::mouseReleaseEvent(e);
}

// Does not call the base handler, which would run mousePressEvent. With capture_ still false, the
// release that follows sends no LBUTTONUP.
void CStcGraph::mouseDoubleClickEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    EndSelection();
    if (!capture_) SendToOwner(wm::LBUTTONDBLCLK, MouseFlags(e), ScreenPos(e));
  }
  // A double-click does not count as a second press.
  e->accept();
}

void CStcGraph::closeEvent(QCloseEvent* e) {
  // Closing does not destroy the widget unless WA_DeleteOnClose is set; if it is shown again, a
  // full redraw draws the graph as Initialize() left it.
  m_Graph.Initialize();
  QWidget::closeEvent(e);
}
