// Device operations: each checks or skips against the cache, sends its
// commands through the transport and, on success, writes the new value into
// the current record and the cache.
#include <cstdlib>
#include <string>

#include "app/data/TimingSetting.h"
#include "app/instrument/Zantor.h"
#include "platform/core/numconv.h"

namespace {

// The pointer to member lets one call write the same field of both structs, so the current record
// and the cache that later skip tests read stay in step.
template <typename T>
void Put(CZantorData& record, CZantorData& cache, T CZantorData::*field, T value) {
  record.*field = value;
  cache.*field = value;
}

// The negative test comes before the cast to an unsigned type. A table of size 0 refuses every
// index.
bool InTable(int index, size_t size) { return index >= 0 && static_cast<size_t>(index) < size; }

}  // namespace

// Needs m_pCurrent and m_cache in scope, so it works inside CZantor methods. The int32_t type fits
// the flag and position fields; the per-mode trigger arrays and the double repetition frequency
// are assigned by hand instead.
#define PUT(field, value) Put<int32_t>(*m_pCurrent, m_cache, &CZantorData::field, static_cast<int32_t>(value))

int CZantor::SetStartStopMode(int mode) {
  int r = m_control.SetStartStopMode(m_nDeviceId, mode);
  if (r != ZANTOR_OK) return r;
  // The mode must be stored before the two calls below: with auto delay on, SetTriggerTiming and
  // SetTriggerDelay pick their slot from the current record's mode.
  PUT(m_startStopMode, mode);
  // With auto delay each mode keeps its own timing and delay, so a mode change sends the pair
  // cached for the new mode. Mode 1, for example, sends slot 1 of both arrays. If one of these
  // fails, the new mode stays recorded, because the device has already accepted it.
  if (m_bAutoDelay == 1) {
    int m = mode ? 1 : 0;
    r = SetTriggerTiming(m_cache.m_triggerTiming[m]);
    if (r != ZANTOR_OK) return r;
    r = SetTriggerDelay(m_cache.m_triggerDelay[m]);
  }
  return r;
}

// Sends the timing without a cache test, then stores it by mode. SetStartStopMode relies on that
// lack of a skip, since it passes in the value the cache already holds.
int CZantor::SetTriggerTiming(int timing) {
  int r = m_control.SetTriggerTiming(m_nDeviceId, timing);
  if (r != ZANTOR_OK) return r;
  // Without auto delay one timing serves both modes, so both slots get it. With auto delay the
  // slot of the mode in force changes and the other mode's value is kept for the next switch.
  if (m_bAutoDelay == 0) {
    for (int m = 0; m < 2; ++m) m_pCurrent->m_triggerTiming[m] = m_cache.m_triggerTiming[m] = timing;
  } else {
    int m = m_pCurrent->m_startStopMode ? 1 : 0;
    m_pCurrent->m_triggerTiming[m] = m_cache.m_triggerTiming[m] = timing;
  }
  return r;
}

// Stores the delay by the same slot rule as SetTriggerTiming: both slots without auto delay, the
// slot of the current mode with it.
int CZantor::SetTriggerDelay(int delay) {
  int r = m_control.SetTriggerDelay(m_nDeviceId, delay);
  if (r != ZANTOR_OK) return r;
  if (m_bAutoDelay == 0) {
    for (int m = 0; m < 2; ++m) m_pCurrent->m_triggerDelay[m] = m_cache.m_triggerDelay[m] = delay;
  } else {
    int m = m_pCurrent->m_startStopMode ? 1 : 0;
    m_pCurrent->m_triggerDelay[m] = m_cache.m_triggerDelay[m] = delay;
  }
  return r;
}

int CZantor::SetClockSource(int source) {
  if (source == m_cache.m_clockSource) return ZANTOR_OK;
  int r = m_control.SetClockSource(m_nDeviceId, source);
  if (r == ZANTOR_OK) PUT(m_clockSource, source);
  return r;
}

// -1 when the external-light record the record names does not exist.
int CZantor::ClampFrequency(int index) const {
  // Before start-up has finished the index passes unchanged, so the start sequence can send its
  // fixed frequency whatever light the record names.
  if (!m_bInitialized) return index;
  const CZantorData& r = *m_pCurrent;
  const CTimingSettingData* timing = nullptr;
  // Light source 0 is bound by the built-in light's timing, and another source on clock source 0
  // by the chosen external light. An external light on any other clock source has no bounds here
  // and keeps the index as given.
  if (r.m_lightSource == 0) {
    timing = m_pLightTiming;
  } else if (r.m_clockSource == 0) {
    if (!m_pExtLights || !InTable(r.m_extLightIndex, m_pExtLights->size())) return -1;
    timing = &(*m_pExtLights)[r.m_extLightIndex];
  }
  if (!timing) return index;
  // The bounds are frequency indexes: "max" is the lowest index, "min" the highest.
  if (index < timing->ExtLightMax) index = timing->ExtLightMax;
  // With ExtLightMax 5 and ExtLightMin 18, an index of 3 becomes 5, 20 becomes 18 and 10 stays as
  // it is.
  if (index > timing->ExtLightMin) index = timing->ExtLightMin;
  return index;
}

