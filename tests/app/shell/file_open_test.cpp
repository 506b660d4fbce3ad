/*
 * Opens files of many kinds in a started program whose main window is hidden at first, and checks
 * which profiles are added, which views are told and which message boxes are asked. The fixture
 * writes a program folder into a temporary directory, installs recording views and then starts the
 * application. The views append to one shared list, told, which the tests clear before an open
 * whose messages they check. A BoxScript in scope collects the boxes of that step. The derived
 * fixtures set a field and then call the base SetUp, because the folder and the views are made
 * there.
 */
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/data/DataSetFiles.h"
#include "app/resources/StringTable.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MainFrame.h"
#include "app/shell/ShellDialogs.h"
#include "app/program/CommandRules.h"
#include "app/program/ShellMessages.h"
#include "platform/core/paths.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/docview.h"
#include "platform/ui/file_open_dialog.h"
#include "tests/app/shell/shell_test_support.h"
#include "tests/app/shell/shell_ui_env.h"
#include "tests/support/fifo_watch.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/data_records.h"

namespace {

namespace fs = std::filesystem;
using shelltest::BoxScript;

// A view that writes down the loaded-profiles messages it is sent.
struct RecordingView : plat::ui::View {
  // The handler keeps its own copy of the name but only a pointer to the log, so the log must
  // exist for as long as messages can arrive. With both parameters zero, the view named "irf" adds
  // the line "irf 0,0".
  explicit RecordingView(std::string name, std::vector<std::string>* log) {
    Map().On(program::msg::kProfilesLoaded, [name, log](plat::WPARAM w, plat::LPARAM l) {
      log->push_back(name + " " + std::to_string(w) + "," + std::to_string(l));
      return plat::LRESULT{0};
    });
  }
};

class FileOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    res::SetLanguage(res::Language::kEnglish);
    // The settings have to be on disk before InitInstance starts the program. The anisotropy value
    // decides whether that window is built, and a derived fixture may have changed it by now.
    shelltest::MakeProgramFolder(dir.path(), {"WarmUpTime=0", "AnisotrophyMeasure=" + std::to_string(anisotropy)});
    app = std::make_unique<CLumivexApp>(std::make_unique<shelltest::FakeDevices>());
    // Indexed by view position. The first two entries are empty because the loop starts at
    // position 2.
    const char* names[] = {"", "", "spectrum", "lifetime", "irf", "anisotropy"};
    for (int position = 2; position <= 5; ++position) {
      // The default of 0 matches no position, so all four factories are installed; 3 leaves out
      // the lifetime view.
      if (position == withoutView) continue;
      const std::string name = names[position];
      app->SetViewFactory(position, [this, name](plat::ui::Document&) { return new RecordingView(name, &told); });
    }
    CLumivexApp::Options o;
    o.executablePath = dir / "Lumivex";
    o.runtimeFolder = dir / "run";
    o.systemJapanese = false;
    o.showMainWindow = false;
    // Start-up would otherwise wait for an operator: the mode choice is answered with Cancel and
    // the warm-up returns at once.
    o.runModeSelect = [](CModeSelect&) { return plat::IDCANCEL; };
    o.runWarmUp = [](int) {};
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_TRUE(app->InitInstance(o));
    // Drops whatever the views were told during start-up, so that a test sees only its own
    // messages.
    told.clear();
  }
  void TearDown() override {
    if (app) app->ExitInstance();
  }
  std::string Data(const std::string& rel) { return testsupport::TestDataDir() + "/" + rel; }
  // A copy of a fixture under another name.
  std::string Copy(const std::string& rel, const std::string& name) {
    // An earlier copy of the same name is overwritten, so a test may ask for one name more than
    // once.
    const std::string to = dir / name;
    fs::copy_file(Data(rel), to, fs::copy_options::overwrite_existing);
    return to;
  }

  int withoutView = 0;
  int anisotropy = 1;
  testsupport::TempDir dir;
  std::unique_ptr<CLumivexApp> app;
  std::vector<std::string> told;
};

