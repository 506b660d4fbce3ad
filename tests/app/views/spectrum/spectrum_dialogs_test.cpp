#include "app/views/spectrum/SpectDialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <string>
#include <vector>

#include "app/resources/StringTable.h"
#include "platform/core/msgbox.h"

namespace {

class SpectrumDialogsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "views_spectrum_dialogs_test";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
  }
};

TEST_F(SpectrumDialogsTest, SmoothingCountIsAtLeastOne) {
  struct Case {
    const char* typed;
    int points;
  };
  for (const Case& c : std::vector<Case>{{"7", 7}, {"0", 1}, {"", 1}, {"-3", 1}, {"abc", 1}}) {
    SCOPED_TRACE(c.typed);
    CSpectSmoothingDlg dlg;
    dlg.m_Smoothing = 1;
    dlg.m_Points = 5;
    dlg.SendCommand(CSpectSmoothingDlg::IDC_SMOOTHING);  // refresh as the start does
    auto* edit = dlg.Control<QLineEdit>(CSpectSmoothingDlg::IDC_POINTS);
    ASSERT_NE(edit, nullptr);
    edit->setText(c.typed);
    // Enter straight from the edit: no kill focus before OK.
    dlg.SendCommand(plat::IDOK);
    EXPECT_EQ(dlg.m_Points, c.points);
  }
}

TEST_F(SpectrumDialogsTest, SmoothingSpinStopsAtOne) {
  CSpectSmoothingDlg dlg;
  dlg.m_Points = 2;
  dlg.OnSmoothingSpin(1);
  EXPECT_EQ(dlg.m_Points, 1);
  dlg.OnSmoothingSpin(1);
  EXPECT_EQ(dlg.m_Points, 1);
  dlg.OnSmoothingSpin(-1);
  EXPECT_EQ(dlg.m_Points, 2);
  dlg.OnSmoothingSpin(0);
  EXPECT_EQ(dlg.m_Points, 3);
}

