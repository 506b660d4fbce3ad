// The graph control under the mouse: cursor drags, selection rectangles and
// the messages its owner receives.
#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/widgets/stcgraph.h"
#include "qt_env.h"

namespace {

constexpr COLORREF kBack = RGB(200, 200, 200);
// The colour GreenAt looks for to find the cursor line.
constexpr COLORREF kGreen = RGB(0, 255, 0);

// One message as the owner received it, kept in order of arrival so that tests can check both
// sequence and parameters.
struct Msg {
  uint32_t msg;
  plat::WPARAM w;
  plat::LPARAM l;
};

// Control at (20, 30) in its parent, 400 x 300: plot area (80, 10)-(390, 290)
// with one pixel per unit; one vertical cursor at x = 100 (pixel 180).
class GraphControl : public ::testing::Test {
 protected:
  // The control is shown and painted before the cursor is placed, and the message log is cleared
  // last, so each test starts with an empty log and a control that already has its plot area.
  void SetUp() override {
    parent = std::make_unique<QWidget>();
    parent->resize(500, 400);
    // The parent widget owns the control and deletes it, hence the plain pointer.
    w = new CStcGraph(parent.get());
    w->setGeometry(20, 30, 400, 300);
    owner = std::make_unique<plat::QueueTarget>([this](uint32_t m, plat::WPARAM wp, plat::LPARAM lp) {
      msgs.push_back({m, wp, lp});
      // Runs while the control is still inside its mouse handler, which lets a test look at state
      // that is gone once the handler returns.
      if (onMessage) onMessage(m);
      return plat::LRESULT{0};
    });
    w->SetOwner(owner.get());
    g = &w->m_Graph;
    g->SetBackColor(kBack);
    // With automatic scaling off, the ranges of 310 and 280 match the plot area's size in pixels,
    // so a cursor's pixel is its value plus 80.
    g->m_bAutoX = g->m_bAutoY = 0;
    g->m_dFixedXMin = 0;
    g->m_dFixedXMax = 310;
    g->m_dFixedYMin = 0;
    g->m_dFixedYMax = 280;
    x = {0, 310};
    // A flat curve at half height lies on pixel row 150, clear of row 100 where GreenAt looks for
    // the cursor.
    y = {140, 140};
    w->ClearDataMark(w->AddData(&x, &y, -1, -1, 0));
    parent->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(parent.get()));
    w->repaint();
    cursor = g->AddCursor(0);
    // The cursor is added to the graph directly, so its id has to be entered here by hand.
    // SetCursorValue and GetCursorValue take an index into this list, whereas m_nDragId holds the
    // id itself.
    w->m_CursorIds.push_back(static_cast<unsigned>(cursor));
    w->SetCursorValue(0, 100);
    msgs.clear();
  }
  // Packs a point of the control as the screen position expected in a forwarded message.
  plat::LPARAM Screen(QPoint p) const {
    const QPoint gp = w->mapToGlobal(p);
    return MakePointLParam(gp.x(), gp.y());
  }
  std::vector<uint32_t> Names() const {
    std::vector<uint32_t> out;
    for (const auto& m : msgs) out.push_back(m.msg);
    return out;
  }
  // Repaints first so that the image shows the current cursor, then accepts the line on the given
  // column or the one to its left.
  bool GreenAt(int px) {
    w->repaint();
    const QImage& img = w->WindowImage();
    return FromQColor(img.pixelColor(px, 100)) == kGreen || FromQColor(img.pixelColor(px - 1, 100)) == kGreen;
  }

  std::unique_ptr<QWidget> parent;
  CStcGraph* w = nullptr;
  CGraph2D* g = nullptr;
  std::unique_ptr<plat::QueueTarget> owner;
  std::vector<Msg> msgs;
  std::function<void(uint32_t)> onMessage;
  CDoubleArray x, y;
  int cursor = 0;
};

