#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <cstdlib>

#include "app/data/DataManager.h"
#include "app/views/common/BGSubSetupDlg.h"
#include "app/views/lifetime/LifetimeMeasView.h"
#include "app/views/lifetime/LifetimeViewTools.h"
#include "platform/core/msgbox.h"
#include "platform/core/numconv.h"
#include "platform/ui/ui_target.h"
#include "tests/support/data_records.h"

namespace {

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (QApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "lifetime_markers_test";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  void TearDown() override { delete app_; }

 private:
  QApplication* app_ = nullptr;
};
::testing::Environment* const kQtEnv = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Decays of 10 channels at j ns with wl + j counts: a window's mean is
// wl plus the mean of its channel numbers.
std::unique_ptr<CLifetimeProfData> Decay(double wl) {
  auto p = std::make_unique<CLifetimeProfData>();
  p->Name = plat::Format("em%.0f", wl);
  p->SetSize(10);
  for (int j = 0; j < 10; ++j) {
    p->Time[j] = j;
    p->Counts[j] = wl + j;
  }
  p->MeasCondition.EmissionWavelength = wl;
  return p;
}

class Markers : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::SetMessageBoxResponder([](const plat::MessageBoxRequest&) { return plat::IDOK; });
    for (double wl : {500.0, 450.0, 600.0}) dm.AddLifetimeProfile(Decay(wl));
    dm.UpdateLifetimeDisplayData();
    {
      auto c = dm.EditTimeSpectrumCond();
      c->SpectruNum = 2;
      c->Boundary = {1, 3, 5, 7, 9, 9, 9, 9, 9, 9, 9};
      c->XUnit = 1;
    }
    view = std::make_unique<CLifetimeMeasView>(LifetimeViewContext{{&dm, [] { return false; }, [] { return false; }}});
    view->Tools().m_Services.mainFrame = [this] { return &frame; };
    view->resize(900, 700);
    view->show();
    view->InitGraphs();
    view->UpdateDecaySeries();
    QApplication::processEvents();
  }
  bool Visible(int n) const {
    CStcGraph& g = view->DecayGraph();
    return g.m_Graph.FindCursor(static_cast<int>(g.m_CursorIds[static_cast<std::size_t>(n)]))->m_bVisible != 0;
  }
  QPoint CursorPoint(int n) const {
    CStcGraph& g = view->DecayGraph();
    const RECT& r = g.m_Graph.FindCursor(static_cast<int>(g.m_CursorIds[static_cast<std::size_t>(n)]))->m_HitRect;
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  }
  struct Sent {
    uint32_t msg;
    plat::WPARAM w;
    plat::LPARAM l;
  };
  CDataManager dm;
  std::vector<Sent> sent;
  plat::ui::UiTarget frame{[this](uint32_t m, plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
    sent.push_back({m, w, l});
    return 0;
  }};
  std::unique_ptr<CLifetimeMeasView> view;
};

// Shown markers sit on the boundaries of the windows in use and replace
// every other cursor; hidden again, the fit-range cursors come back.
TEST_F(Markers, MarkersFollowTheWindowsInUse) {
  LifetimeViewTools& t = view->Tools();
  t.ShowTimeWindowMarkers(1);
  for (int b = 0; b <= 10; ++b) EXPECT_EQ(Visible(LifetimeViewTools::kFirstMarker + b), b <= 2) << b;
  for (int k = 0; k < 8; ++k) EXPECT_FALSE(Visible(k)) << k;
  for (int b = 0; b <= 2; ++b)
    EXPECT_NEAR(view->DecayGraph().GetCursorValue(LifetimeViewTools::kFirstMarker + b), 1.0 + 2 * b, 0.1) << b;
  // The dialog moved the end of window 1.
  dm.EditTimeSpectrumCond()->Boundary[2] = 6;
  plat::SendMessage(view->GetSafeHwnd(), WM_TRES_MOVE_MARKER, 1, 1);
  EXPECT_NEAR(view->DecayGraph().GetCursorValue(LifetimeViewTools::kFirstMarker + 2), 6.0, 0.1);
  plat::SendMessage(view->GetSafeHwnd(), WM_TRES_DIALOG_CLOSED, 0, 0);
  for (int b = 0; b <= 10; ++b) EXPECT_FALSE(Visible(LifetimeViewTools::kFirstMarker + b)) << b;
  for (int k = 0; k < 4; ++k) EXPECT_TRUE(Visible(k)) << k;
}

