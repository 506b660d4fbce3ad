// Ctrl_Zantor loaded by the binder as the program loads it, against the
// simulated control units behind the device registry.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "libs/ctrl_zantor/ctrl_zantor.h"
#include "platform/core/dynlib.h"
#include "platform/core/message.h"
#include "platform/core/sync.h"
#include "sim/SimulatedDevices.h"
#include "sim/zantor/control_unit.h"

namespace {

namespace sz = sim::zantor;

// Entry points looked up by name in the loaded library. They are null until the fixture's SetUp
// fills them.
struct Api {
  Zantor_CtrlStart_t CtrlStart = nullptr;
  Zantor_CtrlEnd_t CtrlEnd = nullptr;
  Zantor_GetMaxSize_t GetMaxSize = nullptr;
  Zantor_Command_t Command = nullptr;
  Zantor_IsConnected_t IsConnected = nullptr;
  Zantor_StartNotifyIntr_t StartNotifyIntr = nullptr;
  Zantor_StartNotifyDAttach_t StartNotifyDAttach = nullptr;
};

// One library object for the whole suite, created at first use, so SetUpTestSuite loads it once
// and each SetUp takes its symbols from the same place.
plat::Library& Lib() {
  static plat::Library lib;
  return lib;
}

// Interrupts seen by the callback.
struct Interrupt {
  int deviceId;
  std::string text;
  // The length as the library passed it, kept apart from the text so that the two can be compared.
  int length;
  std::thread::id thread;
};
// Guards g_interrupts, which the notification threads fill while the test thread reads.
std::mutex g_intrLock;
std::condition_variable g_intrCv;
std::vector<Interrupt> g_interrupts;
// Makes the callback slow on purpose, so that a shutdown can fall in the middle of it.
std::atomic<int> g_intrDelayMs{0};

// Sleeps before taking the lock, so a slow callback does not block a test reading the list. The
// text is measured with strlen, which needs the library to terminate it even when the data is cut
// to full length.
void OnInterrupt(int deviceId, const char* text, int length) {
  if (int ms = g_intrDelayMs.load()) plat::Sleep(ms);
  std::lock_guard lock(g_intrLock);
  g_interrupts.push_back({deviceId, std::string(text, std::strlen(text)), length, std::this_thread::get_id()});
  g_intrCv.notify_all();
}

// Waits until at least n interrupts have been logged, counting those that came before the call,
// and returns false after five seconds.
bool WaitInterrupts(size_t n) {
  std::unique_lock lock(g_intrLock);
  return g_intrCv.wait_for(lock, std::chrono::seconds(5), [&] { return g_interrupts.size() >= n; });
}

// Attach notifications seen by the callback.
struct AttachEvent {
  int deviceId;
  int attached;
  std::thread::id thread;
};
// Needs no lock: attach callbacks arrive on the registering thread while it pumps its messages,
// and the same thread reads the list.
std::vector<AttachEvent> g_attach;
std::vector<AttachEvent> g_attachSecond;
void OnAttach(int deviceId, int attached) { g_attach.push_back({deviceId, attached, std::this_thread::get_id()}); }
// Logs to a list of its own, so a test can tell whether a second registration replaced the first
// callback.
void OnAttachSecond(int deviceId, int attached) {
  g_attachSecond.push_back({deviceId, attached, std::this_thread::get_id()});
}

// Receivers of the program that throw after taking note.
void ThrowingInterrupt(int deviceId, const char* text, int length) {
  OnInterrupt(deviceId, text, length);
  throw std::runtime_error("interrupt receiver failed");
}
void ThrowingAttach(int deviceId, int attached) {
  OnAttach(deviceId, attached);
  throw std::runtime_error("attach receiver failed");
}

class CtrlZantor : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(Lib().Load("Ctrl_Zantor_64.so")) << Lib().Error(); }

  void SetUp() override {
    // Goes through the whole export list first, so that a missing function is reported by its name
    // and not met later as a call through null.
    for (const char* name : kZantorExportNames) ASSERT_NE(Lib().Symbol(name), nullptr) << name;
    api.CtrlStart = Lib().Function<Zantor_CtrlStart_t>("Zantor_CtrlStart");
    api.CtrlEnd = Lib().Function<Zantor_CtrlEnd_t>("Zantor_CtrlEnd");
    api.GetMaxSize = Lib().Function<Zantor_GetMaxSize_t>("Zantor_GetMaxSize");
    api.Command = Lib().Function<Zantor_Command_t>("Zantor_Command");
    api.IsConnected = Lib().Function<Zantor_IsConnected_t>("Zantor_IsConnected");
    api.StartNotifyIntr = Lib().Function<Zantor_StartNotifyIntr_t>("Zantor_StartNotifyIntr");
    api.StartNotifyDAttach = Lib().Function<Zantor_StartNotifyDAttach_t>("Zantor_StartNotifyDAttach");
    {
      std::lock_guard lock(g_intrLock);
      g_interrupts.clear();
    }
    // Reset here because the shutdown test leaves a delay behind.
    g_intrDelayMs = 0;
    g_attach.clear();
    g_attachSecond.clear();
  }

  void TearDown() override {
    // Ending comes before the units are removed, so notification stops and handles are closed
    // while the units still exist. Some tests have ended the library already, so the result is not
    // checked.
    api.CtrlEnd();
    sz::RemoveAll();
  }

  // Starts with the given units; returns their ids.
  std::vector<int> Start() {
    int ids[zantor::kIdCapacity] = {};
    // A count the library leaves unwritten stays at -1, and std::max turns that into an empty
    // list.
    int count = -1;
    EXPECT_EQ(api.CtrlStart(&count, ids), 0);
    return std::vector<int>(ids, ids + std::max(0, count));
  }

  struct Result {
    int rc;
    std::string answer;
    int answerLength;
    int recordSize;
  };
  // Sends a command with matching length and returns what came back. The buffer has the raw answer
  // size, which also holds the longest answer, and strnlen covers one that fills it without a
  // terminator. An answer with a zero byte inside would be cut in the string, so the raw test
  // calls the library directly.
  Result Send(int id, const std::string& text) {
    char answer[zantor::kRawAnswerSize] = {};
    ZANTOR_COMMAND cmd{};
    cmd.command = text.c_str();
    cmd.commandLength = static_cast<int32_t>(text.size());
    cmd.answer = answer;
    int rc = api.Command(id, &cmd);
    return {rc, std::string(answer, strnlen(answer, sizeof answer)), cmd.answerLength, cmd.recordSize};
  }

  Api api;
};

