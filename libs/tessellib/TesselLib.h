// Public interface of the profile file library TesselLib: one working set of
// profiles moved between the caller and two text formats on disk, single
// profile files and profile set files. Every function works on the library's
// one working set; calls must come from one thread at a time. Arrays, blocks
// and the parameter block are copied in and out; the texts returned by the
// getters stay valid until the profile list next changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "libs/tessellib/ConditionBlocks.h"
#include "platform/core/api.h"

// Set-file parameters: the fit results, cursors and comment of a decay set.
struct tagSETFILEPARAMETER {
  double Tau[5];           // "tau"
  double A[5];             // "A"
  double X2;               // "X2"
  double MaxIntensity;     // "MaxIntensity"
  int32_t CursorIndex[4];  // set-file lines 3 to 6
  int32_t NExp;            // "nexp"
  char Comment[8192];      // comment lines, separated by line ends
  uint8_t Padding8308[4];
  double Background;        // "Background"
  int32_t ExcitationShift;  // "ExcitationShift", channels
  uint8_t Padding8324[4];
};
using SETFILEPARAMETER = tagSETFILEPARAMETER;

static_assert(sizeof(tagSETFILEPARAMETER) == 8328, "tagSETFILEPARAMETER is 8328 bytes");
static_assert(alignof(tagSETFILEPARAMETER) == 8, "natural alignment");
static_assert(offsetof(tagSETFILEPARAMETER, Tau) == 0);
static_assert(offsetof(tagSETFILEPARAMETER, A) == 40);
static_assert(offsetof(tagSETFILEPARAMETER, X2) == 80);
static_assert(offsetof(tagSETFILEPARAMETER, MaxIntensity) == 88);
static_assert(offsetof(tagSETFILEPARAMETER, CursorIndex) == 96);
static_assert(offsetof(tagSETFILEPARAMETER, NExp) == 112);
static_assert(offsetof(tagSETFILEPARAMETER, Comment) == 116);
static_assert(offsetof(tagSETFILEPARAMETER, Padding8308) == 8308);
static_assert(offsetof(tagSETFILEPARAMETER, Background) == 8312);
static_assert(offsetof(tagSETFILEPARAMETER, ExcitationShift) == 8320);
static_assert(offsetof(tagSETFILEPARAMETER, Padding8324) == 8324);

// Data-type codes of the working set (TESSEL_Initialize, TESSEL_GetLoadType).
enum : int {
  TESSEL_TYPE_SPECTRUM = 1,       // spectra, or one spectrum profile
  TESSEL_TYPE_DECAY_SET = 2,      // decay set
  TESSEL_TYPE_SINGLE_DECAY = 4,   // one decay profile loaded alone
  TESSEL_TYPE_TAUFIT_SET = 8,     // decay set in tau-fit mode
  TESSEL_TYPE_ANY_DECAY_SET = 10  // either kind of decay set, before a load
};

// Results: 1 success, 0 failure; the profile readers also give -1 for a
// legacy header line with too few fields.
LUMIVEX_EXPORT int TESSEL_Initialize(int type);  // 1
LUMIVEX_EXPORT int TESSEL_Terminate();           // 2
LUMIVEX_EXPORT int TESSEL_AddAxisData(const double* x, const double* y, int count, const char* comment,
                                      const char* fileName, const char* profName);  // 3
LUMIVEX_EXPORT int TESSEL_GetAxisData(int index, double* x, double* y, int count, char* comment, int commentSize,
                                      void* reserved);                                   // 4
LUMIVEX_EXPORT const char* TESSEL_GetXUnit();                                            // 5
LUMIVEX_EXPORT const char* TESSEL_GetYUnit();                                            // 6
LUMIVEX_EXPORT int TESSEL_SetXUnit(const char* unit);                                    // 7
LUMIVEX_EXPORT int TESSEL_SetYUnit(const char* unit);                                    // 8
LUMIVEX_EXPORT int TESSEL_GetParameter(tagSETFILEPARAMETER* out);                        // 9
LUMIVEX_EXPORT int TESSEL_SetParameter(const tagSETFILEPARAMETER* in);                   // 10
LUMIVEX_EXPORT int TESSEL_LoadSetfile(const char* path);                                 // 11
LUMIVEX_EXPORT int TESSEL_SaveSetfile(const char* path);                                 // 12
LUMIVEX_EXPORT int TESSEL_GetAxisCount();                                                // 13
LUMIVEX_EXPORT int TESSEL_GetDataCount();                                                // 14
LUMIVEX_EXPORT int TESSEL_LoadSingleProfile(const char* path, int kind);                 // 15
LUMIVEX_EXPORT int TESSEL_SaveSingleProfile(const char* path);                           // 16
LUMIVEX_EXPORT const char* TESSEL_GetFileName(int index);                                // 17
LUMIVEX_EXPORT int TESSEL_GetLoadType();                                                 // 18
LUMIVEX_EXPORT int TESSEL_LoadComment(const char* path, char* buffer, int size);         // 19
LUMIVEX_EXPORT int TESSEL_GetDataCountFromIndex(int index);                              // 20
LUMIVEX_EXPORT int TESSEL_AddAnalyzeCondition(const tagANALYZECONDITION* block);         // 21
LUMIVEX_EXPORT int TESSEL_SaveWithNoSetfile(const char* folder);                         // 22
LUMIVEX_EXPORT int TESSEL_GetAnalyzeCondition(int index, tagANALYZECONDITION* out);      // 23
LUMIVEX_EXPORT int TESSEL_AddSpectMeasCondition(const tagSPECTMEASCONDITION* block);     // 24
LUMIVEX_EXPORT int TESSEL_GetSpectMeasCondition(int index, tagSPECTMEASCONDITION* out);  // 25
LUMIVEX_EXPORT const char* TESSEL_GetProfName(int index);                                // 26
// TESSEL_GetAxisData that moves the profile's arrays into x and y instead of
// copying them: the profile is left without values (count 0), its names,
// comment and blocks stay. Nothing moves when count is not the profile's.
LUMIVEX_EXPORT int TESSEL_TakeAxisData(int index, std::vector<double>* x, std::vector<double>* y, int count,
                                       char* comment, int commentSize);
// The paths of the profile files the set file names, as TESSEL_LoadSetfile
// finds them, without reading a profile; the working set is not touched.
// Their count, or -1 when the set file cannot be read.
LUMIVEX_EXPORT int TESSEL_ListSetfile(const char* path, std::vector<std::string>* paths);
