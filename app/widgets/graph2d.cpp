/*
 * Draws a two-dimensional graph of data series with axes, titles and movable cursors, on screen or
 * on a printer page. Layout derives the plot rectangle and hands the axis limits to each series,
 * so it has to run before the series and cursors are drawn or converted between values and pixels.
 * A series points at its owner's arrays and keeps extents and a hash taken in SetData. Screen
 * drawing goes through a bitmap and can reuse a kept image of unchanged series, judged by their
 * signatures; large drawings are spread over threads.
 */
#include "app/widgets/graph2d.h"

#include <QPaintEngine>
#include <QPainter>
#include <QPoint>
#include <QTransform>
#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "app/widgets/fonts.h"
#include "platform/core/numconv.h"
#include "platform/core/parallel.h"

namespace {

// Running extremes: a sentinel (unset) takes any value; a sentinel offered
// as a value changes nothing.
void WidenMax(double& cur, double v) {
  if (v == DBL_MIN) return;
  // DBL_MIN is the smallest positive normal double, not the most negative one. The test for unset
  // must therefore come first: -5 offered to an unset maximum would fail v > cur.
  if (cur == DBL_MIN || v > cur) cur = v;
}
void WidenMin(double& cur, double v) {
  if (v == DBL_MAX) return;
  if (cur == DBL_MAX || v < cur) cur = v;
}

// WidenMax and WidenMin over n values, from eight running extremes side by
// side: the same extremes whenever no value is NaN, a sentinel or a zero
// (which ties with a zero of the other sign), else taken one by one.
typedef double ExtremePair __attribute__((vector_size(16)));
// Comparing two double vectors yields 64-bit lanes of all ones or zero, so the marks can be
// gathered with bitwise or.
typedef long long ExtremeMask __attribute__((vector_size(16)));

void Widen(const double* v, size_t n, double& mx, double& mn) {
  constexpr size_t kVectors = 4, kStep = 2 * kVectors;
  // The fast path assigns its result instead of widening, so it is taken only while both extremes
  // are unset, and from 32 values on.
  if (n >= 4 * kStep && mx == DBL_MIN && mn == DBL_MAX) {
    ExtremePair hi[kVectors], lo[kVectors];
    // memcpy is used because the array need not be aligned to 16 bytes. The first eight values
    // serve as the start and are compared once more in the loop, which changes no extreme.
    std::memcpy(hi, v, sizeof hi);
    std::memcpy(lo, v, sizeof lo);
    ExtremeMask odd = {0, 0};
    const ExtremePair dmin = {DBL_MIN, DBL_MIN}, dmax = {DBL_MAX, DBL_MAX};
    size_t i = 0;
    for (; i + kStep <= n; i += kStep) {
      ExtremePair a[kVectors];
      std::memcpy(a, v + i, sizeof a);
      for (size_t k = 0; k < kVectors; ++k) {
        // A value that differs from itself is NaN. Odd values are merely noted here, to keep the
        // loop free of branches, and are acted on after it.
        odd |= (a[k] != a[k]) | (a[k] == dmin) | (a[k] == dmax);
        hi[k] = a[k] > hi[k] ? a[k] : hi[k];
        lo[k] = a[k] < lo[k] ? a[k] : lo[k];
      }
    }
    bool anyOdd = odd[0] != 0 || odd[1] != 0;
    double h = hi[0][0], l = lo[0][0];
    for (size_t k = 0; k < kVectors; ++k)
      for (int lane = 0; lane < 2; ++lane) {
        h = hi[k][lane] > h ? hi[k][lane] : h;
        l = lo[k][lane] < l ? lo[k][lane] : l;
      }
    for (; i < n; ++i) {
      const double a = v[i];
      anyOdd = anyOdd || !(a == a) || a == DBL_MIN || a == DBL_MAX;
      h = a > h ? a : h;
      l = a < l ? a : l;
    }
    // Both zeros compare equal, so which sign survives would depend on the lane order. In that
    // case, or after an odd value, mx and mn are still unset and the loop below starts afresh.
    if (!anyOdd && h != 0 && l != 0) {
      mx = h;
      mn = l;
      return;
    }
  }
  for (size_t i = 0; i < n; ++i) {
    WidenMax(mx, v[i]);
    WidenMin(mn, v[i]);
  }
}

// Ids 0, 1 and 3 give 2. The search ends because a finite list cannot hold every number.
template <class List>
int LowestFreeId(const List& ids) {
  for (int id = 0;; ++id) {
    if (std::find(ids.begin(), ids.end(), static_cast<unsigned>(id)) == ids.end()) return id;
  }
}

// Running hash of 64-bit words.
uint64_t Mix(uint64_t h, uint64_t v) {
  // The old hash is folded into each step, so the same words in another order give another result.
  h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
  return h * 0xBF58476D1CE4E5B9ull;
}
// Hashing the bit pattern tells 0.0 from -0.0 and lets a NaN match itself, which comparing doubles
// would not do.
uint64_t Bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Counts UTF-16 units instead of UTF-8 bytes, so a label with a two-byte letter such as a micro
// sign is not placed as if it were longer.
int TextLength(const std::string& s) { return static_cast<int>(QString::fromStdString(s).size()); }

QFont MakeScreenFont(int height) {
  LOGFONT lf;
  lf.lfHeight = height;
  lf.lfWeight = FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfOutPrecision = OUT_CHARACTER_PRECIS;
  lf.lfClipPrecision = CLIP_CHARACTER_PRECIS;
  lf.lfQuality = DEFAULT_QUALITY;
  lf.lfPitchAndFamily = DEFAULT_PITCH;
  return FontFromLogFont(lf);
}

// A tick step smaller than the spacing of doubles at the start value, or a
// zoomed-out axis, must not spin: no axis needs more ticks than this.
constexpr size_t kMaxTicks = 1000;

// The tolerance is relative from 1 upwards: quotients of decimal steps are rarely exact, and
// 2.9999999999 has to count as 3.
bool IsWhole(double x) { return std::fabs(x - std::round(x)) <= 1e-9 * std::max(1.0, std::fabs(x)); }

}  // namespace

// Converting a double outside the range of int is undefined, so values are held within 1e9. That
// also leaves room to add a plot edge without overflowing. NaN becomes 0, and fractions are cut
// towards zero: -2.7 gives -2.
int TruncToPixel(double v) {
  constexpr double kLimit = 1e9;
  if (std::isnan(v)) return 0;
  if (v >= kLimit) return static_cast<int>(kLimit);
  if (v <= -kLimit) return -static_cast<int>(kLimit);
  return static_cast<int>(v);
}

// ---------------------------------------------------------------- CMarkDraw

QPen CMarkDraw::Pen() const { return CDC::SolidPen(m_Color, 0); }
QBrush CMarkDraw::Brush() const { return m_bFilled ? QBrush(ToQColor(m_Color)) : QBrush(Qt::NoBrush); }

// Leaves the context's pen, brush and position as they were. Code that draws many marks calls
// DrawShape directly and selects the pen and brush once.
void CMarkDraw::Draw(CDC& dc, int x, int y) const {
  const POINT pos = dc.GetCurrentPosition();
  const QPen oldPen = dc.SelectPen(Pen());
  const QBrush oldBrush = dc.SelectBrush(Brush());
  DrawShape(dc, x, y);
  dc.SelectBrush(oldBrush);
  dc.SelectPen(oldPen);
  dc.MoveTo(pos);
}

void CMarkDraw::DrawShape(CDC& dc, int x, int y) const {
  const int s = m_nSize;
  switch (m_nShape) {
    case Square:
      // The right and bottom edges are exclusive, so size 3 at x = 10 covers columns 7 to 12.
      dc.Rectangle(x - s, y - s, x + s, y + s);
      break;
    case Triangle: {
      // The angle is 30 degrees in radians. Size 4 gives dx = 3, cut from 3.46, and dy = 1, cut
      // from a product just below 2.
      const double a = 0.5235986666666667;
      const int dx = static_cast<int>(std::trunc(std::cos(a) * s));
      const int dy = static_cast<int>(std::trunc(std::sin(a) * s));
      const POINT pos = dc.GetCurrentPosition();
      dc.MoveTo(x, y - s);
      dc.LineTo(x - dx, y + dy);
      dc.LineTo(x + dx, y + dy);
      dc.LineTo(x, y - s);
      dc.MoveTo(pos);
      break;
    }
    default:
      dc.Ellipse(x - s, y - s, x + s, y + s);
      break;
  }
}

// --------------------------------------------------------------- CGraphData

CGraphData::CGraphData() : m_Pen(CDC::SolidPen(0x00FF00, 0)) {}

