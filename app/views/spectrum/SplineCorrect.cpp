/*
 * Builds, stores and applies a sensitivity curve of wavelengths and factors. LoadOrMake prefers a
 * stored curve; failing that, it divides the instruments table by the lamp table, scales the
 * result to a maximum of 1 and writes it out. ValueAt does the lookup both while making the curve
 * and in Apply, which needs a successful LoadOrMake first.
 */
#include "app/views/spectrum/SplineCorrect.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/core/msgbox.h"
#include "platform/core/paths.h"

namespace {
bool FileExists(const std::string& path) {
  std::error_code ec;
  // The error_code overload reports a file system error as false instead of throwing.
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}
}  // namespace

bool CSplineCorrect::ReadTable(const std::string& path, std::vector<double>& wavelengths, std::vector<double>& values) {
  wavelengths.clear();
  values.clear();
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == ';') continue;
    const std::size_t comma = line.find(',');
    // One line without a comma, even a blank one, rejects the whole table, and both vectors are
    // emptied so that no partial table remains.
    if (comma == std::string::npos) {
      wavelengths.clear();
      values.clear();
      return false;
    }
    const std::size_t second = line.find(',', comma + 1);
    const std::string a = line.substr(0, comma);
    // Text after a second comma is ignored: "500,0.8,x" reads as 500 and 0.8.
    const std::string b = line.substr(comma + 1, second == std::string::npos ? std::string::npos : second - comma - 1);
    wavelengths.push_back(std::strtod(a.c_str(), nullptr));
    values.push_back(std::strtod(b.c_str(), nullptr));
  }
  return true;
}

bool CSplineCorrect::WriteTable(const std::string& path, const std::vector<double>& wavelengths,
                                const std::vector<double>& values) {
  if (wavelengths.size() != values.size()) return false;
  std::string text;
  text.reserve(wavelengths.size() * 24);
  char buf[128];
  for (std::size_t i = 0; i < wavelengths.size(); ++i) {
    // Six decimals are written, so a reloaded curve can differ slightly from the one made in
    // memory: 0.1234567 comes back as 0.123457.
    std::snprintf(buf, sizeof buf, "%lf,%lf\n", wavelengths[i], values[i]);
    text += buf;
  }
  // All or nothing: the old file stays when the new one cannot be written.
  return plat::WriteFileAtomic(path, text);
}

double CSplineCorrect::ValueAt(const std::vector<double>& wl, const std::vector<double>& v, double x) {
  const std::size_t n = std::min(wl.size(), v.size());
  if (n == 0) return 0.0;
  // Tables run either way; find the bracketing pair by walking.
  const bool rising = wl[n - 1] >= wl[0];
  // lo and hi index the smallest and largest wavelength, whichever way the table runs.
  const std::size_t lo = rising ? 0 : n - 1, hi = rising ? n - 1 : 0;
  if (x <= wl[lo]) return v[lo];
  if (x >= wl[hi]) return v[hi];
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double a = wl[i], b = wl[i + 1];
    if ((x >= a && x <= b) || (x <= a && x >= b)) {
      if (b == a) return v[i];
      // Between (400, 0.5) and (500, 1.0), x = 425 gives 0.5 + 0.5 * 25 / 100 = 0.625. Equal
      // wavelengths were handled above, so the divisor is not zero.
      return v[i] + (v[i + 1] - v[i]) * (x - a) / (b - a);
    }
  }
  return v[n - 1];
}

int CSplineCorrect::LoadOrMake(const std::string& correctionPath, const std::string& lampPath,
                               const std::string& instrumentsPath, const std::string& outputPath) {
  if (FileExists(correctionPath) && ReadTable(correctionPath, m_Wavelengths, m_Factors) && !m_Wavelengths.empty()) {
    m_FirstWavelength = m_Wavelengths.front();
    m_LastWavelength = m_Wavelengths.back();
    return 1;
  }
  m_Wavelengths.clear();
  m_Factors.clear();
  // A missing input table ends quietly, while one that exists but cannot be read shows a message.
  if (!FileExists(lampPath) || !FileExists(instrumentsPath)) return 0;
  std::vector<double> lampWl, lampV, instWl, instV;
  if (!ReadTable(lampPath, lampWl, lampV) || !ReadTable(instrumentsPath, instWl, instV)) {
    plat::MessageBox("Create correct.prf failed.", "", plat::MB_OK);
    return 0;
  }
  if (instWl.empty()) return 0;
  std::vector<double> factors(instWl.size());
  for (std::size_t i = 0; i < instWl.size(); ++i) {
    const double lamp = ValueAt(lampWl, lampV, instWl[i]);
    // The curve takes the instruments table's wavelengths. Where the lamp value is 0, the
    // instruments value is used undivided.
    factors[i] = lamp == 0.0 ? instV[i] : instV[i] / lamp;
  }
  double m = *std::max_element(factors.begin(), factors.end());
  // Factors 2, 4, 1 become 0.5, 1, 0.25. An all-zero curve is divided by 1 and stays zero.
  if (m == 0.0) m = 1.0;
  for (double& f : factors) f /= m;
  // A curve that is not on disk would switch the correction to a missing file.
  if (!WriteTable(outputPath, instWl, factors)) return 0;
  m_Wavelengths = std::move(instWl);
  m_Factors = std::move(factors);
  m_FirstWavelength = m_Wavelengths.front();
  m_LastWavelength = m_Wavelengths.back();
  return 1;
}

int CSplineCorrect::Apply(int n, double* values, const double* wavelengths) const {
  if (m_Wavelengths.empty() || m_Factors.empty()) return 0;
  for (int i = 0; i < n; ++i) values[i] *= ValueAt(m_Wavelengths, m_Factors, wavelengths[i]);
  return 1;
}
