#pragma once
// Asynchronous fit front end: validates and copies a fit request, searches
// the IRF shift (and a free background's offset) on a worker, fitting every
// candidate with the fit engine, and keeps the best.
#include <cstddef>
#include <string>

#include "platform/core/api.h"

constexpr int kFitChannels = 8192;
constexpr int kFitMaxComponents = 5;

// Request record shared with the program byte for byte.
struct tagFITREQUEST {
  double data[kFitChannels];  // decay, normalised to its peak
  double irf[kFitChannels];   // IRF; on return as used by the final fit (windowed, shifted)
  int startCh;                // first channel of the fit range
  int endCh;                  // one past the last channel of the fit range
  int irfStartCh;             // first channel of the IRF window
  int irfEndCh;               // one past the last channel of the IRF window
  int components;             // 1..5
  double tauNRTime1;
  double tauNRTime2;
  int fixedTau[kFitMaxComponents];      // non-zero: tau[k] is held
  int autoShift;                        // non-zero: search the IRF shift
  int shift;                            // IRF shift to use, or on return the shift of the final fit
  double amplitude[kFitMaxComponents];  // out: amplitudes multiplied by scale
  double tau[kFitMaxComponents];        // lifetimes in channels
  double fit[kFitChannels];             // out: fitted curve, 0 outside the fit range
  double tauNR;
  double chi2;
  int status;  // FIT_STATUS_*
  double scale;
  int fixedBackground;
  double background;
};

static_assert(sizeof(tagFITREQUEST) == 196808);
static_assert(offsetof(tagFITREQUEST, data) == 0);
static_assert(offsetof(tagFITREQUEST, irf) == 65536);
static_assert(offsetof(tagFITREQUEST, startCh) == 131072);
static_assert(offsetof(tagFITREQUEST, endCh) == 131076);
static_assert(offsetof(tagFITREQUEST, irfStartCh) == 131080);
static_assert(offsetof(tagFITREQUEST, irfEndCh) == 131084);
static_assert(offsetof(tagFITREQUEST, components) == 131088);
static_assert(offsetof(tagFITREQUEST, tauNRTime1) == 131096);
static_assert(offsetof(tagFITREQUEST, tauNRTime2) == 131104);
static_assert(offsetof(tagFITREQUEST, fixedTau) == 131112);
static_assert(offsetof(tagFITREQUEST, autoShift) == 131132);
static_assert(offsetof(tagFITREQUEST, shift) == 131136);
static_assert(offsetof(tagFITREQUEST, amplitude) == 131144);
static_assert(offsetof(tagFITREQUEST, tau) == 131184);
static_assert(offsetof(tagFITREQUEST, fit) == 131224);
static_assert(offsetof(tagFITREQUEST, tauNR) == 196760);
static_assert(offsetof(tagFITREQUEST, chi2) == 196768);
static_assert(offsetof(tagFITREQUEST, status) == 196776);
static_assert(offsetof(tagFITREQUEST, scale) == 196784);
static_assert(offsetof(tagFITREQUEST, fixedBackground) == 196792);
static_assert(offsetof(tagFITREQUEST, background) == 196800);

constexpr int FIT_STATUS_DONE = 0;     // finished; the results are valid
constexpr int FIT_STATUS_BUSY = 2;     // refused: another request is being worked on
constexpr int FIT_STATUS_INVALID = 3;  // refused: a range, the component count or a held value is out of bounds
constexpr int FIT_STATUS_ABORTED = 4;  // stopped by MORVEX_CalcDecayStop
constexpr int FIT_STATUS_FAILED = 5;   // finished without a solvable point (e.g. an IRF without counts); no results

// 1 when the request was accepted and its worker runs; 0 for null, invalid
// (status INVALID), busy (status BUSY) or a worker that could not be started.
LUMIVEX_EXPORT int MORVEX_CalcDecayAsync(tagFITREQUEST* request);
// Progress counter and status text of the running request; returns 1 while
// the worker runs.
LUMIVEX_EXPORT int MORVEX_IsNowCalcDecay(int* progress, std::string* text);
// Copies the front end's copy of the last accepted request; 0 for null.
LUMIVEX_EXPORT int MORVEX_GetCalcDecayValue(tagFITREQUEST* request);
// Stops the running request and returns when its worker has ended, or at
// once when the worker waits for the answer to its "Fitting Error" box (the
// worker then ends with FIT_STATUS_ABORTED once the box is answered).
LUMIVEX_EXPORT int MORVEX_CalcDecayStop();