TEST_F(FileOpen, EachKindGoesToItsListAndTellsItsViews) {
  struct Row {
    std::string file;
    std::vector<std::string> told;
    // The value expected in m_nMeasKind after the open, not a change to it.
    int kind;
    int spect, lifetime, irf;  // profiles added
  };
  // Four rows hold the same decay bytes, so it is the extension that picks the list and the view.
  // The row order matters too: vv.pvv leaves kind 1, and curve.fit after it must bring the kind
  // back to 0.
  const std::vector<Row> rows = {
      {Copy("tessellib/decay_v9.dat", "decay.dat"), {"lifetime 0,0"}, 0, 0, 1, 0},
      {Copy("tessellib/irf_v1.irf", "pulse.irf"), {"irf 0,0"}, 0, 0, 0, 1},
      {Copy("tessellib/spectrum_v9_tr.prf", "spect.prf"), {"spectrum 0,0"}, 0, 1, 0, 0},
      {Copy("tessellib/decay_v9.dat", "vv.pvv"), {"anisotropy 0,0"}, 1, 0, 0, 0},
      {Copy("tessellib/decay_v9.dat", "curve.fit"), {"anisotropy 0,0"}, 0, 0, 0, 0},
      {Copy("tessellib/decay_v9.dat", "curve.res"), {"anisotropy 0,0"}, 0, 0, 0, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    BoxScript boxes;
    told.clear();
    CDataManager& dm = app->m_DataManager;
    // One application serves all rows and keeps its profiles, so each row is judged by the
    // difference. The lifetime count is already 1 when the second row starts, and that row must
    // add 0 to it.
    const int spect = dm.GetSpectProfileCount(), lifetime = dm.GetLifetimeProfileCount(), irf = dm.GetIRFProfileCount();
    EXPECT_TRUE(app->OpenFileByExtension(r.file));
    EXPECT_EQ(told, r.told);
    // The streamed text is evaluated only when the check fails, so Texts()[0] is not reached with
    // an empty list.
    EXPECT_TRUE(boxes.asked.empty()) << boxes.Texts()[0];
    EXPECT_EQ(app->m_nMeasKind, r.kind);
    EXPECT_EQ(dm.GetSpectProfileCount() - spect, r.spect);
    EXPECT_EQ(dm.GetLifetimeProfileCount() - lifetime, r.lifetime);
    EXPECT_EQ(dm.GetIRFProfileCount() - irf, r.irf);
  }
}

TEST_F(FileOpen, ABadFileIsRefusedWithNothingChanged) {
  const std::string garbage = dir / "broken.dat";
  // The extension is one that File Open accepts, so this file can only be refused for its content.
  testsupport::WriteBytes(garbage, "not a profile\r\n");
  // The three copies hold a readable decay and are refused for their names alone. UPPER.DAT shows
  // that the extension is matched with regard to case.
  for (const std::string& path : {Copy("tessellib/decay_v9.dat", "UPPER.DAT"), Copy("tessellib/decay_v9.dat", "x.txt"),
                                  Copy("tessellib/decay_v9.dat", "noextension"), garbage}) {
    SCOPED_TRACE(path);
    BoxScript boxes;
    told.clear();
    EXPECT_FALSE(app->OpenFileByExtension(path));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Data read has failed."});
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(app->m_DataManager.GetLifetimeProfileCount(), 0);
  }
}

// An open that cannot be whole (here its budget, made small, stops it
// part-way), and FIFOs where data files are expected: File Open says the
// read failed, holds nothing of it and tells no view; nothing waits on a FIFO.
TEST_F(FileOpen, AnOpenThatCannotBeWholeSaysSoAndHoldsNothing) {
  {
    // A separate manager writes the set, so the application's own data stay empty until the opens
    // below.
    CDataManager saved;
    *saved.EditLifetimeSaveSetup() = CLifetimeSaveSetupData{0, 0, 0, 0, 0};
    for (const char* name : {"A", "B"}) {
      auto p = std::make_unique<CLifetimeProfData>();
      p->SetSize(100);
      p->Name = name;
      saved.AddLifetimeProfile(std::move(p));
    }
    ASSERT_EQ(saved.SaveDataSet(dir / "Set", 1, 1, -1), 1);
  }
  // Opening a FIFO for reading blocks while it has no writer. The watch records such a wait, and
  // Waited() is checked after all cases have run.
  testsupport::FifoWatch fifos;
  for (const char* name : {"fifo.zel", "fifo.set", "fifo.dat", "fifo.irf", "fifo.prf"}) fifos.Make(dir / name);
  struct Case {
    std::string path;
    std::size_t budget;
  };
  // fifo.zel runs without a limit, so its refusal cannot come from the budget.
  const Case cases[] = {{dir / "Set/Set.zel", 150}, {dir / "fifo.zel", dataset::OpenBudget::kNoLimit},
                        {dir / "fifo.set", 150},    {dir / "fifo.dat", 150},
                        {dir / "fifo.irf", 150},    {dir / "fifo.prf", 150}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    BoxScript boxes;
    told.clear();
    // The budget is not handed to the open; it applies while this object lives, so each case
    // starts with a fresh one.
    dataset::OpenBudget budget(c.budget);
    EXPECT_FALSE(app->OpenFileByExtension(c.path));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Data read has failed."});
    EXPECT_TRUE(told.empty());
    // The count must be zero even where part of the set was read before the budget ran out.
    EXPECT_EQ(app->m_DataManager.GetLifetimeProfileCount(), 0);
  }
  EXPECT_FALSE(fifos.Waited());
  // The same data set within its budget opens whole.
  BoxScript boxes;
  // No budget object is in scope any more, so both saved profiles, "A" and "B", come in.
  EXPECT_TRUE(app->OpenFileByExtension(dir / "Set/Set.zel"));
  EXPECT_EQ(app->m_DataManager.GetLifetimeProfileCount(), 2);
}

TEST_F(FileOpen, TheSameNameAsksForANewOneAndCancelLeavesOneProfile) {
  const std::string file = Copy("tessellib/decay_v9.dat", "decay.dat");
  {
    // The first open has its own box script, so the list checked below holds only what the second
    // open asks.
    BoxScript boxes;
    ASSERT_TRUE(app->OpenFileByExtension(file));
  }
  BoxScript boxes;
  told.clear();
  // The name dialog runs modally: Escape it as soon as it shows.
  QTimer::singleShot(0, [] {
    // The timer is set before the open and fires inside the dialog's own event loop, since the
    // open does not return until the dialog closes. Choosing the dialog by its type leaves other
    // top-level windows alone.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* dlg = dynamic_cast<CUpdateNameDlg*>(w)) dlg->reject();
  });
  EXPECT_FALSE(app->OpenFileByExtension(file));
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Same file name already exists."});
  EXPECT_EQ(app->m_DataManager.GetLifetimeProfileCount(), 1);
  EXPECT_TRUE(told.empty());
}

TEST_F(FileOpen, ADataSetIsNotOpenedOverDataThatWereNotSaved) {
  CDataManager& dm = app->m_DataManager;
  {
    BoxScript boxes;
    ASSERT_TRUE(app->OpenFileByExtension(Copy("tessellib/decay_v9.dat", "decay.dat")));
  }
  const std::string set = dir / "Saved";
  ASSERT_EQ(dm.SaveDataSet(set, 1, 1, -1), 1);
  // Marked after the save, so the data count as changed when the open is tried.
  dm.SetModified(1);
  for (int answer : {plat::IDCANCEL, plat::IDYES}) {  // Yes: the save does not happen here
    BoxScript boxes;
    boxes.answers = {answer};
    told.clear();
    EXPECT_FALSE(app->OpenFileByExtension(set + "/Saved.zel"));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"All data will be deleted. Do you want to save them ?"});
    // Both answers must leave the one profile in place, because the open is given up before
    // anything is deleted.
    EXPECT_EQ(dm.GetLifetimeProfileCount(), 1);
    EXPECT_TRUE(told.empty());
  }
}

