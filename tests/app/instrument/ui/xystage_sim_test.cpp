// The XY-stage set-up dialog on the program's stage class through its
// adapter: over the serial line to the simulated stage controller, and in
// the stage's dummy mode. Jogs and the typed target reach the controller
// clamped and rounded; every way out leaves the stage where it was sent.
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/data/DataManager.h"
#include "app/instrument/XYStage.h"
#include "app/instrument/ui/XYStageAccess.h"
#include "app/instrument/ui/XYStageSetupDlg.h"
#include "app/resources/StringTable.h"
#include "platform/core/profile.h"
#include "sim/xystage/StageController.h"
#include "tests/app/instrument/ui/instrument_ui_test_support.h"
#include "tests/app/instrument/xystage_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/ui/dialog_test_support.h"

namespace {

using Dlg = CXYStageSetupDlg;
using instrument_ui_test::AnswerBoxes;
using instrument_ui_test::AskedTexts;
using instrument_ui_test::RunModal;
using instrument_ui_test::VirtualClock;
using testsupport::Click;
using Strings = std::vector<std::string>;

// Must equal the PortNo written to the settings in SetUp: com ties this number to the simulator's
// device, and the stage opens the port its settings name.
constexpr int kPort = 45;

std::string Field(Dlg& d, int id) { return d.Control<QLineEdit>(id)->text().toStdString(); }

class XYStageSim : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.Ok());
    res::SetLanguage(res::Language::kEnglish);
    AnswerBoxes(plat::IDOK);
    settle.Watch(&stage.m_Control.Port());
    // Advancing the manual clock does not move bytes through the line, so after each simulated
    // sleep the hook waits for the line to settle before the stage looks for its reply.
    clock.afterSleep = [this] { settle.Wait(); };
    stage.SetIniBasePath(dir / "Lumivex");
    stage.SetClock(&clock);
    testsupport::WriteBytes(dir / "Lumivex.ini",
                            "[XYSTAGE]\r\nPortNo=45\r\nMinPositionX=0\r\nMaxPositionX=50\r\nMinPositionY=-10\r\n"
                            "MaxPositionY=40\r\n");
    // Drops cached settings, so that the stage reads the file just written and not an earlier
    // copy.
    plat::FlushProfileCache();
    dm.EditAppSetting()->XYStageSmallStep = 0.5;
    dm.EditAppSetting()->XYStageLargeStep = 5.0;
  }
  // The record is cleared once the line is quiet, so that the commands of the connection itself do
  // not count in a test.
  void Connect() {
    ASSERT_EQ(stage.Connect(), 1);
    settle.Wait();
    sim.ClearRecord();
  }
  Strings Sent() {
    settle.Wait();
    return sim.Commands();
  }
  // Keeps only the commands that set the stage moving. Position and motion queries sent meanwhile
  // would otherwise upset the counts.
  Strings Moves() {
    Strings out;
    for (const auto& c : Sent())
      if (c.find("GOABS") != std::string::npos || c.find("HOME") != std::string::npos) out.push_back(c);
    return out;
  }

  // The order of these members matters: sim reads clock, settle and com take sim, and access wraps
  // stage. Destruction runs the other way, so each one goes before the object it refers to. The
  // dialog has a clock of its own.
  testsupport::TempDir dir{"xystage-sim-dialog"};
  xystagetest::ManualClock clock;
  sim::xystage::StageController sim{[this] { return clock.Now(); }};
  xystagetest::LineSettle settle{sim};
  xystagetest::ComPort com{kPort, sim.DevicePath()};
  CXYStage stage;
  CXYStageAccess access{stage};
  CDataManager dm;
  VirtualClock dialogClock;
};

TEST_F(XYStageSim, JogsAndTargetsReachTheController) {
  Connect();
  struct Case {
    std::string name;
    std::function<void(Dlg&)> act;
    std::string sent;
    double x, y;
  };
  // Each case starts from 0/0 with steps of 0.5 and 5. X: 0 + 0.5 = 0.5. X: 0 - 5 = -5, raised to
  // the minimum 0 and still sent. Y: 0 + 5 = 5, inside -10 to 40.
  const std::vector<Case> cases = {
      {"> by the small step", [](Dlg& d) { Click(d, Dlg::kXSmallPlusId); }, "AXISX:GOABS 0.500000", 0.5, 0.0},
      {"<< below the minimum", [](Dlg& d) { Click(d, Dlg::kXLargeMinusId); }, "AXISX:GOABS 0.000000", 0.0, 0.0},
      {"Y >> by the large step", [](Dlg& d) { Click(d, Dlg::kYLargePlusId); }, "AXISY:GOABS 5.000000", 0.0, 5.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Back to 0/0, so that a case does not depend on where the one before it ended. The record is
    // cleared after these moves, which would otherwise be counted.
    ASSERT_EQ(stage.MoveAbsX(0.0), kXYStageOk);
    ASSERT_EQ(stage.MoveAbsY(0.0), kXYStageOk);
    ASSERT_EQ(stage.WaitForStop(), kXYStageOk);
    sim.ClearRecord();
    Dlg d(nullptr, &dialogClock);
    d.m_pStage = &access;
    d.m_pDataManager = &dm;
    EXPECT_EQ(RunModal(d,
                       [&] {
                         c.act(d);
                         Click(d, Dlg::kCloseId);
                       }),
              plat::IDCANCEL);
    // Exactly one move is expected: the jog sends it, and closing the dialog adds none.
    const Strings moves = Moves();
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0], c.sent);
    // The dialog may close while the axis still travels, so the position is compared only after
    // the stop.
    ASSERT_EQ(stage.WaitForStop(), kXYStageOk);
    EXPECT_DOUBLE_EQ(sim.PositionX(), c.x);
    EXPECT_DOUBLE_EQ(sim.PositionY(), c.y);
    EXPECT_EQ(AskedTexts(), Strings{});
  }
}

TEST_F(XYStageSim, DummyStageStaysInsideItsLimits) {
  // Connect is not called here, so the limits have to be read by hand. The settings hold no
  // DummyMode key, which is why the next line sets the mode directly.
  ASSERT_EQ(stage.ReadSettings(), 1);
  stage.m_nDummyMode = 1;
  access.SetSimulated(49.9, 0.0);
  EXPECT_DOUBLE_EQ(stage.m_dSimX, 49.9);
  // Non-finite input leaves the simulated position alone.
  access.SetSimulated(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity());
  EXPECT_DOUBLE_EQ(stage.m_dSimX, 49.9);
  EXPECT_DOUBLE_EQ(stage.m_dSimY, 0.0);
  Dlg d(nullptr, &dialogClock);
  d.m_pStage = &access;
  d.m_pDataManager = &dm;
  EXPECT_EQ(RunModal(d,
                     [&] {
                       // 49.9 + 5 = 54.9 is cut to the maximum 50. The Y jog below gives 0 - 5 =
                       // -5, which stands because the minimum is -10.
                       Click(d, Dlg::kXLargePlusId);
                       EXPECT_EQ(Field(d, Dlg::kXId), "50.000");
                       Click(d, Dlg::kYLargeMinusId);
                       EXPECT_EQ(Field(d, Dlg::kYId), "-5.000");
                       QTest::keyClick(&d, Qt::Key_Escape);
                     }),
            plat::IDCANCEL);
  // Escape returns the cancel code but does not undo the jogs.
  EXPECT_DOUBLE_EQ(stage.m_dSimX, 50.0);
  EXPECT_DOUBLE_EQ(stage.m_dSimY, -5.0);
  EXPECT_EQ(sim.Commands(), Strings{});
}

}  // namespace
