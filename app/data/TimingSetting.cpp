/*
 * Loads and stores a timing record in its two file layouts. WalkBoard and WalkTDC each name the
 * sections and keys of one layout, and the Reader or Writer passed in decides whether a visited
 * field is filled or saved. A read remembers its path in the record, and the matching write goes
 * back to that path as one batch. How many TDC time ranges are written depends on a process-wide
 * source, which has to be set before WriteTDCIni is called.
 */
#include "app/data/TimingSetting.h"

#include <algorithm>
#include <mutex>

#include "app/boardfacts/BoardKinds.h"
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

// Guards g_rangeSource, which is shared by all records.
std::mutex g_rangeSourceLock;
std::function<int()> g_rangeSource;

int TDCTimeRangeCount() {
  std::lock_guard<std::mutex> lock(g_rangeSourceLock);
  if (!g_rangeSource) return 0;
  // The source runs while the lock is held, so it must not call SetTDCTimeRangeCountSource or
  // write a TDC record itself: the mutex is not recursive. The clamp keeps WalkTDC inside its
  // arrays of 100 entries, whatever the source returns.
  return std::clamp(g_rangeSource(), 0, CTimingSettingData::kTDCTimeRanges);
}

// The two LED key forms are not interchangeable: index 3 gives "Filter_LED03" here but
// "IrisSpect_LED3" from LEDKey. Using the wrong one would make stored values read as missing.
std::string LEDKey02(const char* stem, int i) { return plat::Format("%s%02d", stem, i); }
std::string LEDKey(const char* stem, int i) { return plat::Format("%s%d", stem, i); }
std::string BoardKey(int j, const char* what) { return plat::Format("%d_%s", j, what); }
// TDCKey(7, 1, "TDC_offset") gives "07_R_TDC_offset". Board keys carry no padding and no
// direction, as in "7_TCC900_delay"; there the direction is part of the section name.
std::string TDCKey(int i, int dir, const char* what) { return plat::Format("%02d_%s_%s", i, kTDCDirection[dir], what); }

// Reads and writes share one key walk so that their orders cannot drift apart.
struct Reader {
  // The result of each read is dropped on purpose: a missing key leaves the field as it was, so
  // defaults survive. The adapter holds only a reference, so the CTesselIO must outlive it.
  const CTesselIO& io;
  void Int(const char* s, const std::string& k, int32_t& v) const { io.ReadInt(s, k.c_str(), &v); }
  void Float(const char* s, const std::string& k, float& v) const { io.ReadFloat(s, k.c_str(), &v); }
  void Double(const char* s, const std::string& k, double& v) const { io.ReadDouble(s, k.c_str(), &v); }
  void Byte(const char* s, const std::string& k, uint8_t& v) const { io.ReadByte(s, k.c_str(), &v); }
};
struct Writer {
  // Single results can be ignored here because the CTesselIO remembers a failed write and Commit()
  // reports it.
  CTesselIO& io;
  void Int(const char* s, const std::string& k, int32_t v) const { io.WriteInt(s, k.c_str(), v); }
  void Float(const char* s, const std::string& k, float v) const { io.WriteFloat(s, k.c_str(), v); }
  void Double(const char* s, const std::string& k, double v) const { io.WriteDouble(s, k.c_str(), v); }
  void Byte(const char* s, const std::string& k, uint8_t v) const { io.WriteByte(s, k.c_str(), v); }
};

