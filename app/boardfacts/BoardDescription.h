// What the rest of the program needs to know about a kind of counting board,
// in one place: callers ask the description of the board in use
// (CCountingBoard::Description()) or of a kind stored in a condition or a
// data set (boards::DescriptionOf) instead of switching on BOARD_KIND. A new
// board adds its entry to the table in BoardDescription.cpp.
#pragma once

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/boardfacts/BoardKinds.h"

namespace boards {

// What a stop condition waits for: a count at the peak, a time, a number of
// cycles, the operator, one sweep, a count at the cursor channel, or an
// external signal.
enum class StopRole { kPeak, kTime, kCycles, kManual, kSingleShot, kCursor, kExternal };

// One row of a board's stop-condition list: the name shown, the unit of its
// value, whether it takes a value (1) at all and what it stops at. The
// confirmation and the printed stop line show a nameAlone row without its
// value.
struct StopRow {
  const char* name;
  const char* unit;
  int valueFlag;
  StopRole role;
  bool nameAlone = false;
};

// A stop index past a list's rows that conditions of an earlier list still
// carry, and the role data-set names give it.
struct LegacyStop {
  int index;
  StopRole role;
};

// The stop conditions of a board (of one TDC measure mode). count rows are
// known; the board hands out the first handedOut of them. Their values sit
// in a block of valueSlots among a condition's stop values, from valueBase.
struct StopTable {
  const StopRow* rows = nullptr;
  int count = 0;
  int handedOut = 0;
  int valueBase = 0;
  int valueSlots = 0;
  std::optional<LegacyStop> legacy;
  int manualIndex = -1;  // the row that stops only by hand
  int cursorIndex = -1;  // the row that stops at the count of the cursor channel
  // The rows an emission series may stop by: a multi-wavelength series
  // stops at a count, a time-resolved spectrum after a fixed length.
  std::vector<int> multiEmission, timeSpectrum;

  bool MultiEmissionOffers(int index) const { return std::ranges::find(multiEmission, index) != multiEmission.end(); }
  bool TimeSpectrumOffers(int index) const { return std::ranges::find(timeSpectrum, index) != timeSpectrum.end(); }

