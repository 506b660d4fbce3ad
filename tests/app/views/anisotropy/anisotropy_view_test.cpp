#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>
#include <QPrinter>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/data/DataManager.h"
#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "app/views/anisotropy/AniDialogs.h"
#include "app/views/anisotropy/AnisotropyMeasView.h"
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
    AnisotropyViewContext ctx;
    ctx.data = &dm;
    ctx.measuring = [this] { return measuring; };
    ctx.runner = &runner;
    ctx.runWait = [](analysis::FitRunner& r) {
      while (!r.Poll({})) std::this_thread::yield();
      return plat::IDOK;
    };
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
  std::vector<std::string> shown;
  std::unique_ptr<CAnisotropyMeasView> view;
};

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
    v.grab().save(QString::fromStdString(std::string(folder) + "/i24-" + lang + ".png"));
  }
  res::SetLanguage(res::Language::kEnglish);
}

}  // namespace
