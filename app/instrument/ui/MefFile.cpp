/*
 * Stores a wavelength list through the shared integer-array routines, with the same count limit in
 * both directions.
 */
#include "app/instrument/ui/MefFile.h"

#include "app/data/TesselIO.h"
#include "platform/core/numconv.h"
#include "platform/core/profile.h"

bool ReadMefFile(const std::string& path, std::vector<int32_t>* list) {
  list->clear();
  // The count drives the reading loop: a damaged or hostile file must not.
  const std::string count = plat::GetProfileString(kMefSection, kMefCountKey, "", path);
  // A count of exactly 1000 passes; 1001 is refused while the list is still empty.
  if (plat::AtoL(count.c_str()) > kMefMaxCount) return false;
  return ReadIntArrayFromIni(*list, path, kMefSection, kMefCountKey, kMefElementKey) == 1;
}

bool WriteMefFile(const std::string& path, const std::vector<int32_t>& list) {
  // Checked before anything is written, so an oversized list leaves an existing file as it was.
  if (list.size() > static_cast<size_t>(kMefMaxCount)) return false;
  return WriteIntArrayToIni(list, path, kMefSection, kMefCountKey, kMefElementKey) == 1;
}
