// What the view base does for every view, through the program's own wiring:
// a dragged graph cursor reaches the view's cursor, and the main frame's
// change of the time unit takes every time-axis view's held times and unit
// along. The spectrum view holds wavelengths: its cursor stays.
#include <QApplication>
#include <QComboBox>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/program/ProgramDevices.h"
#include "app/resources/StringTable.h"
#include "app/shell/MainFrame.h"
#include "app/shell/ProgramWiring.h"
#include "app/shell/ShellDialogs.h"
#include "app/views/anisotropy/AnisotropyMeasView.h"
#include "app/views/irf/IrfMeasView.h"
#include "app/views/lifetime/LifetimeMeasView.h"
#include "app/views/spectrum/SpectMeasView.h"
#include "sim/SampleHooks.h"
#include "sim/SimulatedDevices.h"
#include "tests/app/shell/shell_test_support.h"
#include "tests/app/shell/shell_ui_env.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr int kTimeUnitBar = 212;  // the main frame's "Time Unit" bar

struct ViewRow {
  const char* name;
  bool anisotropyKind;  // the view is there when the program measures anisotropy
  std::function<plat::ui::View*(CLumivexApp&)> find;
  std::function<CStcGraph&(plat::ui::View&)> graph;  // the graph whose cursor 0 is dragged
  std::function<double(plat::ui::View&)> cursor;     // the view's own value of that cursor
  bool timeAxis;                                     // its cursor is a time
};

template <class V>
V& As(plat::ui::View& v) {
  return dynamic_cast<V&>(v);
}

const std::vector<ViewRow>& Rows() {
  static const std::vector<ViewRow> rows = {
      {"spectrum", false, [](CLumivexApp& a) { return a.View(shell::ViewKind::kSpectrum); },
       [](plat::ui::View& v) -> CStcGraph& { return As<CSpectMeasView>(v).Graph; },
       [](plat::ui::View& v) { return As<CSpectMeasView>(v).Cursor1Wavelength; }, false},
      {"lifetime", false, [](CLumivexApp& a) { return a.View(shell::ViewKind::kLifetime); },
       [](plat::ui::View& v) -> CStcGraph& { return As<CLifetimeMeasView>(v).DecayGraph(); },
       [](plat::ui::View& v) { return As<CLifetimeMeasView>(v).m_dCursor[0]; }, true},
      {"IRF", false, [](CLumivexApp& a) { return a.View(shell::ViewKind::kIrf); },
       [](plat::ui::View& v) -> CStcGraph& { return *As<CIRFMeasView>(v).Graph(); },
       [](plat::ui::View& v) { return As<CIRFMeasView>(v).m_dCursor1; }, true},
      {"anisotropy", true, [](CLumivexApp& a) { return a.View(shell::ViewKind::kAnisotropy); },
       [](plat::ui::View& v) -> CStcGraph& { return As<CAnisotropyMeasView>(v).Graph(0); },
       [](plat::ui::View& v) { return As<CAnisotropyMeasView>(v).m_dDecayCursor[0]; }, true},
  };
  return rows;
}

class ViewMessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    res::SetLanguage(res::Language::kEnglish);
    sim::RegisterSimulatedDevices();
  }
  void TearDown() override {
    program.reset();
    sim::UnregisterSimulatedDevices();
  }
  void Start(bool anisotropy) {
    program.reset();
    dirs.push_back(std::make_unique<testsupport::TempDir>());
    const std::string folder = dirs.back()->path();
    std::vector<std::string> lines = {"WarmUpTime=0", "ConfirmShutterState=0"};
    if (anisotropy) lines.insert(lines.end(), {"AnisotrophyMeasure=1", "MeasType=1"});
    shelltest::MakeProgramFolder(folder, lines);
    program = std::make_unique<shell::Program>();
    shelltest::SimulatedSettling(program->Devices());
    CLumivexApp::Options o = shelltest::StartOptions(folder);
    ASSERT_TRUE(program->Start(o, {}));
  }
  // The operator drags cursor 0 of the graph to x.
  static void Drag(plat::ui::View& view, CStcGraph& g, double x) {
    g.SetCursorValue(0, x, 0);
    g.m_bDragging = 1;
    g.m_nDragId = static_cast<int>(g.m_CursorIds.at(0));
    plat::SendMessage(view.GetSafeHwnd(), wm::MOUSEMOVE, 0, 0);
    g.m_bDragging = 0;
    g.m_nDragId = -1;
  }

  shelltest::BoxScript boxes;
  std::vector<std::unique_ptr<testsupport::TempDir>> dirs;
  std::unique_ptr<shell::Program> program;
};

TEST_F(ViewMessagesTest, DraggedCursorAndTimeUnitOnEveryView) {
  for (const bool anisotropy : {false, true}) {
    Start(anisotropy);
    CLumivexApp& app = program->App();
    CDataManager& dm = app.m_DataManager;
    QComboBox* unit = shelltest::BarCombo(*app.MainFrame(), kTimeUnitBar);
    ASSERT_NE(unit, nullptr);
    for (const ViewRow& row : Rows()) {
      if (row.anisotropyKind != anisotropy) continue;
      SCOPED_TRACE(row.name);
      plat::ui::View* view = row.find(app);
      ASSERT_NE(view, nullptr);
      auto* base = dynamic_cast<CMeasViewBase*>(view);
      ASSERT_NE(base, nullptr) << "the program plugged another view";
      CStcGraph& graph = row.graph(*view);
      ASSERT_GE(graph.m_CursorIds.size(), 1u);

      // From ns, whatever unit the settings started in.
      emit unit->activated(1);
      ASSERT_TRUE(shelltest::PumpUntil([&] { return !row.timeAxis || base->m_dTimeFactor == 1.0; }, 5));
      Drag(*view, graph, 5.0);
      EXPECT_DOUBLE_EQ(row.cursor(*view), 5.0);

      // ps, then back to ns, as the operator picks them on the bar.
      for (const auto& [index, factor] : {std::pair{0, 1000.0}, std::pair{1, 1.0}}) {
        emit unit->activated(index);
        EXPECT_DOUBLE_EQ(dm.GetTimeUnitFactor(), factor);
        ASSERT_TRUE(shelltest::PumpUntil([&] { return !row.timeAxis || base->m_dTimeFactor == factor; }, 5));
        QApplication::processEvents();
        EXPECT_DOUBLE_EQ(base->m_dTimeFactor, row.timeAxis ? factor : 1.0);
        EXPECT_DOUBLE_EQ(row.cursor(*view), row.timeAxis ? 5.0 * factor : 5.0);
      }
    }
  }
}

}  // namespace
