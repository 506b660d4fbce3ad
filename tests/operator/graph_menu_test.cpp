// The graphs' menus as the operator opens them: a right click on each graph
// of each view that shows data; the graphs that have no menu open none.
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <filesystem>
#include <functional>

#include "app/program/CommandRules.h"
#include "app/views/common/GraphPane.h"
#include "app/views/anisotropy/AnisotropyMeasView.h"
#include "app/views/irf/IrfMeasView.h"
#include "app/views/lifetime/LifetimeMeasView.h"
#include "app/views/spectrum/SpectMeasView.h"
#include "app/widgets/stcgraph.h"
#include "tests/operator/operator_test_support.h"

namespace {

namespace cmd = program::cmd;
using shell::ViewKind;

struct GraphCase {
  const char* name;
  ViewKind view;
  std::function<CStcGraph*(plat::ui::View&)> graph;
  bool menu;  // the graph has the copy menu; else a right click opens nothing
};

// The graph of a view of class V.
template <class V>
std::function<CStcGraph*(plat::ui::View&)> GraphOf(std::function<CStcGraph*(V&)> pick) {
  return [pick](plat::ui::View& view) -> CStcGraph* {
    auto* v = dynamic_cast<V*>(&view);
    return v != nullptr ? pick(*v) : nullptr;
  };
}

class GraphMenus : public optest::OperatorTest {
 protected:
  void Open(const std::string& path) {
    fileAnswers = {path};
    Command(cmd::kFileOpen);
    optest::Pump(50);
  }

  // Right-clicks every graph of the table; "Copy data" of each menu reaches
  // the clipboard.
  void RightClickEach(const std::vector<GraphCase>& cases) {
    for (const GraphCase& c : cases) {
      SCOPED_TRACE(c.name);
      plat::ui::View* view = View(c.view);
      ASSERT_NE(view, nullptr);
      CStcGraph* graph = c.graph(*view);
      ASSERT_NE(graph, nullptr);
      ASSERT_TRUE(graph->isVisible());
      QGuiApplication::clipboard()->clear();
      bool met = false;
      std::vector<std::string> items;
      modals.Once<QMenu>([&](QMenu& menu) {
        met = true;
        items = optest::MenuTexts(menu);
        optest::PickMenu(menu, "Copy data");
      });
      optest::RightClick(graph, graph->rect().center());
      if (c.menu) {
        ASSERT_TRUE(optest::PumpUntil([] { return !QGuiApplication::clipboard()->text().isEmpty(); }, 10))
            << ::testing::PrintToString(modals.seen);
        EXPECT_EQ(items, (std::vector<std::string>{"Copy data", "Copy image"}));
      } else {
        optest::Pump(300);
        EXPECT_FALSE(met) << ::testing::PrintToString(items);
      }
      modals.Clear();
    }
  }

  // Every graph the view shows, found among its widgets rather than listed:
  // each is a pane, and its right click opens the copy menu or, for a pane
  // built without one, nothing.
  void RightClickEveryShownGraph(ViewKind kind, const char* name, std::size_t expected) {
    plat::ui::View* view = View(kind);
    ASSERT_NE(view, nullptr) << name;
    std::vector<GraphCase> cases;
    std::vector<std::string> names;
    // The graph control has no meta-object of its own: every widget is asked.
    for (QWidget* w : view->findChildren<QWidget*>()) {
      auto* g = dynamic_cast<CStcGraph*>(w);
      if (g == nullptr || !g->isVisible()) continue;
      auto* pane = dynamic_cast<views::GraphPane*>(g);
      ASSERT_NE(pane, nullptr) << name << ": a shown graph that is no pane";
      names.push_back(std::string(name) + " graph " + std::to_string(names.size()));
      cases.push_back(
          {nullptr, kind, [g](plat::ui::View&) { return g; }, pane->RightClickMenu() == views::GraphPane::Menu::Copy});
    }
    // The names are taken once names no longer grows.
    for (std::size_t i = 0; i < cases.size(); ++i) cases[i].name = names[i].c_str();
    EXPECT_EQ(cases.size(), expected) << name;
    RightClickEach(cases);
  }
};

TEST_F(GraphMenus, EachGraphOfAViewWithDataOffersItsCopiesOnARightClickOrNothing) {
  ASSERT_TRUE(Start({"AnisotrophyMeasure=1", "MeasType=0"}));
  for (const char* file : {"tessellib/irf_v1.irf", "tessellib/spectrum_v9_tr.prf", "tessellib/decay_v9.dat"})
    Open(TestData(file));
  RightClickEach({
      {"IRF", ViewKind::kIrf, GraphOf<CIRFMeasView>([](auto& v) { return v.Graph(); }), true},
      {"spectrum", ViewKind::kSpectrum, GraphOf<CSpectMeasView>([](auto& v) { return &v.Graph; }), true},
      {"lifetime decays", ViewKind::kLifetime, GraphOf<CLifetimeMeasView>([](auto& v) { return &v.DecayGraph(); }),
       true},
      {"lifetime residual", ViewKind::kLifetime, GraphOf<CLifetimeMeasView>([](auto& v) { return &v.ResidualGraph(); }),
       false},
  });

  // A decay of the anisotropy set switches the frame to that kind.
  const std::string vv = (std::filesystem::path(ProgramFolder()) / "vv.pvv").string();
  std::filesystem::copy_file(TestData("tessellib/decay_v9.dat"), vv);
  Open(vv);
  auto* ani = ViewAs<CAnisotropyMeasView>(ViewKind::kAnisotropy);
  ASSERT_NE(ani, nullptr);
  ASSERT_TRUE(optest::PumpUntil([&] { return ani->isVisible(); }, 5));
  const auto graph = [](int g) { return GraphOf<CAnisotropyMeasView>([g](auto& v) { return &v.Graph(g); }); };
  RightClickEach({
      {"anisotropy decay", ViewKind::kAnisotropy, graph(0), true},
      {"anisotropy r(t)", ViewKind::kAnisotropy, graph(1), true},
      {"anisotropy residue", ViewKind::kAnisotropy, graph(2), false},
  });
}

TEST_F(GraphMenus, EveryShownGraphOfEveryViewIsAPaneThatAnswersItsRightClick) {
  ASSERT_TRUE(Start({"AnisotrophyMeasure=1", "MeasType=0"}));
  for (const char* file : {"tessellib/irf_v1.irf", "tessellib/spectrum_v9_tr.prf", "tessellib/decay_v9.dat"})
    Open(TestData(file));
  RightClickEveryShownGraph(ViewKind::kIrf, "IRF", 1);
  RightClickEveryShownGraph(ViewKind::kSpectrum, "spectrum", 1);
  RightClickEveryShownGraph(ViewKind::kLifetime, "lifetime", 2);

  const std::string vv = (std::filesystem::path(ProgramFolder()) / "vv.pvv").string();
  std::filesystem::copy_file(TestData("tessellib/decay_v9.dat"), vv);
  Open(vv);
  auto* ani = ViewAs<CAnisotropyMeasView>(ViewKind::kAnisotropy);
  ASSERT_NE(ani, nullptr);
  ASSERT_TRUE(optest::PumpUntil([&] { return ani->isVisible(); }, 5));
  RightClickEveryShownGraph(ViewKind::kAnisotropy, "anisotropy", 3);
}

}  // namespace
