// The interrupt and detector start-up dialogs, driven for real with their
// workers against the simulated instrument on a virtual clock.
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/instrument/ui/DetectorInitializeDlg.h"
#include "app/instrument/ui/IRQ1WarningDlg.h"
#include "app/instrument/ui/IRQInternalProcDlg.h"
#include "app/resources/StringTable.h"
#include "platform/core/msgbox.h"
#include "platform/ui/application.h"
#include "platform/ui/dialogs.h"
#include "tests/app/instrument/ui/instrument_ui_test_support.h"
#include "tests/support/ui/dialog_test_support.h"

namespace {

using instrument_ui_test::AnswerBoxes;
using instrument_ui_test::AskedTexts;
using instrument_ui_test::SimInstrument;
using instrument_ui_test::VirtualClock;

using instrument_ui_test::kStillOpen;
using instrument_ui_test::RunModal;
using testsupport::Text;

// Both ends are included: Pvc(1, 3) gives "PVC 1", "PVC 2", "PVC 3". An upper end below the lower
// one gives an empty list.
std::vector<std::string> Pvc(int from, int to) {
  std::vector<std::string> v;
  for (int i = from; i <= to; ++i) v.push_back("PVC " + std::to_string(i));
  return v;
}

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Language and message box answers are shared by the whole process, so they are set again before
// each test. The tests that loop over cases build their own instrument and clock instead of using
// these members.
class DetectorDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    res::SetLanguage(res::Language::kEnglish);
    AnswerBoxes(plat::IDOK);
  }
  SimInstrument sim;
  VirtualClock clock;
};

// ---------------------------------------------------------------------------
// Dorvik module

struct DorvikCase {
  std::string name;
  int target, startVoltage;
  std::vector<std::string> commands;  // every command after the cooling query
  // The wait also follows a value that is not sent: from 0 to 50 the values 0 to 49 count, which
  // makes 50 waits or 25 s, although PVC 0 never goes out.
  uint32_t rampMs;                    // 500 ms after every table value below the voltage or target
};

TEST_F(DetectorDialogs, DorvikRampsDownThenUpToItsTarget) {
  const std::vector<DorvikCase> cases = {
      {"target 50 from 0: no ramp down, PVC 0 not sent (already 0)", 50, 0,
       Concat({{"?PVC", "PHV O"}, Pvc(1, 49), {"PVC 50", "?PVC"}}), 50 * 500},
      {"target 80 beyond the table: 0..77 then 80", 80, 0, Concat({{"?PVC", "PHV O"}, Pvc(1, 77), {"PVC 80", "?PVC"}}),
       78 * 500},
      {"target 0 at 0: no PVC at all", 0, 0, {"?PVC", "PHV O", "?PVC"}, 0},
      {"voltage 3 at start: ramped down 2, 1, 0 first",
       2,
       3,
       {"?PVC", "PVC 2", "PVC 1", "PVC 0", "?PVC", "PHV O", "PVC 1", "PVC 2", "?PVC"},
       5 * 500},
  };
  // A fresh instrument and clock per case keep the command log and the slept time from adding up
  // across cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimInstrument s;
    s.dorvikTarget = c.target;
    s.voltage = s.currentVoltage = c.startVoltage;
    VirtualClock vc;
    CDorvikInitializeDlg dlg(nullptr, &vc);
    dlg.m_pZantor = &s;
    EXPECT_EQ(RunModal(dlg), plat::IDOK);
    EXPECT_EQ(dlg.EndCode(), 0);
    auto got = s.Commands();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front(), "?PCS");  // cooler already on: no PCL
    got.erase(got.begin());
    // The order is part of the check: the voltage is down to 0 before PHV O goes out, and the ramp
    // up follows it. In the last case the voltage of 3 takes 3 waits down and 2 up, 2500 ms in
    // all.
    EXPECT_EQ(got, c.commands);
    EXPECT_EQ(vc.TotalSlept(), c.rampMs);
    EXPECT_TRUE(s.highVoltage);
    EXPECT_EQ(Text(dlg, CDetectorInitializeDlg::kTextId), "High voltage is being supplied.");
  }
}

