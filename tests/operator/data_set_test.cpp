// Data sets as the operator saves and opens them: the Save button and its
// dialog, File Open and its file dialog. A save that fails part-way and an
// open that cannot be whole each say so and leave what was there.
#include <QComboBox>
#include <QLineEdit>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/data/DataManager.h"
#include "app/data/DataSetFiles.h"
#include "app/program/CommandRules.h"
#include "app/program/ShellText.h"
#include "app/shell/Documents.h"
#include "app/shell/SaveDialogs.h"
#include "app/views/irf/IrfDialogs.h"
#include "app/views/irf/IrfMeasView.h"
#include "app/views/lifetime/LifetimeGraphSetupDlg.h"
#include "app/views/lifetime/LifetimeMeasView.h"
#include "app/views/spectrum/SpectDialogs.h"
#include "app/views/spectrum/SpectMeasView.h"
#include "platform/core/numconv.h"
#include "platform/core/staged_writes.h"
#include "tests/operator/operator_test_support.h"
#include "tests/support/fifo_watch.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/staged_stops.h"

namespace {

namespace cmd = program::cmd;
namespace fs = std::filesystem;
using shell::ViewKind;

// A decay of points falling from top.
std::unique_ptr<CLifetimeProfData> Decay(const std::string& name, double top, int points = 256) {
  auto p = std::make_unique<CLifetimeProfData>();
  p->SetSize(points);
  p->Name = name;
  for (int i = 0; i < points; ++i) {
    p->Time[i] = 0.1 * i;
    p->Counts[i] = top - 3 * i;
  }
  return p;
}

class DataSetsByHand : public optest::OperatorTest {
 protected:
  void AddDecay(const std::string& name, double top) { Data().AddLifetimeProfile(Decay(name, top)); }
  // File Open, its file dialog answered with file.
  void Open(const std::string& file) {
    fileAnswers = {file};
    Command(cmd::kFileOpen);
    optest::Pump(50);
  }
  // The Save button, and the save dialog filled in and confirmed.
  void SaveAs(const std::string& folder, const std::string& name) {
    modals.Once<CSaveZelDlg>([folder, name](CSaveZelDlg& d) {
      optest::Type(static_cast<QLineEdit*>(optest::Control(d, CSaveZelDlg::kFolder)), folder);
      optest::Type(static_cast<QComboBox*>(optest::Control(d, CSaveZelDlg::kName))->lineEdit(), name);
      optest::Press(d, plat::IDOK);
    });
    Command(cmd::kSave);
  }
  std::string Saves() const { return ProgramFolder() + "/saves"; }
  // The program started, holding decays A and B saved as saves/set.
  ::testing::AssertionResult StartWithTwoDecaysSaved() {
    if (!Start()) return ::testing::AssertionFailure() << ::testing::PrintToString(boxes.Texts());
    fs::create_directories(Saves());
    AddDecay("A", 1000);
    AddDecay("B", 1000);
    SaveAs(Saves(), "set");
    if (Data().IsModified() != 0) return ::testing::AssertionFailure() << "not saved";
    return ::testing::AssertionSuccess();
  }
  // File Open of the data set zel, through its file dialog.
  void OpenByHand(const std::string& zel) {
    fileAnswers = {zel};
    Command(cmd::kFileOpen);
    optest::Pump(50);
  }
  void AddIrf(const std::string& name) {
    auto p = std::make_unique<CIRFProfData>();
    p->SetSize(256);
    p->Name = name;
    for (int i = 0; i < 256; ++i) {
      p->Time[i] = 0.1 * i;
      p->Counts[i] = i == 20 ? 5000 : 10;
    }
    Data().AddIRFProfile(std::move(p));
  }
  void AddSpectrum(const std::string& name) {
    auto p = std::make_unique<CSpectProfData>();
    p->SetSize(64);
    p->Name = name;
    for (int i = 0; i < 64; ++i) {
      p->Wavelength[i] = 400.0 + i;
      p->Values[i] = 100.0 + 10 * i;
    }
    Data().AddSpectProfile(std::move(p));
  }
  // The change notices of its records that reached the window of kind.
  int NoticesShown(ViewKind kind) {
    auto* doc = dynamic_cast<CMeasDocument*>(App().Doc(kind));
    return doc != nullptr ? doc->NoticesShown() : -1;
  }
};

TEST_F(DataSetsByHand, ASaveThatFailsPartWaySaysSoAndTheFolderOpensAsBefore) {
  ASSERT_TRUE(Start()) << ::testing::PrintToString(boxes.Texts());
  fs::create_directories(Saves());
  AddDecay("First", 1000);
  SaveAs(Saves(), "set");
  ASSERT_TRUE(boxes.asked.empty()) << boxes.Texts()[0];
  ASSERT_EQ(Data().IsModified(), 0);

  AddDecay("Second", 2000);
  boxes.answers = {plat::IDYES};  // over the folder there
  {
    testsupport::FileSizeLimit full(1000);  // the disk fills up part-way
    SaveAs(Saves(), "set");
  }
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Specified directory already exists. Permit overwriting ?",
                                                     "Data save has failed."}));
  EXPECT_EQ(Data().IsModified(), 1);
  for (const auto& e : fs::recursive_directory_iterator(Saves()))
    EXPECT_NE(e.path().filename().string()[0], '.') << e.path();

  // Opened again (the unsaved data let go), the folder holds the first save.
  boxes.asked.clear();
  boxes.answers = {plat::IDNO};
  Open(Saves() + "/set/set.zel");
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"All data will be deleted. Do you want to save them ?"});
  ASSERT_EQ(Data().GetLifetimeProfileCount(), 1);
  EXPECT_EQ(Data().GetLifetimeProfile(0)->Name, "First");
}

