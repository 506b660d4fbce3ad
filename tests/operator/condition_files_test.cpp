// Condition files and stored settings as the operator meets them: files
// opened with a condition dialog's "Open...", a time range the timing files
// cannot serve, and the values a start reads back from what the last run
// stored.
#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/boards/ui/TDCPreMeasureSetting.h"
#include "app/data/DataManager.h"
#include "app/instrument/ui/DlgCondWaveLength.h"
#include "app/program/CommandRules.h"
#include "app/shell/EasyDialogs.h"
#include "app/shell/SMDialogs.h"
#include "app/views/irf/IrfMeasConditionDlg.h"
#include "app/views/lifetime/LifetimeAddMeasureDlg.h"
#include "app/views/lifetime/LifetimeMeasConditionDlg.h"
#include "platform/core/profile.h"
#include "tests/operator/operator_test_support.h"
#include "tests/support/program_log.h"
#include "tests/support/temp_dir.h"

namespace {

namespace cmd = program::cmd;
namespace fs = std::filesystem;
using optest::OperatorTest;

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

QComboBox* Combo(plat::ui::Dialog& d, int id) { return static_cast<QComboBox*>(optest::Control(d, id)); }
std::string EditText(plat::ui::Dialog& d, int id) {
  return static_cast<QLineEdit*>(optest::Control(d, id))->text().toStdString();
}

// The text of a settings file with key=value in place of the key's line.
std::string WithValue(std::string text, const std::string& key, const std::string& value) {
  const std::size_t at = text.find("\n" + key + "=");
  if (at == std::string::npos) {
    ADD_FAILURE() << "no key " << key;
    return text;
  }
  const std::size_t end = text.find_first_of("\r\n", at + 1);
  return text.replace(at + 1, end - at - 1, key + "=" + value);
}

// A text that reads as a number that no condition value may be: "nan",
// "inf" and the like, signed or not.
bool NoNumber(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char ch) { return std::tolower(ch); });
  const std::size_t at = text.find_first_not_of(" +-");
  return at != std::string::npos && (text.compare(at, 3, "nan") == 0 || text.compare(at, 3, "inf") == 0);
}

class ConditionFiles : public OperatorTest {};

// The card's "50 us" holds values in the shipped timing file that the card
// refuses: the lifetime dialog does not offer it, and a card range stored
// by an older run falls back at the next start instead of failing it.
TEST_F(ConditionFiles, ATimeRangeTheTimingFilesCannotServeIsNotOfferedAndAStoredOneFallsBack) {
  testsupport::ProgramLog log;
  // With LUMIVEX_SHOT_DIR set (and a display), a picture of the list open,
  // in Japanese where LANG asks for it.
  const char* shots = std::getenv("LUMIVEX_SHOT_DIR");
  const char* lang = std::getenv("LANG");
  StartWith first;
  if (shots != nullptr && lang != nullptr && std::string(lang).rfind("ja", 0) == 0)
    first.language = res::Language::kJapanese;
  ASSERT_TRUE(Start(first)) << ::testing::PrintToString(boxes.Texts());
  std::vector<std::string> offered;
  modals.Once<CLifetimeMeasConditionDlg>([&](CLifetimeMeasConditionDlg& d) {
    QComboBox* range = Combo(d, CLifetimeMeasConditionDlg::IDC_RANGE);
    for (int i = 0; i < range->count(); ++i) offered.push_back(range->itemText(i).toStdString());
    if (shots != nullptr) {
      range->showPopup();
      QCoreApplication::processEvents();
      QGuiApplication::primaryScreen()->grabWindow(0).save(QString(shots) + "/condition-files-range.png");
      range->hidePopup();
    }
    // Where it is offered, the operator takes it and starts.
    if (range->findText("50 us") >= 0 && optest::Choose(range, QString("50 us"))) {
      EXPECT_TRUE(optest::Choose(Combo(d, CLifetimeMeasConditionDlg::IDC_STOP), QString("Time")));
      optest::Type(static_cast<QLineEdit*>(optest::Control(d, CLifetimeMeasConditionDlg::IDC_STOP_VALUE)), "1");
      optest::Press(d, plat::IDOK);
    } else {
      optest::Press(d, plat::IDCANCEL);
    }
  });
  modals.Always<CRateCheckDlg>([](CRateCheckDlg& d) { optest::Press(d, plat::IDOK); });
  modals.Always<CLifetimeAddMeasureDlg>([](CLifetimeAddMeasureDlg& d) { optest::Press(d, plat::IDCANCEL); });
  Command(cmd::kShutterOpen);
  Command(cmd::kLifetimeMeasurement);
  ASSERT_TRUE(optest::PumpUntil(
      [&] { return !offered.empty() && Button(cmd::kLifetimeMeasurement)->isVisible() && WaitMeasurementEnd(1); }));
  EXPECT_EQ(std::count(offered.begin(), offered.end(), "50 us"), 0) << ::testing::PrintToString(offered);
  EXPECT_EQ(std::count(offered.begin(), offered.end(), "20 us"), 1) << ::testing::PrintToString(offered);
  for (const std::string& t : boxes.Texts()) EXPECT_EQ(t.find("Integration process"), std::string::npos) << t;

  // The card's range as a run before this program's version could store it.
  Exit();
  plat::WritePrivateProfileString("TCC900-TimeRange", "TimeRange", "13", Settings());
  plat::FlushProfileCache(Settings());
  StartWith again;
  again.sameFolder = true;
  ASSERT_TRUE(Start(again)) << ::testing::PrintToString(boxes.Texts());
  const std::string logged = log.Text();
  EXPECT_NE(logged.find("[TCC900-TimeRange] TimeRange=13"), std::string::npos) << logged;
  Exit();
  EXPECT_NE(plat::GetPrivateProfileInt("TCC900-TimeRange", "TimeRange", -1, Settings()), 13);
}

