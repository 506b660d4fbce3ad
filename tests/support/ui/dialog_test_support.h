// Table-driven dialog tests: open a dialog with record A, set its controls
// as a user would, press a button or key, and expect record B and the
// dialog's result; the same inputs ended with Escape must leave record A as
// it was. The dialog runs for real (DoModal) on the offscreen platform.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/ui/dialog_base.h"

namespace testsupport {

// One control set by its id: text is typed into an edit (or an editable
// combo), a bool checks or unchecks a check or radio button by clicking it,
// an int chooses an item of a combo box.
struct ControlInput {
  int id;
  std::variant<std::string, bool, int> value;
};

// How a run ends: a click on a button (by id), or a key, or the close box.
struct Press {
  enum class Kind { Button, Enter, Escape, Close };
  Kind kind = Kind::Button;
  int id = plat::IDOK;
  static Press Button(int id) { return {Kind::Button, id}; }
  static Press Enter() { return {Kind::Enter, 0}; }
  static Press Escape() { return {Kind::Escape, 0}; }
  static Press Close() { return {Kind::Close, 0}; }
};

// DoModal's result when a press left the dialog open (the harness then ends
// it with this code).
constexpr int kStayedOpen = -1000;

// Runs dlg modally: sets the inputs, then presses. Returns DoModal's result;
// problems (a missing control, an input of the wrong kind) are added to why.
int RunDialog(plat::ui::Dialog& dlg, const std::vector<ControlInput>& inputs, const Press& press,
              std::vector<std::string>* why);

// Single steps on a dialog's controls, as a user takes them. A missing
// control fails the test, and so does a disabled button.
// Types into the edit id: focus it, select everything, delete, type.
void Type(plat::ui::Dialog& dlg, int id, const std::string& text);
// Clicks the button id (check and radio boxes on their box, at the left).
void Click(plat::ui::Dialog& dlg, int id);
// The text shown by the label, edit or combo box id.
std::string Text(plat::ui::Dialog& dlg, int id);

template <class Record>
struct DialogCase {
  std::string name;
  Record before;
  std::vector<ControlInput> inputs;
  Record after;             // the record the opener takes back
  int result = plat::IDOK;  // DoModal's result for press
  Press press = Press::Button(plat::IDOK);
  int escapeResult = plat::IDCANCEL;  // DoModal's result for the Escape run
};

// How a dialog under test is opened with a record and read back.
template <class Dlg, class Record>
struct DialogDriver {
  std::function<std::unique_ptr<Dlg>(const Record&)> open;
  std::function<Record(const Dlg&)> read;
};

// Each case runs twice: ended with its press (expect after and result), and
// ended with Escape (expect escapeResult and before unchanged). Records are
// compared with == and printed with gtest's printer.
template <class Dlg, class Record>
void RunDialogCases(const DialogDriver<Dlg, Record>& driver, const std::vector<DialogCase<Record>>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool escape : {false, true}) {
      SCOPED_TRACE(escape ? "ended with Escape" : "ended with its press");
      std::unique_ptr<Dlg> dlg = driver.open(c.before);
      ASSERT_TRUE(dlg);
      std::vector<std::string> why;
      const int result = RunDialog(*dlg, c.inputs, escape ? Press::Escape() : c.press, &why);
      for (const auto& w : why) ADD_FAILURE() << w;
      EXPECT_EQ(result, escape ? c.escapeResult : c.result);
      const Record got = driver.read(*dlg);
      const Record& want = escape ? c.before : c.after;
      EXPECT_TRUE(got == want) << "record: " << ::testing::PrintToString(got)
                               << "\n  expected: " << ::testing::PrintToString(want);
    }
  }
}

}  // namespace testsupport
