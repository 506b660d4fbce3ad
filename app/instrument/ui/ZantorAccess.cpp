/*
 * Translates the instrument dialogs' calls into field accesses and calls on one CZantor. Recorded
 * state lives there in two records, Current and Cache, and some setters update both so that they
 * agree. Device requests go either to Control with the device id or through a method of CZantor
 * itself. The setters that record cooler, high-voltage, shutter, iris or trigger state send
 * nothing to the device, so the matching device call has to be made separately.
 */
#include "app/instrument/ui/ZantorAccess.h"

bool ZantorAccess::DummyMode() const { return z_.IsDummy(); }
int ZantorAccess::DetectorType() const { return z_.m_nDetectorType; }
int ZantorAccess::DorvikTargetVoltage() const { return z_.m_nDorvikVoltage; }

// Builds a separate record from the current state; changing the result does not change the
// instrument's own data.
InstrumentRecord ZantorAccess::Current() const {
  const CZantorData& d = z_.Current();
  InstrumentRecord r;
  r.IrisPosition = d.m_irisPosition;
  r.IrisAutomatic = d.m_irisAuto;
  r.ShutterAutomatic = d.m_shutterAuto;
  r.ShutterOpen = d.m_shutterOpen;
  r.LightSourceMode = d.m_lightSource;
  r.ExtLightIndex = d.m_extLightIndex;
  r.ClockSource = d.m_clockSource;
  r.FrequencyIndex = d.m_clockFrequency;
  r.LEDIndex = d.m_ledPosition;
  r.GratingPosition = d.m_gratingPosition;
  r.FilterIndex = d.m_filterIndex;
  r.TriggerOut = d.m_triggerOutOn;
  r.RepetitionFrequency = d.m_repetitionFrequency;
  return r;
}

// Answered from the Cache record, whereas Current() above copies from the other one.
bool ZantorAccess::CachedCoolerOn() const { return z_.Cache().m_coolerOn != 0; }
bool ZantorAccess::CachedHighVoltageOn() const { return z_.Cache().m_highVoltageOn != 0; }
int ZantorAccess::CurrentVoltage() const { return z_.m_nDetectorVoltage.load(); }
void ZantorAccess::SetCurrentVoltage(int v) { z_.m_nDetectorVoltage = v; }

// The flag is reduced to 0 or 1 and put in both records, so CachedCoolerOn agrees at once.
void ZantorAccess::SetCoolerState(bool on) { z_.Current().m_coolerOn = z_.Cache().m_coolerOn = on ? 1 : 0; }
void ZantorAccess::SetHighVoltageState(bool on) {
  z_.Current().m_highVoltageOn = z_.Cache().m_highVoltageOn = on ? 1 : 0;
}
// The mode is stored as given, not reduced to 0 or 1 as the two setters above do.
void ZantorAccess::SetShutterAutomatic(int on) { z_.Current().m_shutterAuto = z_.Cache().m_shutterAuto = on; }
void ZantorAccess::ClearTriggerOutFlag() { z_.Current().m_triggerOutOn = z_.Cache().m_triggerOutOn = 0; }
// Writes the Current record only; the cached iris mode is left as it was.
void ZantorAccess::SetIrisAutomatic(int on) { z_.Current().m_irisAuto = on; }
void ZantorAccess::SetCoverFlag(bool open) { z_.m_bCoverOpen = open ? 1 : 0; }

std::vector<std::string> ZantorAccess::LEDNames() const { return z_.m_ledNames; }
// The iterator constructor copies the values into the vector type that the interface asks for.
std::vector<double> ZantorAccess::LEDWavelengths() const {
  return std::vector<double>(z_.m_ledWavelengths.begin(), z_.m_ledWavelengths.end());
}
std::vector<std::string> ZantorAccess::FilterNames() const { return z_.m_filterNames; }
std::vector<double> ZantorAccess::MonochromatorWavelengths() const { return z_.m_monoTable; }
double ZantorAccess::MinEmissionWavelength() const { return z_.m_dMinWL; }
double ZantorAccess::MaxEmissionWavelength() const { return z_.m_dMaxWL; }

// The device reports whether the cover is open and the caller asks whether it is closed, so the
// answer is turned round: open 1 gives closed 0. On an error the caller's variable is not written.
int ZantorAccess::GetCoverSwitch(int* closed) {
  int open = 0;
  const int r = z_.Control().GetCoverSwitch(z_.DeviceId(), &open);
  if (r == 0) *closed = open ? 0 : 1;
  return r;
}
int ZantorAccess::GetCoolerStatus(int* ready) { return z_.Control().GetCoolerStatus(z_.DeviceId(), ready); }
int ZantorAccess::GetDetectorVoltage(int* volts) { return z_.Control().GetDetectorVoltage(z_.DeviceId(), volts); }
int ZantorAccess::CoolerOn() { return z_.Control().CoolerOn(z_.DeviceId()); }
int ZantorAccess::SetHighVoltage(bool on) { return z_.Control().SetHighVoltage(z_.DeviceId(), on ? 1 : 0); }
int ZantorAccess::SetDetectorVoltage(int value) { return z_.Control().SetDetectorVoltage(z_.DeviceId(), value); }
// The ramp reports through an output argument, which is returned here as the result; it stays 0
// unless the ramp sets it.
int ZantorAccess::RampDownDetectorVoltage() {
  int r = 0;
  z_.RampDownDetectorVoltage(&r);
  return r;
}
int ZantorAccess::SetTriggerOut(int on) { return z_.Control().SetTriggerOut(z_.DeviceId(), on); }
int ZantorAccess::MoveIris(int position) { return z_.MoveIris(position); }
int ZantorAccess::SetShutter(int open) { return z_.SetShutter(open); }
// A result of 0 would read as success, so a refusal that carries no code becomes 4; a refusal with
// a code of its own keeps that code.
int ZantorAccess::SetExcitation(int on) {
  int r = 0;
  // A failed cover query fails the call without a result of its own.
  if (!z_.SetExcitation(on, &r) && r == 0) r = 4;
  return r;
}
int ZantorAccess::SelectLED(int index) { return z_.SelectLED(index); }
int ZantorAccess::MoveGrating(int position) { return z_.MoveGrating(position); }
int ZantorAccess::MoveFilter(int index) { return z_.MoveFilter(index); }
int ZantorAccess::SetClockFrequency(int index) { return z_.SetClockFrequency(index); }

std::string ZantorAccess::ErrorText(int result) const {
  std::string text;
  // The text depends on the code alone; no state of this instrument is consulted.
  CZantor::GetErrorText(result, &text);
  return text;
}