// The arrays are not copied: they must outlive the series or be replaced by another call. Extents
// and content hash are taken here, so a change made inside the arrays needs a new call before
// ranges and kept images follow it. The result is 0 when either array is missing or has fewer than
// two values.
int CGraphData::SetData(const CDoubleArray* x, const CDoubleArray* y, int first, int last) {
  if (!x || !y || x->size() < 2 || y->size() < 2) {
    // Arrays that shrank below a line leave the series empty: kept, the old
    // count would read past them.
    m_pX = m_pY = nullptr;
    m_nCount = 0;
    m_dXMax = m_dYMax = DBL_MIN;
    m_dXMin = m_dYMin = DBL_MAX;
    m_nContentHash = 0;
    return 0;
  }
  m_pX = x;
  m_pY = y;
  m_nFirst = first;
  m_nLast = last;
  m_dXMax = m_dYMax = DBL_MIN;
  m_dXMin = m_dYMin = DBL_MAX;
  // The x extent covers the whole array, while the y extent covers just first to last. When that
  // run does not fit into y, the y extent stays unset and widens nothing.
  Widen(x->data(), x->size(), m_dXMax, m_dXMin);
  if (first >= 0 && last >= 0 && y->size() >= static_cast<size_t>(last) + 1 && last >= first)
    Widen(y->data() + first, static_cast<size_t>(last - first) + 1, m_dYMax, m_dYMin);
  m_nCount = static_cast<int>(std::min(x->size(), y->size()));
  // The points a drawing takes, as Draw walks them, in sixteen running
  // hashes side by side: one alone waits on each multiply.
  constexpr int kLanes = 16;
  constexpr uint64_t kOdd = 0x9E3779B97F4A7C15ull;
  uint64_t lanes[kLanes];
  // Different seeds keep the lanes apart even when they take in equal points.
  for (int k = 0; k < kLanes; ++k) lanes[k] = static_cast<uint64_t>(k);
  lanes[0] =
      Mix(Mix(Mix(0, static_cast<uint64_t>(first)), static_cast<uint64_t>(last)), static_cast<uint64_t>(m_nCount));
  // As Draw: a run that starts before the arrays takes no point.
  const int from = first, to = first < 0 ? first : std::min(last + 1, m_nCount);
  const double* px = x->data();
  const double* py = y->data();
  int i = from;
  for (; i + kLanes <= to; i += kLanes)
    for (int k = 0; k < kLanes; ++k) lanes[k] = (((lanes[k] ^ Bits(px[i + k])) * kOdd) ^ Bits(py[i + k])) * kOdd;
  // Points left over after the last full round go into lane 0. A run of 40 points makes two rounds
  // over all lanes and leaves 8 for this loop.
  for (; i < to; ++i) lanes[0] = (((lanes[0] ^ Bits(px[i])) * kOdd) ^ Bits(py[i])) * kOdd;
  // The split into lanes depends on where the run starts and ends.
  uint64_t h = 0;
  for (uint64_t lane : lanes) h = Mix(h, lane);
  m_nContentHash = Mix(Mix(h, static_cast<uint64_t>(from)), static_cast<uint64_t>(to));
  return 1;
}

// Gives the series the scale and rectangle that Draw would, without painting. DrawLayered needs it
// for series whose pixels come from the kept image. The guard must match the one in Draw.
void CGraphData::Place(const RECT& p) {
  if (p.IsRectEmpty() || !m_bVisible || !m_pX || !m_pY) return;
  m_dScaleX = (p.right - p.left) / std::fabs(m_dAxisXMax - m_dAxisXMin);
  m_dScaleY = (p.bottom - p.top) / std::fabs(m_dAxisYMax - m_dAxisYMin);
  m_PlotRect = p;
}

// Covers what decides the pixels of a series on screen, apart from the axis limits and plot
// rectangle, which FrameKey covers. A new property that changes the drawing has to be mixed in
// here, or DrawLayered would go on showing the old image.
uint64_t CGraphData::Signature() const {
  uint64_t h = Mix(m_nContentHash, m_pX != nullptr && m_pY != nullptr);
  // Each flag has its own byte, so two flags that swap values do not give the same word.
  h = Mix(h, static_cast<uint64_t>(m_bVisible) | static_cast<uint64_t>(m_bShowMark) << 8 |
                 static_cast<uint64_t>(m_bReverseX) << 16 | static_cast<uint64_t>(m_bReverseY) << 24);
  h = Mix(h, static_cast<uint64_t>(m_Mark.m_nShape) | static_cast<uint64_t>(m_Mark.m_bFilled) << 8 |
                 static_cast<uint64_t>(static_cast<uint32_t>(m_Mark.m_nSize)) << 16);
  h = Mix(h, m_Mark.m_Color);
  h = Mix(h, m_Pen.color().rgba64());
  h = Mix(h, Bits(m_Pen.widthF()));
  h = Mix(h, static_cast<uint64_t>(m_Pen.style()) | static_cast<uint64_t>(m_Pen.capStyle()) << 8 |
                 static_cast<uint64_t>(m_Pen.joinStyle()) << 16 | static_cast<uint64_t>(m_Pen.isCosmetic()) << 24);
  return h;
}

// Sets the scale, collects the points as pixels, then draws marks first and the line over them.
// The result tells whether any point was taken, even if it lies outside the clip.
bool CGraphData::Draw(CDC& dc, const RECT& p) {
  if (p.IsRectEmpty() || !m_bVisible || !m_pX || !m_pY) return false;
  m_dScaleX = (p.right - p.left) / std::fabs(m_dAxisXMax - m_dAxisXMin);
  m_dScaleY = (p.bottom - p.top) / std::fabs(m_dAxisYMax - m_dAxisYMin);
  m_PlotRect = p;

  QPen pen = m_Pen;
  // A one-pixel line would nearly vanish at printer resolution, so the pen is rebuilt with a
  // scaled width from m_PenColor, keeping the line style.
  if (dc.IsRasterPrinter()) {
    pen = CDC::SolidPen(m_PenColor, dc.PrinterLineWidth());
    pen.setStyle(m_Pen.style());
  }
  const QPen oldPen = dc.SelectPen(pen);
  dc.SetClipRect(p);

  const CDoubleArray& xs = *m_pX;
  const CDoubleArray& ys = *m_pY;
  const double xmin = m_dAxisXMin, ymin = m_dAxisYMin, sx = m_dScaleX, sy = m_dScaleY;
  // An owner's array may have shrunk since SetData: never read past it.
  const int count = static_cast<int>(std::min({static_cast<size_t>(m_nCount), xs.size(), ys.size()}));
  // One buffer per drawing thread, not one per series: a graph of thousands
  // of series would hold (and first fault in) a copy of every one.
  thread_local std::vector<QPoint> points;
  points.clear();
  for (int i = m_nFirst; i <= m_nLast; ++i) {
    // Leaving the loop instead of skipping means that a run with a negative start draws nothing.
    // SetData hashes by the same rule, so both must change together.
    if (i < 0 || i >= count) break;
    const int dx = TruncToPixel((xs[i] - xmin) * sx);
    const int dy = TruncToPixel((ys[i] - ymin) * sy);
    // Pixel rows grow downwards, so y is measured up from the bottom unless reversed. With a plot
    // from 100 to 300 and an x axis from 0 to 10 the scale is 20: the value 2.5 is 50 pixels in,
    // at 150, or at 250 when reversed.
    points.emplace_back(m_bReverseX ? p.right - dx : p.left + dx, m_bReverseY ? p.top + dy : p.bottom - dy);
  }
  if (m_bShowMark && !points.empty()) {
    DrawMarks(dc, p, points);
    // DrawMarks may leave the mark's pen selected, so the line's pen is selected again.
    dc.SelectPen(pen);
  }
  dc.Polyline(points.data(), static_cast<int>(points.size()));

  dc.SelectPen(oldPen);
  dc.RemoveClip();
  return !points.empty();
}

namespace {
// Larger marks are drawn as shapes: their image would cost more than it saves.
constexpr int kMaxStampedMark = 32;
}  // namespace

