#pragma once
// The TDC board as its regulation and progress dialogs see it.
#include "app/boards/TDC.h"
#include "app/boards/ui/BoardDialogPorts.h"
#include "app/boards/ui/Quillon01Dialogs.h"

class CTDCDialogBoard : public ITDCDialogBoard {
 public:
  explicit CTDCDialogBoard(CTDC& tdc) : m_TDC(tdc) {}

  AdjustData GetAdjustData() const override;
  void SetAdjustData(const AdjustData& data) override;
  BoardStopCondition GetStopCondition() const override;
  void SetStopCondition(const BoardStopCondition& cond) override;
  int GetDataUpdateCount() const override;
  int GetTimeRangeIndex() const override { return m_TDC.GetTimeRangeIndex(); }
  int GetChannelIndex() const override { return m_TDC.GetChannelIndex(); }
  int GetMode() const override { return m_TDC.GetMeasureMode(); }
  double GetTimeRange() const override { return m_TDC.GetTimeRange(); }
  int GetChannelCount() const override { return static_cast<int>(m_TDC.GetChannelCount()); }
  double GetTimePerChannel(int channelIndex, int timeRangeIndex) const override {
    return m_TDC.GetTimePerChannel(channelIndex, timeRangeIndex);
  }
  bool IsReverse() const override { return m_TDC.Ctrl().m_Reverse != 0; }
  bool IsDummy() const override { return m_TDC.m_DummyMode != 0; }
  bool GetCountingRate(uint32_t* startRate, uint32_t* stopRate) override;
  bool ApplySetup() override { return m_TDC.Ctrl().ApplySetup() == 1; }
  bool StartMeasurement() override { return m_TDC.StartMeasurement(0, 1) == 1; }
  bool ReadData(std::vector<double>& data) override;
  bool IsMeasuring() override { return m_TDC.IsMeasuring() != 0; }
  void MeasureStop() override { m_TDC.Ctrl().MeasureStop(); }
  double LastFrameSum() const override;
  double GetSignalRatio(int darkOffset) override;
  void SetCountModeStopCondition(int count) override;

 private:
  CTDC& m_TDC;
};

// The TDC module's timing-adjustment state and what the timing dialog shows
// of its time ranges.
class CTDCTimingBoard : public ITDCTimingBoard {
 public:
  explicit CTDCTimingBoard(CTDC& tdc) : m_TDC(tdc) {}

  Adjustment GetAdjustment() const override;
  void SetAdjustment(const Adjustment& a) override;
  // The module takes the thresholds of the active adjustment, or of the
  // current timing record; the dialog has stored the same values before.
  bool ApplyThreshold(int pmt, int ref) override;
  std::vector<std::string> GetTimeRangeList() const override;
  int GetTimeRangeIndex() const override { return m_TDC.GetTimeRangeIndex(); }
  int GetModeOfRange(int range) const override { return m_TDC.GetMeasureModeOf(range); }
  int64_t GetChannelCount() const override { return m_TDC.GetChannelCount(); }
  int64_t GetMaxAcquisitionTimeNs() const override;
  bool GatePortNonzero() const override;

 private:
  CTDC& m_TDC;
};
