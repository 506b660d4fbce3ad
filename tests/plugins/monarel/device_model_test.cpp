// The device model and the transport against the simulated spectrograph
// through the real kit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/core/msgbox.h"
#include "plugins/monarel/DVSpect.h"
#include "tests/plugins/monarel/monarel_test_support.h"

namespace {

using monarel::CDVSpect;
using monarel_test::PluginFixture;

// A device model connected to a simulator of the same model.
struct Connected {
  // A config whose turrets is zero counts as not given, and the simulator gets the one that
  // belongs to the model. Passing a config allows a simulator that differs from the model.
  explicit Connected(const std::string& model, sim::SpectrographConfig config = {})
      : sim(config.turrets ? config : monarel_test::ConfigFor(model)) {
    // Each object takes a port of its own, so a test can keep several simulators connected side by
    // side. The simulator has to be published before Connect looks for it.
    port = monarel_test::NextComPort();
    sim.PublishAs(port);
    spect.SetClock(&clock);
    spect.SelectModel(model);
    // Only stored here, because GoogleTest's fatal assertions can't be used in a constructor.
    // Tests that need the connection assert it themselves.
    connected = spect.Connect("COM" + std::to_string(port));
  }
  // Returns the commands received since the last call and clears them. A bare call to Sent() in a
  // test therefore throws away what the set-up steps sent.
  std::vector<std::string> Sent() {
    auto c = sim.Commands();
    sim.ClearCommands();
    return c;
  }
  // Declared first and so destroyed last: the model goes away while the simulator is still there.
  sim::SimulatedSpectrograph sim;
  int port = 0;
  monarel_test::CountingClock clock;  // outlives the model that sleeps on it
  CDVSpect spect;
  bool connected = false;
};

// The lower-case "sp-2150" must be found like the others, and a name that is not in the table
// leaves a new model with -1 in each value.
TEST(SpectModel, SelectModelFollowsTheTableWithoutCase) {
  struct Case {
    const char* name;
    int code, turrets, perTurret;
    double step;
  } cases[] = {{"sp-2150", 101, 3, 2, 0.1},   {"SP-2275", 201, 2, 3, 0.1},   {"SP-2300", 300, 4, 2, 0.001},
               {"SP-2308", 304, 3, 3, 0.001}, {"SP-2558", 504, 3, 3, 0.001}, {"SP-2750", 700, 3, 3, 0.001},
               {"SP-2200", -1, -1, -1, -1}};
  for (const Case& c : cases) {
    CDVSpect s;
    EXPECT_EQ(s.SelectModel(c.name), c.code) << c.name;
    EXPECT_EQ(s.GetTurretCount(), c.turrets) << c.name;
    EXPECT_EQ(s.GetGratingsPerTurret(), c.perTurret) << c.name;
    EXPECT_DOUBLE_EQ(s.GetWavelengthStep(), c.step) << c.name;
  }
  CDVSpect s;
  s.SelectModel("SP-2300");
  // The empty name is answered with -1 like an unknown one, but the model selected before stays in
  // force.
  EXPECT_EQ(s.SelectModel(""), -1);
  EXPECT_EQ(s.GetModelCode(), 300) << "an empty name keeps the model";
}

TEST(SpectModel, GotoFormatsAndUnchangedWavelengths) {
  Connected a("SP-2150");
  ASSERT_TRUE(a.connected);
  // The SP-2150 has a step of 0.1 nm, so 532.04 is sent with one decimal as "532.0".
  EXPECT_EQ(a.spect.SetWavelength(532.04), 0);
  // The comparison uses the wavelength asked for, not the coarser one sent: 532.0404 and 532.04
  // both round to 532.040.
  EXPECT_EQ(a.spect.SetWavelength(532.0404), 0);  // equal at 0.001 nm: nothing sent
  EXPECT_EQ(a.Sent(), std::vector<std::string>{"532.0 GOTO"});
  Connected b("SP-2300");
  ASSERT_TRUE(b.connected);
  EXPECT_EQ(b.spect.SetWavelength(532.04), 0);
  EXPECT_EQ(b.spect.SetWavelength(500.0), 0);
  EXPECT_EQ(b.spect.SetWavelength(500.0004), 0);
  EXPECT_EQ(b.Sent(), (std::vector<std::string>{"532.040 GOTO", "500.000 GOTO"}));
  EXPECT_DOUBLE_EQ(b.sim.Wavelength(), 500.0);
  // The simulator is an SP-2150, but the name given to the model is not in the table. Without a
  // known model a wavelength is refused before anything is sent.
  Connected unknown("SP-2200", monarel_test::ConfigFor("SP-2150"));
  EXPECT_EQ(unknown.spect.SetWavelength(400), -1);
  EXPECT_TRUE(unknown.Sent().empty());
}

TEST(SpectModel, SlitWidthsRangesAndMirrorStates) {
  Connected c("SP-2300");
  ASSERT_TRUE(c.connected);
  c.spect.ReadState();  // every port available from here on
  c.Sent();
  // Widths are refused at 5 and above 3000, and NaN has to be refused as well although it fails
  // each ordinary comparison.
  EXPECT_EQ(c.spect.SetSlitWidth(monarel::kFrontEntrance, 5), -1);
  EXPECT_EQ(c.spect.SetSlitWidth(monarel::kFrontEntrance, 3000.5), -1);
  EXPECT_EQ(c.spect.SetSlitWidth(monarel::kFrontEntrance, std::nan("")), -1);
  EXPECT_TRUE(c.Sent().empty()) << "refused widths send nothing";
  // Zero is allowed although 5 is too small: it closes the slit. The slit is selected by name
  // first and then given its width.
  EXPECT_EQ(c.spect.SetSlitWidth(monarel::kSideExit, 0), 0);
  EXPECT_EQ(c.Sent(), (std::vector<std::string>{"SIDE-EXIT-SLIT", "0 MICRONS"}));

  // Entrance mirror at the front port: the front slit opens, the side one closes.
  c.spect.SetEntranceMirror(0);
  c.Sent();
  // One call sets both entrance slits according to the mirror. The simulator's slit 0 is the front
  // one and goes to 100, while slit 1 at the side goes to 0.
  EXPECT_EQ(c.spect.SetEntranceSlit(100), 0);
  EXPECT_EQ(c.spect.GetSlitWidth(monarel::kFrontEntrance), 100);
  EXPECT_EQ(c.spect.GetSlitWidth(monarel::kSideEntrance), 0);
  EXPECT_EQ(c.spect.GetEntranceSlitWidth(), 100);
  EXPECT_DOUBLE_EQ(c.sim.Slit(0), 100);
  EXPECT_DOUBLE_EQ(c.sim.Slit(1), 0);

  c.Sent();
  EXPECT_EQ(c.spect.SetEntranceMirror(-1), 1);
  EXPECT_TRUE(c.Sent().empty()) << "no entrance mirror: nothing sent";
  // The same argument does move the exit mirror: it is selected and sent to the side port.
  EXPECT_EQ(c.spect.SetExitMirror(-1), 0);
  EXPECT_EQ(c.Sent(), (std::vector<std::string>{"EXIT-MIRROR", "SIDE"}));
  EXPECT_EQ(c.sim.Mirror(false), "SIDE");
}

// One answer to the grating query with what should be made of it. The vectors captions and numbers
// run in parallel: numbers[i] is the instrument's number for the grating at list position i.
struct ParserCase {
  const char* name;
  const char* model;
  std::string answer;
  int result;
  std::vector<std::string> captions;
  std::vector<int> numbers;
};

// Gratings that are not installed are left out of the list but keep their number, so position and
// number can differ. The turret in the caption follows from the number: with two gratings to a
// turret on the SP-2150, grating 3 is on turret 2, while in the SP-2500 case it is still on turret
// 1.
TEST(SpectModel, GratingListParserOnAnswerVariants) {
  const ParserCase cases[] = {
      {"two installed",
       "SP-2150",
       "1  1200 g/mm BLZ=  500 NM\r\n2  600 g/mm BLZ=  1.0 UM\r\n3  Not Installed\r\n",
       2,
       {"Tur 1:1200g/mm(500nm)", "Tur 1:600g/mm(1.0um)"},
       {1, 2}},
      {"a gap on a three-grating turret",
       "SP-2500",
       "1  1200g/mm BLZ=500NM\r\n2  Not Installed\r\n3  300 BLZ=  750 NM\r\n",
       2,
       {"Tur 1:1200g/mm(500nm)", "Tur 1:300g/mm(750nm)"},
       {1, 3}},
      {"lower-case units",
       "SP-2150",
       "1 150 BLZ= 800 nm\r\n2 75 BLZ= 2.0 um\r\n",
       2,
       {"Tur 1:150g/mm(800nm)", "Tur 1:75g/mm(2.0um)"},
       {1, 2}},
      {"no blaze unit found", "SP-2150", "1 1200 BLZ= 500\r\n", 1, {"Tur 1:1200g/mm(???nm)"}, {1}},
      {"second turret",
       "SP-2150",
       "1 Not Installed\r\n2 Not Installed\r\n3 1800 BLZ= 400 NM\r\n",
       1,
       {"Tur 2:1800g/mm(400nm)"},
       {3}},
      {"no BLZ on the first grating", "SP-2150", "1  1200 g/mm\r\n2  Not Installed\r\n", 0, {}, {}},
      {"empty answer", "SP-2150", "", 0, {}, {}},
  };
  for (const ParserCase& c : cases) {
    sim::SpectrographConfig config = monarel_test::ConfigFor(c.model);
    config.gratingsAnswer = c.answer.empty() ? std::string(" ") : c.answer;
    Connected s(c.model, config);
    ASSERT_TRUE(s.connected) << c.name;
    EXPECT_EQ(s.spect.ReadGratings(), c.result) << c.name;
    // Has to stop the test on a mismatch, since the loop below uses the expected size to read the
    // model's list.
    ASSERT_EQ(s.spect.GratingCount(), c.captions.size()) << c.name;
    // Goes round in a circle for each entry: position to caption, caption to number, number back
    // to position. With the gap in the second case, position 1 gives "Tur 1:300g/mm(750nm)", then
    // number 3, then position 1 again.
    for (std::size_t i = 0; i < c.captions.size(); ++i) {
      std::string caption;
      ASSERT_TRUE(s.spect.GetGratingCaption(static_cast<int>(i), &caption)) << c.name;
      EXPECT_EQ(caption, c.captions[i]) << c.name;
      EXPECT_EQ(s.spect.FindGratingByCaption(caption.c_str()), c.numbers[i]) << c.name;
      EXPECT_EQ(s.spect.PositionOfGrating(c.numbers[i]), static_cast<int>(i)) << c.name;
    }
  }
}

TEST(SpectModel, ReadStateSelectsTheFirstListedGratingWhenTheCurrentOneIsNotListed) {
  sim::SpectrographConfig config = monarel_test::ConfigFor("SP-2150");
  // Only gratings 1 and 3 are installed, so the list has two entries and the current grating 2 is
  // in neither.
  config.gratings = {{true, "1200", "500", "NM"}, {false}, {true, "300", "750", "NM"}};
  config.grating = 2;  // not installed
  config.wavelength = 612.3456;
  Connected c("SP-2150", config);
  ASSERT_TRUE(c.connected);
  ASSERT_EQ(c.spect.ReadGratings(), 2);
  c.Sent();
  // Drops the waits of the steps above, so that the 300 ms checked below come from ReadState
  // alone.
  c.clock.Reset();
  c.spect.ReadState();
  auto sent = c.Sent();
  // More queries may follow the first two commands, so only a minimum is asked for. It also
  // protects the indexing below.
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[0], "?GRATING");
  EXPECT_EQ(sent[1], "1 GRATING");
  EXPECT_EQ(c.clock.Slept(), 300u) << "a grating change waits 300 ms";
  EXPECT_EQ(c.spect.GetCurrentGrating(), 1);
  // The simulator's 612.3456 comes back with two decimals.
  EXPECT_DOUBLE_EQ(c.spect.GetCurrentWavelength(), 612.35);

