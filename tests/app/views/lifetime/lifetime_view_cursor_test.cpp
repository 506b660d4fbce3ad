// The lifetime view's cursors: typed, dragged, per decay, while measuring and
// after a resize.
#include "tests/app/views/lifetime/lifetime_view_test_support.h"

#include <QTest>

#include "app/views/lifetime/FitRanges.h"

namespace {

using namespace lifetime_view_test;

TEST_F(LifetimeViewTest, FirstDecayGetsDefaultRangesAndColoursWrapAfterFive) {
  Make(6, 1000);
  EXPECT_DOUBLE_EQ(view->m_dCursor[0], 0.1 * 300);
  EXPECT_DOUBLE_EQ(view->m_dCursor[2], 0.1 * 300);
  EXPECT_DOUBLE_EQ(view->m_dCursor[1], 0.1 * 700);
  EXPECT_DOUBLE_EQ(view->m_dCursor[3], 0.1 * 700);
  EXPECT_EQ(view->m_arSeriesColor, (std::vector<int>{0, 1, 2, 3, 4, 0}));
  EXPECT_EQ(view->List().GetItemCount(), 6);
  EXPECT_EQ(view->List().GetItemText(5, 1), "d5");
}

TEST_F(LifetimeViewTest, TypedCursorValuesAreClampedAndFollowTailFit) {
  Make(1);
  auto* tail = static_cast<QCheckBox*>(view->GetDlgItem(CLifetimeMeasView::IDC_TAIL_FIT));
  auto* e1 = static_cast<CNumericEdit*>(view->GetDlgItem(CLifetimeMeasView::IDC_CURSOR1));
  auto* e3 = static_cast<CNumericEdit*>(view->GetDlgItem(CLifetimeMeasView::IDC_CURSOR3));
  struct Case {
    const char* typed;
    bool tail;
    double expect;
  };
  const Case cases[] = {{"1e9", false, 19.9}, {"-5", false, 0.0}, {"abc", false, 0.0}, {"3.5", true, 3.5}};
  for (const Case& c : cases) {
    view->m_dCursor[2] = 7.0;
    e3->SetText("7");
    tail->setChecked(c.tail);
    e1->SetText(c.typed);
    view->CursorTyped(0);
    EXPECT_DOUBLE_EQ(view->m_dCursor[0], c.expect) << c.typed;
    EXPECT_DOUBLE_EQ(view->DecayGraph().GetCursorValue(0), c.expect) << c.typed;
    EXPECT_DOUBLE_EQ(view->m_dCursor[2], c.tail ? c.expect : 7.0) << c.typed;
    EXPECT_EQ(e3->GetText(), c.tail ? e1->GetText() : "7");
  }
}

TEST_F(LifetimeViewTest, DraggingCursorOneMovesCursorThreeOnlyWithTailFit) {
  Make(2);
  auto* tail = static_cast<QCheckBox*>(view->GetDlgItem(CLifetimeMeasView::IDC_TAIL_FIT));
  for (bool coupled : {false, true}) {
    tail->setChecked(coupled);
    view->m_dCursor[2] = 9.0;
    view->CursorDragged(0, 4.0);
    EXPECT_DOUBLE_EQ(view->m_dCursor[0], 4.0);
    EXPECT_DOUBLE_EQ(view->m_dCursor[2], coupled ? 4.0 : 9.0);
    CGraphScaleData a, r;
    dm.GetLifetimeGraphScales(a, r);
    EXPECT_DOUBLE_EQ(a.NormalizeCursor1, 4.0);
    // The selected profile keeps its own range.
    EXPECT_DOUBLE_EQ(dm.GetLifetimeProfile(view->SelectedIndex())->CursorTime[0], 4.0);
  }
}

// The cursor stop channel follows a drag of cursor 1 only while measuring,
// as the channel of the last decay nearest to the cursor.
TEST_F(LifetimeViewTest, DraggingCursorOneWhileMeasuringMovesTheStopChannel) {
  Make(2, 4096);
  dm.AddLifetimeProfile(Decay("short", 300));
  dm.UpdateLifetimeDisplayData();
  view->UpdateDecaySeries();
  struct Case {
    bool measuring;
    int cursor;
    double v;
    int want;
  };
  const Case cases[] = {
      {true, 0, 9.94, 99},  {true, 0, 9.96, 100},
      {true, 0, 0.0, 0},    {true, 0, 1e9, 299},  // the last decay's own end, not the longer ones'
      {false, 0, 9.96, -7}, {true, 1, 9.96, -7},
  };
  for (const Case& c : cases) {
    measuring = c.measuring;
    stopChannel = -7;
    view->CursorDragged(c.cursor, c.v);
    EXPECT_EQ(stopChannel, c.want) << c.measuring << " " << c.cursor << " " << c.v;
  }
}

// A photon-counting measurement that starts puts cursor 1 on the stop
// channel when the last decay has it; otherwise cursor 1 stays.
TEST_F(LifetimeViewTest, StartWithThePhotonCountingBoardPlacesCursorOneOnTheStopChannel) {
  Make(1, 1000);
  struct Case {
    int board, channel;
    double want;
  };
  const Case cases[] = {{BOARD_KIND_PARVEL, 250, 25.0}, {BOARD_KIND_PARVEL, 999, 99.9}, {BOARD_KIND_PARVEL, 1000, 30.0},
                        {BOARD_KIND_PARVEL, -1, 30.0},  {BOARD_KIND_TCC900, 250, 30.0}, {BOARD_KIND_TDC, 250, 30.0}};
  for (const Case& c : cases) {
    static_cast<CNumericEdit*>(view->GetDlgItem(CLifetimeMeasView::IDC_CURSOR1))->SetText("30");
    view->CursorTyped(0);
    dm.EditSettings()->UseBoard = c.board;
    stopChannel = c.channel;
    plat::LRESULT r = 1;
    EXPECT_TRUE(view->Map().Dispatch(WM_MEAS_STARTED, 0, 0, &r));
    EXPECT_DOUBLE_EQ(view->m_dCursor[0], c.want) << c.board << " " << c.channel;
    EXPECT_NEAR(view->DecayGraph().GetCursorValue(0), c.want, 1e-9) << c.board << " " << c.channel;
    CGraphScaleData a, s;
    dm.GetLifetimeGraphScales(a, s);
    if (c.want != 30.0) {
      EXPECT_DOUBLE_EQ(a.NormalizeCursor1, c.want);
    }
    EXPECT_EQ(stopChannel, c.channel) << "starting reads the channel only";
  }
}

TEST_F(LifetimeViewTest, SelectingARowShowsItsInformationAndItsRanges) {
  Make(3);
  for (int i = 0; i < 3; ++i) dm.GetLifetimeProfile(i)->CursorTime = {1.0 + i, 2.0 + i, 3.0 + i, 4.0 + i};
  dm.GetLifetimeProfile(1)->IRFShift = 2;
  auto* fixEm = static_cast<QCheckBox*>(view->GetDlgItem(CLifetimeMeasView::IDC_FIX_EMISSION));
  auto* tail = static_cast<QCheckBox*>(view->GetDlgItem(CLifetimeMeasView::IDC_TAIL_FIT));
  auto* info = static_cast<QPlainTextEdit*>(view->GetDlgItem(CLifetimeMeasView::IDC_DATA_INFO));
  auto* shift = static_cast<QLineEdit*>(view->GetDlgItem(CLifetimeMeasView::IDC_SHIFT));
  auto select = [&](int row) { plat::SendMessage(view->GetSafeHwnd(), WM_SELECT_LIST_ITEM, 0, row); };
  select(0);
  EXPECT_EQ(view->m_dCursor, (std::array<double, 4>{1, 2, 3, 4})) << "the cursors go to the decay's own ranges";
  EXPECT_DOUBLE_EQ(view->DecayGraph().GetCursorValue(2), 3.0);
  EXPECT_NE(info->toPlainText().toStdString().find("Emission WL = 450 nm"), std::string::npos);
  EXPECT_EQ(shift->text(), "0");
  // A fixed emission range is kept and handed to the newly selected decay.
  fixEm->setChecked(true);
  select(1);
  EXPECT_EQ(view->m_dCursor, (std::array<double, 4>{1, 2, 4, 5}));
  EXPECT_EQ(dm.GetLifetimeProfile(1)->CursorTime, (std::array<double, 4>{1, 2, 4, 5}));
  EXPECT_EQ(shift->text(), "-0.2") << "two channels of 0.1 ns earlier";
  // With Tail Fit the excitation range copies the emission range.
  fixEm->setChecked(false);
  tail->setChecked(true);
  select(2);
  EXPECT_EQ(view->m_dCursor, (std::array<double, 4>{3, 4, 3, 4}));
  EXPECT_EQ(static_cast<CNumericEdit*>(view->GetDlgItem(CLifetimeMeasView::IDC_CURSOR4))->GetText(), "4");
}

TEST_F(LifetimeViewTest, CursorsFollowTheirValuesAfterTheWindowResizes) {
  Make(1, 1000);
  view->resize(700, 600);
  view->show();
  QApplication::processEvents();
  view->m_dCursor = {30.0, 70.0, 20.0, 80.0};
  view->RefreshGraphs(-1);
  QApplication::processEvents();
  for (const QSize size : {QSize(1000, 700), QSize(560, 700)}) {
    view->resize(size);
    QApplication::processEvents();
    view->DecayGraph().repaint();
    const CGraph2D& g = view->DecayGraph().m_Graph;
    const double pixel = (g.GetAxisMax(0) - g.GetAxisMin(0)) / g.m_PlotRect.Width();
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(view->DecayGraph().GetCursorValue(k), view->m_dCursor[k], 1.5 * pixel) << k << " at " << size.width();
  }
  view->hide();
}

// Closing the window while a cursor edit has the focus must not run the
// edit's handler on a view whose members are already gone.
TEST_F(LifetimeViewTest, ClosingWithAFocusedCursorEdit) {
  Make(2);
  view->show();
  view->activateWindow();
  view->GetDlgItem(CLifetimeMeasView::IDC_CURSOR1)->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(view->GetDlgItem(CLifetimeMeasView::IDC_CURSOR1)->hasFocus());
  view.reset();
  QApplication::processEvents();
  SUCCEED();
}

// Normalised at cursor 1, a drag of cursor 1 renormalises every decay and
// the graph shows the new values; without normalisation nothing changes.
TEST_F(LifetimeViewTest, DragRenormalisesOnlyWhenTheNormalisationFollowsTheCursor) {
  Make(2);
  CGraphScaleData a, r;
  dm.GetLifetimeGraphScales(a, r);
  a.NormalizeOn = 1;
  a.NormalizeType = NORMALIZE_CURSOR1;
  a.NormalizeMax = 10.0;
  dm.SetLifetimeGraphScales(a, r);
  for (const double at : {3.0, 8.0}) {
    view->CursorDragged(0, at);
    const CLifetimeProfData* p = dm.GetLifetimeProfile(0);
    const int ch = lifetime::NearestChannel(p->TimeDisplay, at);
    EXPECT_NEAR(p->CountsDisplay[static_cast<std::size_t>(ch)], 10.0, 1e-9) << at;
    const CDoubleArray* shown = view->DecayGraph().GetDataY(view->m_arDecaySeriesId[0]);
    EXPECT_NEAR((*shown)[static_cast<std::size_t>(ch)], 1.0, 1e-9) << "log10 of the new value on the graph";
  }
  a.NormalizeOn = 0;
  dm.SetLifetimeGraphScales(a, r);
  dm.UpdateLifetimeDisplayData();
  const std::vector<double> before = dm.GetLifetimeProfile(0)->CountsDisplay;
  view->CursorDragged(0, 5.0);
  EXPECT_EQ(dm.GetLifetimeProfile(0)->CountsDisplay, before);
}

}  // namespace

