// The lifetime window as the operator works in it after measuring a series
// of decays over several emission wavelengths: the fit ranges of each decay,
// the check-all header of the list, the time-resolved spectra with the
// shipped settings and what deleting decays does to them; and the module's
// time range in the lifetime condition dialog; a fit with a held lifetime.
#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <algorithm>
#include <memory>
#include <ostream>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/boards/ui/TDCPreMeasureSetting.h"
#include "app/data/DataManager.h"
#include "app/measurement/MeasManager.h"
#include "app/program/CommandRules.h"
#include "app/views/common/BGSubSetupDlg.h"
#include "app/views/common/WaitForAnalyzeDlg.h"
#include "app/views/irf/IrfMeasConditionDlg.h"
#include "app/views/lifetime/FitRanges.h"
#include "app/views/common/FitSetupDialogs.h"
#include "app/views/lifetime/LifetimeAddMeasureDlg.h"
#include "app/views/lifetime/LifetimeMeasConditionDlg.h"
#include "app/views/lifetime/LifetimeMeasView.h"
#include "app/views/spectrum/SpectMeasView.h"
#include "app/views/spectrum/TimeSpectrumDlg.h"
#include "platform/ui/dialog_builders.h"
#include "tests/operator/operator_test_support.h"
#include "tests/support/data_records.h"

