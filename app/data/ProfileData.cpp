/*
 * Sizes, scales and describes the lifetime, IRF, spectrum and anisotropy profiles. SetSize gives
 * the series of a profile, or of one anisotropy row, a common length, and ScaleTime derives the
 * display times from the measured ones without changing those. The text functions turn stored
 * conditions into the pieces of a data-set name or into a readable summary, taking range and stop
 * names from the board descriptions and a fixed unknown name where an index has no entry. Sizing
 * and scaling report a lack of memory as 0 instead of letting the exception out.
 */
#include "app/data/ProfileData.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdarg>
#include <ctime>
#include <iterator>
#include <new>
#include <utility>

#include "app/boardfacts/BoardDescription.h"
#include "app/data/Utility.h"
#include "platform/core/numconv.h"

namespace {

// The position in this table is the stored FrequencySelect, so entries must not be reordered: 0 is
// 10 MHz, 18 is 10 Hz and 26 is 20 mHz.
constexpr const char* kFrequencyNames[] = {
    "10 MHz", "5 MHz", "2 MHz", "1 MHz", "500 kHz", "200 kHz", "100 kHz", "50 kHz", "20 kHz",
    "10 kHz", "5 kHz", "2 kHz", "1 kHz", "500 Hz",  "200 Hz",  "100 Hz",  "50 Hz",  "20 Hz",
    "10 Hz",  "5 Hz",  "2 Hz",  "1 Hz",  "500 mHz", "200 mHz", "100 mHz", "50 mHz", "20 mHz",
};
// Stops the build when an entry is added or lost, which could shift the meaning of stored indexes.
static_assert(std::size(kFrequencyNames) == 27);

// N is deduced from the array, so the bound follows the table. An index outside it gives null,
// which callers pass through OrUnknown.
template <std::size_t N>
const char* Lookup(const char* const (&table)[N], int index) {
  return index >= 0 && static_cast<std::size_t>(index) < N ? table[index] : nullptr;
}

const char* OrUnknown(const char* name) { return name != nullptr ? name : kUnknownName; }

const std::string& NameAt(const std::vector<std::string>& names, int index) {
  // Static because the function returns a reference, which a local string would leave dangling. A
  // reference into names holds only while that vector is unchanged.
  static const std::string unknown = kUnknownName;
  return index >= 0 && static_cast<std::size_t>(index) < names.size() ? names[static_cast<std::size_t>(index)]
                                                                      : unknown;
}

// Formats a string-table text with its arguments.
std::string FormatText(uint32_t id, ...) {
  // The format is known only at run time, so the compiler cannot match it against the arguments.
  // Each argument must fit its conversion in the string table, and a std::string must be passed as
  // c_str().
  const std::string format = LoadDataText(id);
  va_list ap;
  va_start(ap, id);
  std::string out = plat::FormatV(format.c_str(), ap);
  va_end(ap);
  return out;
}

// All or nothing: when one series cannot be resized, all of them are emptied, so their lengths
// never disagree. Callers must refuse a negative n first, since the cast would turn it into a huge
// size.
template <typename... S>
bool ResizeAll(int n, S&... series) {
  try {
    (series.resize(static_cast<std::size_t>(n)), ...);
    return true;
  } catch (const std::bad_alloc&) {
    (series.clear(), ...);
    (series.shrink_to_fit(), ...);
    return false;
  }
}

bool ScaleSeries(const Series& time, Series& display, double factor) {
  // In place when the lengths match (an open scales on load and again for
  // the display): no fresh memory the second time.
  try {
    ComputeInto(display, time.size(), [&](std::size_t i) { return factor * time[i]; });
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Mode 0 takes the LED name from the list and adds the unit: "470" gives "Ex470 nm". Other modes
// print the wavelength rounded and without a unit: 499.6 gives "Ex500".
std::string ExcitationPart(int32_t excitationMode, double externalWavelength, int32_t ledSelect,
                           const std::vector<std::string>& ledNames) {
  if (excitationMode != 0) return plat::Format("Ex%.0lf", externalWavelength);
  return plat::Format("Ex%s nm", NameAt(ledNames, ledSelect).c_str());
}

// Only mode 2 prints the external frequency, so 10 gives "R10Hz". Other modes use the table, where
// index 3 gives "R1 MHz".
std::string RatePart(int32_t excitationMode, double externalFrequency, int32_t frequencySelect) {
  if (excitationMode == 2) return plat::Format("R%.0lfHz", externalFrequency);
  return plat::Format("R%s", OrUnknown(FrequencyName(frequencySelect)));
}

// Peak, count and cursor values are rounded to whole numbers, while a time keeps one decimal:
// 9999.6 gives "Peak(10000)", and 60 gives "Time(60.0)".
std::string PeakText(double v) { return plat::Format("Peak(%.0lf)", v); }
std::string TimeText(double v) { return plat::Format("Time(%.1lf)", v); }
std::string CountText(double v) { return plat::Format("MeasCount(%.0lf)", v); }
std::string CursorText(double v) { return plat::Format("Cursor1(%.0lf)", v); }

// The stop piece of a data-set name, by what the stored index stops at.
std::string StopText(int32_t board, int tdcMode, int32_t index, double v) {
  // Both steps can come up empty: the board may have no stop table for this mode, or the table no
  // role for this index. Either way the unknown name is returned.
  const boards::StopTable* stops = boards::DescriptionOf(board).StopsOf(tdcMode);
  const std::optional<boards::StopRole> role = stops != nullptr ? stops->StoredRoleAt(index) : std::nullopt;
  if (!role) return kUnknownName;
  // An external stop has no text of its own and falls out of the switch to the unknown name.
  switch (*role) {
    case boards::StopRole::kPeak:
      return PeakText(v);
    case boards::StopRole::kTime:
      return TimeText(v);
    case boards::StopRole::kCycles:
      return CountText(v);
    case boards::StopRole::kManual:
      return "Manual";
    case boards::StopRole::kSingleShot:
      return "SingleShot";
    case boards::StopRole::kCursor:
      return CursorText(v);
    case boards::StopRole::kExternal:
      break;
  }
  return kUnknownName;
}

}  // namespace

// Null outside the table, so the result must be checked before a string is built from it.
const char* FrequencyName(int frequencySelect) { return Lookup(kFrequencyNames, frequencySelect); }

std::string FormatMeasDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // localtime_r fills the caller's own struct, so concurrent calls do not share a static buffer.
  localtime_r(&now, &local);
  char buf[32];
  // A four-digit year makes 19 characters, well within the buffer. The length n leaves out the
  // NUL, and would be 0 if the text did not fit.
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &local);
  return std::string(buf, n);
}

