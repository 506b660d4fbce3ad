// The command transport: what goes out, how answers map to results, the
// sticky error and BYE, the bounds of the buffers, dummy mode and the log.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>

#include "app/resources/StringTable.h"
#include "platform/core/numconv.h"
#include "tests/app/instrument/zantor_test_support.h"

namespace zt {
namespace {

// Drives the command transport against the simulated unit and checks both the result code and the
// exact texts the unit received. A typical test queues an answer with AnswerNext, makes a call,
// then reads Sent(), which also empties the list. Flags that outlive a call decide what may go out
// next: the sticky error and the bye flag hold back sets, while an unreachable unit stops queries
// as well. The last tests cover dummy mode, a missing unit and the log file.
class Transport : public ZantorFixture {
 protected:
  // The base set-up must run first, since it adds the unit and creates the controller that is
  // opened here.
  void SetUp() override {
    ZantorFixture::SetUp();
    int id = -1;
    ASSERT_EQ(c().Open(&id), 1);
    ASSERT_EQ(id, 0);
    // Drops whatever opening sent, so a test's first Sent() shows only its own commands.
    Sent();
  }
  CZantorControl& c() { return z->Control(); }
};

TEST_F(Transport, SetTextsAndAnswerResults) {
  EXPECT_EQ(c().Set(0, "SHT", "O"), ZANTOR_OK);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"SHT O"}));

  // Answers as they reach the transport through the library: bare "OK" is
  // done, any other text is an unknown error, and the error answers the
  // library itself refuses are communication failures.
  struct Case {
    // In an answer with a colon the part after it decides: "OK:OK" is done, "OK:done" is an
    // unknown error.
    const char* answer;
    int result;
  } cases[] = {{"OK", ZANTOR_OK},         {"NG", ZANTOR_UNKNOWN_ERROR}, {"OK:OK", ZANTOR_OK},
               {"E2", ZANTOR_COMM_ERROR}, {"E3", ZANTOR_COMM_ERROR},    {"OK:done", ZANTOR_UNKNOWN_ERROR}};
  for (const auto& k : cases) {
    // Without this reset, the set after a failed row would be refused with ZANTOR_RESTART_NEEDED
    // and never reach the unit.
    c().m_bStickyError = 0;
    unit->AnswerNext(k.answer);
    EXPECT_EQ(c().Set(0, "LED", "F"), k.result) << k.answer;
    EXPECT_EQ(c().m_bStickyError.load(), k.result != ZANTOR_OK) << k.answer;
  }
}

TEST_F(Transport, StickyErrorRefusesSetsUntilClosing) {
  unit->AnswerNext("NG");
  EXPECT_EQ(c().Set(0, "SHT", "C"), ZANTOR_UNKNOWN_ERROR);
  // Removes the failed command, so the empty list checked below proves that the second set was not
  // sent.
  Sent();
  EXPECT_EQ(c().Set(0, "SHT", "C"), ZANTOR_RESTART_NEEDED);
  EXPECT_TRUE(Sent().empty());
  std::string last;
  c().GetLastCommand(&last);
  // The last command is kept without its value: "SHT", not "SHT C".
  EXPECT_EQ(last, "SHT");
  // Queries still run.
  int open = -1;
  EXPECT_EQ(c().GetCoverSwitch(0, &open), ZANTOR_OK);
  EXPECT_EQ(open, 0);
  Sent();
  // The closing flag overrides the sticky error, which is still set at this point.
  c().m_bClosing = 1;
  EXPECT_EQ(c().Set(0, "SHT", "C"), ZANTOR_OK);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"SHT C"}));
}