  c.sim.RefuseCommandsStartingWith("?GRATING");
  // List position 1 is grating 3. Moving there first makes the fall-back to grating 1 a real
  // change that has to be sent.
  c.spect.SelectGrating(*c.spect.GratingAt(1));
  c.Sent();
  c.spect.ReadState();
  sent = c.Sent();
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent[1], "1 GRATING") << "a failed grating query also falls back to the first grating";
}

TEST(SpectModel, SlitsAreHomedOncePerProcessOnlyOnModelsThatHome) {
  Connected homing("SP-2305");
  ASSERT_TRUE(homing.connected);
  EXPECT_EQ(homing.spect.HomeSlit("FRONT-ENT-SLIT"), 1);
  // The name in lower case means the same slit, which is already homed. The call still answers 1
  // but sends nothing, so SHOME appears once.
  EXPECT_EQ(homing.spect.HomeSlit("front-ent-slit"), 1);
  EXPECT_EQ(homing.Sent(), (std::vector<std::string>{"FRONT-ENT-SLIT", "SHOME"}));
  Connected plain("SP-2150");
  ASSERT_TRUE(plain.connected);
  // A model that doesn't home its slits reports success without sending anything.
  EXPECT_EQ(plain.spect.HomeSlit("FRONT-ENT-SLIT"), 1);
  EXPECT_TRUE(plain.Sent().empty());
}

