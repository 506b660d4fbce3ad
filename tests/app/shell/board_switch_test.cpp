/*
 * Tests the change of the counting board in use, first on the switching class alone and then
 * through the toolbars of a running application. SwitchDevices stands in for the instruments and
 * records calls in one list, so a test can compare the exact order of steps as well as the end
 * state. The big table feeds failures, count rates and message-box answers to a BoardSwitch and
 * checks calls, boxes, settings and callbacks. BoardBarTest starts the application in a temporary
 * folder and hands it the devices; its pointer to them is valid only until the app is reset.
 */
#include "app/program/BoardSwitch.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/data/DataManager.h"
#include "app/resources/StringTable.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MainFrame.h"
#include "app/shell/ShellDialogs.h"
#include "platform/core/profile.h"
#include "tests/app/shell/shell_test_support.h"
#include "tests/app/shell/shell_ui_env.h"
#include "tests/support/temp_dir.h"

namespace {

using shelltest::BoxScript;

// The devices with the timing flags, the timing pointers and the
// polarizer arrangement recorded.
struct SwitchDevices : shelltest::FakeDevices {
  // Set this after Start, because each Start makes a new device object.
  bool polarizer = true;
  // Returned by SetPolarizerMode: 0 is success, and 4 ends up in a box as "instrument error 4".
  int polarizerResult = 0;
  // The flags are written side by side, so "timing 1 100" is kind 1 with flags 1, 0 and 0. The
  // failure key holds the kind alone, which lets a row fail "timing 0" on the way back after
  // "timing 1" has worked. Success is 1 and failure 0, the reverse of SetPolarizerMode.
  int ApplyTimingWith(int kind, int f1, int f2, int f3) override {
    calls.push_back("timing " + std::to_string(kind) + " " + std::to_string(f1) + std::to_string(f2) +
                    std::to_string(f3));
    return Fails("timing " + std::to_string(kind)) ? 0 : 1;
  }
  void PointTimingAt(int kind) override { calls.push_back("pointers " + std::to_string(kind)); }
  bool EmissionPolarizerConnected() override { return polarizer; }
  int SetPolarizerMode(int kind) override {
    calls.push_back("polarizer " + std::to_string(kind));
    return polarizerResult;
  }
  std::string InstrumentErrorText(int r) const override { return "instrument error " + std::to_string(r); }
};

// The two log texts bracket the switch. Every expected sequence stops the rate monitor before the
// first marker and starts it again after the second, whatever happens in between.
const std::string kFrom = "log ★ここから", kTo = "log ★ここまで", kStop = "StopRateMonitor",
                  kStart = "StartRateMonitor", kRate = "MeasureCountingRate", kApply = "ApplyInstrumentSettings";
std::string Record(int kind) { return "MakeBoardRecordCurrent " + std::to_string(kind); }

// Configurations 0 and 1 give the same three kinds, 2 only the TDC module, 3 the card and the
// module. The order counts, because BoardEntryOf turns a kind into its position in such a list.
TEST(BoardSwitch, ListAndEntryOfEachConfiguration) {
  using V = std::vector<BOARD_KIND>;
  EXPECT_EQ(program::BoardListOf(0), (V{BOARD_KIND_TCC900, BOARD_KIND_PARVEL, BOARD_KIND_TDC}));
  EXPECT_EQ(program::BoardListOf(1), (V{BOARD_KIND_TCC900, BOARD_KIND_PARVEL, BOARD_KIND_TDC}));
  EXPECT_EQ(program::BoardListOf(2), (V{BOARD_KIND_TDC}));
  EXPECT_EQ(program::BoardListOf(3), (V{BOARD_KIND_TCC900, BOARD_KIND_TDC}));
  struct Row {
    V listed;
    int config, useBoard, entry;
  };
  const V all{BOARD_KIND_TCC900, BOARD_KIND_PARVEL, BOARD_KIND_TDC};
  // An entry is a position in the list, not the kind itself: with the card and the module listed,
  // kind 2 is entry 1. Configuration 3 also maps a stored 1 to entry 1 although that kind is not
  // listed, and configuration 2 maps a stored 0 to its single entry. A stored card with only the
  // Parvel board listed gives -1, no entry.
  for (const Row& r :
       {Row{all, 1, 0, 0}, Row{all, 1, 1, 1}, Row{all, 0, 2, 2},
        // A card that did not open: the Parvel board is the first entry.
        Row{{BOARD_KIND_PARVEL, BOARD_KIND_TDC}, 1, 1, 0}, Row{{BOARD_KIND_PARVEL}, 1, 0, -1},
        Row{{BOARD_KIND_TDC}, 2, 0, 0}, Row{{BOARD_KIND_TCC900, BOARD_KIND_TDC}, 3, 0, 0},
        Row{{BOARD_KIND_TCC900, BOARD_KIND_TDC}, 3, 2, 1}, Row{{BOARD_KIND_TCC900, BOARD_KIND_TDC}, 3, 1, 1}}) {
    EXPECT_EQ(program::BoardEntryOf(r.listed, r.config, r.useBoard), r.entry)
        << r.config << " " << r.useBoard << " " << r.listed.size();
  }
}

// The new board stays in the settings only if the instrument takes the record, the timing is
// applied and no trigger question is cancelled. Going on without a trigger is allowed: OK at both
// questions keeps the new board.
TEST(BoardSwitch, EveryConfigurationAndOutcome) {
  res::SetLanguage(res::Language::kEnglish);
  const std::string input = "Input the trigger signal", none = "No Trigger Input",
                    failed = "Integration process for light source setting files has failed";
  struct Row {
    std::string name;
    int config, useBoard, chosen;
    // Rates and box answers are used up in order. A rate of 0 raises the trigger question; rows
    // without rates expect one measurement and no question.
    std::vector<int> rates, answers;
    std::set<std::string> failing;
    std::vector<std::string> calls, boxes;
    int useBoardAfter;
    std::vector<int> shown;  // boards the list is set back to
    // Expected count of light callbacks: one for an attempted switch, even if it is undone, and
    // none when the board was already in use.
    int lightChanged;
  };
  // There are two ways back. After a refused record or a failed timing, only the old record is
  // made current again. After a cancelled question the new board has already been applied, so the
  // old record is also sent to the instrument and its timing set. In configuration 3 the timing
  // pointers move ahead of the record in both directions; in the other configurations they are not
  // touched.
  const std::vector<Row> rows = {
      {"the board in use again: only the markers", 1, 1, 1, {}, {}, {}, {kStop, kFrom, kTo, kStart}, {}, 1, {}, 0},
      {"card to Parvel",
       1,
       0,
       1,
       {},
       {},
       {},
       {kStop, kFrom, Record(1), kApply, "timing 1 100", kRate, kTo, kStart},
       {},
       1,
       {},
       1},
      {"Parvel to card",
       1,
       1,
       0,
       {},
       {},
       {},
       {kStop, kFrom, Record(0), kApply, "timing 0 110", kRate, kTo, kStart},
       {},
       0,
       {},
       1},
      {"the instrument refuses the record",
       1,
       0,
       1,
       {},
       {},
       {"applySettings"},
       {kStop, kFrom, Record(1), kApply, Record(0), kTo, kStart},
       {"Zantor Board Change Failed(LES 3)"},
       0,
       {0},
       1},
      {"the timing fails: the board in use stays",
       1,
       0,
       1,
       {},
       {},
       {"timing 1"},
       {kStop, kFrom, Record(1), kApply, "timing 1 100", Record(0), kTo, kStart},
       {failed},
       0,
       {0},
       1},
      {"trigger on the second check",
       1,
       0,
       1,
       {0, 1},
       {plat::IDOK},
       {},
       {kStop, kFrom, Record(1), kApply, "timing 1 100", kRate, kRate, kTo, kStart},
       {input},
       1,
       {},
       1},
      {"no trigger accepted",
       1,
       0,
       1,
       {0, 0},
       {plat::IDOK, plat::IDOK},
       {},
       {kStop, kFrom, Record(1), kApply, "timing 1 100", kRate, kRate, kTo, kStart},
       {input, none},
       1,
       {},
       1},
      {"cancel at the first question switches back",
       1,
       0,
       1,
       {0},
       {plat::IDCANCEL},
       {},
       {kStop, kFrom, Record(1), kApply, "timing 1 100", kRate, Record(0), kApply, "timing 0 110", kTo, kStart},
       {input},
       0,
       {0},
       1},
      {"cancel at the second question switches back",
       1,
       0,
       1,
       {0, 0},
       {plat::IDOK, plat::IDCANCEL},
       {},
       {kStop, kFrom, Record(1), kApply, "timing 1 100", kRate, kRate, Record(0), kApply, "timing 0 110", kTo, kStart},
       {input, none},
       0,
       {0},
       1},
      {"card to TDC module moves the timing pointers",
       3,
       0,
       2,
       {},
       {},
       {},
       {kStop, kFrom, "pointers 2", Record(2), kApply, "timing 2 111", kRate, kTo, kStart},
       {},
       2,
       {},
       1},
      {"TDC module to card, cancelled: pointers back at the module",
       3,
       2,
       0,
       {0},
       {plat::IDCANCEL},
       {},
       {kStop, kFrom, "pointers 0", Record(0), kApply, "timing 0 110", kRate, "pointers 2", Record(2), kApply,
        "timing 2 111", kTo, kStart},
       {input},
       2,
       {2},
       1},
      {"refused in configuration 3: pointers back too",
       3,
       0,
       2,
       {},
       {},
       {"applySettings"},
       {kStop, kFrom, "pointers 2", Record(2), kApply, "pointers 0", Record(0), kTo, kStart},
       {"Zantor Board Change Failed(LES 3)"},
       0,
       {0},
       1},
      {"TDC only: the module already in use", 2, 2, 2, {}, {}, {}, {kStop, kFrom, kTo, kStart}, {}, 2, {}, 0},
      {"TDC only: the module becomes the board in use, pointers stay",
       2,
       0,
       0,
       {},
       {},
       {},
       {kStop, kFrom, Record(2), kApply, "timing 2 111", kRate, kTo, kStart},
       {},
       2,
       {},
       1},
      {"switching back whose timing fails still restores the board",
       1,
       0,
       1,
       {0},
       {plat::IDCANCEL},
       {"timing 0"},
       {kStop, kFrom, Record(1), kApply, "timing 1 100", kRate, Record(0), kApply, "timing 0 110", kTo, kStart},
       {input, failed},
       0,
       {0},
       1},
  };
  // Data, devices and box script are made anew for each row, so unused rates or answers cannot
  // reach the next one.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CDataManager data;
    data.EditSettings()->BoardConfig = r.config;
    data.EditSettings()->UseBoard = r.useBoard;
    SwitchDevices d;
    d.rates = r.rates;
    d.failing = r.failing;
    // The refusal message quotes the last command and its value, which gives "LES 3" in the rows
    // where the record is refused.
    d.lastCommand = "LES";
    d.lastValue = "3";
    // Holds kinds, not list positions: after the cancelled change from module to card in
    // configuration 3 it contains 2, although the module is entry 1 there.
    std::vector<int> shown;
    int lightChanged = 0;
    // The callbacks refer to the two locals above, which are declared first so that they outlive
    // the switch.
    program::BoardSwitch sw(data, d, {[&](int kind) { shown.push_back(kind); }, [&] { ++lightChanged; }, {}});
    BoxScript boxes;
    boxes.answers = {r.answers.begin(), r.answers.end()};
    // The argument is a board kind. In configuration 2 a chosen 0 still ends at kind 2, as the row
    // where the module becomes the board in use shows.
    sw.OnSelchangeBoard(r.chosen);
    EXPECT_EQ(d.calls, r.calls);
    EXPECT_EQ(boxes.Texts(), r.boxes);
    EXPECT_EQ(data.GetSettings().UseBoard, r.useBoardAfter);
    EXPECT_EQ(shown, r.shown);
    EXPECT_EQ(lightChanged, r.lightChanged);
  }
}

