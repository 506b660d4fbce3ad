// The application object: open and close, the settings file, the tables and
// the two request dispatchers, against the simulator.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/core/msgbox.h"
#include "platform/core/profile.h"
#include "tests/plugins/monarel/monarel_test_support.h"

namespace {

using monarel::CMonarel32App;
using monarel_test::PluginFixture;
namespace m = monarel;

// Drives the application object through the fixture and judges it by what reaches the simulator,
// what it answers and what it stores. This helper returns the command log and empties it, so an
// assertion sees just the commands since the previous call; forgetting to drain after an open
// would mix the open's own commands into the result. The usual path is settings first, then Open,
// a drain, one action and a comparison. Capability requests answer 0 when done and 5 when refused,
// while action requests use kActNone for what does not exist.
std::vector<std::string> Sent(PluginFixture& f) {
  auto c = f.Sim().Commands();
  f.Sim().ClearCommands();
  return c;
}

TEST(PluginSettings, IniPathComesFromThePluginFileName) {
  struct Case {
    const char* file;
    const char* ini;
  } cases[] = {{"/opt/x/Monarel_64.so", "/host/Monarel.ini"},
               {"Monarel_64.DLL", "/host/Monarel.ini"},
               {"/lib/Monarel.so", "/host/Monarel.ini"},
               {"Monarel_64_test.so", "/host/Monarel_64_test.ini"},
               {"Monarel", "/host/Monarel.ini"}};
  // The folder comes from the first argument and the name from the plug-in file: path and
  // extension go, and so does "_64" at the end of the name. In "Monarel_64_test" it stands in the
  // middle and stays.
  for (const Case& c : cases) EXPECT_EQ(CMonarel32App("/host", c.file).GetIniPath(), c.ini) << c.file;
}

TEST(PluginOpen, OpensReadsTheStateAndBuildsTheTables) {
  PluginFixture f("SP-2150");
  EXPECT_EQ(f.App().Open(nullptr), 1);
  EXPECT_EQ(f.App().ModelName(), "SP-2150");
  EXPECT_EQ(f.App().PortName(), "COM" + std::to_string(f.Port()));
  // The order of the parameters is their index in the requests: 0 is the wavelength, 1 the
  // entrance slit, 3 the grating.
  ASSERT_EQ(f.App().Descriptors().size(), 4u);
  EXPECT_STREQ(f.App().Descriptors()[3].name, "Grating");
  EXPECT_EQ(f.App().Descriptors()[3].itemCount, 2);
  // The step agrees with the one decimal this model's GOTO carries.
  EXPECT_DOUBLE_EQ(f.App().Descriptors()[0].step, 0.1);
  // Index 1 asks for the upper limit. For the grating that is the number of gratings fitted, 2.
  EXPECT_DOUBLE_EQ(f.App().GetParameterLimit(m::SPECT_ID_WAVELENGTH, 1), 32766.0);
  EXPECT_DOUBLE_EQ(f.App().GetParameterLimit(m::SPECT_ID_GRATING, 1), 2.0);
  EXPECT_TRUE(f.Sim().ShutterOpen()) << "an open opens the shutter";
  EXPECT_GE(f.WaitedMs(), 600) << "two 300 ms waits, counted not slept";

  uint16_t count = 0;
  const tagSPECTPARAMINFO* t517 = f.App().GetEntryTable(m::SPECT_ID_GRATING, &count);
  // The entries are read by position below, so a wrong count has to end the test here.
  ASSERT_EQ(count, 2);
  EXPECT_STREQ(t517[0].text, "Tur 1:1200g/mm");
  // The value is the grating's number, counted from 1, and the number field below is its blaze,
  // the 500 of "500nm".
  EXPECT_EQ(t517[0].value, 1);
  EXPECT_EQ(t517[0].number, 500);
  const tagSPECTPARAMINFO* t519 = f.App().GetEntryTable(m::SPECT_ID_GRATING_BLAZE, &count);
  EXPECT_STREQ(t519[1].text, "1.0um");
  // An unknown id gives a null table and also resets the count left by the call before, so a loop
  // over the count runs zero times.
  EXPECT_EQ(f.App().GetEntryTable(999, &count), nullptr);
  EXPECT_EQ(count, 0);
}

TEST(PluginOpen, FailuresLeaveTheIdNegativeAndASecondOpenKeepsTheFirst) {
  {
    // The simulator behind this port is a working SP-2150; the model name in the settings is what
    // makes the open fail.
    PluginFixture f("SP-2200", monarel_test::ConfigFor("SP-2150"));
    EXPECT_EQ(f.App().Open(nullptr), -1) << "an unknown model has no turrets";
    EXPECT_EQ(f.App().Open(nullptr), -1) << "and has none the next time";
    EXPECT_FALSE(f.App().IsPortOpen());
  }
  {
    PluginFixture f("SP-2150");
    // Replaces the good port written by the fixture. This works after the plug-in object exists
    // because Open, not the constructor, reads the port.
    plat::WritePrivateProfileString("SP-2150", "PortName", "COM59999", f.Ini());
    EXPECT_EQ(f.App().Open(nullptr), -1) << "no such port";
    EXPECT_FALSE(f.App().IsPortOpen());
  }
  PluginFixture f("SP-2150");
  ASSERT_EQ(f.App().Open(nullptr), 1);
  // Drains the first open's commands, so the empty log at the end proves that the second open sent
  // nothing.
  Sent(f);
  EXPECT_EQ(f.App().Open(nullptr), 1) << "a second open answers with the open device";
  EXPECT_TRUE(f.App().IsPortOpen());
  EXPECT_TRUE(Sent(f).empty());
}

TEST(PluginClose, PrevParameterIsSavedOnlyAfterASuccessfulOpen) {
  PluginFixture f("SP-2150");
  f.App().Close();
  EXPECT_EQ(f.Read("SP-2150Prev Parameter", "Wavelength"), "<none>") << "nothing read, nothing saved";
  ASSERT_EQ(f.App().Open(nullptr), 1);
  tagSPECTPARAM r = f.App().RecordKeepingMirrors();
  // The flags choose which fields of the record are applied; here the slits, grating and mirrors
  // in it are left alone.
  r.flags = m::kSpectFlagWavelength;
  r.wavelength = 612.5;
  ASSERT_TRUE(f.App().SendParameter(&r, false));
  f.App().Close();
  EXPECT_EQ(f.Read("SP-2150Prev Parameter", "Wavelength"), "612.500");
  // The close stores the current state and not just what was sent: the grating is saved although
  // the record moved the wavelength alone.
  EXPECT_EQ(f.Read("SP-2150Prev Parameter", "Grating"), "1");
  EXPECT_EQ(f.Read("SP-2150", "PortName"), "COM" + std::to_string(f.Port()));
}

TEST(PluginSettings, SaveAndLoadParameterSections) {
  PluginFixture f("SP-2300");
  ASSERT_EQ(f.App().Open(nullptr), 1);
  tagSPECTPARAM p{};
  p.wavelength = 450.25;
  p.entranceSlit = 200;
  p.exitSlit = 300;
  p.grating = 2;
  p.entranceMirrorMotorised = 1;
  p.entranceMirror = 1;
  p.exitMirrorMotorised = 0;
  p.exitMirror = 0;
  // Without a name the set goes to "Prev Parameter"; with one, as in the "Default" save below, to
  // the model name followed by that name.
  f.App().SaveParameter(nullptr, &p);
  EXPECT_EQ(f.Read("SP-2300Prev Parameter", "Wavelength"), "450.250");
  EXPECT_EQ(f.Read("SP-2300Prev Parameter", "EntranceSlit"), "200");
  EXPECT_EQ(f.Read("SP-2300Default", "MotorEntrance"), "1") << "the SP-2300 copies its motor keys";
  EXPECT_EQ(f.Read("SP-2300Default", "MotorMirrorEntranceState"), "1");
  f.App().SaveParameter("Default", &p);
  EXPECT_EQ(f.Read("SP-2300Default", "Wavelength"), "450.250");
  // The fixture wrote the port under "SP-2300" alone, so the plug-in itself put this entry under
  // "SP-2150" during the open or one of the saves.
  EXPECT_EQ(f.Read("SP-2150", "PortName"), "COM" + std::to_string(f.Port()));

  // Zero and negative values are not applied; an unmotorised mirror gets no command.
  plat::WritePrivateProfileString("SP-2300Mine", "Wavelength", "520.5", f.Ini());
  plat::WritePrivateProfileString("SP-2300Mine", "EntranceSlit", "0", f.Ini());
  plat::WritePrivateProfileString("SP-2300Mine", "Grating", "-1", f.Ini());
  plat::WritePrivateProfileString("SP-2300Mine", "MotorEntrance", "0", f.Ini());
  plat::WritePrivateProfileString("SP-2300Mine", "MotorExit", "1", f.Ini());
  plat::WritePrivateProfileString("SP-2300Mine", "MotorMirrorExitState", "0", f.Ini());
  Sent(f);
  tagSPECTPARAM out{};
  // LoadParameter answers 0 for success and 1 for failure, the reverse of the true that
  // SendParameter returns for success.
  EXPECT_EQ(f.App().LoadParameter("Mine", &out), 0);
  // The flags come back with the wavelength alone: slit width 0 and grating -1 were left out and
  // so raised no flag.
  EXPECT_EQ(out.flags, m::kSpectFlagWavelength);
  // The mirror without a motor is marked by -1, which differs from 0 for the front port and 1 for
  // the side port.
  EXPECT_EQ(out.entranceMirror, -1);
  auto sent = Sent(f);
  // The wavelength goes first, then the exit mirror as two commands, one to select it and one to
  // name its port; state 0 becomes FRONT.
  EXPECT_EQ(sent, (std::vector<std::string>{"520.500 GOTO", "EXIT-MIRROR", "FRONT"}));
  f.Sim().SetFault(sim::SpectrographFault::kRefuse);
  plat::WritePrivateProfileString("SP-2300Mine", "Wavelength", "530.5", f.Ini());
  EXPECT_EQ(f.App().LoadParameter("Mine", &out), 1) << "a failed move is a failure";
}

// Every section of the plug-in's settings file with values no spectrograph
// holds: the plug-in either opens with what it can take (a value it cannot
// take is not sent) or does not open (the program's "Monarel is missing"),
// and a parameter set made of such values moves nothing it should not.
TEST(PluginSettings, HostileValuesOpenWithWhatIsUsableOrNotAtAll) {
  const std::string over(2000, '9');
  struct Case {
    const char* name;
    std::vector<std::array<std::string, 3>> keys;  // section, key, value
    int open;
  };
  // Two groups: a bad model or port leaves no device to talk to and gives -1, while bad slits,
  // wavelengths, gratings, flags or window positions still let the device open with 1.
  const Case cases[] = {
      {"over-long model", {{"Device", "Model", std::string(2000, 'S')}}, -1},
      {"unknown model", {{"Device", "Model", "-1"}}, -1},
      {"empty model", {{"Device", "Model", ""}}, -1},
      {"port number past an int", {{"SP-2150", "PortName", "COM" + over}}, -1},
      {"port without a number", {{"SP-2150", "PortName", "serial"}}, -1},
      {"slit widths past an int",
       {{"SP-2150Default", "EmissionEntranceSlit", "1e300"}, {"SP-2150Default", "EmissionExitSlit", "-1e300"}},
       1},
      {"slit widths that are no numbers",
       {{"SP-2150Default", "EmissionEntranceSlit", "nan"}, {"SP-2150Default", "EmissionExitSlit", "inf"}},
       1},
      {"wavelength past a double", {{"SP-2150Default", "EmissionWavelength", "1e999"}}, 1},
      {"grating past the turrets", {{"SP-2150Default", "Grating", "2147483647"}}, 1},
      {"flags and mirror choices of any size",
       {{"SP-2150Default", "FrontEntrance", over},
        {"SP-2150Default", "MotorEntrance", "-2147483648"},
        {"SP-2150Default", "MotorMirrorEntranceState", "99"},
        {"SP-2150Default", "IsShowShutter", "yes"}},
       1},
      {"window positions past the screen",
       {{"PrePosition", "LeftPos", over}, {"PrePosition", "SetupTopPos", "-2147483648"}},
       1},
      {"no settings at all but the port", {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginFixture f("SP-2150");
    // The fixture has already written a valid model and port, and these keys go on top before the
    // open. The last case adds none and opens with those two entries.
    for (const auto& [section, key, value] : c.keys)
      ASSERT_TRUE(plat::WritePrivateProfileString(section.c_str(), key.c_str(), value.c_str(), f.Ini()));
    EXPECT_EQ(f.App().Open(nullptr), c.open);
    if (c.open != 1) {
      // A value refused once is refused again; no port stays open for it.
      EXPECT_EQ(f.App().Open(nullptr), c.open);
      EXPECT_FALSE(f.App().IsPortOpen());
      continue;
    }
    EXPECT_TRUE(f.App().IsPortOpen());
    for (const std::string& sent : Sent(f)) {
      // 2147483647 is the largest 32-bit int: the grating asked for in one case, and the result if
      // "1e300" were cut to the int range. The search is for a substring, so it is found in front
      // of a command word as well.
      EXPECT_EQ(sent.find("2147483647"), std::string::npos) << sent;
      EXPECT_EQ(sent.find("inf"), std::string::npos) << sent;
      EXPECT_EQ(sent.find("nan"), std::string::npos) << sent;
    }
    tagSPECTPARAM now{};
    EXPECT_TRUE(f.App().GetCurrentParameter(&now, false, false));
    // Two gratings are fitted, so even the case that asked for 2147483647 has to end on number 1
    // or 2.
    EXPECT_GE(now.grating, 1);
    EXPECT_LE(now.grating, 2);
  }
}

TEST(PluginTables, TurretTextNamesTheTurretOfTheGrating) {
  // Three gratings per turret: grating 1 and 3 are on turret 1, grating 4 on turret 2.
  sim::SpectrographConfig config = monarel_test::ConfigFor("SP-2500");
  config.gratings = {
      {true, "1200", "500", "NM"}, {true, "600", "500", "NM"}, {true, "300", "500", "NM"}, {true, "150", "500", "NM"}};
  PluginFixture f("SP-2500", config);
  ASSERT_EQ(f.App().Open(nullptr), 1);
  // The turret is (grating - 1) / 3 + 1 in whole numbers: 3 gives 2 / 3 + 1 = 1 and 4 gives 3 / 3
  // + 1 = 2, so the pair 3 and 4 tests the border between turrets.
  for (auto [grating, text] : {std::pair{1, "1"}, {3, "1"}, {4, "2"}}) {
    // GratingAt counts from 0 while the table above counts from 1, hence the minus one.
    ASSERT_EQ(f.App().Spect().SelectGrating(*f.App().Spect().GratingAt(grating - 1)), 0);
    uint16_t count = 0;
    // The text follows the grating now selected, so the table is asked for again after each
    // change.
    const tagSPECTPARAMINFO* t = f.App().GetEntryTable(m::SPECT_ID_TURRET_TEXT, &count);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(t->text, text) << "grating " << grating;
  }
}

TEST(PluginActions, ActionTextRoundTripsThroughTheItemName) {
  PluginFixture f("SP-2150");
  ASSERT_EQ(f.App().Open(nullptr), 1);
  char item[128];
  // The fourth argument packs two numbers: the item, counted from 0, in the high part and the
  // buffer size in the low byte. A size above 255 would run into the item number.
  ASSERT_EQ(f.App().ActionHandler(m::PI_ACT_GET_ITEM_NAME, 0, 3, (0 << 8) | 100, item), 0);
  EXPECT_STREQ(item, "Tur 1:1200g/mm:500nm:");
  Sent(f);
  const char* text = "Apply(500.000,100,100,Tur 1:1200g/mm:500nm:)";
  // Moves away from 500 first, so that the Apply below needs a real move and its GOTO shows in the
  // log.
  f.App().Spect().SetWavelength(480);
  Sent(f);
  EXPECT_TRUE(f.App().RunActionText(text, std::strlen(text)));
  auto sent = Sent(f);
  ASSERT_FALSE(sent.empty());
  // The grating is selected before the wavelength is set, and the order of these two commands is
  // part of the check.
  EXPECT_EQ(sent[0], "1 GRATING");
  EXPECT_EQ(sent[1], "500.0 GOTO");
  // The state text writes the blaze as "(500nm)", while the item name used inside Apply has
  // ":500nm:", so the two forms are not interchangeable.
  EXPECT_EQ(f.App().FormatActionText(),
            "Wavelength=500.000[nm],EntranceSlit=100,ExitSlit=100,Grating=Tur 1:1200g/mm(500nm)");
  EXPECT_FALSE(f.App().RunActionText("Apply", 5));
  EXPECT_FALSE(f.App().RunActionText("no parenthesis", 14));
  // A text that ends right after "g/mm", without its terminator inside the length.
  char unterminated[16];
  // These 15 characters fill the given length exactly, and the X behind them stands where a
  // terminator would be. The answer is not checked; what matters is that reading stops at the
  // length.
  std::memcpy(unterminated, "Apply(1,2,3g/mm", 15);
  unterminated[15] = 'X';
  f.App().RunActionText(unterminated, 15);  // read within its 15 bytes (the sanitizers watch)
}

// Canary bytes around caller memory show what a request wrote.
struct Buffer {
  unsigned char bytes[64];
  Buffer() { std::memset(bytes, 0xAB, sizeof bytes); }
  // Callers get the memory from byte 8 on, which leaves 8 guard bytes in front and 56 bytes from
  // there to the end.
  void* at() { return bytes + 8; }
  // Counts changed bytes over the whole array, guards included. A byte written with the value 0xAB
  // itself would not be noticed.
  int Written() const {
    int n = 0;
    for (unsigned char b : bytes) n += b != 0xAB;
    return n;
  }
};

TEST(PluginRequests, CapabilityTableOpenAndClosed) {
  struct Case {
    const char* name;
    uint16_t request, index;
    int length;
    // Expected answers before and after the open. Index 4 is refused in both because the
    // parameters end at 3, while the unknown request 77 answers 0 in both.
    uint16_t closed, open;
  } cases[] = {
      {"count", m::PI_CAP_GET_PARAMETER_COUNT, 0, 0, 0, 0},
      {"name", m::PI_CAP_GET_PARAMETER_NAME, 0, 32, 0, 0},
      {"type", m::PI_CAP_GET_PARAMETER_TYPE, 3, 0, 0, 0},
      {"item count", m::PI_CAP_GET_ITEM_COUNT, 3, 0, 5, 0},
      {"range", m::PI_CAP_GET_PARAMETER_RANGE, 0, 24, 5, 0},
      {"range index 4", m::PI_CAP_GET_PARAMETER_RANGE, 4, 24, 5, 5},
      {"attribute", m::PI_CAP_GET_PARAMETER_ATTRIBUTE, 0, 0, 5, 0},
      {"supported", m::PI_CAP_IS_SUPPORTED, 0, 0, 0, 0},
      {"unknown", 77, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // A new fixture for each row, so that the first request really meets a device that has not
    // been opened.
    PluginFixture f("SP-2150");
    Buffer closed;
    EXPECT_EQ(f.App().CapabilityHandler(c.request, c.index, closed.at(), c.length, nullptr), c.closed) << c.name;
    ASSERT_EQ(f.App().Open(nullptr), 1);
    Buffer open;
    EXPECT_EQ(f.App().CapabilityHandler(c.request, c.index, open.at(), c.length, nullptr), c.open) << c.name;
  }
  PluginFixture f("SP-2150");
  int32_t n = 0;
  EXPECT_EQ(f.App().CapabilityHandler(m::PI_CAP_GET_PARAMETER_COUNT, 0, &n, 0, nullptr), 0);
  EXPECT_EQ(n, 4) << "four parameters even before an open";
  // Before an open the name request answers 0 and yet writes nothing, so a caller cannot take the
  // 0 as a sign that its buffer was filled.
  Buffer untouched;
  f.App().CapabilityHandler(m::PI_CAP_GET_PARAMETER_NAME, 0, untouched.at(), 32, nullptr);
  EXPECT_EQ(untouched.Written(), 0);
}

TEST(PluginRequests, SizesAreCheckedBeforeAnyWrite) {
  PluginFixture f("SP-2300");
  ASSERT_EQ(f.App().Open(nullptr), 1);
  struct Case {
    const char* name;
    uint16_t request, index;
    int length;
    uint16_t result;
    // The most bytes, not counting zeros, that the request may write. A range is three doubles, 24
    // bytes, and is refused whole when 16 are offered; a text is cut to fit, so 4 bytes take 3
    // characters and a terminator.
    int written;
  } cases[] = {
      {"range into 16 bytes", m::PI_CAP_GET_PARAMETER_RANGE, 0, 16, 5, 0},
      {"range into 24 bytes", m::PI_CAP_GET_PARAMETER_RANGE, 0, 24, 0, 24},
      {"name into 0 bytes", m::PI_CAP_GET_PARAMETER_NAME, 0, 0, 0, 0},
      {"name into -1 bytes", m::PI_CAP_GET_PARAMETER_NAME, 0, -1, 0, 0},
      {"name into 4 bytes", m::PI_CAP_GET_PARAMETER_NAME, 0, 4, 0, 3},
      {"value text into 1 byte", m::PI_CAP_GET_VALUE, 0, 1, 0, 0},
      {"wavelength text into 0 bytes", m::PI_CAP_GET_WAVELENGTH_TEXT, 0, 0, 0, 0},
      {"action text into 10 bytes", m::PI_CAP_GET_ACTION_TEXT, 0, 10, 0, 9},
  };
  for (const Case& c : cases) {
    Buffer b;
    EXPECT_EQ(f.App().CapabilityHandler(c.request, c.index, b.at(), c.length, nullptr), c.result) << c.name;
    int written = 0;
    // Zero bytes are left out because terminators and the zeros inside doubles are not text, which
    // makes this count a lower figure to hold against the limit.
    for (int i = 0; i < 64; ++i) written += b.bytes[i] != 0xAB && b.bytes[i] != 0;
    // A limit of 0 means that the buffer stays untouched, without even a terminator: one byte
    // offered for the value text remains 0xAB.
    if (c.written == 0)
      EXPECT_EQ(b.Written(), 0) << c.name;
    else
      EXPECT_LE(written, c.written) << c.name;
    // Looks at the bytes behind the offered length, from index 8 + 4 = 12 for the 4-byte name.
    // Rows with limit 0 are skipped since the whole array was checked above.
    for (int i = 8 + std::max(c.length, 0); i < 64 && c.written; ++i)
      EXPECT_EQ(b.bytes[i], 0xAB) << c.name << " @" << i;
  }
  // A wavelength of 1000 nm or more as text: eight characters, always terminated.
  tagSPECTPARAM r = f.App().RecordKeepingMirrors();
  r.flags = m::kSpectFlagWavelength;
  r.wavelength = 1234.5;
  ASSERT_TRUE(f.App().SendParameter(&r, false));
  char text[16];
  std::memset(text, 'x', sizeof text);
  EXPECT_EQ(f.App().CapabilityHandler(m::PI_CAP_GET_VALUE, 0, text, 16, nullptr), 0);
  EXPECT_STREQ(text, "1234.500");
  // A grating position outside the list is refused, not used.
  double position = 5;
  // For the grating the value is a position in its list, passed as a double; 5 lies beyond the end
  // and gives the result 5, which here means refused.
  EXPECT_EQ(f.App().CapabilityHandler(m::PI_CAP_SET_VALUE, 3, &position, 0, nullptr), 5);
  int32_t listPosition = 9;
  char caption[64];
  EXPECT_EQ(f.App().CapabilityHandler(m::PI_CAP_GET_ITEM_NAME, m::SPECT_ID_GRATING, caption, 64, &listPosition), 5);
  // Position 2 names the 600 g/mm entry here, while the action request for an item name reaches
  // its first entry with 0.
  listPosition = 2;
  EXPECT_EQ(f.App().CapabilityHandler(m::PI_CAP_GET_ITEM_NAME, m::SPECT_ID_GRATING, caption, 64, &listPosition), 0);
  EXPECT_STREQ(caption, "Tur 1:600g/mm");
}

TEST(PluginRequests, ActionTable) {
  PluginFixture f("SP-2150");
  char buffer[64];
  // Emptied first, so the two boxes counted below come from the two failed requests of this test.
  plat::ClearAskedMessageBoxes();
  EXPECT_EQ(f.App().ActionHandler(m::PI_ACT_GET_ACTION_COUNT, 0, 0, 0, nullptr), 1);
  EXPECT_EQ(f.App().ActionHandler(m::PI_ACT_GET_PARAMETER_COUNT, 0, 0, 0, nullptr), 4);
  // Action 0, "Apply", is the single action, so index 1 is already past the end.
  EXPECT_EQ(f.App().ActionHandler(m::PI_ACT_GET_ACTION_NAME, 1, 0, 64, buffer), m::kActNone);
  EXPECT_EQ(f.App().ActionHandler(m::PI_ACT_GET_ACTION_NAME, 0, 0, 64, buffer), 0);
  EXPECT_STREQ(buffer, "Apply");
  EXPECT_EQ(f.App().ActionHandler(m::PI_ACT_GET_PARAMETER_NAME, 0, 0, 64, buffer), 1);
  // A failed type request answers 0, unlike the failed name request with its 1; the message box is
  // what tells this 0 from a real answer.
  EXPECT_EQ(f.App().ActionHandler(m::PI_ACT_GET_PARAMETER_TYPE, 0, 0, 64, buffer), 0);
  auto asked = plat::AskedMessageBoxes();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].text, "ParameterNameFailed");
  EXPECT_EQ(asked[1].text, "ParameterTypeFailed");
  // The match looks for the action name anywhere in the text, so "xApplyx" is taken as action 0.
  EXPECT_EQ(f.App().ActionHandler(m::PI_ACT_MATCH_ACTION_NAME, 0, 0, 64, const_cast<char*>("xApplyx")), 0);
  EXPECT_EQ(f.App().ActionHandler(m::PI_ACT_MATCH_ACTION_NAME, 0, 0, 64, const_cast<char*>("Run")), m::kActNone);

  ASSERT_EQ(f.App().Open(nullptr), 1);
  EXPECT_EQ(f.App().ActionHandler(m::PI_ACT_GET_PARAMETER_NAME, 0, 1, 64, buffer), 0);
  EXPECT_STREQ(buffer, "EntranceSlit");
  EXPECT_EQ(f.App().ActionHandler(m::PI_ACT_GET_PARAMETER_TYPE, 0, 3, 0, nullptr), 7);
  EXPECT_EQ(f.App().ActionHandler(m::PI_ACT_GET_ITEM_COUNT, 0, 3, 0, nullptr), 2);
  // The wavelength has no list of items, so its count is kActNone and not 0.
  EXPECT_EQ(f.App().ActionHandler(m::PI_ACT_GET_ITEM_COUNT, 0, 0, 0, nullptr), m::kActNone);
  EXPECT_EQ(f.App().ActionHandler(m::PI_ACT_GET_ITEM_NAME, 0, 3, (5 << 8) | 64, buffer), m::kActNone);
  double range[3];
  EXPECT_EQ(f.App().ActionHandler(m::PI_ACT_GET_PARAMETER_RANGE, 0, 0, 8, range), m::kActNone) << "too small";
  EXPECT_EQ(f.App().ActionHandler(m::PI_ACT_GET_PARAMETER_RANGE, 0, 0, 24, range), 0);
  EXPECT_DOUBLE_EQ(range[1], 32766.0);

  // The shutter answers only while the set-up shows its controls.
  Sent(f);
  // The last argument is the shutter state itself, 0 for closed and 1 for open, carried in the
  // pointer and not an address to read from.
  EXPECT_EQ(f.App().ActionHandler(m::PI_ACT_SET_SHUTTER, 0, 0, 0, reinterpret_cast<void*>(intptr_t{0})), 0);
  EXPECT_TRUE(Sent(f).empty());
  plat::WritePrivateProfileString("SP-2150Default", "IsShowShutter", "1", f.Ini());
  // The set-up dialog keeps the settings it has loaded, so the new key takes effect after this
  // reload and not through the write alone.
  f.App().SetupDlg()->LoadSettings();
  f.App().ActionHandler(m::PI_ACT_SET_SHUTTER, 0, 0, 0, reinterpret_cast<void*>(intptr_t{0}));
  EXPECT_FALSE(f.Sim().ShutterOpen());
  f.App().ActionHandler(m::PI_ACT_SET_SHUTTER, 0, 0, 0, reinterpret_cast<void*>(intptr_t{1}));
  EXPECT_TRUE(f.Sim().ShutterOpen());
}

// A mirror without a motor gets no command, at the first open, at a later
// open and at the set-up's OK; a motorised one is sent to its port each time.
TEST(PluginMoves, OnlyMotorisedMirrorsAreSentToTheirPorts) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> setup;  // keys of "SP-2300Default"
    std::vector<std::string> mirrorCommands;                 // of each open and of the set-up's OK
    const char* exitPort;                                    // on the spectrograph (the simulator starts FRONT)
  } cases[] = {
      {"no mirror motors", {}, {}, "FRONT"},
      {"exit motor, side port", {{"MotorExit", "1"}, {"MotorMirrorExitState", "1"}}, {"EXIT-MIRROR", "SIDE"}, "SIDE"},
      {"entrance motor, front port",
       {{"MotorEntrance", "1"}, {"MotorMirrorEntranceState", "0"}},
       {"ENT-MIRROR", "FRONT"},
       "FRONT"},
  };
  // Picks out each mirror select together with the command after it, because FRONT or SIDE alone
  // does not say which mirror it moves. The other commands of an open are passed over.
  const auto mirrorCommands = [](const std::vector<std::string>& sent) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < sent.size(); ++i)
      if (sent[i] == "ENT-MIRROR" || sent[i] == "EXIT-MIRROR") {
        out.push_back(sent[i]);
        if (i + 1 < sent.size()) out.push_back(sent[i + 1]);
      }
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginFixture f("SP-2300");
    for (const auto& [key, value] : c.setup) plat::WritePrivateProfileString("SP-2300Default", key, value, f.Ini());
    ASSERT_EQ(f.App().Open(nullptr), 1);
    EXPECT_EQ(mirrorCommands(Sent(f)), c.mirrorCommands) << "first open";
    f.App().Close();
    ASSERT_EQ(f.App().Open(nullptr), 1);
    EXPECT_EQ(mirrorCommands(Sent(f)), c.mirrorCommands) << "second open";
    // The ports have not changed since the last open, yet the commands are expected again: a
    // repeated mirror port is sent, while a repeated wavelength is not.
    ASSERT_TRUE(f.App().ApplySetup());
    EXPECT_EQ(mirrorCommands(Sent(f)), c.mirrorCommands) << "the set-up's OK";
    EXPECT_EQ(f.Sim().Mirror(false), c.exitPort);
  }
}

