// The emission-wavelength list dialog and its ".mef" files, driven as an
// operator would.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/data/DataManager.h"
#include "app/data/LifetimeMeasCond.h"
#include "app/instrument/ui/DlgCondWaveLength.h"
#include "app/instrument/ui/MefFile.h"
#include "app/resources/StringTable.h"
#include "platform/core/msgbox.h"
#include "platform/core/numconv.h"
#include "platform/core/profile.h"
#include "tests/app/instrument/ui/instrument_ui_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_data.h"
#include "tests/support/ui/dialog_test_support.h"

namespace {

using WaveListDlg = CDlgCondWaveLength;
using instrument_ui_test::AnswerBoxes;
using instrument_ui_test::AnswerFileDialogs;
using instrument_ui_test::AskedTexts;
using instrument_ui_test::ClickRow;
using instrument_ui_test::kStillOpen;
using instrument_ui_test::OnNextModal;
using instrument_ui_test::RunModal;
using instrument_ui_test::SimInstrument;
using testsupport::Click;
using testsupport::Type;

// Drives the dialog with a SimInstrument in place of the controller and calls the ".mef" read and
// write functions directly as well. Open builds a dialog wired to the fixture's members, and
// RunModal shows it, runs a lambda of clicks and key presses and returns how it ended. Message
// boxes and file dialogs are answered from what AnswerBoxes and AnswerFileDialogs were given, so
// these must be called before the click that needs them; AskedTexts returns the box texts since
// the last AnswerBoxes. The tests then compare m_List, the visible rows and those texts.
std::string Fixture(const std::string& name) { return testsupport::TestDataDir() + "/instrument_ui/" + name; }

// Gives each row as "number:wavelength", for example "3:500", so one comparison covers both the
// renumbering and the values. Both cells of every row must exist, since the item pointers are used
// unchecked.
std::vector<std::string> Rows(plat::ui::Dialog& dlg) {
  auto* t = dlg.Control<QTableWidget>(WaveListDlg::kListId);
  std::vector<std::string> rows;
  for (int r = 0; r < t->rowCount(); ++r)
    rows.push_back(t->item(r, 0)->text().toStdString() + ":" + t->item(r, 1)->text().toStdString());
  return rows;
}

// isEnabled gives the effective state: a control whose parent is disabled counts as disabled too.
bool Enabled(plat::ui::Dialog& dlg, int id) { return dlg.Control<QWidget>(id)->isEnabled(); }

class WavelengthList : public ::testing::Test {
 protected:
  void SetUp() override {
    // The expected box texts are written out in English, so the language is fixed before any
    // dialog is built.
    res::SetLanguage(res::Language::kEnglish);
    AnswerBoxes(plat::IDOK);
    condition.LEDSelect = 4;  // 405 nm in the simulated table
  }
  // Mode 0 passes the lifetime condition and any other mode passes null. The dialog holds plain
  // pointers to fixture members, so it must be destroyed before they are.
  std::unique_ptr<WaveListDlg> Open(std::vector<int32_t> list, int mode = 0) {
    auto dlg = std::make_unique<WaveListDlg>(mode, mode == 0 ? &condition : nullptr);
    dlg->m_pDataManager = &dm;
    dlg->m_pZantor = &sim;
    dlg->m_nBoardKind = 0;
    dlg->m_List = std::move(list);
    return dlg;
  }
  SimInstrument sim;  // emission range 300..800 nm
  CDataManager dm;
  CLifetimeMeasCond condition;
  testsupport::TempDir tmp{"instrument-ui"};
};

TEST_F(WavelengthList, AddChecksTheRange) {
  struct Case {
    std::string typed;
    bool added;
    std::string box;
  };
  const std::string range = "A Emission wavelength is out of range.\nInput a setting range. (300 nm - 800 nm)";
  const std::vector<Case> cases = {
      {"300", true, ""},     {"800", true, ""},     {"550", true, ""},
      {"299", false, range}, {"801", false, range}, {"", false, "Input a Emission wavelength."},
      {"-5", false, range},  // no minus sign typed: "5" is out of range
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("typed '" + c.typed + "'");
    // Starts a fresh record of box texts, so that the count checked below belongs to this case
    // alone.
    AnswerBoxes(plat::IDOK);
    auto dlg = Open({});
    std::vector<std::string> rows;
    EXPECT_EQ(RunModal(*dlg,
                       [&] {
                         Type(*dlg, WaveListDlg::kAddEditId, c.typed);
                         Click(*dlg, WaveListDlg::kAddId);
                         rows = Rows(*dlg);
                         Click(*dlg, plat::IDOK);
                       }),
              plat::IDOK);
    // The table and m_List are both checked: a refused value must neither show as a row nor reach
    // the list after OK. An empty field has its own message and is not reported as out of range.
    EXPECT_EQ(rows.size(), c.added ? 1u : 0u);
    EXPECT_EQ(dlg->m_List.size(), c.added ? 1u : 0u);
    const auto boxes = AskedTexts();
    if (c.box.empty()) {
      EXPECT_TRUE(boxes.empty());
    } else {
      // A fatal check, because boxes[0] on an empty vector would be undefined behaviour.
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0], c.box);
    }
  }
}

