// Settings files as the program uses them: a few hundred keys read at
// start-up and written back at exit, a record's keys in one batch.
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

// Every key written back as a record writes its keys: one batch, one
// replace of the file at its commit.
void BM_WriteEveryKey(benchmark::State& state) {
  Fixture& f = Data();
  int round = 0;
  for (auto _ : state) {
    const std::string value = std::to_string(++round);
    plat::ProfileFile batch(f.file, plat::ProfileWrites::Batched);
    for (const auto& [section, key] : f.keys) batch.WriteString(section.c_str(), key.c_str(), value.c_str());
    if (!batch.Commit()) state.SkipWithError("commit failed");
  }
  state.counters["keys"] = static_cast<double>(f.keys.size());
}
BENCHMARK(BM_WriteEveryKey)->Unit(benchmark::kMillisecond);

// The same keys written one call each, every write replacing the file.
void BM_WriteEveryKeyOneByOne(benchmark::State& state) {
  Fixture& f = Data();
  int round = 0;
  for (auto _ : state) {
    const std::string value = std::to_string(++round);
    for (const auto& [section, key] : f.keys)
      plat::WritePrivateProfileString(section.c_str(), key.c_str(), value.c_str(), f.file);
  }
  state.counters["keys"] = static_cast<double>(f.keys.size());
}
BENCHMARK(BM_WriteEveryKeyOneByOne)->Unit(benchmark::kMillisecond)->Iterations(2);

// The baseline of the writes: the whole file written once, synced and
// renamed into place.
void BM_OneSyncedWrite(benchmark::State& state) {
  Fixture& f = Data();
  std::string text;
  if (!plat::ReadWholeFile(f.file, text)) state.SkipWithError("no file");
  const std::string copy = f.dir + "/copy.ini";
  for (auto _ : state) {
    if (!plat::WriteFileAtomic(copy, text)) state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_OneSyncedWrite)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime() * Scale(r.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatio() const {
    std::printf("\n");
    // The time of `name` against the time of `baseline`, when both ran.
    const auto print = [&](const char* name, const char* baseline, const char* what, const char* target) {
      const auto t = times_.find(name), base = times_.find(baseline);
      if (t != times_.end() && base != times_.end() && base->second > 0)
        std::printf("%s: %.2f%s\n", what, t->second / base->second, target);
    };
    print("BM_ReadEveryKeyOneReader", "BM_ParseOnce", "Reading every key through one reader / one parse of the file",
          " (target: under 2)");
    print("BM_ReadEveryKey", "BM_ParseOnce", "Reading every key by one call each / one parse of the file", "");
    print("BM_WriteEveryKey", "BM_OneSyncedWrite", "Writing every key in one batch / one synced write of the file",
          " (target: at most 2)");
    print("BM_WriteEveryKeyOneByOne/iterations:2", "BM_OneSyncedWrite",
          "Writing every key by one call each / one synced write of the file", "");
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
