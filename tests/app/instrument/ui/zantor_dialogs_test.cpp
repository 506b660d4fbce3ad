// The instrument dialogs on the program's controller, against the simulated
// control unit behind the real control library: the commands the unit
// receives from each dialog.
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/data/TimingSetting.h"
#include "app/instrument/Zantor.h"
#include "app/instrument/ui/DetectorInitializeDlg.h"
#include "app/instrument/ui/IRQ1WarningDlg.h"
#include "app/instrument/ui/IrisSetting.h"
#include "app/instrument/ui/ZantorAccess.h"
#include "platform/core/msgbox.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "sim/zantor/control_unit.h"
#include "tests/app/instrument/ui/instrument_ui_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

namespace sz = sim::zantor;
using instrument_ui_test::AnswerBoxes;
using instrument_ui_test::RunModal;
using instrument_ui_test::VirtualClock;
using Strings = std::vector<std::string>;

// The detector dialog of the initialisation is not run here: the tests run
// the dialogs themselves afterwards.
struct QuietHost : IZantorHost {
  bool RunDetectorDialog(CZantor&, int) override { return true; }
};

class ZantorDialogs : public ::testing::Test {
 protected:
  // The copied folder must exist before the unit reads its tables from it, and the host, windows,
  // log folder and sleep must be set before Initialize uses them. The record is cleared last, so
  // that a test sees only the commands that follow the initialisation.
  void SetUp() override {
    std::filesystem::copy(testsupport::TestDataDir() + "/instrument_ui/zantor", dir.path(),
                          std::filesystem::copy_options::recursive);
    unit = sz::AddUnit(0);
    unit->SetFullStatus(true);
    ASSERT_TRUE(unit->SetLimitWindowsFromTables(dir / "Tables"));
    frame = std::make_unique<plat::QueueTarget>([](uint32_t, plat::WPARAM, plat::LPARAM) { return plat::LRESULT{0}; });
    z = std::make_unique<CZantor>();
    z->SetProgramFolder(dir.path());
    z->SetSettingsPath(dir / "Lumivex.ini");
    z->SetHost(&host);
    z->SetMainWindow(frame.get());
    z->SetNotifyWindow(frame.get());
    z->Control().SetLogFolder(dir / "log");
    // The controller's sleeps return at once, so its waits cost the tests no real time.
    z->SetSleep([](uint32_t) {});
    ASSERT_EQ(z->Initialize(frame.get(), 0, &ledTiming, &extLights, 0), 1);
    access = std::make_unique<ZantorAccess>(*z);
    unit->ClearReceived();
    AnswerBoxes(plat::IDOK);
  }
  // Taken down in reverse: access refers to the controller, and the controller was given the
  // frame's address. The simulated units go last, when nothing talks to them.
  void TearDown() override {
    access.reset();
    z.reset();
    frame.reset();
    sz::RemoveAll();
  }
  // Commands that begin with '?' are queries. What remains are the commands that change the unit,
  // in the order received.
  Strings Sets() {
    Strings out;
    for (auto& c : unit->Received())
      if (!c.empty() && c[0] != '?') out.push_back(c);
    return out;
  }

  testsupport::TempDir dir{"instrument-ui-zantor"};
  std::shared_ptr<sz::ControlUnit> unit;
  QuietHost host;
  std::unique_ptr<plat::QueueTarget> frame;
  CTimingSettingData ledTiming;
  std::vector<CTimingSettingData> extLights{1};
  std::unique_ptr<CZantor> z;
  std::unique_ptr<ZantorAccess> access;
  VirtualClock clock;
};

TEST_F(ZantorDialogs, DorvikRampUpAndDown) {
  ASSERT_EQ(z->m_nDetectorType, 1);
  // Taken from the loaded settings, so the expected ramp below follows the fixture data.
  const int target = z->m_nDorvikVoltage;  // 60 in the fixture settings
  // High voltage off, control voltage 4 and cooled.
  auto s = unit->State();
  s.highVoltage = false;
  s.controlVoltage = 4;
  s.cooled = true;
  unit->SetState(s);
  // The controller keeps its own copies of the high-voltage state and the detector voltage. They
  // are set to match the unit, so that the ramp starts from 4 on both sides.
  z->Cache().m_highVoltageOn = 0;
  z->m_nDetectorVoltage = 4;
  CDorvikInitializeDlg dlg(nullptr, &clock);
  dlg.m_pZantor = access.get();
  EXPECT_EQ(RunModal(dlg), plat::IDOK);
  // The voltage must be at 0 before the high voltage goes on: from 4 the dialog sends 3, 2, 1, 0,
  // then PHV O, then climbs in steps of 1. With a target of 60 that is 1 to 59 from the loop and a
  // final 60.
  Strings want{"PVC 3", "PVC 2", "PVC 1", "PVC 0", "PHV O"};
  for (int v = 1; v < target; ++v) want.push_back("PVC " + std::to_string(v));
  want.push_back("PVC " + std::to_string(target));
  EXPECT_EQ(Sets(), want);
  EXPECT_EQ(unit->State().controlVoltage, target);
  EXPECT_TRUE(unit->State().highVoltage);
  EXPECT_EQ(z->m_nDetectorVoltage.load(), target);
  EXPECT_EQ(z->Cache().m_highVoltageOn, 1);
}

