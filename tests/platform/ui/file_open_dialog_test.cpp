// The file-open dialog over a folder whose names are not all UTF-8: every
// name is listed, shown so that what is no text says so, and the path the
// dialog hands back holds the name's own bytes, however it was chosen.
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/msgbox.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/file_open_dialog.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using plat::ui::FileOpenDialog;

// Pairs of label and pattern separated by bars, closed by a double bar. These two pairs become the
// two entries of the type box, where the first label gains a space before its bracket.
constexpr char kFilter[] = "Save File(*.zel)|*.zel|All Files (*.*)|*.*||";

// A folder as a copy from another system may leave it: Latin-1 and code
// page 932 names beside UTF-8 ones.
class FileOpenDialogTest : public ::testing::Test {
 protected:
  // The escapes put raw bytes into the names, so the files on disk hold them exactly. The folder
  // has to exist before inner.zel is written into it.
  void SetUp() override {
    for (const char* f : {"caf\xE9.zel", "plain.zel", "UPPER.ZEL", "\x93\xFA\x96{.zel", "notes.txt", ".hidden.zel",
                          "\xE6\x97\xA5\xE6\x9C\xAC.zel"})
      testsupport::WriteBytes(dir / f, "x");
    fs::create_directory(dir / "sub\xFF");
    fs::create_directory(dir / "Data");
    testsupport::WriteBytes(dir / "sub\xFF/inner.zel", "x");
    // The script answers each message box with OK and keeps its text, so no box waits for a user
    // and a test can compare what was said.
    plat::ui::SetMessageBoxScript([this](const plat::MessageBoxRequest& r) {
      boxes.push_back(r.text);
      return plat::IDOK;
    });
  }
  // The script captures this fixture and is set through a free function, so it is taken out before
  // the fixture goes away.
  void TearDown() override { plat::ui::SetMessageBoxScript(nullptr); }

  // Finds a child widget by its object name. A missing one fails the test under that name and
  // comes back as null.
  template <class W>
  static W* Part(FileOpenDialog& d, const char* name) {
    W* w = d.findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  static std::vector<std::string> Shown(FileOpenDialog& d) {
    std::vector<std::string> out;
    QTreeWidget* t = Part<QTreeWidget>(d, "entries");
    for (int i = 0; i < t->topLevelItemCount(); ++i) out.push_back(t->topLevelItem(i)->text(0).toStdString());
    return out;
  }
  // Looks a row up by the text on show, not by the bytes on disk, so callers pass a literal
  // backslash, as in "caf\\xE9.zel". The rows are searched anew on each call, which lets a test go
  // on after the dialog has changed folders.
  static QTreeWidgetItem* Entry(FileOpenDialog& d, const std::string& shown) {
    QTreeWidget* t = Part<QTreeWidget>(d, "entries");
    for (int i = 0; i < t->topLevelItemCount(); ++i)
      if (t->topLevelItem(i)->text(0).toStdString() == shown) return t->topLevelItem(i);
    ADD_FAILURE() << "no entry shown as " << shown;
    return nullptr;
  }
  static void ClickEntry(FileOpenDialog& d, const std::string& shown, bool twice) {
    QTreeWidget* t = Part<QTreeWidget>(d, "entries");
    QTreeWidgetItem* item = Entry(d, shown);
    if (item == nullptr) return;
    const QPoint at = t->visualItemRect(item).center();
    // The item's rectangle is in viewport coordinates, so the clicks go to the viewport and not to
    // the tree itself. A double click is sent after a single one, as a mouse would do it.
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, at);
    if (twice) QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, at);
  }
  // Replaces whatever the edit holds, for example a name put there by an earlier choice, and
  // confirms with Return, so one call is a whole entry by the user.
  static void Type(FileOpenDialog& d, const std::string& text) {
    QLineEdit* e = Part<QLineEdit>(d, "fileName");
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, QString::fromStdString(text));
    QTest::keyClick(e, Qt::Key_Return);
  }

  testsupport::TempDir dir{"file-open-dialog"};
  std::vector<std::string> boxes;
};

