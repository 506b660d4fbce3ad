#pragma once
// The light-source dialog and the TDC module's timing dialog on the
// program's instrument controller, board in use and data manager, and the
// functions the shell runs them with.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/boards/CountingBoard.h"
#include "app/boards/TDC.h"
#include "app/boards/ui/BoardProgressUi.h"
#include "app/boards/ui/Quillon01Dialogs.h"
#include "app/instrument/Zantor.h"
#include "app/instrument/ui/InstrumentAccess.h"
#include "app/instrument/ui/LightSetting.h"

class CDataManager;
class QWidget;

// What the timing dialog reads of the instrument's current state record and
// the data manager. The changed flag outlives the dialog: the caller owns it.
class CZantorTimingContext : public ITDCTimingContext {
 public:
  CZantorTimingContext(CZantor& zantor, CDataManager& data, int& changed)
      : m_Zantor(zantor), m_Data(data), m_Changed(changed) {}

  // The selected external light's record while an external light is in
  // use and the index names one, else the LED record (as the module is set).
  const CTimingSettingData* CurrentTimingRecord() override;
  CTimingSettingData AdjustmentRecord() const override;
  void SetAdjustmentRecord(const CTimingSettingData& record) override;
  int& AdjustmentChanged() override { return m_Changed; }
  int LightSourceMode() const override { return m_Zantor.Current().m_lightSource; }
  int StartStopMode() const override { return m_Zantor.Current().m_startStopMode; }
  int ClockFrequencyIndex() const override { return m_Zantor.Current().m_clockFrequency; }
  int LifetimeFrequencySelect() const override;
  std::string TimingFolder() const override;

 private:
  CZantor& m_Zantor;
  CDataManager& m_Data;
  int& m_Changed;
};

// The light-source dialog's operations on the controller and the board in
// use; the board's UI object keeps the dialog's copy of its set-up.
class CZantorLightSetting : public LightSettingAccess {
 public:
  CZantorLightSetting(CZantor& zantor, CCountingBoard& board, int boardConfig);

  int StartStopMode() const override { return m_Zantor.Current().m_startStopMode; }
  Polarizers PolarizerState() const override;
  std::vector<std::string> ExcitationAngleNames() const override { return m_Zantor.m_excitationAngleNames; }
  std::vector<std::string> EmissionAngleNames() const override { return m_Zantor.m_emissionAngleNames; }
  int LEDBeforeExternal() const override { return m_Zantor.m_nLEDBeforeExternal; }
  void SetLightSourceMode(int mode) override;
  void SetExtLightIndex(int index) override;
  int SelectLED(int position) override { return m_Zantor.SelectLED(position); }
  int SetClockSource(int external) override { return m_Zantor.SetClockSource(external); }
  int SetStartStopMode(int mode) override { return m_Zantor.SetStartStopMode(mode); }
  int UseExcitationPolarizer(int out) override { return m_Zantor.UseExcitationPolarizer(out); }
  int UseEmissionPolarizer(int out) override { return m_Zantor.UseEmissionPolarizer(out); }
  int SetExcitationPolarizerAngle(int angle) override { return m_Zantor.SetExcitationPolarizerAngle(angle); }
  int SetEmissionPolarizerAngle(int angle) override { return m_Zantor.SetEmissionPolarizerAngle(angle); }
  void SetRepetitionFrequency(const std::string& text, int unit) override;
  std::vector<std::string> GetChannelCountList() const override;
  int GetChannelIndex() const override { return m_Board.GetChannelIndex(); }
  void SetChannelIndex(int index) override { m_Board.SetChannelIndex(index); }
  int SetReverseData(bool reverse) override;
  bool RunBoardSetup(const std::string& rateText, int unit, int channelIndex, bool internalTrigger) override;
  bool TdcSetupAllowed() const override;
  void ReloadTdcSetup() override;
  void ApplyBoardSetup(int timerange) override;
  std::string ErrorText(int result) const override;

 private:
  CZantor& m_Zantor;
  CCountingBoard& m_Board;
  std::unique_ptr<boardui::ISetupEdit> m_Setup;  // null: the board offers none here
};

// The intensity regulation's view of the counting board in use.
class CCountingBoardAccess : public BoardAccess {
 public:
  explicit CCountingBoardAccess(CCountingBoard& board) : m_Board(board) {}
  int BoardKind() const override { return m_Board.m_BoardKind; }
  std::vector<std::string> GetTimeRangeList() const override;
  int GetTimeRangeIndex() const override { return m_Board.GetTimeRangeIndex(); }
  int SetTimeRangeIndex(int index) override { return m_Board.SetTimeRangeIndex(index); }
  int GetChannelIndex() const override { return m_Board.GetChannelIndex(); }

 private:
  CCountingBoard& m_Board;
};

// Runs the intensity regulation (iris and shutter by hand, with its light
// set-up) modally on the instrument and the board in use; timing re-applies
// the board's timing after the set-up, and setShutterButtons follows the
// shutter as the dialog changes it. Nothing runs when a device is missing.
void RunIrisSettingDialog(CZantor* zantor, CCountingBoard* board, CDataManager* data, TimingAccess& timing,
                          std::function<void(int open, int automatic)> setShutterButtons, QWidget* parent);

// Runs the light-source dialog modally; 1 when OK applied the settings, 0
// otherwise (also when a device is missing).
int RunLightSettingDialog(CZantor* zantor, CCountingBoard* board, CDataManager* data, QWidget* parent);

// Runs the TDC module's timing dialog modally over the module and the
// instrument; the adjustment stays in the module after it closes.
int RunQuillon01TimingDialog(CZantor& zantor, CTDC& tdc, CDataManager& data, QWidget* parent);
