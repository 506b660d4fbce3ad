// The printed result list that the views share: how rows go onto pages,
// and what one page draws (fonts, colours, the selected row, the grid),
// seen through a paint device that records the painter's calls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPaintEngine>
#include <QPainter>
#include <QPdfWriter>
#include <QTextItem>
#include <algorithm>
#include <string>
#include <vector>

#include "app/views/common/ListPrintRules.h"
#include "app/views/common/ListPrinter.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace viewprint;

struct DrawnText {
  std::string text;
  QFont font;
  QColor color;
  QPointF at;
};
struct DrawnLine {
  QLineF line;
  QPen pen;
};
struct DrawnRect {
  QRectF rect;
  QPen pen;
};

class RecordingEngine : public QPaintEngine {
 public:
  RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState& s) override {
    if (s.state() & DirtyPen) pen_ = s.pen();
  }
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawTextItem(const QPointF& p, const QTextItem& item) override {
    texts.push_back({item.text().toStdString(), item.font(), pen_.color(), p});
  }
  void drawLines(const QLineF* lines, int n) override {
    for (int i = 0; i < n; ++i) this->lines.push_back({lines[i], pen_});
  }
  void drawRects(const QRectF* rects, int n) override {
    for (int i = 0; i < n; ++i) this->rects.push_back({rects[i], pen_});
  }
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  Type type() const override { return QPaintEngine::User; }

  std::vector<DrawnText> texts;
  std::vector<DrawnLine> lines;
  std::vector<DrawnRect> rects;

 private:
  QPen pen_;
};

// A page of 1200 x 1700 device units at 150 dpi.
class RecordingPage : public QPaintDevice {
 public:
  QPaintEngine* paintEngine() const override { return &engine; }
  mutable RecordingEngine engine;

 protected:
  int metric(PaintDeviceMetric m) const override {
    switch (m) {
      case PdmWidth:
        return 1200;
      case PdmHeight:
        return 1700;
      case PdmWidthMM:
        return 203;
      case PdmHeightMM:
        return 288;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        return 150;
      case PdmDepth:
        return 32;
      case PdmNumColors:
        return 1 << 24;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
      default:
        return QPaintDevice::metric(m);
    }
  }
};

class ListPrinterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "list_printer_test";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
  }
};

TEST(ListPaging, RowsGoOntoPagesInOrderAndNoneIsLeftOut) {
  const ListTable first = ListTableAt(1000, 40, 1615);  // rows from 1100: 12 fit
  const ListTable later = ListTableAt(100, 40, 1615);   // rows from 200: 35 fit
  ASSERT_EQ(RowsThatFit(first, 40), 12);
  ASSERT_EQ(RowsThatFit(later, 40), 35);
  struct Case {
    int rows;
    std::vector<int> starts;
  } cases[] = {
      {0, {0}},
      {1, {0}},
      {12, {0}},
      {13, {0, 12}},
      {47, {0, 12}},
      {48, {0, 12, 47}},
      {200, {0, 12, 47, 82, 117, 152, 187}},
  };
  for (const Case& c : cases) {
    const std::vector<int> starts = PageStarts(c.rows, RowsThatFit(first, 40), RowsThatFit(later, 40));
    EXPECT_EQ(starts, c.starts) << c.rows;
    // Every page but the last is full and the last one holds the rest.
    for (std::size_t p = 0; p + 1 < starts.size(); ++p)
      EXPECT_EQ(starts[p + 1] - starts[p], RowsThatFit(p == 0 ? first : later, 40)) << c.rows;
  }
}

TEST(ListPaging, ARowThatDoesNotFitHasAPageOfItsOwn) {
  // Lines taller than the room below the titles: one row a page, none lost.
  const ListTable tight = ListTableAt(100, 400, 900);
  EXPECT_EQ(RowsThatFit(tight, 400), 1);
  EXPECT_EQ(PageStarts(3, RowsThatFit(tight, 400), RowsThatFit(tight, 400)), (std::vector<int>{0, 1, 2}));
  // No room at all (the table starts below its bottom), and a zero line height.
  EXPECT_EQ(RowsThatFit(ListTableAt(2000, 40, 1615), 40), 1);
  EXPECT_EQ(RowsThatFit(ListTableAt(0, 0, 100), 0), 100);
}