// ---- CLifetimeProfData

int CLifetimeProfData::SetSize(int n) {
  // A negative size is refused before anything changes, while 0 is accepted and empties the
  // series.
  if (n < 0) return 0;
  if (!ResizeAll(n, Time, TimeDisplay, Counts, CountsNormalized, CountsLog, CountsDisplay, Fit, FitDisplay, Residual,
                 IRF, IRFNormalized, IRFDisplay, IRFApplied, TailFitIRF)) {
    // ResizeAll has emptied the series by now, so the count has to follow.
    PointCount = 0;
    return 0;
  }
  PointCount = n;
  return 1;
}

int CLifetimeProfData::ScaleTime(double factor) {
  const Series& time = std::as_const(Time).Values();
  const Series& shown = std::as_const(TimeDisplay).Values();
  // Display times that are these already (shared with the decays of the same
  // axis) are kept as they are.
  bool same = shown.size() == time.size();
  // Bit patterns are compared rather than values, so a NaN matches itself and 0.0 differs from
  // -0.0: times are kept only if computing them would give exactly the same bits. The loop ends at
  // the first difference.
  for (std::size_t i = 0; same && i < time.size(); ++i)
    same = std::bit_cast<uint64_t>(shown[i]) == std::bit_cast<uint64_t>(factor * time[i]);
  if (same) return 1;
  try {
    TimeDisplay.Compute(time.size(), [&](std::size_t i) { return factor * time[i]; });
  } catch (const std::bad_alloc&) {
    return 0;
  }
  return 1;
}

