// Settings-file access: every setting, condition file, timing file and data
// set index is a private-profile file. A CTesselIO object is bound to one
// file and reads or writes a batch of values on it by section and key. The
// file is checked on disk once, when the object is made, so a batch costs one
// check; another program's edit is seen by the next object. A value the file
// does not hold (or holds empty) leaves the caller's variable unchanged, so a
// record's constructor values are its defaults.
//
// Writes go to disk one by one, or, made as a Batch, all at once: the object
// holds them and Commit() replaces the file once. A record's write is a
// batch, so a crash or a failed replace midway leaves the previous file
// whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/profile.h"

class CTesselIO {
 public:
  // Passed as the default of every read: a read returning exactly this text
  // is a missing key.
  static constexpr const char kMissingKeyMarker[] = "__CTESSELIO_ERROR_CODE_STRING__";
  // Reads fetch at most this many bytes including the terminating zero.
  static constexpr uint32_t kReadBufferSize = 1024;
  // Section of WriteLong/ReadLong.
  static constexpr const char kLongSection[] = "DataManager";

  enum class Mode {
    Immediate,  // every write replaces the file
    Batch,      // writes are held; Commit() replaces the file once
  };

  // The settings file of this batch; empty means the system profile.
  explicit CTesselIO(const std::string& fileName, Mode mode = Mode::Immediate);
  const std::string& FileName() const { return m_FileName; }

  // Writers return 1 when the write succeeded (in a batch: was taken), else
  // 0. Texts holding a line break (in section, key or value) are refused:
  // they would forge lines. A null section or key writes nothing.
  int WriteString(const char* section, const char* key, const std::string& value);
  int WriteDouble(const char* section, const char* key, double value);         // "%lf"
  int WriteDoublePrecise(const char* section, const char* key, double value);  // "%.10lf"
  int WriteFloat(const char* section, const char* key, float value);           // "%f"
  int WriteLong(const char* key, int32_t value);                               // "%ld"
  int WriteULong(const char* section, const char* key, uint32_t value);        // "%lu"
  int WriteInt(const char* section, const char* key, int value);               // "%d"
  int WriteByte(const char* section, const char* key, uint8_t value);          // "%d"
  // 1 when every write of this object so far succeeded (also when there was
  // none), else 0: the status a record's write hands back.
  int WriteStatus() const { return m_AllWritten ? 1 : 0; }
  // Replaces the file with the batch's writes in one atomic replace and
  // returns WriteStatus(), which a failed replace makes 0 (the file then
  // stays as it was). A batch never committed writes nothing. Nothing to do
  // for Immediate writes.
  int Commit();

  // Readers return 1 when a value was found and stored, else 0 with the
  // out-parameter untouched.
  int ReadString(const char* section, const char* key, std::string& value) const;
  int ReadDouble(const char* section, const char* key, double* value) const;  // atof
  int ReadFloat(const char* section, const char* key, float* value) const;
  // As ReadDouble and ReadFloat, for numbers that must be finite: a value
  // that is none (inf, nan, beyond a float's range) reads as missing.
  int ReadFiniteDouble(const char* section, const char* key, double* value) const;
  int ReadFiniteFloat(const char* section, const char* key, float* value) const;
  int ReadLong(const char* key, int32_t* value) const;                         // atol
  int ReadULong(const char* section, const char* key, uint32_t* value) const;  // strtoul
  int ReadInt(const char* section, const char* key, int* value) const;         // atol
  int ReadByte(const char* section, const char* key, uint8_t* value) const;    // strtoul, low 8 bits
  // The core of every reader: the value cut before its first tab. Returns
  // 0 (out empty) for a missing key, an empty value or the marker text.
  int ReadRaw(const char* section, const char* key, std::string& out) const;
  // As ReadRaw, the value as the file holds its bytes, not decoded from code
  // page 932: a file name, which the file system holds as bytes.
  int ReadValueBytes(const char* section, const char* key, std::string& out) const;
  // The names of the keys of a section, first of each name, in file order.
  std::vector<std::string> KeyNames(const char* section) const;

 private:
  int WriteText(const char* section, const char* key, const std::string& text);

  std::string m_FileName;
  plat::ProfileFile m_File;
  bool m_AllWritten = true;
};

// Largest element count an int list may announce; a larger count marks a
// damaged file and reads as an empty list.
inline constexpr int32_t kMaxIntArrayCount = 10000;

// Int lists as a count key and one element key per entry (elementKeyFormat
// holds one integer conversion for the 0-based index, e.g. "MultiEMWLManual%02d").
// Read: 1 when the list ends non-empty; missing elements are closed up.
int ReadIntArrayFromIni(std::vector<int32_t>& array, const std::string& filePath, const char* section,
                        const char* countKey, const char* elementKeyFormat);
int ReadIntArrayFromIni(std::vector<int32_t>& array, const CTesselIO& io, const char* section, const char* countKey,
                        const char* elementKeyFormat);
// Write: 1 when every write succeeded.
int WriteIntArrayToIni(const std::vector<int32_t>& array, const std::string& filePath, const char* section,
                       const char* countKey, const char* elementKeyFormat);
int WriteIntArrayToIni(const std::vector<int32_t>& array, CTesselIO& io, const char* section, const char* countKey,
                       const char* elementKeyFormat);