TEST_F(DataSetsByHand, AnOpenThatCannotBeWholeSaysSoAndHoldsNothing) {
  ASSERT_TRUE(Start()) << ::testing::PrintToString(boxes.Texts());
  fs::create_directories(Saves());
  AddDecay("A", 1000);
  AddDecay("B", 1000);
  SaveAs(Saves(), "set");
  ASSERT_EQ(Data().IsModified(), 0);
  testsupport::FifoWatch fifos;
  fifos.Make(Saves() + "/fifo.zel");
  struct Case {
    std::string file;
    std::size_t budget;  // the points the open may hold
  } cases[] = {{Saves() + "/set/set.zel", 300}, {Saves() + "/fifo.zel", dataset::OpenBudget::kNoLimit}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    boxes.asked.clear();
    dataset::OpenBudget budget(c.budget);
    Open(c.file);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Data read has failed."});
    EXPECT_EQ(Data().GetLifetimeProfileCount(), 0);
  }
  EXPECT_FALSE(fifos.Waited());
  // Within what it may hold, the same data set opens whole.
  boxes.asked.clear();
  Open(Saves() + "/set/set.zel");
  EXPECT_TRUE(boxes.asked.empty());
  EXPECT_EQ(Data().GetLifetimeProfileCount(), 2);
}

// An open that would not fit in the memory the program has says so and
// holds nothing; with the room, the same data set opens whole. (The memory
// available is injected: the set needs two records and 512 points of it.)
TEST_F(DataSetsByHand, AnOpenThatWouldNotFitInMemorySaysSoAndHoldsNothing) {
  ASSERT_TRUE(StartWithTwoDecaysSaved());
  using B = dataset::OpenBudget;
  const std::size_t needed = 2 * B::kRecordBytes + 512 * B::kPointBytes;
  {
    dataset::ScopedOpenMemory memory(needed - 1);
    OpenByHand(Saves() + "/set/set.zel");
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Data read has failed."});
    EXPECT_EQ(Data().GetLifetimeProfileCount(), 0);
    auto* lifetime = ViewAs<CLifetimeMeasView>(ViewKind::kLifetime);
    ASSERT_NE(lifetime, nullptr);
    EXPECT_EQ(lifetime->List().GetItemCount(), 0);
  }
  boxes.asked.clear();
  dataset::ScopedOpenMemory memory(needed);
  OpenByHand(Saves() + "/set/set.zel");
  EXPECT_TRUE(boxes.asked.empty());
  EXPECT_EQ(Data().GetLifetimeProfileCount(), 2);
}

