// The counting boards of the program as the measurement sees them.
#pragma once

#include <functional>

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
  // A failed cast leaves its pointer null, and the methods test these pointers instead of the
  // board kind. For a plain card, m_Board and m_pCard name the same object.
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
  int GetStopValueIndexBase() const override { return m_Board.GetStopValueIndexBase(); }
  int GetMeasureMode() const override { return m_Board.GetMeasureMode(); }
  // The two flags are independent: the decay loop starts a new record with (0, 1) and an added one
  // with (1, 1), and resumes after a pause with (1, 0) to keep the cycles.
  int StartMeasurement(int bContinue, int bResetCycles) override {
    return m_Board.StartMeasurement(bContinue, bResetCycles);
  }
  int StopMeasurement() override { return m_Board.StopMeasurement(); }
  int IsMeasuring() override { return m_Board.IsMeasuring(); }
  // Callers take a result other than 1 as a failed read, and ReadDecay then leaves the record as
  // it was.
  int ReadData(double* data, int count) override { return m_Board.ReadData(data, count); }
  // The rate of the board itself. DecayOverLight uses it only for boards with module rates and
  // takes GetCardCountingRate otherwise, each against its own limit.
  int GetCountingRate(int* rate) override { return m_Board.GetCountingRate(rate); }
  uint32_t GetReadInterval() const override;
  uint32_t GetRateInterval() const override;
  int GetSignalRates(SignalRates* rates, uint32_t limit) override;
  // Without a TDC module there is nothing to do, and 1 lets the caller go on; the next two calls
  // follow the same rule.
  int SendMeasureInfo() override { return m_pTdc ? m_pTdc->SendMeasureInfo() : 1; }
  int ApplySetup() override { return m_pTdc ? m_pTdc->ApplySetup() : 1; }
  int ApplyDeviceMode() override { return m_pTdc ? m_pTdc->ApplyDeviceMode() : 1; }
  bool IsDummy() const override {
    // A module answers for itself, so the card's dummy mode counts only without one. A Parvel
    // board with a dummy rate card therefore reads as dummy too.
    return (m_pTdc && m_pTdc->m_DummyMode != 0) || (!m_pTdc && m_pCard && m_pCard->m_DummyMode != 0);
  }
  int GetGatePort() const override;
  double GetSetupFactor() const override { return m_pTdc ? m_pTdc->SetupFactor() : 10.0; }
  // The board's direction; a board that cannot reverse reads the card's
  // beside it.
  bool IsReverse() const override {
    // The answer decides which card counter GetSignalRates judges: start when reversed, stop
    // otherwise. A board that cannot reverse and has no card beside it is not reversed.
    if (m_Board.Description().reversesData) return m_Board.IsDataReversed();
    return m_pCard && m_pCard->IsDataReversed();
  }
  bool IsCountingRateDebug() const override { return m_pTdc && m_pTdc->m_CountingRateDebug != 0; }
  int GetTimeRangeIndex() const override { return m_Board.GetTimeRangeIndex(); }
  // Returned by value, so the copy a decay takes at its start keeps its values for the whole run.
  BoardSetup GetSetup() const override;
  bool IsAcquisitionRunning() const override;
  void SetReadTimeout(uint32_t ms) override;
  void ReleaseAcquisition() override;
  double GetLastFrameSum() const override;
  int GetReadCount() const override;
  int ConnectSpectrum() override { return m_pTdc ? (m_pTdc->ConnectSpectrum() ? 1 : 0) : 1; }
  int SetMultiStopEndFlag() override { return m_pTdc ? m_pTdc->SetMultiStopEndFlag() : 1; }
  // HoldModulePause adds this minus GetStartCycles to the cycles done. Both are 0 without a
  // module, so the difference adds nothing.
  int GetNumberOfCycle() override { return m_pTdc ? m_pTdc->GetNumberOfCycle() : 0; }
  int GetMultistopLightAdjustMethod() const override { return m_Board.MultistopLightAdjustMethod(); }
  bool ClaimPreMeasurementDialog() override { return !m_pTdc || m_pTdc->ClaimPreMeasurementDialog(); }
  int GetCardCountingRate(int* rate) override {
    // Without a card the board's own rate stands in, so the protection check still has a value to
    // judge.
    return m_pCard ? m_pCard->GetCountingRate(rate) : m_Board.GetCountingRate(rate);
  }
  void SetCursorChannel(int channel) override {
    if (m_pTdc) m_pTdc->SetCursorChannel(channel);
  }
  // The decay loop passes the cursor channel's count from the last stored reading, which is 0
  // before the first one.
  void SetCursorCount(double count) override;
  // The decay loop stores the buffer only on a result of 1, so the 0 without a module keeps the
  // last reading in place.
  int PullHistogram(double* data, int count) override { return m_pTdc ? m_pTdc->PullHistogram(data, count) : 0; }
  int GetStartCycles() const override { return m_pTdc ? m_pTdc->StartCycles() : 0; }
  int GetDataUpdateCount() const override { return m_pTdc ? m_pTdc->DataUpdateCount() : 1; }
  int SetModuleTimeMode(int on) override {
    // The module reports success as 0 and this interface as 1, so the result is turned round: 0
    // becomes 1, another value becomes 0. A non-zero argument is passed on as 1.
    return m_pTdc ? (m_pTdc->SetStopConditionMode(on ? 1 : 0) == 0 ? 1 : 0) : 1;
  }
  void SetModuleMeasuringTime(int tenths) override;

 private:
  // Neither this reference nor the pointers below own anything, so the board and a card set later
  // must outlive the binding.
  CCountingBoard& m_Board;
  CTDC* m_pTdc;
  // May name a separate device after SetRateCard, unlike the other two pointers, which are views
  // of m_Board or null.
  CTCC900* m_pCard;
  CParvel* m_pParvel;
};

