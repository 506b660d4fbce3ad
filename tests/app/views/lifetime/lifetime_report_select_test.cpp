/*
 * Drives the report selection dialog without a user: tests build candidates, call Init() on a thin
 * subclass and read the controls or the preview graph back. They cover moving between decays by
 * number, the show-all and empty states, and the scale of the preview. A global environment
 * creates the one QApplication before the first test, since widgets cannot be built without it.
 * The last test writes pictures and runs only on request.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QTest>
#include <cstdlib>

#include "app/resources/StringTable.h"
#include "app/views/lifetime/LifetimeReportSelectDlg.h"
#include "platform/ui/dialog_builders.h"

namespace {

// An application that already exists is left alone; app_ then stays null and TearDown() deletes
// nothing.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (QApplication::instance()) return;
    // Must come before the QApplication constructor, which reads it. The final 0 keeps a platform
    // already set by the caller.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "lifetime_report_select_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override { delete app_; }

 private:
  QApplication* app_ = nullptr;
};
::testing::Environment* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Init() calls OnInitDialog() directly, so the controls are filled without running the dialog
// modally.
struct Dlg : CLifetimeReportSelectDlg {
  using CLifetimeReportSelectDlg::CLifetimeReportSelectDlg;
  void Init() { OnInitDialog(); }
};

// Names and excitation texts carry the index, so a test can tell from the text which candidate is
// shown. Only index 1 has a fit, and n = 0 gives an empty list.
std::vector<ReportCandidate> Candidates(int n) {
  std::vector<ReportCandidate> out;
  for (int i = 0; i < n; ++i) {
    ReportCandidate c;
    c.time = {0, 1, 2, 3};
    c.decay = {10, 100, 50, 20};
    if (i == 1) c.fit = {0, 90, 55, 18};
    c.name = "Decay" + std::to_string(i);
    c.excitationText = "LED0" + std::to_string(i) + " 405 nm";
    c.timeRange = "50 ns";
    out.push_back(c);
  }
  return out;
}

// Starts at index 0 of 3. The spin runs against the sign: -1 goes to 1, the first +1 back to 0,
// and the second +1 stays at 0.
TEST(LifetimeReportSelectDlg, NumberSpinAndEnterKeepTheIndexInside) {
  Dlg d(Candidates(3), 0, false);
  d.Init();
  d.show();
  EXPECT_EQ(plat::ui::Text(d, Dlg::IDC_NAME), "Decay0");
  d.OnNumberSpin(-1);  // a negative step goes to the next decay
  EXPECT_EQ(d.m_nIndex, 1);
  d.OnNumberSpin(+1);
  d.OnNumberSpin(+1);
  EXPECT_EQ(d.m_nIndex, 0);
  struct Case {
    const char* typed;
    // Out-of-range numbers stop at the nearest end: 9 becomes 2, the last index, and -4 becomes 0.
    int want;
  } cases[] = {{"2", 2}, {"9", 2}, {"-4", 0}, {"abc", 0}, {"1", 1}};
  auto* edit = d.Control<QLineEdit>(Dlg::IDC_NUMBER);
  for (const auto& c : cases) {
    edit->setText(c.typed);
    // The numeric edit refuses Enter on a text that is not a number; leaving
    // the edit still takes it (as 0).
    if (std::string(c.typed) == "abc")
      d.OnNumberCommitted();
    else
      QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(d.m_nIndex, c.want) << c.typed;
    // The edit is rewritten with the index taken, so after typing 9 it reads 2.
    EXPECT_EQ(plat::ui::Text(d, Dlg::IDC_NUMBER), std::to_string(c.want)) << c.typed;
    EXPECT_EQ(plat::ui::Text(d, Dlg::IDC_NAME), "Decay" + std::to_string(c.want)) << c.typed;
  }
  EXPECT_TRUE(d.isVisible());  // Enter in the number never closes
}

TEST(LifetimeReportSelectDlg, ShowAllAndNoData) {
  Dlg all(Candidates(3), 0, true);
  all.Init();
  // isHidden() reads the control's own state, so it works although this dialog is not shown;
  // isVisible() would be false here in any case.
  EXPECT_TRUE(all.GetDlgItem(Dlg::IDC_NUMBER)->isHidden());
  EXPECT_TRUE(all.GetDlgItem(Dlg::IDC_NAME)->isHidden());
  EXPECT_FALSE(all.GetDlgItem(1455)->isHidden());
  EXPECT_EQ(plat::ui::Text(all, Dlg::IDC_EXCITATION), "LED02 405 nm");  // the last candidate's

  Dlg none({}, 0, false);
  none.Init();
  EXPECT_FALSE(none.GetDlgItem(Dlg::IDC_NO_DATA)->isHidden());
  EXPECT_EQ(plat::ui::Text(none, Dlg::IDC_NO_DATA), res::LoadString(13013));
  EXPECT_TRUE(none.GetDlgItem(plat::IDCANCEL)->isHidden());
  none.OnNumberSpin(-1);  // nothing to show, nothing breaks
  EXPECT_EQ(none.m_nIndex, 0);
}

}  // namespace

namespace {

// The preview shows the decays as the decay graph does: log10 counts on a
// powers-of-ten axis, its scale text and the display unit, the y range a
// tenth of the span wider on each side and never below one count.
TEST(LifetimeReportSelectDlg, PreviewGraphTakesTheDecayScale) {
  // The limits come from the decay values: 1.0 to 3.0 has a span of 2, so 0.2 is added on each
  // side, giving 0.8 to 3.2. In the second case 0.1 - 0.2 would be negative and is held at 0.0,
  // the log10 of one count. The zeros in the last case are not compared.
  struct Case {
    const char* name;
    int linear, normalize;
    std::vector<double> decay;
    const char* scaleText;
    bool fixedY;
    double yMin, yMax;
  };
  const Case cases[] = {
      {"log", 0, 0, {1.0, 3.0, 2.0, 1.5}, "Scaletype:Log10", true, 0.8, 3.2},
      {"log, normalised, near one count", 0, 1, {0.1, 2.1, 1.0, 0.5}, "Scaletype:Log10(Normalize)", true, 0.0, 2.3},
      {"linear scale ranges by itself", 1, 0, {1.0, 3.0, 2.0, 1.5}, "Scaletype:Log10", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ReportCandidate> cands = Candidates(2);
    // Only the decays are replaced. The second candidate keeps fit values up to 90, and the
    // expected range takes no account of them.
    for (auto& k : cands) k.decay = c.decay;
    CGraphScaleData scale;
    scale.Linear = c.linear;
    scale.NormalizeOn = c.normalize;
    for (bool all : {false, true}) {
      Dlg d(cands, 0, all, scale, "ps");
      d.Init();
      const CGraph2D& g = d.Graph()->m_Graph;
      EXPECT_EQ(g.m_bLogY, 1);
      EXPECT_EQ(g.m_Title[2], c.scaleText);
      EXPECT_EQ(g.m_Title[3], "ps");
      EXPECT_TRUE(g.m_TitleShown[2] && g.m_TitleShown[3]);
      EXPECT_EQ(g.m_bAutoY, c.fixedY ? 0 : 1);
      if (c.fixedY) {
        EXPECT_NEAR(g.m_dFixedYMin, c.yMin, 1e-12);
        EXPECT_NEAR(g.m_dFixedYMax, c.yMax, 1e-12);
      }
    }
  }
}

}  // namespace

namespace {

// Pictures of the dialog for review: LUMIVEX_SHOTS=folder.
TEST(LifetimeReportSelectDlg, Pictures) {
  // Skipped unless the variable is set. The folder must exist already, because saving does not
  // create it.
  const char* folder = std::getenv("LUMIVEX_SHOTS");
  if (folder == nullptr) GTEST_SKIP();
  std::vector<ReportCandidate> cands;
  for (int k = 0; k < 3; ++k) {
    ReportCandidate c;
    for (int i = 0; i < 400; ++i) {
      // Counts rise from 10 to 10000 at t = 2, then fall with a constant of 1.5, 2.5 or 3.5, so
      // the three curves differ. Times are stored multiplied by 1000 to suit the "ps" given to the
      // dialog.
      const double t = 0.05 * i;
      c.time.push_back(t * 1000);
      // log10 counts as the decay graph shows them; the fit is -4 (1e-4) outside its range.
      const double y = 10 + 9990 * (t < 2 ? t / 2 : std::exp(-(t - 2) / (1.5 + k)));
      c.decay.push_back(std::log10(y));
      c.fit.push_back(t < 2.2 ? -4.0 : std::log10(y));
    }
    // Sample 44 is t = 2.2, the first one with a real fit value.
    c.fitFirst = 44;
    c.fitLast = 399;
    c.name = "Decay" + std::to_string(k);
    c.excitationText = "LED02 405 nm";
    c.emissionText = "450.000 nm";
    c.timeRange = "50 ns";
    c.stopCondition = "Peak Count (10000)";
    c.rate = "1 MHz";
    cands.push_back(c);
  }
  CGraphScaleData scale;
  scale.Linear = 0;
  for (const char* lang : {"en", "ja"}) {
    res::SetLanguage(std::string(lang) == "en" ? res::Language::kEnglish : res::Language::kJapanese);
    for (bool all : {false, true}) {
      Dlg d(cands, 1, all, scale, "ps");
      d.Init();
      d.show();
      // Lets pending layout and paint events run before the picture is taken.
      QApplication::processEvents();
      const QString name = QString("%1/report-select-%2%3").arg(folder).arg(lang).arg(all ? "-all" : "");
      d.grab().save(name + ".png");
      QPdfWriter pdf(name + ".pdf");
      pdf.setResolution(96);
      // Declared after the writer, so it is destroyed first and ends painting before the PDF is
      // closed.
      QPainter p(&pdf);
      d.render(&p);
    }
  }
  // The loop ends in Japanese; later tests in the same process should find English again.
  res::SetLanguage(res::Language::kEnglish);
}

}  // namespace