// The result speaks for Time alone. Display times are shared on their own account, and whether
// that worked is not reported.
bool CLifetimeProfData::ShareTimeAxisOf(CLifetimeProfData& other) {
  if (&other == this) return true;
  TimeDisplay.ShareIfSame(other.TimeDisplay);
  return Time.ShareIfSame(other.Time);
}

// Attaching and detaching both walk this one list, so they always cover the same holders. A new
// display holder needs an entry here and a larger array size in the return type.
std::array<PendingSlot*, 5> CLifetimeProfData::DisplayHolders() {
  return {&CountsDisplay.Slot(), &CountsLog.Slot(), &IRFDisplay.Slot(), &FitDisplay.Slot(), &IRFDisplayScale.Slot()};
}

// Each holder is given the same fill object, not a copy of its own.
void CLifetimeProfData::SetDisplayFill(const std::shared_ptr<PendingFill>& fill) noexcept {
  for (PendingSlot* s : DisplayHolders()) s->Attach(fill);
}

void CLifetimeProfData::DetachDisplayFill() noexcept {
  for (PendingSlot* s : DisplayHolders()) s->Detach();
}

void CLifetimeProfData::SetMeasDate() { MeasCondition.MeasDate = FormatMeasDate(); }

int CLifetimeProfData::GetFileNameParts(std::string& ex, std::string& em, std::string& tr, std::string& sc,
                                        std::string& rate, const std::vector<std::string>& ledNames,
                                        const ICountingBoardInfo* tdcBoard) const {
  const CMeasCondition& c = MeasCondition;
  ex = ExcitationPart(c.ExcitationMode, c.ExternalExcitationWavelength, c.LEDSelect, ledNames);
  rate = RatePart(c.ExcitationMode, c.ExternalFrequency, c.FrequencySelect);
  em = plat::Format("Em%.0lf", c.EmissionWavelength);
  const boards::BoardDescription& board = boards::DescriptionOf(c.BoardType);
  switch (board.rangeNames) {
    case boards::RangeNameSource::kFixedList:
    case boards::RangeNameSource::kChannelModeList:
      tr = plat::Format("TR%s", OrUnknown(board.RangeNameAt(c.ChannelMode, c.TimeRangeIndex)));
      break;
    case boards::RangeNameSource::kStoredOrBoard:
      // A name stored with the profile wins, so its text does not depend on the present range
      // list, which is used only when no name was stored.
      tr = "TR" + (!c.TimeRangeName.empty() ? c.TimeRangeName : NameAt(TDCRangeNames, c.TimeRangeIndex));
      break;
    case boards::RangeNameSource::kNone:
      break;  // another board leaves tr as it is
  }
  // A stored range name also decides whether the stored mode is used. Without one the board is
  // asked for the mode of the range index, and without a board, as tdcBoard may be null, the mode
  // stays invalid.
  int tdcMode = TDC_MODE_INVALID;
  if (board.hasMeasureModes) {
    if (!c.TimeRangeName.empty())
      tdcMode = c.TDCMode;
    else if (tdcBoard != nullptr)
      tdcMode = tdcBoard->GetMeasureModeOf(c.TimeRangeIndex);
  }
  // A peak stop of 10000 gives "SCPeak(10000)".
  sc = "SC" + StopText(c.BoardType, tdcMode, c.StopConditionIndex, static_cast<double>(c.StopConditionValue));
  return 1;
}

// ---- CIRFProfData

CIRFProfData& CIRFProfData::operator=(const CIRFProfData& o) {
  // The fields are copied by hand, so one added to this class has to be added here to be copied.
  if (this == &o) return *this;
  PointCount = o.PointCount;
  Name = o.Name;
  Time = o.Time;
  TimeDisplay = o.TimeDisplay;
  Counts = o.Counts;
  CountsDisplay = o.CountsDisplay;
  MeasCondition = o.MeasCondition;
  LifetimeCond = o.LifetimeCond;
  return *this;
}

