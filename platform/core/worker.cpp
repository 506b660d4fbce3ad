/*
 * Runs one job at a time on a background thread, either a new thread per job or one kept thread
 * that waits for the next. Start marks the job as running before its thread can see it, and Finish
 * publishes the result and wakes the waiters. m_ guards the job's state; control_ keeps starting
 * and joining apart and is always taken before m_. Stopping is cooperative: the job has to look at
 * the flag or event in its WorkerContext.
 */
#include "platform/core/worker.h"

#include <chrono>
#include <utility>

#include "platform/core/guard.h"
#include "platform/core/msgbox.h"

namespace plat {

bool WorkerContext::StopRequested() const { return worker_->stop_.load() != 0; }

const std::atomic<int>& WorkerContext::StopFlag() const { return worker_->stop_; }

Event& WorkerContext::StopEvent() { return worker_->stopEvent_; }

int WorkerContext::MessageBox(const std::string& text, const std::string& caption, uint32_t flags) {
  Worker& w = *worker_;
  {
    std::lock_guard<std::mutex> lock(w.m_);
    // Wakes a Stop that is already waiting, which then returns false instead of waiting for the
    // box to be closed.
    ++w.inBox_;
    w.cv_.notify_all();
  }
  struct Leave {
    Worker& w;
    ~Leave() {
      std::lock_guard<std::mutex> lock(w.m_);
      --w.inBox_;
    }
  } leave{w};
  // The plat:: is needed: the bare name would find this method and call it again without end.
  return plat::MessageBox(text, caption, flags);
}

Worker::Worker(Threads threads) : threads_(threads) {}

// Must not run on the job's own thread, where Join returns at once.
Worker::~Worker() {
  RequestStop();
  Join();
  if (threads_ == Threads::kKeptThread) {
    {
      std::lock_guard<std::mutex> lock(m_);
      quit_ = true;
    }
    wake_.notify_all();
    thread_.Join();
  }
}

bool Worker::Start(Job job) {
  if (!job) return false;
  std::lock_guard<std::mutex> control(control_);
  {
    std::lock_guard<std::mutex> lock(m_);
    if (!ended_) return false;
  }
  if (threads_ == Threads::kKeptThread) return StartKept(std::move(job));
  thread_.Join();  // the previous job has returned; its thread is ending
  // Kept so that a failed thread start can put back the previous job's result.
  const State before = state_.load();
  {
    std::lock_guard<std::mutex> lock(m_);
    ended_ = false;
    stop_.store(0);
    stopEvent_.Reset();
    state_.store(State::kRunning);
  }
  bool started = false;
  try {
    started = thread_.Start([this, job = std::move(job)]() -> uint32_t {
      {
        std::lock_guard<std::mutex> lock(m_);
        jobThread_ = std::this_thread::get_id();
      }
      Finish(Guarded([&] { return job(context_); }, false));
      return 0;
    });
  } catch (...) {
    started = false;  // no memory for the thread's state
  }
  if (!started) {
    std::lock_guard<std::mutex> lock(m_);
    ended_ = true;
    state_.store(before);
    // Someone may have begun waiting while ended_ was briefly false.
    cv_.notify_all();
  }
  return started;
}

// With control_ held and no job running.
bool Worker::StartKept(Job job) {
  // The thread is created with the first job. Nothing has been marked as running yet, so a failure
  // needs no undoing.
  if (!thread_.Started()) {
    bool started = false;
    try {
      started = thread_.Start([this] { return KeptLoop(); });
    } catch (...) {
      started = false;  // no memory for the thread's state
    }
    if (!started) return false;
  }
  {
    std::lock_guard<std::mutex> lock(m_);
    ended_ = false;
    stop_.store(0);
    stopEvent_.Reset();
    state_.store(State::kRunning);
    next_ = std::move(job);
  }
  wake_.notify_one();
  return true;
}

uint32_t Worker::KeptLoop() {
  std::unique_lock<std::mutex> lock(m_);
  for (;;) {
    wake_.wait(lock, [this] { return quit_ || next_; });
    // A pending job goes before quit_; the loop ends only when none is left.
    if (!next_) return 0;
    Job job = std::move(next_);
    // Moving from next_ need not leave it empty, and a leftover would run again.
    next_ = nullptr;
    jobThread_ = std::this_thread::get_id();
    // Finish takes m_ itself, and Stop needs it while the job runs.
    lock.unlock();
    const bool ok = Guarded([&] { return job(context_); }, false);
    // What the job holds goes before its end is seen, as with a joined thread.
    Guarded([&] { job = nullptr; });
    Finish(ok);
    lock.lock();
  }
}

void Worker::Finish(bool ok) {
  std::lock_guard<std::mutex> lock(m_);
  // Whatever the job stored before it returned is in place once this is seen.
  state_.store(ok ? State::kDone : State::kFailed);
  ended_ = true;
  // Thread ids can be reused, so an old one must not match a later caller.
  jobThread_ = std::thread::id();
  cv_.notify_all();
}

Worker::State Worker::GetState() const { return state_.load(); }

bool Worker::IsRunning() const { return state_.load() == State::kRunning; }

void Worker::RequestStop() {
  std::lock_guard<std::mutex> lock(m_);
  if (ended_) return;
  stop_.store(1);
  stopEvent_.Set();
}

// True means the job has ended. False means it was asked to stop but is still running, because the
// caller is the job itself or a message box is open; calling again later is fine.
bool Worker::Stop() {
  {
    std::unique_lock<std::mutex> lock(m_);
    if (!ended_) {
      stop_.store(1);
      stopEvent_.Set();
      if (jobThread_ == std::this_thread::get_id()) return false;  // the job stops itself
      cv_.wait(lock, [this] { return ended_ || inBox_ > 0; });
      if (!ended_) return false;
    }
  }
  if (threads_ == Threads::kKeptThread) return true;
  // m_ was released first, since Start takes control_ before m_ and the reverse order could
  // deadlock.
  std::lock_guard<std::mutex> control(control_);
  {
    std::lock_guard<std::mutex> lock(m_);
    if (!ended_) return true;  // a new job started meanwhile and joined ours
  }
  thread_.Join();
  return true;
}

uint32_t Worker::Wait(uint32_t ms) {
  std::unique_lock<std::mutex> lock(m_);
  auto ended = [this] { return ended_; };
  if (ms == kInfinite)
    cv_.wait(lock, ended);
  else
    cv_.wait_for(lock, std::chrono::milliseconds(ms), ended);
  return ended_ ? kWaitObject0 : kWaitTimeout;
}

// Waits without asking the job to stop and, unlike Stop, also waits through an open message box.
void Worker::Join() {
  {
    std::lock_guard<std::mutex> lock(m_);
    if (!ended_ && jobThread_ == std::this_thread::get_id()) return;  // a thread cannot wait for itself
  }
  if (threads_ == Threads::kKeptThread) {
    std::unique_lock<std::mutex> lock(m_);
    // The kept thread lives on, so the end of the job is awaited instead of the thread's.
    cv_.wait(lock, [this] { return ended_; });
    return;
  }
  std::lock_guard<std::mutex> control(control_);
  thread_.Join();
}

}  // namespace plat
