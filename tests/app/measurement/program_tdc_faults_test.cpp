// A TDC module that fails in the middle of a lifetime measurement, through
// the program's devices with their shipped settings over the simulated
// module and control unit: the measurement ends with the loop's error
// within a few seconds of the fault, and a stop request is honoured within
// one pipe time-out. The module's waits for answers that do not come pass
// on its own clock, on which the bounds are measured.
//
// The TDC library reads its settings beside the executable, so the program
// runs from a private folder with its own copy of the shipped module
// settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/boards/TDC.h"
#include "app/program/ProgramDevices.h"
#include "platform/core/log.h"
#include "platform/core/paths.h"
#include "platform/core/profile.h"
#include "sim/quillon01/Quillon01Sim.h"
#include "sim/zantor/control_unit.h"
#include "tests/app/measurement/measurement_test_support.h"
#include "tests/support/private_folder.h"
#include "tests/support/program_log.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"

namespace {

const std::string g_dir = testsupport::RunFromPrivateFolder("LUMIVEX_MEAS_PROGRAM_TEST_DIR", "meas-program-test",
                                                            {"Quillon-01.ini", "Tables"});
const bool g_moved = !g_dir.empty();

class QuietHost final : public IZantorHost {};

struct FaultCase {
  const char* name;
  sim::TdcFault fault;
  bool stopAtFault;                   // the operator stops as the module fails
  int timeRange;                      // of the shipped module settings: 0 single stop, 5 multi stop
  double seconds;                     // from the fault to the end message, at most
  bool measureAgain;                  // then a measurement with the module answering again
  const char* badPageTime = nullptr;  // "BadPageTime" in place of the shipped one
};

// The module's answers wait at most one pipe time-out (3 s). The shipped
// settings let pages fail their checks for 3 s on the real clock; the
// garbled pages get 0.4 s so that the case does not wait it out.
const FaultCase kCases[] = {
    {"SilentModule", sim::TdcFault::NoAnswer, false, 0, 5.0, true},
    {"StopWhileTheModuleIsSilent", sim::TdcFault::NoAnswer, true, 0, 4.5, false},
    {"SilentModuleInMultiStop", sim::TdcFault::NoAnswer, false, 5, 5.0, false},
    {"GarbledPages", sim::TdcFault::GarbledPage, false, 0, 5.0, false, "0.4"},
};

constexpr char kShippedBadPageTime[] = "BadPageTime=3";

// The shipped module settings beside the executable, with the given
// "BadPageTime" (null: the shipped one).
void WriteModuleSettings(const char* badPageTime) {
  std::ifstream in(testsupport::SourcePath("app/resources/defaults/Quillon-01.ini"), std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  const size_t at = text.find(kShippedBadPageTime);
  ASSERT_NE(at, std::string::npos);
  if (badPageTime) text.replace(at, sizeof kShippedBadPageTime - 1, std::string("BadPageTime=") + badPageTime);
  std::ofstream(plat::JoinPath(g_dir, "Quillon-01.ini"), std::ios::binary) << text;
}

class ProgramTdcFaults : public ::testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_moved);
    WriteModuleSettings(GetParam().badPageTime);
    std::filesystem::copy(testsupport::SourcePath("app/resources/defaults"), dir.path(),
                          std::filesystem::copy_options::recursive);
    const std::string ini = dir / "Lumivex.ini";
    plat::WritePrivateProfileString("Zantor", "MakeErrorLog", "1", ini);  // the instrument log is kept
    plat::FlushProfileCache(ini);
    sim::Quillon01Sim::Config config;
    config.skipWaits = true;
    module = sim::Quillon01Sim::Attach(config);
    auto unit = sim::zantor::AddUnit(0);
    unit->SetFullStatus(true);
    ASSERT_TRUE(unit->SetLimitWindowsFromTables(dir / "Tables"));
    unitPath = sim::zantor::PathOf(unit.get());
    std::string error;
    dm.SetProgramFolder(dir.path());
    ASSERT_EQ(dm.Initialize(ini, error), 1) << error;
    dm.EditSettings()->UseBoard = BOARD_KIND_TDC;
    dm.EditSettings()->BoardConfig = 2;
    dm.EditSettings()->MoveWLWait = 0;
    dm.EditSettings()->BackgroundGetInterval = 0;
    dm.EditSettings()->BackgroundAverageCount = 1;
    devices.Attach(dm, ini, &frame.target);
    CZantor& zantor = *devices.Instrument();
    zantor.SetHost(&zantorHost);
    zantor.SetSleep([](uint32_t) {});
    ASSERT_EQ(devices.InitializeInstrument(true, BOARD_KIND_TDC), 1);
    zantor.Current().m_irisAuto = 0;
    zantor.Current().m_shutterAuto = 1;
    ASSERT_TRUE(devices.InitializeBoard(BOARD_KIND_TDC)) << devices.TdcLastError();
    ASSERT_TRUE(devices.InitializeMeasManager());
    mgr = devices.MeasManager();
    mgr->SetMessagePump([&] { frame.target.Pump(); });
    mgr->SetClock(&waits);
  }
  void TearDown() override {
    if (module) module->ClearFaults();
    if (mgr != nullptr) mgr->WaitMeasureEnd();
    devices.TerminateBoards();
    devices.TerminateInstrument();
    if (module) module->Remove();
    sim::zantor::RemoveUnit(unitPath);
    if (g_moved) WriteModuleSettings(nullptr);  // the other tests of the program see the shipped ones
  }

  // What the instrument log holds so far.
  static std::string InstrumentLog() {
    std::string text;
    for (const auto& e : std::filesystem::directory_iterator(plat::LogFolder())) {
      if (e.path().filename().string().rfind("ZantorErr-", 0) != 0) continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      text += s.str();
    }
    return text;
  }

  testsupport::ProgramLog programLog;  // the logs of this test, instrument log included
  testsupport::TempDir dir{"program-tdc-faults"};
  std::shared_ptr<sim::Quillon01Sim> module;
  std::string unitPath;
  meastest::FrameFixture frame;
  CDataManager dm;
  QuietHost zantorHost;
  meastest::VirtualClock waits;  // the manager's settling waits are not slept
  program::ProgramDevices devices;
  CMeasManager* mgr = nullptr;
};

