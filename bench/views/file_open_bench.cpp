// File Open of a data set of N decays of 8192 channels, each with its own
// IRF, through the program
// as main() wires it (the data manager's open, every view's loaded handler,
// the frame's rebuild, the first paint of the windows), against the data
// manager's own open of the same set. Prints each size's ratio and the time
// per decay, which should stay flat from 30 to 3000 decays. Iterations open
// two sets of each size in turn, alike but for their counts, so that every
// first paint draws its curves (a graph keeps an image of curves it drew).
#include <QApplication>
#include <QWidget>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "app/data/DataManager.h"
#include "app/resources/StringTable.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/ProgramWiring.h"
#include "bench/support/bench_support.h"
#include "platform/core/msgbox.h"

namespace {

namespace fs = std::filesystem;

constexpr int kChannels = 8192;
constexpr int kSizes[] = {30, 300, 3000};

std::string g_Root;

// Saves a data set of n decays into folder; the path of its index, or empty.
std::string SaveDataSet(const std::string& folder, int n, int variant, int channels = kChannels) {
  CDataManager dm;
  *dm.EditLifetimeSaveSetup() = CLifetimeSaveSetupData{0, 0, 0, 0, 0};
  for (int i = 0; i < n; ++i) {
    auto p = std::make_unique<CLifetimeProfData>();
    p->SetSize(channels);
    p->Name = "Decay" + std::to_string(i);
    p->HasIRF = 1;
    p->IRFName = "Lamp" + std::to_string(i);
    for (int k = 0; k < channels; ++k) {
      p->Time[k] = 0.025 * k;
      const double t = p->Time[k] - 5.0;
      p->Counts[k] = std::round(10 + (t < 0 ? 1e4 * std::exp(-t * t * 4) : 1e4 * std::exp(-t / (1.0 + i % 7 * 0.3)))) +
                     (k * 7 + i + variant) % 13;
      p->IRF[k] = std::round(1e4 * std::exp(-t * t * 16)) + (k * 5 + i + variant) % 3;
    }
    dm.AddLifetimeProfile(std::move(p));
  }
  if (dm.SaveDataSet(folder, 0, 1, -1) != 1) return {};
  return folder + "/" + fs::path(folder).filename().string() + ".zel";
}

// Data set `variant` (0 or 1) of n decays, saved once.
std::string DataSet(int n, int variant) {
  static std::map<std::pair<int, int>, std::string> saved;
  if (auto it = saved.find({n, variant}); it != saved.end()) return it->second;
  const std::string zel = SaveDataSet(g_Root + "/sets/d" + std::to_string(n) + (variant != 0 ? "b" : "a"), n, variant);
  if (zel.empty()) std::abort();
  saved[{n, variant}] = zel;
  return zel;
}

// The program started in the analysis mode's way without devices: the
// windows of every kind, shown.
struct Running {
  std::unique_ptr<shell::Program> program;
  Running() {
    const std::string dir = g_Root + "/program";
    fs::create_directories(dir);
    fs::copy(fs::path(LUMIVEX_SOURCE_DIR) / "app/resources/defaults", dir,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    program = std::make_unique<shell::Program>();
    CLumivexApp::Options o;
    o.executablePath = dir + "/Lumivex";
    o.runtimeFolder = dir + "/run";
    o.systemJapanese = false;
    o.runModeSelect = [](CModeSelect&) { return plat::IDCANCEL; };
    o.runWarmUp = [](int) {};
    if (!program->Start(o)) std::abort();
    QApplication::processEvents();
  }
  ~Running() { program->Exit(); }
};

// Ends before the application object of main().
std::unique_ptr<Running> g_Running;

Running& Program() {
  if (!g_Running) g_Running = std::make_unique<Running>();
  return *g_Running;
}

using Clock = std::chrono::steady_clock;

long MinorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// The timed opens of the two sets in turn, after an untimed first one whose
// time is kept as "first_ms": the data manager's opens reuse the memory that
// writing the sets freed, while the program's first open of a size must
// first fault in fresh pages for the displays, which costs more than the
// open itself on some machines. Both are timed on memory their own first
// open left.
// The first open's time of each benchmark and size, for the summary.
std::map<std::pair<std::string, int>, double> g_FirstMs;

template <class Open>
void TimeOpens(benchmark::State& state, const char* name, const std::string (&zels)[2], Open open,
               const char* failure) {
  const Clock::time_point t0 = Clock::now();
  const bool first = open(zels[1]);
  const double firstMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  state.counters["first_ms"] = firstMs;
  g_FirstMs[{name, static_cast<int>(state.range(0))}] = firstMs;
  if (!first) state.SkipWithError(failure);
  const long faults0 = MinorFaults();
  int k = 0;
  for (auto _ : state)
    if (!open(zels[k++ % 2])) state.SkipWithError(failure);
  // Pages faulted in per open: where the time goes on a machine that is slow
  // to fault them.
  state.counters["faults"] = static_cast<double>(MinorFaults() - faults0) / std::max<int64_t>(1, state.iterations());
}

void BM_DataManagerOpen(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string zels[] = {DataSet(n, 0), DataSet(n, 1)};
  auto open = [&](const std::string& zel) {
    CDataManager dm;
    return dm.OpenDataSet(zel, nullptr) == 1 && dm.GetLifetimeProfileCount() == n;
  };
  TimeOpens(state, "BM_DataManagerOpen", zels, open, "open failed");
}

void BM_ProgramFileOpen(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string zels[] = {DataSet(n, 0), DataSet(n, 1)};
  CLumivexApp& app = Program().program->App();
  auto open = [&](const std::string& zel) {
    if (!app.OpenFileByExtension(zel) || app.m_DataManager.GetLifetimeProfileCount() != n) return false;
    // The first paint of every window.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible()) w->repaint();
    QApplication::processEvents();
    return true;
  };
  TimeOpens(state, "BM_ProgramFileOpen", zels, open, "File Open failed");
}

void Register() {
  for (int n : kSizes) {
    const int iterations = n >= 3000 ? 4 : n >= 300 ? 8 : 20;
    benchmark::RegisterBenchmark("BM_DataManagerOpen", BM_DataManagerOpen)
        ->Arg(n)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iterations);
    benchmark::RegisterBenchmark("BM_ProgramFileOpen", BM_ProgramFileOpen)
        ->Arg(n)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(iterations);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // --save=FOLDER:DECAYS[:CHANNELS] only writes such a data set (for a run
  // of the program itself on it); --data-open=ZEL only opens one through the
  // data manager, for the program's peak memory to be set against.
  if (argc == 2 && std::strncmp(argv[1], "--data-open=", 12) == 0) {
    CDataManager dm;
    const Clock::time_point t0 = Clock::now();
    if (dm.OpenDataSet(argv[1] + 12, nullptr) != 1) return 1;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    std::printf("%d decays in %.0f ms, peak %ld kB\n", dm.GetLifetimeProfileCount(), ms, u.ru_maxrss);
    return 0;
  }
  if (argc == 2 && std::strncmp(argv[1], "--save=", 7) == 0) {
    const std::string arg = argv[1] + 7;
    const std::size_t colon = arg.find(':');
    if (colon == std::string::npos) return 2;
    const std::size_t second = arg.find(':', colon + 1);
    const int n = std::atoi(arg.c_str() + colon + 1);
    const int channels = second == std::string::npos ? kChannels : std::atoi(arg.c_str() + second + 1);
    if (n <= 0 || channels <= 0) return 2;
    const std::string zel = SaveDataSet(arg.substr(0, colon), n, 0, channels);
    if (zel.empty()) return 1;
    std::printf("%s\n", zel.c_str());
    return 0;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication qapp(argc, argv);
  res::SetLanguage(res::Language::kEnglish);
  // A box would wait for an answer nobody gives.
  plat::SetMessageBoxResponder([](const plat::MessageBoxRequest& r) { return plat::DefaultAnswer(r.flags); });
  std::string tmpl = (fs::temp_directory_path() / "bench-file-open-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return 1;
  g_Root = tmpl;
  Register();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchsupport::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (int n : kSizes) {
    const std::string arg = "/" + std::to_string(n) + "/iterations:";
    double program = 0, data = 0;
    for (const auto& [name, t] : reporter.times) {
      if (name.rfind("BM_ProgramFileOpen" + arg, 0) == 0) program = t;
      if (name.rfind("BM_DataManagerOpen" + arg, 0) == 0) data = t;
    }
    if (program > 0 && data > 0)
      std::printf("File Open %d decays: %.1f ms (%.3f ms per decay), data manager %.1f ms: %.2f x (target <= 2)\n", n,
                  program, program / n, data, program / data);
    const auto first = g_FirstMs.find({"BM_ProgramFileOpen", n});
    if (first != g_FirstMs.end() && data > 0)
      std::printf("  its first open after start: %.1f ms, %.2f x the data manager's open (its own first %.1f ms)\n",
                  first->second, first->second / data, g_FirstMs[{"BM_DataManagerOpen", n}]);
  }
  g_Running.reset();
  plat::SetMessageBoxResponder(nullptr);
  std::error_code ec;
  fs::remove_all(g_Root, ec);
  benchmark::Shutdown();
  return 0;
}