// A unit that gave no answer through the library's tries is not asked
// again until the next initialisation: each later call fails at once
// instead of waiting through the tries once more. An error answer is an
// answer: the unit is asked on.
TEST_F(Transport, AUnitThatDidNotAnswerIsNotWaitedForAgain) {
  unit->AnswerNext("E2");
  int open = -1;
  EXPECT_EQ(c().GetCoverSwitch(0, &open), ZANTOR_COMM_ERROR);
  EXPECT_EQ(c().m_bUnreachable.load(), 0);
  EXPECT_EQ(c().GetCoverSwitch(0, &open), ZANTOR_OK);
  Sent();

  unit->SetNoAnswer(true);
  EXPECT_EQ(c().GetCoverSwitch(0, &open), ZANTOR_COMM_ERROR);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"?CSW", "?CSW", "?CSW"}));  // the library's three tries
  EXPECT_EQ(c().m_bUnreachable.load(), 1);
  // The unit could answer again from here on, so the failures below come from the flag and not
  // from the unit.
  unit->SetNoAnswer(false);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(c().GetCoverSwitch(0, &open), ZANTOR_COMM_ERROR);
  // Checked only as a failure, because failed queries raise the sticky error too and that has a
  // result code of its own.
  EXPECT_NE(c().SetShutter(0, 0), ZANTOR_OK);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_TRUE(Sent().empty());
}

using Reinitialising = ZantorFixture;

// Uses the plain fixture, so opening the control is left to Init instead of the Transport set-up.
TEST_F(Reinitialising, TheNextInitialisationAsksTheUnitAgain) {
  ASSERT_EQ(Init(), 1);
  // Set by hand to skip the tries that time out; the flag alone must make the next query fail.
  z->Control().m_bUnreachable = 1;
  int open = -1;
  EXPECT_EQ(z->Control().GetCoverSwitch(0, &open), ZANTOR_COMM_ERROR);
  z->Terminate();
  ASSERT_EQ(Init(), 1) << (z->Errors().empty() ? "" : z->Errors().front());
  EXPECT_EQ(z->Control().m_bUnreachable.load(), 0);
  Sent();
  EXPECT_EQ(z->Control().GetCoverSwitch(0, &open), ZANTOR_OK);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"?CSW"}));
}

TEST_F(Transport, ByeEndsSetsButNotQueries) {
  // The library reads no answer to BYE: the result is 5, the bye flag is set anyway.
  EXPECT_EQ(c().Bye(0), ZANTOR_UNKNOWN_ERROR);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"BYE"}));
  // With closing set, the sticky error no longer refuses sets, so the failure below comes from the
  // bye flag.
  c().m_bClosing = 1;
  EXPECT_EQ(c().SetShutter(0, 0), ZANTOR_COMM_ERROR);
  EXPECT_TRUE(Sent().empty());
  int closed = 0;
  EXPECT_EQ(c().GetCoolerStatus(0, &closed), ZANTOR_OK);
  EXPECT_EQ(Sent(), (std::vector<std::string>{"?PCS"}));
}

// "PAM " takes four characters, so 508 digits make 512 and are refused, while 507 make 511 and
// pass. A refusal here leaves the sticky error clear.
TEST_F(Transport, CommandThatWouldNotFitIsRefusedUnsent) {
  const int writes = unit->WriteCount();
  EXPECT_EQ(c().Set(0, "PAM", std::string(508, '1')), ZANTOR_INVALID_ARG);
  EXPECT_EQ(unit->WriteCount(), writes);
  EXPECT_EQ(c().m_bStickyError.load(), 0);
  EXPECT_EQ(c().Set(0, "PAM", std::string(507, '1')), ZANTOR_COMM_ERROR);  // fits; the library refuses it
}

