/*
 * Prints spectra from the view into PDF files and checks the pages and rows that the view records
 * while it prints. Fixed page and row sizes make the paging the same whatever fonts are installed.
 * Spectra go into the data manager, the display data is rebuilt, and only then are the graph and
 * the print list made from it. Reports follow a second path: the pages are counted first and then
 * drawn one by one, with the choice of rows taken from the report selection that the view asks for
 * through its services.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "app/views/spectrum/SpectMeasView.h"
#include "tests/support/temp_dir.h"
#include "tests/support/data_records.h"

namespace {

class SpectrumPrintTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "views_spectrum_print_test";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
    res::SetLanguage(res::Language::kEnglish);
  }
  void SetUp() override {
    // The column list is rebuilt after the flag is set, so that the list includes Cursor1. A test
    // below expects this choice to be back after printing.
    data_.EditSpectColSelect()->Cursor1 = 1;
    data_.EditSpectColSelect()->BuildColumnList();
    data_.EditAppSetting()->UseXYStage = 0;
    SpectViewServices s;
    s.measuring = [] { return false; };
    // Keeps every call, so a test can check that printing is switched on and then off again.
    s.setPrinting = [this](int on) { printing_.push_back(on); };
    // Reads the member each time the view asks, so a test can change report_ after the view has
    // been made.
    s.reportSelection = [this] { return report_; };
    // Each decay index gets a colour of its own: index 0 gives 0x112200 and index 1 gives
    // 0x112201.
    s.lifetimeCurveColor = [](int index) { return static_cast<COLORREF>(0x112200 + index); };
    view_ = std::make_unique<CSpectMeasView>(data_, s);
    view_->resize(640, 480);
    view_->OnInitialUpdate();
  }
  // Adds spectra of five points that peak at 420 nm with a height of 5 + k. The display data is
  // rebuilt before the graph, which would otherwise be drawn without the new records.
  void Add(int count) {
    for (int k = 0; k < count; ++k) {
      auto r = std::make_unique<CSpectProfData>();
      r->Name = "S" + std::to_string(k);
      r->SetSize(5);
      r->Wavelength = {400, 410, 420, 430, 440};
      r->Values = {1.0, 2.0, 5.0 + k, 2.0, 1.0};
      data_.AddSpectProfile(std::move(r));
    }
    data_.UpdateSpectDisplayData();
    view_->UpdateGraph(0);
  }
  // An 800 x 1100 pixel page and rows 35 pixels high, whatever the fonts.
  std::unique_ptr<QPdfWriter> Page(const std::string& file) {
    auto w = std::make_unique<QPdfWriter>(QString::fromStdString(dir_ / file));
    // At 72 dots per inch one point is one pixel, so the page size below is also its size in
    // device units.
    w->setResolution(72);
    w->setPageSize(QPageSize(QSizeF(800, 1100), QPageSize::Point));
    w->setPageMargins(QMarginsF(0, 0, 0, 0));
    view_->PrintList.m_MeasureRowFont = [](CDC&, int) { return spectrum::PrintMetrics{20, 2, 12, 8}; };
    return w;
  }

  testsupport::TempDir dir_;
  CDataManager data_;
  // Declared after data_ and so destroyed before it, because the view is built on that data.
  std::unique_ptr<CSpectMeasView> view_;
  std::vector<int> printing_;
  SpectReportSelection report_;
};

TEST_F(SpectrumPrintTest, EveryTickedRowIsOnACountedPage) {
  Add(60);
  auto page = Page("all.pdf");
  // The row numbers below hold for this page size only, so a different one ends the test here.
  ASSERT_EQ(page->width(), 800);
  ASSERT_EQ(page->height(), 1100);
  // 12 rows below the graph on page 1, then 23 a page.
  EXPECT_EQ(view_->PrintTo(*page), 4);
  // The 60 rows split into 12 + 23 + 23 + 2, and each start is the sum of the rows before it: 0,
  // 12, 35 and 58.
  EXPECT_EQ(view_->PageStarts, (std::vector<int>{0, 12, 35, 58}));
  using Rows = std::vector<std::pair<int, std::pair<int, int>>>;
  // Copies each page number, first row and row count into plain pairs, which can be compared as a
  // whole.
  Rows got;
  for (const auto& [p, r] : view_->PrintedPages) got.push_back({p, {r.first, r.count}});
  EXPECT_EQ(got, (Rows{{1, {0, 12}}, {2, {12, 23}}, {3, {35, 23}}, {4, {58, 2}}}));
  // Printing is announced once at the start and withdrawn once at the end, not once a page.
  EXPECT_EQ(printing_, (std::vector<int>{1, 0}));
  // The column choice is the user's again afterwards.
  EXPECT_EQ(data_.GetSpectColSelect().FWHM, 0);
  EXPECT_EQ(data_.GetSpectColSelect().Cursor1, 1);
}

TEST_F(SpectrumPrintTest, APageRangeFromPageTwoPrintsPageTwo) {
  Add(60);
  auto page = Page("two.pdf");
  // The result is the number of pages printed, here two. The pages keep their place in the whole
  // job: page 2 begins at row 12 and page 3 at row 35.
  EXPECT_EQ(view_->PrintTo(*page, 2, 3), 2);
  ASSERT_EQ(view_->PrintedPages.size(), 2u);
  EXPECT_EQ(view_->PrintedPages[0].first, 2);
  EXPECT_EQ(view_->PrintedPages[0].second.first, 12);
  EXPECT_EQ(view_->PrintedPages[0].second.count, 23);
  EXPECT_EQ(view_->PrintedPages[1].second.first, 35);
  // A range past the count prints the last page only.
  EXPECT_EQ(view_->PrintTo(*page, 9, 9), 1);
  // The first entry is page 4, so the record of the earlier print has been cleared.
  EXPECT_EQ(view_->PrintedPages.front().first, 4);
}

TEST_F(SpectrumPrintTest, UntickedSpectraAreNeitherDrawnNorListed) {
  Add(3);
  // Takes the middle spectrum out, so the names left also show that the remaining rows close up in
  // order.
  view_->OnRowTicked(1, false);
  auto page = Page("ticked.pdf");
  ASSERT_EQ(view_->PrintTo(*page), 1);
  EXPECT_EQ(view_->PrintedPages.front().second.count, 2);
  std::vector<std::string> names;
  for (int r = 0; r < view_->PrintList.GetItemCount(); ++r) names.push_back(view_->PrintList.GetItemText(r, 1));
  EXPECT_EQ(names, (std::vector<std::string>{"S0", "S2"}));
  const CGraph2D& g = view_->PrintGraph.m_Graph;
  EXPECT_EQ(g.GetDataCount(), 2);
  EXPECT_EQ(g.m_Title[3], "nm");
  EXPECT_EQ(g.m_Title[2], view_->Graph.m_Graph.m_Title[2]);
  ASSERT_EQ(g.m_CursorList.size(), 2u);
  // A COLORREF keeps red in its low byte, so both cursors are dark reds.
  EXPECT_EQ(g.m_CursorList[0]->m_Color, 0x000080u);
  EXPECT_EQ(g.m_CursorList[1]->m_Color, 0x00006Cu);
  EXPECT_DOUBLE_EQ(g.m_CursorList[0]->m_dValue, view_->Cursor1Wavelength);
  // The screen still shows the ticked ones.
  EXPECT_EQ(view_->List.GetItemCount(), 3);
}

TEST_F(SpectrumPrintTest, ReportGraphModes) {
  Add(2);
  // Adds a full-range spectrum beside the two ordinary ones. It is kept in the time spectra
  // record, not in the profile list, and the cases below know its curve by the colour 0x006464.
  testsupport::TimeSpectraRecord(data_).HasFullRange = 1;
  CSpectProfData& full = testsupport::TimeSpectraRecord(data_).FullRangeSpectrum;
  full.SetSize(2);
  full.Wavelength = {400, 500};
  full.Values = {1, 2};
  full.SpectCondition.SpectrumType = 2;
  data_.UpdateSpectDisplayData();
  for (double emission : {455.0, 470.0}) {
    auto l = std::make_unique<CLifetimeProfData>();
    l->MeasCondition.Version = 1;
    l->MeasCondition.ExcitationMode = 0;
    l->MeasCondition.EmissionWavelength = emission;
    data_.AddLifetimeProfile(std::move(l));
  }
  report_.excitation.kind = 1;
  // Chooses the second decay, 470 nm. Mode 1 marks only this one, while modes 2 and 3 mark both
  // decays.
  report_.lifetimeIndex = 1;
  struct Case {
    const char* what;
    int graphMode, spectrumIndex, prepare;
    std::vector<COLORREF> series;
    std::vector<double> cursors;
  };
  const COLORREF first = spectrum::CurveColor(0), second = spectrum::CurveColor(1);
  // graphMode counts from 0, so Mode 1 is stored as 0. A spectrum index of -1 means that none is
  // chosen, and the full range is drawn in its place.
  const std::vector<Case> cases{
      {"Mode 1, no spectrum: the full range and the chosen decay", 0, -1, 1, {0x006464}, {470}},
      {"Mode 1 with a spectrum", 0, 1, 1, {second}, {470}},
      {"Mode 2: every decay of the wavelength", 1, 0, 1, {first}, {455, 470}},
      {"Mode 3: the spectra of the wavelength", 2, 0, 2, {0x006464}, {455, 470}},
      {"Mode 4: the spectra shown", 3, 0, 3, {0x006464}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    report_.graphMode = c.graphMode;
    report_.spectrumIndex = c.spectrumIndex;
    view_->PreparePrintGraph(c.prepare);
    const CGraph2D& g = view_->PrintGraph.m_Graph;
    std::vector<COLORREF> colours;
    for (const auto& d : g.m_DataList) colours.push_back(d->m_PenColor);
    EXPECT_EQ(colours, c.series);
    std::vector<double> at;
    for (const auto& k : g.m_CursorList) at.push_back(k->m_dValue);
    EXPECT_EQ(at, c.cursors);
    // A marker's colour follows the decay's own index, not its place in the plot. In Mode 1 the
    // 470 nm marker is the only one and still has the colour of index 1.
    for (const auto& k : g.m_CursorList) EXPECT_EQ(k->m_Color, k->m_dValue == 455 ? 0x112200u : 0x112201u);
  }
}

// A lifetime report's spectrum rows are the spectra its mode chooses, by
// identity: two spectra of one name stay apart, unticked or other-type
// spectra only where the mode takes them.
TEST_F(SpectrumPrintTest, ReportRowsAreTheSpectraTheModeChooses) {
  Add(5);
  auto cond = [&](int i) -> CSpectMeasCond& { return data_.GetSpectProfile(i)->SpectCondition; };
  for (int i = 0; i < 5; ++i) cond(i).ExcitationMode = 0;  // LED 0
  cond(1).ExcitationMode = 1;
  cond(1).ExternalExcitationWavelength = 532.0;
  cond(2).SpectrumType = 0;  // a stored time-window spectrum
  // The fifth spectrum now shares the first one's name but has external excitation. Mode 3 for the
  // LED must therefore list S0 once; choosing by name would bring in both.
  data_.GetSpectProfile(4)->Name = "S0";
  cond(4).ExcitationMode = 1;
  cond(4).ExternalExcitationWavelength = 532.0;
  testsupport::TimeSpectraRecord(data_).HasFullRange = 1;
  CSpectProfData& full = testsupport::TimeSpectraRecord(data_).FullRangeSpectrum;
  full.Name = "Full";
  full.SetSize(5);
  full.Wavelength = {400, 410, 420, 430, 440};
  full.Values = {1, 2, 3, 2, 1};
  full.SpectCondition.SpectrumType = 2;
  data_.UpdateSpectDisplayData();
  view_->UpdateGraph(1);
  // S3 fits the LED as S0 does, and only its missing tick keeps it out of Mode 3.
  view_->OnRowTicked(3, false);
  report_.excitation = {1, 0.0, 0};
  struct Case {
    const char* what;
    int printType, graphMode, spectrumIndex;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases{
      {"not a report", 1, 0, 1, {}},
      {"Mode 1, a chosen spectrum", 2, 0, 1, {"S1"}},
      {"Mode 2, none chosen: the full range", 2, 1, -1, {"Full"}},
      {"Mode 3: the LED's ticked scans and the full range", 2, 2, 0, {"Full", "S0"}},
      {"Mode 4: the time-resolved ones", 2, 3, 0, {"Full", "S2"}},
  };
  auto page = Page("report-rows.pdf");
  // The device context draws through the painter, and the painter on the page. Declared in this
  // order, they are destroyed in reverse, each before the one it uses.
  QPainter painter(page.get());
  CDC dc(painter, DcKind::Printer);
  const RECT first{10, 400, 790, 1078}, later{10, 22, 790, 1078};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    report_.printType = c.printType;
    report_.graphMode = c.graphMode;
    report_.spectrumIndex = c.spectrumIndex;
    // Counting comes first: it fills the print list with the rows of the mode and settles which
    // rows belong to each page. The drawing calls below rely on both.
    const int pages = view_->CountReportPages(dc, first, later);
    std::vector<std::string> names;
    for (int r = 0; r < view_->PrintList.GetItemCount(); ++r) names.push_back(view_->PrintList.GetItemText(r, 1));
    // Sorted because these cases test which spectra are chosen, not their order in the list.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.rows);
    EXPECT_EQ(pages, c.rows.empty() ? 0 : 1);
    for (int p = 1; p <= pages; ++p) view_->PrintReportListPage(dc, first, p);
    // The record holds the pages of this case alone. Without the assertion, the index below could
    // reach into an empty list.
    ASSERT_EQ(view_->PrintedPages.size(), static_cast<size_t>(pages));
    if (pages > 0) {
      EXPECT_EQ(view_->PrintedPages[0].second.count, static_cast<int>(c.rows.size()));
    }
  }
  // Every use of the print columns gives the user's back.
  EXPECT_EQ(data_.GetSpectColSelect().FWHM, 0);
}

// Many report spectra continue in the lower half of the next pages: each
// page's rows are the counted ones and none is lost.
TEST_F(SpectrumPrintTest, ReportRowsPageInTheLowerHalf) {
  Add(20);
  // All 20 get the same LED, so Mode 3 takes every one of them and the list is long enough for
  // three pages.
  for (int i = 0; i < 20; ++i) data_.GetSpectProfile(i)->SpectCondition.ExcitationMode = 0;  // LED 0
  report_ = {};
  report_.printType = 2;
  report_.graphMode = 2;
  report_.excitation = {1, 0.0, 0};
  auto page = Page("report-pages.pdf");
  QPainter painter(page.get());
  CDC dc(painter, DcKind::Printer);
  // The lower halves start at 650 and 550; rows 35 high start 187 below
  // and end by 1045: 5 rows on page 1, then 8 a page.
  const RECT first{10, 222, 790, 1078}, later{10, 22, 790, 1078};
  ASSERT_EQ(view_->CountReportPages(dc, first, later), 3);
  // Page 1 has rows from 650 + 187 = 837 to 1045, which is 208 pixels or five whole rows of 35.
  // Later pages begin at 737 and have 308 pixels, or eight rows. The 20 rows thus split into 5 + 8
  // + 7.
  EXPECT_EQ(view_->ReportPageStarts, (std::vector<int>{0, 5, 13}));
  // Each page is drawn in the same rectangle it was counted with; another height would hold a
  // different number of rows.
  for (int p = 1; p <= 3; ++p) view_->PrintReportListPage(dc, p == 1 ? first : later, p);
  using Rows = std::vector<std::pair<int, std::pair<int, int>>>;
  Rows got;
  for (const auto& [p, r] : view_->PrintedPages) got.push_back({p, {r.first, r.count}});
  EXPECT_EQ(got, (Rows{{1, {0, 5}}, {2, {5, 8}}, {3, {13, 7}}}));
  // A page past the count draws nothing.
  view_->PrintReportListPage(dc, later, 4);
  EXPECT_EQ(view_->PrintedPages.size(), 3u);
}

// Print and Print Preview are the window's own commands; Print opens the
// print dialog, and nothing opens while a measurement runs.
TEST_F(SpectrumPrintTest, PrintCommandOpensThePrintDialog) {
  EXPECT_TRUE(view_->Map().Handles(plat::ui::WM_COMMAND, CSpectMeasView::kPrintCommand));
  EXPECT_TRUE(view_->Map().Handles(plat::ui::WM_COMMAND, CSpectMeasView::kPreviewCommand));
  for (bool measuring : {false, true}) {
    SpectViewServices s;
    s.measuring = [measuring] { return measuring; };
    CSpectMeasView view(data_, s);
    view.OnInitialUpdate();
    std::string opened;
    // Started before the command is sent, because the print dialog runs its own event loop and
    // SendMessage does not return until it closes. The timer fires inside that loop, notes the
    // dialog's class and closes it.
    QTimer::singleShot(200, [&] {
      if (QWidget* w = QApplication::activeModalWidget()) {
        opened = w->metaObject()->className();
        w->close();
      }
    });
    plat::SendMessage(view.GetSafeHwnd(), plat::ui::WM_COMMAND, CSpectMeasView::kPrintCommand, 0);
    if (!measuring) {
      EXPECT_EQ(opened, "QPrintDialog");
    } else {
      // Without a dialog the command returns at once. Waiting longer than the timer's 200 ms gives
      // a dialog time to be noticed, and lets the timer fire while the string it refers to still
      // exists.
      QTest::qWait(300);
      EXPECT_EQ(opened, "");
    }
  }
}

// Unlike the tests above, this one leaves the row measuring to the real fonts, on an A4 page at
// 150 dots per inch. Three rows must still fit on one page, and the size check catches a file with
// next to nothing in it.
TEST_F(SpectrumPrintTest, PdfPicture) {
  Add(3);
  const std::string file = dir_ / "spectrum.pdf";
  QPdfWriter pdf(QString::fromStdString(file));
  pdf.setResolution(150);
  pdf.setPageSize(QPageSize(QPageSize::A4));
  ASSERT_EQ(view_->PrintTo(pdf), 1);
  EXPECT_GT(std::filesystem::file_size(file), 1000u);
  // When the variable names a folder, the PDF is copied there for viewing, replacing an earlier
  // copy.
  if (const char* out = std::getenv("LUMIVEX_PRINT_SHOTS"))
    std::filesystem::copy_file(file, std::string(out) + "/i29d-spectrum.pdf",
                               std::filesystem::copy_options::overwrite_existing);
}

}  // namespace
