// Every list of every condition dialog, with each board: the operator picks
// each item and the list shows it. The dialogs are those a measurement or
// set-up command opens, the dialogs their buttons open, the anisotropy
// condition and Easy Measurement's steps.
#include <QComboBox>
#include <QLineEdit>
#include <functional>

#include "app/boards/ui/ParvelSetupDlg.h"
#include "app/boards/ui/Quillon01Dialogs.h"
#include "app/boards/ui/TCC900SetupDialogs.h"
#include "app/instrument/ui/IrisSetting.h"
#include "app/instrument/ui/LightSetting.h"
#include "app/program/CommandRules.h"
#include "app/shell/EasyDialogs.h"
#include "app/shell/SMDialogs.h"
#include "app/views/irf/IrfMeasConditionDlg.h"
#include "app/views/lifetime/LifetimeMeasConditionDlg.h"
#include "app/views/spectrum/SpectMeasConditionDlg.h"
#include "tests/operator/operator_test_support.h"

namespace {

namespace cmd = program::cmd;

enum Board : unsigned { kCard = 1, kParvel = 2, kModule = 4, kEveryBoard = 7 };

struct BoardCase {
  const char* name;
  Board board;
  std::vector<std::string> settings;
};

class ConditionLists : public optest::OperatorTest, public ::testing::WithParamInterface<BoardCase> {
 protected:
  using Sweep = std::function<void(plat::ui::Dialog&)>;
  // Hands the next dialog of one class to the sweep.
  using Meet = void (*)(optest::Modals&, Sweep);
  template <class T>
  static void MeetOnce(optest::Modals& m, Sweep fn) {
    m.Once<T>([fn](T& d) { fn(d); });
  }
  template <class T>
  static void MeetAlways(optest::Modals& m, Sweep fn) {
    m.Always<T>([fn](T& d) { fn(d); });
  }

  // A button of a dialog that opens a dialog of its own, swept in turn.
  struct Inner {
    const char* name;
    int button;
    Meet meet;
    unsigned boards;
  };
  struct DialogCase {
    const char* name;
    int command;
    Meet meet;
    unsigned boards;
    std::vector<Inner> inner;
    // Meets the dialog each time it is modal again (after an inner one).
    Meet again = nullptr;
  };

  bool On(unsigned boards) const { return (boards & GetParam().board) != 0; }

  // Opens the dialog by its command, sweeps it and what its buttons open,
  // and leaves it by Cancel; the picks that did not show.
  void SweepDialog(const DialogCase& d) {
    SCOPED_TRACE(d.name);
    bool met = false;
    std::vector<std::string> wrong, missed;
    d.meet(modals, [&](plat::ui::Dialog& dlg) {
      met = true;
      wrong = PickEveryItem(dlg);
      for (const Inner& in : d.inner) {
        if (!On(in.boards)) continue;
        bool innerMet = false;
        in.meet(modals, [&](plat::ui::Dialog& inner) {
          innerMet = true;
          for (const std::string& w : PickEveryItem(inner)) wrong.push_back(std::string(in.name) + ": " + w);
          Leave(inner);
        });
        // The dialog, modal again once the inner one has closed, is still
        // the sweep's: not one for the suite to escape.
        if (d.again != nullptr) d.again(modals, [](plat::ui::Dialog&) {});
        optest::Press(dlg, in.button);
        if (!optest::PumpUntil([&] { return innerMet; }, 10)) missed.push_back(in.name);
      }
      Leave(dlg);
    });
    Command(d.command);
    ASSERT_TRUE(optest::PumpUntil([&] { return met && QApplication::activeModalWidget() == nullptr; }))
        << ::testing::PrintToString(modals.seen) << ::testing::PrintToString(boxes.Texts());
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
    EXPECT_TRUE(missed.empty()) << "not opened: " << ::testing::PrintToString(missed);
    modals.Clear();
  }

  // Picks every item of every list the operator can reach in dlg; each pick
  // that the list does not show afterwards is returned.
  static std::vector<std::string> PickEveryItem(plat::ui::Dialog& dlg) {
    std::vector<std::string> wrong;
    for (QComboBox* combo : dlg.findChildren<QComboBox*>()) {
      for (int i = 0; i < combo->count(); ++i) {
        // A pick may hide or disable lists (or this one): what is left out of
        // reach is not the operator's to pick.
        if (!combo->isVisible() || !combo->isEnabled()) break;
        const QString text = combo->itemText(i);
        optest::Choose(combo, i);
        if (combo->currentIndex() != i || combo->currentText() != text)
          wrong.push_back("list " + std::to_string(plat::ui::Dialog::ControlId(combo)) + " item " + std::to_string(i) +
                          " '" + text.toStdString() + "' shows '" + combo->currentText().toStdString() + "'");
      }
    }
    return wrong;
  }

