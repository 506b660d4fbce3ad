#pragma once
// Straightforward single-threaded transcription of the fit engine and of the
// front end's search, kept as the yardstick for the fast libraries: every
// point rebuilds its curves (through the 33-slot cache) and its sums.
#include <atomic>
#include <cstdint>

#include "libs/halvex/halvex.h"
#include "libs/morvex/morvex.h"

namespace reffit {

// Whole engine fit of table (results written into it). Same result codes as
// HALVEX_FitTable.
int FitTable(DTBL* table, double tauLimit, const std::atomic<int>* stop = nullptr, int64_t* points = nullptr);

struct SearchSettings {
  int shiftStart = -2, shiftEnd = 5;
  int bgStart = -3, bgEnd = 3;
  int cancelEnable = 0;
  int extensionEnable = 1;
  int baseStart = 0, baseEnd = 5;
};

struct SearchOutcome {
  int boxes = 0;           // "Fitting Error" boxes the worker would show
  int candidates = 0;      // engine fits run, the final fit included
  bool truncated = false;  // stopped after maxCandidates
};

// The front end's work on a request that passed validation: fills the
// request's results and status as the worker does. With maxCandidates > 0 it
// stops after that many engine fits (for timing estimates; results then not
// meaningful).
void RunRequest(tagFITREQUEST* request, const SearchSettings& settings, double tauLimit, SearchOutcome* outcome,
                int maxCandidates = 0);

}  // namespace reffit
