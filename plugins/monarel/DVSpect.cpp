/*
 * Drives a spectrograph with text commands and keeps its last known state, so that a wavelength or
 * slit width already set is not sent again. The model chosen by SelectModel supplies the turret
 * layout and command format, so it comes before ReadGratings and the moves. ReadGratings builds
 * the grating list that the lookups, captions and ApplyParameter use. ReadState then fills the
 * cached values and marks slits and mirrors as available; until it has run, their setters send
 * nothing. All traffic passes through Send to the one transport object.
 */
#include "plugins/monarel/DVSpect.h"

#include <cctype>
#include <cmath>
#include <cstring>

#include "platform/core/numconv.h"
#include "platform/core/sync.h"
#include "platform/core/text.h"

namespace monarel {
namespace {

// In the order of SpectModelInfo: name, code, turrets, gratings per turret, GOTO format, step,
// homesSlits. The decimals of the format match the step, and codes must stay unique because ByCode
// returns the first match.
constexpr SpectModelInfo kModels[] = {
    {"SP-2150", 101, 3, 2, "%.1f GOTO", 0.1, false},   {"SP-2275", 201, 2, 3, "%.1f GOTO", 0.1, false},
    {"SP-2300", 300, 4, 2, "%.3f GOTO", 0.001, true},  {"SP-2305", 301, 3, 3, "%.3f GOTO", 0.001, true},
    {"SP-2306", 302, 3, 3, "%.3f GOTO", 0.001, true},  {"SP-2307", 303, 3, 3, "%.3f GOTO", 0.001, true},
    {"SP-2308", 304, 3, 3, "%.3f GOTO", 0.001, true},  {"SP-2500", 500, 3, 3, "%.3f GOTO", 0.001, false},
    {"SP-2555", 501, 3, 3, "%.3f GOTO", 0.001, false}, {"SP-2556", 502, 3, 3, "%.3f GOTO", 0.001, false},
    {"SP-2557", 503, 3, 3, "%.3f GOTO", 0.001, false}, {"SP-2558", 504, 3, 3, "%.3f GOTO", 0.001, false},
    {"SP-2750", 700, 3, 3, "%.3f GOTO", 0.001, false}, {"SP-2755", 701, 3, 3, "%.3f GOTO", 0.001, false},
    {"SP-2756", 702, 3, 3, "%.3f GOTO", 0.001, false}, {"SP-2757", 703, 3, 3, "%.3f GOTO", 0.001, false},
    {"SP-2758", 704, 3, 3, "%.3f GOTO", 0.001, false},
};

const SpectModelInfo* ByCode(int code) {
  for (const auto& m : kModels)
    if (m.code == code) return &m;
  return nullptr;
}

// Cuts the text to 127 bytes and zeroes the field first, so that the copy ends in a zero byte.
void CopyField(char (&field)[128], const std::string& text) {
  std::string_view cut = plat::CutUtf8(text, sizeof field - 1);
  std::memset(field, 0, sizeof field);
  std::memcpy(field, cut.data(), cut.size());
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return plat::ToUpperAscii(a) == plat::ToUpperAscii(b);
}

}  // namespace

const SpectModelInfo* FindSpectModel(const std::string& name) {
  for (const auto& m : kModels)
    if (SameIgnoringCase(name, m.name)) return &m;
  return nullptr;
}

CDVSpect::CDVSpect() = default;

CDVSpect::~CDVSpect() { Disconnect(); }

void CDVSpect::Wait(uint32_t ms) const { m_pClock->Sleep(ms); }

// An empty name keeps the current model. An unknown one sets the code to -1, which no table row
// has, so the feature getters then return -1.
int CDVSpect::SelectModel(const std::string& name) {
  if (name.empty()) return -1;
  const SpectModelInfo* m = FindSpectModel(name);
  m_ModelCode = m ? m->code : -1;
  return m_ModelCode;
}

int CDVSpect::GetTurretCount() const {
  const SpectModelInfo* m = ByCode(m_ModelCode);
  return m ? m->turrets : -1;
}

int CDVSpect::GetGratingsPerTurret() const {
  const SpectModelInfo* m = ByCode(m_ModelCode);
  return m ? m->gratingsPerTurret : -1;
}

double CDVSpect::GetWavelengthStep() const {
  const SpectModelInfo* m = ByCode(m_ModelCode);
  return m ? m->step : -1.0;
}

// Gives 0 without a model, which makes SelectGrating refuse every number. With 3 turrets of 2
// gratings it gives 6.
int CDVSpect::MaxGratingNumber() const {
  int t = GetTurretCount(), g = GetGratingsPerTurret();
  return t > 0 && g > 0 ? t * g : 0;
}

bool CDVSpect::Connect(const std::string& port) {
  if (!CSpectCtrl::BindArcKit()) return false;
  return m_Ctrl.OpenPort(port);
}

// Closes the port before the library binding is released. The destructor comes here too, even for
// an object that never connected.
bool CDVSpect::Disconnect() {
  m_Ctrl.ClosePort();
  CSpectCtrl::UnbindArcKit();
  return true;
}

bool CDVSpect::Send(const std::string& command, char* answer, std::size_t size) {
  return m_Ctrl.SendCommand(command, answer, size);
}

// The names stand in the order of the SlitPort values, which index them directly.
const char* CDVSpect::SlitCommand(SlitPort port) {
  static const char* const kNames[4] = {"FRONT-ENT-SLIT", "SIDE-ENT-SLIT", "FRONT-EXIT-SLIT", "SIDE-EXIT-SLIT"};
  return kNames[port];
}

int CDVSpect::SetWavelength(double nm) {
  if (!std::isfinite(nm)) return -1;
  // Compares in whole thousandths: 500.0004 after 500.0 gives 500000 both times, so no command is
  // sent.
  if (std::floor(nm * 1000.0) == std::floor(m_Wavelength * 1000.0)) return 0;
  const SpectModelInfo* m = ByCode(m_ModelCode);
  if (!m) return -1;
  if (!Send(plat::Format(m->gotoFormat, nm))) return -1;
  // Kept only after a successful send, so that a failed move can be asked for again.
  m_Wavelength = nm;
  return 0;
}

// Numbers run through the turrets: with 3 gratings per turret, turret 2 index 1 is 3 * 1 + 1 = 4.
// ReadGratings does the reverse, and the two must agree.
int CDVSpect::GratingNumberOf(const tagSPECTGRATING& entry, int gratingsPerTurret) {
  return static_cast<int16_t>(gratingsPerTurret * (entry.turret - 1) + entry.indexInTurret);
}

int CDVSpect::SelectGrating(const tagSPECTGRATING& entry) {
  int n = GratingNumberOf(entry, GetGratingsPerTurret());
  if (n < 1 || n > MaxGratingNumber()) return -1;
  if (!Send(plat::Format("%d GRATING", n))) return -1;
  // Holds the caller for 300 ms after the grating command, through the clock that SetClock can
  // replace.
  Wait(300);
  m_Grating = n;
  return 0;
}

// Accepts 0 or 10 to 3000. The width is not stored here; SetSideSlits does that after success.
int CDVSpect::SetSlitWidth(SlitPort port, double um) {
  // NaN is neither 0 nor inside the range: refused with the other outliers.
  if (um != 0.0 && !(um >= 10.0 && um <= 3000.0)) return -1;
  if (um == m_SlitWidth[port]) return 0;
  // The slit is named first, because the MICRONS command carries no port. The width goes out as a
  // whole number: 25.7 is sent as 25.
  if (!Send(SlitCommand(port))) return -1;
  if (!Send(plat::Format("%d MICRONS", static_cast<int>(std::floor(um))))) return -1;
  return 0;
}

// Spreads one width over the two slits of a side by mirror state: -1 gives x to both, 0 gives x to
// the front and 0 to the side slit, 1 the reverse. Any other state sends nothing and returns 0.
int CDVSpect::SetSideSlits(SlitPort front, SlitPort side, int mirror, double* noMirrorWidth, double x) {
  double frontWidth, sideWidth;
  switch (mirror) {
    case -1:
      frontWidth = x;
      sideWidth = x;
      break;
    case 0:
      frontWidth = x;
      sideWidth = 0;
      break;
    case 1:
      frontWidth = 0;
      sideWidth = x;
      break;
    default:
      return 0;
  }
  const SlitPort ports[2] = {front, side};
  const double widths[2] = {frontWidth, sideWidth};
  for (int i = 0; i < 2; ++i) {
    SlitPort p = ports[i];
    // A slit that is disabled or not yet available is passed over without an error, and its stored
    // width stays.
    if (!m_SlitAvailable[p] || !m_SlitEnable[p]) continue;
    if (SetSlitWidth(p, widths[i]) != 0) return -1;
    // Stores the width asked for, not the rounded one sent, so that the same request compares
    // equal next time.
    m_SlitWidth[p] = widths[i];
  }
  if (mirror == -1) *noMirrorWidth = x;
  return 0;
}

int CDVSpect::SetEntranceSlit(double um) {
  return SetSideSlits(kFrontEntrance, kSideEntrance, m_EntranceMirror, &m_EntranceNoMirrorWidth, um);
}

int CDVSpect::SetExitSlit(double um) {
  return SetSideSlits(kFrontExit, kSideExit, m_ExitMirror, &m_ExitNoMirrorWidth, um);
}

// The state is kept before any check, since the slit functions choose by it even when no command
// goes out. Returns 0 when done or when the mirror is unavailable, 1 for a value other than 0 and
// 1, and -1 for a failed send.
int CDVSpect::SetEntranceMirror(int v) {
  m_EntranceMirror = v;
  if (!m_EntranceMirrorAvailable) return 0;
  if (v != 0 && v != 1) return 1;
  if (!Send("ENT-MIRROR") || !Send(v == 0 ? "FRONT" : "SIDE")) return -1;
  return 0;
}

int CDVSpect::SetExitMirror(int v) {
  m_ExitMirror = v;
  if (!m_ExitMirrorAvailable) return 0;
  if (v != 0 && v != 1 && v != -1) return 1;
  if (!Send("EXIT-MIRROR") || !Send(v == 0 ? "FRONT" : "SIDE")) return -1;
  return 0;
}

void CDVSpect::SetupMirrors(int entrance, int exit) {
  // A mirror without a motor stays where it is: the -1 of the setters
  // would drive the exit mirror to its side port.
  if (entrance == 0 || entrance == 1)
    SetEntranceMirror(entrance);
  else
    m_EntranceMirror = -1;
  if (exit == 0 || exit == 1)
    SetExitMirror(exit);
  else
    m_ExitMirror = -1;
}

// Returns 1 when the slit is homed or the model needs no homing, 0 when a send failed. A slit is
// remembered only after both commands succeed, so a failed one is tried again.
int CDVSpect::HomeSlit(const std::string& name) {
  for (const auto& homed : m_HomedSlits)
    if (SameIgnoringCase(homed, name)) return 1;
  const SpectModelInfo* m = ByCode(m_ModelCode);
  if (!m || !m->homesSlits) return 1;
  if (!Send(name) || !Send("SHOME")) return 0;
  m_HomedSlits.push_back(name);
  return 1;
}

// Returns 1 only when the instrument's own answer confirms the new state; a sent command alone is
// not enough.
int CDVSpect::SetShutter(bool open) {
  if (!Send(open ? "SHUTTER OPEN" : "SHUTTER CLOSE")) return 0;
  char answer[1024];
  if (!Send("?SHUTTER", answer, sizeof answer)) return 0;
  return plat::ToUpperAscii(answer).find(open ? "OPEN" : "CLOSE") != std::string::npos ? 1 : 0;
}

bool CDVSpect::IsShutterClosed() {
  char answer[1024];
  Send("?SHUTTER", answer, sizeof answer);  // a failed query counts as closed
  return plat::ToUpperAscii(answer).find("OPEN") == std::string::npos;
}

// Takes the answer apart number by number. In "1 1200 g/mm BLZ= 500NM 2 Not" grating 1 gets
// density "1200", blaze "500" and unit "nm", and 2 is left out. Returns the number of gratings
// listed, or -1 without a model or answer.
int CDVSpect::ReadGratings() {
  const int gpt = GetGratingsPerTurret();
  const int max = MaxGratingNumber();
  if (GetTurretCount() <= 0 || gpt <= 0) return -1;
  char answer[1024];
  if (!Send("?GRATINGS", answer, sizeof answer)) return -1;
  // A failed query has returned by now and kept the old list. From here on, pointers obtained from
  // GratingAt are invalid.
  m_Gratings.clear();
  const std::string text(answer, strnlen(answer, 1023));
  if (text.empty()) return 0;
  std::size_t cursor = 0;
  for (int n = 1; n <= max; ++n) {
    const std::string digits = std::to_string(n);
    // Searches from behind the previous entry, so that digits within its density or blaze are not
    // taken for the next number.
    std::size_t at = text.find(digits, cursor);
    if (at == std::string::npos) break;
    const int g = n;
    std::size_t p = at + digits.size();
    while (p < text.size() && text[p] == ' ') ++p;
    std::size_t tokenEnd = text.find(' ', p);
    if (tokenEnd == std::string::npos) tokenEnd = text.size();
    const std::string token = text.substr(p, tokenEnd - p);
    // Such a number gets no entry, so list positions and grating numbers can differ: if 2 is left
    // out, grating 3 stands at position 1.
    if (token.find("Not") != std::string::npos) {
      cursor = tokenEnd + 1;
      continue;
    }
    auto entry = std::make_unique<tagSPECTGRATING>();
    std::memset(entry.get(), 0, sizeof(tagSPECTGRATING));
    // Number 5 with 3 per turret gives turret 4 / 3 + 1 = 2 and index 5 - 3 = 2.
    entry->turret = (g - 1) / gpt + 1;
    entry->indexInTurret = g - (entry->turret - 1) * gpt;
    CopyField(entry->grooveDensity, token);
    std::size_t blz = text.find("BLZ=", tokenEnd);
    // Without a blaze mark the reading ends, and the entry begun here is not listed.
    if (blz == std::string::npos) break;
    std::size_t start = blz + 4;
    std::size_t reached = start;
    char unitN = 'N';
    std::size_t mAt = text.find('M', start);
    if (mAt == std::string::npos) {
      unitN = 'n';
      mAt = text.find('m', start);
    }
    if (mAt != std::string::npos && mAt > start) {
      // e is the letter before the M, which tells nm from um. The blaze text must end there,
      // directly or after spaces; otherwise both blaze fields stay empty and the grating is still
      // listed.
      const std::size_t e = mAt - 1;
      std::size_t q = start;
      while (q < text.size() && text[q] == ' ') ++q;
      std::string collected;
      while (q < e) {
        collected += text[q];
        if (q + 1 < text.size() && text[q + 1] == ' ') {
          ++q;
          while (q < text.size() && text[q] == ' ') ++q;
          break;
        }
        ++q;
      }
      reached = q;
      if (q == e) {
        CopyField(entry->blaze, collected);
        CopyField(entry->blazeUnit, text[e] == unitN ? "nm" : "um");
      }
    }
    m_Gratings.push_back(std::move(entry));
    cursor = reached + 1;
  }
  return static_cast<int>(m_Gratings.size());
}

// Returns -1 for a failed query, -2 for an empty answer and 0 for one of spaces only; otherwise
// the first word as a number.
int CDVSpect::ReadGratingNumber() {
  char answer[256];
  if (!Send("?GRATING", answer, sizeof answer)) return -1;
  std::string text(answer);
  if (text.empty()) return -2;
  std::size_t p = text.find_first_not_of(' ');
  if (p == std::string::npos) return 0;
  std::size_t end = text.find(' ', p);
  return plat::AtoL(text.substr(p, end == std::string::npos ? std::string::npos : end - p).c_str());
}

double CDVSpect::ReadWavelength() {
  char answer[256];
  if (!Send("?NM", answer, sizeof answer)) return -1.0;
  std::string text(answer);
  if (text.empty()) return -2.0;
  std::size_t p = 0;
  while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
  // Takes digits and points only, so a unit behind the number is left out: " 500.000 nm" gives
  // "500.000".
  std::size_t end = p;
  while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.')) ++end;
  return plat::AtoF(text.substr(p, end - p).c_str());
}

double CDVSpect::ReadSlitWidth(SlitPort port) {
  // Selects the slit first, because the width query names none.
  if (!Send(SlitCommand(port))) return -1.0;
  char answer[256];
  if (!Send("?MICRONS", answer, sizeof answer)) return -1.0;
  std::string text(answer);
  if (text.empty()) return -2.0;
  return plat::AtoF(text.substr(0, text.find(' ')).c_str());
}

// Moves to the first listed grating when the number is not in the list. The result tells whether
// the number was listed, not whether that move worked.
bool CDVSpect::EnsureListedGrating(int number) {
  if (m_Gratings.empty()) return false;
  if (PositionOfGrating(number) >= 0) return true;
  SelectGrating(*m_Gratings.front());
  return false;
}

// Refreshes the cached state from the instrument. It can also move it, since EnsureListedGrating
// may select another grating. The result is true even when single queries fail.
bool CDVSpect::ReadState() {
  for (int& a : m_SlitAvailable) a = 1;
  m_EntranceMirrorAvailable = 1;
  m_ExitMirrorAvailable = 1;
  int g = ReadGratingNumber();
  if (g > 0) m_Grating = g;
  EnsureListedGrating(g);
  double w = ReadWavelength();
  // Rounds up to hundredths: 500.123 becomes 500.13. A negative value is an error code and leaves
  // the last wavelength in place.
  if (w >= 0) m_Wavelength = std::ceil(w * 100.0) / 100.0;
  for (int p = kFrontEntrance; p <= kSideExit; ++p)
    if (m_SlitEnable[p]) m_SlitWidth[p] = ReadSlitWidth(static_cast<SlitPort>(p));
  return true;
}

// Applies the flagged fields of a record. A failed grating does not stop the rest but is reported
// at the end, while a failed wavelength or slit returns at once. Mirror values outside -1..1 are
// ignored.
int CDVSpect::ApplyParameter(const tagSPECTPARAM& record, bool byPosition) {
  int result = 0;
  if (record.flags & kSpectFlagGrating) {
    const tagSPECTGRATING* entry = nullptr;
    if (byPosition) {
      // Positions in a record count from 1, those in the list from 0.
      entry = record.grating >= 1 ? GratingAt(static_cast<std::size_t>(record.grating) - 1) : nullptr;
    } else {
      int pos = PositionOfGrating(record.grating);
      entry = pos >= 0 ? GratingAt(static_cast<std::size_t>(pos)) : nullptr;
    }
    result = entry && SelectGrating(*entry) == 0 ? 0 : -1;
  }
  if ((record.flags & kSpectFlagWavelength) && SetWavelength(record.wavelength) != 0) return -1;
  if ((record.flags & kSpectFlagEntranceSlit) && SetEntranceSlit(record.entranceSlit) != 0) return -1;
  if ((record.flags & kSpectFlagExitSlit) && SetExitSlit(record.exitSlit) != 0) return -1;
  if (record.entranceMirror >= -1 && record.entranceMirror <= 1) SetEntranceMirror(record.entranceMirror);
  if (record.exitMirror >= -1 && record.exitMirror <= 1) SetExitMirror(record.exitMirror);
  return result;
}

// The mirror state decides which width counts: the common one at -1, otherwise that of the port
// the mirror points to.
double CDVSpect::GetEntranceSlitWidth() const {
  switch (m_EntranceMirror) {
    case -1:
      return m_EntranceNoMirrorWidth;
    case 0:
      return m_SlitWidth[kFrontEntrance];
    case 1:
      return m_SlitWidth[kSideEntrance];
    default:
      return 0;
  }
}

double CDVSpect::GetExitSlitWidth() const {
  switch (m_ExitMirror) {
    case -1:
      return m_ExitNoMirrorWidth;
    case 0:
      return m_SlitWidth[kFrontExit];
    case 1:
      return m_SlitWidth[kSideExit];
    default:
      return 0;
  }
}

// Fills a record from the cached state, after a fresh reading if asked. The flags stay 0, so a
// caller must set them before ApplyParameter will take grating, wavelength or slits from it. False
// means the current grating is not listed; only the wavelength is filled in then.
bool CDVSpect::GetCurrentParameter(tagSPECTPARAM* out, bool readState, bool gratingAsPosition) {
  std::memset(out, 0, sizeof *out);
  if (readState) ReadState();
  out->wavelength = m_Wavelength;
  if (gratingAsPosition) {
    int pos = PositionOfGrating(m_Grating);
    if (pos < 0) return false;
    out->grating = pos + 1;
  } else {
    out->grating = m_Grating;
  }
  // Drops the fraction of the width and gives -1 for a slit that is unavailable or disabled.
  auto slitOf = [this](int mirror, double noMirror, SlitPort front, SlitPort side) -> int32_t {
    switch (mirror) {
      case -1:
        return static_cast<int32_t>(noMirror);
      case 0:
        return m_SlitAvailable[front] && m_SlitEnable[front] ? static_cast<int32_t>(m_SlitWidth[front]) : -1;
      case 1:
        return m_SlitAvailable[side] && m_SlitEnable[side] ? static_cast<int32_t>(m_SlitWidth[side]) : -1;
      default:
        return -1;
    }
  };
  out->entranceSlit = slitOf(m_EntranceMirror, m_EntranceNoMirrorWidth, kFrontEntrance, kSideEntrance);
  out->exitSlit = slitOf(m_ExitMirror, m_ExitNoMirrorWidth, kFrontExit, kSideExit);
  out->entranceMirror = m_EntranceMirror;
  out->entranceMirrorMotorised = m_EntranceMirror == -1 ? 0 : 1;
  // A mirror without a motor is reported as port 0; only the motorised field tells it from a real
  // front position.
  if (m_EntranceMirror == -1) out->entranceMirror = 0;
  out->exitMirror = m_ExitMirror;
  out->exitMirrorMotorised = m_ExitMirror == -1 ? 0 : 1;
  if (m_ExitMirror == -1) out->exitMirror = 0;
  return true;
}

const tagSPECTGRATING* CDVSpect::GratingAt(std::size_t position) const {
  return position < m_Gratings.size() ? m_Gratings[position].get() : nullptr;
}

int CDVSpect::PositionOfGrating(int number) const {
  const int gpt = GetGratingsPerTurret();
  for (std::size_t i = 0; i < m_Gratings.size(); ++i)
    if (GratingNumberOf(*m_Gratings[i], gpt) == number) return static_cast<int>(i);
  return -1;
}

// Density "1200" and blaze "500" with unit "nm" on turret 1 give "Tur 1:1200g/mm(500nm)". On false
// the caption is left untouched.
bool CDVSpect::GetGratingCaption(int position, std::string* caption) const {
  if (position < 0) return false;
  const tagSPECTGRATING* g = GratingAt(static_cast<std::size_t>(position));
  if (!g) return false;
  std::string groove = g->grooveDensity;
  std::string text = plat::Format("Tur %d:", g->turret);
  text += groove.find("g/mm") != std::string::npos ? groove : groove + "g/mm";
  if (g->blaze[0] == '\0')
    text += "(???nm)";
  else if (g->blazeUnit[0] != '\0')
    text += plat::Format("(%s%s)", g->blaze, g->blazeUnit);
  else
    text += plat::Format("(%snm)", g->blaze);
  *caption = text;
  return true;
}

// Accepts a full caption or a bare density and returns the grating number, not the position. If
// several gratings match, the first in the list wins.
int CDVSpect::FindGratingByCaption(const char* text) const {
  if (!text || !*text) return -1;
  const int gpt = GetGratingsPerTurret();
  for (std::size_t i = 0; i < m_Gratings.size(); ++i) {
    std::string caption;
    GetGratingCaption(static_cast<int>(i), &caption);
    if (caption == text || std::strcmp(m_Gratings[i]->grooveDensity, text) == 0)
      return GratingNumberOf(*m_Gratings[i], gpt);
  }
  return -1;
}

}  // namespace monarel