// File Open's own dialog, pressed as the operator does, over a folder that
// holds names that are no UTF-8 text (a copy from another system): the data
// set and the profile file of such names are listed and opened, and a data
// set saved next to them opens as well.
TEST_F(FileOpen, NamesThatAreNoTextAreListedAndOpenedWithDataSetsBesideThem) {
  CDataManager& dm = app->m_DataManager;
  const std::string folder = dir / "sets";
  fs::create_directory(folder);
  {
    BoxScript boxes;
    ASSERT_TRUE(app->OpenFileByExtension(Copy("tessellib/decay_v9.dat", "decay.dat")));
  }
  // \xE9 is a single byte that cannot stand alone in UTF-8, so the folder and its index file get
  // names that are not valid text.
  ASSERT_EQ(dm.SaveDataSet(folder + "/caf\xE9", 1, 1, -1), 1);
  ASSERT_EQ(dm.SaveDataSet(folder + "/plain", 1, 1, -1), 1);
  // The literal is split because a hex escape takes every hex digit that follows it: unsplit, the
  // "ca" of "cay" would be read as part of \xE9.
  fs::copy_file(Data("tessellib/decay_v9.dat"), folder +
                                                    "/d\xE9"
                                                    "cay.dat");
  // Unsaved changes would bring up the question about saving, and the passes below expect no box
  // at all.
  dm.SetModified(0);

  // Through the dialog: into the folder, a double click into the data set's
  // folder, then its index chosen by a click and Open.
  struct Row {
    std::vector<std::string> path;  // the entries to go through, as shown
    std::string opened;
  };
  // The shown entries spell the byte as the four characters \xE9, while the opened path holds the
  // raw byte. Two entries mean a folder and then its index; one entry is a file directly in the
  // folder.
  const Row rows[] = {
      {{"caf\\xE9", "caf\\xE9.zel"}, folder + "/caf\xE9/caf\xE9.zel"},
      {{"plain", "plain.zel"}, folder + "/plain/plain.zel"},
      {{"d\\xE9cay.dat"},
       folder + "/d\xE9"
                "cay.dat"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.opened);
    dm.DeleteAllProfiles();  // what the real views do on the frame's delete-all
    BoxScript boxes;
    // Runs inside trigger() below, while the dialog is modal, so the captured references are still
    // valid.
    QTimer::singleShot(0, [&] {
      auto* dlg = dynamic_cast<plat::ui::FileOpenDialog*>(QApplication::activeModalWidget());
      if (dlg == nullptr) {
        ADD_FAILURE() << "File Open shows no dialog of its own";
        // Any other modal window must be closed, or trigger() would not return and the test would
        // hang.
        if (QWidget* other = QApplication::activeModalWidget()) other->close();
        return;
      }
      auto* types = dlg->findChild<QComboBox*>("fileType");
      // The last file type is chosen, and its first 21 characters are exactly "Lumivex Support
      // Files"; whatever follows them is not compared.
      types->setCurrentIndex(types->count() - 1);
      EXPECT_EQ(types->currentText().left(21).toStdString(), "Lumivex Support Files");
      auto* name = dlg->findChild<QLineEdit*>("fileName");
      // A typed folder path and Return move the dialog into that folder, which fills the entry
      // list searched below.
      QTest::keyClicks(name, QString::fromStdString(folder));
      QTest::keyClick(name, Qt::Key_Return);
      auto* entries = dlg->findChild<QTreeWidget*>("entries");
      for (size_t i = 0; i < r.path.size(); ++i) {
        // Searched again on each step, because a double click into a folder replaces the entries.
        const auto found = entries->findItems(QString::fromStdString(r.path[i]), Qt::MatchExactly);
        if (found.size() != 1) {
          ADD_FAILURE() << "no entry shown as " << r.path[i];
          // A failure report does not end the dialog; rejecting it lets trigger() return.
          return dlg->reject();
        }
        // visualItemRect gives viewport coordinates, and item views take their mouse events there,
        // so the clicks go to the viewport.
        const QPoint at = entries->visualItemRect(found.front()).center();
        QTest::mouseClick(entries->viewport(), Qt::LeftButton, {}, at);
        // Every entry but the last is a folder to enter. For "plain" and "plain.zel" the first is
        // double-clicked and the second only selected, to be opened by the button.
        if (i + 1 < r.path.size()) QTest::mouseDClick(entries->viewport(), Qt::LeftButton, {}, at);
      }
      QTest::mouseClick(dlg->findChild<QPushButton*>("open"), Qt::LeftButton);
    });
    // Returns only once the dialog has closed, so the checks after it see the finished open.
    app->MainFrame()->Action(program::cmd::kFileOpen)->trigger();
    EXPECT_TRUE(boxes.asked.empty()) << boxes.Texts()[0];
    EXPECT_EQ(plat::ui::AskedFileDialogs().back().answer.value_or(""), r.opened);
    EXPECT_EQ(dm.GetLifetimeProfileCount(), 1);
    // Only the two data set rows change the data set path; the last row opens a single profile
    // file.
    if (r.path.size() > 1) {
      EXPECT_EQ(dm.GetDataSetPath(), r.opened);
    }
    dm.SetModified(0);
  }
  // The file's name names its profile as it was shown, and a data set saved
  // with it opens again.
  ASSERT_EQ(dm.GetLifetimeProfileCount(), 1);
  // The extension is dropped, and the odd byte stays as four plain characters, which makes the
  // name valid text.
  EXPECT_EQ(dm.GetLifetimeProfile(0)->Name, "d\\xE9cay");
  ASSERT_EQ(dm.SaveDataSet(folder + "/named", 1, 1, -1), 1);
  dm.DeleteAllProfiles();
  EXPECT_EQ(dm.OpenDataSet(folder + "/named/named.zel", nullptr), 1);
  ASSERT_EQ(dm.GetLifetimeProfileCount(), 1);
  EXPECT_EQ(dm.GetLifetimeProfile(0)->Name, "d\\xE9cay");
}

