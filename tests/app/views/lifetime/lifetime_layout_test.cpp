// The lifetime view's layout: rows at the bottom, graphs above, no caption cut.
#include "tests/app/views/lifetime/lifetime_view_test_support.h"

namespace {

using namespace lifetime_view_test;

TEST(LifetimeLayout, RowsStackUpFromTheBottomAndTheGraphsTakeTheRest) {
  // The template at 6 x 16 base units: X = du * 1.5, Y = du * 2.
  const plat::ui::DialogUnits du(6, 16);
  lifetime::FormRects tpl;
  for (const auto& c : lifetime::FormTemplate()) tpl[c.id] = du.Rect(c.x, c.y, c.cx, c.cy);
  const lifetime::FormRects r = lifetime::LayoutForm(tpl, 600, 700);
  struct Want {
    int id, top, width, height;
  };
  // Worked by hand from the rules: y = 662, u = 176, rows from 406 upwards,
  // the graphs' inset m = 20 and H = 236.
  const Want wants[] = {
      {1100, 662, 42, 28}, {1123, 666, 138, 24}, {1082, 476, 575, 176}, {1001, 491, 566, 153}, {1252, 406, 417, 60},
      {1368, 442, 50, 24}, {1009, 368, 51, 28},  {1081, 372, 48, 24},   {1113, 330, 36, 28},   {1087, 334, 48, 24},
      {1085, 296, 48, 24}, {1118, 296, 90, 24},  {1078, 10, 575, 276},  {1012, 30, 563, 165},  {1014, 205, 563, 70},
  };
  for (const Want& w : wants) {
    EXPECT_EQ(r.at(w.id).top(), w.top) << w.id;
    EXPECT_EQ(r.at(w.id).width(), w.width) << w.id;
    EXPECT_EQ(r.at(w.id).height(), w.height) << w.id;
    EXPECT_EQ(r.at(w.id).left(), tpl.at(w.id).left()) << "every control keeps its x " << w.id;
  }
  // A second pass over its own result changes nothing (the inset is kept).
  EXPECT_EQ(lifetime::LayoutForm(r, 600, 700), r);
  // Far below the form's size the sizes stop at 0 instead of going negative.
  for (const auto& [id, rect] : lifetime::LayoutForm(tpl, 10, 10)) {
    EXPECT_GE(rect.width(), 0) << id;
    EXPECT_GE(rect.height(), 0) << id;
  }
}

// Every caption of the form fits its control and every control lies inside
// the window at the size the main frame's tiling gives it, in both languages.
TEST(LifetimeLayout, NoCaptionIsCutInTheTiledWindow) {
  CDataManager dm;
  const QFont appFont = QApplication::font();
  // Japanese also in the face a Japanese desktop gives (narrow Latin letters, wide kana).
  for (const int pass : {0, 1, 2}) {
    const bool japanese = pass > 0;
    if (pass == 2) QApplication::setFont(QFont("Noto Sans CJK JP", appFont.pointSize()));
    res::SetLanguage(japanese ? res::Language::kJapanese : res::Language::kEnglish);
    LifetimeViewContext ctx{{&dm, [] { return false; }, [] { return false; }}};
    CLifetimeMeasView v(ctx);
    v.InitGraphs();
    for (const QSize tile : {QSize(556, 760), QSize(425, 600), v.FormSize()}) {
      v.resize(tile);
      v.Layout(tile.width(), tile.height());
      for (const auto& c : lifetime::FormTemplate()) {
        QWidget* w = v.GetDlgItem(c.id);
        ASSERT_NE(w, nullptr) << c.id;
        const QRect g = w->geometry();
        EXPECT_LE(g.right(), tile.width() - 1) << c.id << (japanese ? " ja" : " en") << " at " << tile.width();
        int need = 0;
        if (auto* l = qobject_cast<QLabel*>(w))
          need = l->fontMetrics().horizontalAdvance(l->text());
        else if (auto* b = qobject_cast<QCheckBox*>(w))
          need = b->sizeHint().width();
        else if (auto* p = qobject_cast<QPushButton*>(w))
          need = p->fontMetrics().horizontalAdvance(p->text()) + 8;
        else if (auto* box = qobject_cast<QComboBox*>(w))
          need = box->sizeHint().width();
        EXPECT_LE(need, g.width()) << c.id << (japanese ? " ja " : " en ")
                                   << w->property("text").toString().toStdString();
        // No control covers another; the two group boxes hold the graphs and the list.
        for (const auto& o : lifetime::FormTemplate()) {
          if (o.id <= c.id || c.id == 1078 || c.id == 1082 || o.id == 1078 || o.id == 1082) continue;
          EXPECT_FALSE(g.intersects(v.GetDlgItem(o.id)->geometry()))
              << c.id << " and " << o.id << (japanese ? " ja" : " en") << " at " << tile.width();
        }
      }
    }
  }
  QApplication::setFont(appFont);
  res::SetLanguage(res::Language::kEnglish);
}

}  // namespace
