/*
 * Checks the helpers that the measurement views share and the base view's message handling. The
 * zoom tests cover both halves of a rubber-band zoom: ShownRanges tells which axis ranges a graph
 * displays, and ZoomToBand turns two corner pixels within such ranges into new ones; both answer
 * an empty optional when there is nothing usable. Further tests rescale held times, rename a
 * profile through callbacks that play the name prompt, and send messages to a small view whose
 * handlers leave counts behind. A QApplication is created before the tests run.
 */
#include "app/views/common/MeasViewBase.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <cfloat>
#include <cmath>
#include <stdexcept>
#include <string>

#include "app/data/ProfileData.h"
#include "app/messages/Messages.h"
#include "app/widgets/graph2d.h"
#include "platform/core/held_locks.h"

namespace {

using views::AxisRanges;

QPoint P(int x, int y) { return {x, y}; }

// The rubber band of every view: the spectrum's and the anisotropy view's cases.
TEST(ViewZoom, BandBecomesTheRange) {
  // Pixel y grows downwards and the axis upwards, so the band's lower edge gives yMin. In the
  // first case x 150 and 200 lie 50 and 100 pixels into a 200 pixel plot over 400..600, giving 450
  // and 500; y 70 is 30 of 100 pixels above the bottom, giving 300, and y 20 gives 800. On a log
  // axis shown holds decades, so the same heights read 1.2 and 3.2 and come back as powers of ten.
  struct Case {
    const char* what;
    RECT plot;
    QPoint a, b;
    AxisRanges shown;
    bool linear;
    bool zooms;
    AxisRanges want;
  } cases[] = {
      // Plot 100..300 x 0..100 pixels over 400..600 nm.
      {"spectrum band",
       {100, 0, 300, 100},
       P(200, 70),
       P(150, 20),
       {400, 600, 0, 1000},
       true,
       true,
       {450, 500, 300, 800}},
      {"spectrum log axis gives counts",
       {100, 0, 300, 100},
       P(150, 20),
       P(200, 70),
       {400, 600, 0, 4},
       false,
       true,
       {450, 500, std::pow(10.0, 1.2), std::pow(10.0, 3.2)}},
      {"spectrum no width", {100, 0, 300, 100}, P(150, 20), P(150, 70), {400, 600, 0, 1000}, true, false, {}},
      {"spectrum no height", {100, 0, 300, 100}, P(150, 20), P(200, 20), {400, 600, 0, 1000}, true, false, {}},
      {"spectrum too narrow", {100, 0, 300, 100}, P(150, 20), P(200, 70), {400, 400 + 1e-9, 0, 1000}, true, false, {}},
      // Plot area 800 x 200 pixels showing x 0..10 and y 0..4.
      {"band", {80, 10, 880, 210}, P(280, 60), P(680, 160), {0, 10, 0, 4}, true, true, {2.5, 7.5, 1.0, 3.0}},
      {"dragged backwards",
       {80, 10, 880, 210},
       P(680, 160),
       P(280, 60),
       {0, 10, 0, 4},
       true,
       true,
       {2.5, 7.5, 1.0, 3.0}},
      {"log axis gives counts",
       {80, 10, 880, 210},
       P(280, 60),
       P(680, 160),
       {0, 10, 0, 4},
       false,
       true,
       {2.5, 7.5, 10.0, 1000.0}},
      {"a click", {80, 10, 880, 210}, P(280, 60), P(280, 60), {0, 10, 0, 4}, true, false, {}},
      {"no width", {80, 10, 880, 210}, P(280, 60), P(280, 160), {0, 10, 0, 4}, true, false, {}},
      {"no height", {80, 10, 880, 210}, P(280, 60), P(680, 60), {0, 10, 0, 4}, true, false, {}},
      {"narrower than 1e-7", {80, 10, 880, 210}, P(280, 60), P(281, 160), {0, 1e-6, 0, 4}, true, false, {}},
      {"no plot area", {80, 10, 80, 210}, P(80, 60), P(90, 160), {0, 10, 0, 4}, true, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The width limit applies to axis units, not pixels: one pixel of 800 over a span of 1e-6 is
    // 1.25e-9, below 1e-7, so that band is refused.
    const auto z = views::ZoomToBand(c.plot, c.a, c.b, c.shown, c.linear);
    ASSERT_EQ(z.has_value(), c.zooms);
    if (!z) continue;
    EXPECT_NEAR(z->xMin, c.want.xMin, 1e-9);
    EXPECT_NEAR(z->xMax, c.want.xMax, 1e-9);
    EXPECT_NEAR(z->yMin, c.want.yMin, 1e-9);
    EXPECT_NEAR(z->yMax, c.want.yMax, 1e-9);
  }
}

// What the band is laid over: the data range widened by the offset, or the
// fixed range; nothing before the graph has data of an automatic axis.
TEST(ViewZoom, ShownRangesOfAGraph) {
  // Automatic y is widened by offset times span: 0.1 of 100 turns 10..110 into 0..120, while x
  // stays at 1..5. Flat data at 50 has its span counted as 1, so the margin is 0.1 on each side.
  // Fixed ranges are taken without the offset, but an empty one at 4 opens by 0.5 each way.
  struct Case {
    const char* what;
    bool autoX, autoY;
    double dataY0, dataY1;
    double fixedY0, fixedY1;
    bool known;
    AxisRanges want;
  } cases[] = {
      {"automatic: widened by the offset", true, true, 10, 110, 0, 0, true, {1, 5, 0, 120}},
      {"automatic flat data counts as 1", true, true, 50, 50, 0, 0, true, {1, 5, 49.9, 50.1}},
      {"fixed", false, false, 10, 110, 2, 8, true, {-3, 3, 2, 8}},
      {"fixed and empty y", false, false, 10, 110, 4, 4, true, {-3, 3, 3.5, 4.5}},
      {"no data yet", true, true, DBL_MAX, DBL_MIN, 0, 0, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CGraph2D g;
    g.m_bAutoX = c.autoX ? 1 : 0;
    g.m_bAutoY = c.autoY ? 1 : 0;
    g.m_dOffset = 0.1;
    // A minimum of DBL_MAX with a maximum of DBL_MIN marks an axis without data; the last case
    // does the same for y.
    g.m_dDataXMin = c.known ? 1 : DBL_MAX;
    g.m_dDataXMax = c.known ? 5 : DBL_MIN;
    g.m_dFixedXMin = -3;
    g.m_dFixedXMax = 3;
    g.m_dDataYMin = c.dataY0;
    g.m_dDataYMax = c.dataY1;
    g.m_dFixedYMin = c.fixedY0;
    g.m_dFixedYMax = c.fixedY1;
    const auto shown = views::ShownRanges(g);
    ASSERT_EQ(shown.has_value(), c.known);
    if (!shown) continue;
    EXPECT_DOUBLE_EQ(shown->xMin, c.want.xMin);
    EXPECT_DOUBLE_EQ(shown->xMax, c.want.xMax);
    EXPECT_NEAR(shown->yMin, c.want.yMin, 1e-9);
    EXPECT_NEAR(shown->yMax, c.want.yMax, 1e-9);
  }
}

TEST(ViewTimeUnit, HeldTimesFollowTheUnit) {
  // The new unit's factor comes first and is divided by the old one: 0.001 / 1000 = 1e-6. An old
  // factor of 0 cannot divide, so it counts as 1.
  EXPECT_DOUBLE_EQ(views::TimeUnitRatio(1000.0, 1.0), 1000.0);  // ns to ps
  EXPECT_DOUBLE_EQ(views::TimeUnitRatio(0.001, 1000.0), 1e-6);  // ps to us
  EXPECT_DOUBLE_EQ(views::TimeUnitRatio(1000.0, 0.0), 1000.0);  // never set: taken as ns
  CGraphScaleData s;
  s.FixedXMin = 2;
  s.FixedXMax = 40;
  s.FixedYMin = 1;
  s.FixedYMax = 1e4;
  views::ScaleTimeAxis(s, 1000.0);
  EXPECT_DOUBLE_EQ(s.FixedXMin, 2000);
  EXPECT_DOUBLE_EQ(s.FixedXMax, 40000);
  EXPECT_DOUBLE_EQ(s.FixedYMin, 1);  // counts stay
  EXPECT_DOUBLE_EQ(s.FixedYMax, 1e4);
}

TEST(ViewRename, GoesThroughTheDataManager) {
  CDataManager dm;
  auto p = std::make_unique<CSpectProfData>();
  p->Name = "s0";
  dm.AddSpectProfile(std::move(p));
  // Cleared after the profile is added, so that a later 1 can only come from the rename.
  dm.SetModified(0);
  using L = CDataManager::NameList;
  int asked = 0;
  std::string shown;
  // Builds a prompt that accepts with the given name. The name is captured by copy because the
  // prompt outlives this call's parameter; the counters are captured by reference so that the test
  // sees them change.
  auto typed = [&](const std::string& name) {
    return [&, name](std::string& n) {
      ++asked;
      shown = n;
      n = name;
      return true;
    };
  };
  // No profile at the row, or no way to ask: nothing asked, nothing renamed.
  EXPECT_FALSE(views::RenameProfile(dm, L::kSpectrum, 1, typed("x")));
  EXPECT_FALSE(views::RenameProfile(dm, L::kSpectrum, -1, typed("x")));
  EXPECT_FALSE(views::RenameProfile(dm, L::kSpectrum, 0, {}));
  EXPECT_EQ(asked, 0);
  // Cancelled: the name stays.
  EXPECT_FALSE(views::RenameProfile(dm, L::kSpectrum, 0, [](std::string& n) {
    // The prompt changes its argument and still answers false, which shows that typed text is
    // dropped unless the prompt accepts.
    n = "typed then cancelled";
    return false;
  }));
  std::string now;
  ASSERT_TRUE(dm.GetProfileName(L::kSpectrum, 0, now));
  EXPECT_EQ(now, "s0");
  EXPECT_EQ(dm.IsModified(), 0);
  // Renamed: asked with the current name, written under the lock, the set modified.
  EXPECT_TRUE(views::RenameProfile(dm, L::kSpectrum, 0, typed("peak")));
  EXPECT_EQ(shown, "s0");
  ASSERT_TRUE(dm.GetProfileName(L::kSpectrum, 0, now));
  EXPECT_EQ(now, "peak");
  EXPECT_EQ(dm.IsModified(), 1);
  EXPECT_EQ(plat::MarkedLockDepth(), 0);
}

// A view of the base: its table's handlers and the list's right click.
class TableView : public CMeasViewBase {
 public:
  TableView() {
    MapMessageTable<TableView>(this,
                               {{WM_MEAS_PROGRESS, &TableView::OnProgress}, {WM_MEAS_FINISHED, &TableView::OnThrow}});
    MapListRightClick(
        nullptr, [this] { ++renames; }, [this] { ++columns; });
  }
  plat::LRESULT OnProgress(plat::WPARAM w, plat::LPARAM l) {
    got = static_cast<int>(w + l);
    // Differs from the 0 that a throwing handler gives, so the two replies can be told apart.
    return 7;
  }
  plat::LRESULT OnThrow(plat::WPARAM, plat::LPARAM) { throw std::runtime_error("handler failed"); }
  const views::ViewServices& Shared() const override { return services; }
  views::ViewServices services;
  int got = 0, renames = 0, columns = 0;
};

TEST(ViewBase, MessageTableAndRightClick) {
  TableView view;
  EXPECT_EQ(plat::SendMessage(view.GetSafeHwnd(), WM_MEAS_PROGRESS, 2, 3), 7);
  EXPECT_EQ(view.got, 5);
  // A handler that throws answers 0; the view goes on.
  EXPECT_EQ(plat::SendMessage(view.GetSafeHwnd(), WM_MEAS_FINISHED, 0, 0), 0);
  EXPECT_EQ(plat::SendMessage(view.GetSafeHwnd(), WM_MEAS_PROGRESS, 1, 1), 7);
  // A row's right click renames, the header's selects the columns.
  plat::SendMessage(view.GetSafeHwnd(), WM_LIST_RCLICK, 0, 0);
  // The last argument tells the header (1) from a row (0).
  plat::SendMessage(view.GetSafeHwnd(), WM_LIST_RCLICK, 0, 1);
  EXPECT_EQ(view.renames, 1);
  EXPECT_EQ(view.columns, 1);
}

}  // namespace

int main(int argc, char** argv) {
  // Qt needs the application object before any widget is built, and it has to outlive the tests.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
