// Saving measured data from the main frame: manual saves, closing with unsaved
// data, automatic saves and their clean-up.
#include <algorithm>
#include <cctype>
#include <cmath>

#include <QAbstractButton>
#include <QBoxLayout>
#include <QComboBox>
#include <QToolBar>
#include <map>

#include "app/measurement/ui/CountingRateDlgBar.h"
#include "app/shell/SaveDialogs.h"
#include "app/shell/StatusIndicators.h"
#include <QLabel>
#include <QStatusBar>
#include "tests/app/shell/frame_measure_fixture.h"
#include "tests/support/file_size_limit.h"

namespace {

namespace fs = std::filesystem;
using frametest::FrameMeasure;
using shelltest::BoxScript;

TEST_F(FrameMeasure, ManualSaveAsksBeforeOverwritingAndTellsCancelAndFailureApart) {
  BoxScript boxes;
  const std::string folder = dir / "saves";
  fs::create_directories(fs::path(folder) / "old");
  // An existing folder, No: the dialog comes back; then a new name.
  boxes.answers = {plat::IDNO};
  saveAnswers = {{folder, "old"}, {folder, "fresh"}};
  app->m_DataManager.SetModified(1);
  EXPECT_EQ(meas->SaveData(), shell::MeasFrame::kSaved);
  EXPECT_EQ(offered.size(), 2u);
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Specified directory already exists. Permit overwriting ?"});
  EXPECT_TRUE(fs::is_directory(fs::path(folder) / "fresh"));
  EXPECT_EQ(app->m_DataManager.GetSettings().SaveAsDir, folder);
  EXPECT_EQ(app->m_DataManager.IsModified(), 0);

  EXPECT_EQ(meas->SaveData(), shell::MeasFrame::kCancelled);
  EXPECT_EQ(offered.back(), folder);  // offered where the last save went

  // The command bar's Save button saves the same way.
  saveAnswers = {{folder, "by button"}};
  app->m_DataManager.SetModified(1);
  ASSERT_TRUE(frame->RunCommand(program::cmd::kSave));
  EXPECT_TRUE(fs::is_directory(fs::path(folder) / "by button"));
  EXPECT_EQ(app->m_DataManager.IsModified(), 0);

  // A name that is not one plain component, and a folder that cannot be made.
  std::ofstream(dir / "afile") << "x";
  for (auto target : std::vector<std::pair<std::string, std::string>>{{folder, "../out"}, {dir / "afile", "x"}}) {
    saveAnswers = {target};
    EXPECT_EQ(meas->SaveData(), shell::MeasFrame::kSaveFailed);
  }
  EXPECT_FALSE(fs::exists(dir / "out"));
}

// A save over a data set that cannot be written whole (the disk fills up
// part-way) says it failed, and the data set there stays as it was, with
// nothing of the failed save beside it.
TEST_F(FrameMeasure, AFailedSaveOverADataSetSaysSoAndLeavesItAsItWas) {
  CDataManager& dm = app->m_DataManager;
  auto addDecay = [&dm](const std::string& name) {
    auto p = std::make_unique<CLifetimeProfData>();
    p->SetSize(256);
    p->Name = name;
    for (int i = 0; i < 256; ++i) {
      p->Time[i] = 0.1 * i;
      p->Counts[i] = 1000 - 3 * i;
    }
    dm.AddLifetimeProfile(std::move(p));
  };
  addDecay("First");
  const std::string folder = dir / "saves";
  fs::create_directories(folder);
  saveAnswers = {{folder, "set"}};
  {
    BoxScript boxes;
    ASSERT_TRUE(frame->RunCommand(program::cmd::kSave));
    ASSERT_TRUE(boxes.asked.empty());
  }
  auto files = [&] {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(fs::path(folder) / "set"))
      out[e.path().string()] = e.is_regular_file() ? testsupport::ReadBytes(e.path().string()) : "folder";
    return out;
  };
  const auto before = files();

  addDecay("Second");
  for (double& c : dm.GetLifetimeProfile(0)->Counts) c += 1;
  BoxScript boxes;
  boxes.answers = {plat::IDYES};  // over the existing folder
  saveAnswers = {{folder, "set"}};
  {
    testsupport::FileSizeLimit full(1000);
    ASSERT_TRUE(frame->RunCommand(program::cmd::kSave));
  }
  EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{"Specified directory already exists. Permit overwriting ?",
                                                     "Data save has failed."}));
  EXPECT_EQ(files(), before);
  EXPECT_EQ(dm.IsModified(), 1);
  CDataManager back;
  ASSERT_EQ(back.OpenDataSet(folder + "/set/set.zel", nullptr), 1);
  ASSERT_EQ(back.GetLifetimeProfileCount(), 1);
  EXPECT_EQ(back.GetLifetimeProfile(0)->Counts[0], 1000);
}

