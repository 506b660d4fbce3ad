// Every simulated board counts the sample through the instrument's one
// optical path, as the program drives it: a spectrum scan finds the
// sample's band, the counting rate follows the iris and the shutter.
#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/boards/ui/ParvelPreMeasureSetting.h"
#include "app/boards/ui/TDCPreMeasureSetting.h"
#include "app/data/DataManager.h"
#include "app/measurement/MeasManager.h"
#include "app/instrument/SpectrographPlugin.h"
#include "app/instrument/Zantor.h"
#include "app/instrument/ui/IrisSetting.h"
#include "app/measurement/ui/CountingRateDlgBar.h"
#include "app/program/CommandRules.h"
#include "app/program/ProgramDevices.h"
#include "app/shell/LumivexApp.h"
#include "app/shell/MainFrame.h"
#include "app/measurement/ui/AutoCountingRateAdjustDlg.h"
#include "app/views/lifetime/LifetimeAddMeasureDlg.h"
#include "app/views/lifetime/LifetimeMeasConditionDlg.h"
#include "app/views/lifetime/LifetimeMeasView.h"
#include "app/views/common/WaitForAnalyzeDlg.h"
#include "app/views/irf/IrfMeasConditionDlg.h"
#include "app/views/spectrum/SpectDialogs.h"
#include "app/views/spectrum/SpectMeasConditionDlg.h"
#include "sim/SimulatedDevices.h"
#include "sim/sample/SampleModel.h"
#include "sim/spectrograph/SimulatedSpectrograph.h"
#include "sim/tcc900/TCC900Card.h"
#include "sim/zantor/control_unit.h"
#include "tests/operator/operator_test_support.h"