// lastValue is left unset, so the brackets hold the command with no blank after it. The switch
// also gets no callbacks, so its failure path has to run without them.
TEST(BoardSwitch, RefusalWithoutALastValueShowsTheCommandAlone) {
  res::SetLanguage(res::Language::kEnglish);
  CDataManager data;
  data.EditSettings()->BoardConfig = 1;
  SwitchDevices d;
  d.failing = {"applySettings"};
  d.lastCommand = "SSS";
  program::BoardSwitch sw(data, d, {});
  BoxScript boxes;
  sw.OnSelchangeBoard(BOARD_KIND_PARVEL);
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Zantor Board Change Failed(SSS)"}));
}

// The bars of the running frame: the board list, the measurement kind and
// the bar state in the settings file.
class BoardBarTest : public ::testing::Test {
 protected:
  // fresh false: the program folder of the previous run, as it left it.
  void Start(std::vector<std::string> settings, bool fresh = true) {
    res::SetLanguage(res::Language::kEnglish);
    // Added to whatever the test asks for. With fresh false the list is not written at all, and
    // the settings already in the folder count.
    settings.push_back("WarmUpTime=0");
    if (fresh) shelltest::MakeProgramFolder(dir.path(), settings);
    auto owned = std::make_unique<SwitchDevices>();
    // The app takes ownership two lines below; this pointer is only for looking in.
    devices = owned.get();
    app = std::make_unique<CLumivexApp>(std::move(owned));
    ASSERT_TRUE(app->InitInstance(shelltest::StartOptions(dir.path())));
    ASSERT_TRUE(app->DevicesReady());
    // Calls made during start-up are dropped, so that a test can compare the list with its own
    // steps alone.
    devices->calls.clear();
  }
  void TearDown() override {
    // A test that ends its app itself leaves the pointer null.
    if (app) app->ExitInstance();
  }
  // Bars are found by object name, "bar204" for id 204. findChild returns null if there is no such
  // bar.
  QToolBar* Bar(int id) { return app->MainFrame()->findChild<QToolBar*>(QString("bar%1").arg(id)); }
  QComboBox* Combo(int barId) { return Bar(barId)->findChild<QComboBox*>(); }
  std::vector<std::string> ComboTexts(int barId) {
    std::vector<std::string> out;
    for (int i = 0; i < Combo(barId)->count(); ++i) out.push_back(Combo(barId)->itemText(i).toStdString());
    return out;
  }
  CDataManager& data() { return app->m_DataManager; }
  // The operator picks entry of a bar's list; the frame handles it once the list has closed.
  void Choose(int barId, int entry) {
    // setCurrentIndex does not emit activated, which Qt keeps for a user's choice, so the signal
    // is sent by hand. Processing the events then runs the deferred work before the caller checks
    // its result.
    Combo(barId)->setCurrentIndex(entry);
    emit Combo(barId)->activated(entry);
    QCoreApplication::processEvents();
  }