TEST_F(SpectrumDialogsTest, ProgressTextsAndRemainingTime) {
  struct Case {
    const char* what;
    SpectProgress p;
    SpectProgressView expected;
  };
  const std::vector<Case> cases{
      {"half way through one pass", {1, 100, 50, 1, 455.26, 60000}, {"455.3", "1 / 1", "00:01:00", 100, 50}},
      {"second accumulation", {3, 10, 5, 2, 400, 30000}, {"400.0", "2 / 3", "00:00:30", 30, 15}},
      // Ten minutes in with 10,000 points left: 600,000 x 10,000 passes 2^32.
      {"long scan", {1, 10100, 100, 1, 500, 600000}, {"500.0", "1 / 1", "16:40:00", 10100, 100}},
      {"last point", {1, 10, 10, 1, 0, 5000}, {"0.0", "1 / 1", "00:00:00", 10, 10}},
      {"nothing done yet", {1, 10, 0, 1, 0, 5000}, {"0.0", "1 / 1", "00:00:00", 10, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const SpectProgressView v = MakeProgressView(c.p);
    EXPECT_EQ(v.wavelength, c.expected.wavelength);
    EXPECT_EQ(v.accumulation, c.expected.accumulation);
    EXPECT_EQ(v.remain, c.expected.remain);
    EXPECT_EQ(v.barMaximum, c.expected.barMaximum);
    EXPECT_EQ(v.barPosition, c.expected.barPosition);
  }
  CSpectProgressDlg dlg;
  dlg.UpdateProgress({1, 100, 50, 1, 455.26, 60000});
  EXPECT_EQ(dlg.m_Remain.text().toStdString(), "00:01:00");
  EXPECT_EQ(dlg.m_Bar.maximum(), 100);
  EXPECT_EQ(dlg.m_Bar.value(), 50);
}

class ColSelectDlg : public CSpectColSelectDlg {
 public:
  using CSpectColSelectDlg::CSpectColSelectDlg;
  void Init() { OnInitDialog(); }
};

TEST_F(SpectrumDialogsTest, ColumnChoiceHidesWhatTheListHasNot) {
  struct Case {
    int mode;
    bool stage;
    bool xyShown, timeShown, trsShown;
  };
  for (const Case& c :
       std::vector<Case>{{0, true, true, false, true}, {1, true, true, true, false}, {0, false, false, false, true}}) {
    SCOPED_TRACE(c.mode * 10 + c.stage);
    ColSelectDlg d(c.mode, c.stage);
    d.m_Data.XYPos = 1;
    d.m_Data.MeasTime = 1;
    d.m_Data.FWHM = 1;
    d.Init();
    auto* xy = d.Control<QCheckBox>(1519);
    auto* c1 = d.Control<QCheckBox>(1521);
    EXPECT_EQ(!xy->isHidden(), c.xyShown);
    EXPECT_EQ(!d.Control<QCheckBox>(1629)->isHidden(), c.timeShown);
    EXPECT_EQ(!d.Control<QCheckBox>(1522)->isHidden(), c.trsShown);
    // Without a stage Cursor1 sits where XYPos was.
    EXPECT_EQ(c1->geometry() == xy->geometry(), !c.stage);
    EXPECT_TRUE(d.Control<QCheckBox>(1515)->isChecked());
    d.Control<QCheckBox>(1516)->setChecked(true);
    d.Control<QCheckBox>(1515)->setChecked(false);
    d.SendCommand(plat::IDOK);
    EXPECT_EQ(d.m_Data.PeakPos, 1);
    EXPECT_EQ(d.m_Data.FWHM, 0);
    // Hidden boxes keep their flags.
    EXPECT_EQ(d.m_Data.XYPos, 1);
    EXPECT_EQ(d.m_Data.MeasTime, 1);
  }
}

TEST_F(SpectrumDialogsTest, SaveSetupSampleText) {
  CSpectrumSaveSetupData all;
  EXPECT_EQ(CSpectrumSaveSetupDlg::SampleText(all), "Sample_ExXXX_EmlXXX_EmFXXX_SWX_AX_RXXXHz");
  CSpectrumSaveSetupData none;
  none.ExcitationWL = none.EmissionWLStart = none.EmissionWLEnd = none.StepWidth = none.IntegCount = none.Frequency = 0;
  EXPECT_EQ(CSpectrumSaveSetupDlg::SampleText(none), "Sample");
  CSpectrumSaveSetupDlg d;
  d.m_Data = none;
  d.Control<QCheckBox>(1329)->click();  // Step Width
  d.Control<QCheckBox>(1331)->click();  // Repetition Rate
  EXPECT_EQ(d.Control<QLabel>(CSpectrumSaveSetupDlg::IDC_SAMPLE)->text().toStdString(), "Sample_SWX_RXXXHz");
  d.SendCommand(plat::IDOK);
  EXPECT_EQ(d.m_Data.StepWidth, 1);
  EXPECT_EQ(d.m_Data.Frequency, 1);
  EXPECT_EQ(d.m_Data.ExcitationWL, 0);
}

TEST_F(SpectrumDialogsTest, GraphSetupRefusesAFixedRangeTheWrongWayRound) {
  std::vector<std::string> boxes;
  plat::SetMessageBoxResponder([&](const plat::MessageBoxRequest& r) {
    boxes.push_back(r.text);
    return plat::IDOK;
  });
  struct Case {
    const char* what;
    int autoX;
    double xMin, xMax;
    bool refused;
  };
  for (const Case& c : std::vector<Case>{{"auto X ignores the fixed range", 1, 500, 400, false},
                                         {"fixed X the wrong way round", 0, 500, 400, true},
                                         {"fixed X equal ends", 0, 400, 400, true},
                                         {"fixed X in order", 0, 400, 500, false}}) {
    SCOPED_TRACE(c.what);
    boxes.clear();
    CSpectGraphSetupDlg dlg;
    dlg.m_Scale.Flag1 = c.autoX;
    dlg.m_Scale.Flag2 = 1;
    dlg.m_Scale.FixedXMin = c.xMin;
    dlg.m_Scale.FixedXMax = c.xMax;
    dlg.m_Scale.Linear = 0;
    dlg.m_Scale.Chain = 1;
    QMetaObject::invokeMethod(
        &dlg,
        [&] {
          dlg.SendCommand(plat::IDOK);
          // A refused OK leaves the dialog open.
          if (!boxes.empty()) dlg.EndDialog(plat::IDCANCEL);
        },
        Qt::QueuedConnection);
    const int code = dlg.DoModal();
    if (c.refused) {
      EXPECT_EQ(boxes, std::vector<std::string>{res::LoadString(13011)});
      EXPECT_NE(code, plat::IDOK);
    } else {
      EXPECT_TRUE(boxes.empty());
      EXPECT_EQ(code, plat::IDOK);
    }
    EXPECT_EQ(dlg.m_Scale.Linear, 0);
    EXPECT_EQ(dlg.m_Scale.Chain, 0);
    EXPECT_DOUBLE_EQ(dlg.m_Scale.FixedXMin, c.xMin);
  }
  plat::SetMessageBoxResponder(nullptr);
}

TEST_F(SpectrumDialogsTest, GraphSetupOptimizeDisablesTheScales) {
  CSpectGraphSetupDlg dlg;
  dlg.m_Scale.Optimize = 1;
  dlg.m_Scale.Flag1 = 0;
  dlg.m_Scale.Flag2 = 0;
  dlg.m_Scale.NormalizeOn = 0;
  dlg.m_Scale.Linear = 0;
  QMetaObject::invokeMethod(
      &dlg,
      [&] {
        for (int id : {CSpectGraphSetupDlg::IDC_AUTO_X, CSpectGraphSetupDlg::IDC_AUTO_Y, CSpectGraphSetupDlg::IDC_X_MIN,
                       CSpectGraphSetupDlg::IDC_X_MAX, CSpectGraphSetupDlg::IDC_Y_MIN, CSpectGraphSetupDlg::IDC_Y_MAX,
                       CSpectGraphSetupDlg::IDC_NORMALIZE_TYPE, CSpectGraphSetupDlg::IDC_NORMALIZE_MAX})
          EXPECT_FALSE(dlg.GetDlgItem(id)->isEnabled()) << id;
        EXPECT_TRUE(dlg.GetDlgItem(CSpectGraphSetupDlg::IDC_LOG)->property("checked").toBool());
        dlg.EndDialog(plat::IDCANCEL);
      },
      Qt::QueuedConnection);
  dlg.DoModal();
}

}  // namespace
