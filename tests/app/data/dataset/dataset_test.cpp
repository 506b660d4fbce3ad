// Whole data sets through the data manager: saved, opened again, attacked
// with names and indexes that point elsewhere, and saved over part-way,
// stopped anywhere or on a full disk.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dataset_test_support.h"
#include "app/data/DataManager.h"
#include "app/data/DataSetFiles.h"
#include "app/data/Utility.h"
#include "platform/core/msgbox.h"
#include "platform/core/paths.h"
#include "platform/core/staged_writes.h"
#include "platform/core/text.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/staged_stops.h"
#include "tests/support/data_records.h"

namespace fs = std::filesystem;

namespace {

CMeasCondition Condition(double emission, int multi = 0) {
  CMeasCondition c;
  c.Version = 9;
  c.LEDSelect = 2;
  c.EmissionWavelength = emission;
  c.MultiEMWL = multi;
  c.ChannelCount = 64;
  c.MeasDate = "2026/01/02 03:04:05";
  return c;
}

std::unique_ptr<CLifetimeProfData> Decay(const std::string& name, int n, double emission) {
  auto p = std::make_unique<CLifetimeProfData>();
  p->SetSize(n);
  p->Name = name;
  for (int i = 0; i < n; ++i) {
    p->Time[i] = 0.5 * i;
    p->Counts[i] = 1000.0 * std::exp(-0.1 * i) + 3.0;
    p->Counts[i] = std::round(p->Counts[i]);
  }
  p->TimeDisplay = p->Time;
  p->MeasCondition = Condition(emission, 1);
  p->BGSetup = BGSetupRecord{0, 1.5, 3.25, 20, 10, 4, 2, 1, 0, 0};
  return p;
}

void Fit(CLifetimeProfData& p, int components, bool tailFit) {
  p.ComponentCount = components;
  p.FitMode = tailFit ? 1 : 0;
  p.Tau = {2.5, 0.75, 0, 0, 0};
  p.A = {0.6, 0.4, 0, 0, 0};
  p.ChiSquare = 1.125;
  p.Background = 3.0;
  p.IRFShift = -2;
  p.CursorIndex = {1, 4, 10, 20};
  for (int k = 0; k < 4; ++k) p.CursorTime[k] = p.Time[p.CursorIndex[k]];
  for (int i = 0; i < p.PointCount; ++i) {
    p.Fit[i] = p.Counts[i] - 1;
    p.Residual[i] = (i % 3) - 1;
  }
  p.Residual[5] = std::nan("");  // never reaches the file as NaN
}

void AttachIRF(CLifetimeProfData& p, const std::string& irfName) {
  p.HasIRF = 1;
  p.IRFName = irfName;
  for (int i = 0; i < p.PointCount; ++i) p.IRF[i] = i == 3 ? 500 : 1;
}

std::unique_ptr<CSpectProfData> Spectrum(const std::string& name, int n, double from) {
  auto s = std::make_unique<CSpectProfData>();
  s->SetSize(n);
  s->Name = name;
  for (int i = 0; i < n; ++i) {
    s->Wavelength[i] = from + i;
    s->Values[i] = 10.0 * i;
  }
  s->SpectCondition.EmissionWavelengthFrom = from;
  s->SpectCondition.EmissionWavelengthTo = from + n - 1;
  s->SpectCondition.StepWidth = 1;
  s->SpectCondition.MeasDate = "2026/01/02 03:04:05";
  return s;
}

class DataSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetMessageBoxResponder([](const plat::MessageBoxRequest&) { return plat::IDYES; });
  }
  void TearDown() override { plat::SetMessageBoxResponder(nullptr); }

  // Names of the files a save writes are plain: no name parts.
  static void PlainNames(CDataManager& dm) {
    *dm.EditLifetimeSaveSetup() = CLifetimeSaveSetupData{0, 0, 0, 0, 0};
    *dm.EditSpectrumSaveSetup() = CSpectrumSaveSetupData{0, 0, 0, 0, 0, 0};
  }

  // A data set with every part filled.
  void Fill(CDataManager& dm) {
    PlainNames(dm);
    auto irf = std::make_unique<CIRFProfData>();
    irf->SetSize(64);
    irf->Name = "Lamp";
    for (int i = 0; i < 64; ++i) {
      irf->Time[i] = 0.5 * i;
      irf->Counts[i] = i == 3 ? 500 : 1;
    }
    irf->MeasCondition = Condition(450);
    dm.AddIRFProfile(std::move(irf));

    auto a = Decay("Sample1", 64, 450);  // fit with an IRF: four profiles
    Fit(*a, 2, false);
    AttachIRF(*a, "Lamp");
    auto b = Decay("Tail", 64, 500);  // tail fit with an IRF: four profiles
    Fit(*b, 1, true);
    AttachIRF(*b, "Lamp");
    b->BGSubtracted = 1;
    auto c = Decay("Fit3", 64, 550);  // fit without IRF: three profiles
    Fit(*c, 2, false);
    auto d = Decay("Plain", 64, 600);
    dm.AddLifetimeProfile(std::move(a));
    dm.AddLifetimeProfile(std::move(b));
    dm.AddLifetimeProfile(std::move(c));
    dm.AddLifetimeProfile(std::move(d));

    dm.AddSpectProfile(Spectrum("SpecA", 30, 400));
    dm.AddSpectProfile(Spectrum("SpecB", 20, 500));
    {
      auto tc = dm.EditTimeSpectrumCond();
      tc->SpectruNum = 2;
      tc->ZeroBaseID = 1;
      for (int k = 0; k <= 10; ++k) tc->Boundary[k] = 100.0 * k;
    }
    CTimeSpectrumData& td = testsupport::TimeSpectraRecord(dm);
    td.SpectrumCount = 2;
    for (int w = 0; w < 2; ++w) {
      td.WindowSpectrum[w] = *Spectrum("Window" + std::to_string(w + 1), 10, 400);
      td.WindowSpectrum[w].SpectCondition.SpectrumType = 0;
    }
    td.FullRangeSpectrum = *Spectrum("Full", 10, 400);
    td.FullRangeSpectrum.SpectCondition.SpectrumType = 2;
    td.HasFullRange = 1;

    CAniProfData& ani = testsupport::AniRecord(dm);
    for (int j : {0, 1, 4}) {
      ani.Time[j].resize(16);
      ani.Data[j].resize(16);
      for (int i = 0; i < 16; ++i) {
        ani.Time[j][i] = 0.25 * i;
        ani.Data[j][i] = 100.0 * (j + 1) - i;
      }
      ani.MeasCondition[j] = Condition(480);
      ani.RowValid[j] = 1;
    }
    ani.ComponentCount = 1;
    ani.FitRangeIndex = {2, 12};
    ani.Tau = {1.5, 0, 0, 0, 0};
    ani.A = {0.3, 0, 0, 0, 0};
    ani.ChiSquare = 0.5;
    ani.Background = 0.25;
    ani.ScaleTime(1.0);

    WriteFile(dir / "table.gfa", "405.000000\r\n450.000000\t1.020000\r\n");
    ASSERT_TRUE(dm.LoadGFactorFile(dir / "table.gfa"));
  }

  std::string Save(CDataManager& dm, const std::string& name) {
    const std::string folder = dir / name;
    EXPECT_EQ(dm.SaveDataSet(folder, 1, 1, -1), 1);
    return folder;
  }

  // The next state of a filled data set: a decay gone, one added, one
  // changed, one fit dropped, an IRF and a spectrum more, a spectrum and an
  // anisotropy row changed.
  void Change(CDataManager& dm) {
    dm.RemoveLifetimeProfile(2);
    dm.AddLifetimeProfile(Decay("Added", 64, 700));
    for (double& c : dm.GetLifetimeProfile(0)->Counts) c += 7;
    dm.GetLifetimeProfile(1)->ComponentCount = 0;
    auto irf = std::make_unique<CIRFProfData>();
    irf->SetSize(32);
    irf->Name = "Lamp2";
    for (int i = 0; i < 32; ++i) irf->Time[i] = 0.5 * i;
    irf->MeasCondition = Condition(800);
    dm.AddIRFProfile(std::move(irf));
    for (double& v : dm.GetSpectProfile(0)->Values) v *= 2;
    dm.AddSpectProfile(Spectrum("SpecC", 25, 600));
    for (double& v : testsupport::AniRecord(dm).Data[1]) v += 1;
  }

  TempDir dir;
};

