/*
 * Drives a two-axis stage through its controller or, in dummy mode, imitates it with pauses and
 * stored positions. Connect reads the settings, sends the axis parameters and runs the stage to
 * its origin; WaitForStop polls until a motion has ended, and Close writes the settings back. The
 * absolute moves check only that a position is finite. Limiting it to the axis range and
 * resolution is a separate step, applied here to teaching points as their file is parsed.
 */
#include "app/instrument/XYStage.h"

#include <cmath>
#include <cstdlib>

#include "app/data/RefusedSetting.h"
#include "app/data/TesselIO.h"
#include "platform/core/log.h"
#include "platform/core/numconv.h"
#include "platform/core/paths.h"

namespace {

constexpr uint32_t kDummyMoveMs = 100;
constexpr uint32_t kDummyTeachingMoveMs = 3000;
constexpr uint32_t kDummyWaitStepMs = 200;

// x within [min, max], then (int)(x * 1000) / (int)(resolution * 1000) as an
// integer division, times the resolution. Computed on doubles truncated like
// the integer form, so that no value can overflow a conversion.
double ClampToAxis(double x, const CXYStageAxisPrm& axis) {
  // NaN and infinity come back unchanged, so a caller has to test for them; the absolute moves do.
  if (!std::isfinite(x)) return x;
  if (x < axis.m_dMinPosition) x = axis.m_dMinPosition;
  if (x > axis.m_dMaxPosition) x = axis.m_dMaxPosition;
  const double units = std::trunc(x * 1000.0);
  const double step = std::trunc(axis.m_dResolution * 1000.0);
  // A resolution below 0.001 truncates to step 0. The value is then only limited to the range,
  // which also avoids a division by zero.
  if (!std::isfinite(units) || !std::isfinite(step) || step < 1.0) return x;
  // With resolution 0.01, 1.2345 gives 1234 units and step 10, hence 123 steps and 1.23.
  // Truncation goes towards zero, so -1.2345 gives -1.23.
  return std::trunc(units / step) * axis.m_dResolution;
}

// A double setting that is not a finite number is not taken.
void ReadFinite(const CTesselIO& io, const char* key, double* value) {
  // Read into a copy, so that a refused number never reaches the setting.
  double v = *value;
  if (!io.ReadDouble(CXYStage::kSection, key, &v)) return;
  if (std::isfinite(v))
    *value = v;
  else
    LogRefusedSetting(io.FileName(), CXYStage::kSection, key, "not a finite number; the default stays");
}

// The settings key an axis set-up command ("AXISY:HOMEP 1.000000") sends.
std::string KeyOfAxisCommand(const std::string& command) {
  struct Word {
    const char* word;
    const char* key;
    bool perAxis;
  };
  // Only the home position has a key per axis; the other settings are shared by X and Y.
  static constexpr Word kWords[] = {{"DRDIV", "DriverDivision", false},
                                    {"UNIT", "UnitType", false},
                                    {"HOMEP", "HomePosition", true},
                                    {"STANDARD", "Resolution", false},
                                    {"SELSP", "SpeedTableNo", false}};
  const size_t colon = command.find(':');
  if (colon == std::string::npos) return {};
  const std::string axis = command.substr(0, colon);
  // For "AXISY:HOMEP 1.000000" the colon is at 5 and the blank at 11, so 5 characters, "HOMEP",
  // are taken and the key becomes HomePositionY. Without a blank the length wraps to a huge number
  // and substr takes the rest.
  const std::string word = command.substr(colon + 1, command.find(' ', colon) - colon - 1);
  for (const Word& w : kWords)
    if (word == w.word) return std::string(w.key) + (w.perAxis ? (axis == "AXISY" ? "Y" : "X") : "");
  return {};
}

// A coordinate of a teaching point: a text that begins with a finite number.
bool TeachingCoordinate(const std::string& text, double* value) {
  size_t used = 0;
  *value = plat::ParseReal(text, &used);
  return used > 0 && std::isfinite(*value);
}

// The settings file of the running program: its path without "_64.exe", or
// else without its extension.
std::string DefaultIniBasePath() {
  std::string path = plat::ExecutablePath();
  const std::string suffix = "_64.exe";
  // "/opt/Prog_64.exe" gives "/opt/Prog", to which DeriveSettingsPath adds ".ini".
  if (path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
    path.erase(path.size() - suffix.size());
    return path;
  }
  const std::string ext = plat::ExtensionOf(path);
  // One character more than the extension is removed, for the dot.
  if (!ext.empty()) path.erase(path.size() - ext.size() - 1);
  return path;
}

}  // namespace