TEST(SpectModel, ShutterAnswers) {
  Connected c("SP-2150");
  ASSERT_TRUE(c.connected);
  EXPECT_TRUE(c.spect.IsShutterClosed());
  EXPECT_EQ(c.spect.SetShutter(true), 1);
  EXPECT_FALSE(c.spect.IsShutterClosed());
  EXPECT_EQ(c.spect.SetShutter(false), 1);
  // From here the simulator refuses what it is sent, so setting the shutter answers 0 and its
  // state can't be read.
  c.sim.SetFault(sim::SpectrographFault::kRefuse);
  EXPECT_EQ(c.spect.SetShutter(true), 0);
  EXPECT_TRUE(c.spect.IsShutterClosed()) << "a failed query counts as closed";
}

TEST(SpectTransport, PortsAnswersAndFailures) {
  EXPECT_EQ(monarel::CSpectCtrl::PortNumberOf("COM1"), 1);
  EXPECT_EQ(monarel::CSpectCtrl::PortNumberOf("COM"), 0);
  // Text before "COM" is ignored, and the number ends at the first character that is not a digit.
  // Without digits the result is 0.
  EXPECT_EQ(monarel::CSpectCtrl::PortNumberOf("ttyCOM12x"), 12);

  Connected c("SP-2150");
  ASSERT_TRUE(c.connected);
  EXPECT_FALSE(c.spect.Transport().OpenPort("COM" + std::to_string(c.port))) << "a second port is refused";
  EXPECT_TRUE(c.spect.Transport().IsOpen()) << "and the first stays open";

  char small[6];
  // Filled with a letter so that a missing terminator would show up in the comparison.
  std::memset(small, 'x', sizeof small);
  // The answer is longer than the buffer. It is cut to five characters and a terminator, and the
  // command still counts as successful.
  EXPECT_TRUE(c.spect.Transport().SendCommand("?NM", small, sizeof small));
  EXPECT_EQ(std::string(small), "  500");
  EXPECT_FALSE(c.spect.Transport().SendCommand(std::string(1023, 'A'), nullptr, 0)) << "longer than the buffer";

  c.spect.Transport().ClosePort();
  // Forgets the commands sent so far, so that the check below sees only what follows the closing.
  c.Sent();
  EXPECT_FALSE(c.spect.Transport().SendCommand("?NM", small, sizeof small));
  EXPECT_TRUE(c.Sent().empty()) << "a closed port reaches nothing";
}

