// Saving and opening a data set of 300 decays of 8192 channels through the
// data manager, against writing and reading the same files' bytes with plain
// file I/O (the writes also as each file synced and renamed into place, and
// each folder synced once), and against one thread that reads the same files
// and converts every number in them with std::from_chars. Prints the ratios
// at the end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/data/DataManager.h"
#include "platform/core/paths.h"
#include "platform/core/profile.h"
#include "bench/support/bench_support.h"

namespace {

using benchsupport::RatioReporter;
using benchsupport::SumOfNumbers;

// One shared set of synthetic decays, built on first use in a temporary folder, feeds the
// benchmarks. A save through the data manager writes it under Set, and CollectContents keeps the
// names and bytes of the resulting files; the plain and synced writers put those bytes under
// plain, and the readers go back to the files in Set. main prints the ratios by name and then
// deletes the temporary folder.
constexpr int kProfiles = 300;
constexpr int kChannels = 8192;

// names and contents run in parallel: entry i of one belongs to entry i of the other. Both stay
// empty until CollectContents runs.
struct Data {
  std::string dir;
  std::unique_ptr<CDataManager> dm;
  std::vector<std::string> names;     // relative to the data-set folder
  std::vector<std::string> contents;  // what the save wrote
};

Data& Shared() {
  // Built by the first caller and then shared, so the cost of making 300 decays is paid once per
  // process.
  static Data d = [] {
    Data x;
    // Not const, because mkdtemp writes the final name into the string's own buffer.
    std::string tmpl = (std::filesystem::temp_directory_path() / "bench-dataset-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    x.dir = tmpl;
    x.dm = std::make_unique<CDataManager>();
    *x.dm->EditLifetimeSaveSetup() = CLifetimeSaveSetupData{0, 0, 0, 0, 0};
    for (int i = 0; i < kProfiles; ++i) {
      auto p = std::make_unique<CLifetimeProfData>();
      p->SetSize(kChannels);
      p->Name = "Decay" + std::to_string(i);
      for (int k = 0; k < kChannels; ++k) {
        p->Time[k] = 0.025 * k;
        // Whole numbers, as counts are. The second term, 0 to 12, varies with the decay's index so
        // that the files differ: for i = 0, channel 0 gives 10000 + 0 and channel 1000 gives 1353
        // + 6.
        p->Counts[k] = std::round(10000.0 * std::exp(-0.002 * k)) + (k * 7 + i) % 13;
      }
      p->TimeDisplay = p->Time;
      x.dm->AddLifetimeProfile(std::move(p));
    }
    return x;
  }();
  return d;
}

std::string SetFolder() { return Shared().dir + "/Set"; }

void CollectContents(Data& d) {
  // The first save's files are kept; later calls return here without reading the disk again.
  if (!d.contents.empty()) return;
  const std::string folder = SetFolder();
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    if (!e.is_regular_file()) continue;
    std::string s;
    plat::ReadWholeFile(e.path().string(), s);
    // The relative path lets the same name be used below both Set and plain.
    d.names.push_back(std::filesystem::relative(e.path(), folder).string());
    d.contents.push_back(std::move(s));
  }
  // The writers open files but create no folders, so the subfolders must exist beforehand. A save
  // that used another subfolder would need it added to this list.
  for (const char* sub : {"IRF", "PRF", "ANI"}) std::filesystem::create_directories(d.dir + "/plain/" + sub);
}

// The shared data once saved, with the bytes of its files.
Data& Saved() {
  Data& d = Shared();
  // Saves here if no benchmark has done so yet, so the callers also work when a filter leaves out
  // BM_SaveDataSet.
  if (d.contents.empty()) {
    d.dm->SaveDataSet(SetFolder(), 0, 1, -1);
    CollectContents(d);
  }
  return d;
}

void BM_SaveDataSet(benchmark::State& state) {
  Data& d = Shared();
  for (auto _ : state)
    if (d.dm->SaveDataSet(SetFolder(), 0, 1, -1) != 1) state.SkipWithError("save failed");
  // After the loop, so reading the files back is not timed.
  CollectContents(d);
}

void PlainWrite(Data& d) {
  for (std::size_t i = 0; i < d.names.size(); ++i) {
    // Truncates and rewrites in place with no sync, so the time covers handing the bytes to the
    // system, not their arrival on the disk.
    std::FILE* f = std::fopen((d.dir + "/plain/" + d.names[i]).c_str(), "wb");
    std::fwrite(d.contents[i].data(), 1, d.contents[i].size(), f);
    std::fclose(f);
  }
}

void BM_PlainWrite(benchmark::State& state) {
  Data& d = Saved();
  for (auto _ : state) PlainWrite(d);
}

// Each file written beside its place, synced and renamed over it; then each
// folder synced once: what an atomic, durable save of the same bytes costs.
void SyncedWrite(Data& d) {
  std::set<std::string> folders;
  for (std::size_t i = 0; i < d.names.size(); ++i) {
    const std::string path = d.dir + "/plain/" + d.names[i];
    const std::string tmp = path + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) std::abort();
    // The order matters: the data is synced before the rename, so the final name does not come to
    // stand for a file whose bytes are not yet stored. A short write counts as a failure too.
    if (::write(fd, d.contents[i].data(), d.contents[i].size()) != static_cast<ssize_t>(d.contents[i].size()) ||
        ::fdatasync(fd) != 0 || ::close(fd) != 0 || std::rename(tmp.c_str(), path.c_str()) != 0)
      std::abort();
    // A set, so that a folder holding hundreds of files is still synced once.
    folders.insert(std::filesystem::path(path).parent_path().string());
  }
  for (const std::string& folder : folders) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A rename changes the folder, not the file, so the new names are durable after the folder
    // itself is synced.
    if (fd < 0 || ::fsync(fd) != 0) std::abort();
    ::close(fd);
  }
}