// Rows come in pairs around a limit where there is one, such as 80 and 81 for the voltage. Moves
// of the grating, iris and polarizers carry a sign, even "+0", while the filter and LED moves are
// sent without one. The high voltage row shows that 5 counts as on.
TEST_F(Transport, SetterRangesAndFormats) {
  struct Case {
    std::function<int()> call;
    const char* sent;  // null: refused with 2, nothing sent
  } cases[] = {
      {[&] { return c().SetStartStopMode(0, 1); }, "SSS R"},
      {[&] { return c().SetStartStopMode(0, 2); }, nullptr},
      {[&] { return c().SetDetectorVoltage(0, 80); }, "PVC 80"},
      {[&] { return c().SetDetectorVoltage(0, 81); }, nullptr},
      {[&] { return c().SelectLED(0, 7); }, "LES 7"},
      {[&] { return c().SelectLED(0, 8); }, nullptr},
      {[&] { return c().MoveLED(0, 65535); }, "LEM 65535"},
      {[&] { return c().MoveLED(0, -1); }, nullptr},
      {[&] { return c().SetClockSource(0, 1); }, "CKS E"},
      {[&] { return c().SetClockFrequency(0, 27); }, nullptr},
      {[&] { return c().SetClockFrequency(0, 26); }, "CKF 26"},
      {[&] { return c().SetTriggerTiming(0, 0); }, "CDS R"},
      {[&] { return c().SetTriggerDelay(0, 38); }, nullptr},
      {[&] { return c().SetTriggerDelay(0, 37); }, "CDY 37"},
      {[&] { return c().SetHighVoltage(0, 5); }, "PHV O"},
      {[&] { return c().SetInterlock(0, 0); }, "ILK D"},
      {[&] { return c().MoveGrating(0, 0); }, "GRM +0"},
      {[&] { return c().MoveGrating(0, -70000); }, nullptr},
      {[&] { return c().MoveIris(0, -8); }, "IRM -8"},
      {[&] { return c().MoveFilter(0, 400); }, "FLM 400"},
      {[&] { return c().MoveExcitationPolarizer(0, -5); }, "PAM -5"},
      {[&] { return c().MoveEmissionPolarizer(0, 100); }, "PBM +100"},
      {[&] { return c().CoolerOn(0); }, "PCL O"},
      {[&] { return c().GratingOrigin(0); }, "GRO"},
  };
  for (const auto& k : cases) {
    int r = k.call();
    // Emptied in each round, so a row sees only what it sent itself.
    auto sent = Sent();
    if (k.sent) {
      EXPECT_EQ(r, ZANTOR_OK) << k.sent;
      EXPECT_EQ(sent, (std::vector<std::string>{k.sent}));
    } else {
      // A refused argument must not raise the sticky error: the row after a refusal, such as "PVC
      // 80" after start-stop mode 2, still has to go out.
      EXPECT_EQ(r, ZANTOR_INVALID_ARG);
      // The message is evaluated only when the check fails, so front() is not called on an empty
      // list.
      EXPECT_TRUE(sent.empty()) << sent.front();
    }
  }
}

TEST_F(Transport, TypedQueries) {
  struct Case {
    const char* answer;
    // A pointer to member lets one loop run the different queries, which share this signature.
    int (CZantorControl::*query)(int, int*);
    int result;
    int out;  // -7: untouched
  } cases[] = {
      {"PVC 0", &CZantorControl::GetDetectorVoltage, ZANTOR_OK, 0},
      {"PVC 90", &CZantorControl::GetDetectorVoltage, ZANTOR_UNKNOWN_ERROR, 90},
      {"CSW 0", &CZantorControl::GetCoverSwitch, ZANTOR_OK, 1},
      {"CSW 1", &CZantorControl::GetCoverSwitch, ZANTOR_OK, 0},
      {"CSW 2", &CZantorControl::GetCoverSwitch, ZANTOR_UNKNOWN_ERROR, -7},
      {"FLO 1", &CZantorControl::GetFilterOrigin, ZANTOR_OK, 1},
      {"PAL x", &CZantorControl::GetExcitationPolarizerLimit, ZANTOR_UNKNOWN_ERROR, -7},
      {"OK", &CZantorControl::GetEmissionPolarizerLimit, ZANTOR_UNKNOWN_ERROR, -7},
      {"PBC C", &CZantorControl::GetEmissionPolarizerConnected, ZANTOR_OK, 1},
      {"PBC N", &CZantorControl::GetEmissionPolarizerConnected, ZANTOR_OK, 0},
      {"PBC 1", &CZantorControl::GetEmissionPolarizerConnected, ZANTOR_UNKNOWN_ERROR, -7},
  };
  for (const auto& k : cases) {
    unit->AnswerNext(k.answer);
    // A value no row's answer can give, so an output left alone can be told from one that was
    // written. "PVC 90" is the odd row: it reports an error but still hands out 90.
    int out = -7;
    EXPECT_EQ((c().*k.query)(0, &out), k.result) << k.answer;
    EXPECT_EQ(out, k.out) << k.answer;
  }
  std::string value = "before";
  unit->AnswerNext("E1");
  EXPECT_EQ(c().Get(0, "?PVC", &value), ZANTOR_COMM_ERROR);
  // Failed queries raise the sticky error as well. It holds back sets only, which is why the table
  // above can run on without clearing it.
  EXPECT_EQ(c().m_bStickyError.load(), 1);
}

