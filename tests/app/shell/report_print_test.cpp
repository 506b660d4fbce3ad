// A printed report as the program connects it: the lifetime window's pages
// with the spectrum window's block and rows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPdfWriter>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/data/DataManager.h"
#include "app/shell/MainFramePrint.h"
#include "app/views/lifetime/LifetimeMeasView.h"
#include "app/views/lifetime/LifetimeViewTools.h"
#include "app/views/spectrum/SpectMeasView.h"
#include "platform/core/msgbox.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/print_test_support.h"

namespace {

// Stands in for the instrument's LED tables. The two lists run in parallel and LEDSelect is an
// index into them, so LED 1 used below is "b" at 405.
struct Leds : IInstrumentTables {
  std::vector<double> wl{375, 405, 450};
  std::vector<std::string> names{"a", "b", "c"};
  const std::vector<double>& GetLEDWavelengths() const override { return wl; }
  const std::vector<std::string>& GetLEDNames() const override { return names; }
};

// Builds one decay of 100 points, 0.1 apart: a single exponential with lifetime 2.0 and height
// 1000 on a background of 10. At i = 20 the time is 2.0 and the count is 10 + 1000/e, about 378.
// The fit equals the counts, so the curve has no residuals.
std::unique_ptr<CLifetimeProfData> Decay(const std::string& name, double emission) {
  auto p = std::make_unique<CLifetimeProfData>();
  p->Name = name;
  p->SetSize(100);
  for (int i = 0; i < 100; ++i) {
    p->Time[i] = 0.1 * i;
    p->Counts[i] = 10.0 + 1000.0 * std::exp(-0.1 * i / 2.0);
    p->Fit[i] = p->Counts[i];
  }
  p->MeasCondition.Version = 1;
  p->MeasCondition.ExcitationMode = 0;
  p->MeasCondition.LEDSelect = 1;
  p->MeasCondition.EmissionWavelength = emission;
  p->ComponentCount = 1;
  p->Tau[0] = 2.0;
  p->A[0] = 1.0;
  p->CursorIndex = {10, 80, 5, 90};
  return p;
}

class ReportPrint : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    // QApplication keeps referring to argc and argv for as long as it lives, so all three are
    // static. The object is made once and left in place for later tests in the same process.
    static char name[] = "report_print_test";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
  }
  void SetUp() override {
    // Answers each message box with OK, so that none can wait for a user. TearDown takes the
    // responder out again.
    plat::SetMessageBoxResponder([](const plat::MessageBoxRequest&) { return plat::IDOK; });
    dm.SetInstrumentTables(&leds);
    dm.SetLanguage("EN");
    // Emissions of 450, 470 and 490 all lie within the spectra's range of 420 to 538, so each
    // decay can have its cursor on the graph.
    for (int k = 0; k < 3; ++k) dm.AddLifetimeProfile(Decay("decay" + std::to_string(k), 450.0 + 20 * k));
    dm.UpdateLifetimeDisplayData();
    SpectViewServices s;
    // Reads sel at the time of the call, so a test may change the selection after SetUp.
    s.reportSelection = [this] { return shell::ReportSelectionOf(sel); };
    spectrum = std::make_unique<CSpectMeasView>(dm, s);
    spectrum->resize(800, 600);
    spectrum->OnInitialUpdate();
    AddSpectra(2);
    lifetime =
        std::make_unique<CLifetimeMeasView>(LifetimeViewContext{{&dm, [] { return false; }, [] { return false; }}});
    lifetime->resize(900, 700);
    lifetime->InitGraphs();
    lifetime->UpdateDecaySeries();
  }
  void TearDown() override { plat::SetMessageBoxResponder({}); }
  void AddSpectra(int n) {
    // Numbering goes on from the profiles already held, so a second call adds new names. The peak
    // moves with k: scan0 peaks at point 20, which is 460, and scan1 at 462.
    const int first = dm.GetSpectProfileCount();
    for (int k = first; k < first + n; ++k) {
      auto r = std::make_unique<CSpectProfData>();
      r->Name = "scan" + std::to_string(k);
      r->SetSize(60);
      for (int i = 0; i < 60; ++i) {
        r->Wavelength[i] = 420.0 + 2.0 * i;
        r->Values[i] = 100.0 * std::exp(-(i - 20.0 - k) * (i - 20.0 - k) / 80.0);
      }
      r->SpectCondition.ExcitationMode = 0;
      r->SpectCondition.LEDSelect = 1;
      dm.AddSpectProfile(std::move(r));
    }
    dm.UpdateSpectDisplayData();
    spectrum->UpdateGraph(0);
  }

  // Fills the lifetime view's own print request from sel, then prints it to a PDF in the temp
  // folder. The result is the number of pages, so sel must be set before the call.
  int Print(const std::string& name) {
    LifetimePrintRequest& req = lifetime->Tools().m_PrintRequest;
    shell::FillLifetimeRequest(req, sel, [this] { return spectrum.get(); });
    return testsupport::PrintToPdf(
        dir.File(name + ".pdf"), [this](QPdfWriter& w) { return lifetime->Tools().PrintTo(w); }, "LUMIVEX_PRINT_SHOTS",
        "i30d-print-" + name);
  }
  // Order matters here: members are destroyed from the last to the first, so the views go before
  // the sel and dm they refer to, and leds outlives the dm that was given its address.
  Leds leds;
  CDataManager dm;
  program::PrintSelection sel;
  std::unique_ptr<CSpectMeasView> spectrum;
  std::unique_ptr<CLifetimeMeasView> lifetime;
  testsupport::TempDir dir;
};

