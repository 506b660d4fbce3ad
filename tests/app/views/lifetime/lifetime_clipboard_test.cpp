/*
 * Compares the text and the image that the lifetime view puts on the clipboard with known results.
 * Fixture() fills a data manager with one fitted and one unfitted decay, so that filled cells and
 * dashes both occur. BuildLifetimeCopyText() is checked as a plain string first;
 * CopyLifetimeData() must then place that same string on the clipboard. The clipboard belongs to
 * the application object, which is why the Qt environment has to exist before a test runs.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QWidget>
#include <cstdlib>

#include "app/data/DataManager.h"
#include "app/views/lifetime/LifetimeClipboard.h"

namespace {

// The environment is registered during static initialisation, before the tests start, and
// GoogleTest takes ownership of it.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (QApplication::instance()) return;
    // The last argument 0 keeps a platform already chosen in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "lifetime_clipboard_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override { delete app_; }

 private:
  QApplication* app_ = nullptr;
};
::testing::Environment* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Two decays: "a" (3 points, two-component fit, stage position, card) and
// "b" (2 points, never fitted, photon-counting board).
void Fixture(CDataManager& data) {
  data.EditSettings()->XUnitMode = XUNIT_NS;
  data.EditSettings()->BoardConfig = 0;
  auto a = std::make_unique<CLifetimeProfData>();
  a->Name = "a";
  a->SetSize(3);
  for (int i = 0; i < 3; ++i) {
    a->Time[i] = a->TimeDisplay[i] = 0.5 * i;
    a->Counts[i] = 100 - 10 * i;
    a->IRF[i] = 5 + i;
    a->Fit[i] = 99 - 10 * i;
    a->Residual[i] = 0.25 * i;
  }
  a->HasIRF = 1;
  a->ComponentCount = 2;
  a->Tau = {1.5, 4, 0, 0, 0};
  a->A = {0.3, 0.7, 0, 0, 0};
  a->MeanLifetime = 3.25;
  a->ChiSquare = 1.02;
  a->Background = 2.5;
  a->IRFShift = 3;  // shift column: -(1.0 / 3) x 3 = -1; the IRF read 3 channels on lies outside
  // These are channel indexes; the text shows their times. With 0.5 per channel, 0, 2, 1, 2 become
  // 0, 1, 0.5, 1.
  a->CursorIndex = {0, 2, 1, 2};
  a->MeasCondition.BoardType = 0;
  a->MeasCondition.EmissionWavelength = 450;
  a->MeasCondition.StagePositionValid = 1;
  a->MeasCondition.StagePositionX = 1.25;
  a->MeasCondition.StagePositionY = -2;
  // On board type 0 the rate is a fraction: 0.012 is written as 1.2% and 0.5 as 50%.
  a->MeasCondition.SignalRate1 = 0.012;
  a->MeasCondition.SignalRate2 = 0.5;
  // Milliseconds, written as seconds with one decimal: 12345 gives 12.3.
  a->MeasCondition.MeasTime = 12345;
  a->MeasCondition.IrisPosition = 7;
  data.AddLifetimeProfile(std::move(a));
  auto b = std::make_unique<CLifetimeProfData>();
  b->Name = "b";
  b->SetSize(2);
  for (int i = 0; i < 2; ++i) {
    b->Time[i] = b->TimeDisplay[i] = i;
    b->Counts[i] = 7 + i;
  }
  b->MeasCondition.BoardType = 1;
  b->MeasCondition.EmissionWavelength = 500;
  // On board type 1 the number is already a percentage, so 3 is written as 3%, not 300%.
  b->MeasCondition.SignalRate1 = 3;
  b->MeasCondition.MeasTime = 500;
  // Integration count 4 (the sweeps of one read), 12 data transfers (reads).
  b->MeasCondition.CycleCount = 12;
  b->MeasCondition.TriggerNumber = 4;
  data.AddLifetimeProfile(std::move(b));
}

TEST(LifetimeClipboard, GoldenTextWithAndWithoutStage) {
  CDataManager data;
  Fixture(data);
  // Profile "b" has dashes where a fit or a stage position would be, but its background is still
  // written as 0.000000. The two counts at the end of a row are dashes for the card. Rows end in a
  // bare line feed, unlike the header and the block below.
  const std::string rows =
      "a\t1.02\t1.250\t-2.000\t450\t3.25\t1.5\t4\t-\t-\t-\t0.3\t0.7\t-\t-\t-\t2.500000\t-1\t0\t1\t0.5\t1\t1.2%\t50%\t"
      "12.3\t007\t-\t-\n"
      "b\t-\t-\t-\t500\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t-\t0.000000\t-\t-\t-\t-\t-\t3%\t0%\t0.5\t000\t4\t12\n";
  // The selected profile comes first with five columns, then each profile follows with time and
  // emission. "b" has two points, so its cells in the third row are empty but keep their tabs.
  const std::string block =
      "a\t\t\t\t\ta\t\tb\t\t\r\n"
      "Time(ns)\tEmission\tExcitation\tFitting\tResidue\tTime(ns)\tEmission\tTime(ns)\tEmission\t\r\n"
      "0\t100\t0\t99\t0\t0\t100\t0\t7\t\r\n"
      "0.5\t90\t0\t89\t0.25\t0.5\t90\t1\t8\t\r\n"
      "1\t80\t0\t79\t0.5\t1\t80\t\t\t\r\n";
  const std::string header =
      "\tCHI\tStageXPos\tStageYPos\tEMWL\t<t>\tt1\tt2\tt3\tt4\tt5\tA1\tA2\tA3\tA4\tA5\tBG\tshift\tCursol1 "
      "POS\tCursol2 POS\tCursol3 POS\tCursol4 POS\tCounting Rate 1\tCounting Rate 2\tMeasurement "
      "Time\tIris\tIntegration Count\tData Transfer Count\r\n";
  EXPECT_EQ(BuildLifetimeCopyText(data, 0, true), header + rows + "\r\n" + block);

  // Without the stage both columns and their tabs go, in header and rows.
  std::string cutHeader = header;
  cutHeader.erase(cutHeader.find("StageXPos\t"), std::string("StageXPos\tStageYPos\t").size());
  std::string cutRows = rows;
  cutRows.erase(cutRows.find("1.250\t-2.000\t"), std::string("1.250\t-2.000\t").size());
  // The offset 4 skips "b", the CHI dash and their tabs; the next 4 characters are the two stage
  // dashes with theirs.
  cutRows.erase(cutRows.find("b\t-\t-\t-\t") + 4, 4);
  EXPECT_EQ(BuildLifetimeCopyText(data, 0, false), cutHeader + cutRows + "\r\n" + block);
}

TEST(LifetimeClipboard, MicrosecondsAndEmptyList) {
  CDataManager empty;
  EXPECT_EQ(BuildLifetimeCopyText(empty, -1, false), "");
  EXPECT_FALSE(CopyLifetimeData(empty, -1, false, nullptr));
  CDataManager data;
  Fixture(data);
  data.EditSettings()->XUnitMode = XUNIT_US;
  const std::string text = BuildLifetimeCopyText(data, 0, false);
  // Lifetimes and cursor times in µs; the measurement time stays seconds.
  EXPECT_NE(text.find("a\t1.02\t450\t0.00325\t0.0015\t0.004\t"), std::string::npos) << text;
  EXPECT_NE(text.find("\t12.3\t007\t"), std::string::npos);
  // No selection: only the groups of every profile.
  const std::string none = BuildLifetimeCopyText(data, -1, false);
  // The line break directly before "a" matters: with a selection, the five-column group would
  // stand there instead.
  EXPECT_NE(none.find("\r\na\t\tb\t\t\r\n"), std::string::npos);
  ASSERT_TRUE(CopyLifetimeData(data, 0, false, nullptr));
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), text);
}

TEST(LifetimeClipboard, ImageOfTheGraph) {
  QWidget graph;
  graph.resize(120, 80);
  graph.setStyleSheet("background: rgb(10, 200, 30)");
  graph.setAutoFillBackground(true);
  // The picture must have the size given to the widget, 120 by 80.
  graph.show();
  CopyLifetimeImage(&graph);
  const QImage image = QApplication::clipboard()->image();
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.width(), 120);
  EXPECT_EQ(image.height(), 80);
}

}  // namespace
