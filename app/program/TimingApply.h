#pragma once
// Applying the timing record of the current light source: the instrument's
// clock, light source, filter, start/stop mode and trigger, and the board's
// thresholds, offsets, delay and dividers for its time range. Plain C++ over
// a target that reaches the instrument and the boards; every command is
// sent even after a failure, and the result says whether all succeeded.
#include <array>
#include <string>

#include "app/data/DataManager.h"

class CZantor;
class CTCC900;
class CTDC;
class CCountingBoard;

namespace program {

// What the timing application sends and reads. Instrument setters return
// the instrument's result (0 done); board setters return true when done.
class ITimingTarget {
 public:
  virtual ~ITimingTarget() = default;
  // The instrument's current state record and its cache of what it sent.
  virtual int LightMode() const = 0;  // 0 LED, 1 or 2 external
  virtual int ExternalIndex() const = 0;
  virtual int StartStopMode() const = 0;
  virtual int ClockFrequency() const = 0;
  virtual int CachedClockSource() const = 0;
  virtual int CachedLightMode() const = 0;
  virtual int LEDBeforeExternal() const = 0;
  virtual bool AutoDelay() const = 0;
  virtual int CachedTriggerTiming(int mode) const = 0;
  virtual int CachedTriggerDelay(int mode) const = 0;
  virtual void UseBoardRecord(int boardKind) = 0;  // the record of the kind becomes current
  virtual void StoreLightMode(int mode) = 0;       // in the record and the cache
  virtual int SetClockSource(int source) = 0;      // stores on success
  virtual int SelectLED(int position) = 0;
  virtual int MoveFilter(int position) = 0;
  virtual int SetClockFrequency(int index) = 0;
  virtual int SetStartStopMode(int mode) = 0;  // stores on success
  virtual int SetTriggerTiming(int value) = 0;
  virtual int SetTriggerDelay(int value) = 0;
  // The card.
  virtual int CardTimeRange() const = 0;
  virtual void CardSetReverse(int reverse) = 0;
  virtual bool CardSetCFD(float startThreshold, float startZeroC, float stopThreshold, float stopZeroC) = 0;
  virtual bool CardSetTACDAC(int offset1, int offset2) = 0;  // with the card's current DAC
  virtual bool CardSetTACTiming(int range) = 0;              // its calibration values of the range
  virtual bool CardSetDelayIndex(int index) = 0;
  virtual bool CardSetDividers(int start, int stop) = 0;
  virtual void CardSetTimingSlot(int slot) = 0;
  // The card's range, when the record cannot serve it, moved to one it
  // serves (false when there is none).
  virtual bool CardKeepRangeServed(const CTimingSettingData& record) {
    (void)record;
    return true;
  }
  virtual void Pause(int ms) = 0;
  // The TDC module.
  virtual int TdcTimeRange() const = 0;
  virtual int TdcMeasureMode() const = 0;
  virtual void TdcSetDirection(int direction, int range) = 0;  // module and (direction, range) record
  virtual void TdcSetRepetitionFrequency(double hz) = 0;
  virtual double RepetitionFrequencyOfExternalLight() const = 0;
  virtual bool TdcApplyThreshold() = 0;
  // The module's timing adjustment: active, and the offset, direction and
  // range of the adjustment stored in the module.
  virtual bool TdcAdjustActive() const { return false; }
  virtual void TdcStoreAdjust(double offset, int direction, int range) {
    (void)offset;
    (void)direction;
    (void)range;
  }
  // The Parvel board's channel setting (the row of the Parvel tables, 0..3)
  // and time range.
  virtual int ParvelChannel() const = 0;
  virtual int ParvelTimeRange() const = 0;
};

// Repetition frequency (Hz) of a clock-frequency index 0..26; 0 outside.
double RepetitionFrequencyOf(int index);

class TimingApply {
 public:
  TimingApply(CDataManager& data, ITimingTarget& target) : m_Data(data), m_Target(target) {}
  // The measurement type running (chooses the filter).
  void SetMeasType(int type) { m_MeasType = type; }
  void SetTcc900Debug(bool on) { m_Tcc900Debug = on; }
  // Applying the stored state (start-up, a board switch) rather than a
  // measurement's range: the card's range then follows what the record
  // can serve.
  void SetStoredRange(bool on) { m_StoredRange = on; }

  bool ApplyTimingCard(bool applyFilter, bool applyFrequency);
  bool ApplyTimingParvel(bool applyFrequency);
  bool ApplyTimingTdc(bool applyFilter, bool applyFrequency, bool applyTriggerTiming);

 private:
  // Steps common to the three: record, light mode, clock source, light
  // source; null (nothing sent) when the light mode is unknown or its
  // record is missing. newMode gets the light mode now in use.
  const CTimingSettingData* Common(bool tdc, int* newMode, bool* ok);
  void Filter(const CTimingSettingData& record, bool* ok);

  CDataManager& m_Data;
  ITimingTarget& m_Target;
  int m_MeasType = -1;
  bool m_Tcc900Debug = false;
  bool m_StoredRange = false;
};

// The target over the program's instrument controller and boards.
class ZantorTimingTarget : public ITimingTarget {
 public:
  ZantorTimingTarget(CZantor& zantor, CDataManager& data, CTCC900& card, CTDC& tdc, CCountingBoard* parvel = nullptr)
      : m_Z(zantor), m_Data(data), m_Card(card), m_Tdc(tdc), m_Parvel(parvel) {}
  int LightMode() const override;
  int ExternalIndex() const override;
  int StartStopMode() const override;
  int ClockFrequency() const override;
  int CachedClockSource() const override;
  int CachedLightMode() const override;
  int LEDBeforeExternal() const override;
  bool AutoDelay() const override;
  int CachedTriggerTiming(int mode) const override;
  int CachedTriggerDelay(int mode) const override;
  void UseBoardRecord(int boardKind) override;
  void StoreLightMode(int mode) override;
  int SetClockSource(int source) override;
  int SelectLED(int position) override;
  int MoveFilter(int position) override;
  int SetClockFrequency(int index) override;
  int SetStartStopMode(int mode) override;
  int SetTriggerTiming(int value) override;
  int SetTriggerDelay(int value) override;
  int CardTimeRange() const override;
  void CardSetReverse(int reverse) override;
  bool CardSetCFD(float startThreshold, float startZeroC, float stopThreshold, float stopZeroC) override;
  bool CardSetTACDAC(int offset1, int offset2) override;
  bool CardSetTACTiming(int range) override;
  bool CardSetDelayIndex(int index) override;
  bool CardSetDividers(int start, int stop) override;
  void CardSetTimingSlot(int slot) override;
  bool CardKeepRangeServed(const CTimingSettingData& record) override;
  void Pause(int ms) override;
  int TdcTimeRange() const override;
  int TdcMeasureMode() const override;
  void TdcSetDirection(int direction, int range) override;
  void TdcSetRepetitionFrequency(double hz) override;
  double RepetitionFrequencyOfExternalLight() const override;
  bool TdcApplyThreshold() override;
  bool TdcAdjustActive() const override;
  void TdcStoreAdjust(double offset, int direction, int range) override;
  int ParvelChannel() const override;
  int ParvelTimeRange() const override;

 private:
  CZantor& m_Z;
  CDataManager& m_Data;
  CTCC900& m_Card;
  CTDC& m_Tdc;
  CCountingBoard* m_Parvel;
};

}  // namespace program
