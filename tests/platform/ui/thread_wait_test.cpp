// The UI thread's wait for a worker: events go on until the thread has
// ended, the thread is joined, and a quit seen meanwhile comes back after.
#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "platform/core/sync.h"
#include "platform/ui/application.h"
#include "platform/ui/message_map.h"
#include "platform/ui/thread_wait.h"

namespace {

constexpr uint32_t kProgress = plat::WM_USER + 20;

// Counts the application's Quit events and keeps them from ending a loop.
class QuitCounter : public QObject {
 public:
  QuitCounter() { QCoreApplication::instance()->installEventFilter(this); }
  ~QuitCounter() override { QCoreApplication::instance()->removeEventFilter(this); }
  int count = 0;
  bool swallow = true;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched != QCoreApplication::instance() || e->type() != QEvent::Quit) return false;
    ++count;
    return swallow;
  }
};

TEST(WaitForThreadOnUi, HandlesTheWorkersMessagesUntilItHasEndedThenJoins) {
  // The worker ends only after the UI thread has handled what it posted and
  // answered what it sent: a wait that stopped handling events would hang.
  std::vector<plat::WPARAM> seen;
  plat::Event handledAll;
  plat::ui::MappedTarget ui;
  ui.Map().On(kProgress, [&](plat::WPARAM w, plat::LPARAM) -> plat::LRESULT {
    seen.push_back(w);
    if (w == 9) handledAll.Set();
    return static_cast<plat::LRESULT>(w) + 100;
  });
  std::atomic<plat::LRESULT> answer{0};
  std::atomic<bool> finished{false};
  plat::Thread worker;
  ASSERT_TRUE(worker.Start([&] {
    for (plat::WPARAM i = 0; i < 9; ++i) plat::PostMessage(&ui, kProgress, i, 0);
    answer = plat::SendMessage(&ui, kProgress, 9, 0);
    handledAll.Wait(plat::kInfinite);
    finished = true;
    return 5u;
  }));
  EXPECT_TRUE(plat::ui::WaitForThreadOnUi(worker));
  EXPECT_TRUE(finished.load());
  EXPECT_EQ(worker.Wait(0), plat::kWaitObject0);
  EXPECT_EQ(worker.ExitCode(), 5u);
  EXPECT_EQ(answer.load(), 109);
  EXPECT_EQ(seen, (std::vector<plat::WPARAM>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));

  // Never started, or started suspended: no hang either way.
  plat::Thread never;
  EXPECT_TRUE(plat::ui::WaitForThreadOnUi(never));
  std::atomic<bool> ran{false};
  plat::Thread suspended;
  ASSERT_TRUE(suspended.Start(
      [&] {
        ran = true;
        return 0u;
      },
      true));
  EXPECT_TRUE(plat::ui::WaitForThreadOnUi(suspended));
  EXPECT_TRUE(ran.load());
}

TEST(WaitForThreadOnUi, QuitSeenDuringTheWaitIsPostedAgainAfterTheJoin) {
  QCoreApplication* app = QCoreApplication::instance();
  QuitCounter counter;
  counter.swallow = false;  // let the re-posted quit end exec()
  int quitsDuringWait = -1;
  bool endedBeforeReturn = false;
  QMetaObject::invokeMethod(
      app,
      [&] {
        plat::Thread worker;
        worker.Start([] {
          // The user closes the program while the handler waits.
          plat::ui::CallOnUiThread([] { QCoreApplication::quit(); });
          return 0u;
        });
        plat::ui::WaitForThreadOnUi(worker);
        quitsDuringWait = counter.count;
        endedBeforeReturn = worker.Wait(0) == plat::kWaitObject0;
        // Queued after the re-posted quit: ends the loop with 99 only if no
        // quit came back, so a lost quit fails instead of hanging.
        QMetaObject::invokeMethod(
            app,
            [&] {
              if (counter.count == 0) QCoreApplication::exit(99);
            },
            Qt::QueuedConnection);
      },
      Qt::QueuedConnection);
  EXPECT_EQ(QCoreApplication::exec(), 0);
  EXPECT_EQ(quitsDuringWait, 0);  // held back while the worker ran
  EXPECT_TRUE(endedBeforeReturn);
  EXPECT_EQ(counter.count, 1);  // and delivered once afterwards
}

}  // namespace
