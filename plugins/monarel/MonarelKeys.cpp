/*
 * Translates the numeric key ids into the names under which settings are stored, by a linear
 * search through one constant table. An id added to the enum needs a row here, or its name comes
 * back empty.
 */
#include "plugins/monarel/MonarelKeys.h"

namespace monarel {
namespace {

struct KeyEntry {
  unsigned id;
  const char* name;
};

// These spellings are the stored format: after a change to one, values saved under the old name
// are no longer found.
constexpr KeyEntry kKeys[] = {
    {kKeyFrontEntrance, "FrontEntrance"},
    {kKeyFrontExit, "FrontExit"},
    {kKeyMotorEntrance, "MotorEntrance"},
    {kKeyMotorExit, "MotorExit"},
    {kKeySideEntrance, "SideEntrance"},
    {kKeySideExit, "SideExit"},
    {kKeyMotorMirrorEntranceState, "MotorMirrorEntranceState"},
    {kKeyMotorMirrorExitState, "MotorMirrorExitState"},
    {kKeyEmissionWavelength, "EmissionWavelength"},
    {kKeyEmissionEntranceSlit, "EmissionEntranceSlit"},
    {kKeyEmissionExitSlit, "EmissionExitSlit"},
    {kKeyExcitationWavelength, "ExcitationWavelength"},
    {kKeyExcitationEntranceSlit, "ExcitationEntranceSlit"},
    {kKeyExcitationExitSlit, "ExcitationExitSlit"},
    {kKeyWavelength, "Wavelength"},
    {kKeyEntranceSlit, "EntranceSlit"},
    {kKeyExitSlit, "ExitSlit"},
    {kKeyGrating, "Grating"},
    {kSectionPrePosition, "PrePosition"},
    {kKeyLeftPos, "LeftPos"},
    {kKeyTopPos, "TopPos"},
    {kKeySetupLeftPos, "SetupLeftPos"},
    {kKeySetupTopPos, "SetupTopPos"},
    {kKeyPortName, "PortName"},
    {kKeyIsShowShutter, "IsShowShutter"},
};

}  // namespace

// Returns a fresh string, so a c_str() taken from the temporary lasts only until the end of the
// calling expression.
std::string KeyName(unsigned id) {
  for (const auto& k : kKeys)
    if (k.id == id) return k.name;
  return {};
}

}  // namespace monarel
