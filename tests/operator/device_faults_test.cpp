// Devices that fail while the program runs, as the operator meets them,
// each fault brought about through the simulators' switch: a control unit
// or a board that falls silent or is unplugged during a decay ends the run
// within a few seconds with its error, the decay read so far kept and the
// shutter not believed open; a detector protection without limits is said
// once and the program still closes; the over-light recovery offers "PMT
// ON"; the switch file opens the cover and unplugs the module in the
// running program.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "app/boards/ui/ParvelPreMeasureSetting.h"
#include "app/boards/ui/TDCPreMeasureSetting.h"
#include "app/data/DataManager.h"
#include "app/instrument/ui/IRQ1WarningDlg.h"
#include "app/instrument/ui/IRQInternalProcDlg.h"
#include "app/measurement/MeasManager.h"
#include "app/program/CommandRules.h"
#include "app/program/ShellText.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MainFrame.h"
#include "app/views/lifetime/LifetimeAddMeasureDlg.h"
#include "app/views/lifetime/LifetimeMeasConditionDlg.h"
#include "app/views/spectrum/SpectDialogs.h"
#include "app/views/spectrum/SpectMeasConditionDlg.h"
#include "sim/SimulatedDevices.h"
#include "sim/SimulatorSwitch.h"
#include "sim/quillon01/Quillon01Sim.h"
#include "sim/zantor/control_unit.h"
#include "tests/operator/operator_test_support.h"