TEST_F(WavelengthList, AddInsertsAfterTheSelectedRowAndEnterDoesNotClose) {
  auto dlg = Open({400, 450, 600});
  std::vector<std::string> rows;
  int selected = -1;
  bool openAfterEnter = false;
  EXPECT_EQ(RunModal(*dlg,
                     [&] {
                       // Rows count from 0, so this selects 450, and 500 must land at index 2,
                       // ahead of 600.
                       ClickRow(dlg->GetDlgItem(WaveListDlg::kListId), 1);
                       Type(*dlg, WaveListDlg::kAddEditId, "500");
                       QTest::keyClick(dlg->GetDlgItem(WaveListDlg::kAddEditId), Qt::Key_Return);
                       // Stored now because the last step of this lambda closes the dialog.
                       openAfterEnter = dlg->isVisible();
                       rows = Rows(*dlg);
                       selected = dlg->SelectedRow();
                       // Nothing selected: at the end.
                       dlg->Control<QTableWidget>(WaveListDlg::kListId)->clearSelection();
                       Type(*dlg, WaveListDlg::kAddEditId, "700");
                       Click(*dlg, WaveListDlg::kAddId);
                       // Enter away from the field is OK.
                       dlg->GetDlgItem(WaveListDlg::kListId)->setFocus();
                       QTest::keyClick(dlg->GetDlgItem(WaveListDlg::kListId), Qt::Key_Return);
                     }),
            plat::IDOK);
  EXPECT_TRUE(openAfterEnter);
  EXPECT_EQ(rows, (std::vector<std::string>{"1:400", "2:450", "3:500", "4:600"}));
  // The selection moves on to the new row, so a further add would follow 500 and not 450. That is
  // why the next step clears the selection first.
  EXPECT_EQ(selected, 2);
  EXPECT_EQ(dlg->m_List, (std::vector<int32_t>{400, 450, 500, 600, 700}));
}

// Walks through no selection, the first, a middle and the last row. Up needs a row above the
// selected one, Down a row below and Delete a selection, while Delete All depends only on the list
// having rows.
TEST_F(WavelengthList, ButtonsFollowTheSelection) {
  struct State {
    int row;
    bool up, down, del, allDel;
  };
  const std::vector<State> states = {{-1, false, false, false, true},
                                     {0, false, true, true, true},
                                     {1, true, true, true, true},
                                     {2, true, false, true, true}};
  auto dlg = Open({400, 450, 600});
  EXPECT_EQ(RunModal(*dlg,
                     [&] {
                       for (const auto& s : states) {
                         SCOPED_TRACE(s.row);
                         if (s.row < 0)
                           dlg->Control<QTableWidget>(WaveListDlg::kListId)->clearSelection();
                         else
                           ClickRow(dlg->GetDlgItem(WaveListDlg::kListId), s.row);
                         EXPECT_EQ(Enabled(*dlg, WaveListDlg::kUpId), s.up);
                         EXPECT_EQ(Enabled(*dlg, WaveListDlg::kDownId), s.down);
                         EXPECT_EQ(Enabled(*dlg, WaveListDlg::kDeleteId), s.del);
                         EXPECT_EQ(Enabled(*dlg, WaveListDlg::kAllDeleteId), s.allDel);
                       }
                       Click(*dlg, plat::IDCANCEL);
                     }),
            plat::IDCANCEL);
  // One row: neither up nor down.
  auto one = Open({500});
  // The only row is both first and last, so both limits apply at once.
  RunModal(*one, [&] {
    ClickRow(one->GetDlgItem(WaveListDlg::kListId), 0);
    EXPECT_FALSE(Enabled(*one, WaveListDlg::kUpId));
    EXPECT_FALSE(Enabled(*one, WaveListDlg::kDownId));
    Click(*one, plat::IDCANCEL);
  });
}