int CZantor::SetClockFrequency(int index) {
  // Clamping comes before the cache test, so a request outside the bounds that lands on the
  // present frequency sends nothing. A request may therefore succeed with another index than the
  // one asked for; the clamped one is recorded.
  index = ClampFrequency(index);
  if (index < 0) return ZANTOR_INVALID_ARG;
  if (index == m_cache.m_clockFrequency) return ZANTOR_OK;
  int r = m_control.SetClockFrequency(m_nDeviceId, index);
  if (r == ZANTOR_OK) PUT(m_clockFrequency, index);
  return r;
}

int CZantor::SetLightSource(int source) {
  // The old source is read before PUT overwrites it, because it decides below whether the wheel
  // has an LED to go back to.
  int before = m_cache.m_lightSource;
  PUT(m_lightSource, source);
  // Already at the external-light position: nothing would move.
  if (source != 0) return m_cache.m_ledPosition == 8 ? ZANTOR_OK : SelectLED(8);
  // Coming back from an external light returns the wheel to the LED that SelectLED noted on its
  // way to position 8. A change from 0 to 0 moves nothing.
  if (before != 0) return SelectLED(m_nLEDBeforeExternal);
  return ZANTOR_OK;
}

// Moves the LED wheel by the difference of two table entries, each counted in steps from the
// origin. It relies on the cached position being where the wheel really stands, which is why the
// position is recorded after a successful move.
int CZantor::SelectLED(int position) {
  if (m_ledTable.empty()) return ZANTOR_UNKNOWN_ERROR;
  if (!InTable(position, m_ledTable.size()) || !InTable(m_cache.m_ledPosition, m_ledTable.size()))
    return ZANTOR_INVALID_ARG;
  int current = m_ledTable[m_cache.m_ledPosition];
  int target = m_ledTable[position];
  PUT(m_ledAtOrigin, 0);
  // Position 8 stands for the external light: no LED is selected for it, and the position being
  // left is noted for SetLightSource. The inner test keeps a second request for 8 from replacing
  // that note with 8 itself.
  if (position == 8) {
    if (m_cache.m_ledPosition != 8) m_nLEDBeforeExternal = m_cache.m_ledPosition;
  } else {
    int r = m_control.SelectLED(m_nDeviceId, position);
    if (r != ZANTOR_OK) return r;
  }
  int steps = target - current;
  // The wheel is not driven backwards. From entry 300 to entry 500 it moves 200 steps; from 300 to
  // 100 the difference is -200, so it goes to the origin first and then moves the full 100.
  if (steps < 0) {
    int r = LEDOrigin();
    if (r != ZANTOR_OK) return r;
    steps = target;
  }
  int r = m_control.MoveLED(m_nDeviceId, steps);
  if (r == ZANTOR_OK) PUT(m_ledPosition, position);
  return r;
}

// Sends the wheel to its origin but leaves m_ledPosition alone. The next move must therefore count
// from the origin, as SelectLED does with steps = target, and not from the cached position.
int CZantor::LEDOrigin() {
  int atOrigin = m_pCurrent->m_ledAtOrigin;
  if (!m_bDummyMode) {
    int r = m_control.GetLEDOrigin(m_nDeviceId, &atOrigin);
    if (r != ZANTOR_OK) return r;
  }
  // A wheel already standing at the origin is moved 100 steps off it first, so that the origin
  // command starts from outside it. In dummy mode the recorded flag stands in for the device's
  // answer.
  if (atOrigin) {
    int r = m_control.MoveLED(m_nDeviceId, 100);
    if (r != ZANTOR_OK) return r;
  }
  // A failed LEO is returned even when the cache already marks the origin.
  int r = m_control.LEDOrigin(m_nDeviceId);
  if (r == ZANTOR_OK) PUT(m_ledAtOrigin, 1);
  return r;
}

// With recordOnly set, no command goes out and the state is just noted; SetExcitation uses this
// while the cover is open. Any nonzero value is stored as 1.
int CZantor::SetLED(int on, int recordOnly) {
  if (!recordOnly) {
    int r = m_control.SetLED(m_nDeviceId, on);
    if (r != ZANTOR_OK) return r;
  }
  PUT(m_ledOn, on ? 1 : 0);
  return ZANTOR_OK;
}

int CZantor::SetTriggerOut(int on, int recordOnly) {
  if (!recordOnly) {
    int r = m_control.SetTriggerOut(m_nDeviceId, on);
    if (r != ZANTOR_OK) return r;
  }
  PUT(m_triggerOutOn, on ? 1 : 0);
  return ZANTOR_OK;
}

