/*
 * Drives the time-spectrum dialog by setting its fields and calling its handlers directly, then
 * compares three things: the text shown, the condition stored and the messages sent to the main
 * window. The fixture owns the condition, and the dialog reaches it through callbacks. A recording
 * target takes the place of the main window, so the order of messages can be checked too. Message
 * boxes and the file dialog are answered by scripts, so no test waits for a user.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "app/views/spectrum/TimeSpectrumDlg.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/ui_target.h"
#include "tests/support/temp_dir.h"

namespace {

class TimeSpectrumDlgTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "views_spectrum_windows_dialog_test";
    static char* argv[] = {name, nullptr};
    // QApplication keeps references to argc and argv, so they are static. The instance is created
    // once and left alive for later suites.
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
  }
  void SetUp() override {
    res::SetLanguage(res::Language::kEnglish);
    plat::SetMessageBoxResponder([this](const plat::MessageBoxRequest& r) {
      boxes.push_back(r.text);
      return plat::IDOK;
    });
    // The axis has 101 points, 0 to 100 in steps of 1, so a typed time snaps to a whole number.
    for (int i = 0; i <= 100; ++i) axis.push_back(i);
    cond.TimeRangeMin = 0;
    cond.TimeRangeMax = 100;
    cond.SetSpectrumNum(2);
    CTimeSpectrumDlg::Services s;
    s.mainWindow = [this] { return static_cast<plat::HWND>(&frame); };
    s.lifetimeAxes = [this] {
      return haveProfile ? std::vector<std::vector<double>>{axis} : std::vector<std::vector<double>>{};
    };
    s.unitMode = [this] { return unitMode; };
    dlg.SetServices(std::move(s));
    // Edits run on cond itself, so a test can read the stored result as soon as a handler returns.
    dlg.SetCondition({[this]() -> const CTimeSpectrumCond& { return cond; },
                      [this](const std::function<void(CTimeSpectrumCond&)>& fn) { fn(cond); }});
  }
  void TearDown() override {
    // Both hooks outlive a single test while their lambdas capture the fixture or a test's locals,
    // so they are cleared before those are destroyed.
    plat::SetMessageBoxResponder(nullptr);
    plat::ui::SetFileDialogScript(nullptr);
  }
  std::vector<std::pair<uint32_t, plat::WPARAM>> Sent() const { return sent; }

  std::vector<std::pair<uint32_t, plat::WPARAM>> sent;
  std::vector<std::string> boxes;
  plat::ui::MappedTarget frame{[this](uint32_t msg, plat::WPARAM w, plat::LPARAM) -> plat::LRESULT {
    sent.emplace_back(msg, w);
    return 0;
  }};
  std::vector<double> axis;
  bool haveProfile = true;
  int unitMode = 1;
  CTimeSpectrumCond cond;
  // Declared last and so destroyed first, while the frame, cond and vectors used by its callbacks
  // still exist.
  CTimeSpectrumDlg dlg;
};

TEST_F(TimeSpectrumDlgTest, CountShowsRowsAndShrinksTheDialog) {
  dlg.Open();
  EXPECT_EQ(dlg.m_Count.text(), "2");
  const int full = dlg.FullHeight();
  EXPECT_GT(dlg.RowHeight(), 0);
  // Two of the ten rows are in use, so the height of eight is taken off.
  EXPECT_EQ(dlg.height(), full - 8 * dlg.RowHeight());

  dlg.m_Count.setText("15");
  dlg.OnKillFocusCount();
  EXPECT_EQ(dlg.m_Count.text(), "10");
  EXPECT_EQ(cond.SpectruNum, 10);
  EXPECT_EQ(dlg.height(), full);
  EXPECT_FALSE(dlg.m_Start[9].isHidden());
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().first, WM_TRES_REBUILD);

  dlg.m_Count.setText("0");
  dlg.OnKillFocusCount();
  EXPECT_EQ(dlg.height(), full - 10 * dlg.RowHeight());
  EXPECT_TRUE(dlg.m_Start[0].isHidden());
}

TEST_F(TimeSpectrumDlgTest, TypedStartMovesTheMarkerAndAZeroBaseShowsRelativeTimes) {
  dlg.Open();
  sent.clear();
  // 40.4 snaps to 40, which is also the end of row 0, since neighbouring windows share a boundary.
  dlg.m_Start[1].setText("40.4");
  dlg.OnKillFocusStart(1);
  EXPECT_DOUBLE_EQ(cond.Boundary[1], 40.0);
  EXPECT_EQ(dlg.m_End[0].text(), "40");
  const std::vector<std::pair<uint32_t, plat::WPARAM>> expected{{WM_TRES_MOVE_MARKER, 0}, {WM_TRES_WINDOWS_CHANGED, 0}};
  EXPECT_EQ(sent, expected);

  // Row 1 starts at 40, so that becomes 0 and row 0's start shows 0 - 40 = -40.
  dlg.OnZeroBaseClicked(1);
  EXPECT_TRUE(dlg.m_Zero[1].isChecked());
  EXPECT_EQ(dlg.m_Start[1].text(), "0");
  EXPECT_EQ(dlg.m_Start[0].text(), "-40");
  // Unit 0 is ps: row 1 ends at (100 - 40) * 1000 = 60000.
  unitMode = 0;
  dlg.OnTimeUnitChanged();
  EXPECT_EQ(dlg.m_End[1].text(), "60000");
  EXPECT_EQ(dlg.m_Units[0].text(), "ps");
  // A second click on the same row clears the base, so the start shows 40 * 1000 again.
  dlg.OnZeroBaseClicked(1);
  EXPECT_EQ(cond.ZeroBaseID, -1);
  EXPECT_EQ(dlg.m_Start[1].text(), "40000");
}

TEST_F(TimeSpectrumDlgTest, WithoutAProfileTypedValuesAreNotStored) {
  haveProfile = false;
  dlg.Open();
  sent.clear();
  const CTimeSpectrumCond before = cond;
  dlg.m_Start[0].setText("12");
  dlg.OnKillFocusStart(0);
  EXPECT_EQ(cond, before);
  EXPECT_EQ(dlg.m_Start[0].text(), "12");
  EXPECT_TRUE(sent.empty());
}

TEST_F(TimeSpectrumDlgTest, OpenRefusesAnotherTimeRangeAndCloseTellsTheFrame) {
  testsupport::TempDir dir;
  CTimeSpectrumCond other = cond;
  // The stored range ends at 100, so a file ending at 250 must be refused and the count stay 2.
  other.TimeRangeMax = 250;
  other.SetSpectrumNum(5);
  ASSERT_EQ(other.WriteIni(dir / "other.tac", CTimeSpectrumCond::kSettingsSection), 1);
  dlg.Open();
  plat::ui::SetFileDialogScript(
      [&](const plat::ui::FileDialogRequest&) { return std::optional<std::string>(dir / "other.tac"); });
  dlg.OnOpenWindows();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], res::LoadString(11024));
  EXPECT_EQ(cond.SpectruNum, 2);

  sent.clear();
  dlg.OnOK();
  const std::vector<std::pair<uint32_t, plat::WPARAM>> expected{{WM_TRES_REBUILD, 1}, {WM_TRES_DIALOG_CLOSED, 0}};
  EXPECT_EQ(sent, expected);
  EXPECT_FALSE(dlg.HasWindow());
}

}  // namespace
