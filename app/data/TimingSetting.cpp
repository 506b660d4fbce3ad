#include "app/data/TimingSetting.h"

#include <algorithm>
#include <mutex>

#include "app/data/TesselIO.h"
#include "app/data/Utility.h"
#include "platform/core/numconv.h"

namespace {

constexpr const char kSecEXWL[] = "Excited_WL";
constexpr const char kSecFilter[] = "Filter";
constexpr const char kSecIris[] = "Iris";
constexpr const char kSecIRFWL[] = "IRFDefaultEmissionWavelengthIRF";
constexpr const char kSecTrigger[] = "Trigger";
constexpr const char kSecThreshold[] = "Threshold";
constexpr const char kSecTiming[] = "Timing";
constexpr const char kSecForwardReverse[] = "Forward/Reverse";
constexpr const char kSecOther[] = "Other";
constexpr const char* kBoardDirection[2] = {"Normal", "Reverse"};
constexpr const char* kTDCDirection[2] = {"F", "R"};

std::mutex g_rangeSourceLock;
std::function<int()> g_rangeSource;

int TDCTimeRangeCount() {
  std::lock_guard<std::mutex> lock(g_rangeSourceLock);
  if (!g_rangeSource) return 0;
  return std::clamp(g_rangeSource(), 0, CTimingSettingData::kTDCTimeRanges);
}

std::string LEDKey02(const char* stem, int i) { return plat::Format("%s%02d", stem, i); }
std::string LEDKey(const char* stem, int i) { return plat::Format("%s%d", stem, i); }
std::string BoardKey(int j, const char* what) { return plat::Format("%d_%s", j, what); }
std::string TDCKey(int i, int dir, const char* what) { return plat::Format("%02d_%s_%s", i, kTDCDirection[dir], what); }

// Reads and writes share one key walk so that their orders cannot drift apart.
struct Reader {
  static void Int(const char* s, const std::string& k, int32_t& v) { CTesselIO::ReadInt(s, k.c_str(), &v); }
  static void Float(const char* s, const std::string& k, float& v) { CTesselIO::ReadFloat(s, k.c_str(), &v); }
  static void Double(const char* s, const std::string& k, double& v) { CTesselIO::ReadDouble(s, k.c_str(), &v); }
  static void Byte(const char* s, const std::string& k, uint8_t& v) { CTesselIO::ReadByte(s, k.c_str(), &v); }
};
struct Writer {
  static void Int(const char* s, const std::string& k, int32_t v) { CTesselIO::WriteInt(s, k.c_str(), v); }
  static void Float(const char* s, const std::string& k, float v) { CTesselIO::WriteFloat(s, k.c_str(), v); }
  static void Double(const char* s, const std::string& k, double v) { CTesselIO::WriteDouble(s, k.c_str(), v); }
  static void Byte(const char* s, const std::string& k, uint8_t v) { CTesselIO::WriteByte(s, k.c_str(), v); }
};

template <typename IO, typename Rec>
void WalkBoard(Rec& r, bool writing) {
  for (int d = 0; d < 2; ++d) {
    const std::string thr = plat::Format("%s_threshold", kBoardDirection[d]);
    const std::string tim = plat::Format("%s_timing", kBoardDirection[d]);
    IO::Float(thr.c_str(), "StartThreshold", r.StartThreshold[d]);
    IO::Float(thr.c_str(), "StopThreshold", r.StopThreshold[d]);
    IO::Float(thr.c_str(), "StartZeroC", r.StartZeroC[d]);
    IO::Float(thr.c_str(), "StopZeroC", r.StopZeroC[d]);
    for (int j = 0; j < CTimingSettingData::kBoardTimeRanges; ++j) {
      IO::Int(tim.c_str(), BoardKey(j, "TCC900_offset1"), r.CardOffset1[d][j]);
      IO::Int(tim.c_str(), BoardKey(j, "TCC900_offset2"), r.CardOffset2[d][j]);
      IO::Int(tim.c_str(), BoardKey(j, "TCC900_delay"), r.CardDelay[d][j]);
      IO::Byte(tim.c_str(), BoardKey(j, "TCC900_Startdivider"), r.CardStartDivider[d][j]);
      IO::Byte(tim.c_str(), BoardKey(j, "TCC900_Stopdivider"), r.CardStopDivider[d][j]);
      IO::Int(tim.c_str(), BoardKey(j, "Zantor_DelayTiming"), r.ZantorDelayTiming[d][j]);
      IO::Int(tim.c_str(), BoardKey(j, "Zantor_Delay"), r.ZantorDelay[d][j]);
    }
  }
  const bool led = r.LEDRecord != 0;
  IO::Double(kSecEXWL, "EXWL", r.EXWL);
  IO::Int(kSecFilter, "Filter", r.Filter);
  if (!writing || led)
    for (int i = 0; i < CTimingSettingData::kLEDCount; ++i)
      IO::Int(kSecFilter, LEDKey02("Filter_LED", i), r.FilterLED[i]);
  IO::Int(kSecFilter, "Filter_spect", r.FilterSpect);
  IO::Int(kSecFilter, "Filter_life", r.FilterLife);
  IO::Int(kSecFilter, "Use_EXTFIL", r.UseEXTFIL);
  IO::Int(kSecIRFWL, "IRFDefaultEMWL_Use", r.IRFDefaultEMWLUse);
  if (!writing || !led) IO::Double(kSecIRFWL, "IRFEMWL", r.IRFEMWL);
  if (!writing || led)
    for (int i = 0; i < CTimingSettingData::kLEDCount; ++i)
      IO::Double(kSecIRFWL, LEDKey02("IRFDefaultEMWL_LED", i), r.IRFDefaultEMWLLED[i]);
  IO::Int(kSecTrigger, "TRIG_Type", r.TrigType);
  IO::Int(kSecTrigger, "ExtLight_max", r.ExtLightMax);
  IO::Int(kSecTrigger, "ExtLight_min", r.ExtLightMin);
  IO::Int(kSecTrigger, "ExtTimingReverse", r.ExtTimingReverse);
  if (led)
    for (int i = 0; i < CTimingSettingData::kLEDCount; ++i)
      IO::Int(kSecIris, LEDKey("IrisSpect_LED", i), r.IrisSpectLED[i]);
  else
    IO::Int(kSecIris, "IrisSpect", r.IrisSpect);
}

template <typename IO, typename Rec>
void WalkTDC(Rec& r, int timeRanges) {
  IO::Int(kSecThreshold, "PMTThreshold", r.PMTThreshold);
  IO::Int(kSecThreshold, "RefThreshold", r.RefThreshold);
  for (int i = 0; i < timeRanges; ++i) {
    for (int d = 0; d < 2; ++d) IO::Double(kSecTiming, TDCKey(i, d, "TDC_offset"), r.TDCOffset[d][i]);
    for (int d = 0; d < 2; ++d) IO::Int(kSecTiming, TDCKey(i, d, "Zantor_DelayTiming"), r.TDCZantorDelayTiming[d][i]);
    for (int d = 0; d < 2; ++d) IO::Int(kSecTiming, TDCKey(i, d, "Zantor_Delay"), r.TDCZantorDelay[d][i]);
    IO::Int(kSecTiming, plat::Format("%02d_Zantor_Freq", i), r.ZantorFreq[i]);
  }
  const bool led = r.LEDRecord != 0;
  IO::Int(kSecFilter, "Filter", r.Filter);
  for (int i = 0; i < CTimingSettingData::kLEDCount; ++i)
    IO::Int(kSecFilter, LEDKey02("Filter_LED", i), r.FilterLED[i]);
  IO::Int(kSecFilter, "Filter_spect", r.FilterSpect);
  IO::Int(kSecFilter, "Filter_life", r.FilterLife);
  IO::Int(kSecFilter, "Use_EXTFIL", r.UseEXTFIL);
  IO::Double(kSecEXWL, "EXWL", r.EXWL);
  IO::Int(kSecIRFWL, "IRFDefaultEMWL_Use", r.IRFDefaultEMWLUse);
  if (led)
    for (int i = 0; i < CTimingSettingData::kLEDCount; ++i)
      IO::Double(kSecIRFWL, LEDKey02("IRFDefaultEMWL_LED", i), r.IRFDefaultEMWLLED[i]);
  else
    IO::Double(kSecIRFWL, "IRFEMWL", r.IRFEMWL);
  IO::Int(kSecTrigger, "TRIG_Type", r.TrigType);
  IO::Int(kSecTrigger, "ExtLight_max", r.ExtLightMax);
  IO::Int(kSecTrigger, "ExtLight_min", r.ExtLightMin);
  if (led)
    for (int i = 0; i < CTimingSettingData::kLEDCount; ++i)
      IO::Int(kSecIris, LEDKey("IrisSpect_LED", i), r.IrisSpectLED[i]);
  else
    IO::Int(kSecIris, "IrisSpect", r.IrisSpect);
  IO::Int(kSecForwardReverse, "ChangingFrequency_Mmode_single", r.ChangingFrequencyMmodeSingle);
  IO::Int(kSecForwardReverse, "ChangingFrequency_Imode_single", r.ChangingFrequencyImodeSingle);
  IO::Int(kSecForwardReverse, "ChangingFrequency_Imode_Multi", r.ChangingFrequencyImodeMulti);
  IO::Int(kSecOther, "TimeRangeCutNo", r.TimeRangeCutNo);
  IO::Int(kSecOther, "TimeRangeCutNoMin", r.TimeRangeCutNoMin);
}

}  // namespace