// Runs one chain of edits and takes a snapshot of list and selection after each step, so every
// expected entry depends on the steps before it. From {400, 450, 600, 650}, deleting row 3 leaves
// 600 selected at index 2; Up swaps it with 450 and the selection follows to 1. Down on row 0 then
// gives {600, 400, 450}, and deleting row 1 leaves {600, 450}.
TEST_F(WavelengthList, DeleteMoveAndDeleteAll) {
  auto dlg = Open({400, 450, 600, 650});
  std::vector<std::vector<int32_t>> lists;
  std::vector<int> selections;
  // Reads m_List while the dialog is still open: the edits reach it at once and do not wait for
  // OK.
  auto note = [&] {
    lists.push_back(dlg->m_List);
    selections.push_back(dlg->SelectedRow());
  };
  EXPECT_EQ(RunModal(*dlg,
                     [&] {
                       ClickRow(dlg->GetDlgItem(WaveListDlg::kListId), 3);
                       Click(*dlg, WaveListDlg::kDeleteId);  // the last row: the new last is selected
                       note();
                       Click(*dlg, WaveListDlg::kUpId);
                       note();
                       ClickRow(dlg->GetDlgItem(WaveListDlg::kListId), 0);
                       Click(*dlg, WaveListDlg::kDownId);
                       note();
                       ClickRow(dlg->GetDlgItem(WaveListDlg::kListId), 1);
                       Click(*dlg, WaveListDlg::kDeleteId);  // the same row again
                       note();
                       // Answering No must leave both list and selection alone. The same click is
                       // then repeated with Yes, which empties the list and sets the selection to
                       // -1.
                       AnswerBoxes(plat::IDNO);
                       Click(*dlg, WaveListDlg::kAllDeleteId);
                       note();
                       AnswerBoxes(plat::IDYES);
                       Click(*dlg, WaveListDlg::kAllDeleteId);
                       note();
                       EXPECT_FALSE(Enabled(*dlg, WaveListDlg::kAllDeleteId));
                       // The question was asked twice but one text is expected, because the second
                       // AnswerBoxes started a new record.
                       EXPECT_EQ(AskedTexts(), std::vector<std::string>{"Do you delete all of these data? "});
                       Click(*dlg, plat::IDOK);
                     }),
            plat::IDOK);
  const std::vector<std::vector<int32_t>> want = {{400, 450, 600}, {400, 600, 450}, {600, 400, 450},
                                                  {600, 450},      {600, 450},      {}};
  EXPECT_EQ(lists, want);
  EXPECT_EQ(selections, (std::vector<int>{2, 1, 1, 1, 1, -1}));
}

// Covers the nested edit dialog, which runs inside the list dialog's own modal loop. Its number
// field is one-based, so row index 1 shows as "2". The value goes back into the list only when it
// is confirmed and in range.
TEST_F(WavelengthList, DoubleClickEditsOnePoint) {
  struct Case {
    std::string typed;
    int press;
    std::vector<int32_t> after;
    size_t boxes;
  };
  const std::vector<Case> cases = {
      {"520", plat::IDOK, {400, 520, 600}, 0},
      {"900", plat::IDOK, {400, 450, 600}, 1},      // out of range: the row keeps its value
      {"520", plat::IDCANCEL, {400, 450, 600}, 0},  // cancelled
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed + (c.press == plat::IDOK ? " OK" : " Cancel"));
    AnswerBoxes(plat::IDOK);
    auto dlg = Open({400, 450, 600});
    std::string number, shown;
    EXPECT_EQ(RunModal(*dlg,
                       [&] {
                         // Must be registered before the double-click below, because that click
                         // opens the edit dialog, and the handler is what fills it in and presses
                         // its button.
                         OnNextModal(dlg.get(), [&](QWidget* top) {
                           auto* edit = dynamic_cast<CDlgWaveLenPointDataEdit*>(top);
                           ASSERT_TRUE(edit);
                           number = edit->Control<QLineEdit>(CDlgWaveLenPointDataEdit::kNumberId)->text().toStdString();
                           shown =
                               edit->Control<QLineEdit>(CDlgWaveLenPointDataEdit::kWavelengthId)->text().toStdString();
                           Type(*edit, CDlgWaveLenPointDataEdit::kWavelengthId, c.typed);
                           Click(*edit, c.press);
                           // Posted to the event loop rather than clicked here, because the edit
                           // dialog's handler is still running at this point. With dlg as the
                           // context object, the timer does not fire once the dialog is gone.
                           QTimer::singleShot(0, dlg.get(), [&] { Click(*dlg, plat::IDOK); });
                         });
                         ClickRow(dlg->GetDlgItem(WaveListDlg::kListId), 1, true);
                       }),
              plat::IDOK);
    EXPECT_EQ(number, "2");
    EXPECT_EQ(shown, "450");
    EXPECT_EQ(dlg->m_List, c.after);
    EXPECT_EQ(AskedTexts().size(), c.boxes);
  }
}

