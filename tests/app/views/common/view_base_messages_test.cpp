// The base's own handling of the messages every view is sent: the defaults a
// view gets without writing them, on a view that overrides only the hooks.
#include <gtest/gtest.h>

#include <QApplication>
#include <string>
#include <utility>
#include <vector>

#include "app/data/DataManager.h"
#include "app/messages/Messages.h"
#include "app/views/common/MeasViewBase.h"
#include "app/widgets/stcgraph.h"

namespace {

// Records what the base calls on it, so each test can send a message and then read the counters
// and lists. Its hooks stand in for a real view's reactions; the decision to call them stays with
// the base.
class HookView : public CMeasViewBase {
 public:
  HookView() {
    graphs[0] = new CStcGraph(this);
    graphs[1] = new CStcGraph(this);
    // Each graph gets two cursors, and their ids are stored in the order of creation. The position
    // in m_CursorIds is the cursor number that the view is told, not the id itself.
    for (CStcGraph* g : graphs)
      for (int k = 0; k < 2; ++k) g->m_CursorIds.push_back(static_cast<unsigned>(g->m_Graph.AddCursor(0)));
    // The commands are noted instead of copying anything, so a test can tell which menu entry was
    // carried out.
    Map().OnCommand(ID_COPY_DATA, [this] { commands.push_back(ID_COPY_DATA); });
    Map().OnCommand(ID_COPY_IMAGE, [this] { commands.push_back(ID_COPY_IMAGE); });
  }
  const views::ViewServices& Shared() const override { return services; }
  void UpdateViewControls() override { ++controls; }
  bool HasViewData() const override { return hasData; }
  std::vector<CStcGraph*> CursorGraphs() override { return {graphs[0], graphs[1]}; }
  // Packs graph and cursor into one number: cursor 1 of graph 1 is recorded as 11.
  void OnCursorDragged(int graph, int n, double v) override { drags.push_back({graph * 10 + n, v}); }
  // The ratio leads from the old unit to the new one and is what held times are multiplied by;
  // factor describes the new unit by itself.
  void ChangeTimeUnit(double factor, double ratio) override {
    held *= ratio;
    told.push_back({factor, ratio});
  }
  using CMeasViewBase::TakeTimeUnit;

