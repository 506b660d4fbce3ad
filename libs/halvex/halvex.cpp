// Exported functions of the fit engine, its settings and its worker.
#include "libs/halvex/halvex.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "libs/halvex/fit_engine.h"
#include "platform/core/guard.h"
#include "platform/core/numconv.h"
#include "platform/core/paths.h"
#include "platform/core/profile.h"
#include "platform/core/worker.h"

namespace {

constexpr char kIniFile[] = "halvex.ini";
constexpr char kIniSection[] = "limit";
constexpr char kIniTauMax[] = "taumax";
constexpr char kTauMaxDefault[] = "2000.0";

// Lifetime limit in channels, from the settings beside the executable; read
// for every fit (the profile layer parses the file again only once it has
// changed on disk).
double LoadTauMax() {
  char buf[127] = {};
  // Never destroyed: a fit still running at exit may read it.
  static const std::string& path = *new std::string(plat::JoinPath(plat::ExecutableFolder(), kIniFile));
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
  // Never destroyed: a fit still running at exit takes and gives back engines.
  static EnginePool& pool = *new EnginePool;
  return pool;
}

bool TableInBounds(const DTBL& t) {
  return t.startCh >= 0 && t.startCh <= t.endCh && t.endCh <= kDtblChannels && t.components >= 1 &&
         t.components <= kDtblMaxComponents;
}

int RunFit(DTBL* table, const std::atomic<int>* stop) {
  if (!TableInBounds(*table)) return HALVEX_FIT_NO_SOLUTION;
  try {
    const double tauLimit = LoadTauMax();
    auto engine = Pool().Take();
    const int r = engine->Run(table, stop, tauLimit);
    Pool().Give(std::move(engine));
    return r;
  } catch (const std::bad_alloc&) {
    return HALVEX_FIT_NO_MEMORY;
  }
}

// The asynchronous fit: one at a time, on the library's worker. The table is
// the input until the worker puts the results in place.
struct AsyncFit {
  AsyncFit() { Pool(); }  // made first, so it outlives a fit still running at exit
  std::mutex m;           // guards table
  DTBL table{};
  plat::Worker worker;  // last: stopped and joined before the table goes
};

AsyncFit& Async() {
  static AsyncFit state;
  return state;
}

}  // namespace

LUMIVEX_EXPORT int HALVEX_CalcDecayAsync(DTBL* table) {
  return plat::Guarded(
      [&] {
        if (!table) return 0;
        AsyncFit& s = Async();
        std::lock_guard<std::mutex> lock(s.m);
        if (s.worker.IsRunning()) return 0;
        std::memcpy(&s.table, table, sizeof(DTBL));
        // The worker fits its own copy and stores the results under the lock,
        // so a caller that fetches early reads the input, never half the results.
        auto work = std::make_shared<DTBL>();
        std::memcpy(work.get(), table, sizeof(DTBL));
        const bool started = s.worker.Start([&s, work](plat::WorkerContext& ctx) {
          const int r = RunFit(work.get(), &ctx.StopFlag());
          if (r == HALVEX_FIT_DONE || r == HALVEX_FIT_NO_SOLUTION) {
            std::lock_guard<std::mutex> l(s.m);
            std::memcpy(&s.table, work.get(), sizeof(DTBL));
          }
          return true;
        });
        return started ? 1 : 0;
      },
      0);
}

LUMIVEX_EXPORT int HALVEX_IsNowCalcDecay() {
  return plat::Guarded([] { return Async().worker.IsRunning() ? 1 : 0; }, 0);
}

LUMIVEX_EXPORT int HALVEX_GetCalcDecayValue(DTBL* table) {
  return plat::Guarded(
      [&] {
        if (!table) return 0;
        AsyncFit& s = Async();
        std::lock_guard<std::mutex> lock(s.m);
        std::memcpy(table, &s.table, sizeof(DTBL));
        return 1;
      },
      0);
}

LUMIVEX_EXPORT int HALVEX_CalcDecayStop() {
  return plat::Guarded(
      [] {
        Async().worker.Stop();
        return 1;
      },
      0);
}

LUMIVEX_EXPORT int HALVEX_CalcDecay(DTBL* table) {
  return plat::Guarded(
      [&] {
        if (!table || Async().worker.IsRunning()) return 0;
        std::atomic<int> stop{0};
        RunFit(table, &stop);
        return 1;
      },
      0);
}

LUMIVEX_EXPORT int HALVEX_FitTable(DTBL* table, const std::atomic<int>* stop) {
  return plat::Guarded(
      [&] {
        if (!table) return static_cast<int>(HALVEX_FIT_NO_SOLUTION);
        return RunFit(table, stop);
      },
      static_cast<int>(HALVEX_FIT_NO_MEMORY));
}

LUMIVEX_EXPORT const char* HALVEX_KernelPath() { return halvex::KernelPathName(halvex::ActiveKernelPath()); }

LUMIVEX_EXPORT const char* HALVEX_CapKernelPath(const char* name) {
  return plat::Guarded(
      [&]() -> const char* {
        halvex::KernelPath cap;
        if (!halvex::ParseKernelPath(name, &cap)) return nullptr;
        return halvex::KernelPathName(halvex::UseKernelPath(cap));
      },
      static_cast<const char*>(nullptr));
}

LUMIVEX_EXPORT double HALVEX_ClearDTBL(DTBL* table) {
  return plat::Guarded(
      [&] {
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
      },
      0.0);
}

LUMIVEX_EXPORT double HALVEX_CalcX2(DTBL* table) {
  return plat::Guarded(
      [&] {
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
      },
      0.0);
}

LUMIVEX_EXPORT double HALVEX_CalcTauNR(DTBL* table, double t1, double t2) {
  return plat::Guarded(
      [&] {
        if (!table || table->components != 2) return 0.0;
        auto f = [table](double t) {
          return table->amplitude[0] * std::exp(-t / table->tau[0]) +
                 table->amplitude[1] * std::exp(-t / table->tau[1]);
        };
        const double f1 = f(t1);
        const double d = f(t2) - f1;
        if (d == 0) return 0.0;
        return (t2 - t1) * (-f1) / d;
      },
      0.0);
}
