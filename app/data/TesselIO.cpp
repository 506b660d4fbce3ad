/*
 * Gives typed access to the keys of an ini-style file on top of the platform's profile layer. The
 * writers turn a value into text and pass it to WriteText, which notes any failure in
 * m_AllWritten; the typed readers fetch text through ReadRaw and set the caller's variable only on
 * success, so defaults survive a missing key. An object opened in Batch mode must be finished with
 * Commit. The integer list functions build on this with one count key and one key per element.
 */
#include "app/data/TesselIO.h"

#include <cmath>
#include <cstring>

#include "platform/core/numconv.h"
#include "platform/core/profile.h"

namespace {

// The element key built from a format holding one integer conversion.
std::string ElementKey(const char* format, int index) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // A format of "Item%d" with index 3 gives "Item3". The compiler cannot check a format passed in
  // at run time, hence the warning switched off around this line.
  return plat::Format(format, index);
#pragma GCC diagnostic pop
}

}  // namespace

CTesselIO::CTesselIO(const std::string& fileName, Mode mode)
    : m_FileName(fileName),
      m_File(fileName, mode == Mode::Batch ? plat::ProfileWrites::Batched : plat::ProfileWrites::Immediate) {}

// Nothing here sets m_AllWritten back to true, so a write refused earlier still counts as a
// failure even when the commit itself succeeds.
int CTesselIO::Commit() {
  if (!m_File.Commit()) m_AllWritten = false;
  return WriteStatus();
}

// The profile layer refuses line breaks in section, key and value.
int CTesselIO::WriteText(const char* section, const char* key, const std::string& text) {
  // Text with an embedded NUL is refused because c_str() would end there and a shortened value
  // would be stored as if complete. The null tests come first so that the profile layer is never
  // handed a null name.
  const bool ok = section != nullptr && key != nullptr && text.find('\0') == std::string::npos &&
                  m_File.WriteString(section, key, text.c_str());
  if (!ok) m_AllWritten = false;
  return ok ? 1 : 0;
}

std::vector<std::string> CTesselIO::KeyNames(const char* section) const {
  if (section == nullptr) return {};
  return m_File.KeyNames(section);
}

// Returns 0 with out empty for a null name, a missing key or an empty value; callers cannot tell
// these apart.
int CTesselIO::ReadRaw(const char* section, const char* key, std::string& out) const {
  out.clear();
  if (section == nullptr || key == nullptr) return 0;
  char buf[kReadBufferSize];
  buf[0] = '\0';
  // The marker is the default for a missing key, which sets that case apart from an empty value. A
  // stored value equal to the marker also reads as missing.
  m_File.GetString(section, key, kMissingKeyMarker, buf, kReadBufferSize);
  buf[kReadBufferSize - 1] = '\0';
  if (std::strcmp(buf, kMissingKeyMarker) == 0) return 0;
  if (buf[0] == '\0') return 0;
  out = buf;
  // Only the text before the first tab counts: "12", a tab and "nm" give "12". A value that begins
  // with a tab returns 1 with empty text, which the list reader tests for.
  const auto tab = out.find('\t');
  if (tab != std::string::npos) out.erase(tab);
  return 1;
}

int CTesselIO::ReadValueBytes(const char* section, const char* key, std::string& out) const {
  out.clear();
  if (section == nullptr || key == nullptr || !m_File.GetValueBytes(section, key, out)) return 0;
  // Cut to the longest text that ReadRaw's buffer can hold, so both readers share one limit.
  if (out.size() >= kReadBufferSize) out.resize(kReadBufferSize - 1);
  const auto tab = out.find('\t');
  if (tab != std::string::npos) out.erase(tab);
  // Tested after the tab cut, so unlike in ReadRaw a value that begins with a tab returns 0.
  if (out.empty() || out == kMissingKeyMarker) {
    out.clear();
    return 0;
  }
  return 1;
}

int CTesselIO::WriteString(const char* section, const char* key, const std::string& value) {
  return WriteText(section, key, value);
}

// Six decimals: 0.0000004 is stored as 0.000000 and reads back as 0. WriteDoublePrecise keeps ten
// and stores 0.0000004000.
int CTesselIO::WriteDouble(const char* section, const char* key, double value) {
  return WriteText(section, key, plat::Format("%lf", value));
}

int CTesselIO::WriteDoublePrecise(const char* section, const char* key, double value) {
  return WriteText(section, key, plat::Format("%.10lf", value));
}

int CTesselIO::WriteFloat(const char* section, const char* key, float value) {
  return WriteText(section, key, plat::Format("%f", static_cast<double>(value)));
}

// Takes no section because the key always lies in kLongSection, as in ReadLong. The cast is needed
// since %ld expects a long, which is wider than int32_t on some platforms.
int CTesselIO::WriteLong(const char* key, int32_t value) {
  return WriteText(kLongSection, key, plat::Format("%ld", static_cast<long>(value)));
}

int CTesselIO::WriteULong(const char* section, const char* key, uint32_t value) {
  return WriteText(section, key, plat::Format("%lu", static_cast<unsigned long>(value)));
}

int CTesselIO::WriteInt(const char* section, const char* key, int value) {
  return WriteText(section, key, plat::Format("%d", value));
}

// Stored as a decimal number, not as a character: 65 is written as "65".
int CTesselIO::WriteByte(const char* section, const char* key, uint8_t value) {
  return WriteText(section, key, plat::Format("%d", static_cast<int>(value)));
}

