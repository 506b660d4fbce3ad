// The messages the worker and the monitor send to the main frame, the
// progress blocks the loops fill, and the clock the loops wait on (tests give
// their own).
#pragma once

#include <atomic>
#include <cstdint>

#include "app/boards/BoardProgress.h"
#include "app/messages/MeasType.h"
#include "app/messages/Messages.h"
#include "platform/core/message.h"
#include "platform/core/sync.h"

namespace meas {

// The messages the measurement exchanges with the main frame, by the
// program's shared numbers.
inline constexpr uint32_t WM_MEAS_PROGRESS = ::WM_MEAS_PROGRESS;
inline constexpr uint32_t WM_COUNTING_RATE = ::WM_COUNTING_RATE;
inline constexpr uint32_t WM_MEAS_FINISHED = ::WM_MEAS_FINISHED;
inline constexpr uint32_t WM_MEAS_STARTED = ::WM_MEAS_STARTED;
inline constexpr uint32_t WM_MEAS_FAILED = ::WM_MEAS_FAILED;
inline constexpr uint32_t WM_COUNTING_RATE_DETAIL = ::WM_COUNTING_RATE_DETAIL;
inline constexpr uint32_t WM_PRE_MEAS_CHECK = ::WM_PRE_MEAS_CHECK;
inline constexpr uint32_t WM_SHUTTER_STATE_CHANGED = ::WM_SHUTTER_STATE_CHANGED;
inline constexpr uint32_t WM_PRE_MEAS_ADJUST = ::WM_PRE_MEAS_ADJUST;
inline constexpr uint32_t WM_ANI_UPDATE = ::WM_ANI_UPDATE;
inline constexpr uint32_t WM_SAVE_ANISOTROPY_LOG = ::WM_SAVE_ANISOTROPY_LOG;
inline constexpr uint32_t WM_ASK_USER = ::WM_ASK_USER;
inline constexpr uint32_t WM_WORKER_NOTIFY = ::WM_WORKER_NOTIFY;
inline constexpr uint32_t WM_RAISE_INSTRUMENT_IRQ0 = ::WM_RAISE_INSTRUMENT_IRQ0;

// String ids of the texts the measurement shows.
namespace text {
inline constexpr unsigned kStart = 109;
inline constexpr unsigned kStop = 110;
inline constexpr unsigned kPreProcessingFailed = 11003;
inline constexpr unsigned kRateOverAdjustAgain = 11006;
inline constexpr unsigned kTimingFailed = 11007;
inline constexpr unsigned kPmtProtectQuestion = 14007;
inline constexpr unsigned kContinueWithH = 13040;
inline constexpr unsigned kFinishDifferentTime = 13041;
}  // namespace text

// The progress records of a decay: the worker fills the record of its
// board, the board's progress window shows it as it is.
using boards::DecayProgress;
using boards::ParvelProgress;
using boards::TdcProgress;

struct SpectrumProgress {
  int32_t scanCount = 0;
  int32_t pointCount = 0;
  int32_t scan = 0;
  int32_t point = 0;
  double wavelength = 0.0;
  int32_t elapsed = 0;
};

// The millisecond clock and the sleeps of the loops. Now() wraps like the
// 32-bit counter it stands for; differences are taken modulo 2^32.
using IClock = plat::Clock;
using plat::SystemClock;

// Sleeps ms in short steps and returns early (false) once flag is set.
bool SleepUnless(IClock& clock, uint32_t ms, const std::atomic<int32_t>& flag);

}  // namespace meas
