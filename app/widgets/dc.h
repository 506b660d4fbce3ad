#pragma once
// A device context: a QPainter that knows what it paints on (window, memory
// image, printer or print preview), with the GDI habits the drawing code
// relies on: a current position, a selected font whose text is placed by
// its top-left corner, a separate text colour, an XOR raster operation and
// rectangles whose right and bottom edges are exclusive.
#include <QColor>
#include <QFont>
#include <QPen>
#include <QBrush>
#include <QSize>
#include <string>
#include <string_view>

#include "app/widgets/wintypes.h"

class QPainter;
class QPoint;
class QPrinter;

enum class DcKind { Screen, Memory, Printer, Preview };

// GetDeviceCaps indexes and the two technologies told apart.
constexpr int TECHNOLOGY = 2;
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int DT_RASDISPLAY = 1;
constexpr int DT_RASPRINTER = 2;

// DrawText flags.
constexpr unsigned DT_LEFT = 0x0000;
constexpr unsigned DT_CENTER = 0x0001;
constexpr unsigned DT_RIGHT = 0x0002;
constexpr unsigned DT_VCENTER = 0x0004;
constexpr unsigned DT_SINGLELINE = 0x0020;
constexpr unsigned DT_NOCLIP = 0x0100;
constexpr unsigned DT_NOPREFIX = 0x0800;

class CDC {
 public:
  // The painter must be active and outlive the context. Its device gives
  // HORZRES and VERTRES.
  CDC(QPainter& painter, DcKind kind);
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  QPainter& Painter() { return *p_; }
  DcKind Kind() const { return kind_; }
  bool IsPrinting() const { return kind_ == DcKind::Printer || kind_ == DcKind::Preview; }
  bool IsPrintPreview() const { return kind_ == DcKind::Preview; }
  bool IsRasterPrinter() const { return GetDeviceCaps(TECHNOLOGY) == DT_RASPRINTER; }
  int GetDeviceCaps(int index) const;

  // Pixel size of the primary screen (GetSystemMetrics SM_CXSCREEN/SM_CYSCREEN).
  static QSize ScreenSize();
  // Pen width that keeps a screen line's look on a printer page:
  // max(1, trunc(sqrt(VERTRES x HORZRES / (screen height x screen width)))).
  int PrinterLineWidth() const;

  // Font: returns the font selected before.
  QFont SelectFont(const QFont& font);
  QFont CurrentFont() const;
  QSize GetTextExtent(std::string_view text) const;  // width and cell height
  void SetTextColor(COLORREF c) { textColor_ = ToQColor(c); }
  COLORREF GetTextColor() const { return FromQColor(textColor_); }
  // Text with its cell's top-left corner at (x, y).
  void TextOut(int x, int y, std::string_view text);
  void DrawText(std::string_view text, const RECT& r, unsigned flags);

  // Pen and brush: return the ones selected before.
  QPen SelectPen(const QPen& pen);
  QBrush SelectBrush(const QBrush& brush);
  // Solid cosmetic pen of a GDI width (0 and 1 are one pixel).
  static QPen SolidPen(COLORREF c, int width);
  static QPen DotPen(COLORREF c);
  // R2_XORPEN when on, R2_COPYPEN when off; returns the previous state.
  bool SetXorMode(bool on);

  void MoveTo(int x, int y) {
    curX_ = x;
    curY_ = y;
  }
  void MoveTo(POINT p) { MoveTo(p.x, p.y); }
  POINT GetCurrentPosition() const { return {curX_, curY_}; }
  void LineTo(int x, int y);
  // MoveTo the first point, LineTo every further point, in one call.
  void Polyline(const QPoint* points, int count);
  // Filled with the brush, outlined with the pen, right and bottom exclusive.
  void Rectangle(int l, int t, int r, int b);
  void Ellipse(int l, int t, int r, int b);
  void FillRect(const RECT& r, COLORREF c);
  void FillWhite(int x, int y, int w, int h);  // PatBlt WHITENESS
  void DrawFocusRect(const RECT& r);

  void SetClipRect(const RECT& r);
  void RemoveClip();

 private:
  QPainter* p_;
  DcKind kind_;
  QColor textColor_{Qt::black};
  int curX_ = 0;
  int curY_ = 0;
};

// Draws with a CDC on a printer page: sets up the painter on the printer.
// The page rectangle in printer pixels is PageRect().
class CPrinterDC {
 public:
  explicit CPrinterDC(QPrinter& printer, bool preview = false);
  ~CPrinterDC();
  CPrinterDC(const CPrinterDC&) = delete;
  CPrinterDC& operator=(const CPrinterDC&) = delete;
  bool IsValid() const { return dc_ != nullptr; }
  CDC& Dc() { return *dc_; }
  RECT PageRect() const;
  bool NewPage();

 private:
  QPrinter& printer_;
  QPainter* painter_ = nullptr;
  CDC* dc_ = nullptr;
};