// The open sends the set-up's mirror ports of the motorised mirrors once the
// spectrograph's state is known; a scan point then sends its GOTO and
// nothing else, so the mirrors keep those ports and the slits the mirror
// states they act by.
TEST(PluginMoves, SetWavelengthKeepsTheMirrorsAndReportsAFailedMove) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> setup;  // keys of "SP-2300Default"
    // The states the plug-in holds for the two mirrors: -1 without a motor, 0 for the front port,
    // 1 for the side port.
    int entranceState, exitState;
    const char *entrance, *exit;  // the ports on the spectrograph
  } cases[] = {
      {"no mirror motors", {}, -1, -1, "FRONT", "FRONT"},
      {"entrance side, exit front",
       {{"MotorEntrance", "1"}, {"MotorMirrorEntranceState", "1"}, {"MotorExit", "1"}, {"MotorMirrorExitState", "0"}},
       1,
       0,
       "SIDE",
       "FRONT"},
      {"entrance front, exit side",
       {{"MotorEntrance", "1"}, {"MotorMirrorEntranceState", "0"}, {"MotorExit", "1"}, {"MotorMirrorExitState", "1"}},
       0,
       1,
       "FRONT",
       "SIDE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PluginFixture f("SP-2300");
    for (const auto& [key, value] : c.setup) plat::WritePrivateProfileString("SP-2300Default", key, value, f.Ini());
    ASSERT_EQ(f.App().Open(nullptr), 1);
    // Drops the mirror commands of the open, so one that came with a scan point would break the
    // exact comparison below.
    Sent(f);
    // The second 600.0 asks for the wavelength already set and sends nothing, so three requests
    // give two GOTOs.
    for (double wl : {600.0, 600.0, 605.5})
      EXPECT_EQ(f.App().CapabilityHandler(m::PI_CAP_SET_WAVELENGTH, 0, &wl, 0, nullptr), 0);
    EXPECT_EQ(Sent(f), (std::vector<std::string>{"600.000 GOTO", "605.500 GOTO"}));
    EXPECT_DOUBLE_EQ(f.Sim().Wavelength(), 605.5);
    EXPECT_EQ(f.App().Spect().GetEntranceMirrorState(), c.entranceState);
    EXPECT_EQ(f.App().Spect().GetExitMirrorState(), c.exitState);
    EXPECT_EQ(f.Sim().Mirror(true), c.entrance);
    EXPECT_EQ(f.Sim().Mirror(false), c.exit);

    plat::ClearAskedMessageBoxes();
    f.Sim().RefuseCommandsStartingWith("610");
    double wl = 610.0;
    EXPECT_EQ(f.App().CapabilityHandler(m::PI_CAP_SET_WAVELENGTH, 0, &wl, 0, nullptr), 5)
        << "the host learns that the spectrograph did not move";
    const auto asked = plat::AskedMessageBoxes();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].text, "Command refused by the instrument") << "the kit's reason for the failed move";
    // After the refusal the plug-in still holds 605.5, the last wavelength reached, and not the
    // 610.0 that was asked for.
    EXPECT_DOUBLE_EQ(f.App().Spect().GetCurrentWavelength(), 605.5);
  }
}