// Easy Measurement on a "Default.smc" whose LED is none of the instrument's,
// and a ".mef" with wavelengths below the range opened in the list dialog of
// its emission step.
TEST_F(ConditionFiles, EasyMeasurementTakesTheFirstLedForOneOutsideAndRefusesAListFileOutsideTheRange) {
  ASSERT_TRUE(Start()) << ::testing::PrintToString(boxes.Texts());
  Exit();
  const std::string smc = ProgramFolder() + "/Default.smc";
  plat::WritePrivateProfileString("SMCondition00", "LEDSelect", "99", smc);
  plat::FlushProfileCache(smc);
  StartWith again;
  again.sameFolder = true;
  ASSERT_TRUE(Start(again)) << ::testing::PrintToString(boxes.Texts());

  const std::string mef = ProgramFolder() + "/below.mef";
  WriteText(mef,
            "[MEF_Table]\r\nMultiEMWLManualCount=3\r\nMultiEMWLManual00=450\r\nMultiEMWLManual01=-20\r\n"
            "MultiEMWLManual02=500\r\n");
  int led = -2;
  std::vector<int32_t> list = {-1};
  bool listed = false;
  modals.Once<CSMSetExcitationWavelengthDlg>([&](CSMSetExcitationWavelengthDlg& d) {
    led = Combo(d, CSMSetExcitationWavelengthDlg::kCombo)->currentIndex();
    optest::Press(d, plat::IDOK);
  });
  modals.Once<CSMConfirmSpect>([](CSMConfirmSpect& d) { optest::Press(d, plat::IDNO); });
  modals.Once<CSMSelectMeasMode>([](CSMSelectMeasMode& d) {
    optest::Press(d, CSMSelectMeasMode::kMulti);
    optest::Press(d, plat::IDOK);
  });
  // Met again once the list is closed, the emission step is closed as the
  // operator closes it: the sequence ends there.
  modals.Once<CSMSetEmissionWavelengthDlg>([&](CSMSetEmissionWavelengthDlg& d) {
    optest::Press(d, CSMSetEmissionWavelengthDlg::kManual);
    optest::Press(d, CSMSetEmissionWavelengthDlg::kManualSetting);
  });
  modals.Once<CDlgCondWaveLength>([&](CDlgCondWaveLength& d) {
    fileAnswers = {mef};
    optest::Press(d, CDlgCondWaveLength::kOpenId);
    list = d.m_List;
    listed = true;
    optest::Press(d, plat::IDCANCEL);
  });
  Command(cmd::kEasyMeasurement);
  ASSERT_TRUE(optest::PumpUntil([&] { return listed && Button(cmd::kEasyMeasurement)->isEnabled(); }))
      << ::testing::PrintToString(modals.seen);
  EXPECT_EQ(led, 0);
  EXPECT_EQ(plat::GetPrivateProfileInt("SMCondition00", "LEDSelect", -2, smc), 0);
  EXPECT_TRUE(list.empty()) << ::testing::PrintToString(list);
  const std::string range = res::LoadString(11022).substr(0, 20);
  const std::vector<std::string> texts = boxes.Texts();
  EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [&](const std::string& t) { return t.rfind(range, 0) == 0; }), 1)
      << ::testing::PrintToString(texts);
}