TEST_F(CtrlZantor, RecordLayoutAndSizes) {
  int sizes[3] = {};
  EXPECT_EQ(api.GetMaxSize(nullptr), -1);
  EXPECT_EQ(api.GetMaxSize(sizes), 0);
  EXPECT_EQ(sizes[0], 256);
  EXPECT_EQ(sizes[1], 512);
  EXPECT_EQ(sizes[2], 12);
}

TEST_F(CtrlZantor, EnumeratesTwoUnitsWithTheirIds) {
  auto a = sz::AddUnit(3);
  auto b = sz::AddUnit(5);
  EXPECT_EQ(Start(), (std::vector<int>{3, 5}));
  EXPECT_EQ(a->OpenHandles(), 1);
  EXPECT_EQ(b->OpenHandles(), 1);
  EXPECT_EQ(Send(3, "?VER").answer, "VER 1.02");
  // The command for unit 3 must not reach unit 5.
  EXPECT_EQ(b->WriteCount(), 0);
  EXPECT_EQ(Send(5, "?PMS").answer, "PMS 1");
  EXPECT_EQ(Send(4, "?PMS").rc, -1);  // no unit with that id
  EXPECT_EQ(api.CtrlEnd(), 0);
  EXPECT_EQ(a->OpenHandles(), 0);
  EXPECT_EQ(Send(3, "?VER").rc, -1);  // ended
}

TEST_F(CtrlZantor, StartArguments) {
  int ids[8];
  // Starts at a value other than 0, so the check below shows that a failed start still writes the
  // count.
  int count = 7;
  EXPECT_EQ(api.CtrlStart(nullptr, ids), -1);
  EXPECT_EQ(api.CtrlStart(&count, nullptr), -1);
  EXPECT_EQ(api.CtrlStart(&count, ids), -1);  // no unit present
  EXPECT_EQ(count, 0);
}

TEST_F(CtrlZantor, IdsOutOfRangeDuplicatedOrUnreadable) {
  auto high = sz::AddUnit(8);  // left out
  auto first = sz::AddUnit(2);
  auto later = sz::AddUnit(2);  // takes id 2
  auto mute = sz::AddUnit(1);
  mute->FailIdRead(true);
  // Of four units one id remains: 8 is above the highest id of 7, the two units with id 2 share
  // one place, and the unit whose id cannot be read is left out.
  EXPECT_EQ(Start(), (std::vector<int>{2}));
  EXPECT_EQ(Send(2, "?VER").rc, 0);
  EXPECT_EQ(later->WriteCount(), 1);
  EXPECT_EQ(first->WriteCount(), 0);
  EXPECT_EQ(Send(8, "?VER").rc, -1);
  EXPECT_EQ(Send(1, "?VER").rc, -1);
  EXPECT_EQ(high->WriteCount(), 0);
}

