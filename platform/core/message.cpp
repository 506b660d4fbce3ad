#include "platform/core/message.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/core/held_locks.h"
#include "platform/core/message_internal.h"

namespace plat {

struct MessageDispatch {
  static void Schedule(MessageTarget* t, std::function<void()> fn) { t->Schedule(std::move(fn)); }
};

namespace {

// A live target. Messages hold the entry, never a bare pointer, so a message
// to a destroyed target (or to a new one at the same address) is dropped.
struct Entry {
  explicit Entry(MessageTarget* t) : target(t) {}
  MessageTarget* const target;
  std::mutex m;  // held around Schedule() and reads of the owner thread
  std::atomic<bool> alive{true};
};

struct ThreadCtx;

// A message sent across threads (or a notification), waiting in the target
// thread's queue of sent messages until that thread handles it.
struct SendRecord {
  std::shared_ptr<Entry> entry;
  uint32_t msg = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::atomic<int> state{0};          // 0 pending, 1 taken
  std::shared_ptr<ThreadCtx> sender;  // null for a notification
  std::shared_ptr<ThreadCtx> owner;
  std::shared_ptr<void> keep;
  std::function<bool()> stillWanted;
  LRESULT result = 0;  // guarded by sender->m
  bool done = false;   // guarded by sender->m
};

// Per thread: the sent messages addressed to its targets, and the wake-up of
// a SendMessage waiting on this thread.
struct ThreadCtx {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::shared_ptr<SendRecord>> incoming;
};

struct Hook {
  std::thread::id thread;
  std::shared_ptr<CallWndProcHook> fn;
};

struct Registry {
  std::mutex m;
  std::unordered_map<MessageTarget*, std::shared_ptr<Entry>> targets;
  std::unordered_map<std::thread::id, std::shared_ptr<ThreadCtx>> threads;
  std::map<HHOOK, Hook> hooks;
  HHOOK nextHook = 1;
};

// Never destroyed: targets and threads may outlive static destruction.
Registry& Reg() {
  static Registry* r = new Registry;
  return *r;
}

std::shared_ptr<Entry> Lookup(HWND h) {
  if (h == nullptr) return nullptr;
  Registry& r = Reg();
  std::lock_guard<std::mutex> lk(r.m);
  auto it = r.targets.find(h);
  return it == r.targets.end() ? nullptr : it->second;
}

std::shared_ptr<ThreadCtx> CtxFor(std::thread::id id, bool create = true) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lk(r.m);
  auto it = r.threads.find(id);
  if (it != r.threads.end()) return it->second;
  if (!create) return nullptr;
  auto ctx = std::make_shared<ThreadCtx>();
  r.threads.emplace(id, ctx);
  return ctx;
}

void RunHooks(HWND target, uint32_t msg, WPARAM wParam, LPARAM lParam) {
  std::vector<std::shared_ptr<CallWndProcHook>> mine;
  {
    Registry& r = Reg();
    std::lock_guard<std::mutex> lk(r.m);
    if (r.hooks.empty()) return;
    const auto self = std::this_thread::get_id();
    for (auto& [id, h] : r.hooks)
      if (h.thread == self) mine.push_back(h.fn);
  }
  for (auto& fn : mine) (*fn)(target, msg, wParam, lParam);
}

LRESULT DispatchSent(MessageTarget* t, uint32_t msg, WPARAM wParam, LPARAM lParam) {
  RunHooks(t, msg, wParam, lParam);
  return t->WindowProc(msg, wParam, lParam);
}

void Complete(SendRecord& rec, LRESULT result) {
  if (!rec.sender) return;
  std::lock_guard<std::mutex> lk(rec.sender->m);
  rec.result = result;
  rec.done = true;
  rec.sender->cv.notify_all();
}

void RemoveFromQueue(const std::shared_ptr<SendRecord>& rec) {
  std::lock_guard<std::mutex> lk(rec->owner->m);
  auto& q = rec->owner->incoming;
  auto it = std::find(q.begin(), q.end(), rec);
  if (it != q.end()) q.erase(it);
}

// Runs on the target's thread, from its event loop or from a SendMessage
// waiting there; whichever comes first handles the record.
void ProcessRecord(const std::shared_ptr<SendRecord>& rec) {
  RemoveFromQueue(rec);
  int expected = 0;
  if (!rec->state.compare_exchange_strong(expected, 1)) return;
  LRESULT result = 0;
  try {
    if (rec->entry->alive.load() && (!rec->stillWanted || rec->stillWanted()))
      result = DispatchSent(rec->entry->target, rec->msg, rec->wParam, rec->lParam);
  } catch (...) {
    Complete(*rec, 0);  // never leave the sender waiting
    rec->keep.reset();
    throw;
  }
  Complete(*rec, result);
  rec->keep.reset();
}

// Queues rec for the target's thread and schedules its handling there.
// Called with entry->m held and the target alive.
void Enqueue(const std::shared_ptr<SendRecord>& rec) {
  {
    std::lock_guard<std::mutex> lk(rec->owner->m);
    rec->owner->incoming.push_back(rec);
    rec->owner->cv.notify_all();
  }
  MessageDispatch::Schedule(rec->entry->target, [rec] { ProcessRecord(rec); });
}

}  // namespace

