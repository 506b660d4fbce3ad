// The anisotropy view's printing: both modes, the plan of pages and the
// print commands.
#include "tests/app/views/anisotropy/anisotropy_view_test_support.h"
#include "tests/support/data_records.h"

#include <QImage>
#include <QPainter>

namespace {

using namespace anisotropy_view_test;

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
    for (int k = 0; k < 4; ++k) testsupport::AniRecord(dm).SetSize(k, 2);
  }
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(dir / "one.pdf"));
  EXPECT_TRUE(view->PrintTo(printer, 0));
  // The operator's column choice comes back after printing.
  EXPECT_EQ(dm.GetAniColSelect().ColumnTable, CLifetimeColSelectData{}.ColumnTable);
}

// Page 1 drawn onto a page-sized image: the legend lines in the curves'
// colours, and the list as a table of equally wide columns with its grid
// (the printed column set: Name, EMWL, CHI, Meas. Time, Tau1-5, A1-5,
// Background), in both languages.
TEST_F(AnisotropyViewTest, PrintedPageHasItsLegendLinesAndTheListInColumns) {
  FillModel(dm, 400);
  dm.UpdateAnisotropyDisplayData();
  view->OnCreateData();
  testsupport::AniRecord(dm).FitRangeTime = {0.0, 15.0};
  view->UpdateControls();
  ASSERT_EQ(view->Fit(1), analysis::FitOutcome::Stored);
  const int W = 1700, H = 2200, M = W / 10, L = H / 100, D = H / 50;
  const auto isColour = [](QRgb p, QColor c) {
    return std::abs(qRed(p) - c.red()) + std::abs(qGreen(p) - c.green()) + std::abs(qBlue(p) - c.blue()) < 60;
  };
  const auto dark = [](QRgb p) { return qGray(p) < 100; };
  for (const char* language : {"EN", "JP"}) {
    SCOPED_TRACE(language);
    dm.SetLanguage(language);
    res::SetLanguage(dm.GetLanguage() == "JP" ? res::Language::kJapanese : res::Language::kEnglish);
    for (int mode : {0, 1}) {
      SCOPED_TRACE(mode);
      QImage page(W, H, QImage::Format_RGB32);
      page.fill(Qt::white);
      {
        QPainter painter(&page);
        CDC dc(painter, DcKind::Printer);
        EXPECT_EQ(view->PrintPageCount(dc), 1);
        view->PrintPage(dc, 1, mode);
      }
      // Pictures for review: LUMIVEX_SHOTS=folder keeps the page and a PDF of the print.
      if (const char* shots = std::getenv("LUMIVEX_SHOTS")) {
        const QString name = QString("%1/anisotropy-print-%2-mode%3").arg(shots).arg(language).arg(mode + 1);
        page.save(name + ".png");
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(name + ".pdf");
        EXPECT_TRUE(view->PrintTo(printer, mode));
      }
      // Legend lines: VV against the first header line, VH the second.
      const int first = H / 4 + 2 * D + L, second = first + (D + H / 4 + D + 3 * L / 2) - (H / 4 + 2 * D);
      for (int x : {M * 7 / 2 + 5, M * 4, M * 9 / 2 - 5}) {
        EXPECT_TRUE(isColour(page.pixel(x, first), QColor(255, 0, 0))) << x;
        EXPECT_TRUE(isColour(page.pixel(x, second), QColor(0, 0, 255))) << x;
      }
      // The table: the first line across the list, then the column edges below it.
      int across = -1;
      for (int y = second + 2 * L; y < H && across < 0; ++y) {
        bool line = true;
        for (int x = 20; x < W - 30 && line; x += 7) line = dark(page.pixel(x, y));
        if (line) across = y;
      }
      ASSERT_GT(across, 0) << "no grid under the header";
      int edges = 0;
      bool in = false;
      for (int x = 0; x < W; ++x) {
        const bool d = dark(page.pixel(x, across + 1));
        if (d && !in) ++edges;
        in = d;
      }
      EXPECT_EQ(edges, 16);
    }
  }
  dm.SetLanguage("EN");
  res::SetLanguage(res::Language::kEnglish);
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
