// The anisotropy window as the operator meets it: tiled by the frame, and
// r(t) of a measured set made, its rows' Data Info read and r(t) fitted.
#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "app/data/DataManager.h"
#include "app/program/CommandRules.h"
#include "app/views/anisotropy/AnisotropyMeasView.h"
#include "app/views/common/WaitForAnalyzeDlg.h"
#include "tests/operator/operator_test_support.h"
#include "tests/support/data_records.h"
#include "tests/support/simulated_anisotropy.h"

namespace {

namespace cmd = program::cmd;
using shell::ViewKind;

class AnisotropyByHand : public optest::OperatorTest {};

// The frame's Tile puts the window in the left half of its area: at the
// size the program first takes on a 1280 x 1024 screen, in English and in
// Japanese (in the face a Japanese desktop gives), every graph keeps a
// height its titles, ticks and unit fit in, and the list shows VV whole.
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
    // The list opens at its first row, whole, with R picked.
    CLifetimeProAnaList& list = view->List();
    ASSERT_EQ(list.GetItemCount(), 5);
    EXPECT_EQ(list.verticalScrollBar()->value(), 0);
    EXPECT_EQ(list.rowViewportPosition(0), 0);
    EXPECT_LE(list.rowViewportPosition(0) + list.rowHeight(0), list.viewport()->height());
    EXPECT_EQ(list.GetFocusedItem(), CAniProfData::ROW_R);
    if (const char* shots = std::getenv("LUMIVEX_SHOTS")) {
      view->GetParentFrame()->grab().save(QString("%1/operator-anisotropy-tiled-%2.png").arg(shots).arg(c.name));
      QGuiApplication::primaryScreen()->grabWindow(0).save(
          QString("%1/operator-anisotropy-tiled-screen-%2.png").arg(shots).arg(c.name));
    }
    TearDown();
    QApplication::setFont(appFont);
  }
  res::SetLanguage(res::Language::kEnglish);
}

// A measured set whose r(t) is largest before the pulse (a photon seen
// through VV alone), opened, its r(t) made and fitted from the pulse on:
// the correlation time, amplitude and background the list shows rebuild the
// fit curve the anisotropy graph draws.
TEST_F(AnisotropyByHand, TheFitListsTheValuesOfTheCurveItDraws) {
  ASSERT_TRUE(Start({"AnisotrophyMeasure=1", "MeasType=1", "[AnisotropyColSelectData] BG=1"}));
  const std::string folder = ProgramFolder() + "/measured";
  std::filesystem::create_directories(folder);
  {
    CDataManager measured;
    testsupport::MeasureSimulatedAnisotropy(testsupport::AniRecord(measured), 10);
    ASSERT_TRUE(measured.SaveAnisotropyDataSet(folder));
  }
  fileAnswers = {folder + "/Index.aset"};
  Command(cmd::kFileOpen);
  auto* view = ViewAs<CAnisotropyMeasView>(ViewKind::kAnisotropy);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(optest::PumpUntil([&] { return view->isVisible(); }, 5));
  optest::Click(view->GetDlgItem(CAnisotropyMeasView::IDC_CREATE_DATA));
  CDataManager& dm = Data();
  const Series r = dm.VisitAnisotropy([](const CAniProfData& a) { return a.Data[CAniProfData::ROW_R]; });
  ASSERT_EQ(r.size(), static_cast<std::size_t>(testsupport::kAniChannels)) << ::testing::PrintToString(boxes.Texts());
  const auto largest =
      std::max_element(r.begin(), r.end(), [](double a, double b) { return std::fabs(a) < std::fabs(b); });
  ASSERT_EQ(largest - r.begin(), testsupport::kAniSpikeChannel);

  // Data Info of a row picked in the list: VV names both polarisers, R
  // (made of VV and VH) neither, its text starting with their two empty places.
  CLifetimeProAnaList& list = view->List();
  auto* info = static_cast<QPlainTextEdit*>(view->GetDlgItem(CAnisotropyMeasView::IDC_DATA_INFO));
  const std::pair<int, const char*> infos[] = {{CAniProfData::ROW_VV, "ExPol V, EmPol V, Excitation WL = "},
                                               {CAniProfData::ROW_R, ", , Excitation WL = "}};
  for (const auto& [row, start] : infos) {
    optest::Click(list.viewport(), list.visualItemRect(list.item(row, 1)).center());
    ASSERT_EQ(list.GetFocusedItem(), row);
    EXPECT_EQ(info->toPlainText().toStdString().rfind(start, 0), 0u) << info->toPlainText().toStdString();
  }

  // From the pulse to 20 ns, typed in the unit shown (ps).
  ASSERT_EQ(dm.GetTimeUnitFactor(), 1000.0);
  const std::pair<int, const char*> range[] = {{CAnisotropyMeasView::IDC_CURSOR1, "5000"},
                                               {CAnisotropyMeasView::IDC_CURSOR2, "20000"}};
  for (const auto& [id, text] : range) {
    auto* edit = static_cast<QLineEdit*>(view->GetDlgItem(id));
    optest::Type(edit, text);
    optest::Key(edit, Qt::Key_Return);
  }
  modals.Always<CWaitForAnalyzeDlg>([](CWaitForAnalyzeDlg&) {});  // ends by itself
  optest::Click(view->GetDlgItem(CAnisotropyMeasView::IDC_FITTING));
  ASSERT_TRUE(optest::PumpUntil(
      [&] { return dm.VisitAnisotropy([](const CAniProfData& a) { return a.ComponentCount; }) == 1; }, 120))
      << ::testing::PrintToString(modals.seen) << ::testing::PrintToString(boxes.Texts());

  // Row R: Tau1 (ps), A1 and Background as listed.
  auto cell = [&](int column) {
    return std::atof(list.item(CAniProfData::ROW_R, column)->text().toStdString().c_str());
  };
  const double tau = cell(7) / 1000.0, amplitude = cell(12), background = cell(17);
  EXPECT_NEAR(amplitude, sim::sample::kR0, 0.06);
  EXPECT_NEAR(tau, sim::sample::kRotationNs, 0.5);

  // The fit curve as the graph draws it.
  const CGraphData* drawn = view->Graph(1).m_Graph.FindData(view->m_nSeriesId[CAniProfData::ROW_FIT]);
  ASSERT_NE(drawn, nullptr);
  ASSERT_TRUE(drawn->m_bVisible);
  const CDoubleArray& x = *drawn->m_pX;
  const CDoubleArray& y = *drawn->m_pY;
  const int shift = dm.VisitAnisotropy([](const CAniProfData& a) { return a.IRFShift; });
  const std::vector<double> model =
      testsupport::AnisotropyFitCurve(static_cast<int>(y.size()), (x[1] - x[0]) / 1000.0, tau, amplitude, background,
                                      drawn->m_nFirst, drawn->m_nLast, drawn->m_nFirst - shift);
  double worst = 0.0;
  for (int j = drawn->m_nFirst; j <= drawn->m_nLast; ++j) worst = std::max(worst, std::fabs(model[j] - y[j]));
  // The list's six digits bound the difference.
  EXPECT_LT(worst, 1e-5) << "listed tau " << tau << " ns, A " << amplitude << ", background " << background;
}

}  // namespace