// Decides whether copying a small picture of the mark gives the same pixels as drawing its shape.
// Printing, large marks and painters that are not plain raster painters go the slower way through
// DrawShape.
bool CGraphData::StampsMarks(CDC& dc) const {
  if (dc.IsPrinting() || std::abs(m_Mark.m_nSize) > kMaxStampedMark) return false;
  const QPainter& painter = dc.Painter();
  const QPaintEngine* engine = painter.paintEngine();
  const QPaintDevice* device = painter.device();
  if (engine == nullptr || engine->type() != QPaintEngine::Raster || device == nullptr) return false;
  // Scaling, antialiasing, blending or opacity would treat a copied image differently from a drawn
  // shape.
  if (device->devicePixelRatio() != 1.0 || painter.testRenderHint(QPainter::Antialiasing) ||
      painter.compositionMode() != QPainter::CompositionMode_SourceOver || painter.opacity() != 1.0)
    return false;
  // Whole-pixel shifts only: the stamp lands on the pixels the shape would.
  const QTransform t = painter.deviceTransform();
  // Qt orders transform types by complexity, so this admits no transform or a pure shift. A
  // fractional shift is turned down as well.
  return t.type() <= QTransform::TxTranslate && t.dx() == std::trunc(t.dx()) && t.dy() == std::trunc(t.dy());
}

// The picture is kept until shape, fill, size or colour changes. A mark of size 3 gets a 9 by 9
// image with its point at (4, 4). Next to it go one bit mask per row and the single ink colour,
// which InkMarks uses.
const QImage& CGraphData::MarkGlyph() {
  const CMarkDraw& m = m_Mark;
  const CMarkDraw& of = markGlyphOf_;
  if (!markGlyph_.isNull() && of.m_nShape == m.m_nShape && of.m_bFilled == m.m_bFilled && of.m_nSize == m.m_nSize &&
      of.m_Color == m.m_Color)
    return markGlyph_;
  const int half = std::abs(m.m_nSize) + 1;  // every shape lies within size of its point; one to spare
  markGlyph_ = QImage(2 * half + 1, 2 * half + 1, QImage::Format_ARGB32_Premultiplied);
  markGlyph_.fill(Qt::transparent);
  {
    // The inner block ends the painter before the pixels are read below.
    QPainter painter(&markGlyph_);
    CDC dc(painter, DcKind::Memory);
    dc.SelectPen(m.Pen());
    dc.SelectBrush(m.Brush());
    m.DrawShape(dc, half, half);
  }
  markGlyphOf_ = m;
  markRows_.clear();
  // A row must fit into one 64-bit mask. Size 30 gives a width of 63 and fits; size 31 gives 65,
  // so such marks are stamped with drawImage.
  bool oneInk = markGlyph_.width() <= 64;
  uint32_t ink = 0;
  for (int y = 0; y < markGlyph_.height() && oneInk; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(markGlyph_.constScanLine(y));
    uint64_t bits = 0;
    for (int x = 0; x < markGlyph_.width(); ++x) {
      const uint32_t px = row[x];  // an opaque pixel is never 0
      if (qAlpha(px) == 0) continue;
      // A second colour or a partly transparent pixel cannot be expressed as a mask with one ink.
      // The rows are then emptied, which makes InkMarks decline.
      if (qAlpha(px) != 255 || (ink != 0 && px != ink)) {
        oneInk = false;
        break;
      }
      ink = px;
      bits |= uint64_t{1} << x;
    }
    markRows_.push_back(bits);
  }
  if (!oneInk) markRows_.clear();
  markInk_ = ink;
  return markGlyph_;
}

// Tries the cheapest way that keeps the pixels: masks written straight into the image, else the
// glyph stamped at each point, else each shape drawn. The last way needs the mark's pen and brush
// selected, the others do not.
void CGraphData::DrawMarks(CDC& dc, const RECT& p, const std::vector<QPoint>& points) {
  if (!StampsMarks(dc)) {
    dc.SelectPen(m_Mark.Pen());
    const QBrush oldBrush = dc.SelectBrush(m_Mark.Brush());
    for (const QPoint& pt : points) m_Mark.DrawShape(dc, pt.x(), pt.y());
    dc.SelectBrush(oldBrush);
    return;
  }
  const QImage& glyph = MarkGlyph();
  QPainter& painter = dc.Painter();
  if (InkMarks(painter, points)) return;
  const int half = glyph.width() / 2;
  QPoint last(INT_MIN, INT_MIN);
  for (const QPoint& pt : points) {
    // Every stamp is opaque where it draws, so one at the same place again
    // changes nothing, and one wholly outside the clip draws nothing.
    if (pt == last) continue;
    last = pt;
    if (pt.x() + half < p.left || pt.x() - half >= p.right || pt.y() + half < p.top || pt.y() - half >= p.bottom)
      continue;
    painter.drawImage(pt.x() - half, pt.y() - half, glyph);
  }
}

// The stamps of a mark of one colour into an image, with the pixels
// drawImage would give them: each sets its opaque pixels inside the clip to
// that colour, so their union is what counts, in any order. Their masks are
// gathered row by row over the clip, and each pixel set once. False (nothing
// drawn) where the painter paints elsewhere or clips to more than a rectangle.
bool CGraphData::InkMarks(QPainter& painter, const std::vector<QPoint>& points) {
  if (markRows_.empty()) return false;
  QPaintDevice* device = painter.device();
  // The cast below is valid only for a device that is a QImage. The formats allowed next all store
  // an opaque pixel as the same 32-bit value, so the glyph's ink can be written unchanged.
  if (device->devType() != QInternal::Image) return false;
  QImage& image = *static_cast<QImage*>(device);
  const QImage::Format format = image.format();
  if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
      format != QImage::Format_ARGB32_Premultiplied)
    return false;
  // Writing to a shared image would first make a copy, and the marks would land in pixels the
  // painter does not use.
  if (!image.isDetached()) return false;  // its pixels are another image's too
  // Device coordinates: StampsMarks let whole-pixel shifts alone through.
  const QTransform t = painter.deviceTransform();
  const int shiftX = static_cast<int>(t.dx()), shiftY = static_cast<int>(t.dy());
  QRect clip = image.rect();
  if (painter.hasClipping()) {
    // clipRegion is in the painter's own coordinates, so it gets the same shift as the points
    // before it is cut to the image.
    const QRegion region = painter.clipRegion();
    if (region.rectCount() > 1) return false;
    clip &= region.boundingRect().translated(shiftX, shiftY);
  }
  if (clip.isEmpty()) return true;
  const int width = clip.width(), height = clip.height();
  const int words = width / 64 + 2;  // a row's mask may reach one word past the clip
  // All zeros between drawings; one per drawing thread.
  thread_local std::vector<uint64_t> mask;
  const size_t cells = static_cast<size_t>(words) * static_cast<size_t>(height);
  // The buffer grows and is not cleared here. It relies on the final loop zeroing each word it
  // reads, so an early return after bits have been set would leave marks behind for the next
  // drawing.
  if (mask.size() < cells) mask.resize(cells, 0);
  const int side = static_cast<int>(markRows_.size()), half = side / 2;
  int top = height, bottom = -1, left = width, right = -1;
  for (const QPoint& pt : points) {
    const int ox = pt.x() + shiftX - half - clip.left(), oy = pt.y() + shiftY - half - clip.top();
    if (ox >= width || ox + side <= 0 || oy >= height || oy + side <= 0) continue;
    // Limits the glyph's rows to the clip: with oy = -2 the first two rows are skipped.
    const int r0 = std::max(0, -oy), r1 = std::min(side, height - oy);
    top = std::min(top, oy + r0);
    bottom = std::max(bottom, oy + r1 - 1);
    left = std::min(left, std::max(ox, 0));
    right = std::max(right, std::min(ox + side, width) - 1);
    // With ox = -3 the mask is shifted right by 3, so that glyph column 3 lands in clip column 0.
    // A glyph that reaches the clip has drop smaller than its width, which keeps the shift below
    // 64.
    const int x = std::max(ox, 0), drop = x - ox;  // columns cut off at the left
    const int word = x >> 6, bit = x & 63;
    uint64_t* row = mask.data() + static_cast<size_t>(oy + r0) * static_cast<size_t>(words);
    for (int r = r0; r < r1; ++r, row += words) {
      const uint64_t m = markRows_[static_cast<size_t>(r)] >> drop;
      row[word] |= m << bit;
      // The columns that do not fit go into the next word: for a mark 9 wide starting at bit 60,
      // four stay and five move on. At bit 0 nothing spills, and a shift by 64 would be undefined.
      if (bit != 0) row[word + 1] |= m >> (64 - bit);
    }
  }
  // No mark touched the clip, so there is nothing to draw and the job counts as done.
  if (bottom < top) return true;
  uchar* bits = image.bits();
  const qsizetype stride = image.bytesPerLine();
  const uint32_t ink = markInk_;
  for (int y = top; y <= bottom; ++y) {
    uint64_t* row = mask.data() + static_cast<size_t>(y) * static_cast<size_t>(words);
    auto* out = reinterpret_cast<uint32_t*>(bits + (clip.top() + y) * stride) + clip.left();
    // One word past the last column inside the clip is visited too, because marks cut off at the
    // right may have left bits there that must be cleared.
    for (int w = left >> 6; w <= (right >> 6) + 1; ++w) {
      uint64_t b = row[w];
      row[w] = 0;
      while (b != 0) {
        const int x = w * 64 + std::countr_zero(b);
        // Bits come out from left to right, so the first column beyond the clip ends the word. The
        // word itself is already zeroed.
        if (x >= width) break;
        out[x] = ink;
        // Clears the lowest set bit, the one just painted.
        b &= b - 1;
      }
    }
  }
  return true;
}