TEST_F(ZantorDialogs, CoolingWaitAndCancel) {
  auto s = unit->State();
  s.coolerOn = false;
  s.cooled = false;
  unit->SetState(s);
  z->Cache().m_coolerOn = 0;
  // Far more queries than the test makes, so the detector never reports cooled and only the cancel
  // can end the wait.
  unit->SetCoolDownQueries(1000);  // after the cooler is switched on
  CDorvikInitializeDlg dlg(nullptr, &clock);
  dlg.m_pZantor = access.get();
  // The click comes 10 ms after the third full minute of the dialog's virtual time, clear of
  // whatever falls on the minute itself. It is passed to the UI thread, where widgets must be
  // used.
  clock.At(3 * 60000 + 10, [&] {
    plat::ui::CallOnUiThread(
        [&] { QTest::mouseClick(dlg.Control<QPushButton>(CDorvikInitializeDlg::kCancelId), Qt::LeftButton); });
  });
  EXPECT_EQ(RunModal(dlg), plat::IDCANCEL);
  EXPECT_EQ(dlg.EndCode(), 1);
  Strings pcs;
  for (auto& c : unit->Received())
    if (c == "?PCS") pcs.push_back(c);
  // Four queries by 180 010 ms fit one at the start and one at each of the three full minutes.
  EXPECT_EQ(pcs.size(), 4u);
  // The cancel sends no command of its own: the cooler was switched on once and stays on.
  EXPECT_EQ(Sets(), Strings{"PCL O"});
  EXPECT_EQ(z->Cache().m_coolerOn, 1);
}

TEST_F(ZantorDialogs, CoverWarningWaitsForTheCover) {
  // The cover is open (its interrupt is not raised: this is the dialog's wait).
  auto open = unit->State();
  open.coverClosed = false;
  unit->SetState(open);
  int asked = 0;
  // The first box is answered with the cover still open. The second closes the cover before it
  // returns, so the next query can end the wait.
  plat::ui::SetMessageBoxScript([&](const plat::MessageBoxRequest&) {
    if (++asked == 2) {
      auto closed = unit->State();
      closed.coverClosed = true;
      unit->SetState(closed);
    }
    return plat::IDOK;
  });
  CIRQ1WarningDlg dlg;
  dlg.m_pZantor = access.get();
  EXPECT_EQ(RunModal(dlg, [&] { QTest::mouseClick(dlg.Control<QPushButton>(plat::IDOK), Qt::LeftButton); }),
            plat::IDOK);
  EXPECT_EQ(asked, 2);
  Strings csw;
  for (auto& c : unit->Received())
    if (c == "?CSW") csw.push_back(c);
  // Three queries for two boxes: open, box, open, box, closed.
  EXPECT_EQ(csw.size(), 3u);
  EXPECT_EQ(z->m_bCoverOpen.load(), 0);
  // The script above holds references to locals of this test, so it is replaced before they go out
  // of scope.
  AnswerBoxes(plat::IDOK);
}

TEST_F(ZantorDialogs, RegulationClosesTheShutterAndSwitchesTheExcitationOff) {
  // With both automatic settings off, the iris and shutter are under manual control when the
  // dialog opens.
  z->Current().m_irisAuto = 0;
  z->Current().m_shutterAuto = 0;
  CIrisSetting dlg;
  dlg.m_pZantor = access.get();
  // Stands in for running the light-adjustment dialog: it answers OK at once with iris position 1
  // and the other results at their defaults.
  dlg.m_RunSetup = [](CIrisLightAdjustDlg& d) {
    d.m_Result = {};
    d.m_Result.IrisPosition = 1;
    return plat::IDOK;
  };
  Strings whileOpen;
  EXPECT_EQ(RunModal(dlg,
                     [&] {
                       QTest::mouseClick(dlg.Control<QPushButton>(CIrisSetting::kSetupId), Qt::LeftButton);
                       // The commands sent so far are saved and the record cleared, so that those
                       // of the set-up and those of the closing can be checked apart.
                       whileOpen = Sets();
                       unit->ClearReceived();
                       QTest::keyClick(&dlg, Qt::Key_Escape);
                     }),
            plat::IDCANCEL);
  EXPECT_EQ(unit->State().shutterOpen, false);
  EXPECT_FALSE(unit->State().ledOn);
  EXPECT_FALSE(unit->State().triggerOut);
  const Strings closing = Sets();
  EXPECT_NE(std::find(closing.begin(), closing.end(), "SHT C"), closing.end());
  EXPECT_NE(std::find(whileOpen.begin(), whileOpen.end(), "SHT O"), whileOpen.end());
  EXPECT_NE(std::find(whileOpen.begin(), whileOpen.end(), "LED O"), whileOpen.end());
}

}  // namespace