// Returns 1 or 0 rather than a ZANTOR code; the first failing code goes to result, which may be
// null. One output is switched off before the other goes on, so the LED and the trigger output are
// not lit together.
int CZantor::SetExcitation(int on, int* result) {
  bool coverOpen = false;
  if (!m_bDummyMode) {
    int open = 0;
    int r = m_control.GetCoverSwitch(m_nDeviceId, &open);
    // This path returns without writing result, so a caller that reads it must give it a value
    // beforehand.
    if (r != ZANTOR_OK) {
      m_bCoverOpen = 0;
      return 0;
    }
    if (open) {
      m_bCoverOpen = 1;
      coverOpen = true;
    }
  }
  int first = ZANTOR_OK;
  // Keeps the first failure and tells whether this step worked, so the second command of a pair is
  // skipped when the first one fails.
  auto note = [&](int r) {
    if (first == ZANTOR_OK) first = r;
    return r == ZANTOR_OK;
  };
  int source = m_pCurrent->m_lightSource;
  // With the cover open, switching on is recorded without a command, while the opposite output is
  // still really switched off. A light source other than 0 or 1 matches neither branch, so
  // switching on sends nothing and counts as success.
  if (on && source == 0) {
    if (note(SetTriggerOut(0, 0))) note(SetLED(1, coverOpen));
  } else if (on && source == 1) {
    if (note(SetLED(0, 0))) note(SetTriggerOut(1, coverOpen));
  } else if (!on) {
    if (note(SetTriggerOut(0, coverOpen))) note(SetLED(0, coverOpen));
  }
  if (result) *result = first;
  return first == ZANTOR_OK ? 1 : 0;
}

int CZantor::SetInterlock(int enable) {
  // Reduced to 0 or 1 before the cache test, so that 5 and 1 count as the same request.
  enable = enable ? 1 : 0;
  if (enable == m_cache.m_interlock) return ZANTOR_OK;
  int r = m_control.SetInterlock(m_nDeviceId, enable);
  if (r == ZANTOR_OK) PUT(m_interlock, enable);
  return r;
}

void CZantor::PostShutterState() {
  // Does nothing without a window. The message carries no state in its parameters, so the receiver
  // has to look up the shutter position itself.
  if (m_hMainWindow) plat::PostMessage(m_hMainWindow, kShutterStateMessage, 0, 0);
}

// Opens or closes the shutter, either by its own command or, with m_bFilterShutter, by turning the
// filter wheel to or from the shutter filter. The main window is told after a real movement and
// not when the cover is open.
int CZantor::SetShutter(int open) {
  open = open ? 1 : 0;
  if (!m_bDummyMode) {
    int coverOpen = 0;
    int r = m_control.GetCoverSwitch(m_nDeviceId, &coverOpen);
    if (r != ZANTOR_OK) {
      m_bCoverOpen = 0;
      return r;
    }
    // With the cover open nothing moves: the wish is recorded and reported as success.
    if (coverOpen) {
      m_bCoverOpen = 1;
      PUT(m_shutterOpen, open);
      return ZANTOR_OK;
    }
  }
  if (m_bFilterShutter) {
    // Opening returns to the filter that stood in the beam before closing. MoveFilter writes
    // m_shutterOpen itself, so no PUT is needed in this branch.
    int r = MoveFilter(open ? m_nFilterBeforeShutter : m_nFilterShutterNo);
    if (r != ZANTOR_OK) return r;
    if (open) Sleep(1000);
  } else {
    // The order matters when the interlock follows the shutter: for an external light it goes on
    // before the shutter opens, and below it goes off after the shutter has closed. A failure here
    // leaves the shutter unmoved.
    if (m_bShutterInterlockLink == 1 && open && m_pCurrent->m_lightSource != 0) {
      int r = SetInterlock(1);
      if (r != ZANTOR_OK) return r;
    }
    int r = m_control.SetShutter(m_nDeviceId, open);
    if (r != ZANTOR_OK) return r;
    PUT(m_shutterOpen, open);
    if (open) Sleep(1000);
    if (!open && m_bShutterInterlockLink == 1) {
      r = SetInterlock(0);
      if (r != ZANTOR_OK) return r;
    }
  }
  PostShutterState();
  return ZANTOR_OK;
}

int CZantor::GratingOrigin() {
  // Without a monochromator the call succeeds and sends nothing, so callers need not test for one.
  if (!m_bUseMonochromator) return ZANTOR_OK;
  int r = m_control.GratingOrigin(m_nDeviceId);
  if (r == ZANTOR_OK) {
    PUT(m_gratingPosition, 0);
    PUT(m_gratingAtOrigin, 1);
  }
  return r;
}

