// The spectrum window's buttons as the operator presses them.
#include <QImage>

#include "app/data/DataManager.h"
#include "app/program/CommandRules.h"
#include "app/views/spectrum/SpectMeasView.h"
#include "tests/operator/operator_test_support.h"

namespace {

namespace cmd = program::cmd;
using shell::ViewKind;

class SpectrumByHand : public optest::OperatorTest {};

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

}  // namespace