namespace {

namespace cmd = program::cmd;

// From the fault to the error in front of the operator, at most.
constexpr qint64 kEndsWithinMs = 5000;
// The instrument's errors of a unit that does not answer and of one whose
// connection went.
constexpr uint32_t kCommunicationError = 30008;
constexpr uint32_t kConnectionCut = 30012;

// With LUMIVEX_SHOTS set, the screen is kept there as name-<language>.png
// (under a window system; LUMIVEX_SHOTS_LANGUAGE=ja starts in Japanese).
res::Language ShotsLanguage() {
  const char* l = std::getenv("LUMIVEX_SHOTS_LANGUAGE");
  return l != nullptr && std::string(l) == "ja" ? res::Language::kJapanese : res::Language::kEnglish;
}
void KeepScreen(const char* name) {
  const char* shots = std::getenv("LUMIVEX_SHOTS");
  if (shots == nullptr) return;
  const char* language = res::GetLanguage() == res::Language::kJapanese ? "ja" : "en";
  QGuiApplication::primaryScreen()->grabWindow(0).save(QString("%1/%2-%3.png").arg(shots, name, language));
}

bool NoModal() { return QApplication::activeModalWidget() == nullptr; }

// ------------------------------------------------------- faults in a decay

struct FaultCase {
  const char* name;
  std::vector<std::string> settings;
  const char* fault;  // the simulators' switch command
  uint32_t error;     // the instrument's error shown; 0: the measurement's failure alone
};
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> kCard = {"BoardConfig=0", "UseBoard=0"};
// A trigger holds a count in a small fraction of its gates: 100 triggers a
// read hold some.
const std::vector<std::string> kParvel = {"BoardConfig=1", "UseBoard=1", "[ScanSetting] TriggerNo=6"};
const std::vector<std::string> kModule = {"BoardConfig=2", "UseBoard=2", "[TDC-Setup] Quillon01Setup=1"};

const FaultCase kFaults[] = {
    {"card_silent_unit", kCard, "silence unit", kCommunicationError},
    {"card_unplugged_unit", kCard, "unplug unit", kConnectionCut},
    {"card_unplugged", kCard, "unplug card", 0},
    {"card_silent", kCard, "silence card", 0},
    {"parvel_silent_unit", kParvel, "silence unit", kCommunicationError},
    {"parvel_unplugged_unit", kParvel, "unplug unit", kConnectionCut},
    {"parvel_unplugged", kParvel, "unplug parvel", 0},
    {"module_silent_unit", kModule, "silence unit", kCommunicationError},
    {"module_unplugged_unit", kModule, "unplug unit", kConnectionCut},
    {"module_silent", kModule, "silence module", 0},
    {"module_unplugged", kModule, "unplug module", kConnectionCut},
};

class DeviceFaults : public optest::OperatorTest, public ::testing::WithParamInterface<FaultCase> {
 protected:
  double Counts() { return LifetimeCounts(); }
  bool Shown(uint32_t id) {
    const std::vector<std::string> texts = boxes.Texts();
    return std::find(texts.begin(), texts.end(), res::LoadString(id)) != texts.end();
  }
  // A lifetime run to 60 s, answered through its dialogs, acquiring.
  void StartDecay() {
    modals.Once<CLifetimeMeasConditionDlg>([](CLifetimeMeasConditionDlg& d) {
      EXPECT_TRUE(
          optest::Choose(static_cast<QComboBox*>(optest::Control(d, CLifetimeMeasConditionDlg::IDC_STOP)), "Time"));
      optest::Type(static_cast<QLineEdit*>(optest::Control(d, CLifetimeMeasConditionDlg::IDC_STOP_VALUE)), "60");
      optest::Press(d, plat::IDOK);
    });
    modals.Always<CRateCheckDlg>([](CRateCheckDlg& d) { optest::Press(d, plat::IDOK); });
    modals.Always<CParvelPreMeasureSetting>(
        [](CParvelPreMeasureSetting& d) { optest::Press(d, CParvelPreMeasureSetting::kIds.getData); });
    modals.Always<CLifetimeAddMeasureDlg>([](CLifetimeAddMeasureDlg& d) { optest::Press(d, plat::IDCANCEL); });
    Command(cmd::kShutterOpen);
    auto unit = sim::SimulatedControlUnit();
    ASSERT_TRUE(optest::PumpUntil([&] { return unit->State().shutterOpen; }, 10));
    Command(cmd::kLifetimeMeasurement);
    ASSERT_TRUE(optest::PumpUntil([&] { return Button(cmd::kPause)->isVisible(); }, 30))
        << ::testing::PrintToString(modals.seen) << ::testing::PrintToString(boxes.Texts());
    ASSERT_TRUE(optest::PumpUntil([&] { return Counts() > 0.0; }, 20)) << "nothing acquired";
  }
};

TEST_P(DeviceFaults, EndTheRunWithTheErrorAndTheDecayKept) {
  const FaultCase& c = GetParam();
  std::vector<std::string> settings = c.settings;
  settings.push_back("BackgroundAverageCount=1");
  ASSERT_TRUE(Start(settings)) << ::testing::PrintToString(boxes.Texts());
  ASSERT_TRUE(optest::PumpUntil(NoModal));
  ASSERT_NO_FATAL_FAILURE(StartDecay());
  optest::Pump(500);
  const double before = Counts();

  auto unit = sim::SimulatedControlUnit();
  QElapsedTimer sinceFault;
  sinceFault.start();
  std::string why;
  ASSERT_TRUE(sim::RunSwitchCommand(c.fault, &why)) << why;
  const uint32_t shown = c.error != 0 ? c.error : program::text::kProcessingFailed;
  ASSERT_TRUE(optest::PumpUntil([&] { return Shown(shown) && !Measurement().IsMeasureThreadRunning(); }, 60))
      << ::testing::PrintToString(boxes.Texts());
  EXPECT_LT(sinceFault.elapsed(), kEndsWithinMs) << ::testing::PrintToString(boxes.Texts());
  ASSERT_TRUE(WaitMeasurementEnd(10));
  ASSERT_TRUE(optest::PumpUntil(NoModal, 20)) << ::testing::PrintToString(modals.seen);
  // Not a success: the measurement's failure follows the instrument's
  // error, unless a connection went and the program stops measuring.
  if (c.error != kConnectionCut) {
    EXPECT_TRUE(Shown(program::text::kProcessingFailed));
  }
  EXPECT_EQ(Data().GetLifetimeProfileCount(), 1);
  EXPECT_GE(Counts(), before);
  // A unit that cannot say where its shutter is does not show it open; one
  // that answers shows where it is.
  const bool unitFailed = std::string(c.fault).find("unit") != std::string::npos;
  if (unitFailed) {
    EXPECT_FALSE(Button(cmd::kShutterOpen)->isChecked());
  } else {
    EXPECT_EQ(Button(cmd::kShutterOpen)->isChecked(), unit->State().shutterOpen);
  }
}

INSTANTIATE_TEST_SUITE_P(Boards, DeviceFaults, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

// A spectrum scan of the module whose unit falls silent ends as the decays
// do, with the points measured so far.
TEST_F(DeviceFaults, AScanWhoseUnitFallsSilentEndsWithTheError) {
  std::vector<std::string> settings = kModule;
  settings.insert(settings.end(), {"MoveWLWait=0", "BackgroundAverageCount=1"});
  ASSERT_TRUE(Start(settings)) << ::testing::PrintToString(boxes.Texts());
  ASSERT_TRUE(optest::PumpUntil(NoModal));
  {
    auto s = Data().EditSpectMeasCond(Data().GetSettings().UseBoard);
    s->EmissionWavelengthFrom = 350.0;
    s->EmissionWavelengthTo = 750.0;
    s->StepWidth = 1.0;
    s->DwellTime = 0.1;
  }
  modals.Always<CSpectMeasConditionDlg>([](CSpectMeasConditionDlg& d) { optest::Press(d, plat::IDOK); });
  modals.Always<CSpectProgressDlg>([](CSpectProgressDlg&) {});
  Command(cmd::kShutterOpen);
  auto unit = sim::SimulatedControlUnit();
  ASSERT_TRUE(optest::PumpUntil([&] { return unit->State().shutterOpen; }, 10));
  Command(cmd::kSpectrumMeasurement);
  ASSERT_TRUE(optest::PumpUntil([&] { return Button(cmd::kPause)->isVisible(); }, 30))
      << ::testing::PrintToString(modals.seen) << ::testing::PrintToString(boxes.Texts());
  optest::Pump(1000);
  QElapsedTimer sinceFault;
  sinceFault.start();
  unit->SetNoAnswer(true);
  ASSERT_TRUE(optest::PumpUntil([&] { return Shown(kCommunicationError); }, 60))
      << ::testing::PrintToString(boxes.Texts());
  EXPECT_LT(sinceFault.elapsed(), kEndsWithinMs);
  ASSERT_TRUE(WaitMeasurementEnd(10));
  ASSERT_TRUE(optest::PumpUntil(NoModal, 20)) << ::testing::PrintToString(modals.seen);
  EXPECT_TRUE(Shown(program::text::kProcessingFailed));
  EXPECT_EQ(Data().GetSpectProfileCount(), 1);
}

// --------------------------------------------- protection without limits

struct LimitCase {
  const char* name;
  std::vector<std::string> settings;
  const char* file = nullptr;  // the settings file's bytes instead of the shipped one
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

// Bytes that are no settings, but for the one line that has the card's
// protection judge each reading alone.
const char kJunk[] =
    "\x7f"
    "ELF\x02\x01\x01\x00\xff\xfe\x00\x01[Zantor\x00PMTProtect0\x01=\xff\r\n\x00\x00"
    "\r\n[DataManager]\r\nTCC900ProtectAverageCount=1\r\n";

const LimitCase kLimitless[] = {
    {"zero_limits",
     {"[Zantor] PMTProtect0=0", "[Zantor] PMTProtect1=0", "[Zantor] PMTProtect2=0", "TCC900ProtectAverageCount=1"}},
    {"junk_file", {}, kJunk},
};

class LimitlessProtection : public optest::OperatorTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(LimitlessProtection, IsSaidOnceAndTheProgramStillCloses) {
  const LimitCase& c = GetParam();
  StartWith with;
  with.settings = c.settings;
  if (c.file != nullptr) with.settingsFile = std::string(kJunk, sizeof kJunk - 1);
  int recoveries = 0;
  modals.Always<CIRQInternalProcDlg>([&](CIRQInternalProcDlg& d) {
    ++recoveries;
    QWidget* ok = d.GetDlgItem(CIRQInternalProcDlg::kOKId);
    optest::PumpUntil([ok] { return ok->isEnabled(); }, 10);
    optest::Press(d, CIRQInternalProcDlg::kOKId);
  });
  ASSERT_TRUE(Start(with)) << ::testing::PrintToString(boxes.Texts());
  // The rate monitor reads once a second: several readings.
  optest::Pump(3500);
  EXPECT_EQ(recoveries, 0) << "the recovery came without a limit to pass";
  const std::vector<std::string> texts = boxes.Texts();
  const std::string told = res::LoadString(program::text::kNoProtectLimit);
  const std::string head = told.substr(0, told.find('%'));
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.rfind(head, 0) == 0; }), 1)
      << ::testing::PrintToString(texts);

