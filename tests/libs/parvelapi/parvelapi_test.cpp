// Parvelapi loaded by the binder under its decorated names, against the
// simulated board behind the device registry.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "libs/parvelapi/ParvelWire.h"
#include "libs/parvelapi/parvelapi.h"
#include "platform/core/dynlib.h"
#include "platform/core/msgbox.h"
#include "sim/SimulatedDevices.h"
#include "sim/parvel/board.h"

namespace {

namespace sp = sim::parvel;
using sp::Op;

// Typed entry points of the library, all null until SetUp fills them. The types come from
// parvelapi.h, so a changed signature there reaches every call made through this struct.
struct Api {
  ParvelOpen_t Open;
  ParvelClose_t Close;
  ParvelReset_t Reset;
  ParvelSetup_t Setup;
  ParvelCountStop_t CountStop;
  ParvelReadData_t ReadData;
  ParvelGetInfo_t GetInfo;
  ParvelReadPort_t ReadPort;
  ParvelWritePort_t WritePort;
  ParvelRead10msGateData_t Read10ms;
  ParvelSetTimeOutInterval_t SetTimeOut;
  ParvelAllocateDataBuffer_t AllocData;
  ParvelDeleteDataBuffer_t DeleteData;
  ParvelAllocateIntegrationBuffer_t AllocIntegration;
  ParvelDeleteIntegrationBuffer_t DeleteIntegration;
  ParvelDoIntegration_t DoIntegration;
};

// A function-local static is built on the first call and lives until the process ends, so the
// tests share one loaded library and the looked-up addresses stay valid between them.
plat::Library& Lib() {
  static plat::Library lib;
  return lib;
}

// The trailing blanks belong to the expected text, because the boxes are compared as whole
// strings. ReadData, Read10ms and AllocData are all expected to show this same text.
const char kDataTooLong[] = "DataLength must be equal to or less than 16000000.     ";

// Each test starts with one simulated board and one open handle. The library itself stays loaded
// across tests, so whatever it keeps between calls has to be given back in TearDown.
class Parvelapi : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. SetUp depends on it, since it only looks up
  // symbols in the library loaded here.
  static void SetUpTestSuite() { ASSERT_TRUE(Lib().LoadBesideExecutable("Parvelapi.so")) << Lib().Error(); }

  void SetUp() override {
    void* f[16];
    for (int i = 0; i < 16; ++i) {
      // The position in kParvelExportNames decides which export lands in which slot, and the casts
      // below repeat that order by number.
      f[i] = Lib().Symbol(kParvelExportNames[i]);
      ASSERT_NE(f[i], nullptr) << kParvelExportNames[i];
    }
    // A cast from void* accepts any function type, so a wrong index still compiles and shows up
    // only as a misbehaving call. Changing the order of the names means changing these indexes
    // with it.
    api.Open = reinterpret_cast<ParvelOpen_t>(f[0]);
    api.Close = reinterpret_cast<ParvelClose_t>(f[1]);
    api.Reset = reinterpret_cast<ParvelReset_t>(f[2]);
    api.Setup = reinterpret_cast<ParvelSetup_t>(f[3]);
    api.CountStop = reinterpret_cast<ParvelCountStop_t>(f[4]);
    api.ReadData = reinterpret_cast<ParvelReadData_t>(f[5]);
    api.GetInfo = reinterpret_cast<ParvelGetInfo_t>(f[6]);
    api.ReadPort = reinterpret_cast<ParvelReadPort_t>(f[7]);
    api.WritePort = reinterpret_cast<ParvelWritePort_t>(f[8]);
    api.Read10ms = reinterpret_cast<ParvelRead10msGateData_t>(f[9]);
    api.SetTimeOut = reinterpret_cast<ParvelSetTimeOutInterval_t>(f[10]);
    api.AllocData = reinterpret_cast<ParvelAllocateDataBuffer_t>(f[11]);
    api.DeleteData = reinterpret_cast<ParvelDeleteDataBuffer_t>(f[12]);
    api.AllocIntegration = reinterpret_cast<ParvelAllocateIntegrationBuffer_t>(f[13]);
    api.DeleteIntegration = reinterpret_cast<ParvelDeleteIntegrationBuffer_t>(f[14]);
    api.DoIntegration = reinterpret_cast<ParvelDoIntegration_t>(f[15]);
    // The message-box record belongs to the process, not to the test, so boxes left by an earlier
    // test would otherwise be counted here.
    plat::ClearAskedMessageBoxes();
    // The board has to exist before Open, which answers -1 when there is none to find.
    board = sp::AddBoard();
    handle = api.Open();
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs with a handle
    // of -1 by accident.
    ASSERT_NE(handle, -1);
  }

