// r(t) from the VV/VH/HV/HH decays, the G factor, the normalised curve the
// fit receives, and the G-factor files (".gfa").
#include <cmath>
#include <numeric>

#include "app/data/DataManager.h"
#include "app/data/Utility.h"
#include "platform/core/numconv.h"
#include "platform/core/paths.h"
#include "platform/core/text.h"

namespace {

using Row = CAniProfData::Row;

// The excitation of a row as one number: external wavelength or LED index.
double ExcitationOf(const CMeasCondition& c) {
  // Mode 0 yields an index and other modes a wavelength, so two results can be compared sensibly
  // only when both rows use the same mode.
  return c.ExcitationMode != 0 ? c.ExternalExcitationWavelength : static_cast<double>(c.LEDSelect);
}

// The text after the last line feed is a line too: "a\nb\n" gives "a", "b" and an empty string,
// and an empty text gives one empty line. Carriage returns stay on the lines; LoadGFactorFile
// trims them and skips the empty ones.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace

// -1 means no wavelength: there is no instrument, or the index lies outside its table.
double CDataManager::LEDWavelength(int ledIndex) const {
  if (m_Instrument == nullptr) return -1.0;
  const std::vector<double>& table = m_Instrument->GetLEDWavelengths();
  if (ledIndex < 0 || static_cast<std::size_t>(ledIndex) >= table.size()) return -1.0;
  return table[static_cast<std::size_t>(ledIndex)];
}

// G is the total of HV over the total of HH, for example 1000 / 800 = 1.25. An HH total of 0
// stores -1, which CalcAnisotropy rejects. That caller already holds LockLists, so the lock must
// allow the same thread to take it again.
bool CDataManager::CalcGFactor() {
  auto lock = LockLists();
  const Series& hv = m_AniProfData.Data[CAniProfData::ROW_HV];
  const Series& hh = m_AniProfData.Data[CAniProfData::ROW_HH];
  const double sumHV = std::accumulate(hv.begin(), hv.end(), 0.0);
  const double sumHH = std::accumulate(hh.begin(), hh.end(), 0.0);
  if (sumHH == 0.0) {
    m_AniProfData.GFactor = -1.0;
    return false;
  }
  m_AniProfData.GFactor = sumHV / sumHH;
  return true;
}

// Takes the nearest entry without interpolating. On a tie the earlier one stays, as only a smaller
// distance replaces it: with entries at 500 and 520, a request for 510 uses 500. An empty table,
// or a nearest entry without a value, gives -1.
double CDataManager::GetGFactorAtWavelength(double emissionWavelength) const {
  if (m_GFactorWavelengths.empty()) return -1.0;
  std::size_t best = 0;
  double bestDistance = std::fabs(m_GFactorWavelengths[0] - emissionWavelength);
  for (std::size_t i = 1; i < m_GFactorWavelengths.size(); ++i) {
    const double d = std::fabs(m_GFactorWavelengths[i] - emissionWavelength);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  if (best >= m_GFactorValues.size()) return -1.0;
  return m_GFactorValues[best];
}

bool CDataManager::CalcAnisotropy(bool useGFactorTable, std::string& message) {
  auto lock = LockLists();
  CAniProfData& a = m_AniProfData;
  // Copied before any check, so a refused calculation has already changed the condition of the R
  // row.
  a.MeasCondition[CAniProfData::ROW_R] = a.MeasCondition[CAniProfData::ROW_VV];
  const CMeasCondition& vv = a.MeasCondition[CAniProfData::ROW_VV];
  const CMeasCondition& vh = a.MeasCondition[CAniProfData::ROW_VH];
  const CMeasCondition& hv = a.MeasCondition[CAniProfData::ROW_HV];

  const double exVV = ExcitationOf(vv);
  // External light is not compared between VV and VH.
  const double exVH = vv.ExcitationMode != 0 ? exVV : static_cast<double>(vh.LEDSelect);
  double checkA = 0.0;
  double checkB = 0.0;
  double g = -1.0;
  bool haveG = false;
  // Either source supplies G and a pair of excitations to compare. The file holds a wavelength, so
  // an LED index is converted first; with measured rows HV is compared with VV directly. A missing
  // table shows up as g = -1 and is caught by the test below.
  if (useGFactorTable) {
    checkA = m_GFactorFileExcitation;
    checkB = vv.ExcitationMode != 0 ? vv.ExternalExcitationWavelength : LEDWavelength(vv.LEDSelect);
    g = GetGFactorAtWavelength(vv.EmissionWavelength);
    haveG = true;
  } else {
    checkA = ExcitationOf(hv);
    checkB = exVV;
    haveG = CalcGFactor();
    g = a.GFactor;
  }
  if (!haveG || g < 0.0) {
    message = LoadDataText(DataManagerText::kNoGFactor);
    return false;
  }
  const Series& dataVV = a.Data[CAniProfData::ROW_VV];
  const Series& dataVH = a.Data[CAniProfData::ROW_VH];
  if (!a.RowValid[CAniProfData::ROW_VV] || !a.RowValid[CAniProfData::ROW_VH]) {
    message = LoadDataText(DataManagerText::kVVVHNotMeasured);
    return false;
  }
  if (dataVV.size() != dataVH.size() || dataVV.empty()) {
    message = LoadDataText(DataManagerText::kVVVHSizeDiffers);
    return false;
  }
  if (vv.TimeRangeIndex != vh.TimeRangeIndex) {
    message = LoadDataText(DataManagerText::kVVVHTimeRangeDiffers);
    return false;
  }
  if (exVV != exVH) {
    message = LoadDataText(DataManagerText::kVVVHExcitationDiffers);
    return false;
  }
  // Only a warning: the calculation goes on and can return true with a message set, so callers
  // should look at the message on success as well. A differing emission wavelength replaces it and
  // does refuse.
  if (checkA != checkB) message = LoadDataText(DataManagerText::kGFactorExcitationDiffers);
  if (vv.EmissionWavelength != vh.EmissionWavelength) {
    message = LoadDataText(DataManagerText::kVVVHEmissionDiffers);
    return false;
  }

  a.Time[CAniProfData::ROW_R] = a.Time[CAniProfData::ROW_VV];
  Series& r = a.Data[CAniProfData::ROW_R];
  r.assign(dataVV.size(), 0.0);
  const double bg = a.BGSetup.emissionBG;
  for (std::size_t i = 0; i < dataVV.size(); ++i) {
    double v = dataVV[i];
    double h = dataVH[i];
    // Both decays lose the same background and are cut at 0, so noise below it cannot turn counts
    // negative.
    if (a.BGSubtracted) {
      v = std::max(v - bg, 0.0);
      h = std::max(h - bg, 0.0);
    }
    // Example with g = 1 and a background of 20: counts of 320 and 120 become 300 and 100, d is
    // 500 and r is 200 / 500 = 0.4. Channels where d is 0, such as empty ones, get 0 instead of a
    // division by zero.
    const double d = v + 2.0 * g * h;
    r[i] = d != 0.0 ? (v - g * h) / d : 0.0;
  }
  a.RowValid[CAniProfData::ROW_R] = 1;
  // The fit and its residuals belonged to the previous r(t), so they are no longer valid.
  a.RowValid[CAniProfData::ROW_FIT] = 0;
  a.RowValid[CAniProfData::ROW_RESIDUAL] = 0;
  // Keeps the G actually used; when it came from the table, this replaces the measured one that
  // SaveGFactorFile would write.
  a.GFactor = g;
  return true;
}

int CDataManager::NormalizeAnisotropyCurve() {
  auto lock = LockLists();
  CAniProfData& a = m_AniProfData;
  const Series& r = a.Data[CAniProfData::ROW_R];
  double peak = 0.0;
  if (!FindPeak(r.data(), static_cast<int>(r.size()), 0, static_cast<int>(r.size()) - 1, &peak, nullptr, true))
    peak = 0.0;
  a.RNormalized.assign(r.size(), 0.0);
  a.TailFitIRF.assign(r.size(), 0.0);
  // With a peak of 0.4, a value of 0.2 becomes 0.5. When no peak is found, or it is 0, the curve
  // is copied unscaled, and the stored NormalizationPeak of 0 records that.
  for (std::size_t i = 0; i < r.size(); ++i) a.RNormalized[i] = peak != 0.0 ? r[i] / peak : r[i];
  a.NormalizationPeak = peak;
  return 1;
}

// The first non-empty line is the excitation; each later one holds a wavelength, a tab and a G
// value, and anything after a second tab is ignored. A line without a tab, or a file without
// entries, fails. Results gather in locals, so a failed load leaves the current table and path as
// they were.
bool CDataManager::LoadGFactorFile(const std::string& path) {
  std::string text;
  if (!plat::ReadWholeFile(path, text)) return false;
  bool haveExcitation = false;
  double excitation = 0.0;
  std::vector<double> wavelengths;
  std::vector<double> values;
  for (const std::string& raw : SplitLines(text)) {
    const std::string line(plat::Trim(raw));
    if (line.empty()) continue;
    if (!haveExcitation) {
      excitation = plat::AtoF(line.c_str());
      haveExcitation = true;
      continue;
    }
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) return false;
    const std::size_t next = line.find('\t', tab + 1);
    const std::string second = line.substr(tab + 1, next == std::string::npos ? std::string::npos : next - tab - 1);
    wavelengths.push_back(plat::AtoF(line.substr(0, tab).c_str()));
    values.push_back(plat::AtoF(second.c_str()));
  }
  if (wavelengths.empty()) return false;
  SetGFactorTable(std::move(wavelengths), std::move(values), excitation);
  m_GFactorFilePath = path;
  return true;
}

// Replaces the whole table. Both lists must run in parallel, since GetGFactorAtWavelength uses an
// index found in the first to read the second.
void CDataManager::SetGFactorTable(std::vector<double> wavelengths, std::vector<double> values, double excitation) {
  m_GFactorWavelengths = std::move(wavelengths);
  m_GFactorValues = std::move(values);
  m_GFactorFileExcitation = excitation;
}

bool CDataManager::SaveGFactorFile(const std::string& path) {
  auto lock = LockLists();
  const CMeasCondition& hh = m_AniProfData.MeasCondition[CAniProfData::ROW_HH];
  double excitation = hh.ExternalExcitationWavelength;
  // An LED is saved as its wavelength, not its index, because CalcAnisotropy compares the file's
  // excitation with a wavelength.
  if (hh.ExcitationMode == 0) {
    // An LED index from a loaded file may lie outside the instrument's table.
    excitation = LEDWavelength(hh.LEDSelect);
    if (excitation < 0.0) return false;
  }
  // Writes one entry in the layout LoadGFactorFile reads, with six decimals: 470 nm excitation,
  // 520 nm emission and G = 1.25 give "470.000000", then "520.000000", a tab and "1.250000".
  const std::string text =
      plat::Format("%lf\r\n", excitation) + plat::Format("%lf\t%lf\r\n", hh.EmissionWavelength, m_AniProfData.GFactor);
  return plat::WriteFileAtomic(path, text);
}
