// A spectrum row taller than the room on a page is printed on a page of its
// own, not counted there and dropped.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPageSize>
#include <QPdfWriter>
#include <memory>
#include <string>

#include "app/resources/StringTable.h"
#include "app/views/spectrum/SpectMeasView.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(SpectrumPrintFit, ARowThatDoesNotFitIsPrintedOnItsOwnPage) {
  static int argc = 1;
  static char name[] = "views_spectrum_print_fit_test";
  static char* argv[] = {name, nullptr};
  if (QApplication::instance() == nullptr) new QApplication(argc, argv);
  res::SetLanguage(res::Language::kEnglish);
  CDataManager data;
  data.EditAppSetting()->UseXYStage = 0;
  SpectViewServices s;
  s.measuring = [] { return false; };
  auto view = std::make_unique<CSpectMeasView>(data, s);
  view->resize(640, 480);
  view->OnInitialUpdate();
  for (int k = 0; k < 3; ++k) {
    auto r = std::make_unique<CSpectProfData>();
    r->Name = "S" + std::to_string(k);
    r->SetSize(5);
    r->Wavelength = {400, 410, 420, 430, 440};
    r->Values = {1.0, 2.0, 5.0 + k, 2.0, 1.0};
    data.AddSpectProfile(std::move(r));
  }
  data.UpdateSpectDisplayData();
  view->UpdateGraph(0);

  testsupport::TempDir dir;
  QPdfWriter pdf(QString::fromStdString(dir / "tall.pdf"));
  pdf.setResolution(72);
  pdf.setPageSize(QPageSize(QSizeF(800, 1100), QPageSize::Point));
  pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
  // Rows 500 pixels high: below the titles no page has room for one.
  view->PrintList.m_MeasureRowFont = [](CDC&, int) { return spectrum::PrintMetrics{300, 0, 12, 8}; };
  EXPECT_EQ(view->PrintTo(pdf), 3);
  ASSERT_EQ(view->PrintedPages.size(), 3u);
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(view->PrintedPages[static_cast<std::size_t>(p)].second.first, p);
    EXPECT_EQ(view->PrintedPages[static_cast<std::size_t>(p)].second.count, 1) << "page " << p + 1;
  }
}

}  // namespace
