// Start and end of the instrument: device tables, settings, the start-up and
// shut-down sequences and the detector-voltage routines.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "app/data/RefusedSetting.h"
#include "app/data/TimingSetting.h"
#include "app/instrument/Zantor.h"
#include "app/resources/StringTable.h"
#include "platform/core/log.h"
#include "platform/core/numconv.h"
#include "platform/core/paths.h"
#include "platform/core/profile.h"

namespace {

// A device table is a few dozen short lines. One that is not a regular file,
// is larger than a settings file may be, or holds a line longer than this is
// not a table: it reads as missing.
constexpr size_t kMaxTableLineBytes = 1024;

// The lines of a table (CR of CR-LF cut), as views into data; false when the
// file cannot be read as a table.
bool ReadLines(const std::string& path, std::string& data, std::vector<std::string_view>& lines) {
  // Cleared first, so a table that cannot be read leaves no lines of the previous one. The views
  // point into data and become invalid when data is filled again.
  lines.clear();
  if (!plat::ReadRegularFile(path, data, plat::kMaxProfileFileBytes)) return false;
  std::string_view rest(data);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // The length counts a trailing CR as well, since it is cut later. One line that is too long
    // refuses the whole table, including the lines already taken.
    if (line.size() > kMaxTableLineBytes) {
      lines.clear();
      return false;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // The last line may lack a newline; substr has then already taken the rest, and there is
    // nothing left to step over.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return true;
}

// The text after the key's first occurrence, or null when the line lacks it.
bool After(std::string_view line, std::string_view key, std::string* rest) {
  // The key may stand anywhere in the line. The result is all that follows it, separators
  // included; rest is left untouched when the key is missing.
  size_t at = line.find(key);
  if (at == std::string_view::npos) return false;
  rest->assign(line.substr(at + key.size()));
  return true;
}

// Keys with running indexes: each line holding the next expected key gives
// the next value; other lines are skipped.
template <typename T, typename Key, typename Convert>
void ReadIndexed(const std::vector<std::string_view>& lines, int first, Key key, Convert convert, std::vector<T>& out) {
  // The index moves on when its key is found, so a gap ends the table: with entries 1, 2 and 4 the
  // search stays at 3 and entry 4 is not taken. The entries must therefore stand in rising order.
  int next = first;
  std::string rest;
  for (const auto& line : lines)
    if (After(line, key(next), &rest)) {
      out.push_back(convert(rest));
      ++next;
    }
}

// Keys searched each from the line after the previous one.
bool ReadSequence(const std::vector<std::string_view>& lines, const std::vector<const char*>& keys, int32_t* out) {
  // The position in the file is kept from key to key, so the lines must come in the order of the
  // keys. On false, out may already hold the values found before the missing key.
  size_t line = 0;
  for (size_t k = 0; k < keys.size(); ++k) {
    std::string rest;
    while (line < lines.size() && !After(lines[line], keys[k], &rest)) ++line;
    if (line >= lines.size()) return false;
    out[k] = plat::ParseLong(rest);
    // The line just used is passed, so that one line cannot answer two keys.
    ++line;
  }
  return true;
}

// Indexed("Filter", 2) gives "Filter2", the per-board form of a settings key.
std::string Indexed(const char* key, int index) { return plat::Format("%s%d", key, index); }

// A shut-down step is tried a second time when the first fails.
template <typename Step>
int Twice(Step&& step) {
  // The result of the second try stands. The step runs again as a whole, so it has to be one that
  // can be repeated.
  int r = step();
  if (r != ZANTOR_OK) r = step();
  return r;
}

}  // namespace

// Reads the six device tables and returns 1 when all are complete. An incomplete one is named in
// missing, if given, and the others are still read, so one call reports them all.
int CZantor::LoadTables(const char* folder, std::vector<std::string>* missing) {
  if (!folder) return 0;
  std::vector<std::string> none;
  std::vector<std::string>& lost = missing ? *missing : none;
  m_ledTable.clear();
  m_monoTable.clear();
  m_irisTable.clear();
  m_filterTable.clear();
  std::string data;
  std::vector<std::string_view> lines;
  // All tables share data and lines, so each one has to be parsed before the next read replaces
  // them.
  auto read = [&](const char* name) {
    return ReadLines(plat::JoinPath(folder, plat::ResolveNoCase(folder, name)), data, lines);
  };
  auto toInt = [](const std::string& s) { return plat::ParseLong(s); };

  bool found = read("Zantor_LED.txt");
  {
    int next = 0;
    bool ext = false;
    std::string rest;
    for (const auto& line : lines) {
      // Entries are stored in the order of their lines, so the place of the Light_EXT line decides
      // its index in the table, and SelectLED treats index 8 as the external light. A second
      // Light_EXT line is ignored.
      if (!ext && After(line, "Light_EXT", &rest)) {
        m_ledTable.push_back(plat::ParseLong(rest));
        ext = true;
      } else if (next < kLedPositions - 1 && After(line, plat::Format("LED%02d", next), &rest)) {
        m_ledTable.push_back(plat::ParseLong(rest));
        ++next;
      }
    }
    // The wheel needs exactly kLedPositions entries with the external one among them, because the
    // index is used directly as the wheel position.
    if (!found || static_cast<int>(m_ledTable.size()) != kLedPositions || !ext) lost.push_back("Zantor_LED.txt");
  }

  found = read("Zantor_MONO.txt");
  ReadIndexed<double>(
      lines, 0, [](int i) { return plat::Format("%d", i); }, [](const std::string& s) { return plat::ParseReal(s); },
      m_monoTable);
  // The monochromator table has no fixed length; a single entry is enough.
  if (!found || m_monoTable.empty()) lost.push_back("Zantor_MONO.txt");

  found = read("Zantor_IRIS.txt");
  // The keys count from 1 while the vector counts from 0, which is why MoveIris reads entry n - 1
  // for position n.
  ReadIndexed<int32_t>(
      lines, 1, [](int i) { return plat::Format("STEPtable%03d", i); }, toInt, m_irisTable);
  // Compares with the limit of an earlier ReadIni, as Initialize loads the tables before the
  // settings. ReadTablesAndSettings tests again with the fresh limit.
  if (!found || static_cast<int>(m_irisTable.size()) < m_nIrisStepMaxRead) lost.push_back("Zantor_IRIS.txt");

  found = read("Zantor_FIL.txt");
  ReadIndexed<int32_t>(
      lines, 0, [](int i) { return plat::Format("FIL%d", i); }, toInt, m_filterTable);
  if (!found || static_cast<int>(m_filterTable.size()) != kFilterPositions) lost.push_back("Zantor_FIL.txt");

  found = read("Zantor_POREX.txt");
  // The key order fixes the meaning of the entries: 0 is INOUT, 1 is 0 degrees and 2 is 90
  // degrees, as the excitation polarizer methods use them.
  if (!found || !ReadSequence(lines, {"INOUT", "0-degree", "90-degree"}, m_excitationPositions))
    lost.push_back("Zantor_POREX.txt");
  found = read("Zantor_POREM.txt");
  // Entry 0 is INOUT and entries 1 to 4 are the four angles, so angle n is found at n + 1.
  if (!found || !ReadSequence(lines, {"INOUT", "0-degree", "35-degree", "55-degree", "90-degree"}, m_emissionPositions))
    lost.push_back("Zantor_POREM.txt");
  return lost.empty() ? 1 : 0;
}

// The settings file as ReadIni reads it.
struct CZantor::IniReader {
  explicit IniReader(const char* path) : ini(path) {}
  plat::ProfileFile ini;
  std::string Str(const char* section, const std::string& key, const std::string& def) const {
    return ini.GetString(section, key, def);
  }
  int Num(const char* section, const std::string& key, int def) const { return ini.GetInt(section, key.c_str(), def); }
  // The default is given as text because it takes the same route through AtoF as a value from the
  // file.
  double Real(const char* section, const std::string& key, const char* def) const {
    return plat::AtoF(Str(section, key, def).c_str());
  }
};

// Fills the instrument's members and the caller's records; m_records is not touched, so
// EndInitialize decides what is taken over. The tables and the external lights should be set
// beforehand, since the grating position and the light source are derived from them.
int CZantor::ReadIni(const char* path, CZantorData records[kBoardKindCount]) {
  if (!path) return 0;
  const IniReader ini(path);
  // The instrument's own keys, the names of its wheels, then the record of
  // each board.
  ReadInstrumentKeys(ini, records);
  ReadWheelNames(ini, path);
  ReadInstrumentOptions(ini, records);
  ReadRecordOutputs(ini, records);
  ReadRecordPositions(ini, records);
  return 1;
}

void CZantor::ReadInstrumentKeys(const IniReader& ini, CZantorData records[kBoardKindCount]) {
  const char* z = "Zantor";
  m_bDummyMode = ini.Num(z, "DummyMode", 0);
  // Negative on purpose: MoveIris compares a signed step count with it to decide when a backward
  // move has to go through the origin.
  m_nBacklash = ini.Num(z, "Backlash", -10);
  m_bMakeErrorLog = ini.Num(z, "MakeErrorLog", 0);
  for (int i = 0; i < kBoardKindCount; ++i)
    records[i].m_protectLimit[TDC_MODE_M_SINGLE] =
        static_cast<int32_t>(plat::StrToUL(ini.Str(z, Indexed("PMTProtect", i), "0").c_str(), nullptr, 10));
  // The two other TDC limits fall back to PMTProtect2, so a settings file without keys 3 and 4
  // still gives each mode a limit.
  std::string tdc0 = ini.Str(z, "PMTProtect2", "0");
  records[BOARD_KIND_TDC].m_protectLimit[TDC_MODE_I_MULTI] =
      static_cast<int32_t>(plat::StrToUL(ini.Str(z, "PMTProtect3", tdc0).c_str(), nullptr, 10));
  records[BOARD_KIND_TDC].m_protectLimit[TDC_MODE_I_SINGLE] =
      static_cast<int32_t>(plat::StrToUL(ini.Str(z, "PMTProtect4", tdc0).c_str(), nullptr, 10));
  m_nDeviceId = ini.Num(z, "DeviceID", 0);
  m_nConfiguredDetector = ini.Num(z, "PMT", 1);
  m_bLEDEnable = ini.Num(z, "LEDEnable", 1);
  // Any value but 1 is taken as off.
  m_bShutterInterlockLink = ini.Num(z, "ShutterInterlockLink", 0) == 1 ? 1 : 0;
  m_nDorvikVoltage = ini.Num(z, "Dorvik-Voltage", 0);
}

void CZantor::ReadWheelNames(const IniReader& ini, const char* path) {
  const char* z = "Zantor";
  // Emptied on each read, so the refusals do not pile up over repeated starts. OpenTransport
  // copies them to the instrument log later.
  m_settingsRefusals.clear();
  // A name per position of its wheel: a count the wheel cannot have names none.
  auto count = [&](const char* key, int positions) {
    // A negative count is refused like one that is too large. Zero is returned then, which leaves
    // the name list empty and the rest of the settings still read.
    const int n = ini.Num(z, key, 0);
    if (n >= 0 && n <= positions) return n;
    m_settingsRefusals.push_back(
        LogRefusedSetting(path, z, key, plat::Format("the wheel has %d positions; no names are taken", positions)));
    return 0;
  };
  m_nLEDCount = count("LEDCount", kLedPositions);
  m_ledNames.clear();
  m_ledWavelengths.clear();
  for (int i = 0; i < m_nLEDCount; ++i) {
    std::string name = ini.Str(z, plat::Format("LED%02d", i), "unknown");
    m_ledNames.push_back(plat::Format("LED%02d   %s", i, name.c_str()));
    // Taken from the bare name, because the entry shown to the user starts with "LED" and its
    // number and would not parse as a wavelength.
    m_ledWavelengths.push_back(plat::ParseLong(name));
  }
  m_nFilterCount = count("FilterCount", kFilterPositions);
  m_filterNames.clear();
  m_filterWavelengths.clear();
  m_scanFilterThresholds.clear();
  for (int i = 0; i < m_nFilterCount; ++i) {
    std::string name = ini.Str(z, plat::Format("Filter%02d", i), "unknown");
    m_filterNames.push_back(name);
    size_t nm = name.find("nm");
    // The number in front of "nm" is the wavelength: "370nm" gives 370. A name without "nm" gives
    // 0.
    int wl = nm == std::string::npos ? 0 : plat::ParseLong(name.substr(0, nm));
    m_filterWavelengths.push_back(wl);
    // A filter without a threshold of its own uses its wavelength, so the name must be parsed
    // first.
    m_scanFilterThresholds.push_back(ini.Num(z, plat::Format("ScanFilterThreshold%02d", i), wl));
  }
  m_emissionAngleNames.clear();
  m_excitationAngleNames.clear();
  const char* angleKeys[4] = {"0-degree", "35-degree", "55-degree", "90-degree"};
  const char* angleDefaults[4] = {"0°", "35°", "55°", "90°"};
  for (int i = 0; i < 4; ++i) m_emissionAngleNames.push_back(ini.Str(z, angleKeys[i], angleDefaults[i]));
  // Excitation has just the first and last of the four angles, matching its angle indexes 0 and 1.
  m_excitationAngleNames = {m_emissionAngleNames[0], m_emissionAngleNames[3]};
}

void CZantor::ReadInstrumentOptions(const IniReader& ini, CZantorData records[kBoardKindCount]) {
  const char* z = "Zantor";
  m_nIrisStepMax = ini.Num(z, "IrisStepMax", 100);
  // Zero, negative values and 1 all end as 1, so at least one iris position stays reachable.
  if (m_nIrisStepMax < 2) m_nIrisStepMax = 1;
  // Kept for the next LoadTables, which checks the length of the iris table against it.
  m_nIrisStepMaxRead = m_nIrisStepMax;
  m_bAutoDelay = ini.Num(z, "AutoDelay", 1);
  m_bUseMonochromator = ini.Num(z, "UseMonochromator", 1);
  m_bFilterShutter = ini.Num(z, "FilterShutter", 0);
  m_nFilterShutterNo = ini.Num(z, "FilterShutterNo", 0);
  for (int i = 0; i < kBoardKindCount; ++i)
    records[i].m_repetitionFrequency = ini.Real(z, Indexed("Repitation Frequency", i), "0.0");
}

// The trigger, clock and light source of each record.
void CZantor::ReadRecordOutputs(const IniReader& ini, CZantorData records[kBoardKindCount]) {
  const bool noExtLights = !m_pExtLights || m_pExtLights->empty();
  const size_t extCount = m_pExtLights ? m_pExtLights->size() : 0;
  for (int i = 0; i < kBoardKindCount; ++i) {
    CZantorData& r = records[i];
    // The Parvel board is held at mode 0 whatever the file says; WriteIni writes 0 for it too.
    r.m_startStopMode = i == BOARD_KIND_PARVEL ? 0 : ini.Num("Time", Indexed("TCC900Mode", i), 0);
    // Slot 0 belongs to the normal mode and slot 1 to the reverse one, the index the trigger
    // setters derive from m_startStopMode.
    r.m_triggerTiming[0] = ini.Num("Time", Indexed("Normal_Timing", i), 0);
    r.m_triggerTiming[1] = ini.Num("Time", Indexed("Reverse_Timing", i), 0);
    r.m_triggerDelay[0] = ini.Num("Time", Indexed("Normal_Delay", i), 0);
    r.m_triggerDelay[1] = ini.Num("Time", Indexed("Reverse_Delay", i), 0);
    r.m_clockSource = ini.Num("Excitation", Indexed("ClockSelect", i), 0);
    r.m_clockFrequency = ini.Num("Excitation", Indexed("Frequency", i), 18);
    r.m_lightSource = ini.Num("Excitation", Indexed("LightSource", i), 0);
    if (i == BOARD_KIND_PARVEL && r.m_lightSource == 0) r.m_lightSource = 1;
    // Comes last and so wins over the line above: without external lights even the Parvel record,
    // just moved from 0 to 1, goes back to 0.
    if (noExtLights) r.m_lightSource = 0;
    r.m_ledPosition = ini.Num("Excitation", Indexed("LEDSelect", i), 0);
    r.m_extLightIndex = ini.Num("Excitation", Indexed("ExtLightSelect", i), 0);
    // An index outside the list falls back to 0. With an empty list that 0 names nothing either,
    // which is why ClampFrequency tests the index again.
    if (r.m_extLightIndex < 0 || static_cast<size_t>(r.m_extLightIndex) >= extCount) r.m_extLightIndex = 0;
  }
}

// The grating, filter, iris, polarizers and shutter of each record.
void CZantor::ReadRecordPositions(const IniReader& ini, CZantorData records[kBoardKindCount]) {
  // The default is the largest double, so a file without MaxWL sets no upper limit.
  m_dMaxWL = ini.Real("Monochromator", "MaxWL", "1.7976931348623158e+308");
  m_dMinWL = ini.Real("Monochromator", "MinWL", "0.0");
  for (int i = 0; i < kBoardKindCount; ++i) {
    CZantorData& r = records[i];
    double wl = ini.Real("Monochromator", Indexed("InitialWavelength", i), "0.0");
    wl = std::max(m_dMinWL, std::min(m_dMaxWL, wl));
    // Without a monochromator table the position stays at -1, which MoveGrating refuses as outside
    // the table.
    int position = -1;
    if (!m_monoTable.empty()) {
      position = 0;
      // Walks on while the next entry is strictly nearer, which finds the nearest one in a table
      // sorted by wavelength. With 200, 201, 202 and 203 and a wish of 202.4 it stops at index 2,
      // since 203 is 0.6 away and 202 just 0.4. A tie keeps the earlier entry.
      while (static_cast<size_t>(position) + 1 < m_monoTable.size() &&
             std::abs(m_monoTable[position + 1] - wl) < std::abs(m_monoTable[position] - wl))
        ++position;
    }
    r.m_gratingPosition = position;
    r.m_filterIndex = ini.Num("IrisFilter", Indexed("Filter", i), 0);
    r.m_irisAuto = ini.Num("IrisFilter", Indexed("Iris Auto", i), 0);
    int ex = ini.Num("Polarizer", Indexed("ExcitationAngle", i), 0);
    // The value 2 means INOUT and is turned into the flag with angle 0. Other values out of range
    // become 0 degrees without INOUT.
    if (ex < 0 || ex > 1) {
      r.m_excitationAtInOut = ex == 2;
      r.m_excitationAngle = 0;
    } else {
      r.m_excitationAngle = ex;
    }
    int em = ini.Num("Polarizer", Indexed("EmissionAngle", i), 0);
    // As above with four angles, so INOUT is 4 here.
    if (em < 0 || em > 3) {
      r.m_emissionAtInOut = em == 4;
      r.m_emissionAngle = 0;
    } else {
      r.m_emissionAngle = em;
    }
    r.m_shutterAuto = ini.Num("ShutterSelect", Indexed("AutoManual", i), 0);
  }
}

// Saves the records and the options the program may change. Keys such as DummyMode, DeviceID or
// the wheel names are read but not written here.
int CZantor::WriteIni(const char* path) {
  if (!path) return 0;
  // One replace of the file for the whole record.
  plat::ProfileFile file(path, plat::ProfileWrites::Batched);
  auto put = [&](const char* section, const std::string& key, const std::string& value) {
    file.WriteString(section, key.c_str(), value.c_str());
  };
  auto putInt = [&](const char* section, const std::string& key, int value) {
    put(section, key, plat::Format("%d", value));
  };
  const char* z = "Zantor";
  putInt(z, "Backlash", m_nBacklash);
  putInt(z, "MakeErrorLog", m_bMakeErrorLog);
  // The cast through uint32_t keeps a limit with its top bit set positive where long has 64 bits:
  // a stored -1 is written as 4294967295.
  for (int i = 0; i < kBoardKindCount; ++i)
    put(z, Indexed("PMTProtect", i),
        plat::Format(
            "%lu", static_cast<unsigned long>(static_cast<uint32_t>(m_records[i].m_protectLimit[TDC_MODE_M_SINGLE]))));
  put(z, "PMTProtect3",
      plat::Format("%lu", static_cast<unsigned long>(
                              static_cast<uint32_t>(m_records[BOARD_KIND_TDC].m_protectLimit[TDC_MODE_I_MULTI]))));
  put(z, "PMTProtect4",
      plat::Format("%lu", static_cast<unsigned long>(
                              static_cast<uint32_t>(m_records[BOARD_KIND_TDC].m_protectLimit[TDC_MODE_I_SINGLE]))));
  for (size_t i = 0; i < m_scanFilterThresholds.size(); ++i)
    putInt(z, plat::Format("ScanFilterThreshold%02d", static_cast<int>(i)), m_scanFilterThresholds[i]);
  putInt(z, "FilterShutter", m_bFilterShutter);
  putInt(z, "FilterShutterNo", m_nFilterShutterNo);
  for (int i = 0; i < kBoardKindCount; ++i)
    put(z, Indexed("Repitation Frequency", i), plat::Format("%.3lf", m_records[i].m_repetitionFrequency));
  for (int i = 0; i < kBoardKindCount; ++i) {
    const CZantorData& r = m_records[i];
    putInt("Time", Indexed("TCC900Mode", i), i == BOARD_KIND_PARVEL ? 0 : r.m_startStopMode);
    putInt("Time", Indexed("Normal_Timing", i), r.m_triggerTiming[0]);
    putInt("Time", Indexed("Reverse_Timing", i), r.m_triggerTiming[1]);
    putInt("Time", Indexed("Normal_Delay", i), r.m_triggerDelay[0]);
    putInt("Time", Indexed("Reverse_Delay", i), r.m_triggerDelay[1]);
    putInt("Excitation", Indexed("ClockSelect", i), r.m_clockSource);
    putInt("Excitation", Indexed("Frequency", i), r.m_clockFrequency);
    putInt("Excitation", Indexed("LightSource", i), r.m_lightSource);
    putInt("Excitation", Indexed("LEDSelect", i), r.m_ledPosition);
    putInt("Excitation", Indexed("ExtLightSelect", i), r.m_extLightIndex);
    putInt("IrisFilter", Indexed("Filter", i), r.m_filterIndex);
    putInt("IrisFilter", Indexed("Iris Auto", i), r.m_irisAuto);
    // At INOUT the angle field holds 2, and the emission one 4, so this single key also carries
    // the INOUT state that ReadRecordPositions decodes.
    putInt("Polarizer", Indexed("ExcitationAngle", i), r.m_excitationAngle);
    putInt("Polarizer", Indexed("EmissionAngle", i), r.m_emissionAngle);
    putInt("ShutterSelect", Indexed("AutoManual", i), r.m_shutterAuto);
  }
  return file.Commit() ? 1 : 0;
}

// Runs the whole start: tables and settings, transport, status, detector, start positions, then
// the record of the board. An instrument already initialized skips all that, refreshes the host's
// display and returns 1.
int CZantor::Initialize(plat::HWND attachWindow, int settingsOnly, const CTimingSettingData* lightTiming,
                        const std::vector<CTimingSettingData>* extLights, int boardKind) {
  int result = 1;
  if (!m_bInitialized) {
    // A start asked for while one runs (from the events its dialogs let
    // through) would point the current record elsewhere under it.
    if (m_bInitializing) return 0;
    m_bInitializing = true;
    // The destructor clears the flag on each of the returns below, so a failed start does not
    // block the next one.
    struct Done {
      bool& flag;
      ~Done() { flag = false; }
    } done{m_bInitializing};
    // An unknown board kind is replaced before it is used as an index into the records.
    if (boardKind < 0 || boardKind >= kBoardKindCount) boardKind = BOARD_KIND_TCC900;
    BeginInitialize(lightTiming, extLights, boardKind);
    CZantorData temp[kBoardKindCount];
    // Here the records read into temp are dropped; what remains are the members ReadIni sets, such
    // as names and options. The instrument stays uninitialized.
    if (settingsOnly) return ReadIni(m_strIniPath.c_str(), temp);
    // Tables and settings, the transport, the instrument's status and
    // detector, its positions, the settings of the board in use; the
    // records are kept whatever failed after the transport opened.
    if (!ReadTablesAndSettings(temp) || !OpenTransport()) return 0;
    // Each stage runs when none before it failed, and EndInitialize then cleans up for all of
    // them. A detector mismatch leaves earlier, with the transport still open; OpenTransport
    // closes it on the next attempt.
    bool failed = !ReadInstrumentStatus(attachWindow);
    bool mismatch = false;
    if (!failed) failed = !CheckDetector(&mismatch);
    if (mismatch) return 0;
    if (!failed) failed = !BringToStartPositions();
    if (!failed) failed = !ApplyStartSettings(temp[boardKind], boardKind);
    result = EndInitialize(failed, temp, boardKind);
  }
  // Also reached after a failure in EndInitialize, so the buttons show the state the records hold
  // then.
  m_pHost->ShowMeasuringState();
  m_pHost->SetShutterButtons(m_pCurrent->m_shutterOpen != 0, m_pCurrent->m_shutterAuto != 0);
  return result;
}

void CZantor::BeginInitialize(const CTimingSettingData* lightTiming, const std::vector<CTimingSettingData>* extLights,
                              int boardKind) {
  // The pointers are kept, not the data, so both must outlive their use by ClampFrequency. They
  // are set before ReadIni, which checks the light source and the external light index against the
  // list.
  m_pLightTiming = lightTiming;
  m_pExtLights = extLights;
  m_pCurrent = &m_records[boardKind];
  m_errors.clear();
  // Errors of an earlier session must not carry over: a sticky flag left set would make Terminate
  // leave the detector voltage as it is.
  m_control.m_bStickyError = 0;
  m_control.m_bUnreachable = 0;
  std::string tableDir = plat::GetProfileString("Zantor", "TableDir", "Tables", m_strIniPath);
  if (tableDir.size() > 260) tableDir.resize(260);
  m_strTableDir = plat::JoinPath(m_strProgramFolder, plat::NormalizeSeparators(tableDir));
}

// False, with the missing tables as errors, when a table or the settings
// cannot be read.
bool CZantor::ReadTablesAndSettings(CZantorData temp[kBoardKindCount]) {
  std::vector<std::string> missing;
  // The return value is not needed, since the list of missing tables says the same. The tables
  // come before ReadIni because the grating position is looked up in the monochromator table.
  LoadTables(m_strTableDir.c_str(), &missing);
  if (!ReadIni(m_strIniPath.c_str(), temp)) return false;
  // The iris table must reach the highest iris position the settings allow.
  if (static_cast<int>(m_irisTable.size()) < m_nIrisStepMax &&
      std::find(missing.begin(), missing.end(), "Zantor_IRIS.txt") == missing.end())
    missing.push_back("Zantor_IRIS.txt");
  for (const auto& name : missing) m_errors.push_back(name + " is missing");
  return missing.empty();
}

bool CZantor::OpenTransport() {
  // A transport left open by an earlier attempt (the detector mismatch) is
  // closed first, so that this attempt binds the library afresh.
  if (m_control.IsBound()) CloseTransport();
  // Undoes what the end of an earlier session set. The reset of m_abortSend has to follow the
  // CloseTransport call above, which sets that event.
  m_control.m_nDeviceId = -1;
  m_control.m_bBye = 0;
  m_control.m_bClosing = 0;
  m_bTerminating = 0;
  m_bDetached = 0;
  m_abortSend.Reset();
  m_control.m_bDummy = m_bDummyMode ? 1 : 0;
  m_control.m_bLog = m_bMakeErrorLog ? 1 : 0;
  int id = m_nDeviceId;
  if (m_control.Open(&id) != 1) {
    // Unbound again: a later attempt can load the library anew.
    CloseTransport();
    return false;
  }
  // Open works on a copy and may change the number. The result is taken over for a real device,
  // while dummy mode keeps the configured one.
  if (!m_bDummyMode) m_nDeviceId = id;
  m_control.WriteLog("Zantor 初期化処理 開始");
  // These refusals were found while the settings were read, before the log was open, so they are
  // written to it now.
  for (const std::string& line : m_settingsRefusals) m_control.WriteLog(line);
  return true;
}

// The status, read and parsed, with the notifications of the device started.
bool CZantor::ReadInstrumentStatus(plat::HWND attachWindow) {
  std::string status;
  if (m_control.GetStatus(m_nDeviceId, &status) != ZANTOR_OK) return false;
  // Dummy mode has no device to send notifications. The interrupt notification is not started when
  // the attach notification fails.
  if (!m_bDummyMode && (m_control.m_controller.m_pStartNotifyDAttach(attachWindow, &CZantor::OnDeviceAttach) != 0 ||
                        m_control.m_controller.m_pStartNotifyIntr(&CZantor::OnInterrupt) != 0))
    return false;
  return ParseStatus(status.c_str());
}

// False when the detector differs from the configured one (mismatch set)
// or the cover is open.
bool CZantor::CheckDetector(bool* mismatch) {
  // The comparison is made when both types are 0 or 1. Any other value on either side passes and
  // the configured type is used from here on.
  if ((m_nConfiguredDetector == 0 || m_nConfiguredDetector == 1) && (m_nDetectorType == 0 || m_nDetectorType == 1) &&
      m_nDetectorType != m_nConfiguredDetector) {
    m_errors.push_back(res::LoadString(30000));
    *mismatch = true;
    return false;
  }
  m_nDetectorType = m_nConfiguredDetector;
  // An open cover fails the start here, before any axis moves.
  return !m_bCoverOpen;
}

// The axes to their start positions, then the detector's dialog.
bool CZantor::BringToStartPositions() {
  if (!InitializePositions()) {
    // The shutter closes at a filter the wheel must have.
    if (m_bFilterShutter && (m_nFilterShutterNo < 0 || m_nFilterShutterNo >= static_cast<int>(m_filterTable.size())))
      NoteSettingsRefusal("Zantor", "FilterShutterNo",
                          plat::Format("the filter wheel has %d positions", static_cast<int>(m_filterTable.size())));
    return false;
  }
  // The dialog comes after the axes are at their places, with the shutter already closed by
  // InitializePositions. Detector types other than 0 and 1 have no dialog.
  if ((m_nDetectorType == 0 || m_nDetectorType == 1) && !m_pHost->RunDetectorDialog(*this, m_nDetectorType)) {
    // The dialog ends on the instrument's refusal of a voltage it cannot take.
    if (m_nDetectorType == 1 && (m_nDorvikVoltage < 0 || m_nDorvikVoltage > CZantorControl::kMaxDetectorVoltage))
      NoteSettingsRefusal("Zantor", "Dorvik-Voltage",
                          plat::Format("the detector takes 0 to %d", CZantorControl::kMaxDetectorVoltage));
    return false;
  }
  return true;
}

// The excitation off and the record of the board in use applied.
bool CZantor::ApplyStartSettings(const CZantorData& record, int boardKind) {
  int off = 0;
  // ApplySettings clears this as well, but it is not reached when SetExcitation fails, and an old
  // failure would then be reported as a new one.
  m_applyFailure = {};
  bool ok = SetExcitation(0, &off) == 1 && ApplySettings(record) == 1;
  // An invalid argument points at a value in the settings, so it is traced back to its key. Other
  // codes concern the instrument and name no setting.
  if (!ok && m_applyFailure.result == ZANTOR_INVALID_ARG) {
    const auto [section, key] = SettingsKeyOf(m_applyFailure.item, record, boardKind);
    std::string why;
    GetErrorText(m_applyFailure.result, &why);
    if (section) NoteSettingsRefusal(section, key, "refused by the instrument: " + why);
  }
  // With the LEDs disabled the start ends on an external source: 1 with clock source 0, otherwise
  // 2. The wheel goes to position 8 to match.
  if (ok && !m_bLEDEnable) {
    int source = m_pCurrent->m_clockSource == 0 ? 1 : 2;
    m_pCurrent->m_lightSource = m_cache.m_lightSource = source;
    ok = SelectLED(8) == ZANTOR_OK;
  }
  if (!ok) m_errors.push_back(res::LoadString(30001));
  return ok;
}

// The transport closed on a failure; the records of the settings kept.
int CZantor::EndInitialize(bool failed, const CZantorData temp[kBoardKindCount], int boardKind) {
  if (failed) {
    CloseTransport();
    m_errors.push_back(res::LoadString(30002));
  } else {
    // Set after the record has been applied, so ApplySettings still ran as a first start and did
    // not limit itself to differences.
    m_bInitialized = 1;
  }
  // The record of the board this start began with.
  const CZantorData& t = temp[boardKind];
  CZantorData& current = m_records[boardKind];
  m_pCurrent = &current;
  // The fields copied here are those no device command writes. The rest of the current record was
  // filled by the setters and shows what the instrument accepted.
  current.m_repetitionFrequency = t.m_repetitionFrequency;
  current.m_irisAuto = t.m_irisAuto;
  current.m_shutterAuto = t.m_shutterAuto;
  std::copy(std::begin(t.m_protectLimit), std::end(t.m_protectLimit), current.m_protectLimit);
  // The other boards were not applied to the instrument, so their records come over whole from the
  // settings.
  for (int i = 0; i < kBoardKindCount; ++i)
    if (i != boardKind) m_records[i] = temp[i];
  // UpdatePolarizerSet writes the set of the mode in force, so the mode is switched for a moment
  // to give both sets the same starting state, and then put back.
  const int mode = m_nPolarizerMode;
  m_nPolarizerMode = 0;
  UpdatePolarizerSet();
  m_nPolarizerMode = 1;
  UpdatePolarizerSet();
  m_nPolarizerMode = mode;
  m_control.WriteLog("Zantor 初期化処理 完了");
  return failed ? 0 : 1;
}

// Names the settings key behind a failed step. The names must stay the same as those
// ReadRecordOutputs and ReadRecordPositions use.
std::pair<const char*, std::string> CZantor::SettingsKeyOf(ApplyItem item, const CZantorData& record, int index) {
  // Timing and delay have one key per mode, and ApplySettings sends the pair of the record's own
  // mode.
  const bool reverse = record.m_startStopMode != 0;
  switch (item) {
    case ApplyItem::kStartStopMode:
      return {"Time", Indexed("TCC900Mode", index)};
    case ApplyItem::kTriggerTiming:
      return {"Time", Indexed(reverse ? "Reverse_Timing" : "Normal_Timing", index)};
    case ApplyItem::kTriggerDelay:
      return {"Time", Indexed(reverse ? "Reverse_Delay" : "Normal_Delay", index)};
    case ApplyItem::kClockSource:
      return {"Excitation", Indexed("ClockSelect", index)};
    case ApplyItem::kClockFrequency:
      return {"Excitation", Indexed("Frequency", index)};
    case ApplyItem::kLightSource:
      return {"Excitation", Indexed("LightSource", index)};
    case ApplyItem::kLED:
      return {"Excitation", Indexed("LEDSelect", index)};
    case ApplyItem::kGrating:
      return {"Monochromator", Indexed("InitialWavelength", index)};
    case ApplyItem::kFilter:
      return {"IrisFilter", Indexed("Filter", index)};
    case ApplyItem::kExcitationPolarizer:
      return {"Polarizer", Indexed("ExcitationAngle", index)};
    case ApplyItem::kEmissionPolarizer:
      return {"Polarizer", Indexed("EmissionAngle", index)};
    case ApplyItem::kIris:
    case ApplyItem::kNone:
      break;
  }
  // The iris position is not read from the settings, so it has no key. The caller tests the
  // section for null.
  return {nullptr, {}};
}

// Once the instrument log is open: the line goes there as well.
void CZantor::NoteSettingsRefusal(const std::string& section, const std::string& key, const std::string& why) {
  m_settingsRefusals.push_back(LogRefusedSetting(m_strIniPath, section, key, why));
  m_control.WriteLog(m_settingsRefusals.back());
}

void CZantor::CloseTransport() {
  // An interrupt waiting for the notification window gives up first: ending
  // the library waits for its notification threads.
  m_abortSend.Set();
  m_control.Close();
}

// Closing the shutter during shut-down; 0 on success.
int CZantor::CloseShutterForShutdown() {
  if (!m_bDummyMode) {
    int open = 0;
    int r = m_control.GetCoverSwitch(m_nDeviceId, &open);
    if (r != ZANTOR_OK) {
      m_bCoverOpen = 0;
      return r;
    }
    if (open) {
      m_bCoverOpen = 1;
      m_pCurrent->m_shutterOpen = m_cache.m_shutterOpen = 0;
      return ZANTOR_OK;
    }
  }
  int r = ZANTOR_OK;
  if (!m_bFilterShutter) {
    r = m_control.SetShutter(m_nDeviceId, 0);
    if (r != ZANTOR_OK) return r;
    m_pCurrent->m_shutterOpen = m_cache.m_shutterOpen = 0;
    // The interlock is released after the shutter command has succeeded, so it is not lifted over
    // an open shutter.
    if (m_bShutterInterlockLink == 1) r = SetInterlock(0);
  } else {
    r = MoveFilter(m_nFilterShutterNo);
  }
  if (r == ZANTOR_OK) PostShutterState();
  return r;
}

int CZantor::Terminate() {
  if (!m_bInitialized) return 0;
  m_bTerminating = 1;
  // An interrupt waiting for the notification window gives up now, so that
  // ending the library never waits for a callback that waits for this thread.
  m_abortSend.Set();
  // Read before the shut-down steps, because some of them can set the flag themselves.
  const bool sticky = m_control.m_bStickyError != 0;
  m_control.WriteLog("Zantor 終了処理 開始");
  // The settings are saved before the devices are touched: the steps below set the clock source,
  // timing, delay and mode in the current record to 0, and those zeros would otherwise end up in
  // the file.
  if (WriteIni(m_strIniPath.c_str()) != 1)
    plat::AppendLogLine(plat::kProgramLog, "Instrument settings not written to " + m_strIniPath);
  m_control.m_bClosing = 1;
  // A detached instrument gets no commands, but the settings are saved and the state is still
  // marked as ended.
  if (!m_bDetached) {
    // The detector's voltage down (unless the instrument failed), the
    // shutter closed, the outputs off, every axis at its origin, goodbye.
    CZantorData& rec = *m_pCurrent;
    if (!sticky) LowerDetectorForShutdown();
    // If the short way fails, SetShutter(0) tries once more with its own sequence.
    if (CloseShutterForShutdown() != ZANTOR_OK) SetShutter(0);
    SwitchOutputsOffForShutdown(rec);
    ReturnToOriginsForShutdown(rec);
    m_control.Bye(m_nDeviceId);
  }
  m_control.WriteLog("Zantor 終了処理 完了");
  m_bInitialized = 0;
  return 1;
}

void CZantor::LowerDetectorForShutdown() {
  int hv = 0;
  // Type 0 has its high voltage switched off at once; type 1 is taken down step by step first,
  // which takes time and so shows a notice.
  if (m_nDetectorType == 0) {
    HighVoltageOff(&hv);
  } else if (m_nDetectorType == 1) {
    m_pHost->ShowVoltDownNotice(1000);
    RampDownDetectorVoltage(&hv);
    m_pHost->HideVoltDownNotice();
  }
}

// The interlock, LED, trigger output and external clock off; the trigger
// timing, delay and start-stop mode back to normal.
void CZantor::SwitchOutputsOffForShutdown(CZantorData& rec) {
  if (m_cache.m_interlock)
    Twice([&] {
      int r = m_control.SetInterlock(m_nDeviceId, 0);
      if (r == ZANTOR_OK) rec.m_interlock = m_cache.m_interlock = 0;
      return r;
    });
  // Sent whatever the cache says, unlike the interlock above and the clock source below, so both
  // outputs are off even if the records are out of date.
  Twice([&] {
    int r = m_control.SetLED(m_nDeviceId, 0);
    if (r == ZANTOR_OK) rec.m_ledOn = m_cache.m_ledOn = 0;
    return r;
  });
  Twice([&] {
    int r = m_control.SetTriggerOut(m_nDeviceId, 0);
    if (r == ZANTOR_OK) rec.m_triggerOutOn = m_cache.m_triggerOutOn = 0;
    return r;
  });
  if (m_cache.m_clockSource == 1)
    Twice([&] {
      int r = m_control.SetClockSource(m_nDeviceId, 0);
      if (r == ZANTOR_OK) rec.m_clockSource = m_cache.m_clockSource = 0;
      return r;
    });
  // Taken before the mode is reset further down, since it names the slot that the zero timing and
  // delay belong to.
  const int mode = rec.m_startStopMode ? 1 : 0;
  Twice([&] {
    int r = m_control.SetTriggerTiming(m_nDeviceId, 0);
    if (r != ZANTOR_OK) return r;
    for (int m = 0; m < 2; ++m)
      if (!m_bAutoDelay || m == mode) rec.m_triggerTiming[m] = m_cache.m_triggerTiming[m] = 0;
    return r;
  });
  Twice([&] {
    int r = m_control.SetTriggerDelay(m_nDeviceId, 0);
    if (r != ZANTOR_OK) return r;
    for (int m = 0; m < 2; ++m)
      if (!m_bAutoDelay || m == mode) rec.m_triggerDelay[m] = m_cache.m_triggerDelay[m] = 0;
    return r;
  });
  Twice([&] {
    int r = m_control.SetStartStopMode(m_nDeviceId, 0);
    if (r != ZANTOR_OK) return r;
    rec.m_startStopMode = m_cache.m_startStopMode = 0;
    // The normal mode has its own pair with auto delay, so it is sent after the switch. If either
    // command fails, Twice repeats the mode command too.
    if (m_bAutoDelay) {
      r = m_control.SetTriggerTiming(m_nDeviceId, m_cache.m_triggerTiming[0]);
      if (r == ZANTOR_OK) r = m_control.SetTriggerDelay(m_nDeviceId, m_cache.m_triggerDelay[0]);
    }
    return r;
  });
}

// The LED wheel, grating, iris, filter and polarizers at their origins; the
// shutter closed again.
void CZantor::ReturnToOriginsForShutdown(CZantorData& rec) {
  if (m_bLEDEnable) {
    // LED 0 is selected before the wheel goes to its origin, so the cached position ends at 0 as
    // well.
    Twice([&] { return SelectLED(0); });
    Twice([&] { return LEDOrigin(); });
  }
  if (m_bUseMonochromator)
    Twice([&] {
      int r = m_control.GratingOrigin(m_nDeviceId);
      if (r == ZANTOR_OK) rec.m_gratingPosition = m_cache.m_gratingPosition = 0;
      return r;
    });
  Twice([&] { return MoveIris(m_nIrisStepMax); });
  // When a filter serves as shutter, this turns the shutter filter away and records the shutter as
  // open; the next line closes it again.
  Twice([&] { return FilterOrigin(); });
  if (CloseShutterForShutdown() != ZANTOR_OK) CloseShutterForShutdown();
  if (m_bExcitationConnected)
    Twice([&] {
      // Sent directly rather than through ExcitationPolarizerOrigin, so a failed try does not set
      // the sticky flag.
      int r = m_control.ExcitationPolarizerOrigin(m_nDeviceId);
      if (r == ZANTOR_OK) {
        rec.m_excitationAtOrigin = m_cache.m_excitationAtOrigin = 1;
        UpdatePolarizerSet();
      }
      return r;
    });
  if (m_bEmissionConnected)
    Twice([&] {
      int r = m_control.EmissionPolarizerOrigin(m_nDeviceId);
      if (r == ZANTOR_OK) {
        rec.m_emissionAtOrigin = m_cache.m_emissionAtOrigin = 1;
        UpdatePolarizerSet();
      }
      return r;
    });
}

// Lowers the voltage one unit at a time with half a second after each step, checks the device's
// own reading, and then switches the high voltage off. Setting m_bCancelRamp from elsewhere stops
// the steps but not the switching off.
void CZantor::RampDownDetectorVoltage(int* hvResult) {
  m_bCancelRamp = 0;
  auto cancelled = [&] { return m_bCancelRamp != 0; };
  Sleep(500);
  bool ended = false;
  for (int v = kRampSteps - 1; v >= 0 && !ended; --v) {
    // Steps at or above the present voltage are passed without a command or a wait. From 3 the
    // loop sends 2, 1 and 0.
    if (v >= m_nDetectorVoltage) continue;
    if (cancelled() || m_control.SetDetectorVoltage(m_nDeviceId, v) != ZANTOR_OK) {
      ended = true;
      break;
    }
    m_nDetectorVoltage = v;
    Sleep(500);
  }
  if (!ended) {
    int volt = m_nDetectorVoltage;
    // The device may report more than was last sent, so its reading decides on a second pass.
    // Dummy mode uses the program's own count.
    bool readOk = m_bDummyMode || m_control.GetDetectorVoltage(m_nDeviceId, &volt) == ZANTOR_OK;
    if (readOk && volt > 0) {
      for (int v = kRampSteps - 1; v >= 0; --v) {
        if (v >= volt) continue;
        if (cancelled()) break;
        // A value equal to the last one sent is not repeated, though the wait is still kept. If
        // the count is 0 and the device reports 2, this pass sends 1 and then 0.
        if (v != m_nDetectorVoltage) {
          if (m_control.SetDetectorVoltage(m_nDeviceId, v) != ZANTOR_OK) break;
          m_nDetectorVoltage = v;
        }
        Sleep(500);
      }
      int last = m_nDetectorVoltage;
      int r = ZANTOR_OK;
      if (!m_bDummyMode) {
        std::string value;
        r = m_control.Get(m_nDeviceId, "?PVC", &value);
        if (r == ZANTOR_OK) last = plat::ParseLong(value);
      }
      // When the last reading fails or is still above 0, a direct 0 is sent, unless 0 was the last
      // value sent anyway.
      if ((r != ZANTOR_OK || last > 0) && m_nDetectorVoltage != 0 &&
          m_control.SetDetectorVoltage(m_nDeviceId, 0) == ZANTOR_OK)
        m_nDetectorVoltage = 0;
    }
  }
  int result = ZANTOR_OK;
  // Reached however the ramp ended, by success, cancel or error. The one-second wait follows a
  // successful switch-off.
  if (m_cache.m_highVoltageOn) {
    result = m_control.SetHighVoltage(m_nDeviceId, 0);
    if (result == ZANTOR_OK) {
      m_pCurrent->m_highVoltageOn = m_cache.m_highVoltageOn = 0;
      Sleep(1000);
    }
  }
  if (hvResult) *hvResult = result;
}

// Sends the command when the cache says the high voltage is on; if it is already off, the result
// is ZANTOR_OK. The result pointer may be null.
void CZantor::HighVoltageOff(int* result) {
  int r = ZANTOR_OK;
  if (m_cache.m_highVoltageOn) {
    r = m_control.SetHighVoltage(m_nDeviceId, 0);
    if (r == ZANTOR_OK) {
      m_pCurrent->m_highVoltageOn = m_cache.m_highVoltageOn = 0;
      Sleep(1000);
    }
  }
  if (result) *result = r;
}
