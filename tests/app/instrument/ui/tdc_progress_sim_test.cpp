// The TDC progress dialogs on the real board over the simulated module:
// rates from the module's own read and its set-up's data-update count (a
// damaged 0 counts as 1), the board's counting-rate warning, Skip, and
// Enter and Escape leaving the dialogs open.
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/boards/ui/ProgressDialogs.h"
#include "app/boards/ui/TDCDialogBoard.h"
#include "app/resources/StringTable.h"
#include "platform/core/numconv.h"
#include "tests/app/instrument/ui/device_dialogs_sim_support.h"

namespace {

using namespace devsim;

struct SkipRecorder : IProgressServices {
  void SetSkip() override { ++skips; }
  void SetPause(bool) override {}
  void ClearInstrumentSaved() override {}
  bool TakeInstrumentSaved() override { return false; }
  void RestoreShutterAndExcitation() override {}
  int skips = 0;
};

class TDCProgressSim : public DeviceDialogsSim {
 protected:
  // Runs one acquisition on the module until its decay has counts; the peak.
  double AcquirePeak(CTDCDialogBoard& board) {
    const STOP_CONDITION manual{3, 0.0f};
    tdc->SetStopCondition(&manual);
    EXPECT_TRUE(board.StartMeasurement());
    std::vector<double> data;
    double peak = 0.0;
    for (int i = 0; i < 400 && peak <= 0.0; ++i) {
      QTest::qWait(10);
      board.IsMeasuring();
      if (board.ReadData(data) && !data.empty()) peak = *std::max_element(data.begin(), data.end());
    }
    tdc->StopMeasurement();
    return peak;
  }
};

TEST_F(TDCProgressSim, MultiStopRatesComeFromTheModulesReadAndWarnAboveTheBoardsLimit) {
  CTDCDialogBoard board(*tdc);
  ASSERT_EQ(board.GetMode(), 1);
  // The file's data-update value 0 is not taken as a divisor.
  const int n = board.GetDataUpdateCount();
  EXPECT_GE(n, 1);
  const double peak = AcquirePeak(board);
  ASSERT_GT(peak, 0.0);

  CTDCProgressDlg dlg;
  dlg.m_pTDC = &board;
  dlg.m_nMeasType = 1;
  dlg.Open();
  struct Step {
    int cycles;
    std::string rate;
    int warning;
  };
  // One cycle: no rates yet and the history is emptied.
  const std::vector<Step> steps = {
      {1, "0.000%", 0},
      {4, plat::Format("%.3lf%%", peak / (n * 4.0) * 100.0), peak / (n * 4.0) * 100.0 > 0.5 ? 1 : 0},
      {1, "0.000%", 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.cycles);
    boards::TdcProgress v;
    v.condition = 3;  // Manual
    v.elapsed = 1000;
    v.peakCount = peak;
    v.peakIncrease = peak;
    v.cycles = s.cycles;
    v.emissionWavelength = 500;
    EXPECT_EQ(dlg.UpdateProgress(v), s.warning);
    EXPECT_EQ(Text(dlg, 1886), plat::Format("%.0lf", peak));
    EXPECT_EQ(Text(dlg, 1887), s.rate);
    EXPECT_EQ(Text(dlg, 1892), "*** / ***");
  }
  // The warning limit is the board's own entry for the range.
  tdc->m_CountingRateWarning[3] = 1e12;
  boards::TdcProgress v;
  v.condition = 3;
  v.peakCount = peak;
  v.cycles = 4;
  EXPECT_EQ(dlg.UpdateProgress(v), 0);
}

TEST_F(TDCProgressSim, EnterAndEscapeLeaveBothOpenAndSkipAsksWithTheWavelength) {
  CTDCDialogBoard board(*tdc);
  SkipRecorder services;
  CTDCProgressDlg multi;
  CTDCMeasProgressDlg single;
  struct Case {
    plat::ui::Dialog* dlg;
    int skipId;
  };
  const std::vector<Case> cases = {{&multi, 1750}, {&single, 1347}};
  multi.m_pTDC = single.m_pTDC = &board;
  multi.m_pServices = single.m_pServices = &services;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.skipId);
    auto* base = static_cast<CTDCProgressBase*>(c.dlg);
    base->m_nMeasType = 1;
    base->m_nSeriesMode = 1;
    base->Open();
    boards::TdcProgress v;
    v.condition = 1;  // Time
    v.targetTime = 10000;
    v.elapsed = 4000;
    v.emissionWavelength = 480;
    v.seriesIndex = 2;
    v.seriesCount = 5;
    if (c.dlg == &multi)
      multi.UpdateProgress(v);
    else
      single.UpdateProgress(v);
    EXPECT_EQ(c.dlg->windowTitle().toStdString(), "Emission Wavelength 480 nm (2/5)");
    for (auto key : {Qt::Key_Return, Qt::Key_Escape}) {
      QTest::keyClick(c.dlg, key);
      EXPECT_TRUE(c.dlg->isVisible());
    }
    ASSERT_TRUE(c.dlg->GetDlgItem(c.skipId)->isVisible());
    Boxes();
    Click(*c.dlg, c.skipId);
    EXPECT_EQ(Boxes(), std::vector<std::string>{"Do you skip 480 nm measurement?"});
    c.dlg->hide();
  }
  EXPECT_EQ(services.skips, 2);
  // Outside a series Skip is not offered.
  multi.m_nSeriesMode = 0;
  multi.Open();
  EXPECT_FALSE(multi.GetDlgItem(1750)->isVisible());
  multi.hide();
}

}  // namespace
