// The spectrum window in Easy Measurement: the emission-wavelength cursors
// that it places on the scanned spectrum, drags and puts back, the
// wavelengths it reports to the main window, and the x range of the scan.
#include <gtest/gtest.h>

#include <QApplication>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/measurement/MeasTypes.h"
#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "app/views/spectrum/SpectMeasView.h"
#include "app/views/spectrum/TimeSpectrumRelay.h"
#include "app/widgets/wintypes.h"
#include "platform/core/msgbox.h"

namespace {

using Sent = std::pair<int, int>;  // the two wavelengths of WM_EMWL_CURSOR_CHANGED
using SentList = std::vector<Sent>;

class SpectrumEasyTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "views_spectrum_easy_test";
    static char* argv[] = {name, nullptr};
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
    res::SetLanguage(res::Language::kEnglish);
  }

  void SetUp() override {
    plat::SetMessageBoxResponder([](const plat::MessageBoxRequest&) { return plat::IDNO; });
    Start();
  }
  void TearDown() override {
    relay_.reset();
    view_.reset();
    plat::SetMessageBoxResponder(nullptr);
  }

  // A new window on new data, its frame's relay installed.
  void Start() {
    relay_.reset();
    view_.reset();
    data_ = std::make_unique<CDataManager>();
    sent_.clear();
    range_.reset();
    peakValue_ = std::numeric_limits<double>::lowest();
    peakWavelength_ = 0.0;
    frame_.Map().On(WM_EMWL_CURSOR_CHANGED, [this](plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
      sent_.emplace_back(static_cast<int>(w), static_cast<int>(l));
      return 0;
    });
    SpectViewServices s;
    s.measuring = [this] { return measuring_; };
    s.guided = [this] { return support_; };
    s.stageConnected = [] { return false; };
    s.measType = [this] { return measType_; };
    s.mainFrame = [this] { return static_cast<plat::HWND>(&frame_); };
    s.supportEmissionMode = [this] { return mode_; };
    s.supportAnisotropy = [this] { return anisotropy_; };
    s.supportPeakValue = [this] { return peakValue_; };
    s.recordSupportPeak = [this](double wl, double v) {
      peakWavelength_ = wl;
      peakValue_ = v;
    };
    s.recordSupportRange = [this](double from, double to) { range_ = {from, to}; };
    s.supportScanRange = [this] { return scanRange_; };
    s.emissionLimits = [] { return std::make_pair(200.0, 900.0); };
    view_ = std::make_unique<CSpectMeasView>(*data_, s);
    view_->resize(640, 480);
    view_->OnInitialUpdate();
    relay_ = std::make_unique<CTimeSpectrumRelay>(
        *data_, nullptr, &frame_,
        CTimeSpectrumRelay::Views{[]() -> plat::ui::View* { return nullptr; },
                                  [this]() -> plat::ui::View* { return view_.get(); }});
    relay_->Install(frame_.Map());
  }

  // The scan of Easy Measurement as the worker makes it: a record over
  // 300 .. 600 nm in steps of 2.5 nm, measured in support mode.
  CSpectProfData* StartScan(bool support = true) {
    support_ = support;
    measuring_ = true;
    measType_ = support ? MEAS_TYPE_SM_SPECTRUM : MEAS_TYPE_SPECTRUM;
    peakValue_ = std::numeric_limits<double>::lowest();
    auto r = std::make_unique<CSpectProfData>();
    r->Name = "0";
    r->SupportMode = support ? 1 : 0;
    r->SetSize(kPoints);
    for (int i = 0; i < kPoints; ++i) r->Wavelength[static_cast<size_t>(i)] = 300 + 2.5 * i;
    CSpectProfData* p = r.get();
    data_->AddSpectProfile(std::move(r));
    plat::SendMessage(view_->GetSafeHwnd(), WM_MEAS_STARTED, 0, 0);
    return p;
  }
  // The first `measured` points measured: a band whose top is at point 61
  // (452.5 nm), lower towards both ends.
  void Measure(CSpectProfData* r, int measured) {
    {
      auto lock = data_->LockLists();
      for (int i = 0; i < kPoints; ++i) {
        const double d = (i - 61) / 10.0;
        r->Values[static_cast<size_t>(i)] = i < measured ? 1000.0 * std::exp(-d * d) : 0.0;
      }
      data_->UpdateSpectDisplayData();
    }
    plat::SendMessage(view_->GetSafeHwnd(), WM_MEAS_PROGRESS, 0, 0);
  }
  bool Shown(int cursor) const {
    const CPixelCursor* c =
        view_->Graph.m_Graph.FindCursor(static_cast<int>(view_->Graph.m_CursorIds[static_cast<size_t>(cursor)]));
    return c != nullptr && c->m_bVisible != 0;
  }
  // The operator drags cursor n to x.
  void Drag(int n, double x) {
    CStcGraph& g = view_->Graph;
    g.SetCursorValue(n, x, 0);
    g.m_bDragging = 1;
    g.m_nDragId = static_cast<int>(g.m_CursorIds[static_cast<size_t>(n)]);
    plat::SendMessage(view_->GetSafeHwnd(), wm::MOUSEMOVE, 0, 0);
    g.m_bDragging = 0;
    g.m_nDragId = -1;
  }

  static constexpr int kPoints = 121;
  std::unique_ptr<CDataManager> data_;
  plat::ui::MappedTarget frame_;
  std::unique_ptr<CSpectMeasView> view_;
  std::unique_ptr<CTimeSpectrumRelay> relay_;
  SentList sent_;
  bool measuring_ = false, support_ = false, anisotropy_ = false;
  int measType_ = MEAS_TYPE_NONE;
  int mode_ = EMWL_SINGLE;
  double peakValue_ = std::numeric_limits<double>::lowest(), peakWavelength_ = 0.0;
  std::optional<std::pair<double, double>> range_;
  std::optional<std::pair<double, double>> scanRange_;
};

