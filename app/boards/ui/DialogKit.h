#pragma once
// Small pieces the board dialogs share: an up-down control, controls made
// and placed from a template line, and text helpers by control id.
#include <QWidget>
#include <functional>
#include <string>

#include "platform/ui/dialog_base.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// Up-down control: each press reports a step of +1 (up) or -1 (down).
class CUpDown : public QWidget {
 public:
  explicit CUpDown(QWidget* parent = nullptr);
  std::function<void(int delta)> OnDelta;
  // As a press of the up (+1) or down (-1) arrow.
  void Press(int delta);

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  QToolButton* up_;
  QToolButton* down_;
};

namespace boardui {

// Placement of one control of a template, in dialog units.
struct Rect {
  int x, y, cx, cy;
};

QLabel* AddLabel(plat::ui::Dialog& dlg, int id, const std::string& text, Rect r);
QLineEdit* AddEdit(plat::ui::Dialog& dlg, int id, Rect r, bool readOnly = false);
QPushButton* AddButton(plat::ui::Dialog& dlg, int id, const std::string& text, Rect r);
CUpDown* AddUpDown(plat::ui::Dialog& dlg, int id, Rect r, std::function<void(int)> onDelta);

QString Q(const std::string& s);
std::string Text(const plat::ui::Dialog& dlg, int id);
void SetText(plat::ui::Dialog& dlg, int id, const std::string& text);
void Enable(plat::ui::Dialog& dlg, int id, bool on);
// The edit's value as the C library reads it (leading number, else 0).
int TextInt(const plat::ui::Dialog& dlg, int id);
double TextDouble(const plat::ui::Dialog& dlg, int id);
// A box with the instrument's error text, when result is an error.
void ShowInstrumentError(int result, const std::string& text);

}  // namespace boardui