// Follows one drag through press, move and release. Values are pixels less 80: the press at 181
// gives 101 and the move to 250 gives 170, which the release keeps.
TEST_F(GraphControl, DraggingACursorMovesItAndTellsTheOwner) {
  ASSERT_DOUBLE_EQ(w->GetCursorValue(0), 100);
  EXPECT_TRUE(GreenAt(180));
  QTest::mousePress(w, Qt::LeftButton, {}, QPoint(181, 100));
  EXPECT_EQ(w->m_bDragging, 1);
  EXPECT_EQ(w->m_nDragId, cursor);
  EXPECT_DOUBLE_EQ(w->GetCursorValue(0), 101);  // the line jumps to the pointer
  QTest::mouseMove(w, QPoint(250, 120));
  EXPECT_DOUBLE_EQ(w->GetCursorValue(0), 170);
  QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(250, 120));
  EXPECT_EQ(w->m_bDragging, 0);
  EXPECT_EQ(w->m_nDragId, -1);
  EXPECT_DOUBLE_EQ(w->GetCursorValue(0), 170);

  ASSERT_EQ(Names(), (std::vector<uint32_t>{wm::LBUTTONDOWN, wm::MOUSEMOVE, wm::LBUTTONUP}));
  EXPECT_EQ(msgs[0].l, Screen({181, 100}));  // screen position, not the client point
  EXPECT_EQ(msgs[1].l, Screen({250, 120}));
  EXPECT_EQ(msgs[2].l, Screen({250, 120}));
  EXPECT_TRUE(msgs[0].w & MK_LBUTTON);
  EXPECT_TRUE(GreenAt(250));
  EXPECT_FALSE(GreenAt(180));
}

TEST_F(GraphControl, DragBeyondThePlotAreaStopsAtItsEdge) {
  QTest::mousePress(w, Qt::LeftButton, {}, QPoint(180, 100));
  // Still inside the control, which is 400 wide, but right of the plot area's edge at 390, so the
  // value stops at 310.
  QTest::mouseMove(w, QPoint(395, 100));
  EXPECT_DOUBLE_EQ(w->GetCursorValue(0), 310);
  QTest::mouseMove(w, QPoint(5, 100));
  EXPECT_DOUBLE_EQ(w->GetCursorValue(0), 0);
  QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(5, 100));
  EXPECT_DOUBLE_EQ(w->GetCursorValue(0), 0);
}

TEST_F(GraphControl, DragDisabledLeavesTheCursor) {
  w->m_bDragEnable = 0;
  QTest::mousePress(w, Qt::LeftButton, {}, QPoint(180, 100));
  QTest::mouseMove(w, QPoint(250, 100));
  QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(250, 100));
  EXPECT_DOUBLE_EQ(w->GetCursorValue(0), 100);
}

TEST_F(GraphControl, PressAwayFromCursorsOnlyForwards) {
  // The cursor line is 120 pixels away and selecting is not enabled, so the press starts neither a
  // drag nor a selection.
  QTest::mousePress(w, Qt::LeftButton, {}, QPoint(300, 50));
  EXPECT_EQ(w->m_bDragging, 0);
  EXPECT_EQ(w->m_bSelecting, 0);
  EXPECT_EQ(Names(), (std::vector<uint32_t>{wm::LBUTTONDOWN}));
  QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(300, 50));
  EXPECT_DOUBLE_EQ(w->GetCursorValue(0), 100);
}