TEST_F(DetectorDialogs, DorvikSwitchesTheCoolerOnAndWaitsInMinuteRounds) {
  sim.coolerOn = false;
  // Two queries answer "not cold yet" and each costs a minute, the third lets the start-up go on.
  // That gives three ?PCS and 120000 ms.
  sim.coolQueries = 2;
  // With a target equal to the starting voltage there is no ramp, so the slept time is the cooling
  // alone.
  sim.dorvikTarget = 0;
  std::vector<std::string> steps;
  clock.At(1, [&] { plat::ui::CallOnUiThread([&] { steps.push_back("cooling shown"); }); });
  CDorvikInitializeDlg dlg(nullptr, &clock);
  dlg.m_pZantor = &sim;
  QString during;
  // Half way through the first minute. The label is read on the UI thread because Qt widgets may
  // be used only there.
  clock.At(30000, [&] { plat::ui::CallOnUiThread([&] { during = dlg.Control<QLabel>(1280)->text(); }); });
  EXPECT_EQ(RunModal(dlg), plat::IDOK);
  EXPECT_EQ(during.toStdString(), "PMT is being cooled.");
  const std::vector<std::string> want = {"PCL O", "?PCS", "?PCS", "?PCS", "?PVC", "PHV O", "?PVC"};
  EXPECT_EQ(sim.Commands(), want);
  EXPECT_EQ(clock.TotalSlept(), 120000u);
  EXPECT_TRUE(sim.coolerOn);
}

// Opened without their modal run, so that nothing but the destructor ends
// the worker.
struct OpenedDorvik : CDorvikInitializeDlg {
  using CDorvikInitializeDlg::CDorvikInitializeDlg;
  using CDorvikInitializeDlg::OnInitDialog;
};
// The using-declaration makes OnInitDialog public here, so a test can start the worker without
// entering RunModal.
struct OpenedHpd : CHPDInitializeDlg {
  using CHPDInitializeDlg::CHPDInitializeDlg;
  using CHPDInitializeDlg::OnInitDialog;
};

TEST_F(DetectorDialogs, DestroyedTheMomentItsWorkerStartsEndsTheWorkerFirst) {
  // The worker's first act is the detector's own procedure: the dialog must
  // still be whole when it gets there, however soon after the start it goes.
  for (const bool dorvik : {true, false}) {
    // How far the worker gets before the dialog is destroyed varies from run to run, so the race
    // is tried 20 times for each detector.
    for (int i = 0; i < 20; ++i) {
      SCOPED_TRACE(std::string(dorvik ? "Dorvik " : "HPD ") + std::to_string(i));
      // The instrument and the clock are declared before the dialog and so outlive it; the worker
      // holds on to both until it has ended.
      SimInstrument s;
      s.detectorType = dorvik ? 1 : 0;
      // Keeps the worker in its cooling rounds, far from the step that would switch the high
      // voltage on.
      s.coolQueries = 1000;
      VirtualClock vc;
      std::unique_ptr<CDetectorInitializeDlg> dlg;
      if (dorvik) {
        auto d = std::make_unique<OpenedDorvik>(nullptr, &vc);
        d->m_pZantor = &s;
        d->OnInitDialog();
        dlg = std::move(d);
      } else {
        auto d = std::make_unique<OpenedHpd>(nullptr, &vc);
        d->m_pZantor = &s;
        d->OnInitDialog();
        dlg = std::move(d);
      }
      // Destroys the dialog through the base pointer right after its start. The destructor has to
      // stop the worker while the derived part it calls into still exists.
      dlg.reset();
      EXPECT_FALSE(s.highVoltage);
    }
  }
}

