/*
 * Turns a profile record into lines of text and back. Both directions run off the same tables of
 * offsets into the two condition blocks, so an item is described once and its place in a table is
 * its place in the file. FormatProfile builds the whole text in memory before WriteProfile touches
 * the disk; ReadProfile loads a file and hands it to ParseProfile, which goes through it once from
 * top to bottom. The version found near the top decides which groups of lines follow the three
 * header lines, and the data lines come last. Header lines carry no names, so writer and reader
 * must agree on their number and order exactly.
 */
#include "libs/tessellib/ProfileFile.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <vector>

#include "libs/tessellib/TextHelpers.h"
#include "platform/core/numconv.h"
#include "platform/core/paths.h"
#include "platform/core/text.h"

namespace tessel {
namespace {

// One value of a version group: one line ';' and the value.
enum class Kind { Int, Real, Real20, RealG, Float, Text };
// Locates one item of a condition block by byte offset, so the same entry serves WriteField and
// ReadField. The kind must match the member's real type, because the bytes are copied without a
// check.
struct Field {
  Kind kind;
  std::size_t offset;
  std::size_t size;  // text fields: field size
  std::size_t cut;   // text fields: characters kept on reading
};
// A run of fields that entered the format together. It only points at its table, which therefore
// has to outlive it; the tables here are namespace constants.
struct Group {
  int32_t version;  // smallest Version whose files hold the group
  const Field* fields;
  std::size_t count;
};

// Deduces the length from the array itself, so adding a field to a table cannot leave a stale
// count behind.
template <std::size_t N>
constexpr Group MakeGroup(int32_t version, const Field (&fields)[N]) {
  return Group{version, fields, N};
}

using AC = tagANALYZECONDITION;
using SC = tagSPECTMEASCONDITION;

// The order of the entries is the order of the lines in the file: the second line after the
// headers is CountingRate because it stands second here. Moving, adding or removing an entry
// shifts each later value when existing files are read.
constexpr Field kDecay1[] = {
    {Kind::Int, offsetof(AC, ExcitationMode), 0, 0},
    {Kind::Real, offsetof(AC, CountingRate), 0, 0},
    {Kind::Int, offsetof(AC, IrisPosition), 0, 0},
    {Kind::Int, offsetof(AC, TimeRangeIndex), 0, 0},
    {Kind::Int, offsetof(AC, TimingValue1), 0, 0},
    {Kind::Int, offsetof(AC, TimingValue2), 0, 0},
    {Kind::Int, offsetof(AC, TimingValue3), 0, 0},
    {Kind::Int, offsetof(AC, TimingValue4), 0, 0},
    {Kind::Real, offsetof(AC, ExternalExcitationWavelength), 0, 0},
    {Kind::Int, offsetof(AC, LEDSelect), 0, 0},
    {Kind::Real, offsetof(AC, ExternalFrequency), 0, 0},
    {Kind::Int, offsetof(AC, FrequencySelect), 0, 0},
    {Kind::Real, offsetof(AC, EmissionWavelength), 0, 0},
    {Kind::Int, offsetof(AC, StopConditionIndex), 0, 0},
    {Kind::Float, offsetof(AC, StopConditionValue), 0, 0},
};
constexpr Field kDecay2[] = {
    {Kind::Int, offsetof(AC, StagePositionValid), 0, 0},
    {Kind::Real, offsetof(AC, StagePositionX), 0, 0},
    {Kind::Real, offsetof(AC, StagePositionY), 0, 0},
};
constexpr Field kDecay3[] = {{Kind::Int, offsetof(AC, BoardType), 0, 0}};
// There is no group for version 4: such a file holds the same groups as version 3.
constexpr Field kDecay5[] = {
    {Kind::Real, offsetof(AC, SignalRate1), 0, 0},
    {Kind::Real, offsetof(AC, SignalRate2), 0, 0},
    {Kind::Int, offsetof(AC, MeasTime), 0, 0},
    {Kind::Int, offsetof(AC, TriggerNumber), 0, 0},
    {Kind::Int, offsetof(AC, CycleCount), 0, 0},
    {Kind::Text, offsetof(AC, TimingFile), sizeof(AC::TimingFile), sizeof(AC::TimingFile) - 1},
};
constexpr Field kDecay6[] = {{Kind::Int, offsetof(AC, MultiEMWL), 0, 0}};
constexpr Field kDecay7[] = {{Kind::Int, offsetof(AC, SeriesEndMark), 0, 0}};
constexpr Field kDecay8[] = {{Kind::Text, offsetof(AC, MeasDate), sizeof(AC::MeasDate), sizeof(AC::MeasDate) - 1}};
constexpr Field kDecay9[] = {
    {Kind::Real20, offsetof(AC, MNFactor), 0, 0},
    {Kind::Text, offsetof(AC, TimeRangeName), sizeof(AC::TimeRangeName), sizeof(AC::TimeRangeName) - 1},
    {Kind::Int, offsetof(AC, TDCMode), 0, 0},
    {Kind::RealG, offsetof(AC, TimeRangeValue), 0, 0},
    {Kind::Int, offsetof(AC, ChannelCount), 0, 0},
    {Kind::Int, offsetof(AC, ChannelMode), 0, 0},
};
// Ascending by version, since the loops that use the table write and read the groups in this
// order. A version 5 file takes the first four groups, 15 + 3 + 1 + 6 = 25 lines, and a version 9
// file takes them all, 34 lines.
constexpr Group kDecayGroups[] = {
    MakeGroup(1, kDecay1), MakeGroup(2, kDecay2), MakeGroup(3, kDecay3), MakeGroup(5, kDecay5),
    MakeGroup(6, kDecay6), MakeGroup(7, kDecay7), MakeGroup(8, kDecay8), MakeGroup(9, kDecay9),
};

// One limit serves each text of the spectrum block instead of the field's own size less one as in
// the decay tables, so this many characters and a terminator must fit the smallest of those
// fields.
constexpr std::size_t kSpectTextCut = kSpectConditionTextMax;
// These twelve lines are present for window spectra too, but as bare ';' lines; the reader goes
// through them either way.
constexpr Field kSpect1[] = {
    {Kind::Int, offsetof(SC, ExcitationMode), 0, 0},
    {Kind::Int, offsetof(SC, LEDSelect), 0, 0},
    {Kind::Real, offsetof(SC, ExternalExcitationWavelength), 0, 0},
    {Kind::Real, offsetof(SC, EmissionWavelengthFrom), 0, 0},
    {Kind::Real, offsetof(SC, EmissionWavelengthTo), 0, 0},
    {Kind::Real, offsetof(SC, StepWidth), 0, 0},
    {Kind::Int, offsetof(SC, IntegCount), 0, 0},
    {Kind::Int, offsetof(SC, FrequencySelect), 0, 0},
    {Kind::Real, offsetof(SC, ExternalFrequency), 0, 0},
    {Kind::Real, offsetof(SC, DwellTime), 0, 0},
    {Kind::Int, offsetof(SC, ScanValue), 0, 0},
    {Kind::Text, offsetof(SC, SourceName), sizeof(SC::SourceName), kSpectTextCut},
};
constexpr Field kSpect2[] = {
    {Kind::Int, offsetof(SC, StagePositionValid), 0, 0},
    {Kind::Real, offsetof(SC, StagePositionX), 0, 0},
    {Kind::Real, offsetof(SC, StagePositionY), 0, 0},
};
constexpr Field kSpect3[] = {{Kind::Int, offsetof(SC, BoardType), 0, 0}};
constexpr Field kSpect8[] = {{Kind::Text, offsetof(SC, MeasDate), sizeof(SC::MeasDate), kSpectTextCut}};
constexpr Field kSpect9[] = {
    {Kind::Int, offsetof(SC, WindowIndex), 0, 0},
    {Kind::Int, offsetof(SC, WindowCount), 0, 0},
};
// Group 6 (";TR" or ";S") is handled on its own.
constexpr int32_t kSpectGroup6Version = 6;
// The writer puts this mark for SpectrumType 0; the reader takes any other text on that line as
// type 1.
constexpr std::string_view kWindowSpectrumMark = "TR";
constexpr std::string_view kScannedSpectrumMark = "S";

// Caps the groups that are read, and below it the channel mode is derived instead of read. A new
// group needs this raised along with its table.
constexpr int32_t kMaxKnownVersion = 9;
constexpr int32_t kFirstVersionWithVersionLine = 2;

// Copies the bytes out instead of casting the pointer, which avoids alignment and aliasing
// trouble. T has to be the member's exact type, as its size decides how many bytes are taken.
template <typename T>
T Get(const void* block, std::size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const char*>(block) + offset, sizeof v);
  return v;
}
template <typename T>
void Put(void* block, std::size_t offset, T v) {
  std::memcpy(static_cast<char*>(block) + offset, &v, sizeof v);
}

void WriteField(std::string& out, const void* block, const Field& f) {
  switch (f.kind) {
    case Kind::Int:
      out += plat::Format(";%d\r\n", Get<int32_t>(block, f.offset));
      break;
    case Kind::Real:
      out += plat::Format(";%lf\r\n", Writable(Get<double>(block, f.offset)));
      break;
    case Kind::Real20:
      out += plat::Format(";%.20f\r\n", Writable(Get<double>(block, f.offset)));
      break;
    case Kind::RealG:
      out += plat::Format(";%g\r\n", Writable(Get<double>(block, f.offset)));
      break;
    case Kind::Float:
      out += plat::Format(";%lf\r\n", Writable(static_cast<double>(Get<float>(block, f.offset))));
      break;
    case Kind::Text:
      out += ';';
      // A line break inside the text would add a line and shift each item after it, so the text is
      // forced onto one line.
      out += OneLine(plat::FromField(static_cast<const char*>(block) + f.offset, f.size));
      out += kCrLf;
      break;
  }
}

// Takes a line already stripped. Unlike the header and data lines, the value is not tested with
// IsNumeric first, so odd content here does not fail the read.
void ReadField(const std::string& s, void* block, const Field& f) {
  switch (f.kind) {
    case Kind::Int:
      Put<int32_t>(block, f.offset, ToInt(s));
      break;
    case Kind::Real:
    case Kind::Real20:
    case Kind::RealG:
      Put<double>(block, f.offset, ToReal(s));
      break;
    case Kind::Float:
      // Converting a double beyond the range of float is undefined in C++, hence the saturation
      // before the value is stored.
      Put<float>(block, f.offset, SaturateToFloat(ToReal(s)));
      break;
    case Kind::Text: {
      char* field = static_cast<char*>(block) + f.offset;
      // The whole field is zeroed, not just the part kept, so a short text leaves nothing of a
      // longer earlier one behind it.
      std::memset(field, 0, f.size);
      plat::CopyToField(field, f.cut + 1, plat::ToUtf8(s));
      break;
    }
  }
}

void WriteGroup(std::string& out, const void* block, const Field* fields, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) WriteField(out, block, fields[i]);
}