// A data set opened by hand holds what it needs once: its decays of one
// time axis share one copy of it (times and display times), the display of
// counts shown unchanged is the counts themselves, and only a fitted decay
// holds fit and residual curves. So it stays while the windows draw and the
// operator picks a decay.
TEST_F(DataSetsByHand, AnOpenedSetHoldsOneTimeAxisAndNoCopyOfCountsShownUnchanged) {
  ASSERT_TRUE(Start()) << ::testing::PrintToString(boxes.Texts());
  fs::create_directories(Saves());
  for (const char* name : {"A", "B", "C"}) AddDecay(name, 1000);
  AddDecay("Fitted", 2000);
  {
    CLifetimeProfData& f = *Data().GetLifetimeProfile(3);
    for (int i = 0; i < 256; ++i) {
      f.Fit[i] = 1990 - 3 * i;
      f.Residual[i] = 0.5;
    }
    f.ComponentCount = 1;
    f.Tau = {2.0, 0, 0, 0, 0};
    f.A = {1.0, 0, 0, 0, 0};
  }
  Data().EditGraphScale(GRAPH_LIFETIME_ANALYSIS)->NormalizeOn = 0;
  SaveAs(Saves(), "set");
  ASSERT_EQ(Data().IsModified(), 0);

  OpenByHand(Saves() + "/set/set.zel");
  ASSERT_TRUE(boxes.asked.empty()) << boxes.Texts()[0];
  ASSERT_EQ(Data().GetLifetimeProfileCount(), 4);
  auto* lifetime = ViewAs<CLifetimeMeasView>(ViewKind::kLifetime);
  ASSERT_NE(lifetime, nullptr);
  ASSERT_EQ(lifetime->m_arDecaySeriesId.size(), 4u);
  auto check = [&] {
    const CDataManager& dm = Data();
    const CLifetimeProfData& first = *dm.GetLifetimeProfile(0);
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      const CLifetimeProfData& p = *dm.GetLifetimeProfile(i);
      EXPECT_EQ(p.Time.data(), first.Time.data());
      EXPECT_EQ(p.TimeDisplay.data(), first.TimeDisplay.data());
      EXPECT_EQ(p.CountsDisplay.data(), p.Counts.data());
      EXPECT_DOUBLE_EQ(p.TimeDisplay[10], p.Time[10] * dm.GetTimeUnitFactor());
      EXPECT_EQ(p.Fit.IsUnmade(), i != 3);
      EXPECT_EQ(p.Residual.IsUnmade(), i != 3);
      EXPECT_EQ(p.FitDisplay.IsUnmade(), i != 3);
    }
    EXPECT_EQ(dm.GetLifetimeProfile(3)->Fit[10], 1960.0);
  };
  check();
  // The operator picks the second decay: the windows show it, nothing is copied.
  CLifetimeProAnaList& list = lifetime->List();
  optest::Click(list.viewport(), list.visualItemRect(list.item(1, 1)).center());
  optest::Pump(50);
  EXPECT_EQ(lifetime->SelectedIndex(), 1);
  check();
}

