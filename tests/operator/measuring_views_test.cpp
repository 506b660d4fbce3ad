// The buttons of every measurement window while a measurement of any kind
// runs: what works on the data waits until the measurement has ended, in
// the windows of the other kinds as in its own.
#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/boards/ui/TDCPreMeasureSetting.h"
#include "app/data/DataManager.h"
#include "app/program/CommandRules.h"
#include "app/shell/LumivexApp.h"
#include "app/views/irf/IrfMeasConditionDlg.h"
#include "app/views/irf/IrfMeasView.h"
#include "app/views/lifetime/LifetimeAddMeasureDlg.h"
#include "app/views/lifetime/LifetimeMeasConditionDlg.h"
#include "app/views/lifetime/LifetimeMeasView.h"
#include "app/views/spectrum/SpectMeasConditionDlg.h"
#include "app/views/spectrum/SpectMeasView.h"
#include "app/views/spectrum/SpectDialogs.h"
#include "tests/operator/operator_test_support.h"

namespace {

namespace cmd = program::cmd;
using shell::ViewKind;

struct RunCase {
  const char* name;
  int command;  // the command bar's measurement
};

class MeasuringViews : public optest::OperatorTest, public ::testing::WithParamInterface<RunCase> {
 protected:
  void Open(const std::string& rel) {
    fileAnswers = {TestData(rel)};
    Command(cmd::kFileOpen);
    optest::Pump(50);
  }
  // Clicks the name of the list's last row.
  static void ClickLastRow(QTableWidget& list) {
    const int last = list.rowCount() - 1;
    ASSERT_GE(last, 0);
    list.scrollToItem(list.item(last, 1));
    optest::Click(list.viewport(), list.visualItemRect(list.item(last, 1)).center());
  }
  CSpectMeasView& Spectrum() { return *ViewAs<CSpectMeasView>(ViewKind::kSpectrum); }
  CLifetimeMeasView& Lifetime() { return *ViewAs<CLifetimeMeasView>(ViewKind::kLifetime); }
  CIRFMeasView& Irf() { return *ViewAs<CIRFMeasView>(ViewKind::kIrf); }