TEST_P(ProgramTdcFaults, TheMeasurementEndsWithTheLoopsErrorWithinAFewSeconds) {
  const FaultCase& c = GetParam();
  CLifetimeMeasCond cond = dm.GetLifetimeMeasCond();
  cond.TimeRangeIndex = c.timeRange;
  cond.MonochromatorWavelength = 480;
  cond.StopConditionIndex = 0;
  for (float& v : cond.StopConditionValue) v = 1e9f;  // a peak never reached
  dm.SetLifetimeMeasCond(cond);
  uint64_t faultAt = 0, endAt = 0;
  frame.onProgress = [&] {
    if (frame.progress != 5) return;
    module->InjectFault(c.fault, "", -1);
    faultAt = module->NowMs();
    if (c.stopAtFault) mgr->Stop();
  };
  frame.onEnd = [&](const meastest::FrameFixture::End&) { endAt = module->NowMs(); };
  ASSERT_EQ(mgr->StartMeasurement(MEAS_TYPE_LIFETIME, 0, "", nullptr), 1);
  ASSERT_TRUE(frame.PumpUntilEnded(1, 60));
  ASSERT_NE(faultAt, 0u);
  const double took = (endAt - faultAt) / 1000.0;
  EXPECT_LT(took, c.seconds);
  EXPECT_EQ(frame.ends[0].msg, meas::WM_MEAS_FINISHED);
  EXPECT_EQ(mgr->LoopError(), 2);
  EXPECT_NE(programLog.Text().find("the acquisition ends"), std::string::npos) << programLog.Text();
  const std::string log = InstrumentLog();
  EXPECT_NE(log.find("the acquisition ends"), std::string::npos);
  if (c.fault == sim::TdcFault::GarbledPage) {
    EXPECT_NE(log.find("DroppedPage = "), std::string::npos);
    EXPECT_NE(log.find(": the read fails"), std::string::npos);
  }
  if (!c.measureAgain) return;
  // The next measurement asks the module again.
  module->ClearFaults();
  mgr->WaitMeasureEnd();
  for (float& v : cond.StopConditionValue) v = 200.0f;
  dm.SetLifetimeMeasCond(cond);
  frame.onProgress = nullptr;
  ASSERT_EQ(mgr->StartMeasurement(MEAS_TYPE_LIFETIME, 0, "", nullptr), 1);
  ASSERT_TRUE(frame.PumpUntilEnded(2, 60));
  EXPECT_EQ(frame.ends[1].msg, meas::WM_MEAS_FINISHED);
  EXPECT_EQ(mgr->LoopError(), 0);
}

INSTANTIATE_TEST_SUITE_P(Faults, ProgramTdcFaults, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

}  // namespace