// Each window takes a change of its records once: a File Open of a data set
// redraws every window once in its load handler (the spectrum window once
// more for the rebuilt time-resolved spectra), and a window's graph set-up
// redraws that window once more and no other.
TEST_F(DataSetsByHand, EachWindowRedrawsOnceForAnOpenAndOnceForItsOwnChange) {
  ASSERT_TRUE(Start()) << ::testing::PrintToString(boxes.Texts());
  fs::create_directories(Saves());
  AddDecay("A", 1000);
  AddDecay("B", 2000);
  AddIrf("Pulse");
  AddSpectrum("Emission");
  SaveAs(Saves(), "set");
  ASSERT_EQ(Data().IsModified(), 0);
  const ViewKind kinds[] = {ViewKind::kSpectrum, ViewKind::kIrf, ViewKind::kLifetime};
  auto shown = [&] {
    std::vector<int> n;
    for (ViewKind k : kinds) n.push_back(NoticesShown(k));
    return n;
  };
  const std::vector<int> before = shown();
  for (int n : before) ASSERT_GE(n, 0);

  Open(Saves() + "/set/set.zel");
  ASSERT_TRUE(boxes.asked.empty()) << boxes.Texts()[0];
  ASSERT_EQ(Data().GetLifetimeProfileCount(), 2);
  // The spectrum window twice: the load, then the time-resolved spectra that
  // the open rebuilds (shown again from their new display series).
  EXPECT_EQ(shown(), (std::vector<int>{before[0] + 2, before[1] + 1, before[2] + 1}));
  // What the windows draw: both decays, the IRF, the spectrum.
  auto* lifetime = ViewAs<CLifetimeMeasView>(ViewKind::kLifetime);
  ASSERT_NE(lifetime, nullptr);
  ASSERT_EQ(lifetime->m_arDecaySeriesId.size(), 2u);
  for (int id : lifetime->m_arDecaySeriesId) EXPECT_GE(id, 0);
  EXPECT_EQ(lifetime->DecayGraph().m_Graph.FindData(lifetime->m_arDecaySeriesId[1])->m_nCount, 256);
  ASSERT_NE(ViewAs<CIRFMeasView>(ViewKind::kIrf), nullptr);
  ASSERT_NE(ViewAs<CSpectMeasView>(ViewKind::kSpectrum), nullptr);
  EXPECT_FALSE(Data().GetIRFProfile(0)->CountsDisplay.empty());
  EXPECT_FALSE(Data().GetSpectProfile(0)->Display.empty());

  struct Case {
    const char* name;
    std::size_t window;  // in kinds
    std::function<void()> press;
  };
  const Case cases[] = {
      {"spectrum graph set-up", 0,
       [&] {
         modals.Once<CSpectGraphSetupDlg>([](CSpectGraphSetupDlg& d) { optest::Press(d, plat::IDOK); });
         optest::Click(&ViewAs<CSpectMeasView>(ViewKind::kSpectrum)->GraphSetupButton);
       }},
      {"IRF graph set-up", 1,
       [&] {
         modals.Once<CIRFGraphSetupDlg>([](CIRFGraphSetupDlg& d) { optest::Press(d, plat::IDOK); });
         optest::Click(ViewAs<CIRFMeasView>(ViewKind::kIrf)->Button(CIRFMeasView::IDC_GRAPH_SETUP));
       }},
      {"lifetime graph set-up", 2,
       [&] {
         modals.Once<CLifetimeGraphSetupDlg>([](CLifetimeGraphSetupDlg& d) { optest::Press(d, plat::IDOK); });
         optest::Click(lifetime->GetDlgItem(CLifetimeMeasView::IDC_GRAPH_SETUP));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> expected = shown();
    ++expected[c.window];
    c.press();
    optest::Pump(50);
    EXPECT_EQ(shown(), expected);
  }
}

// Before the start, the state kills left behind: a series of three decays
// saved one by one, killed inside the commit of its third save (after its
// journal was recorded), and a save by hand over a data set killed part-way,
// its folder in the program's record of saves under way. The start tidies
// both (no staging file is left), says which series stopped and where its
// decays are, and File Open of that folder brings every decay back.
TEST_F(DataSetsByHand, AStartTidiesWhatKillsLeftAndTellsWhereAStoppedSeriesIs) {
  const std::string autoSaves = ProgramFolder() + "/auto";
  const std::string series = autoSaves + "/2026_01_02_03_04_05";
  const std::string byHand = Saves() + "/set";
  CDataManager before;
  *before.EditLifetimeSaveSetup() = CLifetimeSaveSetupData{0, 0, 0, 0, 0};
  auto decay = [](const std::string& name, double top) { return Decay(name, top, 64); };
  for (int i = 0; i < 3; ++i) before.AddLifetimeProfile(decay("D" + std::to_string(i), 1000 + 100 * i));
  ASSERT_EQ(before.SaveDataSet(series, 0, 0, 0), 1);
  ASSERT_EQ(before.SaveDataSet(series, 0, 0, 1), 1);
  // The step of the third save at which its journal is on disk.
  int step = 0, journaled = -1;
  {
    const std::string scratch = ProgramFolder() + "/scratch/2026_01_02_03_04_05";
    fs::create_directories(scratch);
    fs::copy(series, scratch, fs::copy_options::recursive);
    CDataManager probe;
    *probe.EditLifetimeSaveSetup() = CLifetimeSaveSetupData{0, 0, 0, 0, 0};
    for (int i = 0; i < 3; ++i) probe.AddLifetimeProfile(decay("D" + std::to_string(i), 1000 + 100 * i));
    ASSERT_EQ(probe.SaveDataSet(scratch, 0, 0, 0), 1);
    ASSERT_EQ(probe.SaveDataSet(scratch, 0, 0, 1), 1);
    plat::SetStagedWritesStepHook([&] {
      if (journaled < 0 && fs::exists(scratch + "/.staged-commit")) journaled = step;
      ++step;
    });
    ASSERT_EQ(probe.SaveDataSet(scratch, 0, 0, 2), 1);
    plat::SetStagedWritesStepHook(nullptr);
    fs::remove_all(ProgramFolder() + "/scratch");
  }
  ASSERT_GE(journaled, 0);
  ASSERT_TRUE(testsupport::KilledAtStep(journaled, [&] { before.SaveDataSet(series, 0, 0, 2); }));
  ASSERT_TRUE(fs::exists(series + "/.staged-commit"));

  CDataManager byHandData;
  byHandData.AddLifetimeProfile(decay("First", 1000));
  ASSERT_EQ(byHandData.SaveDataSet(byHand, 1, 1, -1), 1);
  byHandData.AddLifetimeProfile(decay("Second", 2000));
  ASSERT_TRUE(testsupport::KilledAtStep(0, [&] {  // its first file staged
    dataset::SavesUnderWay(ProgramFolder() + "/.Lumivex-saves").Add(byHand);
    byHandData.SaveDataSet(byHand, 1, 1, -1);
  }));
  auto staging = [](const std::string& folder) {
    int n = 0;
    for (const auto& e : fs::recursive_directory_iterator(folder)) n += e.path().filename().string()[0] == '.';
    return n;
  };
  ASSERT_GT(staging(byHand), 0);

  ASSERT_TRUE(Start({"AutoSaveOnOff=1", "AutoSaveDir=" + autoSaves}));
  const std::string told = plat::Format(res::LoadString(program::text::kSeriesInterrupted).c_str(), series.c_str());
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{told});
  EXPECT_EQ(staging(series), 0);
  EXPECT_EQ(staging(byHand), 0);
  EXPECT_FALSE(fs::exists(ProgramFolder() + "/.Lumivex-saves"));

  boxes.asked.clear();
  Open(series + "/2026_01_02_03_04_05.zel");
  EXPECT_TRUE(boxes.asked.empty()) << ::testing::PrintToString(boxes.Texts());
  ASSERT_EQ(Data().GetLifetimeProfileCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Data().GetLifetimeProfile(i)->Name, "D" + std::to_string(i));
    EXPECT_EQ(Data().GetLifetimeProfile(i)->Counts, before.GetLifetimeProfile(i)->Counts);
  }
  // The hand-made save stopped before its journal: the folder is the
  // previous data set, whole.
  Open(byHand + "/set.zel");
  ASSERT_EQ(Data().GetLifetimeProfileCount(), 1);
  EXPECT_EQ(Data().GetLifetimeProfile(0)->Name, "First");
}

