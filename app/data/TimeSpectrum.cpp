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
    for (int k = 0; k <= n; ++k) Boundary[k] = k * width + TimeRangeMin;
    for (int k = n + 1; k <= kMaxWindows; ++k) Boundary[k] = TimeRangeMax;
  }
  SpectruNum = n;
  if (ZeroBaseID != -1 && ZeroBaseID >= n) ZeroBaseID = -1;
}

int CTimeSpectrumCond::ReadIni(const std::string& filePath, const char* section, int applyRange) {
  CTesselIO::m_strFileName = filePath;
  // A key the section lacks reads as the record's own value, so it matches.
  double readMax = TimeRangeMax;
  double readMin = TimeRangeMin;
  CTesselIO::ReadDouble(section, "TimeRangeMax", &readMax);
  CTesselIO::ReadDouble(section, "TimeRangeMin", &readMin);
  if (applyRange == 1) {
    TimeRangeMax = readMax;
    TimeRangeMin = readMin;
  }
  if (plat::Format("%.10lf", readMin) != plat::Format("%.10lf", TimeRangeMin) ||
      plat::Format("%.10lf", readMax) != plat::Format("%.10lf", TimeRangeMax))
    return 0;
  CTesselIO::ReadInt(section, "SpectruNum", &SpectruNum);
  CTesselIO::ReadInt(section, "ZeroBaseID", &ZeroBaseID);
  for (int window = 1; window <= kMaxWindows; ++window) {
    CTesselIO::ReadDouble(section, CursorKey(window, 'L').c_str(), &Boundary[window - 1]);
    CTesselIO::ReadDouble(section, CursorKey(window, 'R').c_str(), &Boundary[window]);
  }
  CTesselIO::ReadDouble(section, "XUnit", &XUnit);
  CTesselIO::ReadInt(section, "TRspectacorrection", &TRspectacorrection);
  SpectruNum = std::clamp(SpectruNum, 0, kMaxWindows);
  ZeroBaseID = std::clamp(ZeroBaseID, -1, kMaxWindows);
  return 1;
}

int CTimeSpectrumCond::WriteIni(const std::string& filePath, const char* section) const {
  CTesselIO::m_strFileName = filePath;
  CTesselIO::WriteDoublePrecise(section, "TimeRangeMax", TimeRangeMax);
  // Both ends in ten decimals: reading compares them in that form.
  CTesselIO::WriteDoublePrecise(section, "TimeRangeMin", TimeRangeMin);
  CTesselIO::WriteInt(section, "SpectruNum", SpectruNum);
  CTesselIO::WriteDoublePrecise(section, "ZeroBaseID", static_cast<double>(ZeroBaseID));
  for (int window = 1; window <= kMaxWindows; ++window) {
    CTesselIO::WriteDoublePrecise(section, CursorKey(window, 'L').c_str(), Boundary[window - 1]);
    CTesselIO::WriteDoublePrecise(section, CursorKey(window, 'R').c_str(), Boundary[window]);
  }
  CTesselIO::WriteDoublePrecise(section, "XUnit", XUnit);
  CTesselIO::WriteInt(section, "TRspectacorrection", TRspectacorrection);
  return 1;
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
    s.SpectCondition.SpectrumType = spectrumType;
  };
  for (CSpectProfData& s : WindowSpectrum) clearOne(s, 0);
  clearOne(FullRangeSpectrum, 2);
  return 0;
}