TEST_F(CtrlZantor, NeverWritesMoreIdsThanTheCallerHolds) {
  std::vector<std::shared_ptr<sz::ControlUnit>> units;
  // Twelve units on eight ids: units 8 to 11 repeat the ids 0 to 3.
  for (int i = 0; i < 12; ++i) units.push_back(sz::AddUnit(i % 8));
  int ids[zantor::kIdCapacity + 4];
  // The four elements past the capacity keep -7 unless the library writes too far.
  std::fill(std::begin(ids), std::end(ids), -7);
  int count = 0;
  ASSERT_EQ(api.CtrlStart(&count, ids), 0);
  EXPECT_EQ(count, 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(ids[i], i);
  for (int i = 8; i < 12; ++i) EXPECT_EQ(ids[i], -7) << "written beyond the caller's eight";
  EXPECT_EQ(Send(0, "?VER").rc, 0);
  EXPECT_EQ(units[8]->WriteCount(), 1);  // the later unit with id 0
}

TEST_F(CtrlZantor, AnswersFollowTheSetCommands) {
  auto unit = sz::AddUnit(0);
  Start();
  Result r = Send(0, "?SHT");
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.answer, "SHT C");
  EXPECT_EQ(r.answerLength, 5);
  // The library fills in the record size itself, as Send leaves it at 0.
  EXPECT_EQ(r.recordSize, 56);
  EXPECT_EQ(Send(0, "SHT O").answer, "OK");
  EXPECT_EQ(Send(0, "?SHT").answer, "SHT O");
  EXPECT_EQ(Send(0, "CKF 27").answer, "E3");  // out of range, refused by the unit
  EXPECT_EQ(Send(0, "CKF 20").answer, "OK");
  EXPECT_EQ(Send(0, "?ALL").answer,
            "PMS 1;SSS N;PCL O;PVC 0;PHV F;PCS 0;LES 0;CKS I;CKF 20;CDS S;CDY 0;LED F;TRO F;ILK D;SHT O;"
            "LEO 0;GRO 0;IRO 0;FLO 0;PAC C;PBC C;VER 1.02;CSW 1");
  // The refused "CKF 27" is in the list as well: the library checks a command's form, while the
  // range of its value is judged by the unit.
  EXPECT_EQ(unit->Received(), (std::vector<std::string>{"?SHT", "SHT O", "?SHT", "CKF 27", "CKF 20", "?ALL"}));
}

// The unit's state model, as the instrument controller sees it through the library.
TEST_F(CtrlZantor, InstrumentModelAnswersConsistently) {
  auto unit = sz::AddUnit(0);
  Start();
  // After cooling is switched on, two "?PCS" queries answer 0 and the third answers 1, as the
  // steps below expect.
  unit->SetCoolDownQueries(2);
  // The first window belongs to "?PAL" and the second to "?PBL": a move to 1100 falls within 1000
  // to 1300 and gives 1, and the following "PAM 300" gives 0 again.
  unit->SetLimitWindows({1000, 1300}, {2000, 2100});
  // The steps build on each other, so their order matters: "?LEO" answers 1 after "LEO" and 0
  // again after "LEM 100". A null answer marks a command that the library refuses itself, such as
  // "SHTO" without its blank.
  struct Step {
    const char* command;
    const char* answer;
  } steps[] = {
      {"?LEO", "LEO 0"},  {"LEO", "OK"},       {"?LEO", "LEO 1"}, {"LEM 100", "OK"}, {"?LEO", "LEO 0"},
      {"LEM -5", "E3"},   {"LES 8", "E3"},     {"LES 7", "OK"},   {"?LES", "LES 7"}, {"GRM +500", "OK"},
      {"?GRO", "GRO 0"},  {"GRM 65536", "E3"}, {"GRO", "OK"},     {"?GRO", "GRO 1"}, {"IRM -3", "OK"},
      {"?IRO", "IRO 1"},  {"FLM 20", "OK"},    {"?FLO", "FLO 0"}, {"PAO", "OK"},     {"PAM +1100", "OK"},
      {"?PAL", "PAL 1"},  {"?PAO", "PAO 0"},   {"PAM 300", "OK"}, {"?PAL", "PAL 0"}, {"PBM 2050", "OK"},
      {"?PBL", "PBL 1"},  {"PCL F", "OK"},     {"?PCL", "PCL F"}, {"?PCS", "PCS 0"}, {"PCL O", "OK"},
      {"?PCS", "PCS 0"},  {"?PCS", "PCS 0"},   {"?PCS", "PCS 1"}, {"PVC 81", "E3"},  {"PVC 40", "OK"},
      {"?PVC", "PVC 40"}, {"PHV O", "OK"},     {"?PHV", "PHV O"}, {"ILK E", "OK"},   {"?ILK", "ILK E"},
      {"CDY 38", "E3"},   {"CDY 37", "OK"},    {"CDS R", "OK"},   {"?CDS", "CDS R"}, {"SSS R", "OK"},
      {"SSS X", "E3"},    {"CKS E", "OK"},     {"?CKS", "CKS E"}, {"LED O", "OK"},   {"TRO O", "OK"},
      {"?TRO", "TRO O"},  {"PMT 3", "OK"},     {"?PAC", "PAC C"}, {"?PBC", "PBC C"}, {"?TYP", "TYP ZANTOR"},
      {"SHT X", "E3"},    {"SHTO", nullptr},   {"?CSW", "CSW 1"},
  };
  for (const auto& s : steps) {
    Result r = Send(0, s.command);
    if (!s.answer) {
      EXPECT_EQ(r.rc, -1) << s.command;
      continue;
    }
    EXPECT_EQ(r.answer, s.answer) << s.command;
    // "E3" reaches the caller as answer text, yet the call still counts as failed.
    EXPECT_EQ(r.rc, std::string(s.answer) == "E3" ? -1 : 0) << s.command;
  }
  EXPECT_EQ(unit->PendingInterrupts(), 1u);  // the iris passed its origin: motor limit
  EXPECT_EQ(Send(0, "?ALL").answer,
            "PMS 1;SSS R;PCL O;PVC 40;PHV O;PCS 1;LES 7;CKS E;CKF 18;CDS R;CDY 37;LED O;TRO O;ILK E;SHT C;"
            "LEO 0;GRO 1;IRO 1;FLO 0;PAC C;PBC C;VER 1.02;CSW 1");

  // The cover's two senses: "?CSW" 0 while open, the interrupt "CSW 1" when it opens.
  unit->OpenCover();
  EXPECT_EQ(Send(0, "?CSW").answer, "CSW 0");
  unit->CloseCover();
  EXPECT_EQ(Send(0, "?CSW").answer, "CSW 1");
  unit->CoolingFailure();
  EXPECT_EQ(Send(0, "?PCS").answer, "PCS 0");
  // Opening the cover, closing it and the cooling failure have together added two to the interrupt
  // left by the iris.
  EXPECT_EQ(unit->PendingInterrupts(), 3u);
  unit->SetNotReady(true);
  EXPECT_EQ(Send(0, "?VER").answer, "E2");
}