  const StopRow* At(int index) const { return index >= 0 && index < count ? &rows[index] : nullptr; }
  const char* NameAt(int index) const { return At(index) != nullptr ? rows[index].name : nullptr; }
  // A row the board hands out; null past them.
  const StopRow* HandedOutAt(int index) const { return index >= 0 && index < handedOut ? &rows[index] : nullptr; }
  // The first handed-out row of the role; -1 when none.
  int IndexOf(StopRole role) const;
  // The role a stored stop index names: a handed-out row's or the legacy
  // index's; none for another index.
  std::optional<StopRole> StoredRoleAt(int index) const;
};

// Replaces the lists with the rows a board hands out; null lists stay out.
void ListStops(const StopTable& table, std::vector<std::string>* names, std::vector<std::string>* units,
               std::vector<int>* valueFlags);

// In which board configurations (BOARD_CONFIG) a board measures.
enum class ConfigRule { kNever, kUnlessTdcOnly, kWithParvel, kWithTdc };

// The modeless window that shows a decay's progress.
enum class ProgressWindow { kNone, kCard, kParvel, kTdcMultiStop, kTdc };
// The pre-measure setting dialog before a decay.
enum class PreMeasureDialog { kNone, kCardRateCheck, kParvelRegulation, kTdcRegulation, kTdcRateCheck };
// How the instrument's interrupts meet an open pre-measurement dialog: a
// light regulation with its preview, or one that an error interrupt also
// ends while it only waits; a rate check, or one under which an opened
// cover pauses no running measurement.
enum class PreMeasureStyle { kNone, kRegulation, kRegulationEndedOnError, kRateCheck, kRateCheckKeepingTheRun };
// The board's own setup dialog in the light-source setting.
enum class SetupDialog { kNone, kCard, kParvel, kTdc };
// Which of the data manager's timing tables (LED record, external lights).
enum class TimingTables { kBoard, kTdc };
// Which setting holds the margin between excitation and emission.
enum class EmissionMarginSetting { kNone, kSmThreshold, kParvelOffset, kTdcOffset };

// How the direction of the time axis (normal or reverse) follows from the
// light source and the repetition rate, and how the range line reads:
// kFirstTwoRates: the start-stop setting under a triggered external light,
// else reverse at the first two rates; the line gives channels and
// direction. kModeThreshold: normal in the multi-stop mode; on the internal
// clock reverse up to the timing record's threshold, else the start-stop
// setting; the line adds the measure mode.
enum class DirectionRule { kNone, kFirstTwoRates, kModeThreshold };

// The three flags of a timing application (see ApplyTiming of the devices).
struct TimingFlags {
  int flag1 = 0, flag2 = 0, flag3 = 0;
};

// The timing each preparation of the worker applies for the board.
struct PreparationTimings {
  TimingFlags spectrum, decay, easySpectrum, easyDecay, anisotropy;
  // An anisotropy row applies the board's own timing where the board
  // measures; else the card's.
  bool ownAnisotropy = false;
};

// How the light of a decay is regulated with the automatic iris: always by
// the board's pre-measurement dialog, by the automatic adjustment, or by
// the adjustment in the single-stop modes only.
enum class LightAdjust { kDialog, kAutomatic, kAutomaticSingleStop };
// Where a profile's time-range name comes from: a fixed list, a list by
// channel mode, or the name stored with the profile (else the board's
// current list).
enum class RangeNameSource { kNone, kFixedList, kChannelModeList, kStoredOrBoard };
// What a profile's list line reports of the counting: the start and stop
// rates, the trigger and cycle counts, or by measure mode (cycles in the
// multi-stop mode, else rates).
enum class CountFigures { kNone, kRates, kCycles, kRatesOrCycles };
// When the Easy Measurement goes past its pre-measurement step.
enum class EasyPreMeasureSkip { kNever, kWithAutoIris, kAlways };
// How a decay's stored counting-rate ratio reads: none, a fraction (shown
// times 100) or a percentage already.
enum class RatioUnit { kNone, kFraction, kPercent };
// Where the intensity regulation finds the default repetition rate of a
// time range: the timing record, the settings' list by range, or the
// settings' table by channel mode and range.
enum class RateDefaults { kTimingRecord, kByRange, kByChannelModeAndRange };

struct BoardDescription {
  int kind = -1;  // BOARD_KIND; -1 for a number no board has
  ConfigRule measuring = ConfigRule::kNever;
  // Time ranges fall into measure modes; each mode has its own stop list and
  // its own block of stop values.
  bool hasMeasureModes = false;
  TimingTables timingTables = TimingTables::kBoard;
  // The timing record's TimeRangeCutNo ends the board's time-range list.
  bool rangesCutByTiming = false;
  // The timing applied when the board becomes the board in use.
  TimingFlags switchTiming;
  // The board can reverse start and stop.
  bool reversesData = false;
  DirectionRule direction = DirectionRule::kNone;
  // A stop condition an IRF cannot use; it stops at the peak instead. -1 none.
  int irfRefusedStop = -1;
  // The decay axis spans its range over count - 1 channels.
  bool axisToLastChannel = false;
  // The emission must keep the margin on both sides of the excitation
  // (else only above it).
  bool marginBothSides = false;
  EmissionMarginSetting marginSetting = EmissionMarginSetting::kNone;
  // Start and stop rates go through the board's setup factor (a factor
  // below 10 makes their ratio no percentage).
  bool rateBySetupFactor = false;
  // The board's own setup fixes the repetition rate of a spectrum and its
  // dwell time: the spectrum condition dialog does not offer them.
  bool rateFromBoardSetup = false;
  // The condition dialogs show the counting rate for every measure mode.
  bool rateAlways = false;
  SetupDialog setup = SetupDialog::kNone;
  StopTable stops[3];  // by measure mode; boards without modes use [0]
  // What the measurement worker does differently on the board.
  PreparationTimings timings;
  // The board's set-up follows every timing of a decay (ApplySetup).
  bool setupAfterTiming = false;
  // The board counts at its set-up's time range and clock: a spectrum and
  // the dark rate select them first.
  bool countsAtSetup = false;
  // An Easy Measurement spectrum uses the set-up's filter (where it passes
  // the excitation) rather than the timing record's, and sets the trigger
  // timing and delay of the internal clock to 0.
  bool spectrumFilterFromSetup = false;
  // An Easy Measurement decay moves the timing record's filter before its
  // timing.
  bool easyFilterFromTiming = false;
  // A decay switches the excitation on before its dark rate whatever the
  // iris (else only with the automatic iris and a stop other than the
  // cursor's).
  bool excitesBeforeDarkRate = false;
  // A decay reads the dark rate in its preparation.
  bool darkRateBeforeDecay = false;
  LightAdjust lightAdjust = LightAdjust::kDialog;
  // An Easy Measurement anisotropy pair alternates by the board's time stop
  // at the interval of the settings (else by the stop the board has).
  bool anisotropyIntervalByTime = false;
  // A time-resolved series may regulate to the largest count the
  // repetition frequency allows (TRESMaxCount).
  bool maxCountTarget = false;
  // The detector's protection also judges the last frame the board read.
  bool protectsByFrame = false;
  // The board's start and stop rates come per 100 ms with the raw counters
  // beside them, and the detector's protection judges the board's own rate
  // against the module's limit (else the card's rate against the card's).
  bool moduleRates = false;