int CZantor::MoveGrating(int position) {
  if (!m_bUseMonochromator) return ZANTOR_OK;
  if (!InTable(position, m_monoTable.size())) return ZANTOR_INVALID_ARG;
  PUT(m_gratingAtOrigin, 0);
  if (position == m_cache.m_gratingPosition) return ZANTOR_OK;
  // Table positions are the grating's step unit, so the move is a plain difference and may be
  // negative: from 120 to 150 sends 30, and back sends -30 without a trip to the origin.
  int r = m_control.MoveGrating(m_nDeviceId, position - m_cache.m_gratingPosition);
  if (r == ZANTOR_OK) PUT(m_gratingPosition, position);
  return r;
}

int CZantor::IrisOrigin() {
  int r = m_control.IrisOrigin(m_nDeviceId);
  if (r == ZANTOR_OK) {
    // Position 0 means the origin; the positions in the iris table count from 1.
    PUT(m_irisPosition, 0);
    PUT(m_irisAtOrigin, 1);
  }
  return r;
}

int CZantor::MoveIris(int position) {
  PUT(m_irisAtOrigin, 0);
  // Never past the table: a short table limits the iris as IrisStepMax does.
  int top = std::min<int>(m_nIrisStepMax, static_cast<int>(m_irisTable.size()));
  if (top < 1) return ZANTOR_INVALID_ARG;
  // Any request is brought into 1 to top. With a step maximum of 100 and a table of 80 entries, 95
  // becomes 80 and 0 becomes 1.
  int target = std::max(1, std::min(position, top));
  int cached = m_cache.m_irisPosition;
  if (target == cached) return ZANTOR_OK;
  if (cached > static_cast<int>(m_irisTable.size())) return ZANTOR_INVALID_ARG;
  // Position n is stored at entry n - 1. The origin has no entry and counts as 0 steps.
  int current = cached >= 1 ? m_irisTable[cached - 1] : 0;
  int targetSteps = m_irisTable[target - 1];
  int steps = targetSteps - current;
  // Small backward moves are made directly and larger ones go through the origin. With a backlash
  // of -10, going from 50 to 45 steps sends -5, but from 50 to 35 gives -15, so the iris goes to
  // its origin and then moves 35.
  if (steps < m_nBacklash) {
    int r = m_control.IrisOrigin(m_nDeviceId);
    if (r != ZANTOR_OK) return r;
    PUT(m_irisPosition, 0);
    PUT(m_irisAtOrigin, 1);
    steps = targetSteps;
  }
  int r = m_control.MoveIris(m_nDeviceId, steps);
  if (r == ZANTOR_OK) PUT(m_irisPosition, target);
  return r;
}

// Brings the filter wheel to its origin, first moving it 100 steps away if it already stands
// there. The cached filter index is not changed; the at-origin flag tells MoveFilter to count from
// 0 next time.
int CZantor::FilterOrigin() {
  int atOrigin = m_pCurrent->m_filterAtOrigin;
  if (!m_bDummyMode) {
    int r = m_control.GetFilterOrigin(m_nDeviceId, &atOrigin);
    if (r != ZANTOR_OK) return r;
  }
  if (atOrigin) {
    int r = m_control.MoveFilter(m_nDeviceId, 100);
    if (r != ZANTOR_OK) return r;
  }
  int r = m_control.FilterOrigin(m_nDeviceId);
  if (r != ZANTOR_OK) return r;
  // At the origin the wheel is off the shutter filter as far as the records go, so a filter that
  // serves as shutter counts as open.
  if (m_bFilterShutter) PUT(m_shutterOpen, 1);
  PUT(m_filterAtOrigin, 1);
  return r;
}

int CZantor::MoveFilter(int index) {
  if (!InTable(index, m_filterTable.size())) return ZANTOR_INVALID_ARG;
  // Read before the flag is cleared: at the origin the cached index does not describe where the
  // wheel stands, so neither the same-index skip nor the table lookup below may use it.
  bool wasAtOrigin = m_cache.m_filterAtOrigin != 0;
  PUT(m_filterAtOrigin, 0);
  int current = 0;
  if (!wasAtOrigin) {
    if (index == m_cache.m_filterIndex) return ZANTOR_OK;
    if (!InTable(m_cache.m_filterIndex, m_filterTable.size())) return ZANTOR_INVALID_ARG;
    current = m_filterTable[m_cache.m_filterIndex];
  }
  int target = m_filterTable[index];
  int steps = target - current;
  if (steps < 0) {
    int r = FilterOrigin();
    if (r != ZANTOR_OK) return r;
    // FilterOrigin has just set the flag. It is cleared again because the wheel is about to leave,
    // and a flag left set would make the next move count from 0.
    PUT(m_filterAtOrigin, 0);
    steps = target;
  }
  int r = m_control.MoveFilter(m_nDeviceId, steps);
  if (r != ZANTOR_OK) return r;
  PUT(m_filterIndex, index);
  if (m_bFilterShutter) {
    // Any filter but the shutter filter means open and is remembered as the one SetShutter returns
    // to. The shutter filter itself is not remembered, or opening would lead back to it.
    if (index != m_nFilterShutterNo) {
      m_nFilterBeforeShutter = index;
      PUT(m_shutterOpen, 1);
    } else {
      PUT(m_shutterOpen, 0);
    }
  }
  return r;
}

