#pragma once
// The line-graph engine: series over the user's arrays, automatic or fixed
// ranges, ticks, labels, titles and cursor lines, painted into a rectangle
// of a device context. Screen drawing goes through a memory image.
#include <QBrush>
#include <QFont>
#include <QImage>
#include <QPen>
#include <cfloat>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/widgets/dc.h"
#include "app/widgets/wintypes.h"

using CDoubleArray = std::vector<double>;

class CMarkDraw {
 public:
  enum Shape { Circle = 0, Triangle = 1, Square = 2 };
  virtual ~CMarkDraw() = default;
  void Draw(CDC& dc, int x, int y) const;
  // The shape alone, with the mark's pen and brush already selected.
  void DrawShape(CDC& dc, int x, int y) const;
  QPen Pen() const;
  QBrush Brush() const;

  int m_nShape = Circle;
  int m_bFilled = 0;
  int m_nSize = 4;  // half the width in pixels
  COLORREF m_Color = 0;
};

class CGraphData {
 public:
  CGraphData();
  virtual ~CGraphData() = default;
  // 1, or 0 (nothing stored) when an array is missing or has fewer than 2 values.
  int SetData(const CDoubleArray* x, const CDoubleArray* y, int first, int last);
  bool Draw(CDC& dc, const RECT& plot);
  // The scale and plot of a drawing, as Draw leaves them, without drawing.
  void Place(const RECT& plot);
  // What a drawing of the series shows besides the axes: the points given
  // to SetData and how they are drawn.
  uint64_t Signature() const;

  const CDoubleArray* m_pX = nullptr;
  const CDoubleArray* m_pY = nullptr;
  double m_dXMax = DBL_MIN, m_dYMax = DBL_MIN;
  double m_dXMin = DBL_MAX, m_dYMin = DBL_MAX;
  double m_dAxisXMax = DBL_MIN, m_dAxisYMax = DBL_MIN;
  double m_dAxisXMin = DBL_MAX, m_dAxisYMin = DBL_MAX;
  int m_nCount = 0;
  CMarkDraw m_Mark;
  QPen m_Pen;
  COLORREF m_PenColor = 0x00FF00;
  COLORREF m_BackColor = 0;
  int m_bVisible = 1;
  int m_bShowMark = 1;
  double m_dScaleX = 0, m_dScaleY = 0;
  int m_nFirst = 0, m_nLast = 0;
  RECT m_PlotRect;
  int m_bReverseY = 0, m_bReverseX = 0;
  int m_bOnTop = 0;
  uint64_t m_nContentHash = 0;  // of the points SetData took

 private:
  // Marks on the screen or an image are stamped from one image of the mark
  // (drawn by CMarkDraw, so pixel for pixel the same); a printer, or a
  // painter that scales, gets every mark as a shape.
  void DrawMarks(CDC& dc, const RECT& plot, const std::vector<QPoint>& points);
  bool StampsMarks(CDC& dc) const;
  const QImage& MarkGlyph();
  bool InkMarks(QPainter& painter, const std::vector<QPoint>& points);

  QImage markGlyph_;  // the mark centred in it, for markGlyphOf_
  CMarkDraw markGlyphOf_;
  // The glyph's pixels of markInk_ as a bit mask per row (bit x: column x),
  // when every pixel is either that opaque colour or transparent; else empty.
  std::vector<uint64_t> markRows_;
  uint32_t markInk_ = 0;
};

class CPixelCursor {
 public:
  virtual ~CPixelCursor() = default;
  void Draw(CDC& dc, const RECT& plot, int x, int y);

  int m_nId = 0;
  COLORREF m_Color = 0x00FF00;
  COLORREF m_BackColor = 0;
  int m_nDirection = 0;  // 0 vertical (an x value), 1 horizontal (a y value)
  RECT m_HitRect;
  int m_nLastX = 0, m_nLastY = 0;
  int m_nExtent = 0;
  int m_nPos = 0;
  int m_nPrintPos = -1;
  int m_bVisible = 1;
  int m_bFixed = 0;  // shown but not dragged
  double m_dValue = DBL_MIN;
};

class CGraph2D {
 public:
  CGraph2D();
  virtual ~CGraph2D();
  CGraph2D(const CGraph2D&) = delete;
  CGraph2D& operator=(const CGraph2D&) = delete;

  void Initialize();
  void ClearData(int keepCursors);
  int AddData(const CDoubleArray* x, const CDoubleArray* y, int first, int last, int onTop);
  int UpdateData(int id, const CDoubleArray* x, const CDoubleArray* y, int first, int last);
  void RemoveData(int id);
  void SetDataColor(int id, COLORREF colour);
  void SetBackColor(COLORREF colour);
  // An id that no series has throws std::invalid_argument.
  void RecalcRange(int id);
  double GetAxisMax(int axis) const;
  double GetAxisMin(int axis) const;
  int IsAxisLog(int axis) const;
  int IsAxisReversed(int axis) const;
  void Draw(CDC& dc, const RECT& target);

