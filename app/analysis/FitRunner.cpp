/*
 * Runs one decay fit at a time as a three-state machine around a single reused request. Begin
 * moves Idle to Running, the Poll that sees the worker end moves it to Ended, and Finish returns
 * it to Idle; Stop goes from Running straight to Idle. Run chains these calls and sleeps between
 * polls.
 */
#include "app/analysis/FitRunner.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace analysis {

int MorvexBackend::Start(tagFITREQUEST* request) { return MORVEX_CalcDecayAsync(request); }
int MorvexBackend::Poll(int* progress, std::string* text) { return MORVEX_IsNowCalcDecay(progress, text); }
int MorvexBackend::Fetch(tagFITREQUEST* request) { return MORVEX_GetCalcDecayValue(request); }
int MorvexBackend::Stop() { return MORVEX_CalcDecayStop(); }

void SteadyFitClock::SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

FitRunner::FitRunner(FitBackend& backend) : m_Backend(backend) {}

FitRunner::~FitRunner() {
  // The backend was given the address of m_Request, so a running fit is stopped before the members
  // are released.
  if (m_State == State::Running) m_Backend.Stop();
}

bool FitRunner::Begin(const PrepareFn& prepare) {
  // Ended counts as busy too: the fetched result still waits for Finish, and the memset below
  // would erase it.
  if (m_State != State::Idle) {
    m_Outcome = FitOutcome::Busy;
    return false;
  }
  m_Error.clear();
  m_Fetched = false;
  if (!m_Request) m_Request = std::make_unique<tagFITREQUEST>();
  std::memset(m_Request.get(), 0, sizeof(tagFITREQUEST));
  if (!prepare || !prepare(*m_Request, m_Error)) {
    m_Outcome = FitOutcome::PrepareFailed;
    return false;
  }
  if (m_Backend.Start(m_Request.get()) != 1) {
    // The library left its refusal status in the request; nothing was fitted.
    m_Status = m_Request->status;
    m_Outcome = FitOutcome::Refused;
    return false;
  }
  m_State = State::Running;
  return true;
}

bool FitRunner::Poll(const ProgressFn& progress) {
  if (m_State != State::Running) return true;
  int shift = 0;
  std::string text;
  // Any answer other than 1 ends the fit.
  const bool running = m_Backend.Poll(&shift, &text) == 1;
  if (!running) {
    m_Fetched = m_Backend.Fetch(m_Request.get()) == 1;
    m_Status = m_Request->status;
    m_State = State::Ended;
  }
  if (progress) progress(shift, text);
  return !running;
}

void FitRunner::Stop() {
  if (m_State != State::Running) return;
  m_Backend.Stop();
  m_State = State::Idle;
  m_Outcome = FitOutcome::Stopped;
}

FitOutcome FitRunner::Finish(const StoreFn& store) {
  if (m_State == State::Running) return FitOutcome::Busy;
  // A second Finish repeats the last outcome and does not store again.
  if (m_State == State::Idle) return m_Outcome;
  m_State = State::Idle;
  // Only a finished fit whose copy came back carries results; a stopped,
  // failed or aborted one must not overwrite the profile's previous fit.
  if (!m_Fetched || m_Status != FIT_STATUS_DONE) {
    m_Outcome = FitOutcome::NotStored;
  } else if (store && store(*m_Request)) {
    m_Outcome = FitOutcome::Stored;
  } else {
    m_Outcome = FitOutcome::StoreFailed;
  }
  return m_Outcome;
}

FitOutcome FitRunner::Run(const PrepareFn& prepare, const StoreFn& store, const ProgressFn& progress, FitClock& clock,
                          const std::function<bool()>& cancel) {
  if (!Begin(prepare)) return m_Outcome;
  while (!Poll(progress)) {
    // Asked only while the fit runs, so one that has already ended still goes to Finish.
    if (cancel && cancel()) {
      Stop();
      return m_Outcome;
    }
    clock.SleepMs(kPollMs);
  }
  return Finish(store);
}

FitRunner& ProgramFitRunner() {
  static MorvexBackend backend;
  // Constructed after the backend and so destroyed before it, which lets the destructor still call
  // Stop.
  static FitRunner runner(backend);
  return runner;
}

}  // namespace analysis