int CTesselIO::ReadString(const char* section, const char* key, std::string& value) const {
  std::string text;
  if (!ReadRaw(section, key, text)) return 0;
  value = text;
  return 1;
}

// The result 1 means that the key had text, not that the text was a valid number.
int CTesselIO::ReadDouble(const char* section, const char* key, double* value) const {
  std::string text;
  if (value == nullptr || !ReadRaw(section, key, text)) return 0;
  *value = plat::AtoF(text.c_str());
  return 1;
}

int CTesselIO::ReadFloat(const char* section, const char* key, float* value) const {
  std::string text;
  if (value == nullptr || !ReadRaw(section, key, text)) return 0;
  *value = static_cast<float>(plat::AtoF(text.c_str()));
  return 1;
}

// Reads into a local first, so an infinite or NaN value returns 0 and leaves the caller's variable
// as it was.
int CTesselIO::ReadFiniteDouble(const char* section, const char* key, double* value) const {
  double v = 0.0;
  if (value == nullptr || !ReadDouble(section, key, &v) || !std::isfinite(v)) return 0;
  *value = v;
  return 1;
}

int CTesselIO::ReadFiniteFloat(const char* section, const char* key, float* value) const {
  float v = 0.0f;
  if (value == nullptr || !ReadFloat(section, key, &v) || !std::isfinite(v)) return 0;
  *value = v;
  return 1;
}

int CTesselIO::ReadLong(const char* key, int32_t* value) const {
  std::string text;
  if (value == nullptr || !ReadRaw(kLongSection, key, text)) return 0;
  *value = plat::AtoL(text.c_str());
  return 1;
}

int CTesselIO::ReadULong(const char* section, const char* key, uint32_t* value) const {
  std::string text;
  if (value == nullptr || !ReadRaw(section, key, text)) return 0;
  *value = plat::StrToUL(text.c_str(), nullptr, 10);
  return 1;
}

int CTesselIO::ReadInt(const char* section, const char* key, int* value) const {
  std::string text;
  if (value == nullptr || !ReadRaw(section, key, text)) return 0;
  *value = plat::AtoL(text.c_str());
  return 1;
}

// Only the low eight bits are kept, so a stored 300 reads as 44.
int CTesselIO::ReadByte(const char* section, const char* key, uint8_t* value) const {
  std::string text;
  if (value == nullptr || !ReadRaw(section, key, text)) return 0;
  *value = static_cast<uint8_t>(plat::StrToUL(text.c_str(), nullptr, 10) & 0xFFu);
  return 1;
}

int ReadIntArrayFromIni(std::vector<int32_t>& array, const std::string& filePath, const char* section,
                        const char* countKey, const char* elementKeyFormat) {
  const CTesselIO io(filePath);
  return ReadIntArrayFromIni(array, io, section, countKey, elementKeyFormat);
}

// The array is emptied first, so after any failure it holds nothing of its former content.
int ReadIntArrayFromIni(std::vector<int32_t>& array, const CTesselIO& io, const char* section, const char* countKey,
                        const char* elementKeyFormat) {
  array.clear();
  std::string text;
  if (!io.ReadString(section, countKey, text)) return 0;
  const int32_t count = plat::AtoL(text.c_str());
  // A count beyond any real list is a damaged file: refuse it rather than
  // allocate and read for it.
  if (count <= 0 || count > kMaxIntArrayCount || elementKeyFormat == nullptr) return 0;
  array.reserve(static_cast<std::size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    text.clear();
    // Element keys count from 0. A missing or empty element is skipped, not replaced by 0, so
    // later ones move up: a count of 3 with element 1 missing gives two entries and still returns
    // 1.
    if (io.ReadString(section, ElementKey(elementKeyFormat, i).c_str(), text) && !text.empty())
      array.push_back(plat::AtoL(text.c_str()));
  }
  return array.empty() ? 0 : 1;
}

int WriteIntArrayToIni(const std::vector<int32_t>& array, const std::string& filePath, const char* section,
                       const char* countKey, const char* elementKeyFormat) {
  CTesselIO io(filePath, CTesselIO::Mode::Batch);
  const int result = WriteIntArrayToIni(array, io, section, countKey, elementKeyFormat);
  // Commit runs even when result is already 0, so success needs both the list writes and the
  // commit.
  return io.Commit() ? result : 0;
}

int WriteIntArrayToIni(const std::vector<int32_t>& array, CTesselIO& io, const char* section, const char* countKey,
                       const char* elementKeyFormat) {
  // An empty list is stored as count 0, which the reader reports as 0 with an empty array.
  // Elements beyond a smaller new count are not removed: going from 5 to 3 leaves elements 3 and 4
  // in the file, but the reader stops at the count.
  if (!io.WriteInt(section, countKey, static_cast<int>(array.size()))) return 0;
  // Without a key format elements cannot be named, so only an empty list counts as written.
  if (elementKeyFormat == nullptr) return array.empty() ? 1 : 0;
  int result = 1;
  // Carries on after a failed element, so the others are still written while the result stays 0.
  for (std::size_t i = 0; i < array.size(); ++i) {
    if (!io.WriteInt(section, ElementKey(elementKeyFormat, static_cast<int>(i)).c_str(), array[i])) result = 0;
  }
  return result;
}