// ------------------------------------------------------------- CPixelCursor

void CPixelCursor::Draw(CDC& dc, const RECT& p, int x, int y) {
  // On screen the line is drawn in XOR mode, so drawing it again at the same place removes it;
  // MoveCursor depends on that. On a printer it is a plain line of scaled width. The position, pen
  // and drawing mode are put back at the end.
  const POINT pos = dc.GetCurrentPosition();
  QPen pen;
  bool oldXor = false;
  const bool printer = dc.IsRasterPrinter();
  if (printer) {
    pen = CDC::SolidPen(m_Color, dc.PrinterLineWidth());
  } else {
    pen = CDC::SolidPen(XorColor(m_Color, m_BackColor), 2);
    oldXor = dc.SetXorMode(true);
  }
  const QPen oldPen = dc.SelectPen(pen);
  if (m_nDirection == 0) {
    dc.MoveTo(x, p.top);
    dc.LineTo(x, p.bottom);
    // The grab area reaches two pixels to either side of the line: for x = 50 it runs from 48 to
    // 52. HitTestCursor reads it, so it follows the last drawing.
    m_HitRect = {x - 2, p.top, x + 2, p.bottom};
  } else {
    dc.MoveTo(p.left, y);
    dc.LineTo(p.right, y);
    m_HitRect = {p.left, y - 2, p.right, y + 2};
  }
  dc.MoveTo(pos);
  if (!printer) dc.SetXorMode(oldXor);
  dc.SelectPen(oldPen);
  // The last place drawn is what MoveCursor erases and what GetCursorValue converts back into a
  // value.
  m_nLastX = x;
  m_nLastY = y;
}

// ----------------------------------------------------------------- CGraph2D

CGraph2D::CGraph2D() { Initialize(); }

CGraph2D::~CGraph2D() = default;

void CGraph2D::Initialize() {
  ClearData(0);
  m_Bitmap = QImage();
  m_BackColor = GetSysColor(COLOR_BTNFACE);
  m_BackBrush = QBrush(ToQColor(m_BackColor));
  m_WhiteBrush = QBrush(Qt::white);
  m_ScreenFont = MakeScreenFont(20);
  m_PrintFont = QFont();
  m_Margin = {80, 10, 10, 10};
  m_PlotRect = {};
  for (auto& t : m_Title) t.clear();
  for (auto& f : m_TitleShown) f = 0;
  m_nTickCount = 4;
  m_dOffset = 0.1;
}

// Returns the graph to automatic, linear, unreversed axes and forgets fixed limits. All series go,
// and ids start from 0 again, so ids held by callers no longer refer to the old series. Cursors
// stay when keepCursors is set.
void CGraph2D::ClearData(int keepCursors) {
  m_DataList.clear();
  m_DataIds.clear();
  m_IndexOfId.clear();
  m_FreeIds.clear();
  if (!keepCursors) m_CursorList.clear();
  m_bAutoX = m_bAutoY = 1;
  m_dDataXMax = m_dDataYMax = m_dFixedXMax = m_dFixedYMax = DBL_MIN;
  m_dDataXMin = m_dDataYMin = m_dFixedXMin = m_dFixedYMin = DBL_MAX;
  m_bReverseX = m_bReverseY = 0;
  m_bLogX = m_bLogY = 0;
}

// Maps an id to the current place in m_DataList. Ids stay fixed while places move when an earlier
// series is removed; -1 means unknown or freed.
int CGraph2D::IndexOfData(int id) const {
  return id >= 0 && static_cast<size_t>(id) < m_IndexOfId.size() ? m_IndexOfId[static_cast<size_t>(id)] : -1;
}

CGraphData* CGraph2D::FindData(int id) {
  const int k = IndexOfData(id);
  return k < 0 ? nullptr : m_DataList[k].get();
}
const CGraphData* CGraph2D::FindData(int id) const {
  const int k = IndexOfData(id);
  return k < 0 ? nullptr : m_DataList[k].get();
}

int CGraph2D::AddData(const CDoubleArray* x, const CDoubleArray* y, int first, int last, int onTop) {
  auto d = std::make_unique<CGraphData>();
  d->m_bOnTop = onTop;
  // A negative first asks for the whole x array. A missing array makes last -1, and SetData then
  // leaves the series empty, though it still gets an id.
  if (first < 0) {
    first = 0;
    last = x ? static_cast<int>(x->size()) - 1 : -1;
  }
  d->SetData(x, y, first, last);
  // A new series can only widen the range, so no rescan of the others is needed. UpdateData does
  // rescan, since replaced data may shrink it.
  WidenMax(m_dDataXMax, d->m_dXMax);
  WidenMin(m_dDataXMin, d->m_dXMin);
  WidenMax(m_dDataYMax, d->m_dYMax);
  WidenMin(m_dDataYMin, d->m_dYMin);
  d->m_BackColor = m_BackColor;
  d->m_bReverseX = m_bReverseX;
  d->m_bReverseY = m_bReverseY;
  // The lowest id no series has.
  int id = static_cast<int>(m_IndexOfId.size());
  if (!m_FreeIds.empty()) {
    // The freed ids form a heap with the smallest in front. With ids 0 to 2 in use and 2 and 0
    // removed, the next series gets 0, then 2, then 3.
    std::pop_heap(m_FreeIds.begin(), m_FreeIds.end(), std::greater<>());
    id = static_cast<int>(m_FreeIds.back());
    m_FreeIds.pop_back();
  } else {
    m_IndexOfId.push_back(-1);
  }
  m_IndexOfId[static_cast<size_t>(id)] = static_cast<int>(m_DataIds.size());
  m_DataIds.push_back(static_cast<unsigned>(id));
  m_DataList.push_back(std::move(d));
  return id;
}

void CGraph2D::RecalcFromExtents() {
  m_dDataXMax = m_dDataYMax = DBL_MIN;
  m_dDataXMin = m_dDataYMin = DBL_MAX;
  for (const auto& d : m_DataList) {
    if (!d->m_bVisible) continue;
    WidenMax(m_dDataXMax, d->m_dXMax);
    WidenMin(m_dDataXMin, d->m_dXMin);
    WidenMax(m_dDataYMax, d->m_dYMax);
    WidenMin(m_dDataYMin, d->m_dYMin);
  }
}

// Replaces the data and leaves the id, the drawing order, the pen and the mark as they are. The
// result is 0 for an unknown id.
int CGraph2D::UpdateData(int id, const CDoubleArray* x, const CDoubleArray* y, int first, int last) {
  CGraphData* d = FindData(id);
  if (!d) return 0;
  if (first < 0) {
    first = 0;
    last = x ? static_cast<int>(x->size()) - 1 : -1;
  }
  d->SetData(x, y, first, last);
  d->m_BackColor = m_BackColor;
  d->m_bReverseX = m_bReverseX;
  d->m_bReverseY = m_bReverseY;
  RecalcFromExtents();
  return 1;
}

void CGraph2D::RemoveData(int id) {
  const int k = IndexOfData(id);
  if (k < 0) return;
  m_DataList.erase(m_DataList.begin() + k);
  m_DataIds.erase(m_DataIds.begin() + k);
  m_IndexOfId[static_cast<size_t>(id)] = -1;
  m_FreeIds.push_back(static_cast<unsigned>(id));
  std::push_heap(m_FreeIds.begin(), m_FreeIds.end(), std::greater<>());
  // Every series behind the removed one has moved down by one place. After removing id 1 from 0,
  // 1, 2, id 2 is found at place 1.
  for (size_t j = static_cast<size_t>(k); j < m_DataIds.size(); ++j) m_IndexOfId[m_DataIds[j]] = static_cast<int>(j);
  RecalcRange(-1);
}

void CGraph2D::SetDataColor(int id, COLORREF colour) {
  CGraphData* d = FindData(id);
  if (!d) return;
  d->m_Pen = CDC::SolidPen(colour, 1);
  // The colour is stored beside the pen because Draw builds the printer pen from it.
  d->m_PenColor = colour;
  d->m_Mark.m_Color = colour;
}

