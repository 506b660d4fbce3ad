#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPixmap>
#include <QPrinter>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/data/DataManager.h"
#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "app/views/anisotropy/AniDialogs.h"
#include "app/views/anisotropy/AnisotropyMeasView.h"
#include "app/views/common/BGSubSetupDlg.h"
#include "platform/core/msgbox.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/dialog_test_support.h"
#include "platform/core/message.h"

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (QApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "views_anisotropy_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override { delete app_; }

 private:
  QApplication* app_ = nullptr;
};
::testing::Environment* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

constexpr double kTau = 4.0;    // ns, fluorescence lifetime
constexpr double kTheta = 2.0;  // ns, rotational correlation time
constexpr double kR0 = 0.35;
constexpr double kG = 1.25;  // instrument G factor
constexpr double kDt = 0.05;

// The four decays of a model with known r(t) = r0 exp(-t / theta) and G:
// VV = I (1 + 2r), VH = I (1 - r) / G, HV = G HH.
void FillModel(CDataManager& dm, int n) {
  CAniProfData& a = dm.AniProfData;
  for (int k = 0; k < 4; ++k) {
    a.SetSize(k, n);
    a.RowValid[k] = 1;
    a.MeasCondition[k].EmissionWavelength = 450;
    a.MeasCondition[k].LEDSelect = 1;
    a.MeasCondition[k].ExcitationMode = 0;
  }
  for (int i = 0; i < n; ++i) {
    const double t = kDt * i;
    const double intensity = 1e4 * std::exp(-t / kTau);
    const double r = kR0 * std::exp(-t / kTheta);
    for (int k = 0; k < 4; ++k) a.Time[k][i] = t;
    a.Data[0][i] = intensity * (1 + 2 * r);
    a.Data[1][i] = intensity * (1 - r) / kG;
    a.Data[3][i] = intensity * (1 + 0.3 * std::sin(t));
    a.Data[2][i] = kG * a.Data[3][i];
  }
}

// The records read their failure texts from the string table, as in the program.
class TableTexts : public ITextSource {
 public:
  std::string LoadText(uint32_t id) const override { return res::LoadString(id); }
};

class AnisotropyViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const TableTexts texts;
    SetDataTextSource(&texts);
    plat::SetMessageBoxResponder([this](const plat::MessageBoxRequest& r) {
      shown.push_back(r.text);
      return plat::IDOK;
    });
    dm.Language = "EN";
    ctx.data = &dm;
    ctx.measuring = [this] { return measuring; };
    ctx.runner = &runner;
    ctx.runWait = [](analysis::FitRunner& r) {
      while (!r.Poll({})) std::this_thread::yield();
      return plat::IDOK;
    };
    Open();
  }
  // A new view on ctx (tests add hooks to it first).
  void Open() {
    view = std::make_unique<CAnisotropyMeasView>(ctx);
    view->resize(1000, 900);
    view->InitGraphsAndList();
    view->UpdateResultList(0);
  }
  void TearDown() override { plat::SetMessageBoxResponder({}); }
  CDataManager dm;
  analysis::MorvexBackend backend;
  analysis::FitRunner runner{backend};
  bool measuring = false;
  AnisotropyViewContext ctx;
  std::vector<std::string> shown;
  std::unique_ptr<CAnisotropyMeasView> view;
};

// Which of the decay graph's five cursors are shown.
std::vector<int> ShownCursors(CStcGraph& decay) {
  std::vector<int> v;
  for (int n = 0; n < 5; ++n)
    v.push_back(decay.m_Graph.FindCursor(static_cast<int>(decay.m_CursorIds[static_cast<std::size_t>(n)]))->m_bVisible);
  return v;
}

TEST_F(AnisotropyViewTest, NewWindowIsEmptyWithFiveRowsAndDeleteAllDisabled) {
  EXPECT_EQ(view->List().GetItemCount(), 5);
  EXPECT_FALSE(view->GetDlgItem(CAnisotropyMeasView::IDC_DELETE_ALL)->isEnabled());
  for (int id : view->m_nSeriesId) EXPECT_EQ(id, -1);
  EXPECT_EQ(view->List().GetItemText(4, 1), "R");
}

