/*
 * Drives the spectrum dialogs by setting their data and controls, sending commands, and reading
 * back the data, texts and widget states. Most checks need no modal loop, and thin subclasses make
 * OnInitDialog callable for them. Where DoModal itself runs, the checks are queued beforehand and
 * execute inside its event loop, and they must see the dialog ended or DoModal would not return.
 * The message box responder and the language outlive a single test, so a test that changes one
 * puts it back at its end.
 */
#include "app/views/spectrum/SpectDialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QPushButton>
#include <cstdlib>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <string>
#include <vector>

#include "app/resources/StringTable.h"
#include "app/views/spectrum/CorrectionDlg.h"
#include "app/views/spectrum/SpectReportSelectDlg.h"
#include "app/widgets/edits.h"
#include "platform/core/msgbox.h"

namespace {

class SpectrumDialogsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "views_spectrum_dialogs_test";
    static char* argv[] = {name, nullptr};
    // Widgets cannot be made before a QApplication exists. Qt keeps a reference to argc and uses
    // argv for its whole life, so both are static. The object is not deleted here and serves every
    // later test in the process.
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
  }
};

// The count is read from the edit when OK is sent. Zero, an empty text, a negative number and
// letters all end as 1, the lowest count allowed.
TEST_F(SpectrumDialogsTest, SmoothingCountIsAtLeastOne) {
  struct Case {
    const char* typed;
    int points;
  };
  for (const Case& c : std::vector<Case>{{"7", 7}, {"0", 1}, {"", 1}, {"-3", 1}, {"abc", 1}}) {
    SCOPED_TRACE(c.typed);
    CSpectSmoothingDlg dlg;
    dlg.m_Smoothing = 1;
    // 5 is no case's expected result, so an OK that left the old count in place would fail every
    // case.
    dlg.m_Points = 5;
    dlg.SendCommand(CSpectSmoothingDlg::IDC_SMOOTHING);  // refresh as the start does
    auto* edit = dlg.Control<QLineEdit>(CSpectSmoothingDlg::IDC_POINTS);
    ASSERT_NE(edit, nullptr);
    edit->setText(c.typed);
    // Enter straight from the edit: no kill focus before OK.
    dlg.SendCommand(plat::IDOK);
    EXPECT_EQ(dlg.m_Points, c.points);
  }
}

// The sign is that of an up-down control: a positive step lowers the count and a negative one
// raises it. From 2, a step of 1 gives 1 and a second one stays there; then -1 gives 2, and 0 also
// counts as upward and gives 3.
TEST_F(SpectrumDialogsTest, SmoothingSpinStopsAtOne) {
  CSpectSmoothingDlg dlg;
  dlg.m_Points = 2;
  dlg.OnSmoothingSpin(1);
  EXPECT_EQ(dlg.m_Points, 1);
  dlg.OnSmoothingSpin(1);
  EXPECT_EQ(dlg.m_Points, 1);
  dlg.OnSmoothingSpin(-1);
  EXPECT_EQ(dlg.m_Points, 2);
  dlg.OnSmoothingSpin(0);
  EXPECT_EQ(dlg.m_Points, 3);
}