TEST_F(GraphControl, SelectionExistsOnlyDuringButtonUp) {
  w->m_bSelectEnable = 1;
  // Starts from a value the control does not use for "no selection", which is (-1, -1). If the
  // button-up message never came, the checks below would fail.
  POINT start{-2, -2}, end{-2, -2};
  onMessage = [&](uint32_t m) {
    if (m == wm::LBUTTONUP) {
      start = w->m_ptSelStart;
      end = w->m_ptSelEnd;
    }
  };
  // A click without movement gives no rectangle.
  QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(100, 200));
  EXPECT_EQ(start, (POINT{-1, -1}));
  EXPECT_EQ(end, (POINT{-1, -1}));

  msgs.clear();
  QTest::mousePress(w, Qt::LeftButton, {}, QPoint(100, 200));
  EXPECT_EQ(w->m_bSelecting, 1);
  QTest::mouseMove(w, QPoint(150, 250));
  QTest::mouseMove(w, QPoint(450, 260));  // clamped to the plot area
  // The x of 450 is cut to the plot edge 390, while 260 lies within 10 to 290 and stays. The owner
  // must read the rectangle while handling this message, since the points are back at (-1, -1)
  // afterwards.
  QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(450, 260));
  EXPECT_EQ(start, (POINT{100, 200}));
  EXPECT_EQ(end, (POINT{390, 260}));
  EXPECT_EQ(w->m_ptSelStart, (POINT{-1, -1}));
  EXPECT_EQ(w->m_bSelecting, 0);
  // Moves while selecting are not forwarded.
  EXPECT_EQ(Names(), (std::vector<uint32_t>{wm::LBUTTONDOWN, wm::LBUTTONUP}));
}

TEST_F(GraphControl, RubberBandIsDrawnAndRemovedWithXor) {
  w->m_bSelectEnable = 1;
  w->repaint();
  // A deep copy, so that later drawing in the window image cannot change it.
  const QImage before = w->WindowImage().copy();
  QTest::mousePress(w, Qt::LeftButton, {}, QPoint(100, 100));
  QTest::mouseMove(w, QPoint(200, 200));
  // There is no repaint between the moves: the band is looked for in the window image itself, and
  // drawing it a second time with XOR restores the pixels beneath.
  EXPECT_NE(w->WindowImage(), before);
  QTest::mouseMove(w, QPoint(100, 100));  // back to a zero-sized band
  EXPECT_EQ(w->WindowImage(), before);
  QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(100, 100));
}

TEST_F(GraphControl, RightPressSendsTheConfiguredMessageInParentCoordinates) {
  QTest::mousePress(w, Qt::RightButton, {}, QPoint(10, 20));
  EXPECT_TRUE(msgs.empty());  // no message configured
  QTest::mouseRelease(w, Qt::RightButton, {}, QPoint(10, 20));
  w->m_nRClickMsg = static_cast<int>(wm::SHOW_CONTEXT_MENU);
  QTest::mousePress(w, Qt::RightButton, {}, QPoint(10, 20));
  ASSERT_EQ(msgs.size(), 1u);
  // The bare number pins the message's value as well as its name.
  EXPECT_EQ(msgs[0].msg, 1825u);
  // The control sits at (20, 30) in its parent, so the point (10, 20) becomes (30, 50).
  EXPECT_EQ(msgs[0].l, MakePointLParam(30, 50));
  EXPECT_TRUE(msgs[0].w & MK_RBUTTON);
  QTest::mouseRelease(w, Qt::RightButton, {}, QPoint(10, 20));
}

TEST_F(GraphControl, DoubleClickIsForwardedWithTheScreenPosition) {
  // press, release, double-click, release
  QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(300, 60));
  QTest::mouseDClick(w, Qt::LeftButton, {}, QPoint(300, 60));
  QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(300, 60));
  // The release that follows the double-click is not forwarded, so the button-up appears once.
  EXPECT_EQ(Names(), (std::vector<uint32_t>{wm::LBUTTONDOWN, wm::LBUTTONUP, wm::LBUTTONDBLCLK}));
  EXPECT_EQ(msgs.back().l, Screen({300, 60}));
}

// Closing drops curves and cursors and turns automatic scaling back on for both axes. The graph
// can still be read afterwards because the parent keeps the control alive.
TEST_F(GraphControl, CloseEmptiesTheGraph) {
  g->m_bAutoY = 0;
  w->close();
  EXPECT_EQ(g->GetDataCount(), 0);
  EXPECT_TRUE(g->m_CursorList.empty());
  EXPECT_EQ(g->m_bAutoX, 1);
  EXPECT_EQ(g->m_bAutoY, 1);
}

