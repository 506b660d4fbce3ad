#pragma once
// The light source and the settings that go with it: the light source
// (internal LED or an external light of the timing files), what its timing
// record implies (wavelengths, filters, trigger type), trigger mode,
// repetition rate, channel count, both polarizers and the rotation interval.
// OK applies everything in a fixed order; Cancel changes nothing.
#include <cstdint>
#include <string>
#include <vector>

#include "app/data/TimingSetting.h"
#include "app/instrument/ui/InstrumentAccess.h"
#include "platform/ui/dialog_base.h"

namespace boards {
struct BoardDescription;
}

class CDataManager;
class CNumericEdit;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

// What the light-source dialog uses beyond the instrument dialogs' view:
// the controller's light-source, clock, trigger and polarizer operations and
// the board in use (its channel counts, reverse data, set-up dialog and
// set-up record).
class LightSettingAccess {
 public:
  virtual ~LightSettingAccess() = default;
  struct Polarizers {
    bool ExcitationPresent = true, EmissionPresent = true;
    int ExcitationOut = 0, EmissionOut = 0;
    int ExcitationAngle = 0, EmissionAngle = 0;
    int ExcitationAngleBefore = 0, EmissionAngleBefore = 0;
  };
  virtual int StartStopMode() const = 0;
  virtual Polarizers PolarizerState() const = 0;
  virtual std::vector<std::string> ExcitationAngleNames() const = 0;
  virtual std::vector<std::string> EmissionAngleNames() const = 0;
  virtual int LEDBeforeExternal() const = 0;
  virtual void SetLightSourceMode(int mode) = 0;  // record and the controller's copy
  virtual void SetExtLightIndex(int index) = 0;
  virtual int SelectLED(int position) = 0;
  virtual int SetClockSource(int external) = 0;
  virtual int SetStartStopMode(int mode) = 0;
  virtual int UseExcitationPolarizer(int out) = 0;
  virtual int UseEmissionPolarizer(int out) = 0;
  virtual int SetExcitationPolarizerAngle(int angle) = 0;
  virtual int SetEmissionPolarizerAngle(int angle) = 0;
  virtual void SetRepetitionFrequency(const std::string& text, int unit) = 0;
  // Board in use.
  virtual std::vector<std::string> GetChannelCountList() const = 0;
  virtual int GetChannelIndex() const = 0;
  virtual void SetChannelIndex(int index) = 0;
  // The card's or the TDC module's reverse data; the card's error code (0 none).
  virtual int SetReverseData(bool reverse) = 0;
  // Runs the board's set-up dialog; true when it was confirmed.
  virtual bool RunBoardSetup(const std::string& rateText, int unit, int channelIndex, bool internalTrigger) = 0;
  // Whether the TDC module's set-up allows its dialog (its Quillon01Setup value is 1).
  virtual bool TdcSetupAllowed() const = 0;
  // Takes the TDC module's current set-up again: Setup changes not yet
  // applied are dropped.
  virtual void ReloadTdcSetup() {}
  // Applies the set-up: the photon-counting board's trigger count and set-up
  // record with this time range (-1: the record's own), or the TDC module's
  // set-up values.
  virtual void ApplyBoardSetup(int timerange) = 0;
  virtual std::string ErrorText(int result) const = 0;
};

class CLightSetting : public plat::ui::Dialog {
 public:
  static constexpr int kTemplateId = 6017;
  static constexpr int kLightSourceId = 6061, kExcitationWLId = 1622, kIRFWLId = 1623;
  static constexpr int kFilterSpectId = 1624, kFilterLifeId = 1625, kFilterIRFId = 1626, kTriggerTypeId = 1627;
  static constexpr int kTriggerModeId = 6060, kRateId = 1246, kUnitId = 1450, kChannelsId = 6065, kSetupId = 1581;
  static constexpr int kExInId = 1033, kExOutId = 1034, kExAngleId = 1036;
  static constexpr int kEmInId = 1039, kEmOutId = 1042, kEmAngleId = 1046, kIntervalId = 1729;

  explicit CLightSetting(QWidget* parent = nullptr);

  InstrumentAccess* m_pZantor = nullptr;
  LightSettingAccess* m_pLight = nullptr;
  CDataManager* m_pDataManager = nullptr;
  int m_nBoardKind = 0;

  // The photon-counting board's time-range index for an external clock:
  // the factor whose span lies closest below the period.
  static int ParvelTimerange(double rateHz, int channelCount);
  bool InternalLEDAvailable() const;
  int m_nListOffset = 0;
  int m_bSetupChanged = 0;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  const CTimingSettingData* SelectedTiming(bool* internalLED) const;
  int Config() const;
  const boards::BoardDescription& Board() const;
  void FillLists();
  void UpdateLightSourceInfo();
  void OnSetup();
  void OnKillFocusRepetitionRate();
  void OnKillFocusRotationInterval();
  void Report(int result);
  bool ChannelsDirect() const;

  CTimingSettingData m_NoRecord;
  QComboBox *m_Source, *m_TriggerMode, *m_Unit, *m_Channels, *m_ExAngle, *m_EmAngle;
  QLabel *m_ExWL, *m_IRFWL, *m_FilterSpect, *m_FilterLife, *m_FilterIRF, *m_TriggerType;
  CNumericEdit *m_Rate, *m_Interval;
  QRadioButton *m_ExIn, *m_ExOut, *m_EmIn, *m_EmOut;
  QPushButton* m_Setup;
};