void ExpectSameLifetime(const CLifetimeProfData& a, const CLifetimeProfData& b) {
  SCOPED_TRACE(a.Name);
  EXPECT_EQ(b.Name, a.Name);
  EXPECT_EQ(b.PointCount, a.PointCount);
  EXPECT_EQ(b.Time, a.Time);
  EXPECT_EQ(b.Counts, a.Counts);
  EXPECT_EQ(b.MeasCondition, a.MeasCondition);
  EXPECT_EQ(b.HasIRF, a.HasIRF);
  if (a.HasIRF != 0) {
    EXPECT_EQ(b.IRFName, a.IRFName);
    EXPECT_EQ(b.IRF, a.IRF);
  }
  EXPECT_EQ(b.ComponentCount, a.ComponentCount);
  EXPECT_EQ(b.FitMode, a.FitMode);
  EXPECT_EQ(b.BGSubtracted, a.BGSubtracted);
  EXPECT_EQ(b.BGSetup, a.BGSetup);
  EXPECT_EQ(b.IRFShift, a.IRFShift);
  if (a.ComponentCount > 0) {
    EXPECT_EQ(b.Fit, a.Fit);
    for (int i = 0; i < a.PointCount; ++i)
      EXPECT_EQ(b.Residual[i], std::isfinite(a.Residual[i]) ? a.Residual[i] : 0.0) << i;
    for (int k = 0; k < a.ComponentCount; ++k) {
      EXPECT_EQ(b.Tau[k], a.Tau[k]);
      EXPECT_EQ(b.A[k], a.A[k]);
    }
    EXPECT_EQ(b.ChiSquare, a.ChiSquare);
    EXPECT_EQ(b.Background, a.Background);
    EXPECT_EQ(b.CursorIndex, a.CursorIndex);
    EXPECT_EQ(b.CursorTime, a.CursorTime);
    EXPECT_DOUBLE_EQ(b.MeanLifetime, CalcWeightedMean(a.Tau.data(), a.A.data(), a.ComponentCount));
  }
}

// What an opened data set holds, as text: two opens hold the same data when
// their texts are equal.
std::string Contents(const CDataManager& dm) {
  std::ostringstream out;
  out.precision(17);
  auto series = [&out](const char* what, const std::vector<double>& v) {
    out << what << v.size() << ':';
    for (double x : v) out << x << ',';
    out << '\n';
  };
  for (int i = 0; i < dm.GetLifetimeProfileCount(); ++i) {
    const CLifetimeProfData& p = *dm.GetLifetimeProfile(i);
    out << "decay " << p.Name << ' ' << p.IRFName << ' ' << p.HasIRF << ' ' << p.ComponentCount << ' ' << p.FitMode
        << ' ' << p.ChiSquare << ' ' << p.Tau[0] << ' ' << p.A[0] << '\n';
    series("counts", p.Counts);
    series("irf", p.IRF);
    series("fit", p.Fit);
    series("residual", p.Residual);
  }
  for (int i = 0; i < dm.GetIRFProfileCount(); ++i) {
    out << "irf " << dm.GetIRFProfile(i)->Name << '\n';
    series("counts", dm.GetIRFProfile(i)->Counts);
  }
  for (int i = 0; i < dm.GetSpectProfileCount(); ++i) {
    out << "spectrum " << dm.GetSpectProfile(i)->Name << '\n';
    series("values", dm.GetSpectProfile(i)->Values);
  }
  out << "windows " << dm.GetTimeSpectrumCond().SpectruNum << ' ' << testsupport::TimeSpectraRecord(dm).HasFullRange
      << '\n';
  series("full", testsupport::TimeSpectraRecord(dm).FullRangeSpectrum.Values);
  const CAniProfData& a = testsupport::AniRecord(dm);
  out << "anisotropy " << a.ComponentCount << ' ' << a.Tau[0] << ' ' << plat::FileNameOf(dm.GetGFactorFilePath())
      << '\n';
  for (int j = 0; j < CAniProfData::kRowCount; ++j) {
    out << "row " << a.RowValid[j] << ' ';
    series("", a.Data[j]);
  }
  return out.str();
}

