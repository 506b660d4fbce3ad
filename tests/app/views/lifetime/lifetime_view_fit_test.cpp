// The lifetime view's fit and its set-up dialogs.
#include "tests/app/views/lifetime/lifetime_view_test_support.h"

namespace {

using namespace lifetime_view_test;

TEST_F(LifetimeViewTest, FitResultIsStoredOnlyWhenTheFitEndedDone) {
  Make(1);
  view->List().SelectRow(0);
  auto* order = static_cast<QComboBox*>(view->GetDlgItem(CLifetimeMeasView::IDC_ORDER));
  order->setCurrentIndex(0);
  struct Case {
    int accept, refusal, final;
    analysis::FitOutcome outcome;
    bool box;
  };
  const Case cases[] = {
      {0, FIT_STATUS_BUSY, FIT_STATUS_DONE, analysis::FitOutcome::Refused, true},
      {0, FIT_STATUS_INVALID, FIT_STATUS_DONE, analysis::FitOutcome::Refused, true},
      {1, 0, FIT_STATUS_ABORTED, analysis::FitOutcome::NotStored, false},
      {1, 0, FIT_STATUS_FAILED, analysis::FitOutcome::NotStored, false},
      {1, 0, FIT_STATUS_DONE, analysis::FitOutcome::Stored, false},
  };
  for (const Case& c : cases) {
    backend.accept = c.accept;
    backend.refusal = c.refusal;
    backend.final = c.final;
    plat::ClearAskedMessageBoxes();
    view->m_dCursor = {2.0, 15.0, 1.0, 4.0};
    EXPECT_EQ(view->Fit(0, 0), c.outcome);
    const CLifetimeProfData* p = dm.GetLifetimeProfile(0);
    EXPECT_EQ(p->ComponentCount, c.outcome == analysis::FitOutcome::Stored ? 1 : 0);
    const auto asked = plat::AskedMessageBoxes();
    EXPECT_EQ(!asked.empty() && asked.back().text == "Parameter Error!!", c.box);
  }
  // The stored fit shows its lifetime in the row.
  *dm.EditLifetimeColSelect() = AllColumns();
  view->UpdateResultRows(true);
  EXPECT_NE(view->List().GetItemText(0, 7), "");
  // Pictures of the window for review when asked for.
  if (const char* dir = std::getenv("LUMIVEX_SHOT_DIR")) {
    view->ShowFitCurves(0);
    view->show();
    QApplication::processEvents();
    view->grab().save(QString(dir) + "/i29e-lifetime-view-en.png");
    // Both languages with a real fit by the fit library; Japanese also at
    // the form's smallest size, where labels must not be cut.
    analysis::MorvexBackend morvex;
    analysis::FitRunner real(morvex);
    for (const bool japanese : {false, true}) {
      res::SetLanguage(japanese ? res::Language::kJapanese : res::Language::kEnglish);
      dm.SetLanguage(japanese ? "JP" : "EN");
      LifetimeViewContext ctx;
      ctx.data = &dm;
      ctx.measuring = [] { return false; };
      ctx.guided = [] { return false; };
      ctx.runner = &real;
      ctx.runWait = [](analysis::FitRunner& r) {
        while (!r.Poll({})) {
        }
        return plat::IDOK;
      };
      CLifetimeMeasView v(ctx);
      v.resize(900, 700);
      v.InitGraphs();
      v.UpdateDecaySeries();
      v.List().SelectRow(0);
      // Ranges typed as an operator would: they are stored in the decay.
      const double typed[4] = {1.9, 15.0, 1.0, 4.0};
      for (int k = 0; k < 4; ++k) {
        static_cast<CNumericEdit*>(v.GetDlgItem(CLifetimeMeasView::IDC_CURSOR1 + k))->SetText(std::to_string(typed[k]));
        v.CursorTyped(k);
      }
      static_cast<QComboBox*>(v.GetDlgItem(CLifetimeMeasView::IDC_ORDER))->setCurrentIndex(0);
      EXPECT_EQ(v.Fit(0, 0), analysis::FitOutcome::Stored);
      v.ShowFitCurves(0);
      v.show();
      QApplication::processEvents();
      v.grab().save(QString(dir) + (japanese ? "/i29e-lifetime-fit-ja.png" : "/i29e-lifetime-fit-en.png"));
      // The size the main frame's tiling gives the window.
      v.resize(556, 760);
      v.ShowProfileInfo(0);
      QApplication::processEvents();
      v.grab().save(QString(dir) + (japanese ? "/i29e-lifetime-tile-ja.png" : "/i29e-lifetime-tile-en.png"));
    }
    res::SetLanguage(res::Language::kEnglish);
    dm.SetLanguage("EN");
  }
}

// A fit rewrites the fitted decay's row, and every row whose display the
// store set up anew: the rows then read as a full rebuild gives them, with the
// display settings kept and with them changed since the last set-up.
TEST_F(LifetimeViewTest, AFitLeavesEveryRowAsAFullRebuildWrites) {
  Make(3);
  *dm.EditLifetimeColSelect() = AllColumns();
  view->UpdateResultRows(true);
  static_cast<QComboBox*>(view->GetDlgItem(CLifetimeMeasView::IDC_ORDER))->setCurrentIndex(0);
  auto rows = [&] {
    std::vector<std::vector<std::string>> t(3);
    for (int i = 0; i < 3; ++i)
      for (int c = 0; c < lifetime::kColumnCount; ++c) t[i].push_back(view->List().GetItemText(i, c));
    return t;
  };
  for (const bool settingsChanged : {false, true}) {
    SCOPED_TRACE(settingsChanged ? "display settings changed" : "display settings kept");
    const int fitted = settingsChanged ? 2 : 1;
    view->List().SelectRow(fitted);
    view->m_dCursor = {2.0, 15.0, 1.0, 4.0};
    StoreRanges();
    if (settingsChanged) {
      // Normalised display: every decay's counts at the cursors change.
      CGraphScaleData a, r;
      dm.GetLifetimeGraphScales(a, r);
      a.NormalizeOn = 1;
      a.NormalizeCursor1 = 2.0;
      a.NormalizeCursor2 = 3.0;
      dm.SetLifetimeGraphScales(a, r);
    }
    const auto before = rows();
    plat::SendMessage(view->GetSafeHwnd(), WM_UPDATE_BUTTONS, 0, 1);
    static_cast<QPushButton*>(view->GetDlgItem(CLifetimeMeasView::IDC_FITTING))->click();
    ASSERT_EQ(dm.GetLifetimeProfile(fitted)->ComponentCount, 1);
    const auto after = rows();
    EXPECT_NE(after[fitted][7], before[fitted][7]) << "the fitted row shows its lifetime";
    view->UpdateResultRows(true);
    EXPECT_EQ(after, rows());
    if (settingsChanged) {
      EXPECT_NE(after[0], before[0]) << "a row whose display was set up anew";
    }
  }
}

// A decay longer than the fit library takes is refused before any fit, in
// the refusal's own words.
TEST_F(LifetimeViewTest, TooManyChannelsAreRefusedWithTheParameterError) {
  Make(1, 8193);
  view->List().SelectRow(0);
  view->m_dCursor = {2.0, 15.0, 1.0, 4.0};
  StoreRanges();
  EXPECT_EQ(view->Fit(0, 0), analysis::FitOutcome::PrepareFailed);
  ASSERT_EQ(plat::AskedMessageBoxes().size(), 1u);
  EXPECT_EQ(plat::AskedMessageBoxes()[0].text, "Parameter Error!!(More than 4096ch)");
  EXPECT_EQ(dm.GetLifetimeProfile(0)->ComponentCount, 0);
}

// The time-window markers take the decay graph and a measurement takes the
// data: "Tail Fit", "Fitting" and "BGsub Setup" are off meanwhile, the
// background dialog closes with its button, and its handler opens nothing.
TEST_F(LifetimeViewTest, MarkersAndMeasuringTakeTheFitAndBackgroundCommands) {
  Make(2);
  view->List().SelectRow(0);
  auto on = [&](int id) { return view->GetDlgItem(id)->isEnabled(); };
  struct Case {
    bool markers, measuring, force, enabled;
  } cases[] = {{false, false, false, true},
               {true, false, false, false},
               {false, true, false, false},
               {false, true, true, true},  // the end of a series asks for the idle state
               {true, true, true, false}};
  for (const Case& c : cases) {
    measuring = c.measuring;
    // Showing or hiding the markers refreshes the controls by itself.
    view->Tools().ShowTimeWindowMarkers(c.markers ? 1 : 0);
    if (c.force) view->UpdateControlStates(true);
    for (int id : {CLifetimeMeasView::IDC_TAIL_FIT, CLifetimeMeasView::IDC_FITTING, CLifetimeMeasView::IDC_BGSUB_SETUP})
      EXPECT_EQ(on(id), c.enabled) << id << " markers " << c.markers << " measuring " << c.measuring;
  }
  measuring = false;
  view->Tools().ShowTimeWindowMarkers(0);
  LifetimeBackground& bg = view->Tools().Background();
  static_cast<QPushButton*>(view->GetDlgItem(CLifetimeMeasView::IDC_BGSUB_SETUP))->click();
  ASSERT_TRUE(bg.IsOpen());
  measuring = true;
  plat::SendMessage(view->GetSafeHwnd(), WM_MEAS_STARTED, 0, 0);
  EXPECT_FALSE(bg.IsOpen()) << "a measurement closes the dialog with its button";
  // A click that was on its way before the button went off opens nothing.
  auto* setup = static_cast<QPushButton*>(view->GetDlgItem(CLifetimeMeasView::IDC_BGSUB_SETUP));
  emit setup->clicked();
  EXPECT_FALSE(bg.IsOpen());
  measuring = false;
  view->Tools().ShowTimeWindowMarkers(1);
  emit setup->clicked();
  EXPECT_FALSE(bg.IsOpen());
  view->Tools().ShowTimeWindowMarkers(0);
  emit setup->clicked();
  EXPECT_TRUE(bg.IsOpen());
}

// "Fitting" with "Tail Fit": the cursors go to the range the fit used, the
// markers follow their boundaries, and the start values travel with their
// use-for-all flag: from the decay to the program's record when that is
// not for all data, and back into the decay from the record.
TEST_F(LifetimeViewTest, TailFitTakesTheFittedRangeAndTheStartValues) {
  struct Case {
    int holdAll;  // the program's record is for all data
    int flag;
    double tau, background;  // what the decay and the record hold afterwards
  } cases[] = {{0, 1, 3.0, 7.0}, {1, 1, 4.0, 2.0}};
  for (const Case& c : cases) {
    dm.DeleteAllProfiles();
    view.reset();
    Make(1);
    view->List().SelectRow(0);
    auto* tail = static_cast<QCheckBox*>(view->GetDlgItem(CLifetimeMeasView::IDC_TAIL_FIT));
    if (!tail->isChecked()) tail->click();
    ASSERT_TRUE(tail->isChecked());
    view->m_dCursor = {1.0, 15.0, 1.0, 15.0};
    StoreRanges();
    {
      CLifetimeProfData& p = *dm.GetLifetimeProfile(0);
      p.UseOwnStartValues = 1;
      p.StartTau = {3.0, 0, 0, 0, 0};
      p.FixTau = {1, 0, 0, 0, 0};
      p.StartBackground = 7.0;
      p.FixBackground = 1;
    }
    dm.SetHoldStartValues(c.holdAll);
    dm.EditFitStartRecord()->tau = {4.0, 0, 0, 0, 0};
    dm.EditFitStartRecord()->fixTau = {1, 0, 0, 0, 0};
    dm.EditFitStartRecord()->background = 2.0;
    dm.EditFitStartRecord()->fixBackground = 1;
    {
      auto w = dm.EditTimeSpectrumCond();
      w->SpectruNum = 1;
      w->XUnit = 1.0;
      w->Boundary[0] = 3.0;
      w->Boundary[1] = 6.0;
    }
    view->Tools().ShowTimeWindowMarkers(1);
    // The window's boundary moved meanwhile; the frame still lets the fit run.
    dm.EditTimeSpectrumCond()->Boundary[1] = 8.0;
    plat::SendMessage(view->GetSafeHwnd(), WM_UPDATE_BUTTONS, 0, 1);
    static_cast<QPushButton*>(view->GetDlgItem(CLifetimeMeasView::IDC_FITTING))->click();
    const CLifetimeProfData& p = *dm.GetLifetimeProfile(0);
    ASSERT_EQ(p.ComponentCount, 1) << c.holdAll;
    // The tail starts at the peak (2.0), not at the typed 1.0.
    EXPECT_DOUBLE_EQ(view->m_dCursor[0], 2.0);
    EXPECT_DOUBLE_EQ(view->m_dCursor[2], 2.0);
    EXPECT_EQ(static_cast<CNumericEdit*>(view->GetDlgItem(CLifetimeMeasView::IDC_CURSOR1))->GetText(), "2");
    EXPECT_DOUBLE_EQ(view->DecayGraph().GetCursorValue(LifetimeViewTools::kFirstMarker + 1), 8.0);
    EXPECT_EQ(dm.GetHoldStartValues(), c.flag) << c.holdAll;
    EXPECT_EQ(p.UseOwnStartValues, c.flag) << c.holdAll;
    EXPECT_DOUBLE_EQ(p.StartTau[0], c.tau) << c.holdAll;
    EXPECT_DOUBLE_EQ(dm.FitStartRecord().tau[0], c.tau) << c.holdAll;
    EXPECT_DOUBLE_EQ(p.StartBackground, c.background) << c.holdAll;
    EXPECT_DOUBLE_EQ(dm.FitStartRecord().background, c.background) << c.holdAll;
    view->Tools().ShowTimeWindowMarkers(0);
  }
}

TEST_F(LifetimeViewTest, TauSetupForAllDataOrForTheSelectedProfile) {
  Make(3);
  {
    auto lock = dm.LockLists();
    CLifetimeProfData* p = dm.GetLifetimeProfile(2);
    p->ComponentCount = 1;
    p->Tau = {4, 9, 9, 9, 9};
    p->Background = 6;
  }
  dm.EditSettings()->XUnitMode = XUNIT_PS;
  view->List().SelectRow(2);
  double shownTau = -1, shownBG = -1;
  // Not for all: the dialog shows the selected profile's fit and ps values.
  dialog = [&](plat::ui::Dialog& d) {
    auto& t = dynamic_cast<CTauSetupDlg&>(d);
    shownTau = t.m_dTau[0] * t.m_dUnitFactor;
    shownBG = t.m_dBG;
    EXPECT_DOUBLE_EQ(t.m_dTau[1], 0.0) << "components beyond the fit start at 0";
    t.m_dTau[0] = 3;
    t.m_bTauFixed[0] = 1;
    t.m_bUseAll = 0;
    return plat::IDOK;
  };
  view->OnTauSetup();
  EXPECT_DOUBLE_EQ(shownTau, 4000);
  EXPECT_DOUBLE_EQ(shownBG, 6);
  EXPECT_DOUBLE_EQ(dm.GetLifetimeProfile(2)->StartTau[0], 3);
  EXPECT_DOUBLE_EQ(dm.GetLifetimeProfile(1)->StartTau[0], 0) << "only the selected profile";
  EXPECT_EQ(dm.FitStartRecord().fixTau[0], 1);
  // For all: every profile takes the values and the flag.
  dialog = [&](plat::ui::Dialog& d) {
    auto& t = dynamic_cast<CTauSetupDlg&>(d);
    t.m_bUseAll = 1;
    t.m_dTau[1] = 7;
    return plat::IDOK;
  };
  view->OnTauSetup();
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(dm.GetLifetimeProfile(i)->UseOwnStartValues, 1);
    EXPECT_DOUBLE_EQ(dm.GetLifetimeProfile(i)->StartTau[1], 7);
  }
  EXPECT_EQ(dm.GetHoldStartValues(), 1);
  // Cancel changes nothing.
  dialog = [&](plat::ui::Dialog& d) {
    dynamic_cast<CTauSetupDlg&>(d).m_dTau[1] = 99;
    return plat::IDCANCEL;
  };
  view->OnTauSetup();
  EXPECT_DOUBLE_EQ(dm.FitStartRecord().tau[1], 7);
}