TEST_F(Transport, LongAnswerIsReadOnlyToItsLength) {
  // The library copies a raw answer of 512 bytes without a terminator.
  unit->AnswerNext(std::string(600, 'A'));
  std::string value;
  EXPECT_EQ(c().Get(0, "NON", &value), ZANTOR_OK);
  // Of 600 characters sent, 512 arrive. With no terminator in the buffer, the copy has to stop by
  // count.
  EXPECT_EQ(value, std::string(512, 'A'));
}

// The cover warning holds the set lock: other threads' sets wait for it,
// its own cover queries need only the query lock.
TEST_F(Transport, SetLockHeldByTheCoverWarningHoldsBackSetsOnly) {
  // Stands in for the cover warning; the other thread's SetShutter has to wait until this is
  // released.
  std::unique_lock warning(c().SetLock());
  std::atomic<bool> setDone{false};
  std::thread other([&] {
    c().SetShutter(0, 0);
    setDone = true;
  });
  int open = -1;
  for (int i = 0; i < 20; ++i) EXPECT_EQ(c().GetCoverSwitch(0, &open), ZANTOR_OK);
  // Gives the other thread time to reach the lock. If it is slow the check below still holds, so
  // the delay cannot cause a false failure.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(setDone);
  // Must come before join, which would otherwise wait forever for a thread blocked on this lock.
  warning.unlock();
  other.join();
  EXPECT_TRUE(setDone);
  auto sent = Sent();
  EXPECT_EQ(sent.back(), "SHT C");
  // Twenty cover queries plus the one set that was held back, which therefore arrives last.
  EXPECT_EQ(sent.size(), 21u);
}

TEST_F(Transport, ErrorTexts) {
  // Results 0, 3, 8 and -1 share text 30007, so codes outside the table's range still give a text.
  struct Case {
    int result;
    unsigned id;
  } cases[] = {{0, 30007}, {1, 30005}, {2, 30006}, {3, 30007}, {4, 30008},
               {5, 30011}, {6, 30018}, {7, 30010}, {8, 30007}, {-1, 30007}};
  for (const auto& k : cases) {
    std::string text;
    EXPECT_EQ(CZantor::GetErrorText(k.result, &text), 1);
    EXPECT_EQ(text, res::LoadString(k.id)) << k.result;
    EXPECT_FALSE(text.empty());
  }
  std::string text;
  CZantor::GetErrorText(7, &text);
  EXPECT_EQ(text, "Restart is needed.");
}

TEST_F(Transport, BindTwiceFailsAndCloseUnbinds) {
  int id = -1;
  EXPECT_EQ(c().Open(&id), 0);  // already bound
  EXPECT_EQ(c().Close(), 1);
  // BYE alone in the list also shows that the refused second Open sent nothing.
  EXPECT_EQ(Sent(), (std::vector<std::string>{"BYE"}));
  EXPECT_FALSE(c().IsBound());
  // Closing ends the binding but not the object: the same control can be opened again after BYE.
  EXPECT_EQ(c().Open(&id), 1);
}

TEST(TransportDummy, AnswersByItselfWithoutLibrary) {
  CZantorControl c;
  std::vector<uint32_t> sleeps;
  // Records the waits instead of sleeping, which keeps the test fast and lets it check them.
  c.SetSleep([&](uint32_t ms) { sleeps.push_back(ms); });
  c.m_bDummy = 1;
  int id = 5;
  EXPECT_EQ(c.Open(&id), 1);
  EXPECT_FALSE(c.IsBound());
  EXPECT_EQ(c.SetShutter(0, 1), ZANTOR_OK);
  std::string last, value;
  c.GetLastCommand(&last);
  c.GetLastValue(&value);
  EXPECT_EQ(last + " " + value, "SHT O");
  std::string answer;
  EXPECT_EQ(c.GetStatus(0, &answer), ZANTOR_OK);
  EXPECT_EQ(answer.size(), 141u);
  // Opening, the set and the status query together ask for two waits, 10 ms and then 500 ms.
  EXPECT_EQ(sleeps, (std::vector<uint32_t>{10, 500}));
  int volt = -1, open = -1;
  EXPECT_EQ(c.GetDetectorVoltage(0, &volt), ZANTOR_OK);
  EXPECT_EQ(volt, 0);
  // Dummy mode gives a usable answer for the voltage but none for the cover, so the output is not
  // checked here.
  EXPECT_EQ(c.GetCoverSwitch(0, &open), ZANTOR_UNKNOWN_ERROR);
}