  views::ViewServices services;
  CStcGraph* graphs[2] = {};
  int controls = 0;
  bool hasData = true;
  double held = 2.0;  // a time the view holds, in the display unit
  std::vector<std::pair<double, double>> told;
  std::vector<std::pair<int, double>> drags;
  std::vector<int> commands;
};

plat::LRESULT Send(HookView& v, uint32_t msg, plat::WPARAM w = 0, plat::LPARAM l = 0) {
  return plat::SendMessage(v.GetSafeHwnd(), msg, w, l);
}

TEST(ViewBaseMessages, StartEndLoadAndProgressUpdateTheControls) {
  HookView v;
  for (uint32_t msg : {WM_MEAS_STARTED, WM_MEAS_FINISHED, WM_PROFILES_LOADED, WM_MEAS_PROGRESS}) Send(v, msg);
  EXPECT_EQ(v.controls, 4);
  // The view's own messages are not the base's.
  for (uint32_t msg : {WM_DELETE_ALL_DATA, WM_UPDATE_BUTTONS, WM_LIST_COLUMN_CLICK}) Send(v, msg, 1, 1);
  EXPECT_EQ(v.controls, 4);
}

TEST(ViewBaseMessages, TimeUnitChangeScalesHeldTimesFromTheUnitTheyAreIn) {
  CDataManager dm;
  HookView v;
  v.services.data = &dm;
  // The starting unit has to be set and taken before the steps, because the first ratio is
  // measured from it.
  dm.EditSettings()->XUnitMode = XUNIT_NS;
  v.TakeTimeUnit();
  struct Step {
    int mode;
    // The held time starts at 2 ns and is carried from step to step: times 1000 gives 2000 ps,
    // times 1e-6 gives 0.002 us, the repeated unit leaves it there, and times 1000 brings back 2
    // ns. Scaling from nanoseconds each time would give wrong values from the second step on.
    double factor, held;
  } steps[] = {{XUNIT_PS, 1000.0, 2000.0}, {XUNIT_US, 0.001, 0.002}, {XUNIT_US, 0.001, 0.002}, {XUNIT_NS, 1.0, 2.0}};
  for (const Step& s : steps) {
    dm.EditSettings()->XUnitMode = s.mode;
    Send(v, WM_TIME_UNIT_CHANGED);
    EXPECT_DOUBLE_EQ(v.m_dTimeFactor, s.factor);
    EXPECT_NEAR(v.held, s.held, 1e-12);
  }
  ASSERT_EQ(v.told.size(), 4u);
  EXPECT_DOUBLE_EQ(v.told[0].second, 1000.0);
  EXPECT_DOUBLE_EQ(v.told[2].second, 1.0);  // the same unit again: nothing moves
  // Without a data manager there is no unit to follow.
  HookView lone;
  Send(lone, WM_TIME_UNIT_CHANGED);
  EXPECT_TRUE(lone.told.empty());
}

TEST(ViewBaseMessages, DraggedCursorOfEachGraphReachesTheView) {
  HookView v;
  CStcGraph& g = *v.graphs[1];
  // A value set on this one cursor shows that the reported position is read from the cursor being
  // dragged.
  g.m_Graph.FindCursor(static_cast<int>(g.m_CursorIds[1]))->m_dValue = 42.5;
  struct Case {
    const char* what;
    int dragging, dragId;
    int want;  // graph * 10 + cursor, -1 none
  } cases[] = {
      {"second cursor of the second graph", 1, static_cast<int>(g.m_CursorIds[1]), 11},
      {"no drag", 0, static_cast<int>(g.m_CursorIds[1]), -1},
      {"a cursor the view does not own", 1, 999, -1},
      {"no cursor", 1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // One view serves all the cases, so drags of the previous case must be cleared.
    v.drags.clear();
    g.m_bDragging = c.dragging;
    g.m_nDragId = c.dragId;
    // DraggedCursor sees a single graph and answers the cursor number alone, hence 11 % 10 = 1;
    // the graph number is added by the base when the mouse moves.
    EXPECT_EQ(views::DraggedCursor(g), c.want < 0 ? -1 : c.want % 10);
    Send(v, wm::MOUSEMOVE);
    if (c.want < 0) {
      EXPECT_TRUE(v.drags.empty());
    } else {
      ASSERT_EQ(v.drags.size(), 1u);
      EXPECT_EQ(v.drags[0].first, c.want);
      EXPECT_DOUBLE_EQ(v.drags[0].second, 42.5);
    }
  }
}

TEST(ViewBaseMessages, GraphMenuCopiesOnlyWhenIdleWithData) {
  struct Case {
    const char* what;
    bool measuring, data;
    // The measuring and no-data cases also choose an entry, so a menu opened by mistake would show
    // up as a command.
    int chosen;
    std::vector<int> want;
    bool asked;
  } cases[] = {
      {"copy data", false, true, CMeasViewBase::ID_COPY_DATA, {CMeasViewBase::ID_COPY_DATA}, true},
      {"copy image", false, true, CMeasViewBase::ID_COPY_IMAGE, {CMeasViewBase::ID_COPY_IMAGE}, true},
      {"cancelled", false, true, 0, {}, true},
      {"measuring", true, true, CMeasViewBase::ID_COPY_DATA, {}, false},
      {"no data", false, false, CMeasViewBase::ID_COPY_DATA, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HookView v;
    v.hasData = c.data;
    v.services.measuring = [&c] { return c.measuring; };
    std::vector<std::pair<int, std::string>> offered;
    // Plays the operator: keeps the offered entries and answers the chosen id, with 0 for a
    // cancelled menu. An empty offered list afterwards means that the menu was never opened.
    v.services.popupMenu = [&](const std::vector<std::pair<int, std::string>>& items) {
      offered = items;
      return c.chosen;
    };
    Send(v, WM_SHOW_CONTEXT_MENU);
    EXPECT_EQ(v.commands, c.want);
    EXPECT_EQ(!offered.empty(), c.asked);
    if (!offered.empty()) {
      ASSERT_EQ(offered.size(), 2u);
      EXPECT_EQ(offered[0].second, "Copy data");
      EXPECT_EQ(offered[1].second, "Copy image");
    }
  }
}

}  // namespace
