/*
 * Prints made-up lifetime data to PDF files in a temporary folder and checks how table rows and
 * spectrum pages are spread over the paper. Fixture() builds the content, Print() runs PrintPages
 * on an A4 writer, and the outcome it returns is compared with the page count PdfPageCount() reads
 * back from the finished file. The test class provides the Qt application, which has to exist
 * before text can be painted.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cmath>
#include <QPdfWriter>
#include <QRegularExpression>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/views/lifetime/LifetimePrinter.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace lifeprint;

// Searches the raw PDF bytes for page objects. The character after /Page must not be an s, so the
// /Pages tree node is left out: two pages under one node give 2, not 3. Latin-1 turns each byte
// into one character, so binary streams pass through the conversion.
int PdfPageCount(const std::string& path) {
  const std::string pdf = testsupport::ReadBytes(path);
  static const QRegularExpression page(QStringLiteral("/Type\\s*/Page[^s]"));
  int n = 0;
  for (auto it = page.globalMatch(QString::fromLatin1(pdf.data(), static_cast<qsizetype>(pdf.size()))); it.hasNext();
       it.next())
    ++n;
  return n;
}

// The print type and kind are stored unchecked, so a test can ask for a kind the printer does not
// know.
PrintContent Fixture(int printType, int kind, int rows) {
  PrintContent c;
  c.printType = printType;
  c.reportKind = kind;
  PrintSeries decay;
  PrintSeries fit;
  for (int i = 0; i < 200; ++i) {
    decay.x.push_back(i * 0.1);
    // (i * 7) % 5 runs through 0, 2, 4, 1, 3, so the ripple is the same on each run and adds at
    // most 0.16. The curve stays below the yMax of 4.5.
    decay.y.push_back(4.0 * std::exp(-i / 40.0) + 0.2 * ((i * 7) % 5) / 5.0);
    // The fit starts at sample 20, x = 2.0, where the first cursor stands, and so has 180 points
    // against the decay's 200.
    if (i >= 20) {
      fit.x.push_back(i * 0.1);
      fit.y.push_back(4.0 * std::exp(-i / 40.0) + 0.1);
    }
  }
  decay.color = Qt::darkMagenta;
  fit.color = Qt::red;
  c.decay.series = {decay, fit};
  c.decay.xMin = 0.0;
  c.decay.xMax = 20.0;
  c.decay.yMin = 0.0;
  c.decay.yMax = 4.5;
  c.decay.logY = true;
  c.decay.scaleText = "Scaletype:Log10";
  c.decay.unitText = "ns";
  c.decay.cursors = {2.0, 18.0, 1.0, 19.0};
  c.decay.showCursors = true;
  // fit.x still holds its values here because the series list above took copies. The zeros are
  // sized from it to keep x and y equally long.
  c.residual.series = {{fit.x, std::vector<double>(fit.x.size(), 0.0), Qt::red}};
  c.residual.xMin = 0.0;
  c.residual.xMax = 20.0;
  c.residual.yMin = -1.0;
  c.residual.yMax = 1.0;
  c.residual.tickCount = 3;
  c.residual.unitText = "ns";
  c.conditionLines = {"Excitation Wavelength /nm : 405", "Time Range /ns : 50 ns", "Stop Condtion : Peak Count 10000",
                      "Frequency : 10 MHz"};
  c.excitationLine = "Excitation Wavelength : 405 nm";
  c.header = {"No", "Name", "EMWL", "Tau1", "A1", "CHI"};
  for (int r = 0; r < rows; ++r) {
    c.rows.push_back({std::to_string(r), "Decay" + std::to_string(r), "450", "2.5", "100", "1.02"});
    c.rowColors.push_back(r % 2 ? QColor(0, 128, 0) : QColor(128, 0, 128));
  }
  // Row 1 exists from two rows up; with fewer, -1 leaves no row selected.
  c.selectedRow = rows > 1 ? 1 : -1;
  return c;
}

class LifetimePrinter : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Static because QGuiApplication keeps a reference to argc and uses argv after its constructor
    // returns.
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (QGuiApplication::instance() == nullptr) app_ = new QGuiApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }
  // The writer is destroyed on return, which completes the file, so the page count may be read
  // only after this call. Page size and resolution must match the probe writer in the report test,
  // or its rectangles would differ.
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
    // Optional pictures: with the variable set, page 1 is turned into a PNG in that folder, and a
    // failing pdftoppm fails the test.
    if (const char* shots = std::getenv("LUMIVEX_PRINT_SHOTS")) {
      const std::string cmd = std::string("pdftoppm -png -r 60 -f 1 -l 1 -singlefile '") + path + "' '" + shots +
                              "/i21-print-" + k.name + "'";
      EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
  }
  // The comparison of pages 1 and 2 above is skipped for a one-page print, so this makes sure that
  // 200 rows really do need a second page.
  const auto longOne = Print(Fixture(1, 0, 200), dir_.File("again.pdf"));
  EXPECT_GT(longOne.pages, 1);
}

