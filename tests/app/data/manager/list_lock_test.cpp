// The list lock against the layer's blocking calls: a worker that sends to
// the UI thread, or shows a box, while it holds the lock would wait for a UI
// thread that may be waiting for the same lock.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "manager_test_support.h"
#include "platform/core/held_locks.h"
#include "platform/core/message.h"
#include "platform/core/msgbox.h"
#include "tests/support/held_lock_reports.h"

namespace {

using namespace std::chrono_literals;

// Gives the tests the names of the blocking calls that were made while a marked lock was held.
class ListLockRules : public testsupport::HeldLockReports {};

void Send(plat::HWND ui) { plat::SendMessage(ui, plat::WM_USER, 0, 0); }

// Each worker runs on its own thread while the test thread plays the UI thread. The reports must
// match exactly, so a needless report fails as well as a missing one.
TEST_F(ListLockRules, AWorkerWaitingForTheUIThreadWhileHoldingTheLockIsReported) {
  CDataManager dm;
  dm.AddLifetimeProfile(std::make_unique<CLifetimeProfData>());
  int handled = 0;
  plat::QueueTarget ui([&](uint32_t, plat::WPARAM, plat::LPARAM) -> plat::LRESULT { return ++handled; });
  struct Case {
    const char* name;
    std::function<void(CDataManager&, plat::HWND)> worker;
    std::vector<std::string> reports;
  };
  const Case cases[] = {
      {"send under the lock",
       [](CDataManager& m, plat::HWND ui) {
         auto lock = m.LockLists();
         Send(ui);
       },
       {"SendMessage"}},
      {"send while an outer hold remains",
       [](CDataManager& m, plat::HWND ui) {
         // The same thread may take the lock again. Ending the inner hold must only lower the
         // depth, because the outer one still keeps other threads out.
         auto outer = m.LockLists();
         { auto inner = m.LockLists(); }
         Send(ui);
       },
       {"SendMessage"}},
      {"send after unlock",
       [](CDataManager& m, plat::HWND ui) {
         auto lock = m.LockLists();
         // Unlocking through the returned object has to count as the end of the hold, even though
         // the object itself lives on.
         lock.unlock();
         Send(ui);
       },
       {}},
      {"send after locking again",
       [](CDataManager& m, plat::HWND ui) {
         auto lock = m.LockLists();
         lock.unlock();
         lock.lock();
         Send(ui);
       },
       {"SendMessage"}},
      {"send after the hold ended",
       [](CDataManager& m, plat::HWND ui) {
         { auto lock = m.LockLists(); }
         Send(ui);
       },
       {}},
      {"send after a query that locks for itself",
       [](CDataManager& m, plat::HWND ui) {
         // Both queries take the lock inside and must have released it by the time they return.
         m.GetCheckedLifetimeProfiles();
         m.UpdateLifetimeDisplayData();
         Send(ui);
       },
       {}},
      {"post under the lock",
       [](CDataManager& m, plat::HWND ui) {
         auto lock = m.LockLists();
         // Posting only queues the message and waits for nobody, so it is allowed under the lock.
         plat::PostMessage(ui, plat::WM_USER, 0, 0);
       },
       {}},
      {"message box under the lock",
       [](CDataManager& m, plat::HWND) {
         auto lock = m.LockLists();
         plat::MessageBox("Overwrite?", "", plat::MB_YESNO);
       },
       {"MessageBox"}},
  };
  for (const Case& c : cases) {
    ClearReports();
    std::atomic<bool> done{false};
    std::thread worker([&] {
      c.worker(dm, &ui);
      done = true;
    });
    // The worker's SendMessage returns only after this thread has handled the message, so joining
    // without pumping first would wait forever.
    EXPECT_TRUE(ui.PumpUntil([&] { return done.load(); }, 10s)) << c.name;
    worker.join();
    // A posted message may still be queued when the worker is done; it is delivered here so that
    // the count below is complete.
    ui.Pump();
    EXPECT_EQ(Reports(), c.reports) << c.name;
  }
  // Six cases send one message and one posts one; the message box case sends none.
  EXPECT_EQ(handled, 7);
}

TEST_F(ListLockRules, TheUIThreadSendingToItsOwnTargetUnderTheLockWaitsForNobody) {
  CDataManager dm;
  plat::QueueTarget ui([](uint32_t, plat::WPARAM, plat::LPARAM) -> plat::LRESULT { return 7; });
  auto lock = dm.LockLists();
  // No one pumps here, so the 7 shows that the handler was called directly on this thread.
  EXPECT_EQ(plat::SendMessage(&ui, plat::WM_USER, 0, 0), 7);
  EXPECT_TRUE(Reports().empty());
}

}  // namespace
