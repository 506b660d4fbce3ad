#include "platform/core/held_locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/message.h"
#include "platform/core/msgbox.h"
#include "tests/support/held_lock_reports.h"

namespace {

using namespace std::chrono_literals;

class HeldLocks : public testsupport::HeldLockReports {};

TEST_F(HeldLocks, DepthCountsNestedMarksOfTheCallingThreadOnly) {
  EXPECT_EQ(plat::MarkedLockDepth(), 0);
  {
    plat::HeldLockMark outer;
    {
      plat::HeldLockMark inner;
      EXPECT_EQ(plat::MarkedLockDepth(), 2);
      int other = -1;
      std::thread([&] { other = plat::MarkedLockDepth(); }).join();
      EXPECT_EQ(other, 0);
    }
    EXPECT_EQ(plat::MarkedLockDepth(), 1);
    plat::CheckNoMarkedLockHeld("SendMessage");
  }
  EXPECT_EQ(plat::MarkedLockDepth(), 0);
  plat::CheckNoMarkedLockHeld("SendMessage");
  EXPECT_EQ(Reports(), std::vector<std::string>{"SendMessage"});
}

// The layer's calls made by a worker that holds a marked lock: the ones that
// wait for another thread are reported, the others are not.
TEST_F(HeldLocks, BlockingCallsOfAWorkerHoldingAMarkedLockAreReported) {
  int handled = 0;
  plat::QueueTarget ui([&](uint32_t, plat::WPARAM, plat::LPARAM) -> plat::LRESULT { return ++handled; });
  struct Case {
    const char* name;
    std::function<void(plat::HWND ui)> call;
    std::vector<std::string> reports;
  };
  const Case cases[] = {
      {"send to the UI thread", [](plat::HWND t) { plat::SendMessage(t, plat::WM_USER, 0, 0); }, {"SendMessage"}},
      {"post to the UI thread", [](plat::HWND t) { plat::PostMessage(t, plat::WM_USER, 0, 0); }, {}},
      {"send to a target of its own",
       [](plat::HWND) {
         plat::QueueTarget own([](uint32_t, plat::WPARAM, plat::LPARAM) -> plat::LRESULT { return 1; });
         plat::SendMessage(&own, plat::WM_USER, 0, 0);  // runs at once, waits for nobody
       },
       {}},
      {"send to a target that is gone", [](plat::HWND) { plat::SendMessage(nullptr, plat::WM_USER, 0, 0); }, {}},
      {"message box without a UI", [](plat::HWND) { plat::MessageBox("Stop?", "", plat::MB_YESNO); }, {"MessageBox"}},
  };
  for (const Case& c : cases) {
    ClearReports();
    std::atomic<bool> done{false};
    std::thread worker([&] {
      plat::HeldLockMark mark;
      c.call(&ui);
      done = true;
    });
    EXPECT_TRUE(ui.PumpUntil([&] { return done.load(); }, 10s)) << c.name;
    worker.join();
    ui.Pump();
    EXPECT_EQ(Reports(), c.reports) << c.name;
  }
  EXPECT_EQ(handled, 2);  // a report does not stop the call
}

TEST_F(HeldLocks, AMessageBoxLeavesTheCheckToThePresenterThatShowsIt) {
  // The UI's presenter marshals to the UI thread and checks there; the
  // box itself must not report a second time, nor on the UI thread.
  plat::SetMessageBoxPresenter([](const plat::MessageBoxRequest&) { return plat::IDNO; });
  plat::HeldLockMark mark;
  EXPECT_EQ(plat::MessageBox("Stop?", "", plat::MB_YESNO), plat::IDNO);
  EXPECT_TRUE(Reports().empty());
}

TEST_F(HeldLocks, TheDefaultHandlerStopsOnlyDebugBuilds) {
  plat::SetHeldLockHandler(nullptr);
  plat::HeldLockMark mark;
#ifndef NDEBUG
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(plat::CheckNoMarkedLockHeld("SendMessage"), "SendMessage called while this thread holds a lock");
#else
  plat::CheckNoMarkedLockHeld("SendMessage");  // returns
  SUCCEED();
#endif
}

}  // namespace
