// Data sets as the operator saves and opens them: the Save button and its
// dialog, File Open and its file dialog. A save that fails part-way and an
// open that cannot be whole each say so and leave what was there.
#include <QComboBox>
#include <QLineEdit>
#include <filesystem>
#include <memory>

#include "app/data/DataManager.h"
#include "app/data/DataSetFiles.h"
#include "app/program/CommandRules.h"
#include "app/shell/SaveDialogs.h"
#include "tests/operator/operator_test_support.h"
#include "tests/support/fifo_watch.h"
#include "tests/support/file_size_limit.h"

namespace {

namespace cmd = program::cmd;
namespace fs = std::filesystem;

class DataSetsByHand : public optest::OperatorTest {
 protected:
  void AddDecay(const std::string& name, double top) {
    auto p = std::make_unique<CLifetimeProfData>();
    p->SetSize(256);
    p->Name = name;
    for (int i = 0; i < 256; ++i) {
      p->Time[i] = 0.1 * i;
      p->Counts[i] = top - 3 * i;
    }
    Data().AddLifetimeProfile(std::move(p));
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
  fileAnswers = {Saves() + "/set/set.zel"};
  Command(cmd::kFileOpen);
  optest::Pump(50);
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
    fileAnswers = {c.file};
    Command(cmd::kFileOpen);
    optest::Pump(50);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Data read has failed."});
    EXPECT_EQ(Data().GetLifetimeProfileCount(), 0);
  }
  EXPECT_FALSE(fifos.Waited());
  // Within what it may hold, the same data set opens whole.
  boxes.asked.clear();
  fileAnswers = {Saves() + "/set/set.zel"};
  Command(cmd::kFileOpen);
  optest::Pump(50);
  EXPECT_TRUE(boxes.asked.empty());
  EXPECT_EQ(Data().GetLifetimeProfileCount(), 2);
}

}  // namespace
