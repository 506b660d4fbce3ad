/*
 * Tests of the correction dialog, from its single handlers up to its use by the real spectrum
 * view. To correct, the dialog asks its view by message for the selected spectrum, loads the
 * factors from the correction path, multiplies the raw values and lets the data manager announce
 * the change. To make a correction file, it combines a lamp and an instrument table and moves its
 * path to the result. The fixture logs message boxes, answers file dialogs and keeps its files in
 * a temporary folder.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "app/views/spectrum/CorrectionDlg.h"
#include "app/views/spectrum/SpectMeasView.h"
#include "platform/core/msgbox.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/ui_target.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/dialog_test_support.h"
#include "tests/app/views/common/view_notices_test_support.h"

namespace {

class SpectrumCorrectionDialogTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "views_spectrum_correction_dialog_test";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
    res::SetLanguage(res::Language::kEnglish);
  }
  void SetUp() override {
    plat::SetMessageBoxResponder([this](const plat::MessageBoxRequest& r) {
      boxes.push_back(r.text);
      return plat::IDOK;
    });
    // The answer is looked up at each call, so a test can change it between two dialogs.
    plat::ui::SetFileDialogScript([this](const plat::ui::FileDialogRequest&) { return answer; });
  }
  void TearDown() override {
    // Both callbacks capture the fixture and must not be left behind for the next test.
    plat::SetMessageBoxResponder(nullptr);
    plat::ui::SetFileDialogScript(nullptr);
  }
  std::string Write(const std::string& name, const std::string& text) {
    const std::string p = dir / name;
    testsupport::WriteBytes(p, text);
    return p;
  }
  // A spectrum of 400, 450 and 500 nm with raw values 10 each.
  static CCorrectionData Paths(const std::string& lamp, const std::string& inst, const std::string& correction) {
    CCorrectionData d;
    d.LampDataPath = lamp;
    d.InstrumentsDataPath = inst;
    d.CorrectionDataPath = correction;
    return d;
  }
  static std::unique_ptr<CSpectProfData> Spectrum() {
    auto r = std::make_unique<CSpectProfData>();
    r->Name = "s";
    r->SetSize(3);
    r->Wavelength = {400, 450, 500};
    r->Values = {10, 10, 10};
    return r;
  }

  testsupport::TempDir dir;
  std::vector<std::string> boxes;
  // An empty value stands for a file dialog that was cancelled.
  std::optional<std::string> answer;
  // Views in the tests register with this manager and unregister in their destructors, so it has
  // to live longer than they do; as a member of the fixture it does.
  CDataManager data;
};

// A stand-in for the spectrum view: answers the selected spectrum and counts
// redraw requests.
// The spectrum window: it answers which spectrum is selected and redraws
// after each change notice of the spectra (its document has it do so).
struct FakeView : CDataManager::ChangeListener {
  // The manager stores the address of this object, so it must stay in place while registered; the
  // destructor takes it off the list again.
  explicit FakeView(CDataManager& d) : data(d) { data.AddChangeListener(this); }
  ~FakeView() { data.RemoveChangeListener(this); }
  void GroupAnnounced(CDataManager::RecordGroup group, unsigned) override {
    if (group == CDataManager::RecordGroup::kSpectrum) ++redraws;
  }
  CDataManager& data;
  CSpectProfData* selected = nullptr;
  int redraws = 0;
  // The sender passes the address of a spectrum pointer in LPARAM and reads the answer there, not
  // from the return value. With nothing selected a null pointer is written.
  plat::ui::UiTarget target{[this](uint32_t msg, plat::WPARAM, plat::LPARAM l) -> plat::LRESULT {
    if (msg == WM_SPECT_GET_SELECTED && l != 0) *reinterpret_cast<CSpectProfData**>(l) = selected;
    return 0;
  }};
};

// A refusal must leave no trace: besides the text, each row checks that the values, the Corrected
// flag and the redraw count are unchanged. Whatever is wrong with the path, the user sees the same
// message.
TEST_F(SpectrumCorrectionDialogTest, CorrectRefusesWithTheFixedTexts) {
  const std::string empty = Write("empty.prf", ";no points\n");
  const std::string good = Write("good.prf", "400,1\n500,1\n");
  struct Case {
    const char* what;
    bool select;
    std::string path;
    std::vector<std::string> said;
  };
  const std::vector<Case> cases{
      {"nothing selected", false, good, {"No data selected."}},
      {"no correction path", true, "", {"Failed to load correction data."}},
      {"a folder for a path", true, dir.path(), {"Failed to load correction data."}},
      {"a missing file", true, dir / "gone.prf", {"Failed to load correction data."}},
      {"a file without points", true, empty, {"Failed to load correction data."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.clear();
    auto s = Spectrum();
    // A new view for each row starts its redraw count at 0.
    FakeView view(data);
    view.selected = c.select ? s.get() : nullptr;
    CCorrectionDlg dlg(data);
    dlg.m_View = &view.target;
    dlg.m_Paths.CorrectionDataPath = c.path;
    dlg.OnCorrect();
    EXPECT_EQ(boxes, c.said);
    EXPECT_EQ(s->Values, (std::vector<double>{10, 10, 10}));
    EXPECT_EQ(s->Corrected, 0);
    EXPECT_EQ(view.redraws, 0);
  }
  // Without a view nothing happens at all.
  boxes.clear();
  // m_View is left unset here. The path is a good one, so the silence comes from the missing view
  // and not from a failed load.
  CCorrectionDlg dlg(data);
  dlg.m_Paths.CorrectionDataPath = good;
  dlg.OnCorrect();
  EXPECT_TRUE(boxes.empty());
}

TEST_F(SpectrumCorrectionDialogTest, CorrectMultipliesTheRawSeriesOnce) {
  // Factors 0.5 at 400 nm and 1 at 500 nm: 0.75 half way.
  const std::string prf = Write("c.prf", "400.000000,0.500000\n500.000000,1.000000\n");
  data.AddSpectProfile(Spectrum());
  // Adding the spectrum hands its ownership to the manager, so the pointer is fetched from there
  // afterwards.
  CSpectProfData* s = data.GetSpectProfile(0);
  FakeView view(data);
  view.selected = s;
  CCorrectionDlg dlg(data);
  dlg.m_View = &view.target;
  dlg.m_Paths.CorrectionDataPath = prf;
  dlg.OnCorrect();
  EXPECT_TRUE(boxes.empty());
  ASSERT_EQ(s->Values.size(), 3u);
  EXPECT_NEAR(s->Values[0], 5.0, 1e-12);
  // 450 nm lies half way between the two points, so the factor is (0.5 + 1) / 2 = 0.75 and 10
  // becomes 7.5.
  EXPECT_NEAR(s->Values[1], 7.5, 1e-12);
  EXPECT_NEAR(s->Values[2], 10.0, 1e-12);
  EXPECT_EQ(s->Corrected, 1);
  EXPECT_EQ(s->SpectCondition.CorrectionFlag, 1);
  EXPECT_EQ(s->SpectCondition.CorrectionFile, prf);
  // The display follows the raw series, and the view is asked to redraw.
  ASSERT_EQ(s->DisplayLinear.size(), 3u);
  EXPECT_NEAR(s->DisplayLinear[1], 7.5, 1e-12);
  EXPECT_EQ(view.redraws, 1);
  // A second time changes nothing.
  dlg.OnCorrect();
  // The Corrected flag stops the second run; without it the first value would go from 5 to 2.5.
  EXPECT_EQ(boxes, std::vector<std::string>{"This data is corrected."});
  EXPECT_NEAR(s->Values[0], 5.0, 1e-12);
  EXPECT_EQ(view.redraws, 1);
}

// The correction path may change only after the file has been written, since later corrections
// load from it. A table line without a comma gives two messages, the reader's own and then the
// dialog's "Failed"; a cancelled file dialog gives none.
TEST_F(SpectrumCorrectionDialogTest, MakeSwitchesThePathOnlyToAWrittenFile) {
  const std::string lamp = Write("lamp.txt", "500,2\n");
  const std::string inst = Write("inst.txt", "500,1\n");
  const std::string bad = Write("bad.txt", "500 2\n");
  struct Case {
    const char* what;
    std::string lamp;
    std::optional<std::string> output;
    std::vector<std::string> said;
    bool switched;
  };
  const std::vector<Case> cases{
      {"cancelled", lamp, std::nullopt, {}, false},
      {"a missing lamp file", dir / "none.txt", dir / "a.prf", {"Failed"}, false},
      {"a lamp line without a comma", bad, dir / "a.prf", {"Create correct.prf failed.", "Failed"}, false},
      {"no folder to write into", lamp, dir / "no/a.prf", {"Failed"}, false},
      {"written", lamp, dir / "made.prf", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.clear();
    answer = c.output;
    CCorrectionDlg dlg(data);
    // The old path is one that no case produces, so any switch is noticed.
    dlg.m_Paths = Paths(c.lamp, inst, "/old/correct.prf");
    dlg.OnMake();
    EXPECT_EQ(boxes, c.said);
    EXPECT_EQ(dlg.m_Paths.CorrectionDataPath, c.switched ? *c.output : "/old/correct.prf");
    if (c.switched) {
      EXPECT_EQ(dlg.m_Correction.text().toStdString(), "made.prf");
      // The factor is 1 / 2 = 0.5 and then scaled so that the largest is 1, which for a single
      // point always gives 1.
      EXPECT_EQ(testsupport::ReadBytes(*c.output), "500.000000,1.000000\n");
    }
  }
}

TEST_F(SpectrumCorrectionDialogTest, EnterStaysAndTheEditsShowFileNames) {
  CCorrectionDlg dlg(data);
  dlg.m_Paths = Paths("/a/b/lamp.txt", "inst.txt", "/c/correct.prf");
  std::vector<std::string> why;
  // Enter must not close the dialog, whereas Escape further down ends it with IDCANCEL.
  EXPECT_EQ(testsupport::RunDialog(dlg, {}, testsupport::Press::Enter(), &why), testsupport::kStayedOpen);
  EXPECT_TRUE(why.empty());
  // The edits show the last part of a path; m_Paths keeps the whole one, which is what gets
  // opened.
  EXPECT_EQ(dlg.m_Lamp.text().toStdString(), "lamp.txt");
  EXPECT_EQ(dlg.m_Instruments.text().toStdString(), "inst.txt");
  EXPECT_EQ(dlg.m_Correction.text().toStdString(), "correct.prf");
  EXPECT_EQ(testsupport::RunDialog(dlg, {}, testsupport::Press::Escape(), &why), plat::IDCANCEL);
  // A browse takes the chosen path whole.
  answer = "/x/y/new.prf";
  dlg.OnBrowseCorrectionData();
  EXPECT_EQ(dlg.m_Paths.CorrectionDataPath, "/x/y/new.prf");
  EXPECT_EQ(dlg.m_Correction.text().toStdString(), "new.prf");
}

// The whole route with the real view: it copies the stored paths into the dialog, runs it, and
// stores the paths again afterwards.
TEST_F(SpectrumCorrectionDialogTest, TheViewCorrectsItsFocusedRowAndKeepsThePaths) {
  const std::string prf = Write("c.prf", "400,2\n500,2\n");
  data.EditCorrection()->LampDataPath = "/l.txt";
  data.AddSpectProfile(Spectrum());
  data.UpdateSpectDisplayData();
  SpectViewServices services;
  services.measuring = [] { return false; };
  // Takes the place of showing the dialog and does the user's work while it is alive. The cast to
  // a reference throws if the view runs another kind of dialog. IDCANCEL is returned on purpose:
  // the new path must be kept even so.
  services.runDialog = [&](plat::ui::Dialog& d) {
    auto& c = dynamic_cast<CCorrectionDlg&>(d);
    EXPECT_EQ(c.m_Paths.LampDataPath, "/l.txt");
    c.m_Paths.CorrectionDataPath = prf;
    c.OnCorrect();
    return plat::IDCANCEL;
  };
  CSpectMeasView view(data, services);
  // Passes the manager's spectrum notices on to the view. It is built after the view and so
  // destroyed before it.
  const views_test::NoticeRoute route(data, CDataManager::RecordGroup::kSpectrum, view);
  view.resize(640, 480);
  view.OnInitialUpdate();
  view.UpdateGraph(0);
  ASSERT_EQ(view.List.GetItemCount(), 1);
  view.OnCorrection();
  EXPECT_TRUE(boxes.empty());
  // Both points have the factor 2, so each raw value of 10 becomes 20.
  EXPECT_EQ(data.GetSpectProfile(0)->Values, (std::vector<double>{20, 20, 20}));
  EXPECT_EQ(data.GetCorrection().CorrectionDataPath, prf);  // kept after Close
  // The list shows the corrected values (cursor columns of the redraw).
  EXPECT_NE(view.List.GetItemText(0, 3), "10");
}

}  // namespace