int CIRFProfData::SetSize(int n) {
  if (n < 0) return 0;
  if (!ResizeAll(n, Time, TimeDisplay, CountsDisplay, Counts)) {
    PointCount = 0;
    return 0;
  }
  PointCount = n;
  return 1;
}

// Computes the display times on every call, whereas the lifetime profile first checks whether it
// can keep the ones it has.
int CIRFProfData::ScaleTime(double factor) { return ScaleSeries(Time, TimeDisplay, factor) ? 1 : 0; }

// ---- CSpectProfData

int CSpectProfData::SetSize(int n) {
  // Zero is refused here, unlike for lifetime and IRF profiles, and a refused size leaves the
  // series as they were.
  if (n <= 0) return 0;
  if (!ResizeAll(n, Wavelength, Values, DisplayLinear, Display)) {
    PointCount = 0;
    return 0;
  }
  PointCount = n;
  return 1;
}

int CSpectProfData::GetFileNameParts(std::string& ex, std::string& emFrom, std::string& emTo, std::string& step,
                                     std::string& accumulation, std::string& rate,
                                     const std::vector<std::string>& ledNames) const {
  const CSpectMeasCond& c = SpectCondition;
  ex = ExcitationPart(c.ExcitationMode, c.ExternalExcitationWavelength, c.LEDSelect, ledNames);
  rate = RatePart(c.ExcitationMode, c.ExternalFrequency, c.FrequencySelect);
  // Wavelengths and step are rounded to whole numbers, so steps of 2 and 2.4 both give "SW2" and
  // names alone may not tell two spectra apart.
  emFrom = plat::Format("Eml%.0lf", c.EmissionWavelengthFrom);
  emTo = plat::Format("EmF%.0lf", c.EmissionWavelengthTo);
  step = plat::Format("SW%.0lf", c.StepWidth);
  accumulation = plat::Format("A%u", c.IntegCount);
  return 1;
}

// ---- CAniProfData

int CAniProfData::ScaleTime(double factor) {
  // Stops at the first row that runs out of memory; rows before it already carry the new factor by
  // then.
  for (int row = 0; row < kRowCount; ++row)
    if (!ScaleSeries(Time[row], TimeDisplay[row], factor)) return 0;
  return 1;
}

int CAniProfData::SetSize(int row, int n) {
  if (row < 0 || row >= kRowCount || n < 0) return 0;
  try {
    // Unlike the resizing of the other profiles, assign sets every value to 0, so the old content
    // of the row is lost even when its length stays the same.
    for (Series* s : {&Time[row], &TimeDisplay[row], &Data[row], &Display[row], &DisplayLinear[row]})
      s->assign(static_cast<std::size_t>(n), 0.0);
  } catch (const std::bad_alloc&) {
    // Only this row is emptied on failure; the other rows keep their data, and rows may differ in
    // length.
    for (Series* s : {&Time[row], &TimeDisplay[row], &Data[row], &Display[row], &DisplayLinear[row]}) s->clear();
    return 0;
  }
  return 1;
}