// The board that the settings name at the moment of each call, so that the
// measurement follows a board switch between two runs. Every call reaches
// the chosen board; none falls back to the interface's defaults.
class BoardInUse final : public IBoard {
 public:
  using Chooser = std::function<IBoard&()>;
  // The chooser must not be empty: calling an empty std::function throws std::bad_function_call at
  // the first board call, not here.
  explicit BoardInUse(Chooser choose) : m_Choose(std::move(choose)) {}

  int GetBoardKind() const override { return B().GetBoardKind(); }
  int GetChannelCount() const override { return B().GetChannelCount(); }
  double GetTimeRange() const override { return B().GetTimeRange(); }
  int SetTimeRangeIndex(int index) override { return B().SetTimeRangeIndex(index); }
  int GetStopCondition(StopCondition* stop) const override { return B().GetStopCondition(stop); }
  int SetStopCondition(const StopCondition& stop) override { return B().SetStopCondition(stop); }
  int GetStopValueIndexBase() const override { return B().GetStopValueIndexBase(); }
  int GetMeasureMode() const override { return B().GetMeasureMode(); }
  // Start and stop each ask the chooser again. It has to name the same board for the length of a
  // run, or StopMeasurement would reach a board other than the one started.
  int StartMeasurement(int bContinue, int bResetCycles) override {
    return B().StartMeasurement(bContinue, bResetCycles);
  }
  int StopMeasurement() override { return B().StopMeasurement(); }
  int IsMeasuring() override { return B().IsMeasuring(); }
  int ReadData(double* data, int count) override { return B().ReadData(data, count); }
  int GetCountingRate(int* rate) override { return B().GetCountingRate(rate); }
  uint32_t GetReadInterval() const override { return B().GetReadInterval(); }
  uint32_t GetRateInterval() const override { return B().GetRateInterval(); }
  int GetSignalRates(SignalRates* rates, uint32_t limit) override { return B().GetSignalRates(rates, limit); }
  bool IsDummy() const override { return B().IsDummy(); }
  int GetGatePort() const override { return B().GetGatePort(); }
  double GetSetupFactor() const override { return B().GetSetupFactor(); }
  bool IsReverse() const override { return B().IsReverse(); }
  int SendMeasureInfo() override { return B().SendMeasureInfo(); }
  int ApplySetup() override { return B().ApplySetup(); }
  int ApplyDeviceMode() override { return B().ApplyDeviceMode(); }
  bool IsCountingRateDebug() const override { return B().IsCountingRateDebug(); }
  bool IsDeadTimeCorrectionOn() const override { return B().IsDeadTimeCorrectionOn(); }
  bool GetDeadTimes(double* fixedNs, double* perRangeNs) const override {
    return B().GetDeadTimes(fixedNs, perRangeNs);
  }
  int GetTimeRangeIndex() const override { return B().GetTimeRangeIndex(); }
  BoardSetup GetSetup() const override { return B().GetSetup(); }
  bool IsAcquisitionRunning() const override { return B().IsAcquisitionRunning(); }
  void SetReadTimeout(uint32_t ms) override { B().SetReadTimeout(ms); }
  void ReleaseAcquisition() override { B().ReleaseAcquisition(); }
  double GetLastFrameSum() const override { return B().GetLastFrameSum(); }
  int GetReadCount() const override { return B().GetReadCount(); }
  int ConnectSpectrum() override { return B().ConnectSpectrum(); }
  int SetMultiStopEndFlag() override { return B().SetMultiStopEndFlag(); }
  int GetNumberOfCycle() override { return B().GetNumberOfCycle(); }
  int GetMultistopLightAdjustMethod() const override { return B().GetMultistopLightAdjustMethod(); }
  bool ClaimPreMeasurementDialog() override { return B().ClaimPreMeasurementDialog(); }
  int GetCardCountingRate(int* rate) override { return B().GetCardCountingRate(rate); }
  void SetCursorChannel(int channel) override { B().SetCursorChannel(channel); }
  void SetCursorCount(double count) override { B().SetCursorCount(count); }
  int PullHistogram(double* data, int count) override { return B().PullHistogram(data, count); }
  int GetStartCycles() const override { return B().GetStartCycles(); }
  int GetDataUpdateCount() const override { return B().GetDataUpdateCount(); }
  int SetModuleTimeMode(int on) override { return B().SetModuleTimeMode(on); }
  void SetModuleMeasuringTime(int tenths) override { B().SetModuleMeasuringTime(tenths); }

 private:
  // Const, yet returns a non-const board, so the const and the changing calls share this one
  // lookup. The reference is used for a single call and not kept, which is what lets a switch take
  // effect at the next call.
  IBoard& B() const { return m_Choose(); }
  // Runs on the thread of the calling method and as often as the board is asked, several times per
  // loop pass, so it should be quick and able to run there.
  Chooser m_Choose;
};

}  // namespace meas