TEST(TransportNoLibraryUnit, NoUnitMeansOpenFails) {
  CZantorControl c;
  int id = 9;
  EXPECT_EQ(c.Open(&id), 0);
  // A failed Open overwrites the caller's id with -1 rather than leaving the 9.
  EXPECT_EQ(id, -1);
  c.Close();
}

// The log: its own folder, a new file each time, CR-LF, the line formats.
TEST_F(Transport, LogLinesAndFile) {
  // Open fails while bound, so the control is closed first; the log is then switched on before the
  // new Open.
  c().Close();
  c().m_bLog = 1;
  int id = -1;
  ASSERT_EQ(c().Open(&id), 1);
  const std::string path = c().LogPath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(dir / "log"));
  EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("ZantorErr-", 0), 0u);
  // Get accepts a null output. The line is still logged, with nothing after "GetVal:".
  c().Get(0, "?CSW", nullptr);
  std::string value;
  c().Get(0, "?PVC", &value);
  c().Set(0, "SHT", "C");
  c().WriteLog("Zantor 初期化処理 開始");
  c().Close();
  std::string text = testsupport::ReadBytes(path);
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find("\r\n", at);
    // Must stop the test here: npos plus 2 would wrap round to 1 and the loop would never end.
    ASSERT_NE(end, std::string::npos) << "every line ends in CR-LF";
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  // Three commands and one free text; the BYE sent by Close leaves no line of its own.
  ASSERT_EQ(lines.size(), 4u);
  // The stamp is 12 characters long and starts at 7 after "Time : " in query lines, but at 6 after
  // "Time: " in set lines.
  auto body = [](const std::string& line, size_t stampAt) {
    // "hh:mm:ss.mmm" then the rest.
    EXPECT_EQ(line[stampAt + 2], ':');
    EXPECT_EQ(line[stampAt + 5], ':');
    EXPECT_EQ(line[stampAt + 8], '.');
    return line.substr(stampAt + 12);
  };
  EXPECT_EQ(lines[0].substr(0, 7), "Time : ");
  EXPECT_EQ(body(lines[0], 7), ", GetCmd: ?CSW GetVal:  Err: 0");
  EXPECT_EQ(body(lines[1], 7), ", GetCmd: ?PVC GetVal: 0 Err: 0");
  EXPECT_EQ(lines[2].substr(0, 6), "Time: ");
  EXPECT_EQ(body(lines[2], 6), ", SetCmd: SHT SetVal: C Err: 0");
  EXPECT_EQ(lines[3], "【ログ】Zantor 初期化処理 開始");
}

TEST_F(Transport, LogNeverFollowsAPlantedLink) {
  c().Close();
  std::filesystem::create_directories(dir / "log");
  const std::string victim = dir / "victim.txt";
  testsupport::WriteBytes(victim, "keep");
  // Links under every name the next seconds could give.
  std::time_t now = std::time(nullptr);
  // File names carry a local time stamp in whole seconds, so links for now and the next three
  // seconds cover a slow start.
  for (int s = 0; s < 4; ++s) {
    std::time_t t = now + s;
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &local);
    ASSERT_EQ(::symlink(victim.c_str(), (dir / "log/ZantorErr-" + std::string(stamp) + ".log").c_str()), 0);
  }
  c().m_bLog = 1;
  int id = -1;
  ASSERT_EQ(c().Open(&id), 1);
  c().Set(0, "SHT", "C");
  const std::string path = c().LogPath();
  c().Close();
  ASSERT_FALSE(path.empty());
  struct stat st {};
  // lstat looks at the path itself; stat would follow a link and report its target as a regular
  // file.
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(testsupport::ReadBytes(victim), "keep");
}

}  // namespace
}  // namespace zt
