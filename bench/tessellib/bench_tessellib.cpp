// Writing and reading 300 decays of 8192 channels through TesselLib (one
// profile file each, as a data set holds them), against writing and reading
// the same bytes with plain file I/O, and reading them while one thread
// converts every number in them with std::from_chars. Prints the ratios at
// the end.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "libs/tessellib/TesselLib.h"
#include "bench/support/bench_support.h"

namespace {

using benchsupport::RatioReporter;
using benchsupport::SumOfNumbers;

// Every benchmark here works on the one Data that Shared() builds on first use, with a temporary
// folder of its own. WriteThroughLibrary fills that folder with the library's files,
// PrepareContents reads them back into memory once, and PlainWrite puts those same bytes under the
// plain subfolder. Each benchmark does its preparation before its timed loop, so it can run alone
// or in any order. At the end main looks the times up by benchmark name, prints the ratios and
// removes the folder.
constexpr int kProfiles = 300;
constexpr int kChannels = 8192;

struct Data {
  std::string dir;
  std::vector<double> x, y;
  std::vector<std::string> names;
  std::vector<std::string> contents;  // the bytes the library wrote, for plain I/O
  tagANALYZECONDITION block{};
};

// The static is built once and handed out by reference, so contents filled by one benchmark are
// still there for the next.
Data& Shared() {
  static Data d = [] {
    Data d;
    std::string tmpl = (std::filesystem::temp_directory_path() / "bench-tessel-XXXXXX").string();
    // mkdtemp replaces the six X in place, so it needs a writable buffer, and dir may be copied
    // from tmpl only afterwards.
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    d.dir = tmpl;
    std::filesystem::create_directory(d.dir + "/plain");
    d.x.resize(kChannels);
    d.y.resize(kChannels);
    for (int i = 0; i < kChannels; ++i) {
      d.x[i] = i * 0.0122;
      // The second term is a repeatable scatter between 0 and 96 * 0.37 = 35.52; channel 1 gets
      // 7919 % 97 = 62, so 22.94. It keeps the late channels from being plain zeros once the
      // exponential has died away.
      d.y[i] = 10000.0 * std::exp(-d.x[i] / 2.5) + (i * 7919 % 97) * 0.37;
    }
    for (int i = 0; i < kProfiles; ++i) d.names.push_back("decay" + std::to_string(i) + ".dat");
    d.block.Version = 9;
    d.block.BoardType = 2;
    d.block.MNFactor = 1.0;
    d.block.ChannelCount = kChannels;
    return d;
  }();
  return d;
}

// Runs one whole library session, from TESSEL_Initialize to TESSEL_Terminate, and returns the
// result of the save, where BM_LibraryWrite takes 1 as success. The result is held in r so that
// the session is also closed after a failed save.
int WriteThroughLibrary(Data& d) {
  TESSEL_Initialize(2);
  for (const std::string& name : d.names) {
    TESSEL_AddAxisData(d.x.data(), d.y.data(), kChannels, "", name.c_str(), "decay");
    // The same block goes in after each profile, so there are as many condition blocks as
    // profiles.
    TESSEL_AddAnalyzeCondition(&d.block);
  }
  TESSEL_SetXUnit("");
  const int r = TESSEL_SaveWithNoSetfile(d.dir.c_str());
  TESSEL_Terminate();
  return r;
}

void BM_LibraryWrite(benchmark::State& state) {
  Data& d = Shared();
  for (auto _ : state)
    if (WriteThroughLibrary(d) != 1) state.SkipWithError("save failed");
}

void BM_LibraryRead(benchmark::State& state) {
  Data& d = Shared();
  // Writes the files first, so that reading does not depend on BM_LibraryWrite having run.
  WriteThroughLibrary(d);
  std::vector<double> x(kChannels), y(kChannels);
  for (auto _ : state) {
    for (const std::string& name : d.names) {
      // The session starts afresh for each file, and the profile just loaded is then fetched at
      // index 0.
      TESSEL_Initialize(1);
      const std::string path = d.dir + "/" + name;
      if (TESSEL_LoadSingleProfile(path.c_str(), 0) != 1 ||
          TESSEL_GetAxisData(0, x.data(), y.data(), kChannels, nullptr, 0, nullptr) != 1)
        state.SkipWithError("load failed");
    }
    benchmark::DoNotOptimize(y.data());
  }
  TESSEL_Terminate();
}

// Does its work only while contents is empty, so the plain benchmarks share one copy. PlainWrite
// indexes contents by the position in names, so this must run before it.
void PrepareContents(Data& d) {
  if (!d.contents.empty()) return;
  WriteThroughLibrary(d);
  for (const std::string& name : d.names) {
    std::FILE* f = std::fopen((d.dir + "/" + name).c_str(), "rb");
    std::string s;
    char buf[65536];
    // Only the n bytes just read are appended, so a short last block brings in nothing left over
    // from the block before.
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
    d.contents.push_back(std::move(s));
  }
}

void PlainWrite(Data& d, bool sync) {
  for (std::size_t i = 0; i < d.names.size(); ++i) {
    const std::string path = d.dir + "/plain/" + d.names[i];
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(d.contents[i].data(), 1, d.contents[i].size(), f);
    if (sync) {
      // fdatasync sees only what has reached the descriptor, so the stdio buffer must be flushed
      // first.
      std::fflush(f);
      ::fdatasync(::fileno(f));
    }
    std::fclose(f);
  }
}

void BM_PlainWrite(benchmark::State& state) {
  Data& d = Shared();
  PrepareContents(d);
  for (auto _ : state) PlainWrite(d, false);
}

// The library writes each file through a temporary file, synced and renamed;
// this is the plain write with the same sync, for reference.
void BM_PlainWriteSynced(benchmark::State& state) {
  Data& d = Shared();
  PrepareContents(d);
  for (auto _ : state) PlainWrite(d, true);
}

void BM_PlainRead(benchmark::State& state) {
  Data& d = Shared();
  PrepareContents(d);
  PlainWrite(d, false);
  std::string buf;
  for (auto _ : state) {
    for (std::size_t i = 0; i < d.names.size(); ++i) {
      std::FILE* f = std::fopen((d.dir + "/plain/" + d.names[i]).c_str(), "rb");
      // The size is known from contents, so one fread can take the whole file.
      buf.resize(d.contents[i].size());
      benchmark::DoNotOptimize(std::fread(buf.data(), 1, buf.size(), f));
      std::fclose(f);
    }
  }
}

void BM_FromCharsRead(benchmark::State& state) {
  Data& d = Shared();
  PrepareContents(d);
  PlainWrite(d, false);
  std::string buf;
  for (auto _ : state) {
    for (std::size_t i = 0; i < d.names.size(); ++i) {
      std::FILE* f = std::fopen((d.dir + "/plain/" + d.names[i]).c_str(), "rb");
      buf.resize(d.contents[i].size());
      // Cuts the buffer to the bytes really read, so that SumOfNumbers parses nothing beyond them.
      buf.resize(std::fread(buf.data(), 1, buf.size(), f));
      std::fclose(f);
      benchmark::DoNotOptimize(SumOfNumbers(buf));
    }
  }
}

// The reporter keeps each time in its benchmark's own unit, so the two sides of a ratio must be
// given the same one.
BENCHMARK(BM_LibraryWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWriteSynced)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromCharsRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto ratio = [&](const char* a, const char* b) {
    const auto ia = reporter.times.find(a), ib = reporter.times.find(b);
    // A benchmark left out by a filter has no entry, and its ratio is then not printed.
    if (ia == reporter.times.end() || ib == reporter.times.end() || ib->second <= 0) return;
    std::printf("%s / %s: %.2f\n", a, b, ia->second / ib->second);
  };
  std::size_t bytes = 0;
  for (const std::string& s : Shared().contents) bytes += s.size();
  std::printf("%d profiles of %d channels, %.1f MB of profile files\n", kProfiles, kChannels, bytes / 1e6);
  ratio("BM_LibraryWrite", "BM_PlainWrite");
  ratio("BM_LibraryWrite", "BM_PlainWriteSynced");
  ratio("BM_LibraryRead", "BM_PlainRead");
  ratio("BM_LibraryRead", "BM_FromCharsRead");
  std::error_code ec;
  // With the error code passed, a failed removal does not throw and the run still ends normally.
  std::filesystem::remove_all(Shared().dir, ec);
  benchmark::Shutdown();
  return 0;
}
