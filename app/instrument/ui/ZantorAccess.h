/*
 * Adapts a CZantor to InstrumentAccess, so the dialogs depend on the interface alone. Nothing is
 * stored here but the reference, and changes made through this object are made on the shared
 * controller.
 */
#pragma once
// The instrument dialogs' view of the program's instrument controller.
#include "app/instrument/Zantor.h"
#include "app/instrument/ui/InstrumentAccess.h"

class ZantorAccess : public InstrumentAccess {
 public:
  // The controller is not owned and must outlive this object.
  explicit ZantorAccess(CZantor& zantor) : z_(zantor) {}

  bool DummyMode() const override;
  int DetectorType() const override;
  int DorvikTargetVoltage() const override;
  InstrumentRecord Current() const override;
  bool CachedCoolerOn() const override;
  bool CachedHighVoltageOn() const override;
  int CurrentVoltage() const override;
  void SetCurrentVoltage(int v) override;
  // Records the state only; CoolerOn below is what reaches the device. The high-voltage pair is
  // split in the same way.
  void SetCoolerState(bool on) override;
  void SetHighVoltageState(bool on) override;
  void SetShutterAutomatic(int on) override;
  void ClearTriggerOutFlag() override;
  void SetIrisAutomatic(int on) override;
  void SetCoverFlag(bool open) override;
  // The name and wavelength lists are returned by value, so a dialog's list does not follow later
  // changes in the controller.
  std::vector<std::string> LEDNames() const override;
  std::vector<double> LEDWavelengths() const override;
  std::vector<std::string> FilterNames() const override;
  std::vector<double> MonochromatorWavelengths() const override;
  double MinEmissionWavelength() const override;
  double MaxEmissionWavelength() const override;
  // From here to SetClockFrequency the calls return a result code, 0 for success, which ErrorText
  // turns into a message.
  int GetCoverSwitch(int* closed) override;
  int GetCoolerStatus(int* ready) override;
  int GetDetectorVoltage(int* volts) override;
  int CoolerOn() override;
  int SetHighVoltage(bool on) override;
  int SetDetectorVoltage(int value) override;
  int RampDownDetectorVoltage() override;
  int SetTriggerOut(int on) override;
  int MoveIris(int position) override;
  int SetShutter(int open) override;
  // Does not return 0 when the controller refuses, even if the refusal came without a code.
  int SetExcitation(int on) override;
  int SelectLED(int index) override;
  int MoveGrating(int position) override;
  int MoveFilter(int index) override;
  int SetClockFrequency(int index) override;
  std::string ErrorText(int result) const override;

 private:
  CZantor& z_;
};
