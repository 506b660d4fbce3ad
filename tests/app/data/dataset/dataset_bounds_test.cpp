// Data sets made by hand as a hostile user would: folders and names at the
// length limits, links planted inside the folder, and indexes that name one
// file over and over.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dataset_test_support.h"
#include "app/data/DataManager.h"
#include "app/data/DataSetFiles.h"
#include "platform/core/msgbox.h"
#include "platform/core/paths.h"
#include "platform/core/text.h"
#include "tests/support/fifo_watch.h"

namespace fs = std::filesystem;

namespace {

CMeasCondition BoundsCondition(double emission) {
  CMeasCondition c;
  c.Version = 9;
  c.EmissionWavelength = emission;
  c.MeasDate = "2026/01/02 03:04:05";
  return c;
}

std::unique_ptr<CLifetimeProfData> BoundsDecay(const std::string& name, int n, double emission) {
  auto p = std::make_unique<CLifetimeProfData>();
  p->SetSize(n);
  p->Name = name;
  for (int i = 0; i < n; ++i) {
    p->Time[i] = 0.5 * i;
    p->Counts[i] = std::round(1000.0 * std::exp(-0.01 * i)) + 3.0;
  }
  p->TimeDisplay = p->Time;
  p->MeasCondition = BoundsCondition(emission);
  return p;
}

std::unique_ptr<CIRFProfData> Irf(const std::string& name, int n, double emission) {
  auto irf = std::make_unique<CIRFProfData>();
  irf->SetSize(n);
  irf->Name = name;
  for (int i = 0; i < n; ++i) {
    irf->Time[i] = 0.5 * i;
    irf->Counts[i] = i == 3 ? 500 : 1;
  }
  irf->MeasCondition = BoundsCondition(emission);
  return irf;
}

std::unique_ptr<CSpectProfData> BoundsSpectrum(const std::string& name, int n) {
  auto s = std::make_unique<CSpectProfData>();
  s->SetSize(n);
  s->Name = name;
  for (int i = 0; i < n; ++i) {
    s->Wavelength[i] = 400 + i;
    s->Values[i] = 10.0 * i;
  }
  s->SpectCondition.MeasDate = "2026/01/02 03:04:05";
  return s;
}

// Every file and folder below root, with the bytes of each file.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string p = e.path().string();
    out[p] = e.is_symlink()        ? "link:" + fs::read_symlink(e.path()).string()
             : e.is_regular_file() ? ReadFile(p)
                                   : "folder";
  }
  return out;
}

bool IsLinkAt(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The peak checks measure the open, not the freed blocks the sanitizer holds
// back (256 MB by default, more than the bounds), so that they do not depend
// on which tests ran before; an ASAN_OPTIONS setting still wins.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "quarantine_size_mb=16";
}
#endif

namespace {

// Peak resident memory (kB) since the last reset of the high-water mark.
long PeakKiB() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

long ResetPeakKiB() {
  if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);  // resets the high-water mark to the current size
    std::fclose(f);
  }
  return PeakKiB();
}

// How much the peak resident memory grows (kB) while run runs.
long PeakGrowthKiB(const std::function<void()>& run) {
  const long base = ResetPeakKiB();
  run();
  EXPECT_GT(base, 0);
  return PeakKiB() - base;
}

class DataSetBoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetMessageBoxResponder([this](const plat::MessageBoxRequest&) {
      ++questions;
      return plat::IDYES;
    });
  }
  void TearDown() override { plat::SetMessageBoxResponder(nullptr); }

  static void PlainNames(CDataManager& dm) {
    *dm.EditLifetimeSaveSetup() = CLifetimeSaveSetupData{0, 0, 0, 0, 0};
    *dm.EditSpectrumSaveSetup() = CSpectrumSaveSetupData{0, 0, 0, 0, 0, 0};
  }

  // Two decays (one with an IRF copy), an IRF and two spectra.
  static void Fill(CDataManager& dm, const std::string& decayName = "Sample1") {
    PlainNames(dm);
    auto a = BoundsDecay(decayName, 64, 450);
    a->HasIRF = 1;
    a->IRFName = "Lamp";
    for (int i = 0; i < 64; ++i) a->IRF[i] = i == 3 ? 500 : 1;
    dm.AddLifetimeProfile(std::move(a));
    dm.AddLifetimeProfile(BoundsDecay("Plain", 32, 500));
    dm.AddIRFProfile(Irf("Lamp", 64, 450));
    dm.AddSpectProfile(BoundsSpectrum("SpecA", 30));
    dm.AddSpectProfile(BoundsSpectrum("SpecB", 20));
  }

  static void ExpectSameData(const CDataManager& a, const CDataManager& b) {
    ASSERT_EQ(b.GetLifetimeProfileCount(), a.GetLifetimeProfileCount());
    for (int i = 0; i < a.GetLifetimeProfileCount(); ++i) {
      EXPECT_EQ(b.GetLifetimeProfile(i)->Name, a.GetLifetimeProfile(i)->Name);
      EXPECT_EQ(b.GetLifetimeProfile(i)->Counts, a.GetLifetimeProfile(i)->Counts);
      EXPECT_EQ(b.GetLifetimeProfile(i)->HasIRF, a.GetLifetimeProfile(i)->HasIRF);
    }
    ASSERT_EQ(b.GetIRFProfileCount(), a.GetIRFProfileCount());
    for (int i = 0; i < a.GetIRFProfileCount(); ++i) EXPECT_EQ(b.GetIRFProfile(i)->Counts, a.GetIRFProfile(i)->Counts);
    ASSERT_EQ(b.GetSpectProfileCount(), a.GetSpectProfileCount());
    for (int i = 0; i < a.GetSpectProfileCount(); ++i) {
      EXPECT_EQ(b.GetSpectProfile(i)->Name, a.GetSpectProfile(i)->Name);
      EXPECT_EQ(b.GetSpectProfile(i)->Values, a.GetSpectProfile(i)->Values);
    }
  }

  // A folder whose path is at least length bytes, below dir.
  std::string DeepFolder(std::size_t length) const {
    std::string folder = dir.path();
    while (folder.size() + 61 < length) folder += "/" + std::string(60, 'd');
    folder += "/" + std::string(length - folder.size() - 1, 'S');
    return folder;
  }

  // After an open of SaveFourDecays' set into a manager holding decay Kept
  // and IRF KeptLamp (modified): the set whole, or what was there.
  static void ExpectWholeOrKept(const CDataManager& back, bool whole) {
    EXPECT_EQ(back.GetLifetimeProfileCount(), whole ? 5 : 1);
    EXPECT_EQ(back.GetLifetimeProfile(0)->Name, "Kept");
    ASSERT_EQ(back.GetIRFProfileCount(), 1);
    EXPECT_EQ(back.GetIRFProfile(0)->Name, whole ? "Lamp" : "KeptLamp");
    EXPECT_EQ(back.GetSpectProfileCount(), whole ? 1 : 0);
    EXPECT_EQ(back.IsModified(), whole ? 0 : 1);
  }
  // Four decays of 100 points, an IRF of 10 and a spectrum of 10, saved as
  // dir/Set; its folder, or empty.
  std::string SaveFourDecays() const {
    CDataManager dm;
    PlainNames(dm);
    for (const char* n : {"A", "B", "C", "D"}) dm.AddLifetimeProfile(BoundsDecay(n, 100, 450));
    dm.AddIRFProfile(Irf("Lamp", 10, 999));
    dm.AddSpectProfile(BoundsSpectrum("SpecA", 10));
    const std::string d = dir / "Set";
    return dm.SaveDataSet(d, 1, 1, -1) == 1 ? d : std::string();
  }

  int questions = 0;
  TempDir dir;
};

TEST_F(DataSetBoundsTest, DeepFolderSavesAndReopensWholeWritingNothingBeside) {
  for (std::size_t length : {250u, 300u, 600u}) {
    SCOPED_TRACE(length);
    CDataManager dm;
    Fill(dm);
    const std::string folder = DeepFolder(length);
    ASSERT_EQ(folder.size(), length);
    const std::string parent = plat::FolderOf(folder);
    ASSERT_TRUE(plat::CreateFolders(parent));
    const auto before = Snapshot(parent);
    ASSERT_EQ(dm.SaveDataSet(folder, 1, 1, -1), 1);
    // The parent gained the data-set folder and nothing else.
    auto after = Snapshot(parent);
    for (auto it = after.begin(); it != after.end();)
      it = it->first.rfind(folder + "/", 0) == 0 || it->first == folder ? after.erase(it) : std::next(it);
    EXPECT_EQ(after, before);

    CDataManager back;
    ASSERT_EQ(back.OpenDataSet(folder + "/" + plat::FileNameOf(folder) + ".zel", nullptr), 1);
    ExpectSameData(dm, back);
  }

  // An intact data set copied into such a folder opens whole too.
  CDataManager dm;
  Fill(dm);
  ASSERT_EQ(dm.SaveDataSet(dir / "Short", 1, 1, -1), 1);
  const std::string deep = DeepFolder(320);
  ASSERT_TRUE(plat::CreateFolders(deep));
  fs::copy(dir / "Short", deep, fs::copy_options::recursive);
  CDataManager back;
  ASSERT_EQ(back.OpenDataSet(deep + "/Short.zel", nullptr), 1);
  ExpectSameData(dm, back);
}