void BM_SyncedWrite(benchmark::State& state) {
  Data& d = Saved();
  for (auto _ : state) SyncedWrite(d);
}

void BM_OpenDataSet(benchmark::State& state) {
  Saved();
  for (auto _ : state) {
    // A fresh manager per iteration starts with no profiles, so the count below reflects this open
    // alone. Its destruction falls inside the timed loop.
    CDataManager dm;
    dm.OpenDataSet(SetFolder() + "/Set.zel", nullptr);
    if (dm.GetLifetimeProfileCount() != kProfiles) state.SkipWithError("open lost profiles");
  }
}

void BM_PlainRead(benchmark::State& state) {
  Data& d = Shared();
  std::string buf;
  for (auto _ : state)
    for (std::size_t i = 0; i < d.names.size(); ++i) {
      std::FILE* f = std::fopen((SetFolder() + "/" + d.names[i]).c_str(), "rb");
      // The buffer is reused from file to file, so it allocates again just when a larger file
      // comes along.
      buf.resize(d.contents[i].size());
      benchmark::DoNotOptimize(std::fread(buf.data(), 1, buf.size(), f));
      std::fclose(f);
    }
}

void BM_FromCharsRead(benchmark::State& state) {
  Data& d = Saved();
  std::string buf;
  for (auto _ : state)
    for (std::size_t i = 0; i < d.names.size(); ++i) {
      std::FILE* f = std::fopen((SetFolder() + "/" + d.names[i]).c_str(), "rb");
      buf.resize(d.contents[i].size());
      // Cut to the bytes really read, so that the number parser does not run over leftover content
      // after a short read.
      buf.resize(std::fread(buf.data(), 1, buf.size(), f));
      std::fclose(f);
      benchmark::DoNotOptimize(SumOfNumbers(buf));
    }
}

// Benchmarks run in the order registered, so the save comes first and leaves its files for the
// others. A fixed iteration count also becomes part of the reported name, as in
// BM_SaveDataSet/iterations:3.
BENCHMARK(BM_SaveDataSet)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SyncedWrite)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenDataSet)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FromCharsRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Matches by prefix, since the reported names can carry a suffix such as /iterations:3. A
  // benchmark that did not run matches nothing and its line is left out.
  auto ratio = [&](const std::string& a, const std::string& b) {
    for (const auto& [name, t] : reporter.times)
      if (name.rfind(a, 0) == 0)
        for (const auto& [name2, t2] : reporter.times)
          if (name2.rfind(b, 0) == 0 && t2 > 0) std::printf("%s / %s: %.1f\n", a.c_str(), b.c_str(), t / t2);
  };
  std::size_t bytes = 0;
  for (const std::string& s : Shared().contents) bytes += s.size();
  std::printf("%d decays of %d channels: %zu files, %.1f MB\n", kProfiles, kChannels, Shared().contents.size(),
              bytes / 1e6);
  ratio("BM_SaveDataSet", "BM_PlainWrite");
  ratio("BM_SaveDataSet", "BM_SyncedWrite");
  ratio("BM_OpenDataSet", "BM_PlainRead");
  ratio("BM_OpenDataSet", "BM_FromCharsRead");
  // With an error code, a failed cleanup is ignored instead of throwing out of main.
  std::error_code ec;
  std::filesystem::remove_all(Shared().dir, ec);
  benchmark::Shutdown();
  return 0;
}