  // Cancel where the dialog has one, else its OK (a set-up dialog that
  // only closes), else Escape (a dialog that acts at once).
  static void Leave(plat::ui::Dialog& dlg) {
    for (int id : {plat::IDCANCEL, plat::IDOK})
      if (QWidget* b = dlg.GetDlgItem(id); b != nullptr && b->isVisible()) return optest::Press(dlg, id);
    optest::Key(&dlg, Qt::Key_Escape);
  }
};

TEST_P(ConditionLists, EachItemOfEachListIsShownOnceItIsPicked) {
  std::vector<std::string> settings = GetParam().settings;
  settings.insert(settings.end(), {"AnisotrophyMeasure=1", "MeasType=0"});
  ASSERT_TRUE(Start(settings)) << ::testing::PrintToString(boxes.Texts());
  const DialogCase dialogs[] = {
      {"lifetime", cmd::kLifetimeMeasurement, MeetOnce<CLifetimeMeasConditionDlg>, kEveryBoard, {}},
      {"IRF", cmd::kIrfMeasurement, MeetOnce<CIRFMeasConditionDlg>, kEveryBoard, {}},
      {"spectrum", cmd::kSpectrumMeasurement, MeetOnce<CSpectMeasConditionDlg>, kEveryBoard, {}},
      {"light source",
       cmd::kLightSourceSetting,
       MeetOnce<CLightSetting>,
       kEveryBoard,
       {{"Parvel set-up", CLightSetting::kSetupId, MeetOnce<CParvelSetupDlg>, kParvel},
        {"module set-up", CLightSetting::kSetupId, MeetOnce<CQuillon01SetupDlg>, kModule}},
       MeetAlways<CLightSetting>},
      {"intensity",
       cmd::kIntensityRegulation,
       MeetOnce<CIrisSetting>,
       kEveryBoard,
       {{"light adjustment", CIrisSetting::kSetupId, MeetOnce<CIrisLightAdjustDlg>, kEveryBoard}},
       MeetAlways<CIrisSetting>},
      {"card set-up",
       cmd::kTcc900Setting,
       MeetOnce<CTCC900BasicSetupDlg>,
       kCard | kParvel,
       {{"card detail", CTCC900BasicSetupDlg::IDC_SETTING, MeetOnce<CTCC900DetailSetupDlg>, kCard | kParvel}},
       MeetAlways<CTCC900BasicSetupDlg>},
      {"module timing", cmd::kQuillonSetting, MeetOnce<CQuillon01TimingDlg>, kModule, {}},
  };
  for (const DialogCase& d : dialogs)
    if (On(d.boards)) SweepDialog(d);

  // Easy Measurement's steps, walked up to the stop condition, which is left
  // by Cancel.
  {
    SCOPED_TRACE("Easy Measurement");
    std::vector<std::string> wrong, met;
    // Sweeps a step, then presses its button (after what "then" does).
    const auto sweepAnd = [&](const char* name, int press, std::function<void(plat::ui::Dialog&)> then = {}) {
      return [&, name, press, then](plat::ui::Dialog& d) {
        met.push_back(name);
        for (const std::string& w : PickEveryItem(d)) wrong.push_back(std::string(name) + ": " + w);
        if (then) then(d);
        optest::Press(d, press);
      };
    };
    // The first LED again after the sweep (with an external light the step
    // has no list): the emission typed next lies above it.
    modals.Once<CSMSetExcitationWavelengthDlg>(sweepAnd("excitation", plat::IDOK, [](plat::ui::Dialog& d) {
      if (auto* leds = static_cast<QComboBox*>(d.GetDlgItem(CSMSetExcitationWavelengthDlg::kCombo));
          leds != nullptr && leds->isVisible())
        optest::Choose(leds, 0);
    }));
    modals.Once<CSMConfirmSpect>([](CSMConfirmSpect& d) { optest::Press(d, plat::IDNO); });
    modals.Once<CSMSelectMeasMode>([](CSMSelectMeasMode& d) { optest::Press(d, plat::IDOK); });
    modals.Once<CSMSetEmissionWavelengthDlg>([](CSMSetEmissionWavelengthDlg& d) {
      optest::Type(static_cast<QLineEdit*>(optest::Control(d, CSMSetEmissionWavelengthDlg::kWavelength)), "520");
      optest::Press(d, plat::IDOK);
    });
    modals.Once<CSMSetTimerangeDlg>(sweepAnd("time range", plat::IDOK));
    modals.Once<CSMSetStopConditionDlg>(sweepAnd("stop condition", plat::IDCANCEL));
    Command(cmd::kEasyMeasurement);
    ASSERT_TRUE(optest::PumpUntil([&] { return met.size() == 3 && QApplication::activeModalWidget() == nullptr; }))
        << ::testing::PrintToString(met) << ::testing::PrintToString(modals.seen)
        << ::testing::PrintToString(boxes.Texts());
    EXPECT_TRUE(wrong.empty()) << ::testing::PrintToString(wrong);
    modals.Clear();
  }

  // The anisotropy kind's condition, where the board measures it (with the
  // Parvel board the kind takes the first board of the list).
  if (On(kCard | kModule)) {
    ASSERT_TRUE(optest::Choose(BarCombo(6018), 1));
    ASSERT_TRUE(optest::PumpUntil(
        [&] { return Button(cmd::kLifetimeMeasurement)->text().toStdString() == res::LoadString(1111); }, 5));
    SweepDialog({"anisotropy", cmd::kLifetimeMeasurement, MeetOnce<CLifetimeMeasConditionDlg>, kEveryBoard, {}});
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachBoard, ConditionLists,
    ::testing::Values(BoardCase{"card", kCard, {"BoardConfig=0", "UseBoard=0"}},
                      BoardCase{"parvel", kParvel, {"BoardConfig=1", "UseBoard=1"}},
                      BoardCase{"module", kModule, {"BoardConfig=2", "UseBoard=2", "[TDC-Setup] Quillon01Setup=1"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