TEST_F(DataSetBoundsTest, LongNamesSaveAndReopen) {
  const std::string kana = "\xe3\x81\x82";  // one character of three bytes
  struct Case {
    const char* what;
    std::string name;
  };
  std::vector<Case> cases;
  for (std::size_t n : {230u, 239u, 240u, 251u, 252u, 255u}) cases.push_back({"ascii", std::string(n, 'N')});
  for (std::size_t chars : {77u, 80u, 84u, 85u}) {  // 231 to 255 bytes
    std::string name;
    for (std::size_t i = 0; i < chars; ++i) name += kana;
    cases.push_back({"multi-byte", name});
  }
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " " + std::to_string(c.name.size()));
    CDataManager dm;
    PlainNames(dm);
    dm.AddLifetimeProfile(BoundsDecay(c.name, 16, 450));
    dm.AddIRFProfile(Irf(c.name, 16, 450));
    dm.AddSpectProfile(BoundsSpectrum(c.name, 8));
    const std::string folder = dir / ("Set" + std::to_string(k++));
    ASSERT_EQ(dm.SaveDataSet(folder, 1, 1, -1), 1);
    for (const auto& e : fs::recursive_directory_iterator(folder))
      EXPECT_NE(e.path().filename().string()[0], '.') << e.path();  // no temporary file left

    CDataManager back;
    ASSERT_EQ(back.OpenDataSet(folder + "/" + plat::FileNameOf(folder) + ".zel", nullptr), 1);
    ASSERT_EQ(back.GetLifetimeProfileCount(), 1);
    EXPECT_EQ(back.GetLifetimeProfile(0)->Name, c.name);  // the set's comment keeps it whole
    EXPECT_EQ(back.GetLifetimeProfile(0)->Counts, dm.GetLifetimeProfile(0)->Counts);
    // A spectrum's name travels in its file's header, a short field there;
    // an IRF is named by its file, which has no room for ".irf" on a name
    // of 252 bytes or more. Both come back cut on a character boundary.
    ASSERT_EQ(back.GetSpectProfileCount(), 1);
    const std::string spectName = back.GetSpectProfile(0)->Name;
    EXPECT_EQ(c.name.rfind(spectName, 0), 0u);
    EXPECT_TRUE(plat::IsValidUtf8(spectName));
    EXPECT_EQ(back.GetSpectProfile(0)->Values, dm.GetSpectProfile(0)->Values);
    ASSERT_EQ(back.GetIRFProfileCount(), 1);
    const std::string irfName = back.GetIRFProfile(0)->Name;
    EXPECT_EQ(c.name.rfind(irfName, 0), 0u);
    EXPECT_GE(irfName.size(), std::min<std::size_t>(c.name.size(), plat::kMaxFileNameBytes - 4) - 2);
    EXPECT_EQ(back.GetIRFProfile(0)->Counts, dm.GetIRFProfile(0)->Counts);
  }
}

TEST_F(DataSetBoundsTest, FolderNameWithNoRoomForItsIndexIsRefusedBeforeWriting) {
  for (std::size_t n : {251u, 252u, 255u}) {
    SCOPED_TRACE(n);
    CDataManager dm;
    Fill(dm);
    const std::string folder = dir / std::string(n, 'F');
    const auto before = Snapshot(dir.path());
    if (n + 4 <= plat::kMaxFileNameBytes) {
      ASSERT_EQ(dm.SaveDataSet(folder, 1, 1, -1), 1);
      CDataManager back;
      ASSERT_EQ(back.OpenDataSet(folder + "/" + std::string(n, 'F') + ".zel", nullptr), 1);
      ExpectSameData(dm, back);
      fs::remove_all(folder);
    } else {
      EXPECT_EQ(dm.SaveDataSet(folder, 1, 1, -1), 0);
      EXPECT_EQ(dm.IsModified(), 1);
    }
    EXPECT_EQ(Snapshot(dir.path()), before);
  }
}

