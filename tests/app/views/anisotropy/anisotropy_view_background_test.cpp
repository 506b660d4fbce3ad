// The background dialog and the anisotropy view: its answers and cursors.
#include "tests/app/views/anisotropy/anisotropy_view_test_support.h"
#include "tests/support/data_records.h"

namespace {

using namespace anisotropy_view_test;

// Which of the decay graph's five cursors are shown.
std::vector<int> ShownCursors(CStcGraph& decay) {
  std::vector<int> v;
  for (int n = 0; n < 5; ++n)
    v.push_back(decay.m_Graph.FindCursor(static_cast<int>(decay.m_CursorIds[static_cast<std::size_t>(n)]))->m_bVisible);
  return v;
}

// The background dialog as a recorder of what the view tells it.
struct FakeBackgroundDialog {
  bool open = false;
  std::vector<std::pair<AniBackgroundHooks::Told, double>> told;
  int opened = 0, refreshed = 0;
  BGSetupRecord given;
  AniBackgroundHooks Hooks() {
    AniBackgroundHooks h;
    h.isOpen = [this] { return open; };
    h.open = [this](const BGSetupRecord& b) {
      given = b;
      ++opened;
      open = true;
    };
    h.refresh = [this](const BGSetupRecord& b) {
      given = b;
      ++refreshed;
    };
    h.tell = [this](AniBackgroundHooks::Told what, double v) { told.emplace_back(what, v); };
    return h;
  }
};

TEST_F(AnisotropyViewTest, BackgroundDialogAnswersAndCursors) {
  FakeBackgroundDialog dlg;
  ctx.background = dlg.Hooks();
  Open();
  FillModel(dm, 100);
  testsupport::AniRecord(dm).BGSetup.emissionOffset = 7;
  dm.UpdateAnisotropyDisplayData();
  view->OnCreateData();
  ShowAndPaint(*view);
  CStcGraph& decay = view->Graph(0);
  // Opening hands over the set's block once.
  view->OnBGSubSetup();
  view->OnBGSubSetup();
  EXPECT_EQ(dlg.opened, 1);
  EXPECT_EQ(dlg.given.emissionOffset, 7);
  dm.EditSettings()->XUnitMode = XUNIT_PS;
  plat::SendMessage(view->GetSafeHwnd(), WM_TIME_UNIT_CHANGED, 0, 0);
  dlg.told.clear();
  BGSetupRecord block;
  block.mode = 1;
  block.cursor1 = 1.0;
  block.cursor2 = 2.5;
  block.emissionBG = 5000;
  view->BackgroundDialogState(1, block);
  EXPECT_DOUBLE_EQ(view->m_dBGTime[0], 1000);
  EXPECT_DOUBLE_EQ(view->m_dBGTime[1], 2500);
  EXPECT_DOUBLE_EQ(view->m_dBGLevel, 5000);
  // Placed although hidden until now (to the pixel).
  const CGraph2D& axes = decay.m_Graph;
  const double px = (axes.m_dDataXMax - axes.m_dDataXMin) / (axes.m_PlotRect.right - axes.m_PlotRect.left);
  EXPECT_NEAR(decay.GetCursorValue(3), 1000, 2 * px);
  EXPECT_NEAR(decay.GetCursorValue(4), 2500, 2 * px);
  const auto shownCursors = [&] { return ShownCursors(decay); };
  EXPECT_EQ(shownCursors(), (std::vector<int>{0, 0, 0, 1, 1}));
  view->BackgroundMethod(0);
  EXPECT_EQ(shownCursors(), (std::vector<int>{0, 0, 1, 0, 0}));
  EXPECT_NEAR(decay.GetCursorValue(2), std::log10(5000.0), 0.05);  // the level, moved while it was hidden
  // Dragged cursors go to the dialog: times in the display unit, the level as counts.
  view->CursorDragged(0, 3, 1500);
  view->CursorDragged(0, 2, 2.0);
  ASSERT_EQ(dlg.told.size(), 2u);
  EXPECT_EQ(dlg.told[0], std::make_pair(AniBackgroundHooks::kTimeFrom, 1500.0));
  EXPECT_EQ(dlg.told[1].first, AniBackgroundHooks::kLevel1);
  EXPECT_DOUBLE_EQ(dlg.told[1].second, 100.0);
  // Times from the dialog are ns; levels never below 1.
  view->BackgroundTime(1, 4.0);
  EXPECT_DOUBLE_EQ(view->m_dBGTime[1], 4000);
  view->BackgroundLevel(0.2);
  EXPECT_DOUBLE_EQ(view->m_dBGLevel, 1.0);
  // Queries answer from the selected decay: R's row works on HH.
  view->List().SelectRow(4);
  const auto& hh = testsupport::AniRecord(dm).Data[3];
  EXPECT_DOUBLE_EQ(view->BackgroundValue(10 * kDt + 0.001), hh[10]);
  const auto mean = view->BackgroundRangeMean(20 * kDt, 10 * kDt);
  EXPECT_EQ(mean[0], 20);
  EXPECT_EQ(mean[1], 10);
  double sum = 0;
  for (int i = 10; i <= 20; ++i) sum += hh[i];
  EXPECT_DOUBLE_EQ(mean[2], std::floor(sum / 11 + 0.5));
  EXPECT_EQ(view->BackgroundRefValue(), 0.0);
  EXPECT_EQ(view->BackgroundRefRangeMean(1, 2), (std::array<double, 3>{0, 0, 0}));
  // Apply stores the whole block; closing shows the list's cursors again.
  block.emissionBG = 55;
  block.valid = 1;
  view->BackgroundApply(block);
  EXPECT_TRUE(testsupport::AniRecord(dm).BGSetup == block);
  view->BackgroundDialogState(0, block);
  EXPECT_EQ(shownCursors(), (std::vector<int>{1, 1, 0, 0, 0}));
  // Without a dialog window, dragged background cursors tell nobody.
  dlg.open = false;
  dlg.told.clear();
  view->CursorDragged(0, 4, 10);
  EXPECT_TRUE(dlg.told.empty());
}

// Without hooks of its own the view works with the lifetime tools' dialog:
// the dialog's queries reach the view's answers and its OK stores the block.
TEST_F(AnisotropyViewTest, BackgroundDialogOfTheLifetimeToolsTalksToTheView) {
  FillModel(dm, 100);
  dm.UpdateAnisotropyDisplayData();
  view->OnCreateData();
  ShowAndPaint(*view);
  CStcGraph& decay = view->Graph(0);
  const auto shownCursors = [&] { return ShownCursors(decay); };
  // A block never confirmed takes the default range's channels on VV's axis.
  dm.EditCurrentBGSetup()->mode = 1;
  dm.EditCurrentBGSetup()->index1 = 20;
  dm.EditCurrentBGSetup()->index2 = 40;
  testsupport::AniRecord(dm).BGSetup.valid = 0;
  view->List().SelectRow(0);
  view->OnBGSubSetup();
  auto* dlg = view->findChild<CBGSubSetupDlg*>();
  ASSERT_NE(dlg, nullptr);
  ASSERT_TRUE(dlg->HasWindow());
  EXPECT_DOUBLE_EQ(dlg->m_Block.cursor1, 20 * kDt);
  EXPECT_DOUBLE_EQ(dlg->m_Block.cursor2, 40 * kDt);
  EXPECT_EQ(shownCursors(), (std::vector<int>{0, 0, 0, 1, 1}));
  EXPECT_DOUBLE_EQ(view->m_dBGTime[0], 20 * kDt);
  // The mean over VV's channels 20 to 40, as the dialog shows it.
  double sum = 0;
  for (int i = 20; i <= 40; ++i) sum += testsupport::AniRecord(dm).Data[0][i];
  const double mean = std::floor(sum / 21 + 0.5);
  EXPECT_DOUBLE_EQ(std::stod(dlg->Control<QLineEdit>(CBGSubSetupDlg::IDC_EM_MEAN)->text().toStdString()), mean);
  EXPECT_NEAR(std::stod(dlg->Control<QLineEdit>(CBGSubSetupDlg::IDC_EM_VALUE1)->text().toStdString()),
              testsupport::AniRecord(dm).Data[0][20], 0.1);  // shown with six digits
  EXPECT_EQ(dlg->Control<QLineEdit>(CBGSubSetupDlg::IDC_EX_MEAN)->text(), "0");
  // A dragged range cursor moves the dialog's start.
  view->CursorDragged(0, 3, 30 * kDt);
  EXPECT_DOUBLE_EQ(std::stod(dlg->Control<QLineEdit>(CBGSubSetupDlg::IDC_CURSOR1)->text().toStdString()), 30 * kDt);
  EXPECT_EQ(dlg->m_Block.index1, 30);
  // Manual: the level cursor shows, and a typed level moves it.
  dlg->Control<QRadioButton>(CBGSubSetupDlg::IDC_MANUAL)->click();
  EXPECT_EQ(shownCursors(), (std::vector<int>{0, 0, 1, 0, 0}));
  dlg->Control<QLineEdit>(CBGSubSetupDlg::IDC_EM_BG)->setText("");
  QTest::keyClicks(dlg->Control<QLineEdit>(CBGSubSetupDlg::IDC_EM_BG), "250");
  EXPECT_DOUBLE_EQ(view->m_dBGLevel, 250);
  // OK stores the dialog's block in the set and gives the list its cursors back.
  dlg->Control<QPushButton>(CBGSubSetupDlg::IDC_OK)->click();
  EXPECT_FALSE(dlg->HasWindow());
  EXPECT_EQ(testsupport::AniRecord(dm).BGSetup.valid, 1);
  EXPECT_EQ(testsupport::AniRecord(dm).BGSetup.mode, 0);
  EXPECT_DOUBLE_EQ(testsupport::AniRecord(dm).BGSetup.emissionBG, 250);
  EXPECT_EQ(shownCursors(), (std::vector<int>{1, 1, 0, 0, 0}));
  // Opened again it is the same dialog with the stored block; Cancel changes nothing.
  view->OnBGSubSetup();
  EXPECT_EQ(view->findChildren<CBGSubSetupDlg*>().size(), 1);
  EXPECT_TRUE(dlg->HasWindow());
  EXPECT_DOUBLE_EQ(dlg->m_Block.emissionBG, 250);
  dlg->reject();
  EXPECT_FALSE(dlg->HasWindow());
  EXPECT_EQ(shownCursors(), (std::vector<int>{1, 1, 0, 0, 0}));
}

}  // namespace
