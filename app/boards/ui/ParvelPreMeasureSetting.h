#pragma once
// Light regulation before a measurement with the photon-counting board
// (206): integration passes of "Number of Cycle" on the board, the TCC900
// card's rate as the rate monitor, and the same regulation as the TDC
// module's dialog.
#include <array>
#include <cstdint>
#include <vector>

#include "app/boards/ui/PreviewRegulationDlg.h"

// The photon-counting board as its regulation dialog uses it.
class IParvelDialogBoard {
 public:
  virtual ~IParvelDialogBoard() = default;
  struct AdjustData {
    std::array<std::array<int, 9>, 4> AdjustIntegCount{};  // [channel index - 4][time range]
    int IntegrationTimes = 1;
    double MaxCountingRate = 3.0;  // %
    double MaxCountToleranceUpper = 0.05;
    double MaxCountToleranceLower = 0.05;
    bool operator==(const AdjustData&) const = default;
  };
  virtual AdjustData GetAdjustData() const = 0;
  virtual void SetAdjustData(const AdjustData& d) = 0;
  virtual BoardStopCondition GetStopCondition() const = 0;
  virtual void SetStopCondition(const BoardStopCondition& c) = 0;
  virtual int GetTriggerCount() const = 0;    // triggers per sweep
  virtual int GetChannelIndex() const = 0;    // 4..7
  virtual int GetTimeRangeIndex() const = 0;  // 0..8
  virtual double GetTimeRange() const = 0;    // ns
  virtual int GetChannelCount() const = 0;
  // Worker calls; false on failure.
  virtual bool GetCountingRate(uint32_t* rate) = 0;
  virtual bool StartMeasurement() = 0;
  virtual bool ReadData(std::vector<double>& data) = 0;
  virtual bool IsMeasuring() = 0;
  virtual void CloseDevice() = 0;
  virtual double LastFrameSum() const = 0;
};

// The TCC900 card as the rate monitor of the regulation.
class IRateMonitorCard {
 public:
  virtual ~IRateMonitorCard() = default;
  virtual bool GetCountingRate(uint32_t* start, uint32_t* stop) = 0;
  virtual bool IsReverse() const = 0;
  virtual uint32_t GetProtectLimit() const = 0;
};

class CParvelPreMeasureSetting : public CPreviewRegulationDlg {
 public:
  static constexpr int kDialogId = 206;
  static const Ids kIds;
  static constexpr int kGateFactors[9] = {1, 2, 5, 10, 20, 50, 100, 200, 255};

  CParvelPreMeasureSetting();
  ~CParvelPreMeasureSetting() override;

  IParvelDialogBoard* m_pParvel = nullptr;
  IRateMonitorCard* m_pCard = nullptr;
  int GetIntegration() const { return m_nIntegration; }

 protected:
  bool InitBoard() override;
  int ComputeTarget() const override;
  int IntegrationMultiplier() const override { return m_nTrigger; }
  int IntegrationShown() const override { return m_nIntegration; }
  void SetIntegrationFromEdit(int value) override { m_nIntegration = value; }
  void OnAutoChosen() override { m_nIntegration = TableIntegration(); }
  void OnManualChosen() override {}
  void StoreAdjustData() override;
  void ComputeBand() override;
  void RunWorker(int* overLight, int* error) override;
  bool Acceptable() const override { return DisplayMax() <= m_nUpper; }
  void RestoreBoard() override;
  void OnRecoveryFailed() override { Leave(plat::IDCANCEL); }
  double TimeRangeNs() const override;
  int ChannelCount() const override;
  const char* CursorFormat() const override { return "%.3lf"; }

 private:
  int TableIntegration() const;
  int RangeIndex() const;
  bool CardRateTooHigh(bool* failed);

  IParvelDialogBoard::AdjustData m_Adjust;
  BoardStopCondition m_SavedStop;
  int m_nTrigger = 1;
  int m_nIntegration = 1;
};