  QElapsedTimer sinceClose;
  sinceClose.start();
  boxes.answers = {plat::IDNO};
  optest::Trigger(Action(cmd::kExit));
  EXPECT_TRUE(optest::PumpUntil([&] { return !Frame().isVisible() && NoModal(); }, 20))
      << ::testing::PrintToString(modals.seen);
  EXPECT_LT(sinceClose.elapsed(), kEndsWithinMs);
  EXPECT_EQ(recoveries, 0);
}

INSTANTIATE_TEST_SUITE_P(Settings, LimitlessProtection, ::testing::ValuesIn(kLimitless),
                         [](const ::testing::TestParamInfo<LimitCase>& i) { return std::string(i.param.name); });

// ------------------------------------------------------ over-light recovery

class OverLight : public optest::OperatorTest {};

// The detector's protection trips: the recovery box offers "PMT ON".
TEST_F(OverLight, TheRecoveryOffersPmtOn) {
  StartWith with;
  with.language = ShotsLanguage();
  ASSERT_TRUE(Start(with)) << ::testing::PrintToString(boxes.Texts());
  ASSERT_TRUE(optest::PumpUntil(NoModal));
  auto unit = sim::SimulatedControlUnit();
  int shown = 0;
  std::string caption, message;
  modals.Always<CIRQInternalProcDlg>([&](CIRQInternalProcDlg& d) {
    ++shown;
    auto* ok = static_cast<QAbstractButton*>(d.GetDlgItem(CIRQInternalProcDlg::kOKId));
    caption = ok->text().toStdString();
    message = d.GetDlgItem(CIRQInternalProcDlg::kMessageId)->property("text").toString().toStdString();
    optest::PumpUntil([ok] { return ok->isEnabled(); }, 10);
    optest::Pump(300);
    KeepScreen("over-light-recovery");
    optest::Press(d, CIRQInternalProcDlg::kOKId);
  });
  unit->RaiseInterrupt("IRQ 5");
  ASSERT_TRUE(optest::PumpUntil([&] { return shown > 0; }, 20)) << ::testing::PrintToString(modals.seen);
  ASSERT_TRUE(optest::PumpUntil(NoModal, 20));
  optest::Pump(1000);
  EXPECT_EQ(caption, "PMT ON");
  std::string expected = res::LoadString(30014);
  for (size_t at; (at = expected.find('\r')) != std::string::npos;) expected.erase(at, 1);
  EXPECT_EQ(message, expected);
  EXPECT_EQ(shown, 1);
}