// ---- Polarizers -----------------------------------------------------------------

void CZantor::UpdatePolarizerSet() {
  int32_t* set = m_nPolarizerMode == 1 ? m_anisotropySet : m_lifetimeSet;
  const CZantorData& r = *m_pCurrent;
  set[0] = r.m_emissionAngle;
  set[1] = r.m_excitationAngle;
  set[2] = r.m_emissionAtInOut;
  set[3] = r.m_excitationAtInOut;
  set[4] = r.m_emissionAtOrigin;
  set[5] = r.m_excitationAtOrigin;
}

int CZantor::ExcitationPolarizerOrigin() {
  if (!m_bExcitationConnected) return ZANTOR_OK;
  int r = m_control.ExcitationPolarizerOrigin(m_nDeviceId);
  if (r != ZANTOR_OK) {
    // The sticky flag outlives this call: Terminate reads it and then leaves out lowering the
    // detector voltage. BeginInitialize clears it.
    m_control.m_bStickyError = 1;
    return r;
  }
  PUT(m_excitationAtOrigin, 1);
  UpdatePolarizerSet();
  return r;
}

bool CZantor::QueryEmissionPolarizer() {
  if (m_bInitialized && !IsDummy()) {
    int connected = 0;
    // A failed query keeps the last known answer instead of reporting the polarizer as gone.
    if (m_control.GetEmissionPolarizerConnected(m_nDeviceId, &connected) == ZANTOR_OK) m_bEmissionConnected = connected;
  }
  return m_bEmissionConnected != 0;
}

int CZantor::EmissionPolarizerOrigin() {
  if (!m_bEmissionConnected) return ZANTOR_OK;
  int r = m_control.EmissionPolarizerOrigin(m_nDeviceId);
  if (r != ZANTOR_OK) {
    m_control.m_bStickyError = 1;
    return r;
  }
  PUT(m_emissionAtOrigin, 1);
  UpdatePolarizerSet();
  return r;
}

// Puts the excitation polarizer at its INOUT position or, with use 0, at 0 degrees. Each move
// starts from the origin, so the table entries serve as absolute distances. Dummy mode skips the
// hardware and changes the records alone.
int CZantor::UseExcitationPolarizer(int use) {
  use = use ? 1 : 0;
  auto fail = [&](int r) {
    m_control.m_bStickyError = 1;
    return r;
  };
  if (!m_bDummyMode) {
    if (!m_bExcitationConnected || use == m_cache.m_excitationAtInOut) return ZANTOR_OK;
    int r = m_control.ExcitationPolarizerOrigin(m_nDeviceId);
    if (r != ZANTOR_OK) return fail(r);
    PUT(m_excitationAtOrigin, 0);
    r = m_control.MoveExcitationPolarizer(m_nDeviceId, m_excitationPositions[use ? 0 : 1]);
    if (r != ZANTOR_OK) return fail(r);
    // The limit is checked for the INOUT position alone; any answer but 1 means it was not reached
    // and ends the call before the records change.
    if (use) {
      int limit = 0;
      r = m_control.GetExcitationPolarizerLimit(m_nDeviceId, &limit);
      if (r != ZANTOR_OK) return fail(r);
      if (limit != 1) return fail(ZANTOR_NO_INTERRUPT);
    }
  }
  PUT(m_excitationAtInOut, use);
  if (use) {
    // Angle 2 marks INOUT for this polarizer, beside the real angles 0 and 1. The angle before it
    // is kept unless it is already 2, so that repeating the call does not lose it.
    if (m_cache.m_excitationAngle != 2)
      m_pCurrent->m_excitationAngleBefore = m_cache.m_excitationAngleBefore = m_cache.m_excitationAngle;
    PUT(m_excitationAngle, 2);
  } else {
    PUT(m_excitationAngle, 0);
  }
  UpdatePolarizerSet();
  return ZANTOR_OK;
}

