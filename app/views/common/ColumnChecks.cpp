/*
 * Carries flags between a column record and its check boxes, and closes the gap a hidden box
 * leaves. Ids without a control are skipped.
 */
#include "app/views/common/ColumnChecks.h"

#include <QCheckBox>
#include <QPoint>

namespace views {

void CloseUpColumnBoxes(plat::ui::Dialog& dlg, int hidden, const std::vector<int>& following) {
  QWidget* gone = dlg.GetDlgItem(hidden);
  if (gone == nullptr) return;
  // Positions are collected before anything moves: with boxes at y 26, 38 and 50, hiding the first
  // puts the others at 26 and 38.
  std::vector<QPoint> places{gone->pos()};
  for (int id : following)
    if (QWidget* w = dlg.GetDlgItem(id)) places.push_back(w->pos());
  gone->setVisible(false);
  std::size_t k = 0;
  for (int id : following)
    if (QWidget* w = dlg.GetDlgItem(id)) w->move(places[k++]);
}

void ShowColumnChecks(plat::ui::Dialog& dlg, const std::vector<ColumnCheck>& checks) {
  for (const ColumnCheck& c : checks)
    if (auto* box = dlg.Control<QCheckBox>(c.id)) box->setChecked(*c.flag != 0);
}

void ReadColumnChecks(plat::ui::Dialog& dlg, const std::vector<ColumnCheck>& checks) {
  for (const ColumnCheck& c : checks)
    if (auto* box = dlg.Control<QCheckBox>(c.id)) *c.flag = box->isChecked() ? 1 : 0;
}

}  // namespace views