namespace {

namespace cmd = program::cmd;

struct BoardCase {
  const char* name;
  std::vector<std::string> settings;
  bool scan;              // a spectrum scan finds the band
  bool rate;              // the rate bar follows the iris and the shutter
  bool protection;        // the open iris trips the protection
  const char* open = "";  // why a row is skipped
};
void PrintTo(const BoardCase& c, std::ostream* os) { *os << c.name; }

// Fast scans; a fixed seed keeps a failure reproducible.
const std::vector<std::string> kQuick = {"MoveWLWait=0", "BackgroundAverageCount=1", "BackgroundGetInterval=0",
                                         "[Simulator] Seed=45"};

const BoardCase kBoards[] = {
    {"card", {"BoardConfig=0", "UseBoard=0"}, true, true, true},
    // The Parvel board scans over its longest range: a sweep of 6.5 ms holds
    // the pulses of a 10 MHz clock, one alone holds a fraction of a count.
    {"parvel", {"BoardConfig=1", "UseBoard=1", "[ScanSetting] Timerange=8"}, true, true, false},
    {"module", {"BoardConfig=2", "UseBoard=2", "[TDC-Setup] Quillon01Setup=1"}, true, true, true},
    {"spectrograph", {"BoardConfig=0", "UseBoard=0", "MonochromatorType=1"}, true, false, false},
};

class OpticalPath : public optest::OperatorTest, public ::testing::WithParamInterface<BoardCase> {
 protected:
  // LUMIVEX_SHOTS_LANGUAGE=ja runs in Japanese (for the pictures).
  bool StartOn(const BoardCase& c) {
    StartWith with;
    with.settings = kQuick;
    with.settings.insert(with.settings.end(), c.settings.begin(), c.settings.end());
    with.language = optest::ShotLanguage();
    return Start(with);
  }
  // Returns once the unit's shutter has moved: the program sends the
  // command on, and a scan started before would find it still closed.
  void Shutter(bool open) {
    QAbstractButton* b = Button(open ? cmd::kShutterOpen : cmd::kShutterClose);
    if (b != nullptr && !b->isChecked()) Command(open ? cmd::kShutterOpen : cmd::kShutterClose);
    auto unit = sim::SimulatedControlUnit();
    ASSERT_NE(unit, nullptr);
    ASSERT_TRUE(optest::PumpUntil([&] { return unit->State().shutterOpen == open; }));
  }
  // Points the emission monochromator at the sample's band.
  void AtTheBand(CZantor& z) {
    ASSERT_FALSE(z.m_monoTable.empty());
    const auto nearest = std::min_element(z.m_monoTable.begin(), z.m_monoTable.end(), [](double a, double b) {
      return std::abs(a - sim::sample::kBandCentreNm) < std::abs(b - sim::sample::kBandCentreNm);
    });
    ASSERT_EQ(z.MoveGrating(static_cast<int>(nearest - z.m_monoTable.begin())), 0);
  }
  // The two counters the rate bar shows, read after the monitor's next
  // readings: it reads once a second, so two seconds hold a whole reading
  // taken after the last change.
  std::pair<double, double> Rates() {
    optest::Pump(2100);
    CCountingRateDlgBar* bar = Frame().RateBar();
    return {bar->m_pStart->text().trimmed().toDouble(), bar->m_pStop->text().trimmed().toDouble()};
  }
};

// A scan over the band: the largest value stands at the band's centre and
// stands well above both ends.
TEST_P(OpticalPath, AScanPeaksAtTheBandCentre) {
  if (!GetParam().scan) GTEST_SKIP() << "not yet through this board's scan: " << GetParam().open;
  ASSERT_TRUE(StartOn(GetParam())) << ::testing::PrintToString(boxes.Texts());
  Frame().setGeometry(0, 0, 1280, 1000);
  {
    auto c = Data().EditSpectMeasCond(Data().GetSettings().UseBoard);
    c->EmissionWavelengthFrom = 350.0;
    c->EmissionWavelengthTo = 550.0;
    c->StepWidth = 10.0;
    c->DwellTime = 0.1;
  }
  modals.Always<CSpectMeasConditionDlg>([](CSpectMeasConditionDlg& d) { optest::Press(d, plat::IDOK); });
  modals.Always<CSpectProgressDlg>([](CSpectProgressDlg&) {});
  Shutter(true);
  Command(cmd::kSpectrumMeasurement);
  ASSERT_TRUE(optest::PumpUntil([&] { return Button(cmd::kPause)->isVisible(); }))
      << ::testing::PrintToString(modals.seen) << ::testing::PrintToString(boxes.Texts());
  ASSERT_TRUE(WaitMeasurementEnd(120));
  ASSERT_TRUE(optest::PumpUntil([&] { return Button(cmd::kSpectrumMeasurement)->isVisible(); }));
  CDataManager& dm = Data();
  ASSERT_GE(dm.GetSpectProfileCount(), 1) << ::testing::PrintToString(boxes.Texts());
  const CSpectProfData& p = *dm.GetSpectProfile(dm.GetSpectProfileCount() - 1);
  ASSERT_GE(p.PointCount, 21);
  const auto top = std::max_element(p.Values.begin(), p.Values.begin() + p.PointCount);
  const size_t at = static_cast<size_t>(top - p.Values.begin());
  std::string values;
  for (int i = 0; i < p.PointCount; ++i)
    values += std::to_string(p.Wavelength[static_cast<size_t>(i)]) + ":" +
              std::to_string(p.Values[static_cast<size_t>(i)]) + " ";
  EXPECT_NEAR(p.Wavelength[at], sim::sample::kBandCentreNm, 10.0) << values;
  EXPECT_GT(*top, 5.0 * std::max(p.Values[0], p.Values[static_cast<size_t>(p.PointCount - 1)])) << values;
  EXPECT_GT(*top, 0.0) << values;
  optest::Pump(300);
  Shot(std::string("spectrum-") + GetParam().name);
}

// The rate falls at every step the iris closes, and with the shutter closed
// only the detector's dark counts are left.
TEST_P(OpticalPath, TheRateFollowsTheIrisAndTheShutter) {
  if (!GetParam().rate) GTEST_SKIP() << "not yet through this board's rate bar: " << GetParam().open;
  ASSERT_TRUE(StartOn(GetParam())) << ::testing::PrintToString(boxes.Texts());
  CZantor* z = App().Devices().Instrument();
  ASSERT_NE(z, nullptr);
  AtTheBand(*z);
  ASSERT_EQ(z->MoveIris(30), 0);
  Shutter(false);
  const std::pair<double, double> dark = Rates();
  Shutter(true);
  const std::pair<double, double> lit = Rates();
  // The photon counter is the one the shutter changes.
  const bool second = std::abs(lit.second - dark.second) > std::abs(lit.first - dark.first);
  auto photons = [second](const std::pair<double, double>& r) { return second ? r.second : r.first; };
  ASSERT_GT(photons(lit), 100.0 * std::max(1.0, photons(dark)));
  // The dark rate alone (30 per second): a few times it at most, as the
  // module's counts per 100 ms come out ten times over.
  EXPECT_LT(photons(dark), 300.0);
  double last = photons(lit);
  for (int iris : {20, 10, 5, 1}) {
    SCOPED_TRACE(iris);
    ASSERT_EQ(z->MoveIris(iris), 0);
    const double now = photons(Rates());
    EXPECT_LT(now, last);
    EXPECT_GT(now, 10.0 * photons(dark));
    last = now;
  }
}

// The iris check before a decay shows the counting ratio as the rate bar
// does: the module's ratio with its set-up factor below 10 is no
// percentage, and both show "-".
TEST_P(OpticalPath, TheRateCheckShowsTheRatioAsTheBarDoes) {
  const std::string board = GetParam().name;
  if (board != "card" && board != "module") GTEST_SKIP() << "no iris check before this board's decay";
  ASSERT_TRUE(StartOn(GetParam())) << ::testing::PrintToString(boxes.Texts());
  Shutter(true);
  std::string dialogRatio, barRatio;
  modals.Once<CLifetimeMeasConditionDlg>([](CLifetimeMeasConditionDlg& d) { optest::Press(d, plat::IDOK); });
  modals.Once<CRateCheckDlg>([&](CRateCheckDlg& d) {
    QWidget* rate = optest::Control(d, CRateCheckDlg::IDC_RATE);
    optest::PumpUntil([&] { return !rate->property("text").toString().trimmed().isEmpty(); }, 5);
    optest::Pump(1100);
    dialogRatio = rate->property("text").toString().trimmed().toStdString();
    barRatio = Frame().RateBar()->m_pRatio->text().trimmed().toStdString();
    optest::Press(d, plat::IDCANCEL);
  });
  modals.Always<CLifetimeAddMeasureDlg>([](CLifetimeAddMeasureDlg& d) { optest::Press(d, plat::IDCANCEL); });
  Command(cmd::kLifetimeMeasurement);
  ASSERT_TRUE(optest::PumpUntil([&] { return !dialogRatio.empty(); }, 30)) << ::testing::PrintToString(modals.seen);
  ASSERT_TRUE(WaitMeasurementEnd());
  EXPECT_EQ(dialogRatio == "-", barRatio == "-") << dialogRatio << " against the bar's " << barRatio;
  EXPECT_EQ(dialogRatio == "-", board == "module") << dialogRatio;
}

// At its band the sample is brighter than the detector may take with the
// iris open: the program's protection closes the shutter.
TEST_P(OpticalPath, AnOpenIrisTripsTheDetectorProtection) {
  if (!GetParam().protection) GTEST_SKIP() << "not yet through this board's monitor";
  ASSERT_TRUE(StartOn(GetParam())) << ::testing::PrintToString(boxes.Texts());
  CZantor* z = App().Devices().Instrument();
  ASSERT_NE(z, nullptr);
  auto unit = sim::SimulatedControlUnit();
  ASSERT_NE(unit, nullptr);
  AtTheBand(*z);
  Shutter(true);
  optest::Pump(1500);
  ASSERT_TRUE(unit->State().shutterOpen) << "closed at the narrowest iris";
  ASSERT_EQ(z->MoveIris(100), 0);
  EXPECT_TRUE(optest::PumpUntil([&] { return !unit->State().shutterOpen; }, 60))
      << ::testing::PrintToString(modals.seen) << ::testing::PrintToString(boxes.Texts()) << " rates "
      << Frame().RateBar()->m_pStart->text().toStdString() << " " << Frame().RateBar()->m_pStop->text().toStdString();
}

// The card's automatic counting-rate adjustment ("Iris Auto") before a
// measurement leaves the rate in its window below the target: 5 % of the
// trigger, less the offset and the tolerance.
TEST_P(OpticalPath, TheAutomaticAdjustmentReachesItsTarget) {
  const std::string board = GetParam().name;
  if (board != "card") GTEST_SKIP() << "the card's adjustment";
  BoardCase c = GetParam();
  c.settings.insert(c.settings.end(),
                    {"[IrisFilter] Iris Auto0=1", "[LifetimeMeasCond0] CountingRate=0.05",
                     "[LifetimeMeasCond0] StopConditionIndex=1", "[LifetimeMeasCond0] StopConditionValue1=1"});
  ASSERT_TRUE(StartOn(c)) << ::testing::PrintToString(boxes.Texts());
  modals.Always<CLifetimeMeasConditionDlg>([](CLifetimeMeasConditionDlg& d) { optest::Press(d, plat::IDOK); });
  modals.Always<CRateCheckDlg>([](CRateCheckDlg& d) { optest::Press(d, plat::IDOK); });
  modals.Always<CLifetimeAddMeasureDlg>([](CLifetimeAddMeasureDlg& d) { optest::Press(d, plat::IDCANCEL); });
  Shutter(true);
  Command(cmd::kLifetimeMeasurement);
  ASSERT_TRUE(optest::PumpUntil([&] { return Button(cmd::kPause)->isVisible(); }))
      << ::testing::PrintToString(modals.seen) << ::testing::PrintToString(boxes.Texts());
  ASSERT_TRUE(WaitMeasurementEnd(120));
  EXPECT_TRUE(modals.Saw<CAutoCountingRateAdjustDlg>()) << ::testing::PrintToString(modals.seen);
  EXPECT_EQ(Data().GetLifetimeProfileCount(), 1) << ::testing::PrintToString(boxes.Texts());
  const int iris = App().Devices().Instrument()->Current().m_irisPosition;
  EXPECT_GT(iris, 1);
  Shutter(true);
  const std::pair<double, double> r = Rates();
  // The card counts the photons on its start input here.
  const double ratio = r.second > 0 ? r.first / r.second : 0.0;
  const CDataManagerSettings& s = Data().GetSettings();
  const double upper = 0.05 - s.IrisAdjustOffset, lower = upper - s.IrisAdjustTolerance;
  // Poisson spread of the photon counter beside the window.
  const double spread = 5.0 * std::sqrt(std::max(1.0, r.first)) / std::max(1.0, r.second);
  EXPECT_GE(ratio, lower - spread) << "iris " << iris;
  EXPECT_LE(ratio, upper + spread) << "iris " << iris;
  Frame().setGeometry(0, 0, 1280, 1000);
  optest::Pump(300);
  Shot("adjustment-card");
}

// The operator's optical-intensity regulation: the set-up puts the emission
// at the sample's band and the light on, then the iris, typed by hand, brings
// the rate bar's photon rate into a window of 8 to 16 times its rate at the
// narrowest iris, as a bisection of the iris would on the instrument.
TEST_P(OpticalPath, TheIntensityRegulationReachesItsTarget) {
  const bool spectrograph = std::string(GetParam().name) == "spectrograph";
  if (!GetParam().rate && !spectrograph) GTEST_SKIP() << "not yet through this board's rate bar";
  ASSERT_TRUE(StartOn(GetParam())) << ::testing::PrintToString(boxes.Texts());
  CZantor* z = App().Devices().Instrument();
  ASSERT_NE(z, nullptr);
  auto unit = sim::SimulatedControlUnit();
  ASSERT_NE(unit, nullptr);
  Frame().setGeometry(0, 0, 1280, 1000);
  if (spectrograph) {
    // The plug-in is the emission path: the detector sees the sample at its
    // wavelength (the set-up's emission moves the instrument's grating).
    auto* devices = dynamic_cast<program::ProgramDevices*>(&App().Devices());
    ASSERT_NE(devices, nullptr);
    CSpectrographPlugin* plugin = devices->Spectrograph();
    ASSERT_EQ(plugin->SetWavelength(sim::sample::kBandCentreNm), 1);
    ASSERT_TRUE(optest::PumpUntil([] { return sim::SimulatedSpectrographNm() == sim::sample::kBandCentreNm; }));
  }
  modals.Once<CIrisLightAdjustDlg>([](CIrisLightAdjustDlg& d) {
    optest::Type(static_cast<QLineEdit*>(optest::Control(d, CIrisLightAdjustDlg::kEmissionId)), "450");
    optest::Choose(static_cast<QComboBox*>(optest::Control(d, CIrisLightAdjustDlg::kFilterId)), 0);
    optest::Press(d, plat::IDOK);
  });
  bool done = false, reached = false, lightOn = false;
  std::string trail;
  modals.Once<CIrisSetting>([&](CIrisSetting& d) {
    auto* iris = static_cast<QLineEdit*>(optest::Control(d, CIrisSetting::kIrisEditId));
    auto setIris = [&](int position) {
      optest::Type(iris, std::to_string(position));
      // The field is left (the offscreen windows move no focus themselves):
      // the iris moves.
      QFocusEvent left(QEvent::FocusOut, Qt::TabFocusReason);
      QCoreApplication::sendEvent(iris, &left);
    };
    optest::Press(d, CIrisSetting::kIrisManualId);
    setIris(1);
    const std::pair<double, double> dark = Rates();
    // Met again whenever it is modal again (once the set-up has closed):
    // still this handler's.
    modals.Always<CIrisSetting>([](CIrisSetting&) {});
    optest::Press(d, CIrisSetting::kSetupId);
    lightOn = unit->State().shutterOpen;
    const std::pair<double, double> lit = Rates();
    const bool second = std::abs(lit.second - dark.second) > std::abs(lit.first - dark.first);
    auto photons = [second](const std::pair<double, double>& r) { return second ? r.second : r.first; };
    const double lower = 8.0 * photons(lit), upper = 16.0 * photons(lit);
    int lo = 1, hi = 100;
    for (int step = 0; step < 8 && !reached; ++step) {
      const int mid = (lo + hi) / 2;
      setIris(mid);
      EXPECT_EQ(iris->text(), QString::asprintf("%03d", mid));
      const double now = photons(Rates());
      trail += std::to_string(mid) + ":" + std::to_string(now) + " ";
      if (now < lower)
        lo = mid;
      else if (now > upper)
        hi = mid;
      else
        reached = z->Current().m_irisPosition == mid;
    }
    trail += "window " + std::to_string(lower) + "-" + std::to_string(upper);
    optest::Pump(300);
    Shot(std::string("intensity-") + GetParam().name, &d);
    d.EndDialog(plat::IDOK);
    done = true;
  });
  Command(cmd::kIntensityRegulation);
  ASSERT_TRUE(optest::PumpUntil([&] { return done; }, 120)) << ::testing::PrintToString(modals.seen);
  EXPECT_TRUE(lightOn) << "the set-up's OK opens the shutter";
  EXPECT_TRUE(reached) << trail << ::testing::PrintToString(boxes.Texts());
  // Its end closes the shutter again.
  EXPECT_TRUE(optest::PumpUntil([&] { return !unit->State().shutterOpen; }, 10));
}

// The board's own regulation before a lifetime measurement ("Auto"): from
// the narrowest iris it steps the iris by 10, then 5, then 1 until the
// decay's peak lies in the band around its target, and ends by itself with
// the measurement at that iris. The module regulates so in its multi-stop
// ranges only, which the external light's timing offers.
TEST_P(OpticalPath, ThePreMeasurementRegulationReachesItsTarget) {
  const std::string board = GetParam().name;
  if (board != "parvel" && board != "module") GTEST_SKIP() << "the Parvel board's and the module's regulation";
  // The preparation withholds the module's multi-stop dialog: it asks for it
  // only while the board's pre-measurement flag is 0, and the flag is 1 from
  // the board's construction on. A lifetime measurement in "300 ns multi"
  // with the iris on automatic goes straight to its progress window. No other
  // way opens the dialog: the main frame runs it only when a preparation asks
  // (the anisotropy and Easy Measurement ones withhold it alike), and the
  // "Optical Intensity regulation" command opens the iris dialog instead.
  if (board == "module")
    GTEST_SKIP() << "the module's multi-stop regulation is opened only by a preparation, which withholds it";
  const bool parvel = board == "parvel";
  BoardCase c = GetParam();
  if (parvel)
    // The target is 3 counts: 100 triggers a pass (one read of them), 3 %,
    // the first range.
    c.settings.insert(c.settings.end(),
                      {"[IrisFilter] Iris Auto1=1", "[ScanSetting] TriggerNo=6",
                       "[LifetimeMeasCond1] StopConditionIndex=2", "[LifetimeMeasCond1] StopConditionValue2=1"});
  else
    c.settings.insert(c.settings.end(),
                      {"[IrisFilter] Iris Auto2=1", "[Excitation] LightSource2=1",
                       "[LifetimeMeasCond2] StopConditionIndex=1", "[LifetimeMeasCond2] StopConditionValue1=1"});
  ASSERT_TRUE(StartOn(c)) << ::testing::PrintToString(boxes.Texts());
  Frame().setGeometry(0, 0, 1280, 1000);
  AtTheBand(*App().Devices().Instrument());
  modals.Always<CLifetimeMeasConditionDlg>([parvel](CLifetimeMeasConditionDlg& d) {
    auto* range = static_cast<QComboBox*>(optest::Control(d, CLifetimeMeasConditionDlg::IDC_RANGE));
    std::string offered;
    for (int i = 0; i < range->count(); ++i) offered += range->itemText(i).toStdString() + "; ";
    if (!parvel) {
      EXPECT_TRUE(optest::Choose(range, QString("300 ns multi"))) << offered;
    }
    optest::Press(d, plat::IDOK);
  });
  modals.Always<CLifetimeAddMeasureDlg>([](CLifetimeAddMeasureDlg& d) { optest::Press(d, plat::IDCANCEL); });
  struct Seen {
    bool met = false, ended = false, stuck = false, shot = false;
    int result = -1, lower = 0, upper = 0, target = 0;
    double peak = -1.0;
    std::vector<int> irises;  // each position the dialog showed, in turn
  } seen;
  auto text = [](CPreviewRegulationDlg& d, int id) { return d.GetDlgItem(id)->property("text").toString().trimmed(); };
  auto watch = [&](CPreviewRegulationDlg& d, const CPreviewRegulationDlg::Ids& id) {
    seen.met = true;
    auto read = [&seen, &d, id, text] {
      seen.lower = d.GetLower();
      seen.upper = d.GetUpper();
      seen.target = d.GetTargetCount();
      bool ok = false;
      const double peak = text(d, id.peak).toDouble(&ok);
      if (ok) seen.peak = peak;
      const int iris = text(d, id.iris).toInt(&ok);
      if (ok && (seen.irises.empty() || seen.irises.back() != iris)) seen.irises.push_back(iris);
    };
    // Every shown iris position, and the state the dialog ends in.
    auto* timer = new QTimer(&d);
    QObject::connect(timer, &QTimer::timeout, &d, [&seen, &d, read, this, board] {
      read();
      // The dialog at its target, as it shows it before it closes.
      if (!seen.shot && seen.upper > 0 && seen.peak >= seen.lower && seen.peak <= seen.upper && d.isVisible()) {
        seen.shot = true;
        d.repaint();  // the counts just read, on the screen too
        Shot("premeasure-" + board, &d);
      }
    });
    timer->start(10);
    QObject::connect(&d, &QDialog::finished, &d, [&seen, &d, read, this, board](int result) {
      read();
      seen.result = result;
      seen.ended = true;
      if (!seen.shot) Shot("premeasure-" + board, &d);
    });
    // A regulation that stopped short leaves the dialog open: seen as it
    // stands, then cancelled.
    optest::PumpUntil([&seen, &d] { return seen.ended || !d.IsThreadRunning(); }, 60);
    optest::PumpUntil([&seen] { return seen.ended; }, 2);
    if (!seen.ended) {
      read();
      seen.stuck = true;
      optest::Press(d, plat::IDCANCEL);
    }
  };
  if (parvel)
    modals.Once<CParvelPreMeasureSetting>(
        [&](CParvelPreMeasureSetting& d) { watch(d, CParvelPreMeasureSetting::kIds); });
  else
    modals.Once<CTDCPreMeasureSetting>([&](CTDCPreMeasureSetting& d) { watch(d, CTDCPreMeasureSetting::kIds); });
  Shutter(true);
  Command(cmd::kLifetimeMeasurement);
  ASSERT_TRUE(optest::PumpUntil([&] { return seen.ended; }, 120))
      << ::testing::PrintToString(modals.seen) << ::testing::PrintToString(boxes.Texts());
  ASSERT_TRUE(WaitMeasurementEnd(120));
  const std::string trail = std::string(seen.stuck ? "stopped short, " : "") + "irises " +
                            ::testing::PrintToString(seen.irises) + " peak " + std::to_string(seen.peak) + " band " +
                            std::to_string(seen.lower) + "-" + std::to_string(seen.upper) + " target " +
                            std::to_string(seen.target) + " boxes " + ::testing::PrintToString(boxes.Texts());
  EXPECT_EQ(seen.result, plat::IDOK) << trail;
  EXPECT_GT(seen.target, 0) << trail;
  EXPECT_GE(seen.peak, seen.lower) << trail;
  EXPECT_LE(seen.peak, seen.upper) << trail;
  // From the narrowest iris up, by steps of 10, 5 and 1 that never grow
  // again (or up to the open end).
  const auto from = std::find(seen.irises.begin(), seen.irises.end(), 1);
  ASSERT_NE(from, seen.irises.end()) << trail;
  int step = 10;
  for (auto at = from + 1; at != seen.irises.end(); ++at) {
    const int now = std::abs(*at - *(at - 1));
    EXPECT_TRUE(now <= step && (now == 10 || now == 5 || now == 1 || *at == 100)) << trail;
    step = std::min(step, now);
  }
  const int iris = App().Devices().Instrument()->Current().m_irisPosition;
  EXPECT_GT(iris, 1) << trail;
  EXPECT_EQ(seen.irises.back(), iris) << trail;
  const std::vector<std::string> texts = boxes.Texts();
  for (unsigned id : {13029u, 14005u})
    EXPECT_EQ(std::find(texts.begin(), texts.end(), res::LoadString(id)), texts.end()) << trail;
  // The measurement ran after the regulation.
  EXPECT_EQ(Data().GetLifetimeProfileCount(), 1) << trail;
}

// The card's decay of the sample, with its photon noise and dark counts,
// fitted in the lifetime window with three free components: chi-square near
// 1 and the sample's lifetimes. Measured as an operator measures a fast
// decay: an LED pulse of about 1 ns, channels finer than the pulse (50 ns
// over 512 channels) and a peak count high enough for three lifetimes (100000). The
// fit's convolution of the measured excitation cannot follow a pulse about
// one channel wide: with the narrow pulse at 100 ns the chi-square comes out
// at 1.5 to 2.2 from the window's default fit range.
TEST_P(OpticalPath, AThreeComponentFitFindsTheSamplesLifetimes) {
  if (std::string(GetParam().name) != "card") GTEST_SKIP() << "the card's decay";
  BoardCase c = GetParam();
  c.settings.push_back("[Simulator] PulseFwhm=1.0");
  ASSERT_TRUE(StartOn(c)) << ::testing::PrintToString(boxes.Texts());
  // Two decays of 100000 counts are minutes of acquisition: from here the
  // simulated card's time runs 100 times as fast as real time, on from the
  // time it kept so far. Its counts per simulated second keep their Poisson
  // statistics; the program's own clocks are untouched.
  {
    const auto card = sim::SimulatedCard();
    ASSERT_NE(card, nullptr);
    using namespace std::chrono;
    const auto origin = steady_clock::now();
    const auto base = static_cast<uint64_t>(duration_cast<milliseconds>(origin.time_since_epoch()).count());
    card->SetClock([origin, base] {
      return base + static_cast<uint64_t>(100 * duration<double, std::milli>(steady_clock::now() - origin).count());
    });
  }
  Shutter(true);
  const QString range("50 ns"), peak("100000");
  auto condition = [&](plat::ui::Dialog& d, int rangeId, int peakId) {
    EXPECT_TRUE(optest::Choose(static_cast<QComboBox*>(optest::Control(d, rangeId)), range));
    static_cast<QLineEdit*>(optest::Control(d, peakId))->setText(peak);
    optest::Press(d, plat::IDOK);
  };
  modals.Always<CIRFMeasConditionDlg>([&](CIRFMeasConditionDlg& d) {
    condition(d, CIRFMeasConditionDlg::IDC_RANGE, CIRFMeasConditionDlg::IDC_STOP_VALUE);
  });
  modals.Always<CLifetimeMeasConditionDlg>([&](CLifetimeMeasConditionDlg& d) {
    condition(d, CLifetimeMeasConditionDlg::IDC_RANGE, CLifetimeMeasConditionDlg::IDC_STOP_VALUE);
  });
  modals.Always<CRateCheckDlg>([](CRateCheckDlg& d) { optest::Press(d, plat::IDOK); });
  modals.Always<CLifetimeAddMeasureDlg>([](CLifetimeAddMeasureDlg& d) { optest::Press(d, plat::IDCANCEL); });
  ASSERT_TRUE(MeasureIrfThenDecay(300));
  CDataManager& dm = Data();
  auto& view = *ViewAs<CLifetimeMeasView>(shell::ViewKind::kLifetime);
  QTableWidget& list = view.List();
  optest::Click(list.viewport(), list.visualItemRect(list.item(0, 1)).center());
  ASSERT_TRUE(
      optest::Choose(static_cast<QComboBox*>(view.GetDlgItem(CLifetimeMeasView::IDC_ORDER)), QString("3rd Order")));
  modals.Always<CWaitForAnalyzeDlg>([](CWaitForAnalyzeDlg&) {});  // ends by itself
  dm.GetLifetimeProfile(0)->ComponentCount = 0;
  optest::Click(view.GetDlgItem(CLifetimeMeasView::IDC_FITTING));
  ASSERT_TRUE(optest::PumpUntil([&] { return dm.GetLifetimeProfile(0)->ComponentCount == 3; }, 300))
      << ::testing::PrintToString(modals.seen) << ::testing::PrintToString(boxes.Texts());
  // The list shows the lifetimes in ps.
  auto cell = [&](int column) { return std::atof(list.item(0, column)->text().toStdString().c_str()); };
  std::vector<double> tau = {cell(7) / 1000.0, cell(8) / 1000.0, cell(9) / 1000.0};
  std::sort(tau.begin(), tau.end());
  const double chi2 = dm.GetLifetimeProfile(0)->ChiSquare;
  const std::string listed = "tau " + std::to_string(tau[0]) + ", " + std::to_string(tau[1]) + ", " +
                             std::to_string(tau[2]) + " ns, chi2 " + std::to_string(chi2);
  EXPECT_GE(chi2, 0.8) << listed;
  EXPECT_LE(chi2, 1.3) << listed;
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(tau[static_cast<size_t>(k)], sim::sample::kLifetimesNs[k], 0.05 * sim::sample::kLifetimesNs[k])
        << listed;
}

INSTANTIATE_TEST_SUITE_P(Boards, OpticalPath, ::testing::ValuesIn(kBoards),
                         [](const ::testing::TestParamInfo<BoardCase>& info) { return std::string(info.param.name); });

}  // namespace
