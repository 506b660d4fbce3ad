/*
 * Keeps what differs between the counting boards as data, so that callers ask a description
 * instead of testing the board kind. One builder per board fills an entry, the entries stand in a
 * constant table indexed by kind, and the lookups at the end hand out references into it. The
 * member functions combine an entry's rules with the board configuration and measure mode the
 * caller passes in. The table is built during static initialization, so static initializers in
 * other source files must not rely on it.
 */
#include "app/boards/BoardDescription.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

#include "app/boards/CountingBoard.h"

namespace boards {

namespace {

// The card's own list; its last row ("Ext") is not handed out.
constexpr StopRow kCardStops[] = {{"Peak Count", "Counts", 1}, {"Time", "s", 1}, {"Manual", "", 0}, {"Ext", "", 0}};
constexpr StopRow kParvelStops[] = {{"Peak Count", "Counts", 1},     {"Time", "s", 1},
                                    {"Number of Cycle", "Times", 1}, {"Manual", "", 0},
                                    {"Single Shot", "", 0},          {"Cursor1", "Counts", 1}};
// Both TDC lists share "Peak" and "Time", but the multi-stop list inserts "Number of Cycle" at 2,
// which moves "Manual" from 2 to 3 and "Cursor" from 3 to 4. A stop index therefore has a meaning
// only together with its measure mode.
constexpr StopRow kTdcSingleStops[] = {
    {"Peak", "Counts", 1}, {"Time", "s", 1}, {"Manual", "", 0}, {"Cursor", "Counts", 1}};
constexpr StopRow kTdcMultiStops[] = {{"Peak", "Counts", 1},
                                      {"Time", "s", 1},
                                      {"Number of Cycle", "Times", 1},
                                      {"Manual", "", 0},
                                      {"Cursor", "Counts", 1}};

// The row count comes from the array itself, while handedOut may be smaller and hides rows at the
// end. The manual index is a position in the rows, so it must follow any reordering of them.
template <std::size_t N>
StopTable TableOf(const StopRow (&rows)[N], int handedOut, int manual, std::vector<int> multi,
                  std::vector<int> spectrum) {
  return StopTable{rows, static_cast<int>(N), handedOut, manual, std::move(multi), std::move(spectrum)};
}

// Fields a builder does not set keep the defaults of BoardDescription.
BoardDescription Card() {
  BoardDescription d;
  d.kind = BOARD_KIND_TCC900;
  d.measuring = ConfigRule::kUnlessTdcOnly;
  d.switchTiming = {1, 1, 0};
  d.reversesData = true;
  d.direction = DirectionRule::kCard;
  d.marginBothSides = true;
  d.marginSetting = EmissionMarginSetting::kSmThreshold;
  d.rateAlways = true;
  d.setup = SetupDialog::kCard;
  const StopTable t = TableOf(kCardStops, 3, 2, {0}, {1});
  d.stops[0] = d.stops[1] = d.stops[2] = t;
  // shell and views
  d.timeStops = {1};
  d.lightTiming = {1, 1, 0};
  d.rangeNames = RangeNameSource::kCard;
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
  // This index and singleShotStop below are positions in kParvelStops and must change with its row
  // order.
  d.irfRefusedStop = 5;  // "Cursor1"
  d.rateFromBoardSetup = true;
  d.marginSetting = EmissionMarginSetting::kParvelOffset;
  d.setup = SetupDialog::kParvel;
  const StopTable t = TableOf(kParvelStops, 6, 3, {0, 5}, {1, 2, 4});
  d.stops[0] = d.stops[1] = d.stops[2] = t;
  // shell and views
  d.timeStops = {1, 2};
  d.lightTiming = {0, 0, 0};
  d.checksTrigger = true;
  d.anisotropyOnFirstBoard = true;
  d.offersPreScan = true;
  d.cursorAtStopChannel = true;
  d.singleShotStop = 4;
  d.rangeNames = RangeNameSource::kParvel;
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
  d.direction = DirectionRule::kTdc;
  d.marginSetting = EmissionMarginSetting::kTdcOffset;
  d.setup = SetupDialog::kTdc;
  d.stops[TDC_MODE_M_SINGLE] = d.stops[TDC_MODE_I_SINGLE] = TableOf(kTdcSingleStops, 4, 2, {0, 3}, {1});
  d.stops[TDC_MODE_I_MULTI] = TableOf(kTdcMultiStops, 5, 3, {0, 4}, {1, 2});
  // shell and views
  d.timeStops = {1, 2};
  d.lightTiming = {1, 1, 1};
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
const BoardDescription kUnknown{};

}  // namespace

// Any of the three outputs may be null and is then skipped. The others are emptied first and
// filled in step, so entry i of each describes the same stop.
void ListStops(const StopTable& table, std::vector<std::string>* names, std::vector<std::string>* units,
               std::vector<int>* valueFlags) {
  if (names) names->clear();
  if (units) units->clear();
  if (valueFlags) valueFlags->clear();
  for (int i = 0; i < table.handedOut; ++i) {
    if (names) names->push_back(table.rows[i].name);
    if (units) units->push_back(table.rows[i].unit);
    if (valueFlags) valueFlags->push_back(table.rows[i].valueFlag);
  }
}

// The literals are BOARD_CONFIG values: the card measures in 0, 1 and 3, the Parvel board in 1,
// the TDC module in 2 and 3. A number outside the enum passes the card's rule alone.
bool BoardDescription::MeasuresIn(int boardConfig) const {
  switch (measuring) {
    case ConfigRule::kUnlessTdcOnly:
      return boardConfig != 2;
    case ConfigRule::kWithParvel:
      return boardConfig == 1;
    case ConfigRule::kWithTdc:
      return boardConfig == 2 || boardConfig == 3;
    case ConfigRule::kNever:
      break;
  }
  return false;
}

// Boards without measure modes ignore the argument and use slot 0. With modes, an index outside 0
// to 2, such as TDC_MODE_INVALID, gives null, as does an unknown board.
const StopTable* BoardDescription::StopsOf(int measureMode) const {
  if (!Known()) return nullptr;
  if (!hasMeasureModes) return &stops[0];
  if (measureMode < 0 || measureMode > 2) return nullptr;
  return &stops[measureMode];
}

// Folds every mode except multi-stop onto the M-mode slot, so an invalid mode still gets a list
// and null is left for an unknown board.
const StopTable* BoardDescription::ListedStops(int measureMode) const {
  return StopsOf(measureMode == TDC_MODE_I_MULTI ? measureMode : TDC_MODE_M_SINGLE);
}

int BoardDescription::ManualStopIndex(int measureMode) const {
  const StopTable* t = ListedStops(measureMode);
  return t != nullptr ? t->manualIndex : -1;
}

// The TDC module takes one column per mode after the card's 0 and Parvel's 1: kind 2 plus modes 0,
// 1, 2 gives 2, 3, 4. An invalid mode of -1 is clamped to column 2, and a negative kind ends at 0.
int BoardDescription::DefaultStopColumn(int measureMode) const {
  if (hasMeasureModes) return kind + std::clamp(measureMode, 0, 2);
  return std::max(kind, 0);
}

// A board with measure modes gets its window whatever the configuration; the others get one only
// where they measure.
ProgressWindow BoardDescription::ProgressWindowIn(int boardConfig, int measureMode) const {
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

// shell and views
bool BoardDescription::SkipsEasyPreMeasure(int boardConfig, bool irisAutomatic) const {
  switch (easyPreMeasureSkip) {
    case EasyPreMeasureSkip::kAlways:
      return true;
    case EasyPreMeasureSkip::kWithAutoIris:
      return irisAutomatic && MeasuresIn(boardConfig);
    case EasyPreMeasureSkip::kNever:
      break;
  }
  return false;
}

// The card, with fixed rates, shows them in every configuration but 2; the Parvel board counts
// cycles and never does.
bool BoardDescription::IrfListShowsRates(int boardConfig) const {
  // Rates that depend on the mode are shown always; fixed rates only where
  // the board measures.
  if (counts == CountFigures::kRatesOrCycles) return true;
  return counts == CountFigures::kRates && MeasuresIn(boardConfig);
}

// An out-of-range kind yields the default entry, so callers get a valid reference without a null
// test.
const BoardDescription& DescriptionOf(int kind) {
  if (kind < 0 || kind >= kBoardKindCount) return kUnknown;
  return kTable[static_cast<std::size_t>(kind)];
}

std::span<const BoardDescription> Descriptions() { return kTable; }

// The TDC entry is the fallback when the requested board does not measure in the configuration:
// useBoard 0 with configuration 2 fails the card's rule and returns the TDC module. The fallback
// itself is not tested against the configuration.
const BoardDescription& MeasuringBoardOf(int useBoard, int boardConfig) {
  for (const BoardDescription& d : kTable)
    if (d.kind == useBoard && d.MeasuresIn(boardConfig)) return d;
  return kTable[BOARD_KIND_TDC];
}

}  // namespace boards