  // Runs after each test, including those that closed the handle themselves and set it to -1. The
  // two buffers are allocated without a handle, so closing the handle is not relied on to free
  // them.
  void TearDown() override {
    if (handle != -1) api.Close(handle);
    api.DeleteData();
    api.DeleteIntegration();
    sp::RemoveAll();
  }

  // The commands and interface-E writes of the sequence, as (kind, value).
  std::vector<Op> Programming() const {
    std::vector<Op> out;
    // Port F accesses, reads and resets are left out, so the expected lists hold only what
    // programs the board. Relative order is kept.
    for (const Op& op : board->Sequence())
      if (op.kind == Op::Command || op.kind == Op::WriteE) out.push_back(op);
    return out;
  }

  // Joins caption and text as "caption|text" in the order the boxes were asked for, so one vector
  // comparison checks number, order and wording. Flags and answers are not included; tests that
  // need them read the record directly.
  static std::vector<std::string> Boxes() {
    std::vector<std::string> texts;
    for (auto& b : plat::AskedMessageBoxes()) texts.push_back(b.caption + "|" + b.text);
    return texts;
  }

  Api api{};
  // Shared ownership lets a test go on inspecting the board after it has been removed from the
  // registry.
  std::shared_ptr<sp::Board> board;
  // -1 means nothing is open. A test that closes the handle must put -1 back, or TearDown closes
  // it a second time.
  int32_t handle = -1;
};

// Shorthand for the expected lists: C(143) stands for command 143, and E(99) for a write of 99 to
// interface E.
Op C(uint32_t b) { return {Op::Command, b}; }
Op E(uint32_t v) { return {Op::WriteE, v}; }

TEST_F(Parvelapi, OpenNeedsABoardAndNoHandleFailsEverything) {
  EXPECT_EQ(api.Close(handle), 1);
  // Tells TearDown that there is nothing left to close.
  handle = -1;
  sp::RemoveAll();
  EXPECT_EQ(api.Open(), -1);
  // The buffers and counts passed below are valid, so the handle of -1 is the reason left for each
  // refusal.
  uint32_t buf[4];
  uint32_t count = 4;
  uint16_t info;
  uint8_t port;
  EXPECT_EQ(api.Reset(-1), 0);
  EXPECT_EQ(api.Setup(-1, 8, 0, 0, 100, 1, 0), 0);
  EXPECT_EQ(api.CountStop(-1), 0);
  EXPECT_EQ(api.ReadData(-1, buf, &count), 0);
  EXPECT_EQ(api.GetInfo(-1, &info), 0);
  EXPECT_EQ(api.ReadPort(-1, &port), 0);
  EXPECT_EQ(api.WritePort(-1, 1), 0);
  EXPECT_EQ(api.Read10ms(-1, 1, buf, &count), 0);
  EXPECT_EQ(api.SetTimeOut(-1, 100), 0);
  EXPECT_EQ(api.Close(-1), 0);
}