void CGraph2D::SetBackColor(COLORREF colour) {
  m_BackColor = colour;
  m_BackBrush = QBrush(ToQColor(colour));
  for (auto& d : m_DataList) d->m_BackColor = colour;
}

// With -1 the range is rebuilt from the visible series. With an id it is widened by that one
// series, hidden or not, over its whole arrays instead of its first to last run.
void CGraph2D::RecalcRange(int id) {
  if (id == -1 && m_bKeepLayers) {
    // Every change came through SetData, whose extents are those of a rescan.
    RecalcFromExtents();
    return;
  }
  if (id == -1) {
    m_dDataXMax = m_dDataYMax = DBL_MIN;
    m_dDataXMin = m_dDataYMin = DBL_MAX;
    for (const auto& d : m_DataList) {
      if (!d->m_bVisible) continue;
      WidenMax(m_dDataXMax, d->m_dXMax);
      WidenMin(m_dDataXMin, d->m_dXMin);
      if (d->m_pY && d->m_nFirst >= 0 && d->m_nLast >= 0 && d->m_pY->size() >= static_cast<size_t>(d->m_nLast) + 1) {
        for (int i = d->m_nFirst; i <= d->m_nLast; ++i) {
          WidenMax(m_dDataYMax, (*d->m_pY)[i]);
          WidenMin(m_dDataYMin, (*d->m_pY)[i]);
        }
      }
    }
    return;
  }
  const CGraphData* d = FindData(id);
  if (!d) throw std::invalid_argument("RecalcRange: no series with this id");
  double xmax = DBL_MIN, xmin = DBL_MAX, ymax = DBL_MIN, ymin = DBL_MAX;
  if (d->m_pX) {
    for (double v : *d->m_pX) {
      WidenMax(xmax, v);
      WidenMin(xmin, v);
    }
  }
  if (d->m_pY) {
    for (double v : *d->m_pY) {
      WidenMax(ymax, v);
      WidenMin(ymin, v);
    }
  }
  // Plain comparison, so an unset maximum survives all-negative data.
  m_dDataXMax = std::max(m_dDataXMax, xmax);
  m_dDataXMin = std::min(m_dDataXMin, xmin);
  m_dDataYMax = std::max(m_dDataYMax, ymax);
  m_dDataYMin = std::min(m_dDataYMin, ymin);
}

// An automatic y axis gets a margin on both sides: data from 2 to 12 with an offset of 0.1 gives 1
// to 13. Flat data at 5 counts as a range of 1 and gives 4.9 to 5.1. An automatic x axis ends
// exactly at the data.
double CGraph2D::GetAxisMax(int axis) const {
  if (axis == 0) {
    if (m_bAutoX) return m_dDataXMax;
    // Equal fixed limits would give an infinite scale: widen as for y.
    return m_dFixedXMax == m_dFixedXMin ? m_dFixedXMax + 0.5 : m_dFixedXMax;
  }
  if (axis == 1) {
    if (m_bAutoY) {
      double r = std::fabs(m_dDataYMax - m_dDataYMin);
      if (r == 0) r = 1;
      return m_dDataYMax + r * m_dOffset;
    }
    return m_dFixedYMax == m_dFixedYMin ? m_dFixedYMax + 0.5 : m_dFixedYMax;
  }
  return DBL_MIN;
}

double CGraph2D::GetAxisMin(int axis) const {
  if (axis == 0) {
    if (m_bAutoX) return m_dDataXMin;
    // The counterpart of the widening in GetAxisMax: equal fixed limits of 3 become 2.5 and 3.5.
    return m_dFixedXMax == m_dFixedXMin ? m_dFixedXMin - 0.5 : m_dFixedXMin;
  }
  if (axis == 1) {
    if (m_bAutoY) {
      double r = std::fabs(m_dDataYMax - m_dDataYMin);
      if (r == 0) r = 1;
      return m_dDataYMin - r * m_dOffset;
    }
    return m_dFixedYMax == m_dFixedYMin ? m_dFixedYMin - 0.5 : m_dFixedYMin;
  }
  return DBL_MAX;
}

int CGraph2D::IsAxisLog(int axis) const { return axis == 0 ? m_bLogX : axis == 1 ? m_bLogY : 0; }
int CGraph2D::IsAxisReversed(int axis) const { return axis == 0 ? m_bReverseX : axis == 1 ? m_bReverseY : 0; }

const QFont& CGraph2D::LabelFont(const CDC& dc) const { return dc.IsRasterPrinter() ? m_PrintFont : m_ScreenFont; }

void CGraph2D::Layout(CDC& dc, const RECT& target) {
  if (dc.IsRasterPrinter()) {
    LOGFONT lf;
    // The label font follows the shorter side of the page: 4800 by 6600 pixels gives 40, and a
    // cell height of 80. FontFromLogFont works from the height.
    lf.lfWidth = std::min(dc.GetDeviceCaps(HORZRES), dc.GetDeviceCaps(VERTRES)) / 120;
    lf.lfHeight = 2 * lf.lfWidth;
    lf.lfPitchAndFamily = FIXED_PITCH;
    m_PrintFont = FontFromLogFont(lf);
  } else {
    static const QFont screenFont = MakeScreenFont(15);
    m_ScreenFont = screenFont;
  }
  const int cy = dc.GetTextExtent("o").height();
  RECT p;
  p.left = target.left + m_Margin.left;
  p.top = target.top + m_Margin.top;
  // Titles 0 and 2 share the row directly above the plot, and title 1 takes a row of its own above
  // that. DrawTitles places them by the same count of rows.
  if (m_TitleShown[0] || m_TitleShown[2]) p.top += cy;
  if (m_TitleShown[1]) p.top += cy;
  p.top = std::max(p.top, 0);
  p.right = target.right - m_Margin.right;
  p.bottom = target.bottom - m_Margin.bottom;
  if (m_TitleShown[3]) p.bottom -= cy;
  m_PlotRect = p;
  const double xmax = GetAxisMax(0), xmin = GetAxisMin(0), ymax = GetAxisMax(1), ymin = GetAxisMin(1);
  for (auto& d : m_DataList) {
    // Each series keeps its own copy of the limits, because Draw and Place work out the scale from
    // them.
    d->m_dAxisXMax = xmax;
    d->m_dAxisXMin = xmin;
    d->m_dAxisYMax = ymax;
    d->m_dAxisYMin = ymin;
  }
}

// A printed page is drawn directly. On screen the graph is painted into m_Bitmap and shown in one
// step, which avoids flicker. An empty target or a bitmap that could not be created falls back to
// direct drawing.
void CGraph2D::Draw(CDC& dc, const RECT& target) {
  Layout(dc, target);
  const int w = target.Width(), h = target.Height();
  if (!dc.IsPrinting() && w > 0 && h > 0) {
    if (m_Bitmap.size() != QSize(w, h) || m_Bitmap.format() != QImage::Format_RGB32) {
      m_Bitmap = QImage(w, h, QImage::Format_RGB32);
    }
    if (!m_Bitmap.isNull()) {
      if (m_bKeepLayers) {
        DrawLayered(target);
      } else {
        QPainter painter(&m_Bitmap);
        // Drawing code uses the target's coordinates, while the bitmap starts at 0. For a target
        // at left 50 the shift puts x = 50 into column 0.
        painter.translate(-target.left, -target.top);
        CDC mem(painter, DcKind::Memory);
        DrawContent(mem, target);
      }
      dc.Painter().drawImage(target.left, target.top, m_Bitmap);
      return;
    }
  }
  DrawContent(dc, target);
}

// Draws what lies beneath the series and returns false when there are none. Axes, titles and
// cursors are then left out, as no limits exist to draw them from.
bool CGraph2D::DrawFrame(CDC& dc, const RECT& target) {
  const RECT& p = m_PlotRect;
  dc.SetXorMode(false);
  const bool printer = dc.IsRasterPrinter();
  if (!printer) dc.FillWhite(target.left, target.top, target.right, target.bottom);
  const QBrush oldBrush = dc.SelectBrush(printer ? m_WhiteBrush : m_BackBrush);
  // The box is three pixels wider at each side, as far as the horizontal tick lines reach.
  dc.Rectangle(p.left - 3, p.top, p.right + 3, p.bottom);
  dc.SelectBrush(oldBrush);
  if (m_DataList.empty()) return false;

  DrawAxes(dc, p, GetTickStep(0), GetTickStep(1));
  DrawTitles(dc);
  DrawCursors(dc, p);
  return true;
}