MessageTarget::MessageTarget() : owner_(std::this_thread::get_id()) {
  auto e = std::make_shared<Entry>(this);
  Registry& r = Reg();
  std::lock_guard<std::mutex> lk(r.m);
  r.targets[this] = std::move(e);
}

MessageTarget::~MessageTarget() { Unregister(); }

void MessageTarget::Unregister() {
  std::shared_ptr<Entry> e;
  {
    Registry& r = Reg();
    std::lock_guard<std::mutex> lk(r.m);
    auto it = r.targets.find(this);
    if (it == r.targets.end() || it->second->target != this) return;
    e = std::move(it->second);
    r.targets.erase(it);
  }
  std::thread::id owner;
  {
    std::lock_guard<std::mutex> lk(e->m);  // waits for a Schedule() in progress
    e->alive = false;
    owner = owner_;
  }
  // Release the senders still waiting on this target.
  auto ctx = CtxFor(owner, false);
  if (!ctx) return;
  std::vector<std::shared_ptr<SendRecord>> dropped;
  {
    std::lock_guard<std::mutex> lk(ctx->m);
    for (auto it = ctx->incoming.begin(); it != ctx->incoming.end();) {
      int expected = 0;
      if ((*it)->entry == e && (*it)->state.compare_exchange_strong(expected, 1)) {
        dropped.push_back(*it);
        it = ctx->incoming.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& rec : dropped) {
    Complete(*rec, 0);
    rec->keep.reset();
  }
}

LRESULT SendMessage(HWND target, uint32_t msg, WPARAM wParam, LPARAM lParam) {
  auto e = Lookup(target);
  if (!e) return 0;
  const auto self = std::this_thread::get_id();
  std::shared_ptr<SendRecord> rec;
  {
    std::unique_lock<std::mutex> el(e->m);
    if (!e->alive) return 0;
    const auto owner = target->OwnerThread();
    if (owner == self) {
      el.unlock();
      return DispatchSent(target, msg, wParam, lParam);
    }
    rec = std::make_shared<SendRecord>();
    rec->entry = e;
    rec->msg = msg;
    rec->wParam = wParam;
    rec->lParam = lParam;
    rec->sender = CtxFor(self);
    rec->owner = CtxFor(owner);
    Enqueue(rec);
  }
  CheckNoMarkedLockHeld("SendMessage");
  // Wait, serving what other threads send to this thread's targets meanwhile.
  ThreadCtx& me = *rec->sender;
  std::unique_lock<std::mutex> lk(me.m);
  while (!rec->done) {
    if (!me.incoming.empty()) {
      auto in = me.incoming.front();
      lk.unlock();
      ProcessRecord(in);
      lk.lock();
      continue;
    }
    me.cv.wait(lk);
  }
  return rec->result;
}

bool PostMessage(HWND target, uint32_t msg, WPARAM wParam, LPARAM lParam) {
  auto e = Lookup(target);
  if (!e) return false;
  std::lock_guard<std::mutex> el(e->m);
  if (!e->alive) return false;
  MessageDispatch::Schedule(target, [e, msg, wParam, lParam] {
    if (e->alive.load()) e->target->WindowProc(msg, wParam, lParam);
  });
  return true;
}

bool IsWindow(HWND target) { return Lookup(target) != nullptr; }

size_t ServeSentMessages() {
  auto me = CtxFor(std::this_thread::get_id(), false);
  if (!me) return 0;
  size_t served = 0;
  for (;;) {
    std::shared_ptr<SendRecord> in;
    {
      std::lock_guard<std::mutex> lk(me->m);
      if (me->incoming.empty()) return served;
      in = me->incoming.front();
    }
    ProcessRecord(in);
    ++served;
  }
}

HHOOK SetCallWndProcHook(CallWndProcHook hook) {
  if (!hook) return 0;
  Registry& r = Reg();
  std::lock_guard<std::mutex> lk(r.m);
  HHOOK id = r.nextHook++;
  r.hooks.emplace(id, Hook{std::this_thread::get_id(), std::make_shared<CallWndProcHook>(std::move(hook))});
  return id;
}

bool UnhookCallWndProc(HHOOK hook) {
  Registry& r = Reg();
  std::lock_guard<std::mutex> lk(r.m);
  return r.hooks.erase(hook) == 1;
}

namespace detail {

TargetRef RefOf(HWND target) { return Lookup(target); }

bool NotifyMessage(const TargetRef& ref, uint32_t msg, WPARAM wParam, LPARAM lParam, std::shared_ptr<void> keep,
                   std::function<bool()> stillWanted) {
  auto e = std::static_pointer_cast<Entry>(ref.lock());
  if (!e) return false;
  std::lock_guard<std::mutex> el(e->m);
  if (!e->alive) return false;
  MessageTarget* const target = e->target;
  auto rec = std::make_shared<SendRecord>();
  rec->entry = e;
  rec->msg = msg;
  rec->wParam = wParam;
  rec->lParam = lParam;
  rec->owner = CtxFor(target->OwnerThread());
  rec->keep = std::move(keep);
  rec->stillWanted = std::move(stillWanted);
  Enqueue(rec);
  return true;
}

}  // namespace detail

// ---------------------------------------------------------------------------

struct QueueTarget::Queue {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::function<void()>> items;
};

QueueTarget::QueueTarget(Handler handler) : handler_(std::move(handler)), q_(new Queue) {}

QueueTarget::~QueueTarget() {
  Unregister();  // Schedule() uses q_
  delete q_;
}

LRESULT QueueTarget::WindowProc(uint32_t msg, WPARAM wParam, LPARAM lParam) {
  return handler_ ? handler_(msg, wParam, lParam) : 0;
}

void QueueTarget::Schedule(std::function<void()> fn) {
  std::lock_guard<std::mutex> lk(q_->m);
  q_->items.push_back(std::move(fn));
  q_->cv.notify_all();
}

size_t QueueTarget::Waiting() const {
  std::lock_guard<std::mutex> lk(q_->m);
  return q_->items.size();
}

size_t QueueTarget::Pump() {
  // Only what is queued now: a handler that posts to its own target does not
  // keep the pump going for ever.
  size_t n;
  {
    std::lock_guard<std::mutex> lk(q_->m);
    n = q_->items.size();
  }
  size_t ran = 0;
  for (; ran < n; ++ran) {
    std::function<void()> fn;
    {
      std::lock_guard<std::mutex> lk(q_->m);
      if (q_->items.empty()) break;
      fn = std::move(q_->items.front());
      q_->items.pop_front();
    }
    fn();
  }
  return ran;
}

bool QueueTarget::PumpUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    Pump();
    if (pred()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // Wake now and then: pred() may turn true without a message.
    std::unique_lock<std::mutex> lk(q_->m);
    q_->cv.wait_until(lk, std::min(deadline, now + std::chrono::milliseconds(5)),
                      [this] { return !q_->items.empty(); });
  }
}

}  // namespace plat