// The emission cursors follow the scan: the first time its peak grows the
// range cursors take 10 % and 90 % of the newest spectrum's range; with a
// single wavelength cursor 2 then sits on the peak, every time it grows.
// Each report cuts the wavelengths to whole nm.
TEST_F(SpectrumEasyTest, TheScanPutsTheEmissionCursorsOnItsPeakAndRange) {
  struct Case {
    const char* name;
    int mode;
    bool rangeCursor;  // cursor 3 shown
    SentList atStart, first, second;
  };
  const Case cases[] = {
      {"single", EMWL_SINGLE, false, {}, {{330, 570}, {422, 0}}, {{452, 0}}},
      {"multi", EMWL_MULTI, true, {{0, 0}}, {{330, 570}}, {}},
      {"time-resolved", EMWL_TIME_SPECTRUM, true, {{0, 0}}, {{330, 570}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    mode_ = c.mode;
    CSpectProfData* r = StartScan();
    EXPECT_EQ(sent_, c.atStart);
    EXPECT_TRUE(Shown(2));
    EXPECT_EQ(Shown(3), c.rangeCursor);
    EXPECT_FALSE(Shown(0));
    EXPECT_TRUE(view_->List.isHidden());

    sent_.clear();
    Measure(r, 50);  // rising: the top so far is the last point, 422.5 nm
    EXPECT_EQ(sent_, c.first);
    EXPECT_DOUBLE_EQ(peakWavelength_, 422.5);
    ASSERT_TRUE(range_.has_value());
    EXPECT_DOUBLE_EQ(range_->first, 330.0);
    EXPECT_DOUBLE_EQ(range_->second, 570.0);

    sent_.clear();
    Measure(r, kPoints);
    EXPECT_EQ(sent_, c.second);
    EXPECT_DOUBLE_EQ(peakWavelength_, 452.5);
    EXPECT_DOUBLE_EQ(peakValue_, 1000.0);
    EXPECT_DOUBLE_EQ(view_->EmissionWavelength, 452.5);
    EXPECT_DOUBLE_EQ(view_->EmissionFrom, 330.0);
    EXPECT_DOUBLE_EQ(view_->EmissionTo, 570.0);
    if (!c.rangeCursor) {
      EXPECT_NEAR(view_->Graph.GetCursorValue(2), 452.5, 3.0);
    }

    // A peak that does not grow moves nothing and reports nothing.
    sent_.clear();
    Measure(r, kPoints);
    EXPECT_EQ(sent_, SentList{});
  }
}

// Outside Easy Measurement the peak is not followed and nothing is reported.
TEST_F(SpectrumEasyTest, NothingIsReportedOutsideEasyMeasurement) {
  CSpectProfData* r = StartScan(false);
  Measure(r, kPoints);
  EXPECT_EQ(sent_, SentList{});
  EXPECT_FALSE(range_.has_value());
  EXPECT_FALSE(Shown(2));
  EXPECT_TRUE(Shown(0));
  EXPECT_FALSE(view_->List.isHidden());
}

// The operator drags an emission cursor: with a single wavelength cursor 2
// is that wavelength; with a range cursor 2 is its start and cursor 3 its end.
TEST_F(SpectrumEasyTest, DraggedEmissionCursorsAreReported) {
  struct Case {
    const char* name;
    int mode, cursor;
    double x;
  };
  const Case cases[] = {{"single, cursor 2", EMWL_SINGLE, 2, 480.0},
                        {"multi, cursor 2", EMWL_MULTI, 2, 400.0},
                        {"multi, cursor 3", EMWL_MULTI, 3, 520.0},
                        {"time-resolved, cursor 3", EMWL_TIME_SPECTRUM, 3, 500.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    mode_ = c.mode;
    CSpectProfData* r = StartScan();
    Measure(r, kPoints);
    measuring_ = false;
    sent_.clear();
    Drag(c.cursor, c.x);
    const double at = view_->Graph.GetCursorValue(c.cursor);
    ASSERT_NEAR(at, c.x, 3.0);
    const int whole = static_cast<int>(at);
    if (c.mode == EMWL_SINGLE) {
      EXPECT_DOUBLE_EQ(view_->EmissionWavelength, at);
      EXPECT_EQ(sent_, (SentList{{whole, 0}}));
    } else if (c.cursor == 2) {
      EXPECT_DOUBLE_EQ(view_->EmissionFrom, at);
      EXPECT_EQ(sent_, (SentList{{whole, 570}}));
    } else {
      EXPECT_DOUBLE_EQ(view_->EmissionTo, at);
      EXPECT_EQ(sent_, (SentList{{330, whole}}));
    }
  }
}

// The emission adjustment's mode buttons reach the view through the frame
// (WM_SPECT_VIEW_REFRESH_LIST): the cursors of the new mode come back and
// are reported. Anisotropy has a single wavelength whatever the mode says.
TEST_F(SpectrumEasyTest, TheAdjustmentsModeChangePutsTheCursorsBack) {
  struct Case {
    const char* name;
    int mode;
    bool anisotropy;
    bool rangeCursor;
    SentList reported;
  };
  const Case cases[] = {{"single", EMWL_SINGLE, false, false, {{452, 0}}},
                        {"multi", EMWL_MULTI, false, true, {{330, 570}}},
                        {"time-resolved", EMWL_TIME_SPECTRUM, false, true, {{330, 570}}},
                        {"anisotropy", EMWL_MULTI, true, false, {{452, 0}}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start();
    CSpectProfData* r = StartScan();
    Measure(r, kPoints);
    measuring_ = false;
    mode_ = c.mode;
    anisotropy_ = c.anisotropy;
    sent_.clear();
    plat::SendMessage(&frame_, WM_SPECT_VIEW_REFRESH_LIST, 0, 0);
    EXPECT_EQ(sent_, c.reported);
    EXPECT_TRUE(Shown(2));
    EXPECT_EQ(Shown(3), c.rangeCursor);
    if (c.rangeCursor) {
      EXPECT_NEAR(view_->Graph.GetCursorValue(2), 330.0, 3.0);
      EXPECT_NEAR(view_->Graph.GetCursorValue(3), 570.0, 3.0);
    } else {
      EXPECT_NEAR(view_->Graph.GetCursorValue(2), 452.5, 3.0);
    }
  }
}

// The x axis of an Easy Measurement scan spans the photon-counting board's
// scan range, or the data without one, whatever the spectrum scale says.
TEST_F(SpectrumEasyTest, TheScanShowsTheBoardsScanRange) {
  {
    auto scale = data_->EditGraphScale(GRAPH_SPECT);
    scale->Flag1 = 0;  // a fixed x range of its own
    scale->Flag2 = 0;
    scale->FixedXMin = 420;
    scale->FixedXMax = 430;
  }
  struct Case {
    const char* name;
    bool support;
    int type;
    std::optional<std::pair<double, double>> scan;
    bool autoX;
    double xMin, xMax;
  };
  const Case cases[] = {
      {"scan range of the board", true, MEAS_TYPE_SM_SPECTRUM, std::make_pair(350.0, 700.0), false, 350, 700},
      {"a spectrum measured in support mode", true, MEAS_TYPE_SPECTRUM, std::make_pair(350.0, 700.0), false, 350, 700},
      {"no scan range", true, MEAS_TYPE_SM_SPECTRUM, std::nullopt, true, 0, 0},
      {"a decay measured last", true, MEAS_TYPE_SM_LIFETIME, std::make_pair(350.0, 700.0), false, 420, 430},
      {"outside support mode", false, MEAS_TYPE_SPECTRUM, std::make_pair(350.0, 700.0), false, 420, 430},
  };
  CSpectProfData* r = StartScan();
  Measure(r, kPoints);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support_ = c.support;
    measType_ = c.type;
    scanRange_ = c.scan;
    view_->UpdateScale(0);
    const CGraph2D& g = view_->Graph.m_Graph;
    EXPECT_EQ(g.m_bAutoX != 0, c.autoX);
    if (!c.autoX) {
      EXPECT_DOUBLE_EQ(g.m_dFixedXMin, c.xMin);
      EXPECT_DOUBLE_EQ(g.m_dFixedXMax, c.xMax);
    }
    EXPECT_EQ(g.m_bAutoY != 0, c.support && c.type != MEAS_TYPE_SM_LIFETIME);
  }
}

}  // namespace
