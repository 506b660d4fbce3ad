// The status answer "?ALL" and its items.
#include <string>
#include <string_view>

#include "app/instrument/Zantor.h"
#include "platform/core/numconv.h"

namespace {

// "O"/"F" style pairs: true for on, false for off, nothing for any other letter.
bool Letter(const std::string& item, char on, char off, int32_t& target) {
  // Only a three-letter key, one separator character and one letter fit, five characters in all.
  // Any other length or letter returns false and leaves target as it was.
  if (item.size() != 5) return false;
  if (item[4] == on) {
    target = 1;
  } else if (item[4] == off) {
    target = 0;
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Splits the answer at semicolons and lets ParseStatusItem write each item straight into
// *m_pCurrent, so values take effect one by one, before m_cache is updated. A null answer returns
// 0 and changes nothing.
int CZantor::ParseStatus(const char* answer) {
  if (!answer) return 0;
  std::string_view rest(answer);
  int result = 1;
  while (true) {
    size_t semi = rest.find(';');
    std::string item(rest.substr(0, semi));
    // An empty item ends the walk without an error: the rest after a closing semicolon is one, and
    // in "A;;B" the B is not read.
    if (item.empty()) break;
    if (!ParseStatusItem(item)) {
      result = 0;
      break;
    }
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
  // The cache takes the whole current state, including fields the answer did not mention.
  if (result) m_cache = *m_pCurrent;
  return result;
}

// Returns 0 only for an empty item. An unknown key or an unusable value still returns 1, so the
// items after it are read.
int CZantor::ParseStatusItem(const std::string& item) {
  if (item.empty()) return 0;
  static constexpr const char* kKeys[] = {"PMS", "SSS", "PCL", "PCS", "PHV", "PVC", "LES", "LEO", "CKS", "CKF",
                                          "CDS", "CDY", "LED", "TRO", "ILK", "GRO", "SHT", "IRO", "FLO", "PAC",
                                          "PAO", "PAL", "PBC", "PBO", "PBL", "TYP", "VER", "CSW"};
  std::string key;
  size_t at = std::string::npos;
  // The key may stand anywhere in the item. If several occur, the first in table order wins, not
  // the first in the text.
  for (const char* k : kKeys) {
    at = item.find(k);
    if (at != std::string::npos) {
      key = k;
      break;
    }
  }
  if (key.empty()) return 1;  // other keys are ignored
  // The item from its key on: key, separator, value.
  const std::string body = item.substr(at);
  const bool single = body.size() == 5;
  const std::string value = body.size() > 4 ? body.substr(4) : std::string();
  CZantorData& r = *m_pCurrent;
  int32_t flag = 0;
  // An empty or out-of-range value leaves out unchanged, so the previous setting stays.
  auto number = [&](int lo, int hi, int32_t& out) {
    if (value.empty()) return;
    int32_t v = plat::ParseLong(value);
    if (v >= lo && v <= hi) out = v;
  };
  auto ones = [&](int32_t& target) { Letter(body, '1', '0', target); };

  if (key == "PMS") {
    if (single && (m_nConfiguredDetector == 0 || m_nConfiguredDetector == 1) && body[4] >= '0' && body[4] <= '9')
      m_nDetectorType = body[4] - '0';
  } else if (key == "SSS") {
    if (single && (body[4] == 'N' || body[4] == 'R')) r.m_startStopMode = body[4] == 'R';
  } else if (key == "PCL") {
    Letter(body, 'O', 'F', r.m_coolerOn);
  } else if (key == "PCS" || key == "PVC" || key == "TYP") {
    // accepted, not kept
  } else if (key == "PHV") {
    Letter(body, 'O', 'F', r.m_highVoltageOn);
  } else if (key == "LES") {
    // Position 8 lies outside the 0 to 7 accepted here and is kept: once it is set, the answer
    // does not replace it.
    if (r.m_ledPosition != 8) number(0, 7, r.m_ledPosition);
  } else if (key == "LEO") {
    ones(r.m_ledAtOrigin);
  } else if (key == "CKS") {
    Letter(body, 'E', 'I', r.m_clockSource);
  } else if (key == "CKF") {
    number(0, 26, r.m_clockFrequency);
  } else if (key == "CDS") {
    if (Letter(body, 'S', 'R', flag)) r.m_triggerTiming[0] = r.m_triggerTiming[1] = flag;
  } else if (key == "CDY") {
    // The -1 shows whether number() accepted the value: 37 goes into both delays, 38 leaves both
    // alone.
    int32_t delay = -1;
    number(0, 37, delay);
    if (delay >= 0) r.m_triggerDelay[0] = r.m_triggerDelay[1] = delay;
  } else if (key == "LED") {
    Letter(body, 'O', 'F', r.m_ledOn);
  } else if (key == "TRO") {
    Letter(body, 'O', 'F', r.m_triggerOutOn);
  } else if (key == "ILK") {
    Letter(body, 'E', 'D', r.m_interlock);
  } else if (key == "GRO") {
    ones(r.m_gratingAtOrigin);
  } else if (key == "SHT") {
    Letter(body, 'O', 'C', r.m_shutterOpen);
  } else if (key == "IRO") {
    ones(r.m_irisAtOrigin);
  } else if (key == "FLO") {
    ones(r.m_filterAtOrigin);
  } else if (key == "PAC") {
    Letter(body, 'C', 'N', m_bExcitationConnected);
  } else if (key == "PAO") {
    ones(r.m_excitationAtOrigin);
  } else if (key == "PAL") {
    ones(r.m_excitationAtInOut);
  } else if (key == "PBC") {
    Letter(body, 'C', 'N', m_bEmissionConnected);
  } else if (key == "PBO") {
    ones(r.m_emissionAtOrigin);
  } else if (key == "PBL") {
    ones(r.m_emissionAtInOut);
  } else if (key == "VER") {
    if (!value.empty()) m_strVersion = value;
  } else if (key == "CSW") {
    // The sense is inverted: '1' means closed and clears m_bCoverOpen, '0' sets it.
    int32_t closed = 0;
    if (Letter(body, '1', '0', closed)) m_bCoverOpen = closed ? 0 : 1;
  }
  return 1;
}