// Stands in for a group that does not apply while keeping its line count, because ReadGroupLines
// takes one line per field whatever the line holds.
void WritePlaceholders(std::string& out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out += ";\r\n";
}

void WriteHeaderLines(std::string& out, const AxisData& rec, Flavour flavour) {
  if (flavour == Flavour::Spectrum) {
    // The name is the fifth token of its line: one line, and short enough
    // for the reader's token buffer.
    out += plat::Format(";%d,%d,%d,%d,%s\r\n", rec.line1Values[0], rec.line1Values[1], rec.line1Values[2],
                        rec.line1Values[3], OneLine(rec.profName, kShortTokenMax).c_str());
  } else {
    // No name is written for a decay. On reading, profName then stays empty and is filled from the
    // file's path.
    out += plat::Format(";%d,%d,%d,%d\r\n", rec.line1Values[0], rec.line1Values[1], rec.line1Values[2],
                        rec.line1Values[3]);
  }
  out += plat::Format(";%d,%d,%d\r\n", rec.count, rec.line2Value, rec.line2Code);
  out += plat::Format(";%d,%-.15lG,\"%s\",\"%s\"\r\n", rec.line3Code, Writable(rec.line3Scale),
                      OneLine(rec.xUnit, kLongTokenMax).c_str(), OneLine(rec.dataUnit, kLongTokenMax).c_str());
}

