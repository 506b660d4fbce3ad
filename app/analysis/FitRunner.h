#pragma once
// One asynchronous decay fit at a time: the runner owns the request and walks
// prepare -> start -> poll -> fetch -> store over the fit library. A view's
// wait dialog drives it step by step from its timer; code without a UI runs it
// to the end with Run() on an injectable clock.
#include <functional>
#include <memory>
#include <string>

#include "libs/morvex/morvex.h"

namespace analysis {

// The four calls of the asynchronous fit library, so tests can stand in.
class FitBackend {
 public:
  virtual ~FitBackend() = default;
  virtual int Start(tagFITREQUEST* request) = 0;           // 1 when accepted
  virtual int Poll(int* progress, std::string* text) = 0;  // 1 while running
  virtual int Fetch(tagFITREQUEST* request) = 0;           // 1 when copied
  virtual int Stop() = 0;                                  // returns when the worker ended
};

// The fit library itself.
class MorvexBackend final : public FitBackend {
 public:
  int Start(tagFITREQUEST* request) override;
  int Poll(int* progress, std::string* text) override;
  int Fetch(tagFITREQUEST* request) override;
  int Stop() override;
};

// Waits between polls in Run().
class FitClock {
 public:
  virtual ~FitClock() = default;
  virtual void SleepMs(int ms) = 0;
};

class SteadyFitClock final : public FitClock {
 public:
  void SleepMs(int ms) override;
};

enum class FitOutcome {
  Busy,           // another request of this runner is in flight; nothing done
  PrepareFailed,  // the preparation refused; its error text is in Error()
  Refused,        // the library refused the start (status INVALID or BUSY)
  Stopped,        // the operator stopped it; nothing copied back
  NotStored,      // finished with a status other than DONE (ABORTED, FAILED)
  StoreFailed,    // the store callback refused the result
  Stored,         // finished with DONE and stored
};

class FitRunner {
 public:
  using PrepareFn = std::function<bool(tagFITREQUEST& request, std::string& error)>;
  using StoreFn = std::function<bool(const tagFITREQUEST& request)>;
  using ProgressFn = std::function<void(int shift, const std::string& text)>;

  static constexpr int kPollMs = 10;

  explicit FitRunner(FitBackend& backend);
  ~FitRunner();
  FitRunner(const FitRunner&) = delete;
  FitRunner& operator=(const FitRunner&) = delete;

  // Step-wise use. Begin() zero-fills a fresh request, prepares and starts it.
  // It returns true when a fit now runs (poll it); false with Outcome() set
  // otherwise (Busy, PrepareFailed or Refused).
  bool Begin(const PrepareFn& prepare);
  // One poll: reports progress and returns true once the worker has ended
  // (the finished copy is then fetched). Without a running fit it returns true.
  bool Poll(const ProgressFn& progress);
  // Stops a running fit and waits for its worker; the outcome becomes Stopped.
  void Stop();
  // After Poll() returned true: stores the finished request when the library
  // accepted it and its status is DONE, and ends the request.
  FitOutcome Finish(const StoreFn& store);

  // Whole sequence for callers without a timer; cancel is asked between polls.
  FitOutcome Run(const PrepareFn& prepare, const StoreFn& store, const ProgressFn& progress, FitClock& clock,
                 const std::function<bool()>& cancel = {});

  bool Running() const { return m_State == State::Running; }
  bool InFlight() const { return m_State != State::Idle; }
  FitOutcome Outcome() const { return m_Outcome; }
  const std::string& Error() const { return m_Error; }
  // Status of the last request (refusal status, or the finished status).
  int Status() const { return m_Status; }

 private:
  enum class State { Idle, Running, Ended };
  FitBackend& m_Backend;
  std::unique_ptr<tagFITREQUEST> m_Request;
  State m_State = State::Idle;
  FitOutcome m_Outcome = FitOutcome::Stored;
  std::string m_Error;
  int m_Status = FIT_STATUS_DONE;
  bool m_Fetched = false;
};

// Shared fit runner over the fit library: the library runs one fit at a time
// for the whole program, so every view uses this one.
FitRunner& ProgramFitRunner();

}  // namespace analysis