// What the data set of folder opens as.
std::string Opened(const std::string& folder) {
  CDataManager back;
  if (back.OpenDataSet(folder + "/" + plat::FileNameOf(folder) + ".zel", nullptr) != 1) return "not opened";
  return Contents(back);
}

// Every file below root with its bytes.
std::map<std::string, std::string> Files(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    out[e.path().lexically_relative(root).string()] = e.is_regular_file() ? ReadFile(e.path().string()) : "folder";
  return out;
}

TEST_F(DataSetTest, WholeDataSetRoundTrip) {
  CDataManager dm;
  Fill(dm);
  const std::string folder = Save(dm, "Set1");
  EXPECT_EQ(dm.IsModified(), 0);
  EXPECT_EQ(dm.GetDataSetPath(), folder);

  for (const char* f :
       {"Set1.zel",       "Sample1.set",      "Sample1.dat",       "Sample1.irf",   "Sample1.fit",  "Sample1.res",
        "Tail.set",       "Fit3.set",         "Plain.set",         "Plain.dat",     "LifeMTX.csv",  "IRF/IRFIndex",
        "IRF/Lamp.irf",   "PRF/ProfileIndex", "PRF/TimeSpectCond", "PRF/SpecA.prf", "PRF/Full.prf", "PRF/Window1.prf",
        "ANI/Index.aset", "ANI/VV.pvv",       "ANI/VH.pvh",        "ANI/R.ani",     "ANI/table.gfa"})
    EXPECT_TRUE(plat::FileExists(folder + "/" + f)) << f;
  EXPECT_FALSE(plat::FileExists(folder + "/Plain.fit"));
  const std::string res = ReadFile(folder + "/Sample1.res");
  EXPECT_EQ(res.find("nan"), std::string::npos);
  EXPECT_EQ(res.find("inf"), std::string::npos);
  // Nothing but the data set is left: no temporary files.
  for (const auto& e : fs::recursive_directory_iterator(folder))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();

  CDataManager back;
  int fullRange = -1;
  ASSERT_EQ(back.OpenDataSet(folder + "/Set1.zel", &fullRange), 1);
  EXPECT_EQ(fullRange, 1);
  EXPECT_EQ(back.IsModified(), 0);
  ASSERT_EQ(back.GetLifetimeProfileCount(), 4);
  for (int i = 0; i < 4; ++i) ExpectSameLifetime(*dm.GetLifetimeProfile(i), *back.GetLifetimeProfile(i));

  ASSERT_EQ(back.GetIRFProfileCount(), 1);
  const CIRFProfData& irf = *back.GetIRFProfile(0);
  EXPECT_EQ(irf.Name, "Lamp");
  EXPECT_EQ(irf.Counts, dm.GetIRFProfile(0)->Counts);
  EXPECT_EQ(irf.MeasCondition, dm.GetIRFProfile(0)->MeasCondition);

  ASSERT_EQ(back.GetSpectProfileCount(), 2);
  for (int j = 0; j < 2; ++j) {
    const CSpectProfData& a = *dm.GetSpectProfile(j);
    const CSpectProfData& b = *back.GetSpectProfile(j);
    EXPECT_EQ(b.Name, a.Name);
    EXPECT_EQ(b.Wavelength, a.Wavelength);
    EXPECT_EQ(b.Values, a.Values);
    EXPECT_EQ(b.SpectCondition, a.SpectCondition);
  }
  EXPECT_EQ(testsupport::TimeSpectraRecord(back).HasFullRange, 1);
  EXPECT_EQ(testsupport::TimeSpectraRecord(back).FullRangeSpectrum.Name, "Full Range");
  EXPECT_EQ(testsupport::TimeSpectraRecord(back).FullRangeSpectrum.Values,
            testsupport::TimeSpectraRecord(dm).FullRangeSpectrum.Values);
  EXPECT_EQ(back.GetTimeSpectrumCond().SpectruNum, 2);
  EXPECT_EQ(back.GetTimeSpectrumCond().ZeroBaseID, 1);
  EXPECT_EQ(back.GetTimeSpectrumCond().Boundary, dm.GetTimeSpectrumCond().Boundary);

  const CAniProfData& a = testsupport::AniRecord(dm);
  const CAniProfData& b = testsupport::AniRecord(back);
  EXPECT_EQ(b.RowValid, a.RowValid);
  for (int j = 0; j < CAniProfData::kRowCount; ++j) {
    EXPECT_EQ(b.Time[j], a.Time[j]) << j;
    EXPECT_EQ(b.Data[j], a.Data[j]) << j;
    if (a.RowValid[j] != 0) {
      EXPECT_EQ(b.MeasCondition[j], a.MeasCondition[j]) << j;
    }
  }
  EXPECT_EQ(b.ComponentCount, 1);
  EXPECT_EQ(b.FitRangeIndex, a.FitRangeIndex);
  EXPECT_EQ(b.FitRangeTime[0], a.TimeDisplay[CAniProfData::ROW_R][2]);
  EXPECT_EQ(b.Tau, a.Tau);
  EXPECT_EQ(b.ChiSquare, 0.5);
  EXPECT_EQ(back.GetGFactorFilePath(), folder + "/ANI/table.gfa");
  EXPECT_EQ(back.GetAnisotropyIndexFlag(), 1);

  const std::string mtx = ReadFile(folder + "/LifeMTX.csv");
  EXPECT_EQ(mtx.rfind("ZeroPoint,100\r\n\r\nZero Point,Name,Cursor L,Cursor R,Distance\r\n,1,-100,0,100\r\n"
                      "*,2,0,100,100\r\n\r\nM/N,1.000000,1.000000,1.000000,1.000000\r\n"
                      "time(ns),450,500,550,600\r\n0,1003.000000,",
                      0),
            0u)
      << mtx.substr(0, 300);

  // Saving the opened set over itself keeps its G-factor file whole.
  back.SetGFactorTable(back.GetGFactorWavelengths(), {1.0}, back.GetGFactorFileExcitation());
  EXPECT_EQ(back.SaveDataSet(folder, 1, 1, -1), 1);
  EXPECT_EQ(ReadFile(folder + "/ANI/table.gfa"), ReadFile(dir / "table.gfa"));
}