TEST_F(Parvelapi, SetupSendsTheCommandSequence) {
  // How a row maps to its list: input bit 0 adds command 13 and bit 1 adds 14, the gate time is
  // written less one (100 gives E(99)), and in byte mode the gate code is the number of 141
  // commands, so code 3 ends with three of them. Word mode ends with 136 instead when the code is
  // 0.
  struct Case {
    const char* name;
    uint32_t mode, input, option, gate, code, flag;
    int result;
    // What the board must have received even when the result is 0. A refusal can come after some
    // commands have gone out: gate time 20 in word mode stops after 143 and 11.
    std::vector<Op> sequence;
    const char* box;
  } cases[] = {
      {"byte data, both inputs, option and flag",
       8,
       3,
       15,
       100,
       3,
       1,
       1,
       {C(143), C(13), C(14), C(15), C(11), C(137), E(99), C(137), C(138), C(141), C(141), C(141)},
       nullptr},
      {"word data with gate time 21", 9, 0, 0, 21, 0, 0, 1, {C(143), C(137), E(20), C(137), C(138), C(136)}, nullptr},
      {"word data with gate time 20",
       9,
       0,
       0,
       20,
       2,
       1,
       0,
       {C(143), C(11)},
       "CountMode must be Parvel_GATE_BYTE_DATA when GateTime is less than 1 micro sec.     "},
      {"mode 12 needs no gate programming", 12, 1, 0, 5, 9, 0, 1, {C(143), C(12), C(13)}, nullptr},
      {"gate code 7",
       8,
       2,
       0,
       50,
       7,
       0,
       1,
       {C(143), C(14), C(137), E(49), C(137), C(138), C(141), C(141), C(141), C(141), C(141), C(141), C(141)},
       nullptr},
      {"gate code 8",
       8,
       0,
       0,
       50,
       8,
       0,
       0,
       {C(143), C(137), E(49), C(137), C(138)},
       "Wrong parameter was selected at ParvelSetup/NumberOfGate.     "},
      {"only low bytes count",
       0x108,
       0,
       0x10F,
       0x164,
       0x101,
       0x201,
       1,
       {C(143), C(15), C(11), C(137), E(99), C(137), C(138), C(141)},
       nullptr},
  };
  // The last row sets higher bits in five arguments and still behaves as mode 8, gate 100, code 1:
  // 0x164 has the low byte 0x64, which is 100, and so writes 99.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both records accumulate, so each row starts from empty ones.
    board->ClearSequence();
    plat::ClearAskedMessageBoxes();
    EXPECT_EQ(api.Setup(handle, c.mode, c.input, c.option, c.gate, c.code, c.flag), c.result);
    EXPECT_EQ(Programming(), c.sequence);
    auto boxes = plat::AskedMessageBoxes();
    if (c.box) {
      // Fatal on purpose, because the lines below index the first box.
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].caption, "Error");
      EXPECT_EQ(boxes[0].text, c.box);
      EXPECT_EQ(boxes[0].flags, plat::MB_ICONWARNING);
    } else {
      EXPECT_TRUE(boxes.empty());
    }
  }
  // The board took what it was sent.
  board->ClearSequence();
  // The checks so far cover what was sent; this one reads back what the board made of it. Gate
  // time 40 is reported as 40, although the value on the wire is one lower.
  ASSERT_EQ(api.Setup(handle, 9, 1, 0, 40, 2, 0), 1);
  EXPECT_EQ(board->CountMode(), 9);
  EXPECT_EQ(board->GateCode(), 2);
  EXPECT_EQ(board->GateTime(), 40);
  EXPECT_EQ(board->InputBits(), 1u);
}

TEST_F(Parvelapi, FailedSetupRequestStopsTheSetup) {
  // The failing command is still recorded, so 138 closes the expected list. With gate code 2, two
  // 141 commands would have followed it.
  board->FailCommand(138);
  EXPECT_EQ(api.Setup(handle, 8, 0, 0, 100, 2, 0), 0);
  EXPECT_EQ(Programming(), (std::vector<Op>{C(143), C(137), E(99), C(137), C(138)}));
}

TEST_F(Parvelapi, BusyInterfaceEndsTheWaitWithFailure) {
  // The first flag holds interface E busy, the second interface F. Setup gets as far as command
  // 137 and never writes the gate time, because E does not become free.
  board->SetStuckBusy(true, false);
  EXPECT_EQ(api.Setup(handle, 8, 0, 0, 100, 1, 0), 0);  // does not spin for ever
  EXPECT_EQ(Programming(), (std::vector<Op>{C(143), C(137)}));
  uint16_t info = 7;
  EXPECT_EQ(api.GetInfo(handle, &info), 0);
  // Setup and GetInfo both failed on the busy interface, yet together they leave a single box.
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Error Message|Peripheral Interface E is busy"}));
  // A failed GetInfo leaves the caller's variable as it was.
  EXPECT_EQ(info, 7);
  board->SetStuckBusy(false, true);
  plat::ClearAskedMessageBoxes();
  uint8_t port = 0;
  EXPECT_EQ(api.ReadPort(handle, &port), 0);
  EXPECT_EQ(api.WritePort(handle, 3), 0);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"Error Message|Peripheral Interface F is busy",
                                               "Error Message|Peripheral Interface F is busy"}));
}