int CZantor::UseEmissionPolarizer(int use) {
  use = use ? 1 : 0;
  auto fail = [&](int r) {
    m_control.m_bStickyError = 1;
    return r;
  };
  if (!m_bDummyMode) {
    if (!m_bEmissionConnected || use == m_cache.m_emissionAtInOut) return ZANTOR_OK;
    int r = m_control.EmissionPolarizerOrigin(m_nDeviceId);
    if (r != ZANTOR_OK) return fail(r);
    PUT(m_emissionAtOrigin, 0);
    r = m_control.MoveEmissionPolarizer(m_nDeviceId, m_emissionPositions[use ? 0 : 1]);
    if (r != ZANTOR_OK) return fail(r);
    if (use) {
      int limit = 0;
      // Up to three readings with two moves of 100 steps between them: a limit missed on the first
      // and second reading gets another push, and a miss on the third ends in ZANTOR_NO_INTERRUPT.
      for (int retry = 0;; ++retry) {
        r = m_control.GetEmissionPolarizerLimit(m_nDeviceId, &limit);
        if (r != ZANTOR_OK) return fail(r);
        if (limit == 1) break;
        if (retry == 2) return fail(ZANTOR_NO_INTERRUPT);
        r = m_control.MoveEmissionPolarizer(m_nDeviceId, 100);
        if (r != ZANTOR_OK) return fail(r);
      }
    }
  }
  PUT(m_emissionAtInOut, use);
  if (use) {
    // Works as for excitation, but INOUT is marked by 4 here because the emission polarizer has
    // four real angles, 0 to 3.
    if (m_cache.m_emissionAngle != 4)
      m_pCurrent->m_emissionAngleBefore = m_cache.m_emissionAngleBefore = m_cache.m_emissionAngle;
    PUT(m_emissionAngle, 4);
  } else {
    PUT(m_emissionAngle, 0);
  }
  UpdatePolarizerSet();
  return ZANTOR_OK;
}

// Turns to angle 0 (0 degrees) or 1 (90 degrees). Leaving INOUT goes through the origin to 0
// degrees first, so that the difference below starts from a known angle.
int CZantor::SetExcitationPolarizerAngle(int angle) {
  if (!m_bExcitationConnected) return ZANTOR_OK;
  auto fail = [&](int r) {
    m_control.m_bStickyError = 1;
    return r;
  };
  PUT(m_excitationAtOrigin, 0);
  if (angle == m_cache.m_excitationAngle) return ZANTOR_OK;
  if (m_cache.m_excitationAngle == 2) {
    if (m_bDummyMode) {
      PUT(m_excitationAtInOut, 0);
      PUT(m_excitationAngle, 0);
    } else if (m_cache.m_excitationAtInOut) {
      int r = m_control.ExcitationPolarizerOrigin(m_nDeviceId);
      if (r != ZANTOR_OK) return fail(r);
      r = m_control.MoveExcitationPolarizer(m_nDeviceId, m_excitationPositions[1]);
      if (r != ZANTOR_OK) return fail(r);
      PUT(m_excitationAtInOut, 0);
      PUT(m_excitationAngle, 0);
    }
  }
  // Read again because the block above may have changed it. A value still at 2 means the polarizer
  // was not brought out of INOUT, and no distance can be worked out.
  int cached = m_cache.m_excitationAngle;
  if (cached < 0 || cached > 1) return ZANTOR_UNKNOWN_ERROR;
  if (angle < 0 || angle > 1) return ZANTOR_INVALID_ARG;
  // Entry 0 of the table is INOUT, so angle n is at entry n + 1. If 0 degrees were at 50 and 90
  // degrees at 950, going from 0 to 1 would send 900; going back gives -900 and takes the route by
  // INOUT and the origin, then 50.
  int steps = m_excitationPositions[1 + angle] - m_excitationPositions[1 + cached];
  if (steps <= 0) {
    int r = UseExcitationPolarizer(1);
    if (r != ZANTOR_OK) return r;
    r = ExcitationPolarizerOrigin();
    if (r != ZANTOR_OK) return r;
    steps = m_excitationPositions[1 + angle];
  }
  int r = m_control.MoveExcitationPolarizer(m_nDeviceId, steps);
  if (r != ZANTOR_OK) return fail(r);
  PUT(m_excitationAtInOut, 0);
  PUT(m_excitationAngle, angle);
  UpdatePolarizerSet();
  return ZANTOR_OK;
}

// Follows the excitation version with angles 0 to 3 for 0, 35, 55 and 90 degrees, and 4 for INOUT.
int CZantor::SetEmissionPolarizerAngle(int angle) {
  if (!m_bEmissionConnected) return ZANTOR_OK;
  auto fail = [&](int r) {
    m_control.m_bStickyError = 1;
    return r;
  };
  PUT(m_emissionAtOrigin, 0);
  if (angle == m_cache.m_emissionAngle) return ZANTOR_OK;
  if (m_cache.m_emissionAngle == 4) {
    if (m_bDummyMode) {
      PUT(m_emissionAtInOut, 0);
      PUT(m_emissionAngle, 0);
    } else if (m_cache.m_emissionAtInOut) {
      int r = m_control.EmissionPolarizerOrigin(m_nDeviceId);
      if (r != ZANTOR_OK) return fail(r);
      r = m_control.MoveEmissionPolarizer(m_nDeviceId, m_emissionPositions[1]);
      if (r != ZANTOR_OK) return fail(r);
      PUT(m_emissionAtInOut, 0);
      PUT(m_emissionAngle, 0);
    }
  }
  int cached = m_cache.m_emissionAngle;
  if (cached < 0 || cached > 3) return ZANTOR_UNKNOWN_ERROR;
  if (angle < 0 || angle > 3) return ZANTOR_INVALID_ARG;
  int steps = m_emissionPositions[1 + angle] - m_emissionPositions[1 + cached];
  // Turning back is not done directly: the polarizer goes to INOUT, then to its origin, and covers
  // the full distance to the new angle from there.
  if (steps <= 0) {
    int r = UseEmissionPolarizer(1);
    if (r != ZANTOR_OK) return r;
    r = EmissionPolarizerOrigin();
    if (r != ZANTOR_OK) return r;
    steps = m_emissionPositions[1 + angle];
  }
  int r = m_control.MoveEmissionPolarizer(m_nDeviceId, steps);
  if (r != ZANTOR_OK) return fail(r);
  PUT(m_emissionAtInOut, 0);
  PUT(m_emissionAngle, angle);
  UpdatePolarizerSet();
  return ZANTOR_OK;
}

