// Interrupts and attach events reach the main frame on its thread; a detach
// mid-command and the shut-down while a callback waits for the frame end in
// bounded time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "platform/core/profile.h"
#include "tests/app/instrument/zantor_test_support.h"

namespace zt {
namespace {

using namespace std::chrono_literals;

class Interrupts : public ZantorFixture {
 protected:
  void SetUp() override {
    ZantorFixture::SetUp();
    ASSERT_EQ(Init(), 1);
    Sent();
  }
  std::vector<FrameMessage> InterruptMessages() {
    std::vector<FrameMessage> out;
    for (auto& m : Received())
      if (m.msg == CZantor::kInterruptMessage) out.push_back(m);
    return out;
  }
  bool WaitInterrupts(size_t n) {
    return frame->PumpUntil([&] { return InterruptMessages().size() >= n && !z->m_bInterruptRunning; }, 5s);
  }
};

TEST_F(Interrupts, EachTextReachesTheFrameOnItsThreadWithItsCode) {
  struct Case {
    std::string text;
    int code;
  } cases[] = {{"IRQ 0", 0}, {"IRQ 4", 2}, {"IRQ 5", 3}, {"IRQ 1", 5}, {"", 5}, {"IRQ 40000000000000000", 5}};
  size_t n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    unit->RaiseInterrupt(k.text);
    ASSERT_TRUE(WaitInterrupts(++n));
    const FrameMessage m = InterruptMessages().back();
    EXPECT_EQ(m.wParam, static_cast<plat::WPARAM>(k.code));
    EXPECT_EQ(m.text, k.text.substr(0, 16));
    EXPECT_EQ(m.thread, std::this_thread::get_id());
  }
  // Each refreshed the state first, after the pause of 100 ms.
  int statusQueries = 0;
  for (auto& c : Sent()) statusQueries += c == "?ALL";
  EXPECT_EQ(statusQueries, 6);
  const auto slept = Sleeps();
  EXPECT_EQ(std::count(slept.begin(), slept.end(), 100u), 6);
}

TEST_F(Interrupts, OneRaisedOnTheFramesOwnThreadIsHandledThereAtOnce) {
  // The maintenance keys raise it on the frame's thread: no other thread
  // could deliver a send the frame's thread waits for.
  CZantor::OnInterrupt(z->DeviceId(), "IRQ 4", 5);
  const std::vector<FrameMessage> m = InterruptMessages();
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].wParam, static_cast<plat::WPARAM>(kZantorIrqCooling));
  EXPECT_EQ(m[0].text, "IRQ 4");
  EXPECT_EQ(m[0].thread, std::this_thread::get_id());
  EXPECT_EQ(z->m_bInterruptRunning.load(), 0);
}

TEST_F(Interrupts, CoverOpenedGivesTheCoverWarning) {
  z->Current().m_shutterOpen = 1;
  unit->OpenCover();  // "CSW 1": the cover was opened
  ASSERT_TRUE(WaitInterrupts(1));
  EXPECT_EQ(InterruptMessages()[0].wParam, static_cast<plat::WPARAM>(kZantorIrqCoverOpened));
  EXPECT_EQ(InterruptMessages()[0].text, "CSW 1");
  EXPECT_EQ(z->m_bCoverOpen.load(), 1);    // the status said "CSW 0"
  EXPECT_EQ(z->Saved().m_shutterOpen, 1);  // saved before the refresh
  // While the cover is open the shutter changes only the records.
  EXPECT_EQ(z->SetShutter(1), ZANTOR_OK);
  EXPECT_EQ(SentSets(), (std::vector<std::string>{}));
}

// Without the instrument (dummy mode) an interrupt keeps what the program
// set: the start/stop mode, the clock and the light stay, and the state
// saved for the restore is that one.
TEST_F(Interrupts, InDummyModeTheStateTheProgramSetStays) {
  plat::WritePrivateProfileString("Zantor", "DummyMode", "1", dir / "Lumivex.ini");
  MakeController();
  ASSERT_EQ(Init(), 1);
  ASSERT_EQ(z->SetStartStopMode(1), ZANTOR_OK);
  ASSERT_EQ(z->SetClockFrequency(12), ZANTOR_OK);
  ASSERT_EQ(z->SetShutter(1), ZANTOR_OK);
  const CZantorData before = z->Current();
  Sent();  // what the controller before this one sent
  CZantor::OnInterrupt(z->DeviceId(), "CSW 1", 5);
  ASSERT_EQ(InterruptMessages().size(), 1u);
  EXPECT_EQ(InterruptMessages()[0].wParam, static_cast<plat::WPARAM>(kZantorIrqCoverOpened));
  for (const CZantorData* r : {&z->Current(), &z->Saved()}) {
    EXPECT_EQ(r->m_startStopMode, 1);
    EXPECT_EQ(r->m_clockFrequency, 12);
    EXPECT_EQ(r->m_shutterOpen, before.m_shutterOpen);
  }
  EXPECT_TRUE(Sent().empty()) << "no instrument to ask";
}