TEST_F(DataSetTest, EmptyDataSetLayout) {
  CDataManager dm;
  const std::string folder = Save(dm, "Empty");
  EXPECT_EQ(ReadFile(folder + "/Empty.zel"),
            "[Lumivex Zel File]\r\nSetFileCount=0\r\nAnisotropyDataSet=Index.aset\r\n");
  EXPECT_EQ(ReadFile(folder + "/IRF/IRFIndex"), "[FileOrder]\r\nFileCount=0\r\n");
  EXPECT_EQ(ReadFile(folder + "/PRF/ProfileIndex"), "[FileOrder]\r\nFileCount=0\r\nTimeSpectFullSpan=\r\n");
  EXPECT_NE(ReadFile(folder + "/PRF/TimeSpectCond").find("SpectruNum=0\r\n"), std::string::npos);
  EXPECT_FALSE(plat::FileExists(folder + "/LifeMTX.csv"));
  EXPECT_TRUE(plat::FolderExists(folder + "/ANI"));
}

TEST_F(DataSetTest, SingleProfileSaveListsOnlyItsSet) {
  CDataManager dm;
  PlainNames(dm);
  for (const char* n : {"A", "B", "C"}) dm.AddLifetimeProfile(Decay(n, 8, 450));
  const std::string folder = dir / "One";
  ASSERT_EQ(dm.SaveDataSet(folder, 0, 1, 1), 1);
  EXPECT_EQ(dm.IsModified(), 1);
  std::vector<std::string> names;
  dm.ReadDataSetIndex(folder + "/One.zel", names);
  EXPECT_EQ(names, std::vector<std::string>{"B.set"});
}

TEST_F(DataSetTest, EqualNamesKeepTheirOwnFiles) {
  CDataManager dm;
  PlainNames(dm);
  dm.AddLifetimeProfile(Decay("P", 8, 450));
  dm.AddLifetimeProfile(Decay("p", 8, 500));
  dm.GetLifetimeProfile(1)->Counts[0] = 77;
  for (double em : {450.0, 500.0}) {
    auto irf = std::make_unique<CIRFProfData>();
    irf->SetSize(8);
    irf->Name = "L";
    irf->Counts[0] = em;
    irf->MeasCondition = Condition(em);
    irf->MeasCondition.ExternalExcitationWavelength = em - 100;  // two light sources
    dm.AddIRFProfile(std::move(irf));
  }
  dm.AddSpectProfile(Spectrum("S", 5, 400));
  dm.AddSpectProfile(Spectrum("S", 6, 500));
  const std::string folder = Save(dm, "Dup");
  EXPECT_TRUE(plat::FileExists(folder + "/p_2.set"));
  EXPECT_TRUE(plat::FileExists(folder + "/p_2.dat"));
  EXPECT_TRUE(plat::FileExists(folder + "/IRF/L_2.irf"));

  CDataManager back;
  ASSERT_EQ(back.OpenDataSet(folder + "/Dup.zel", nullptr), 1);
  ASSERT_EQ(back.GetLifetimeProfileCount(), 2);
  EXPECT_EQ(back.GetLifetimeProfile(0)->Name, "P");
  EXPECT_EQ(back.GetLifetimeProfile(1)->Name, "p");
  EXPECT_EQ(back.GetLifetimeProfile(0)->Counts, dm.GetLifetimeProfile(0)->Counts);
  EXPECT_EQ(back.GetLifetimeProfile(1)->Counts, dm.GetLifetimeProfile(1)->Counts);
  ASSERT_EQ(back.GetIRFProfileCount(), 2);
  EXPECT_EQ(back.GetIRFProfile(1)->Counts[0], 500.0);
  ASSERT_EQ(back.GetSpectProfileCount(), 2);
  EXPECT_EQ(back.GetSpectProfile(1)->PointCount, 6);
}

TEST_F(DataSetTest, HostileNamesStayInsideTheFolder) {
  CDataManager dm;
  PlainNames(dm);
  const std::vector<std::string> names = {"../../evil", "a/b", "..", "x\r\ny", "C:\\w\\z"};
  for (const std::string& n : names) dm.AddLifetimeProfile(Decay(n, 8, 450));
  auto irf = std::make_unique<CIRFProfData>();
  irf->SetSize(8);
  irf->Name = "../../irf";
  dm.AddIRFProfile(std::move(irf));
  dm.AddSpectProfile(Spectrum("../../spec", 5, 400));
  testsupport::AniRecord(dm).RowName[0] = "../../vv";
  testsupport::AniRecord(dm).Time[0] = {0, 1};
  testsupport::AniRecord(dm).Data[0] = {1, 2};
  testsupport::AniRecord(dm).RowValid[0] = 1;

  fs::create_directories(dir / "a/b/c");
  const std::string folder = dir / "a/b/c/Set";
  ASSERT_EQ(dm.SaveDataSet(folder, 1, 1, -1), 1);
  // Everything the save wrote lies below the data-set folder.
  for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
    const std::string p = e.path().string();
    if (e.is_regular_file()) {
      EXPECT_EQ(p.rfind(folder + "/", 0), 0u) << p;
    }
  }

  CDataManager back;
  ASSERT_EQ(back.OpenDataSet(folder + "/Set.zel", nullptr), 1);
  ASSERT_EQ(back.GetLifetimeProfileCount(), 5);
  EXPECT_EQ(back.GetLifetimeProfile(0)->Name, "../../evil");
  EXPECT_EQ(back.GetLifetimeProfile(1)->Name, "a/b");
  EXPECT_EQ(back.GetLifetimeProfile(3)->Name, "x__y");
  EXPECT_EQ(back.GetIRFProfileCount(), 1);
  EXPECT_EQ(back.GetSpectProfileCount(), 1);
  EXPECT_EQ(testsupport::AniRecord(back).RowValid[0], 1);
}

