// Fit front end: request validation, the IRF-shift and background search
// around the fit engine, and the worker that runs it.
#include "libs/morvex/morvex.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "libs/halvex/halvex.h"
#include "platform/core/guard.h"
#include "platform/core/msgbox.h"
#include "platform/core/numconv.h"
#include "platform/core/paths.h"
#include "platform/core/profile.h"
#include "platform/core/sync.h"
#include "platform/core/worker.h"

namespace {

constexpr char kIniFile[] = "morvex.ini";
constexpr char kFittingErrorText[] = "Fitting Error";
constexpr char kFittingErrorCaption[] = "Error";
constexpr char kBaseOffsetFormat[] = "Base = %d offset = %d";
constexpr char kFinalTrace[] = "Halvex: final\n";
// Marks "no candidate accepted yet"; the extension compares against it.
constexpr double kNoBestValue = 100000.0;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct SearchSettings {
  int shiftStart, shiftEnd;
  int bgStart, bgEnd;
  int cancelEnable;
  int extensionEnable;
  int baseStart, baseEnd;
};

// Read for every request: one look at the file on disk for all its keys.
SearchSettings LoadSearchSettings() {
  static const std::string path = plat::JoinPath(plat::ExecutableFolder(), kIniFile);
  const plat::ProfileFile ini(path);
  SearchSettings s;
  s.shiftStart = ini.GetInt("Shift", "StartCh", -2);
  s.shiftEnd = ini.GetInt("Shift", "EndCh", 5);
  s.bgStart = ini.GetInt("Background", "StartCh", -3);
  s.bgEnd = ini.GetInt("Background", "EndCh", 3);
  s.cancelEnable = ini.GetInt("A-Minus", "CancelEnable", 0);
  s.extensionEnable = ini.GetInt("Extension Analysis", "ExtensionEnable", 1);
  s.baseStart = ini.GetInt("Base Line", "StartCh", 0);
  s.baseEnd = ini.GetInt("Base Line", "EndCh", 5);
  return s;
}

double CalcBaseLine(const double* data, const SearchSettings& s) {
  double sum = 0.0;
  for (int j = s.baseStart; j < s.baseEnd; ++j) sum += data[j];
  return sum / (s.baseEnd - s.baseStart);
}

// The background base in counts for a free background, or false when the
// request cannot give one (no scale, a base-line window outside the data).
bool FreeBackgroundBase(const tagFITREQUEST& r, const SearchSettings& s, int* base) {
  if (!std::isfinite(r.scale) || r.scale == 0) return false;
  if (s.baseStart < 0 || s.baseStart >= s.baseEnd || s.baseEnd > kFitChannels) return false;
  const double b = std::trunc(CalcBaseLine(r.data, s) * r.scale);
  constexpr double kLimit = 1e9;  // offsets around it stay ints
  if (!std::isfinite(b) || std::fabs(b) > kLimit || std::abs(static_cast<double>(s.bgStart)) > kLimit ||
      std::abs(static_cast<double>(s.bgEnd)) > kLimit)
    return false;
  *base = static_cast<int>(b);
  return true;
}

bool ValidRequest(const tagFITREQUEST& r, const SearchSettings& s) {
  // An empty fit range has no solution at any point.
  if (!(0 <= r.startCh && r.startCh < r.endCh && r.endCh <= kFitChannels)) return false;
  if (!(0 <= r.irfStartCh && r.irfStartCh <= r.irfEndCh && r.irfEndCh <= kFitChannels)) return false;
  if (r.components < 1 || r.components > kFitMaxComponents) return false;
  // A held lifetime must be a positive number: the search cannot converge
  // around anything else.
  for (int k = 0; k < r.components; ++k)
    if (r.fixedTau[k] && !(std::isfinite(r.tau[k]) && r.tau[k] > 0)) return false;
  int base;
  if (!r.fixedBackground && !FreeBackgroundBase(r, s, &base)) return false;
  return true;
}

// Rounded figure of merit, as a double so that it cannot overflow; NaN ranks
// after everything.
double Rounded(double chi, double scale) {
  const double r = std::trunc(chi * 1000.0 * scale + 0.5);
  return std::isnan(r) ? kInfinity : r;
}

void ShiftIRF(double* dst, const double* src, int count, int shift) {
  if (shift == 0) {
    std::memcpy(dst, src, sizeof(double) * count);
    return;
  }
  for (int i = 0; i < count; ++i) {
    const long long from = static_cast<long long>(i) - shift;
    dst[i] = (from >= 0 && from < count) ? src[from] : 0.0;
  }
}

void ClearFitOutside(DTBL* t) {
  for (int j = 0; j < kDtblChannels; ++j)
    if (j < t->startCh || j >= t->endCh) t->fit[j] = 0.0;
}

bool DebuggerAttached() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("TracerPid:", 0) == 0) return plat::AtoL(line.c_str() + 10) != 0;
  return false;
}

