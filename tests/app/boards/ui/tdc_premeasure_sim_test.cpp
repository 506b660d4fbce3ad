// The TDC module's regulation dialog on the real board class, over the TDC
// library and the simulated module: a manual preview shows the simulated
// decay, and leaving switches the light off and gives the board its stop
// condition back. The test runs from a private copy of itself, beside which
// the library finds its settings file.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/private_folder.h"
#include "app/boards/TDC.h"
#include "app/data/TimingSetting.h"
#include "app/messages/Messages.h"
#include "platform/core/message.h"
#include "app/boards/ui/TDCDialogBoard.h"
#include "app/boards/ui/TDCPreMeasureSetting.h"
#include "platform/core/numconv.h"
#include "platform/core/paths.h"
#include "sim/quillon01/Quillon01Sim.h"
#include "tests/app/boards/ui/boards_ui_test_support.h"

namespace {

// Runs during static initialisation, before main. g_moved is defined after it in the same file and
// so reads a finished value; an empty path makes the test stop at its first assertion, before it
// writes any settings file.
const std::string g_dir = testsupport::RunFromPrivateFolder("LUMIVEX_BOARDS_UI_SIM_DIR", "boards-ui-sim");
const bool g_moved = !g_dir.empty();

// Range 0: mode 0; range 1: mode 1 (multi stop), 4096 channels; range 2: mode 2.
constexpr const char kModuleSettings[] =
    "[Register_Mmode]\r\nR00 0x0000001\r\nR07 0x0001FC8\r\n\r\n"
    "[Register_Imode]\r\nR04 0x0000000\r\nR05 0x0000100\r\nR07 0x0281FC8\r\n\r\n[TimeRange]\r\n"
    "TimeRange_00_0=200 ns\r\nTimeRange_00_12=0\r\nTimeRange_00_4=1000\r\nTimeRange_00_6=63\r\n"
    "TimeRange_00_7=4096\r\nTimeRange_00_8=0\r\n"
    "TimeRange_01_0=300 ns multi\r\nTimeRange_01_12=1\r\nTimeRange_01_4=1000\r\nTimeRange_01_6=1\r\n"
    "TimeRange_01_7=4096\r\nTimeRange_01_8=0\r\n"
    "TimeRange_02_0=300 ns\r\nTimeRange_02_12=2\r\nTimeRange_02_4=1000\r\nTimeRange_02_6=1\r\n"
    "TimeRange_02_7=4096\r\nTimeRange_02_8=0\r\n"
    "[Other]\r\nDutyDiff=5\r\nCommandRetryCount=2\r\n";

// Gives the board its settings path and timing record and drops log lines. CurrentTDCTiming hands
// out a pointer to the member, so the host must outlive the board. StartStopOverride returns false
// and leaves its argument unwritten.
class TdcHost : public IBoardHost {
 public:
  std::string SettingsPath() const override { return settings; }
  void WriteLog(const std::string&) override {}
  void Bye() override {}
  const CTimingSettingData* CurrentTDCTiming() override { return &timing; }
  bool StartStopOverride(int*) override { return false; }
  std::string settings;
  CTimingSettingData timing;
};

TEST(TDCPreMeasureOnTheSimulatedModule, ManualPreviewShowsTheDecayAndLeavesTheLightOff) {
  ASSERT_TRUE(g_moved);
  // The temporary stream is closed at the end of the statement, so the text is on disk before
  // Initialize runs. Binary mode keeps the \r\n line ends as written.
  std::ofstream(plat::JoinPath(g_dir, "Quillon-01.ini"), std::ios::binary) << kModuleSettings;
  TdcHost host;
  host.settings = plat::JoinPath(g_dir, "Lumivex.ini");
  std::ofstream(host.settings, std::ios::binary)
      << "[TDC-TDC]\r\nDummyMode=0\r\n[TDC-Setup]\r\nTimeRange=0\r\nChannelSelect=3\r\n"
         "[TDCAdjustData]\r\nBaseTimeCh=0.000100\r\n";
  host.timing.TimeRangeCutNo = 100;
  auto module = sim::Quillon01Sim::Attach(sim::Quillon01Sim::Config{});
  plat::QueueTarget frame{[](uint32_t, plat::WPARAM, plat::LPARAM) -> plat::LRESULT { return 0; }};
  CTDC tdc(&host, nullptr);
  tdc.SetNotifyWindow(&frame, WM_DEVICE_DETACHED);
  ASSERT_EQ(tdc.Initialize(), 1);
  // The settings start the board in range 0. Range 1 has TimeRange_01_12=1, which the next check
  // expects back as measure mode 1.
  ASSERT_EQ(tdc.SetTimeRangeIndex(1), 1);
  ASSERT_EQ(tdc.GetMeasureMode(), 1);
  // Differs from what a zeroed record holds, so the comparison at the end can only pass if the
  // board really has this condition again.
  const STOP_CONDITION before{1, 10.0f};
  ASSERT_EQ(tdc.SetStopCondition(&before), 1);

  CTDCDialogBoard board(tdc);
  boardtest::FakeZantor z;
  boardtest::FakeServices svc;
  boardtest::AnswerBoxes(nullptr);
  CTDCPreMeasureSetting dlg;
  dlg.m_pZantor = &z;
  dlg.m_pTDC = &board;
  dlg.m_pServices = &svc;
  dlg.m_bAuto = 0;
  // Declared outside the lambda because it is checked after the dialog has ended.
  double peak = 0.0;
  // The first lambda presses Start. The second is asked repeatedly and returns false while the
  // peak field reads zero. Once a peak shows, the same button stops the preview; this must come
  // before Cancel, which is disabled while the preview runs.
  const int r = boardtest::RunUntil(
      dlg, [&] { boardtest::Click(dlg, 1877); },
      [&] {
        peak = plat::AtoF(boardtest::TextOf(dlg, 1868).c_str());
        if (peak <= 0.0) return false;
        boardtest::Click(dlg, 1877);  // Stop
        boardtest::Click(dlg, plat::IDCANCEL);
        return true;
      },
      8000);
  EXPECT_EQ(r, plat::IDCANCEL);
  // A peak of zero can have several causes, so the message adds the boxes asked, the number of
  // recoveries and the instrument's events.
  EXPECT_GT(peak, 0.0) << ::testing::PrintToString(boardtest::AskedTexts()) << " recoveries "
                       << svc.recoveryTexts.size() << " events " << ::testing::PrintToString(z.Events());
  EXPECT_FALSE(z.excitation);
  EXPECT_FALSE(z.shutterOpen);
  STOP_CONDITION after{};
  tdc.GetStopCondition(&after);
  EXPECT_EQ(after.Condition, before.Condition);
  EXPECT_EQ(after.Value, before.Value);
  // The board is shut down while the module is still attached; only then is the module taken away.
  tdc.Terminate();
  module->Remove();
}

}  // namespace
