// The anisotropy view's graphs: their set-up, zoom, context menu and the
// window's pictures.
#include "tests/app/views/anisotropy/anisotropy_view_test_support.h"
#include "tests/support/data_records.h"

namespace {

using namespace anisotropy_view_test;

TEST(AniGraphSetup, ValidationOrderAndSkippedChecks) {
  // Scales start automatic with 0..10; a case turns an axis to fixed and
  // types its minimum as 20, above the maximum.
  struct Case {
    const char* what;
    std::vector<testsupport::ControlInput> inputs;
    int result;
    unsigned message;  // 0: none
  };
  using CI = testsupport::ControlInput;
  const Case cases[] = {
      {"automatic axes are not checked", {}, plat::IDOK, 0},
      {"decay X reversed", {{1204, false}, {1205, std::string("20")}}, testsupport::kStayedOpen, 13009},
      {"decay before anisotropy",
       {{1204, false}, {1205, std::string("20")}, {1650, false}, {1653, std::string("20")}},
       testsupport::kStayedOpen,
       13009},
      {"anisotropy Y reversed", {{1650, false}, {1653, std::string("20")}}, testsupport::kStayedOpen, 13049},
      {"residue X reversed", {{1659, false}, {1661, std::string("20")}}, testsupport::kStayedOpen, 13010},
      {"residue X chained", {{1659, false}, {1661, std::string("20")}, {1658, true}}, plat::IDOK, 0},
      {"residue Y reversed even chained",
       {{1660, false}, {1663, std::string("20")}, {1658, true}},
       testsupport::kStayedOpen,
       13010},
  };
  (void)sizeof(CI);
  for (const Case& c : cases) {
    std::vector<std::string> shown;
    plat::SetMessageBoxResponder([&](const plat::MessageBoxRequest& r) {
      shown.push_back(r.text);
      return plat::IDOK;
    });
    CAniGraphSetupDlg dlg;
    CGraphScaleData d, a, r;
    for (CGraphScaleData* s : {&d, &a, &r}) {
      s->FixedXMin = s->FixedYMin = 0;
      s->FixedXMax = s->FixedYMax = 10;
    }
    dlg.SetScales(d, a, r);
    std::vector<std::string> why;
    EXPECT_EQ(testsupport::RunDialog(dlg, c.inputs, testsupport::Press::Button(plat::IDOK), &why), c.result) << c.what;
    EXPECT_TRUE(why.empty()) << c.what << ": " << (why.empty() ? "" : why[0]);
    if (c.message == 0) {
      EXPECT_TRUE(shown.empty()) << c.what;
    } else {
      ASSERT_EQ(shown.size(), 1u) << c.what;
      EXPECT_EQ(shown[0], res::LoadString(c.message)) << c.what;
    }
    plat::SetMessageBoxResponder({});
  }
}

// Window pictures for review: LUMIVEX_SHOTS=folder.
TEST_F(AnisotropyViewTest, WindowPictures) {
  const char* folder = std::getenv("LUMIVEX_SHOTS");
  if (folder == nullptr) GTEST_SKIP();
  FillModel(dm, 400);
  dm.UpdateAnisotropyDisplayData();
  view->OnCreateData();
  testsupport::AniRecord(dm).FitRangeTime = {0.0, 15.0};
  view->UpdateControls();
  view->Fit(1);
  for (const char* lang : {"en", "ja"}) {
    res::SetLanguage(std::string(lang) == "en" ? res::Language::kEnglish : res::Language::kJapanese);
    AnisotropyViewContext ctx;
    ctx.data = &dm;
    ctx.runner = &runner;
    CAnisotropyMeasView v(ctx);
    v.resize(1100, 950);
    v.InitGraphsAndList();
    v.UpdateControls();
    v.UpdateGraphData();
    v.show();
    QApplication::processEvents();
    v.grab().save(QString::fromStdString(std::string(folder) + "/i29a-anisotropy-" + lang + ".png"));
    // The size the main frame's tiling gives the window at the first start on a
    // 1280 x 1024 screen, Japanese in the face a Japanese desktop gives.
    const QFont appFont = QApplication::font();
    if (std::string(lang) == "ja") QApplication::setFont(QFont("Noto Sans CJK JP", appFont.pointSize()));
    {
      CAnisotropyMeasView t(ctx);
      t.resize(545, 705);
      t.InitGraphsAndList();
      t.UpdateControls();
      t.UpdateGraphData();
      t.show();
      QApplication::processEvents();
      t.grab().save(QString::fromStdString(std::string(folder) + "/anisotropy-tiled-" + lang + ".png"));
    }
    QApplication::setFont(appFont);
  }
  res::SetLanguage(res::Language::kEnglish);
}

// At the size the main frame's tiling gives the window on a 1280 x 1024
// screen every graph keeps a usable height in both languages (also in the
// face a Japanese desktop gives): a short window takes rows from the list
// and lines from the data info instead, and nothing overlaps. A tall window
// keeps the list's five rows.
TEST(AnisotropyLayout, GraphsKeepAUsableHeightInTheTiledWindow) {
  using V = CAnisotropyMeasView;
  const QFont appFont = QApplication::font();
  constexpr int kUsable = 100;
  const int stack[] = {anisotropy::IDC_PROFILE_GROUP,
                       anisotropy::IDC_CREATE_GROUP,
                       anisotropy::IDC_FIT_GROUP,
                       V::IDC_DATA_INFO,
                       V::IDC_LIST,
                       V::IDC_DELETE_ALL};
  for (const int pass : {0, 1, 2}) {
    const bool japanese = pass > 0;
    SCOPED_TRACE(pass);
    if (pass == 2) QApplication::setFont(QFont("Noto Sans CJK JP", appFont.pointSize()));
    res::SetLanguage(japanese ? res::Language::kJapanese : res::Language::kEnglish);
    CDataManager dm;
    dm.SetLanguage(japanese ? "JP" : "EN");
    AnisotropyViewContext ctx;
    ctx.data = &dm;
    V v(ctx);
    v.InitGraphsAndList();
    const int fullList = v.GetDlgItem(V::IDC_LIST)->height();
    for (const QSize tile : {QSize(556, 760), QSize(620, 1400)}) {
      SCOPED_TRACE(tile.height());
      v.resize(tile);
      v.OnSize(tile.width(), tile.height());
      auto at = [&](int id) { return v.GetDlgItem(id)->geometry(); };
      for (int g : {V::IDC_DECAY_GRAPH, V::IDC_ANI_GRAPH, V::IDC_RESIDUE_GRAPH})
        EXPECT_GE(at(g).height(), kUsable) << g;
      // Top to bottom, each part ends above the next, the last inside the window.
      for (std::size_t k = 0; k + 1 < std::size(stack); ++k)
        EXPECT_LE(at(stack[k]).bottom(), at(stack[k + 1]).top()) << stack[k] << " over " << stack[k + 1];
      // A form taller than the window scrolls; the window shows its width.
      const QWidget& form = *v.GetDlgItem(V::IDC_DELETE_ALL)->parentWidget();
      EXPECT_LE(at(V::IDC_DELETE_ALL).bottom(), form.height() - 1);
      EXPECT_LE(form.width(), tile.width());
      for (int g : {V::IDC_DECAY_GRAPH, V::IDC_ANI_GRAPH, V::IDC_RESIDUE_GRAPH})
        EXPECT_LE(at(g).right(), form.width() - 1) << g;
      EXPECT_LE(at(V::IDC_RESIDUE_GRAPH).bottom(), at(anisotropy::IDC_PROFILE_GROUP).bottom());
      // The list still shows its header and rows to choose from.
      EXPECT_GE(at(V::IDC_LIST).height(), fullList / 2);
      if (tile.height() > 1000) {
        EXPECT_EQ(at(V::IDC_LIST).height(), fullList);
      }
    }
  }
  QApplication::setFont(appFont);
  res::SetLanguage(res::Language::kEnglish);
}

QPoint CentreOf(QWidget& w) { return w.mapToGlobal(w.rect().center()); }

TEST_F(AnisotropyViewTest, ZoomTakesTheBandAndADoubleClickUndoesItForThatGraphOnly) {
  FillModel(dm, 200);
  dm.UpdateAnisotropyDisplayData();
  view->OnCreateData();
  ShowAndPaint(*view);
  CGraphScaleData s[3];
  dm.GetAnisotropyGraphScales(s[0], s[1], s[2]);
  s[0].Optimize = 1;
  s[1].Optimize = 1;
  s[0].Linear = 1;  // the decay axis stays logarithmic all the same
  dm.SetAnisotropyGraphScales(s[0], s[1], s[2]);
  CStcGraph& decay = view->Graph(0);
  const RECT p = decay.m_Graph.m_PlotRect;
  ASSERT_GT(p.right - p.left, 100);
  // No band (a click) zooms nothing.
  decay.m_bSelecting = 1;
  decay.m_ptSelStart = decay.m_ptSelEnd = {p.left + 10, p.top + 10};
  EXPECT_FALSE(view->ZoomGraph(0));
  // The middle half of the plot area in x, the whole height.
  const int w = p.right - p.left;
  decay.m_ptSelStart = {p.left + w / 4, p.top};
  decay.m_ptSelEnd = {p.left + 3 * w / 4, p.bottom};
  const CGraph2D& g = decay.m_Graph;
  const double x0 = g.m_bAutoX ? g.m_dDataXMin : g.m_dFixedXMin, x1 = g.m_bAutoX ? g.m_dDataXMax : g.m_dFixedXMax;
  ASSERT_TRUE(view->ZoomGraph(0));
  dm.GetAnisotropyGraphScales(s[0], s[1], s[2]);
  EXPECT_EQ(s[0].Flag1, 0);
  EXPECT_EQ(s[0].Flag2, 0);
  EXPECT_NEAR(s[0].FixedXMin, x0 + (x1 - x0) * (w / 4) / w, 1e-9);
  EXPECT_NEAR(s[0].FixedXMax, x0 + (x1 - x0) * (3 * w / 4) / w, 1e-9);
  EXPECT_GT(s[0].FixedYMin, 10.0);  // counts again on the logarithmic axis, not their log
  EXPECT_EQ(s[0].Optimize, 0);
  EXPECT_EQ(s[1].Optimize, 0);
  EXPECT_EQ(s[1].Flag1, 1);  // the other graph keeps its range
  decay.m_bSelecting = 0;
  // A double-click inside the anisotropy graph resets that graph only.
  s[1].Flag1 = s[1].Flag2 = 0;
  dm.SetAnisotropyGraphScales(s[0], s[1], s[2]);
  view->ResetZoom(CentreOf(view->Graph(1)));
  dm.GetAnisotropyGraphScales(s[0], s[1], s[2]);
  EXPECT_EQ(s[1].Flag1, 1);
  EXPECT_EQ(s[1].Flag2, 1);
  EXPECT_EQ(s[0].Flag1, 0);
  view->ResetZoom(CentreOf(view->Graph(0)));
  dm.GetAnisotropyGraphScales(s[0], s[1], s[2]);
  EXPECT_EQ(s[0].Flag1, 1);
}

TEST_F(AnisotropyViewTest, ContextMenuCopiesTheGraphUnderTheMouseAndStaysShutWhileMeasuring) {
  int menus = 0;
  std::string choose = "Copy image";
  ctx.runMenu = [&](QMenu& menu, const QPoint&) -> QAction* {
    ++menus;
    for (QAction* a : menu.actions())
      if (a->text().toStdString() == choose) return a;
    return nullptr;
  };
  Open();
  FillModel(dm, 200);
  dm.UpdateAnisotropyDisplayData();
  view->OnCreateData();
  ShowAndPaint(*view);
  for (int g : {1, 0}) {
    SCOPED_TRACE(g);
    QApplication::clipboard()->clear();
    view->ShowContextMenu(CentreOf(view->Graph(g)));
    const QImage image = QApplication::clipboard()->image();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), view->Graph(g).size());
  }
  choose = "Copy data";
  view->ShowContextMenu(CentreOf(view->Graph(0)));
  EXPECT_EQ(QApplication::clipboard()->text().toStdString().rfind(res::LoadString(15003), 0), 0u);
  measuring = true;
  view->ShowContextMenu(CentreOf(view->Graph(0)));
  EXPECT_EQ(menus, 3);
}

}  // namespace
