#include "app/boardfacts/BoardDescription.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <utility>

namespace boards {

namespace {

// The card's own list; its last row ("Ext") is not handed out.
constexpr StopRow kCardStops[] = {{"Peak Count", "Counts", 1}, {"Time", "s", 1}, {"Manual", "", 0}, {"Ext", "", 0}};
constexpr StopRow kParvelStops[] = {{"Peak Count", "Counts", 1},     {"Time", "s", 1},
                                    {"Number of Cycle", "Times", 1}, {"Manual", "", 0},
                                    {"Single Shot", "", 0},          {"Cursor1", "Counts", 1}};
constexpr StopRow kTdcSingleStops[] = {
    {"Peak", "Counts", 1}, {"Time", "s", 1}, {"Manual", "", 0}, {"Cursor", "Counts", 1}};
constexpr StopRow kTdcMultiStops[] = {{"Peak", "Counts", 1},
                                      {"Time", "s", 1},
                                      {"Number of Cycle", "Times", 1},
                                      {"Manual", "", 0},
                                      {"Cursor", "Counts", 1}};

template <std::size_t N>
StopTable TableOf(const StopRow (&rows)[N], int handedOut, int manual, int cursor, std::vector<int> multi,
                  std::vector<int> spectrum) {
  return StopTable{rows, static_cast<int>(N), handedOut, manual, cursor, std::move(multi), std::move(spectrum)};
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
  const StopTable t = TableOf(kCardStops, 3, 2, -1, {0}, {1});
  d.stops[0] = d.stops[1] = d.stops[2] = t;
  d.spectrumRateInTimingRange = false;
  d.timeStops = {1};
  d.lightTiming = {1, 1, 0};
  d.drivesInternalLed = true;
  d.reverseErrorFormat = "TCC900 Error (%d)";
  d.rateDefaults = RateDefaults::kByRange;
  d.ratio = RatioUnit::kFraction;
  d.rangeNames = RangeNameSource::kFixedList;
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
  d.irfRefusedStop = 5;  // "Cursor1"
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
  const StopTable t = TableOf(kParvelStops, 6, 3, 5, {0, 5}, {1, 2, 4});
  d.stops[0] = d.stops[1] = d.stops[2] = t;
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
  d.singleShotStop = 4;
  d.rangeNames = RangeNameSource::kChannelModeList;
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
  d.stops[TDC_MODE_M_SINGLE] = d.stops[TDC_MODE_I_SINGLE] = TableOf(kTdcSingleStops, 4, 2, 3, {0, 3}, {1});
  d.stops[TDC_MODE_I_MULTI] = TableOf(kTdcMultiStops, 5, 3, 4, {0, 4}, {1, 2});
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
const BoardDescription kUnknown{};

}  // namespace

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

const StopTable* BoardDescription::StopsOf(int measureMode) const {
  if (!Known()) return nullptr;
  if (!hasMeasureModes) return &stops[0];
  if (measureMode < 0 || measureMode > 2) return nullptr;
  return &stops[measureMode];
}

const StopTable* BoardDescription::ListedStops(int measureMode) const {
  return StopsOf(measureMode == TDC_MODE_I_MULTI ? measureMode : TDC_MODE_M_SINGLE);
}

int BoardDescription::ManualStopIndex(int measureMode) const {
  const StopTable* t = ListedStops(measureMode);
  return t != nullptr ? t->manualIndex : -1;
}

int BoardDescription::DefaultStopColumn(int measureMode) const {
  if (hasMeasureModes) return kind + std::clamp(measureMode, 0, 2);
  return std::max(kind, 0);
}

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

PreMeasureStyle StyleOf(PreMeasureDialog dialog) {
  // By dialog, in the order of PreMeasureDialog.
  constexpr std::array<PreMeasureStyle, 5> kStyles = {
      PreMeasureStyle::kNone, PreMeasureStyle::kRateCheckKeepingTheRun, PreMeasureStyle::kRegulation,
      PreMeasureStyle::kRegulationEndedOnError, PreMeasureStyle::kRateCheck};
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
  return std::ranges::any_of(stops, [](const StopTable& t) { return t.cursorIndex >= 0; });
}

bool BoardDescription::IsCountStop(int measureMode, int condition) const {
  if (condition == 0) return true;
  const int cursor = CursorStopIndex(measureMode);
  return cursor >= 0 && condition == cursor;
}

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
  return MeasuresIn(boardConfig) && t != nullptr && t->TimeSpectrumOffers(condition);
}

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

bool BoardDescription::IrfListShowsRates(int boardConfig) const {
  // Rates that depend on the mode are shown always; fixed rates only where
  // the board measures.
  if (counts == CountFigures::kRatesOrCycles) return true;
  return counts == CountFigures::kRates && MeasuresIn(boardConfig);
}

const BoardDescription& DescriptionOf(int kind) {
  if (kind < 0 || kind >= kBoardKindCount) return kUnknown;
  return kTable[static_cast<std::size_t>(kind)];
}

std::span<const BoardDescription> Descriptions() { return kTable; }

const BoardDescription& AnisotropyTimingOf(int useBoard, int boardConfig) {
  const BoardDescription& own = DescriptionOf(useBoard);
  return own.timings.ownAnisotropy && own.MeasuresIn(boardConfig) ? own : kTable[BOARD_KIND_TCC900];
}

const BoardDescription& MeasuringBoardOf(int useBoard, int boardConfig) {
  for (const BoardDescription& d : kTable)
    if (d.kind == useBoard && d.MeasuresIn(boardConfig)) return d;
  return kTable[BOARD_KIND_TDC];
}

const BoardDescription& IrisTimingOf(int kind, int useBoard, int boardConfig) {
  const BoardDescription& m = MeasuringBoardOf(kind, boardConfig);
  if (!m.UsesTdcTables()) return m;
  const BoardDescription& card = kTable[BOARD_KIND_TCC900];
  return card.MeasuresIn(boardConfig) && useBoard == card.kind ? card : m;
}

}  // namespace boards
