// The program's devices as the main frame sees them during a measurement.
#pragma once

#include <mutex>
#include <string>

#include "app/shell/MainFrameMeasure.h"

class CLumivexApp;

namespace program {
class ProgramDevices;
}  // namespace program

namespace shell {

class ProgramFrameDevices : public program::FrameMeasDevices {
 public:
  // Keeps references only: the application and the devices must outlive this object, as its calls
  // go through to them.
  ProgramFrameDevices(CLumivexApp& app, program::ProgramDevices& devices) : m_App(app), m_Devices(devices) {}

  CMeasManager* Manager() override;
  int SetShutter(int open) override;
  int SetExcitation(int on) override;
  bool IsShutterAuto() const override;
  std::string ErrorText(int result) const override;
  int QueryCoverSwitch() override;
  bool CoverOpenCached() const override;
  void SetCoverOpenCached(bool open) override;
  bool Dummy() const override;
  std::string LastCommand() const override;
  int QueryIrisOrigin(int* atOrigin) override;
  int DetectorKind() const override;
  void SetFailure() override;
  int RestoreShutterAndExcitation() override;
  void WriteLog(const std::string& line) override;
  // Hands out the same mutex on each call and doesn't lock it here, so callers do the locking.
  // Being recursive, it can be taken again by the thread that already holds it, which must then
  // release it as many times.
  std::recursive_mutex& InterruptLock() override { return m_InterruptLock; }
  void SaveBoardDebugData() override;

 private:
  CLumivexApp& m_App;
  program::ProgramDevices& m_Devices;
  std::recursive_mutex m_InterruptLock;
};

}  // namespace shell
