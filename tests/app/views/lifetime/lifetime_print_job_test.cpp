/*
 * Checks what the lifetime view prints, first as content and then as PDF pages. The fixture fills
 * a data manager with three decays, shows them in a view and replaces the view's printing services
 * with recorders. The tests set the view's print request, let BuildPrintContent turn it and the
 * view's state into rows, condition lines and graph series, and compare these with values known
 * from the decays. Drawing goes through the view's PrintTo or directly through PrintPages. The
 * request belongs to the view, so what a test changes in it also governs the pages printed
 * afterwards.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPdfWriter>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <QFontMetrics>

#include "app/data/DataManager.h"
#include "app/views/lifetime/LifetimeMeasView.h"
#include "app/views/lifetime/LifetimePrintJob.h"
#include "app/views/lifetime/LifetimeReportSelectDlg.h"
#include "app/views/lifetime/LifetimeViewTools.h"
#include "app/resources/StringTable.h"
#include "app/views/lifetime/LifetimePrinter.h"
#include "platform/core/msgbox.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/print_test_support.h"

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // With an application already there, app_ stays null and the delete in TearDown does nothing.
    if (QApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Static, because QApplication refers to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "lifetime_print_job_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override { delete app_; }

 private:
  QApplication* app_ = nullptr;
};
::testing::Environment* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// The table that turns a decay's LED index into a wavelength: index 1 prints as 405 and index 2 as
// 450. No decay uses index 0, which gives the wavelength report an empty case.
struct Leds : IInstrumentTables {
  std::vector<double> wl{375, 405, 450};
  std::vector<std::string> names{"a", "b", "c"};
  const std::vector<double>& GetLEDWavelengths() const override { return wl; }
  const std::vector<std::string>& GetLEDNames() const override { return names; }
};

// Makes a decay of 100 channels, 0.1 ns apart, so the time runs from 0 to 9.9 ns. The counts fall
// with a lifetime of 2 ns over a background of 10, which agrees with the Tau[0] given to a fitted
// decay.
std::unique_ptr<CLifetimeProfData> Decay(const std::string& name, bool fitted, int led) {
  auto p = std::make_unique<CLifetimeProfData>();
  p->Name = name;
  p->SetSize(100);
  for (int i = 0; i < 100; ++i) {
    p->Time[i] = 0.1 * i;
    p->Counts[i] = 10.0 + 1000.0 * std::exp(-0.1 * i / 2.0);
    // A bell-shaped pulse with its peak of 1000 at 1 ns, that is at channel 10.
    p->IRF[i] = 1000.0 * std::exp(-(0.1 * i - 1) * (0.1 * i - 1) * 8);
    // Filled for a decay without a fit as well. What sets the fitted ones apart is the block at
    // the end, with its component count.
    p->Fit[i] = p->Counts[i];
  }
  p->HasIRF = 1;
  p->MeasCondition.ExcitationMode = 0;
  p->MeasCondition.LEDSelect = led;
  p->MeasCondition.BoardType = BOARD_KIND_TCC900;
  p->MeasCondition.TimeRangeIndex = 4;
  p->MeasCondition.StopConditionIndex = 0;
  p->MeasCondition.StopConditionValue = 10000;
  p->MeasCondition.FrequencySelect = 0;
  p->MeasCondition.EmissionWavelength = 500;
  if (fitted) {
    p->ComponentCount = 1;
    p->Tau[0] = 2.0;
    p->A[0] = 1.0;
    p->ChiSquare = 1.1;
    // The first two are the ends of the fit range, channels 10 and 80. The print draws the fit
    // between them, both included.
    p->CursorIndex = {10, 80, 5, 90};
  }
  return p;
}

class PrintJob : public ::testing::Test {
 protected:
  // The instrument table and the decays go in before the view is made, and UpdateDecaySeries then
  // takes the decays into the graph. The list has plain at row 0, fitA at 1 and fitB at 2, and the
  // tests rely on this order.
  void SetUp() override {
    plat::SetMessageBoxResponder([](const plat::MessageBoxRequest&) { return plat::IDOK; });
    dm.SetInstrumentTables(&leds);
    dm.SetLanguage("EN");
    dm.AddLifetimeProfile(Decay("plain", false, 1));
    dm.AddLifetimeProfile(Decay("fitA", true, 1));
    dm.AddLifetimeProfile(Decay("fitB", true, 2));
    dm.UpdateLifetimeDisplayData();
    view = std::make_unique<CLifetimeMeasView>(LifetimeViewContext{{&dm, [] { return false; }, [] { return false; }}});
    view->resize(900, 700);
    view->InitGraphs();
    view->UpdateDecaySeries();
    view->Tools().m_Services.setPrinting = [this](int on) { printing.push_back(on); };
    // Reads the member at each call, so a test can connect the stage after SetUp just by setting
    // it.
    view->Tools().m_Services.stageConnected = [this] { return stage; };
  }
  int Print(const std::string& name) {
    return testsupport::PrintToPdf(
        dir.File(name + ".pdf"), [this](QPdfWriter& w) { return view->Tools().PrintTo(w); }, "LUMIVEX_SHOTS",
        "i29c-print-" + name);
  }
  // The order of these members matters. The data manager holds a pointer to leds and the view one
  // to the data manager, and members are destroyed in reverse order, so each user goes before what
  // it uses.
  Leds leds;
  CDataManager dm;
  std::unique_ptr<CLifetimeMeasView> view;
  std::vector<int> printing;
  bool stage = false;
  testsupport::TempDir dir;
};

// The lifetime print: every checked decay in the list with the printing
// column set (XYPos only with the stage), the selected decay's four
// condition lines, the graphs with the fit range; the printing flag is on
// only while the pages are drawn.
TEST_F(PrintJob, LifetimePrintTakesTheViewsDecaysAndTheSelectedConditions) {
  // Row 1 is fitA with LED 1, which is where the 405 and the fit curve expected below come from.
  view->List().SelectRow(1);
  for (const bool withStage : {false, true}) {
    stage = withStage;
    const lifeprint::PrintContent c =
        lifeprint::BuildPrintContent(view->PrintSource(), view->Tools().m_PrintRequest, stage);
    // All three decays are listed, plain among them: this print does not ask for a fit.
    ASSERT_EQ(c.rows.size(), 3u);
    EXPECT_EQ(c.rows[1][0], "fitA");
    const bool hasXY = std::find(c.header.begin(), c.header.end(), "XYPos") != c.header.end();
    EXPECT_EQ(hasXY, withStage);
    for (const char* title : {"Name", "EMWL", "CHI", "Tau1", "Tau5", "A5", "Background", "Meas. Time"})
      EXPECT_NE(std::find(c.header.begin(), c.header.end(), title), c.header.end()) << title;
    for (const char* hidden : {"Cursor1", "FWHM", "PeakPos", "Integral", "1/e"})
      EXPECT_EQ(std::find(c.header.begin(), c.header.end(), hidden), c.header.end()) << hidden;
    EXPECT_EQ(c.conditionLines, (std::vector<std::string>{"Excitation Wavelength /nm : 405", "Time Range /ns : 50 ns",
                                                          "Stop Condtion : Peak Count 10000", "Frequency : 10 MHz"}));
    // Three decays, the selected one's excitation and its fit over channels 10 to 80.
    ASSERT_EQ(c.decay.series.size(), 5u);
    // Channels 10 to 80 with both ends are 80 - 10 + 1 = 71 points. The fit is the last series,
    // after the three decays and the excitation.
    EXPECT_EQ(c.decay.series[4].x.size(), 71u);
    EXPECT_EQ(c.decay.series[4].color, QColor(Qt::red));
    EXPECT_TRUE(c.decay.showCursors);
    ASSERT_EQ(c.residual.series.size(), 1u);
  }
  printing.clear();
  EXPECT_GE(Print("lifetime"), 1);
  // Exactly one switch on and one switch off, in that order, however many pages were drawn.
  EXPECT_EQ(printing, (std::vector<int>{1, 0}));
}

// Sixty decays with every printed column filled: every row is printed, in
// its decay's colour, and in the list's own font every title
// and value fits its cell whole, in both languages. With LUMIVEX_SHOTS set
// the PDF is kept there.
TEST_F(PrintJob, SixtyRowsPrintWholeInTheListsOwnFont) {
  // Starts at 3 because SetUp has added three decays, which makes 60 in total. The LED alternates
  // between 2 and 1.
  for (int i = 3; i < 60; ++i) {
    auto p = Decay("decay" + std::to_string(i), true, 1 + i % 2);
    p->ComponentCount = 5;
    // Values with many digits, signs and an exponent make the cells about as wide as they get, so
    // the fit of the text is tested on hard cases.
    p->Tau = {0.123457, 1.23457, 12.3457, 123.457, 1234.57};
    p->A = {-0.0123457, 0.123457, 0.234568, 0.345679, 0.456789};
    p->MeanLifetime = 123.457;
    p->ChiSquare = 1.23457;
    p->Background = -1.23457e-05;
    p->MeasCondition.StagePositionValid = 1;
    p->MeasCondition.StagePositionX = 1.25;
    p->MeasCondition.StagePositionY = -2;
    p->MeasCondition.MeasTime = 12345;
    for (int k = 0; k < 100; ++k) p->Residual[static_cast<std::size_t>(k)] = std::sin(0.7 * k + i);
    dm.AddLifetimeProfile(std::move(p));
  }
  // The display data is brought up to date before the view's series, which are drawn from it.
  dm.UpdateLifetimeDisplayData();
  view->UpdateDecaySeries();
  view->List().SelectRow(4);
  view->m_dCursor = {2.0, 8.0, 1.0, 9.0};  // four places for the four cursor colours
  stage = true;
  for (const bool japanese : {false, true}) {
    // The resource strings and the data manager each have a language of their own, so both are
    // switched.
    res::SetLanguage(japanese ? res::Language::kJapanese : res::Language::kEnglish);
    dm.SetLanguage(japanese ? "JP" : "EN");
    const lifeprint::PrintContent c =
        lifeprint::BuildPrintContent(view->PrintSource(), view->Tools().m_PrintRequest, stage);
    ASSERT_EQ(c.rows.size(), 60u);
    ASSERT_EQ(c.rowColors.size(), 60u);
    // The row's colour is looked up through the view's own colour index for that decay, so the
    // list and the curve agree.
    EXPECT_EQ(c.rowColors[4], ToQColor(CLifetimeMeasView::kSeriesColors[view->m_arSeriesColor[4]]));
    EXPECT_EQ(c.selectedRow, 4);
    EXPECT_EQ(c.decay.scaleText, "Scaletype:Log10");
    EXPECT_EQ(c.decay.unitText, dm.GetTimeUnitName());
    EXPECT_TRUE(c.decay.logY);
    EXPECT_FALSE(c.residual.logY);
    const std::string name = japanese ? "sixty-ja" : "sixty-en";
    const std::string pdf = dir.File(name + ".pdf");
    QPdfWriter writer(QString::fromStdString(pdf));
    // Set before the width is read, because the width is counted in pixels of this resolution.
    writer.setResolution(150);
    const int width = writer.width() - 30;  // the list runs from 10 to W - 20
    // Measured against the writer and not the screen, so that the text widths are in the same
    // pixels as the cell.
    const QFontMetrics m(lifeprint::ListPrintFont(japanese, width), &writer);
    const lifeprint::ListLine line = lifeprint::ListLineOf(m.height(), m.leading(), m.maxWidth(), m.averageCharWidth());
    const lifeprint::Rect cell =
        lifeprint::ListCell({10, 0, 10 + width, 0}, line, static_cast<int>(c.header.size()), 0, 0);
    // One cell stands for the whole table: every title and value below is held to this width.
    const int room = cell.right - cell.left;
    for (const std::string& title : c.header)
      EXPECT_LE(m.horizontalAdvance(QString::fromStdString(title)), room) << title;
    for (const auto& row : c.rows)
      for (const std::string& text : row) EXPECT_LE(m.horizontalAdvance(QString::fromStdString(text)), room) << text;
    const int pages = view->Tools().PrintTo(writer);
    // Every row is on a page, in order.
    QPdfWriter again(QString::fromStdString(dir.File(name + "-again.pdf")));
    again.setResolution(150);
    // Prints the same content a second time, since PrintTo gives only the number of pages and
    // PrintPages also tells how many rows each page took. The page counts must agree for the row
    // count to say anything about the first print.
    const lifeprint::PrintOutcome out = lifeprint::PrintPages(again, c);
    EXPECT_EQ(out.pages, pages);
    int printed = 0;
    for (int n : out.rowsOnPage) printed += n;
    EXPECT_EQ(printed, 60);
    if (const char* shots = std::getenv("LUMIVEX_SHOTS"))
      std::filesystem::copy_file(pdf, std::string(shots) + "/" + name + ".pdf",
                                 std::filesystem::copy_options::overwrite_existing);
  }
  // The language is global to the program and would otherwise stay Japanese for the tests that
  // follow.
  res::SetLanguage(res::Language::kEnglish);
}

// A decay not fitted is left out of the one-decay report's choice: the
// dialog's index runs over the fitted decays only and is mapped back to the
// whole list, so the decay the user chose is printed.
TEST_F(PrintJob, OneDecayReportPrintsTheDecayThatWasChosen) {
  // A reference to the view's own request, so the choice made in the dialog can be read from it
  // afterwards.
  LifetimePrintRequest& r = view->Tools().m_PrintRequest;
  r.printType = 0;
  r.reportKind = 0;
  const int rc = view->Tools().OnReportSelect([&](plat::ui::Dialog& d) {
    // The cast to a reference throws if another dialog is opened, so the test cannot go on with
    // the wrong one.
    auto& dlg = dynamic_cast<CLifetimeReportSelectDlg&>(d);
    dlg.m_nIndex = 1;  // the second fitted decay
    return plat::IDOK;
  });
  ASSERT_EQ(rc, plat::IDOK);
  // The fitted decays are fitA at row 1 and fitB at row 2. Index 1 among them is fitB, so the
  // report must hold row 2; without the mapping it would hold 1 and print fitA.
  EXPECT_EQ(r.reportProfile, 2);
  EXPECT_EQ(view->SelectedIndex(), 2);
  const lifeprint::PrintContent c = lifeprint::BuildPrintContent(view->PrintSource(), r, false);
  ASSERT_EQ(c.rows.size(), 1u);
  EXPECT_EQ(c.rows[0][0], "fitB");
  // fitB was made with LED 2, the third entry of the table.
  EXPECT_EQ(c.excitationLine, "Excitation Wavelength : 450 nm");
  EXPECT_FALSE(c.decay.showCursors);
  EXPECT_TRUE(c.conditionLines.empty());
  EXPECT_GE(Print("report-decay"), 1);

  // Cancel keeps the earlier choice.
  EXPECT_EQ(view->Tools().OnReportSelect([](plat::ui::Dialog&) { return plat::IDCANCEL; }), plat::IDCANCEL);
  // Still the 2 from the first run.
  EXPECT_EQ(r.reportProfile, 2);
}

// The wavelength reports list every checked decay of the chosen LED.
TEST_F(PrintJob, WavelengthReportListsTheDecaysOfTheChosenExcitation) {
  LifetimePrintRequest& r = view->Tools().m_PrintRequest;
  r.printType = 0;
  r.reportKind = 2;
  r.selection.kind = 1;
  // LED 1 is shared by plain and fitA. Both are expected, so unlike the one-decay report this one
  // also takes a decay without a fit.
  r.selection.ledIndex = 1;
  const lifeprint::PrintContent c = lifeprint::BuildPrintContent(view->PrintSource(), r, false);
  ASSERT_EQ(c.rows.size(), 2u);
  EXPECT_EQ(c.rows[0][0], "plain");
  EXPECT_EQ(c.rows[1][0], "fitA");
  EXPECT_EQ(c.excitationLine, "Excitation Wavelength : 405 nm");
  EXPECT_GE(Print("report-wavelength"), 1);
  r.selection.ledIndex = 0;  // nothing at 375 nm: no excitation line, no rows
  const lifeprint::PrintContent none = lifeprint::BuildPrintContent(view->PrintSource(), r, false);
  EXPECT_TRUE(none.rows.empty());
  EXPECT_TRUE(none.excitationLine.empty());
}

}  // namespace
