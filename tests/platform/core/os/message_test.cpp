/*
 * Exercises messages sent and posted to queue targets, within one thread and between threads. A
 * target's handler runs on the thread that owns it: a send waits for the handler's result, while a
 * post is queued until that thread pumps. The tests also cover what happens when a target is
 * destroyed or its handler throws, since a sender must not be left waiting then. Events and joins
 * order the threads, so plain variables are read after the write to them has finished.
 */
#include "platform/core/message.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/core/sync.h"

namespace {

using namespace std::chrono_literals;

// A thread that owns a queue target and pumps it until told to stop.
class PumpThread {
 public:
  // The target is created, pumped and destroyed on the new thread, which makes that thread its
  // owner. Waiting for ready_ means hwnd() and id() are valid as soon as the constructor returns.
  explicit PumpThread(plat::QueueTarget::Handler handler) {
    t_.Start([this, handler] {
      target_ = std::make_unique<plat::QueueTarget>(handler);
      id_ = std::this_thread::get_id();
      ready_.Set();
      while (!stop_) target_->PumpUntil([this] { return stop_.load(); }, 20ms);
      target_.reset();
      return 0u;
    });
    ready_.Wait(plat::kInfinite);
  }
  // The loop sees stop_ after at most about 20 ms. Joining first lets the thread destroy the
  // target itself, before the members go away.
  ~PumpThread() {
    stop_ = true;
    t_.Join();
  }
  plat::HWND hwnd() const { return target_.get(); }
  std::thread::id id() const { return id_; }

