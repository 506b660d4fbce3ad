#pragma once
// Opening the devices for "Acquisition Mode", the settings-only start for
// "Analyze Mode", and the shut-down, in the order the instrument needs: a
// failing step appends its text and stops the devices after it.
#include <string>

#include "app/data/DataManager.h"
#include "app/program/ShellDevices.h"

namespace program {

class DeviceLifecycle {
 public:
  DeviceLifecycle(CDataManager& data, ShellDevices& devices) : m_Data(data), m_Devices(devices) {}

  // 1 when every device the configuration needs is open and set up; sets
  // the devices-ready flag. error gets the texts of the failing steps.
  int InitializeDevices(std::string& error);
  // The instrument's settings and tables only; opens nothing.
  int ReinitializeDevices(std::string& error);
  // Always 1; a second call sends no device command.
  int ShutdownDevices();

  bool DevicesReady() const { return m_DevicesReady != 0; }
  // A device was lost or failed while the program ran.
  void MarkFailed() { m_DevicesReady = 0; }
  void SetTcc900Debug(int value) { m_TCC900Debug = value; }
  int Tcc900Debug() const { return m_TCC900Debug; }

  // The instrument's failure text (without its error list).
  std::string InstrumentText() const;

 private:
  // The steps of InitializeDevices; each false stops it, error holding why.
  bool OpenBoards(std::string& error);
  bool OpenPeripherals(std::string& error);
  bool CheckParvelCable(std::string& error);
  bool SetUpOpened(std::string& error);
  bool ExternalTimingSelected(const CTimingSettingData** record);

  CDataManager& m_Data;
  ShellDevices& m_Devices;
  int m_DevicesReady = 0;
  int m_TCC900Debug = 0;
};

}  // namespace program