TEST_F(Parvelapi, DataReadAndIntegrationOfDelimitedGateData) {
  struct Case {
    // A block is one delimiter plus the packed counts: byte data holds four gates in a word, so 64
    // / 4 + 1 = 17, and word data holds two, so 128 / 2 + 1 = 65. The gate count doubles with each
    // code: 64, 128, 256.
    uint32_t mode, code, gates, wordsPerBlock;
  } cases[] = {{8, 1, 64, 17}, {9, 2, 128, 65}, {8, 3, 256, 65}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode * 10 + c.code);
    ASSERT_EQ(api.Setup(handle, c.mode, 1, 0, 100, c.code, 0), 1);
    // The five extra words cannot hold another block. For 17-word blocks the request is 56 words
    // and 51 come back.
    const uint32_t words = 3 * c.wordsPerBlock + 5;  // three whole blocks fit
    uint32_t* data = api.AllocData(words);
    ASSERT_NE(data, nullptr);
    board->ClearSequence();
    // In and out: the room in the buffer on the way in, the words delivered on the way out.
    uint32_t count = words;
    ASSERT_EQ(api.ReadData(handle, data, &count), 1);
    EXPECT_EQ(count, 3 * c.wordsPerBlock);
    EXPECT_EQ(data[0], parvel::kDelimiter);
    EXPECT_EQ(data[c.wordsPerBlock], parvel::kDelimiter);
    auto seq = board->Sequence();
    ASSERT_EQ(seq.size(), 2u);
    // The driver is asked for the full 56 words in the first row; the shorter count is known only
    // after the read.
    EXPECT_EQ(seq[0], (Op{Op::Read, words}));
    EXPECT_EQ(seq[1], C(10));

    // Has to follow Setup, because the gate count chosen there decides whether an integration
    // buffer is given at all.
    uint32_t* sum = api.AllocIntegration();
    ASSERT_NE(sum, nullptr);
    int32_t blocks = 0;
    ASSERT_EQ(api.DoIntegration(&blocks), 1);
    EXPECT_EQ(blocks, 3);
    const auto model = board->ModelCounts();
    ASSERT_EQ(model.size(), c.gates);
    for (uint32_t g = 0; g < c.gates; ++g) ASSERT_EQ(sum[g], 3 * model[g]) << "gate " << g;
    // Rules out a flat or empty model, with which the comparison of sums above would prove little.
    EXPECT_GT(model[0], model[c.gates / 2]);  // a decay
    // The sums keep growing until the buffer is allocated again.
    ASSERT_EQ(api.DoIntegration(&blocks), 1);
    EXPECT_EQ(sum[0], 6 * model[0]);
    // The next row needs a data buffer of another size.
    api.DeleteData();
  }
}

TEST_F(Parvelapi, IntegrationSkipsSurplusWordsAndStaleData) {
  ASSERT_EQ(api.Setup(handle, 8, 0, 0, 100, 1, 0), 1);
  // Hand-made data: a block of 16 words plus one surplus word, then a second block.
  uint32_t* data = api.AllocData(40);
  ASSERT_NE(data, nullptr);
  // The two blocks with the surplus word make 35 words, which fit in the 40 allocated.
  std::vector<uint32_t> words{parvel::kDelimiter};
  for (int i = 0; i < 16; ++i) words.push_back(0x04030201);
  // If it were summed, its bytes would add 9 to entries 64 to 67, which the check of entry 64
  // would show.
  words.push_back(0x09090909);  // surplus, ignored
  words.push_back(parvel::kDelimiter);
  for (int i = 0; i < 16; ++i) words.push_back(0x01010101);
  std::copy(words.begin(), words.end(), data);
  uint32_t* sum = api.AllocIntegration();
  ASSERT_NE(sum, nullptr);
  int32_t blocks = 0;
  ASSERT_EQ(api.DoIntegration(&blocks), 1);
  EXPECT_EQ(blocks, 2);
  // The low byte of 0x04030201 belongs to the first gate, so the first block adds 1, 2, 3, 4 in
  // turn and the second adds 1 everywhere: gate 0 holds 2 and gate 3 holds 5.
  for (int g = 0; g < 64; ++g) ASSERT_EQ(sum[g], uint32_t(g % 4 + 1 + 1)) << g;
  EXPECT_EQ(sum[64], 0u);

  // A later read of one block: the words left from before are not summed again.
  board->SetMaxBlocksPerRead(1);
  uint32_t count = 40;
  ASSERT_EQ(api.ReadData(handle, data, &count), 1);
  // One block of 17 words overwrites only the start of the buffer. The second hand-made block
  // still stands from word 18 on, and summing the whole buffer would find two blocks.
  EXPECT_EQ(count, 17u);
  sum = api.AllocIntegration();
  ASSERT_EQ(api.DoIntegration(&blocks), 1);
  EXPECT_EQ(blocks, 1);
  EXPECT_EQ(sum[0], board->ModelCounts()[0]);
}

