/*
 * Sends messages to a mapped frame and checks what the time-spectrum relay and the scan status
 * relay make of them. The fixture joins one data manager, a real spectrum view, a recording
 * lifetime view and the relay. A frame message goes through the relay to the recorder, which
 * rewrites the window spectra for the two messages that call for it and sends a refresh back to
 * the frame. The rows of the spectrum list then show the outcome. The relay has to be installed in
 * the frame's map before messages are sent, and the data manager and frame have to outlive the
 * views that refer to them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/messages/Messages.h"
#include "app/resources/StringTable.h"
#include "app/views/spectrum/SpectMeasView.h"
#include "app/views/spectrum/SpectStatusRelay.h"
#include "app/views/spectrum/TimeSpectrumRelay.h"
#include "platform/core/held_locks.h"
#include "platform/core/msgbox.h"
#include "tests/support/data_records.h"
#include "tests/app/views/common/view_notices_test_support.h"

namespace {

// The lifetime view as the relay sees it: it records what reaches it and,
// on a rebuild, makes `windows` window spectra and asks for a refresh as
// the real one does.
class FakeLifetimeView : public plat::ui::View {
 public:
  // One handler serves five messages. It holds a reference to the data manager and the frame
  // pointer, so both must live longer than this view.
  FakeLifetimeView(CDataManager& data, plat::HWND frame) {
    for (uint32_t m :
         {WM_TRES_REBUILD, WM_TRES_MOVE_MARKER, WM_TRES_DATA_CHANGED, WM_TRES_WINDOWS_CHANGED, WM_TRES_DIALOG_CLOSED})
      Map().On(m, [this, m, &data, frame](plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
        got.push_back({m, w, l});
        // Keeps the maximum rather than the latest depth, so a single message that arrived under a
        // lock still shows at the end of the test.
        heldLocks = std::max(heldLocks, plat::MarkedLockDepth());
        // The other three messages are recorded and answered with 0; they touch no spectra and ask
        // for no refresh.
        if (m == WM_TRES_REBUILD || m == WM_TRES_WINDOWS_CHANGED) {
          testsupport::TimeSpectraRecord(data).SpectrumCount = windows;
          for (int k = 0; k < windows; ++k) {
            CSpectProfData& s = testsupport::TimeSpectraRecord(data).WindowSpectrum[static_cast<size_t>(k)];
            s.SetSize(3);
            s.Wavelength = {400, 410, 420};
            s.Values = {1.0, 2.0 + k, 1.0};
            s.Name = "W" + std::to_string(k);
          }
          // The fake sets HasFullRange but has no path that clears it. A 0 seen after a rebuild
          // therefore comes from the code under test.
          if (full) {
            CSpectProfData& f = testsupport::TimeSpectraRecord(data).FullRangeSpectrum;
            f.SetSize(3);
            f.Wavelength = {400, 410, 420};
            f.Values = {5, 6, 5};
            f.Name = "Full Range";
            testsupport::TimeSpectraRecord(data).HasFullRange = 1;
          }
          // Sent, not posted: the refresh runs before the handler returns, so a test can read the
          // list rows straight after its own SendMessage.
          plat::SendMessage(frame, WM_SPECT_VIEW_REFRESH, 0, 0);
        }
        return 0;
      });
  }
  struct Msg {
    uint32_t msg;
    plat::WPARAM w;
    plat::LPARAM l;
    bool operator==(const Msg&) const = default;
  };
  std::vector<Msg> got;
  int windows = 2;
  bool full = false;  // rebuilds the full-range spectrum as well
  int heldLocks = 0;  // the most list locks held while a message arrived
};

class SpectrumRelayTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Static because QApplication keeps referring to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "views_spectrum_relay_test";
    static char* argv[] = {name, nullptr};
    // Qt allows one application object per process, so an existing one is reused. The object made
    // here is not deleted and serves the tests that follow.
    if (QApplication::instance() == nullptr) new QApplication(argc, argv);
    res::SetLanguage(res::Language::kEnglish);
  }
  void SetUp() override {
    // Answers OK in place of a user, so a message box cannot hold up the test.
    plat::SetMessageBoxResponder([](const plat::MessageBoxRequest&) { return plat::IDOK; });
    SpectViewServices s;
    s.measuring = [] { return false; };
    s.mainFrame = [this] { return static_cast<plat::HWND>(&frame_); };
    spectrum_ = std::make_unique<CSpectMeasView>(data_, s);
    route_.emplace(data_, CDataManager::RecordGroup::kSpectrum, *spectrum_);
    spectrum_->resize(640, 480);
    spectrum_->OnInitialUpdate();
    lifetime_ = std::make_unique<FakeLifetimeView>(data_, &frame_);
    relay_ = std::make_unique<CTimeSpectrumRelay>(
        data_, nullptr, &frame_,
        CTimeSpectrumRelay::Views{[this]() -> plat::ui::View* { return lifetime_.get(); },
                                  [this]() -> plat::ui::View* { return spectrum_.get(); }});
    // From here on a message sent to frame_ can reach the relay's handlers; the tests rely on this
    // rather than calling the relay for each message.
    relay_->Install(frame_.Map());
    // One measured spectrum and a full-range spectrum on show.
    auto r = std::make_unique<CSpectProfData>();
    r->Name = "P";
    r->SetSize(3);
    r->Wavelength = {400, 410, 420};
    r->Values = {3, 4, 3};
    data_.AddSpectProfile(std::move(r));
    CSpectProfData& full = testsupport::TimeSpectraRecord(data_).FullRangeSpectrum;
    full.SetSize(3);
    full.Wavelength = {400, 410, 420};
    full.Values = {5, 6, 5};
    full.Name = "Full Range";
    testsupport::TimeSpectraRecord(data_).HasFullRange = 1;
    data_.UpdateSpectDisplayData();
    // The argument 1 lets the full-range spectrum into the list. With 0 the "Full Range" row that
    // the tests start from would be missing.
    spectrum_->UpdateGraph(1);
  }
  void TearDown() override { plat::SetMessageBoxResponder(nullptr); }
  // Reads the names from column 1 in list order, so a comparison checks order and stale rows as
  // well as presence.
  std::vector<std::string> Rows() const {
    std::vector<std::string> n;
    for (int r = 0; r < spectrum_->List.GetItemCount(); ++r) n.push_back(spectrum_->List.GetItemText(r, 1));
    return n;
  }

  // Members are destroyed in reverse order: the relay first, then the lifetime view, the notice
  // route and the spectrum view. The frame and the data manager, which these refer to, go last.
  // Keep this order when adding members.
  CDataManager data_;
  plat::ui::MappedTarget frame_;
  std::unique_ptr<CSpectMeasView> spectrum_;
  std::optional<views_test::NoticeRoute> route_;  // the document's part
  std::unique_ptr<FakeLifetimeView> lifetime_;
  std::unique_ptr<CTimeSpectrumRelay> relay_;
};

TEST_F(SpectrumRelayTest, ClosingTheWindowRebuildsTheSpectraInBothViews) {
  ASSERT_EQ(Rows(), (std::vector<std::string>{"Full Range", "P"}));
  relay_->OnCommand();
  EXPECT_TRUE(relay_->Dialog().HasWindow());
  relay_->Dialog().SendCommand(plat::IDOK);  // "Close"
  EXPECT_FALSE(relay_->Dialog().HasWindow());
  using M = FakeLifetimeView::Msg;
  // The rebuild has to arrive before the notice that the window closed. Comparing the whole list
  // also shows that opening the window sent nothing to this view.
  EXPECT_EQ(lifetime_->got, (std::vector<M>{{WM_TRES_REBUILD, 1, 0}, {WM_TRES_DIALOG_CLOSED, 0, 0}}));
  // The full range stays (wparam 1); the two new windows follow.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Full Range", "P", "W0", "W1"}));
  // A rebuild with one window fewer leaves no stale row.
  lifetime_->windows = 1;
  // With wparam 0 the full range is not kept, and `full` is false, so the fake does not make it
  // again. Its row goes, together with W1.
  plat::SendMessage(&frame_, WM_TRES_REBUILD, 0, 0);
  EXPECT_EQ(testsupport::TimeSpectraRecord(data_).HasFullRange, 0);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"P", "W0"}));
}

TEST_F(SpectrumRelayTest, FrameMessagesReachTheirViews) {
  using M = FakeLifetimeView::Msg;
  // The fake now writes the full-range spectrum and its flag itself, so the row expected below
  // does not depend on an earlier one being kept.
  lifetime_->full = true;
  plat::SendMessage(&frame_, WM_TRES_WINDOWS_CHANGED, 0, 0);
  EXPECT_EQ(lifetime_->got, (std::vector<M>{{WM_TRES_WINDOWS_CHANGED, 0, 0}}));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Full Range", "P", "W0", "W1"}));
  // Clearing takes away the full-range and window rows and sets the window count to 0, but leaves
  // the measured spectrum "P" alone.
  plat::SendMessage(&frame_, WM_SPECT_VIEW_CLEAR, 0, 0);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"P"}));
  EXPECT_EQ(testsupport::TimeSpectraRecord(data_).SpectrumCount, 0);
  // A dragged marker updates the open window's row, which moves the marker
  // back through the frame; a window index outside the ten is dropped.
  lifetime_->got.clear();
  data_.EditTimeSpectrumCond()->TimeRangeMin = 0;
  data_.EditTimeSpectrumCond()->TimeRangeMax = 100;
  data_.EditTimeSpectrumCond()->SetSpectrumNum(2);
  relay_->OnCommand();
  // The lparam is the window index. 0 is in range and comes back as WM_TRES_MOVE_MARKER with the
  // same wparam and lparam; 10 and -1 lie just outside 0 to 9, one at each end, and must leave no
  // trace.
  plat::SendMessage(&frame_, WM_TRES_MARKER_DRAGGED, 1, 0);
  plat::SendMessage(&frame_, WM_TRES_MARKER_DRAGGED, 0, 10);
  plat::SendMessage(&frame_, WM_TRES_MARKER_DRAGGED, 0, -1);
  EXPECT_EQ(lifetime_->got, (std::vector<M>{{WM_TRES_MOVE_MARKER, 1, 0}}));
  plat::SendMessage(&frame_, WM_TRES_DATA_CHANGED, 0, 0);
  EXPECT_EQ(lifetime_->got.back(), (M{WM_TRES_DATA_CHANGED, 0, 0}));
}

// The window changes the data manager's windows, and every message it sends
// leaves after the change: none arrives while the list lock is held.
TEST_F(SpectrumRelayTest, TheWindowChangesTheWindowsAndSendsOnlyOnceTheChangeIsDone) {
  auto decay = std::make_unique<CLifetimeProfData>();
  // 101 points at times 0 to 100 give the dialog a range of 100 to divide.
  decay->SetSize(101);
  for (int i = 0; i <= 100; ++i) decay->Time[static_cast<std::size_t>(i)] = i;
  data_.AddLifetimeProfile(std::move(decay));
  relay_->OnCommand();
  CTimeSpectrumDlg& dlg = relay_->Dialog();
  // A reference, not a copy, so each check below sees what the preceding dialog step wrote.
  const CTimeSpectrumCond& cond = data_.GetTimeSpectrumCond();

  // Setting the text does not finish the edit. The handler is called directly, in place of the
  // field losing focus.
  dlg.m_Count.setText("2");
  dlg.OnKillFocusCount();
  EXPECT_EQ(cond.SpectruNum, 2);
  // Two equal windows over 0 to 100 meet at 100 / 2 = 50.
  EXPECT_DOUBLE_EQ(cond.Boundary[1], 50.0);
  // The start of window 1 is Boundary[1], which is also the end of window 0, so one edit moves
  // both.
  dlg.m_Start[1].setText("40");
  dlg.OnKillFocusStart(1);
  EXPECT_DOUBLE_EQ(cond.Boundary[1], 40.0);
  // A step of -1 raises the value: the start goes from 40 to 41.
  dlg.OnSpin(1, 0, -1);
  EXPECT_DOUBLE_EQ(cond.Boundary[1], 41.0);
  dlg.OnZeroBaseClicked(0);
  EXPECT_EQ(cond.ZeroBaseID, 0);
  // The handler takes no argument, so the new unit has to be in the settings before it is called.
  // Picoseconds give an XUnit of 1000.
  data_.EditSettings()->XUnitMode = XUNIT_PS;
  dlg.OnTimeUnitChanged();
  EXPECT_DOUBLE_EQ(cond.XUnit, 1000.0);
  dlg.m_Correction.setChecked(true);
  dlg.OnCorrectionClicked();
  EXPECT_EQ(cond.TRspectacorrection, 1);

  using M = FakeLifetimeView::Msg;
  // The order is part of the check, and an extra message would fail it too. Both marker moves
  // carry lparam 1, the window whose start was edited and then spun.
  EXPECT_EQ(lifetime_->got, (std::vector<M>{{WM_TRES_REBUILD, 1, 0},
                                            {WM_TRES_MOVE_MARKER, 0, 1},
                                            {WM_TRES_WINDOWS_CHANGED, 0, 0},
                                            {WM_TRES_MOVE_MARKER, 0, 1},
                                            {WM_TRES_REBUILD, 1, 0},
                                            {WM_TRES_REBUILD, 1, 0}}));
  // The recorder keeps the greatest depth, so 0 covers each message of the test, not just the
  // last.
  EXPECT_EQ(lifetime_->heldLocks, 0);
}

TEST_F(SpectrumRelayTest, TheStatusWindowFollowsAScanAndTheFrameStillRuns) {
  std::vector<std::pair<uint32_t, plat::LPARAM>> frameGot;
  const auto next = [&](uint32_t m) {
    return [&frameGot, m](plat::WPARAM, plat::LPARAM l) -> plat::LRESULT {
      frameGot.emplace_back(m, l);
      return 0;
    };
  };
  SpectProgress now{2, 3, 1, 1, 450, 1000};
  {
    // The relay asks the function for the progress, which reads `now` by reference, so assigning
    // `now` before a message is enough to change what the window shows. The block destroys the
    // relay while the frame still has a message to handle.
    CSpectStatusRelay status(nullptr, [&] { return now; });
    status.Install(frame_.Map(),
                   {next(WM_MEAS_STARTED), next(WM_MEAS_PROGRESS), next(WM_MEAS_FINISHED), next(WM_MEAS_FAILED)});
    plat::SendMessage(&frame_, WM_MEAS_STARTED, 0, 0);
    plat::SendMessage(&frame_, WM_MEAS_PROGRESS, 0, 1);  // a decay: no status
    EXPECT_TRUE(status.Dialog().isHidden());
    plat::SendMessage(&frame_, WM_MEAS_PROGRESS, 0, 0);
    EXPECT_FALSE(status.Dialog().isHidden());
    // 1 of 6 done after a second: five more seconds.
    EXPECT_EQ(status.Dialog().m_Remain.text().toStdString(), "00:00:05");
    EXPECT_EQ(status.Dialog().m_Accumulation.text().toStdString(), "1 / 2");
    now = {1, 10, 4, 1, 460, 4000};  // a second scan of its own size
    // The bar takes its range from the current scan: 4 of 10 points, with nothing left over from
    // the earlier scan of 3.
    plat::SendMessage(&frame_, WM_MEAS_PROGRESS, 0, 5);
    EXPECT_EQ(status.Dialog().m_Bar.maximum(), 10);
    EXPECT_EQ(status.Dialog().m_Bar.value(), 4);
    plat::SendMessage(&frame_, WM_MEAS_FINISHED, 0, 0);
    EXPECT_TRUE(status.Dialog().isHidden());
  }
  // Gone, it leaves the frame's own handling in place.
  plat::SendMessage(&frame_, WM_MEAS_FAILED, 0, 0);
  using P = std::pair<uint32_t, plat::LPARAM>;
  // Each message reached the frame's own handler once, in order and with its lparam. That includes
  // the decay progress that the status window ignored and the failure sent after the relay was
  // gone.
  EXPECT_EQ(frameGot, (std::vector<P>{{WM_MEAS_STARTED, 0},
                                      {WM_MEAS_PROGRESS, 1},
                                      {WM_MEAS_PROGRESS, 0},
                                      {WM_MEAS_PROGRESS, 5},
                                      {WM_MEAS_FINISHED, 0},
                                      {WM_MEAS_FAILED, 0}}));
}

}  // namespace
