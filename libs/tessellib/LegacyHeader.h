// The header line of the legacy profile layout ("Soraf 5.1 Profile"): one long
// comma-separated line describing the acquisition in the terms of the older
// profile format. Kept as a record inside every profile and rebuilt whenever
// a profile is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessel {

struct LegacyCalibration {
  int32_t kind;
  float value;
  char text1[8];
  char text2[16];
};

// Value-initialised: all zero. Character items hold one character code.
struct LegacyHeader {
  char name[16];
  double value1;
  int32_t kind;  // 100 adds flag 4 to the line
  double value2;
  int32_t numbers[42];  // numbers 1 to 41 (index 0 unused)
  int64_t timeStamp;    // seconds since 1970-01-01 00:00 UTC
  int32_t flag1, flag2, flag3, flag4;
  int32_t chars[10];  // characters 1 to 9 (index 0 unused)
  int32_t modeCode;   // 1..8 "F", "HL", "HC", "HR", "QL", "QC", "QR", "EC"
  char text2[16];
  char text3[16];
  LegacyCalibration calA, calB;
  double value3;
  int32_t extKind;        // 7: extension numbers 1-3 and the character; 6: numbers 4-5
  int32_t extNumbers[6];  // extension numbers 1 to 5 (index 0 unused)
  int32_t extChar;
  char comment[1024];  // the rest of the line
};

// The whole line must fit this buffer with its terminator.
inline constexpr std::size_t kLegacyLineBuffer = 2048;

// Builds the line; the caller refuses it when it is kLegacyLineBuffer bytes or
// longer.
std::string BuildLegacyLine(const LegacyHeader& h);

// Parses a stripped line into out: 1, or -1 when the line has too few tokens
// (out then unchanged). Texts too long for their item are cut.
int ParseLegacyLine(std::string_view line, LegacyHeader& out);

// Calendar fields of a time value in UTC, and back (proleptic Gregorian, no
// time zone involved).
struct CivilTime {
  int64_t year;
  int32_t month, day, hour, minute, second;
};
CivilTime ToCivil(int64_t t);
int64_t FromCivil(const CivilTime& c);

}  // namespace tessel