// The condition dialogs as their Open buttons reach them: a file saved
// from the dialog, edited by hand and opened again.
struct CondDialogCase {
  const char* name;
  bool anisotropy;  // the lifetime dialog in the anisotropy kind (".amc")
  bool irf;         // the IRF dialog (".imc")
  // The keys of the file: time range, stop condition and its values,
  // repetition rate, emission and excitation wavelengths, counting rate,
  // external frequency.
  const char *range, *stop, *stopValue, *rate, *emission, *excitation, *countingRate, *frequency;
};

class ConditionDialogFiles : public OperatorTest, public ::testing::WithParamInterface<CondDialogCase> {
 protected:
  // The ids of the dialog of the case.
  struct Ids {
    int open, save, range, stop, stopValue, freq, emission, rate;
  };
  static Ids IdsOf(const CondDialogCase& c) {
    if (c.irf)
      return {CIRFMeasConditionDlg::IDC_OPEN,     CIRFMeasConditionDlg::IDC_SAVE,       CIRFMeasConditionDlg::IDC_RANGE,
              CIRFMeasConditionDlg::IDC_STOP,     CIRFMeasConditionDlg::IDC_STOP_VALUE, CIRFMeasConditionDlg::IDC_FREQ,
              CIRFMeasConditionDlg::IDC_EMISSION, CIRFMeasConditionDlg::IDC_RATE};
    using D = CLifetimeMeasConditionDlg;
    return {D::IDC_OPEN,       D::IDC_SAVE, D::IDC_RANGE,    D::IDC_STOP,
            D::IDC_STOP_VALUE, D::IDC_FREQ, D::IDC_EMISSION, D::IDC_RATE};
  }
  // Saves the dialog's condition, then opens it again with the values
  // given in place of those saved.
  void OpenEdited(plat::ui::Dialog& d, const std::vector<std::pair<std::string, std::string>>& values) {
    const Ids ids = IdsOf(GetParam());
    const std::string ext = GetParam().irf ? ".imc" : GetParam().anisotropy ? ".amc" : ".lmc";
    const std::string saved = ProgramFolder() + "/saved" + ext, edited = ProgramFolder() + "/edited" + ext;
    fileAnswers = {saved};
    optest::Press(d, ids.save);
    std::string text = ReadText(saved);
    ASSERT_FALSE(text.empty());
    for (const auto& [key, value] : values) text = WithValue(text, key, value);
    WriteText(edited, text);
    fileAnswers = {edited};
    optest::Press(d, ids.open);
  }
};