CXYStage::CXYStage() { m_Control.Port().SetTerminator('\r'); }

CXYStage::~CXYStage() { Close(); }

void CXYStage::SetClock(XYStageClock* clock) { m_Control.SetClock(clock); }

void CXYStage::DeriveSettingsPath() {
  m_strIniPath = (m_strIniBasePath.empty() ? DefaultIniBasePath() : m_strIniBasePath) + ".ini";
}

int CXYStage::ReadSettings() {
  if (m_strIniPath.empty()) DeriveSettingsPath();
  const CTesselIO io(m_strIniPath);
  CXYStageAxisPrm& x = m_Data.m_X;
  CXYStageAxisPrm& y = m_Data.m_Y;
  io.ReadInt(kSection, "DummyMode", &m_nDummyMode);
  io.ReadInt(kSection, "PortNo", &m_Data.m_nPortNo);
  io.ReadInt(kSection, "DriverDivision", &x.m_nDriverDivision);
  // Y takes over X's value for each shared key, which is why WriteSettings saves these from X
  // alone.
  y.m_nDriverDivision = x.m_nDriverDivision;
  double resolution = x.m_dResolution;
  if (io.ReadDouble(kSection, "Resolution", &resolution)) {
    // NaN fails the comparison, but positive infinity passes it and needs the second test.
    if (resolution >= kMinResolution && std::isfinite(resolution))
      x.m_dResolution = resolution;
    else
      LogRefusedSetting(m_strIniPath, kSection, "Resolution",
                        plat::Format("below %.3f or not a number; the default stays", kMinResolution));
  }
  y.m_dResolution = x.m_dResolution;
  io.ReadInt(kSection, "SpeedTableNo", &x.m_nSpeedTableNo);
  y.m_nSpeedTableNo = x.m_nSpeedTableNo;
  io.ReadInt(kSection, "UnitType", &x.m_nUnitType);
  y.m_nUnitType = x.m_nUnitType;
  ReadFinite(io, "HomePositionX", &x.m_dHomePosition);
  ReadFinite(io, "HomePositionY", &y.m_dHomePosition);
  ReadFinite(io, "MinPositionX", &x.m_dMinPosition);
  ReadFinite(io, "MaxPositionX", &x.m_dMaxPosition);
  ReadFinite(io, "MinPositionY", &y.m_dMinPosition);
  ReadFinite(io, "MaxPositionY", &y.m_dMaxPosition);
  io.ReadString(kSection, "Identification", m_Data.m_strIdentification);
  return 1;
}

int CXYStage::WriteSettings() {
  if (m_strIniPath.empty()) DeriveSettingsPath();
  CTesselIO io(m_strIniPath, CTesselIO::Mode::Batch);
  const CXYStageAxisPrm& x = m_Data.m_X;
  const CXYStageAxisPrm& y = m_Data.m_Y;
  io.WriteInt(kSection, "DummyMode", m_nDummyMode);
  io.WriteInt(kSection, "PortNo", m_Data.m_nPortNo);
  io.WriteInt(kSection, "DriverDivision", x.m_nDriverDivision);
  io.WriteDouble(kSection, "Resolution", x.m_dResolution);
  io.WriteInt(kSection, "SpeedTableNo", x.m_nSpeedTableNo);
  io.WriteInt(kSection, "UnitType", x.m_nUnitType);
  io.WriteDouble(kSection, "HomePositionX", x.m_dHomePosition);
  io.WriteDouble(kSection, "HomePositionY", y.m_dHomePosition);
  io.WriteDouble(kSection, "MinPositionX", x.m_dMinPosition);
  io.WriteDouble(kSection, "MaxPositionX", x.m_dMaxPosition);
  io.WriteDouble(kSection, "MinPositionY", y.m_dMinPosition);
  io.WriteDouble(kSection, "MaxPositionY", y.m_dMaxPosition);
  io.WriteString(kSection, "Identification", m_Data.m_strIdentification);
  // The shut-down has no one to tell.
  if (!io.Commit()) plat::AppendLogLine(plat::kProgramLog, "XY stage settings not written to " + m_strIniPath);
  return 1;
}