TEST_F(SpectrumDialogsTest, ProgressTextsAndRemainingTime) {
  struct Case {
    const char* what;
    SpectProgress p;
    SpectProgressView expected;
  };
  // The inputs are accumulations, points per pass, points done in this pass, the current pass, the
  // wavelength and the elapsed milliseconds. The time left is the elapsed time x points left /
  // points done. In the second case 10 points of pass 1 and 5 of pass 2 make 15 of 30, so 30,000
  // ms x 15 / 15 leaves 30 s. The long scan gives 600,000 x 10,000 / 100 = 60,000,000 ms, or
  // 16:40:00. With no point done there is nothing to divide by, and the text is zero.
  const std::vector<Case> cases{
      {"half way through one pass", {1, 100, 50, 1, 455.26, 60000}, {"455.3", "1 / 1", "00:01:00", 100, 50}},
      {"second accumulation", {3, 10, 5, 2, 400, 30000}, {"400.0", "2 / 3", "00:00:30", 30, 15}},
      // Ten minutes in with 10,000 points left: 600,000 x 10,000 passes 2^32.
      {"long scan", {1, 10100, 100, 1, 500, 600000}, {"500.0", "1 / 1", "16:40:00", 10100, 100}},
      {"last point", {1, 10, 10, 1, 0, 5000}, {"0.0", "1 / 1", "00:00:00", 10, 10}},
      {"nothing done yet", {1, 10, 0, 1, 0, 5000}, {"0.0", "1 / 1", "00:00:00", 10, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SpectProgressView v = MakeProgressView(c.p);
    EXPECT_EQ(v.wavelength, c.expected.wavelength);
    EXPECT_EQ(v.accumulation, c.expected.accumulation);
    EXPECT_EQ(v.remain, c.expected.remain);
    EXPECT_EQ(v.barMaximum, c.expected.barMaximum);
    EXPECT_EQ(v.barPosition, c.expected.barPosition);
  }
  CSpectProgressDlg dlg;
  // The same input as the first case, now through the dialog, to check that its label and bar
  // receive the computed view.
  dlg.UpdateProgress({1, 100, 50, 1, 455.26, 60000});
  EXPECT_EQ(dlg.m_Remain.text().toStdString(), "00:01:00");
  EXPECT_EQ(dlg.m_Bar.maximum(), 100);
  EXPECT_EQ(dlg.m_Bar.value(), 50);
}

// Calls OnInitDialog directly, so that the boxes can be examined without showing the dialog or
// running a modal loop.
class ColSelectDlg : public CSpectColSelectDlg {
 public:
  using CSpectColSelectDlg::CSpectColSelectDlg;
  void Init() { OnInitDialog(); }
};

TEST_F(SpectrumDialogsTest, ColumnChoiceHidesWhatTheListHasNot) {
  struct Case {
    int mode;
    bool stage;
    bool xyShown, timeShown, trsShown;
  };
  for (const Case& c :
       std::vector<Case>{{0, true, true, false, true}, {1, true, true, true, false}, {0, false, false, false, true}}) {
    // Gives each case its own number in a failure message: 1, 11 and 0.
    SCOPED_TRACE(c.mode * 10 + c.stage);
    ColSelectDlg d(c.mode, c.stage);
    // The flags are set before Init, which ticks the boxes from them. XYPos and MeasTime are set
    // even where their boxes will be hidden, so that the end of the test can tell whether OK
    // cleared them.
    d.m_Data.XYPos = 1;
    d.m_Data.MeasTime = 1;
    d.m_Data.FWHM = 1;
    d.Init();
    auto* xy = d.Control<QCheckBox>(1519);
    auto* c1 = d.Control<QCheckBox>(1521);
    // The dialog is never shown, so isVisible would be false for every box. isHidden tells whether
    // the box itself was hidden.
    EXPECT_EQ(!xy->isHidden(), c.xyShown);
    EXPECT_EQ(!d.Control<QCheckBox>(1629)->isHidden(), c.timeShown);
    EXPECT_EQ(!d.Control<QCheckBox>(1522)->isHidden(), c.trsShown);
    // Without a stage Cursor1 sits where XYPos was.
    EXPECT_EQ(c1->geometry() == xy->geometry(), !c.stage);
    EXPECT_TRUE(d.Control<QCheckBox>(1515)->isChecked());
    // One box goes on and another off, so OK has to store both a new 1 and a new 0.
    d.Control<QCheckBox>(1516)->setChecked(true);
    d.Control<QCheckBox>(1515)->setChecked(false);
    d.SendCommand(plat::IDOK);
    EXPECT_EQ(d.m_Data.PeakPos, 1);
    EXPECT_EQ(d.m_Data.FWHM, 0);
    // Hidden boxes keep their flags.
    EXPECT_EQ(d.m_Data.XYPos, 1);
    EXPECT_EQ(d.m_Data.MeasTime, 1);
  }
}

// Each chosen part adds its own piece to the sample name, and with no part chosen only the word
// Sample is left. The static function is checked first, then the label that follows the boxes.
TEST_F(SpectrumDialogsTest, SaveSetupSampleText) {
  CSpectrumSaveSetupData all;
  EXPECT_EQ(CSpectrumSaveSetupDlg::SampleText(all), "Sample_ExXXX_EmlXXX_EmFXXX_SWX_AX_RXXXHz");
  CSpectrumSaveSetupData none;
  none.ExcitationWL = none.EmissionWLStart = none.EmissionWLEnd = none.StepWidth = none.IntegCount = none.Frequency = 0;
  EXPECT_EQ(CSpectrumSaveSetupDlg::SampleText(none), "Sample");
  CSpectrumSaveSetupDlg d;
  d.m_Data = none;
  // The boxes are clicked rather than set, because setChecked does not emit the clicked signal.
  // The label must already have changed before OK is sent.
  d.Control<QCheckBox>(1329)->click();  // Step Width
  d.Control<QCheckBox>(1331)->click();  // Repetition Rate
  EXPECT_EQ(d.Control<QLabel>(CSpectrumSaveSetupDlg::IDC_SAMPLE)->text().toStdString(), "Sample_SWX_RXXXHz");
  d.SendCommand(plat::IDOK);
  EXPECT_EQ(d.m_Data.StepWidth, 1);
  EXPECT_EQ(d.m_Data.Frequency, 1);
  EXPECT_EQ(d.m_Data.ExcitationWL, 0);
}

TEST_F(SpectrumDialogsTest, GraphSetupRefusesAFixedRangeTheWrongWayRound) {
  std::vector<std::string> boxes;
  // Records each message and answers it at once, so no real box waits for a user. The responder
  // holds a reference to the local vector and therefore must be removed before the test returns.
  plat::SetMessageBoxResponder([&](const plat::MessageBoxRequest& r) {
    boxes.push_back(r.text);
    return plat::IDOK;
  });
  struct Case {
    const char* what;
    int autoX;
    double xMin, xMax;
    bool refused;
  };
  for (const Case& c : std::vector<Case>{{"auto X ignores the fixed range", 1, 500, 400, false},
                                         {"fixed X the wrong way round", 0, 500, 400, true},
                                         {"fixed X equal ends", 0, 400, 400, true},
                                         {"fixed X in order", 0, 400, 500, false}}) {
    SCOPED_TRACE(c.what);
    // The queued call uses this list to tell a refusal from an accepted OK, so a message left from
    // the case before would mislead it.
    boxes.clear();
    CSpectGraphSetupDlg dlg;
    dlg.m_Scale.Flag1 = c.autoX;
    dlg.m_Scale.Flag2 = 1;
    dlg.m_Scale.FixedXMin = c.xMin;
    dlg.m_Scale.FixedXMax = c.xMax;
    dlg.m_Scale.Linear = 0;
    dlg.m_Scale.Chain = 1;
    // Queued before DoModal and run by its event loop. An accepted OK ends the dialog by itself;
    // after a refused one the call has to end it, or the test would hang.
    QMetaObject::invokeMethod(
        &dlg,
        [&] {
          dlg.SendCommand(plat::IDOK);
          // A refused OK leaves the dialog open.
          if (!boxes.empty()) dlg.EndDialog(plat::IDCANCEL);
        },
        Qt::QueuedConnection);
    const int code = dlg.DoModal();
    if (c.refused) {
      // The one message is compared with the string table's entry, so the check holds in whichever
      // language is set.
      EXPECT_EQ(boxes, std::vector<std::string>{res::LoadString(13011)});
      EXPECT_NE(code, plat::IDOK);
    } else {
      EXPECT_TRUE(boxes.empty());
      EXPECT_EQ(code, plat::IDOK);
    }
    // Refused or accepted, Linear stays 0 and Chain, which went in as 1, comes back as 0. The
    // lower end of the range keeps the value it was given, even when the range was refused.
    EXPECT_EQ(dlg.m_Scale.Linear, 0);
    EXPECT_EQ(dlg.m_Scale.Chain, 0);
    EXPECT_DOUBLE_EQ(dlg.m_Scale.FixedXMin, c.xMin);
  }
  plat::SetMessageBoxResponder(nullptr);
}

TEST_F(SpectrumDialogsTest, GraphSetupOptimizeDisablesTheScales) {
  CSpectGraphSetupDlg dlg;
  dlg.m_Scale.Optimize = 1;
  // Both automatic flags are off, so they give no reason for the range edits to be disabled.
  dlg.m_Scale.Flag1 = 0;
  dlg.m_Scale.Flag2 = 0;
  dlg.m_Scale.NormalizeOn = 0;
  dlg.m_Scale.Linear = 0;
  // The states are read while the modal loop runs, after DoModal has set up the dialog. The call
  // then cancels, which lets DoModal return.
  QMetaObject::invokeMethod(
      &dlg,
      [&] {
        for (int id : {CSpectGraphSetupDlg::IDC_AUTO_X, CSpectGraphSetupDlg::IDC_AUTO_Y, CSpectGraphSetupDlg::IDC_X_MIN,
                       CSpectGraphSetupDlg::IDC_X_MAX, CSpectGraphSetupDlg::IDC_Y_MIN, CSpectGraphSetupDlg::IDC_Y_MAX,
                       CSpectGraphSetupDlg::IDC_NORMALIZE_TYPE, CSpectGraphSetupDlg::IDC_NORMALIZE_MAX})
          EXPECT_FALSE(dlg.GetDlgItem(id)->isEnabled()) << id;
        // Reads the state through the Qt property system, so the test need not know the button's
        // class. Linear is 0, which selects the logarithmic button.
        EXPECT_TRUE(dlg.GetDlgItem(CSpectGraphSetupDlg::IDC_LOG)->property("checked").toBool());
        dlg.EndDialog(plat::IDCANCEL);
      },
      Qt::QueuedConnection);
  dlg.DoModal();
}

TEST_F(SpectrumDialogsTest, ReportConditionTexts) {
  // Stands in for the LED table: LED 3 has 403 nm, so its text is "LED03 403 nm".
  const auto led = [](int i) { return 400 + i; };
  struct Case {
    const char* what;
    int mode, type, led, rate;
    uint32_t accumulations;
    spectrum::ReportTexts expected;
  };
  // The mode decides the sources: mode 0 takes the LED and the rate table, mode 1 the external
  // wavelength with the rate table, and mode 2 the external wavelength and frequency. An index
  // outside the rate table empties the rate alone, while a full-range spectrum or zero
  // accumulations empties all six texts.
  const std::vector<Case> cases{
      {"LED", 0, 1, 3, 18, 2, {"LED03 403 nm", "350.000 - 500.000 nm", "0.1", "2", "10 Hz", "0.3"}},
      {"external light", 1, 1, 0, 0, 1, {"512.500 nm", "350.000 - 500.000 nm", "0.1", "1", "10 MHz", "0.3"}},
      {"external clock", 2, 1, 0, 0, 1, {"512.500 nm", "350.000 - 500.000 nm", "0.1", "1", "25.000 Hz", "0.3"}},
      {"a rate index outside the table",
       0,
       1,
       0,
       27,
       1,
       {"LED00 400 nm", "350.000 - 500.000 nm", "0.1", "1", "", "0.3"}},
      {"full range", 0, 2, 0, 18, 1, {}},
      {"no accumulations", 0, 1, 0, 18, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The emission range and step are not set below, so the expected 350 to 500 nm and 0.1 are the
    // defaults of the condition.
    CSpectMeasCond cond;
    cond.ExcitationMode = c.mode;
    cond.SpectrumType = c.type;
    cond.LEDSelect = c.led;
    cond.FrequencySelect = c.rate;
    cond.IntegCount = c.accumulations;
    // The external values are filled in for every case, so the LED cases also show that they are
    // ignored there.
    cond.ExternalExcitationWavelength = 512.5;
    cond.ExternalFrequency = 25;
    cond.DwellTime = 0.3;
    const spectrum::ReportTexts t = spectrum::MakeReportTexts(cond, led);
    EXPECT_EQ(t.excitation, c.expected.excitation);
    EXPECT_EQ(t.emission, c.expected.emission);
    EXPECT_EQ(t.step, c.expected.step);
    EXPECT_EQ(t.accumulation, c.expected.accumulation);
    EXPECT_EQ(t.rate, c.expected.rate);
    EXPECT_EQ(t.dwell, c.expected.dwell);
  }
}

class ReportDlg : public CSpectReportSelectDlg {
 public:
  using CSpectReportSelectDlg::CSpectReportSelectDlg;
  using CSpectReportSelectDlg::OnInitDialog;
  // A missing label reads as an empty text instead of a null dereference. Number has no such guard
  // and needs the number edit to exist.
  std::string Text(int id) const { return Control<QLabel>(id) ? Control<QLabel>(id)->text().toStdString() : ""; }
  std::string Number() const { return Control<QLineEdit>(IDC_NUMBER)->text().toStdString(); }
};

// Makes n candidates whose names and excitation texts carry their index, so a test can tell from
// the dialog's labels which one is shown. The wavelength and display lists must stay equally long.
std::vector<spectrum::ReportCandidate> Candidates(int n) {
  std::vector<spectrum::ReportCandidate> c;
  for (int i = 0; i < n; ++i) {
    spectrum::ReportCandidate k;
    k.name = "S" + std::to_string(i);
    k.wavelength = {400, 410};
    k.display = {1.0 + i, 2.0};
    k.texts.excitation = "EX" + std::to_string(i);
    c.push_back(k);
  }
  return c;
}

TEST_F(SpectrumDialogsTest, ReportDataNumberStaysInTheList) {
  ReportDlg dlg(Candidates(3), CGraphScaleData{});
  dlg.OnInitDialog();
  EXPECT_EQ(dlg.Number(), "0");
  EXPECT_EQ(dlg.Text(CSpectReportSelectDlg::IDC_NAME), "S0");
  // Setting the text moves no focus, so the handler is called by hand. With three candidates the
  // last index is 2, and 99 is cut to it in both the member and the edit.
  dlg.Control<QLineEdit>(CSpectReportSelectDlg::IDC_NUMBER)->setText("99");
  dlg.OnKillFocusDataNumber();
  EXPECT_EQ(dlg.m_nIndex, 2);
  EXPECT_EQ(dlg.Number(), "2");
  EXPECT_EQ(dlg.Text(CSpectReportSelectDlg::IDC_EXCITATION), "EX2");
  dlg.OnDataNumberSpin(-1);  // the up arrow at the end stays there
  EXPECT_EQ(dlg.m_nIndex, 2);
  // Positive steps lower the number. The four steps from 2 give 1, 0, 0 and 0, so the lower end
  // holds as well.
  for (int k = 0; k < 4; ++k) dlg.OnDataNumberSpin(1);
  EXPECT_EQ(dlg.m_nIndex, 0);
  // One series, replaced as the number changes.
  EXPECT_EQ(dlg.m_Graph->m_Graph.GetDataCount(), 1);
  EXPECT_EQ(dlg.m_Graph->m_Graph.m_Title[2], "Scaletype:Linear");
  // A negative number cannot be typed.
  EXPECT_EQ(dlg.Control<CNumericEdit>(CSpectReportSelectDlg::IDC_NUMBER)->m_bAllowMinus, 0);
}

TEST_F(SpectrumDialogsTest, ReportWithoutDataOrWithAll) {
  ReportDlg empty({}, CGraphScaleData{});
  empty.OnInitDialog();
  EXPECT_FALSE(empty.GetDlgItem(CSpectReportSelectDlg::IDC_NO_DATA)->isHidden());
  EXPECT_TRUE(empty.GetDlgItem(CSpectReportSelectDlg::IDC_NUMBER)->isHidden());
  EXPECT_EQ(empty.Text(CSpectReportSelectDlg::IDC_NO_DATA), "There is no data for printing.");
  empty.OnDataNumberSpin(-1);  // nothing to show, nothing breaks
  CGraphScaleData log;
  log.Linear = 0;
  log.NormalizeOn = 1;
  ReportDlg all(Candidates(6), log);
  // Set before OnInitDialog, after which the graph must already hold every candidate's series.
  all.m_bAll = 1;
  all.OnInitDialog();
  const CGraph2D& g = all.m_Graph->m_Graph;
  // Stops the test here if series are missing, because the lines below index the list up to 5.
  ASSERT_EQ(g.GetDataCount(), 6);
  EXPECT_EQ(g.m_DataList[0]->m_PenColor, RGB(0, 128, 0));
  EXPECT_EQ(g.m_DataList[5]->m_PenColor, RGB(0, 128, 0));  // colours repeat after five
  EXPECT_EQ(g.m_DataList[4]->m_PenColor, RGB(0, 0, 0));
  EXPECT_EQ(g.m_Title[2], "Scaletype:Log10(Normalize)");
  // With all candidates drawn, the condition labels show the last one, index 5, and the single
  // name is hidden.
  EXPECT_EQ(all.Text(CSpectReportSelectDlg::IDC_EXCITATION), "EX5");
  EXPECT_TRUE(all.GetDlgItem(CSpectReportSelectDlg::IDC_NAME)->isHidden());
  EXPECT_FALSE(all.GetDlgItem(1462)->isHidden());
}

class CorrectionDlg : public CCorrectionDlg {
 public:
  using CCorrectionDlg::CCorrectionDlg;
  using CCorrectionDlg::OnInitDialog;
};

// Every label, button and group title of the new dialogs shows its whole
// text in both languages; the pictures go to LUMIVEX_SHOT_DIR when set.
TEST_F(SpectrumDialogsTest, NewDialogsShowTheirWholeTexts) {
  CDataManager data;
  for (res::Language language : {res::Language::kEnglish, res::Language::kJapanese}) {
    // The language is chosen before the dialogs are built, so their texts are loaded in it.
    res::SetLanguage(language);
    const std::string tag = language == res::Language::kEnglish ? "en" : "ja";
    CorrectionDlg correction(data);
    correction.m_Paths.LampDataPath = "/data/lamp.txt";
    correction.m_Paths.InstrumentsDataPath = "/data/instrument.txt";
    correction.m_Paths.CorrectionDataPath = "/data/correct.prf";
    auto candidates = Candidates(3);
    // Full-length condition texts replace the short test ones, and report.m_nIndex selects this
    // candidate, so the width check meets texts of realistic length.
    candidates[1].texts = {"LED01 405 nm", "350.000 - 500.000 nm", "0.5", "2", "10 Hz", "0.1"};
    ReportDlg report(candidates, CGraphScaleData{});
    report.m_nIndex = 1;
    const std::vector<std::pair<plat::ui::Dialog*, std::string>> dialogs{{&correction, "correction"},
                                                                         {&report, "report"}};
    for (const auto& [dlg, name] : dialogs) {
      SCOPED_TRACE(name + " " + tag);
      if (dlg == &correction) correction.OnInitDialog();
      if (dlg == &report) report.OnInitDialog();
      dlg->show();
      // Lets the pending show and layout events run, so that the visibility and widths read below
      // are the final ones.
      QApplication::processEvents();
      for (QLabel* l : dlg->findChildren<QLabel*>()) {
        if (l->text().isEmpty() || !l->isVisible()) continue;
        EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->width()) << l->text().toStdString();
      }
      for (QPushButton* b : dlg->findChildren<QPushButton*>()) {
        // Leaves 8 pixels beside the text for the button's frame: a button 80 wide may hold a text
        // of at most 72. Group titles get 16 in the same way.
        EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()) + 8, b->width()) << b->text().toStdString();
      }
      for (QGroupBox* g : dlg->findChildren<QGroupBox*>()) {
        EXPECT_LE(g->fontMetrics().horizontalAdvance(g->title()) + 16, g->width()) << g->title().toStdString();
      }
      const QImage image = dlg->grab().toImage();
      EXPECT_FALSE(image.isNull());
      if (const char* dir = std::getenv("LUMIVEX_SHOT_DIR"))
        image.save(QString::fromStdString(std::string(dir) + "/i29d-" + name + "-" + tag + ".png"));
      dlg->hide();
    }
  }
  // The language is a global setting, and other tests here compare English texts.
  res::SetLanguage(res::Language::kEnglish);
}

}  // namespace

