#pragma once
// Decay fit engine: sum of exponentials convolved with the IRF, amplitudes by
// weighted linear least squares, lifetimes by a coarse lattice search and a
// 3^n pattern search. All times are in channels.
#include <atomic>
#include <cstddef>

#include "platform/core/api.h"

constexpr int kDtblChannels = 8192;
constexpr int kDtblMaxComponents = 5;

// Table handed to the engine and receiving its results. The layout is shared
// with callers byte for byte.
struct DTBL {
  double data[kDtblChannels];
  double irf[kDtblChannels];
  int startCh;  // first channel of the fit range
  int endCh;    // one past the last channel of the fit range
  double reserved;
  int components;  // 1..5
  double amplitude[kDtblMaxComponents];
  double tau[kDtblMaxComponents];
  double chi2;
  double fit[kDtblChannels];
  double residual[kDtblChannels];
  double tauStep[kDtblMaxComponents];
  int fixedTau[kDtblMaxComponents];
  double scale;
  int fixedBackground;
  double background;
  int tauLimitReached;
};

static_assert(sizeof(DTBL) == 262352);
static_assert(offsetof(DTBL, data) == 0);
static_assert(offsetof(DTBL, irf) == 65536);
static_assert(offsetof(DTBL, startCh) == 131072);
static_assert(offsetof(DTBL, endCh) == 131076);
static_assert(offsetof(DTBL, reserved) == 131080);
static_assert(offsetof(DTBL, components) == 131088);
static_assert(offsetof(DTBL, amplitude) == 131096);
static_assert(offsetof(DTBL, tau) == 131136);
static_assert(offsetof(DTBL, chi2) == 131176);
static_assert(offsetof(DTBL, fit) == 131184);
static_assert(offsetof(DTBL, residual) == 196720);
static_assert(offsetof(DTBL, tauStep) == 262256);
static_assert(offsetof(DTBL, fixedTau) == 262296);
static_assert(offsetof(DTBL, scale) == 262320);
static_assert(offsetof(DTBL, fixedBackground) == 262328);
static_assert(offsetof(DTBL, background) == 262336);
static_assert(offsetof(DTBL, tauLimitReached) == 262344);

// Outcome of HALVEX_FitTable.
enum HalvexFitResult {
  HALVEX_FIT_DONE = 0,         // results written into the table
  HALVEX_FIT_STOPPED = 1,      // stopped by the flag; the table is untouched
  HALVEX_FIT_NO_MEMORY = 2,    // no working memory; the table is untouched
  HALVEX_FIT_NO_SOLUTION = 3,  // no start point solvable: chi2 NaN, amplitudes 0, fit 0
};

// Asynchronous fit on the library's worker: 1 when started, 0 for a null
// table, a fit already running or a worker that could not be started.
LUMIVEX_EXPORT int HALVEX_CalcDecayAsync(DTBL* table);
// 1 while the asynchronous fit runs.
LUMIVEX_EXPORT int HALVEX_IsNowCalcDecay();
// Copies the library's table (results after a finished fit, the input after
// a stop) into table; 0 for null.
LUMIVEX_EXPORT int HALVEX_GetCalcDecayValue(DTBL* table);
// Stops a running asynchronous fit and returns when its worker has ended.
LUMIVEX_EXPORT int HALVEX_CalcDecayStop();
// Whole fit on the calling thread into the caller's table; 0 while an
// asynchronous fit runs, else 1.
LUMIVEX_EXPORT int HALVEX_CalcDecay(DTBL* table);
LUMIVEX_EXPORT double HALVEX_ClearDTBL(DTBL* table);
LUMIVEX_EXPORT double HALVEX_CalcX2(DTBL* table);
LUMIVEX_EXPORT double HALVEX_CalcTauNR(DTBL* table, double t1, double t2);

// Re-entrant fit on the calling thread, for callers that run several fits at
// once: each call has its own working state. Results go into table; stop (may
// be null) is polled before every point. Returns a HalvexFitResult.
LUMIVEX_EXPORT int HALVEX_FitTable(DTBL* table, const std::atomic<int>* stop);

// The machine code the fits run ("AVX-512", "AVX2" or "baseline"): the
// widest the processor runs, or a narrower one that LUMIVEX_FIT_KERNELS
// (avx512, avx2 or baseline) or HALVEX_CapKernelPath names. Results are the
// same bit for bit on every path.
LUMIVEX_EXPORT const char* HALVEX_KernelPath();
// Caps the path of the fits that start from now on at the one named (as
// LUMIVEX_FIT_KERNELS); returns the path they take, or null for an unknown
// name (nothing changed).
LUMIVEX_EXPORT const char* HALVEX_CapKernelPath(const char* name);