int CXYStage::Connect(const std::atomic<bool>* cancel) {
  if (m_bConnected) return 1;
  // Derived afresh on each connection, unlike in ReadSettings, so a base path changed since the
  // last use takes effect.
  DeriveSettingsPath();
  ReadSettings();
  // Tested only now because ReadSettings may have just changed the mode.
  if (m_nDummyMode) {
    m_bConnected = 1;
    m_dSimX = 0.0;
    m_dSimY = 0.0;
    m_nSimIndex = 0;
    return 1;
  }
  if (m_Control.Open(m_Data.m_nPortNo, m_Data.m_strIdentification) != kXYStageOk) {
    m_Control.Close();
    return 0;
  }
  const auto cancelled = [cancel] { return cancel != nullptr && cancel->load(); };
  XYSTAGE_ERROR r = m_Control.SetAxisParameters(m_Data.m_X, m_Data.m_Y);
  if (r == kXYStageE20 || r == kXYStageE22) {
    // The controller refused a value of the settings: say which.
    const std::string key = KeyOfAxisCommand(m_Control.LastCommand());
    std::string why;
    GetXYStageErrorText(r, why);
    if (!key.empty()) LogRefusedSetting(m_strIniPath, kSection, key, "refused by the stage controller: " + why);
  }
  // The -1 moves go to the controller as they are, without clamping.
  if (r == kXYStageOk) r = m_Control.MoveAbsX(-1.0);
  if (r == kXYStageOk) r = m_Control.MoveAbsY(-1.0);
  if (r == kXYStageOk) r = WaitForStop(cancel);
  // A cancelled wait can also return kXYStageOk, so the flag is tested separately before each
  // further step and once more at the end.
  if (r == kXYStageOk && !cancelled()) r = m_Control.ReturnToOrigin();
  if (r == kXYStageOk && !cancelled()) r = WaitForStop(cancel);
  if (r != kXYStageOk || cancelled()) {
    m_Control.Close();
    return 0;
  }
  m_bConnected = 1;
  return 1;
}

int CXYStage::Close() {
  // Done whether or not a connection was made, and again when the destructor follows an explicit
  // Close.
  WriteSettings();
  if (m_bConnected && !m_nDummyMode) m_Control.Close();
  m_bConnected = 0;
  return 1;
}

XYSTAGE_ERROR CXYStage::MoveAbsX(double x) {
  // Reported with a code that Connect treats as a refusal by the controller, though nothing is
  // sent.
  if (!std::isfinite(x)) return kXYStageE22;
  if (m_nDummyMode) {
    Clock().Sleep(kDummyMoveMs);
    m_dSimX = x;
    return kXYStageOk;
  }
  return m_Control.MoveAbsX(x);
}

XYSTAGE_ERROR CXYStage::MoveAbsY(double y) {
  if (!std::isfinite(y)) return kXYStageE22;
  if (m_nDummyMode) {
    Clock().Sleep(kDummyMoveMs);
    m_dSimY = y;
    return kXYStageOk;
  }
  return m_Control.MoveAbsY(y);
}