TEST_F(DataSetBoundsTest, LinksInsideTheFolderAreReplacedNeverWrittenThrough) {
  fs::create_directories(dir / "outside/irf");
  const std::map<std::string, std::string> targets = {
      {"set", "9\r\n2\r\nnot a set of ours\r\n"},  {"dat", "outside profile\r\n"}, {"zel", "[Other]\r\nSecret=1\r\n"},
      {"index", "[FileOrder]\r\nFileCount=7\r\n"}, {"csv", "outside csv\r\n"},     {"irf/Lamp.irf", "outside irf\r\n"},
  };
  for (const auto& [name, text] : targets) WriteFile(dir / ("outside/" + name), text);

  CDataManager dm;
  Fill(dm);
  dm.GetLifetimeProfile(0)->MeasCondition.MultiEMWL = 1;  // writes LifeMTX.csv too
  const std::string d = dir / "Set";
  fs::create_directories(d + "/PRF");
  fs::create_directories(d + "/ANI");
  const std::pair<const char*, const char*> links[] = {
      {"Sample1.set", "set"},    {"Sample1.dat", "dat"},        {"Sample1.irf", "dat"},
      {"Set.zel", "zel"},        {"PRF/ProfileIndex", "index"}, {"PRF/SpecA.prf", "dat"},
      {"ANI/Index.aset", "zel"}, {"LifeMTX.csv", "csv"},        {"PRF/TimeSpectCond", "zel"},
  };
  for (const auto& [at, to] : links)
    ASSERT_EQ(::symlink((dir / ("outside/" + std::string(to))).c_str(), (d + "/" + at).c_str()), 0);
  // A linked subfolder refuses the save before anything is written.
  ASSERT_EQ(::symlink((dir / "outside/irf").c_str(), (d + "/IRF").c_str()), 0);
  const auto outsideBefore = Snapshot(dir / "outside");
  const auto setBefore = Snapshot(d);
  EXPECT_EQ(dm.SaveDataSet(d, 1, 1, -1), 0);
  EXPECT_EQ(Snapshot(dir / "outside"), outsideBefore);
  EXPECT_EQ(Snapshot(d), setBefore);

  ASSERT_EQ(::unlink((d + "/IRF").c_str()), 0);
  ASSERT_EQ(dm.SaveDataSet(d, 1, 1, -1), 1);
  EXPECT_EQ(Snapshot(dir / "outside"), outsideBefore);
  for (const auto& [at, to] : links) EXPECT_FALSE(IsLinkAt(d + "/" + at)) << at;
  // The new index holds nothing of the file the link named.
  EXPECT_EQ(ReadFile(d + "/Set.zel").find("Secret"), std::string::npos);
  EXPECT_EQ(ReadFile(d + "/PRF/ProfileIndex").find("FileCount=7"), std::string::npos);

  CDataManager back;
  ASSERT_EQ(back.OpenDataSet(d + "/Set.zel", nullptr), 1);
  ExpectSameData(dm, back);
}

TEST_F(DataSetBoundsTest, AnIndexNamingOneSetOverAndOverLoadsItOnce) {
  CDataManager dm;
  PlainNames(dm);
  dm.AddLifetimeProfile(BoundsDecay("Sample1", 4096, 450));
  dm.AddIRFProfile(Irf("Lamp", 64, 450));
  dm.AddSpectProfile(BoundsSpectrum("SpecA", 30));
  const std::string d = dir / "Set";
  ASSERT_EQ(dm.SaveDataSet(d, 1, 1, -1), 1);
  constexpr int kRepeats = 30000;
  std::string zel = "[Lumivex Zel File]\r\nSetFileCount=" + std::to_string(kRepeats) + "\r\n";
  for (int i = 0; i < kRepeats; ++i)
    zel += "SetFileName" + std::to_string(i) + "=" + (i % 2 == 0 ? "Sample1.set" : "SAMPLE1.SET") + "\r\n";
  zel += "AnisotropyDataSet=Index.aset\r\n";
  WriteFile(d + "/Set.zel", zel);
  std::string irfIndex = "[FileOrder]\r\nFileCount=3\r\nFile0=Lamp.irf\r\nFile1=lamp.IRF\r\nFile2=Lamp.irf\r\n";
  WriteFile(d + "/IRF/IRFIndex", irfIndex);
  WriteFile(d + "/PRF/ProfileIndex",
            "[FileOrder]\r\nFileCount=2\r\nTimeSpectFullSpan=\r\nFile0=SpecA.prf\r\nFile1=SpecA.prf\r\n");

  const long base = ResetPeakKiB();
  CDataManager back;
  ASSERT_EQ(back.OpenDataSet(d + "/Set.zel", nullptr), 1);
  const long peak = PeakKiB();
  EXPECT_EQ(back.GetLifetimeProfileCount(), 1);
  EXPECT_EQ(back.GetIRFProfileCount(), 1);
  EXPECT_EQ(questions, 0);  // the IRF was not loaded over itself
  EXPECT_EQ(back.GetSpectProfileCount(), 1);
  // One copy of a 4096-point decay and a 1 MB index; 30,000 copies would
  // take gigabytes.
  ASSERT_GT(base, 0);
  EXPECT_LT(peak - base, 200L * 1024) << "peak grew by " << (peak - base) << " kB";
}