TEST_F(DetectorDialogs, CancelDuringTheCoolingWaitEndsAtOnce) {
  for (const bool dorvik : {true, false}) {
    SCOPED_TRACE(dorvik ? "Dorvik" : "HPD");
    SimInstrument s;
    s.detectorType = dorvik ? 1 : 0;
    // The cooling cannot finish within the test, so the cancel is the only way this run can end.
    s.coolQueries = 1000;
    VirtualClock vc;
    std::unique_ptr<CDetectorInitializeDlg> dlg;
    if (dorvik)
      dlg = std::make_unique<CDorvikInitializeDlg>(nullptr, &vc);
    else
      dlg = std::make_unique<CHPDInitializeDlg>(nullptr, &vc);
    dlg->m_pZantor = &s;
    const int cancelId = dorvik ? CDorvikInitializeDlg::kCancelId : CHPDInitializeDlg::kCancelId;
    uint32_t clickedAt = 0;
    bool stayedOpen = false;
    vc.At(30000, [&] {
      plat::ui::CallOnUiThread([&] {
        // Enter, Escape and the close box do nothing; the button cancels.
        QTest::keyClick(dlg.get(), Qt::Key_Escape);
        QTest::keyClick(dlg.get(), Qt::Key_Return);
        dlg->close();
        // Taken before the click, so it shows the effect of the two keys and the close box alone.
        stayedOpen = dlg->isVisible();
        QTest::mouseClick(dlg->Control<QPushButton>(cancelId), Qt::LeftButton);
      });
      clickedAt = vc.Now();
    });
    EXPECT_EQ(RunModal(*dlg), plat::IDCANCEL);
    EXPECT_TRUE(stayedOpen);
    // The end code tells the outcomes apart: 0 for a finished start-up, 1 for a cancel by the
    // user, 2 for a failure.
    EXPECT_EQ(dlg->EndCode(), 1);
    // The click falls at 30000 ms of a 60000 ms wait. Sitting the wait out would add another 30000
    // ms; at most 2 are allowed.
    EXPECT_LE(vc.Now() - clickedAt, 2u);
    EXPECT_TRUE(s.CommandsOf("PHV").empty());
  }
}

TEST_F(DetectorDialogs, CancelDuringTheRampLeavesTheVoltageWhereItStood) {
  sim.dorvikTarget = 50;
  CDorvikInitializeDlg dlg(nullptr, &clock);
  dlg.m_pZantor = &sim;
  // PVC 1 goes out at 500 ms and PVC 11 at 5500 ms, so 5750 ms lies in the middle of the wait
  // before PVC 12.
  clock.At(11 * 500 + 250, [&] {
    plat::ui::CallOnUiThread([&] { QTest::mouseClick(dlg.Control<QPushButton>(1000), Qt::LeftButton); });
  });
  EXPECT_EQ(RunModal(dlg), plat::IDCANCEL);
  EXPECT_EQ(dlg.EndCode(), 1);
  const auto pvc = sim.CommandsOf("PVC");
  ASSERT_FALSE(pvc.empty());
  EXPECT_EQ(pvc.back(), "PVC 11");
  // A cancel neither takes the next step nor ramps back down.
  EXPECT_EQ(sim.voltage, 11);
}

TEST_F(DetectorDialogs, AFailedCallEndsWithCancel) {
  // The number is the error the instrument gives for that command. Whatever its value, the dialog
  // ends with IDCANCEL and end code 2. "?PVC" and "PVC" are separate entries: the query and the
  // setting.
  const std::vector<std::pair<std::string, int>> cases = {{"?PCS", 4}, {"?PVC", 5}, {"PHV", 7}, {"PVC", 4}};
  for (const auto& [word, result] : cases) {
    SCOPED_TRACE(word);
    SimInstrument s;
    s.failures[word] = result;
    VirtualClock vc;
    CDorvikInitializeDlg dlg(nullptr, &vc);
    dlg.m_pZantor = &s;
    EXPECT_EQ(RunModal(dlg), plat::IDCANCEL);
    EXPECT_EQ(dlg.EndCode(), 2);
  }
  // The cooler's own failure is not reported: the start-up goes on.
  SimInstrument s;
  s.coolerOn = false;
  s.failures["PCL"] = 4;
  s.dorvikTarget = 0;
  CDorvikInitializeDlg dlg(nullptr, &clock);
  dlg.m_pZantor = &s;
  EXPECT_EQ(RunModal(dlg), plat::IDOK);
  // Proves that the PCL command really failed although the dialog ended with IDOK.
  EXPECT_FALSE(s.coolerOn);
}

