// A spectrum scan with the external spectrograph, end to end below the
// frame: the measurement manager steps the program's binder, which moves the
// real plug-in over the real kit to the simulated spectrograph. A point the
// spectrograph does not reach ends the scan as a failed step, keeps what was
// measured and shows the kit's reason. The kit's 30 s reply time-out is the
// one asked for; the kit waits at most its own bound (3 s) for an answer,
// which the test shortens instead of sleeping it: an answer later than the
// bound is a failed move.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/instrument/SpectrographPlugin.h"
#include "app/measurement/MeasManager.h"
#include "app/measurement/SpectrographBinding.h"
#include "platform/core/dynlib.h"
#include "platform/core/msgbox.h"
#include "platform/core/profile.h"
#include "sim/spectrograph/SimulatedSpectrograph.h"
#include "tests/app/measurement/measurement_test_support.h"
#include "tests/support/beside_executable.h"

namespace {

constexpr int kPort = 74;
constexpr int kKitReplyTimeoutMs = 30000;

// The kit's wait for a reply that never comes, cut short for the test.
class ShortKitTimeOut {
 public:
  explicit ShortKitTimeOut(int ms) { ::setenv("LUMIVEX_ARC_TIMEOUT_MS", std::to_string(ms).c_str(), 1); }
  ~ShortKitTimeOut() { ::unsetenv("LUMIVEX_ARC_TIMEOUT_MS"); }
  ShortKitTimeOut(const ShortKitTimeOut&) = delete;
  ShortKitTimeOut& operator=(const ShortKitTimeOut&) = delete;
};

// The binder opened on the simulated spectrograph, published on the port
// the plug-in's settings name.
void OpenOn(sim::SimulatedSpectrograph& spectrograph, const testsupport::FileBesideExecutable& ini,
            CSpectrographPlugin& binder) {
  ASSERT_TRUE(spectrograph.IsRunning());
  spectrograph.PublishAs(kPort);
  plat::WritePrivateProfileString("Device", "Model", "SP-2150", ini.Path());
  plat::WritePrivateProfileString("SP-2150", "PortName", ("COM" + std::to_string(kPort)).c_str(), ini.Path());
  ASSERT_EQ(binder.Open(), 1);
}

TEST(SpectrographScan, AFailedMoveEndsTheScanWithTheKitsReason) {
  ShortKitTimeOut shortWait(300);
  testsupport::FileBesideExecutable ini("Monarel.ini");  // the plug-in's settings file
  sim::SimulatedSpectrograph spectrograph;               // an SP-2150
  CSpectrographPlugin binder;
  ASSERT_NO_FATAL_FAILURE(OpenOn(spectrograph, ini, binder));
  meas::SpectrographBinding spectrographInUse(binder);
  // The kit the plug-in loaded, to see the reply time-out it was asked for.
  plat::Library kit;
  ASSERT_TRUE(kit.LoadBesideExecutable("ARC_Instrument_x64.so")) << kit.Error();
  auto lastReplyTimeout = kit.Function<int32_t (*)()>("ARC_Sim_LastReplyTimeout");
  ASSERT_NE(lastReplyTimeout, nullptr);

  struct Case {
    const char* name;
    sim::SpectrographFault fault;
    const char* reason;
  } cases[] = {
      {"no answer", sim::SpectrographFault::kNoAnswer, "No reply from the instrument"},
      {"garbage", sim::SpectrographFault::kGarbage, "Unreadable reply from the instrument"},
      {"refusal", sim::SpectrographFault::kRefuse, "Command refused by the instrument"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    spectrograph.SetFault(sim::SpectrographFault::kNone);
    meastest::VirtualClock clock;
    meastest::SimInstrument inst;
    meastest::SimStage stage;
    stage.open = false;
    meastest::FrameFixture frame;
    meastest::SimBoard board{clock};
    board.rateFn = [&] { return inst.shutterOpen ? 10 : 0; };
    CDataManager dm;
    dm.EditSettings()->MonochromatorType = 1;
    dm.EditSettings()->BackgroundAverageCount = 1;
    dm.EditSettings()->BackgroundGetInterval = 0;
    dm.EditSettings()->MoveWLWait = 0;
    dm.EditSettings()->UseBoard = board.GetBoardKind();
    for (int k = 0; k < kBoardKindCount; ++k) {
      auto s = dm.EditSpectMeasCond(k);
      s->EmissionWavelengthFrom = 400;
      s->EmissionWavelengthTo = 420;
      s->StepWidth = 5;
      s->IntegCount = 1;
      s->DwellTime = 0.1;
    }
    CMeasManager mgr;
    mgr.Initialize(&dm, &inst, &board, &spectrographInUse, &stage, &frame.target);
    mgr.SetClock(&clock);
    mgr.SetMessagePump([&] { frame.target.Pump(); });
    // Reports: the start's, then one after each point. The third point's move fails.
    frame.onProgress = [&] {
      if (frame.progress == 3) {
        spectrograph.ClearCommands();
        spectrograph.SetFault(c.fault);
      }
    };
    plat::ClearAskedMessageBoxes();
    ASSERT_EQ(mgr.StartMeasurement(MEAS_TYPE_SPECTRUM, 0, "", nullptr), 1);
    ASSERT_TRUE(frame.PumpUntilEnded(1, 30));
    mgr.WaitMeasureEnd();

    EXPECT_EQ(spectrograph.Commands(), std::vector<std::string>{"410.0 GOTO"}) << "the move was tried once";
    EXPECT_EQ(lastReplyTimeout(), kKitReplyTimeoutMs);
    EXPECT_EQ(mgr.LoopError(), 2) << "a failed step";
    EXPECT_FALSE(inst.shutterOpen.load());
    std::vector<std::string> asked;
    for (const auto& box : plat::AskedMessageBoxes()) asked.push_back(box.text);
    EXPECT_EQ(asked, std::vector<std::string>{c.reason});
    // The points measured before stay; the rest were never measured.
    ASSERT_EQ(dm.GetSpectProfileCount(), 1);
    const CSpectProfData* p = dm.GetSpectProfile(0);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->Values.size(), 5u);
    EXPECT_GT(p->Values[0], 0.0);
    EXPECT_GT(p->Values[1], 0.0);
    for (size_t i = 2; i < 5; ++i) EXPECT_DOUBLE_EQ(p->Values[i], 0.0) << i;
  }
  spectrograph.SetFault(sim::SpectrographFault::kNone);
  binder.Close();
}

// The kit waits for an answer at most its bound, never longer than the
// reply time-out it is given; LUMIVEX_ARC_TIMEOUT_MS sets the bound.
TEST(SpectrographScan, TheKitWaitsAtMostItsBound) {
  plat::Library kit;
  ASSERT_TRUE(kit.LoadBesideExecutable("ARC_Instrument_x64.so")) << kit.Error();
  auto replyWait = kit.Function<int32_t (*)(int32_t)>("ARC_Sim_ReplyWait");
  ASSERT_NE(replyWait, nullptr);
  ::unsetenv("LUMIVEX_ARC_TIMEOUT_MS");
  EXPECT_EQ(replyWait(kKitReplyTimeoutMs), 3000);
  EXPECT_EQ(replyWait(1000), 1000);
  {
    ShortKitTimeOut shortWait(300);
    EXPECT_EQ(replyWait(kKitReplyTimeoutMs), 300);
  }
  {
    ShortKitTimeOut longWait(10000);
    EXPECT_EQ(replyWait(kKitReplyTimeoutMs), 10000);
    EXPECT_EQ(replyWait(1000), 1000);
  }
}

// An answer within the bound is a move; one past it is a failed move with
// the kit's reason, not a success.
TEST(SpectrographScan, AnAnswerPastTheKitsBoundIsAFailedMove) {
  ShortKitTimeOut shortWait(300);
  testsupport::FileBesideExecutable ini("Monarel.ini");
  sim::SimulatedSpectrograph spectrograph;
  CSpectrographPlugin binder;
  ASSERT_NO_FATAL_FAILURE(OpenOn(spectrograph, ini, binder));
  plat::ClearAskedMessageBoxes();
  spectrograph.SetFault(sim::SpectrographFault::kLateAnswer, 100);
  EXPECT_EQ(binder.SetWavelength(410.0), 1);
  EXPECT_TRUE(plat::AskedMessageBoxes().empty());
  spectrograph.SetFault(sim::SpectrographFault::kLateAnswer, 1500);
  EXPECT_EQ(binder.SetWavelength(420.0), 0);
  std::vector<std::string> asked;
  for (const auto& box : plat::AskedMessageBoxes()) asked.push_back(box.text);
  EXPECT_EQ(asked, std::vector<std::string>{"No reply from the instrument"});
  spectrograph.SetFault(sim::SpectrographFault::kNone);
  binder.Close();
}

}  // namespace
