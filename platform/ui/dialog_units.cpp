/*
 * Converts template measures to pixels: the constructor fixes two base units, at least 1 each, and
 * X and Y scale every value by them.
 */
#include "platform/ui/dialog_units.h"

#include <QFont>
#include <QFontMetrics>
#include <algorithm>
#include <cstdint>

namespace plat::ui {

namespace {

// n * num / den in 64 bits, rounded half away from zero.
int MulDiv(int n, int num, int den) {
  // Half the divisor is added with the sign of the product: 2 * 7 / 4 is (14 + 2) / 4 = 4, and -2
  // gives -4.
  const int64_t p = static_cast<int64_t>(n) * num;
  const int64_t half = den / 2;
  return static_cast<int>(p >= 0 ? (p + half) / den : (p - half) / den);
}

}  // namespace

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics fm(font);
  const int letters = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // Rounds the mean of 52 widths in whole numbers: 390 pixels give 15, then 16 / 2 = 8 for a mean
  // of 7.5.
  baseX_ = std::max(1, (letters / 26 + 1) / 2);
  baseY_ = std::max(1, fm.height());
}

DialogUnits::DialogUnits(int baseX, int baseY) : baseX_(std::max(1, baseX)), baseY_(std::max(1, baseY)) {}

int DialogUnits::X(int du) const { return MulDiv(du, baseX_, 4); }

int DialogUnits::Y(int du) const { return MulDiv(du, baseY_, 8); }

}  // namespace plat::ui
