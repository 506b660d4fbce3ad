#include "app/widgets/dc.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPaintDevice>
#include <QPainter>
#include <QPalette>
#include <QPrinter>
#include <QPaintEngine>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <vector>

QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
COLORREF FromQColor(const QColor& c) {
  return RGB(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue()));
}

COLORREF GetSysColor(int index) {
  const QPalette pal = QGuiApplication::palette();
  switch (index) {
    case COLOR_WINDOW:
      return FromQColor(pal.color(QPalette::Active, QPalette::Base));
    case COLOR_WINDOWTEXT:
      return FromQColor(pal.color(QPalette::Active, QPalette::Text));
    case COLOR_HIGHLIGHT:
      return FromQColor(pal.color(QPalette::Active, QPalette::Highlight));
    case COLOR_HIGHLIGHTTEXT:
      return FromQColor(pal.color(QPalette::Active, QPalette::HighlightedText));
    case COLOR_BTNFACE:
      return FromQColor(pal.color(QPalette::Active, QPalette::Button));
    default:
      return 0;
  }
}

QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }
RECT FromQRect(const QRect& r) { return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()}; }

CDC::CDC(QPainter& painter, DcKind kind) : p_(&painter), kind_(kind) {
  p_->setRenderHint(QPainter::Antialiasing, false);
  p_->setRenderHint(QPainter::TextAntialiasing, true);
  p_->setBackgroundMode(Qt::TransparentMode);
}

int CDC::GetDeviceCaps(int index) const {
  const QPaintDevice* dev = p_->device();
  switch (index) {
    case TECHNOLOGY:
      return IsPrinting() ? DT_RASPRINTER : DT_RASDISPLAY;
    case HORZRES:
      return dev ? dev->width() : 0;
    case VERTRES:
      return dev ? dev->height() : 0;
    default:
      return 0;
  }
}

QSize CDC::ScreenSize() {
  const QScreen* s = QGuiApplication::primaryScreen();
  if (!s || s->size().isEmpty()) return QSize(1920, 1080);
  return s->size();
}

int CDC::PrinterLineWidth() const {
  const QSize screen = ScreenSize();
  const double ratio = static_cast<double>(GetDeviceCaps(VERTRES)) * GetDeviceCaps(HORZRES) /
                       (static_cast<double>(screen.height()) * screen.width());
  return std::max(1, static_cast<int>(std::trunc(std::sqrt(ratio))));
}

QFont CDC::SelectFont(const QFont& font) {
  QFont old = p_->font();
  p_->setFont(font);
  return old;
}

QFont CDC::CurrentFont() const { return p_->font(); }

QSize CDC::GetTextExtent(std::string_view text) const {
  const QFontMetrics fm = p_->fontMetrics();
  const QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  return QSize(fm.horizontalAdvance(s), fm.height());
}