TEST_F(Parvelapi, IntegrationRefusals) {
  // Gate code 0 passes Setup but leaves no gates to integrate, so the refusal comes from the
  // allocation.
  ASSERT_EQ(api.Setup(handle, 8, 0, 0, 100, 0, 0), 1);
  EXPECT_EQ(api.AllocIntegration(), nullptr);
  ASSERT_EQ(api.Setup(handle, 12, 0, 0, 100, 1, 0), 1);
  int32_t blocks = 0;
  EXPECT_EQ(api.DoIntegration(&blocks), 0);
  ASSERT_EQ(api.Setup(handle, 8, 0, 0, 100, 1, 0), 1);
  uint32_t* data = api.AllocData(20);
  ASSERT_NE(data, nullptr);
  ASSERT_NE(api.AllocIntegration(), nullptr);
  // Replaces the first word with something that is not a delimiter, so that integration finds no
  // block to start from.
  data[0] = 5;
  EXPECT_EQ(api.DoIntegration(&blocks), 0);
  EXPECT_EQ(api.AllocData(16000001), nullptr);
  // The four boxes must stand in the order of the four refused calls above.
  EXPECT_EQ(Boxes(),
            (std::vector<std::string>{
                "Error|NumberOfGate must be equal to or less than the value you set by using ParvelSetup().     ",
                "Error|CountMode must be Parvel_GATE_BYTE_DATA or Parvel_GATE_WORD_DATA.     ",
                "Error|There is no delimiter in data buffer.     ", std::string("Error|") + kDataTooLong}));
}

TEST_F(Parvelapi, FailedReadTakesTheResetPath) {
  ASSERT_EQ(api.Setup(handle, 8, 0, 0, 100, 1, 0), 1);
  std::vector<uint32_t> buf(64);
  // The beep count runs on for the whole process, so only its increase can be checked.
  const int beeps = plat::BeepCount();
  board->ClearSequence();
  board->FailNextRead();
  uint32_t count = 64;
  EXPECT_EQ(api.ReadData(handle, buf.data(), &count), 0);
  // A failed read is followed by both reset steps, and no command 10 is sent as after a good read.
  EXPECT_EQ(board->Sequence(), (std::vector<Op>{{Op::Read, 64}, {Op::Reset1, 0}, {Op::Reset2, 0}}));
  EXPECT_EQ(board->Resets(), 1);
  EXPECT_EQ(plat::BeepCount(), beeps + 1);  // the beep goes through the message-box service

  // The next read works again.
  count = 64;
  EXPECT_EQ(api.ReadData(handle, buf.data(), &count), 1);
  // Three blocks of 17 words fit in a request for 64.
  EXPECT_EQ(count, 51u);

  // A board that is gone fails the read at once: the same path.
  sp::RemoveBoard(sp::PathOf(board.get()));
  count = 64;
  EXPECT_EQ(api.ReadData(handle, buf.data(), &count), 0);
  EXPECT_EQ(plat::BeepCount(), beeps + 2);
  // Neither failed read asks for a message box; the beep and the result 0 are the only signs.
  EXPECT_TRUE(plat::AskedMessageBoxes().empty());
}