// One polarizer from a set: INOUT, origin, or its angle.
int CZantor::PolarizerFromSet(bool excitation, const int32_t* set) {
  int atInOut = excitation ? set[3] : set[2];
  int atOrigin = excitation ? set[5] : set[4];
  int angle = excitation ? set[1] : set[0];
  // INOUT wins over origin and origin over the angle, because the angle slot may hold the INOUT
  // mark, which the angle methods refuse.
  if (atInOut) return excitation ? UseExcitationPolarizer(1) : UseEmissionPolarizer(1);
  if (atOrigin) return excitation ? ExcitationPolarizerOrigin() : EmissionPolarizerOrigin();
  return excitation ? SetExcitationPolarizerAngle(angle) : SetEmissionPolarizerAngle(angle);
}

int CZantor::SetPolarizerMode(int arrangement) {
  // Set before any movement, because UpdatePolarizerSet, called by the methods below, writes into
  // the set this mode selects.
  m_nPolarizerMode = arrangement;
  if (!m_bInitialized) return 0;
  if (arrangement == 1) {
    int32_t set[6];
    // A copy is needed: the first polarizer call rewrites the member set from the current state,
    // which would destroy the emission values before they are used.
    std::copy(std::begin(m_anisotropySet), std::end(m_anisotropySet), set);
    UseExcitationPolarizer(1);
    return PolarizerFromSet(false, set);
  }
  int32_t set[6];
  std::copy(std::begin(m_lifetimeSet), std::end(m_lifetimeSet), set);
  int r = PolarizerFromSet(true, set);
  if (r != ZANTOR_OK) return r;
  return PolarizerFromSet(false, set);
}

void CZantor::SetRepetitionFrequency(const std::string& text, int unit) {
  double v = plat::AtoF(text.c_str());
  // Unit 0 multiplies by a million, 1 by a thousand and any other by one: "12.5" with unit 0 is
  // stored as 12500000.
  v *= unit == 0 ? 1000000.0 : unit == 1 ? 1000.0 : 1.0;
  m_pCurrent->m_repetitionFrequency = m_cache.m_repetitionFrequency = v;
}