// A start marker dragged by the mouse past the next boundary stops there;
// the frame hears of the drag, and the release rebuilds the spectra from
// the hand sums of the windows.
TEST_F(Markers, DraggedMarkerIsClampedAndTheReleaseRebuildsTheSpectra) {
  view->Tools().ShowTimeWindowMarkers(1);
  QApplication::processEvents();
  CStcGraph& g = view->DecayGraph();
  const QPoint from = CursorPoint(LifetimeViewTools::kFirstMarker + 1);
  const QPoint to(g.width() - 5, from.y());
  QTest::mousePress(&g, Qt::LeftButton, {}, from);
  ASSERT_TRUE(g.m_bDragging);
  for (int x = from.x(); x <= to.x(); x += 20) QTest::mouseMove(&g, QPoint(x, from.y()));
  QTest::mouseMove(&g, to);
  EXPECT_DOUBLE_EQ(dm.GetTimeSpectrumCond().Boundary[1], 5.0) << "not past the next boundary";
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back().msg, WM_TRES_MARKER_DRAGGED);
  EXPECT_EQ(sent.back().w, 0u);
  EXPECT_EQ(sent.back().l, 1);
  sent.clear();
  QTest::mouseRelease(&g, Qt::LeftButton, {}, to);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].msg, WM_SPECT_VIEW_REFRESH);

  const CTimeSpectrumData& d = testsupport::TimeSpectraRecord(dm);
  EXPECT_EQ(d.SpectrumCount, 2);
  const CSpectProfData& w0 = d.WindowSpectrum[0];
  EXPECT_EQ(w0.Wavelength, (std::vector<double>{450, 500, 600}));
  // Window 0 now spans channels 1 to 4: wl + 2.5; window 1 [5, 5) holds none.
  EXPECT_EQ(w0.Values, (std::vector<double>{452.5, 502.5, 602.5}));
  EXPECT_EQ(w0.Name, "(1 - 5)C");
  EXPECT_EQ(d.WindowSpectrum[1].Values, (std::vector<double>{0, 0, 0}));
  if (const char* shots = std::getenv("LUMIVEX_SHOTS")) view->grab().save(QString(shots) + "/i29c-markers.png");
}

// The end of a measurement builds the spectra of the decays measured; the
// frame is told when there are spectra to show: the windows while their
// dialog shows the markers, the full range when it is asked for.
TEST_F(Markers, AMeasurementsEndBuildsTheSpectraToShow) {
  struct Case {
    const char* name;
    bool markers;
    int fullRange;
    bool told;
  };
  for (const Case& c : {Case{"window dialog open", true, 0, true}, Case{"full range", false, 1, true},
                        Case{"nothing to show", false, 0, false}}) {
    SCOPED_TRACE(c.name);
    testsupport::TimeSpectraRecord(dm).Clear();
    dm.EditTimeSpectrumCond()->WindowsFlag = c.fullRange;
    view->Tools().ShowTimeWindowMarkers(c.markers ? 1 : 0);
    sent.clear();
    plat::SendMessage(view->GetSafeHwnd(), WM_MEAS_FINISHED, 0, 1);
    const bool refreshed =
        std::any_of(sent.begin(), sent.end(), [](const Sent& s) { return s.msg == WM_SPECT_VIEW_REFRESH && s.w == 1; });
    EXPECT_EQ(refreshed, c.told);
    const CTimeSpectrumData& d = testsupport::TimeSpectraRecord(dm);
    if (c.markers) {
      EXPECT_EQ(d.WindowSpectrum[0].Wavelength, (std::vector<double>{450, 500, 600}));
    }
    EXPECT_EQ(d.HasFullRange, c.fullRange);
  }
}