void CDC::TextOut(int x, int y, std::string_view text) {
  const QPen old = p_->pen();
  p_->setPen(textColor_);
  const QFontMetrics fm = p_->fontMetrics();
  p_->drawText(QPoint(x, y + fm.ascent()), QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  p_->setPen(old);
}

void CDC::DrawText(std::string_view text, const RECT& r, unsigned flags) {
  int align = Qt::TextSingleLine;
  if (flags & DT_CENTER)
    align |= Qt::AlignHCenter;
  else if (flags & DT_RIGHT)
    align |= Qt::AlignRight;
  else
    align |= Qt::AlignLeft;
  align |= (flags & DT_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop;
  if (flags & DT_NOCLIP) align |= Qt::TextDontClip;
  const QPen old = p_->pen();
  p_->setPen(textColor_);
  p_->drawText(ToQRect(r), align, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  p_->setPen(old);
}

QPen CDC::SelectPen(const QPen& pen) {
  QPen old = p_->pen();
  p_->setPen(pen);
  return old;
}

QBrush CDC::SelectBrush(const QBrush& brush) {
  QBrush old = p_->brush();
  p_->setBrush(brush);
  return old;
}

QPen CDC::SolidPen(COLORREF c, int width) {
  QPen pen(ToQColor(c));
  pen.setStyle(Qt::SolidLine);
  if (width <= 1) {
    pen.setWidth(0);
    pen.setCosmetic(true);
  } else {
    pen.setWidth(width);
  }
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  return pen;
}

QPen CDC::DotPen(COLORREF c) {
  QPen pen(ToQColor(c));
  pen.setWidth(0);
  pen.setCosmetic(true);
  pen.setStyle(Qt::DotLine);
  return pen;
}

bool CDC::SetXorMode(bool on) {
  const bool was = p_->compositionMode() == QPainter::RasterOp_SourceXorDestination;
  p_->setCompositionMode(on ? QPainter::RasterOp_SourceXorDestination : QPainter::CompositionMode_SourceOver);
  return was;
}

void CDC::LineTo(int x, int y) {
  p_->drawLine(curX_, curY_, x, y);
  curX_ = x;
  curY_ = y;
}

namespace {

// Whether a polyline of whole-pixel points drawn now on an image takes its
// pixels from the raster engine's one-pixel stroker, with a pen that paints
// each pixel it reaches over whatever was there: then the pixels it paints
// are all that count, however often each is reached. offset: the
// whole-pixel shift from the points to the image.
bool PlainStroke(const QPainter& p, QPoint* offset) {
  const QPaintEngine* engine = p.paintEngine();
  if (engine == nullptr || engine->type() != QPaintEngine::Raster || p.device() == nullptr ||
      p.device()->devType() != QInternal::Image)
    return false;
  if (p.device()->devicePixelRatio() != 1.0 || p.testRenderHint(QPainter::Antialiasing)) return false;
  if (p.compositionMode() != QPainter::CompositionMode_SourceOver || p.opacity() != 1.0) return false;
  const QPen& pen = p.pen();
  if (pen.style() != Qt::SolidLine || !pen.isCosmetic() || pen.widthF() > 1.0) return false;
  if (pen.brush().style() != Qt::SolidPattern || pen.color().alpha() != 255) return false;
  const QTransform t = p.deviceTransform();
  if (t.type() > QTransform::TxTranslate || t.dx() != std::trunc(t.dx()) || t.dy() != std::trunc(t.dy()) ||
      std::fabs(t.dx()) > 1e6 || std::fabs(t.dy()) > 1e6)
    return false;
  *offset = QPoint(static_cast<int>(t.dx()), static_cast<int>(t.dy()));
  return true;
}

// The polyline with each run of points in one pixel column, but the first
// and the last, cut to at most five: its first point, its lowest and highest
// inner points and its last point, in an order whose first and last steps go
// the way the run's own first and last steps go. Inside a column every step
// is a vertical line; the stroker paints such a line as the span between its
// ends, widened by one pixel at its start where it turns back, and what it
// leaves for the next line depends only on the direction and end of the last
// one. So the cut run paints the same span of its column and hands the same
// state on. A run with a point off the device is kept: a line the stroker
// clips leaves another state. Repeated points are dropped (a line of no
// length paints nothing and changes nothing), but for those of the first and
// last runs, which carry the line's caps.
void ThinColumns(const QPoint* in, int count, QPoint offset, QSize device, std::vector<QPoint>* out) {
  out->clear();
  int i = 0;
  while (i < count) {
    const int x = in[i].x();
    int j = i + 1;
    while (j < count && in[j].x() == x) ++j;
    // The distinct points of the run [i, j) and their extent.
    int distinct = 1, lo = in[i].y(), hi = lo, innerLo = 0, innerHi = 0;
    bool inside = x + offset.x() >= 0 && x + offset.x() < device.width();
    int prev = in[i].y(), beforeLast = prev, second = prev;
    for (int k = i + 1; k < j && inside; ++k) {
      const int y = in[k].y();
      if (y == prev) continue;
      if (distinct == 1) second = y;
      // prev becomes an inner point now that another follows it.
      if (distinct >= 2) {
        innerLo = distinct == 2 ? prev : std::min(innerLo, prev);
        innerHi = distinct == 2 ? prev : std::max(innerHi, prev);
      }
      beforeLast = prev;
      prev = y;
      lo = std::min(lo, y);
      hi = std::max(hi, y);
      ++distinct;
    }
    inside = inside && lo + offset.y() >= 0 && hi + offset.y() < device.height();
    if (i == 0 || j == count || !inside || distinct < 6) {
      out->insert(out->end(), in + i, in + j);
      i = j;
      continue;
    }
    const int first = in[i].y(), last = prev;
    auto push = [&](int y) {
      if (out->back().y() != y || out->back().x() != x) out->emplace_back(x, y);
    };
    out->emplace_back(x, first);
    if (second > first) {  // down first
      push(innerHi);
      push(innerLo);
      if (last < beforeLast) push(innerHi);
    } else {
      push(innerLo);
      push(innerHi);
      if (last > beforeLast) push(innerLo);
    }
    push(last);
    i = j;
  }
}

}  // namespace

void CDC::Polyline(const QPoint* points, int count) {
  if (count <= 0) return;
  if (count == 1) {
    MoveTo(points[0].x(), points[0].y());
    return;
  }
  QPoint offset;
  if (count > 8 && PlainStroke(*p_, &offset)) {
    thread_local std::vector<QPoint> thinned;
    ThinColumns(points, count, offset, QSize(p_->device()->width(), p_->device()->height()), &thinned);
    p_->drawPolyline(thinned.data(), static_cast<int>(thinned.size()));
  } else {
    p_->drawPolyline(points, count);
  }
  MoveTo(points[count - 1].x(), points[count - 1].y());
}

void CDC::Rectangle(int l, int t, int r, int b) {
  if (r <= l || b <= t) return;
  if (p_->brush().style() != Qt::NoBrush) p_->fillRect(QRect(l, t, r - l, b - t), p_->brush());
  if (p_->pen().style() != Qt::NoPen) {
    const QBrush old = p_->brush();
    p_->setBrush(Qt::NoBrush);
    p_->drawRect(QRect(l, t, r - l - 1, b - t - 1));
    p_->setBrush(old);
  }
}

void CDC::Ellipse(int l, int t, int r, int b) {
  if (r <= l || b <= t) return;
  p_->drawEllipse(QRect(l, t, r - l - 1, b - t - 1));
}

void CDC::FillRect(const RECT& r, COLORREF c) { p_->fillRect(ToQRect(r), ToQColor(c)); }

void CDC::FillWhite(int x, int y, int w, int h) {
  if (w > 0 && h > 0) p_->fillRect(QRect(x, y, w, h), Qt::white);
}

void CDC::DrawFocusRect(const RECT& r) {
  const QPen old = p_->pen();
  const QBrush oldBrush = p_->brush();
  p_->setPen(DotPen(0));
  p_->setBrush(Qt::NoBrush);
  p_->drawRect(QRect(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1));
  p_->setBrush(oldBrush);
  p_->setPen(old);
}

void CDC::SetClipRect(const RECT& r) { p_->setClipRect(ToQRect(r)); }
void CDC::RemoveClip() { p_->setClipping(false); }

CPrinterDC::CPrinterDC(QPrinter& printer, bool preview) : printer_(printer) {
  painter_ = new QPainter;
  if (!painter_->begin(&printer_)) {
    delete painter_;
    painter_ = nullptr;
    return;
  }
  dc_ = new CDC(*painter_, preview ? DcKind::Preview : DcKind::Printer);
}

CPrinterDC::~CPrinterDC() {
  delete dc_;
  if (painter_) {
    painter_->end();
    delete painter_;
  }
}

RECT CPrinterDC::PageRect() const { return {0, 0, printer_.width(), printer_.height()}; }

bool CPrinterDC::NewPage() { return printer_.newPage(); }
