/*
 * Tests how the application starts and ends, from its settings path and language to the cover and
 * trigger checks, a second instance and the shutdown. The StartUp fixture makes a program folder
 * and options whose hooks press the mode dialog's buttons and note the warm-ups, while FakeDevices
 * logs the calls made on it. Tests that read this log take a reference to the fake before handing
 * its ownership to CLumivexApp, so the reference is good only while the application lives. Each
 * application is closed with ExitInstance(), also one whose start was refused.
 */
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/resources/ResourceLibrary.h"
#include "app/resources/StringTable.h"
#include "app/shell/KeyFilter.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MainFrame.h"
#include "app/shell/ShellDialogs.h"
#include "platform/core/paths.h"
#include "platform/core/profile.h"
#include "platform/ui/dialogs.h"
#include "tests/app/shell/shell_test_support.h"
#include "tests/app/shell/shell_ui_env.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using shelltest::BoxScript;
using shelltest::FakeDevices;

// The base is the path without its extension, and a "_64.exe" ending goes as a whole. That ending
// is matched by case and needs a name before it: "Lumivex_64.EXE" loses just ".EXE", and "_64.exe"
// alone gives "_64".
TEST(SettingsPath, FromTheExecutablesName) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:\\x\\Lumivex_64.exe", "C:\\x\\Lumivex"},
      {"C:\\x\\Lumivex.exe", "C:\\x\\Lumivex"},
      {"C:\\a_64.exe\\Lumivex_64.exe", "C:\\a_64.exe\\Lumivex"},
      {"C:\\x\\Lumivex_64.EXE", "C:\\x\\Lumivex_64"},
      {"/opt/lumivex/bin/Lumivex", "/opt/lumivex/bin/Lumivex"},          // no extension: whole name
      {"/opt/lumivex-1.0/bin/Lumivex", "/opt/lumivex-1.0/bin/Lumivex"},  // a dot of a folder does not count
      {"_64.exe", "_64"},
  };
  for (const auto& [exe, base] : cases) EXPECT_EQ(GetIniBasePathOf(exe), base) << exe;
}

// The setting matters on a Japanese system alone, where "EN" in either case picks English and asks
// for the library to be loaded. "ENG" is no match and stays Japanese. Any other system runs in
// English without loading anything.
TEST(Language, FromSystemAndSettings) {
  struct Row {
    bool japaneseSystem;
    const char* setting;
    const char* language;
    bool load;
  };
  for (const Row& r : {Row{true, "JP", "JP", false}, Row{true, "EN", "EN", true}, Row{true, "en", "EN", true},
                       Row{true, "ENG", "JP", false}, Row{false, "JP", "EN", false}, Row{false, "EN", "EN", false}}) {
    const LanguageChoice c = ChooseLanguage(r.japaneseSystem, r.setting);
    EXPECT_EQ(c.language, r.language) << r.setting << " " << r.japaneseSystem;
    EXPECT_EQ(c.loadEnglish, r.load) << r.setting << " " << r.japaneseSystem;
  }
}