TEST(SpectTransport, AMissingKitIsReportedByItsName) {
  plat::ClearAskedMessageBoxes();
  // The binding belongs to the class, not to one object, so an earlier test may have left the kit
  // bound. It has to be released before another path can be tried.
  monarel::CSpectCtrl::UnbindArcKit();
  monarel::CSpectCtrl::SetKitPathForTest("/nonexistent/ARC_Instrument_x64.so");
  EXPECT_FALSE(monarel::CSpectCtrl::BindArcKit());
  monarel::CSpectCtrl::UnbindArcKit();
  // Takes the false path away again, so that later tests can bind the real kit.
  monarel::CSpectCtrl::SetKitPathForTest("");
  auto asked = plat::AskedMessageBoxes();
  ASSERT_EQ(asked.size(), 1u);
  // The box names the kit as a .dll although the path that was tried ends in .so.
  EXPECT_EQ(asked[0].text, "ARC_Instrument_x64.dll");
}

TEST(SpectTransport, NoAnswerAndGarbageFailWithinTheTimeOut) {
  ::setenv("LUMIVEX_ARC_TIMEOUT_MS", "200", 1);
  Connected c("SP-2150");
  ASSERT_TRUE(c.connected);
  char answer[64];
  // The kit's account of each failure is kept for the caller.
  const std::pair<sim::SpectrographFault, const char*> faults[] = {
      {sim::SpectrographFault::kNoAnswer, "No reply from the instrument"},
      {sim::SpectrographFault::kGarbage, "Unreadable reply from the instrument"},
      {sim::SpectrographFault::kRefuse, "Command refused by the instrument"}};
  for (const auto& [fault, text] : faults) {
    c.sim.SetFault(fault);
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(c.spect.Transport().SendCommand("?NM", answer, sizeof answer));
    // Far above the 200 ms time-out, so a slow machine passes while a command that hangs fails.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(c.spect.Transport().LastErrorText(), text);
  }
  // The same port is used again without reconnecting, so a failure must not leave it blocked or
  // out of step.
  c.sim.SetFault(sim::SpectrographFault::kNone);
  EXPECT_TRUE(c.spect.Transport().SendCommand("?NM", answer, sizeof answer)) << "the port recovers";
  EXPECT_EQ(c.spect.Transport().LastErrorText(), "") << "no reason left from the last failure";
  ::unsetenv("LUMIVEX_ARC_TIMEOUT_MS");
}

}  // namespace