// The trace line goes to a debugger when one is attached, else nowhere.
// Whether one is comes from the kernel's status of the process, which costs
// more than a small request's last steps: it is asked again only once a
// second has passed, so a debugger attached meanwhile is seen within it.
void DebugTrace(const char* text) {
  constexpr uint32_t kRecheckMs = 1000;
  // Plain atomics: nothing to destroy while a worker may still trace at exit.
  static std::atomic<bool> checked{false}, attached{false};
  static std::atomic<uint32_t> checkedAt{0};
  const uint32_t now = plat::GetTickCount();
  if (!checked.load() || now - checkedAt.load() >= kRecheckMs) {
    attached.store(DebuggerAttached());
    checkedAt.store(now);
    checked.store(true);
  }
  if (attached.load()) std::fputs(text, stderr);
}

int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// Helper threads for the batches of the search. They live as long as the
// front end and wait between batches: starting threads per batch cost more
// than a small request's fits.
class BatchPool {
 public:
  BatchPool() = default;
  BatchPool(const BatchPool&) = delete;
  BatchPool& operator=(const BatchPool&) = delete;
  ~BatchPool() {
    {
      std::lock_guard<std::mutex> lock(m_);
      quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // Runs job(0) on the caller and job(1..helpers) on the pool, and returns
  // when all have returned. Fewer helpers when no more threads can be
  // started; an exception of a helper is rethrown here.
  void Run(int helpers, const std::function<void(int)>& job) {
    std::unique_lock<std::mutex> lock(m_);
    while (static_cast<int>(threads_.size()) < helpers) {
      try {
        const int slot = static_cast<int>(threads_.size()) + 1;
        threads_.emplace_back([this, slot, seen = generation_] { Loop(slot, seen); });
      } catch (...) {
        break;
      }
    }
    job_ = &job;
    active_ = std::min(helpers, static_cast<int>(threads_.size()));
    pending_ = active_;
    error_ = nullptr;
    ++generation_;
    lock.unlock();
    wake_.notify_all();
    std::exception_ptr own;
    try {
      job(0);
    } catch (...) {
      own = std::current_exception();
    }
    lock.lock();
    done_.wait(lock, [this] { return pending_ == 0; });
    job_ = nullptr;
    if (!own) own = error_;
    if (own) std::rethrow_exception(own);
  }

 private:
  void Loop(int slot, uint64_t seen) {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      wake_.wait(lock, [&] { return quit_ || generation_ != seen; });
      if (quit_) return;
      seen = generation_;
      if (slot > active_) continue;
      const std::function<void(int)>* job = job_;
      lock.unlock();
      std::exception_ptr e;
      try {
        (*job)(slot);
      } catch (...) {
        e = std::current_exception();
      }
      lock.lock();
      if (e && !error_) error_ = e;
      if (--pending_ == 0) done_.notify_one();
    }
  }

  std::mutex m_;
  std::condition_variable wake_, done_;
  const std::function<void(int)>* job_ = nullptr;
  uint64_t generation_ = 0;
  int active_ = 0;   // helpers 1..active_ take part in the current batch
  int pending_ = 0;  // of those, still running
  std::exception_ptr error_;
  bool quit_ = false;
  std::vector<std::thread> threads_;
};

// Buffers of the search, kept from one request to the next: allocated anew
// their page faults cost more than a small request's fits. What an unusual
// request (many cores, a wide offset range) made grow is given back after it.
struct Scratch {
  static constexpr size_t kKeptTables = 8;
  static constexpr size_t kKeptFits = 64;  // candidates

  std::unique_ptr<tagFITREQUEST> work = std::make_unique<tagFITREQUEST>();
  std::unique_ptr<DTBL> base = std::make_unique<DTBL>();
  std::vector<std::unique_ptr<DTBL>> tables;  // one per thread of a batch
  std::vector<double> windowed = std::vector<double>(kDtblChannels);
  std::vector<double> fits;  // kDtblChannels per candidate of a batch
  std::vector<double> bestFit = std::vector<double>(kDtblChannels);

