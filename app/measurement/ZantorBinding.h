// The instrument controller as the measurement sees it. The board in use
// decides which protection and counting-rate limits apply.
#pragma once

#include "app/instrument/Zantor.h"
#include "app/measurement/MeasDevices.h"

namespace meas {

// Holds no state of its own: each getter reads the controller or the board at the moment of the
// call, so two calls in a row can differ. Callers that need a steady value over a loop, as the
// rate monitors do with their limit, read it once and keep it.
class ZantorBinding : public IInstrument {
 public:
  ZantorBinding(CZantor& zantor, const IBoard& board) : m_Zantor(zantor), m_Board(board) {}

  int SetExcitation(bool on) override;
  int SetShutter(bool open) override { return m_Zantor.SetShutter(open ? 1 : 0); }
  bool IsShutterOpen() const override { return m_Zantor.Current().m_shutterOpen != 0; }
  bool IsShutterAuto() const override { return m_Zantor.Current().m_shutterAuto != 0; }
  // Reads the saved settings, not the current ones that IsShutterOpen uses. Excitation counts as
  // on when either flag is set: m_ledOn 0 with m_triggerOutOn 1 gives true. Both pointers are
  // written unconditionally, so neither may be null.
  void GetSavedState(bool* shutterOpen, bool* excitationOn) const override {
    const CZantorData& saved = m_Zantor.Saved();
    *shutterOpen = saved.m_shutterOpen != 0;
    *excitationOn = saved.m_ledOn != 0 || saved.m_triggerOutOn != 0;
  }
  int MoveIris(int position) override { return m_Zantor.MoveIris(position); }
  int IrisOrigin() override { return m_Zantor.IrisOrigin(); }
  int GetIrisPosition() const override { return m_Zantor.Current().m_irisPosition; }
  int GetIrisStepMax() const override { return m_Zantor.m_nIrisStepMax; }
  int GratingOrigin() override { return m_Zantor.GratingOrigin(); }
  // The spectrum scan takes 0 as success here and any other value as a failed move that ends the
  // scan.
  int MoveGrating(int step) override { return m_Zantor.MoveGrating(step); }
  // Shares its scale with FindNearestIndex: the spectrum scan compares the two and skips the move
  // when they are equal.
  int GetGratingPosition() const override { return m_Zantor.Current().m_gratingPosition; }
  int FindNearestIndex(double wavelength) const override;
  bool UseMonochromator() const override { return m_Zantor.m_bUseMonochromator != 0; }
  int SetEmissionPolarizerAngle(int index) override { return m_Zantor.SetEmissionPolarizerAngle(index); }
  int UseExcitationPolarizer(bool use) override { return m_Zantor.UseExcitationPolarizer(use ? 1 : 0); }
  // The limit depends on the board's kind and its measuring mode, both asked for on each call, so
  // a mode change shows in the next call.
  uint32_t GetPMTProtectLimit() const override {
    return m_Zantor.GetPMTProtectLimit(m_Board.GetBoardKind(), m_Board.GetMeasureMode());
  }
  uint32_t GetCountingRateLimit() const override {
    return m_Zantor.GetCountingRateLimit(m_Board.GetBoardKind(), m_Board.GetMeasureMode());
  }
  int GetStartStopMode() const override { return m_Zantor.Current().m_startStopMode; }
  int GetCoverSwitch(int* open) override;
  // The flag kept in memory; GetCoverSwitch asks the device instead.
  int GetCoverOpenFlag() const override { return m_Zantor.m_bCoverOpen.load(); }
  void SetCoverOpenFlag(int value) override { m_Zantor.m_bCoverOpen = value; }
  bool IsDummy() const override { return m_Zantor.IsDummy(); }
  bool IsInterruptRunning() const override { return m_Zantor.m_bInterruptRunning.load() != 0; }
  bool HasStickyError() const override { return m_Zantor.m_control.m_bStickyError.load() != 0; }
  bool IsIrisAuto() const override { return m_Zantor.Current().m_irisAuto != 0; }
  std::string GetErrorText(int result) const override;
  void WriteLog(const std::string& line) override { m_Zantor.WriteLog(line); }
  int SelectLED(int led) override { return m_Zantor.SelectLED(led); }
  int SetClockFrequency(int index) override { return m_Zantor.SetClockFrequency(index); }
  int SetTriggerTiming(int timing) override { return m_Zantor.SetTriggerTiming(timing); }
  int SetTriggerDelay(int delay) override { return m_Zantor.SetTriggerDelay(delay); }
  int MoveFilter(int index) override { return m_Zantor.MoveFilter(index); }
  // With 0 the Easy Measurement scan starts from the selected LED's wavelength, otherwise from the
  // external one.
  int GetLightSource() const override { return m_Zantor.Current().m_lightSource; }
  bool IsInternalClock() const override { return m_Zantor.Current().m_clockSource == 0; }
  int GetClockFrequencyIndex() const override { return m_Zantor.Current().m_clockFrequency; }
  int GetExtLightIndex() const override { return m_Zantor.Current().m_extLightIndex; }
  double GetRepetitionFrequency() const override { return m_Zantor.Current().m_repetitionFrequency; }
  double GetLEDWavelength(int led) const override;
  // The upper end of an Easy Measurement scan; a value that is not finite makes the scan refuse
  // its range.
  double GetMaxWL() const override { return m_Zantor.m_dMaxWL; }
  std::vector<int> GetScanFilterThresholds() const override {
    return std::vector<int>(m_Zantor.m_scanFilterThresholds.begin(), m_Zantor.m_scanFilterThresholds.end());
  }
  bool IsPreMeasAutoRegulation() const override { return m_Zantor.Current().m_irisAutoRun != 0; }
  // Taken from the TCC900 record whichever board m_Board is, unlike the two limits above. The
  // spectrum scan falls back on it for boards without module rates.
  uint32_t GetCardProtectLimit() const override {
    return static_cast<uint32_t>(m_Zantor.m_records[BOARD_KIND_TCC900].m_protectLimit[0]);
  }

 private:
  // Both are borrowed, not owned: the controller and the board must outlive this object.
  CZantor& m_Zantor;
  const IBoard& m_Board;
};

}  // namespace meas