namespace {

using namespace lifetime_view_test;

// The end of a series measured over several emission wavelengths places the
// ranges on every decay of it by the fitting set-up, each on its own; after
// a single decay only the selected one gets them.
TEST_F(LifetimeViewTest, TheEndOfASeriesGivesEveryDecayItsOwnRanges) {
  for (const int mode : {EMWL_MULTI, EMWL_TIME_SPECTRUM, EMWL_SINGLE}) {
    SCOPED_TRACE(mode);
    dm.DeleteAllProfiles();
    view.reset();
    Make(0);
    const int lengths[] = {300, 400, 500};
    for (int i = 0; i < 3; ++i) {
      auto p = Decay("d" + std::to_string(i), lengths[i]);
      p->MeasCondition.MultiEMWL = mode;
      // As the measurement leaves them: the fourth never set.
      p->CursorTime = {12.0, 28.0, 12.0, 0.0};
      dm.AddLifetimeProfile(std::move(p));
    }
    dm.UpdateLifetimeDisplayData();
    view->UpdateDecaySeries();
    view->List().SelectRowNotified(1);
    plat::SendMessage(view->GetSafeHwnd(), WM_MEAS_FINISHED, 0, 0);
    for (int i = 0; i < 3; ++i) {
      const CLifetimeProfData& p = *dm.GetLifetimeProfile(i);
      const lifetime::FitRangeChannels r = lifetime::AutoFitRange(p.Counts, p.IRF, p.TimeDisplay, dm.GetFittingSetup(),
                                                                  dm.GetFittingSetup().UseDefault != 0);
      const std::array<double, 4> own = {p.TimeDisplay[r.emStart], p.TimeDisplay[r.emEnd], p.TimeDisplay[r.exStart],
                                         p.TimeDisplay[r.exEnd]};
      const bool placed = mode != EMWL_SINGLE || i == 1;
      EXPECT_EQ(p.CursorTime, placed ? own : (std::array<double, 4>{12.0, 28.0, 12.0, 0.0})) << i;
    }
    // The decays end at their last channels: none took another's ranges.
    if (mode != EMWL_SINGLE) {
      EXPECT_NE(dm.GetLifetimeProfile(0)->CursorTime[1], dm.GetLifetimeProfile(2)->CursorTime[1]);
    }
    // The selected decay's ranges are the ones shown.
    EXPECT_EQ(view->m_dCursor, dm.GetLifetimeProfile(1)->CursorTime);
  }
}

// "Tail Fit" couples cursors 3 and 4 to 1 and 2 and they cannot be dragged
// then; with the excitation range fixed they stay where they are while
// another decay moves cursors 1 and 2, and still a press there drags nothing.
// Unchecked, they drag again.
TEST_F(LifetimeViewTest, TailFitHoldsCursorsThreeAndFour) {
  Make(2);
  dm.GetLifetimeProfile(0)->CursorTime = {3.0, 15.0, 3.0, 15.0};
  dm.GetLifetimeProfile(1)->CursorTime = {6.0, 12.0, 6.0, 12.0};
  view->show();
  view->List().SelectRowNotified(0);
  QApplication::processEvents();
  auto click = [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(5, w->height() / 2)); };
  auto* tail = static_cast<QCheckBox*>(view->GetDlgItem(CLifetimeMeasView::IDC_TAIL_FIT));
  CStcGraph& g = view->DecayGraph();
  auto dragged = [&](int n) {
    QApplication::processEvents();
    const RECT& r = g.m_Graph.FindCursor(static_cast<int>(g.m_CursorIds[static_cast<std::size_t>(n)]))->m_HitRect;
    const QPoint at((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    QTest::mousePress(&g, Qt::LeftButton, {}, at);
    const int d = views::DraggedCursor(g);
    QTest::mouseRelease(&g, Qt::LeftButton, {}, at);
    return d;
  };
  click(view->GetDlgItem(CLifetimeMeasView::IDC_FIX_EXCITATION));
  click(tail);
  ASSERT_TRUE(tail->isChecked());
  view->List().SelectRowNotified(1);
  ASSERT_DOUBLE_EQ(view->m_dCursor[0], 6.0);
  ASSERT_DOUBLE_EQ(view->m_dCursor[2], 3.0);
  EXPECT_EQ(dragged(2), -1);
  EXPECT_EQ(dragged(3), -1);
  EXPECT_EQ(dragged(0), 0) << "cursor 1 is free";
  click(tail);
  ASSERT_FALSE(tail->isChecked());
  EXPECT_EQ(dragged(2), 2);
  EXPECT_EQ(dragged(3), 3);
}

}  // namespace