 private:
  std::unique_ptr<plat::QueueTarget> target_;
  std::thread::id id_;
  plat::Event ready_;
  std::atomic<bool> stop_{false};
  plat::Thread t_;
};

TEST(Message, CrossThreadSendReturnsResultAfterHandlerRanOnTargetThread) {
  std::atomic<bool> handled{false};
  std::thread::id handlerThread;
  PumpThread pump([&](uint32_t msg, plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
    handlerThread = std::this_thread::get_id();
    plat::Sleep(30);  // the sender must still be waiting
    handled = true;
    return static_cast<plat::LRESULT>(msg + w + l);
  });
  plat::LRESULT r = plat::SendMessage(pump.hwnd(), plat::WM_USER + 5, 10, 100);
  EXPECT_TRUE(handled);
  // The handler adds up what it received: WM_USER + 5, 10 and 100 give WM_USER + 115, so the
  // message number and both parameters must have arrived intact.
  EXPECT_EQ(r, static_cast<plat::LRESULT>(plat::WM_USER + 115));
  EXPECT_EQ(handlerThread, pump.id());
  EXPECT_NE(handlerThread, std::this_thread::get_id());
}

TEST(Message, SameThreadSendRunsAtOnceAndPostWaitsForPump) {
  std::vector<uint32_t> seen;
  plat::QueueTarget t([&](uint32_t msg, plat::WPARAM, plat::LPARAM) -> plat::LRESULT {
    seen.push_back(msg);
    return 7;
  });
  EXPECT_TRUE(plat::PostMessage(&t, plat::WM_USER + 1, 0, 0));
  // The send overtakes the post queued before it, because on the owner's thread the handler is
  // called directly. The post follows with Pump, which returns the number of messages handled,
  // here 1.
  EXPECT_EQ(plat::SendMessage(&t, plat::WM_USER + 2, 0, 0), 7);
  EXPECT_EQ(seen, (std::vector<uint32_t>{plat::WM_USER + 2}));
  EXPECT_EQ(t.Pump(), 1u);
  EXPECT_EQ(seen, (std::vector<uint32_t>{plat::WM_USER + 2, plat::WM_USER + 1}));
}

// A thread waiting without its event loop serves what is sent to it, and
// leaves what was posted for its loop.
TEST(Message, ServingSentMessagesRunsSendsButNotPosts) {
  std::vector<uint32_t> seen;
  plat::QueueTarget t([&](uint32_t msg, plat::WPARAM, plat::LPARAM) -> plat::LRESULT {
    seen.push_back(msg);
    return 9;
  });
  EXPECT_EQ(plat::ServeSentMessages(), 0u);
  ASSERT_TRUE(plat::PostMessage(&t, plat::WM_USER + 1, 0, 0));
  std::atomic<plat::LRESULT> answer{0};
  std::thread sender([&] { answer = plat::SendMessage(&t, plat::WM_USER + 2, 0, 0); });
  size_t served = 0;
  // The sender may not have queued its message yet, so a single call could find nothing. The loop
  // ends once the send is served; until then the sender stays blocked, and joining it earlier
  // would hang.
  while (served == 0) {
    served += plat::ServeSentMessages();
    std::this_thread::yield();
  }
  sender.join();
  EXPECT_EQ(served, 1u);
  EXPECT_EQ(answer.load(), 9);
  EXPECT_EQ(seen, (std::vector<uint32_t>{plat::WM_USER + 2}));
  t.Pump();
  EXPECT_EQ(seen, (std::vector<uint32_t>{plat::WM_USER + 2, plat::WM_USER + 1}));
}

TEST(Message, PostsArriveInOrderOnTargetThread) {
  std::mutex m;
  std::vector<plat::WPARAM> got;
  std::vector<std::thread::id> threads;
  PumpThread pump([&](uint32_t, plat::WPARAM w, plat::LPARAM) -> plat::LRESULT {
    std::lock_guard<std::mutex> lk(m);
    got.push_back(w);
    threads.push_back(std::this_thread::get_id());
    return 0;
  });
  constexpr int kCount = 500;
  for (int i = 0; i < kCount; ++i) ASSERT_TRUE(plat::PostMessage(pump.hwnd(), plat::WM_USER, i, 0));
  // A send is handled after the posts queued before it on a queue target.
  plat::SendMessage(pump.hwnd(), plat::WM_USER, kCount, 0);
  // The send has returned, so the posts before it have been handled. The lock is still taken, as
  // the handler writes both vectors under it.
  std::lock_guard<std::mutex> lk(m);
  ASSERT_EQ(got.size(), size_t{kCount + 1});
  for (int i = 0; i <= kCount; ++i) EXPECT_EQ(got[i], plat::WPARAM(i));
  for (auto id : threads) EXPECT_EQ(id, pump.id());
}

TEST(Message, TwoThreadsSendingToEachOtherDoNotDeadlock) {
  // Each handler sends to the other thread's target while the other thread
  // is itself blocked in SendMessage.
  plat::HWND targetB = nullptr;
  // Counts the sends A serves for B: the one with 50 that B makes itself and the one with 21 from
  // inside B's handler. Both must arrive, in either order.
  std::atomic<int> nested{0};
  plat::Event bReady;
  plat::Event stopB;
  std::unique_ptr<plat::QueueTarget> a;
  a = std::make_unique<plat::QueueTarget>([&](uint32_t msg, plat::WPARAM w, plat::LPARAM) -> plat::LRESULT {
    if (msg == plat::WM_USER + 2) {
      ++nested;
      return static_cast<plat::LRESULT>(w * 2);
    }
    return 0;
  });
  plat::HWND targetA = a.get();
  plat::Thread b;
  b.Start([&] {
    plat::QueueTarget tb([&](uint32_t msg, plat::WPARAM w, plat::LPARAM) -> plat::LRESULT {
      if (msg == plat::WM_USER + 1) {
        // B, serving A's send, sends back to A, which waits on B.
        return plat::SendMessage(targetA, plat::WM_USER + 2, w + 1, 0) + 1;
      }
      return 0;
    });
    // Set before the event, so the main thread sees the pointer once its wait on bReady is over.
    targetB = &tb;
    bReady.Set();
    // B also sends to A while A is blocked sending to B.
    plat::LRESULT r = plat::SendMessage(targetA, plat::WM_USER + 2, 50, 0);
    EXPECT_EQ(r, 100);
    while (stopB.Wait(0) != plat::kWaitObject0) tb.PumpUntil([&] { return stopB.IsSet(); }, 20ms);
    return 0u;
  });
  bReady.Wait(plat::kInfinite);
  // A blocks in a send to B; meanwhile it must serve B's sends to A.
  plat::LRESULT r = plat::SendMessage(targetB, plat::WM_USER + 1, 20, 0);
  EXPECT_EQ(r, 43);  // (20 + 1) * 2 + 1
  // B's own send to A may still be waiting for A.
  a->PumpUntil([&] { return nested.load() == 2; }, 5000ms);
  EXPECT_EQ(nested.load(), 2);
  stopB.Set();
  b.Join();
}

TEST(Message, DestroyedTargetDropsMessages) {
  int calls = 0;
  auto t = std::make_unique<plat::QueueTarget>([&](uint32_t, plat::WPARAM, plat::LPARAM) -> plat::LRESULT {
    ++calls;
    return 1;
  });
  plat::HWND h = t.get();
  EXPECT_TRUE(plat::IsWindow(h));
  EXPECT_TRUE(plat::PostMessage(h, plat::WM_USER, 0, 0));
  t.reset();
  EXPECT_FALSE(plat::IsWindow(h));
  EXPECT_FALSE(plat::PostMessage(h, plat::WM_USER, 0, 0));
  EXPECT_EQ(plat::SendMessage(h, plat::WM_USER, 0, 0), 0);
  EXPECT_FALSE(plat::IsWindow(nullptr));
  EXPECT_EQ(plat::SendMessage(nullptr, plat::WM_USER, 0, 0), 0);
  // The post was accepted while the target lived, but it was still queued at the reset and is
  // dropped without reaching the handler.
  EXPECT_EQ(calls, 0);
}

TEST(Message, SenderWaitingOnATargetThatGoesAwayIsReleased) {
  // The target's thread never pumps; destroying the target ends the wait.
  auto t = std::make_unique<plat::QueueTarget>([](uint32_t, plat::WPARAM, plat::LPARAM) -> plat::LRESULT { return 5; });
  plat::HWND h = t.get();
  std::atomic<plat::LRESULT> result{-1};
  plat::Thread sender;
  sender.Start([&] {
    result = plat::SendMessage(h, plat::WM_USER, 0, 0);
    return 0u;
  });
  // Running into the timeout is the expected result here; it shows that the sender is blocked
  // before the target is taken away.
  EXPECT_EQ(sender.Wait(50), plat::kWaitTimeout);  // blocked: nobody pumps
  t.reset();
  EXPECT_EQ(sender.Wait(5000), plat::kWaitObject0);
  // A released sender gets 0, not the 5 the handler would have returned, as the handler did not
  // run.
  EXPECT_EQ(result.load(), 0);
}

TEST(Message, PostsQueuedForAnotherThreadsTargetAreDroppedWhenItIsDestroyed) {
  std::atomic<int> calls{0};
  plat::Event created, posted, destroyed;
  plat::HWND h = nullptr;
  plat::Thread owner;
  owner.Start([&] {
    {
      plat::QueueTarget t([&](uint32_t, plat::WPARAM, plat::LPARAM) -> plat::LRESULT {
        ++calls;
        return 0;
      });
      h = &t;
      created.Set();
      // The owner waits without pumping, so the ten posts are still queued when the target goes
      // out of scope right after.
      posted.Wait(plat::kInfinite);
    }
    destroyed.Set();
    return 0u;
  });
  created.Wait(plat::kInfinite);
  for (int i = 0; i < 10; ++i) plat::PostMessage(h, plat::WM_USER, i, 0);
  posted.Set();
  destroyed.Wait(plat::kInfinite);
  // A new target may reuse the address; the old messages never reach it.
  plat::QueueTarget fresh([&](uint32_t, plat::WPARAM, plat::LPARAM) -> plat::LRESULT {
    ++calls;
    return 0;
  });
  // Calls of either target go into the same counter, so an old message delivered to the new one
  // would be noticed too.
  fresh.Pump();
  owner.Join();
  EXPECT_EQ(calls.load(), 0);
}

TEST(Message, HookSeesSentMessagesOfItsThreadOnly) {
  std::vector<std::pair<plat::HWND, uint32_t>> hooked;
  plat::QueueTarget t([](uint32_t, plat::WPARAM, plat::LPARAM) -> plat::LRESULT { return 0; });
  plat::HHOOK hook = plat::SetCallWndProcHook(
      [&](plat::HWND h, uint32_t msg, plat::WPARAM, plat::LPARAM) { hooked.emplace_back(h, msg); });
  ASSERT_NE(hook, 0u);
  plat::SendMessage(&t, plat::WM_USER + 1, 0, 0);
  plat::PostMessage(&t, plat::WM_USER + 2, 0, 0);
  t.Pump();
  // A target of another thread is not this thread's business.
  {
    PumpThread other([](uint32_t, plat::WPARAM, plat::LPARAM) -> plat::LRESULT { return 0; });
    plat::SendMessage(other.hwnd(), plat::WM_USER + 3, 0, 0);
  }
  EXPECT_TRUE(plat::UnhookCallWndProc(hook));
  EXPECT_FALSE(plat::UnhookCallWndProc(hook));
  plat::SendMessage(&t, plat::WM_USER + 4, 0, 0);
  // Four messages were in play and one is expected. The post is not a sent message, the third went
  // to another thread, and the last came after the hook was removed.
  ASSERT_EQ(hooked.size(), 1u);
  EXPECT_EQ(hooked[0].first, &t);
  EXPECT_EQ(hooked[0].second, plat::WM_USER + 1);
}

TEST(Message, HandlerThrowingOnTargetThreadStillReleasesSender) {
  plat::QueueTarget* raw = nullptr;
  plat::Event ready, stop;
  std::atomic<bool> caught{false};
  plat::Thread owner;
  owner.Start([&] {
    plat::QueueTarget t(
        [](uint32_t, plat::WPARAM, plat::LPARAM) -> plat::LRESULT { throw std::runtime_error("handler failed"); });
    raw = &t;
    ready.Set();
    while (!stop.IsSet()) {
      // The exception leaves through PumpUntil into the owner's loop. It has to be caught there,
      // or it would end the thread's function before stop is set.
      try {
        t.PumpUntil([&] { return stop.IsSet(); }, 20ms);
      } catch (const std::runtime_error&) {
        caught = true;
      }
    }
    return 0u;
  });
  ready.Wait(plat::kInfinite);
  // The sender is on another thread and does not see the exception; its wait ends with the result
  // 0.
  EXPECT_EQ(plat::SendMessage(raw, plat::WM_USER, 0, 0), 0);
  stop.Set();
  owner.Join();
  EXPECT_TRUE(caught.load());
}

}  // namespace
