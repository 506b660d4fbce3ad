/*
 * Turns LOGFONT descriptions into Qt fonts and reports the installed families through a GDI-style
 * callback. A caller can pass FontEnumProc to EnumFontFamilies to get the first matching family as
 * a LOGFONT, and later hand that description to FontFromLogFont.
 */
#include "app/widgets/fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "platform/core/text.h"

QFont FontFromLogFont(const LOGFONT& lf) {
  QFont f;
  const std::string face = plat::FromField(lf.lfFaceName, sizeof lf.lfFaceName);
  if ((lf.lfPitchAndFamily & 0x03) == FIXED_PITCH) {
    f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setStyleHint(QFont::TypeWriter);
    f.setFixedPitch(true);
  }
  // A face name is applied after the fixed-pitch default, so it replaces that family while the
  // fixed-pitch request stays.
  if (!face.empty()) f.setFamily(QString::fromStdString(face));
  if (lf.lfWeight > 0)
    f.setWeight(static_cast<QFont::Weight>(std::clamp(lf.lfWeight / 10 * 10, 100, 900)));
  else
    f.setWeight(QFont::Normal);
  f.setItalic(lf.lfItalic != 0);
  f.setUnderline(lf.lfUnderline != 0);
  f.setStrikeOut(lf.lfStrikeOut != 0);
  if (lf.lfHeight < 0) {
    f.setPixelSize(-lf.lfHeight);
  } else if (lf.lfHeight > 0) {
    // A positive height is the whole cell: scale the em so that the line
    // height matches.
    f.setPixelSize(lf.lfHeight);
    const int cell = QFontMetrics(f).height();
    if (cell > 0 && cell != lf.lfHeight) {
      // With lfHeight 20 and a measured line height of 24, the size becomes 20 * 20 / 24 = 16.7,
      // rounded to 17 pixels.
      f.setPixelSize(std::max(1, static_cast<int>(std::lround(static_cast<double>(lf.lfHeight) * lf.lfHeight / cell))));
    }
  }
  return f;
}

int EnumFontFamilies(const std::string& family, FONTENUMPROC proc, plat::LPARAM lParam) {
  if (!proc) return 0;
  int result = 1;
  const QStringList families = QFontDatabase::families();
  for (const QString& name : families) {
    const std::string utf8 = name.toStdString();
    if (!family.empty() && !plat::EqualsNoCase(utf8, family)) continue;
    // Both structures live for one callback, so proc must copy what it wants to keep. The metrics
    // are those of the family at Qt's default size.
    LOGFONT lf;
    const QFont qf(name);
    const QFontMetrics fm(qf);
    lf.lfHeight = fm.height();
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfPitchAndFamily = QFontDatabase::isFixedPitch(name) ? FIXED_PITCH : VARIABLE_PITCH;
    plat::CopyToField(lf.lfFaceName, sizeof lf.lfFaceName, utf8);
    TEXTMETRIC tm;
    tm.tmHeight = fm.height();
    tm.tmAscent = fm.ascent();
    tm.tmDescent = fm.descent();
    tm.tmAveCharWidth = fm.averageCharWidth();
    tm.tmMaxCharWidth = fm.maxWidth();
    tm.tmWeight = FW_NORMAL;
    result = proc(&lf, &tm, QFontDatabase::isSmoothlyScalable(name) ? TRUETYPE_FONTTYPE : 0, lParam);
    if (result == 0) break;
  }
  return result;
}

int FontEnumProc(const LOGFONT* lf, const TEXTMETRIC*, uint32_t, plat::LPARAM lParam) {
  if (lf && lParam) *reinterpret_cast<LOGFONT*>(lParam) = *lf;
  return 0;
}
