// Condition blocks carried with every profile across the profile file
// library boundary and into the profile files. The layout is a binary
// interface between separately built modules: little-endian, natural
// alignment, every padding byte named so that a value-initialised block is
// all zero. Blocks are passed by pointer and copied whole.
#pragma once

#include <cstddef>
#include <cstdint>

// Decay-type profiles: decays, IRFs, fits, residuals, anisotropy curves.
struct tagANALYZECONDITION {
  int32_t Version;      // 0 legacy, 1..9
  int32_t BoardType;    // 0 TCC900 card, 1 Parvel board, 2 TDC module
  int32_t BoardConfig;  // never stored in a profile file
  int32_t ChannelMode;
  int32_t TimeRangeIndex;
  int32_t TimingValue1;
  int32_t TimingValue2;
  int32_t TimingValue3;
  int32_t TimingValue4;
  int32_t ExcitationMode;  // 0 LED, 1 or 2 external light
  double ExternalExcitationWavelength;
  int32_t LEDSelect;
  // LEDSelect ends at byte 52 and the double after it needs a multiple of 8, so these four bytes
  // bring it to 56. The number in a padding name is its own offset.
  uint8_t Padding52[4];
  double ExternalFrequency;
  int32_t FrequencySelect;
  uint8_t Padding68[4];
  double CountingRate;
  int32_t IrisPosition;
  uint8_t Padding84[4];
  double EmissionWavelength;
  int32_t StopConditionIndex;
  // A four-byte float on purpose of the layout: with the index before it, it fills bytes 96 to
  // 103, so the stage position doubles start at 104 without padding.
  float StopConditionValue;
  double StagePositionX;
  double StagePositionY;
  int32_t StagePositionValid;
  int32_t TriggerNumber;
  int32_t CycleCount;
  // Starts at 132 and takes 268 bytes, which ends it at 400, a multiple of 8, so the signal rates
  // follow directly.
  char TimingFile[268];
  double SignalRate1;
  double SignalRate2;
  int32_t MeasTime;  // ms, pauses excluded
  // Holds bytes 420 to 427 so that MultiEMWL stays at 428; removing it would move the fields
  // behind it.
  uint8_t Reserved420[8];
  int32_t MultiEMWL;
  int32_t SeriesEndMark;
  // The same sum as for TimingFile: 436 + 268 = 704, again a multiple of 8 for the double that
  // follows.
  char MeasDate[268];
  double MNFactor;
  char TimeRangeName[256];
  int32_t TDCMode;
  uint8_t Padding972[4];
  double TimeRangeValue;
  int32_t ChannelCount;
  // Tail padding. ChannelCount ends at 988, and the size must be a multiple of the alignment of 8,
  // so the block is rounded up to 992; naming the bytes makes them part of the value that is
  // initialised and copied.
  uint8_t Padding988[4];
};
using ANALYZECONDITION = tagANALYZECONDITION;

// Spectra.
struct tagSPECTMEASCONDITION {
  int32_t Version;  // 0..9
  int32_t BoardType;
  int32_t LEDSelect;
  // Three 32-bit fields end at 12; these bytes bring the first double to 16. It is the one gap in
  // this block, as the later fields happen to meet their alignment.
  uint8_t Padding12[4];
  double ExternalExcitationWavelength;
  double EmissionWavelengthFrom;
  double EmissionWavelengthTo;
  double StepWidth;
  int32_t IntegCount;
  int32_t FrequencySelect;
  double ExternalFrequency;
  double DwellTime;
  int32_t ExcitationMode;
  int32_t ScanValue;
  // Spans bytes 80 to 343. The text limit below is 260 characters, which leaves room for a
  // terminating zero within the 264 bytes.
  char SourceName[264];
  int32_t Multi;           // never stored in a profile file
  char TeachingFile[264];  // never stored in a profile file
  // Placed at 612, it also serves as the filler that brings StagePositionX to 616, a multiple of
  // 8.
  int32_t StagePositionValid;
  double StagePositionX;
  double StagePositionY;
  int32_t FilterSelect;  // never stored in a profile file
  int32_t SpectrumType;  // 1 scanned, 0 window of a TRES set, 2 full range
  char MeasDate[264];
  int32_t WindowIndex;
  // Ends at 912, which is 8 * 114, so this block needs no tail padding.
  int32_t WindowCount;
};
using SPECTMEASCONDITION = tagSPECTMEASCONDITION;

