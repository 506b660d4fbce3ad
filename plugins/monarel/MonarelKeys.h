#pragma once
// The plug-in's own string table: the key names of its settings file, by id.
// (Its ids overlap the program's message ids; the two tables never meet.)
#include <string>

namespace monarel {

enum MonarelKeyId : unsigned {
  kKeyFrontEntrance = 11001,
  kKeyFrontExit = 11002,
  kKeyMotorEntrance = 11003,
  kKeyMotorExit = 11004,
  kKeySideEntrance = 11005,
  kKeySideExit = 11006,
  kKeyMotorMirrorEntranceState = 11007,
  kKeyMotorMirrorExitState = 11008,
  kKeyEmissionWavelength = 11010,
  kKeyEmissionEntranceSlit = 11011,
  kKeyEmissionExitSlit = 11012,
  kKeyExcitationWavelength = 11013,
  kKeyExcitationEntranceSlit = 11014,
  kKeyExcitationExitSlit = 11015,
  kKeyWavelength = 11021,
  kKeyEntranceSlit = 11022,
  kKeyExitSlit = 11023,
  kKeyGrating = 11024,
  kSectionPrePosition = 11101,
  kKeyLeftPos = 11102,
  kKeyTopPos = 11103,
  kKeySetupLeftPos = 11104,
  kKeySetupTopPos = 11105,
  kKeyPortName = 11106,
  kKeyIsShowShutter = 11107,
};

// The key name of an id; empty for an id the table does not hold.
std::string KeyName(unsigned id);

}  // namespace monarel