void CGraph2D::DrawContent(CDC& dc, const RECT& target) {
  if (!DrawFrame(dc, target)) return;
  const RECT& p = m_PlotRect;
  // Two passes put the series marked on top over all others; within a pass the list order decides.
  for (auto& d : m_DataList) {
    if (d->m_bVisible && !d->m_bOnTop) d->Draw(dc, p);
  }
  for (auto& d : m_DataList) {
    if (d->m_bVisible && d->m_bOnTop) d->Draw(dc, p);
  }
}

// Sums up how values map to pixels. Two frames may look alike and still place the series
// differently, so comparing the frame images alone would not do. Titles and colours are left out,
// since DrawLayered compares the images as well.
uint64_t CGraph2D::FrameKey() const {
  const RECT& p = m_PlotRect;
  uint64_t h =
      Mix(Mix(Mix(Mix(0, static_cast<uint32_t>(p.left)), static_cast<uint32_t>(p.top)), static_cast<uint32_t>(p.right)),
          static_cast<uint32_t>(p.bottom));
  for (int axis = 0; axis < 2; ++axis) h = Mix(Mix(h, Bits(GetAxisMin(axis))), Bits(GetAxisMax(axis)));
  return Mix(h, static_cast<uint64_t>(m_bLogX) | static_cast<uint64_t>(m_bLogY) << 8 |
                    static_cast<uint64_t>(m_bReverseX) << 16 | static_cast<uint64_t>(m_bReverseY) << 24);
}

// The drawing of DrawContent into m_Bitmap, pixel for pixel, reusing the
// kept image of the series under the top ones as far as they are as they
// were. The image is kept up to the series that stayed as they were since
// the last drawing, so that a series changed each time is drawn again alone.
void CGraph2D::DrawLayered(const RECT& target) {
  auto paint = [&](const std::function<void(CDC&)>& draw) {
    // The painter ends with each call, so the copies between m_Bitmap and m_Layer below run with
    // no painter active on either.
    QPainter painter(&m_Bitmap);
    painter.translate(-target.left, -target.top);
    CDC mem(painter, DcKind::Memory);
    draw(mem);
  };
  bool any = false;
  paint([&](CDC& dc) { any = DrawFrame(dc, target); });
  const uint64_t frameKey = FrameKey();
  if (!any || frameKey != m_nLayerFrameKey || m_LayerFrame != m_Bitmap) {
    m_LayerFrame = any ? m_Bitmap.copy() : QImage();
    m_nLayerFrameKey = frameKey;
    m_Layer = QImage();
    m_LayerSigs.clear();
    m_LastSigs.clear();
  }
  if (!any) return;
  const RECT& p = m_PlotRect;
  std::vector<CGraphData*> under;
  std::vector<uint64_t> sigs;
  for (auto& d : m_DataList)
    if (!d->m_bOnTop) {
      under.push_back(d.get());
      sigs.push_back(d->Signature());
    }
  size_t from = 0;
  // The kept image is usable only if its series are still the first ones, unchanged and in the
  // same order. Kept A, B and now A, B, C leaves just C to draw; if A has changed, all are drawn
  // again.
  if (!m_Layer.isNull() && m_LayerSigs.size() <= sigs.size() &&
      std::equal(m_LayerSigs.begin(), m_LayerSigs.end(), sigs.begin())) {
    // The kept image includes the frame, so it can replace the whole bitmap.
    std::memcpy(m_Bitmap.bits(), m_Layer.constBits(), static_cast<size_t>(m_Bitmap.sizeInBytes()));
    from = m_LayerSigs.size();
    for (size_t i = 0; i < from; ++i) under[i]->Place(p);
  }
  size_t stable = sigs.size();
  // Counts the leading series that match the last drawing. If the fifth of five changes each time,
  // the second drawing keeps an image of four, and from the third on just the fifth is drawn. With
  // no last drawing all count as stable.
  if (!m_LastSigs.empty())
    stable = static_cast<size_t>(std::mismatch(sigs.begin(), sigs.end(), m_LastSigs.begin(), m_LastSigs.end()).first -
                                 sigs.begin());
  auto drawUnder = [&](size_t a, size_t b) {
    if (a >= b) return;
    if (DrawInLayers(under, a, b, target)) return;
    paint([&](CDC& dc) {
      for (size_t i = a; i < b; ++i)
        if (under[i]->m_bVisible) under[i]->Draw(dc, p);
    });
  };
  const size_t keep = std::max(stable, from);
  // The image must be kept between the two drawUnder calls, when m_Bitmap holds the stable series
  // and none of the changing ones.
  drawUnder(from, keep);
  if (keep > from) {
    // Into the image already there when it fits: no new memory to fault in.
    if (m_Layer.size() == m_Bitmap.size() && m_Layer.format() == m_Bitmap.format() && !m_Layer.isNull())
      std::memcpy(m_Layer.bits(), m_Bitmap.constBits(), static_cast<size_t>(m_Bitmap.sizeInBytes()));
    else
      m_Layer = m_Bitmap.copy();
    m_LayerSigs.assign(sigs.begin(), sigs.begin() + static_cast<std::ptrdiff_t>(keep));
  }
  drawUnder(keep, under.size());
  m_LastSigs = std::move(sigs);
  paint([&](CDC& dc) {
    for (auto& d : m_DataList)
      if (d->m_bVisible && d->m_bOnTop) d->Draw(dc, p);
  });
}

namespace {
// Below this many points a drawing is not worth spreading over threads.
constexpr size_t kPointsPerPaintThread = 1 << 17;
constexpr int kMaxPaintThreads = 8;
}  // namespace