// An open that its budget refuses part-way keeps nothing it read: the lists
// and the set's records are as before the open, and the open reports the
// failure.
TEST_F(DataSetBoundsTest, AnOpenPastItsBudgetKeepsNothing) {
  const std::string d = SaveFourDecays();
  ASSERT_FALSE(d.empty());

  struct Case {
    std::size_t limit;
    bool whole;
  } cases[] = {
      {dataset::OpenBudget::kNoLimit, true},
      {420, true},
      {419, false},  // the spectrum would pass the limit
      {399, false},  // the fourth set is refused, and nothing after it is read
      {99, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    CDataManager back;
    back.AddLifetimeProfile(BoundsDecay("Kept", 8, 450));
    back.AddIRFProfile(Irf("KeptLamp", 10, 999));  // the set's IRF takes it over, then gives it back
    back.SetTimeSpectrumHidden(1);
    back.SetModified(1);
    dataset::OpenBudget budget(c.limit);
    int fullRange = -1;
    ASSERT_EQ(back.OpenDataSet(d + "/Set.zel", &fullRange), c.whole ? 1 : 0);
    EXPECT_EQ(budget.Refused(), !c.whole);
    EXPECT_LE(budget.Used(), c.limit);
    EXPECT_EQ(back.GetLifetimeProfileCount(), c.whole ? 5 : 1);
    EXPECT_EQ(back.GetLifetimeProfile(0)->Name, "Kept");
    ASSERT_EQ(back.GetIRFProfileCount(), 1);
    EXPECT_EQ(back.GetIRFProfile(0)->Name, c.whole ? "Lamp" : "KeptLamp");
    EXPECT_EQ(back.GetSpectProfileCount(), c.whole ? 1 : 0);
    EXPECT_EQ(back.GetTimeSpectrumHidden(), c.whole ? 0 : 1);
    EXPECT_EQ(back.IsModified(), c.whole ? 0 : 1);
    EXPECT_EQ(fullRange, 0);
  }
  // Outside an open nothing is counted.
  CDataManager single;
  EXPECT_EQ(single.LoadLifetimeSetFile(d + "/A.set"), 1);
  EXPECT_EQ(dataset::OpenBudget::Current(), nullptr);
}

// An open whose profiles would not fit in the memory it may take keeps
// nothing: bounded by its budget's bytes (each profile's record and each
// point at what the program holds for them), and, in an open of the
// program's own, by the memory available (here an injected amount).
TEST_F(DataSetBoundsTest, AnOpenThatWouldNotFitInMemoryKeepsNothing) {
  const std::string d = SaveFourDecays();
  ASSERT_FALSE(d.empty());
  using B = dataset::OpenBudget;
  // Six profiles of 420 points in all.
  const std::size_t whole = 6 * B::kRecordBytes + 420 * B::kPointBytes;
  struct Case {
    std::size_t bytes;
    bool whole;
  } cases[] = {{B::kNoLimit, true}, {whole, true}, {whole - 1, false}, {B::kRecordBytes, false}, {0, false}};
  for (const bool own : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << (own ? "the open's own budget, " : "a budget given, ") << c.bytes);
      CDataManager back;
      back.AddLifetimeProfile(BoundsDecay("Kept", 8, 450));
      back.AddIRFProfile(Irf("KeptLamp", 10, 999));
      back.SetModified(1);
      std::optional<dataset::ScopedOpenMemory> memory;
      std::optional<B> budget;
      if (own)
        memory.emplace(c.bytes);
      else
        budget.emplace(B::kNoLimit, c.bytes);
      ASSERT_EQ(back.OpenDataSet(d + "/Set.zel", nullptr), c.whole ? 1 : 0);
      if (budget) {
        EXPECT_EQ(budget->Refused(), !c.whole);
        EXPECT_LE(budget->BytesUsed(), c.bytes);
        EXPECT_EQ(budget->BytesUsed(), c.whole ? whole : budget->BytesUsed());
      }
      ExpectWholeOrKept(back, c.whole);
    }
  }
  // Without an amount injected, the open takes what the system has: this
  // small set opens.
  CDataManager back;
  EXPECT_EQ(back.OpenDataSet(d + "/Set.zel", nullptr), 1);
  EXPECT_EQ(back.GetLifetimeProfileCount(), 4);
}

// Thousands of small sets against little memory: the open stops once its
// profiles would pass the memory, before holding them, and keeps nothing.
TEST_F(DataSetBoundsTest, ManySmallSetsPastTheMemoryAvailableStopEarly) {
  constexpr int kSets = 1500, kPoints = 16;
  CDataManager dm;
  PlainNames(dm);
  for (int i = 0; i < kSets; ++i) dm.AddLifetimeProfile(BoundsDecay("S" + std::to_string(i), kPoints, 450));
  const std::string d = dir / "Set";
  ASSERT_EQ(dm.SaveDataSet(d, 1, 1, -1), 1);
  using B = dataset::OpenBudget;
  const std::size_t each = B::kRecordBytes + kPoints * B::kPointBytes;
  {
    // Room for a third of them.
    dataset::ScopedOpenMemory memory(kSets / 3 * each);
    CDataManager back;
    const long growth = PeakGrowthKiB([&] { EXPECT_EQ(back.OpenDataSet(d + "/Set.zel", nullptr), 0); });
    EXPECT_EQ(back.GetLifetimeProfileCount(), 0);
    // The whole would take three times the room; a checked build's own
    // bookkeeping takes up to twice what the program holds.
    EXPECT_LT(growth, static_cast<long>(2 * (kSets / 3) * each / 1024)) << "peak grew by " << growth << " kB";
  }
  dataset::ScopedOpenMemory memory(kSets * each);
  CDataManager back;
  EXPECT_EQ(back.OpenDataSet(d + "/Set.zel", nullptr), 1);
  EXPECT_EQ(back.GetLifetimeProfileCount(), kSets);
}

