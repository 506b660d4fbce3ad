// The anisotropy window as the program opens it in the anisotropy kind:
// tiled on a 1280 x 1024 screen, in both languages.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/resources/StringTable.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MainFrame.h"
#include "app/program/CommandRules.h"
#include "app/views/anisotropy/AnisotropyForm.h"
#include "app/views/anisotropy/AnisotropyMeasView.h"
#include "tests/app/shell/shell_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

// Room a control needs to show its caption whole; 0 for one without.
int CaptionNeed(const QWidget* w) {
  if (auto* l = qobject_cast<const QLabel*>(w)) return l->fontMetrics().horizontalAdvance(l->text());
  if (auto* p = qobject_cast<const QPushButton*>(w)) return p->fontMetrics().horizontalAdvance(p->text()) + 4;
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->sizeHint().width();
  return 0;
}

// Every group box of the form with its text, and the texts of the graphs.
TEST(AnisotropyWindow, TiledFormHasItsGroupsAndShowsEveryControlAndRow) {
  using namespace anisotropy;
  for (const bool japanese : {false, true}) {
    SCOPED_TRACE(japanese ? "ja" : "en");
    testsupport::TempDir dir;
    shelltest::MakeProgramFolder(dir.path(), {"WarmUpTime=0", "AnisotrophyMeasure=1", "MeasType=1"});
    auto app = std::make_unique<CLumivexApp>(std::make_unique<shelltest::FakeDevices>());
    // As the program's start registers the anisotropy window.
    AnisotropyViewContext ctx;
    ctx.data = &app->m_DataManager;
    ctx.measuring = [] { return false; };
    app->SetViewFactory(5, MakeAnisotropyViewFactory(ctx));
    CLumivexApp::Options o = shelltest::StartOptions(dir.path());
    o.systemJapanese = japanese;
    ASSERT_TRUE(app->InitInstance(o));
    CMainFrame& frame = *app->MainFrame();
    frame.resize(1280, 1024);
    frame.show();
    QApplication::processEvents();
    ASSERT_TRUE(frame.RunCommand(program::cmd::kTile));
    QApplication::processEvents();
    auto* view = dynamic_cast<CAnisotropyMeasView*>(app->View(shell::ViewKind::kAnisotropy));
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(view->GetParentFrame()->isVisible());

    struct Group {
      int id;
      const char* english;
    };
    for (const Group& g : {Group{IDC_PROFILE_GROUP, "Profile"}, Group{IDC_CREATE_GROUP, "Create Anisotropy data"},
                           Group{IDC_FIT_GROUP, "Fitting Analysys"}}) {
      auto* box = qobject_cast<QGroupBox*>(view->GetDlgItem(g.id));
      ASSERT_NE(box, nullptr) << g.id;
      EXPECT_TRUE(box->isVisible());
      if (japanese) {
        EXPECT_FALSE(box->title().isEmpty());
      } else {
        EXPECT_EQ(box->title().toStdString(), g.english);
      }
      for (int id : GroupMembers(g.id))
        EXPECT_TRUE(box->geometry().contains(view->GetDlgItem(id)->geometry())) << id << " in " << g.id;
    }
    const char* texts[] = {"Emission measurement data", "Anisotropy data", "Anisotropy analyze residue"};
    for (int k = 0; k < 3; ++k) {
      const CGraph2D& graph = view->Graph(k).m_Graph;
      EXPECT_EQ(graph.m_TitleShown[0], 1);
      if (!japanese) {
        EXPECT_EQ(graph.m_Title[0], texts[k]);
      }
    }

    // Whole and apart: every control inside the window with its caption,
    // none lying on another but for a group on what it holds.
    std::vector<QWidget*> shown;
    for (const FormControl& c : FormTemplate()) {
      QWidget* w = view->GetDlgItem(c.id);
      if (!w->isVisible()) continue;
      EXPECT_TRUE(view->rect().contains(w->geometry())) << c.id;
      EXPECT_LE(CaptionNeed(w), w->width()) << c.id;
      if (qobject_cast<QGroupBox*>(w) == nullptr) shown.push_back(w);
    }
    for (std::size_t i = 0; i < shown.size(); ++i)
      for (std::size_t j = i + 1; j < shown.size(); ++j)
        EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
            << shown[i]->objectName().toStdString() << " and " << shown[j]->objectName().toStdString();

    // The list opens on VV with all five rows in sight.
    CLifetimeProAnaList& list = view->List();
    ASSERT_EQ(list.GetItemCount(), kListRows);
    EXPECT_EQ(list.verticalScrollBar()->value(), 0);
    for (int r = 0; r < kListRows; ++r)
      EXPECT_TRUE(list.viewport()->rect().contains(list.visualRect(list.model()->index(r, 1)))) << r;
    app->ExitInstance();
  }
  res::SetLanguage(res::Language::kEnglish);
}

}  // namespace