namespace {

namespace cmd = program::cmd;
using Dlg = CLifetimeMeasConditionDlg;
using shell::ViewKind;

class LifetimeByHand : public optest::OperatorTest {
 protected:
  // The shipped settings without the waits for the monochromator and the
  // dark rate, which only make the series slower.
  static inline const std::vector<std::string> kQuick = {"MoveWLWait=0", "BackgroundGetInterval=0"};
  // Measures the series of mode (EMWL_MULTI or EMWL_TIME_SPECTRUM) from
  // first to last nm by step, each decay to a peak of 20 counts, as the
  // condition dialog's controls set it; true when every decay came.
  bool MeasureSeries(int mode, int first, int last, int step) {
    if (!Button(cmd::kShutterOpen)->isChecked()) Command(cmd::kShutterOpen);
    const bool tres = mode == EMWL_TIME_SPECTRUM;
    modals.Once<Dlg>([=](Dlg& d) {
      optest::Press(d, tres ? Dlg::IDC_TRES : Dlg::IDC_MULTI);
      optest::Press(d, tres ? Dlg::IDC_TRES_AUTO : Dlg::IDC_MULTI_AUTO);
      auto edit = [&](int id) { return static_cast<QLineEdit*>(optest::Control(d, id)); };
      optest::Type(edit(tres ? Dlg::IDC_TRES_START : Dlg::IDC_MULTI_START), std::to_string(first));
      optest::Type(edit(tres ? Dlg::IDC_TRES_END : Dlg::IDC_MULTI_END), std::to_string(last));
      optest::Type(edit(tres ? Dlg::IDC_TRES_STEP : Dlg::IDC_MULTI_STEP), std::to_string(step));
      // A series over the time windows is measured for a time, the others to a peak count.
      auto* stop = static_cast<QComboBox*>(optest::Control(d, Dlg::IDC_STOP));
      EXPECT_TRUE(optest::Choose(stop, QString(tres ? "Time" : "Peak Count"))) << stop->count();
      optest::Type(edit(Dlg::IDC_STOP_VALUE), tres ? "1" : "20");
      optest::Press(d, plat::IDOK);
    });
    modals.Always<CRateCheckDlg>([](CRateCheckDlg& d) { optest::Press(d, plat::IDOK); });
    modals.Always<CLifetimeAddMeasureDlg>([](CLifetimeAddMeasureDlg& d) { optest::Press(d, plat::IDCANCEL); });
    Command(cmd::kLifetimeMeasurement);
    const int count = (last - first) / step + 1;
    const bool done = optest::PumpUntil(
        [&] {
          return Data().GetLifetimeProfileCount() == count && !Measurement().IsMeasureThreadRunning() &&
                 Button(cmd::kLifetimeMeasurement)->isVisible();
        },
        120);
    modals.Clear();
    return done;
  }
  CLifetimeMeasView& View() { return *ViewAs<CLifetimeMeasView>(ViewKind::kLifetime); }
  CLifetimeProAnaList& List() { return View().List(); }
  std::string Edit(int id) { return static_cast<QLineEdit*>(View().GetDlgItem(id))->text().toStdString(); }
  // Clicks the name of row r in the result list.
  void ClickRow(int r) {
    CLifetimeProAnaList& list = List();
    list.scrollToItem(list.item(r, 1));
    optest::Click(list.viewport(), list.visualItemRect(list.item(r, 1)).center());
  }
  // Clicks the check box of row r.
  void ClickCheck(int r) {
    CLifetimeProAnaList& list = List();
    const QRect cell = list.visualItemRect(list.item(r, 0));
    optest::Click(list.viewport(), QPoint(cell.left() + 10, cell.center().y()));
  }
  // Fitted decays, one per emission wavelength (each with its own fit
  // ranges, lifetime and excitation), saved as a data set elsewhere and
  // opened by File Open. The time axis starts at start ns.
  void OpenFittedDecays(const std::vector<double>& wavelengths, double start = 0.0) {
    const std::string folder = ProgramFolder() + "/fitted";
    {
      CDataManager saved;
      const int n = 256;
      for (std::size_t k = 0; k < wavelengths.size(); ++k) {
        const int kk = static_cast<int>(k);
        auto p = std::make_unique<CLifetimeProfData>();
        p->SetSize(n);
        p->Name = std::string(1, static_cast<char>('A' + kk));
        p->MeasCondition.EmissionWavelength = wavelengths[k];
        const double tau = 1.0 + kk;
        Series& irf = p->IRF;
        Series& fit = p->Fit;
        Series& residual = p->Residual;
        for (int i = 0; i < n; ++i) {
          const auto u = static_cast<std::size_t>(i);
          p->Time[u] = start + 0.1 * i;
          const double model = i < 20 ? 10.0 : 10.0 + 1000.0 * std::exp(-0.1 * (i - 20) / tau);
          p->Counts[u] = model + ((i % 3) - 1) * 2.0;
          irf[u] = i == 20 ? 1000.0 : 1.0;
          fit[u] = model;
          residual[u] = ((i % 3) - 1) * 0.05;
        }
        p->HasIRF = 1;
        p->ComponentCount = 1;
        p->Tau[0] = tau;
        p->A[0] = 1000.0;
        p->ChiSquare = 1.0 + kk;
        p->CursorIndex = {22 + 4 * kk, 200 - 20 * kk, 15 + kk, 60 + 5 * kk};
        saved.AddLifetimeProfile(std::move(p));
      }
      ASSERT_EQ(saved.SaveDataSet(folder, 1, 1, -1), 1);
    }
    fileAnswers = {folder + "/fitted.zel"};
    Command(cmd::kFileOpen);
    optest::Pump(50);
    ASSERT_EQ(Data().GetLifetimeProfileCount(), static_cast<int>(wavelengths.size()))
        << ::testing::PrintToString(boxes.Texts());
  }

