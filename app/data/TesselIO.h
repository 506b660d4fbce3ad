// Settings-file access: every setting, condition file, timing file and data
// set index is a private-profile file. Callers name the current file, then
// read or write a batch of values by section and key. A value the file does
// not hold (or holds empty) leaves the caller's variable unchanged, so a
// record's constructor values are its defaults.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Clang cannot evaluate the std::string constructor of libstdc++ 12 at
// compile time (the fuzz builds use clang); GCC checks the constant
// initialisation.
#if defined(__clang__)
#define TESSELIO_CONSTINIT
#else
#define TESSELIO_CONSTINIT constinit
#endif

class CTesselIO {
 public:
  // Current settings file; empty means the system profile. Nobody but the
  // callers changes it; each settings record assigns it before its batch.
  static TESSELIO_CONSTINIT std::string m_strFileName;
  // Passed as the default of every read: a read returning exactly this text
  // is a missing key.
  static constexpr const char kMissingKeyMarker[] = "__CTESSELIO_ERROR_CODE_STRING__";
  // Reads fetch at most this many bytes including the terminating zero.
  static constexpr uint32_t kReadBufferSize = 1024;
  // Section of WriteLong/ReadLong.
  static constexpr const char kLongSection[] = "DataManager";

  // Writers return 1 when the write succeeded, else 0. Texts holding a line
  // break (in section, key or value) are refused: they would forge lines.
  // A null section or key writes nothing.
  static int WriteString(const char* section, const char* key, const std::string& value);
  static int WriteDouble(const char* section, const char* key, double value);         // "%lf"
  static int WriteDoublePrecise(const char* section, const char* key, double value);  // "%.10lf"
  static int WriteFloat(const char* section, const char* key, float value);           // "%f"
  static int WriteLong(const char* key, int32_t value);                               // "%ld"
  static int WriteULong(const char* section, const char* key, uint32_t value);        // "%lu"
  static int WriteInt(const char* section, const char* key, int value);               // "%d"
  static int WriteByte(const char* section, const char* key, uint8_t value);          // "%d"

  // Readers return 1 when a value was found and stored, else 0 with the
  // out-parameter untouched.
  static int ReadString(const char* section, const char* key, std::string& value);
  static int ReadDouble(const char* section, const char* key, double* value);  // atof
  static int ReadFloat(const char* section, const char* key, float* value);
  static int ReadLong(const char* key, int32_t* value);                         // atol
  static int ReadULong(const char* section, const char* key, uint32_t* value);  // strtoul
  static int ReadInt(const char* section, const char* key, int* value);         // atol
  static int ReadByte(const char* section, const char* key, uint8_t* value);    // strtoul, low 8 bits
  // The core of every reader: the value cut before its first tab. Returns
  // 0 (out empty) for a missing key, an empty value or the marker text.
  static int ReadRaw(const char* section, const char* key, std::string& out);
};

// Largest element count an int list may announce; a larger count marks a
// damaged file and reads as an empty list.
inline constexpr int32_t kMaxIntArrayCount = 10000;

// Int lists as a count key and one element key per entry (elementKeyFormat
// holds one integer conversion for the 0-based index, e.g. "MultiEMWLManual%02d").
// Read: 1 when the list ends non-empty; missing elements are closed up.
int ReadIntArrayFromIni(std::vector<int32_t>& array, const std::string& filePath, const char* section,
                        const char* countKey, const char* elementKeyFormat);
// Write: 1 when every write succeeded.
int WriteIntArrayToIni(const std::vector<int32_t>& array, const std::string& filePath, const char* section,
                       const char* countKey, const char* elementKeyFormat);
