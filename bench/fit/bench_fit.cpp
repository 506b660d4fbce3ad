// Fit engine and front end on 4096-channel synthetic decays (IRF convolved
// with 1 to 5 exponentials, Poisson noise, background), against the
// reference transcription (the literal algorithm) in the same run: "ratio"
// is its time over ours. Pin the run with taskset to compare core counts.
// --dump_decays=DIR writes the request benchmarks' decays for the Python
// peer, peer_fit.py beside this file, to be timed on the same core.
// --fit_kernels=avx512|avx2|baseline caps the engine's path, as
// LUMIVEX_FIT_KERNELS does; the path run is printed in the context
// ("fit_kernels") and in every fast benchmark's label.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "libs/halvex/halvex.h"
#include "libs/morvex/morvex.h"
#include "platform/core/msgbox.h"
#include "tests/libs/halvex/reference/reference_fit.h"
#include "tests/libs/halvex/reference/synth.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kChannels = 4096;
constexpr int kStart = 90;

std::map<std::string, double> g_refSeconds;
std::map<std::string, std::string> g_refNote;
// Results of the full reference runs, to compare the fast results with.
struct Result {
  int n = 0;
  double tau[5] = {}, amplitude[5] = {}, chi2 = 0;
  int shift = 0;
  double background = 0;
};
std::map<std::string, Result> g_refResult;

double Rel(double a, double b) {
  const double m = std::max(std::fabs(a), std::fabs(b));
  return m == 0 ? 0.0 : std::fabs(a - b) / m;
}

// Largest relative difference of the lifetimes and amplitudes, and of the
// figure of merit, against the reference; the shift must be the same.
void Compare(benchmark::State& state, const std::string& key, const Result& fast) {
  const auto it = g_refResult.find(key);
  if (it == g_refResult.end()) return;
  const Result& ref = it->second;
  double d = 0, amax = 0;
  for (int k = 0; k < ref.n; ++k) amax = std::max(amax, std::fabs(ref.amplitude[k]));
  for (int k = 0; k < ref.n; ++k) {
    d = std::max(d, Rel(fast.tau[k], ref.tau[k]));
    if (amax > 0) d = std::max(d, std::fabs(fast.amplitude[k] - ref.amplitude[k]) / amax);
  }
  state.counters["diff_tau_amp"] = d;
  state.counters["diff_chi2"] = Rel(fast.chi2, ref.chi2);
  state.counters["same_shift"] = fast.shift == ref.shift && Rel(fast.background, ref.background) < 1e-12;
}