  void Trim() {
    if (tables.size() > kKeptTables) tables.resize(kKeptTables);
    if (fits.capacity() > kKeptFits * kDtblChannels) std::vector<double>().swap(fits);
  }
};

// Library-wide state of the front end.
struct FrontEnd {
  std::mutex m;  // guards copy
  std::atomic<int> progress{0};
  std::mutex textMutex;
  std::string text;
  std::unique_ptr<tagFITREQUEST> copy = std::make_unique<tagFITREQUEST>();
  Scratch scratch;  // the worker's; its request copy is filled before it starts
  BatchPool pool;
  // Set by the worker once it has read its settings and reset the progress.
  plat::Event started{true, false};
  // Its thread is kept between requests: a thread start cost as much as a
  // small request's fits on a busy machine.
  plat::Worker worker{plat::Worker::Threads::kKeptThread};  // last: stopped and joined before the rest goes

  void SetText(const std::string& t) {
    std::lock_guard<std::mutex> lock(textMutex);
    text = t;
  }
};

FrontEnd& State() {
  static FrontEnd state;
  return state;
}

// One candidate of the search and what its engine fit gave.
struct Candidate {
  int shift = 0;
  int offset = 0;
  int progress = 0;
  int engine = HALVEX_FIT_NO_SOLUTION;
  double value = 0.0;
  bool negative = false;
  double amplitude[kDtblMaxComponents] = {};
  double tau[kDtblMaxComponents] = {};
  double background = 0.0;
  int tauLimitReached = 0;
  const double* fit = nullptr;  // kDtblChannels, in the search's buffers
};

// The search of one request. Candidates are independent engine fits and run
// on all cores; the acceptance rules are applied afterwards in their order.
class Search {
 public:
  Search(tagFITREQUEST* req, const SearchSettings& st, FrontEnd* fe, plat::WorkerContext* ctx)
      : req_(req), st_(st), fe_(fe), ctx_(ctx), stop_(ctx->StopFlag()), buf_(fe->scratch) {}

  void Run() {
    RequestToTable(buf_.base.get(), *req_);
    std::memcpy(buf_.windowed.data(), buf_.base->irf, sizeof(double) * kDtblChannels);
    scale_ = req_->scale;
    freeBg_ = !req_->fixedBackground;
    baseBg_ = 0;
    if (freeBg_) FreeBackgroundBase(*req_, st_, &baseBg_);
    if (req_->autoShift) {
      for (long long s = st_.shiftStart; s <= st_.shiftEnd; ++s) shifts_.push_back(static_cast<int>(s));
    } else {
      shifts_.push_back(req_->shift);
    }
    bestShift_ = req_->autoShift ? st_.shiftStart : req_->shift;
    bestOffset_ = baseBg_;
    threads_ = UsableCores();

    fe_->progress.store(0);
    fe_->SetText("");
    fe_->started.Set();

    // A stop asked for while a box was open ends the work here too.
    if (!MainLoop() || !Extension() || stop_.load()) return Abort();
    Final();
  }

 private:
  static void RequestToTable(DTBL* t, const tagFITREQUEST& r) {
    HALVEX_ClearDTBL(t);
    std::memcpy(t->data, r.data, sizeof t->data);
    std::memcpy(t->irf, r.irf, sizeof t->irf);
    t->startCh = r.startCh;
    t->endCh = r.endCh;
    t->components = r.components;
    t->reserved = 0.1;
    for (int k = 0; k < kDtblMaxComponents; ++k) {
      t->fixedTau[k] = r.fixedTau[k];
      if (r.fixedTau[k]) t->tau[k] = r.tau[k];
    }
    // The IRF window keeps irfStartCh up to but not including irfEndCh.
    for (int j = 0; j < kDtblChannels; ++j)
      if (j < r.irfStartCh || j >= r.irfEndCh) t->irf[j] = 0.0;
    t->scale = r.scale;
    t->background = r.background;
    t->fixedBackground = 1;  // a free background is searched here
  }

  int OffsetsPerShift() const { return freeBg_ ? std::max(0, st_.bgEnd - st_.bgStart + 1) : 1; }