// A program folder, its settings file and a run of the start-up that
// presses the mode selection's buttons in turn.
class StartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    ini = shelltest::MakeProgramFolder(dir.path(), {"WarmUpTime=0", "BoardConfig=3", "MonochromatorType=1"});
    res::SetLanguage(res::Language::kEnglish);
  }
  void TearDown() override {
    // The library and the language belong to the process, not to the test. Left as they are, they
    // would change the texts the next test sees.
    res::ReleaseResourceLibrary();
    res::SetLanguage(res::Language::kEnglish);
  }

  // Builds start options whose mode dialog gets the presses one by one, each in its own timer
  // event. A value of -1 rejects the dialog; others are sent as commands. With {IDOK, -1} and a
  // start that fails, the first press leaves the dialog open and the second ends it. Presses that
  // do not end the dialog would leave DoModal() waiting, so a list must finish with one that does.
  CLumivexApp::Options Options(std::vector<int> presses) {
    CLumivexApp::Options o;
    o.executablePath = dir / "Lumivex";
    o.runtimeFolder = dir / "run";
    o.systemJapanese = false;
    o.showMainWindow = false;
    o.runModeSelect = [this, presses](CModeSelect& dlg) {
      // The presses run from the dialog's own loop; whatever is left when it
      // ends is dropped with it.
      auto remaining = std::make_shared<std::vector<int>>(presses);
      // Cleared once DoModal() returns, so that a step still queued then does not touch a dialog
      // that may be gone.
      auto alive = std::make_shared<bool>(true);
      auto next = std::make_shared<std::function<void()>>();
      // The function holds itself weakly, since a shared pointer to itself inside its own captures
      // would never be freed.
      std::weak_ptr<std::function<void()>> weak = next;
      *next = [&dlg, remaining, alive, weak, this] {
        if (!*alive || remaining->empty()) return;
        const int id = remaining->front();
        remaining->erase(remaining->begin());
        if (id == -1)
          dlg.reject();  // Escape and the close box
        else
          dlg.SendCommand(id);
        // Read also after a press that ended the dialog: DoModal() has not returned yet, so the
        // controls still exist. Each press therefore adds exactly one text.
        texts.push_back(dlg.GetDlgItem(CModeSelect::kErrorText)->property("plainText").toString().toStdString());
        // The queued call owns the function until it has run, even if next has gone by then.
        if (auto n = weak.lock()) QTimer::singleShot(0, [n] { (*n)(); });
      };
      QTimer::singleShot(0, [next] { (*next)(); });
      const int r = dlg.DoModal();
      *alive = false;
      return r;
    };
    // Notes the seconds and returns at once, so no test waits for a warm-up.
    o.runWarmUp = [this](int seconds) { warmUps.push_back(seconds); };
    return o;
  }

  testsupport::TempDir dir;
  std::string ini;
  std::vector<std::string> texts;  // the mode dialog's text after each press
  std::vector<int> warmUps;
};

TEST_F(StartUp, AnalyzeModeRunsNoCheckAndStartsNoMonitor) {
  BoxScript boxes;
  auto devices = std::make_unique<FakeDevices>();
  FakeDevices& d = *devices;
  CLumivexApp app(std::move(devices));
  // IDCANCEL is the choice of analysis, not a failed start, so InitInstance() still returns true.
  ASSERT_TRUE(app.InitInstance(Options({plat::IDCANCEL})));
  EXPECT_FALSE(app.DevicesReady());
  EXPECT_TRUE(warmUps.empty());
  // The whole log is compared, so an added cover, trigger or monitor call would fail here.
  EXPECT_EQ(d.calls, (std::vector<std::string>{"InitializeInstrument settings 0", "ProbeTdcTimeRanges"}));
  EXPECT_TRUE(boxes.asked.empty());
  // The records name LEDs from the instrument's tables, also without devices.
  ASSERT_NE(app.m_DataManager.GetInstrumentTables(), nullptr);
  EXPECT_EQ(app.m_DataManager.GetInstrumentTables()->GetLEDNames(), std::vector<std::string>{"LED 280"});
  // Every window kind has a template, in its place; none has a view yet.
  EXPECT_EQ(app.m_DocManager.GetTemplateCount(), 4);
  EXPECT_EQ(app.Doc(shell::ViewKind::kSpectrum), nullptr);
  EXPECT_EQ(app.MainFrame()->windowTitle().toStdString(), "Lumivex");
  app.ExitInstance();
}

TEST_F(StartUp, AFailedAcquisitionStartKeepsTheDialogOpenWithItsText) {
  BoxScript boxes;
  auto devices = std::make_unique<FakeDevices>();
  devices->failing = {"tdcConnection"};
  CLumivexApp app(std::move(devices));
  // The failed start keeps the dialog open and -1 then closes it. That counts as choosing
  // analysis: the start succeeds, with the devices not ready.
  ASSERT_TRUE(app.InitInstance(Options({plat::IDOK, -1})));
  // Two texts show that the dialog was still open for the second press.
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "Quillon-01 is missing\n");  // the edit shows CR-LF as one line break
  EXPECT_FALSE(app.DevicesReady());
  app.ExitInstance();
}

