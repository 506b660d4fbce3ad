#pragma once
// Dialog units, the measure of the dialog templates: a horizontal unit is a
// quarter of the dialog font's average character width, a vertical unit an
// eighth of its height. Every position and size given in dialog units is
// converted here, and only here.
#include <QRect>
#include <QSize>

#include "platform/core/api.h"

class QFont;

namespace plat::ui {

class PLAT_API DialogUnits {
 public:
  // The base units of a font, measured as the templates' system measures
  // them: the mean width of the 52 Latin letters, rounded, and the height.
  explicit DialogUnits(const QFont& font);
  DialogUnits(int baseX, int baseY);

  int BaseX() const { return baseX_; }
  int BaseY() const { return baseY_; }
  // Each value is converted on its own and rounded half away from zero.
  int X(int du) const;
  int Y(int du) const;
  QSize Size(int cx, int cy) const { return {X(cx), Y(cy)}; }
  QRect Rect(int x, int y, int cx, int cy) const { return {X(x), Y(y), X(cx), Y(cy)}; }

 private:
  int baseX_;
  int baseY_;
};

}  // namespace plat::ui
