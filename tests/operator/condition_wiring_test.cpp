// The program's own wiring as the operator meets it: every hook a step
// needs is set in the frame, the windows and the condition dialogs; the
// lifetime condition dialog saves before a series clears the data, asks
// again after a series, takes a manual wavelength list from its "Manual
// Setting..." buttons; the anisotropy window's "Tau Setup" and "Setup"
// reach its fit.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/boards/ui/TDCPreMeasureSetting.h"
#include "app/data/DataManager.h"
#include "app/instrument/ui/DlgCondWaveLength.h"
#include "app/messages/Messages.h"
#include "app/program/CommandRules.h"
#include "app/shell/MainFrame.h"
#include "app/shell/SaveDialogs.h"
#include "app/shell/ViewTable.h"
#include "app/views/anisotropy/AnisotropyMeasView.h"
#include "app/views/common/FitSetupDialogs.h"
#include "app/views/common/WaitForAnalyzeDlg.h"
#include "app/views/irf/IrfMeasConditionDlg.h"
#include "app/views/lifetime/LifetimeAddMeasureDlg.h"
#include "app/views/lifetime/LifetimeMeasConditionDlg.h"
#include "app/views/spectrum/SpectMeasConditionDlg.h"
#include "platform/core/hook_list.h"
#include "platform/core/numconv.h"
#include "tests/operator/operator_test_support.h"