// A data set past the point ceiling opens used to have (8 << 20 points,
// counted over every file of each set): 260 fitted decays of 8192 channels
// with their IRFs, an IRF and 2 spectra save and open again whole, each
// decay with its fit and residual.
TEST_F(DataSetBoundsTest, AFittedSetPastTheOldCeilingOpensWhole) {
  constexpr int kDecays = 260, kChannels = 8192;
  CDataManager dm;
  PlainNames(dm);
  std::size_t points = 0;
  for (int k = 0; k < kDecays; ++k) {
    auto p = BoundsDecay("D" + std::to_string(k), kChannels, 450);
    p->Counts[static_cast<std::size_t>(k)] += k;  // each decay its own
    p->HasIRF = 1;
    p->IRFName = "L0";
    for (int i = 0; i < kChannels; ++i) p->IRF[i] = i == 3 ? 500 : 1;
    p->ComponentCount = 1;
    p->Tau[0] = 2.5;
    p->A[0] = 1.0;
    for (int i = 0; i < kChannels; ++i) {
      p->Fit[i] = p->Counts[i] - 1;
      p->Residual[i] = 0.25 * (i % 5);
    }
    points += 4 * static_cast<std::size_t>(kChannels);  // .dat, .irf, .fit and .res
    dm.AddLifetimeProfile(std::move(p));
  }
  dm.AddIRFProfile(Irf("L0", kChannels, 450));
  points += kChannels;
  dm.AddSpectProfile(BoundsSpectrum("SpecA", 300));
  dm.AddSpectProfile(BoundsSpectrum("SpecB", 200));
  ASSERT_GT(points, std::size_t{8} << 20);
  const std::string d = dir / "Big";
  ASSERT_EQ(dm.SaveDataSet(d, 1, 1, -1), 1);

  CDataManager back;
  ASSERT_EQ(back.OpenDataSet(d + "/Big.zel", nullptr), 1);
  ExpectSameData(dm, back);
  EXPECT_EQ(questions, 0);
  for (int k = 0; k < kDecays; k += 37) {
    SCOPED_TRACE(k);
    const CLifetimeProfData& a = *dm.GetLifetimeProfile(k);
    const CLifetimeProfData& b = *back.GetLifetimeProfile(k);
    EXPECT_EQ(b.ComponentCount, 1);
    EXPECT_EQ(b.Fit, a.Fit);
    EXPECT_EQ(b.Residual, a.Residual);
    EXPECT_EQ(b.IRF, a.IRF);
  }
}

