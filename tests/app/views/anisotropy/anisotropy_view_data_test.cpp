// The anisotropy view's data: G and r created from the decays, the fit, the
// progress of a measurement, the time unit, renames and the list.
#include "tests/app/views/anisotropy/anisotropy_view_test_support.h"
#include "tests/support/data_records.h"

namespace {

using namespace anisotropy_view_test;

TEST_F(AnisotropyViewTest, NewWindowIsEmptyWithFiveRowsAndDeleteAllDisabled) {
  EXPECT_EQ(view->List().GetItemCount(), 5);
  // Each row is written in the colour of its curve.
  EXPECT_EQ(view->List().m_ItemTextColors,
            std::vector<COLORREF>(CAnisotropyMeasView::kColors.begin(),
                                  CAnisotropyMeasView::kColors.begin() + anisotropy::kListRows));
  EXPECT_FALSE(view->GetDlgItem(CAnisotropyMeasView::IDC_DELETE_ALL)->isEnabled());
  for (int id : view->m_nSeriesId) EXPECT_EQ(id, -1);
  EXPECT_EQ(view->List().GetItemText(4, 1), "R");
}

TEST_F(AnisotropyViewTest, CreateDataGivesTheModelsGAndR) {
  FillModel(dm, 400);
  dm.UpdateAnisotropyDisplayData();
  view->OnCreateData();
  EXPECT_TRUE(shown.empty());
  EXPECT_NEAR(testsupport::AniRecord(dm).GFactor, kG, 1e-12);
  const Series& r = testsupport::AniRecord(dm).Data[CAniProfData::ROW_R];
  ASSERT_EQ(r.size(), 400u);
  for (int i : {0, 1, 40, 200, 399}) EXPECT_NEAR(r[i], kR0 * std::exp(-kDt * i / kTheta), 1e-12) << i;
  // The series are the view's own copies, not the set's arrays.
  const int id = view->m_nSeriesId[CAniProfData::ROW_R];
  ASSERT_GE(id, 0);
  EXPECT_NE(view->Graph(1).GetDataY(id), &testsupport::AniRecord(dm).Display[CAniProfData::ROW_R]);
  // The automatic range (UseDefault): first channel below 0.1 % of the peak.
  const double t1 = std::log(1000.0) * kTheta;
  EXPECT_NEAR(view->m_dFitRange[0], 0.0, 1e-12);
  EXPECT_NEAR(view->m_dFitRange[1], t1, 2 * kDt);
  EXPECT_EQ(testsupport::AniRecord(dm).FitRangeTime, view->m_dFitRange);
}

TEST_F(AnisotropyViewTest, CreateDataFailuresShowTheirTexts) {
  // Default G with no HH counts is tested first.
  testsupport::AniRecord(dm).RowValid[0] = 1;
  testsupport::AniRecord(dm).SetSize(0, 10);
  view->OnCreateData();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], res::LoadString(13042));
  // From the measurement worker the same failure is silent.
  shown.clear();
  plat::SendMessage(view->GetSafeHwnd(), WM_ANI_UPDATE, 0, 0);
  EXPECT_TRUE(shown.empty());
}

TEST_F(AnisotropyViewTest, FitReturnsTheRotationalCorrelationTime) {
  FillModel(dm, 400);
  dm.UpdateAnisotropyDisplayData();
  view->OnCreateData();
  dm.EditFittingSetup()->UseDefault = 0;
  testsupport::AniRecord(dm).FitRangeTime = {0.0, 15.0};
  dm.EditAniColSelect()->Tau.fill(1);
  dm.EditAniColSelect()->BuildColumnTable();
  view->UpdateControls();
  ASSERT_EQ(view->Fit(0), analysis::FitOutcome::Stored) << runner.Error();
  EXPECT_EQ(testsupport::AniRecord(dm).ComponentCount, 1);
  EXPECT_NEAR(testsupport::AniRecord(dm).Tau[0], kTheta, 0.02 * kTheta);
  EXPECT_EQ(testsupport::AniRecord(dm).RowValid[CAniProfData::ROW_FIT], 1);
  EXPECT_GE(view->m_nSeriesId[CAniProfData::ROW_FIT], 0);
  EXPECT_FALSE(view->List().GetItemText(4, 7).empty());
}