TEST(PluginMoves, DeviceOperationsFromTwoThreadsDoNotInterleave) {
  PluginFixture f("SP-2300");
  plat::WritePrivateProfileString("SP-2300Default", "FrontEntrance", "1", f.Ini());
  plat::WritePrivateProfileString("SP-2300Default", "MotorExit", "1", f.Ini());
  ASSERT_EQ(f.App().Open(nullptr), 1);
  Sent(f);
  // The worker scans 400 to 439 nm while this thread changes the slit, so single GOTOs compete
  // with the slit's pairs of commands.
  std::thread worker([&] {
    for (int i = 0; i < 40; ++i) {
      double wl = 400.0 + i;
      f.App().CapabilityHandler(m::PI_CAP_SET_WAVELENGTH, 0, &wl, 0, nullptr);
    }
  });
  for (int i = 0; i < 40; ++i) {
    tagSPECTPARAM r = f.App().RecordKeepingMirrors();
    r.flags = m::kSpectFlagEntranceSlit;
    // Runs through 50, 60, 70, 80, 90 and starts again, so each record asks for another width than
    // the one before.
    r.entranceSlit = 50 + 10 * (i % 5);
    f.App().SendParameter(&r, false);
  }
  // The log is read after the worker has ended; before that, commands could still be arriving.
  worker.join();
  // A select command is always followed by the command it selects for.
  auto sent = Sent(f);
  for (std::size_t i = 0; i + 1 < sent.size(); ++i) {
    // A slit change is two commands, the select and then the width in MICRONS. A GOTO between them
    // would mean that the device was not held for the whole operation.
    if (sent[i] == "FRONT-ENT-SLIT") {
      EXPECT_NE(sent[i + 1].find("MICRONS"), std::string::npos) << i;
    }
    if (sent[i] == "EXIT-MIRROR") {
      EXPECT_TRUE(sent[i + 1] == "FRONT" || sent[i + 1] == "SIDE") << i;
    }
  }
}

}  // namespace