// The longest data line of two numbers below 2^64 in magnitude (a sign, 20
// digits, the point and ten decimals each); larger ones are rare enough to
// let the text grow.
constexpr std::size_t kDataLineBound = 2 * (1 + 20 + 1 + 10) + 1 + kCrLf.size();

// Writes exactly as many lines as the header announces, whatever the arrays hold: with count 3 and
// two x values, the third line gets x 0, and values past count are left out. A negative count
// writes none.
void WriteDataLines(std::string& out, const AxisData& rec) {
  const std::size_t n = rec.count > 0 ? static_cast<std::size_t>(rec.count) : 0;
  out.reserve(out.size() + n * kDataLineBound);
  // Sized for the longest text PutFixed10 can give, unlike the reservation above: that one may be
  // exceeded because the string grows, this array cannot.
  char line[2 * kFixed10MaxChars + 1 + kCrLf.size()];
  for (std::size_t k = 0; k < n; ++k) {
    char* p = PutFixed10(line, k < rec.x.size() ? rec.x[k] : 0.0);
    *p++ = ',';
    p = PutFixed10(p, k < rec.y.size() ? rec.y[k] : 0.0);
    p = std::copy(kCrLf.begin(), kCrLf.end(), p);
    out.append(line, p);
  }
}

// Header line 1: at least four numeric tokens, then the optional name.
// Anything after the name is ignored, so a name holding a comma still reads
// (cut at the comma).
bool ParseHeaderLine1(const std::string& s, AxisData& rec, std::vector<std::string_view>& tokens) {
  if (!SplitTokens(s, kShortTokenMax, tokens) || tokens.size() < 4) return false;
  // Values are stored as they are checked, so a bad third token leaves the first two already
  // changed in rec.
  for (std::size_t i = 0; i < 4; ++i) {
    if (!IsNumeric(tokens[i])) return false;
    rec.line1Values[i] = ToInt(tokens[i]);
  }
  if (tokens.size() > 4) rec.profName = plat::ToUtf8(tokens[4]);
  return true;
}

