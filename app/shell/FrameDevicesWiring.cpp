/*
 * Carries out the main frame's measurement requests on the program's devices. Most calls are
 * passed straight on; the rest translate, since the instrument reports success as 1 while the
 * frame expects a result code. The cached cover state is kept by the devices object, not here.
 */
#include "app/shell/FrameDevicesWiring.h"

#include "app/shell/LumivexApp.h"
#include "app/program/ProgramDevices.h"

namespace shell {

CMeasManager* ProgramFrameDevices::Manager() { return m_Devices.MeasManager(); }

int ProgramFrameDevices::SetShutter(int open) { return m_Devices.SetShutter(open); }

int ProgramFrameDevices::SetExcitation(int on) {
  // A failure that leaves this at ZANTOR_OK is returned as ZANTOR_COMM_ERROR, so it can't pass for
  // success.
  int result = ZANTOR_OK;
  if (m_Devices.Instrument()->SetExcitation(on, &result) == 1) return ZANTOR_OK;
  // The cover query can fail before any command is sent.
  return result != ZANTOR_OK ? result : ZANTOR_COMM_ERROR;
}

bool ProgramFrameDevices::IsShutterAuto() const { return m_Devices.Instrument()->Current().m_shutterAuto != 0; }

std::string ProgramFrameDevices::ErrorText(int result) const {
  std::string text;
  CZantor::GetErrorText(result, &text);
  return text;
}

int ProgramFrameDevices::QueryCoverSwitch() { return m_Devices.QueryCoverSwitch(); }

bool ProgramFrameDevices::CoverOpenCached() const { return m_Devices.InstrumentCoverOpen(); }

void ProgramFrameDevices::SetCoverOpenCached(bool open) { m_Devices.SetInstrumentCoverOpen(open); }

bool ProgramFrameDevices::Dummy() const { return m_Devices.InstrumentDummy(); }

std::string ProgramFrameDevices::LastCommand() const { return m_Devices.InstrumentLastCommand(); }

int ProgramFrameDevices::QueryIrisOrigin(int* atOrigin) {
  CZantor& z = *m_Devices.Instrument();
  int value = 0;
  const int r = z.Control().GetIrisOrigin(z.DeviceId(), &value);
  // Written even when the query fails, and then 0 if value was left untouched, so r must be
  // checked first. Any nonzero value becomes 1.
  if (atOrigin) *atOrigin = value != 0 ? 1 : 0;
  return r;
}

int ProgramFrameDevices::DetectorKind() const { return m_Devices.Instrument()->m_nDetectorType; }

void ProgramFrameDevices::SetFailure() { m_App.MarkDevicesFailed(); }

int ProgramFrameDevices::RestoreShutterAndExcitation() {
  // Turns the instrument's 1 for success into 0, and anything else into 1.
  return m_Devices.Instrument()->RestoreShutterAndExcitation() == 1 ? 0 : 1;
}

void ProgramFrameDevices::WriteLog(const std::string& line) { m_Devices.WriteLog(line); }

void ProgramFrameDevices::SaveBoardDebugData() {
  const CDataManager& dm = m_App.m_DataManager;
  CTDC& module = m_Devices.Tdc();
  // Saves only when the board chosen in the settings is this very module; otherwise nothing is
  // written.
  if (m_Devices.BoardOf(dm.GetSettings().UseBoard) == &module) module.SaveDebugData(dm.GetProgramFolder());
}

}  // namespace shell