TEST_F(DataSetTest, CraftedIndexesPointingOutsideAreRefused) {
  CDataManager dm;
  Fill(dm);
  const std::string good = Save(dm, "Good");
  fs::create_directories(dir / "Bad/IRF");
  fs::create_directories(dir / "Bad/PRF");
  fs::create_directories(dir / "Bad/ANI");
  WriteFile(dir / "Bad/Bad.zel",
            "[Lumivex Zel File]\r\nSetFileCount=2147483647\r\nSetFileName0=../Good/Sample1.set\r\n"
            "SetFileName1=" +
                good +
                "/Tail.set\r\nSetFileName2=..\\Good\\Fit3.set\r\n"
                "AnisotropyDataSet=Index.aset\r\n");
  WriteFile(dir / "Bad/IRF/IRFIndex", "[FileOrder]\r\nFileCount=3\r\nFile0=../../Good/IRF/Lamp.irf\r\n");
  WriteFile(dir / "Bad/PRF/ProfileIndex",
            "[FileOrder]\r\nFileCount=1\r\nTimeSpectFullSpan=../../Good/PRF/Full.prf\r\n"
            "File0=../../Good/PRF/SpecA.prf\r\n");
  WriteFile(dir / "Bad/ANI/Index.aset",
            "[AnisotropyDataSet]\r\nVV=../../Good/ANI/VV.pvv\r\nGFactor=../../table.gfa\r\n");
  // A set file inside the folder that names profiles outside it.
  WriteFile(dir / "Bad/Inner.set", ReadFile(good + "/Plain.set"));
  std::string inner = ReadFile(dir / "Bad/Inner.set");
  const std::size_t at = inner.find("\"Plain.dat\"");
  ASSERT_NE(at, std::string::npos);
  inner.replace(at, 11, "\"../Good/Plain.dat\"");
  WriteFile(dir / "Bad/Inner.set", inner);
  WriteFile(dir / "Bad/Bad.zel", ReadFile(dir / "Bad/Bad.zel") + "SetFileName3=Inner.set\r\n");

  CDataManager back;
  int fullRange = -1;
  EXPECT_EQ(back.OpenDataSet(dir / "Bad/Bad.zel", &fullRange), 1);
  EXPECT_EQ(fullRange, 0);
  EXPECT_EQ(back.GetLifetimeProfileCount(), 0);
  EXPECT_EQ(back.GetIRFProfileCount(), 0);
  EXPECT_EQ(back.GetSpectProfileCount(), 0);
  EXPECT_EQ(testsupport::AniRecord(back).RowValid[0], 0);
  EXPECT_EQ(back.GetGFactorFilePath(), "");
  EXPECT_EQ(back.LoadLifetimeSetFile(dir / "Bad/Inner.set"), 0);
}

TEST_F(DataSetTest, InterruptedSaveLeavesThePreviousDataSetOpenable) {
  CDataManager dm;
  Fill(dm);
  const std::string folder = Save(dm, "Set");
  // The next save adds a profile and an IRF, but one IRF file cannot be
  // replaced: a folder stands where it goes.
  dm.AddLifetimeProfile(Decay("Added", 64, 700));
  auto irf = std::make_unique<CIRFProfData>();
  irf->SetSize(64);
  irf->Name = "Blocked";
  irf->MeasCondition = Condition(999);
  dm.AddIRFProfile(std::move(irf));
  fs::create_directories(folder + "/IRF/Blocked.irf");
  EXPECT_EQ(dm.SaveDataSet(folder, 1, 1, -1), 0);
  EXPECT_EQ(dm.IsModified(), 1);

  CDataManager back;
  ASSERT_EQ(back.OpenDataSet(folder + "/Set.zel", nullptr), 1);
  EXPECT_EQ(back.GetLifetimeProfileCount(), 4);
  EXPECT_EQ(back.GetIRFProfileCount(), 1);
  for (const auto& e : fs::recursive_directory_iterator(folder))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();

  // A folder where an index goes keeps the new index from replacing it,
  // and the data-set index after it is not written either.
  fs::remove(folder + "/IRF/Blocked.irf");
  fs::remove(folder + "/ANI/Index.aset");
  fs::create_directories(folder + "/ANI/Index.aset");
  EXPECT_EQ(dm.SaveDataSet(folder, 1, 1, -1), 0);
  CDataManager again;
  ASSERT_EQ(again.OpenDataSet(folder + "/Set.zel", nullptr), 1);
  EXPECT_EQ(again.GetLifetimeProfileCount(), 4);
}

// A save stopped at any point (the process killed between any two changes
// to the disk) reopens as the data set before it or as the one it saved,
// whole; the next save of the folder then works.
TEST_F(DataSetTest, ASaveStoppedAnywhereReopensAsThePreviousDataSetOrTheNewOne) {
  const TempDir memory(MemoryFolder());
  CDataManager before;
  Fill(before);
  const std::string previous = memory / "Previous/Set";
  fs::create_directories(plat::FolderOf(previous));
  ASSERT_EQ(before.SaveDataSet(previous, 1, 1, -1), 1);
  const std::string old = Opened(previous);
  struct Case {
    const char* what;
    int profileIndex;
  } cases[] = {{"whole data set", -1}, {"one decay with the indexes", 3}};
  int trial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CDataManager after;
    Fill(after);
    Change(after);
    auto copy = [&]() {
      const std::string folder = memory / ("Trial" + std::to_string(trial++) + "/Set");
      fs::create_directories(plat::FolderOf(folder));
      fs::copy(previous, folder, fs::copy_options::recursive);
      return folder;
    };
    const std::string whole = copy();
    const int steps = testsupport::StagedSteps([&] { EXPECT_EQ(after.SaveDataSet(whole, 1, 1, c.profileIndex), 1); });
    const std::string fresh = Opened(whole);
    ASSERT_NE(fresh, old);
    ASSERT_GT(steps, 10);

    int sawOld = 0, sawNew = 0;
    for (int stop = 0; stop < steps; ++stop) {
      SCOPED_TRACE(stop);
      const std::string folder = copy();
      ASSERT_TRUE(testsupport::KilledAtStep(stop, [&] { after.SaveDataSet(folder, 1, 1, c.profileIndex); }));
      plat::FlushProfileCache();
      // A folder that cannot be changed (a read-only file system) opens as
      // the set the recovery then makes, whole, says it was not tidied and
      // is left as it is.
      const auto left = Files(folder);
      bool leftovers = false;
      for (const auto& [rel, bytes] : left) leftovers = leftovers || plat::FileNameOf(rel)[0] == '.';
      std::string readOnly;
      {
        plat::SetStagedRecoveryRefusal([](const std::string&) { return true; });
        CDataManager back;
        ASSERT_EQ(back.OpenDataSet(folder + "/Set.zel", nullptr), 1);
        plat::SetStagedRecoveryRefusal(nullptr);
        readOnly = Contents(back);
        EXPECT_EQ(back.OpenLeftFolderUntidy(), leftovers);
      }
      EXPECT_EQ(Files(folder), left);
      plat::FlushProfileCache();
      const std::string reopened = Opened(folder);
      EXPECT_EQ(reopened, readOnly);
      EXPECT_TRUE(reopened == old || reopened == fresh) << reopened;
      sawOld += reopened == old;
      sawNew += reopened == fresh;
      // Nothing of the stopped save is left beside the data set.
      for (const auto& e : fs::recursive_directory_iterator(folder))
        EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
      if (stop % 8 == 0) {
        ASSERT_EQ(after.SaveDataSet(folder, 1, 1, c.profileIndex), 1);
        EXPECT_EQ(Opened(folder), fresh);
      }
      fs::remove_all(plat::FolderOf(folder));
    }
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
  }
}