// The writing flag matters only for keys that depend on LEDRecord: a read tries both the single
// and the LED forms of some of them, while a write stores the form that fits the record.
template <typename IO, typename Rec>
void WalkBoard(const IO& io, Rec& r, bool writing) {
  for (int d = 0; d < 2; ++d) {
    // Direction 1 gives the sections "Reverse_threshold" and "Reverse_timing".
    const std::string thr = plat::Format("%s_threshold", kBoardDirection[d]);
    const std::string tim = plat::Format("%s_timing", kBoardDirection[d]);
    io.Float(thr.c_str(), "StartThreshold", r.StartThreshold[d]);
    io.Float(thr.c_str(), "StopThreshold", r.StopThreshold[d]);
    io.Float(thr.c_str(), "StartZeroC", r.StartZeroC[d]);
    io.Float(thr.c_str(), "StopZeroC", r.StopZeroC[d]);
    for (int j = 0; j < CTimingSettingData::kBoardTimeRanges; ++j) {
      io.Int(tim.c_str(), BoardKey(j, "TCC900_offset1"), r.CardOffset1[d][j]);
      io.Int(tim.c_str(), BoardKey(j, "TCC900_offset2"), r.CardOffset2[d][j]);
      io.Int(tim.c_str(), BoardKey(j, "TCC900_delay"), r.CardDelay[d][j]);
      io.Byte(tim.c_str(), BoardKey(j, "TCC900_Startdivider"), r.CardStartDivider[d][j]);
      io.Byte(tim.c_str(), BoardKey(j, "TCC900_Stopdivider"), r.CardStopDivider[d][j]);
      io.Int(tim.c_str(), BoardKey(j, "Zantor_DelayTiming"), r.ZantorDelayTiming[d][j]);
      io.Int(tim.c_str(), BoardKey(j, "Zantor_Delay"), r.ZantorDelay[d][j]);
    }
  }
  // LEDRecord is not stored in the file, so it must be set on the record before a read or a write;
  // it decides which keys are used below.
  const bool led = r.LEDRecord != 0;
  io.Double(kSecEXWL, "EXWL", r.EXWL);
  io.Int(kSecFilter, "Filter", r.Filter);
  if (!writing || led)
    for (int i = 0; i < CTimingSettingData::kLEDCount; ++i)
      io.Int(kSecFilter, LEDKey02("Filter_LED", i), r.FilterLED[i]);
  io.Int(kSecFilter, "Filter_spect", r.FilterSpect);
  io.Int(kSecFilter, "Filter_life", r.FilterLife);
  io.Int(kSecFilter, "Use_EXTFIL", r.UseEXTFIL);
  io.Int(kSecIRFWL, "IRFDefaultEMWL_Use", r.IRFDefaultEMWLUse);
  // The counterpart of the LED list that follows: a write stores either this one wavelength or the
  // eight LED wavelengths, while a read accepts both.
  if (!writing || !led) io.Double(kSecIRFWL, "IRFEMWL", r.IRFEMWL);
  if (!writing || led)
    for (int i = 0; i < CTimingSettingData::kLEDCount; ++i)
      io.Double(kSecIRFWL, LEDKey02("IRFDefaultEMWL_LED", i), r.IRFDefaultEMWLLED[i]);
  io.Int(kSecTrigger, "TRIG_Type", r.TrigType);
  io.Int(kSecTrigger, "ExtLight_max", r.ExtLightMax);
  io.Int(kSecTrigger, "ExtLight_min", r.ExtLightMin);
  io.Int(kSecTrigger, "ExtTimingReverse", r.ExtTimingReverse);
  // Unlike the filter and wavelength keys above, this choice applies to reads too: a record
  // without LEDRecord ignores any LED iris keys in the file.
  if (led)
    for (int i = 0; i < CTimingSettingData::kLEDCount; ++i)
      io.Int(kSecIris, LEDKey("IrisSpect_LED", i), r.IrisSpectLED[i]);
  else
    io.Int(kSecIris, "IrisSpect", r.IrisSpect);
}