// Without its first three characters "OK:VER 1.02" is 8 long, and the length in the record must
// follow the shortened text. A bare "OK:" becomes an empty answer and still succeeds.
TEST_F(CtrlZantor, OkPrefixIsStripped) {
  auto unit = sz::AddUnit(0);
  Start();
  unit->AnswerNext("OK:VER 1.02");
  Result r = Send(0, "?VER");
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.answer, "VER 1.02");
  EXPECT_EQ(r.answerLength, 8);
  unit->AnswerNext("OK");  // only the prefix "OK:" is dropped
  EXPECT_EQ(Send(0, "LEO").answer, "OK");
  unit->AnswerNext("OK:");
  r = Send(0, "LEO");
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.answer, "");
  EXPECT_EQ(r.answerLength, 0);
  unit->SetOkPrefix(true);
  EXPECT_EQ(Send(0, "?CSW").answer, "CSW 1");
}

TEST_F(CtrlZantor, CommandTablesRefuseWithoutTransfer) {
  auto unit = sz::AddUnit(0);
  Start();
  // With "SHT " in front this makes 511 characters, the longest command accepted here. One more
  // makes 512 and is refused.
  const std::string longValue(507, '1');
  // A query must match exactly, and commands such as "LEO" take nothing after the name. Those with
  // a value need one blank and at least one character behind it, and lower case is not recognised.
  struct Case {
    std::string text;
    bool accepted;
  } cases[] = {
      {"?VER", true},
      {"?VER ", false},
      {"?VERX", false},
      {"?XYZ", false},
      {"LEO", true},
      {"LEO 1", false},
      {"BYE", true},
      {"BYE ", false},
      {"NON", true},
      {"NON 1", false},
      {"SSS N", true},
      {"SSS", false},
      {"SSSN", false},
      {"SSS ", false},
      {"SSS-N", false},
      {"PMT 1", true},
      {"XYZ 1", false},
      {"", false},
      {"sht O", false},
      {"SHT " + longValue, true},
      {"SHT " + longValue + "1", false},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.text.size() <= 512, true);
    // Also sets the write count back to 0, so each case is counted by itself.
    unit->ClearReceived();
    Result r = Send(0, c.text);
    EXPECT_EQ(unit->WriteCount(), c.accepted ? 1 : 0) << '"' << c.text << '"';
    // For accepted commands the return code is left open, since the unit may still answer with an
    // error to a value it does not like.
    if (!c.accepted) {
      EXPECT_EQ(r.rc, -1) << c.text;
    }
  }
}