TEST_F(FileOpenDialogTest, EveryNameIsListedAndWhatIsNoTextShowsItsBytes) {
  FileOpenDialog d("Open", dir.path(), kFilter);
  d.show();
  // Folders first, then the files of the type, as the file system sorts
  // them; names starting with a dot stay hidden.
  const std::vector<std::string> zel = {
      "Data", "sub\\xFF", "caf\\xE9.zel", "plain.zel", "UPPER.ZEL", "\\x93\\xFA\\x96{.zel", "日本.zel"};
  // UPPER.ZEL is listed under *.zel, so the pattern ignores case, while .hidden.zel is left out
  // although its ending fits.
  EXPECT_EQ(Shown(d), zel);
  QComboBox* types = Part<QComboBox>(d, "fileType");
  ASSERT_EQ(types->count(), 2);
  EXPECT_EQ(types->itemText(0).toStdString(), "Save File (*.zel)");
  types->setCurrentIndex(1);
  std::vector<std::string> all = zel;
  // Index 3 is behind the two folders and the caf entry, so notes.txt sorts in before plain.zel.
  // The other rows keep their order, and the dotted name stays out under *.* too.
  all.insert(all.begin() + 3, "notes.txt");
  EXPECT_EQ(Shown(d), all);

  // The folders above, each shown as it is named, and one step up.
  ClickEntry(d, "sub\\xFF", true);
  QComboBox* lookIn = Part<QComboBox>(d, "lookIn");
  // Item 0 is the folder now listed, item 1 its parent, and the last is the root. The odd byte
  // appears here in its escaped form, as in the list.
  EXPECT_EQ(lookIn->itemText(0).toStdString(), dir.path() + "/sub\\xFF");
  EXPECT_EQ(lookIn->itemText(1).toStdString(), dir.path());
  EXPECT_EQ(lookIn->itemText(lookIn->count() - 1).toStdString(), "/");
  EXPECT_EQ(Shown(d), std::vector<std::string>{"inner.zel"});
  QTest::mouseClick(Part<QToolButton>(d, "up"), Qt::LeftButton);
  EXPECT_EQ(d.Folder(), dir.path());
}

TEST_F(FileOpenDialogTest, TheChosenPathHoldsTheNamesOwnBytes) {
  // Each case drives the dialog by the text on show and names the path in raw bytes:
  // "caf\\xE9.zel" is clicked or typed with a backslash, and the path must hold the single byte
  // E9.
  struct Case {
    const char* how;
    std::function<void(FileOpenDialog&)> choose;
    std::string path;
  };
  const Case cases[] = {
      {"a click and Open",
       [](FileOpenDialog& d) {
         ClickEntry(d, "caf\\xE9.zel", false);
         QTest::mouseClick(Part<QPushButton>(d, "open"), Qt::LeftButton);
       },
       dir / "caf\xE9.zel"},
      {"a double click", [](FileOpenDialog& d) { ClickEntry(d, "\\x93\\xFA\\x96{.zel", true); },
       dir / "\x93\xFA\x96{.zel"},
      {"a click and Enter",
       [](FileOpenDialog& d) {
         ClickEntry(d, "日本.zel", false);
         QTest::keyClick(Part<QTreeWidget>(d, "entries"), Qt::Key_Return);
       },
       dir / "\xE6\x97\xA5\xE6\x9C\xAC.zel"},
      {"the name as shown, typed", [](FileOpenDialog& d) { Type(d, "caf\\xE9.zel"); }, dir / "caf\xE9.zel"},
      {"a path through a folder shown so, typed", [](FileOpenDialog& d) { Type(d, "sub\\xFF/inner.zel"); },
       dir / "sub\xFF/inner.zel"},
      {"into the folder and double click",
       [](FileOpenDialog& d) {
         ClickEntry(d, "sub\\xFF", true);
         // The list now shows the folder just entered, so this name is looked up among its rows.
         ClickEntry(d, "inner.zel", true);
       },
       dir / "sub\xFF/inner.zel"},
      {"a folder typed, then a path back out",
       [](FileOpenDialog& d) {
         Type(d, "Data");
         EXPECT_TRUE(d.isVisible()) << "a folder is listed, not chosen";
         // The typed path is resolved against the folder now listed: from Data, one step up leads
         // back to plain.zel in the starting folder.
         Type(d, "../plain.zel");
       },
       dir / "plain.zel"},
      {"a whole path typed", [this](FileOpenDialog& d) { Type(d, dir / "UPPER.ZEL"); }, dir / "UPPER.ZEL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    // A new dialog for each case keeps the folder and result of one from reaching the next. The
    // list of boxes belongs to the fixture, so it has to stay empty across all the cases.
    FileOpenDialog d("Open", dir.path(), kFilter);
    d.show();
    c.choose(d);
    // The dialog was opened with show() and not a modal loop, so the choice has already run by now
    // and its result can be read directly.
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.ChosenPath(), c.path);
    EXPECT_TRUE(boxes.empty());
  }
}

TEST_F(FileOpenDialogTest, ANameThatIsNotThereIsSaidSoAndTheDialogStays) {
  FileOpenDialog d("Open", dir.path(), kFilter);
  d.show();
  Type(d, "nothing.zel");
  EXPECT_TRUE(d.isVisible());
  EXPECT_TRUE(d.ChosenPath().empty());
  // Comparing the whole list proves that exactly one box came up, with the typed name on its first
  // line.
  EXPECT_EQ(boxes,
            std::vector<std::string>{"nothing.zel\nFile not found.\nPlease verify the correct file name was given."});
  // A folder that is gone (or was never one) leaves the dialog where it was.
  EXPECT_FALSE(d.ShowFolder(dir / "plain.zel"));
  EXPECT_EQ(d.Folder(), dir.path());
}

}  // namespace