// A disk that fills up part-way (no file may grow past the limit): the save
// says it failed, the previous data set stays as it was, byte for byte, with
// nothing of the failed save beside it; a new folder is not left behind.
TEST_F(DataSetTest, ASaveOnAFullDiskFailsAndLeavesThePreviousDataSetAsItWas) {
  CDataManager before;
  Fill(before);
  const std::string folder = Save(before, "Set");
  const auto files = Files(folder);
  const std::string old = Opened(folder);
  CDataManager after;
  Fill(after);
  Change(after);
  for (rlim_t limit : {rlim_t{0}, rlim_t{100}, rlim_t{1000}, rlim_t{2000}, rlim_t{2500}, rlim_t{3000}}) {
    SCOPED_TRACE(limit);
    {
      testsupport::FileSizeLimit full(limit);
      EXPECT_EQ(after.SaveDataSet(folder, 1, 1, -1), 0);
      EXPECT_EQ(after.SaveDataSet(dir / "New", 1, 1, -1), 0);
    }
    EXPECT_EQ(Files(folder), files);
    EXPECT_EQ(Opened(folder), old);
    EXPECT_FALSE(fs::exists(dir / "New"));
    EXPECT_EQ(after.IsModified(), 1);
  }
  ASSERT_EQ(after.SaveDataSet(folder, 1, 1, -1), 1);
  EXPECT_NE(Opened(folder), old);
}

// The decays of a series are saved one by one into one folder, the last
// with the indexes: its index lists the set of every one of them, so the
// folder reopens with the whole series.
TEST_F(DataSetTest, TheIndexOfOneDecaySavedAfterOthersListsAllOfThem) {
  CDataManager dm;
  PlainNames(dm);
  const std::string folder = dir / "Series";
  for (int i = 0; i < 3; ++i) {
    dm.AddLifetimeProfile(Decay("D" + std::to_string(i), 16, 450 + 10 * i));
    ASSERT_EQ(dm.SaveDataSet(folder, 0, i == 2 ? 1 : 0, i), 1);
  }
  std::vector<std::string> names;
  dm.ReadDataSetIndex(folder + "/Series.zel", names);
  EXPECT_EQ(names, (std::vector<std::string>{"D0.set", "D1.set", "D2.set"}));
  CDataManager back;
  ASSERT_EQ(back.OpenDataSet(folder + "/Series.zel", nullptr), 1);
  ASSERT_EQ(back.GetLifetimeProfileCount(), 3);
  for (int i = 0; i < 3; ++i) ExpectSameLifetime(*dm.GetLifetimeProfile(i), *back.GetLifetimeProfile(i));
  // Saved again whole, the folder lists what the data manager holds.
  dm.RemoveLifetimeProfile(1);
  ASSERT_EQ(dm.SaveDataSet(folder, 0, 1, -1), 1);
  dm.ReadDataSetIndex(folder + "/Series.zel", names);
  EXPECT_EQ(names, (std::vector<std::string>{"D0.set", "D2.set"}));
}

// A series stopped by a kill inside the commit of one of its saves: once the
// folder is tidied (as the next start does), every decay saved before the
// kill opens, and the folder says it holds a series that did not end.
TEST_F(DataSetTest, ASeriesStoppedInsideASaveOpensWithEveryDecaySavedBefore) {
  const TempDir memory(MemoryFolder());
  CDataManager dm;
  PlainNames(dm);
  const std::string series = memory / "2026_01_02_03_04_05";
  for (int i = 0; i < 2; ++i) {
    dm.AddLifetimeProfile(Decay("D" + std::to_string(i), 16, 450 + 10 * i));
    ASSERT_EQ(dm.SaveDataSet(series, 0, 0, i), 1);
  }
  EXPECT_TRUE(dataset::IsInterruptedSeries(series));
  dm.AddLifetimeProfile(Decay("D2", 16, 470));
  // The folder as the first two saves left it, put back before each try.
  const std::string kept = memory / "kept";
  fs::copy(series, kept, fs::copy_options::recursive);
  auto restore = [&] {
    fs::remove_all(series);
    fs::copy(kept, series, fs::copy_options::recursive);
  };
  const int steps = testsupport::StagedSteps([&] { EXPECT_EQ(dm.SaveDataSet(series, 0, 0, 2), 1); });
  ASSERT_GT(steps, 4);
  int three = 0;
  for (int stop = 0; stop < steps; ++stop) {
    SCOPED_TRACE(stop);
    restore();
    ASSERT_TRUE(testsupport::KilledAtStep(stop, [&] { dm.SaveDataSet(series, 0, 0, 2); }));
    plat::FlushProfileCache();
    ASSERT_TRUE(plat::RecoverStagedWrites(series));
    EXPECT_TRUE(dataset::IsInterruptedSeries(series));
    CDataManager back;
    ASSERT_EQ(back.OpenDataSet(series + "/2026_01_02_03_04_05.zel", nullptr), 1);
    ASSERT_GE(back.GetLifetimeProfileCount(), 2);
    ASSERT_LE(back.GetLifetimeProfileCount(), 3);
    for (int i = 0; i < back.GetLifetimeProfileCount(); ++i)
      ExpectSameLifetime(*dm.GetLifetimeProfile(i), *back.GetLifetimeProfile(i));
    three += back.GetLifetimeProfileCount() == 3;
  }
  EXPECT_GT(three, 0);
  // The series' last save, with the index files, ends it.
  restore();
  ASSERT_EQ(dm.SaveDataSet(series, 0, 1, 2), 1);
  EXPECT_FALSE(dataset::IsInterruptedSeries(series));
}