  // What the condition dialogs ask.
  // A repetition rate chosen for a spectrum is kept within the timing record's range.
  bool spectrumRateInTimingRange = false;

  // What the shell and the views ask.
  // The stop conditions, by index, that make a series time-based (its
  // time-resolved spectrum gets the time-based flag).
  std::vector<int> timeStops;
  // The timing the light source setting applies; with checksTrigger the
  // board then checks its trigger input.
  TimingFlags lightTiming;
  bool checksTrigger = false;
  // The light-source setting offers the board's own set-up; with
  // setupOnPermission only where the board's setup allows it, and it is
  // applied at OK only where the board measures.
  bool lightSettingSetup = false;
  bool setupOnPermission = false;
  // The set-up at OK takes the time range that suits an external rate.
  bool setupTakesTimeRange = false;
  // The board drives the internal LED where it measures.
  bool drivesInternalLed = false;
  // Shown when the board refuses to reverse its data (a number follows); null: none.
  const char* reverseErrorFormat = nullptr;
  // The timing the intensity regulation applies after its set-up.
  TimingFlags irisTiming;
  RateDefaults rateDefaults = RateDefaults::kTimingRecord;
  RatioUnit ratio = RatioUnit::kNone;
  // A spectrum with a fine step offers a pre-scan.
  bool offersPreScan = false;
  // Anisotropy is not measured with this board: choosing it selects the
  // first board of the list.
  bool anisotropyOnFirstBoard = false;
  // The board has a timing adjustment whose run disables the commands.
  bool hasTimingAdjust = false;
  // The board reports being unplugged.
  bool reportsDetach = false;
  // The lifetime view's cursor goes to the board's stop channel when a
  // measurement starts.
  bool cursorAtStopChannel = false;
  // The stop condition of a single sweep (no trigger count); -1 none.
  int singleShotStop = -1;
  RangeNameSource rangeNames = RangeNameSource::kNone;
  // The board's own time-range names: one list (kFixedList), or one per
  // channel mode from firstChannelMode on (kChannelModeList).
  std::vector<std::span<const char* const>> rangeLists;
  int firstChannelMode = 0;
  CountFigures counts = CountFigures::kNone;
  // The anisotropy and Easy Measurement fills carry the board's timing
  // values (else only the lifetime fill does).
  bool timingValuesInEveryFill = false;
  // An Easy spectrum takes the LED's wavelength as its excitation.
  bool easyLedExcitation = false;
  EasyPreMeasureSkip easyPreMeasureSkip = EasyPreMeasureSkip::kNever;