// Extra tokens are allowed but must be numeric as well. The count is taken as it stands, negative
// or huge; ParseProfile judges it before allocating.
bool ParseHeaderLine2(const std::string& s, AxisData& rec, std::vector<std::string_view>& tokens) {
  if (!SplitTokens(s, kShortTokenMax, tokens) || tokens.size() < 3) return false;
  for (std::string_view t : tokens)
    if (!IsNumeric(t)) return false;
  rec.count = ToInt(tokens[0]);
  rec.line2Value = ToInt(tokens[1]);
  // Keeps the low 16 bits: 65537 is stored as 1 and -1 as 65535.
  rec.line2Code = static_cast<uint16_t>(ToInt(tokens[2]));
  return true;
}

// Only the code and the scale must be numeric; the two units are free text, which is why the
// longer token limit applies here.
bool ParseHeaderLine3(const std::string& s, AxisData& rec, std::vector<std::string_view>& tokens) {
  if (!SplitTokens(s, kLongTokenMax, tokens) || tokens.size() < 4) return false;
  if (!IsNumeric(tokens[0]) || !IsNumeric(tokens[1])) return false;
  rec.line3Code = static_cast<uint16_t>(ToInt(tokens[0]));
  rec.line3Scale = ToReal(tokens[1]);
  rec.xUnit = plat::ToUtf8(tokens[2]);
  rec.dataUnit = plat::ToUtf8(tokens[3]);
  return true;
}

bool ReadGroupLines(LineReader& lines, void* block, const Field* fields, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const auto line = lines.Next();
    if (!line) return false;  // the file ends inside its header
    ReadField(Strip(*line), block, fields[i]);
  }
  return true;
}

// Overwrites s, so tokens split from its previous content are views into text that is gone and
// must not be used after this call.
bool NextStripped(LineReader& lines, std::string& s) {
  const auto line = lines.Next();
  if (!line) return false;
  s = Strip(*line);
  return true;
}

}  // namespace

// Works out the mode for files that do not store it. Board type 2 uses the point count itself;
// otherwise 512, 1024, 2048 and 4096 give 0 to 3, and board type 1 adds 4, so 2048 points there
// give 6. With another count the mode the block already had is the starting value, so a second
// call on board type 1 would add 4 again.
void DeriveChannelMode(tagANALYZECONDITION& block, int32_t pointCount) {
  if (block.BoardType == 2) {
    block.ChannelMode = pointCount;
    return;
  }
  switch (pointCount) {
    case 512:
      block.ChannelMode = 0;
      break;
    case 1024:
      block.ChannelMode = 1;
      break;
    case 2048:
      block.ChannelMode = 2;
      break;
    case 4096:
      block.ChannelMode = 3;
      break;
    default:
      break;
  }
  // The bound keeps the addition from overflowing, since the mode may be an arbitrary earlier
  // value.
  if (block.BoardType == 1 && block.ChannelMode <= INT32_MAX - 4) block.ChannelMode += 4;
}