// A save stopped by a kill leaves its folder in the record of saves under
// way; tidying the record's folders (as the next start does) leaves no
// staging file behind, and empties the record.
TEST_F(DataSetTest, AKilledSaveIsTidiedFromTheRecordOfSavesUnderWay) {
  const TempDir memory(MemoryFolder());
  const std::string record = memory / "record";
  CDataManager dm;
  Fill(dm);
  const std::string folder = memory / "Set";
  ASSERT_EQ(dm.SaveDataSet(folder, 1, 1, -1), 1);
  Change(dm);
  const int steps = testsupport::StagedSteps([&] { EXPECT_EQ(dm.SaveDataSet(folder, 1, 1, -1), 1); });
  ASSERT_TRUE(testsupport::KilledAtStep(steps / 2, [&] {
    dataset::SavesUnderWay(record).Add(folder);
    dm.SaveDataSet(folder, 1, 1, -1);
  }));
  auto staging = [&] {
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder)) n += e.path().filename().string()[0] == '.';
    return n;
  };
  ASSERT_GT(staging(), 0);
  EXPECT_EQ(dataset::SavesUnderWay(record).Folders(), std::vector<std::string>{folder});
  // The program's own record is the one beside its settings file.
  EXPECT_EQ(dm.SavesRecordPath(), "");
  EXPECT_EQ(dm.TidyStoppedSaves(), std::vector<std::string>{});
  dataset::SavesUnderWay(record).Remove("/not/listed");
  for (const std::string& f : dataset::SavesUnderWay(record).Folders()) {
    EXPECT_TRUE(plat::RecoverStagedWrites(f));
    dataset::SavesUnderWay(record).Remove(f);
  }
  EXPECT_EQ(staging(), 0);
  EXPECT_TRUE(dataset::SavesUnderWay(record).Folders().empty());
  EXPECT_FALSE(fs::exists(record));
}

// A data set saved over another takes its place whole: what only the old
// index named goes (sets saved now under other names, the fit and residual
// of a decay that lost its fit, an IRF and a spectrum removed), every file
// the new index names stays, and a file no index names is left alone.
TEST_F(DataSetTest, ASaveOverADataSetLeavesNothingOnlyTheOldIndexNamed) {
  CDataManager dm;
  Fill(dm);
  const std::string folder = Save(dm, "Set");
  WriteFile(folder + "/notes.txt", "mine");
  dm.EditLifetimeSaveSetup()->ExcitationWL = 1;
  dm.EditLifetimeSaveSetup()->EmissionWL = 1;
  dm.GetLifetimeProfile(2)->ComponentCount = 0;
  dm.RemoveIRFProfile(0);
  dm.RemoveSpectProfile(1);
  ASSERT_EQ(dm.SaveDataSet(folder, 1, 1, -1), 1);
  // The same data saved into a folder of its own: the names a save writes.
  const std::string fresh = Save(dm, "Fresh");
  auto names = [](const std::string& root, const std::string& zel) {
    std::set<std::string> out;
    for (const auto& [rel, bytes] : Files(root)) out.insert(rel == zel ? "index.zel" : rel);
    return out;
  };
  std::set<std::string> expected = names(fresh, "Fresh.zel");
  expected.insert("notes.txt");
  EXPECT_EQ(names(folder, "Set.zel"), expected);
  EXPECT_EQ(Opened(folder), Opened(fresh));
  EXPECT_FALSE(fs::exists(folder + "/Sample1.set"));
  EXPECT_FALSE(fs::exists(folder + "/Fit3.fit"));
  EXPECT_FALSE(fs::exists(folder + "/IRF/Lamp.irf"));
  EXPECT_FALSE(fs::exists(folder + "/PRF/SpecB.prf"));
}

// Set names that are no UTF-8 (code page 932 bytes, or bytes of no code
// page) name the files the folder holds under those bytes: both decays open.
TEST_F(DataSetTest, SetNamesOfBytesThatAreNoTextOpenTheirFiles) {
  CDataManager dm;
  PlainNames(dm);
  dm.AddLifetimeProfile(Decay("A", 16, 450));
  dm.AddLifetimeProfile(Decay("B", 16, 460));
  const std::string folder = Save(dm, "Bytes");
  const std::string cp932 = "\x83\x54\x83\x93\x83\x76\x83\x8B.set";  // "サンプル" in code page 932
  const std::string raw =
      "\xFF\xFE"
      "B.set";
  fs::rename(folder + "/A.set", folder + "/" + cp932);
  fs::rename(folder + "/B.set", folder + "/" + raw);
  WriteFile(folder + "/Bytes.zel", "[Lumivex Zel File]\r\nSetFileCount=2\r\nSetFileName0=" + cp932 +
                                       "\r\nSetFileName1=" + raw + "\r\nAnisotropyDataSet=Index.aset\r\n");
  CDataManager back;
  ASSERT_EQ(back.OpenDataSet(folder + "/Bytes.zel", nullptr), 1);
  ASSERT_EQ(back.GetLifetimeProfileCount(), 2);
  ExpectSameLifetime(*dm.GetLifetimeProfile(0), *back.GetLifetimeProfile(0));
  ExpectSameLifetime(*dm.GetLifetimeProfile(1), *back.GetLifetimeProfile(1));
  // Renamed to its text, a name of code page 932 still finds its file.
  fs::rename(folder + "/" + cp932, folder + "/" + plat::ToUtf8(cp932));
  CDataManager again;
  ASSERT_EQ(again.OpenDataSet(folder + "/Bytes.zel", nullptr), 1);
  EXPECT_EQ(again.GetLifetimeProfileCount(), 2);
}