// IRFs are told apart by their condition, whose LED counts only under LED
// excitation: 31 IRFs of distinct LEDs open whole without a question, while
// under external excitation at one wavelength they are one condition, each
// later IRF asks to overwrite the first, and Yes leaves one IRF, the last.
TEST_F(DataSetBoundsTest, IrfsOfDistinctLedsAreDistinctOnlyUnderLedExcitation) {
  constexpr int kIrfs = 31;
  struct Case {
    const char* what;
    int excitationMode;
    int asked;
    int irfsBack;
  } cases[] = {{"LED excitation", 0, 0, kIrfs}, {"external excitation", 2, kIrfs - 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CDataManager dm;
    PlainNames(dm);
    dm.AddLifetimeProfile(BoundsDecay("D", 64, 450));
    for (int k = 0; k < kIrfs; ++k) {
      auto irf = Irf("L" + std::to_string(k), 64, 450);
      irf->MeasCondition.ExcitationMode = c.excitationMode;
      irf->MeasCondition.LEDSelect = k;
      irf->Counts[5] = 100 + k;
      dm.AddIRFProfile(std::move(irf));
    }
    const std::string d = dir / (std::string("Leds") + std::to_string(c.excitationMode));
    ASSERT_EQ(dm.SaveDataSet(d, 1, 1, -1), 1);
    questions = 0;
    CDataManager back;
    ASSERT_EQ(back.OpenDataSet(d + "/" + fs::path(d).filename().string() + ".zel", nullptr), 1);
    EXPECT_EQ(questions, c.asked);
    ASSERT_EQ(back.GetIRFProfileCount(), c.irfsBack);
    for (int k = 0; k < c.irfsBack; ++k) {
      const int from = c.irfsBack == 1 ? kIrfs - 1 : k;
      EXPECT_EQ(back.GetIRFProfile(k)->Name, "L" + std::to_string(from));
      EXPECT_EQ(back.GetIRFProfile(k)->Counts[5], 100 + from);
      EXPECT_EQ(back.GetIRFProfile(k)->MeasCondition.LEDSelect, from);
    }
  }
}

// The budget's rule: no ceiling of its own (a profile of any size is held),
// files loaded again may add at most what the distinct files hold, and an
// explicit limit caps the points.
TEST(OpenBudgetRule, RepeatedFilesAreBoundedByTheDistinctOnes) {
  TempDir dir;
  for (const char* f : {"a", "b", "c"}) WriteFile(dir / f, f);
  ASSERT_EQ(::link((dir / "a").c_str(), (dir / "hard-a").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "a").c_str(), (dir / "soft-a").c_str()), 0);
  constexpr std::size_t kBig = std::size_t{3000} * 8192;  // past any fixed budget of old
  struct Take {
    const char* file;
    std::size_t points;
    bool taken;
  };
  struct Case {
    const char* what;
    std::size_t limit;
    std::vector<Take> takes;
  } cases[] = {
      {"distinct files",
       dataset::OpenBudget::kNoLimit,
       {{"a", kBig, true}, {"b", kBig, true}, {"c", 0, true}, {"missing", 5, true}}},
      {"a file twice", dataset::OpenBudget::kNoLimit, {{"a", 100, true}, {"hard-a", 100, true}, {"b", 1, true}}},
      {"a file three times",
       dataset::OpenBudget::kNoLimit,
       {{"a", 100, true}, {"soft-a", 100, true}, {"a", 100, false}}},
      {"repeats paid by other files",
       dataset::OpenBudget::kNoLimit,
       {{"a", 100, true},
        {"b", 100, true},
        {"c", 100, true},
        {"a", 100, true},
        {"a", 100, true},
        {"a", 100, true},
        {"a", 100, false}}},
      {"empty records over and over", dataset::OpenBudget::kNoLimit, {{"c", 0, true}, {"c", 0, true}, {"c", 0, false}}},
      {"an explicit limit", 150, {{"a", 100, true}, {"b", 50, true}, {"c", 1, false}, {"b", 0, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dataset::OpenBudget budget(c.limit);
    for (const Take& t : c.takes) EXPECT_EQ(dataset::TakeOpenPoints(dir / t.file, t.points), t.taken) << t.file;
    EXPECT_EQ(dataset::OpenRefused(), !c.takes.back().taken);
  }
}

// A set file naming one big decay file, copied many times and all listed:
// the open stops before it holds many copies of it, and keeps nothing; the
// same data set with every set naming its own file opens whole.
TEST_F(DataSetBoundsTest, SetsLoadingOneFileOverAndOverRefuseTheOpen) {
  CDataManager dm;
  PlainNames(dm);
  dm.AddLifetimeProfile(BoundsDecay("Big", 8192, 450));
  const std::string d = dir / "Set";
  ASSERT_EQ(dm.SaveDataSet(d, 1, 1, -1), 1);
  constexpr int kSets = 2000;
  std::string zel = "[Lumivex Zel File]\r\nSetFileCount=" + std::to_string(kSets) + "\r\n";
  const std::string set = ReadFile(d + "/Big.set");
  for (int i = 0; i < kSets; ++i) {
    WriteFile(d + "/S" + std::to_string(i) + ".set", set);
    zel += "SetFileName" + std::to_string(i) + "=S" + std::to_string(i) + ".set\r\n";
  }
  WriteFile(d + "/Set.zel", zel + "AnisotropyDataSet=Index.aset\r\n");

  CDataManager back;
  const long growth = PeakGrowthKiB([&] { EXPECT_EQ(back.OpenDataSet(d + "/Set.zel", nullptr), 0); });
  EXPECT_EQ(back.GetLifetimeProfileCount(), 0);
  // A few copies of an 8192-point decay; 2000 would take gigabytes.
  EXPECT_LT(growth, 100L * 1024) << "peak grew by " << growth << " kB";
}

// An index naming 100 000 profiles, few of them on disk and those under
// other spellings of one name: the open reads each file once, in bounded
// memory.
TEST_F(DataSetBoundsTest, AnIndexNamingAHundredThousandProfilesOpensInBoundedMemory) {
  CDataManager dm;
  PlainNames(dm);
  dm.AddLifetimeProfile(BoundsDecay("Sample1", 4096, 450));
  dm.AddIRFProfile(Irf("Lamp", 4096, 450));
  const std::string d = dir / "Set";
  ASSERT_EQ(dm.SaveDataSet(d, 1, 1, -1), 1);
  constexpr int kNames = 100000;
  std::string irfIndex = "[FileOrder]\r\nFileCount=" + std::to_string(kNames) + "\r\n";
  for (int i = 0; i < kNames; ++i)
    irfIndex += "File" + std::to_string(i) + "=" +
                (i % 3 == 0   ? "Lamp.irf"
                 : i % 3 == 1 ? "LAMP.irf"
                              : "x" + std::to_string(i) + ".irf") +
                "\r\n";
  WriteFile(d + "/IRF/IRFIndex", irfIndex);

  CDataManager back;
  const long growth = PeakGrowthKiB([&] { EXPECT_EQ(back.OpenDataSet(d + "/Set.zel", nullptr), 1); });
  EXPECT_EQ(back.GetLifetimeProfileCount(), 1);
  EXPECT_EQ(back.GetIRFProfileCount(), 1);
  EXPECT_EQ(questions, 0);
  EXPECT_LT(growth, 100L * 1024) << "peak grew by " << growth << " kB";
}

// A FIFO where the index, a set or a profile file is expected: the open does
// not wait on it, and refuses what it cannot read as the Part says (the
// index: nothing opens; a set or profile: that set is skipped; alone: the
// load fails).
TEST_F(DataSetBoundsTest, FIFOsInADataSetAreRefusedWithoutWaiting) {
  CDataManager dm;
  Fill(dm);
  const std::string d = dir / "Set";
  ASSERT_EQ(dm.SaveDataSet(d, 1, 1, -1), 1);
  struct Case {
    const char* fifo;
    int opened, decays, irfs;
    int sampleSet;  // Sample1.set loaded alone
  } cases[] = {
      {"Set.zel", 0, 0, 0, 1},
      {"Sample1.set", 1, 1, 1, 0},
      {"Plain.dat", 1, 1, 1, 1},
      {"IRF/IRFIndex", 1, 2, 0, 1},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fifo);
    const std::string copy = dir / ("Copy" + std::to_string(k++) + "/Set");
    fs::create_directories(plat::FolderOf(copy));
    fs::copy(d, copy, fs::copy_options::recursive);
    fs::remove(copy + "/" + c.fifo);
    testsupport::FifoWatch fifos;
    fifos.Make(copy + "/" + c.fifo);
    CDataManager back;
    EXPECT_EQ(back.OpenDataSet(copy + "/Set.zel", nullptr), c.opened);
    EXPECT_EQ(back.GetLifetimeProfileCount(), c.decays);
    EXPECT_EQ(back.GetIRFProfileCount(), c.irfs);
    CDataManager alone;
    EXPECT_EQ(alone.LoadLifetimeSetFile(copy + "/Sample1.set"), c.sampleSet);
    EXPECT_EQ(alone.LoadLifetimeProfileFile(copy + "/" + c.fifo), 0);
    EXPECT_FALSE(fifos.Waited());
  }
}

TEST_F(DataSetBoundsTest, AnOpenDoesNotReadSetsItWouldDiscard) {
  CDataManager dm;
  PlainNames(dm);
  dm.AddLifetimeProfile(BoundsDecay("A", 50, 450));
  dm.AddSpectProfile(BoundsSpectrum("SpecA", 40));
  const std::string d = dir / "Set";
  ASSERT_EQ(dm.SaveDataSet(d, 1, 1, -1), 1);
  // A spectrum set naming one spectrum file many times, listed in the index.
  fs::copy_file(d + "/PRF/SpecA.prf", d + "/S.prf");
  std::string spect = "9\r\n1\r\n50\r\n";
  for (int i = 0; i < 50; ++i) spect += "\"S.prf\"\r\n";
  WriteFile(d + "/Spect.set", spect);
  WriteFile(d + "/Set.zel",
            "[Lumivex Zel File]\r\nSetFileCount=2\r\nSetFileName0=Spect.set\r\nSetFileName1=A.set\r\n"
            "AnisotropyDataSet=Index.aset\r\n");
  EXPECT_EQ(dataset::PeekSetFileKind(d + "/Spect.set"), dataset::SetFileKind::Other);
  EXPECT_EQ(dataset::PeekSetFileKind(d + "/A.set"), dataset::SetFileKind::Decay);
  EXPECT_EQ(dataset::PeekSetFileKind(d + "/missing.set"), dataset::SetFileKind::Unknown);

  CDataManager back;
  dataset::OpenBudget budget;
  ASSERT_EQ(back.OpenDataSet(d + "/Set.zel", nullptr), 1);
  ASSERT_EQ(back.GetLifetimeProfileCount(), 1);
  EXPECT_EQ(back.GetLifetimeProfile(0)->Name, "A");
  // The decay set and the listed spectrum; the spectrum set was never read.
  EXPECT_EQ(budget.Used(), 50u + 40u);
}

}  // namespace