  // The buttons that work on a window's data, by window and caption.
  std::map<std::string, QWidget*> DataButtons() {
    CSpectMeasView& s = Spectrum();
    CLifetimeMeasView& l = Lifetime();
    CIRFMeasView& i = Irf();
    return {
        {"spectrum Correction", &s.CorrectionButton},
        {"spectrum Smoothing", &s.SmoothingButton},
        {"spectrum Delete", &s.DeleteButton},
        {"spectrum Delete All", &s.DeleteAllButton},
        {"lifetime Tail Fit", l.GetDlgItem(CLifetimeMeasView::IDC_TAIL_FIT)},
        {"lifetime Fitting", l.GetDlgItem(CLifetimeMeasView::IDC_FITTING)},
        {"lifetime Delete", l.GetDlgItem(CLifetimeMeasView::IDC_DELETE)},
        {"lifetime Delete All", l.GetDlgItem(CLifetimeMeasView::IDC_DELETE_ALL)},
        {"lifetime BGsub Setup", l.GetDlgItem(CLifetimeMeasView::IDC_BGSUB_SETUP)},
        {"lifetime shift", l.GetDlgItem(CLifetimeMeasView::IDC_SHIFT_SPIN)},
        {"IRF Delete", i.Button(CIRFMeasView::IDC_DELETE)},
        {"IRF Delete All", i.Button(CIRFMeasView::IDC_DELETE_ALL)},
    };
  }
  std::vector<std::string> Enabled() {
    std::vector<std::string> on;
    for (const auto& [name, w] : DataButtons())
      if (w != nullptr && w->isEnabled()) on.push_back(name);
    return on;
  }
};

// With a spectrum, a decay and an IRF open, a row of each picked and Tail
// Fit ticked, every window's data buttons are on. A measurement of each kind, started from the
// command bar, turns them all off while it runs; Cancel ends it and brings
// them back.
TEST_P(MeasuringViews, NoWindowOffersItsDataButtonsWhileAMeasurementRuns) {
  ASSERT_TRUE(Start(
      {"AnisotrophyMeasure=1", "MeasType=0", "MoveWLWait=0", "BackgroundAverageCount=1", "BackgroundGetInterval=0"}))
      << ::testing::PrintToString(boxes.Texts());
  for (const char* file : {"tessellib/irf_v1.irf", "tessellib/spectrum_v9_tr.prf", "tessellib/decay_v9.dat"})
    Open(file);
  ClickLastRow(Spectrum().List);
  ClickLastRow(*Irf().List());
  ClickLastRow(Lifetime().List());
  // The decay has no IRF: Fitting fits its tail.
  optest::Click(Lifetime().GetDlgItem(CLifetimeMeasView::IDC_TAIL_FIT));
  const std::vector<std::string> before = Enabled();
  std::vector<std::string> all;
  for (const auto& [name, w] : DataButtons()) {
    ASSERT_NE(w, nullptr) << name;
    all.push_back(name);
  }
  ASSERT_EQ(before, all) << "a button was off before the measurement";

  if (!Button(cmd::kShutterOpen)->isChecked()) Command(cmd::kShutterOpen);
  // Each measurement runs for an hour unless cancelled.
  modals.Once<CLifetimeMeasConditionDlg>([](CLifetimeMeasConditionDlg& d) {
    EXPECT_TRUE(optest::Choose(static_cast<QComboBox*>(optest::Control(d, CLifetimeMeasConditionDlg::IDC_STOP)),
                               QString("Time")));
    optest::Type(static_cast<QLineEdit*>(optest::Control(d, CLifetimeMeasConditionDlg::IDC_STOP_VALUE)), "3600");
    optest::Press(d, plat::IDOK);
  });
  modals.Once<CIRFMeasConditionDlg>([](CIRFMeasConditionDlg& d) {
    EXPECT_TRUE(
        optest::Choose(static_cast<QComboBox*>(optest::Control(d, CIRFMeasConditionDlg::IDC_STOP)), QString("Time")));
    optest::Type(static_cast<QLineEdit*>(optest::Control(d, CIRFMeasConditionDlg::IDC_STOP_VALUE)), "3600");
    optest::Press(d, plat::IDOK);
  });
  modals.Once<CSpectMeasConditionDlg>([](CSpectMeasConditionDlg& d) {
    optest::Type(static_cast<QLineEdit*>(optest::Control(d, CSpectMeasConditionDlg::IDC_EMISSION_FROM)), "300");
    optest::Type(static_cast<QLineEdit*>(optest::Control(d, CSpectMeasConditionDlg::IDC_EMISSION_TO)), "800");
    optest::Type(static_cast<QLineEdit*>(optest::Control(d, CSpectMeasConditionDlg::IDC_STEP)), "1");
    optest::Type(static_cast<QLineEdit*>(optest::Control(d, CSpectMeasConditionDlg::IDC_DWELL)), "5");
    optest::Press(d, plat::IDOK);
  });
  modals.Always<CRateCheckDlg>([](CRateCheckDlg& d) { optest::Press(d, plat::IDOK); });
  modals.Always<CLifetimeAddMeasureDlg>([](CLifetimeAddMeasureDlg& d) { optest::Press(d, plat::IDCANCEL); });
  modals.Always<CSpectProgressDlg>([](CSpectProgressDlg&) {});

  Command(GetParam().command);
  ASSERT_TRUE(optest::PumpUntil([&] { return Button(cmd::kPause)->isVisible() && App().Devices().IsMeasuring(); }))
      << ::testing::PrintToString(modals.seen) << ::testing::PrintToString(boxes.Texts());
  optest::Pump(200);
  EXPECT_EQ(Enabled(), std::vector<std::string>{}) << "on while measuring";

  Command(cmd::kCancel);
  ASSERT_TRUE(WaitMeasurementEnd()) << ::testing::PrintToString(modals.seen);
  ASSERT_TRUE(optest::PumpUntil([&] { return Button(GetParam().command)->isVisible(); }));
  optest::Pump(100);
  EXPECT_EQ(Enabled(), all) << "off after the measurement";
}

INSTANTIATE_TEST_SUITE_P(EachKind, MeasuringViews,
                         ::testing::Values(RunCase{"lifetime", cmd::kLifetimeMeasurement},
                                           RunCase{"spectrum", cmd::kSpectrumMeasurement},
                                           RunCase{"irf", cmd::kIrfMeasurement}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