// The frame's "File name for spectrum" command keeps the parts only on OK.
TEST_F(SpectrumDialogsTest, FileNamePartsAreKeptOnlyOnOk) {
  CSpectrumSaveSetupData parts;
  parts.ExcitationWL = 1;
  parts.EmissionWLEnd = 1;
  // Builds a callback that receives the dialog, clears one part in the dialog's own data and
  // returns the given result. The cast throws if another kind of dialog arrives.
  const auto untick = [](int result) {
    return [result](plat::ui::Dialog& d) {
      auto& dlg = dynamic_cast<CSpectrumSaveSetupDlg&>(d);
      EXPECT_EQ(dlg.m_Data.ExcitationWL, 1);  // the dialog starts from the stored parts
      dlg.m_Data.ExcitationWL = 0;
      return result;
    };
  };
  // Cancel returns 0 and leaves the stored part at 1, which the second run relies on when its
  // callback expects 1 again. OK returns 1 and copies the change, while the part that was not
  // touched stays.
  EXPECT_EQ(RunSpectrumSaveSetupDialog(parts, nullptr, untick(plat::IDCANCEL)), 0);
  EXPECT_EQ(parts.ExcitationWL, 1);
  EXPECT_EQ(RunSpectrumSaveSetupDialog(parts, nullptr, untick(plat::IDOK)), 1);
  EXPECT_EQ(parts.ExcitationWL, 0);
  EXPECT_EQ(parts.EmissionWLEnd, 1);
}
