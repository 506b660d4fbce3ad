// The counting boards of the program as the measurement sees them.
#pragma once

#include "app/boards/CountingBoard.h"
#include "app/boards/Parvel.h"
#include "app/boards/TCC900.h"
#include "app/boards/TDC.h"
#include "app/measurement/MeasDevices.h"

namespace meas {

// Any counting board through its interface; signal rates are the TDC
// module's own when the board is one.
class CountingBoardBinding : public IBoard {
 public:
  explicit CountingBoardBinding(CCountingBoard& board)
      : m_Board(board),
        m_pTdc(dynamic_cast<CTDC*>(&board)),
        m_pCard(dynamic_cast<CTCC900*>(&board)),
        m_pParvel(dynamic_cast<CParvel*>(&board)) {}
  // The card beside the Parvel board gives the rates while that board is
  // in use.
  void SetRateCard(CTCC900* card) { m_pCard = card; }

  int GetBoardKind() const override { return m_Board.m_BoardKind; }
  int GetChannelCount() const override;
  double GetTimeRange() const override { return m_Board.GetTimeRange(); }
  int SetTimeRangeIndex(int index) override { return m_Board.SetTimeRangeIndex(index); }
  int GetStopCondition(StopCondition* stop) const override;
  int SetStopCondition(const StopCondition& stop) override;
  int GetMeasureMode() const override { return m_Board.GetMeasureMode(); }
  int StartMeasurement(int bContinue, int bResetCycles) override {
    return m_Board.StartMeasurement(bContinue, bResetCycles);
  }
  int StopMeasurement() override { return m_Board.StopMeasurement(); }
  int IsMeasuring() override { return m_Board.IsMeasuring(); }
  int ReadData(double* data, int count) override { return m_Board.ReadData(data, count); }
  int GetCountingRate(int* rate) override { return m_Board.GetCountingRate(rate); }
  uint32_t GetReadInterval() const override;
  uint32_t GetRateInterval() const override;
  int GetSignalRates(SignalRates* rates, uint32_t limit) override;
  int SendMeasureInfo() override { return m_pTdc ? m_pTdc->m_Ctrl.SendMeasureInfo() : 1; }
  int ApplySetup() override { return m_pTdc ? m_pTdc->m_Ctrl.ApplySetup() : 1; }
  int ApplyDeviceMode() override { return m_pTdc ? m_pTdc->m_Ctrl.ApplyDeviceMode() : 1; }
  bool IsDummy() const override {
    return (m_pTdc && m_pTdc->m_DummyMode != 0) || (!m_pTdc && m_pCard && m_pCard->m_DummyMode != 0);
  }
  int GetGatePort() const override;
  double GetSetupFactor() const override { return m_pTdc ? m_pTdc->m_Ctrl.m_Setup.m_Factor : 10.0; }
  bool IsCountingRateDebug() const override { return m_pTdc && m_pTdc->m_CountingRateDebug != 0; }
  int GetTimeRangeIndex() const override { return m_Board.GetTimeRangeIndex(); }
  BoardSetup GetSetup() const override;
  bool IsAcquisitionRunning() const override;
  void SetReadTimeout(uint32_t ms) override;
  void ReleaseAcquisition() override;
  double GetLastFrameSum() const override;
  int GetReadCount() const override;
  int ConnectSpectrum() override { return m_pTdc ? (m_pTdc->m_Ctrl.Connect(1) != 0 ? 1 : 0) : 1; }
  int SetMultiStopEndFlag() override { return m_pTdc ? m_pTdc->SetMultiStopEndFlag() : 1; }
  int GetNumberOfCycle() override { return m_pTdc ? m_pTdc->GetNumberOfCycle() : 0; }
  int GetMultistopLightAdjustMethod() const override { return m_pTdc ? m_pTdc->m_MultistopLightAdjustMethod : -1; }

 private:
  CCountingBoard& m_Board;
  CTDC* m_pTdc;
  CTCC900* m_pCard;
  CParvel* m_pParvel;
};

}  // namespace meas
