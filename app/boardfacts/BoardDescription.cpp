/*
 * Builds one constant description for each of the three board kinds and answers questions about
 * boards from it. Card, Parvel and Tdc fill the entries, and TableOf turns the stop rows into
 * tables with derived indexes. The member functions combine an entry with a measure mode, a
 * channel mode or a board configuration. The free functions at the end choose the entry itself,
 * either by kind or by which board measures in a configuration. Numbers that no board has lead to
 * a neutral entry, a null, an empty list or a fixed fallback board, depending on the function.
 */
#include "app/boardfacts/BoardDescription.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <utility>

namespace boards {

namespace {

using enum StopRole;

// The card's own list; its last row ("Ext") is not handed out.
constexpr StopRow kCardStops[] = {{"Peak Count", "Counts", 1, kPeak},
                                  {"Time", "s", 1, kTime},
                                  {"Manual", "", 0, kManual, true},
                                  {"Ext", "", 0, kExternal}};
// A row's position is its stop index. The timeStops lists, IsCountStop (peak at 0) and stored
// conditions depend on it, so reordering rows changes what existing indexes mean.
constexpr StopRow kParvelStops[] = {{"Peak Count", "Counts", 1, kPeak},        {"Time", "s", 1, kTime},
                                    {"Number of Cycle", "Times", 1, kCycles},  {"Manual", "", 0, kManual, true},
                                    {"Single Shot", "", 0, kSingleShot, true}, {"Cursor1", "Counts", 1, kCursor}};
// Serves both single-stop modes of the module; their tables differ only in where the value block
// starts.
constexpr StopRow kTdcSingleStops[] = {{"Peak", "Counts", 1, kPeak},
                                       {"Time", "s", 1, kTime},
                                       {"Manual", "", 0, kManual, true},
                                       {"Cursor", "Counts", 1, kCursor}};
// The module counts the cycles of its multi-stop mode itself: the
// confirmation and the print name them without a value.
constexpr StopRow kTdcMultiStops[] = {{"Peak", "Counts", 1, kPeak},
                                      {"Time", "s", 1, kTime},
                                      {"Number of Cycle", "Times", 1, kCycles, true},
                                      {"Manual", "", 0, kManual, true},
                                      {"Cursor", "Counts", 1, kCursor}};

// The blocks of the stop values in a condition record (StopConditionValue0
// to 13): the card's and the Parvel board's at 0, the module's by mode.
constexpr int kCardValueSlots = 4;
constexpr int kParvelValueSlots = 6;
constexpr int kTdcSingleValueSlots = 4;
constexpr int kTdcMultiValueSlots = 6;
constexpr int kStopValueBaseMode0 = 0;
// Each block starts where the previous one ends: 0, then 0 + 4 = 4, then 4 + 6 = 10.
constexpr int kStopValueBaseMode1 = kStopValueBaseMode0 + kTdcSingleValueSlots;
constexpr int kStopValueBaseMode2 = kStopValueBaseMode1 + kTdcMultiValueSlots;
static_assert(kStopValueBaseMode1 == 4 && kStopValueBaseMode2 == 10);
// The last block ends at 10 + 4 = 14, which must be exactly the number of stop values in a
// condition.
static_assert(kStopValueBaseMode2 + kTdcSingleValueSlots == kStopValueCount);
// A list longer than its block would run into the values of the next one.
static_assert(std::size(kCardStops) <= kCardValueSlots && std::size(kParvelStops) <= kParvelValueSlots);
static_assert(std::size(kTdcSingleStops) <= kTdcSingleValueSlots && std::size(kTdcMultiStops) <= kTdcMultiValueSlots);

// The time-range names the card and the Parvel board give their ranges
// (data-set names and the lists keep them as they are).
constexpr const char* kCardRangeNames[] = {
    "2.5 ns", "5 ns", "10 ns", "20 ns", "50 ns", "100 ns", "200 ns",
    "500 ns", "1 us", "2 us",  "5 us",  "10 us", "20 us",  "50 us",
};
static_assert(std::size(kCardRangeNames) == 14);
// By channel mode, from 4 (512 channels) to 7 (4096 channels).
constexpr int kParvelFirstChannelMode = 4;
constexpr const char* kParvelRangeNames[4][9] = {
    {"25.55 us", "51.10us", "127.75 us", "255.50 us", "511.00 us", "1.28 ms", "2.56 ms", "5.11 ms", "6.52 ms"},
    {"51.15 us", "102.30 us", "255.75 us", "511.50 us", "1.023 ms", "2.56 ms", "5.12 ms", "10.23 ms", "13.04 ms"},
    {"102.35 us", "204.70 us", "511.75 us", "1.024 ms", "2.047 ms", "5.12 ms", "10.24 ms", "20.47 ms", "26.10 ms"},
    {"204.75 us", "409.5 us", "1.02 ms", "2.05 ms", "4.10 ms", "10.24 ms", "20.48 ms", "40.95 ms", "52.21 ms"},
};

// The two role sets do not overlap, and kManual and kExternal are in neither, so a stop by hand is
// not offered to an emission series.
bool OfferedToMultiEmission(StopRole r) { return r == kPeak || r == kCursor; }
bool OfferedToTimeSpectrum(StopRole r) { return r == kTime || r == kCycles || r == kSingleShot; }

// The table keeps a pointer to the rows, so the array must outlive it; the lists above have static
// storage. handedOut must not exceed N, because the loops index the rows up to it.
template <std::size_t N>
StopTable TableOf(const StopRow (&rows)[N], int handedOut, int valueBase, int valueSlots,
                  std::optional<LegacyStop> legacy = std::nullopt) {
  StopTable t;
  t.rows = rows;
  t.count = static_cast<int>(N);
  t.handedOut = handedOut;
  t.valueBase = valueBase;
  t.valueSlots = valueSlots;
  t.legacy = legacy;
  // IndexOf searches the handed-out rows, so rows and handedOut have to be set before this.
  t.manualIndex = t.IndexOf(kManual);
  t.cursorIndex = t.IndexOf(kCursor);
  // For the Parvel rows this gives multiEmission {0, 5} (peak, cursor) and timeSpectrum {1, 2, 4}
  // (time, cycles, single shot).
  for (int i = 0; i < handedOut; ++i) {
    if (OfferedToMultiEmission(rows[i].role)) t.multiEmission.push_back(i);
    if (OfferedToTimeSpectrum(rows[i].role)) t.timeSpectrum.push_back(i);
  }
  return t;
}

BoardDescription Card() {
  BoardDescription d;
  d.kind = BOARD_KIND_TCC900;
  d.measuring = ConfigRule::kUnlessTdcOnly;
  d.switchTiming = {1, 1, 0};
  d.reversesData = true;
  d.direction = DirectionRule::kFirstTwoRates;
  d.marginBothSides = true;
  d.marginSetting = EmissionMarginSetting::kSmThreshold;
  d.rateAlways = true;
  d.setup = SetupDialog::kCard;
  d.timings = {.spectrum = {0, 0, 0},
               .decay = {0, 0, 0},
               .easySpectrum = {1, 0, 0},
               .easyDecay = {1, 1, 0},
               .anisotropy = {0, 0, 0},
               .ownAnisotropy = true};
  d.excitesBeforeDarkRate = true;
  d.darkRateBeforeDecay = true;
  d.lightAdjust = LightAdjust::kAutomatic;
  d.anisotropyIntervalByTime = true;
  // Three of the four rows are handed out: At and NameAt still reach row 3, while IndexOf and
  // ListStops do not. The card has no cursor row, so cursorIndex stays -1.
  const StopTable t = TableOf(kCardStops, 3, 0, kCardValueSlots);
  // StopsOf reads only entry 0 for a board without modes, but HasCursorStop and StopValueCount go
  // through all three, so each is filled alike.
  d.stops[0] = d.stops[1] = d.stops[2] = t;
  d.spectrumRateInTimingRange = false;
  d.timeStops = {1};
  d.lightTiming = {1, 1, 0};
  d.drivesInternalLed = true;
  d.reverseErrorFormat = "TCC900 Error (%d)";
  d.rateDefaults = RateDefaults::kByRange;
  d.ratio = RatioUnit::kFraction;
  d.rangeNames = RangeNameSource::kFixedList;
  d.rangeLists = {kCardRangeNames};
  d.counts = CountFigures::kRates;
  d.timingValuesInEveryFill = true;
  d.easyLedExcitation = true;
  d.easyPreMeasureSkip = EasyPreMeasureSkip::kWithAutoIris;
  return d;
}

BoardDescription Parvel() {
  BoardDescription d;
  d.kind = BOARD_KIND_PARVEL;
  d.measuring = ConfigRule::kWithParvel;
  d.switchTiming = {1, 0, 0};
  d.axisToLastChannel = true;
  d.rateFromBoardSetup = true;
  d.marginSetting = EmissionMarginSetting::kParvelOffset;
  d.setup = SetupDialog::kParvel;
  d.timings = {.spectrum = {0, 0, 0},
               .decay = {0, 0, 0},
               .easySpectrum = {0, 0, 0},
               .easyDecay = {1, 0, 0},
               .anisotropy = {0, 0, 0},
               .ownAnisotropy = false};
  d.countsAtSetup = true;
  d.spectrumFilterFromSetup = true;
  d.easyFilterFromTiming = true;
  d.protectsByFrame = true;
  const StopTable t = TableOf(kParvelStops, 6, 0, kParvelValueSlots);
  d.stops[0] = d.stops[1] = d.stops[2] = t;
  // Taken from the table rather than written as a number, so it follows the row; currently 5.
  d.irfRefusedStop = t.cursorIndex;
  d.spectrumRateInTimingRange = false;
  d.timeStops = {1, 2};
  d.lightTiming = {0, 0, 0};
  d.checksTrigger = true;
  d.lightSettingSetup = true;
  d.setupTakesTimeRange = true;
  d.rateDefaults = RateDefaults::kByChannelModeAndRange;
  d.anisotropyOnFirstBoard = true;
  d.offersPreScan = true;
  d.cursorAtStopChannel = true;
  d.singleShotStop = t.IndexOf(kSingleShot);
  d.rangeNames = RangeNameSource::kChannelModeList;
  // Each row of nine names becomes a span into the static array; no strings are copied.
  d.rangeLists.assign(std::begin(kParvelRangeNames), std::end(kParvelRangeNames));
  d.firstChannelMode = kParvelFirstChannelMode;
  d.counts = CountFigures::kCycles;
  return d;
}

BoardDescription Tdc() {
  BoardDescription d;
  d.kind = BOARD_KIND_TDC;
  d.measuring = ConfigRule::kWithTdc;
  d.hasMeasureModes = true;
  d.timingTables = TimingTables::kTdc;
  d.rangesCutByTiming = true;
  d.rateBySetupFactor = true;
  d.switchTiming = {1, 1, 1};
  d.reversesData = true;
  d.direction = DirectionRule::kModeThreshold;
  d.marginSetting = EmissionMarginSetting::kTdcOffset;
  d.setup = SetupDialog::kTdc;
  d.timings = {.spectrum = {0, 0, 0},
               .decay = {0, 0, 1},
               .easySpectrum = {1, 0, 0},
               .easyDecay = {1, 1, 1},
               .anisotropy = {0, 0, 1},
               .ownAnisotropy = true};
  d.setupAfterTiming = true;
  d.spectrumFilterFromSetup = true;
  d.darkRateBeforeDecay = true;
  d.lightAdjust = LightAdjust::kAutomaticSingleStop;
  d.anisotropyIntervalByTime = true;
  d.maxCountTarget = true;
  d.moduleRates = true;
  // The index is the measure mode, and each mode gets its own value block even where the rows are
  // shared.
  d.stops[TDC_MODE_M_SINGLE] = TableOf(kTdcSingleStops, 4, kStopValueBaseMode0, kTdcSingleValueSlots);
  // Names of sets from an earlier list read stop 5 of this mode as a cycle count.
  d.stops[TDC_MODE_I_MULTI] =
      TableOf(kTdcMultiStops, 5, kStopValueBaseMode1, kTdcMultiValueSlots, LegacyStop{5, kCycles});
  // Same rows as the other single-stop mode, but the values start at 10 instead of 0.
  d.stops[TDC_MODE_I_SINGLE] = TableOf(kTdcSingleStops, 4, kStopValueBaseMode2, kTdcSingleValueSlots);
  d.spectrumRateInTimingRange = true;
  d.timeStops = {1, 2};
  d.lightTiming = {1, 1, 1};
  d.lightSettingSetup = true;
  d.setupOnPermission = true;
  d.drivesInternalLed = true;
  d.irisTiming = {0, 0, 1};
  d.ratio = RatioUnit::kPercent;
  d.hasTimingAdjust = true;
  d.reportsDetach = true;
  d.rangeNames = RangeNameSource::kStoredOrBoard;
  d.counts = CountFigures::kRatesOrCycles;
  d.easyLedExcitation = true;
  d.easyPreMeasureSkip = EasyPreMeasureSkip::kAlways;
  return d;
}

// The board table's order: the entry of kind k sits at k.
const std::array<BoardDescription, kBoardKindCount> kTable = {Card(), Parvel(), Tdc()};
// Holds the member defaults alone: kind -1, no stops, and a rule under which it measures in no
// configuration.
const BoardDescription kUnknown{};

}  // namespace

void ListStops(const StopTable& table, std::vector<std::string>* names, std::vector<std::string>* units,
               std::vector<int>* valueFlags) {
  // Lists are emptied first, so a reused vector does not grow, and afterwards a position in them
  // equals the stop index.
  if (names) names->clear();
  if (units) units->clear();
  if (valueFlags) valueFlags->clear();
  for (int i = 0; i < table.handedOut; ++i) {
    if (names) names->push_back(table.rows[i].name);
    if (units) units->push_back(table.rows[i].unit);
    if (valueFlags) valueFlags->push_back(table.rows[i].valueFlag);
  }
}

int StopTable::IndexOf(StopRole role) const {
  for (int i = 0; i < handedOut; ++i)
    if (rows[i].role == role) return i;
  return -1;
}

// Handed-out rows win over the legacy index. In the multi-stop mode, 4 is the cursor row, 5 lies
// past the five rows and reads as kCycles through the legacy entry, and 6 gives none.
std::optional<StopRole> StopTable::StoredRoleAt(int index) const {
  if (const StopRow* row = HandedOutAt(index)) return row->role;
  if (legacy && legacy->index == index) return legacy->role;
  return std::nullopt;
}

// More than one board can measure in a configuration: with BOARD_CONFIG_CARD_OR_TDC both the card
// and the module do, so callers also need to know which board is selected.
bool BoardDescription::MeasuresIn(int boardConfig) const {
  switch (measuring) {
    case ConfigRule::kUnlessTdcOnly:
      return boardConfig != BOARD_CONFIG_TDC_ONLY;
    case ConfigRule::kWithParvel:
      return boardConfig == BOARD_CONFIG_CARD_OR_PARVEL;
    case ConfigRule::kWithTdc:
      return boardConfig == BOARD_CONFIG_TDC_ONLY || boardConfig == BOARD_CONFIG_CARD_OR_TDC;
    case ConfigRule::kNever:
      break;
  }
  return false;
}

const StopTable* BoardDescription::StopsOf(int measureMode) const {
  if (!Known()) return nullptr;
  // The mode is ignored here, so a board without modes gets its list even for a negative or stale
  // mode.
  if (!hasMeasureModes) return &stops[0];
  if (measureMode < 0 || measureMode >= kMeasureModeCount) return nullptr;
  return &stops[measureMode];
}

// Everything but the multi-stop mode is read from the TDC_MODE_M_SINGLE table. The rows suit both
// single-stop modes, but valueBase does not: for TDC_MODE_I_SINGLE it would be 0 instead of 10, so
// value positions must come from StopValueBase.
const StopTable* BoardDescription::ListedStops(int measureMode) const {
  return StopsOf(measureMode == TDC_MODE_I_MULTI ? measureMode : TDC_MODE_M_SINGLE);
}

int BoardDescription::ManualStopIndex(int measureMode) const {
  const StopTable* t = ListedStops(measureMode);
  return t != nullptr ? t->manualIndex : -1;
}

int BoardDescription::StopValueBase(int measureMode) const {
  // Uses StopsOf, not ListedStops, to get the block of the exact mode.
  const StopTable* t = StopsOf(measureMode);
  return t != nullptr ? t->valueBase : 0;
}

int BoardDescription::StopValueCount() const {
  if (!Known()) return kStopValueCount;
  int end = 0;
  // Takes the furthest block end: 4 for the card, 6 for the Parvel board, and max(4, 10, 14) = 14
  // for the module.
  for (const StopTable& t : stops) end = std::max(end, t.valueBase + t.valueSlots);
  return end;
}

std::span<const char* const> BoardDescription::RangeNamesAt(int channelMode) const {
  switch (rangeNames) {
    case RangeNameSource::kFixedList:
      // front() needs a non-empty rangeLists, so an entry that chooses kFixedList must also supply
      // its list.
      return rangeLists.front();
    case RangeNameSource::kChannelModeList: {
      // With the first mode at 4, channel mode 5 reads row 1; modes 3 and 8 give -1 and 4, which
      // fall outside the four rows and return an empty span.
      const int row = channelMode - firstChannelMode;
      if (row >= 0 && row < static_cast<int>(rangeLists.size())) return rangeLists[static_cast<std::size_t>(row)];
      break;
    }
    case RangeNameSource::kStoredOrBoard:
    case RangeNameSource::kNone:
      break;
  }
  return {};
}

const char* BoardDescription::RangeNameAt(int channelMode, int timeRangeIndex) const {
  const std::span<const char* const> names = RangeNamesAt(channelMode);
  // The sign is tested before the cast, since a negative index would turn into a huge unsigned
  // one. An empty list makes every index return null.
  return timeRangeIndex >= 0 && static_cast<std::size_t>(timeRangeIndex) < names.size()
             ? names[static_cast<std::size_t>(timeRangeIndex)]
             : nullptr;
}

int BoardDescription::DefaultStopColumn(int measureMode) const {
  // An out-of-range mode is clamped, so the module stays within its own columns: kind 2 with mode
  // 1 gives column 3.
  if (hasMeasureModes) return kind + std::clamp(measureMode, 0, kMeasureModeCount - 1);
  // A number no board has (-1) uses the card's column 0.
  return std::max(kind, 0);
}

ProgressWindow BoardDescription::ProgressWindowIn(int boardConfig, int measureMode) const {
  // Answered before the configuration is checked, so the module has a window even where MeasuresIn
  // is false; MeasuringBoardOf likewise falls back to the module.
  if (hasMeasureModes) return measureMode == TDC_MODE_I_MULTI ? ProgressWindow::kTdcMultiStop : ProgressWindow::kTdc;
  if (!MeasuresIn(boardConfig)) return ProgressWindow::kNone;
  switch (kind) {
    case BOARD_KIND_TCC900:
      return ProgressWindow::kCard;
    case BOARD_KIND_PARVEL:
      return ProgressWindow::kParvel;
    default:
      return ProgressWindow::kNone;
  }
}

PreMeasureDialog BoardDescription::PreMeasureDialogOf(int measureMode) const {
  switch (kind) {
    case BOARD_KIND_TCC900:
      return PreMeasureDialog::kCardRateCheck;
    case BOARD_KIND_PARVEL:
      return PreMeasureDialog::kParvelRegulation;
    case BOARD_KIND_TDC:
      return measureMode == TDC_MODE_I_MULTI ? PreMeasureDialog::kTdcRegulation : PreMeasureDialog::kTdcRateCheck;
    default:
      return PreMeasureDialog::kNone;
  }
}

PreMeasureStyle StyleOf(PreMeasureDialog dialog) {
  // By dialog, in the order of PreMeasureDialog.
  constexpr std::array<PreMeasureStyle, 5> kStyles = {
      PreMeasureStyle::kNone, PreMeasureStyle::kRateCheckKeepingTheRun, PreMeasureStyle::kRegulation,
      PreMeasureStyle::kRegulationEndedOnError, PreMeasureStyle::kRateCheck};
  // Ties the table's length to the last dialog, so moving that enumerator without adding a style
  // fails to compile. Example: kTdcRegulation is 3 and picks kRegulationEndedOnError.
  static_assert(static_cast<size_t>(PreMeasureDialog::kTdcRateCheck) + 1 == kStyles.size());
  const auto i = static_cast<size_t>(dialog);
  return i < kStyles.size() ? kStyles[i] : PreMeasureStyle::kNone;
}

double BoardDescription::EmissionMargin(double smThreshold, double parvelOffset, double tdcOffset) const {
  switch (marginSetting) {
    case EmissionMarginSetting::kSmThreshold:
      return smThreshold;
    case EmissionMarginSetting::kParvelOffset:
      return parvelOffset;
    case EmissionMarginSetting::kTdcOffset:
      return tdcOffset;
    case EmissionMarginSetting::kNone:
      break;
  }
  return 0.0;
}

int BoardDescription::CursorStopIndex(int measureMode) const {
  const StopTable* t = ListedStops(measureMode);
  return t != nullptr ? t->cursorIndex : -1;
}

bool BoardDescription::HasCursorStop() const {
  // Looks at the tables of all modes, unlike CursorStopIndex, which answers for one.
  return std::ranges::any_of(stops, [](const StopTable& t) { return t.cursorIndex >= 0; });
}

bool BoardDescription::IsCountStop(int measureMode, int condition) const {
  // Row 0 is the peak count in every stop list above, so no table is consulted.
  if (condition == 0) return true;
  const int cursor = CursorStopIndex(measureMode);
  // Without the first test a condition of -1 would match a board that has no cursor stop, whose
  // index is also -1.
  return cursor >= 0 && condition == cursor;
}

// Boards without modes may be asked with a leftover mode number, so the mode counts only together
// with hasMeasureModes.
bool BoardDescription::MultiStopIn(int measureMode) const { return hasMeasureModes && measureMode == TDC_MODE_I_MULTI; }

bool BoardDescription::AutoAdjustsIn(int measureMode) const {
  switch (lightAdjust) {
    case LightAdjust::kAutomatic:
      return true;
    case LightAdjust::kAutomaticSingleStop:
      return measureMode == TDC_MODE_M_SINGLE || measureMode == TDC_MODE_I_SINGLE;
    case LightAdjust::kDialog:
      break;
  }
  return false;
}

// The stops a time-resolved spectrum offers are the fixed-length ones.
bool BoardDescription::IsFixedLengthStop(int boardConfig, int measureMode, int condition) const {
  const StopTable* t = ListedStops(measureMode);
  // The same index can differ by mode: 2 is the cycle count in the module's multi-stop list and
  // passes, but the manual stop in its single-stop list and does not.
  return MeasuresIn(boardConfig) && t != nullptr && t->TimeSpectrumOffers(condition);
}

bool BoardDescription::SkipsEasyPreMeasure(int boardConfig, bool irisAutomatic) const {
  switch (easyPreMeasureSkip) {
    case EasyPreMeasureSkip::kAlways:
      return true;
    case EasyPreMeasureSkip::kWithAutoIris:
      // The automatic iris alone is not enough; the board must also measure in this configuration.
      return irisAutomatic && MeasuresIn(boardConfig);
    case EasyPreMeasureSkip::kNever:
      break;
  }
  return false;
}

bool BoardDescription::IrfListShowsRates(int boardConfig) const {
  // Rates that depend on the mode are shown always; fixed rates only where
  // the board measures.
  if (counts == CountFigures::kRatesOrCycles) return true;
  return counts == CountFigures::kRates && MeasuresIn(boardConfig);
}

std::string RatioText(double ratio, bool percentage) {
  if (!percentage) return "-";
  char text[64];
  // A ratio of 0.0123 becomes 1.23 and prints as 1.230, padded on the left to seven characters.
  std::snprintf(text, sizeof text, "%7.3lf", ratio * 100.0);
  return text;
}

const BoardDescription& DescriptionOf(int kind) {
  // The range check precedes the cast and the array access; the returned reference stays valid for
  // the whole run of the program.
  if (kind < 0 || kind >= kBoardKindCount) return kUnknown;
  return kTable[static_cast<std::size_t>(kind)];
}

std::span<const BoardDescription> Descriptions() { return kTable; }

// Reverses DefaultStopColumn by trying each board and mode, so the two cannot drift apart. Column
// 1 matches the Parvel board at mode 0, and column 3 the module at mode 1.
const StopTable* StopsOfColumn(int column) {
  for (const BoardDescription& d : kTable)
    for (int mode = 0; mode < kMeasureModeCount; ++mode)
      if (d.DefaultStopColumn(mode) == column) return d.StopsOf(mode);
  return nullptr;
}

const BoardDescription& AnisotropyTimingOf(int useBoard, int boardConfig) {
  const BoardDescription& own = DescriptionOf(useBoard);
  // The Parvel board has ownAnisotropy false and so always ends at the card, as does a number no
  // board has.
  return own.timings.ownAnisotropy && own.MeasuresIn(boardConfig) ? own : kTable[BOARD_KIND_TCC900];
}

const BoardDescription& MeasuringBoardOf(int useBoard, int boardConfig) {
  for (const BoardDescription& d : kTable)
    if (d.kind == useBoard && d.MeasuresIn(boardConfig)) return d;
  // Also reached when the selected board does not measure here: the Parvel board under
  // BOARD_CONFIG_CARD_OR_TDC gives the module.
  return kTable[BOARD_KIND_TDC];
}

const BoardDescription& IrisTimingOf(int kind, int useBoard, int boardConfig) {
  // Here kind takes the place of the selected board; useBoard matters only in the last step.
  const BoardDescription& m = MeasuringBoardOf(kind, boardConfig);
  if (!m.UsesTdcTables()) return m;
  const BoardDescription& card = kTable[BOARD_KIND_TCC900];
  // Reached when the module was chosen. Under BOARD_CONFIG_CARD_OR_TDC with the card selected,
  // asking for the module's kind still gives the card's timing; with the module selected it gives
  // the module's.
  return card.MeasuresIn(boardConfig) && useBoard == card.kind ? card : m;
}

}  // namespace boards