// Images of different size give -1, so a comparison with 0 fails for them too.
int DifferingPixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return -1;
  int n = 0;
  for (int yy = 0; yy < a.height(); ++yy)
    for (int xx = 0; xx < a.width(); ++xx) n += a.pixel(xx, yy) != b.pixel(xx, yy);
  return n;
}

// A view changes the curves and the range, invalidates, then places its
// cursors for the new range: whatever the order, the next paint shows what a
// full redraw shows.
TEST_F(GraphControl, CursorPlacedAfterARangeChangeDoesNotKeepTheOldCurves) {
  struct Order {
    const char* name;
    bool invalidateFirst;
  };
  for (const Order order :
       {Order{"Invalidate, then SetCursorValue", true}, Order{"SetCursorValue, then Invalidate", false}}) {
    SCOPED_TRACE(order.name);
    // These arrays live for one pass of the loop, and the graph is given the fixture's x and y
    // again before they go.
    CDoubleArray nx{0, 620}, ny{40, 260};
    ASSERT_EQ(g->UpdateData(0, &nx, &ny, -1, -1), 1);
    g->m_dFixedXMax = 620;
    if (order.invalidateFirst) {
      w->Invalidate();
      w->SetCursorValue(0, 300);
    } else {
      w->SetCursorValue(0, 300);
      w->Invalidate();
    }
    w->repaint();
    // What the normal paint left is kept, then compared with the result of a forced full redraw.
    const QImage shown = w->WindowImage().copy();
    w->Invalidate();
    w->repaint();
    EXPECT_EQ(DifferingPixels(shown, w->WindowImage()), 0);
    // The range of 620 over 310 pixels makes one pixel worth two units, hence the tolerance of 2.
    EXPECT_NEAR(w->GetCursorValue(0), 300, 2.0);

    // Back to the fixture's graph for the next order.
    ASSERT_EQ(g->UpdateData(0, &x, &y, -1, -1), 1);
    g->m_dFixedXMax = 310;
    w->Invalidate();
    w->SetCursorValue(0, 100);
    w->repaint();
  }
}

TEST_F(GraphControl, WrappersCheckTheirArguments) {
  CDoubleArray empty, three{1, 2, 3};
  // Refused in turn are an empty x array, a first index after the last, and a last index of 3 in
  // an array of three. The range 0 to 2 is accepted and gets id 1, after the fixture's curve 0.
  EXPECT_EQ(w->AddData(&empty, &three, -1, -1, 0), -1);
  EXPECT_EQ(w->AddData(&three, &three, 2, 1, 0), -1);
  EXPECT_EQ(w->AddData(&three, &three, 0, 3, 0), -1);
  EXPECT_EQ(w->AddData(&three, &three, 0, 2, 0), 1);
  EXPECT_EQ(w->SetCursorVisible(1, 0), 0);
  EXPECT_EQ(w->SetCursorVisible(0, 0), 1);
  // A hidden cursor reports DBL_MIN, the smallest positive normal double, not a large negative
  // number.
  EXPECT_EQ(w->GetCursorValue(0), DBL_MIN);
  // A bad index throws here and in SetCursorColor, whereas SetCursorVisible just returns 0.
  EXPECT_THROW(w->GetCursorValue(1), std::invalid_argument);
  EXPECT_THROW(w->SetCursorColor(-1, 0), std::invalid_argument);
  EXPECT_EQ(w->SetCursorPrintPosition(0, 40), 1);
  EXPECT_EQ(g->FindCursor(cursor)->m_nPrintPos, 40);
  EXPECT_EQ(w->IsDataVisible(9), 0);
  EXPECT_EQ(w->GetDataX(9), nullptr);
  // The graph hands back the very array given to AddData, so that array has to outlive its use by
  // the graph.
  EXPECT_EQ(w->GetDataY(0), &y);
}

}  // namespace