// The 50 rows are dropped, yet one page still comes out and is counted with 0 rows.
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

// A report shares its list area with the spectrum window: the decays keep
// to the upper half, the spectrum rows get the lower half of every page they
// asked for, and the page count covers both.
TEST_F(LifetimePrinter, ReportPagesCarryTheSpectrumPart) {
  // A pages value of -1 leaves the total open. In the first case 3 rows need one page but the
  // spectrum asks for 4, so 4 are printed; in the second the spectrum asks for none and the rows
  // still get their page.
  struct Case {
    int kind, rows, spectrumPages, pages;
  } cases[] = {{0, 3, 4, 4}, {2, 3, 0, 1}, {2, 3, 2, 2}, {0, 300, 1, -1}};
  for (const auto& k : cases) {
    auto content = Fixture(0, k.kind, k.rows);
    std::vector<Rect> graphs;
    std::vector<std::pair<Rect, Rect>> counted;
    std::vector<std::pair<int, Rect>> listed;
    // The callbacks only record what they are given. They hold references to the vectors above,
    // which outlive the Print() call.
    content.spectrum.graph = [&](QPainter&, const Rect& r) { graphs.push_back(r); };
    content.spectrum.countPages = [&](QPainter&, const Rect& a, const Rect& b) {
      counted.push_back({a, b});
      return k.spectrumPages;
    };
    content.spectrum.listPage = [&](QPainter&, const Rect& r, int page) { listed.push_back({page, r}); };
    const std::string path = dir_.File("report-" + std::to_string(k.kind) + "-" + std::to_string(k.rows) + ".pdf");
    const auto out = Print(content, path);
    // Nothing is painted on the probe; it gives the page width and height that Print() had, so the
    // rectangles can be compared exactly.
    QPdfWriter probe(QString::fromStdString(dir_.File("probe.pdf")));
    probe.setPageSize(QPageSize(QPageSize::A4));
    probe.setResolution(300);
    const PageGeometry g{probe.width(), probe.height()};
    const auto plan = PlanPages(g, 0, k.kind);
    ASSERT_TRUE(plan);
    const Rect first = ReportPage(g, k.kind).list;
    ASSERT_EQ(graphs.size(), 1u);
    EXPECT_EQ(graphs[0], ReportPage(g, k.kind).spectrum);
    ASSERT_EQ(counted.size(), 1u);
    EXPECT_EQ(counted[0].first, first);
    EXPECT_EQ(counted[0].second, plan->laterList);
    if (k.pages > 0) {
      EXPECT_EQ(out.pages, k.pages) << k.kind << "/" << k.rows;
    }
    EXPECT_EQ(PdfPageCount(path), out.pages);
    EXPECT_EQ(out.spectrumPages, k.spectrumPages);
    ASSERT_EQ(listed.size(), static_cast<size_t>(k.spectrumPages));
    // Spectrum pages are numbered from 1 and must arrive in order, so page p is found at index p -
    // 1.
    for (int p = 1; p <= k.spectrumPages; ++p) {
      EXPECT_EQ(listed[static_cast<size_t>(p) - 1].first, p);
      EXPECT_EQ(listed[static_cast<size_t>(p) - 1].second, p == 1 ? first : plan->laterList);
    }
    int sum = 0;
    for (int r : out.rowsOnPage) sum += r;
    EXPECT_EQ(sum, k.rows);
    // The decays' rows stop at the middle of the list area: a later page of
    // a report holds about half the rows of one of the lifetime print.
    if (k.rows > 100) {
      // More than two pages are required so that index 1 is a middle page, filled to the end, and
      // not a partly filled last one. With 60 rows on the full page, 25 to 35 would pass here.
      const auto full = Print(Fixture(1, 0, k.rows), dir_.File("full.pdf"));
      ASSERT_GT(out.pages, 2);
      ASSERT_GT(full.pages, 2);
      EXPECT_NEAR(out.rowsOnPage[1], full.rowsOnPage[1] / 2.0, 5.0);
    }
  }
}

}  // namespace
