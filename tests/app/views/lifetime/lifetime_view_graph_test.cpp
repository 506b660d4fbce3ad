// The lifetime view's graphs: zoom, time unit and the shifted excitation.
#include "tests/app/views/lifetime/lifetime_view_test_support.h"

namespace {

using namespace lifetime_view_test;

TEST_F(LifetimeViewTest, ZoomByRubberBandAndBackByDoubleClick) {
  Make(1);
  CStcGraph& g = view->DecayGraph();
  g.m_Graph.m_PlotRect = {100, 10, 500, 210};
  auto scale = [&] {
    CGraphScaleData a, r;
    dm.GetLifetimeGraphScales(a, r);
    return a;
  };
  const double x0 = g.m_Graph.GetAxisMin(0), x1 = g.m_Graph.GetAxisMax(0);
  g.m_ptSelStart = {200, 60};
  g.m_ptSelEnd = {300, 110};
  // A cursor drag that ends over a band does not zoom.
  g.m_bSelecting = 1;
  g.m_bDragging = 1;
  plat::SendMessage(view->GetSafeHwnd(), wm::LBUTTONUP, 0, 0);
  EXPECT_EQ(scale().Flag1, 1);
  g.m_bDragging = 0;
  plat::SendMessage(view->GetSafeHwnd(), wm::LBUTTONUP, 0, 0);
  const CGraphScaleData a = scale();
  EXPECT_EQ(a.Flag1, 0);
  EXPECT_EQ(a.Flag2, 0);
  EXPECT_EQ(a.Optimize, 0);
  EXPECT_NEAR(a.FixedXMin, x0 + (x1 - x0) / 4, 1e-9);
  EXPECT_NEAR(a.FixedXMax, x0 + (x1 - x0) / 2, 1e-9);
  EXPECT_EQ(g.m_Graph.m_bAutoX, 0);
  EXPECT_NEAR(g.m_Graph.m_dFixedXMin, a.FixedXMin, 1e-9) << "the graph shows the zoomed range";
  // The fit-range cursors are placed again on the new axis by their values.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(g.m_Graph.FindCursor(static_cast<int>(g.m_CursorIds[k]))->m_nPos, -1);
  // A double click outside the graph does nothing, inside it unzooms.
  const QPoint outside = g.mapToGlobal(QPoint(-5, -5)), inside = g.mapToGlobal(QPoint(5, 5));
  plat::SendMessage(view->GetSafeHwnd(), wm::LBUTTONDBLCLK, 0, MakePointLParam(outside.x(), outside.y()));
  EXPECT_EQ(scale().Flag1, 0);
  plat::SendMessage(view->GetSafeHwnd(), wm::LBUTTONDBLCLK, 0, MakePointLParam(inside.x(), inside.y()));
  EXPECT_EQ(scale().Flag1, 1);
  EXPECT_EQ(scale().Flag2, 1);
}

TEST_F(LifetimeViewTest, TimeUnitChangeRescalesWhatIsHeldInTheDisplayUnit) {
  Make(2);
  view->List().SelectRow(1);
  dm.GetLifetimeProfile(0)->CursorTime = {1, 2, 3, 4};
  view->m_dCursor = {2.0, 15.0, 1.0, 4.0};
  dm.GetLifetimeProfile(1)->CursorTime = view->m_dCursor;
  CGraphScaleData a, r;
  dm.GetLifetimeGraphScales(a, r);
  a.FixedXMin = 1;
  a.FixedXMax = 10;
  r.FixedXMin = 2;
  r.FixedXMax = 8;
  dm.SetLifetimeGraphScales(a, r);
  const int channel = lifetime::NearestChannel(dm.GetLifetimeProfile(1)->TimeDisplay, view->m_dCursor[0]);
  struct Step {
    int unit;
    double factor;
  };
  for (const Step s : {Step{XUNIT_PS, 1000.0}, Step{XUNIT_NS, 1.0}}) {
    dm.EditSettings()->XUnitMode = s.unit;
    plat::SendMessage(view->GetSafeHwnd(), WM_TIME_UNIT_CHANGED, 0, 0);
    EXPECT_NEAR(view->m_dCursor[0], 2.0 * s.factor, 1e-9);
    EXPECT_NEAR(view->m_dCursor[1], 15.0 * s.factor, 1e-9);
    EXPECT_NEAR(dm.GetLifetimeProfile(0)->CursorTime[3], 4.0 * s.factor, 1e-9) << "every profile's stored range";
    dm.GetLifetimeGraphScales(a, r);
    EXPECT_NEAR(a.FixedXMax, 10 * s.factor, 1e-9);
    EXPECT_NEAR(r.FixedXMin, 2 * s.factor, 1e-9);
    EXPECT_NEAR(a.NormalizeCursor1, view->m_dCursor[0], 1e-9);
    EXPECT_EQ(static_cast<CNumericEdit*>(view->GetDlgItem(CLifetimeMeasView::IDC_CURSOR2))->GetText(),
              s.factor == 1.0 ? "15" : "15000");
    EXPECT_EQ(static_cast<QLabel*>(view->GetDlgItem(1089))->text(), s.factor == 1.0 ? "ns" : "ps");
    EXPECT_EQ(lifetime::NearestChannel(dm.GetLifetimeProfile(1)->TimeDisplay, view->m_dCursor[0]), channel)
        << "the cursor stays on its channel";
    EXPECT_DOUBLE_EQ(view->m_dTimeFactor, s.factor);
  }
}

TEST_F(LifetimeViewTest, ShiftedExcitationLeavesOutTheChannelsItHasNoDataFor) {
  Make(1);
  auto irfSeries = [&]() -> const CDoubleArray* {
    for (const auto& d : view->DecayGraph().m_Graph.m_DataList)
      if (d->m_PenColor == RGB(0, 0, 255)) return d->m_pX;
    return nullptr;
  };
  const std::vector<double> t = dm.GetLifetimeProfile(0)->TimeDisplay;
  for (const int shift : {3, -2, 0}) {
    dm.GetLifetimeProfile(0)->IRFShift = shift;
    dm.UpdateLifetimeDisplayData();
    view->ShowFitCurves(0);
    const CDoubleArray* x = irfSeries();
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->size(), t.size() - static_cast<std::size_t>(std::abs(shift))) << shift;
    EXPECT_DOUBLE_EQ(x->front(), t[shift < 0 ? 2 : 0]) << shift;
    EXPECT_DOUBLE_EQ(x->back(), t[t.size() - 1 - (shift > 0 ? 3 : 0)]) << shift;
  }
}