  // The box is shown by the UI thread while the worker waits; a stop meanwhile
  // does not wait for the worker, and once a stop is asked for no further box
  // is shown.
  void ShowFittingError() {
    if (stop_.load()) return;
    ctx_->MessageBox(kFittingErrorText, kFittingErrorCaption, plat::MB_OK | plat::MB_ICONWARNING);
  }

  void AddShift(std::vector<Candidate>& batch, int shift, int progress) {
    if (freeBg_) {
      for (long long k = static_cast<long long>(baseBg_) + st_.bgStart;
           k <= static_cast<long long>(baseBg_) + st_.bgEnd; ++k) {
        Candidate c;
        c.shift = shift;
        c.offset = static_cast<int>(k);
        c.progress = progress;
        batch.push_back(std::move(c));
      }
    } else {
      Candidate c;
      c.shift = shift;
      c.offset = baseBg_;
      c.progress = progress;
      batch.push_back(std::move(c));
    }
  }

  // Fits one candidate on table t, its curve kept in fit; report: show it in
  // the progress.
  void Evaluate(Candidate& c, DTBL* t, double* fit, bool report = true) {
    if (report) {
      int p = fe_->progress.load();
      while (p < c.progress && !fe_->progress.compare_exchange_weak(p, c.progress)) {
      }
      if (freeBg_) fe_->SetText(plat::Format(kBaseOffsetFormat, baseBg_, c.offset - baseBg_));
    }
    ShiftIRF(t->irf, buf_.windowed.data(), kDtblChannels, c.shift);
    if (freeBg_) t->background = c.offset / scale_;
    c.engine = HALVEX_FitTable(t, &stop_);
    if (c.engine == HALVEX_FIT_STOPPED) return;
    ClearFitOutside(t);
    c.value = std::fabs(HALVEX_CalcX2(t));
    c.negative = false;
    for (int k = 0; k < req_->components; ++k)
      if (t->amplitude[k] < 0) c.negative = true;
    for (int k = 0; k < kDtblMaxComponents; ++k) {
      c.amplitude[k] = t->amplitude[k];
      c.tau[k] = t->tau[k];
    }
    c.background = t->background;
    c.tauLimitReached = t->tauLimitReached;
    std::memcpy(fit, t->fit, sizeof t->fit);
    c.fit = fit;
  }

  // Runs the candidates on up to threads_ threads; false when stopped.
  bool RunBatch(std::vector<Candidate>& batch) {
    if (batch.empty()) return !stop_.load();  // an empty offset range
    const int workers = static_cast<int>(std::min<size_t>(threads_, batch.size()));
    // A table starts every request as the request's own, then goes on from
    // the candidates its thread fitted.
    while (tablesReady_ < workers) {
      if (buf_.tables.size() <= static_cast<size_t>(tablesReady_)) buf_.tables.push_back(std::make_unique<DTBL>());
      std::memcpy(buf_.tables[tablesReady_].get(), buf_.base.get(), sizeof(DTBL));
      ++tablesReady_;
    }
    if (buf_.fits.size() < batch.size() * kDtblChannels) buf_.fits.resize(batch.size() * kDtblChannels);
    std::atomic<size_t> next{0};
    const std::function<void(int)> work = [&](int slot) {
      DTBL* t = buf_.tables[slot].get();
      for (;;) {
        if (stop_.load()) return;
        const size_t i = next.fetch_add(1);
        if (i >= batch.size()) return;
        Evaluate(batch[i], t, buf_.fits.data() + i * kDtblChannels);
      }
    };
    if (workers > 1)
      fe_->pool.Run(workers - 1, work);
    else
      work(0);
    if (stop_.load()) return false;
    for (const Candidate& c : batch)
      if (c.engine == HALVEX_FIT_STOPPED) return false;
    return true;
  }

  // The acceptance rules for one candidate; firstRule: a first candidate is
  // taken without comparison (main loop only).
  bool Consider(const Candidate& c, bool firstRule) {
    // No solvable start point, or a negative amplitude when those are refused.
    if (c.engine != HALVEX_FIT_DONE) return false;
    if (st_.cancelEnable == 1 && c.negative) return false;
    bool take;
    if (firstRule && !accepted_) {
      take = true;
    } else {
      const double r = Rounded(c.value, scale_), rb = Rounded(bestValue_, scale_);
      take = (r == rb && std::abs(static_cast<long long>(c.shift)) < std::abs(static_cast<long long>(bestShift_))) ||
             (freeBg_ && r == rb &&
              std::abs(static_cast<long long>(c.shift)) == std::abs(static_cast<long long>(bestShift_)) &&
              std::abs(static_cast<long long>(c.offset) - baseBg_) <
                  std::abs(static_cast<long long>(bestOffset_) - baseBg_)) ||
             r < rb;
    }
    if (take) {
      accepted_ = true;
      bestValue_ = c.value;
      bestShift_ = c.shift;
      bestOffset_ = c.offset;
      best_ = c;
      // The batch's curves are overwritten by the next batch.
      if (c.fit) {
        std::memcpy(buf_.bestFit.data(), c.fit, sizeof(double) * kDtblChannels);
        best_.fit = buf_.bestFit.data();
      }
    }
    return take;
  }

