#pragma once
// The control that shows a CGraph2D: paints it, lets the user drag its
// cursors or draw a selection rectangle, and forwards the mouse messages to
// its owner.
//
// Drawing outside a paint (the XOR cursor moves and the rubber band) goes to
// the control's window surface, a cached image of what it shows; a paint
// after Invalidate() redraws the whole graph into it, also when a cursor or
// the rubber band was drawn onto the surface in between.
#include <QImage>
#include <QWidget>
#include <vector>

#include "app/widgets/graph2d.h"
#include "app/widgets/wintypes.h"

class CStcGraph : public QWidget {
 public:
  explicit CStcGraph(QWidget* parent = nullptr);
  ~CStcGraph() override;

  // The window that receives the forwarded messages (may be null).
  void SetOwner(plat::HWND owner) { m_hOwner = owner; }
  plat::HWND GetOwner() const { return m_hOwner; }

  int AddData(const CDoubleArray* x, const CDoubleArray* y, int first, int last, int onTop);
  void ClearDataMark(int id);
  void SetDataVisible(int id, int visible);
  int IsDataVisible(int id) const;
  const CDoubleArray* GetDataX(int id) const;
  const CDoubleArray* GetDataY(int id) const;

  // Cursor wrappers take the control's cursor number n (index into
  // m_CursorIds); an n outside it throws std::invalid_argument, except in
  // SetCursorVisible, which returns 0.
  int SetCursorColor(int n, COLORREF colour);
  int SetCursorValue(int n, double value, int redraw = 1);
  double GetCursorValue(int n) const;
  int SetCursorPrintPosition(int n, int position);
  int SetCursorVisible(int n, int visible);

  // The next paint redraws the whole graph.
  void Invalidate();
  RECT GetClientRect() const { return {0, 0, width(), height()}; }
  bool HasCapture() const { return capture_; }
  // What the control shows (its window surface).
  const QImage& WindowImage() const { return screen_; }

  CGraph2D m_Graph;
  int m_bSelectEnable = 0;
  int m_bSelecting = 0;
  POINT m_ptSelStart{-1, -1};
  POINT m_ptSelEnd{-1, -1};
  int m_bDragging = 0;
  int m_nDragId = -1;
  std::vector<unsigned> m_CursorIds;
  int m_nRClickMsg = -1;
  int m_bDragEnable = 1;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  template <class F>
  void WithWindowDC(F&& draw);
  void RenderWindow();
  unsigned CursorId(int n) const;
  POINT ClampToPlot(POINT p) const;
  void EndSelection();
  void XorSelection(POINT from, POINT to);
  void SetPointerFor(int cursorId);
  void SendToOwner(uint32_t msg, plat::WPARAM w, plat::LPARAM l);

  plat::HWND m_hOwner = nullptr;
  QImage screen_;
  bool rendered_ = false;       // screen_ holds a drawing of the graph
  bool showAsIs_ = false;       // the next paint shows screen_ without redrawing
  bool redrawPending_ = false;  // Invalidate() asked for a full redraw not yet painted
  bool capture_ = false;
};

// wParam of a forwarded mouse message.
plat::WPARAM MouseFlags(const QMouseEvent* e);
