/*
 * Runs the dialogs for saving, choosing a print type and choosing a report's excitation with
 * scripted input, then checks the result code, the stored values and the state of the controls. A
 * modal dialog blocks its caller, so input is either given to RunDialog, which plays it and
 * reports the outcome, or queued on a zero-delay timer before DoModal. Values are read from the
 * dialog object after it has ended. The rest covers two windows that open without blocking, the
 * gathering of measured LEDs from the data, and optional pictures.
 */
#include "app/shell/SaveDialogs.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/data/DataManager.h"
#include "app/resources/StringTable.h"
#include "tests/app/shell/shell_ui_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/dialog_test_support.h"

namespace {

using testsupport::Press;
using testsupport::RunDialog;

// Clicks a push button of the running dialog, then cancels it.
void ClickThenCancel(plat::ui::Dialog& dlg, int id) {
  // Must be queued before DoModal, which returns only when the dialog ends. The timer fires inside
  // the dialog's own event loop, and reject() then ends that loop. The captured reference stays
  // valid because DoModal is still running.
  QTimer::singleShot(0, [&dlg, id] {
    dlg.SendCommand(id);
    dlg.reject();
  });
  dlg.DoModal();
}

// One attempt to save. The result is the dialog's code, or kStayedOpen when OK was refused, and
// boxes holds the message texts expected in order.
struct SaveRow {
  std::string name;
  std::string folder;  // "" the temp folder
  std::string typed;   // typed into the name box; "" keeps the history's first
  int result;
  std::vector<std::string> boxes;
};

TEST(SaveDialogs, SaveTakesAnExistingFolderAndOnePlainName) {
  res::SetLanguage(res::Language::kEnglish);
  testsupport::TempDir dir;
  const std::string tmp = dir.path();
  for (const SaveRow& r : {
           SaveRow{"history's first name", "", "", plat::IDOK, {}},
           SaveRow{"typed name", "", "Run 7", plat::IDOK, {}},
           SaveRow{"missing folder",
                   tmp + "/nowhere",
                   "Run 7",
                   testsupport::kStayedOpen,
                   {"Specified directory can not be found."}},
           SaveRow{"name leaving the folder", "", "../up", testsupport::kStayedOpen, {"Invalid Directory."}},
           SaveRow{"name with a separator", "", "a/b", testsupport::kStayedOpen, {"Invalid Directory."}},
       }) {
    SCOPED_TRACE(r.name);
    // Made anew for each row, so the texts compared below come from this row alone.
    shelltest::BoxScript boxes;
    CSaveZelDlg dlg(r.folder.empty() ? tmp : r.folder, {"Newest", "Older"});
    std::vector<testsupport::ControlInput> in;
    // With nothing typed the name box keeps "Newest", the first entry of the history.
    if (!r.typed.empty()) in.push_back({CSaveZelDlg::kName, r.typed});
    std::vector<std::string> why;
    EXPECT_EQ(RunDialog(dlg, in, Press::Button(plat::IDOK), &why), r.result);
    EXPECT_TRUE(why.empty()) << why.front();
    EXPECT_EQ(boxes.Texts(), r.boxes);
    if (r.result == plat::IDOK) {
      EXPECT_EQ(dlg.Folder(), tmp);
      EXPECT_EQ(dlg.Name(), r.typed.empty() ? "Newest" : r.typed);
    } else {
      // A refused OK stores nothing: the name stays empty although the box holds text.
      EXPECT_EQ(dlg.Name(), "");
    }
    EXPECT_FALSE(std::filesystem::exists(tmp + "/nowhere"));  // nothing is created
  }
}

TEST(SaveDialogs, BrowseReplacesTheFolderOnlyWhenOneIsChosen) {
  testsupport::TempDir dir;
  const std::string tmp = dir.path();
  std::vector<std::string> asked;
  // The chooser reads this variable when it is called, so the test sets its answer from outside.
  // An empty optional stands for a chooser closed without a choice.
  std::optional<std::string> answer = tmp;
  CSaveZelDlg dlg("/start", {}, [&](const std::string& title, const std::string& start) {
    asked = {title, start};
    return answer;
  });
  ClickThenCancel(dlg, CSaveZelDlg::kBrowse);
  EXPECT_EQ(asked, (std::vector<std::string>{"Select save folder.", "/start"}));
  // The dialog was cancelled, but its controls live as long as the object, so the box can still be
  // read.
  EXPECT_EQ(dlg.Control<QLineEdit>(CSaveZelDlg::kFolder)->text().toStdString(), tmp);
  // With no folder chosen, the box must keep "/start".
  answer.reset();
  CSaveZelDlg again("/start", {}, [&](const std::string&, const std::string&) { return answer; });
  ClickThenCancel(again, CSaveZelDlg::kBrowse);
  EXPECT_EQ(again.Control<QLineEdit>(CSaveZelDlg::kFolder)->text().toStdString(), "/start");
}

TEST(SaveDialogs, PrintTypeResultsAndTheReportModeBox) {
  // The result is 0 for print, 1 for preview and 3 for leaving the dialog. Type 0 is the spectrum
  // and 2 the report. Mode counts from 0, so the row named mode 4 expects 3.
  struct Row {
    std::string name;
    std::vector<testsupport::ControlInput> inputs;
    Press press;
    int result, type, mode;
  };
  const std::vector<Row> rows = {
      {"print the preset", {}, Press::Button(CPrintTypeSelectDlg::kPrint), 0, 1, 2},
      {"preview a report in mode 4",
       {{CPrintTypeSelectDlg::kReport, true}, {CPrintTypeSelectDlg::kMode, 3}},
       Press::Button(CPrintTypeSelectDlg::kPreview),
       1,
       2,
       3},
      {"spectrum printed",
       {{CPrintTypeSelectDlg::kSpectrum, true}},
       Press::Button(CPrintTypeSelectDlg::kPrint),
       0,
       0,
       2},
      {"cancel is 3 and keeps the preset",
       {{CPrintTypeSelectDlg::kSpectrum, true}},
       Press::Button(CPrintTypeSelectDlg::kCancel),
       3,
       1,
       2},
      {"escape is 3", {}, Press::Escape(), 3, 1, 2},
      {"close box is 3", {}, Press::Close(), 3, 1, 2},
      {"enter does not print", {}, Press::Enter(), testsupport::kStayedOpen, 1, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row opens on type 1 and mode 2. The cancel row selects the spectrum and still expects
    // type 1, because only print and preview take over the inputs.
    CPrintTypeSelectDlg dlg(1, 2);
    std::vector<std::string> why;
    EXPECT_EQ(RunDialog(dlg, r.inputs, r.press, &why), r.result);
    for (const auto& w : why) ADD_FAILURE() << w;
    EXPECT_EQ(dlg.Type(), r.type);
    EXPECT_EQ(dlg.Mode(), r.mode);
  }
  // The mode box follows "Print report".
  CPrintTypeSelectDlg dlg(2, 0);
  std::vector<std::string> why;
  // Opened on type 2, the report, the mode box must be enabled without any click.
  RunDialog(dlg, {}, Press::Escape(), &why);
  EXPECT_TRUE(dlg.GetDlgItem(CPrintTypeSelectDlg::kMode)->isEnabled());
  CPrintTypeSelectDlg spect(0, 0);
  // Goes to the report and back to the spectrum, so the box has to follow the change in both
  // directions and not only the opening state.
  RunDialog(spect, {{CPrintTypeSelectDlg::kReport, true}, {CPrintTypeSelectDlg::kSpectrum, true}}, Press::Escape(),
            &why);
  EXPECT_FALSE(spect.GetDlgItem(CPrintTypeSelectDlg::kMode)->isEnabled());
}

TEST(SaveDialogs, ReportListsOnlyMeasuredLedsInTheInstrumentsOrder) {
  const std::vector<std::string> leds = {"LED 280", "LED 340", "LED 405", "LED 470"};
  using D = CReportModeSelectEXWLDlg;
  {
    SCOPED_TRACE("no LED measured: external light only");
    // Internal light is asked for, but no LED was measured. The dialog falls back to external
    // light, shows the given 405 with three decimals, and reports LED -1.
    D dlg(1, 405.0, 2, leds, {});
    std::vector<std::string> why;
    EXPECT_EQ(RunDialog(dlg, {}, Press::Button(plat::IDOK), &why), plat::IDOK);
    EXPECT_FALSE(dlg.GetDlgItem(D::kInternal)->isEnabled());
    EXPECT_FALSE(dlg.GetDlgItem(D::kLeds)->isEnabled());
    EXPECT_TRUE(dlg.Control<QRadioButton>(D::kExternal)->isChecked());
    EXPECT_EQ(dlg.Control<QLineEdit>(D::kWavelength)->text().toStdString(), "405.000");
    EXPECT_EQ(dlg.Internal(), 0);
    EXPECT_EQ(dlg.Led(), -1);
  }
  {
    SCOPED_TRACE("two LEDs measured, the given one selected");
    // The instrument has LEDs 0 to 3, so 7 is dropped and the rest are put in the instrument's
    // order: {3, 1, 7} becomes {1, 3}.
    D dlg(1, 0.0, 3, leds, {3, 1, 7});  // 7 is no LED of the instrument
    EXPECT_EQ(dlg.EntryLeds(), (std::vector<int>{1, 3}));
    std::vector<std::string> why;
    EXPECT_EQ(RunDialog(dlg, {}, Press::Button(plat::IDOK), &why), plat::IDOK);
    auto* box = dlg.Control<QComboBox>(D::kLeds);
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->itemText(0).toStdString(), "LED 340");
    EXPECT_FALSE(dlg.GetDlgItem(D::kWavelength)->isEnabled());
    EXPECT_EQ(dlg.Internal(), 1);
    // Led() gives the instrument's index and not the row in the box: LED 3 sits in row 1 here.
    EXPECT_EQ(dlg.Led(), 3);
  }
  {
    SCOPED_TRACE("an LED without an entry takes the first entry");
    // LED 0 is asked for but only LED 2 was measured, so the selection moves to 2.
    D dlg(1, 0.0, 0, leds, {2});
    std::vector<std::string> why;
    RunDialog(dlg, {}, Press::Button(plat::IDOK), &why);
    EXPECT_EQ(dlg.Led(), 2);
  }
  {
    SCOPED_TRACE("switched to external light with a typed wavelength");
    D dlg(1, 0.0, 1, leds, {1});
    std::vector<std::string> why;
    // External light is chosen first, because the wavelength box is disabled while internal light
    // is selected.
    RunDialog(dlg, {{D::kExternal, true}, {D::kWavelength, std::string("512.5")}}, Press::Button(plat::IDOK), &why);
    for (const auto& w : why) ADD_FAILURE() << w;
    EXPECT_EQ(dlg.Internal(), 0);
    EXPECT_DOUBLE_EQ(dlg.Wavelength(), 512.5);
  }
  {
    SCOPED_TRACE("cancel keeps the inputs");
    D dlg(1, 300.0, 1, leds, {1});
    std::vector<std::string> why;
    // Escape after the switch to external light must leave the values given to the constructor:
    // internal light and 300.
    EXPECT_EQ(RunDialog(dlg, {{D::kExternal, true}}, Press::Escape(), &why), plat::IDCANCEL);
    EXPECT_EQ(dlg.Internal(), 1);
    EXPECT_DOUBLE_EQ(dlg.Wavelength(), 300.0);
  }
}

TEST(SaveDialogs, MeasuredLedsComeFromLedProfilesOnly) {
  CDataManager data;
  // Adds a lifetime profile that carries nothing but its excitation mode and LED index.
  auto add = [&](int mode, int led) {
    auto p = std::make_unique<CLifetimeProfData>();
    p->MeasCondition.ExcitationMode = mode;
    p->MeasCondition.LEDSelect = led;
    data.AddLifetimeProfile(std::move(p));
  };
  add(0, 3);
  add(1, 1);  // external light: its LED field means nothing
  add(0, 0);
  add(0, 3);
  // The mode 0 profiles carry LEDs 3, 0 and 3. The result is sorted and names each LED once, and
  // LED 1 is left out because its profile has mode 1.
  EXPECT_EQ(MeasuredLeds(data), (std::vector<int>{0, 3}));
}

TEST(SaveDialogs, WaitWindowCoversTheScreenAndVoltDownShows) {
  CWaitCursorDlg wait;
  // A modeless window returns at once, so the checks can run while it is showing.
  wait.CreateModeless();
  EXPECT_TRUE(wait.isVisible());
  EXPECT_EQ(wait.geometry().topLeft(), QPoint(0, 0));
  EXPECT_EQ(wait.geometry().size(), QGuiApplication::primaryScreen()->size());
  EXPECT_EQ(wait.cursor().shape(), Qt::WaitCursor);
  // It shows the screen as it was: its picture, or translucent without one
  // (never an opaque window of its own colour).
  EXPECT_NE(wait.Backdrop().isNull(), !wait.testAttribute(Qt::WA_TranslucentBackground));
  CVoltDownDlg volt;
  volt.CreateModeless();
  EXPECT_TRUE(volt.isVisible());
  EXPECT_EQ(volt.windowTitle().toStdString(), "PMT");
}

// With LUMIVEX_SHOT_DIR set, pictures of the dialogs in both languages.
TEST(SaveDialogShots, EnglishAndJapanese) {
  const char* dir = std::getenv("LUMIVEX_SHOT_DIR");
  // Ordinary runs skip here, before the language is touched.
  if (dir == nullptr) GTEST_SKIP() << "LUMIVEX_SHOT_DIR not set";
  for (const auto lang : {res::Language::kEnglish, res::Language::kJapanese}) {
    res::SetLanguage(lang);
    const std::string suffix = lang == res::Language::kEnglish ? "-en.png" : "-ja.png";
    auto shot = [&](plat::ui::Dialog& dlg, const std::string& name) {
      // The captured name and suffix outlive the timer, since DoModal below does not return until
      // reject() is called. Pending events are handled first so that the picture shows the
      // finished layout.
      QTimer::singleShot(0, [&dlg, &name, &dir, &suffix] {
        QCoreApplication::processEvents();
        EXPECT_TRUE(dlg.grab().save(QString::fromStdString(std::string(dir) + "/i18-" + name + suffix)));
        dlg.reject();
      });
      dlg.DoModal();
    };
    CSaveZelDlg save("/home/operator/data", {"Sample A", "Sample B"});
    shot(save, "save-dialog");
    CPrintTypeSelectDlg print(2, 1);
    shot(print, "print-type");
    CReportModeSelectEXWLDlg report(1, 405.0, 1, {"LED 280", "LED 340", "LED 405"}, {1, 2});
    shot(report, "report-excitation");
    // This window is modeless and has no DoModal to wait in, so it is drawn and grabbed directly
    // instead of through shot.
    CVoltDownDlg volt;
    volt.CreateModeless();
    QCoreApplication::processEvents();
    EXPECT_TRUE(volt.grab().save(QString::fromStdString(std::string(dir) + "/i18-volt-down" + suffix)));
  }
  // The language is shared by the whole process, and other tests here compare English texts, so it
  // is set back after the Japanese pass.
  res::SetLanguage(res::Language::kEnglish);
}

}  // namespace
