// The fit as every view walks it, over a scripted fit library: what is
// shown on a refusal, what is stopped and what is stored.
#include <gtest/gtest.h>

#include <QApplication>
#include <string>
#include <vector>

#include "app/views/common/GraphPane.h"
#include "app/views/common/ViewFit.h"
#include "app/messages/Messages.h"
#include "platform/core/message.h"
#include "platform/core/msgbox.h"

namespace {

// A fit library without any computation: accept decides whether a start succeeds, refusal and
// final are the statuses written into the request, and stops counts the calls to Stop.
class ScriptedBackend : public analysis::FitBackend {
 public:
  int accept = 1, refusal = FIT_STATUS_BUSY, final = FIT_STATUS_DONE, stops = 0;
  int Start(tagFITREQUEST* r) override {
    // The request's status is written only on a refusal; an accepted fit gets its status in Fetch.
    if (!accept) r->status = refusal;
    return accept;
  }
  int Poll(int*, std::string*) override { return 0; }
  int Fetch(tagFITREQUEST* r) override {
    r->status = final;
    return 1;
  }
  int Stop() override {
    ++stops;
    return 1;
  }
};

TEST(ViewFit, RefusalsAreShownStopsAndFailuresStoreNothing) {
  struct Case {
    const char* name;
    bool prepared;
    int accept;
    int wait;  // what the wait returns
    int final;
    analysis::FitOutcome outcome;
    // Flattened as text, caption, text, caption, so one box takes two entries and an empty list
    // means that no box was shown.
    std::vector<std::string> boxes;  // text and caption of each box
    int stops;
  };
  const Case cases[] = {
      {"prepare refused",
       false,
       1,
       plat::IDOK,
       FIT_STATUS_DONE,
       analysis::FitOutcome::PrepareFailed,
       {"Analysis range is invalid", ""},
       0},
      {"start refused",
       true,
       0,
       plat::IDOK,
       FIT_STATUS_DONE,
       analysis::FitOutcome::Refused,
       {"Parameter Error!!", "lifetime"},
       0},
      {"stopped", true, 1, plat::IDCANCEL, FIT_STATUS_DONE, analysis::FitOutcome::Stopped, {}, 1},
      {"aborted", true, 1, plat::IDOK, FIT_STATUS_ABORTED, analysis::FitOutcome::NotStored, {}, 0},
      {"done", true, 1, plat::IDOK, FIT_STATUS_DONE, analysis::FitOutcome::Stored, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedBackend backend;
    backend.accept = c.accept;
    backend.final = c.final;
    analysis::FitRunner runner(backend);
    // The asked boxes are kept outside the runner, so those of the previous case would otherwise
    // be counted again.
    plat::ClearAskedMessageBoxes();
    int waits = 0, stored = 0;
    const auto outcome = views::RunViewFit(
        runner,
        [&](analysis::FitRunner& r) {
          // Stands in for the wait dialog. With IDOK it polls until the runner reports the end;
          // with IDCANCEL it returns at once, leaving the fit in flight so that RunViewFit has to
          // stop it.
          ++waits;
          // The operator stops a fit that still runs.
          if (c.wait == plat::IDOK)
            while (!r.Poll({})) {
            }
          return c.wait;
        },
        nullptr,
        [&](tagFITREQUEST& r, std::string& error) {
          // Set here and checked in the store callback, which shows that the prepared request is
          // the one that reaches it.
          r.components = 2;
          // This text becomes the message box of a failed preparation, shown with an empty
          // caption.
          if (!c.prepared) error = "Analysis range is invalid";
          return c.prepared;
        },
        [&](const tagFITREQUEST& r) {
          EXPECT_EQ(r.components, 2);
          ++stored;
          return true;
        });
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(stored, outcome == analysis::FitOutcome::Stored ? 1 : 0);
    // The wait is entered only after a successful preparation and an accepted start.
    EXPECT_EQ(waits, c.prepared && c.accept ? 1 : 0);
    EXPECT_EQ(backend.stops, c.stops);
    std::vector<std::string> boxes;
    for (const plat::MessageBoxRequest& r : plat::AskedMessageBoxes()) boxes.insert(boxes.end(), {r.text, r.caption});
    EXPECT_EQ(boxes, c.boxes);
    // The runner must be free again after every outcome, refusals and stops included, or the next
    // fit could not start.
    EXPECT_FALSE(runner.InFlight());
  }
}

// A pane's right click asks its owner for the menu, or sends nothing.
TEST(GraphPane, TheMenuIsDecidedWhenTheGraphIsBuilt) {
  // Declared before the panes, so it outlives them while they hold its address as owner.
  plat::QueueTarget target([](uint32_t, plat::WPARAM, plat::LPARAM) { return plat::LRESULT{0}; });
  const plat::HWND owner = &target;
  const views::GraphPane copy(nullptr, owner, views::GraphPane::Menu::Copy);
  const views::GraphPane none(nullptr, owner, views::GraphPane::Menu::None);
  EXPECT_EQ(copy.m_nRClickMsg, static_cast<int>(WM_SHOW_CONTEXT_MENU));
  EXPECT_EQ(none.m_nRClickMsg, -1);
  EXPECT_EQ(copy.GetOwner(), owner);
  EXPECT_EQ(copy.RightClickMenu(), views::GraphPane::Menu::Copy);

  views::GraphPane pane(nullptr, owner, views::GraphPane::Menu::Copy);
  // The result is the cursor's position in m_CursorIds, counted from 0; lookups in the graph need
  // the id stored there.
  EXPECT_EQ(views::AddGraphCursor(pane, 0, 0x0000FF), 0);
  EXPECT_EQ(views::AddGraphCursor(pane, 1, 0x00FF00, false), 1);
  ASSERT_EQ(pane.m_CursorIds.size(), 2u);
  EXPECT_EQ(pane.m_Graph.FindCursor(static_cast<int>(pane.m_CursorIds[0]))->m_bVisible, 1);
  // The second cursor was added with false as its last argument, so it exists but starts hidden.
  EXPECT_EQ(pane.m_Graph.FindCursor(static_cast<int>(pane.m_CursorIds[1]))->m_bVisible, 0);
  // Nothing is measured yet: no band zooms.
  EXPECT_FALSE(pane.BandZoom({10, 10}, {50, 50}, true));
}

}  // namespace