TEST_F(Parvelapi, ReadLengthLimits) {
  std::vector<uint32_t> buf(parvel::kMaxDataLength);
  // Keeps the largest permitted request cheap: a single block of 17 words comes back.
  board->SetMaxBlocksPerRead(1);
  uint32_t count = parvel::kMaxDataLength;
  EXPECT_EQ(api.ReadData(handle, buf.data(), &count), 1);
  EXPECT_EQ(count, 17u);
  board->ClearSequence();
  count = parvel::kMaxDataLength + 1;
  // The limit is inclusive, so one word more is refused, and the empty sequence below shows that
  // the refusal comes before anything reaches the board.
  EXPECT_EQ(api.ReadData(handle, buf.data(), &count), 0);
  EXPECT_EQ(api.Read10ms(handle, 1, buf.data(), &count), 0);
  EXPECT_TRUE(board->Sequence().empty());
  EXPECT_EQ(Boxes(),
            (std::vector<std::string>{std::string("Error|") + kDataTooLong, std::string("Error|") + kDataTooLong}));
  // Reads into the library's data buffer must fit it.
  uint32_t* data = api.AllocData(10);
  // For a data buffer requested with length 10, a count of 40 is the last one accepted and 41 is
  // refused.
  count = 41;
  EXPECT_EQ(api.ReadData(handle, data, &count), 0);
  count = 40;
  EXPECT_EQ(api.ReadData(handle, data, &count), 1);
}

TEST_F(Parvelapi, DriverTimeOutAndHungRead) {
  ASSERT_EQ(api.SetTimeOut(handle, 50), 1);
  EXPECT_EQ(board->TimeOutMs(), 50u);
  std::vector<uint32_t> buf(64);
  // The driver ends a read without data at its time-out.
  board->SetReadDelay(2000);
  uint32_t count = 64;
  // A driver time-out is not an error for the caller: the read succeeds and reports 0 words, so
  // the count has to be looked at as well as the result.
  EXPECT_EQ(api.ReadData(handle, buf.data(), &count), 1);
  EXPECT_EQ(count, 0u);
  // A read that never completes is cancelled after the library's own limit.
  board->HangReads(true);
  count = 64;
  EXPECT_EQ(api.ReadData(handle, buf.data(), &count), 0);
  // Both faults are lifted before the last read, which shows that cancelling the hung one left the
  // handle usable.
  board->HangReads(false);
  board->SetReadDelay(0);
  count = 64;
  EXPECT_EQ(api.ReadData(handle, buf.data(), &count), 1);
  EXPECT_EQ(count, 51u);
}

TEST_F(Parvelapi, TenMillisecondGateRead) {
  ASSERT_EQ(api.Setup(handle, 8, 0, 0, 100, 1, 0), 1);
  board->ClearSequence();
  std::vector<uint32_t> buf(34);
  uint32_t count = 34;
  ASSERT_EQ(api.Read10ms(handle, 3, buf.data(), &count), 1);
  EXPECT_EQ(count, 34u);
  // The input argument 3 selects both inputs and gives commands 13 and 14. Unlike ReadData, no
  // command 10 follows the read.
  EXPECT_EQ(board->Sequence(), (std::vector<Op>{C(143), C(13), C(14), C(142), {Op::Read, 34}}));
}

TEST_F(Parvelapi, BoardInformation) {
  struct Case {
    // The reported value is the raw one less one, except that 0 stays 0. In 0x0100 the borrow
    // crosses the byte boundary and gives 0x00FF.
    uint16_t raw, info;
  } cases[] = {{0x0000, 0x0000}, {0x0001, 0x0000}, {0x0100, 0x00FF}, {0x1234, 0x1233}};
  for (const auto& c : cases) {
    board->SetInfo(c.raw);
    board->ClearSequence();
    // A start value that no row expects, so a call that succeeds without writing the result is
    // noticed.
    uint16_t info = 0xAAAA;
    ASSERT_EQ(api.GetInfo(handle, &info), 1);
    EXPECT_EQ(info, c.info) << c.raw;
    std::vector<Op> e;
    for (const Op& op : board->Sequence())
      if (op.kind == Op::WriteE || op.kind == Op::ReadE) e.push_back(op);
    // The raw value arrives as two bytes, high byte first, each requested by a write of 0 to
    // interface E.
    EXPECT_EQ(e, (std::vector<Op>{E(0), {Op::ReadE, uint32_t(c.raw >> 8)}, E(0), {Op::ReadE, uint32_t(c.raw & 0xFF)}}));
  }
}

