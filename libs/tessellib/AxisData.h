// One profile in memory: its two value arrays, names, units, header values,
// the legacy header record, a comment and both condition blocks. A plain
// value type; the working set's profile list holds these by value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "libs/tessellib/ConditionBlocks.h"
#include "libs/tessellib/LegacyHeader.h"

namespace tessel {

struct AxisData {
  std::string fileName;  // the path it was read from, or the name it was added with
  std::string profName;
  std::vector<double> x;  // both empty with count 0, or both count values
  std::vector<double> y;
  int32_t count = 0;
  LegacyHeader legacyHeader{};
  std::string xUnit;  // header line 3
  std::string yUnit;  // never written to a file
  tagANALYZECONDITION analyzeCondition{};
  tagSPECTMEASCONDITION spectCondition{};
  int32_t line1Values[4] = {};
  int32_t line2Value = 0;
  uint16_t line2Code = 0;
  uint16_t line3Code = 0;
  double line3Scale = 0.0;
  std::string dataUnit;  // second unit text of header line 3
  std::string comment;

  // Store x: a copy of n values; count becomes n when it was 0, and the
  // header codes those of a profile made by the library (3 and 2).
  bool StoreX(const double* values, int32_t n);
  bool StoreY(const double* values, int32_t n);
  // Copies out exactly count values; false for a null target or another n.
  bool CopyOutX(double* dest, int32_t n) const;
  bool CopyOutY(double* dest, int32_t n) const;
  // Hands both arrays over when each holds exactly count values and n is
  // count (else false, nothing moved); the profile is left empty, count 0.
  bool MoveOut(std::vector<double>& xOut, std::vector<double>& yOut, int32_t n);
  void Clear();
};

}  // namespace tessel