// Series a..b drawn on threads, each run of them into its own transparent
// layer, the layers then laid over m_Bitmap in order. The same pixels as
// drawing them one after another: unantialiased lines of opaque pens set
// every pixel they touch to their colour, so the last series touching a
// pixel decides it either way. False (nothing drawn) where that does not
// hold or the series are too few to gain.
bool CGraph2D::DrawInLayers(const std::vector<CGraphData*>& series, size_t a, size_t b, const RECT& target) {
  size_t points = 0;
  for (size_t i = a; i < b; ++i) {
    const CGraphData& d = *series[i];
    if (!d.m_bVisible) continue;
    // Marks and pens that are not opaque and solid depend on what lies under them, so they rule
    // out separate layers.
    if (d.m_bShowMark || d.m_Pen.color().alpha() != 255 || d.m_Pen.brush().style() != Qt::SolidPattern) return false;
    if (d.m_nLast >= d.m_nFirst) points += static_cast<size_t>(d.m_nLast - d.m_nFirst) + 1;
  }
  // Each thread needs enough points to be worth starting and at least one series. On eight cores
  // 600000 points in ten series give 600000 / 131072, so four threads.
  const int threads =
      static_cast<int>(std::min({static_cast<size_t>(plat::UsableCores()), static_cast<size_t>(kMaxPaintThreads),
                                 points / kPointsPerPaintThread, b - a}));
  if (threads < 2) return false;
  // Runs of about equal points, in order.
  std::vector<size_t> ends;
  size_t sum = 0;
  for (size_t i = a; i < b; ++i) {
    const CGraphData& d = *series[i];
    if (d.m_bVisible && d.m_nLast >= d.m_nFirst) sum += static_cast<size_t>(d.m_nLast - d.m_nFirst) + 1;
    // A run ends once the sum reaches its share. Six series of 100 points on three threads end at
    // 2, 4 and 6. A run may come out empty, and its layer then stays transparent.
    if (sum * static_cast<size_t>(threads) >= points * (ends.size() + 1) &&
        ends.size() + 1 < static_cast<size_t>(threads))
      ends.push_back(i + 1);
  }
  ends.push_back(b);
  // Kept between drawings: fresh images of this size would be faulted in each time.
  m_PaintLayers.resize(ends.size());
  const RECT& p = m_PlotRect;
  // Each thread has its own layer, painter and context, and each series belongs to one run. That
  // matters because Draw writes the scale into the series.
  plat::ParallelFor(ends.size(), static_cast<int>(ends.size()), [&](size_t k) {
    QImage& layer = m_PaintLayers[k];
    if (layer.size() != m_Bitmap.size() || layer.format() != QImage::Format_ARGB32_Premultiplied)
      layer = QImage(m_Bitmap.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    QPainter painter(&layer);
    painter.translate(-target.left, -target.top);
    CDC mem(painter, DcKind::Memory);
    for (size_t i = k == 0 ? a : ends[k - 1]; i < ends[k]; ++i)
      if (series[i]->m_bVisible) series[i]->Draw(mem, p);
  });
  QPainter painter(&m_Bitmap);
  // The layers go on in run order, so later series cover earlier ones as in plain drawing.
  for (const QImage& layer : m_PaintLayers) painter.drawImage(0, 0, layer);
  return true;
}

void CGraph2D::DrawTitles(CDC& dc) {
  const RECT& p = m_PlotRect;
  const QFont old = dc.SelectFont(LabelFont(dc));
  const QSize o = dc.GetTextExtent("o");
  const int cx = o.width(), cy = o.height();
  if (m_TitleShown[0]) dc.TextOut(p.left, p.top - cy, m_Title[0]);
  if (m_TitleShown[1]) dc.TextOut(p.left + (p.right - p.left) / 2, std::max(0, p.top - 2 * cy), m_Title[1]);
  // The width is estimated as the number of characters times the width of an "o": 8 characters at
  // 10 pixels start 80 pixels left of the edge.
  if (m_TitleShown[2]) dc.TextOut(p.right - TextLength(m_Title[2]) * cx, p.top - cy, m_Title[2]);
  if (m_TitleShown[3]) dc.TextOut(p.right - TextLength(m_Title[3]) * cx, p.bottom + (2 * cy) / 3, m_Title[3]);
  dc.SelectFont(old);
}

// ------------------------------------------------------------ axes and ticks

double CGraph2D::TickStep(double axisMax, double axisMin, bool log, bool reversed, unsigned tickCount) {
  // Takes the power of ten nearest to the range on a log scale and tries fractions of it. A range
  // of 100 with 4 ticks wanted gives counts of 10, 5, 4, 2 and 1, so the step is 25. On a tie the
  // finer step stays.
  const double range = std::fabs(axisMax - axisMin);
  const double p = std::pow(10.0, std::floor(std::log10(range) + 0.5));
  static const double kLinear[] = {0.1, 0.2, 0.25, 0.5, 1.0};
  static const double kLog[] = {0.1, 1.0};
  const double* mults = log ? kLog : kLinear;
  const int count = log ? 2 : 5;
  double choice = mults[0];
  double dist = std::fabs(range / p / mults[0] - tickCount);
  for (int k = 1; k < count; ++k) {
    const double n = range / p / mults[k];
    const double dk = std::fabs(n - tickCount);
    if (n >= 1 && dk < dist) {
      choice = mults[k];
      dist = dk;
    }
  }
  double step = std::fabs(p * choice);
  // A step of 0 makes TickValues return no ticks. A reversed axis gets a negative step, because
  // its ticks are walked from the maximum down.
  if (!std::isfinite(step)) step = 0;
  return reversed ? -step : step;
}

double CGraph2D::GetTickStep(int axis) const {
  return TickStep(GetAxisMax(axis), GetAxisMin(axis), IsAxisLog(axis) != 0, IsAxisReversed(axis) != 0, m_nTickCount);
}

std::vector<double> CGraph2D::TickValues(double s, double d, double axisMin, double axisMax) {
  std::vector<double> ticks;
  if (d == 0 || !std::isfinite(d) || !std::isfinite(s)) return ticks;
  // The quotient is truncated in double: through a 32-bit integer it would
  // overflow for axes far from 0 with fine steps.
  const double q = s / d;
  double t = std::trunc(q) * d;
  // A tick on the axis start itself is moved one step on: start 10 with step 5 gives 15 first. A
  // start of 3 gives 0, before the axis, which DrawAxes leaves out.
  if (t == s) t = std::ceil(q + 0.5) * d;
  // A quotient between -1 and 0 truncates to -0, which an integer would not
  // keep: the tick at the origin reads "0", not "-0".
  if (t == 0) t = 0.0;
  if (!(axisMax > t)) return ticks;
  while (ticks.size() < kMaxTicks) {
    ticks.push_back(t);
    const double next = t + d;
    // If adding the step no longer changes the value, the loop would stand still. The test against
    // axisMin ends a walk with a negative step.
    if (next == t || next < axisMin || !(next < axisMax)) break;
    t = next;
  }
  return ticks;
}

std::string CGraph2D::FormatScientificX(double c, double absStep) {
  const double ac = std::fabs(c);
  // The exponent follows the magnitude, so negative ticks read like positive ones.
  double t = 0;
  if (ac > 1)
    t = std::floor(std::log10(ac));
  else if (ac > 0)
    t = -std::ceil(std::fabs(std::log10(ac)));
  const double mantissa = c / std::pow(10.0, t);
  // w is the power of ten of the finest mantissa digit the step needs. For 0.005 with step
  // 0.00025, t is -3 and the step is 0.25 of that unit, so w starts at -1; 2.5 is not whole, w
  // becomes -2 and the label is 5.00e-3.
  const double v = std::log10(absStep / std::pow(10.0, t));
  double w;
  if (v >= 0) {
    w = std::ceil(v);
    if (!IsWhole(absStep / std::pow(10.0, w + t))) w += 1;
  } else {
    w = -std::ceil(std::fabs(v));
    if (!IsWhole(absStep / std::pow(10.0, w + t))) w -= 1;
  }
  const bool pos = t >= 0;
  if (w == -3) return pos ? plat::Format("%.3fe+%.0f", mantissa, t) : plat::Format("%.3fe%.0f", mantissa, t);
  if (w == -2) return pos ? plat::Format("%.2fe+%.0f", mantissa, t) : plat::Format("%.2fe%.0f", mantissa, t);
  if (w == -1 || w == 0) return pos ? plat::Format("%.1fe+%.0f", mantissa, t) : plat::Format("%.1fe%.0f", mantissa, t);
  if (w > 0) return pos ? plat::Format("%.0fe+%.0f", mantissa, t) : plat::Format("%.0fe%.0f", mantissa, t);
  return pos ? plat::Format("%.5fe+%.0f", mantissa, t) : plat::Format("%.5fe%.0f", mantissa, t);
}

std::string CGraph2D::FormatScientificY(double v) {
  // Zero has no logarithm and gets a fixed label. Otherwise 12345 gives exponent 4 and reads
  // 1.23e+4.
  if (v == 0) return "0.0e+0";
  const int e = static_cast<int>(std::floor(std::log10(std::fabs(v))));
  const double m = v / std::pow(10.0, e);
  return e >= 0 ? plat::Format("%1.2lfe+%d", m, e) : plat::Format("%.2lfe%d", m, e);
}

std::string CGraph2D::FormatXLabel(double value, double step, bool log) {
  // On a log axis the value is an exponent, and the label names the decade below it: 2.5 reads as
  // 10 to the power of 2.
  if (log) return plat::Format("%1.1e", std::pow(10.0, std::floor(value)));
  // The step, not the value, sets the decimals, so neighbouring ticks can be told apart: a step of
  // 0.25 prints two. The trailing blank counts in TextLength and so shifts the label slightly.
  const double d = std::fabs(step);
  if (std::log10(d) >= 6) return plat::Format("%g", value);
  if (d >= 100) return plat::Format("%3.0lf ", value);
  if (d >= 0.5) return plat::Format("%3.1lf ", value);
  if (d >= 0.05) return plat::Format("%3.2lf ", value);
  if (d > 0.001) return plat::Format("%3.3lf ", value);
  return FormatScientificX(value, d);
}

std::string CGraph2D::FormatYLabel(double value, double step, bool log) {
  if (log) {
    const double v = std::pow(10.0, value);
    // A very negative exponent can make the power underflow to 0, whose logarithm could not be
    // converted to an integer.
    if (v > 0) {
      const int e = static_cast<int>(std::floor(std::log10(v)));
      const double m = v / std::pow(10.0, e);
      return e >= 0 ? plat::Format("%.2lfe+%d", m, e) : plat::Format("%.2lfe%d", m, e);
    }
    return "0.0e+0";
  }
  const double d = std::fabs(step);
  if (d >= 100000) return FormatScientificY(value);
  if (d >= 100) return plat::Format("%3.0lf ", value);
  if (d >= 0.001) return plat::Format("%3.3lf ", value);
  return FormatScientificY(value);
}

int CGraph2D::DrawAxes(CDC& dc, const RECT& p, double xStep, double yStep) {
  const QPen oldPen = dc.SelectPen(CDC::DotPen(0));
  const QFont& font = LabelFont(dc);

  const double xmax = GetAxisMax(0), xmin = GetAxisMin(0);
  // The walk starts at the maximum on a reversed axis, to go with the negative step.
  const double xs = m_bReverseX ? xmax : xmin;
  for (double v : TickValues(xs, xStep, xmin, xmax)) {
    const int off = TruncToPixel((v - xmin) * (p.right - p.left) / (xmax - xmin));
    const int x = m_bReverseX ? p.right - off : p.left + off;
    // Ticks on or beyond the side edges get neither line nor label.
    if (x <= p.left || x >= p.right) continue;
    dc.MoveTo(x, p.top);
    dc.LineTo(x, p.bottom);
    const std::string label = FormatXLabel(v, xStep, m_bLogX != 0);
    const QFont old = dc.SelectFont(font);
    const QSize e = dc.GetTextExtent("8");
    // The width is estimated from a digit: 5 characters at 8 pixels start 20 pixels left of the
    // line, which centres the label.
    dc.TextOut(std::max(0, x - TextLength(label) * e.width() / 2), std::max(0, p.bottom), label);
    dc.SelectFont(old);
  }

  const double ymax = GetAxisMax(1), ymin = GetAxisMin(1);
  const double ys = m_bReverseY ? ymax : ymin;
  for (double v : TickValues(ys, yStep, ymin, ymax)) {
    const int off = TruncToPixel((v - ymin) * (p.bottom - p.top) / (ymax - ymin));
    const int y = m_bReverseY ? p.top + off : p.bottom - off;
    if (y >= p.bottom) continue;
    // A tick at or above the top edge keeps its label but gets no line over the border.
    if (y > p.top) {
      dc.MoveTo(p.left - 3, y);
      dc.LineTo(p.right + 3, y);
    }
    const std::string label = FormatYLabel(v, yStep, m_bLogY != 0);
    const QFont old = dc.SelectFont(font);
    const QSize e = dc.GetTextExtent("8");
    dc.TextOut(std::max(0, p.left - TextLength(label) * e.width()), std::max(0, y - e.height() / 2), label);
    dc.SelectFont(old);
  }
  dc.SelectPen(oldPen);
  return 1;
}

// ------------------------------------------------------------------ cursors

CPixelCursor* CGraph2D::FindCursor(int id) {
  for (auto& c : m_CursorList) {
    if (c->m_nId == id) return c.get();
  }
  return nullptr;
}
const CPixelCursor* CGraph2D::FindCursor(int id) const {
  for (const auto& c : m_CursorList) {
    if (c->m_nId == id) return c.get();
  }
  return nullptr;
}

int CGraph2D::AddCursor(int direction) {
  std::vector<unsigned> ids;
  for (const auto& c : m_CursorList) ids.push_back(static_cast<unsigned>(c->m_nId));
  auto c = std::make_unique<CPixelCursor>();
  c->m_nId = LowestFreeId(ids);
  c->m_BackColor = m_BackColor;
  c->m_nDirection = direction;
  // The cursor starts in the middle of the plot as last laid out. Before any Layout the rectangle
  // is empty and the position is 0.
  c->m_nExtent = direction == 0 ? m_PlotRect.Width() : m_PlotRect.Height();
  c->m_nPos = c->m_nExtent / 2;
  const int id = c->m_nId;
  m_CursorList.push_back(std::move(c));
  return id;
}

int CGraph2D::HitTestCursor(POINT pt) const {
  for (const auto& c : m_CursorList) {
    // The first match in list order wins when grab areas overlap. Hidden and fixed cursors cannot
    // be picked up.
    if (c->m_bVisible && !c->m_bFixed && c->m_HitRect.PtInRect(pt)) return c->m_nId;
  }
  return -1;
}

int CGraph2D::GetCursorDirection(int id) const {
  const CPixelCursor* c = FindCursor(id);
  return c ? c->m_nDirection : 0;
}

// Converts an axis value into a point on the plot's edge. On a plot from 100 to 300 with an axis
// from 0 to 10, the value 2.5 is 50 pixels in and gives x = 150, or 250 when reversed.
// GetCursorValue is the way back.
POINT CGraph2D::CursorPixel(const CPixelCursor& c, double value, bool roundNearest) const {
  const RECT& p = m_PlotRect;
  const int axis = c.m_nDirection == 0 ? 0 : 1;
  const double mn = GetAxisMin(axis), mx = GetAxisMax(axis);
  const double f = (value - mn) / (mx - mn);
  const int extent = axis == 0 ? p.Width() : p.Height();
  const double scaled = extent * f;
  const int off = TruncToPixel(roundNearest ? std::floor(scaled + 0.5) : std::floor(scaled));
  if (axis == 0) return {m_bReverseX ? p.right - off : p.left + off, p.top};
  return {p.left, m_bReverseY ? p.top + off : p.bottom - off};
}

void CGraph2D::DrawCursors(CDC& dc, const RECT& p) {
  const bool printer = dc.IsRasterPrinter();
  for (auto& c : m_CursorList) {
    int d = printer ? c->m_nPrintPos : c->m_nPos;
    // A position of -1 means it has yet to be worked out from the stored value, as after
    // SetCursorValue on a graph not laid out.
    if (d == -1) {
      const int axis = c->m_nDirection == 0 ? 0 : 1;
      // std::clamp requires its lower bound not to exceed the upper. Limits that are still unset
      // stand the wrong way round, hence the min and max.
      const double v = std::clamp(c->m_dValue, std::min(GetAxisMin(axis), GetAxisMax(axis)),
                                  std::max(GetAxisMin(axis), GetAxisMax(axis)));
      const POINT px = CursorPixel(*c, v, false);
      d = c->m_nDirection == 0 ? px.x - p.left : px.y - p.top;
      // A printed page must not move the cursor on the screen.
      if (!printer) c->m_nPos = d;
    }
    int x = c->m_nDirection == 0 ? p.left + d : p.left;
    int y = c->m_nDirection == 0 ? p.top : p.top + d;
    x = std::clamp(x, p.left, std::max(p.left, p.right));
    y = std::clamp(y, p.top, std::max(p.top, p.bottom));
    if (c->m_bVisible) c->Draw(dc, p, x, y);
  }
}

int CGraph2D::MoveCursor(int id, CDC& dc, POINT pt) {
  if (m_CursorList.empty()) return 1;
  const RECT& p = m_PlotRect;
  pt.x = std::clamp(pt.x, p.left, std::max(p.left, p.right));
  pt.y = std::clamp(pt.y, p.top, std::max(p.top, p.bottom));
  CPixelCursor* c = FindCursor(id);
  if (!c || !c->m_bVisible) return 1;
  // Drawing at the old place again takes the XOR line away, so dc must show the cursor as last
  // drawn. The second call draws it at the new place.
  c->Draw(dc, p, c->m_nLastX, c->m_nLastY);
  c->Draw(dc, p, pt.x, pt.y);
  c->m_nPos = c->m_nDirection == 0 ? std::abs(pt.x - p.left) : std::abs(pt.y - p.top);
  return 1;
}

int CGraph2D::SetCursorValue(CDC& dc, int id, double value, int /*redraw: the move always shows*/) {
  CPixelCursor* c = FindCursor(id);
  if (!c) return 0;
  if (!c->m_bVisible) return 1;
  const int axis = c->m_nDirection == 0 ? 0 : 1;
  const double mn = GetAxisMin(axis), mx = GetAxisMax(axis);
  value = std::clamp(value, std::min(mn, mx), std::max(mn, mx));
  // Without a plot there is no pixel to move to. The value is stored with the position marked
  // unknown, and DrawCursors places the cursor later; the result is 0 although the value is kept.
  if (m_PlotRect.IsRectEmpty()) {
    c->m_dValue = value;
    c->m_nPos = -1;
    return 0;
  }
  return MoveCursor(id, dc, CursorPixel(*c, value, true));
}

// Reads the value back from the last drawn pixel, so it is as exact as one pixel allows: x = 150
// on a plot from 100 to 300 with an axis from 0 to 10 gives 2.5. Without a plot the stored value
// is returned. DBL_MIN stands for no value: an unknown or hidden cursor, or unset limits.
double CGraph2D::GetCursorValue(int id) const {
  const CPixelCursor* c = FindCursor(id);
  if (!c || !c->m_bVisible) return DBL_MIN;
  const RECT& p = m_PlotRect;
  if (p.IsRectEmpty()) return c->m_dValue;
  const int axis = c->m_nDirection == 0 ? 0 : 1;
  const double mn = GetAxisMin(axis), mx = GetAxisMax(axis);
  if (mn == DBL_MAX || mx == DBL_MIN) return DBL_MIN;
  const double r = mx - mn;
  if (axis == 0) {
    const double w = p.right - p.left;
    return m_bReverseX ? mn + (p.right - c->m_nLastX) * r / w : mn + (c->m_nLastX - p.left) * r / w;
  }
  const double h = p.bottom - p.top;
  return m_bReverseY ? mn + (c->m_nLastY - p.top) / h * r : mn + (p.bottom - c->m_nLastY) / h * r;
}