// Returns false with out empty when the legacy line is too long: that test comes before anything
// is appended.
bool FormatProfile(std::string& out, const AxisData& rec, const tagANALYZECONDITION& analyze,
                   const tagSPECTMEASCONDITION& spect, Flavour flavour) {
  out.clear();
  // The legacy line is built (and must fit) for every layout; the profile's
  // comment travels in it.
  LegacyHeader legacy = rec.legacyHeader;
  plat::CopyToField(legacy.comment, sizeof legacy.comment, rec.comment);
  const std::string legacyLine = BuildLegacyLine(legacy);
  if (legacyLine.size() >= kLegacyLineBuffer) return false;

  if (flavour == Flavour::Decay) {
    const int32_t v = analyze.Version;
    // Version 0 of a decay is the legacy layout: the quoted format name, the quoted legacy line
    // and the header lines, with no groups after them.
    if (v == 0) {
      out += ";\"";
      out += kLegacyFormatName;
      out += "\"\r\n;\"";
      out += legacyLine;
      out += "\"\r\n";
      WriteHeaderLines(out, rec, flavour);
    } else {
      if (v >= kFirstVersionWithVersionLine) out += plat::Format(";%d\r\n", v);
      WriteHeaderLines(out, rec, flavour);
      for (const Group& g : kDecayGroups)
        if (v >= g.version) WriteGroup(out, &analyze, g.fields, g.count);
    }
  } else {
    const int32_t v = spect.Version;
    // The first two groups describe a scan and get their values only for type 1; the later groups
    // are written for both types.
    const bool scanned = spect.SpectrumType == 1;
    if (v >= kFirstVersionWithVersionLine) out += plat::Format(";%d\r\n", v);
    WriteHeaderLines(out, rec, flavour);
    if (v >= 1) {
      if (scanned)
        WriteGroup(out, &spect, kSpect1, std::size(kSpect1));
      else
        WritePlaceholders(out, std::size(kSpect1));
    }
    if (v >= 2) {
      if (scanned)
        WriteGroup(out, &spect, kSpect2, std::size(kSpect2));
      else
        WritePlaceholders(out, std::size(kSpect2));
    }
    if (v >= 3) WriteGroup(out, &spect, kSpect3, std::size(kSpect3));
    if (v >= kSpectGroup6Version) {
      out += ';';
      out += spect.SpectrumType == 0 ? kWindowSpectrumMark : kScannedSpectrumMark;
      out += kCrLf;
    }
    if (v >= 8) WriteGroup(out, &spect, kSpect8, std::size(kSpect8));
    if (v >= 9) WriteGroup(out, &spect, kSpect9, std::size(kSpect9));
  }
  WriteDataLines(out, rec);
  return true;
}

// Returns 1 when the file was written and 0 otherwise. The text is complete before the write
// starts, so a record that cannot be formatted leaves a file already at the path untouched.
int WriteProfile(const AxisData& rec, const tagANALYZECONDITION& analyze, const tagSPECTMEASCONDITION& spect,
                 Flavour flavour, const std::string* folder, plat::LinkRule links) {
  if (rec.fileName.empty()) return 0;
  // Into a folder, a profile goes by its bare file name and so stays there.
  const std::string path = folder != nullptr ? plat::JoinPath(*folder, plat::FileNameOf(rec.fileName)) : rec.fileName;
  if (folder != nullptr && !IsBareFileName(plat::FileNameOf(rec.fileName))) return 0;
  thread_local std::string text;
  const ReusedText reuse(text);
  if (!FormatProfile(text, rec, analyze, spect, flavour)) return 0;
  return plat::WriteFileAtomic(path, text, links) ? 1 : 0;
}

int ReadProfile(AxisData& rec, const std::string& path, Flavour flavour, bool acceptLegacy, const PointsGate* gate) {
  if (path.empty()) return 0;
  // One buffer per thread, since ReadProfiles calls this from several threads at once. It must
  // stay unchanged until ParseProfile returns, which reads the lines in place.
  thread_local std::string text;
  const ReusedText reuse(text);
  if (!ReadTextFile(path, text)) return 0;
  return ParseProfile(rec, text, path, flavour, acceptLegacy, gate);
}

