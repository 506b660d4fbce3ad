// The settings file, the parameter tables and the action texts.
#include <cstring>

#include "platform/core/numconv.h"
#include "platform/core/profile.h"
#include "plugins/monarel/Monarel32App.h"
#include "plugins/monarel/MonarelKeys.h"

namespace monarel {
namespace {

// Builds one table row. The record starts zeroed, and CopyText is given the size of the text field
// so that it knows the room it has.
tagSPECTPARAMINFO Info(const std::string& text, int32_t value, int64_t number, int64_t turret) {
  tagSPECTPARAMINFO e{};
  CopyText(e.text, sizeof e.text, text);
  e.value = value;
  e.number = number;
  e.turret = turret;
  return e;
}

// A null or empty suffix selects kPrevParameter, so callers can ask for the previous parameters
// without naming them. Model "SP-2300" with suffix "Default" gives section "SP-2300Default".
std::string SectionOf(const std::string& model, const char* suffix) {
  return model + (suffix && *suffix ? suffix : kPrevParameter);
}

}  // namespace

// Derives the settings path from the module's file name: "/opt/app/monarel_64.so" loses its
// folder, then ".so", then "_64", and gives m_HostFolder + "monarel.ini". No separator is added,
// so m_HostFolder must already end with one.
std::string CMonarel32App::GetIniPath() const {
  std::string name = m_ModuleFile;
  std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  std::size_t dot = name.find_last_of('.');
  std::string base = dot == std::string::npos ? name : name.substr(0, dot);
  // Only a tag at the very end is cut: "x_64" becomes "x", while "x_64b" stays as it is.
  std::size_t tag = base.find("_64");
  if (tag != std::string::npos && tag + 3 == base.size()) base.erase(tag);
  // A name without "_64" and without an extension is used whole.
  return m_HostFolder + base + ".ini";
}

// The default passed to the lookup covers a missing key; the test for empty covers a key that is
// present without a value.
std::string CMonarel32App::ReadPortName() const {
  std::string port = plat::GetProfileString(m_ModelName, KeyName(kKeyPortName), kDefaultPort, GetIniPath());
  return port.empty() ? kDefaultPort : port;
}

// Writes one record to the model's section. A null record means the current parameters are fetched
// and saved instead.
int CMonarel32App::SaveParameter(const char* suffix, const tagSPECTPARAM* record) {
  std::lock_guard lock(m_Lock);
  const std::string ini = GetIniPath();
  const std::string section = SectionOf(m_ModelName, suffix);
  tagSPECTPARAM p{};
  if (record)
    p = *record;
  else
    GetCurrentParameter(&p, false, false);
  plat::ProfileFile file(ini, plat::ProfileWrites::Batched);  // one replace for the record
  auto put = [&](const std::string& sec, unsigned key, const std::string& value) {
    file.WriteString(sec.c_str(), KeyName(key).c_str(), value.c_str());
  };
  put(section, kKeyWavelength, plat::Format("%.3lf", p.wavelength));
  put(section, kKeyEntranceSlit, plat::Format("%d", p.entranceSlit));
  put(section, kKeyExitSlit, plat::Format("%d", p.exitSlit));
  put(section, kKeyGrating, plat::Format("%d", p.grating));
  const std::pair<unsigned, int32_t> motors[] = {{kKeyMotorEntrance, p.entranceMirrorMotorised},
                                                 {kKeyMotorExit, p.exitMirrorMotorised},
                                                 {kKeyMotorMirrorEntranceState, p.entranceMirror},
                                                 {kKeyMotorMirrorExitState, p.exitMirror}};
  // The motor and mirror values get a second copy in "SP-2300Default", but only when the section
  // is exactly "SP-2300Prev Parameter". Wavelength, slits and grating are not copied.
  for (const auto& [key, value] : motors) {
    put(section, key, plat::Format("%d", value));
    if (section == "SP-2300Prev Parameter") put("SP-2300Default", key, plat::Format("%d", value));
  }
  put("SP-2150", kKeyPortName, m_PortName);
  file.Commit();
  return 0;
}

// Reads a section and sends it to the device. Returns 0 on success and 1 when the send is refused;
// in that case neither the caller's record nor the dialog is touched.
int CMonarel32App::LoadParameter(const char* suffix, tagSPECTPARAM* out) {
  std::lock_guard lock(m_Lock);
  const std::string ini = GetIniPath();
  const std::string section = SectionOf(m_ModelName, suffix);
  // A missing key reads as -1, which fails the "> 0" tests below and so leaves its flag unset.
  auto getInt = [&](unsigned key) {
    return plat::GetPrivateProfileInt(section.c_str(), KeyName(key).c_str(), -1, ini);
  };
  tagSPECTPARAM p{};
  p.wavelength = plat::AtoF(plat::GetProfileString(section, KeyName(kKeyWavelength), "-1.0", ini).c_str());
  p.entranceSlit = getInt(kKeyEntranceSlit);
  p.exitSlit = getInt(kKeyExitSlit);
  p.grating = getInt(kKeyGrating);
  p.entranceMirrorMotorised = getInt(kKeyMotorEntrance);
  p.exitMirrorMotorised = getInt(kKeyMotorExit);
  // Only a motor value of exactly 0 suppresses the mirror state. A missing motor key reads as -1,
  // which is not 0, so the state is still looked up.
  p.entranceMirror = p.entranceMirrorMotorised != 0 ? getInt(kKeyMotorMirrorEntranceState) : -1;
  p.exitMirror = p.exitMirrorMotorised != 0 ? getInt(kKeyMotorMirrorExitState) : -1;
  // Flags mark the fields to be acted on. A stored 0 is treated like a missing value here: a slit
  // of 0 gets no flag.
  if (p.wavelength > 0) p.flags |= kSpectFlagWavelength;
  if (p.grating > 0) p.flags |= kSpectFlagGrating;
  if (p.entranceSlit > 0) p.flags |= kSpectFlagEntranceSlit;
  if (p.exitSlit > 0) p.flags |= kSpectFlagExitSlit;
  if (!SendParameter(&p, false)) return 1;
  if (out) *out = p;
  if (m_pSpectDlg) m_pSpectDlg->RefreshFromDevice(false);
  return 0;
}

// Collects the gratings that have a caption. The new list replaces the old one only when it holds
// something, so a failed build keeps the previous list.
bool CMonarel32App::BuildGratingList() {
  const int max = m_Spect.MaxGratingNumber();
  if (max <= 0) return false;
  std::vector<tagSPECTPARAMINFO> list;
  for (int pos = 0; pos < max; ++pos) {
    std::string caption;
    // A position without a caption is skipped. The dereference of GratingAt(pos) below relies on
    // this check having passed.
    if (!m_Spect.GetGratingCaption(pos, &caption)) continue;
    list.push_back(
        Info(caption, CDVSpect::GratingNumberOf(*m_Spect.GratingAt(pos), m_Spect.GetGratingsPerTurret()), 0, 0));
  }
  if (list.empty()) return false;
  m_GratingList = std::move(list);
  return true;
}

// Builds two parallel tables, one row per grating in the same order. Replacing them frees the old
// rows, so a pointer obtained from GetEntryTable must not be used after this runs again.
bool CMonarel32App::BuildCaptionTables() {
  if (m_Spect.GratingCount() == 0) return false;
  const int gpt = m_Spect.GetGratingsPerTurret();
  std::vector<tagSPECTPARAMINFO> t517, t519;
  for (std::size_t i = 0; i < m_Spect.GratingCount(); ++i) {
    const tagSPECTGRATING& g = *m_Spect.GratingAt(i);
    const int64_t blaze = plat::AtoL(g.blaze);
    t517.push_back(Info(plat::Format("Tur %d:%sg/mm", g.turret, g.grooveDensity), CDVSpect::GratingNumberOf(g, gpt),
                        blaze, g.turret));
    // Here the row's value is the index within the turret, whereas the rows of the other table
    // carry the overall grating number.
    t519.push_back(Info(plat::Format("%s%s", g.blaze, g.blazeUnit), g.indexInTurret, blaze, g.turret));
  }
  m_Table517 = std::move(t517);
  m_Table519 = std::move(t519);
  // Only the storage is made here; GetEntryTable fills in the text at each request.
  m_pTurretText = std::make_unique<tagSPECTPARAMINFO>();
  return true;
}

// Returns a pointer into storage this object owns, so the caller must not free it. An unknown id
// or a table not yet built gives null and a count of 0.
const tagSPECTPARAMINFO* CMonarel32App::GetEntryTable(uint16_t id, uint16_t* count) {
  std::lock_guard lock(m_Lock);
  uint16_t n = 0;
  const tagSPECTPARAMINFO* table = nullptr;
  switch (id) {
    case SPECT_ID_GRATING:
      if (!m_Table517.empty()) table = m_Table517.data(), n = static_cast<uint16_t>(m_Table517.size());
      break;
    case SPECT_ID_GRATING_BLAZE:
      if (!m_Table519.empty()) table = m_Table519.data(), n = static_cast<uint16_t>(m_Table519.size());
      break;
    case SPECT_ID_TURRET_TEXT:
      if (m_pTurretText) {
        // With 3 gratings per turret, grating 3 gives (3-1)/3+1 = 1 and grating 4 gives (4-1)/3+1
        // = 2. The same record is overwritten at each request.
        const int gpt = m_Spect.GetGratingsPerTurret();
        const int g = m_Spect.ReadGratingNumber();
        // The turret that holds the grating (1-based).
        const int turret = gpt > 0 && g > 0 ? (g - 1) / gpt + 1 : 0;
        *m_pTurretText = Info(plat::Format("%d", turret), 0, 0, 0);
        table = m_pTurretText.get();
        n = 1;
      }
      break;
    default:
      break;
  }
  if (count) *count = n;
  return table;
}

// Relies on the descriptors' order: wavelength, entrance slit, exit slit, grating. Any other
// number of descriptors, or another id, gives 0. A nonzero which selects the maximum.
double CMonarel32App::GetParameterLimit(uint16_t id, int which) const {
  if (m_Descriptors.size() != 4) return 0;
  int index;
  switch (id) {
    case SPECT_ID_WAVELENGTH:
      index = 0;
      break;
    case SPECT_ID_ENTRANCE_SLIT:
      index = 1;
      break;
    case SPECT_ID_EXIT_SLIT:
      index = 2;
      break;
    case SPECT_ID_GRATING:
      index = 3;
      break;
    default:
      return 0;
  }
  const tagSPECTPARAMDESC& d = m_Descriptors[static_cast<std::size_t>(index)];
  return which != 0 ? d.maximum : d.minimum;
}

std::string CMonarel32App::FormatActionText() {
  std::lock_guard lock(m_Lock);
  tagSPECTPARAM p{};
  GetCurrentParameter(&p, false, false);
  std::string caption;
  // Without a known current grating the caption stays empty and the text ends in "Grating=".
  int pos = m_Spect.PositionOfGrating(m_Spect.GetCurrentGrating());
  if (pos >= 0) m_Spect.GetGratingCaption(pos, &caption);
  return plat::Format("Wavelength=%.3lf[nm],EntranceSlit=%d,ExitSlit=%d,Grating=%s", m_Spect.GetCurrentWavelength(),
                      p.entranceSlit, p.exitSlit, caption.c_str());
}

bool CMonarel32App::RunActionText(const char* text, std::size_t maxLength) {
  if (!text) return false;
  // Parsed with its length: the caller's text need not be terminated within maxLength.
  std::string s(text, strnlen(text, std::min<std::size_t>(maxLength, 1023)));
  if (s == "Apply") return false;
  // Restores the parentheses of a grating caption: "Apply(500,10,20,1200g/mm-500nm:)" becomes
  // "Apply(500,10,20,1200g/mm(500nm))". Cutting at the last ')' then leaves "1200g/mm(500nm)" as
  // the fourth field.
  std::size_t gmm = s.find("g/mm");
  if (gmm != std::string::npos && gmm + 4 < s.size()) s[gmm + 4] = '(';
  std::size_t colon = s.rfind(':');
  if (colon != std::string::npos) s[colon] = ')';
  std::size_t close = s.rfind(')');
  if (close != std::string::npos) s.erase(close);  // the closing parenthesis of Apply(...)
  std::size_t open = s.find('(');
  if (open == std::string::npos) return false;
  std::vector<std::string> fields;
  std::size_t p = open + 1;
  // Takes at most four fields and ignores the rest. p may equal s.size(), where substr yields an
  // empty field instead of throwing.
  while (p <= s.size() && fields.size() < 4) {
    std::size_t comma = s.find(',', p);
    std::string field = s.substr(p, comma == std::string::npos ? std::string::npos : comma - p);
    if (field.size() > 255) field.resize(255);
    fields.push_back(field);
    if (comma == std::string::npos) break;
    p = comma + 1;
  }
  if (fields.empty()) return false;
  std::lock_guard lock(m_Lock);
  // Only the fields present in the text add their flags, so "Apply(500)" adds just the wavelength.
  tagSPECTPARAM r = RecordKeepingMirrors();
  r.wavelength = plat::AtoF(fields[0].c_str());
  r.flags |= kSpectFlagWavelength;
  if (fields.size() > 1) r.entranceSlit = plat::AtoL(fields[1].c_str()), r.flags |= kSpectFlagEntranceSlit;
  if (fields.size() > 2) r.exitSlit = plat::AtoL(fields[2].c_str()), r.flags |= kSpectFlagExitSlit;
  if (fields.size() > 3) r.grating = m_Spect.FindGratingByCaption(fields[3].c_str()), r.flags |= kSpectFlagGrating;
  return SendParameter(&r, false);
}

}  // namespace monarel