// Files rewritten in place while the open reads them (another program
// saving over the set meanwhile): each comes in as one of its versions,
// whole, never the head of one and the tail of the other.
TEST_F(DataSetTest, FilesRewrittenWhileTheOpenReadsThemComeInAsOneVersion) {
  CDataManager first, second;
  PlainNames(first);
  PlainNames(second);
  auto one = Decay("Sample", 64, 450);
  Fit(*one, 1, false);
  auto two = Decay("Sample", 64, 450);
  Fit(*two, 2, false);
  two->Tau = {12.345678901234, 0.123456789012, 0, 0, 0};
  two->ChiSquare = 1.0987654321;
  for (int i = 0; i < two->PointCount; ++i) two->Fit[i] = 500.25 + i;
  first.AddLifetimeProfile(std::move(one));
  second.AddLifetimeProfile(std::move(two));
  const std::string folder = Save(first, "V");
  const std::string other = Save(second, "W");
  std::map<std::string, std::string> next;
  for (const char* f : {"Sample.set", "Sample.fit"}) {
    next[folder + "/" + f] = ReadFile(other + "/" + f);
    ASSERT_GT(next[folder + "/" + f].size(), ReadFile(folder + "/" + f).size()) << f;
    const timespec old[2] = {{1000000, 0}, {1000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder + "/" + f).c_str(), old, 0), 0);
  }
  std::mutex mutex;  // the set's files are read by several threads
  plat::SetFileReadHook([&](const std::string& path) {
    const std::lock_guard<std::mutex> lock(mutex);
    const auto it = next.find(path);
    if (it == next.end()) return;
    testsupport::WriteBytes(path, it->second);  // in place
    next.erase(it);
  });
  CDataManager back;
  const int opened = back.OpenDataSet(folder + "/V.zel", nullptr);
  plat::SetFileReadHook(nullptr);
  EXPECT_TRUE(next.empty());
  ASSERT_EQ(opened, 1);
  ASSERT_EQ(back.GetLifetimeProfileCount(), 1);
  ExpectSameLifetime(*second.GetLifetimeProfile(0), *back.GetLifetimeProfile(0));
}

TEST_F(DataSetTest, MissingFullRangeSpectrumIsNotReportedLoaded) {
  fs::create_directories(dir / "S/PRF");
  WriteFile(dir / "S/PRF/ProfileIndex", "[FileOrder]\r\nFileCount=0\r\nTimeSpectFullSpan=Gone.prf\r\n");
  CDataManager dm;
  testsupport::TimeSpectraRecord(dm).HasFullRange = 1;
  int fullRange = -1;
  EXPECT_EQ(dm.ReadProfileIndex(dir / "S/PRF", &fullRange), 0);
  EXPECT_EQ(fullRange, 0);
  EXPECT_EQ(testsupport::TimeSpectraRecord(dm).HasFullRange, 1);
}

TEST_F(DataSetTest, SetFileOddities) {
  CDataManager dm;
  PlainNames(dm);
  auto p = Decay("Orphan", 32, 450);
  Fit(*p, 1, false);
  dm.AddLifetimeProfile(std::move(p));
  const std::string folder = Save(dm, "O");
  // A set of only the fit and residual: nothing is added and the current
  // background set-up stays.
  std::string set = ReadFile(folder + "/Orphan.set");
  const std::size_t at = set.find("\"Orphan.dat\"\r\n");
  ASSERT_NE(at, std::string::npos);
  set.erase(at, 14);
  const std::size_t count = set.find("\r\n3\r\n");
  ASSERT_NE(count, std::string::npos);
  set.replace(count, 5, "\r\n2\r\n");
  WriteFile(folder + "/FitOnly.set", set);
  CDataManager back;
  back.EditCurrentBGSetup()->cursor1 = 42;
  EXPECT_EQ(back.LoadLifetimeSetFile(folder + "/FitOnly.set"), 1);
  EXPECT_EQ(back.GetLifetimeProfileCount(), 0);
  EXPECT_EQ(back.GetCurrentBGSetup().cursor1, 42);

  // Cursor indexes outside the axis leave the cursor times alone.
  std::string wild = ReadFile(folder + "/Orphan.set");
  const std::size_t line3 = wild.find("\r\n", wild.find("\r\n") + 2) + 2;
  wild.replace(line3, wild.find("\r\n", line3) - line3, "-7");
  WriteFile(folder + "/Wild.set", wild);
  EXPECT_EQ(back.LoadLifetimeSetFile(folder + "/Wild.set"), 1);
  ASSERT_EQ(back.GetLifetimeProfileCount(), 1);
  EXPECT_EQ(back.GetLifetimeProfile(0)->CursorIndex[0], -7);
  EXPECT_EQ(back.GetLifetimeProfile(0)->CursorTime[0], 0.0);
}

}  // namespace

namespace {

// An IRF of the same condition as the file's is already listed: the overwrite
// question runs an event loop, during which the list may change.
class IRFOverwriteTest : public DataSetTest {
 protected:
  std::string SavedLamp() {
    CDataManager dm;
    Fill(dm);
    return Save(dm, "Set1") + "/IRF/Lamp.irf";
  }
  static void AddOldLamp(CDataManager& dm) {
    auto irf = std::make_unique<CIRFProfData>();
    irf->SetSize(8);
    irf->Name = "Old";
    irf->MeasCondition = Condition(450);
    dm.AddIRFProfile(std::move(irf));
  }
};

TEST_F(IRFOverwriteTest, AnswersAndAListChangedDuringTheQuestion) {
  const std::string path = SavedLamp();
  struct Case {
    int answer;
    bool removeDuringBox;
    std::size_t expectPoints;  // of the one IRF listed afterwards
  } cases[] = {
      {plat::IDYES, false, 64},  // replaced in place
      {plat::IDNO, false, 8},    // kept
      {plat::IDYES, true, 64},   // the old one went away meanwhile: the new one is listed
  };
  for (const Case& c : cases) {
    CDataManager dm;
    AddOldLamp(dm);
    plat::SetMessageBoxResponder([&](const plat::MessageBoxRequest&) {
      if (c.removeDuringBox) dm.RemoveIRFProfile(0);
      return c.answer;
    });
    CIRFProfData* result = nullptr;
    EXPECT_EQ(dm.LoadIRFFile(path, &result), 1);
    ASSERT_EQ(dm.GetIRFProfileCount(), 1);
    EXPECT_EQ(dm.GetIRFProfile(0)->Counts.size(), c.expectPoints);
    if (c.answer == plat::IDYES) {
      EXPECT_EQ(result, dm.GetIRFProfile(0));
    }
  }
}

}  // namespace