TEST_F(CtrlZantor, RecordChecks) {
  auto unit = sz::AddUnit(0);
  Start();
  char answer[256] = {};
  ZANTOR_COMMAND cmd{};
  cmd.command = "?VER";
  // From here each call is wrong in some way, and the single check at the end shows that none of
  // them reached the unit.
  cmd.commandLength = 5;  // does not match the text
  cmd.answer = answer;
  EXPECT_EQ(api.Command(0, &cmd), -1);
  cmd.commandLength = 512;
  EXPECT_EQ(api.Command(0, &cmd), -1);
  cmd.commandLength = -1;
  EXPECT_EQ(api.Command(0, &cmd), -1);
  // The length is right again, so what fails next is the id, first below and then above the range
  // 0 to 7.
  cmd.commandLength = 4;
  EXPECT_EQ(api.Command(-1, &cmd), -1);
  EXPECT_EQ(api.Command(8, &cmd), -1);
  EXPECT_EQ(api.Command(0, nullptr), -1);
  cmd.answer = nullptr;  // only "BYE" goes without an answer buffer
  EXPECT_EQ(api.Command(0, &cmd), -1);
  cmd.command = nullptr;
  EXPECT_EQ(api.Command(0, &cmd), -1);
  EXPECT_EQ(unit->WriteCount(), 0);
}

TEST_F(CtrlZantor, ErrorAnswerGivesFailureWithoutRetry) {
  auto unit = sz::AddUnit(0);
  Start();
  for (const char* error : {"E1", "E2", "E3"}) {
    unit->ClearReceived();
    unit->AnswerNext(error);
    Result r = Send(0, "SHT O");
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.answer, error);
    // An error answer is a completed transfer, unlike a failed write or read, so the command is
    // not sent again.
    EXPECT_EQ(unit->WriteCount(), 1) << error;
  }
  // Error answers are compared whole, so a longer text that begins with "E2" passes as ordinary.
  unit->AnswerNext("E22");  // not an error answer
  EXPECT_EQ(Send(0, "SHT O").rc, 0);
}

// The connection is probed with "?VER". The return value tells whether the question could be
// asked, and the output tells the state: "E2", not ready, still comes from a unit that is there,
// while "E3" gives 0.
TEST_F(CtrlZantor, IsConnectedCountsE2AsConnected) {
  auto unit = sz::AddUnit(0);
  Start();
  int connected = -1;
  EXPECT_EQ(api.IsConnected(0, nullptr), -1);
  EXPECT_EQ(api.IsConnected(9, &connected), -1);
  EXPECT_EQ(api.IsConnected(0, &connected), 0);
  EXPECT_EQ(connected, 1);
  unit->SetNotReady(true);
  EXPECT_EQ(api.IsConnected(0, &connected), 0);
  EXPECT_EQ(connected, 1);
  unit->SetNotReady(false);
  unit->AnswerNext("E3");
  EXPECT_EQ(api.IsConnected(0, &connected), 0);
  EXPECT_EQ(connected, 0);
  EXPECT_EQ(unit->Received(), (std::vector<std::string>{"?VER", "?VER", "?VER"}));
}

TEST_F(CtrlZantor, FailedTransferIsRetriedThreeTimes) {
  auto unit = sz::AddUnit(0);
  Start();
  // More failures than attempts, so all three writes fail. No read follows a failed write, and the
  // shutter stays closed.
  unit->FailWrites(5);
  EXPECT_EQ(Send(0, "SHT O").rc, -1);
  EXPECT_EQ(unit->WriteCount(), 3);
  EXPECT_EQ(unit->ReadCount(), 0);
  EXPECT_FALSE(unit->State().shutterOpen);

  // Clears the two failures that the three attempts did not use up.
  unit->FailWrites(0);
  unit->ClearReceived();
  unit->FailReads(2);  // the third attempt gets its answer
  Result r = Send(0, "?SHT");
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.answer, "SHT C");
  // A failed read repeats the whole exchange, so the command is written again for each attempt.
  EXPECT_EQ(unit->Received(), (std::vector<std::string>{"?SHT", "?SHT", "?SHT"}));
}

TEST_F(CtrlZantor, NoAnswerFailsAfterThreeAttempts) {
  auto unit = sz::AddUnit(0);
  Start();
  unit->SetNoAnswer(true);
  // The pause of 1000 ms comes before a next try: two pauses, none after
  // the last try, each said on the error output.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Send(0, "?VER").rc, -1);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(unit->WriteCount(), 3);
  EXPECT_EQ(unit->ReadCount(), 3);
  // Counting the messages shows the number of pauses without measuring time.
  size_t pauses = 0;
  for (size_t at = said.find("Retry!! [Zantor_Command]"); at != std::string::npos;
       at = said.find("Retry!! [Zantor_Command]", at + 1))
    ++pauses;
  EXPECT_EQ(pauses, 2u) << said;
}

// The record has no answer buffer, which "BYE" alone may leave out. Nothing is read afterwards,
// and the second call returns 0 even though its write fails.
TEST_F(CtrlZantor, ByeIsWrittenOnceWithoutAnswer) {
  auto unit = sz::AddUnit(0);
  Start();
  ZANTOR_COMMAND cmd{};
  cmd.command = "BYE";
  cmd.commandLength = 3;
  EXPECT_EQ(api.Command(0, &cmd), 0);
  EXPECT_EQ(cmd.recordSize, 56);
  unit->FailWrites(1);
  EXPECT_EQ(api.Command(0, &cmd), 0);  // whatever the write gave
  // One write for each of the two calls: the failed one is not repeated.
  EXPECT_EQ(unit->WriteCount(), 2);
  EXPECT_EQ(unit->ReadCount(), 0);
}