  // The board's own time-range names at a channel mode; empty where it has
  // none (the module names its ranges itself).
  std::span<const char* const> RangeNamesAt(int channelMode) const;
  // One of them; null for an index outside the list.
  const char* RangeNameAt(int channelMode, int timeRangeIndex) const;
  bool IsTimeStop(int index) const { return std::ranges::find(timeStops, index) != timeStops.end(); }
  // The Easy Measurement goes past its pre-measurement step.
  bool SkipsEasyPreMeasure(int boardConfig, bool irisAutomatic) const;
  // The IRF list shows the start and stop rates in this configuration.
  bool IrfListShowsRates(int boardConfig) const;

  bool Known() const { return kind >= 0; }
  bool Is(BOARD_KIND k) const { return kind == k; }
  bool UsesTdcTables() const { return timingTables == TimingTables::kTdc; }
  // The board measures in this board configuration.
  bool MeasuresIn(int boardConfig) const;
  // The stop list of a measure mode; null for a mode the board lacks.
  const StopTable* StopsOf(int measureMode) const;
  // The same, where a mode the board lacks lists the single-stop rows;
  // null only for a number no board has.
  const StopTable* ListedStops(int measureMode) const;
  // The stop index that stops only by hand; -1 when none.
  int ManualStopIndex(int measureMode) const;
  // Where the measure mode's stop values start among a condition's; the
  // block at 0 for a mode the board lacks.
  int StopValueBase(int measureMode) const;
  // How many stop values a condition file holds for the board: its blocks,
  // or all of them for a number no board has.
  int StopValueCount() const;
  // The column of the default stop-condition tables (0 card, 1 Parvel,
  // 2 + mode TDC).
  int DefaultStopColumn(int measureMode) const;
  ProgressWindow ProgressWindowIn(int boardConfig, int measureMode) const;
  PreMeasureDialog PreMeasureDialogOf(int measureMode) const;
  // The margin setting's value among the three.
  double EmissionMargin(double smThreshold, double parvelOffset, double tdcOffset) const;
  // The stop index at the cursor channel's count; -1 when none.
  int CursorStopIndex(int measureMode) const;
  // The board has a stop at the cursor channel's count (in some mode).
  bool HasCursorStop() const;
  // A stop at a count: the peak's, or the cursor channel's.
  bool IsCountStop(int measureMode, int condition) const;
  // The measure mode is the multi-stop one.
  bool MultiStopIn(int measureMode) const;
  // The automatic adjustment regulates a decay's light in the measure mode.
  bool AutoAdjustsIn(int measureMode) const;
  // A series with the stop condition measures each wavelength for the same
  // length (time, cycles or a single shot) in the board configuration.
  bool IsFixedLengthStop(int boardConfig, int measureMode, int condition) const;
  // The counting ratio of the board with its set-up factor is a percentage.
  bool RatioIsPercentage(double setupFactor) const { return !rateBySetupFactor || setupFactor >= 10.0; }
};

// The counting ratio as the counting-rate windows show it: "%7.3lf" of the
// ratio in percent, or "-" where it is no percentage.
std::string RatioText(double ratio, bool percentage);

// How the interrupts meet the pre-measurement dialog while it is open.
PreMeasureStyle StyleOf(PreMeasureDialog dialog);

// The description of a stored kind; a neutral entry (Known() false) for a
// number no board has.
const BoardDescription& DescriptionOf(int kind);
// Every board's description, by kind.
std::span<const BoardDescription> Descriptions();
// The stop list of a column of the default stop-condition tables (see
// DefaultStopColumn); null for a column no board has.
const StopTable* StopsOfColumn(int column);
// The board whose timing an anisotropy row applies with useBoard selected
// in boardConfig: the board in use where it measures and has a row timing
// of its own, else the card.
const BoardDescription& AnisotropyTimingOf(int useBoard, int boardConfig);
// The board whose timing and progress a measurement uses with useBoard
// selected in boardConfig: the card or the Parvel board where they measure,
// else the TDC module.
const BoardDescription& MeasuringBoardOf(int useBoard, int boardConfig);
// The board whose timing the intensity regulation applies for the board of
// kind with useBoard selected in boardConfig: the card or the Parvel board
// where they measure; else the TDC module where the card does not measure
// or another board is selected; else the card.
const BoardDescription& IrisTimingOf(int kind, int useBoard, int boardConfig);

}  // namespace boards
