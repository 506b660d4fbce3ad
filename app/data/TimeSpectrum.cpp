/*
 * Keeps the time windows of time-resolved spectra and moves them to and from a settings section.
 * Neighbouring windows share a boundary, yet the file holds a left and a right cursor for each
 * window. ReadIni checks the stored time range against the record before it touches the windows,
 * and WriteIni collects a batch that takes effect at Commit().
 */
#include "app/data/TimeSpectrum.h"

#include <algorithm>

#include "app/data/TesselIO.h"
#include "platform/core/numconv.h"

namespace {

std::string CursorKey(int window, char side) { return plat::Format("Cursor%d%c", window, side); }

}  // namespace

CTimeSpectrumCond::CTimeSpectrumCond() {
  for (int k = 0; k <= kMaxWindows; ++k) Boundary[k] = 100.0 * k;
}

void CTimeSpectrumCond::SetSpectrumNum(int n) {
  n = std::clamp(n, 0, kMaxWindows);
  if (n > 0) {
    const double width = (TimeRangeMax - TimeRangeMin) / n;
    // For the range 0 to 1024000 and n = 4 the width is 256000: boundaries 0 to 4 run from 0 to
    // 1024000, and the unused ones, 5 to 10, collapse onto the range end.
    for (int k = 0; k <= n; ++k) Boundary[k] = k * width + TimeRangeMin;
    for (int k = n + 1; k <= kMaxWindows; ++k) Boundary[k] = TimeRangeMax;
  }
  SpectruNum = n;
  if (ZeroBaseID != -1 && ZeroBaseID >= n) ZeroBaseID = -1;
}

int CTimeSpectrumCond::ReadIni(const std::string& filePath, const char* section, int applyRange) {
  const CTesselIO io(filePath);
  // A key the section lacks reads as the record's own value, so it matches.
  double readMax = TimeRangeMax;
  double readMin = TimeRangeMin;
  io.ReadDouble(section, "TimeRangeMax", &readMax);
  io.ReadDouble(section, "TimeRangeMin", &readMin);
  if (applyRange == 1) {
    TimeRangeMax = readMax;
    TimeRangeMin = readMin;
  }
  // Comparing as text ignores differences beyond the tenth decimal. After applyRange 1 both sides
  // are the same numbers, so the check passes.
  if (plat::Format("%.10lf", readMin) != plat::Format("%.10lf", TimeRangeMin) ||
      plat::Format("%.10lf", readMax) != plat::Format("%.10lf", TimeRangeMax))
    return 0;
  io.ReadInt(section, "SpectruNum", &SpectruNum);
  io.ReadInt(section, "ZeroBaseID", &ZeroBaseID);
  for (int window = 1; window <= kMaxWindows; ++window) {
    io.ReadDouble(section, CursorKey(window, 'L').c_str(), &Boundary[window - 1]);
    // An inner boundary is read twice, and the later key wins: Cursor2L replaces what Cursor1R put
    // into Boundary[1].
    io.ReadDouble(section, CursorKey(window, 'R').c_str(), &Boundary[window]);
  }
  io.ReadDouble(section, "XUnit", &XUnit);
  io.ReadInt(section, "TRspectacorrection", &TRspectacorrection);
  SpectruNum = std::clamp(SpectruNum, 0, kMaxWindows);
  ZeroBaseID = std::clamp(ZeroBaseID, -1, kMaxWindows);
  return 1;
}

int CTimeSpectrumCond::WriteIni(const std::string& filePath, const char* section) const {
  CTesselIO io(filePath, CTesselIO::Mode::Batch);
  io.WriteDoublePrecise(section, "TimeRangeMax", TimeRangeMax);
  // Both ends in ten decimals: reading compares them in that form.
  io.WriteDoublePrecise(section, "TimeRangeMin", TimeRangeMin);
  io.WriteInt(section, "SpectruNum", SpectruNum);
  // Stored as "-1.0000000000", for example; the integer read stops at the decimal point and
  // returns -1.
  io.WriteDoublePrecise(section, "ZeroBaseID", static_cast<double>(ZeroBaseID));
  for (int window = 1; window <= kMaxWindows; ++window) {
    io.WriteDoublePrecise(section, CursorKey(window, 'L').c_str(), Boundary[window - 1]);
    io.WriteDoublePrecise(section, CursorKey(window, 'R').c_str(), Boundary[window]);
  }
  io.WriteDoublePrecise(section, "XUnit", XUnit);
  io.WriteInt(section, "TRspectacorrection", TRspectacorrection);
  return io.Commit();
}

CTimeSpectrumData::CTimeSpectrumData() {
  Clear();
  HasFullRange = 0;
}

int CTimeSpectrumData::Clear() {
  SpectrumCount = 0;
  auto clearOne = [](CSpectProfData& s, int32_t spectrumType) {
    s.Wavelength.clear();
    s.Values.clear();
    s.DisplayLinear.clear();
    s.Display.clear();
    s.PointCount = 0;
    s.Name.clear();
    s.ScanValue = 0;
    s.SupportMode = 0;
    s.PreScan = 0;
    s.AfterPreScan = 0;
    // Only the type is reset here; the other fields of the spectrum's condition keep their values.
    s.SpectCondition.SpectrumType = spectrumType;
  };
  for (CSpectProfData& s : WindowSpectrum) clearOne(s, 0);
  clearOne(FullRangeSpectrum, 2);
  return 0;
}