TEST_F(DetectorDialogs, RecoveryHidesCancelAndGivesUpOnAVoltageThatNeverSettles) {
  sim.dorvikTarget = 50;
  CDorvikInitializeDlg dlg(nullptr, &clock);
  dlg.m_pZantor = &sim;
  // In this mode the Cancel button is there during the cooling and gone afterwards.
  dlg.m_nMode = 2;
  bool cancelVisibleDuringCooling = false;
  // One cooling round of 60000 ms, which leaves time at 100 ms to see the button still visible.
  sim.coolQueries = 1;
  clock.At(100, [&] {
    plat::ui::CallOnUiThread([&] { cancelVisibleDuringCooling = dlg.Control<QPushButton>(1000)->isVisible(); });
  });
  // Once the ramp is up, the instrument sticks one below the target.
  clock.At(60000 + 10 * 500, [&] { sim.With([](SimInstrument& s) { s.stuckVoltage = 49; }); });
  EXPECT_EQ(RunModal(dlg), plat::IDCANCEL);
  // Code 2 and not 1: the dialog gave up by itself, nobody cancelled.
  EXPECT_EQ(dlg.EndCode(), 2);
  EXPECT_TRUE(cancelVisibleDuringCooling);
  // The dialog is closed by now, so isVisible() would be false in any case. isVisibleTo asks
  // whether the button itself was hidden.
  EXPECT_FALSE(dlg.Control<QPushButton>(1000)->isVisibleTo(&dlg));
  // 60 s cooling, 50 ramp steps, then at most the settle limit.
  EXPECT_EQ(clock.TotalSlept(), 60000u + 50 * 500 + CDetectorInitializeDlg::kSettleLimitMs);
  const auto queries = sim.CommandsOf("?PVC");
  // One query before the ramp, one right after it, then one for each 500 ms until the settle limit
  // is used up.
  EXPECT_EQ(queries.size(), 1 + 1 + CDetectorInitializeDlg::kSettleLimitMs / 500);
}

TEST_F(DetectorDialogs, DorvikInDummyModeRampsOnItsOwnVoltage) {
  sim.dummy = true;
  // Would cost five minutes if the cooling were asked for. The slept time below shows that dummy
  // mode skips it.
  sim.coolQueries = 5;
  sim.dorvikTarget = 3;
  CDorvikInitializeDlg dlg(nullptr, &clock);
  dlg.m_pZantor = &sim;
  EXPECT_EQ(RunModal(dlg), plat::IDOK);
  // Settings still go out but no query does, so the ramp cannot rest on an answer from the
  // instrument.
  const std::vector<std::string> want = {"PHV O", "PVC 1", "PVC 2", "PVC 3"};
  EXPECT_EQ(sim.Commands(), want);
  // The table values 0, 1 and 2 lie below the target of 3, which makes 1500 ms.
  EXPECT_EQ(clock.TotalSlept(), 3u * 500);
}