TEST(ListGeometry, LinesCellsAndGrid) {
  const ListLine line = ListLineOf(30, 2, 40, 18);
  EXPECT_EQ(line.height, 52);  // 30 + 20 + 2
  EXPECT_EQ(line.insetX, 29);
  EXPECT_EQ(line.insetY, 30);
  EXPECT_EQ(ListCell(100, 400, line, 700), (Rect{129, 700, 370, 752}));
  const ListTable t = ListTableAt(1000, 40, 1600);
  EXPECT_EQ(t.rowsTop, 1100);
  // Edges given twice, or out of order, are drawn once and left to right.
  const ListGrid g = ListGridOf(t, 40, {10, 10, 500, 300, 900, 900}, 2);
  EXPECT_EQ(g.across, (std::vector<int>{1040, 1100, 1140, 1180}));
  EXPECT_EQ(g.columns, (std::vector<int>{10, 300, 500, 900}));
  EXPECT_EQ(g.top, 1040);
  EXPECT_EQ(g.bottom, 1180);
  EXPECT_EQ(ListGridOf(t, 40, {10, 900}, 0).bottom, 1100);
}

// What a page of the list draws, and in which font.
TEST_F(ListPrinterTest, APageDrawsTitleColumnsRowsAndGridInTheirFonts) {
  RecordingPage page;
  ListStyle style;
  style.rowFont = QFont("Courier New");
  style.rowFont.setPixelSize(20);
  style.titleFont = QFont("Courier New");
  style.titleFont.setPointSize(10);
  style.title = "Lifetime";
  style.gridPen = QPen(Qt::black, 1);
  const ListLine line{40, 10, 20};
  const std::vector<PrintedColumn> columns = {{"Name", 100, 400, Qt::AlignHCenter}, {"Tau1", 400, 700, Qt::AlignRight}};
  const std::vector<std::vector<std::string>> texts = {
      {"a", "1.5"}, {"b", "2.5"}, {"c", std::string(200, '9')}, {"d", "4.5"}};
  const std::vector<QColor> colours = {Qt::red, Qt::blue, Qt::darkGreen};  // the last row has none
  DrawnList drawn;
  {
    QPainter p(&page);
    p.setPen(QPen(Qt::magenta, 3));
    drawn = DrawListPage(p, {100, 200, 700, 1600}, style, line, columns, {100, 400, 700}, {&texts, &colours, 2, 1, 4});
    // The painter is handed back as it was.
    EXPECT_EQ(p.pen(), QPen(Qt::magenta, 3));
  }
  const RecordingEngine& e = page.engine;
  EXPECT_EQ(drawn.rows, 3);
  // Rows 1 to 3: the table's top is 200 + 100, its rows start 100 lower.
  EXPECT_EQ(drawn.bottom, 300 + 40 * 7 / 2 + 2 * 40);

  auto find = [&](const std::string& text) -> const DrawnText* {
    for (const DrawnText& t : e.texts)
      if (t.text == text) return &t;
    return nullptr;
  };
  const DrawnText* title = find("Lifetime");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->font.pointSize(), 10);
  EXPECT_EQ(title->color, QColor(Qt::black));
  for (const char* header : {"Name", "Tau1"}) {
    const DrawnText* h = find(header);
    ASSERT_NE(h, nullptr) << header;
    EXPECT_EQ(h->font.pixelSize(), 20) << header;
    EXPECT_GT(h->at.y(), 300 + 40);
    EXPECT_LT(h->at.y(), 300 + 80);
  }
  EXPECT_EQ(find("a"), nullptr);  // before the page's first row
  ASSERT_NE(find("b"), nullptr);
  EXPECT_EQ(find("b")->color, QColor(Qt::blue));
  EXPECT_EQ(find("b")->font.pixelSize(), 20);
  EXPECT_EQ(find("d")->color, QColor(Qt::black));
  // The name is centred in its cell, a value ends at its cell's right.
  const QFontMetrics m(style.rowFont, &page);
  EXPECT_NEAR(find("b")->at.x() + m.horizontalAdvance("b") / 2.0, (110 + 380) / 2.0, 2.0);
  EXPECT_NEAR(find("2.5")->at.x() + m.horizontalAdvance("2.5"), 700 - 20, 2.0);
  // A value too long for its cell ends in an ellipsis within it.
  const auto elided = std::find_if(e.texts.begin(), e.texts.end(),
                                   [](const DrawnText& t) { return t.text.find("\u2026") != std::string::npos; });
  ASSERT_NE(elided, e.texts.end());
  EXPECT_LE(m.horizontalAdvance(QString::fromStdString(elided->text)), 700 - 20 - 410);
  EXPECT_EQ(elided->color, QColor(Qt::darkGreen));

  // The selected row (2, the second drawn) is framed by a grey dotted line.
  ASSERT_EQ(e.rects.size(), 1u);
  EXPECT_EQ(e.rects[0].pen.style(), Qt::DotLine);
  EXPECT_EQ(e.rects[0].pen.color(), QColor(128, 128, 128));
  EXPECT_NEAR(e.rects[0].rect.top(), 400 + 40 + 20 / 4, 1.0);
  // The grid: title line, header line, one line under each row, three column edges.
  int across = 0, down = 0;
  for (const DrawnLine& l : e.lines) {
    EXPECT_EQ(l.pen, QPen(Qt::black, 1));
    (l.line.y1() == l.line.y2() ? across : down)++;
  }
  EXPECT_EQ(across, 2 + 3);
  EXPECT_EQ(down, 3);
}