TEST_F(StartUp, AcquisitionRunsCoverWarmUpTriggerAndTheMonitor) {
  BoxScript boxes;
  auto devices = std::make_unique<FakeDevices>();
  FakeDevices& d = *devices;
  CLumivexApp app(std::move(devices));
  ASSERT_TRUE(app.InitInstance(Options({plat::IDOK})));
  EXPECT_TRUE(app.DevicesReady());
  // The warm-up hook is called even for a time of 0, as set by WarmUpTime=0.
  EXPECT_EQ(warmUps, std::vector<int>{0});
  // Just the last three calls are compared, whatever the initialisation did before them. Their
  // order matters: the cover, then the trigger's rate, and the monitor last.
  std::vector<std::string> tail(d.calls.end() - 3, d.calls.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"QueryCoverSwitch", "MeasureCountingRate", "StartRateMonitor"}));
  app.ExitInstance();
}

TEST_F(StartUp, AnOpenCoverRunsItsWarningBeforeTheWarmUp) {
  struct Row {
    int cover;
    bool dummy;
    int warnings;
  };
  // Open, closed, and the dummy instrument (not asked).
  for (const Row& r : {Row{1, false, 1}, Row{0, false, 0}, Row{1, true, 0}}) {
    SCOPED_TRACE(std::to_string(r.cover) + (r.dummy ? " dummy" : ""));
    // The fixture's list lives through all rows, so the previous row's entry must go first.
    warmUps.clear();
    BoxScript boxes;
    auto devices = std::make_unique<FakeDevices>();
    FakeDevices& d = *devices;
    d.cover = r.cover;
    d.dummy = r.dummy;
    CLumivexApp app(std::move(devices));
    CLumivexApp::Options o = Options({plat::IDOK});
    int warnings = 0;
    bool flaggedInWarning = false;
    o.runCoverWarning = [&] {
      ++warnings;
      // Order can only be seen from inside the hook: at this moment the cover must already be
      // flagged open and no warm-up may have run. After InitInstance() both have happened and tell
      // nothing.
      flaggedInWarning = d.coverOpen && warmUps.empty();
    };
    ASSERT_TRUE(app.InitInstance(o));
    EXPECT_EQ(warnings, r.warnings);
    if (r.warnings > 0) {
      EXPECT_TRUE(flaggedInWarning);
    }
    EXPECT_EQ(warmUps, std::vector<int>{0});
    app.ExitInstance();
  }
}