TEST_F(WavelengthList, OpenReadsMefFiles) {
  struct Case {
    std::string file;
    std::vector<int32_t> list;
    bool shownPath;
  };
  // The announced count is only an upper bound on the entries: gap.mef announces three but lacks
  // key 01, and the two values present are taken without a filler for the gap.
  const std::vector<Case> cases = {
      {"gap.mef", {420, 560}, true},  // count 3, keys 00 and 02
      {"golden_450_500.mef", {450, 500}, true},
      {"too_many.mef", {}, false},  // count above 1,000: refused
      {"empty_values.mef", {}, false},
      {"missing.mef", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    AnswerBoxes(plat::IDOK);
    AnswerFileDialogs({Fixture(c.file)});
    // 700 is in none of the expected lists, so a list that was left untouched would show. A failed
    // read does not keep the old list; it empties it, and the path field stays blank.
    auto dlg = Open({700});
    std::string path;
    RunModal(*dlg, [&] {
      Click(*dlg, WaveListDlg::kOpenId);
      path = dlg->Control<QLineEdit>(WaveListDlg::kFileId)->text().toStdString();
      Click(*dlg, plat::IDOK);
    });
    EXPECT_EQ(dlg->m_List, c.list);
    EXPECT_EQ(path, c.shownPath ? Fixture(c.file) : "");
    EXPECT_EQ(AskedTexts(), c.shownPath ? std::vector<std::string>{}
                                        : std::vector<std::string>{"Failed to read the teaching files."});
  }
}

TEST_F(WavelengthList, SaveWritesTheGoldenFileAndReadsBack) {
  const std::string out = tmp / "list.mef";
  AnswerFileDialogs({out});
  auto dlg = Open({450, 500});
  RunModal(*dlg, [&] {
    Click(*dlg, WaveListDlg::kSaveId);
    EXPECT_EQ(dlg->Control<QLineEdit>(WaveListDlg::kFileId)->text().toStdString(), out);
    Click(*dlg, plat::IDOK);
  });
  // Compared byte for byte, so line endings and key layout count as well as the values. The
  // read-back below shows that the reader accepts what the writer produces.
  EXPECT_EQ(testsupport::ReadBytes(out), testsupport::ReadBytes(Fixture("golden_450_500.mef")));
  std::vector<int32_t> back;
  EXPECT_TRUE(ReadMefFile(out, &back));
  EXPECT_EQ(back, (std::vector<int32_t>{450, 500}));
}

TEST_F(WavelengthList, MefCountsAreCappedAtOneThousand) {
  for (const int n : {1000, 1001}) {
    SCOPED_TRACE(n);
    std::string text = "[MEF_Table]\r\nMultiEMWLManualCount=" + std::to_string(n) + "\r\n";
    // Values repeat after 500 entries and stay between 300 and 799. Keys are padded to two digits
    // only, so index 100 is written with three.
    for (int i = 0; i < n; ++i) text += plat::Format("MultiEMWLManual%02d=%d\r\n", i, 300 + i % 500);
    const std::string path = tmp / ("n" + std::to_string(n) + ".mef");
    testsupport::WriteBytes(path, text);
    // Starts non-empty so that a refusal has to clear the output: for 1,001 the read must return
    // false and leave size 0, not the old element.
    std::vector<int32_t> back{1};
    EXPECT_EQ(ReadMefFile(path, &back), n <= kMefMaxCount);
    EXPECT_EQ(back.size(), n <= kMefMaxCount ? static_cast<size_t>(n) : 0u);
  }
  // A list above the cap is not written at all.
  const std::string path = tmp / "big.mef";
  // Parentheses matter here: this is 1,001 elements of value 500, whereas braces would make a list
  // of two.
  EXPECT_FALSE(WriteMefFile(path, std::vector<int32_t>(1001, 500)));
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Replaces the margin check and the warning dialog with callbacks, so that each outcome can be
// chosen. OK runs the check first and asks for the warning only when the check fails. Continue
// then closes with IDOK, while reset keeps the dialog open.
TEST_F(WavelengthList, OkWarnsWhenAWavelengthIsTooClose) {
  struct Case {
    std::string name;
    bool passes;
    int warning;  // the warning's answer
    int result;
    // 0 is expected only when the warning was passed over with Continue. A reset leaves 1, the
    // same as a kept margin, so the value says little without the dialog's result.
    int marginAccepted;
    int warnings;
  };
  const std::vector<Case> cases = {
      {"margin kept", true, 0, plat::IDOK, 1, 0},
      {"continue anyway", false, CWaveLengthTooCloseDlg::kContinue, plat::IDOK, 0, 1},
      {"reset: the list stays open", false, CWaveLengthTooCloseDlg::kReset, kStillOpen, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto dlg = Open({405, 600});
    int warnings = 0;
    std::vector<int32_t> checked;
    // Holds the LED number handed to the check, not a wavelength, which is why it is compared with
    // 4 and not with 405.
    double excitation = 0;
    dlg->m_CheckEmissionMargin = [&](const CSMCondition& cond, const std::vector<int32_t>& list) {
      checked = list;
      excitation = cond.LEDSelect;
      return c.passes;
    };
    dlg->m_RunTooCloseWarning = [&](QWidget*) {
      ++warnings;
      return c.warning;
    };
    EXPECT_EQ(RunModal(
                  *dlg, [&] { Click(*dlg, plat::IDOK); }, {}, 2000),
              c.result);
    EXPECT_EQ(dlg->m_nMarginAccepted, c.marginAccepted);
    EXPECT_EQ(warnings, c.warnings);
    // The check must see the dialog's current list, which still contains the 405 nm entry equal to
    // the excitation wavelength.
    EXPECT_EQ(checked, (std::vector<int32_t>{405, 600}));
    EXPECT_EQ(excitation, 4);  // the lifetime condition's LED
  }
}

TEST_F(WavelengthList, TheWarningClosesOnlyThroughItsButtons) {
  for (const int id : {CWaveLengthTooCloseDlg::kContinueId, CWaveLengthTooCloseDlg::kResetId}) {
    CWaveLengthTooCloseDlg w;
    bool open = false;
    const int r = RunModal(w, [&] {
      // Both usual ways of dismissing a dialog are tried before the button, and visibility is read
      // in between; if either one worked, open would be false.
      QTest::keyClick(&w, Qt::Key_Escape);
      w.close();
      open = w.isVisible();
      Click(w, id);
    });
    EXPECT_TRUE(open);
    // The results are compared as plain numbers, so a change to what the dialog returns shows up
    // here even if its constants change with it.
    EXPECT_EQ(r, id == CWaveLengthTooCloseDlg::kContinueId ? 3 : 12);
  }
}

TEST_F(WavelengthList, ExcitationTextFromTheLEDOrTheExternalTimingRecord) {
  CTimingSettingData ext;
  // Fatal on failure, since the 532 nm case has nothing to look up without this record.
  ASSERT_EQ(ext.ReadBoardIni(Fixture("ext-532.txt")), 1);
  *dm.EditBoardExtLightTable() = {ext};
  struct Case {
    std::string name;
    // Mode 0 takes the wavelength from the condition's LED; modes 1 and 2 look up the
    // external-light table by extIndex. The table holds one record, so index 0 is found and index
    // 5 gives 0 nm.
    int lightMode, extIndex;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"LED 4 of the condition", 0, 0, "405 nm"},
      {"external light 0: its timing record", 1, 0, "532 nm"},
      {"external light without a record", 2, 5, "0 nm"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sim.record.LightSourceMode = c.lightMode;
    sim.record.ExtLightIndex = c.extIndex;
    auto dlg = Open({});
    std::string shown;
    RunModal(*dlg, [&] {
      shown = dlg->Control<QLabel>(WaveListDlg::kExcitationId)->text().toStdString();
      QTest::keyClick(dlg.get(), Qt::Key_Escape);
    });
    EXPECT_EQ(shown, c.shown);
  }
  // An LED index beyond the table shows 0 nm.
  condition.LEDSelect = 42;
  // The loop ends in mode 2 with a missing record, which also shows 0 nm. Without going back to
  // mode 0, the LED index of 42 would never be put to the test.
  sim.record.LightSourceMode = 0;
  auto dlg = Open({});
  EXPECT_EQ(RunModal(*dlg, [&] { QTest::keyClick(dlg.get(), Qt::Key_Escape); }), plat::IDCANCEL);
  // Read after the dialog has closed, which works because the label keeps its text for as long as
  // the dialog object lives.
  EXPECT_EQ(dlg->Control<QLabel>(WaveListDlg::kExcitationId)->text().toStdString(), "0 nm");
}

}  // namespace