  bool MainLoop() {
    const int perShift = std::max(1, OffsetsPerShift());
    const size_t batchCap = std::max<size_t>(threads_, 64);
    std::vector<Candidate> batch;
    size_t i = 0;
    while (i < shifts_.size()) {
      batch.clear();
      const size_t first = i;
      while (i < shifts_.size() && (batch.empty() || batch.size() + perShift <= batchCap)) {
        AddShift(batch, shifts_[i], static_cast<int>(i));
        ++i;
      }
      if (!RunBatch(batch)) return false;
      size_t c = 0;
      for (size_t s = first; s < i; ++s) {
        for (int q = 0; q < OffsetsPerShift(); ++q) Consider(batch[c++], true);
        if (!accepted_) ShowFittingError();
      }
    }
    return true;
  }

  bool Extension() {
    if (!st_.extensionEnable || !req_->autoShift || shifts_.empty()) return true;
    const bool down = bestShift_ == shifts_.front();
    const bool up = !down && bestShift_ == shifts_.back();
    if (!down && !up) return true;
    // Later steps are computed ahead on idle cores; only those up to the first
    // step without an accepted candidate count.
    const int perShift = std::max(1, OffsetsPerShift());
    const int ahead = std::max(1, threads_ / perShift);
    const int startProgress = fe_->progress.load();
    std::vector<Candidate> batch;
    for (long long ext = 1;; ext += ahead) {
      batch.clear();
      for (int a = 0; a < ahead; ++a) {
        const long long e = ext + a;
        const long long s = down ? shifts_.front() - e : shifts_.back() + e;
        if (s < std::numeric_limits<int>::min() || s > std::numeric_limits<int>::max()) break;
        AddShift(batch, static_cast<int>(s), startProgress + static_cast<int>(e));
      }
      if (batch.empty()) return true;
      if (!RunBatch(batch)) return false;
      size_t c = 0;
      while (c < batch.size()) {
        bool any = false;
        const int shift = batch[c].shift;
        for (; c < batch.size() && batch[c].shift == shift; ++c) any = Consider(batch[c], false) || any;
        if (!any) return true;
      }
    }
  }

  void Final() {
    DebugTrace(kFinalTrace);
    DTBL* t = tablesReady_ == 0 ? buf_.base.get() : buf_.tables[0].get();
    Candidate final;
    if (accepted_) {
      // The final fit of the best candidate is the same engine fit with the
      // same input: its result is already at hand.
      final = best_;
    } else {
      final.shift = bestShift_;
      final.offset = bestOffset_;
      t->tauLimitReached = 0;
      Evaluate(final, t, buf_.bestFit.data(), false);
      if (final.engine == HALVEX_FIT_STOPPED) return Abort();
    }
    ShiftIRF(t->irf, buf_.windowed.data(), kDtblChannels, final.shift);
    if (freeBg_) t->background = final.offset / scale_;
    for (int k = 0; k < kDtblMaxComponents; ++k) {
      t->amplitude[k] = final.amplitude[k];
      t->tau[k] = final.tau[k];
    }
    if (final.fit)
      std::memcpy(t->fit, final.fit, sizeof t->fit);
    else
      std::memset(t->fit, 0, sizeof t->fit);
    t->background = final.background;
    t->tauLimitReached = final.tauLimitReached;
    const bool solved = final.engine == HALVEX_FIT_DONE;
    if (solved && t->tauLimitReached == 1) ShowFittingError();

    tagFITREQUEST* r = req_;
    r->chi2 = HALVEX_CalcX2(t);
    std::memcpy(r->data, t->data, sizeof r->data);
    std::memcpy(r->irf, t->irf, sizeof r->irf);
    std::memcpy(r->fit, t->fit, sizeof r->fit);
    for (int k = 0; k < kFitMaxComponents; ++k) {
      r->amplitude[k] = t->amplitude[k] * t->scale;
      r->tau[k] = t->tau[k];
    }
    r->tauNR = r->components == 2 ? HALVEX_CalcTauNR(t, r->tauNRTime1, r->tauNRTime2) : 0.0;
    r->shift = final.shift;
    if (freeBg_) r->background = t->background;
    r->status = solved ? FIT_STATUS_DONE : FIT_STATUS_FAILED;
  }

