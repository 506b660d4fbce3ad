// The graphs' menus as the operator opens them: a right click on the graph
// of a view that shows data.
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>

#include "app/program/CommandRules.h"
#include "app/widgets/stcgraph.h"
#include "platform/ui/docview.h"
#include "tests/operator/operator_test_support.h"

namespace {

namespace cmd = shell::cmd;
using shell::ViewKind;

class GraphMenus : public optest::OperatorTest {};

struct GraphCase {
  const char* name;
  ViewKind view;
  std::size_t graph;  // of the view's graphs, in the order they were made
};

TEST_F(GraphMenus, TheGraphsOfViewsWithDataOfferTheirCopiesOnARightClick) {
  ASSERT_TRUE(Start());
  for (const char* file : {"tessellib/irf_v1.irf", "tessellib/spectrum_v9_tr.prf"}) {
    fileAnswers = {TestData(file)};
    Command(cmd::kFileOpen);
    optest::Pump(50);
  }
  const GraphCase cases[] = {
      {"IRF", ViewKind::kIrf, 0},
      {"spectrum", ViewKind::kSpectrum, 0},
  };
  for (const GraphCase& c : cases) {
    SCOPED_TRACE(c.name);
    plat::ui::View* view = View(c.view);
    ASSERT_NE(view, nullptr);
    const QList<CStcGraph*> graphs = view->findChildren<CStcGraph*>();
    ASSERT_GT(graphs.size(), static_cast<qsizetype>(c.graph));
    CStcGraph* graph = graphs[static_cast<qsizetype>(c.graph)];
    QGuiApplication::clipboard()->clear();
    std::vector<std::string> items;
    modals.Once<QMenu>([&items](QMenu& menu) {
      items = optest::MenuTexts(menu);
      optest::PickMenu(menu, "Copy data");
    });
    optest::RightClick(graph, graph->rect().center());
    ASSERT_TRUE(optest::PumpUntil([] { return !QGuiApplication::clipboard()->text().isEmpty(); }, 10))
        << ::testing::PrintToString(modals.seen);
    EXPECT_EQ(items, (std::vector<std::string>{"Copy data", "Copy image"}));
  }
}

}  // namespace