namespace {

namespace cmd = program::cmd;
namespace fs = std::filesystem;
using optest::OperatorTest;
using shell::ViewKind;
using Dlg = CLifetimeMeasConditionDlg;

// ---- every hook a step needs is set ----------------------------------------

struct KindCase {
  const char* name;
  int measKind;  // 0 lifetime, 1 anisotropy
};
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class ProgramWiring : public OperatorTest, public ::testing::WithParamInterface<KindCase> {
 protected:
  // Notes each hook of a set that nothing else does the step of and that
  // the program left empty.
  plat::hooks::Visitor Note(const std::string& owner) {
    return [this, owner](const std::string& path, plat::hooks::Empty empty, bool set) {
      ++walked;
      if (empty == plat::hooks::Empty::kSkipsStep && !set) unset.push_back(owner + ": " + path);
    };
  }
  std::vector<std::string> unset;
  int walked = 0;
};

// The frame's sets, each window's and each condition dialog's as the
// measurement commands open them (the dialogs then cancelled).
TEST_P(ProgramWiring, EveryHookAStepNeedsIsSet) {
  const KindCase& k = GetParam();
  ASSERT_TRUE(Start({"AnisotrophyMeasure=1", k.measKind == 1 ? "MeasType=1" : "MeasType=0"}))
      << ::testing::PrintToString(boxes.Texts());
  std::vector<std::string> dialogs;
  modals.Always<plat::ui::Dialog>([this, &dialogs](plat::ui::Dialog& d) {
    dialogs.push_back(typeid(d).name());
    d.WalkHooks(Note(typeid(d).name()));
    optest::Press(d, plat::IDCANCEL);
  });
  const std::vector<int> commands =
      k.measKind == 1 ? std::vector<int>{cmd::kLifetimeMeasurement}
                      : std::vector<int>{cmd::kLifetimeMeasurement, cmd::kIrfMeasurement, cmd::kSpectrumMeasurement};
  for (int c : commands) {
    Command(c);
    ASSERT_TRUE(optest::PumpUntil([&] {
      return QApplication::activeModalWidget() == nullptr && Button(c)->isVisible();
    })) << ::testing::PrintToString(modals.seen);
  }
  if (k.measKind == 1) {
    EXPECT_EQ(dialogs, std::vector<std::string>{typeid(Dlg).name()});
  } else {
    EXPECT_EQ(dialogs, (std::vector<std::string>{typeid(Dlg).name(), typeid(CIRFMeasConditionDlg).name(),
                                                 typeid(CSpectMeasConditionDlg).name()}));
  }
  Frame().WalkHooks(Note("frame"));
  for (const shell::ViewRegistration& row : shell::ViewTable()) {
    if (!shell::ShownInKind(row, k.measKind)) continue;
    App().Activate(row.kind);
    plat::ui::View* v = View(row.kind);
    ASSERT_NE(v, nullptr) << row.templateName;
    v->WalkHooks(Note(row.templateName));
  }
  EXPECT_GT(walked, 80);
  EXPECT_TRUE(unset.empty()) << ::testing::PrintToString(unset);
}

INSTANTIATE_TEST_SUITE_P(EachKind, ProgramWiring, ::testing::Values(KindCase{"lifetime", 0}, KindCase{"anisotropy", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the lifetime condition dialog ------------------------------------------

// A time-resolved series over 440-450 nm for 1 s each.
const std::vector<std::string> kSeries = {"[LifetimeMeasCond0] MultiEMWL=2",
                                          "[LifetimeMeasCond0] TimeSpectrumEMWLAuto=0",
                                          "[LifetimeMeasCond0] TimeSpectrumEMWLStart=440",
                                          "[LifetimeMeasCond0] TimeSpectrumEMWLEnd=450",
                                          "[LifetimeMeasCond0] TimeSpectrumEMWLStep=10",
                                          "[LifetimeMeasCond0] StopConditionIndex=1",
                                          "[LifetimeMeasCond0] StopConditionValue1=1"};

class LifetimeConditionByHand : public OperatorTest {
 protected:
  void AddDecay(const std::string& name) {
    auto p = std::make_unique<CLifetimeProfData>();
    p->SetSize(256);
    p->Name = name;
    for (int i = 0; i < 256; ++i) {
      p->Time[i] = 0.1 * i;
      p->Counts[i] = 1000 - 3 * i;
    }
    Data().AddLifetimeProfile(std::move(p));
  }
  void AddSpectrum(const std::string& name) {
    auto p = std::make_unique<CSpectProfData>();
    p->SetSize(11);
    p->Name = name;
    for (int i = 0; i < 11; ++i) {
      p->Wavelength[i] = 400 + 10 * i;
      p->Values[i] = 100 + i;
    }
    Data().AddSpectProfile(std::move(p));
  }
  std::vector<std::string> DecayNames() {
    CDataManager& dm = Data();
    auto lock = dm.LockLists();
    std::vector<std::string> names;
    for (int i = 0; i < dm.GetLifetimeProfileCount(); ++i) names.push_back(dm.GetLifetimeProfile(i)->Name);
    return names;
  }
  std::vector<double> DecayWavelengths() {
    CDataManager& dm = Data();
    auto lock = dm.LockLists();
    std::vector<double> w;
    for (int i = 0; i < dm.GetLifetimeProfileCount(); ++i)
      w.push_back(dm.GetLifetimeProfile(i)->MeasCondition.EmissionWavelength);
    return w;
  }
  int Spectra() {
    CDataManager& dm = Data();
    auto lock = dm.LockLists();
    return dm.GetSpectProfileCount();
  }
  bool Asked(unsigned id) const {
    const std::vector<std::string> t = boxes.Texts();
    return std::count(t.begin(), t.end(), res::LoadString(id)) > 0;
  }
  // The dialogs of a measurement's start and end other than the condition
  // dialog: the card's rate check passed, no counts added.
  void PassTheChecks() {
    modals.Always<CRateCheckDlg>([](CRateCheckDlg& d) { optest::Press(d, plat::IDOK); });
    modals.Always<CLifetimeAddMeasureDlg>([](CLifetimeAddMeasureDlg& d) { optest::Press(d, plat::IDCANCEL); });
  }
  // The lifetime command, to the end of what it started (a whole series).
  void Measure() {
    if (!Button(cmd::kShutterOpen)->isChecked()) Command(cmd::kShutterOpen);
    Command(cmd::kLifetimeMeasurement);
    ASSERT_TRUE(optest::PumpUntil([&] { return Button(cmd::kPause)->isVisible(); }))
        << ::testing::PrintToString(modals.seen) << ::testing::PrintToString(boxes.Texts());
    ASSERT_TRUE(optest::PumpUntil(
        [&] { return Button(cmd::kLifetimeMeasurement)->isVisible() && !App().Devices().IsMeasuring(); }, 90))
        << ::testing::PrintToString(modals.seen) << ::testing::PrintToString(boxes.Texts());
  }
  std::string Saves() const { return ProgramFolder() + "/saves"; }
};

// "Yes" to the multi-data question: the save dialog comes, the set is
// written with the data as they were, and only then the series clears the
// decays and the spectra.
TEST_F(LifetimeConditionByHand, YesSavesTheSetBeforeTheSeriesClearsTheData) {
  ASSERT_TRUE(Start(kSeries)) << ::testing::PrintToString(boxes.Texts());
  fs::create_directories(Saves());
  AddDecay("Before");
  AddSpectrum("Spectrum before");
  PassTheChecks();
  modals.Once<Dlg>([](Dlg& d) { optest::Press(d, plat::IDOK); });
  bool heldWhenSaved = false;
  modals.Once<CSaveZelDlg>([this, &heldWhenSaved](CSaveZelDlg& d) {
    heldWhenSaved = DecayNames() == std::vector<std::string>{"Before"} && Spectra() == 1;
    optest::Type(static_cast<QLineEdit*>(optest::Control(d, CSaveZelDlg::kFolder)), Saves());
    optest::Type(static_cast<QComboBox*>(optest::Control(d, CSaveZelDlg::kName))->lineEdit(), "before");
    optest::Press(d, plat::IDOK);
  });
  Measure();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(Asked(Dlg::kClearData)) << ::testing::PrintToString(boxes.Texts());
  ASSERT_TRUE(modals.Saw<CSaveZelDlg>()) << ::testing::PrintToString(modals.seen);
  EXPECT_TRUE(heldWhenSaved);
  EXPECT_TRUE(fs::exists(Saves() + "/before/before.zel"));
  EXPECT_EQ(DecayWavelengths(), (std::vector<double>{440, 450}));
  EXPECT_EQ(Spectra(), 0);

  // The set written is the data of before the series.
  boxes.answers = {plat::IDNO};  // the series' data go unsaved
  fileAnswers = {Saves() + "/before/before.zel"};
  Command(cmd::kFileOpen);
  optest::Pump(50);
  EXPECT_EQ(DecayNames(), std::vector<std::string>{"Before"});
  EXPECT_EQ(Spectra(), 1);
}

// The save dialog cancelled: the condition dialog stays open and nothing
// is cleared or measured.
TEST_F(LifetimeConditionByHand, ACancelledSaveClearsNothing) {
  ASSERT_TRUE(Start(kSeries)) << ::testing::PrintToString(boxes.Texts());
  AddDecay("Before");
  AddSpectrum("Spectrum before");
  bool stayedOpen = false;
  modals.Once<Dlg>([&stayedOpen](Dlg& d) {
    QPointer<Dlg> dlg(&d);
    optest::Press(d, plat::IDOK);
    stayedOpen = !dlg.isNull() && dlg->isVisible();
    if (stayedOpen) optest::Press(*dlg, plat::IDCANCEL);
  });
  modals.Once<CSaveZelDlg>([](CSaveZelDlg& d) { optest::Press(d, plat::IDCANCEL); });
  Command(cmd::kLifetimeMeasurement);
  ASSERT_TRUE(optest::PumpUntil([&] {
    return QApplication::activeModalWidget() == nullptr && Button(cmd::kLifetimeMeasurement)->isVisible();
  })) << ::testing::PrintToString(modals.seen);
  EXPECT_TRUE(Asked(Dlg::kClearData)) << ::testing::PrintToString(boxes.Texts());
  EXPECT_TRUE(modals.Saw<CSaveZelDlg>()) << ::testing::PrintToString(modals.seen);
  EXPECT_TRUE(stayedOpen);
  EXPECT_FALSE(App().Devices().IsMeasuring());
  EXPECT_EQ(Data().GetClearBeforeMeasure(), 0);
  EXPECT_EQ(DecayNames(), std::vector<std::string>{"Before"});
  EXPECT_EQ(Spectra(), 1);
}

// After a series, a single wavelength started from the dialog asks too:
// the series' decays would otherwise stay under the new one.
TEST_F(LifetimeConditionByHand, ASingleStartAfterASeriesAsks) {
  ASSERT_TRUE(Start(kSeries)) << ::testing::PrintToString(boxes.Texts());
  PassTheChecks();
  modals.Once<Dlg>([](Dlg& d) { optest::Press(d, plat::IDOK); });
  Measure();
  if (HasFatalFailure()) return;
  ASSERT_EQ(DecayWavelengths().size(), 2u);
  EXPECT_FALSE(Asked(Dlg::kClearData));  // nothing held before the series
  boxes.answer = [](const plat::MessageBoxRequest& r) {
    return r.text == res::LoadString(Dlg::kClearData) ? plat::IDNO : plat::DefaultAnswer(r.flags);
  };
  modals.Once<Dlg>([](Dlg& d) {
    optest::Press(d, Dlg::IDC_SINGLE);
    EXPECT_TRUE(optest::Choose(static_cast<QComboBox*>(optest::Control(d, Dlg::IDC_STOP)), "Time"));
    optest::Type(static_cast<QLineEdit*>(optest::Control(d, Dlg::IDC_STOP_VALUE)), "1");
    optest::Press(d, plat::IDOK);
  });
  Measure();
  if (HasFatalFailure()) return;
  EXPECT_TRUE(Asked(Dlg::kClearData)) << ::testing::PrintToString(boxes.Texts());
  EXPECT_EQ(DecayWavelengths().size(), 1u);
}

// An emission at the excitation (LED00, 280 nm) warns at the Start; "Reset
// emission wavelength" keeps the dialog open and measures nothing.
TEST_F(LifetimeConditionByHand, AnEmissionAtTheExcitationWarnsAtTheStart) {
  ASSERT_TRUE(Start(kSeries)) << ::testing::PrintToString(boxes.Texts());
  bool stayedOpen = false;
  modals.Once<Dlg>([this, &stayedOpen](Dlg& d) {
    optest::Press(d, Dlg::IDC_SINGLE);
    optest::Type(static_cast<QLineEdit*>(optest::Control(d, Dlg::IDC_EMISSION)), "280");
    modals.Once<CWaveLengthTooCloseDlg>([this](CWaveLengthTooCloseDlg& w) {
      modals.Once<Dlg>([](Dlg&) {});
      optest::Press(w, CWaveLengthTooCloseDlg::kResetId);
    });
    QPointer<Dlg> dlg(&d);
    optest::Press(d, plat::IDOK);
    stayedOpen = !dlg.isNull() && dlg->isVisible();
    if (stayedOpen) optest::Press(*dlg, plat::IDCANCEL);
  });
  Command(cmd::kLifetimeMeasurement);
  ASSERT_TRUE(optest::PumpUntil([&] {
    return QApplication::activeModalWidget() == nullptr && Button(cmd::kLifetimeMeasurement)->isVisible();
  })) << ::testing::PrintToString(modals.seen);
  EXPECT_TRUE(modals.Saw<CWaveLengthTooCloseDlg>()) << ::testing::PrintToString(modals.seen);
  EXPECT_TRUE(stayedOpen);
  EXPECT_FALSE(App().Devices().IsMeasuring());
}

// "Manual Setting..." of the time-resolved series opens the wavelength list;
// the list made there is the one measured.
TEST_F(LifetimeConditionByHand, ManualSettingMakesTheListMeasured) {
  ASSERT_TRUE(Start(kSeries)) << ::testing::PrintToString(boxes.Texts());
  PassTheChecks();
  bool listOpened = false;
  modals.Once<Dlg>([&listOpened](Dlg& d) {
    EXPECT_FALSE(optest::Control(d, Dlg::IDC_TRES_SETTING)->isEnabled());  // Auto: start, end and step
    optest::Press(d, Dlg::IDC_TRES_MANUAL);
    EXPECT_FALSE(optest::Control(d, Dlg::IDC_MULTI_SETTING)->isEnabled());
    optest::Press(d, Dlg::IDC_TRES_SETTING);
    listOpened = true;
    optest::Press(d, plat::IDOK);
  });
  modals.Once<CDlgCondWaveLength>([this](CDlgCondWaveLength& w) {
    // The condition dialog, modal again once the list has closed, is still
    // the handler's above.
    modals.Once<Dlg>([](Dlg&) {});
    auto* add = static_cast<QLineEdit*>(optest::Control(w, CDlgCondWaveLength::kAddEditId));
    for (const char* nm : {"455", "445"}) {
      optest::Type(add, nm);
      optest::Press(w, CDlgCondWaveLength::kAddId);
    }
    optest::Press(w, plat::IDOK);
  });
  Measure();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(listOpened);
  EXPECT_TRUE(modals.Saw<CDlgCondWaveLength>()) << ::testing::PrintToString(modals.seen);
  EXPECT_EQ(Data().GetLifetimeMeasCond().EMWLManualList[EMWL_TIME_SPECTRUM], (std::vector<int32_t>{455, 445}));
  EXPECT_EQ(DecayWavelengths(), (std::vector<double>{455, 445}));
}

// Both "Manual Setting..." buttons show their whole text beside their rows
// in English and in Japanese, and the list dialog opens over the dialog.
// With LUMIVEX_SHOTS set, both dialogs are saved there as PNG files.
TEST_F(LifetimeConditionByHand, ManualSettingButtonsFitInEitherLanguage) {
  for (res::Language language : {res::Language::kEnglish, res::Language::kJapanese}) {
    const std::string lang = language == res::Language::kEnglish ? "en" : "ja";
    SCOPED_TRACE(lang);
    modals.seen.clear();
    StartWith with;
    with.settings = kSeries;
    with.language = language;
    ASSERT_TRUE(Start(with)) << ::testing::PrintToString(boxes.Texts());
    const char* shots = std::getenv("LUMIVEX_SHOTS");
    modals.Once<Dlg>([&](Dlg& d) {
      optest::Press(d, Dlg::IDC_TRES_MANUAL);
      for (int id : {Dlg::IDC_MULTI_SETTING, Dlg::IDC_TRES_SETTING}) {
        auto* b = static_cast<QAbstractButton*>(optest::Control(d, id));
        EXPECT_EQ(b->text().toStdString(), res::Localized("Manual Setting...", "マニュアル設定..."));
        EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()) + 8, b->width()) << id;
        EXPECT_LE(b->geometry().right(), d.width()) << id;
      }
      if (shots != nullptr) d.grab().save(QString("%1/condwiring-144-%2.png").arg(shots).arg(lang.c_str()));
      optest::Press(d, Dlg::IDC_TRES_SETTING);
      optest::Press(d, plat::IDCANCEL);
    });
    modals.Once<CDlgCondWaveLength>([&](CDlgCondWaveLength& w) {
      modals.Once<Dlg>([](Dlg&) {});
      if (shots != nullptr) {
        QWidget* frame = App().MainFrame();
        frame->grab().save(QString("%1/condwiring-frame-%2.png").arg(shots).arg(lang.c_str()));
        w.grab().save(QString("%1/condwiring-224-%2.png").arg(shots).arg(lang.c_str()));
      }
      optest::Press(w, plat::IDCANCEL);
    });
    Command(cmd::kLifetimeMeasurement);
    ASSERT_TRUE(optest::PumpUntil([&] {
      return QApplication::activeModalWidget() == nullptr && Button(cmd::kLifetimeMeasurement)->isVisible();
    })) << ::testing::PrintToString(modals.seen);
    EXPECT_TRUE(modals.Saw<CDlgCondWaveLength>()) << ::testing::PrintToString(modals.seen);
    TearDown();
  }
  res::SetLanguage(res::Language::kEnglish);
}

// ---- the anisotropy window's fit set-up -------------------------------------

class AnisotropyFitByHand : public OperatorTest {
 protected:
  static constexpr double kTheta = 2.0, kR0 = 0.35, kG = 1.25, kDt = 0.05;
  static constexpr int kPoints = 400;

  // The four decays of r(t) = r0 exp(-t / theta), as a loaded set holds them.
  void LoadModel() {
    Data().VisitAnisotropy([](CAniProfData& a) {
      for (int k = 0; k < 4; ++k) {
        a.SetSize(k, kPoints);
        a.RowValid[static_cast<std::size_t>(k)] = 1;
        a.MeasCondition[static_cast<std::size_t>(k)].EmissionWavelength = 450;
      }
      for (int i = 0; i < kPoints; ++i) {
        const double t = kDt * i, intensity = 1e4 * std::exp(-t / 4.0), r = kR0 * std::exp(-t / kTheta);
        for (int k = 0; k < 4; ++k) a.Time[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)] = t;
        a.Data[0][static_cast<std::size_t>(i)] = intensity * (1 + 2 * r);
        a.Data[1][static_cast<std::size_t>(i)] = intensity * (1 - r) / kG;
        a.Data[3][static_cast<std::size_t>(i)] = intensity;
        a.Data[2][static_cast<std::size_t>(i)] = kG * intensity;
      }
    });
    Data().UpdateAnisotropyDisplayData();
    plat::SendMessage(View(ViewKind::kAnisotropy)->GetSafeHwnd(), WM_PROFILES_LOADED, 0, 0);
    optest::Pump(20);
  }
  void Click(int id) { optest::Click(ViewAs<CAnisotropyMeasView>(ViewKind::kAnisotropy)->GetDlgItem(id)); }
  CAniProfData Set() {
    return Data().VisitAnisotropy([](const CAniProfData& a) { return a; });
  }
};

// "Tau Setup" holds a lifetime for the fit; "Setup" moves the end of the
// fit range by its own rule: the fit then keeps that lifetime over that
// range.
TEST_F(AnisotropyFitByHand, TauSetupAndSetupReachTheFit) {
  ASSERT_TRUE(Start({"AnisotrophyMeasure=1", "MeasType=1"})) << ::testing::PrintToString(boxes.Texts());
  ASSERT_NE(ViewAs<CAnisotropyMeasView>(ViewKind::kAnisotropy), nullptr);
  LoadModel();
  Click(CAnisotropyMeasView::IDC_CREATE_DATA);
  ASSERT_NEAR(Set().Data[CAniProfData::ROW_R][0], kR0, 1e-9);

  // The dialog shows times in the display unit (ns times this factor).
  const double unit = Data().GetTimeUnitFactor();
  modals.Once<CTauSetupDlg>([unit](CTauSetupDlg& d) {
    optest::Click(optest::Control(d, CTauSetupDlg::kTauFixed[0]));
    optest::Type(static_cast<QLineEdit*>(optest::Control(d, CTauSetupDlg::kTauEdit[0])), plat::Format("%g", 3 * unit));
    optest::Press(d, plat::IDOK);
  });
  Click(CAnisotropyMeasView::IDC_TAU_SETUP);
  ASSERT_TRUE(
      optest::PumpUntil([&] { return modals.Saw<CTauSetupDlg>() && QApplication::activeModalWidget() == nullptr; }, 5))
      << ::testing::PrintToString(modals.seen);

  // The end 200 channels after the peak: 10 ns.
  modals.Once<CFittingSetupDlg>([](CFittingSetupDlg& d) {
    optest::Click(optest::Control(d, CFittingSetupDlg::IDC_USE_DEFAULT));
    EXPECT_TRUE(optest::Choose(static_cast<QComboBox*>(optest::Control(d, CFittingSetupDlg::IDC_EM_STATE_START)), 0));
    EXPECT_TRUE(optest::Choose(static_cast<QComboBox*>(optest::Control(d, CFittingSetupDlg::IDC_EM_STATE_END)), 1));
    EXPECT_EQ(static_cast<QComboBox*>(optest::Control(d, CFittingSetupDlg::IDC_EM_UNIT_END))->currentIndex(), 0);  // ch
    optest::Type(static_cast<QLineEdit*>(optest::Control(d, CFittingSetupDlg::IDC_EM_VALUE_END)), "200");
    optest::Press(d, plat::IDOK);
  });
  Click(CAnisotropyMeasView::IDC_FIT_SETUP);
  ASSERT_TRUE(optest::PumpUntil(
      [&] { return modals.Saw<CFittingSetupDlg>() && QApplication::activeModalWidget() == nullptr; }, 5))
      << ::testing::PrintToString(modals.seen);
  EXPECT_NEAR(Set().FitRangeTime[1], 200 * kDt * unit, 1e-6);

  modals.Always<CWaitForAnalyzeDlg>([](CWaitForAnalyzeDlg&) {});
  Click(CAnisotropyMeasView::IDC_FITTING);
  ASSERT_TRUE(optest::PumpUntil([&] { return Set().ComponentCount == 1; }, 20))
      << ::testing::PrintToString(modals.seen) << ::testing::PrintToString(boxes.Texts());
  const CAniProfData a = Set();
  EXPECT_NEAR(a.Tau[0], 3.0, 1e-6) << "the lifetime held";
  EXPECT_EQ(a.FitRangeIndex[1], 200);
}

}  // namespace