// VV and VH on a background of 200 counts with "Background Subtraction"
// on: r(t) is made of them less the background, and its fit is judged on
// r(t) itself, so residue and chi-square are those of the same decays
// without a background. Pressed on the view's own buttons.
TEST_F(AnisotropyViewTest, FitWithBackgroundSubtractionJudgesRItself) {
  ShowAndPaint(*view);
  auto click = [&](int id) { QTest::mouseClick(static_cast<QAbstractButton*>(view->GetDlgItem(id)), Qt::LeftButton); };
  dm.EditFittingSetup()->UseDefault = 0;
  struct Case {
    double background;
    bool subtract;
  };
  std::vector<double> chi;
  std::vector<Series> residue;
  for (const Case c : {Case{0.0, false}, Case{200.0, true}}) {
    SCOPED_TRACE(c.background);
    FillModel(dm, 400);
    for (int k : {CAniProfData::ROW_VV, CAniProfData::ROW_VH})
      for (double& v : testsupport::AniRecord(dm).Data[static_cast<std::size_t>(k)]) v += c.background;
    testsupport::AniRecord(dm).BGSetup.emissionBG = c.background;
    dm.UpdateAnisotropyDisplayData();
    auto* box = static_cast<QAbstractButton*>(view->GetDlgItem(CAnisotropyMeasView::IDC_BGSUB));
    if (box->isChecked() != c.subtract) click(CAnisotropyMeasView::IDC_BGSUB);
    ASSERT_EQ(testsupport::AniRecord(dm).BGSubtracted, c.subtract ? 1 : 0);
    click(CAnisotropyMeasView::IDC_CREATE_DATA);
    ASSERT_NEAR(testsupport::AniRecord(dm).Data[CAniProfData::ROW_R][0], kR0, 1e-9);
    testsupport::AniRecord(dm).FitRangeTime = {0.0, 15.0};
    view->UpdateControls();
    click(CAnisotropyMeasView::IDC_FITTING);
    ASSERT_EQ(testsupport::AniRecord(dm).ComponentCount, 1) << runner.Error();
    EXPECT_NEAR(testsupport::AniRecord(dm).Tau[0], kTheta, 0.02 * kTheta);
    chi.push_back(testsupport::AniRecord(dm).ChiSquare);
    residue.push_back(testsupport::AniRecord(dm).Data[CAniProfData::ROW_RESIDUAL]);
  }
  EXPECT_LT(chi[1], 1e-3);
  EXPECT_NEAR(chi[1], chi[0], 1e-9);
  ASSERT_EQ(residue[1].size(), residue[0].size());
  for (std::size_t i = 0; i < residue[0].size(); ++i) EXPECT_NEAR(residue[1][i], residue[0][i], 1e-6) << i;
}

TEST_F(AnisotropyViewTest, RefusedFitStoresNothing) {
  FillModel(dm, 400);
  dm.UpdateAnisotropyDisplayData();
  view->OnCreateData();
  // Second cursor at the peak channel: an empty range.
  testsupport::AniRecord(dm).FitRangeTime = {0.0, 0.0};
  view->UpdateControls();
  EXPECT_EQ(view->Fit(0), analysis::FitOutcome::PrepareFailed);
  EXPECT_EQ(testsupport::AniRecord(dm).ComponentCount, 0);
  ASSERT_FALSE(shown.empty());
  EXPECT_EQ(shown.back(), res::LoadString(11002));
}

TEST_F(AnisotropyViewTest, ProgressRepointsTheCopiesAndDecayCursorsStartAt30And70Percent) {
  FillModel(dm, 100);
  dm.UpdateAnisotropyDisplayData();
  plat::SendMessage(view->GetSafeHwnd(), WM_MEAS_PROGRESS, 0, 0);
  const int id = view->m_nSeriesId[0];
  ASSERT_GE(id, 0);
  EXPECT_NEAR(view->m_dDecayCursor[0], 0.3 * kDt * 99, 1e-9);
  EXPECT_NEAR(view->m_dDecayCursor[1], 0.7 * kDt * 99, 1e-9);
  // The worker grows VV: the next message updates the same series.
  {
    auto lock = dm.LockLists();
    FillModel(dm, 200);
  }
  dm.UpdateAnisotropyDisplayData();
  plat::SendMessage(view->GetSafeHwnd(), WM_MEAS_PROGRESS, 0, 0);
  EXPECT_EQ(view->m_nSeriesId[0], id);
  EXPECT_EQ(view->Graph(0).GetDataY(id)->size(), 200u);
}

TEST_F(AnisotropyViewTest, TimeUnitChangeScalesPositionsAndFixedRanges) {
  FillModel(dm, 100);
  dm.UpdateAnisotropyDisplayData();
  view->OnCreateData();
  const auto range = view->m_dFitRange;
  CGraphScaleData s[3];
  dm.GetAnisotropyGraphScales(s[0], s[1], s[2]);
  s[1].FixedXMax = 3;
  dm.SetAnisotropyGraphScales(s[0], s[1], s[2]);
  dm.EditSettings()->XUnitMode = XUNIT_PS;
  plat::SendMessage(view->GetSafeHwnd(), WM_TIME_UNIT_CHANGED, 0, 0);
  EXPECT_DOUBLE_EQ(view->m_dFitRange[1], range[1] * 1000);
  dm.GetAnisotropyGraphScales(s[0], s[1], s[2]);
  EXPECT_DOUBLE_EQ(s[1].FixedXMax, 3000);
}