// Returns 1 on success, 0 on a failed check, and -1 when the legacy line has too few tokens. The
// record is filled while the lines are read, so after a failure it may hold part of the new file
// next to older values.
int ParseProfile(AxisData& rec, std::string_view text, const std::string& path, Flavour flavour, bool acceptLegacy,
                 const PointsGate* gate) {
  const bool decay = flavour == Flavour::Decay;
  rec.profName.clear();
  // Sets the items that older files lack, so a reused record does not carry them over from its
  // last profile. MNFactor and TimeRangeName arrive only with group 9.
  if (decay) {
    rec.analyzeCondition.MNFactor = 1.0;
    std::memset(rec.analyzeCondition.TimeRangeName, 0, sizeof rec.analyzeCondition.TimeRangeName);
  } else {
    // Files below version 6 have no line for the type and count as scanned.
    rec.spectCondition.SpectrumType = 1;
  }
  // A reference, because finish below must see the version assigned after the first lines are
  // read. For an empty file it is still the one the record came with.
  int32_t& blockVersion = decay ? rec.analyzeCondition.Version : rec.spectCondition.Version;

  LineReader lines(text);
  std::vector<std::string_view> tokens;
  std::string s;
  bool scaled = false;
  // Shared end of the successful paths. It captures by reference, so it acts on scaled and the
  // version as they are when it is called, not as they are here.
  auto finish = [&]() {
    rec.fileName = path;
    if (rec.profName.empty()) rec.profName = ProfileNameFromPath(path);
    rec.comment = plat::FromField(rec.legacyHeader.comment, sizeof rec.legacyHeader.comment);
    // From version 9 on the mode was read from the file and must not be replaced by a derived one.
    if (decay && blockVersion < kMaxKnownVersion) DeriveChannelMode(rec.analyzeCondition, rec.count);
    if (scaled) rec.xUnit = "ns";  // the values are ns now: a rewrite must not scale them again
    return 1;
  };

  // An empty file holds a profile of no points.
  if (!NextStripped(lines, s)) return finish();

  bool legacy = false;
  bool versionLine = false;
  int32_t v = 1;
  for (;;) {
    if (s == kLegacyFormatName) {
      if (!acceptLegacy) return 0;
      legacy = true;
      v = 0;
      break;
    }
    if (!versionLine && IsNumeric(s)) {
      // Any number is the block's version; below 1 the file has no groups.
      v = ToInt(s);
      versionLine = true;
      if (!NextStripped(lines, s)) return 0;
      continue;
    }
    if (!ParseHeaderLine1(s, rec, tokens)) return 0;
    break;
  }
  blockVersion = v;

  if (legacy) {
    if (!NextStripped(lines, s)) return 0;
    const int r = ParseLegacyLine(s, rec.legacyHeader);
    if (r != 1) return r;
    if (!NextStripped(lines, s) || !ParseHeaderLine1(s, rec, tokens)) return 0;
  }
  if (!NextStripped(lines, s) || !ParseHeaderLine2(s, rec, tokens)) return 0;
  if (!NextStripped(lines, s) || !ParseHeaderLine3(s, rec, tokens)) return 0;

  if (!legacy) {
    // Only the choice of groups is capped: a file of version 12 is read with the groups up to 9,
    // while the record keeps 12.
    const int32_t gv = v > kMaxKnownVersion ? kMaxKnownVersion : v;
    if (decay) {
      for (const Group& g : kDecayGroups)
        if (gv >= g.version && !ReadGroupLines(lines, &rec.analyzeCondition, g.fields, g.count)) return 0;
    } else {
      SC& sc = rec.spectCondition;
      // The type is not known until group 6, so the scan groups are read for window spectra as
      // well; their placeholder lines have to be consumed.
      if (gv >= 1 && !ReadGroupLines(lines, &sc, kSpect1, std::size(kSpect1))) return 0;
      if (gv >= 2 && !ReadGroupLines(lines, &sc, kSpect2, std::size(kSpect2))) return 0;
      if (gv >= 3 && !ReadGroupLines(lines, &sc, kSpect3, std::size(kSpect3))) return 0;
      if (gv >= kSpectGroup6Version) {
        if (!NextStripped(lines, s)) return 0;
        sc.SpectrumType = s == kWindowSpectrumMark ? 0 : 1;
      }
      if (gv >= 8 && !ReadGroupLines(lines, &sc, kSpect8, std::size(kSpect8))) return 0;
      if (gv >= 9 && !ReadGroupLines(lines, &sc, kSpect9, std::size(kSpect9))) return 0;
    }
  }

  // The announced count must fit in what is left of the file before any
  // array is allocated.
  const int32_t count = rec.count;
  // The order of the tests matters. The sign is checked before the cast, which would turn -1 into
  // a huge size, and the gate is asked last, so a count the file cannot hold takes nothing from
  // the shared budget. The gate may also block until earlier reads are done with theirs.
  if (count < 0 || static_cast<std::size_t>(count) > lines.MaxLinesLeft() || (gate != nullptr && !(*gate)(count))) {
    rec.count = 0;
    return 0;
  }
  // Every stored line sets both values (a line without y stores 0), and a
  // file with fewer lines fails: the arrays grow by the lines, unfilled.
  rec.x.clear();
  rec.y.clear();
  rec.x.reserve(static_cast<std::size_t>(count));
  rec.y.reserve(static_cast<std::size_t>(count));
  // Drops the points gathered so far, so a failed read does not leave half a curve in the arrays.
  auto failValues = [&] {
    rec.x.clear();
    rec.y.clear();
    return 0;
  };

  // Brings times to nanoseconds while they are stored: 0.5 with unit "us" becomes 500. With units
  // other than "ms" and "us" the values stay as they are.
  double xFactor = 1.0;
  if (rec.xUnit == "ms")
    xFactor = 1000000.0;
  else if (rec.xUnit == "us")
    xFactor = 1000.0;
  scaled = xFactor != 1.0;

  // Counts the data lines seen, not the points kept, so it may pass count: with 3 announced and 5
  // present, three points are stored and the read succeeds.
  std::size_t stored = 0;
  std::string strippedLine;
  for (;;) {
    // Nearly every data line is as the save writes it: read where it lies.
    double px = 0.0, py = 0.0;
    // Gives the length of the line it read, or 0 if the line has another form. Nothing is consumed
    // in that case, so Next below delivers the same line to the slower paths.
    if (const std::size_t n = ParsePlainDataLine(lines.Rest(), kLongTokenMax, px, py)) {
      if (stored < static_cast<std::size_t>(count)) {
        rec.x.push_back(px * xFactor);
        rec.y.push_back(py);
      }
      ++stored;
      lines.Skip(n);
      continue;
    }
    const auto line = lines.Next();
    if (!line) break;
    std::string_view d = *line;
    // Other plain numbers (an exponent, a '+'): one pass finds the tokens.
    if (const std::optional<NumberLine> plain = SplitNumberLine(d, kLongTokenMax)) {
      if (stored < static_cast<std::size_t>(count)) {
        rec.x.push_back(ToReal(plain->x) * xFactor);
        rec.y.push_back(plain->y ? ToReal(*plain->y) : 0.0);
      }
      ++stored;
      continue;
    }
    if (d.front() == ';' || d.find('"') != std::string_view::npos) {
      // The stripped copy lives outside the loop body because d, and the tokens split from it,
      // point into it. Lines without a ';' or a quote skip the copy.
      strippedLine = Strip(d);
      d = strippedLine;
    }
    // Lines past the announced count are checked too, so stray text after the last point fails the
    // whole read.
    if (!SplitTokens(d, kLongTokenMax, tokens)) return failValues();
    for (std::string_view t : tokens)
      if (!IsNumeric(t)) return failValues();
    // Lines beyond the announced count are not stored.
    if (stored < static_cast<std::size_t>(count)) {
      rec.x.push_back(ToReal(tokens[0]) * xFactor);
      rec.y.push_back(tokens.size() > 1 ? ToReal(tokens.back()) : 0.0);  // the last value is the y
    }
    ++stored;
  }
  // A file that ends before its announced points is truncated.
  if (stored < static_cast<std::size_t>(count)) return failValues();
  return finish();
}

}  // namespace tessel