TEST_F(ReportPrint, ReportPagesHoldTheSpectrumBlockAndItsRows) {
  struct Case {
    const char* name;
    int mode, lifetimeIndex, spectrumIndex;
    // An index of -1 picks no single profile. In mode 1 that gives the cursors of all three decays
    // on the one chosen spectrum; in mode 2 both spectra are drawn as well, giving 2 series and 2
    // rows.
    int graphSeries, graphCursors;  // what the spectrum block drew
    int spectrumRows;
  } cases[] = {
      {"decay-report", 0, 1, 0, 1, 1, 1},        // one decay, one spectrum, its emission cursor
      {"wavelength-report", 1, -1, 1, 1, 3, 1},  // the chosen spectrum, every decay's cursor
      {"wavelength-spectra", 2, -1, -1, 2, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from a blank selection, so that no case inherits an index from the one before.
    sel = {};
    sel.printType = 2;
    sel.reportMode = c.mode;
    sel.lifetimeIndex = c.lifetimeIndex;
    sel.spectrumIndex = c.spectrumIndex;
    sel.excitation = {1, 0.0, 1};
    EXPECT_EQ(Print(c.name), 1);
    const CGraph2D& g = spectrum->PrintGraph.m_Graph;
    EXPECT_EQ(g.GetDataCount(), c.graphSeries);
    EXPECT_EQ(static_cast<int>(g.m_CursorList.size()), c.graphCursors);
    // The same view prints all the cases, so a size of 1 each time also shows that the list starts
    // over with every print.
    ASSERT_EQ(spectrum->PrintedPages.size(), 1u);
    EXPECT_EQ(spectrum->PrintedPages[0].second.count, c.spectrumRows);
  }
  // A lifetime print has no spectrum part.
  sel = {};
  // This is the request the report cases have just filled, so filling it from a default selection
  // must also clear the spectrum callbacks they left.
  LifetimePrintRequest& req = lifetime->Tools().m_PrintRequest;
  shell::FillLifetimeRequest(req, sel, [this] { return spectrum.get(); });
  EXPECT_EQ(req.printType, 1);
  EXPECT_FALSE(req.spectrum.graph);
  EXPECT_FALSE(req.spectrum.listPage);
}

// Many spectra outrun the decays: the page count follows the spectrum rows
// and every one of them is printed.
TEST_F(ReportPrint, SpectrumRowsLongerThanTheDecaysAddPages) {
  // Together with the two from SetUp this makes 90 spectra against three decays.
  AddSpectra(88);
  sel = {};
  sel.printType = 2;
  sel.reportMode = 2;
  sel.excitation = {1, 0.0, 1};
  const int pages = Print("many-spectra");
  EXPECT_GT(pages, 1);
  EXPECT_EQ(static_cast<int>(spectrum->PrintedPages.size()), pages);
  int sum = 0;
  // Each entry holds the rows printed on one page; over all pages they must add up to the 90
  // spectra.
  for (const auto& [p, r] : spectrum->PrintedPages) sum += r.count;
  EXPECT_EQ(sum, 90);
}

}  // namespace