TEST_F(AnisotropyViewTest, CreateDataGivesTheModelsGAndR) {
  FillModel(dm, 400);
  dm.UpdateAnisotropyDisplayData();
  view->OnCreateData();
  EXPECT_TRUE(shown.empty());
  EXPECT_NEAR(dm.AniProfData.GFactor, kG, 1e-12);
  const Series& r = dm.AniProfData.Data[CAniProfData::ROW_R];
  ASSERT_EQ(r.size(), 400u);
  for (int i : {0, 1, 40, 200, 399}) EXPECT_NEAR(r[i], kR0 * std::exp(-kDt * i / kTheta), 1e-12) << i;
  // The series are the view's own copies, not the set's arrays.
  const int id = view->m_nSeriesId[CAniProfData::ROW_R];
  ASSERT_GE(id, 0);
  EXPECT_NE(view->Graph(1).GetDataY(id), &dm.AniProfData.Display[CAniProfData::ROW_R]);
  // The automatic range (UseDefault): first channel below 0.1 % of the peak.
  const double t1 = std::log(1000.0) * kTheta;
  EXPECT_NEAR(view->m_dFitRange[0], 0.0, 1e-12);
  EXPECT_NEAR(view->m_dFitRange[1], t1, 2 * kDt);
  EXPECT_EQ(dm.AniProfData.FitRangeTime, view->m_dFitRange);
}

TEST_F(AnisotropyViewTest, CreateDataFailuresShowTheirTexts) {
  // Default G with no HH counts is tested first.
  dm.AniProfData.RowValid[0] = 1;
  dm.AniProfData.SetSize(0, 10);
  view->OnCreateData();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], res::LoadString(13042));
  // From the measurement worker the same failure is silent.
  shown.clear();
  plat::SendMessage(view->GetSafeHwnd(), WM_ANI_UPDATE, 0, 0);
  EXPECT_TRUE(shown.empty());
}

TEST_F(AnisotropyViewTest, FitReturnsTheRotationalCorrelationTime) {
  FillModel(dm, 400);
  dm.UpdateAnisotropyDisplayData();
  view->OnCreateData();
  dm.FittingSetup.UseDefault = 0;
  dm.AniProfData.FitRangeTime = {0.0, 15.0};
  dm.AniColSelect.Tau.fill(1);
  dm.AniColSelect.BuildColumnTable();
  view->UpdateControls();
  ASSERT_EQ(view->Fit(0), analysis::FitOutcome::Stored) << runner.Error();
  EXPECT_EQ(dm.AniProfData.ComponentCount, 1);
  EXPECT_NEAR(dm.AniProfData.Tau[0], kTheta, 0.02 * kTheta);
  EXPECT_EQ(dm.AniProfData.RowValid[CAniProfData::ROW_FIT], 1);
  EXPECT_GE(view->m_nSeriesId[CAniProfData::ROW_FIT], 0);
  EXPECT_FALSE(view->List().GetItemText(4, 7).empty());
}

TEST_F(AnisotropyViewTest, RefusedFitStoresNothing) {
  FillModel(dm, 400);
  dm.UpdateAnisotropyDisplayData();
  view->OnCreateData();
  // Second cursor at the peak channel: an empty range.
  dm.AniProfData.FitRangeTime = {0.0, 0.0};
  view->UpdateControls();
  EXPECT_EQ(view->Fit(0), analysis::FitOutcome::PrepareFailed);
  EXPECT_EQ(dm.AniProfData.ComponentCount, 0);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), res::LoadString(11002));
}

TEST_F(AnisotropyViewTest, ProgressRepointsTheCopiesAndDecayCursorsStartAt30And70Percent) {
  FillModel(dm, 100);
  dm.UpdateAnisotropyDisplayData();
  plat::SendMessage(view->GetSafeHwnd(), WM_MEAS_PROGRESS, 0, 0);
  const int id = view->m_nSeriesId[0];
  ASSERT_GE(id, 0);
  EXPECT_NEAR(view->m_dDecayCursor[0], 0.3 * kDt * 99, 1e-9);
  EXPECT_NEAR(view->m_dDecayCursor[1], 0.7 * kDt * 99, 1e-9);
  // The worker grows VV: the next message updates the same series.
  {
    auto lock = dm.LockLists();
    FillModel(dm, 200);
  }
  dm.UpdateAnisotropyDisplayData();
  plat::SendMessage(view->GetSafeHwnd(), WM_MEAS_PROGRESS, 0, 0);
  EXPECT_EQ(view->m_nSeriesId[0], id);
  EXPECT_EQ(view->Graph(0).GetDataY(id)->size(), 200u);
}

