// Settings files as the program uses them: a few hundred keys read at
// start-up and written back key by key at exit.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/core/numconv.h"
#include "platform/core/paths.h"
#include "platform/core/profile.h"

namespace {

constexpr int kSections = 10;
constexpr int kKeysPerSection = 70;  // 700 keys, about the size of a TDC timing file

struct Fixture {
  std::string dir;
  std::string file;
  std::vector<std::pair<std::string, std::string>> keys;  // section, key

  Fixture() {
    std::string tmpl = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/lumivex-bench-XXXXXX";
    dir = ::mkdtemp(tmpl.data());
    file = dir + "/settings.ini";
    std::string text;
    for (int s = 0; s < kSections; ++s) {
      const std::string section = "Section" + std::to_string(s);
      text += "[" + section + "]\r\n";
      for (int k = 0; k < kKeysPerSection; ++k) {
        const std::string key = "SettingNumber" + std::to_string(k);
        keys.emplace_back(section, key);
        text += key + "=" +
                (k % 3 == 0   ? plat::Format("%lf", k * 1.25)
                 : k % 3 == 1 ? std::to_string(k * 7)
                              : "Text value " + std::to_string(k)) +
                "\r\n";
      }
    }
    plat::WriteFileAtomic(file, text);
  }
  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};

Fixture& Data() {
  static Fixture f;
  return f;
}

// One parse of the file: the cache dropped, one value read.
void BM_ParseOnce(benchmark::State& state) {
  Fixture& f = Data();
  char buf[1024];
  for (auto _ : state) {
    plat::FlushProfileCache(f.file);
    benchmark::DoNotOptimize(plat::GetPrivateProfileString("Section0", "SettingNumber0", "", buf, sizeof buf, f.file));
  }
}
BENCHMARK(BM_ParseOnce);

// Every key of the file read through one reader object, as a record reads
// its batch: the file is checked once, when the object is made.
void BM_ReadEveryKeyOneReader(benchmark::State& state) {
  Fixture& f = Data();
  char buf[1024];
  for (auto _ : state) {
    plat::FlushProfileCache(f.file);
    const plat::ProfileFile reader(f.file);
    for (const auto& [section, key] : f.keys)
      benchmark::DoNotOptimize(reader.GetString(section.c_str(), key.c_str(), "", buf, sizeof buf));
  }
  state.counters["keys"] = static_cast<double>(f.keys.size());
}
BENCHMARK(BM_ReadEveryKeyOneReader);

// Every key of the file read by one call each (one check of the file per
// key), starting from a cold cache.
void BM_ReadEveryKey(benchmark::State& state) {
  Fixture& f = Data();
  char buf[1024];
  for (auto _ : state) {
    plat::FlushProfileCache(f.file);
    for (const auto& [section, key] : f.keys)
      benchmark::DoNotOptimize(
          plat::GetPrivateProfileString(section.c_str(), key.c_str(), "", buf, sizeof buf, f.file));
  }
  state.counters["keys"] = static_cast<double>(f.keys.size());
}
BENCHMARK(BM_ReadEveryKey);

// Every key written back one by one, each write replacing the file.
void BM_WriteEveryKey(benchmark::State& state) {
  Fixture& f = Data();
  int round = 0;
  for (auto _ : state) {
    const std::string value = std::to_string(++round);
    for (const auto& [section, key] : f.keys)
      plat::WritePrivateProfileString(section.c_str(), key.c_str(), value.c_str(), f.file);
  }
  state.counters["keys"] = static_cast<double>(f.keys.size());
}
BENCHMARK(BM_WriteEveryKey)->Unit(benchmark::kMillisecond)->Iterations(3);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime() * Scale(r.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio() const {
    const auto parse = times_.find("BM_ParseOnce");
    if (parse == times_.end() || parse->second <= 0) return;
    const auto print = [&](const char* name, const char* what, const char* target) {
      const auto read = times_.find(name);
      if (read != times_.end())
        std::printf("%s / one parse of the file: %.2f%s\n", what, read->second / parse->second, target);
    };
    std::printf("\n");
    print("BM_ReadEveryKeyOneReader", "Reading every key through one reader", " (target: under 2)");
    print("BM_ReadEveryKey", "Reading every key by one call each", "");
  }

 private:
  static double Scale(benchmark::TimeUnit u) {
    switch (u) {
      case benchmark::kNanosecond:
        return 1e-9;
      case benchmark::kMicrosecond:
        return 1e-6;
      case benchmark::kMillisecond:
        return 1e-3;
      default:
        return 1.0;
    }
  }
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio();
  benchmark::Shutdown();
  return 0;
}