class FileOpenWithoutLifetimeView : public FileOpen {
 protected:
  void SetUp() override {
    // Has to come before the base SetUp, where the factories are installed; position 3 is the
    // lifetime view.
    withoutView = 3;
    FileOpen::SetUp();
  }
};

TEST_F(FileOpenWithoutLifetimeView, FilesOfAWindowNotYetBuiltAreRefused) {
  EXPECT_EQ(app->View(shell::ViewKind::kLifetime), nullptr);
  EXPECT_NE(app->View(shell::ViewKind::kIrf), nullptr);
  BoxScript boxes;
  // The file itself is readable, so the refusal comes from the absent view, and the profile must
  // not be kept either.
  EXPECT_FALSE(app->OpenFileByExtension(Copy("tessellib/decay_v9.dat", "decay.dat")));
  EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Data read has failed."});
  EXPECT_EQ(app->m_DataManager.GetLifetimeProfileCount(), 0);
  EXPECT_TRUE(told.empty());
}

class FileOpenWithoutAnisotropy : public FileOpen {
 protected:
  void SetUp() override {
    anisotropy = 0;
    FileOpen::SetUp();
  }
};

// Anisotropy data goes into the data set without the anisotropy window; no
// view is told and the frame stays in the lifetime kind.
TEST_F(FileOpenWithoutAnisotropy, AnisotropyFilesAreReadAndNoViewIsTold) {
  // The factory for this view was installed all the same; it is the program setting that keeps the
  // window from being built.
  ASSERT_EQ(app->View(shell::ViewKind::kAnisotropy), nullptr);
  CDataManager& dm = app->m_DataManager;
  // Pairs each file name with the row of the anisotropy record that its extension fills.
  for (const auto& [name, row] : std::vector<std::pair<std::string, int>>{{"vv.pvv", CAniProfData::ROW_VV},
                                                                          {"curve.fit", CAniProfData::ROW_FIT}}) {
    SCOPED_TRACE(name);
    BoxScript boxes;
    told.clear();
    EXPECT_TRUE(app->OpenFileByExtension(Copy("tessellib/decay_v9.dat", name)));
    EXPECT_TRUE(boxes.asked.empty()) << boxes.Texts()[0];
    EXPECT_TRUE(told.empty());
    EXPECT_NE(testsupport::AniRecord(dm).RowValid[static_cast<size_t>(row)], 0);
    // With the window built, a .pvv file switches the kind to 1; here it must stay 0.
    EXPECT_EQ(app->m_nMeasKind, 0);
    // The main window is not shown, so isVisible() would be false for any child; isVisibleTo()
    // asks whether the child would appear with its parent.
    EXPECT_TRUE(app->View(shell::ViewKind::kIrf)->GetParentFrame()->isVisibleTo(app->MainFrame()));
  }
}