// Unlike the Dorvik dialog this one sends no PVC: after the cooling query it only switches the
// high voltage on, and only if it is off.
TEST_F(DetectorDialogs, HPDSwitchesTheHighVoltageOnOnlyWhenOff) {
  for (const bool on : {false, true}) {
    SCOPED_TRACE(on ? "already on" : "off");
    SimInstrument s;
    s.detectorType = 0;
    s.highVoltage = on;
    VirtualClock vc;
    CHPDInitializeDlg dlg(nullptr, &vc);
    dlg.m_pZantor = &s;
    EXPECT_EQ(RunModal(dlg), plat::IDOK);
    const std::vector<std::string> want =
        on ? std::vector<std::string>{"?PCS"} : std::vector<std::string>{"?PCS", "PHV O"};
    EXPECT_EQ(s.Commands(), want);
    EXPECT_TRUE(s.highVoltage);
    EXPECT_EQ(Text(dlg, 1280), "High voltage is being supplied.");
  }
  sim.detectorType = 0;
  // The refused PHV ends the dialog as a failure and the high voltage stays off.
  sim.failures["PHV"] = 4;
  CHPDInitializeDlg dlg(nullptr, &clock);
  dlg.m_pZantor = &sim;
  EXPECT_EQ(RunModal(dlg), plat::IDCANCEL);
  EXPECT_EQ(dlg.EndCode(), 2);
  EXPECT_FALSE(sim.highVoltage);
}

TEST_F(DetectorDialogs, StepTextsFollowTheLanguage) {
  // Set before the dialog is built. The text expected below is the label that reads "High voltage
  // is being supplied." in English.
  res::SetLanguage(res::Language::kJapanese);
  sim.detectorType = 0;
  CHPDInitializeDlg dlg(nullptr, &clock);
  dlg.m_pZantor = &sim;
  EXPECT_EQ(RunModal(dlg), plat::IDOK);
  EXPECT_EQ(Text(dlg, 1280), "高電圧印加中");
  // The language is global, so it is put back for tests outside this fixture, whose SetUp does not
  // run for them.
  res::SetLanguage(res::Language::kEnglish);
}

// ---------------------------------------------------------------------------
// Interrupt dialogs

TEST_F(DetectorDialogs, CoverWarningAsksUntilTheCoverIsClosed) {
  // Two queries find the cover open and the third finds it closed, which gives the three ?CSW
  // counted below.
  sim.coverOpenQueries = 2;
  bool flagWhileAsking = false;
  plat::ui::SetMessageBoxScript([&](const plat::MessageBoxRequest& r) {
    EXPECT_EQ(r.text, "Sample box cover is still opened.");
    // The flag is sampled while the box is up: it must be set for as long as the user is being
    // asked and cleared once the dialog has ended.
    flagWhileAsking = sim.coverFlag;
    return plat::IDOK;
  });
  CIRQ1WarningDlg dlg;
  dlg.m_pZantor = &sim;
  EXPECT_EQ(RunModal(dlg, [&] { QTest::mouseClick(dlg.Control<QPushButton>(plat::IDOK), Qt::LeftButton); }),
            plat::IDOK);
  EXPECT_EQ(sim.CommandsOf("?CSW").size(), 3u);
  EXPECT_TRUE(flagWhileAsking);
  EXPECT_FALSE(sim.coverFlag);
  // The script above refers to locals of this test, so it is replaced before they go out of scope.
  AnswerBoxes(plat::IDOK);
}