  // Declared before app and so destroyed after it, because members are destroyed in reverse order
  // and the folder has to outlast the application running in it.
  testsupport::TempDir dir;
  std::unique_ptr<CLumivexApp> app;
  SwitchDevices* devices = nullptr;
};

TEST_F(BoardBarTest, TheBoardListCarriesTheKindsAndSwitchesThroughTheBar) {
  Start({"BoardConfig=1", "UseBoard=1", "AnisotrophyMeasure=1"});
  ASSERT_EQ(ComboTexts(204), (std::vector<std::string>{"TCC900", "Parvel"}));
  EXPECT_EQ(Combo(204)->currentIndex(), 1);
  EXPECT_TRUE(Combo(204)->isEnabled());
  BoxScript boxes;
  // Going from entry 1 to entry 0 has to run the whole switch, which the rate monitor calls at
  // both ends of the list show.
  Choose(204, 0);
  EXPECT_EQ(data().GetSettings().UseBoard, BOARD_KIND_TCC900);
  EXPECT_EQ(devices->calls.front(), kStop);
  EXPECT_EQ(devices->calls.back(), kStart);
  EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(BoardBarTest, AnisotropyMovesOffTheParvelBoardOnlyWithThePolarizer) {
  struct Row {
    std::string name;
    bool polarizer;
    int useBoard, boardAfter;
  };
  for (const Row& r : {Row{"Parvel board with the polarizer", true, 1, 0},
                       Row{"Parvel board without the polarizer", false, 1, 1}, Row{"the card stays", true, 0, 0}}) {
    SCOPED_TRACE(r.name);
    Start({"BoardConfig=1", "UseBoard=" + std::to_string(r.useBoard), "AnisotrophyMeasure=1"});
    devices->polarizer = r.polarizer;
    BoxScript boxes;
    Choose(6018, 1);
    EXPECT_EQ(app->m_nMeasKind, 1);
    EXPECT_EQ(data().GetSettings().MeasType, 1);
    EXPECT_EQ(data().GetSettings().UseBoard, r.boardAfter);
    EXPECT_FALSE(Combo(204)->isEnabled());
    // The polarizer is moved last, after any board change the new kind has caused, so the entries
    // before it may hold a whole switch sequence.
    EXPECT_EQ(devices->calls.back(), "polarizer 1");
    // The kind shown again: nothing happens.
    devices->calls.clear();
    Choose(6018, 1);
    EXPECT_TRUE(devices->calls.empty());
    Choose(6018, 0);
    EXPECT_EQ(app->m_nMeasKind, 0);
    EXPECT_TRUE(Combo(204)->isEnabled());
    // The exact list shows that no board switch runs on the way back to kind 0: a board that was
    // moved to the card stays there.
    EXPECT_EQ(devices->calls, (std::vector<std::string>{"polarizer 0"}));
    // Each row starts its own app in the same folder, and the reset keeps TearDown from ending
    // this one a second time.
    app->ExitInstance();
    app.reset();
  }
}

TEST_F(BoardBarTest, APolarizerFailureShowsTheInstrumentText) {
  Start({"AnisotrophyMeasure=1"});
  devices->polarizerResult = 4;
  BoxScript boxes;
  Choose(6018, 1);
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"instrument error 4"}));
  // The failure is reported but not rolled back: the kind stays at 1.
  EXPECT_EQ(app->m_nMeasKind, 1);
}

TEST_F(BoardBarTest, TheBarStateIsKeptInTheSettingsFile) {
  Start({});
  app->MainFrame()->removeToolBar(Bar(214));
  app->MainFrame()->addToolBar(Qt::BottomToolBarArea, Bar(214));
  // removeToolBar also hides the bar, so it has to be shown again after it is added to its new
  // area.
  Bar(214)->show();
  app->MainFrame()->close();
  app->ExitInstance();
  // Copied out because the path belongs to the app, which is reset next.
  const std::string ini = app->m_strIniPath;
  app.reset();
  EXPECT_FALSE(plat::GetProfileString("TOOLBAR", "State", "", ini).empty());
  // The second run reuses the folder, so the bottom position can only come from the saved state.
  // Bar 136, which was not moved, has to be at the right.
  Start({}, false);
  EXPECT_EQ(app->MainFrame()->toolBarArea(Bar(214)), Qt::BottomToolBarArea);
  EXPECT_EQ(app->MainFrame()->toolBarArea(Bar(136)), Qt::RightToolBarArea);
}

}  // namespace