TEST_F(FileOpen, TileSplitsTheAreaAsTheWindowsExpect) {
  CMainFrame& frame = *app->MainFrame();
  // Odd width; tall enough that the half height stays above a window's minimum under two rows of bars.
  frame.resize(1001, 801);
  // The window must be shown and its events processed before the layout has its real sizes.
  frame.show();
  QApplication::processEvents();
  ASSERT_TRUE(frame.RunCommand(program::cmd::kTile));
  const int w = frame.MdiArea()->viewport()->width(), h = frame.MdiArea()->viewport()->height();
  // For a viewport of 1001 by 701, the lifetime window is 500 wide and the right column starts at
  // 501, also 500 wide. The IRF window is 350 high and the spectrum starts at 351 with height 350,
  // so one free pixel line separates neighbours.
  EXPECT_EQ(app->View(shell::ViewKind::kLifetime)->GetParentFrame()->geometry(), QRect(0, 0, w / 2, h));
  EXPECT_EQ(app->View(shell::ViewKind::kIrf)->GetParentFrame()->geometry(),
            QRect(w / 2 + 1, 0, w - (w / 2 + 1), h / 2));
  EXPECT_EQ(app->View(shell::ViewKind::kSpectrum)->GetParentFrame()->geometry(),
            QRect(w / 2 + 1, h / 2 + 1, w - (w / 2 + 1), h - (h / 2 + 1)));
  EXPECT_FALSE(app->View(shell::ViewKind::kAnisotropy)->GetParentFrame()->isVisible());
}

}  // namespace
