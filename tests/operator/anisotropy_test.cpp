// The anisotropy window as the operator meets it: tiled by the frame.
#include <QApplication>
#include <QFont>
#include <QMdiSubWindow>

#include "app/program/CommandRules.h"
#include "app/views/anisotropy/AnisotropyMeasView.h"
#include "tests/operator/operator_test_support.h"

namespace {

namespace cmd = program::cmd;
using shell::ViewKind;

class AnisotropyByHand : public optest::OperatorTest {};

// The frame's Tile puts the window in the left half of its area: at the
// size the program first takes on a 1280 x 1024 screen, in English and in
// Japanese (in the face a Japanese desktop gives), every graph keeps a
// height its titles, ticks and unit fit in.
TEST_F(AnisotropyByHand, TiledGraphsKeepAUsableHeight) {
  struct Case {
    const char* name;
    res::Language language;
    const char* face;  // none: the platform's
  };
  const Case cases[] = {
      {"en", res::Language::kEnglish, nullptr},
      {"ja", res::Language::kJapanese, "Noto Sans CJK JP"},
  };
  const QFont appFont = QApplication::font();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.face != nullptr) QApplication::setFont(QFont(c.face, appFont.pointSize()));
    StartWith with;
    with.settings = {"AnisotrophyMeasure=1", "MeasType=1"};
    with.language = c.language;
    ASSERT_TRUE(Start(with));
    Command(cmd::kTile);
    optest::Pump(50);
    auto* view = ViewAs<CAnisotropyMeasView>(ViewKind::kAnisotropy);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->GetParentFrame()->isVisible());
    for (int g = 0; g < 3; ++g) {
      EXPECT_GE(view->Graph(g).height(), 100) << "graph " << g << " in a window of " << view->height();
      EXPECT_TRUE(view->Graph(g).isVisible());
    }
    if (const char* shots = std::getenv("LUMIVEX_SHOTS"))
      view->GetParentFrame()->grab().save(QString("%1/operator-anisotropy-tiled-%2.png").arg(shots).arg(c.name));
    TearDown();
    QApplication::setFont(appFont);
  }
  res::SetLanguage(res::Language::kEnglish);
}

}  // namespace
