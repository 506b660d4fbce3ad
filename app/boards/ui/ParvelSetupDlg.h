#pragma once
// Set-up of the photon-counting board (205): trigger number, time range,
// repetition rate (from the instrument's table, or given as an external
// frequency) and the emission-wavelength threshold. Edits a copy; the
// opener takes it back on IDOK.
#include <string>
#include <utility>

#include "app/data/TimingSetting.h"
#include "platform/ui/dialog_base.h"

class CParvelSetupDlg : public plat::ui::Dialog {
 public:
  static constexpr int kDialogId = 205;
  static constexpr int IDC_TRIGGER = 1567, IDC_RANGE = 1568, IDC_FREQUENCY = 1563, IDC_EXTERNAL = 1613,
                       IDC_THRESHOLD = 1554;
  static constexpr int kFrequencyCount = 27;

  struct Values {
    int TriggerNo = 0;
    int Timerange = 0;
    int Frequency = 0;
    int Threshold = 0;  // nm
    bool operator==(const Values&) const = default;
  };

  // Frequency indexes the dialog offers: the range of the LED's timing record
  // with the LED, of the selected external light's record with clock
  // selection 0, else all; a missing record offers all. Indexes are put in
  // order and inside the table.
  static std::pair<int, int> FrequencyRange(bool led, int clockSelection, const CTimingSettingData* record);
  // External mode: the longest time range whose span fits one period.
  static int TimeRangeForFrequency(double frequency, int unitIndex, int channelIndex);

  CParvelSetupDlg();
  Values m_Setup;
  int m_nTableMode = 1;
  std::string m_strExternalFrequency;
  int m_nExternalUnit = 0;  // 0 MHz, 1 kHz, 2 Hz
  int m_nFreqLowest = 0, m_nFreqHighest = kFrequencyCount - 1;
  int m_nChannelIndex = 4;  // 4..7

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  void FillTimeRangeList();
  void FillFrequencyList();
  void SelectCurrentValues();
};
