#pragma once
// The optional motorised XY sample stage: its settings (section "XYSTAGE" of
// the program's settings file), the connection sequence, moves within its
// limits, teaching files (".tdf") and a dummy mode that simulates the stage
// without a port.
//
// Every wait for the stage ends: WaitForStop gives 12 after WaitTimeoutMs
// and stops the stage, and a caller's cancel flag ends it at once.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "app/instrument/XYStageControl.h"

// The stage's settings and loaded points.
class CXYStageData {
 public:
  virtual ~CXYStageData() = default;
  int m_nPortNo = 0;
  std::string m_strTeachingFile;  // the loaded teaching file, empty until one is loaded
  CXYStageAxisPrm m_X;
  CXYStageAxisPrm m_Y;
  // What the controller's reply to "*IDN?" must begin with.
  std::string m_strIdentification = kDefaultIdentification;

  static constexpr const char kDefaultIdentification[] = "LUMIVEX XY-STAGE";
};

class CXYStage {
 public:
  static constexpr const char kSection[] = "XYSTAGE";
  static constexpr int kTeachingSections = 64;
  static constexpr uint32_t kPollIntervalMs = 100;
  static constexpr uint32_t kDefaultWaitTimeoutMs = 120000;
  // Smallest resolution the rounding takes; a smaller one in the settings is
  // refused (it would round by a step of 0).
  static constexpr double kMinResolution = 0.001;

  CXYStage();
  virtual ~CXYStage();
  CXYStage(const CXYStage&) = delete;
  CXYStage& operator=(const CXYStage&) = delete;

  // 1 connected, 0 failed (the port is closed again). A set cancel flag
  // makes a connection that waits for the stage fail.
  int Connect(const std::atomic<bool>* cancel = nullptr);
  // Writes the settings and closes the port. Returns 1.
  int Close();
  int ReadSettings();
  int WriteSettings();
  // Absolute move of one axis to the value as given (callers clamp first).
  XYSTAGE_ERROR MoveAbsX(double x);
  XYSTAGE_ERROR MoveAbsY(double y);
  XYSTAGE_ERROR MoveToTeachingPoint(int index);
  // Until the stage reports no motion. After WaitTimeoutMs the stage is
  // stopped and the result is 12; when cancel is set the stage is stopped
  // and the result is that of the stop (the caller knows it cancelled).
  XYSTAGE_ERROR WaitForStop(const std::atomic<bool>* cancel = nullptr);
  // 1 loaded; 0 not loaded, with error 0 when the file gave no point, else
  // the controller's code (the points then stay stored).
  int ReadTeachingFile(const std::string& path, int* error);
  // 1 when at least one point was read; the points are clamped and rounded.
  int ParseTeachingFile(const std::string& path, std::vector<double>& x, std::vector<double>& y) const;
  // Within the axis' limits, rounded toward zero to its resolution. A value
  // that is not a finite number is returned as it is (every move refuses it).
  double ClampPositionX(double x) const;
  double ClampPositionY(double y) const;

  // The program's settings file is this base path with ".ini" appended; set
  // by the application at start-up. Until then it is derived from the
  // executable's path.
  void SetIniBasePath(std::string basePath) { m_strIniBasePath = std::move(basePath); }
  const std::string& SettingsPath() const { return m_strIniPath; }
  void SetClock(XYStageClock* clock);
  void SetWaitTimeoutMs(uint32_t ms) { m_nWaitTimeoutMs = ms; }
  uint32_t WaitTimeoutMs() const { return m_nWaitTimeoutMs; }

  int m_nDummyMode = 0;
  int m_bConnected = 0;
  std::string m_strIniPath;
  CXYStageData m_Data;
  CXYStageControl m_Control;
  // Dummy mode only.
  double m_dSimX = 0.0;
  double m_dSimY = 0.0;
  int m_nSimIndex = 0;

 private:
  void DeriveSettingsPath();
  XYStageClock& Clock() const { return m_Control.Clock(); }

  std::string m_strIniBasePath;
  uint32_t m_nWaitTimeoutMs = kDefaultWaitTimeoutMs;
};