// The program copies at most this many characters into each spectrum text.
inline constexpr std::size_t kSpectConditionTextMax = 260;

// The offsets below rest on these two sizes, so they are checked first, which gives a clearer
// message than a list of failed offsets.
static_assert(sizeof(float) == 4 && sizeof(double) == 8, "IEEE single and double expected");

// A changed size means a changed interface: modules built separately would copy too many or too
// few bytes. A new field therefore has to come out of reserved or padding bytes, or all modules
// must be rebuilt together.
static_assert(sizeof(tagANALYZECONDITION) == 992, "tagANALYZECONDITION is 992 bytes");
// Not implied by the offsets. On an ABI that aligns a double in a struct to 4, such as 32-bit x86
// Linux, the named padding would keep the offsets and the size as they are, and just the alignment
// would differ.
static_assert(alignof(tagANALYZECONDITION) == 8, "natural alignment");
static_assert(offsetof(tagANALYZECONDITION, Version) == 0);
static_assert(offsetof(tagANALYZECONDITION, BoardType) == 4);
static_assert(offsetof(tagANALYZECONDITION, BoardConfig) == 8);
static_assert(offsetof(tagANALYZECONDITION, ChannelMode) == 12);
static_assert(offsetof(tagANALYZECONDITION, TimeRangeIndex) == 16);
static_assert(offsetof(tagANALYZECONDITION, TimingValue1) == 20);
static_assert(offsetof(tagANALYZECONDITION, TimingValue2) == 24);
static_assert(offsetof(tagANALYZECONDITION, TimingValue3) == 28);
static_assert(offsetof(tagANALYZECONDITION, TimingValue4) == 32);
static_assert(offsetof(tagANALYZECONDITION, ExcitationMode) == 36);
static_assert(offsetof(tagANALYZECONDITION, ExternalExcitationWavelength) == 40);
static_assert(offsetof(tagANALYZECONDITION, LEDSelect) == 48);
static_assert(offsetof(tagANALYZECONDITION, Padding52) == 52);
static_assert(offsetof(tagANALYZECONDITION, ExternalFrequency) == 56);
static_assert(offsetof(tagANALYZECONDITION, FrequencySelect) == 64);
static_assert(offsetof(tagANALYZECONDITION, Padding68) == 68);
static_assert(offsetof(tagANALYZECONDITION, CountingRate) == 72);
static_assert(offsetof(tagANALYZECONDITION, IrisPosition) == 80);
static_assert(offsetof(tagANALYZECONDITION, Padding84) == 84);
static_assert(offsetof(tagANALYZECONDITION, EmissionWavelength) == 88);
static_assert(offsetof(tagANALYZECONDITION, StopConditionIndex) == 96);
static_assert(offsetof(tagANALYZECONDITION, StopConditionValue) == 100);
static_assert(offsetof(tagANALYZECONDITION, StagePositionX) == 104);
static_assert(offsetof(tagANALYZECONDITION, StagePositionY) == 112);
static_assert(offsetof(tagANALYZECONDITION, StagePositionValid) == 120);
static_assert(offsetof(tagANALYZECONDITION, TriggerNumber) == 124);
static_assert(offsetof(tagANALYZECONDITION, CycleCount) == 128);
static_assert(offsetof(tagANALYZECONDITION, TimingFile) == 132);
// Needed beside the offsets: with 264 characters the array would end at 396, the compiler would
// pad to 400, and SignalRate1 would still pass its check.
static_assert(sizeof(tagANALYZECONDITION::TimingFile) == 268);
static_assert(offsetof(tagANALYZECONDITION, SignalRate1) == 400);
static_assert(offsetof(tagANALYZECONDITION, SignalRate2) == 408);
static_assert(offsetof(tagANALYZECONDITION, MeasTime) == 416);
static_assert(offsetof(tagANALYZECONDITION, Reserved420) == 420);
static_assert(offsetof(tagANALYZECONDITION, MultiEMWL) == 428);
static_assert(offsetof(tagANALYZECONDITION, SeriesEndMark) == 432);
static_assert(offsetof(tagANALYZECONDITION, MeasDate) == 436);
// Guards the same case: 436 + 264 = 700 would be padded to 704 and leave the offset of MNFactor
// unchanged.
static_assert(sizeof(tagANALYZECONDITION::MeasDate) == 268);
static_assert(offsetof(tagANALYZECONDITION, MNFactor) == 704);
static_assert(offsetof(tagANALYZECONDITION, TimeRangeName) == 712);
static_assert(sizeof(tagANALYZECONDITION::TimeRangeName) == 256);
static_assert(offsetof(tagANALYZECONDITION, TDCMode) == 968);
static_assert(offsetof(tagANALYZECONDITION, Padding972) == 972);
static_assert(offsetof(tagANALYZECONDITION, TimeRangeValue) == 976);
static_assert(offsetof(tagANALYZECONDITION, ChannelCount) == 984);
static_assert(offsetof(tagANALYZECONDITION, Padding988) == 988);