// Each row scripts the rates read and the answers given, in order. In the last row the first 0
// asks for the trigger, OK checks again and reads 0, and Cancel on "No Trigger Input" switches to
// the card, whose own 0 ends the start with "Fail Init.".
TEST_F(StartUp, TriggerQuestions) {
  struct Row {
    const char* name;
    std::vector<int> rates;
    std::vector<int> answers;
    bool started;
    std::vector<std::string> boxes;
    bool fallback;
  };
  const std::string input = "Input the trigger signal", none = "No Trigger Input", fail = "Fail Init.";
  const std::vector<Row> rows = {
      {"trigger found on the second check", {0, 1}, {plat::IDOK}, true, {input}, false},
      {"OK on No Trigger Input goes on without one", {0, 0}, {plat::IDOK, plat::IDOK}, true, {input, none}, false},
      {"Cancel switches to the card, whose check decides", {0, 1}, {plat::IDCANCEL}, true, {input}, true},
      {"the card's check fails too", {0, 0, 0}, {plat::IDOK, plat::IDCANCEL}, false, {input, none, fail}, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    BoxScript boxes;
    // A box beyond the scripted answers gets its default, as "Fail Init." does in the last row.
    boxes.answers.assign(r.answers.begin(), r.answers.end());
    auto devices = std::make_unique<FakeDevices>();
    devices->rates = r.rates;
    FakeDevices& d = *devices;
    {
      CLumivexApp app(std::move(devices));
      // One OK is the whole input, so a start that fails on the trigger must not leave the mode
      // dialog waiting.
      EXPECT_EQ(app.InitInstance(Options({plat::IDOK})), r.started);
      EXPECT_EQ(boxes.Texts(), r.boxes);
      const bool switched = std::find(d.calls.begin(), d.calls.end(), "MakeBoardRecordCurrent 0") != d.calls.end();
      EXPECT_EQ(switched, r.fallback);
      if (r.fallback) {
        // The switch must reach the settings too, not just the devices.
        EXPECT_EQ(app.m_DataManager.GetSettings().UseBoard, 0);
      }
      app.ExitInstance();
    }
  }
}

TEST_F(StartUp, ASecondInstanceIsRefusedAndWritesNothing) {
  BoxScript boxes;
  CLumivexApp first(std::make_unique<FakeDevices>());
  ASSERT_TRUE(first.InitInstance(Options({plat::IDCANCEL})));
  std::string before;
  // The file is read while the first application runs, to be compared byte for byte once the
  // second has come and gone.
  ASSERT_TRUE(plat::ReadWholeFile(ini, before));

  auto devices = std::make_unique<FakeDevices>();
  FakeDevices& d = *devices;
  {
    CLumivexApp second(std::move(devices));
    // The first application has to be alive here, as its presence is what causes the refusal.
    EXPECT_FALSE(second.InitInstance(Options({plat::IDCANCEL})));
    EXPECT_EQ(second.m_bSecondInstance, 1);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Application is already started."});
    // Ending the refused instance must neither call the devices nor write the settings; the empty
    // log and the file comparison cover both.
    second.ExitInstance();
    EXPECT_TRUE(d.calls.empty());
  }
  std::string after;
  ASSERT_TRUE(plat::ReadWholeFile(ini, after));
  EXPECT_EQ(before, after);
  first.ExitInstance();

  // Once the first has ended, a new start is let in.
  CLumivexApp third(std::make_unique<FakeDevices>());
  EXPECT_TRUE(third.InitInstance(Options({plat::IDCANCEL})));
  third.ExitInstance();
}

TEST_F(StartUp, LanguageFromSettingsAndSystem) {
  // The English library is expected beside the test's own executable; rows that need it get a copy
  // in their program folder.
  const std::string built = plat::JoinPath(plat::ExecutableFolder(), res::kEnglishResourceLibrary);
  ASSERT_TRUE(plat::FileExists(built));
  struct Row {
    const char* name;
    bool japanese;
    const char* setting;
    bool libraryBeside;
    const char* inUse;
    bool errorBox;
  };
  for (const Row& r : {Row{"Japanese system, JP", true, "JP", true, "JP", false},
                       Row{"Japanese system, en", true, "en", true, "EN", false},
                       Row{"Japanese system, EN, library missing", true, "EN", false, "JP", true},
                       Row{"English system, JP", false, "JP", true, "EN", false}}) {
    SCOPED_TRACE(r.name);
    plat::WritePrivateProfileString("Lumivex", "LANGUAGE", r.setting, ini);
    plat::FlushProfileCache(ini);
    std::error_code ec;
    // The old copy goes first, because copy_file() throws when its target exists.
    fs::remove(dir / res::kEnglishResourceLibrary, ec);
    if (r.libraryBeside) fs::copy_file(built, dir / res::kEnglishResourceLibrary);
    BoxScript boxes;
    {
      CLumivexApp app(std::make_unique<FakeDevices>());
      CLumivexApp::Options o = Options({plat::IDCANCEL});
      o.systemJapanese = r.japanese;
      ASSERT_TRUE(app.InitInstance(o));
      EXPECT_EQ(app.LanguageInUse(), r.inUse);
      EXPECT_EQ(app.m_DataManager.GetLanguage(), r.inUse);
      EXPECT_EQ(res::GetLanguage(), std::string(r.inUse) == "EN" ? res::Language::kEnglish : res::Language::kJapanese);
      // A library path is set only where a Japanese system runs in English. An English system has
      // the texts without it, and a missing library leaves the path empty.
      EXPECT_EQ(!res::EnglishResourceLibraryPath().empty(), r.japanese && std::string(r.inUse) == "EN");
      // Compares two truths: exactly one box saying "Error" when the library is missing, and
      // anything else otherwise.
      EXPECT_EQ(boxes.Texts() == std::vector<std::string>{"Error"}, r.errorBox);
      app.ExitInstance();
    }
    // Written back as it was read, whatever was in use.
    plat::FlushProfileCache(ini);
    EXPECT_EQ(plat::GetProfileString("Lumivex", "LANGUAGE", "", ini), r.setting);
    // TearDown() runs after the last row only, so each row lets go of its library itself.
    res::ReleaseResourceLibrary();
  }
}

// Counts this process's threads: Linux lists each one as an entry of this folder.
int ThreadCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

TEST_F(StartUp, CloseThenExitShutsDownOnceOnTheDevices) {
  BoxScript boxes;
  // Taken before the application exists, as the level the count must return to.
  const int threads = ThreadCount();
  auto devices = std::make_unique<FakeDevices>();
  FakeDevices& d = *devices;
  CLumivexApp app(std::move(devices));
  ASSERT_TRUE(app.InitInstance(Options({plat::IDOK})));
  ASSERT_TRUE(app.DevicesReady());

  d.measuring = true;  // no close during a measurement
  EXPECT_FALSE(app.MainFrame()->close());
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Can not be closed during the measurement"});
  d.measuring = false;

  // Emptied so that the list below holds just what closing sends. The monitor has to stop before
  // the devices it reads are closed.
  d.calls.clear();
  EXPECT_TRUE(app.MainFrame()->close());
  EXPECT_EQ(d.DeviceCommands(),
            (std::vector<std::string>{"StopRateMonitor", "CloseSpectrograph", "TerminateBoard TCC900",
                                      "TerminateBoard Quillon-01", "TerminateInstrument"}));
  d.calls.clear();
  app.ExitInstance();
  // The exit after a close sends one more stop for the monitor but must not terminate a device a
  // second time.
  EXPECT_EQ(d.DeviceCommands(), std::vector<std::string>{"StopRateMonitor"});
  // Fewer threads are fine, as one from before may have ended meanwhile; more would mean that the
  // application left one running.
  EXPECT_LE(ThreadCount(), threads);
}

TEST(MaintenanceKeys, ControlDigitsRaiseDeviceEventsOnlyInDummyMode) {
  bool instrumentDummy = false, tdcDummy = false;
  std::vector<std::string> events;
  // The filter asks for both dummy states through callbacks at each key press, so changing the two
  // flags later takes effect without a new filter.
  CMaintenanceKeyFilter filter({[&] { return instrumentDummy; }, [&] { return tdcDummy; },
                                [&](const char* t) { events.push_back(t); },
                                [&] { events.push_back("attach: detach"); }, [&] { events.push_back("TDC detach"); }});
  QWidget target;
  target.installEventFilter(&filter);
  auto press = [&](int key, Qt::KeyboardModifiers m) {
    QKeyEvent e(QEvent::KeyPress, key, m);
    // Called directly, so the result is visible: true means the key was taken, false that it goes
    // on to the window.
    return filter.eventFilter(&target, &e);
  };
  const std::vector<int> keys = {Qt::Key_0, Qt::Key_1, Qt::Key_4, Qt::Key_5, Qt::Key_6, Qt::Key_7};
  for (int k : keys) EXPECT_FALSE(press(k, Qt::ControlModifier));
  EXPECT_TRUE(events.empty());
  instrumentDummy = tdcDummy = true;
  for (int k : keys) EXPECT_TRUE(press(k, Qt::ControlModifier));
  // One event for each key in the order of keys: 6 and 7 raise the two detach events, the others a
  // text with their own digit.
  EXPECT_EQ(events, (std::vector<std::string>{"IRQ 0", "CSW 1", "IRQ 4", "IRQ 5", "attach: detach", "TDC detach"}));
  events.clear();
  EXPECT_FALSE(press(Qt::Key_1, Qt::NoModifier));
  EXPECT_FALSE(press(Qt::Key_1, Qt::ControlModifier | Qt::KeypadModifier));  // the keypad is not the main row
  // Control with a digit that has no event passes through even in dummy mode.
  EXPECT_FALSE(press(Qt::Key_2, Qt::ControlModifier));
  EXPECT_TRUE(events.empty());
}

}  // namespace
