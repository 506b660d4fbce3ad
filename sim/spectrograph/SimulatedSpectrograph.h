#pragma once
// A simulated SP-series spectrograph on a pseudo-terminal. It speaks the
// command set and the line framing of sim/arc/ArcInstrument.h, records every
// command it receives and can be told to fail.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sim {

struct SimGrating {
  bool installed = true;
  std::string groove = "1200";  // the groove-density token
  std::string blaze = "500";
  std::string unit = "NM";  // one case for the whole answer ("NM"/"UM" or "nm"/"um")
};

struct SpectrographConfig {
  int turrets = 3;
  int gratingsPerTurret = 2;
  std::vector<SimGrating> gratings = {{true, "1200", "500", "NM"}, {true, "600", "1.0", "UM"}};
  // A fixed answer to "?GRATINGS" instead of the one built from the gratings.
  std::string gratingsAnswer;
  int grating = 1;
  double wavelength = 500.0;
  double slit[4] = {100, 100, 100, 100};  // front/side entrance, front/side exit (um)
  bool shutterOpen = false;
  int moveDelayMs = 0;  // per GOTO and GRATING
};

enum class SpectrographFault {
  kNone,
  kNoAnswer,    // reads commands, never answers
  kLateAnswer,  // answers after lateMs
  kGarbage,     // answers bytes without an ending
  kRefuse,      // refuses every command
};

class SimulatedSpectrograph {
 public:
  explicit SimulatedSpectrograph(SpectrographConfig config = {});
  ~SimulatedSpectrograph();
  SimulatedSpectrograph(const SimulatedSpectrograph&) = delete;
  SimulatedSpectrograph& operator=(const SimulatedSpectrograph&) = delete;

  bool IsRunning() const { return master_ >= 0; }
  // The pseudo-terminal's device, to be opened as a serial port.
  const std::string& DevicePath() const { return device_; }
  // Sets LUMIVEX_COMn to the device so that "COMn" opens it.
  void PublishAs(int comPort);

  void SetFault(SpectrographFault fault, int lateMs = 0);
  // Refuses commands that begin with prefix ("" for none).
  void RefuseCommandsStartingWith(const std::string& prefix);
  // Per-command latency added before every answer.
  void SetLatency(std::chrono::milliseconds latency);

  std::vector<std::string> Commands() const;
  void ClearCommands();
  double Wavelength() const;
  int Grating() const;
  double Slit(int port) const;
  bool ShutterOpen() const;
  std::string Mirror(bool entrance) const;

 private:
  void Run();
  std::string Answer(const std::string& command);
  std::string GratingsAnswer() const;

  SpectrographConfig cfg_;
  int master_ = -1;
  std::string device_;
  std::string published_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  mutable std::mutex lock_;
  std::vector<std::string> commands_;
  SpectrographFault fault_ = SpectrographFault::kNone;
  int lateMs_ = 0;
  std::string refusePrefix_;
  std::chrono::milliseconds latency_{0};
  int currentSlit_ = 0;
  bool mirrorIsEntrance_ = true;
  std::string entranceMirror_ = "FRONT";
  std::string exitMirror_ = "FRONT";
};

}  // namespace sim

namespace sim {

// For the program under LUMIVEX_SIMULATE=1: a simulated spectrograph on the
// port that the plug-in's settings file names for its model ("Device"/"Model",
// then "<model>"/"PortName", defaults "SP-2150" and "COM1"). Runs until
// StopSimulatedSpectrograph; false when no pseudo-terminal could be made.
bool StartSimulatedSpectrograph(const std::string& pluginIni);
void StopSimulatedSpectrograph();
// The wavelength the running one stands at (none while none runs).
std::optional<double> SimulatedSpectrographNm();

}  // namespace sim