  void Abort() { req_->status = FIT_STATUS_ABORTED; }

  tagFITREQUEST* req_;
  SearchSettings st_;
  FrontEnd* fe_;
  plat::WorkerContext* ctx_;
  const std::atomic<int>& stop_;
  Scratch& buf_;
  int tablesReady_ = 0;  // tables of buf_ set up for this request
  std::vector<int> shifts_;
  double scale_ = 1.0;
  bool freeBg_ = false;
  int baseBg_ = 0;
  int threads_ = 1;
  bool accepted_ = false;
  double bestValue_ = kNoBestValue;
  int bestShift_ = 0;
  int bestOffset_ = 0;
  Candidate best_;
};

// The worker searches on its own copy of the request and puts it in place
// under the lock when done.
void FitWorker(FrontEnd* fe, const SearchSettings& st, plat::WorkerContext& ctx) {
  tagFITREQUEST* work = fe->scratch.work.get();
  try {
    Search search(work, st, fe, &ctx);
    search.Run();
  } catch (...) {
    work->status = FIT_STATUS_FAILED;  // out of memory
  }
  fe->scratch.Trim();
  std::lock_guard<std::mutex> lock(fe->m);
  std::memcpy(fe->copy.get(), work, sizeof(tagFITREQUEST));
}

}  // namespace

LUMIVEX_EXPORT int MORVEX_CalcDecayAsync(tagFITREQUEST* request) {
  return plat::Guarded(
      [&] {
        if (!request) return 0;
        const SearchSettings st = LoadSearchSettings();
        if (!ValidRequest(*request, st)) {
          request->status = FIT_STATUS_INVALID;
          return 0;
        }
        FrontEnd& fe = State();
        {
          std::lock_guard<std::mutex> lock(fe.m);
          if (fe.worker.IsRunning()) {
            request->status = FIT_STATUS_BUSY;
            return 0;
          }
          std::memcpy(fe.scratch.work.get(), request, sizeof(tagFITREQUEST));
          std::memcpy(fe.copy.get(), request, sizeof(tagFITREQUEST));
          fe.started.Reset();
          const bool ok = fe.worker.Start([&fe, st](plat::WorkerContext& ctx) {
            FitWorker(&fe, st, ctx);
            fe.started.Set();  // also when the search ended before it said so
            return true;
          });
          if (!ok) return 0;
        }
        // Outside the lock: the worker takes it to put its results in place.
        fe.started.Wait(plat::kInfinite);
        return 1;
      },
      0);
}

LUMIVEX_EXPORT int MORVEX_IsNowCalcDecay(int* progress, std::string* text) {
  return plat::Guarded(
      [&] {
        FrontEnd& fe = State();
        const int busy = fe.worker.IsRunning() ? 1 : 0;
        if (progress) *progress = fe.progress.load();
        // A text that cannot be copied stays as it was: the caller must still
        // learn whether the worker runs.
        if (text)
          plat::Guarded([&] {
            std::lock_guard<std::mutex> lock(fe.textMutex);
            *text = fe.text;
          });
        return busy;
      },
      0);
}

LUMIVEX_EXPORT int MORVEX_GetCalcDecayValue(tagFITREQUEST* request) {
  return plat::Guarded(
      [&] {
        if (!request) return 0;
        FrontEnd& fe = State();
        std::lock_guard<std::mutex> lock(fe.m);
        std::memcpy(request, fe.copy.get(), sizeof(tagFITREQUEST));
        return 1;
      },
      0);
}

LUMIVEX_EXPORT int MORVEX_CalcDecayStop() {
  return plat::Guarded(
      [] {
        // A worker waiting for the answer to its box needs the caller's (UI)
        // thread to show it: then the stop returns at once, and the worker ends
        // with ABORTED as soon as the box is answered.
        State().worker.Stop();
        return 1;
      },
      0);
}