// A list without a title band (the IRF table) starts at the area's top and
// draws its grid with the painter's pen.
TEST_F(ListPrinterTest, WithoutATitleBandTheTableStartsAtTheTop) {
  RecordingPage page;
  ListStyle style;
  style.rowFont = QFont("Courier New");
  style.rowFont.setPixelSize(20);
  style.titleBand = 0;
  style.textColor = Qt::darkCyan;
  const std::vector<PrintedColumn> columns = {{"Name", 100, 700, Qt::AlignHCenter}};
  const std::vector<std::vector<std::string>> none;
  DrawnList drawn;
  {
    QPainter p(&page);
    p.setPen(QPen(Qt::darkRed, 2));
    drawn = DrawListPage(p, {100, 200, 700, 1600}, style, ListLine{40, 10, 20}, columns, {100, 700}, {&none});
  }
  EXPECT_EQ(drawn.rows, 0);
  EXPECT_EQ(drawn.bottom, 200 + 40 * 5 / 2);
  ASSERT_EQ(page.engine.texts.size(), 1u);
  EXPECT_EQ(page.engine.texts[0].color, QColor(Qt::darkCyan));
  EXPECT_LT(page.engine.texts[0].at.y(), 200 + 80);
  for (const DrawnLine& l : page.engine.lines) EXPECT_EQ(l.pen, QPen(Qt::darkRed, 2));
}

TEST_F(ListPrinterTest, APrintRunDrawsTheRangeItIsGiven) {
  testsupport::TempDir dir;
  struct Case {
    int count, from, to;
    std::vector<int> pages;
  } cases[] = {
      {4, 0, 0, {1, 2, 3, 4}}, {4, 2, 3, {2, 3}}, {4, 3, 9, {3, 4}}, {4, 7, 0, {4}}, {0, 0, 0, {1}}, {3, 3, 1, {3}},
  };
  for (const Case& c : cases) {
    QPdfWriter pdf(QString::fromStdString(dir.File("range.pdf")));
    QPainter painter(&pdf);
    std::vector<int> seen;
    const PageRun run = PrintPageRange(pdf, c.count, c.from, c.to, [&](int page) {
      seen.push_back(page);
      return true;
    });
    EXPECT_EQ(seen, c.pages) << c.count << " " << c.from << " " << c.to;
    EXPECT_EQ(run.drawn, static_cast<int>(c.pages.size()));
    EXPECT_TRUE(run.complete);
  }
  // A page that cannot be drawn ends the run there.
  QPdfWriter pdf(QString::fromStdString(dir.File("stop.pdf")));
  QPainter painter(&pdf);
  const PageRun run = PrintPageRange(pdf, 5, 0, 0, [](int page) { return page < 3; });
  EXPECT_EQ(run.drawn, 2);
  EXPECT_FALSE(run.complete);
}

}  // namespace
