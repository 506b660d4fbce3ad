// The lifetime window as the operator works in it after measuring a series
// of decays over several emission wavelengths: the fit ranges of each decay,
// the check-all header of the list, the time-resolved spectra with the
// shipped settings and what deleting decays does to them; and the module's
// time range in the lifetime condition dialog.
#include <QAbstractButton>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/boards/ui/TDCPreMeasureSetting.h"
#include "app/data/DataManager.h"
#include "app/measurement/MeasManager.h"
#include "app/program/CommandRules.h"
#include "app/views/lifetime/FitRanges.h"
#include "app/views/lifetime/LifetimeAddMeasureDlg.h"
#include "app/views/lifetime/LifetimeMeasConditionDlg.h"
#include "app/views/lifetime/LifetimeMeasView.h"
#include "app/views/spectrum/SpectMeasView.h"
#include "app/views/spectrum/TimeSpectrumDlg.h"
#include "platform/ui/dialog_builders.h"
#include "tests/operator/operator_test_support.h"

namespace {

namespace cmd = shell::cmd;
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
};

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
        lifetime::AutoFitRange(p.Counts, p.HasIRF ? p.IRF.Values() : Series{}, p.TimeDisplay, dm.FittingSetup,
                               dm.FittingSetup.UseDefault != 0);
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
// the unit shown. "Delete" of a decay rebuilds them from the decays left, and
// "Delete All" takes them out of the spectrum window.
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

  const CTimeSpectrumData& spectra = dm.TimeSpectrumData;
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

  const std::vector<double> left = {dm.GetLifetimeProfile(1)->MeasCondition.EmissionWavelength,
                                    dm.GetLifetimeProfile(2)->MeasCondition.EmissionWavelength};
  ClickRow(0);
  optest::Click(View().GetDlgItem(CLifetimeMeasView::IDC_DELETE));
  ASSERT_EQ(dm.GetLifetimeProfileCount(), 2);
  EXPECT_EQ(spectra.WindowSpectrum[0].Wavelength, left);
  EXPECT_EQ(windowCurves(), (std::vector<std::size_t>{2, 2}));

  optest::Click(View().GetDlgItem(CLifetimeMeasView::IDC_DELETE_ALL));  // the question is answered with OK
  ASSERT_EQ(dm.GetLifetimeProfileCount(), 0);
  EXPECT_TRUE(windowCurves().empty());
  EXPECT_EQ(spectrum.List.GetItemCount(), 0);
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

}  // namespace