TEST_F(CtrlZantor, AnswersAreBoundedAndTerminated) {
  auto unit = sz::AddUnit(0);
  Start();
  // An ordinary answer of the full 256 bytes, without a terminator.
  char answer[zantor::kAnswerSize + 16];
  std::memset(answer, '#', sizeof answer);
  // The first 256 bytes are zeroed and the 16 behind them keep '#', so a write past the answer
  // size shows.
  std::memset(answer, 0, zantor::kAnswerSize);
  ZANTOR_COMMAND cmd{};
  cmd.command = "?TYP";
  cmd.commandLength = 4;
  cmd.answer = answer;
  // Longer than the buffer: 255 characters are kept and the last byte is the terminator.
  unit->AnswerNext(std::string(300, 'A'));
  EXPECT_EQ(api.Command(0, &cmd), 0);
  EXPECT_EQ(cmd.answerLength, 255);
  EXPECT_EQ(answer[255], '\0');
  for (size_t i = zantor::kAnswerSize; i < sizeof answer; ++i) ASSERT_EQ(answer[i], '#');

  // "NON" passes the raw answer on whole, with its length.
  std::string raw(512, 'R');
  // A zero byte in the middle catches any copying that treats the raw answer as text, which would
  // stop after 10 bytes.
  raw[10] = '\0';
  unit->AnswerNext(raw);
  Result r{};
  char rawAnswer[zantor::kRawAnswerSize] = {};
  cmd.command = "NON";
  cmd.commandLength = 3;
  cmd.answer = rawAnswer;
  EXPECT_EQ(api.Command(0, &cmd), 0);
  // All 512 bytes are data and none is spent on a terminator, so a caller of "NON" has to go by
  // the length.
  EXPECT_EQ(cmd.answerLength, 512);
  EXPECT_EQ(std::memcmp(rawAnswer, raw.data(), 512), 0);
  (void)r;
}

TEST_F(CtrlZantor, InterruptReachesTheCallbackOnTheNotificationThread) {
  auto a = sz::AddUnit(3);
  auto b = sz::AddUnit(6);
  Start();
  ASSERT_EQ(api.StartNotifyIntr(OnInterrupt), 0);
  EXPECT_TRUE(a->HasInterruptEvent());
  a->RaiseInterrupt("IRQ 4");
  b->OpenCover();
  // Waiting here for both units keeps the first interrupt apart from the next two, so the later
  // ones meet a thread that has already delivered once.
  ASSERT_TRUE(WaitInterrupts(2));
  a->RaiseInterrupt("IRQ 0");
  a->RaiseInterrupt("0123456789ABCDEFXYZ");  // cut to the 16 bytes of the interrupt data
  ASSERT_TRUE(WaitInterrupts(4));
  std::lock_guard lock(g_intrLock);
  std::vector<Interrupt> fromA, fromB;
  // Two threads deliver independently, so the order between units is open. Sorting by unit leaves
  // the order within each, which is checked.
  for (auto& i : g_interrupts) (i.deviceId == 3 ? fromA : fromB).push_back(i);
  ASSERT_EQ(fromA.size(), 3u);
  ASSERT_EQ(fromB.size(), 1u);
  EXPECT_EQ(fromA[0].text, "IRQ 4");
  EXPECT_EQ(fromA[0].length, 5);
  EXPECT_EQ(fromA[1].text, "IRQ 0");
  EXPECT_EQ(fromA[2].text, "0123456789ABCDEF");
  EXPECT_EQ(fromA[2].length, 16);
  EXPECT_EQ(fromB[0].deviceId, 6);
  EXPECT_EQ(fromB[0].text, "CSW 1");
  EXPECT_NE(fromA[0].thread, std::this_thread::get_id());
  EXPECT_NE(fromA[0].thread, fromB[0].thread);  // one thread per unit
}

TEST_F(CtrlZantor, InterruptNotificationStopsAndRestarts) {
  auto unit = sz::AddUnit(1);
  Start();
  ASSERT_EQ(api.StartNotifyIntr(OnInterrupt), 0);
  // A null callback stops the notification and is no error.
  EXPECT_EQ(api.StartNotifyIntr(nullptr), 0);
  EXPECT_FALSE(unit->HasInterruptEvent());  // withdrawn from the driver
  // Raised while nobody listens. The unit keeps it until an event is registered again.
  unit->RaiseInterrupt("IRQ 5");
  ASSERT_EQ(api.StartNotifyIntr(OnInterrupt), 0);
  ASSERT_TRUE(WaitInterrupts(1));  // the pending one arrives after the restart
  std::lock_guard lock(g_intrLock);
  EXPECT_EQ(g_interrupts[0].text, "IRQ 5");
}

