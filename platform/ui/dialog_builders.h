#pragma once
// The one set of builders a dialog is made with: each makes a control on the
// dialog, gives it its template id (kNoId: none) and places it by its
// template rectangle in dialog units. Beside them, the text and state of a
// control by its id, and the up-down control the templates use.
#include <QStringList>
#include <QWidget>
#include <functional>
#include <string>

#include "platform/ui/dialog_base.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTextEdit;
class QToolButton;

namespace plat::ui {

// Up-down control: each press reports a step of +1 (up) or -1 (down).
class PLAT_API UpDown : public QWidget {
 public:
  explicit UpDown(QWidget* parent = nullptr);
  std::function<void(int delta)> OnDelta;
  // As a press of the up (+1) or down (-1) arrow.
  void Press(int delta);

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  QToolButton* up_;
  QToolButton* down_;
};

// Placement of one control of a template, in dialog units.
struct Rect {
  int x, y, cx, cy;
};

// The id of a control the code never looks up (static texts, group boxes).
constexpr int kNoId = -1;

// How a push button takes Enter's frame: never (Enter follows the dialog's
// rule alone), while it has the focus (Qt's own for a dialog's buttons), or
// always (the dialog's default button).
enum class DefaultButton { Never, WhenFocused, Always };
enum class LabelWrap { Off, On };
// On: a radio without a group clears the dialog's other radios (Qt's rule);
// Off: the dialog checks and clears it itself.
enum class AutoExclusive { On, Off };
// Plain, read-only, or taking only a signed decimal number as it is typed.
enum class EditKind { Plain, ReadOnly, Number };

PLAT_API QString Q(const std::string& s);

PLAT_API QLabel* AddLabel(Dialog& dlg, int id, const std::string& text, Rect r, LabelWrap wrap = LabelWrap::Off);
// Lowered beneath the controls it frames.
PLAT_API QGroupBox* AddGroup(Dialog& dlg, const std::string& text, Rect r);
PLAT_API QLineEdit* AddEdit(Dialog& dlg, int id, Rect r, EditKind kind = EditKind::Plain);
PLAT_API QPushButton* AddButton(Dialog& dlg, int id, const std::string& text, Rect r,
                                DefaultButton dflt = DefaultButton::Never);
PLAT_API QCheckBox* AddCheck(Dialog& dlg, int id, const std::string& text, Rect r);
// group may be null; the group keeps its buttons exclusive.
PLAT_API QRadioButton* AddRadio(Dialog& dlg, QButtonGroup* group, int id, const std::string& text, Rect r,
                                AutoExclusive exclusive = AutoExclusive::On);
// r.cy is the dropped-down list.
PLAT_API QComboBox* AddCombo(Dialog& dlg, int id, Rect r, const QStringList& items = {});
// A bar without text from 0 to 100, at 0.
PLAT_API QProgressBar* AddProgress(Dialog& dlg, int id, Rect r);
// A read-only box of several lines of text.
PLAT_API QTextEdit* AddTextBox(Dialog& dlg, int id, Rect r);
PLAT_API UpDown* AddUpDown(Dialog& dlg, int id, Rect r, std::function<void(int)> onDelta);
// A control made by the caller (one of the program's own edits), given its
// id and placed.
template <class T>
T* AddControl(Dialog& dlg, int id, T* control, Rect r) {
  if (id != kNoId) dlg.SetControlId(control, id);
  dlg.Place(control, r.x, r.y, r.cx, r.cy);
  return control;
}

// The text of an edit, label or button by id ("" for anything else).
PLAT_API std::string Text(const Dialog& dlg, int id);
// An edit keeps its text (and cursor) when the text is the same.
PLAT_API void SetText(Dialog& dlg, int id, const std::string& text);
PLAT_API void Enable(Dialog& dlg, int id, bool on);
// The edit's value as the C library reads it (leading number, else 0).
PLAT_API int TextInt(const Dialog& dlg, int id);
PLAT_API double TextDouble(const Dialog& dlg, int id);
// An error box with text when result is not 0.
PLAT_API void ShowErrorOnFailure(int result, const std::string& text);

}  // namespace plat::ui