// A data set left with an unfinished save in a folder the program cannot
// change (a read-only file system, made so here by refusing every change of
// the recovery): File Open reads it whole, as the save's journal makes it,
// says that the folder could not be tidied, and leaves the folder as it is.
TEST_F(DataSetsByHand, ADataSetWhoseFolderCannotBeTidiedOpensWholeAndSaysSo) {
  ASSERT_TRUE(Start()) << ::testing::PrintToString(boxes.Texts());
  fs::create_directories(Saves());
  AddDecay("First", 1000);
  SaveAs(Saves(), "set");
  ASSERT_TRUE(boxes.asked.empty()) << boxes.Texts()[0];
  const std::string folder = Saves() + "/set";
  // A later save of two decays, stopped with its journal on disk: the new
  // set is the folder's. Its journal step is found on a copy of the folder.
  CDataManager later;
  for (const char* name : {"First", "Second"}) later.AddLifetimeProfile(Decay(name, 1000, 64));
  int step = 0, journaled = -1;
  {
    const std::string copy = Saves() + "/copy";
    fs::copy(folder, copy, fs::copy_options::recursive);
    plat::SetStagedWritesStepHook([&] {
      if (journaled < 0 && fs::exists(copy + "/.staged-commit")) journaled = step;
      ++step;
    });
    ASSERT_EQ(later.SaveDataSet(copy, 1, 1, -1), 1);
    plat::SetStagedWritesStepHook(nullptr);
    fs::remove_all(copy);
  }
  ASSERT_GE(journaled, 0);
  ASSERT_TRUE(testsupport::KilledAtStep(journaled, [&] { later.SaveDataSet(folder, 1, 1, -1); }));
  ASSERT_TRUE(fs::exists(folder + "/.staged-commit"));
  auto contents = [&folder] {
    std::map<std::string, std::string> c;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      c[e.path().string()] = e.is_regular_file() ? testsupport::ReadBytes(e.path().string()) : "folder";
    return c;
  };
  const std::map<std::string, std::string> left = contents();

  plat::SetStagedRecoveryRefusal([](const std::string&) { return true; });
  Open(folder + "/set.zel");
  plat::SetStagedRecoveryRefusal(nullptr);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{res::LoadString(program::text::kFolderNotTidied)});
  ASSERT_EQ(Data().GetLifetimeProfileCount(), 2);
  EXPECT_EQ(Data().GetLifetimeProfile(1)->Name, "Second");
  EXPECT_EQ(contents(), left);
}

}  // namespace
