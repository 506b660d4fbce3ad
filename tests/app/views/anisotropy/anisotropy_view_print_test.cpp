// The anisotropy view's printing: both modes, the plan of pages and the
// print commands.
#include "tests/app/views/anisotropy/anisotropy_view_test_support.h"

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
    for (int k = 0; k < 4; ++k) dm.AniProfData.SetSize(k, 2);
  }
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(dir / "one.pdf"));
  EXPECT_TRUE(view->PrintTo(printer, 0));
  // The operator's column choice comes back after printing.
  EXPECT_EQ(dm.AniColSelect.ColumnTable, CLifetimeColSelectData{}.ColumnTable);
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