double ProcessCpuSeconds() {
  rusage u;
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + 1e-6 * (u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

int Cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
  return static_cast<int>(std::thread::hardware_concurrency());
}

std::unique_ptr<DTBL> Table(int n) {
  auto t = std::make_unique<DTBL>();
  synth::FillTable(t.get(), synth::SpeedDecay(n), n, kStart, kChannels, true);
  return t;
}

std::unique_ptr<tagFITREQUEST> Request(int n, bool fixedBg) {
  auto r = std::make_unique<tagFITREQUEST>();
  synth::FillRequest(r.get(), synth::SpeedDecay(n), n, kStart, kChannels, fixedBg, true);
  return r;
}

void Report(benchmark::State& state, const std::string& key, double seconds, int cores) {
  state.counters["cores"] = cores;
  std::string label = std::string(HALVEX_KernelPath()) + " path";
  const auto it = g_refSeconds.find(key);
  if (it != g_refSeconds.end() && seconds > 0) {
    state.counters["ref_s"] = it->second;
    state.counters["ratio"] = it->second / seconds;
    if (!g_refNote[key].empty()) label += ", " + g_refNote[key];
  }
  state.SetLabel(label);
}

void EngineRef(benchmark::State& state, int n) {
  auto in = Table(n);
  auto t = std::make_unique<DTBL>();
  double total = 0;
  for (auto _ : state) {
    std::memcpy(t.get(), in.get(), sizeof(DTBL));
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(reffit::FitTable(t.get(), 2000.0));
    total += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  g_refSeconds["engine" + std::to_string(n)] = total / state.iterations();
  Result res;
  res.n = n;
  for (int k = 0; k < 5; ++k) res.tau[k] = t->tau[k], res.amplitude[k] = t->amplitude[k];
  res.chi2 = t->chi2;
  g_refResult["engine" + std::to_string(n)] = res;
  state.counters["cores"] = 1;
}

void EngineFast(benchmark::State& state, int n) {
  auto in = Table(n);
  auto t = std::make_unique<DTBL>();
  double total = 0;
  for (auto _ : state) {
    std::memcpy(t.get(), in.get(), sizeof(DTBL));
    const auto t0 = Clock::now();
    benchmark::DoNotOptimize(HALVEX_FitTable(t.get(), nullptr));
    total += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  Report(state, "engine" + std::to_string(n), total / state.iterations(), 1);
  Result res;
  res.n = n;
  for (int k = 0; k < 5; ++k) res.tau[k] = t->tau[k], res.amplitude[k] = t->amplitude[k];
  res.chi2 = t->chi2;
  Compare(state, "engine" + std::to_string(n), res);
}

// maxCandidates > 0: the reference request is timed over its first
// candidates and scaled to the candidate count of the main search plus the
// final fit (extension steps, if any, not counted).
void RequestRef(benchmark::State& state, int n, bool fixedBg, int maxCandidates) {
  auto in = Request(n, fixedBg);
  auto r = std::make_unique<tagFITREQUEST>();
  const reffit::SearchSettings st;
  double total = 0;
  int ran = 0;
  for (auto _ : state) {
    std::memcpy(r.get(), in.get(), sizeof(tagFITREQUEST));
    reffit::SearchOutcome out;
    const auto t0 = Clock::now();
    reffit::RunRequest(r.get(), st, 2000.0, &out, maxCandidates);
    total += std::chrono::duration<double>(Clock::now() - t0).count();
    ran = out.candidates;
  }
  const std::string key = std::string(fixedBg ? "fixed" : "free") + std::to_string(n);
  double seconds = total / state.iterations();
  if (maxCandidates > 0) {
    const int all = (st.shiftEnd - st.shiftStart + 1) * (fixedBg ? 1 : st.bgEnd - st.bgStart + 1) + 1;
    seconds *= static_cast<double>(all) / ran;
    g_refNote[key] = "reference estimated from " + std::to_string(ran) + " of " + std::to_string(all) + " candidates";
    state.SetLabel(g_refNote[key]);
  }
  g_refSeconds[key] = seconds;
  if (maxCandidates <= 0) {
    Result res;
    res.n = n;
    for (int k = 0; k < 5; ++k) res.tau[k] = r->tau[k], res.amplitude[k] = r->amplitude[k];
    res.chi2 = r->chi2;
    res.shift = r->shift;
    res.background = r->background;
    g_refResult[key] = res;
  }
  state.counters["cores"] = 1;
  state.counters["candidates"] = ran;
}

// Waits for the running request. A poll wakes a thread beside the fit's on
// the same cores, so the wait sleeps through most of the time the shortest
// request of its kind took so far, then polls at a fraction of the time
// waited: few wakes, and an end seen within about 2 % of the request's time.
void WaitForRequest(double expectSeconds) {
  const auto t0 = Clock::now();
  if (expectSeconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(0.9 * expectSeconds));
  while (MORVEX_IsNowCalcDecay(nullptr, nullptr) == 1) {
    const double waited = std::chrono::duration<double>(Clock::now() - t0).count();
    std::this_thread::sleep_for(std::chrono::duration<double>(std::clamp(waited / 64, 20e-6, 2e-3)));
  }
}

// The shortest request time by benchmark, kept across repetitions.
std::map<std::string, double> g_shortest;

void RequestFast(benchmark::State& state, int n, bool fixedBg) {
  auto in = Request(n, fixedBg);
  auto r = std::make_unique<tagFITREQUEST>();
  const std::string key = std::string(fixedBg ? "fixed" : "free") + std::to_string(n);
  double total = 0, cpu = 0;
  double& shortest = g_shortest[key];
  for (auto _ : state) {
    std::memcpy(r.get(), in.get(), sizeof(tagFITREQUEST));
    const auto t0 = Clock::now();
    const double c0 = ProcessCpuSeconds();
    MORVEX_CalcDecayAsync(r.get());
    WaitForRequest(shortest);
    MORVEX_GetCalcDecayValue(r.get());
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    shortest = shortest > 0 ? std::min(shortest, wall) : wall;
    total += wall;
    cpu += ProcessCpuSeconds() - c0;
    if (r->status != FIT_STATUS_DONE) state.SkipWithError("fit did not finish");
  }
  Report(state, key, total / state.iterations(), Cores());
  // Time of every thread of the process: on a busy machine the wall time of
  // a pinned run also holds the time the cores gave to others.
  state.counters["cpu_ms"] = 1e3 * cpu / state.iterations();
  Result res;
  res.n = n;
  for (int k = 0; k < 5; ++k) res.tau[k] = r->tau[k], res.amplitude[k] = r->amplitude[k];
  res.chi2 = r->chi2;
  res.shift = r->shift;
  res.background = r->background;
  Compare(state, key, res);
}

// Time from MORVEX_CalcDecayStop to its return, in the middle of a
// five-component request with a free background.
void StopLatency(benchmark::State& state) {
  auto in = Request(5, false);
  auto r = std::make_unique<tagFITREQUEST>();
  double total = 0;
  for (auto _ : state) {
    std::memcpy(r.get(), in.get(), sizeof(tagFITREQUEST));
    MORVEX_CalcDecayAsync(r.get());
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto t0 = Clock::now();
    MORVEX_CalcDecayStop();
    total += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  state.counters["stop_ms"] = 1e3 * total / state.iterations();
  state.counters["cores"] = Cores();
}

}  // namespace

// The decays of the request benchmarks for the Python peer (peer_fit.py):
// per n a file of the background, then one line per channel: data, IRF.
bool DumpDecays(const std::string& folder) {
  for (int n = 1; n <= 3; ++n) {
    const synth::Decay d = synth::SpeedDecay(n);
    const std::string path = folder + "/decay" + std::to_string(n) + ".txt";
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    std::fprintf(f, "%.17g\n", d.bg);
    for (size_t j = 0; j < d.data.size(); ++j) std::fprintf(f, "%.17g %.17g\n", d.data[j], d.irf[j]);
    if (std::fclose(f) != 0) return false;
  }
  return true;
}

int main(int argc, char** argv) {
  constexpr char kDump[] = "--dump_decays=";
  constexpr char kKernels[] = "--fit_kernels=";
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], kDump, sizeof kDump - 1) == 0) {
      const std::string folder = argv[i] + sizeof kDump - 1;
      if (!DumpDecays(folder)) {
        std::fprintf(stderr, "cannot write the decays into %s\n", folder.c_str());
        return 1;
      }
      return 0;
    }
    if (std::strncmp(argv[i], kKernels, sizeof kKernels - 1) == 0) {
      if (HALVEX_CapKernelPath(argv[i] + sizeof kKernels - 1) == nullptr) {
        std::fprintf(stderr, "unknown path %s (avx512, avx2 or baseline)\n", argv[i] + sizeof kKernels - 1);
        return 1;
      }
      continue;
    }
    argv[kept++] = argv[i];
  }
  argc = kept;
  argv[argc] = nullptr;
  plat::SetMessageBoxResponder([](const plat::MessageBoxRequest&) { return plat::IDOK; });
  benchmark::Initialize(&argc, argv);
  benchmark::AddCustomContext("fit_kernels", HALVEX_KernelPath());
  benchmark::AddCustomContext("ratio", "reference transcription (the literal algorithm, one core) time / this time");
  // Reference iterations and the share of candidates timed, by component count.
  const int refEngineIters[6] = {0, 20, 5, 2, 1, 1};
  const int refFixedIters[6] = {0, 5, 2, 1, 1, 1};
  const int refFixedCandidates[6] = {0, 0, 0, 0, 0, 2};
  const int refFreeCandidates[6] = {0, 0, 0, 0, 8, 3};
  for (int n = 1; n <= 5; ++n) {
    const std::string s = std::to_string(n);
    benchmark::RegisterBenchmark(("engine_fit/reference/n=" + s).c_str(), EngineRef, n)
        ->Iterations(refEngineIters[n])
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("engine_fit/fast/n=" + s).c_str(), EngineFast, n)->Unit(benchmark::kMillisecond);
  }
  for (int n = 1; n <= 5; ++n) {
    const std::string s = std::to_string(n);
    benchmark::RegisterBenchmark(("request_fixed_bg/reference/n=" + s).c_str(), RequestRef, n, true,
                                 refFixedCandidates[n])
        ->Iterations(refFixedIters[n])
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("request_fixed_bg/fast/n=" + s).c_str(), RequestFast, n, true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  for (int n = 1; n <= 5; ++n) {
    const std::string s = std::to_string(n);
    benchmark::RegisterBenchmark(("request_free_bg/reference/n=" + s).c_str(), RequestRef, n, false,
                                 refFreeCandidates[n])
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("request_free_bg/fast/n=" + s).c_str(), RequestFast, n, false)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  benchmark::RegisterBenchmark("stop_latency/fast/n=5", StopLatency)
      ->Iterations(10)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