// timeRanges must not exceed kTDCTimeRanges, as it indexes the per-range arrays directly. It
// limits only the "Timing" entries; the other keys are visited even when it is 0.
template <typename IO, typename Rec>
void WalkTDC(const IO& io, Rec& r, int timeRanges) {
  io.Int(kSecThreshold, "PMTThreshold", r.PMTThreshold);
  io.Int(kSecThreshold, "RefThreshold", r.RefThreshold);
  for (int i = 0; i < timeRanges; ++i) {
    // The arrays are indexed by direction first, but the keys are visited by time range, forward
    // before reverse: 07_F_TDC_offset, 07_R_TDC_offset, then the two delay pairs. The frequency
    // has no direction and gets one key per range.
    for (int d = 0; d < 2; ++d) io.Double(kSecTiming, TDCKey(i, d, "TDC_offset"), r.TDCOffset[d][i]);
    for (int d = 0; d < 2; ++d) io.Int(kSecTiming, TDCKey(i, d, "Zantor_DelayTiming"), r.TDCZantorDelayTiming[d][i]);
    for (int d = 0; d < 2; ++d) io.Int(kSecTiming, TDCKey(i, d, "Zantor_Delay"), r.TDCZantorDelay[d][i]);
    io.Int(kSecTiming, plat::Format("%02d_Zantor_Freq", i), r.ZantorFreq[i]);
  }
  const bool led = r.LEDRecord != 0;
  io.Int(kSecFilter, "Filter", r.Filter);
  // This layout visits the LED filters whether or not LEDRecord is set, unlike WalkBoard, which
  // writes them for LED records only.
  for (int i = 0; i < CTimingSettingData::kLEDCount; ++i) io.Int(kSecFilter, LEDKey02("Filter_LED", i), r.FilterLED[i]);
  io.Int(kSecFilter, "Filter_spect", r.FilterSpect);
  io.Int(kSecFilter, "Filter_life", r.FilterLife);
  io.Int(kSecFilter, "Use_EXTFIL", r.UseEXTFIL);
  io.Double(kSecEXWL, "EXWL", r.EXWL);
  io.Int(kSecIRFWL, "IRFDefaultEMWL_Use", r.IRFDefaultEMWLUse);
  // Here the wavelength form follows LEDRecord for reads as well, so a read fills one form and
  // leaves the other as it was.
  if (led)
    for (int i = 0; i < CTimingSettingData::kLEDCount; ++i)
      io.Double(kSecIRFWL, LEDKey02("IRFDefaultEMWL_LED", i), r.IRFDefaultEMWLLED[i]);
  else
    io.Double(kSecIRFWL, "IRFEMWL", r.IRFEMWL);
  io.Int(kSecTrigger, "TRIG_Type", r.TrigType);
  io.Int(kSecTrigger, "ExtLight_max", r.ExtLightMax);
  io.Int(kSecTrigger, "ExtLight_min", r.ExtLightMin);
  if (led)
    for (int i = 0; i < CTimingSettingData::kLEDCount; ++i)
      io.Int(kSecIris, LEDKey("IrisSpect_LED", i), r.IrisSpectLED[i]);
  else
    io.Int(kSecIris, "IrisSpect", r.IrisSpect);
  io.Int(kSecForwardReverse, "ChangingFrequency_Mmode_single", r.ChangingFrequencyMmodeSingle);
  io.Int(kSecForwardReverse, "ChangingFrequency_Imode_single", r.ChangingFrequencyImodeSingle);
  io.Int(kSecForwardReverse, "ChangingFrequency_Imode_Multi", r.ChangingFrequencyImodeMulti);
  io.Int(kSecOther, "TimeRangeCutNo", r.TimeRangeCutNo);
  io.Int(kSecOther, "TimeRangeCutNoMin", r.TimeRangeCutNoMin);
}

}  // namespace

void CTimingSettingData::SetTDCTimeRangeCountSource(std::function<int()> source) {
  std::lock_guard<std::mutex> lock(g_rangeSourceLock);
  g_rangeSource = std::move(source);
}

// Covers the fields WalkTDC visits, plus LEDRecord, so that the target later picks the same LED
// keys. A field added to WalkTDC needs a line here too, or copies will silently keep their old
// value.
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
  const CTesselIO io(filePath);
  WalkBoard(Reader{io}, *this, false);
  Path = filePath;
  // The title needs a folder in the path: "TimingFiles/A.txt" gives "A", but a bare "A.txt" gives
  // an empty name.
  Name = GetFileTitleFromPath(filePath);
  return 1;
}

int CTimingSettingData::WriteBoardIni() const {
  // Path must be set by an earlier read or by the caller; an empty one would address the system
  // profile.
  CTesselIO io(Path, CTesselIO::Mode::Batch);
  WalkBoard(Writer{io}, *this, true);
  return io.Commit();
}

int CTimingSettingData::ReadTDCIni(const std::string& filePath) {
  const CTesselIO io(filePath);
  // A read visits all 100 time ranges whatever module is present, so loading does not depend on
  // the range source.
  WalkTDC(Reader{io}, *this, kTDCTimeRanges);
  Path = filePath;
  Name = GetFileTitleFromPath(filePath);
  return 1;
}

int CTimingSettingData::WriteTDCIni() const {
  CTesselIO io(Path, CTesselIO::Mode::Batch);
  // With a module of 12 time ranges, the entries 00 to 11 are written.
  WalkTDC(Writer{io}, *this, TDCTimeRangeCount());
  return io.Commit();
}

int DirectionThreshold(const CTimingSettingData& timing, int measureMode) {
  switch (measureMode) {
    case TDC_MODE_I_MULTI:
      return timing.ChangingFrequencyImodeMulti;
    case TDC_MODE_I_SINGLE:
      return timing.ChangingFrequencyImodeSingle;
    // Every mode not named above ends here, an unknown number included, so the caller gets a
    // threshold and no error sign.
    default:
      return timing.ChangingFrequencyMmodeSingle;
  }
}