TEST_F(CtrlZantor, CleanShutdownWhileAnInterruptIsPending) {
  auto unit = sz::AddUnit(2);
  Start();
  // Five callbacks of 150 ms would take 750 ms, so an end about 50 ms after the first interrupts
  // must leave some undelivered.
  g_intrDelayMs = 150;  // the callback is busy when the end comes
  ASSERT_EQ(api.StartNotifyIntr(OnInterrupt), 0);
  for (int i = 0; i < 5; ++i) unit->RaiseInterrupt("IRQ " + std::to_string(i));
  // Gives the notification thread time to get into its first callback.
  plat::Sleep(50);
  EXPECT_EQ(api.CtrlEnd(), 0);
  size_t seen;
  {
    std::lock_guard lock(g_intrLock);
    // The number at the moment CtrlEnd returned. It must not grow afterwards.
    seen = g_interrupts.size();
  }
  EXPECT_LT(seen, 5u);
  EXPECT_FALSE(unit->HasInterruptEvent());
  EXPECT_EQ(unit->OpenHandles(), 0);
  unit->RaiseInterrupt("IRQ 9");
  // Longer than one delayed callback, so a late one would have been logged by now.
  plat::Sleep(200);
  std::lock_guard lock(g_intrLock);
  EXPECT_EQ(g_interrupts.size(), seen) << "a callback after the end";
}

TEST_F(CtrlZantor, AttachAndDetachReachTheRegisteringThread) {
  auto unit = sz::AddUnit(5);
  auto other = sz::AddUnit(4);
  // Taken while the unit is attached, since both the removal and the later return need the same
  // path.
  const std::string path = sz::PathOf(unit.get());
  Start();
  // Attach callbacks run while this target is pumped, so although another thread announces the
  // change, the callback arrives on this one.
  plat::QueueTarget window([](uint32_t, plat::WPARAM, plat::LPARAM) -> plat::LRESULT { return 0; });
  EXPECT_EQ(api.StartNotifyDAttach(nullptr, OnAttach), -1);
  ASSERT_EQ(api.StartNotifyDAttach(&window, OnAttach), 0);
  EXPECT_EQ(api.StartNotifyDAttach(&window, OnAttachSecond), 0);  // keeps the first callback

  // Removal and arrival are announced from another thread.
  std::thread([&] { sz::Detach(path); }).join();
  ASSERT_TRUE(window.PumpUntil([] { return g_attach.size() >= 1; }, std::chrono::seconds(5)));
  std::thread([&] { sz::Attach(path, unit); }).join();
  ASSERT_TRUE(window.PumpUntil([] { return g_attach.size() >= 2; }, std::chrono::seconds(5)));
  // Adding a unit announces its arrival at once. Because it was not there at the start it has no
  // place in the list and is reported with id -1.
  auto stranger = sz::AddUnit(7);  // not in the list
  ASSERT_TRUE(window.PumpUntil([] { return g_attach.size() >= 3; }, std::chrono::seconds(5)));

  EXPECT_EQ(g_attach[0].deviceId, 5);
  EXPECT_EQ(g_attach[0].attached, 0);
  EXPECT_EQ(g_attach[1].deviceId, 5);
  EXPECT_EQ(g_attach[1].attached, 1);
  EXPECT_EQ(g_attach[2].deviceId, -1);
  EXPECT_EQ(g_attach[2].attached, 1);
  for (auto& e : g_attach) EXPECT_EQ(e.thread, std::this_thread::get_id());
  EXPECT_TRUE(g_attachSecond.empty());

  // Transfers to the removed unit fail; the other unit is untouched.
  EXPECT_EQ(Send(4, "?VER").rc, 0);

  // A null callback ends the registration, so the next removal goes unreported.
  EXPECT_EQ(api.StartNotifyDAttach(&window, nullptr), 0);
  sz::Detach(path);
  // The condition is never met, so this pumps for the full 100 ms and gives an unwanted callback
  // its chance to arrive.
  window.PumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(g_attach.size(), 3u);
  (void)other;
  (void)stranger;
}

TEST_F(CtrlZantor, AttachNotificationEndsWithTheDeviceList) {
  plat::QueueTarget window([](uint32_t, plat::WPARAM, plat::LPARAM) -> plat::LRESULT { return 0; });
  auto unit = sz::AddUnit(5);
  Start();
  ASSERT_EQ(api.StartNotifyDAttach(&window, OnAttach), 0);
  // Ending the library must also end the attach notification, without a separate call with a null
  // callback.
  EXPECT_EQ(api.CtrlEnd(), 0);
  sz::Detach(sz::PathOf(unit.get()));
  window.PumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_TRUE(g_attach.empty());
  // A new start and registration work again.
  sz::Attach(sz::PathOf(unit.get()), unit);
  // The unit is attached again before this start, so that it is listed and its removal carries id
  // 5 and not -1.
  Start();
  ASSERT_EQ(api.StartNotifyDAttach(&window, OnAttach), 0);
  sz::Detach(sz::PathOf(unit.get()));
  ASSERT_TRUE(window.PumpUntil([] { return !g_attach.empty(); }, std::chrono::seconds(5)));
  EXPECT_EQ(g_attach[0].deviceId, 5);
}