XYSTAGE_ERROR CXYStage::MoveToTeachingPoint(int index) {
  const auto& xs = m_Data.m_X.m_Teaching;
  const auto& ys = m_Data.m_Y.m_Teaching;
  // The index counts the points kept by ReadTeachingFile, not the file's sections: if section 01
  // is skipped, index 1 is the point of section 02.
  if (index < 0 || static_cast<size_t>(index) >= xs.size() || static_cast<size_t>(index) >= ys.size())
    return kXYStagePortFailure;
  if (m_nDummyMode) {
    Clock().Sleep(kDummyTeachingMoveMs);
    m_dSimX = xs[static_cast<size_t>(index)];
    m_dSimY = ys[static_cast<size_t>(index)];
    m_nSimIndex = index;
    return kXYStageOk;
  }
  return m_Control.MoveToTeachingPoint(index);
}

XYSTAGE_ERROR CXYStage::WaitForStop(const std::atomic<bool>* cancel) {
  if (m_nDummyMode) {
    // The remainder 0 to 9 makes a pause of 0 to 1800 ms; 7, for example, gives 1400 ms. The
    // cancel flag is not looked at in this mode.
    Clock().Sleep(static_cast<uint32_t>(std::abs(plat::Rand()) % 10) * kDummyWaitStepMs);
    return kXYStageOk;
  }
  const uint32_t start = Clock().Now();
  for (;;) {
    int moving = 0;
    const XYSTAGE_ERROR r = m_Control.IsMoving(&moving);
    // Tested before the cancel flag and the time limit, so a stage found at rest counts as stopped
    // even when either applies.
    if (r != kXYStageOk || !moving) return r;
    // The caller gets the result of the stop command, not a code of its own for cancelling.
    if (cancel != nullptr && cancel->load()) return m_Control.Stop();
    if (Clock().Now() - start >= m_nWaitTimeoutMs) {
      // A stage that never reports the end of its motion is not left running.
      m_Control.Stop();
      return kXYStageNoReply;
    }
    Clock().Sleep(kPollIntervalMs);
  }
}

int CXYStage::ParseTeachingFile(const std::string& path, std::vector<double>& x, std::vector<double>& y) const {
  x.clear();
  y.clear();
  const CTesselIO io(path);
  for (int i = 0; i < kTeachingSections; ++i) {
    const std::string section = plat::Format("TeachingNo %02d", i);
    std::string textX, textY;
    // An incomplete section is passed over without ending the scan, so the numbering in the file
    // may have gaps.
    if (!io.ReadString(section.c_str(), "AxisX", textX) || !io.ReadString(section.c_str(), "AxisY", textY)) continue;
    if (textX == "N" || textY == "N") continue;
    // A coordinate that is no finite number is no point (not a point at 0).
    double px = 0.0, py = 0.0;
    if (!TeachingCoordinate(textX, &px) || !TeachingCoordinate(textY, &py)) continue;
    // Both lists grow together, so one index serves both. The limits in force now are used, so the
    // settings must be read before the teaching file.
    x.push_back(ClampPositionX(px));
    y.push_back(ClampPositionY(py));
  }
  return !x.empty() && !y.empty() ? 1 : 0;
}

int CXYStage::ReadTeachingFile(const std::string& path, int* error) {
  if (error != nullptr) *error = kXYStageOk;
  std::vector<double> x, y;
  // Parsing into local lists keeps the present points when the file yields none. That failure
  // returns 0 with error still kXYStageOk, which tells it from a refusal by the controller.
  if (!ParseTeachingFile(path, x, y)) return 0;
  m_Data.m_strTeachingFile = path;
  m_Data.m_X.m_Teaching = x;
  m_Data.m_Y.m_Teaching = y;
  if (m_nDummyMode) return 1;
  // The new points are already stored at this moment and stay so if the controller refuses them.
  const XYSTAGE_ERROR r = m_Control.SetTeachingPoints(x, y);
  if (r == kXYStageOk) return 1;
  if (error != nullptr) *error = r;
  return 0;
}

double CXYStage::ClampPositionX(double x) const { return ClampToAxis(x, m_Data.m_X); }
double CXYStage::ClampPositionY(double y) const { return ClampToAxis(y, m_Data.m_Y); }
