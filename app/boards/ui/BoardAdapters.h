#pragma once
// The board dialogs' small interfaces over the program's board classes: the
// Parvel board, the TCC900 card and any board in use for the rate check.
// Each adapter holds a reference to a board the program owns; none owns it.
#include <functional>

#include "app/boards/CountingBoard.h"
#include "app/boards/Parvel.h"
#include "app/boards/TCC900.h"
#include "app/boards/TDC.h"
#include "app/boards/ui/BoardDialogPorts.h"
#include "app/boards/ui/ParvelPreMeasureSetting.h"
#include "app/boards/ui/TCC900SetupDialogs.h"
#include "app/boards/ui/TDCPreMeasureSetting.h"

class CParvelDialogBoard : public IParvelDialogBoard {
 public:
  explicit CParvelDialogBoard(CParvel& parvel) : m_Parvel(parvel) {}

  AdjustData GetAdjustData() const override;
  void SetAdjustData(const AdjustData& d) override;
  BoardStopCondition GetStopCondition() const override;
  void SetStopCondition(const BoardStopCondition& c) override;
  int GetTriggerCount() const override { return m_Parvel.Data().TriggerCount; }
  int GetChannelIndex() const override { return m_Parvel.GetChannelIndex(); }
  int GetTimeRangeIndex() const override { return m_Parvel.GetTimeRangeIndex(); }
  double GetTimeRange() const override { return m_Parvel.GetTimeRange(); }
  int GetChannelCount() const override;
  bool GetCountingRate(uint32_t* rate) override;
  bool StartMeasurement() override { return m_Parvel.StartMeasurement(0, 1) == 1; }
  bool ReadData(std::vector<double>& data) override;
  bool IsMeasuring() override { return m_Parvel.IsMeasuring() != 0; }
  // The device itself: a pass left open refuses the next pass's opening.
  void CloseDevice() override { m_Parvel.Ctrl().CloseWhenCycleEnds(); }
  double LastFrameSum() const override;

 private:
  CParvel& m_Parvel;
};

// The card as the rate monitor of the Parvel regulation. The protection
// limit is the instrument's, handed in by the program.
class CTCC900RateMonitor : public IRateMonitorCard {
 public:
  CTCC900RateMonitor(CTCC900& card, std::function<uint32_t()> protectLimit)
      : m_Card(card), m_ProtectLimit(std::move(protectLimit)) {}

  bool GetCountingRate(uint32_t* start, uint32_t* stop) override;
  bool IsReverse() const override { return m_Card.Setting().NormalReverse != 0; }
  uint32_t GetProtectLimit() const override { return m_ProtectLimit ? m_ProtectLimit() : 0u; }

 private:
  CTCC900& m_Card;
  std::function<uint32_t()> m_ProtectLimit;
};

class CTCC900SetupCardAdapter : public ITCC900SetupCard {
 public:
  explicit CTCC900SetupCardAdapter(CTCC900& card) : m_Card(card) {}

  bool DebugTiming() const override { return m_Card.m_DebugTiming != 0; }
  Values Shown() const override;
  std::array<double, 12> CalibrationDelays() const override;
  int SetDelayIndex(int index) override { return m_Card.SetDelayIndex(index); }
  int SetReverseData(int direction) override;
  int ApplyCellTiming() override { return m_Card.ApplyCellTiming(); }
  int ApplyAll() override;
  int ApplyTimeRangeIndex(int index) override { return m_Card.ApplyTimeRangeIndex(index); }
  int ApplyNumChansIndex(int index) override { return m_Card.ApplyNumChansIndex(index); }
  int SetStopMode(float value, int condition, const std::array<int, 3>& words) override;
  int SetCFDParams(const CFD& cfd) override;
  int SetInputFreqDividers(int start, int stop) override;
  void SetUseOffset(bool start, int on) override;
  int SetTACDAC(int dac, int offset1, int offset2) override { return m_Card.SetTACDAC(dac, offset1, offset2); }
  int SetTACTiming(int qStopDelay, int resetLength) override;
  int SetDither(int on) override { return m_Card.SetDither(on ? 1 : 0); }
  int SetTimeAveraging(int on) override { return m_Card.SetTimeAveraging(on ? 1 : 0); }
  int SetTestMode(int on) override { return m_Card.SetTestMode(on ? 1 : 0); }
  int SetADCs(int adc1, int adc2) override;

 private:
  const tagTCC900SETTING& ShownRecord() const;
  CTCC900& m_Card;
};

// Any board in use for the iris-setting check dialogs.
class CRateCheckBoard : public IRateCheckBoard {
 public:
  explicit CRateCheckBoard(CCountingBoard& board) : m_Board(board) {}
  bool IsReverse() const override;
  int ProtectMode() const override;
  bool RatioIsPercentage() const override;

 private:
  CCountingBoard& m_Board;
};