TEST_F(Interrupts, NothingAfterTheShutDownStarted) {
  z->m_bTerminating = 1;
  unit->RaiseInterrupt("IRQ 4");
  EXPECT_FALSE(frame->PumpUntil([&] { return !InterruptMessages().empty(); }, 300ms));
  EXPECT_TRUE(Sent().empty());
  z->m_bTerminating = 0;
}

TEST_F(Interrupts, DetachOfOurUnitReachesTheFrame) {
  sz::Detach(sz::PathOf(unit.get()));
  ASSERT_TRUE(frame->PumpUntil([&] { return !InterruptMessages().empty(); }, 5s));
  EXPECT_EQ(InterruptMessages()[0].wParam, static_cast<plat::WPARAM>(kZantorIrqDetached));
  EXPECT_EQ(z->m_bDetached.load(), 1);
  EXPECT_EQ(host.Calls().back(), "board detached");
  // Every later set is refused, and no query waits for the removed unit;
  // the shut-down only saves the settings.
  EXPECT_EQ(z->Control().SetShutter(0, 0), ZANTOR_RESTART_NEEDED);
  const int writes = unit->WriteCount();
  int open = -1;
  EXPECT_EQ(z->Control().GetCoverSwitch(0, &open), ZANTOR_COMM_ERROR);
  EXPECT_EQ(unit->WriteCount(), writes);
  EXPECT_EQ(z->Terminate(), 1);
}

TEST_F(Interrupts, EventsOfAnotherUnitAreIgnored) {
  auto other = sz::AddUnit(3);  // arrives: not in the library's list
  frame->PumpUntil([] { return false; }, 200ms);
  CZantor::OnDeviceAttach(3, 0);
  CZantor::OnDeviceAttach(-1, 1);
  EXPECT_TRUE(InterruptMessages().empty());
  EXPECT_EQ(z->m_bDetached.load(), 0);
  EXPECT_EQ(z->Control().SetShutter(0, 0), ZANTOR_OK);
  // Ours, even as an arrival, counts as a detach.
  CZantor::OnDeviceAttach(0, 1);
  EXPECT_EQ(z->Control().SetShutter(0, 0), ZANTOR_RESTART_NEEDED);
}

TEST_F(Interrupts, DetachMidCommandEndsWithCommunicationFailure) {
  unit->SetNoAnswer(true);  // the command is taken, its answer never comes
  auto pending = std::async(std::launch::async, [&] { return z->Control().SetShutter(0, 1); });
  // Taken by the unit, then the unit goes.
  ASSERT_TRUE(frame->PumpUntil([&] { return unit->WriteCount() >= 1; }, 5s));
  sz::Detach(sz::PathOf(unit.get()));
  ASSERT_EQ(pending.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(pending.get(), ZANTOR_COMM_ERROR);
  EXPECT_EQ(z->Control().m_bStickyError.load(), 1);
  EXPECT_EQ(z->Control().SetShutter(0, 0), ZANTOR_RESTART_NEEDED);
  ASSERT_TRUE(frame->PumpUntil([&] { return !InterruptMessages().empty(); }, 5s));
  EXPECT_EQ(InterruptMessages()[0].wParam, static_cast<plat::WPARAM>(kZantorIrqDetached));
}

// The frame's thread ends the library while an interrupt callback waits for
// that same thread: the callback gives up and the end comes in bounded time.
TEST_F(Interrupts, EndingTheLibraryWhileACallbackWaitsForTheFrame) {
  unit->RaiseInterrupt("IRQ 5");
  // The callback is now blocked sending to the frame, which is not pumped.
  auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!z->m_bInterruptRunning && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  ASSERT_TRUE(z->m_bInterruptRunning);
  // Running is not yet sending: the status is read first. The start-up's
  // own message and then the send wait on the frame once the callback is
  // past its shut-down check; without the first, the wait gives it 2 s.
  const auto sent = std::chrono::steady_clock::now() + 2s;
  while (frame->Waiting() < 2 && std::chrono::steady_clock::now() < sent) std::this_thread::sleep_for(1ms);
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(100ms);
    if (!done) {
      std::fputs("shut-down deadlocked on the interrupt callback\n", stderr);
      std::_Exit(1);
    }
  });
  EXPECT_EQ(z->Terminate(), 1);
  z->Close();
  done = true;
  watchdog.join();
  EXPECT_FALSE(z->Control().IsBound());
  // The frame still gets the interrupt afterwards, with its text.
  ASSERT_TRUE(frame->PumpUntil([&] { return !InterruptMessages().empty(); }, 5s));
  EXPECT_EQ(InterruptMessages()[0].text, "IRQ 5");
}

}  // namespace
}  // namespace zt
