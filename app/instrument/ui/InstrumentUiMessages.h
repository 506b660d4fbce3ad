#pragma once
// Messages the instrument dialogs' workers send to their own dialog.
#include <cstdint>

namespace instrument_ui {

// A worker's end code in lParam (wParam 0).
inline constexpr uint32_t WM_WORKER_NOTIFY = 1824;
// A detector worker's step: lParam is the string id of the step's text.
inline constexpr uint32_t WM_DETECTOR_INIT_STEP = 1924;

}  // namespace instrument_ui