TEST_F(AnisotropyViewTest, BackgroundChannelQueryChecksBothBounds) {
  FillModel(dm, 10);
  double t = 0;
  EXPECT_FALSE(view->BackgroundTimeAt(-1, &t));
  EXPECT_FALSE(view->BackgroundTimeAt(10, &t));
  EXPECT_TRUE(view->BackgroundTimeAt(9, &t));
  EXPECT_DOUBLE_EQ(t, 9 * kDt);
  int channel = -1;
  EXPECT_EQ(
      plat::SendMessage(view->GetSafeHwnd(), WM_BGSUB_GET_VALUE_AT_INDEX, reinterpret_cast<plat::WPARAM>(&channel), 0),
      0);
}

TEST_F(AnisotropyViewTest, CopyTextStartsWithTheHeaderString) {
  const std::string text = view->CopyDataText();
  EXPECT_EQ(text.rfind(res::LoadString(15003) + "\r\n", 0), 0u);
}

TEST_F(AnisotropyViewTest, RenameRefusesALifetimeProfilesNameButNotACaseChange) {
  std::string answer;
  ctx.askName = [&](std::string& name) {
    name = answer;
    return true;
  };
  Open();
  auto taken = std::make_unique<CLifetimeProfData>();
  taken->SetSize(4);
  taken->Name = "Sample";
  dm.AddLifetimeProfile(std::move(taken));
  struct Case {
    std::string typed;
    std::string want;
    bool refused;
  } cases[] = {
      {"sample", "VV", true},  // another profile's name in other letters
      {"vv", "vv", false},     // only the letters' case changes
      {"Mine", "Mine", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    shown.clear();
    answer = c.typed;
    view->List().SelectRow(0);
    dm.SetModified(0);
    plat::SendMessage(view->GetSafeHwnd(), WM_LIST_RCLICK, 0, 0);
    EXPECT_EQ(testsupport::AniRecord(dm).RowName[0], c.want);
    EXPECT_EQ(view->List().GetItemText(0, 1), c.want);
    EXPECT_EQ(shown.size(), c.refused ? 1u : 0u);
    // A new name is a change to save.
    EXPECT_EQ(dm.IsModified(), c.refused ? 0 : 1);
    if (c.refused) {
      EXPECT_EQ(shown[0], res::LoadString(11008));
    }
    testsupport::AniRecord(dm).RowName[0] = "VV";
    view->UpdateResultList(0);
  }
  // From the header: the column choice, stored and shown.
  ctx.selectColumns = [](CLifetimeColSelectData& cols) {
    cols.EMWL = 1;
    return true;
  };
  Open();
  FillModel(dm, 20);
  view->UpdateResultList(0);
  plat::SendMessage(view->GetSafeHwnd(), WM_LIST_RCLICK, 0, 1);
  EXPECT_EQ(dm.GetAniColSelect().EMWL, 1);
  EXPECT_EQ(dm.GetAniColSelect().ColumnTable[3], 1);
  EXPECT_EQ(view->List().GetItemText(0, 3), "450");
}

TEST_F(AnisotropyViewTest, FirstColumnAndSecondRadioShowWhatTheyHold) {
  // Every column on: the list is not spread proportionally, column 0 keeps
  // its nominal width unless that cuts the check box's empty text.
  CLifetimeColSelectData all;
  all.BG = all.XYPos = all.EMWL = all.Lifetime = all.CHI = all.MeasTime = all.FWHM = all.OneE = all.PeakPos =
      all.PeakIntensity = all.Integral = 1;
  all.Tau.fill(1);
  all.A.fill(1);
  all.Cursor.fill(1);
  all.BuildColumnTable();
  *dm.EditAniColSelect() = all;
  for (int width : {400, 1000, 3000}) {
    view->resize(width, 900);
    view->FitListColumns();
    EXPECT_GE(view->List().GetColumnWidth(0), 2 * view->List().m_nStateImageWidth + 8) << width;
  }
  auto* name = static_cast<QLineEdit*>(view->GetDlgItem(CAnisotropyMeasView::IDC_GFACTOR_NAME));
  EXPECT_FALSE(name->placeholderText().isEmpty());
  EXPECT_TRUE(static_cast<QRadioButton*>(view->GetDlgItem(CAnisotropyMeasView::IDC_GFACTOR_FILE))->text().isEmpty());
}

}  // namespace