// Brings the instrument to a record by calling the setters for the values that differ from the
// cache. Returns 1 or 0, and stops at the first failure with the steps before it already in
// effect.
int CZantor::ApplySettings(const CZantorData& record) {
  const CZantorData r = record;  // the caller's record may be the current one
  const bool init = m_bInitialized != 0;
  m_applyFailure = {};
  // During start-up each value counts as different, so the whole record goes to the setters,
  // though some of them still skip on the cache themselves.
  auto differs = [&](int32_t CZantorData::*f) { return !init || r.*f != m_cache.*f; };
  // False when the step failed; the item and its result are kept for the
  // caller's report.
  auto step = [&](ApplyItem item, int result) {
    if (result == ZANTOR_OK) return true;
    m_applyFailure = {item, result};
    return false;
  };
  if (differs(&CZantorData::m_startStopMode) && !step(ApplyItem::kStartStopMode, SetStartStopMode(r.m_startStopMode)))
    return 0;
  const int m = r.m_startStopMode ? 1 : 0;
  if ((!init || r.m_triggerTiming[m] != m_cache.m_triggerTiming[m]) &&
      !step(ApplyItem::kTriggerTiming, SetTriggerTiming(r.m_triggerTiming[m])))
    return 0;
  if ((!init || r.m_triggerDelay[m] != m_cache.m_triggerDelay[m]) &&
      !step(ApplyItem::kTriggerDelay, SetTriggerDelay(r.m_triggerDelay[m])))
    return 0;
  m_pCurrent->m_triggerTiming[1 - m] = r.m_triggerTiming[1 - m];
  m_pCurrent->m_triggerDelay[1 - m] = r.m_triggerDelay[1 - m];
  // The clock source goes before the frequency because ClampFrequency looks at the recorded source
  // when it chooses the bounds.
  if (differs(&CZantorData::m_clockSource) && !step(ApplyItem::kClockSource, SetClockSource(r.m_clockSource))) return 0;
  if (differs(&CZantorData::m_clockFrequency) &&
      !step(ApplyItem::kClockFrequency, SetClockFrequency(r.m_clockFrequency)))
    return 0;
  // Called without a comparison, since SetLightSource works out by itself whether the wheel has to
  // move.
  if (!step(ApplyItem::kLightSource, SetLightSource(r.m_lightSource))) return 0;
  if ((!init || (r.m_ledPosition != m_cache.m_ledPosition && m_cache.m_ledPosition != 8)) &&
      !step(ApplyItem::kLED, SelectLED(r.m_ledPosition)))
    return 0;
  m_pCurrent->m_extLightIndex = r.m_extLightIndex;
  if (m_bUseMonochromator && differs(&CZantorData::m_gratingPosition) &&
      !step(ApplyItem::kGrating, MoveGrating(r.m_gratingPosition)))
    return 0;
  // A filter index outside the table is passed over rather than failing the whole record.
  if (InTable(r.m_filterIndex, m_filterTable.size()) && differs(&CZantorData::m_filterIndex) &&
      !step(ApplyItem::kFilter, MoveFilter(r.m_filterIndex)))
    return 0;
  if (m_bExcitationConnected) {
    if (differs(&CZantorData::m_excitationAtInOut) &&
        !step(ApplyItem::kExcitationPolarizer, UseExcitationPolarizer(r.m_excitationAtInOut)))
      return 0;
    // The angle is applied when the record does not ask for INOUT; otherwise it would turn the
    // polarizer straight out again.
    if (r.m_excitationAtInOut == 0 && differs(&CZantorData::m_excitationAngle) &&
        !step(ApplyItem::kExcitationPolarizer, SetExcitationPolarizerAngle(r.m_excitationAngle)))
      return 0;
  }
  if (m_bEmissionConnected) {
    if (differs(&CZantorData::m_emissionAtInOut) &&
        !step(ApplyItem::kEmissionPolarizer, UseEmissionPolarizer(r.m_emissionAtInOut)))
      return 0;
    if (r.m_emissionAtInOut == 0 && differs(&CZantorData::m_emissionAngle) &&
        !step(ApplyItem::kEmissionPolarizer, SetEmissionPolarizerAngle(r.m_emissionAngle)))
      return 0;
  }
  if (differs(&CZantorData::m_irisPosition) && !step(ApplyItem::kIris, MoveIris(r.m_irisPosition))) return 0;
  return 1;
}

int CZantor::RestoreShutterAndExcitation() {
  if (SetShutter(m_saved.m_shutterOpen) != ZANTOR_OK) return 0;
  int result = 0;
  // Either saved flag is enough, because SetExcitation chooses the output from the current light
  // source and not from the flag that was set.
  if (m_saved.m_ledOn || m_saved.m_triggerOutOn) return SetExcitation(1, &result);
  return 1;
}

int CZantor::InitializePositions() {
  auto ok = [](int r) { return r == ZANTOR_OK; };
  // The shutter closes before anything else, so the light sources and wheels change behind it.
  if (!ok(SetShutter(0))) return 0;
  // With the link on, SetShutter looks after the interlock; without it, the interlock is switched
  // on here if the cache says it is off.
  if (m_bShutterInterlockLink != 1 && !m_cache.m_interlock) {
    if (!ok(m_control.SetInterlock(m_nDeviceId, 1))) return 0;
    PUT(m_interlock, 1);
  }
  if (!ok(m_control.SetLED(m_nDeviceId, 0))) return 0;
  PUT(m_ledOn, 0);
  if (!ok(m_control.SetTriggerOut(m_nDeviceId, 0))) return 0;
  PUT(m_triggerOutOn, 0);
  if (!ok(SetClockSource(0)) || !ok(SetClockFrequency(18)) || !ok(SetTriggerTiming(0)) || !ok(SetTriggerDelay(0)) ||
      !ok(SetStartStopMode(0)))
    return 0;
  if (m_bLEDEnable) {
    if (!ok(SelectLED(0)) || !ok(LEDOrigin())) return 0;
    // SelectLED(0) would not do here: the cache already says position 0, so it would send 0 steps.
    // The distance from the origin to LED 0 is sent directly instead.
    if (m_ledTable.empty() || !ok(m_control.MoveLED(m_nDeviceId, m_ledTable[0]))) return 0;
  }
  if (m_bUseMonochromator && !ok(GratingOrigin())) return 0;
  if (!ok(IrisOrigin()) || !ok(MoveIris(1))) return 0;
  // FilterOrigin sets the at-origin flag, so MoveFilter(0) moves the full distance to filter 0
  // even when the cached index is already 0.
  if (!ok(FilterOrigin()) || !ok(MoveFilter(0))) return 0;
  if (m_bExcitationConnected && (!ok(ExcitationPolarizerOrigin()) || !ok(SetExcitationPolarizerAngle(0)))) return 0;
  if (m_bEmissionConnected && (!ok(EmissionPolarizerOrigin()) || !ok(SetEmissionPolarizerAngle(0)))) return 0;
  return 1;
}