int CAniProfData::GetConditionText(std::string& text, int row, const std::vector<std::string>& ledNames) const {
  text.clear();
  if (row < 0 || row >= kRowCount) return 0;
  // A row without data is a success with an empty text, while a row out of range gives 0, so
  // callers may need to look at both the result and the text.
  if (RowValid[row] == 0) return 1;
  const CMeasCondition& c = MeasCondition[row];

  // The first letter of a row is the excitation polarizer and the second the emission one: VH
  // gives V and H. The <= tests need the V rows numbered before the H rows; rows after HH get no
  // letter.
  const char* exPol = row <= ROW_VH ? "V" : row <= ROW_HH ? "H" : nullptr;
  const char* emPol = (row == ROW_VV || row == ROW_HV) ? "V" : (row == ROW_VH || row == ROW_HH) ? "H" : nullptr;
  const std::string p1 = exPol ? FormatText(DataText::kExPol, exPol) : std::string();
  const std::string p2 = emPol ? FormatText(DataText::kEmPol, emPol) : std::string();
  // This piece brings its own trailing comma, so the separator disappears together with an invalid
  // position.
  const std::string p3 =
      c.StagePositionValid ? FormatText(DataText::kStagePos, c.StagePositionX, c.StagePositionY) + ", " : "";
  const std::string p4 = c.ExcitationMode != 0
                             ? FormatText(DataText::kExcitationWLValue, c.ExternalExcitationWavelength)
                             : FormatText(DataText::kExcitationWLName, NameAt(ledNames, c.LEDSelect).c_str());
  const std::string p5 = FormatText(DataText::kEmissionWL, c.EmissionWavelength);
  // The module's set names its ranges and stops by mode; any other set as
  // the card.
  const boards::BoardDescription& own = boards::DescriptionOf(BoardType);
  const boards::BoardDescription& listed = own.hasMeasureModes ? own : boards::DescriptionOf(BOARD_KIND_TCC900);
  const std::string range = own.hasMeasureModes
                                ? NameAt(TDCRangeNames, c.TimeRangeIndex)
                                : std::string(OrUnknown(listed.RangeNameAt(c.ChannelMode, c.TimeRangeIndex)));
  const std::string p6 = FormatText(DataText::kTimeRange, range.c_str());

  const int i = c.StopConditionIndex;
  const double v = static_cast<double>(c.StopConditionValue);
  std::string p7;
  // The mode is that of the whole set, not the one in the row's condition. Without a stop table
  // for it, p7 stays empty.
  if (const boards::StopTable* stops = listed.StopsOf(TDCMode)) {
    const boards::StopRow* row = stops->HandedOutAt(i);
    // A manual stop has no limit to show, so its text carries the name alone.
    p7 = i == stops->manualIndex ? FormatText(DataText::kStopConditionName, "Manual")
                                 : FormatText(DataText::kStopConditionValue, row ? row->name : kUnknownName, v);
  }
  const std::string freq = c.ExcitationMode == 2 ? FormatValueWithUnit(c.ExternalFrequency)
                                                 : std::string(OrUnknown(FrequencyName(c.FrequencySelect)));
  const std::string p8 = FormatText(DataText::kFrequency, freq.c_str());
  // Split the time rounded to whole seconds, so 59.6 s never shows as "60 s".
  const int64_t totalSeconds = std::llround(c.MeasTime / 1000.0);
  // MeasTime is in milliseconds: 3725400 rounds to 3725 s, which splits into 1 hour, 2 minutes
  // (125 / 60) and 5 seconds.
  const int hours = static_cast<int>(totalSeconds / 3600);
  const int minutes = static_cast<int>(totalSeconds % 3600 / 60);
  // Passed on as a double, so the string-table text needs a floating-point conversion for it.
  const double seconds = static_cast<double>(totalSeconds % 60);
  const std::string p9 = FormatText(DataText::kMeasTime, hours, minutes, seconds);
  const std::string p10 = FormatText(DataText::kIris, c.IrisPosition);
  // The rates are stored as fractions and shown times 100: 0.05 appears as 5.
  const std::string p11 = FormatText(DataText::kCountingRate, c.SignalRate1 * 100.0, c.SignalRate2 * 100.0);

  // Four lines: polarizers, position and wavelengths; range, stop and frequency; the measuring
  // time; then iris and counting rates.
  text = p1 + ", " + p2 + ", " + p3 + p4 + ", " + p5 + "\r\n" + p6 + ", " + p7 + ", " + p8 + "\r\n" + p9 + "\r\n" +
         p10 + ", " + p11;
  return 1;
}

// With duplicate names the first row wins, and RowValid is not consulted. A null out only asks
// whether the name exists; when it does not, out stays untouched.
int CAniProfData::GetConditionByName(const std::string& name, CMeasCondition* out) const {
  for (int row = 0; row < kRowCount; ++row) {
    if (RowName[row] == name) {
      // This assignment leaves the caller's BoardConfig as it was.
      if (out != nullptr) *out = MeasCondition[row];
      return 1;
    }
  }
  return 0;
}