TEST_F(FrameMeasure, CloseWithUnsavedDataFollowsEachAnswerAndNeverDropsUnsavedData) {
  struct Row {
    int answer;
    std::vector<std::pair<std::string, std::string>> save;
    bool closes;
  };
  std::ofstream(dir / "afile") << "x";
  const std::vector<Row> rows = {
      {plat::IDCANCEL, {}, false},
      {plat::IDYES, {}, false},                      // save dialog cancelled
      {plat::IDYES, {{dir / "afile", "x"}}, false},  // the save failed
      {plat::IDYES, {{dir.path(), "kept"}}, true},
      {plat::IDNO, {}, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.answer);
    BoxScript boxes;
    boxes.answers = {r.answer};
    saveAnswers = r.save;
    app->m_DataManager.SetModified(1);
    EXPECT_EQ(meas->QueryClose(), r.closes);
    EXPECT_EQ(boxes.Texts().front(), "Data has been changed. Do you want to save it?");
  }
  app->m_DataManager.SetModified(0);
  BoxScript boxes;
  EXPECT_TRUE(meas->QueryClose());
  EXPECT_TRUE(boxes.asked.empty());
}

TEST_F(FrameMeasure, CleanUpDeletesOnlyTheProgramsOwnAutomaticSaves) {
  CDataManager& dm = app->m_DataManager;
  const fs::path root = dir / "auto";
  dm.EditSettings()->AutoSaveOnOff = 1;
  dm.EditSettings()->AutoSaveDir = root.string();
  meas->timeStamp = [] { return std::string("2026_12_15_11_00_00"); };
  meas->AutoSave(0, dm.GetLifetimeProfileCount() - 1, 0);  // written by this run, no index file yet
  ASSERT_TRUE(fs::is_directory(root / "2026_12_15_11_00_00"));
  // One of an earlier run, with its index file.
  fs::create_directories(root / "2026_12_14_09_00_00");
  std::ofstream(root / "2026_12_14_09_00_00" / "2026_12_14_09_00_00.zel") << "index";
  // Planted: a look-alike folder without an index, a link to a folder
  // that has one, a file, and a folder of the loose "?" pattern.
  fs::create_directories(root / "2026_01_02_03_04_05" / "mine");
  const fs::path outside = fs::path(dir.path()) / "outside" / "2026_01_02_03_04_06";
  fs::create_directories(outside);
  std::ofstream(outside / "2026_01_02_03_04_06.zel") << "index";
  fs::create_directory_symlink(outside, root / "2026_01_02_03_04_06");
  std::ofstream(root / "2026_01_02_03_04_07") << "a file";
  fs::create_directories(root / "abcd_ef_gh_ij_kl_mn");
  std::ofstream(root / "abcd_ef_gh_ij_kl_mn" / "abcd_ef_gh_ij_kl_mn.zel") << "index";

  meas->CleanUpAutoSaves();
  EXPECT_FALSE(fs::exists(root / "2026_12_15_11_00_00"));
  EXPECT_FALSE(fs::exists(root / "2026_12_14_09_00_00"));
  EXPECT_TRUE(fs::exists(root / "2026_01_02_03_04_05" / "mine"));
  EXPECT_TRUE(fs::is_symlink(root / "2026_01_02_03_04_06"));
  EXPECT_TRUE(fs::exists(outside / "2026_01_02_03_04_06.zel"));
  EXPECT_TRUE(fs::is_regular_file(root / "2026_01_02_03_04_07"));
  EXPECT_TRUE(fs::exists(root / "abcd_ef_gh_ij_kl_mn"));

  // With automatic saving off nothing is deleted.
  fs::create_directories(root / "2026_12_14_09_00_01");
  std::ofstream(root / "2026_12_14_09_00_01" / "2026_12_14_09_00_01.zel") << "index";
  dm.EditSettings()->AutoSaveOnOff = 0;
  meas->CleanUpAutoSaves();
  EXPECT_TRUE(fs::exists(root / "2026_12_14_09_00_01"));
}

TEST_F(FrameMeasure, AutoSaveWithoutItsFolderMakesItInsteadOfWritingAtTheRoot) {
  CDataManager& dm = app->m_DataManager;
  dm.EditSettings()->AutoSaveOnOff = 1;
  dm.EditSettings()->AutoSaveDir = (fs::path(dir.path()) / "not" / "there").string();
  meas->timeStamp = [] { return std::string("2026_12_15_12_00_00"); };
  meas->AutoSave(0, dm.GetLifetimeProfileCount() - 1, 0);
  EXPECT_EQ(meas->AutoSavePath(), (fs::path(dir.path()) / "not" / "there" / "2026_12_15_12_00_00").string());
  EXPECT_TRUE(fs::is_directory(meas->AutoSavePath()));
  dm.EditSettings()->AutoSaveOnOff = 0;
  meas->timeStamp = [] { return std::string("2026_12_15_12_00_01"); };
  meas->AutoSave(0, dm.GetLifetimeProfileCount() - 1, 0);
  EXPECT_EQ(meas->AutoSavePath(),
            (fs::path(dir.path()) / "not" / "there" / "2026_12_15_12_00_00").string());  // off: nothing
}

}  // namespace
