#pragma once
// The instrument's state record: one value per axis, output and mode, the
// detector-protection limits and the external repetition frequency. The
// controller keeps five: three settings records (one per board kind), the
// cache of what the instrument was last told or reported, and the record
// saved at an interrupt.
#include <cstdint>

#include "app/boardfacts/BoardKinds.h"

class CZantorData {
 public:
  CZantorData() = default;
  virtual ~CZantorData() = default;
  CZantorData(const CZantorData&) = default;
  CZantorData& operator=(const CZantorData&) = default;
  bool operator==(const CZantorData&) const = default;

  int32_t m_coolerOn = 0;                 // PCL
  int32_t m_highVoltageOn = 0;            // PHV
  int32_t m_interlock = 0;                // ILK: 1 "E", 0 "D"
  int32_t m_ledAtOrigin = 0;              // LEO
  int32_t m_gratingAtOrigin = 0;          // GRO
  int32_t m_irisAtOrigin = 0;             // IRO
  int32_t m_filterAtOrigin = 0;           // FLO
  int32_t m_excitationAtOrigin = 0;       // PAO
  int32_t m_emissionAtOrigin = 0;         // PBO
  int32_t m_ledOn = 0;                    // LED
  int32_t m_triggerOutOn = 0;             // TRO
  int32_t m_protectLimit[3] = {0, 0, 0};  // PMTProtect (the TDC record: one per TDC mode)
  int32_t m_startStopMode = 0;            // SSS: 0 "N", 1 "R"
  int32_t m_triggerTiming[2] = {0, 0};    // CDS per start/stop mode: 0 "R", 1 "S"
  int32_t m_triggerDelay[2] = {0, 0};     // CDY per start/stop mode, 0..37
  int32_t m_clockSource = 0;              // CKS: 0 "I", 1 "E"
  int32_t m_clockFrequency = 0;           // CKF index 0..26
  int32_t m_lightSource = 0;              // 0 internal LED, 1 external by trigger output, 2 external clock
  int32_t m_ledPosition = 0;              // 0..7 LEDs, 8 the external-light position
  int32_t m_extLightIndex = 0;            // index into the external-light timing records
  int32_t m_gratingPosition = 0;          // index into the monochromator table
  int32_t m_irisPosition = 1;             // 1..IrisStepMax
  int32_t m_filterIndex = 0;              // index into the filter table
  int32_t m_excitationAtInOut = 0;        // PAL
  int32_t m_emissionAtInOut = 0;          // PBL
  int32_t m_excitationAngle = 0;          // 0 0-degree, 1 90-degree, 2 at INOUT
  int32_t m_emissionAngle = 0;            // 0, 35, 55, 90 degrees as 0..3, 4 at INOUT
  int32_t m_excitationAngleBefore = 0;    // angle before the move to INOUT
  int32_t m_emissionAngleBefore = 0;
  int32_t m_shutterOpen = 0;           // SHT: 1 "O", 0 "C"
  int32_t m_irisAuto = 0;              // settings: automatic intensity regulation by the iris
  int32_t m_irisAutoRun = 0;           // the running measurement's choice
  int32_t m_shutterAuto = 0;           // nonzero: the program opens and closes the shutter
  double m_repetitionFrequency = 0.0;  // Hz, of an external light source
};
static_assert(sizeof(CZantorData::m_protectLimit) / sizeof(int32_t) == kMeasureModeCount);
