#pragma once
// One job at a time on its own thread. A job is stopped by asking it: it
// polls the stop flag (or waits on the stop event beside its own events) and
// returns; nothing ever kills it. The worker can be started again once the
// job has ended; destroying it stops the job and joins.
// By default each job gets a new thread. A worker made with kKeptThread
// starts its thread with the first job and keeps it waiting for the next
// one, for jobs so short that a thread start is a large part of them; its
// jobs then share that thread's thread-local state, and a job must not hold
// the last reference to its own worker (the worker would end on its thread).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/core/api.h"
#include "platform/core/sync.h"

namespace plat {

class Worker;

// What a running job sees of its worker.
class PLAT_API WorkerContext {
 public:
  WorkerContext(const WorkerContext&) = delete;
  WorkerContext& operator=(const WorkerContext&) = delete;

  bool StopRequested() const;
  // Non-zero once a stop was asked for; for code that polls a flag.
  const std::atomic<int>& StopFlag() const;
  // Set together with the flag, for waits that must end on a stop.
  Event& StopEvent();
  // A message box asked for by the job. The box waits for the UI thread, so
  // while it is open a Stop() from that thread returns at once instead of
  // waiting for the job.
  int MessageBox(const std::string& text, const std::string& caption, uint32_t flags);

 private:
  friend class Worker;
  explicit WorkerContext(Worker* worker) : worker_(worker) {}
  Worker* worker_;
};

class PLAT_API Worker {
 public:
  enum class State : int {
    kIdle,     // never started
    kRunning,  // from Start() until the job has returned
    kDone,     // the job returned true
    kFailed,   // the job returned false or threw
  };
  enum class Threads : int {
    kPerJob,      // a thread per job, ended with it
    kKeptThread,  // one thread for all jobs, ended with the worker
  };
  // true: finished; false: failed. An exception counts as a failure.
  using Job = std::function<bool(WorkerContext&)>;

  explicit Worker(Threads threads = Threads::kPerJob);
  ~Worker();  // stops a running job and joins
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Starts job on a new thread (the kept one, started if need be); false
  // while a job runs, for an empty job or when no thread could be started
  // (the state is then unchanged).
  bool Start(Job job);
  State GetState() const;
  bool IsRunning() const;
  // Asks the running job to stop and returns at once. Without a running job
  // it does nothing: the next Start() begins without a stop.
  void RequestStop();
  // Asks the job to stop and waits: true once it has ended (its thread
  // joined, a kept thread left waiting), false when it is waiting for the answer to a message box (it
  // ends on its own once the box is answered) or when the job calls it.
  bool Stop();
  // kWaitObject0 when no job runs (any more), kWaitTimeout when it still
  // runs after ms.
  uint32_t Wait(uint32_t ms);
  // Waits until the job has ended, however long, and joins its thread (a
  // kept thread stays, the job's copy already destroyed); called by the job
  // itself it returns at once.
  void Join();

 private:
  friend class WorkerContext;
  void Finish(bool ok);
  bool StartKept(Job job);
  uint32_t KeptLoop();

  const Threads threads_;
  mutable std::mutex m_;  // guards ended_, inBox_, jobThread_, next_ and quit_
  std::condition_variable cv_;
  std::condition_variable wake_;  // the kept thread: a job or the end
  Job next_;                      // the kept thread's next job
  bool quit_ = false;
  bool ended_ = true;
  int inBox_ = 0;
  std::thread::id jobThread_;  // the running job's thread
  std::atomic<State> state_{State::kIdle};
  std::atomic<int> stop_{0};
  Event stopEvent_{true, false};
  std::mutex control_;  // one Start() or Join() at a time
  WorkerContext context_{this};
  Thread thread_;  // last: joined before the rest goes
};

}  // namespace plat