TEST_F(CtrlZantor, FailedAttachRegistrationDoesNotCountAsRunning) {
  auto unit = sz::AddUnit(5);
  Start();
  // Keeps the address of a target whose life has ended, so the registration made with it has to
  // fail.
  plat::HWND gone;
  {
    plat::QueueTarget dead([](uint32_t, plat::WPARAM, plat::LPARAM) -> plat::LRESULT { return 0; });
    gone = &dead;
  }
  EXPECT_EQ(api.StartNotifyDAttach(gone, OnAttach), -1);
  plat::QueueTarget window([](uint32_t, plat::WPARAM, plat::LPARAM) -> plat::LRESULT { return 0; });
  // A registration on top of a running one also returns 0 but keeps the earlier callback. The
  // event received below shows that this one really took effect after the failure.
  ASSERT_EQ(api.StartNotifyDAttach(&window, OnAttach), 0);
  sz::Detach(sz::PathOf(unit.get()));
  ASSERT_TRUE(window.PumpUntil([] { return !g_attach.empty(); }, std::chrono::seconds(5)));
  EXPECT_EQ(g_attach[0].deviceId, 5);
  EXPECT_EQ(g_attach[0].attached, 0);
}

TEST_F(CtrlZantor, DetachedUnitFailsItsTransfers) {
  auto unit = sz::AddUnit(0);
  Start();
  sz::Detach(sz::PathOf(unit.get()));
  EXPECT_EQ(Send(0, "?VER").rc, -1);
  // The removed unit sees no write at all, and ending still succeeds with it gone.
  EXPECT_EQ(unit->WriteCount(), 0);
  EXPECT_EQ(api.CtrlEnd(), 0);
}

}  // namespace

namespace {

TEST_F(CtrlZantor, ThrowingReceiversNeitherEndNotificationNorReachTheCaller) {
  auto unit = sz::AddUnit(2);
  const std::string path = sz::PathOf(unit.get());
  Start();
  // On the notification thread: the thread goes on and takes the next one.
  ASSERT_EQ(api.StartNotifyIntr(ThrowingInterrupt), 0);
  unit->RaiseInterrupt("IRQ 1");
  ASSERT_TRUE(WaitInterrupts(1));
  // Raised after the first receiver has thrown. Its arrival shows that the exception did not end
  // the thread.
  unit->RaiseInterrupt("IRQ 2");
  ASSERT_TRUE(WaitInterrupts(2));
  // On the registering thread, inside its message handling.
  plat::QueueTarget window([](uint32_t, plat::WPARAM, plat::LPARAM) -> plat::LRESULT { return 0; });
  ASSERT_EQ(api.StartNotifyDAttach(&window, ThrowingAttach), 0);
  std::thread([&] { sz::Detach(path); }).join();
  // Declared outside the macro so that the result of the pumping can still be checked after it.
  bool seen = false;
  EXPECT_NO_THROW(seen = window.PumpUntil([] { return !g_attach.empty(); }, std::chrono::seconds(5)));
  EXPECT_TRUE(seen);
  // The second event shows that the registration outlived the exception of the first.
  std::thread([&] { sz::Attach(path, unit); }).join();
  EXPECT_NO_THROW(seen = window.PumpUntil([] { return g_attach.size() >= 2; }, std::chrono::seconds(5)));
  EXPECT_TRUE(seen);
  EXPECT_EQ(api.CtrlEnd(), 0);
}

TEST_F(CtrlZantor, FindsTheUnitOfTheSimulatedDevices) {
  sim::RegisterSimulatedDevices();
  sim::RegisterSimulatedDevices();  // once only
  // One unit with id 0, although the devices were registered twice.
  EXPECT_EQ(Start(), (std::vector<int>{0}));
  int connected = 0;
  EXPECT_EQ(api.IsConnected(0, &connected), 0);
  EXPECT_EQ(connected, 1);
  EXPECT_EQ(Send(0, "?TYP").answer, "TYP ZANTOR");
  EXPECT_EQ(api.CtrlEnd(), 0);

  sim::UnregisterSimulatedDevices();
  // Start expects success, so this failing start calls the library directly.
  int ids[zantor::kIdCapacity] = {};
  int count = -1;
  EXPECT_EQ(api.CtrlStart(&count, ids), -1);  // nothing left to find
  EXPECT_EQ(count, 0);
  sim::UnregisterSimulatedDevices();  // nothing registered: nothing happens
}

}  // namespace