TEST_F(DetectorDialogs, CoverWarningWaysOut) {
  struct Case {
    std::string name;
    std::function<void(SimInstrument&)> setup;
    std::function<void(CIRQ1WarningDlg&)> press;
    // How many ?CSW the case may send. Together with the box texts it shows whether the dialog
    // asked again or ended.
    size_t queries;
    std::vector<std::string> boxes;
  };
  auto ok = [](CIRQ1WarningDlg& d) { QTest::mouseClick(d.Control<QPushButton>(plat::IDOK), Qt::LeftButton); };
  const std::vector<Case> cases = {
      {"dummy mode closes on the first OK",
       [](SimInstrument& s) {
         // The five open answers would show up as queries if dummy mode asked the instrument; the
         // expected count is 0.
         s.dummy = true;
         s.coverOpenQueries = 5;
       },
       ok,
       0,
       {}},
      {"a failed query shows its text and ends",
       [](SimInstrument& s) { s.failures["?CSW"] = 4; },
       ok,
       1,
       {"instrument error 4"}},
      {"Escape asks as OK does",
       [](SimInstrument& s) { s.coverOpenQueries = 1; },
       [](CIRQ1WarningDlg& d) { QTest::keyClick(&d, Qt::Key_Escape); },
       2,
       {"Sample box cover is still opened."}},
      {"the close box asks as OK does", [](SimInstrument&) {}, [](CIRQ1WarningDlg& d) { d.close(); }, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimInstrument s;
    c.setup(s);
    // The box texts are compared exactly for each case, so the answers are set up anew each time.
    AnswerBoxes(plat::IDOK);
    CIRQ1WarningDlg dlg;
    dlg.m_pZantor = &s;
    // Each way out returns IDOK, the failed query included, so a caller cannot tell from the
    // result that the cover is closed.
    EXPECT_EQ(RunModal(dlg, [&] { c.press(dlg); }), plat::IDOK);
    EXPECT_EQ(s.CommandsOf("?CSW").size(), c.queries);
    EXPECT_EQ(AskedTexts(), c.boxes);
    EXPECT_FALSE(s.coverFlag);
  }
}

TEST_F(DetectorDialogs, RecoveryNoticeEnablesItsButtonWhenTheWorkerEnds) {
  struct Case {
    std::string name;
    int detector;
    bool highVoltage;
    // The command that fails with error 4; empty for none.
    std::string fail;
    std::vector<std::string> commands;
    std::vector<std::string> boxes;
    uint32_t slept;
  };
  // Only the HPD case that really switches off waits, 1000 ms after PHV F. When that command fails
  // the wait is skipped, and an unknown detector type sends nothing at all.
  const std::vector<Case> cases = {
      {"Dorvik ramps down", 1, true, "", {"RAMPDOWN"}, {}, 0},
      {"HPD with the high voltage on", 0, true, "", {"PHV F"}, {}, 1000},
      {"HPD already off: nothing to do", 0, false, "", {}, {}, 0},
      {"a failed command shows its text", 0, true, "PHV", {"PHV F"}, {"instrument error 4"}, 0},
      {"another detector type", 5, true, "", {}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimInstrument s;
    s.detectorType = c.detector;
    s.highVoltage = c.highVoltage;
    if (!c.fail.empty()) s.failures[c.fail] = 4;
    VirtualClock vc;
    AnswerBoxes(plat::IDOK);
    CIRQInternalProcDlg dlg(nullptr, &vc);
    // Hands over the instrument, the message and the button text. It comes before RunModal because
    // the worker needs the instrument as soon as the dialog opens.
    dlg.SetProcess(&s, "Over-light protection", "PMT ON");
    bool stayedOpen = false;
    auto* ok = dlg.Control<QPushButton>(CIRQInternalProcDlg::kOKId);
    const int r = RunModal(
        dlg,
        [&] {
          QTest::keyClick(&dlg, Qt::Key_Escape);
          dlg.close();
          // Escape and the close box must not end the notice, even now that its button is enabled.
          stayedOpen = dlg.isVisible();
          EXPECT_EQ(ok->text().toStdString(), "PMT ON");
          // The message is read through Qt's property system because the control is fetched as a
          // plain QWidget, which has no text() of its own.
          EXPECT_EQ(dlg.Control<QWidget>(CIRQInternalProcDlg::kMessageId)->property("text").toString().toStdString(),
                    "Over-light protection");
          QTest::mouseClick(ok, Qt::LeftButton);
        },
        [&] { return ok->isEnabled(); });
    EXPECT_EQ(r, plat::IDOK);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(s.Commands(), c.commands);
    // An error is reported in a box, yet the button is still enabled, so a failed command does not
    // lock the user in.
    EXPECT_EQ(AskedTexts(), c.boxes);
    EXPECT_EQ(vc.TotalSlept(), c.slept);
  }
}

}  // namespace
