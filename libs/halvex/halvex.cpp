// Exported functions of the fit engine, its settings and its worker.
#include "libs/halvex/halvex.h"

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "libs/halvex/fit_engine.h"
#include "platform/core/numconv.h"
#include "platform/core/paths.h"
#include "platform/core/profile.h"

namespace {

constexpr char kIniFile[] = "halvex.ini";
constexpr char kIniSection[] = "limit";
constexpr char kIniTauMax[] = "taumax";
constexpr char kTauMaxDefault[] = "2000.0";

// Lifetime limit in channels, from the settings beside the executable.
double LoadTauMax() {
  char buf[127] = {};
  const std::string path = plat::JoinPath(plat::ExecutableFolder(), kIniFile);
  plat::GetPrivateProfileString(kIniSection, kIniTauMax, kTauMaxDefault, buf, sizeof buf, path);
  return plat::AtoF(buf);
}

// Engines are kept between fits so that their buffers are reused; each fit
// takes one for itself, so fits on different threads do not share state.
class EnginePool {
 public:
  std::unique_ptr<halvex::FitEngine> Take() {
    {
      std::lock_guard<std::mutex> lock(m_);
      if (!free_.empty()) {
        auto e = std::move(free_.back());
        free_.pop_back();
        return e;
      }
    }
    return std::make_unique<halvex::FitEngine>();
  }
  void Give(std::unique_ptr<halvex::FitEngine> e) {
    std::lock_guard<std::mutex> lock(m_);
    free_.push_back(std::move(e));
  }

 private:
  std::mutex m_;
  std::vector<std::unique_ptr<halvex::FitEngine>> free_;
};

EnginePool& Pool() {
  static EnginePool pool;
  return pool;
}

bool TableInBounds(const DTBL& t) {
  return t.startCh >= 0 && t.startCh <= t.endCh && t.endCh <= kDtblChannels && t.components >= 1 &&
         t.components <= kDtblMaxComponents;
}

int RunFit(DTBL* table, const std::atomic<int>* stop) {
  if (!TableInBounds(*table)) return HALVEX_FIT_NO_SOLUTION;
  const double tauLimit = LoadTauMax();
  try {
    auto engine = Pool().Take();
    const int r = engine->Run(table, stop, tauLimit);
    Pool().Give(std::move(engine));
    return r;
  } catch (const std::bad_alloc&) {
    return HALVEX_FIT_NO_MEMORY;
  }
}

// The asynchronous fit: one at a time, on its own worker.
struct AsyncState {
  std::mutex m;
  std::condition_variable cv;
  std::atomic<int> running{0};
  std::atomic<int> stop{0};
  DTBL table{};
  std::thread worker;

  ~AsyncState() {
    std::unique_lock<std::mutex> lock(m);
    if (running.load()) {
      stop.store(1);
      cv.wait(lock, [this] { return running.load() == 0; });
    }
    if (worker.joinable()) worker.join();
  }
};

AsyncState& Async() {
  static AsyncState state;
  return state;
}

}  // namespace

LUMIVEX_EXPORT int HALVEX_CalcDecayAsync(DTBL* table) {
  if (!table) return 0;
  AsyncState& s = Async();
  std::unique_lock<std::mutex> lock(s.m);
  if (s.running.load()) return 0;
  if (s.worker.joinable()) s.worker.join();  // the previous fit has ended
  s.running.store(1);
  std::memcpy(&s.table, table, sizeof(DTBL));
  s.stop.store(0);
  try {
    // The worker fits its own copy and stores the results under the lock, so
    // a caller that fetches early reads the input, never half the results.
    auto work = std::make_unique<DTBL>();
    std::memcpy(work.get(), table, sizeof(DTBL));
    s.worker = std::thread([&s, work = std::move(work)] {
      const int r = RunFit(work.get(), &s.stop);
      {
        std::lock_guard<std::mutex> l(s.m);
        if (r == HALVEX_FIT_DONE || r == HALVEX_FIT_NO_SOLUTION) std::memcpy(&s.table, work.get(), sizeof(DTBL));
        s.running.store(0);
      }
      s.cv.notify_all();
    });
  } catch (...) {
    s.running.store(0);
    return 0;
  }
  return 1;
}

LUMIVEX_EXPORT int HALVEX_IsNowCalcDecay() { return Async().running.load(); }

LUMIVEX_EXPORT int HALVEX_GetCalcDecayValue(DTBL* table) {
  if (!table) return 0;
  AsyncState& s = Async();
  std::lock_guard<std::mutex> lock(s.m);
  std::memcpy(table, &s.table, sizeof(DTBL));
  return 1;
}

LUMIVEX_EXPORT int HALVEX_CalcDecayStop() {
  AsyncState& s = Async();
  std::unique_lock<std::mutex> lock(s.m);
  if (s.running.load()) {
    s.stop.store(1);
    s.cv.wait(lock, [&s] { return s.running.load() == 0; });
  }
  if (s.worker.joinable()) s.worker.join();
  return 1;
}

LUMIVEX_EXPORT int HALVEX_CalcDecay(DTBL* table) {
  if (!table || Async().running.load()) return 0;
  std::atomic<int> stop{0};
  RunFit(table, &stop);
  return 1;
}

LUMIVEX_EXPORT int HALVEX_FitTable(DTBL* table, const std::atomic<int>* stop) {
  if (!table) return HALVEX_FIT_NO_SOLUTION;
  return RunFit(table, stop);
}

LUMIVEX_EXPORT double HALVEX_ClearDTBL(DTBL* table) {
  if (!table) return 1.0;
  std::memset(table->data, 0, sizeof table->data);
  std::memset(table->irf, 0, sizeof table->irf);
  std::memset(table->fit, 0, sizeof table->fit);
  std::memset(table->residual, 0, sizeof table->residual);
  for (int k = 0; k < kDtblMaxComponents; ++k) {
    table->amplitude[k] = 0.0;
    table->tau[k] = 0.0;
    table->tauStep[k] = 0.0;
    table->fixedTau[k] = 0;
  }
  table->startCh = 0;
  table->endCh = 0;
  table->reserved = 0.0;
  table->components = 0;
  table->chi2 = 0.0;
  return 1.0;
}

LUMIVEX_EXPORT double HALVEX_CalcX2(DTBL* table) {
  if (!table) return 0.0;
  if (table->startCh > table->endCh || table->startCh < 0 || table->endCh > kDtblChannels) return 0.0;
  double sum = 0.0;
  int count = 0;
  for (int j = table->startCh; j < table->endCh; ++j) {
    const double y = table->data[j];
    if (y > 0) {
      const double d = y - table->fit[j];
      sum += d * d / y;
      ++count;
    }
  }
  return sum / count;
}

LUMIVEX_EXPORT double HALVEX_CalcTauNR(DTBL* table, double t1, double t2) {
  if (!table || table->components != 2) return 0.0;
  auto f = [table](double t) {
    return table->amplitude[0] * std::exp(-t / table->tau[0]) + table->amplitude[1] * std::exp(-t / table->tau[1]);
  };
  const double f1 = f(t1);
  const double d = f(t2) - f1;
  if (d == 0) return 0.0;
  return (t2 - t1) * (-f1) / d;
}