 public:
  // What the window shows of the selected decay: its data information, its
  // four fit-range cursors and the points of the fit curve drawn.
  struct Shown {
    std::string info;
    std::vector<std::string> cursors;
    std::vector<double> fit;
    bool operator==(const Shown&) const = default;
  };
  Shown Showing() {
    Shown s;
    s.info =
        static_cast<QPlainTextEdit*>(View().GetDlgItem(CLifetimeMeasView::IDC_DATA_INFO))->toPlainText().toStdString();
    for (int id : {CLifetimeMeasView::IDC_CURSOR1, CLifetimeMeasView::IDC_CURSOR2, CLifetimeMeasView::IDC_CURSOR3,
                   CLifetimeMeasView::IDC_CURSOR4})
      s.cursors.push_back(Edit(id));
    for (const auto& d : View().DecayGraph().m_Graph.m_DataList)
      if (d->m_bVisible && d->m_PenColor == RGB(255, 0, 0) && d->m_pY != nullptr)
        s.fit.insert(s.fit.end(), d->m_pY->begin() + d->m_nFirst, d->m_pY->begin() + d->m_nLast + 1);
    return s;
  }
};

void PrintTo(const LifetimeByHand::Shown& s, std::ostream* os) {
  *os << "info \"" << s.info << "\", cursors " << ::testing::PrintToString(s.cursors) << ", " << s.fit.size()
      << " fit points";
}

// A series ends with the fit ranges of every decay placed on that decay by
// the fitting set-up: a click on each row shows its own four cursors. The
// check-box column's header then ticks every decay and clears them all (a
// measurement of more than 20 decays unticks all but the last two, and only
// ticked decays print: the header takes them all again).
TEST_F(LifetimeByHand, ASeriesGivesEachDecayItsRangesAndTheHeaderTicksThemAll) {
  ASSERT_TRUE(Start(kQuick)) << ::testing::PrintToString(boxes.Texts());
  ASSERT_TRUE(MeasureSeries(EMWL_MULTI, 430, 470, 20))
      << ::testing::PrintToString(modals.seen) << ::testing::PrintToString(boxes.Texts());
  CDataManager& dm = Data();
  const int ids[] = {CLifetimeMeasView::IDC_CURSOR1, CLifetimeMeasView::IDC_CURSOR2, CLifetimeMeasView::IDC_CURSOR3,
                     CLifetimeMeasView::IDC_CURSOR4};
  for (int r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    ClickRow(r);
    ASSERT_EQ(View().SelectedIndex(), r);
    const CLifetimeProfData& p = *dm.GetLifetimeProfile(r);
    const lifetime::FitRangeChannels own =
        lifetime::AutoFitRange(p.Counts, p.HasIRF ? p.IRF.Values() : Series{}, p.TimeDisplay, dm.GetFittingSetup(),
                               dm.GetFittingSetup().UseDefault != 0);
    const int channels[] = {own.emStart, own.emEnd, own.exStart, own.exEnd};
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(std::atof(Edit(ids[k]).c_str()), p.TimeDisplay[static_cast<std::size_t>(channels[k])],
                  1e-3 * p.TimeDisplay.back())
          << "cursor " << k + 1;
    EXPECT_GT(std::atof(Edit(CLifetimeMeasView::IDC_CURSOR4).c_str()), 0.0);
  }

  CLifetimeProAnaList& list = List();
  for (int r = 0; r < 3; ++r) {
    ClickCheck(r);
    ASSERT_FALSE(list.GetCheck(r)) << r;
  }
  CStcGraph& graph = View().DecayGraph();
  for (const bool ticked : {true, false, true}) {
    optest::ClickHeader(list.horizontalHeader(), 0);
    for (int r = 0; r < 3; ++r) {
      EXPECT_EQ(list.GetCheck(r), ticked) << r;
      EXPECT_EQ(dm.GetLifetimeProfile(r)->Checked, ticked ? 1 : 0) << r;
      EXPECT_EQ(graph.IsDataVisible(View().m_arDecaySeriesId[static_cast<std::size_t>(r)]) != 0, ticked) << r;
    }
  }
}

// With the settings as shipped (the time axis in ps), the time-resolved
// spectra of a series hold the counts of the windows the operator sets, in
// the unit shown. "Delete" of a decay rebuilds them from the decays left, the
// end of a new series from its decays (the old curves gone from the spectrum
// window), and "Delete All" takes them out of the spectrum window and the
// data information with them.
TEST_F(LifetimeByHand, TimeResolvedSpectraOfAFreshInstallationFollowTheDecays) {
  ASSERT_TRUE(Start(kQuick)) << ::testing::PrintToString(boxes.Texts());
  // Measured for a time, the series starts at its brightest wavelength: the
  // first of the list here, so that the three decays have three wavelengths.
  ASSERT_TRUE(MeasureSeries(EMWL_TIME_SPECTRUM, 450, 490, 20))
      << ::testing::PrintToString(modals.seen) << ::testing::PrintToString(boxes.Texts());
  CDataManager& dm = Data();
  const double last = dm.GetLifetimeProfile(2)->TimeDisplay.back();  // ps, as the axis shows
  bool closed = false;
  modals.Once<CTimeSpectrumDlg>([&](CTimeSpectrumDlg& d) {
    auto* count = static_cast<QLineEdit*>(optest::Control(d, CTimeSpectrumDlg::IDC_COUNT));
    optest::Type(count, "2");
    optest::Key(count, Qt::Key_Return);
    // Two windows over the decays' time: the second ends where they end.
    const int secondEnd = CTimeSpectrumDlg::IDC_NAME_FIRST + 8 + 3;
    EXPECT_NEAR(std::atof(plat::ui::Text(d, secondEnd).c_str()), last, 0.01 * last);
    optest::Press(d, plat::IDOK);  // "Close"
    closed = true;
  });
  Command(cmd::kTimeResolvedSpectrum);
  ASSERT_TRUE(optest::PumpUntil([&] { return closed; }, 20)) << ::testing::PrintToString(modals.seen);

  const CTimeSpectrumData& spectra = testsupport::TimeSpectraRecord(dm);
  ASSERT_EQ(spectra.SpectrumCount, 2);
  for (int w = 0; w < 2; ++w) {
    ASSERT_EQ(spectra.WindowSpectrum[w].Values.size(), 3u) << w;
    for (double v : spectra.WindowSpectrum[w].Values) EXPECT_GT(v, 0.0) << "window " << w;
  }
  auto& spectrum = *ViewAs<CSpectMeasView>(ViewKind::kSpectrum);
  auto windowCurves = [&] {
    std::vector<std::size_t> points;
    for (std::size_t i = 0; i < spectrum.Curves.size(); ++i)
      if (spectrum.Curves[i].window >= 0)
        points.push_back(spectrum.Graph.GetDataX(static_cast<int>(spectrum.SeriesIds[i]))->size());
    return points;
  };
  EXPECT_EQ(windowCurves(), (std::vector<std::size_t>{3, 3}));
  // Each decay's row in its series' colour; a deleted row takes its colour along.
  const auto& colour = CLifetimeMeasView::kSeriesColors;
  EXPECT_EQ(List().m_ItemTextColors, (std::vector<COLORREF>{colour[0], colour[1], colour[2]}));

  const std::vector<double> left = {dm.GetLifetimeProfile(1)->MeasCondition.EmissionWavelength,
                                    dm.GetLifetimeProfile(2)->MeasCondition.EmissionWavelength};
  ClickRow(0);
  optest::Click(View().GetDlgItem(CLifetimeMeasView::IDC_DELETE));
  ASSERT_EQ(dm.GetLifetimeProfileCount(), 2);
  EXPECT_EQ(spectra.WindowSpectrum[0].Wavelength, left);
  EXPECT_EQ(windowCurves(), (std::vector<std::size_t>{2, 2}));
  EXPECT_EQ(List().m_ItemTextColors, (std::vector<COLORREF>{colour[1], colour[2]}));

  // A new series replaces the decays (unsaved): the spectra are those of the
  // new decays once it ends.
  boxes.answer = [](const plat::MessageBoxRequest& r) {
    return r.text == res::LoadString(Dlg::kClearData) ? plat::IDNO : plat::DefaultAnswer(r.flags);
  };
  ASSERT_TRUE(MeasureSeries(EMWL_TIME_SPECTRUM, 450, 490, 20))
      << ::testing::PrintToString(modals.seen) << ::testing::PrintToString(boxes.Texts());
  std::vector<double> measured;
  for (int i = 0; i < 3; ++i) measured.push_back(dm.GetLifetimeProfile(i)->MeasCondition.EmissionWavelength);
  EXPECT_EQ(spectra.WindowSpectrum[0].Wavelength, measured);
  // The measurement command took the old curves out of the spectrum window;
  // the new ones are shown when the operator asks for them again.
  EXPECT_TRUE(windowCurves().empty());
  auto info = [&] {
    return static_cast<QPlainTextEdit*>(View().GetDlgItem(CLifetimeMeasView::IDC_DATA_INFO))->toPlainText();
  };
  ClickRow(0);
  ASSERT_FALSE(info().isEmpty());

  optest::Click(View().GetDlgItem(CLifetimeMeasView::IDC_DELETE_ALL));  // the question is answered with OK
  ASSERT_EQ(dm.GetLifetimeProfileCount(), 0);
  EXPECT_TRUE(windowCurves().empty());
  EXPECT_EQ(spectrum.List.GetItemCount(), 0);
  // Nothing is left to describe.
  EXPECT_TRUE(info().isEmpty());
}

// A settings file of an older installation keeps the time-resolved
// spectrum's factor of ns beside the unit ps: the windows still follow the
// unit shown from the start, so the last window ends where the decay ends.
TEST_F(LifetimeByHand, TheWindowsFollowTheUnitShownWhateverFactorTheSettingsKept) {
  std::vector<std::string> settings = kQuick;
  settings.insert(settings.end(), {"XUnitMode=0", "[TimeAnalyzeSpectruCond] XUnit=1.0000000000"});
  ASSERT_TRUE(Start(settings)) << ::testing::PrintToString(boxes.Texts());
  ASSERT_TRUE(MeasureSeries(EMWL_MULTI, 450, 470, 20))
      << ::testing::PrintToString(modals.seen) << ::testing::PrintToString(boxes.Texts());
  const double last = Data().GetLifetimeProfile(1)->TimeDisplay.back();
  ASSERT_GT(last, 1000.0);  // ps
  bool closed = false;
  modals.Once<CTimeSpectrumDlg>([&](CTimeSpectrumDlg& d) {
    auto* count = static_cast<QLineEdit*>(optest::Control(d, CTimeSpectrumDlg::IDC_COUNT));
    optest::Type(count, "2");
    optest::Key(count, Qt::Key_Return);
    EXPECT_NEAR(std::atof(plat::ui::Text(d, CTimeSpectrumDlg::IDC_NAME_FIRST + 8 + 3).c_str()), last, 0.01 * last);
    optest::Press(d, plat::IDOK);
    closed = true;
  });
  Command(cmd::kTimeResolvedSpectrum);
  ASSERT_TRUE(optest::PumpUntil([&] { return closed; }, 20)) << ::testing::PrintToString(modals.seen);
  EXPECT_DOUBLE_EQ(Data().GetTimeSpectrumCond().XUnit, 1000.0);
}

// The module is switched to the time range the operator chooses in the
// condition dialog, and the list keeps showing that range.
TEST_F(LifetimeByHand, TheModulesTimeRangeStaysAsChosen) {
  ASSERT_TRUE(Start({"UseBoard=2", "BoardConfig=2"})) << ::testing::PrintToString(boxes.Texts());
  bool done = false;
  modals.Once<Dlg>([&](Dlg& d) {
    auto* range = static_cast<QComboBox*>(optest::Control(d, Dlg::IDC_RANGE));
    ASSERT_GT(range->count(), 1);
    for (int i = range->count() - 1; i >= 0; --i)
      EXPECT_TRUE(optest::Choose(range, i)) << "range " << i << " went back to " << range->currentIndex();
    optest::Press(d, plat::IDCANCEL);
    done = true;
  });
  Command(cmd::kLifetimeMeasurement);
  ASSERT_TRUE(optest::PumpUntil([&] { return done; }, 60)) << ::testing::PrintToString(modals.seen);
}

// The decay of the simulated sample (lifetimes 1, 4 and 12 ns) fitted with
// three components and the first lifetime held at 1000 ps, as the operator
// sets it in Tau Setup: the lifetimes, amplitudes and background the list
// shows, put back into the fit's model (each exponential convolved by
// trapezoids with the excitation the fit used), give the fit curve the decay
// keeps, and the free lifetimes are the sample's.
TEST_F(LifetimeByHand, AFitWithAHeldLifetimeListsTheValuesOfItsCurve) {
  std::vector<std::string> settings = kQuick;
  settings.push_back("[LifetimeColSelectData] BG=1");
  // The expected counts, without photon noise: the free lifetimes are held
  // against the sample's whatever the draw.
  settings.push_back("[Simulator] Noise=0");
  ASSERT_TRUE(Start(settings)) << ::testing::PrintToString(boxes.Texts());
  if (!Button(cmd::kShutterOpen)->isChecked()) Command(cmd::kShutterOpen);
  modals.Always<CIRFMeasConditionDlg>([](CIRFMeasConditionDlg& d) { optest::Press(d, plat::IDOK); });
  modals.Always<Dlg>([](Dlg& d) { optest::Press(d, plat::IDOK); });
  modals.Always<CRateCheckDlg>([](CRateCheckDlg& d) { optest::Press(d, plat::IDOK); });
  modals.Always<CLifetimeAddMeasureDlg>([](CLifetimeAddMeasureDlg& d) { optest::Press(d, plat::IDCANCEL); });
  ASSERT_TRUE(MeasureIrfThenDecay(120));
  CDataManager& dm = Data();
  ASSERT_EQ(dm.GetLifetimeProfile(0)->HasIRF, 1);
  ClickRow(0);

  modals.Once<CTauSetupDlg>([](CTauSetupDlg& d) {
    optest::Click(optest::Control(d, CTauSetupDlg::kTauFixed[0]));
    optest::Type(static_cast<QLineEdit*>(optest::Control(d, CTauSetupDlg::kTauEdit[0])), "1000");
    optest::Press(d, plat::IDOK);
  });
  optest::Click(View().GetDlgItem(CLifetimeMeasView::IDC_TAU_SETUP));
  ASSERT_TRUE(
      optest::Choose(static_cast<QComboBox*>(View().GetDlgItem(CLifetimeMeasView::IDC_ORDER)), QString("3rd Order")));
  modals.Always<CWaitForAnalyzeDlg>([](CWaitForAnalyzeDlg&) {});  // ends by itself

  // As measured, then with a background level of 300 counts subtracted (set
  // by hand in the background set-up): the decay then goes to the fit
  // divided by its peak less that level.
  for (const bool subtracted : {false, true}) {
    SCOPED_TRACE(subtracted ? "background subtracted" : "as measured");
    if (subtracted) {
      modals.Once<CBGSubSetupDlg>([](CBGSubSetupDlg& d) {
        optest::Click(optest::Control(d, CBGSubSetupDlg::IDC_MANUAL));
        optest::Type(static_cast<QLineEdit*>(optest::Control(d, CBGSubSetupDlg::IDC_EM_BG)), "300");
        optest::Press(d, CBGSubSetupDlg::IDC_OK);
      });
      optest::Click(View().GetDlgItem(CLifetimeMeasView::IDC_BGSUB_SETUP));
      ASSERT_TRUE(optest::PumpUntil([&] { return dm.GetLifetimeProfile(0)->BGSetup.emissionBG == 300.0; }, 10))
          << ::testing::PrintToString(modals.seen);
      optest::Click(View().GetDlgItem(CLifetimeMeasView::IDC_BGSUB));
      ASSERT_EQ(dm.GetLifetimeProfile(0)->BGSubtracted, 1);
    }
    dm.GetLifetimeProfile(0)->ComponentCount = 0;
    optest::Click(View().GetDlgItem(CLifetimeMeasView::IDC_FITTING));
    ASSERT_TRUE(optest::PumpUntil([&] { return dm.GetLifetimeProfile(0)->ComponentCount == 3; }, 300))
        << ::testing::PrintToString(modals.seen) << ::testing::PrintToString(boxes.Texts());

    // What the list shows (lifetimes in ps, the unit shown).
    auto cell = [&](int column) { return std::atof(List().item(0, column)->text().toStdString().c_str()); };
    const double ps = dm.GetTimeUnitFactor();
    ASSERT_EQ(ps, 1000.0);
    const double tau[] = {cell(7) / ps, cell(8) / ps, cell(9) / ps};
    const double a[] = {cell(12), cell(13), cell(14)};
    const double background = cell(17);
    EXPECT_DOUBLE_EQ(tau[0], 1.0);
    EXPECT_NEAR(tau[1], 4.0, 1.0);
    EXPECT_NEAR(tau[2], 12.0, 3.0);
    for (double v : a) EXPECT_GT(v, 0.0);

    const CLifetimeProfData& p = *dm.GetLifetimeProfile(0);
    EXPECT_LT(p.ChiSquare, 2.0);
    const int n = static_cast<int>(p.Counts.size());
    const Series& excitation = p.IRFNormalized.Values();
    std::vector<double> half(static_cast<std::size_t>(n), 0.0);
    for (int j = 0; j < n; ++j) {
      const int from = j + p.IRFShift;  // the fit shifted the excitation by -IRFShift
      if (from >= p.CursorIndex[2] && from <= p.CursorIndex[3])
        half[static_cast<std::size_t>(j)] = excitation[static_cast<std::size_t>(from)] / 2;
    }
    std::vector<double> model(static_cast<std::size_t>(n), background);
    const double dt = p.Time[1] - p.Time[0];
    for (int k = 0; k < 3; ++k) {
      const double f = std::exp(-dt / tau[k]);
      double c = half[0];
      for (int j = 1; j < n; ++j) {
        c = (c + half[static_cast<std::size_t>(j - 1)]) * f + half[static_cast<std::size_t>(j)];
        model[static_cast<std::size_t>(j)] += a[k] * c;
      }
    }
    const double peak = *std::max_element(p.Fit.begin(), p.Fit.end());
    double worst = 0.0;
    for (int j = p.CursorIndex[0]; j <= p.CursorIndex[1]; ++j)
      worst = std::max(worst, std::fabs(model[static_cast<std::size_t>(j)] - p.Fit[static_cast<std::size_t>(j)]));
    // The list's six digits bound the difference.
    EXPECT_LT(worst, 1e-4 * peak) << "the curve peaks at " << peak << "; listed tau " << tau[0] << ", " << tau[1]
                                  << ", " << tau[2] << " ns, A " << a[0] << ", " << a[1] << ", " << a[2] << ", chi2 "
                                  << p.ChiSquare;
  }
}

// "Delete" leaves the row of the deleted decay to the next one, which then
// shows as a click on it shows it: its data information, its own fit
// ranges and its fit curve, nothing of the deleted decay. With one row left,
// that row shows itself and a click on it changes nothing.
TEST_F(LifetimeByHand, ADeletedDecaysRowShowsTheDecayThatTakesIt) {
  ASSERT_TRUE(Start({"XUnitMode=1"})) << ::testing::PrintToString(boxes.Texts());
  OpenFittedDecays({440, 450, 460});
  std::vector<Shown> own;
  for (int r = 0; r < 3; ++r) {
    ClickRow(r);
    own.push_back(Showing());
    ASSERT_FALSE(own.back().fit.empty()) << r;
  }
  ASSERT_NE(own[0].info, own[1].info);
  ASSERT_NE(own[0].cursors, own[1].cursors);
  ASSERT_NE(own[1].fit, own[2].fit);
  QWidget* remove = View().GetDlgItem(CLifetimeMeasView::IDC_DELETE);

  ClickRow(0);
  optest::Click(remove);
  ASSERT_EQ(Data().GetLifetimeProfileCount(), 2);
  EXPECT_EQ(View().SelectedIndex(), 0);
  EXPECT_EQ(Showing(), own[1]);

  ClickRow(1);
  optest::Click(remove);
  ASSERT_EQ(Data().GetLifetimeProfileCount(), 1);
  EXPECT_EQ(Showing(), own[1]);
  ClickRow(0);
  EXPECT_EQ(Showing(), own[1]);
}

// The four cursor edits take a time typed before the time origin and one
// below one unit (a minus sign, a point, a leading zero), but no plus sign;
// a time outside the decay is put on its end.
TEST_F(LifetimeByHand, TheCursorEditsTakeTheTimesOfTheDecay) {
  ASSERT_TRUE(Start({"XUnitMode=1"})) << ::testing::PrintToString(boxes.Texts());
  OpenFittedDecays({450}, -5.0);  // -5 ns to 20.5 ns
  ClickRow(0);
  struct Case {
    const char* typed;
    const char* shown;
    double value;
  };
  const Case cases[] = {
      {"-2.5", "-2.5", -2.5}, {"0.5", "0.5", 0.5}, {"0", "0", 0.0}, {"+3", "3", 3.0}, {"-20", "-5", -5.0},
  };
  const int ids[] = {CLifetimeMeasView::IDC_CURSOR1, CLifetimeMeasView::IDC_CURSOR2, CLifetimeMeasView::IDC_CURSOR3,
                     CLifetimeMeasView::IDC_CURSOR4};
  for (int k = 0; k < 4; ++k) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string("cursor ") + std::to_string(k + 1) + " typed " + c.typed);
      auto* edit = static_cast<QLineEdit*>(View().GetDlgItem(ids[k]));
      optest::Type(edit, c.typed);
      optest::Key(edit, Qt::Key_Return);
      EXPECT_EQ(edit->text().toStdString(), c.shown);
      EXPECT_DOUBLE_EQ(View().m_dCursor[static_cast<std::size_t>(k)], c.value);
    }
  }
}