TEST_F(Parvelapi, PortAccessStopAndReset) {
  board->SetPortValue(0x5A);
  uint8_t port = 0;
  ASSERT_EQ(api.ReadPort(handle, &port), 1);
  EXPECT_EQ(port, 0x5A);
  // Only the low byte of the argument reaches the port: 0x1A7 becomes 0xA7.
  ASSERT_EQ(api.WritePort(handle, 0x1A7), 1);
  EXPECT_EQ(board->LastPortWrite(), 0xA7);
  ASSERT_EQ(api.CountStop(handle), 1);
  ASSERT_EQ(api.Reset(handle), 1);
  std::vector<Op> seq;
  // Reads of interface E are left out, so the list does not depend on how many there are. The four
  // calls are compared as one run, which also fixes their order.
  for (const Op& op : board->Sequence())
    if (op.kind != Op::ReadE) seq.push_back(op);
  EXPECT_EQ(seq, (std::vector<Op>{C(140),
                                  {Op::WriteF, 0},
                                  {Op::ReadF, 0x5A},
                                  C(139),
                                  C(140),
                                  C(139),
                                  C(140),
                                  C(139),
                                  {Op::WriteF, 0xA7},
                                  C(143),
                                  C(10),
                                  {Op::Reset1, 0},
                                  {Op::Reset2, 0}}));
}

TEST_F(Parvelapi, MessageBoxesFromAWorkerAreRecordedByTheService) {
  // Gate code 9 is refused with a box. Joining before the record is read makes sure the worker has
  // finished with it.
  std::thread([&] { api.Setup(handle, 8, 0, 0, 100, 9, 0); }).join();
  auto boxes = plat::AskedMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Error");
  EXPECT_EQ(boxes[0].text, "Wrong parameter was selected at ParvelSetup/NumberOfGate.     ");
  EXPECT_EQ(boxes[0].flags, plat::MB_ICONWARNING);
  EXPECT_EQ(boxes[0].answer, plat::IDOK);
}

TEST_F(Parvelapi, ThrowingMessageBoxGivesTheExportsFailureResult) {
  // A box that cannot be shown throws; the export still answers as it
  // answers a refusal, and nothing reaches the program.
  plat::SetMessageBoxResponder([](const plat::MessageBoxRequest&) -> int { throw std::runtime_error("no UI"); });
  // The responder is shared by the process. The destructor puts the default back however the test
  // ends, so later tests do not inherit a throwing one.
  struct Restore {
    ~Restore() { plat::SetMessageBoxResponder(nullptr); }
  } restore;
  uint32_t buf[4];
  uint32_t tooMany = parvel::kMaxDataLength + 1;
  int32_t blocks = -1;
  struct Case {
    const char* what;
    // Integer and pointer results are both brought to intptr_t, so one loop can compare a refused
    // call with a null buffer.
    std::function<intptr_t()> call;
    intptr_t failure;
  };
  const Case cases[] = {
      {"word data with a short gate", [&] { return intptr_t{api.Setup(handle, 9, 0, 0, 20, 1, 0)}; }, 0},
      {"read longer than allowed", [&] { return intptr_t{api.ReadData(handle, buf, &tooMany)}; }, 0},
      {"data buffer longer than allowed", [&] { return reinterpret_cast<intptr_t>(api.AllocData(tooMany)); }, 0},
      {"integration buffer without gates",
       [&] {
         // Leaves the library in count mode 12, which the next row depends on; the two rows cannot
         // change places.
         api.Setup(handle, 12, 0, 0, 100, 0, 0);
         return reinterpret_cast<intptr_t>(api.AllocIntegration());
       },
       0},
      {"integration in count mode 12", [&] { return intptr_t{api.DoIntegration(&blocks)}; }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // If the call throws, the assignment never happens and -1 stays, which differs from the
    // failure result 0.
    intptr_t result = -1;
    EXPECT_NO_THROW(result = c.call());
    EXPECT_EQ(result, c.failure);
  }
  EXPECT_EQ(blocks, -1);
}

TEST_F(Parvelapi, FindsTheBoardOfTheSimulatedDevices) {
  // The fixture's own board has to go first, or Open could find that one instead of the registered
  // one.
  EXPECT_EQ(api.Close(handle), 1);
  handle = -1;
  sp::RemoveAll();
  sim::RegisterSimulatedDevices();
  sim::RegisterSimulatedDevices();  // once only
  const int32_t h = api.Open();
  ASSERT_NE(h, -1);
  uint16_t info = 0;
  EXPECT_EQ(api.GetInfo(h, &info), 1);
  EXPECT_EQ(api.Close(h), 1);
  sim::UnregisterSimulatedDevices();
  // A single unregister is enough after two registrations, which shows that the second one added
  // nothing.
  EXPECT_EQ(api.Open(), -1);  // nothing left to find
}

}  // namespace
