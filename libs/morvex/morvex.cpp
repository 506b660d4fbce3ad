// Fit front end: request validation, the IRF-shift and background search
// around the fit engine, and the worker that runs it.
#include "libs/morvex/morvex.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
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

SearchSettings LoadSearchSettings() {
  const std::string path = plat::JoinPath(plat::ExecutableFolder(), kIniFile);
  SearchSettings s;
  s.shiftStart = plat::GetPrivateProfileInt("Shift", "StartCh", -2, path);
  s.shiftEnd = plat::GetPrivateProfileInt("Shift", "EndCh", 5, path);
  s.bgStart = plat::GetPrivateProfileInt("Background", "StartCh", -3, path);
  s.bgEnd = plat::GetPrivateProfileInt("Background", "EndCh", 3, path);
  s.cancelEnable = plat::GetPrivateProfileInt("A-Minus", "CancelEnable", 0, path);
  s.extensionEnable = plat::GetPrivateProfileInt("Extension Analysis", "ExtensionEnable", 1, path);
  s.baseStart = plat::GetPrivateProfileInt("Base Line", "StartCh", 0, path);
  s.baseEnd = plat::GetPrivateProfileInt("Base Line", "EndCh", 5, path);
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

// The trace line goes to a debugger when one is attached, else nowhere.
void DebugTrace(const char* text) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("TracerPid:", 0) == 0) {
      if (plat::AtoL(line.c_str() + 10) != 0) std::fputs(text, stderr);
      return;
    }
  }
}

int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// Library-wide state of the front end.
struct FrontEnd {
  std::mutex m;  // guards copy
  std::atomic<int> progress{0};
  std::mutex textMutex;
  std::string text;
  std::unique_ptr<tagFITREQUEST> copy = std::make_unique<tagFITREQUEST>();
  // Set by the worker once it has read its settings and reset the progress.
  plat::Event started{true, false};
  plat::Worker worker;  // last: stopped and joined before the rest goes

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
  std::vector<double> fit;
};

// The search of one request. Candidates are independent engine fits and run
// on all cores; the acceptance rules are applied afterwards in their order.
class Search {
 public:
  Search(tagFITREQUEST* req, const SearchSettings& st, FrontEnd* fe, plat::WorkerContext* ctx)
      : req_(req), st_(st), fe_(fe), ctx_(ctx), stop_(ctx->StopFlag()) {}

  void Run() {
    base_ = std::make_unique<DTBL>();
    RequestToTable(base_.get(), *req_);
    windowed_.assign(base_->irf, base_->irf + kDtblChannels);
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

  // Fits one candidate on table t; report: show it in the progress.
  void Evaluate(Candidate& c, DTBL* t, bool report = true) {
    if (report) {
      int p = fe_->progress.load();
      while (p < c.progress && !fe_->progress.compare_exchange_weak(p, c.progress)) {
      }
      if (freeBg_) fe_->SetText(plat::Format(kBaseOffsetFormat, baseBg_, c.offset - baseBg_));
    }
    ShiftIRF(t->irf, windowed_.data(), kDtblChannels, c.shift);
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
    c.fit.assign(t->fit, t->fit + kDtblChannels);
  }

  // Runs the candidates on up to threads_ threads; false when stopped.
  bool RunBatch(std::vector<Candidate>& batch) {
    if (batch.empty()) return !stop_.load();  // an empty offset range
    const int workers = static_cast<int>(std::min<size_t>(threads_, batch.size()));
    while (static_cast<int>(tables_.size()) < workers) {
      auto t = std::make_unique<DTBL>();
      std::memcpy(t.get(), base_.get(), sizeof(DTBL));
      tables_.push_back(std::move(t));
    }
    std::atomic<size_t> next{0};
    auto work = [&](int slot) {
      DTBL* t = tables_[slot].get();
      for (;;) {
        if (stop_.load()) return;
        const size_t i = next.fetch_add(1);
        if (i >= batch.size()) return;
        Evaluate(batch[i], t);
      }
    };
    std::vector<std::thread> helpers;
    for (int w = 1; w < workers; ++w) {
      try {
        helpers.emplace_back(work, w);
      } catch (...) {
        break;  // fewer helpers; this thread still does the work
      }
    }
    work(0);
    for (std::thread& h : helpers) h.join();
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
    DTBL* t = tables_.empty() ? base_.get() : tables_[0].get();
    Candidate final;
    if (accepted_) {
      // The final fit of the best candidate is the same engine fit with the
      // same input: its result is already at hand.
      final = std::move(best_);
    } else {
      final.shift = bestShift_;
      final.offset = bestOffset_;
      t->tauLimitReached = 0;
      Evaluate(final, t, false);
      if (final.engine == HALVEX_FIT_STOPPED) return Abort();
    }
    ShiftIRF(t->irf, windowed_.data(), kDtblChannels, final.shift);
    if (freeBg_) t->background = final.offset / scale_;
    for (int k = 0; k < kDtblMaxComponents; ++k) {
      t->amplitude[k] = final.amplitude[k];
      t->tau[k] = final.tau[k];
    }
    if (final.fit.size() == static_cast<size_t>(kDtblChannels))
      std::memcpy(t->fit, final.fit.data(), sizeof t->fit);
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
  std::unique_ptr<DTBL> base_;
  std::vector<std::unique_ptr<DTBL>> tables_;
  std::vector<double> windowed_;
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
void FitWorker(FrontEnd* fe, const SearchSettings& st, tagFITREQUEST* work, plat::WorkerContext& ctx) {
  try {
    Search search(work, st, fe, &ctx);
    search.Run();
  } catch (...) {
    work->status = FIT_STATUS_FAILED;  // out of memory
  }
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
          auto work = std::make_shared<tagFITREQUEST>();
          std::memcpy(work.get(), request, sizeof(tagFITREQUEST));
          std::memcpy(fe.copy.get(), request, sizeof(tagFITREQUEST));
          fe.started.Reset();
          const bool ok = fe.worker.Start([&fe, st, work](plat::WorkerContext& ctx) {
            FitWorker(&fe, st, work.get(), ctx);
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
