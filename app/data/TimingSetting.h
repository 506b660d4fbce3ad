// Timing of one light source for one kind of board: discriminator
// thresholds, per-time-range offsets and delays, dividers, the instrument's
// trigger delays, light-source frequencies, filters, iris positions and the
// default IRF wavelengths. Kept in settings-form text files under
// "TimingFiles" beside the executable, in one of two layouts: the board
// layout (TCC900 card and Parvel board, 14 time ranges, normal and reverse)
// and the TDC layout (100 time ranges, forward and reverse). The layout of a
// file follows from its place and name, never from its content.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

class CTimingSettingData {
 public:
  static constexpr int kLEDCount = 8;
  static constexpr int kBoardTimeRanges = 14;
  static constexpr int kTDCTimeRanges = 100;

  CTimingSettingData() = default;
  ~CTimingSettingData() = default;
  CTimingSettingData(const CTimingSettingData&) = default;
  CTimingSettingData& operator=(const CTimingSettingData&) = default;

  // Copies the TDC-layout fields and the shared ones into target; its name,
  // path, board-layout fields and external trigger reversal stay.
  void CopyTo(CTimingSettingData& target) const;

  // Reads return 1; writes return 1 when every key was written, else 0.
  // Board layout. Read stores the path and the name; write goes back to it.
  int ReadBoardIni(const std::string& filePath);
  int WriteBoardIni() const;
  // TDC layout. The "Timing" entries are written only for the time ranges
  // the TDC module has (see SetTDCTimeRangeCountSource).
  int ReadTDCIni(const std::string& filePath);
  int WriteTDCIni() const;

  // How many time ranges the TDC module has; without a source (no module)
  // no "Timing" entry is written.
  static void SetTDCTimeRangeCountSource(std::function<int()> source);

  int32_t LEDRecord = 0;  // 1: one of the two LED timing records
  std::string Name;       // file name without folder and extension
  std::string Path;       // the file read from and written to
  double EXWL = 0.0;      // excitation wavelength of an external light source, nm
  int32_t Filter = 0;
  int32_t FilterLife = 0;
  int32_t FilterSpect = 0;
  int32_t UseEXTFIL = 0;
  std::array<int32_t, kLEDCount> FilterLED{-1, -1, -1, -1, -1, -1, -1, -1};
  int32_t IrisSpect = 1;
  std::array<int32_t, kLEDCount> IrisSpectLED{1, 1, 1, 1, 1, 1, 1, 1};
  // Board layout; index 0 normal, 1 reverse.
  std::array<float, 2> StartThreshold{};
  std::array<float, 2> StopThreshold{};
  std::array<float, 2> StartZeroC{};
  std::array<float, 2> StopZeroC{};
  std::array<std::array<int32_t, kBoardTimeRanges>, 2> CardOffset1{};
  std::array<std::array<int32_t, kBoardTimeRanges>, 2> CardOffset2{};
  std::array<std::array<int32_t, kBoardTimeRanges>, 2> CardDelay{};
  std::array<std::array<uint8_t, kBoardTimeRanges>, 2> CardStartDivider{};
  std::array<std::array<uint8_t, kBoardTimeRanges>, 2> CardStopDivider{};
  std::array<std::array<int32_t, kBoardTimeRanges>, 2> ZantorDelayTiming{};
  std::array<std::array<int32_t, kBoardTimeRanges>, 2> ZantorDelay{};
  int32_t IRFDefaultEMWLUse = 0;
  double IRFEMWL = 0.0;
  std::array<double, kLEDCount> IRFDefaultEMWLLED{};
  int32_t TrigType = 0;
  int32_t ExtLightMax = 0;
  int32_t ExtLightMin = 26;
  int32_t ExtTimingReverse = 0;  // board layout only
  // TDC layout; index 0 forward ("F"), 1 reverse ("R").
  int32_t PMTThreshold = 0;
  int32_t RefThreshold = 0;
  std::array<std::array<double, kTDCTimeRanges>, 2> TDCOffset{};
  std::array<std::array<int32_t, kTDCTimeRanges>, 2> TDCZantorDelayTiming{};
  std::array<std::array<int32_t, kTDCTimeRanges>, 2> TDCZantorDelay{};
  std::array<int32_t, kTDCTimeRanges> ZantorFreq = [] {
    std::array<int32_t, kTDCTimeRanges> a{};
    a.fill(18);
    return a;
  }();
  int32_t ChangingFrequencyMmodeSingle = 0;
  int32_t ChangingFrequencyImodeSingle = 0;
  int32_t ChangingFrequencyImodeMulti = -1;
  int32_t TimeRangeCutNo = 0;
  int32_t TimeRangeCutNoMin = 0;

  bool operator==(const CTimingSettingData&) const = default;
};

// The record's threshold of a TDC measure mode: the last repetition-rate
// index that the module on the internal clock measures reversed (the
// M-mode single-stop threshold for a mode the module lacks).
int DirectionThreshold(const CTimingSettingData& timing, int measureMode);