// Showing the markers first stores the open background dialog's block into
// the selected decay and closes the dialog.
TEST_F(Markers, ShowingMarkersAppliesAndClosesTheBackgroundDialog) {
  LifetimeViewTools& t = view->Tools();
  t.Background().OnSetup();
  ASSERT_TRUE(t.Background().IsOpen());
  t.Background().Dialog()->m_Block.emissionBG = 33;
  t.ShowTimeWindowMarkers(1);
  EXPECT_FALSE(t.Background().IsOpen());
  auto lock = dm.LockLists();
  EXPECT_DOUBLE_EQ(dm.GetLifetimeProfile(view->SelectedIndex())->BGSetup.emissionBG, 33);
}

// The spectra follow the decays: a deletion rebuilds them from the decays
// left (or clears them when fewer than two wavelengths are left), "Delete
// All" clears them, and the start and the end of a measurement rebuild them
// and have the spectrum view redrawn.
TEST_F(Markers, DeletionsAndMeasurementsRebuildTheSpectra) {
  view->Tools().MakeTimeResolvedSpectra(1);
  CTimeSpectrumData& d = testsupport::TimeSpectraRecord(dm);
  ASSERT_EQ(d.WindowSpectrum[0].Wavelength, (std::vector<double>{450, 500, 600}));
  auto messages = [&] {
    std::vector<uint32_t> m;
    for (const Sent& s : sent) m.push_back(s.msg);
    sent.clear();
    return m;
  };
  auto* remove = static_cast<QPushButton*>(view->GetDlgItem(CLifetimeMeasView::IDC_DELETE));
  view->List().SelectRowNotified(1);  // the decay at 450 nm
  sent.clear();
  remove->click();
  EXPECT_EQ(messages(), (std::vector<uint32_t>{WM_SPECT_VIEW_UPDATE_SERIES}));
  EXPECT_EQ(d.WindowSpectrum[0].Wavelength, (std::vector<double>{500, 600}));
  EXPECT_EQ(d.SpectrumCount, 2);

  struct Step {
    const char* name;
    uint32_t msg;
    std::vector<uint32_t> told;
  } steps[] = {{"a measurement starts", WM_MEAS_STARTED, {WM_SPECT_VIEW_REFRESH}},
               {"a measurement ends", WM_MEAS_FINISHED, {WM_SPECT_VIEW_REFRESH}}};
  for (const Step& st : steps) {
    SCOPED_TRACE(st.name);
    // The worker counted more into the decay at 500 nm.
    const double before = d.WindowSpectrum[0].Values[0];
    for (double& c : dm.GetLifetimeProfile(0)->Counts) c += 100;
    plat::SendMessage(view->GetSafeHwnd(), st.msg, 0, 0);
    EXPECT_EQ(messages(), st.told);
    EXPECT_DOUBLE_EQ(d.WindowSpectrum[0].Values[0], before + 100) << "built again";
  }
  // One wavelength left: no spectrum.
  view->List().SelectRowNotified(0);
  sent.clear();
  remove->click();
  EXPECT_EQ(messages(), (std::vector<uint32_t>{WM_SPECT_VIEW_CLEAR}));
  EXPECT_EQ(d.SpectrumCount, 0);
  EXPECT_TRUE(d.WindowSpectrum[0].Wavelength.empty());

  view->Tools().MakeTimeResolvedSpectra(1);
  view->OnDeleteAll();  // the question is answered with OK
  EXPECT_EQ(messages(), (std::vector<uint32_t>{WM_SPECT_VIEW_CLEAR}));
  EXPECT_EQ(dm.GetLifetimeProfileCount(), 0);
  EXPECT_TRUE(d.WindowSpectrum[0].Wavelength.empty());
}

}  // namespace