TEST_F(AnisotropyViewTest, TimeUnitChangeScalesPositionsAndFixedRanges) {
  FillModel(dm, 100);
  dm.UpdateAnisotropyDisplayData();
  view->OnCreateData();
  const auto range = view->m_dFitRange;
  CGraphScaleData s[3];
  dm.GetAnisotropyGraphScales(s[0], s[1], s[2]);
  s[1].FixedXMax = 3;
  dm.SetAnisotropyGraphScales(s[0], s[1], s[2]);
  dm.Settings.XUnitMode = XUNIT_PS;
  plat::SendMessage(view->GetSafeHwnd(), WM_TIME_UNIT_CHANGED, 0, 0);
  EXPECT_DOUBLE_EQ(view->m_dFitRange[1], range[1] * 1000);
  dm.GetAnisotropyGraphScales(s[0], s[1], s[2]);
  EXPECT_DOUBLE_EQ(s[1].FixedXMax, 3000);
}

TEST_F(AnisotropyViewTest, BackgroundChannelQueryChecksBothBounds) {
  FillModel(dm, 10);
  double t = 0;
  EXPECT_FALSE(view->BackgroundTimeAt(-1, &t));
  EXPECT_FALSE(view->BackgroundTimeAt(10, &t));
  EXPECT_TRUE(view->BackgroundTimeAt(9, &t));
  EXPECT_DOUBLE_EQ(t, 9 * kDt);
  int channel = -1;
  EXPECT_EQ(
      plat::SendMessage(view->GetSafeHwnd(), WM_BGSUB_GET_VALUE_AT_INDEX, reinterpret_cast<plat::WPARAM>(&channel), 0),
      0);
}

TEST_F(AnisotropyViewTest, PrintsBothModesToPdfAndADegenerateRange) {
  FillModel(dm, 400);
  dm.UpdateAnisotropyDisplayData();
  view->OnCreateData();
  testsupport::TempDir dir;
  for (int mode : {0, 1}) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const std::string path = dir / ("ani" + std::to_string(mode) + ".pdf");
    printer.setOutputFileName(QString::fromStdString(path));
    ASSERT_TRUE(view->PrintTo(printer, mode));
    EXPECT_GT(std::filesystem::file_size(path), 1000u);
  }
  // r(t) of one point: no width on the axis, no division.
  {
    auto lock = dm.LockLists();
    for (int k = 0; k < 4; ++k) dm.AniProfData.SetSize(k, 2);
  }
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(dir / "one.pdf"));
  EXPECT_TRUE(view->PrintTo(printer, 0));
  // The operator's column choice comes back after printing.
  EXPECT_EQ(dm.AniColSelect.ColumnTable, CLifetimeColSelectData{}.ColumnTable);
}

TEST_F(AnisotropyViewTest, CopyTextStartsWithTheHeaderString) {
  const std::string text = view->CopyDataText();
  EXPECT_EQ(text.rfind(res::LoadString(15003) + "\r\n", 0), 0u);
}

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

TEST(AniPrintType, ReturnsAndPreselection) {
  struct Case {
    int stored;
    testsupport::Press press;
    int result, mode;
  };
  const Case cases[] = {
      {-1, testsupport::Press::Button(CAniPrintTypeSelectDlg::IDC_PRINT), 0, 0},
      {1, testsupport::Press::Button(CAniPrintTypeSelectDlg::IDC_PREVIEW), 1, 1},
      {0, testsupport::Press::Button(CAniPrintTypeSelectDlg::IDC_CANCEL), 3, 0},
      {1, testsupport::Press::Escape(), 3, 1},
  };
  for (const Case& c : cases) {
    CAniPrintTypeSelectDlg dlg;
    dlg.m_nPrintMode = c.stored;
    std::vector<std::string> why;
    EXPECT_EQ(testsupport::RunDialog(dlg, {}, c.press, &why), c.result);
    EXPECT_EQ(dlg.m_nPrintMode, c.mode);
  }
  // Enter is swallowed by OK and acts through the default button only.
  CAniPrintTypeSelectDlg dlg;
  dlg.m_nPrintMode = 1;
  std::vector<std::string> why;
  EXPECT_EQ(testsupport::RunDialog(dlg, {{CAniPrintTypeSelectDlg::IDC_MODE, 0}}, testsupport::Press::Button(plat::IDOK),
                                   &why),
            testsupport::kStayedOpen);
}

