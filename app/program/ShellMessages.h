#pragma once
// The window messages File Open and the bars send (the program's numbers).
#include <cstdint>

namespace program::msg {
inline constexpr uint32_t kProfilesLoaded = 1529;   // WM_PROFILES_LOADED
inline constexpr uint32_t kMeasKindChanged = 1532;  // WM_MEAS_KIND_CHANGED
inline constexpr uint32_t kIrfChanged = 1738;       // WM_IRF_CHANGED
inline constexpr uint32_t kDeleteAllData = 1740;    // WM_DELETE_ALL_DATA
inline constexpr uint32_t kTresRebuild = 1755;      // WM_TRES_REBUILD
inline constexpr uint32_t kSaveData = 1924;         // WM_SAVE_DATA
}  // namespace program::msg
