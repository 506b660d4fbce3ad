// The spectrum window's buttons as the operator presses them.
#include <QAbstractButton>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <string>
#include <vector>

#include "app/data/DataManager.h"
#include "app/measurement/MeasManager.h"
#include "app/program/CommandRules.h"
#include "app/views/spectrum/SpectMeasConditionDlg.h"
#include "app/views/spectrum/SpectMeasView.h"
#include "app/views/spectrum/TimeSpectrumDlg.h"
#include "tests/operator/operator_test_support.h"

namespace {

namespace cmd = program::cmd;
using shell::ViewKind;

class SpectrumByHand : public optest::OperatorTest {
 protected:
  // A short scan: three points from 450 nm.
  static inline const std::vector<std::string> kShortScan = {
      "[SpectMeasCond0] EmissionWavelengthFrom=450", "[SpectMeasCond0] EmissionWavelengthTo=452",
      "[SpectMeasCond0] StepWidth=1", "[SpectMeasCond0] DwellTime=0.1"};
  // A spectrum measured from the command bar with the condition as it stands.
  ::testing::AssertionResult MeasureSpectrum() {
    // Open by hand, unless the shutter is under automatic control.
    QAbstractButton* open = Button(cmd::kShutterOpen);
    if (open->isEnabled() && !open->isChecked()) Command(cmd::kShutterOpen);
    const int before = Data().GetSpectProfileCount();
    modals.Once<CSpectMeasConditionDlg>([](CSpectMeasConditionDlg& d) { optest::Press(d, plat::IDOK); });
    Command(cmd::kSpectrumMeasurement);
    if (!optest::PumpUntil(
            [&] {
              return Data().GetSpectProfileCount() == before + 1 && !Measurement().IsMeasureThreadRunning() &&
                     Button(cmd::kSpectrumMeasurement)->isVisible();
            },
            60))
      return ::testing::AssertionFailure()
             << ::testing::PrintToString(modals.seen) << ::testing::PrintToString(boxes.Texts());
    return ::testing::AssertionSuccess();
  }
  CSpectMeasView& View() { return *ViewAs<CSpectMeasView>(ViewKind::kSpectrum); }
};

// "Optimize" fits the axes to the spectrum picked in the list and shows
// itself pressed while it is on.
TEST_F(SpectrumByHand, OptimizeShowsWhetherItIsOn) {
  ASSERT_TRUE(Start());
  fileAnswers = {TestData("tessellib/spectrum_v9_tr.prf")};
  Command(cmd::kFileOpen);
  optest::Pump(50);
  auto* view = ViewAs<CSpectMeasView>(ViewKind::kSpectrum);
  ASSERT_NE(view, nullptr);
  ASSERT_GT(view->List.GetItemCount(), 0);
  const int last = view->List.GetItemCount() - 1;
  optest::Click(view->List.viewport(), view->List.visualRect(view->List.model()->index(last, 1)).center());
  ASSERT_EQ(view->List.GetFocusedItem(), last);
  const QImage off = view->OptimizeBox.grab().toImage();
  optest::Click(&view->OptimizeBox);
  EXPECT_EQ(Data().GetGraphScale(GRAPH_SPECT).Optimize, 1);
  EXPECT_NE(view->OptimizeBox.grab().toImage(), off) << "Optimize looks the same on as off";
  EXPECT_EQ(view->Graph.m_Graph.m_bAutoX, 0);
  optest::Click(&view->OptimizeBox);
  EXPECT_EQ(Data().GetGraphScale(GRAPH_SPECT).Optimize, 0);
  EXPECT_EQ(view->OptimizeBox.grab().toImage(), off);
}

// After "Delete All" (answered with OK) the next spectrum measured is
// named "0" again, as the first one of the session was.
TEST_F(SpectrumByHand, AfterDeleteAllTheNextSpectrumIsNamedZero) {
  ASSERT_TRUE(Start(kShortScan)) << ::testing::PrintToString(boxes.Texts());
  ASSERT_TRUE(MeasureSpectrum());
  ASSERT_TRUE(MeasureSpectrum());
  auto names = [&] {
    std::vector<std::string> n;
    for (int i = 0; i < Data().GetSpectProfileCount(); ++i) n.push_back(Data().GetSpectProfile(i)->Name);
    return n;
  };
  ASSERT_EQ(names(), (std::vector<std::string>{"0", "1"}));
  optest::Click(&View().DeleteAllButton);
  ASSERT_EQ(Data().GetSpectProfileCount(), 0) << ::testing::PrintToString(boxes.Texts());
  ASSERT_TRUE(MeasureSpectrum());
  EXPECT_EQ(names(), std::vector<std::string>{"0"});
  EXPECT_EQ(View().List.GetItemText(0, 1), "0");
}

// The time-resolved-spectrum window shrinks to the rows it shows. Closed and
// opened again it has the size and the button row it had: Close, Open and
// Save below the last row, none covered.
TEST_F(SpectrumByHand, TheTimeResolvedSpectrumWindowOpensAgainAsItClosed) {
  StartWith with;
  with.language = optest::ShotLanguage();
  ASSERT_TRUE(Start(with)) << ::testing::PrintToString(boxes.Texts());
  fileAnswers = {TestData("tessellib/decay_v9.dat")};
  Command(cmd::kFileOpen);
  optest::Pump(50);
  ASSERT_EQ(Data().GetLifetimeProfileCount(), 1);
  struct Layout {
    int height, buttonTop, lastRowBottom;
    bool operator==(const Layout&) const = default;
  };
  auto layout = [](CTimeSpectrumDlg& d, int rows) {
    const int lastRow = CTimeSpectrumDlg::IDC_NAME_FIRST + 8 * (rows - 1);
    const QWidget* edit = d.GetDlgItem(lastRow + 5);  // its difference edit
    return Layout{d.height(), d.GetDlgItem(plat::IDOK)->y(), edit->geometry().bottom()};
  };
  std::vector<Layout> seen;
  for (int opening = 0; opening < 2; ++opening) {
    SCOPED_TRACE(opening == 0 ? "first opening" : "opened again");
    bool closed = false;
    modals.Once<CTimeSpectrumDlg>([&](CTimeSpectrumDlg& d) {
      if (opening == 0) {
        // The window the operator types in is the active one.
        d.activateWindow();
        optest::PumpUntil([&] { return d.isActiveWindow(); }, 2);
        auto* count = static_cast<QLineEdit*>(optest::Control(d, CTimeSpectrumDlg::IDC_COUNT));
        optest::Type(count, "2");
        optest::Key(count, Qt::Key_Return);
        EXPECT_EQ(Data().GetTimeSpectrumCond().SpectruNum, 2);
      } else {
        Shot("time-spectrum-again", &d);
      }
      seen.push_back(layout(d, 2));
      for (int id :
           {plat::IDOK, static_cast<int>(CTimeSpectrumDlg::IDC_OPEN), static_cast<int>(CTimeSpectrumDlg::IDC_SAVE)}) {
        QWidget* b = d.GetDlgItem(id);
        EXPECT_TRUE(b->isVisible()) << id;
        EXPECT_GT(b->y(), seen.back().lastRowBottom) << id;
        EXPECT_LE(b->geometry().bottom(), d.height()) << id;
      }
      optest::Press(d, plat::IDOK);  // "Close"
      closed = true;
    });
    Command(cmd::kTimeResolvedSpectrum);
    ASSERT_TRUE(optest::PumpUntil([&] { return closed; }, 20)) << ::testing::PrintToString(modals.seen);
    optest::Pump(50);  // gone from the screen before it opens again
  }
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1], seen[0]);
}

}  // namespace