TEST_F(LifetimeViewTest, SetUpDialogsStoreOnOkOnly) {
  Make(2);
  *dm.EditLifetimeColSelect() = AllColumns();
  dialog = [&](plat::ui::Dialog& d) {
    auto& c = dynamic_cast<CLifetimeColSelectDlg&>(d);
    c.m_Select.FWHM = 0;
    c.m_Select.BuildColumnTable();
    return plat::IDOK;
  };
  view->OnColumnSelect();
  EXPECT_EQ(dm.GetLifetimeColSelect().FWHM, 0);
  EXPECT_EQ(view->List().GetItemText(0, 22), "") << "the FWHM column is emptied";

  dialog = [&](plat::ui::Dialog& d) {
    auto& g = dynamic_cast<CLifetimeGraphSetupDlg&>(d);
    g.m_scaleProfile.Flag1 = 0;
    g.m_scaleProfile.FixedXMin = 1;
    g.m_scaleProfile.FixedXMax = 5;
    return plat::IDOK;
  };
  view->OnGraphSetup();
  CGraphScaleData a, r;
  dm.GetLifetimeGraphScales(a, r);
  EXPECT_EQ(a.Flag1, 0);
  EXPECT_DOUBLE_EQ(a.NormalizeCursor1, view->m_dCursor[0]);
  EXPECT_DOUBLE_EQ(view->DecayGraph().m_Graph.m_dFixedXMax, 5);

  dialog = [&](plat::ui::Dialog& d) {
    auto& f = dynamic_cast<CFittingSetupDlg&>(d);
    f.m_Setup.EMValueEnd = 42;
    return plat::IDCANCEL;
  };
  const CFittingSetupData before = dm.GetFittingSetup();
  view->OnFittingSetup();
  EXPECT_TRUE(dm.GetFittingSetup() == before);

  view->SetOptimize(true);
  dm.GetLifetimeGraphScales(a, r);
  EXPECT_EQ(a.Optimize, 1);
}

}  // namespace