static_assert(sizeof(tagSPECTMEASCONDITION) == 912, "tagSPECTMEASCONDITION is 912 bytes");
static_assert(alignof(tagSPECTMEASCONDITION) == 8, "natural alignment");
static_assert(offsetof(tagSPECTMEASCONDITION, Version) == 0);
static_assert(offsetof(tagSPECTMEASCONDITION, BoardType) == 4);
static_assert(offsetof(tagSPECTMEASCONDITION, LEDSelect) == 8);
static_assert(offsetof(tagSPECTMEASCONDITION, Padding12) == 12);
static_assert(offsetof(tagSPECTMEASCONDITION, ExternalExcitationWavelength) == 16);
static_assert(offsetof(tagSPECTMEASCONDITION, EmissionWavelengthFrom) == 24);
static_assert(offsetof(tagSPECTMEASCONDITION, EmissionWavelengthTo) == 32);
static_assert(offsetof(tagSPECTMEASCONDITION, StepWidth) == 40);
static_assert(offsetof(tagSPECTMEASCONDITION, IntegCount) == 48);
static_assert(offsetof(tagSPECTMEASCONDITION, FrequencySelect) == 52);
static_assert(offsetof(tagSPECTMEASCONDITION, ExternalFrequency) == 56);
static_assert(offsetof(tagSPECTMEASCONDITION, DwellTime) == 64);
static_assert(offsetof(tagSPECTMEASCONDITION, ExcitationMode) == 72);
static_assert(offsetof(tagSPECTMEASCONDITION, ScanValue) == 76);
static_assert(offsetof(tagSPECTMEASCONDITION, SourceName) == 80);
// An array a byte shorter would end at 343 and be padded to 344 for the integer behind it, so the
// offset of Multi alone would not show it.
static_assert(sizeof(tagSPECTMEASCONDITION::SourceName) == 264);
static_assert(offsetof(tagSPECTMEASCONDITION, Multi) == 344);
static_assert(offsetof(tagSPECTMEASCONDITION, TeachingFile) == 348);
static_assert(sizeof(tagSPECTMEASCONDITION::TeachingFile) == 264);
static_assert(offsetof(tagSPECTMEASCONDITION, StagePositionValid) == 612);
static_assert(offsetof(tagSPECTMEASCONDITION, StagePositionX) == 616);
static_assert(offsetof(tagSPECTMEASCONDITION, StagePositionY) == 624);
static_assert(offsetof(tagSPECTMEASCONDITION, FilterSelect) == 632);
static_assert(offsetof(tagSPECTMEASCONDITION, SpectrumType) == 636);
static_assert(offsetof(tagSPECTMEASCONDITION, MeasDate) == 640);
static_assert(sizeof(tagSPECTMEASCONDITION::MeasDate) == 264);
static_assert(offsetof(tagSPECTMEASCONDITION, WindowIndex) == 904);
static_assert(offsetof(tagSPECTMEASCONDITION, WindowCount) == 908);
// Strictly less, so that a text of the full 260 characters still leaves a byte for its terminator.
static_assert(kSpectConditionTextMax < sizeof(tagSPECTMEASCONDITION::SourceName));
