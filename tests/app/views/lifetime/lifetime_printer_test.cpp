#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cmath>
#include <QPdfWriter>
#include <QRegularExpression>
#include <cstdlib>
#include <string>

#include "app/views/lifetime/LifetimePrinter.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace lifeprint;

int PdfPageCount(const std::string& path) {
  const std::string pdf = testsupport::ReadBytes(path);
  static const QRegularExpression page(QStringLiteral("/Type\\s*/Page[^s]"));
  int n = 0;
  for (auto it = page.globalMatch(QString::fromLatin1(pdf.data(), static_cast<qsizetype>(pdf.size()))); it.hasNext();
       it.next())
    ++n;
  return n;
}

PrintContent Fixture(int printType, int kind, int rows) {
  PrintContent c;
  c.printType = printType;
  c.reportKind = kind;
  PrintSeries decay;
  PrintSeries fit;
  for (int i = 0; i < 200; ++i) {
    decay.x.push_back(i * 0.1);
    decay.y.push_back(4.0 * std::exp(-i / 40.0) + 0.2 * ((i * 7) % 5) / 5.0);
    if (i >= 20) {
      fit.x.push_back(i * 0.1);
      fit.y.push_back(4.0 * std::exp(-i / 40.0) + 0.1);
    }
  }
  decay.color = Qt::darkMagenta;
  fit.color = Qt::red;
  c.decay = {{decay, fit}, 0.0, 20.0, 0.0, 4.5, {2.0, 18.0}, true};
  c.residual = {{{fit.x, std::vector<double>(fit.x.size(), 0.0), Qt::red}}, 0.0, 20.0, -1.0, 1.0, {}, false};
  c.conditionLines = {"Excitation Wavelength /nm : 405", "Time Range /ns : 50 ns", "Stop Condtion : Peak Count 10000",
                      "Frequency : 10 MHz"};
  c.excitationLine = "Excitation Wavelength : 405 nm";
  c.header = {"No", "Name", "EMWL", "Tau1", "A1", "CHI"};
  for (int r = 0; r < rows; ++r)
    c.rows.push_back({std::to_string(r), "Decay" + std::to_string(r), "450", "2.5", "100", "1.02"});
  return c;
}

class LifetimePrinter : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (QGuiApplication::instance() == nullptr) app_ = new QGuiApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }
  PrintOutcome Print(const PrintContent& c, const std::string& path) {
    QPdfWriter writer(QString::fromStdString(path));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(300);
    return PrintPages(writer, c);
  }
  testsupport::TempDir dir_;
  static QGuiApplication* app_;
};
QGuiApplication* LifetimePrinter::app_ = nullptr;

// Every page kind renders, and the rows are spread as counted: each page but
// the last is full, none is lost.
TEST_F(LifetimePrinter, EachPageKindHoldsTheRowsItWasCountedToHold) {
  struct Case {
    int printType, kind, rows;
    const char* name;
  } cases[] = {{1, 0, 3, "lifetime"},
               {1, 0, 200, "lifetime-long"},
               {0, 0, 120, "decay-report"},
               {0, 2, 120, "wavelength-report"}};
  for (const auto& k : cases) {
    const std::string path = dir_.File((std::string(k.name) + ".pdf"));
    const auto out = Print(Fixture(k.printType, k.kind, k.rows), path);
    ASSERT_GE(out.pages, 1) << k.name;
    ASSERT_EQ(static_cast<int>(out.rowsOnPage.size()), out.pages) << k.name;
    EXPECT_EQ(PdfPageCount(path), out.pages) << k.name;
    int sum = 0;
    for (int r : out.rowsOnPage) sum += r;
    EXPECT_EQ(sum, k.rows) << k.name;
    if (out.pages > 1) {
      // Later pages hold more rows than page 1, which carries the graphs.
      EXPECT_GT(out.rowsOnPage[1], out.rowsOnPage[0]) << k.name;
    }
    if (const char* shots = std::getenv("LUMIVEX_PRINT_SHOTS")) {
      const std::string cmd = std::string("pdftoppm -png -r 60 -f 1 -l 1 -singlefile '") + path + "' '" + shots +
                              "/i21-print-" + k.name + "'";
      EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
  }
  const auto longOne = Print(Fixture(1, 0, 200), dir_.File("again.pdf"));
  EXPECT_GT(longOne.pages, 1);
}

TEST_F(LifetimePrinter, UnknownReportKindGivesOneEmptyPage) {
  const std::string path = dir_.File("empty.pdf");
  const auto out = Print(Fixture(0, 7, 50), path);
  EXPECT_EQ(out.pages, 1);
  EXPECT_EQ(out.rowsOnPage, std::vector<int>{0});
}

// Single-point data: no X span, so the cursors are skipped, not divided by 0.
TEST_F(LifetimePrinter, ZeroSpanGraphPrints) {
  auto c = Fixture(1, 0, 2);
  c.decay.xMin = c.decay.xMax = 3.0;
  const auto out = Print(c, dir_.File("flat.pdf"));
  EXPECT_EQ(out.pages, 1);
}

}  // namespace
