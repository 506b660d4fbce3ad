#pragma once
// The spectral sensitivity correction curve: made from the lamp and the
// instruments tables, kept as a ".prf" table of "wavelength,factor" lines,
// and applied point by point to a spectrum. Between table points the curve
// is interpolated linearly; outside it the end values hold.
#include <string>
#include <vector>

class CSplineCorrect {
 public:
  CSplineCorrect() = default;
  virtual ~CSplineCorrect() = default;

  // False when the file does not open or a line (not a ";" comment) has no
  // ','; an empty table reads as true.
  static bool ReadTable(const std::string& path, std::vector<double>& wavelengths, std::vector<double>& values);
  // False when the arrays differ in length or the file could not be written
  // whole; an existing file is replaced only by a complete one.
  static bool WriteTable(const std::string& path, const std::vector<double>& wavelengths,
                         const std::vector<double>& values);
  // The value of a table at a wavelength (0 for an empty table).
  static double ValueAt(const std::vector<double>& wavelengths, const std::vector<double>& values, double wl);

  // 1 when the curve was loaded from correctionPath, or made from the two
  // tables and written to outputPath; else 0. A made curve that could not
  // be written counts as a failure.
  int LoadOrMake(const std::string& correctionPath, const std::string& lampPath, const std::string& instrumentsPath,
                 const std::string& outputPath);
  // Multiplies n values by the curve at their wavelengths; 0 without a curve.
  int Apply(int n, double* values, const double* wavelengths) const;

  std::vector<double> m_Wavelengths;
  std::vector<double> m_Factors;
  double m_FirstWavelength = 0.0;
  double m_LastWavelength = 1.0;
};