  double GetTickStep(int axis) const;
  int DrawAxes(CDC& dc, const RECT& plot, double xStep, double yStep);

  int AddCursor(int direction);
  int HitTestCursor(POINT pt) const;
  int GetCursorDirection(int id) const;
  int MoveCursor(int id, CDC& dc, POINT pt);
  int SetCursorValue(CDC& dc, int id, double value, int redraw = 1);
  double GetCursorValue(int id) const;

  // Series and cursors by id (nullptr when none has it).
  CGraphData* FindData(int id);
  const CGraphData* FindData(int id) const;
  CPixelCursor* FindCursor(int id);
  const CPixelCursor* FindCursor(int id) const;
  int GetDataCount() const { return static_cast<int>(m_DataList.size()); }
  // The memory image of the last screen drawing.
  const QImage& GetBitmap() const { return m_Bitmap; }

  // Pure parts of the axis rules, shared with the tests.
  static double TickStep(double axisMax, double axisMin, bool log, bool reversed, unsigned tickCount);
  // The ticks from start value s (axis minimum, or maximum when reversed)
  // with step d, as drawn between axisMin and axisMax.
  static std::vector<double> TickValues(double s, double d, double axisMin, double axisMax);
  static std::string FormatXLabel(double value, double step, bool log);
  static std::string FormatYLabel(double value, double step, bool log);
  static std::string FormatScientificX(double c, double absStep);
  static std::string FormatScientificY(double v);

  std::vector<std::unique_ptr<CGraphData>> m_DataList;
  std::vector<unsigned> m_DataIds;
  std::vector<std::unique_ptr<CPixelCursor>> m_CursorList;

  double m_dDataXMax = DBL_MIN, m_dDataXMin = DBL_MAX;
  double m_dDataYMax = DBL_MIN, m_dDataYMin = DBL_MAX;
  double m_dFixedXMax = DBL_MIN, m_dFixedXMin = DBL_MAX;
  double m_dFixedYMax = DBL_MIN, m_dFixedYMin = DBL_MAX;
  int m_bAutoX = 1, m_bAutoY = 1;
  QImage m_Bitmap;
  QBrush m_BackBrush;
  QBrush m_WhiteBrush;
  COLORREF m_BackColor = 0;
  QFont m_ScreenFont;
  QFont m_PrintFont;
  RECT m_Margin{80, 10, 10, 10};
  RECT m_PlotRect;
  std::string m_Title[4];
  uint16_t m_TitleShown[4] = {0, 0, 0, 0};
  unsigned m_nTickCount = 4;
  double m_dOffset = 0.1;
  int m_bReverseX = 0, m_bReverseY = 0;
  int m_bLogX = 0, m_bLogY = 0;
  // The screen drawing keeps an image of the series under the top ones, so
  // that a drawing which only adds or changes later series draws only those.
  // For owners that give every change of a series' points through AddData or
  // UpdateData (an array changed in place would be missed): the ranges of
  // RecalcRange(-1) are then combined from the series' kept extents too.
  int m_bKeepLayers = 0;

 private:
  void Layout(CDC& dc, const RECT& target);
  void DrawContent(CDC& dc, const RECT& target);
  // Background, axes, titles and cursors; false when there is no series.
  bool DrawFrame(CDC& dc, const RECT& target);
  void DrawLayered(const RECT& target);
  bool DrawInLayers(const std::vector<CGraphData*>& series, size_t a, size_t b, const RECT& target);
  uint64_t FrameKey() const;
  void DrawTitles(CDC& dc);
  void DrawCursors(CDC& dc, const RECT& plot);
  const QFont& LabelFont(const CDC& dc) const;
  int IndexOfData(int id) const;
  void RecalcFromExtents();
  // Pixel of a cursor value, rounded to nearest or down.
  POINT CursorPixel(const CPixelCursor& c, double value, bool roundNearest) const;

  // Series ids: the index of each id in m_DataIds (-1 when free), and the
  // free ids below the highest, so that the lowest free one is at hand.
  std::vector<int> m_IndexOfId;
  std::vector<unsigned> m_FreeIds;  // a min-heap
  // The layers of m_bKeepLayers: the frame they were drawn over, the image
  // of the first m_LayerSigs.size() series under the top ones, and the
  // series of the last drawing.
  QImage m_LayerFrame;
  uint64_t m_nLayerFrameKey = 0;
  QImage m_Layer;
  std::vector<uint64_t> m_LayerSigs;
  std::vector<uint64_t> m_LastSigs;
  std::vector<QImage> m_PaintLayers;  // of DrawInLayers
};

// Pixel conversions shared by the series, the ticks and the cursors: a
// value far outside the int range (or not finite) is pinned, never converted
// with undefined behaviour.
int TruncToPixel(double v);
