#pragma once
// The multi-emission-wavelength file (".mef"): settings-file form, section
// "MEF_Table", the count and one key per wavelength (nm).
#include <cstdint>
#include <string>
#include <vector>

inline constexpr const char kMefSection[] = "MEF_Table";
inline constexpr const char kMefCountKey[] = "MultiEMWLManualCount";
inline constexpr const char kMefElementKey[] = "MultiEMWLManual%02d";
// A file announcing more wavelengths than this is refused.
inline constexpr int32_t kMefMaxCount = 1000;

// True when the file gave at least one wavelength; missing or empty keys are
// skipped. A count above kMefMaxCount reads nothing. The list is emptied first.
bool ReadMefFile(const std::string& path, std::vector<int32_t>* list);
// True when every key was written; a list above kMefMaxCount is not written.
bool WriteMefFile(const std::string& path, const std::vector<int32_t>& list);