// While each decay of a series is counted the window shows the fit ranges
// the measurement gave it, none at 0: cursors 1 and 3 at 30 % of its time
// axis (the card has no cursor stop for cursor 3), cursors 2 and 4 at 70 %.
TEST_F(LifetimeByHand, EachDecayShowsItsFourCursorsWhileItIsCounted) {
  std::vector<std::string> settings = optest::TimeSeriesSettings(450, 460, 10, 3);
  settings.push_back("XUnitMode=1");
  ASSERT_TRUE(Start(settings)) << ::testing::PrintToString(boxes.Texts());
  if (!Button(cmd::kShutterOpen)->isChecked()) Command(cmd::kShutterOpen);
  modals.Always<Dlg>([](Dlg& d) { optest::Press(d, plat::IDOK); });
  modals.Always<CRateCheckDlg>([](CRateCheckDlg& d) { optest::Press(d, plat::IDOK); });
  modals.Always<CLifetimeAddMeasureDlg>([](CLifetimeAddMeasureDlg& d) { optest::Press(d, plat::IDCANCEL); });
  Command(cmd::kLifetimeMeasurement);
  const int ids[] = {CLifetimeMeasView::IDC_CURSOR1, CLifetimeMeasView::IDC_CURSOR2, CLifetimeMeasView::IDC_CURSOR3,
                     CLifetimeMeasView::IDC_CURSOR4};
  for (int decay = 0; decay < 2; ++decay) {
    SCOPED_TRACE(decay == 0 ? "first decay" : "second decay");
    // Counted a while: the decay is drawn, listed and selected.
    ASSERT_TRUE(optest::PumpUntil(
        [&] {
          return List().GetItemCount() == decay + 1 && View().SelectedIndex() == decay &&
                 Measurement().IsMeasureThreadRunning() && !Measurement().Preparing();
        },
        60))
        << ::testing::PrintToString(modals.seen) << ::testing::PrintToString(boxes.Texts());
    optest::Pump(500);
    ASSERT_TRUE(Measurement().IsMeasureThreadRunning());
    std::vector<double> t;
    {
      auto lock = Data().LockLists();
      t = Data().GetLifetimeProfile(decay)->TimeDisplay;
    }
    ASSERT_FALSE(t.empty());
    const double n = static_cast<double>(t.size() - 1);
    const double at30 = t[static_cast<std::size_t>(0.3 * n)];
    const double at70 = t[static_cast<std::size_t>(0.7 * n)];
    const double expected[] = {at30, at70, at30, at70};
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(std::atof(Edit(ids[k]).c_str()), expected[k], 1e-4 * t.back()) << "cursor " << k + 1;
  }
  ASSERT_TRUE(WaitMeasurementEnd()) << ::testing::PrintToString(modals.seen);
}

}  // namespace