// A decay whose data shrank below two points shows nothing after the view
// binds its series again (a time-unit change), and the graph never reads
// the old length of it when it draws.
TEST_F(LifetimeViewTest, ADecayThatShrankBelowALineShowsNothing) {
  Make(2);
  CLifetimeProfData& p = *dm.GetLifetimeProfile(1);
  p.SetSize(1);
  dm.UpdateLifetimeDisplayData();
  dm.EditSettings()->XUnitMode = XUNIT_PS;
  plat::SendMessage(view->GetSafeHwnd(), WM_TIME_UNIT_CHANGED, 0, 0);
  const CGraphData* shrunk = view->DecayGraph().m_Graph.FindData(view->m_arDecaySeriesId[1]);
  ASSERT_NE(shrunk, nullptr);
  EXPECT_EQ(shrunk->m_pX, nullptr);
  const CGraphData* kept = view->DecayGraph().m_Graph.FindData(view->m_arDecaySeriesId[0]);
  ASSERT_NE(kept, nullptr);
  EXPECT_NE(kept->m_pX, nullptr);
  EXPECT_FALSE(view->DecayGraph().grab().isNull());
}

// The decay graph draws each decay's display without a copy of its own (the
// decays' one time axis serves them all), yet what it holds never changes
// under it: a new display or a removed decay leaves the drawn arrays as they
// were until the view binds the series again.
TEST_F(LifetimeViewTest, TheDecayGraphHoldsTheDisplayItWasGivenWhateverTheDataDoesNext) {
  Make(3);
  CGraph2D& g = view->DecayGraph().m_Graph;
  auto series = [&](int i) { return g.FindData(view->m_arDecaySeriesId[static_cast<std::size_t>(i)]); };
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_NE(series(i), nullptr);
    EXPECT_EQ(*series(i)->m_pY, static_cast<const Series&>(std::as_const(dm.GetLifetimeProfile(i)->CountsLog)));
    EXPECT_EQ(*series(i)->m_pX, dm.GetLifetimeProfile(i)->TimeDisplay);
    EXPECT_EQ(series(i)->m_pX, series(0)->m_pX) << "one time axis";
  }
  EXPECT_EQ(series(1)->m_pY->data(), std::as_const(dm.GetLifetimeProfile(1)->CountsLog).data()) << "no copy";
  const Series drawn = *series(1)->m_pY;
  for (double& v : dm.GetLifetimeProfile(1)->Counts) v *= 3;
  dm.UpdateLifetimeDisplayData();
  (void)std::as_const(dm.GetLifetimeProfile(1)->CountsLog).size();
  EXPECT_EQ(*series(1)->m_pY, drawn) << "a new display leaves the drawn one alone";
  ASSERT_EQ(dm.RemoveLifetimeProfile(2), 1);
  EXPECT_FALSE(view->DecayGraph().grab().isNull()) << "the removed decay's arrays are still there to draw";
  ASSERT_EQ(dm.AddLifetimeProfile(Decay("d2", 200)), 1);
  dm.UpdateLifetimeDisplayData();
  plat::SendMessage(view->GetSafeHwnd(), WM_TIME_UNIT_CHANGED, 0, 0);
  EXPECT_EQ(*series(1)->m_pY, static_cast<const Series&>(std::as_const(dm.GetLifetimeProfile(1)->CountsLog)));
  EXPECT_NE(*series(1)->m_pY, drawn);
  EXPECT_FALSE(view->DecayGraph().grab().isNull());
}

}  // namespace