// ---------------------------------------------------- the simulators' switch

class SimulatorSwitch : public optest::OperatorTest {
 protected:
  bool Shown(uint32_t id) {
    const std::vector<std::string> texts = boxes.Texts();
    return std::find(texts.begin(), texts.end(), res::LoadString(id)) != texts.end();
  }
  // The user writes the file (owner only), the simulators take it.
  void Say(const std::string& commands) {
    const std::string path = SwitchFile();
    const std::string partial = path + ".new";
    std::ofstream(partial, std::ios::binary | std::ios::trunc) << commands;
    ::chmod(partial.c_str(), 0600);
    ASSERT_EQ(std::rename(partial.c_str(), path.c_str()), 0);
    ASSERT_TRUE(optest::PumpUntil([&] { return !std::ifstream(path).good(); }, 5)) << "the switch file stayed";
  }
};

TEST_F(SimulatorSwitch, OpensTheCoverAndUnplugsABoardInTheRunningProgram) {
  StartWith with;
  with.settings = kModule;
  with.language = ShotsLanguage();
  ASSERT_TRUE(Start(with)) << ::testing::PrintToString(boxes.Texts());
  ASSERT_TRUE(optest::PumpUntil(NoModal));
  auto unit = sim::SimulatedControlUnit();
  Command(cmd::kShutterOpen);
  ASSERT_TRUE(optest::PumpUntil([&] { return unit->State().shutterOpen; }, 10));

  // The cover's warning, met while the cover is open; closed through the
  // switch, then the warning's OK.
  bool warned = false;
  modals.Once<CIRQ1WarningDlg>([&](CIRQ1WarningDlg& d) {
    warned = true;
    EXPECT_FALSE(unit->State().coverClosed);
    KeepScreen("switch-cover-open");
    Say("cover close\n");
    EXPECT_TRUE(unit->State().coverClosed);
    optest::Press(d, plat::IDOK);
  });
  ASSERT_NO_FATAL_FAILURE(Say("# the sample goes in\ncover open\n"));
  ASSERT_TRUE(optest::PumpUntil([&] { return warned && NoModal(); }, 20))
      << ::testing::PrintToString(modals.seen) << ::testing::PrintToString(boxes.Texts());

  // The module in use goes: the program says its connection was cut.
  ASSERT_NO_FATAL_FAILURE(Say("unplug module\n"));
  EXPECT_TRUE(optest::PumpUntil([&] { return Shown(kConnectionCut); }, 10)) << ::testing::PrintToString(boxes.Texts());
}

}  // namespace