// Indexes past their lists take the first entry of each list; values that
// are no numbers, infinite or negative are refused as the dialogs refuse
// them typed. What the dialog then starts with and what the program writes
// back at its exit hold none of them.
TEST_P(ConditionDialogFiles, IndexesPastTheListsTakeTheFirstEntryAndValuesThatAreNoneAreRefused) {
  const CondDialogCase& c = GetParam();
  const Ids ids = IdsOf(c);
  StartWith with;
  if (c.anisotropy) with.settings = {"AnisotrophyMeasure=1", "MeasType=1"};
  // The settings file itself holds such values from an older run.
  const std::string section = c.anisotropy ? "[AniMeasCondData] " : c.irf ? "[IRFMeasCond0] " : "[LifetimeMeasCond0] ";
  for (const char* key : {c.emission, c.countingRate}) with.settings.push_back(section + key + "=nan");
  with.settings.push_back(section + c.stopValue + "0=-inf");
  ASSERT_TRUE(Start(with)) << ::testing::PrintToString(boxes.Texts());

  std::vector<std::string> shown;  // what the dialog's edits showed, in turn
  auto shows = [&](plat::ui::Dialog& d) {
    for (int id : {ids.emission, ids.rate, ids.stopValue}) shown.push_back(EditText(d, id));
  };
  struct Selected {
    int range = -1, stop = -1, freq = -1;
  } past;
  auto run = [&](plat::ui::Dialog& d) {
    shows(d);
    OpenEdited(d, {{c.range, "40"}, {c.stop, "9"}, {c.rate, "99"}});
    past = {Combo(d, ids.range)->currentIndex(), Combo(d, ids.stop)->currentIndex(),
            Combo(d, ids.freq)->currentIndex()};
    OpenEdited(d, {{c.emission, "nan"},
                   {c.excitation, "-500"},
                   {std::string(c.stopValue) + "0", "inf"},
                   {std::string(c.stopValue) + "2", "-inf"},
                   {c.countingRate, "nan"},
                   {c.frequency, "-inf"},
                   {c.stop, "1"},
                   {std::string(c.stopValue) + "1", "1"}});
    shows(d);
    optest::Press(d, plat::IDOK);
  };
  if (c.irf)
    modals.Once<CIRFMeasConditionDlg>([&](CIRFMeasConditionDlg& d) { run(d); });
  else
    modals.Once<CLifetimeMeasConditionDlg>([&](CLifetimeMeasConditionDlg& d) { run(d); });
  modals.Always<CRateCheckDlg>([](CRateCheckDlg& d) { optest::Press(d, plat::IDOK); });
  modals.Always<CLifetimeAddMeasureDlg>([](CLifetimeAddMeasureDlg& d) { optest::Press(d, plat::IDCANCEL); });
  Command(cmd::kShutterOpen);
  Command(c.irf ? cmd::kIrfMeasurement : cmd::kLifetimeMeasurement);
  ASSERT_TRUE(optest::PumpUntil([&] { return shown.size() == 6; })) << ::testing::PrintToString(modals.seen);
  EXPECT_EQ(past.range, 0);
  EXPECT_EQ(past.stop, 0);
  EXPECT_EQ(past.freq, 0);
  for (const std::string& t : shown) EXPECT_FALSE(NoNumber(t)) << ::testing::PrintToString(shown);

  // What the measurement started with.
  const CLifetimeMeasCond life = c.irf ? Data().GetIRFMeasCond(BOARD_KIND_TCC900) : Data().GetLifetimeMeasCond();
  const CAniMeasCondData ani = Data().GetAniMeasCond();
  for (double v :
       {life.MonochromatorWavelength, life.ExternalExcitationWavelength, life.CountingRate, life.CountingRate_TR,
        life.ExternalFrequency, ani.MonochromatorWL, ani.ExcitationWL, ani.CountingRate, ani.ExternalClockFrequency})
    EXPECT_TRUE(std::isfinite(v) && v >= 0) << v;
  for (float v : life.StopConditionValue) EXPECT_TRUE(std::isfinite(v) && v >= 0) << v;
  for (float v : ani.StopConditionVal) EXPECT_TRUE(std::isfinite(v) && v >= 0) << v;
  if (!c.anisotropy) {
    ASSERT_TRUE(WaitMeasurementEnd()) << ::testing::PrintToString(modals.seen);
    CDataManager& dm = Data();
    auto lock = dm.LockLists();
    const CMeasCondition* m = nullptr;
    if (c.irf && dm.GetIRFProfileCount() == 1) m = &dm.GetIRFProfile(0)->MeasCondition;
    if (!c.irf && dm.GetLifetimeProfileCount() == 1) m = &dm.GetLifetimeProfile(0)->MeasCondition;
    ASSERT_NE(m, nullptr) << ::testing::PrintToString(boxes.Texts());
    EXPECT_TRUE(std::isfinite(m->EmissionWavelength) && m->EmissionWavelength > 0) << m->EmissionWavelength;
    EXPECT_TRUE(std::isfinite(m->CountingRate)) << m->CountingRate;
    EXPECT_TRUE(std::isfinite(m->StopConditionValue)) << m->StopConditionValue;
  }
  Exit();
  const std::string ini = ReadText(Settings());
  std::istringstream lines(ini);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t eq = line.find('=');
    EXPECT_FALSE(eq != std::string::npos && NoNumber(line.substr(eq + 1))) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(
    EachDialog, ConditionDialogFiles,
    ::testing::Values(CondDialogCase{"lifetime", false, false, "TimeRangeIndex", "StopConditionIndex",
                                     "StopConditionValue", "FrequencySelect", "MonochromatorWavelength",
                                     "ExternalExcitationWavelength", "CountingRate", "ExternalFrequency"},
                      CondDialogCase{"irf", false, true, "TimeRangeIndex", "StopConditionIndex", "StopConditionValue",
                                     "FrequencySelect", "MonochromatorWavelength", "ExternalExcitationWavelength",
                                     "CountingRate", "ExternalFrequency"},
                      CondDialogCase{"anisotropy", true, false, "TimerangeIdx", "StopConditionIdx", "StopConditionVal",
                                     "InternalClockFrequency", "MonochromatorWL", "ExcitationWL", "CountingRate",
                                     "ExternalClockFrequency"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