// Window pictures for review: LUMIVEX_SHOTS=folder.
TEST_F(AnisotropyViewTest, WindowPictures) {
  const char* folder = std::getenv("LUMIVEX_SHOTS");
  if (folder == nullptr) GTEST_SKIP();
  FillModel(dm, 400);
  dm.UpdateAnisotropyDisplayData();
  view->OnCreateData();
  dm.AniProfData.FitRangeTime = {0.0, 15.0};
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
  }
  res::SetLanguage(res::Language::kEnglish);
}

// Shows the view and lets it lay out, so graphs have their plot areas.
void ShowAndPaint(CAnisotropyMeasView& v) {
  v.show();
  QApplication::processEvents();
  for (int g = 0; g < 3; ++g) v.Graph(g).grab();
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

TEST_F(AnisotropyViewTest, RenameRefusesALifetimeProfilesNameButNotACaseChange) {
  std::string answer;
  ctx.askName = [&](std::string& name) {
    name = answer;
    return true;
  };
  Open();
  auto taken = std::make_unique<CLifetimeProfData>();
  taken->SetSize(4);
  taken->Name = "Sample";
  dm.AddLifetimeProfile(std::move(taken));
  struct Case {
    std::string typed;
    std::string want;
    bool refused;
  } cases[] = {
      {"sample", "VV", true},  // another profile's name in other letters
      {"vv", "vv", false},     // only the letters' case changes
      {"Mine", "Mine", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    shown.clear();
    answer = c.typed;
    view->List().SelectRow(0);
    dm.SetModified(0);
    plat::SendMessage(view->GetSafeHwnd(), WM_LIST_RCLICK, 0, 0);
    EXPECT_EQ(dm.AniProfData.RowName[0], c.want);
    EXPECT_EQ(view->List().GetItemText(0, 1), c.want);
    EXPECT_EQ(shown.size(), c.refused ? 1u : 0u);
    // A new name is a change to save.
    EXPECT_EQ(dm.IsModified(), c.refused ? 0 : 1);
    if (c.refused) {
      EXPECT_EQ(shown[0], res::LoadString(11008));
    }
    dm.AniProfData.RowName[0] = "VV";
    view->UpdateResultList(0);
  }
  // From the header: the column choice, stored and shown.
  ctx.selectColumns = [](CLifetimeColSelectData& cols) {
    cols.EMWL = 1;
    return true;
  };
  Open();
  FillModel(dm, 20);
  view->UpdateResultList(0);
  plat::SendMessage(view->GetSafeHwnd(), WM_LIST_RCLICK, 0, 1);
  EXPECT_EQ(dm.AniColSelect.EMWL, 1);
  EXPECT_EQ(dm.AniColSelect.ColumnTable[3], 1);
  EXPECT_EQ(view->List().GetItemText(0, 3), "450");
}

// The background dialog as a recorder of what the view tells it.
struct FakeBackgroundDialog {
  bool open = false;
  std::vector<std::pair<AniBackgroundHooks::Told, double>> told;
  int opened = 0, refreshed = 0;
  BGSetupRecord given;
  AniBackgroundHooks Hooks() {
    AniBackgroundHooks h;
    h.isOpen = [this] { return open; };
    h.open = [this](const BGSetupRecord& b) {
      given = b;
      ++opened;
      open = true;
    };
    h.refresh = [this](const BGSetupRecord& b) {
      given = b;
      ++refreshed;
    };
    h.tell = [this](AniBackgroundHooks::Told what, double v) { told.emplace_back(what, v); };
    return h;
  }
};

TEST_F(AnisotropyViewTest, BackgroundDialogAnswersAndCursors) {
  FakeBackgroundDialog dlg;
  ctx.background = dlg.Hooks();
  Open();
  FillModel(dm, 100);
  dm.AniProfData.BGSetup.emissionOffset = 7;
  dm.UpdateAnisotropyDisplayData();
  view->OnCreateData();
  ShowAndPaint(*view);
  CStcGraph& decay = view->Graph(0);
  // Opening hands over the set's block once.
  view->OnBGSubSetup();
  view->OnBGSubSetup();
  EXPECT_EQ(dlg.opened, 1);
  EXPECT_EQ(dlg.given.emissionOffset, 7);
  dm.Settings.XUnitMode = XUNIT_PS;
  plat::SendMessage(view->GetSafeHwnd(), WM_TIME_UNIT_CHANGED, 0, 0);
  dlg.told.clear();
  BGSetupRecord block;
  block.mode = 1;
  block.cursor1 = 1.0;
  block.cursor2 = 2.5;
  block.emissionBG = 5000;
  view->BackgroundDialogState(1, block);
  EXPECT_DOUBLE_EQ(view->m_dBGTime[0], 1000);
  EXPECT_DOUBLE_EQ(view->m_dBGTime[1], 2500);
  EXPECT_DOUBLE_EQ(view->m_dBGLevel, 5000);
  // Placed although hidden until now (to the pixel).
  const CGraph2D& axes = decay.m_Graph;
  const double px = (axes.m_dDataXMax - axes.m_dDataXMin) / (axes.m_PlotRect.right - axes.m_PlotRect.left);
  EXPECT_NEAR(decay.GetCursorValue(3), 1000, 2 * px);
  EXPECT_NEAR(decay.GetCursorValue(4), 2500, 2 * px);
  const auto shownCursors = [&] { return ShownCursors(decay); };
  EXPECT_EQ(shownCursors(), (std::vector<int>{0, 0, 0, 1, 1}));
  view->BackgroundMethod(0);
  EXPECT_EQ(shownCursors(), (std::vector<int>{0, 0, 1, 0, 0}));
  EXPECT_NEAR(decay.GetCursorValue(2), std::log10(5000.0), 0.05);  // the level, moved while it was hidden
  // Dragged cursors go to the dialog: times in the display unit, the level as counts.
  view->CursorDragged(0, 3, 1500);
  view->CursorDragged(0, 2, 2.0);
  ASSERT_EQ(dlg.told.size(), 2u);
  EXPECT_EQ(dlg.told[0], std::make_pair(AniBackgroundHooks::kTimeFrom, 1500.0));
  EXPECT_EQ(dlg.told[1].first, AniBackgroundHooks::kLevel1);
  EXPECT_DOUBLE_EQ(dlg.told[1].second, 100.0);
  // Times from the dialog are ns; levels never below 1.
  view->BackgroundTime(1, 4.0);
  EXPECT_DOUBLE_EQ(view->m_dBGTime[1], 4000);
  view->BackgroundLevel(0.2);
  EXPECT_DOUBLE_EQ(view->m_dBGLevel, 1.0);
  // Queries answer from the selected decay: R's row works on HH.
  view->List().SelectRow(4);
  const auto& hh = dm.AniProfData.Data[3];
  EXPECT_DOUBLE_EQ(view->BackgroundValue(10 * kDt + 0.001), hh[10]);
  const auto mean = view->BackgroundRangeMean(20 * kDt, 10 * kDt);
  EXPECT_EQ(mean[0], 20);
  EXPECT_EQ(mean[1], 10);
  double sum = 0;
  for (int i = 10; i <= 20; ++i) sum += hh[i];
  EXPECT_DOUBLE_EQ(mean[2], std::floor(sum / 11 + 0.5));
  EXPECT_EQ(view->BackgroundRefValue(), 0.0);
  EXPECT_EQ(view->BackgroundRefRangeMean(1, 2), (std::array<double, 3>{0, 0, 0}));
  // Apply stores the whole block; closing shows the list's cursors again.
  block.emissionBG = 55;
  block.valid = 1;
  view->BackgroundApply(block);
  EXPECT_TRUE(dm.AniProfData.BGSetup == block);
  view->BackgroundDialogState(0, block);
  EXPECT_EQ(shownCursors(), (std::vector<int>{1, 1, 0, 0, 0}));
  // Without a dialog window, dragged background cursors tell nobody.
  dlg.open = false;
  dlg.told.clear();
  view->CursorDragged(0, 4, 10);
  EXPECT_TRUE(dlg.told.empty());
}

// Without hooks of its own the view works with the lifetime tools' dialog:
// the dialog's queries reach the view's answers and its OK stores the block.
TEST_F(AnisotropyViewTest, BackgroundDialogOfTheLifetimeToolsTalksToTheView) {
  FillModel(dm, 100);
  dm.UpdateAnisotropyDisplayData();
  view->OnCreateData();
  ShowAndPaint(*view);
  CStcGraph& decay = view->Graph(0);
  const auto shownCursors = [&] { return ShownCursors(decay); };
  // A block never confirmed takes the default range's channels on VV's axis.
  dm.CurrentBGSetup.mode = 1;
  dm.CurrentBGSetup.index1 = 20;
  dm.CurrentBGSetup.index2 = 40;
  dm.AniProfData.BGSetup.valid = 0;
  view->List().SelectRow(0);
  view->OnBGSubSetup();
  auto* dlg = view->findChild<CBGSubSetupDlg*>();
  ASSERT_NE(dlg, nullptr);
  ASSERT_TRUE(dlg->HasWindow());
  EXPECT_DOUBLE_EQ(dlg->m_Block.cursor1, 20 * kDt);
  EXPECT_DOUBLE_EQ(dlg->m_Block.cursor2, 40 * kDt);
  EXPECT_EQ(shownCursors(), (std::vector<int>{0, 0, 0, 1, 1}));
  EXPECT_DOUBLE_EQ(view->m_dBGTime[0], 20 * kDt);
  // The mean over VV's channels 20 to 40, as the dialog shows it.
  double sum = 0;
  for (int i = 20; i <= 40; ++i) sum += dm.AniProfData.Data[0][i];
  const double mean = std::floor(sum / 21 + 0.5);
  EXPECT_DOUBLE_EQ(std::stod(dlg->Control<QLineEdit>(CBGSubSetupDlg::IDC_EM_MEAN)->text().toStdString()), mean);
  EXPECT_NEAR(std::stod(dlg->Control<QLineEdit>(CBGSubSetupDlg::IDC_EM_VALUE1)->text().toStdString()),
              dm.AniProfData.Data[0][20], 0.1);  // shown with six digits
  EXPECT_EQ(dlg->Control<QLineEdit>(CBGSubSetupDlg::IDC_EX_MEAN)->text(), "0");
  // A dragged range cursor moves the dialog's start.
  view->CursorDragged(0, 3, 30 * kDt);
  EXPECT_DOUBLE_EQ(std::stod(dlg->Control<QLineEdit>(CBGSubSetupDlg::IDC_CURSOR1)->text().toStdString()), 30 * kDt);
  EXPECT_EQ(dlg->m_Block.index1, 30);
  // Manual: the level cursor shows, and a typed level moves it.
  dlg->Control<QRadioButton>(CBGSubSetupDlg::IDC_MANUAL)->click();
  EXPECT_EQ(shownCursors(), (std::vector<int>{0, 0, 1, 0, 0}));
  dlg->Control<QLineEdit>(CBGSubSetupDlg::IDC_EM_BG)->setText("");
  QTest::keyClicks(dlg->Control<QLineEdit>(CBGSubSetupDlg::IDC_EM_BG), "250");
  EXPECT_DOUBLE_EQ(view->m_dBGLevel, 250);
  // OK stores the dialog's block in the set and gives the list its cursors back.
  dlg->Control<QPushButton>(CBGSubSetupDlg::IDC_OK)->click();
  EXPECT_FALSE(dlg->HasWindow());
  EXPECT_EQ(dm.AniProfData.BGSetup.valid, 1);
  EXPECT_EQ(dm.AniProfData.BGSetup.mode, 0);
  EXPECT_DOUBLE_EQ(dm.AniProfData.BGSetup.emissionBG, 250);
  EXPECT_EQ(shownCursors(), (std::vector<int>{1, 1, 0, 0, 0}));
  // Opened again it is the same dialog with the stored block; Cancel changes nothing.
  view->OnBGSubSetup();
  EXPECT_EQ(view->findChildren<CBGSubSetupDlg*>().size(), 1);
  EXPECT_TRUE(dlg->HasWindow());
  EXPECT_DOUBLE_EQ(dlg->m_Block.emissionBG, 250);
  dlg->reject();
  EXPECT_FALSE(dlg->HasWindow());
  EXPECT_EQ(shownCursors(), (std::vector<int>{1, 1, 0, 0, 0}));
}

int PdfPages(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string text = ss.str();
  int n = 0;
  for (std::size_t at = text.find("/Type /Page"); at != std::string::npos; at = text.find("/Type /Page", at + 1))
    if (text.compare(at, 12, "/Type /Pages") != 0) ++n;
  return n;
}

TEST_F(AnisotropyViewTest, PrintPlansItsPagesOnceAndAPageRangePrintsAlone) {
  FillModel(dm, 200);
  dm.UpdateAnisotropyDisplayData();
  view->OnCreateData();
  testsupport::TempDir dir;
  struct Case {
    int from, to, pages;
  } cases[] = {{0, 0, 1}, {1, 1, 1}, {3, 5, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    const std::string path = dir / ("range" + std::to_string(c.from) + ".pdf");
    printer.setOutputFileName(QString::fromStdString(path));
    printer.setFromTo(c.from, c.to);
    ASSERT_TRUE(view->PrintTo(printer, 1));
    EXPECT_EQ(PdfPages(path), c.pages);
  }
  // The plan itself: the R row fits under page 1's header on any page size.
  for (int H : {600, 3300, 7000}) EXPECT_EQ(view->PrintPlan(H * 3 / 4, H, std::max(2 * (H / 100), 1)).size(), 1u);
}

TEST_F(AnisotropyViewTest, FirstColumnAndSecondRadioShowWhatTheyHold) {
  // Every column on: the list is not spread proportionally, column 0 keeps
  // its nominal width unless that cuts the check box's empty text.
  CLifetimeColSelectData all;
  all.BG = all.XYPos = all.EMWL = all.Lifetime = all.CHI = all.MeasTime = all.FWHM = all.OneE = all.PeakPos =
      all.PeakIntensity = all.Integral = 1;
  all.Tau.fill(1);
  all.A.fill(1);
  all.Cursor.fill(1);
  all.BuildColumnTable();
  dm.AniColSelect = all;
  for (int width : {400, 1000, 3000}) {
    view->resize(width, 900);
    view->FitListColumns();
    EXPECT_GE(view->List().GetColumnWidth(0), 2 * view->List().m_nStateImageWidth + 8) << width;
  }
  auto* name = static_cast<QLineEdit*>(view->GetDlgItem(CAnisotropyMeasView::IDC_GFACTOR_NAME));
  EXPECT_FALSE(name->placeholderText().isEmpty());
  EXPECT_TRUE(static_cast<QRadioButton*>(view->GetDlgItem(CAnisotropyMeasView::IDC_GFACTOR_FILE))->text().isEmpty());
}

}  // namespace

namespace {

// Print opens the print dialog and Print Preview draws the pages in the
// print mode the frame chose; neither runs during a measurement.
TEST_F(AnisotropyViewTest, PrintCommandsOpenTheirDialogsInTheChosenMode) {
  FillModel(dm, 200);
  dm.UpdateAnisotropyDisplayData();
  std::vector<int> flags;
  int modeAsked = 0;
  ctx.setPrinting = [&](int on) { flags.push_back(on); };
  ctx.printMode = [&] {
    ++modeAsked;
    return 1;
  };
  Open();
  view->OnCreateData();
  struct Case {
    int command;
    bool measuring;
    const char* dialog;
  } cases[] = {
      {57607, false, "QPrintDialog"}, {57609, false, "QPrintPreviewDialog"}, {57607, true, ""}, {57609, true, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    measuring = c.measuring;
    flags.clear();
    modeAsked = 0;
    std::string opened;
    QTimer::singleShot(300, [&] {
      if (QWidget* w = QApplication::activeModalWidget()) {
        opened = w->metaObject()->className();
        w->close();
      }
    });
    plat::SendMessage(view->GetSafeHwnd(), plat::ui::WM_COMMAND, static_cast<plat::WPARAM>(c.command), 0);
    if (c.measuring) QTest::qWait(400);
    EXPECT_EQ(opened, c.dialog);
    EXPECT_EQ(modeAsked, c.measuring ? 0 : 1);
    // The preview drew its pages with the printing flag around them.
    if (c.command == 57609 && !c.measuring) {
      ASSERT_GE(flags.size(), 2u);
      EXPECT_EQ(flags.front(), 1);
      EXPECT_EQ(flags.back(), 0);
    }
  }
}

}  // namespace