void CTimingSettingData::SetTDCTimeRangeCountSource(std::function<int()> source) {
  std::lock_guard<std::mutex> lock(g_rangeSourceLock);
  g_rangeSource = std::move(source);
}

void CTimingSettingData::CopyTo(CTimingSettingData& t) const {
  t.PMTThreshold = PMTThreshold;
  t.RefThreshold = RefThreshold;
  t.TDCOffset = TDCOffset;
  t.TDCZantorDelayTiming = TDCZantorDelayTiming;
  t.TDCZantorDelay = TDCZantorDelay;
  t.ZantorFreq = ZantorFreq;
  t.Filter = Filter;
  t.FilterLED = FilterLED;
  t.FilterSpect = FilterSpect;
  t.FilterLife = FilterLife;
  t.UseEXTFIL = UseEXTFIL;
  t.EXWL = EXWL;
  t.LEDRecord = LEDRecord;
  t.IRFDefaultEMWLUse = IRFDefaultEMWLUse;
  t.IRFEMWL = IRFEMWL;
  t.IRFDefaultEMWLLED = IRFDefaultEMWLLED;
  t.TrigType = TrigType;
  t.ExtLightMax = ExtLightMax;
  t.ExtLightMin = ExtLightMin;
  t.IrisSpect = IrisSpect;
  t.IrisSpectLED = IrisSpectLED;
  t.ChangingFrequencyMmodeSingle = ChangingFrequencyMmodeSingle;
  t.ChangingFrequencyImodeSingle = ChangingFrequencyImodeSingle;
  t.ChangingFrequencyImodeMulti = ChangingFrequencyImodeMulti;
  t.TimeRangeCutNo = TimeRangeCutNo;
  t.TimeRangeCutNoMin = TimeRangeCutNoMin;
}

int CTimingSettingData::ReadBoardIni(const std::string& filePath) {
  CTesselIO::m_strFileName = filePath;
  WalkBoard<Reader>(*this, false);
  Path = filePath;
  Name = GetFileTitleFromPath(filePath);
  return 1;
}

int CTimingSettingData::WriteBoardIni() const {
  CTesselIO::m_strFileName = Path;
  WalkBoard<Writer>(*this, true);
  return 1;
}

int CTimingSettingData::ReadTDCIni(const std::string& filePath) {
  CTesselIO::m_strFileName = filePath;
  WalkTDC<Reader>(*this, kTDCTimeRanges);
  Path = filePath;
  Name = GetFileTitleFromPath(filePath);
  return 1;
}

int CTimingSettingData::WriteTDCIni() const {
  CTesselIO::m_strFileName = Path;
  WalkTDC<Writer>(*this, TDCTimeRangeCount());
  return 1;
}
