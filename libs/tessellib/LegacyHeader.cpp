/*
 * Converts a header record to one comma-separated text line and back. BuildLegacyLine appends
 * fields through LineBuilder, and ParseLegacyLine takes them off in the same order through
 * LineParser. Nothing in the line names a field, so position alone gives a token its meaning, and
 * a change on one side needs the same change on the other. The time stamp travels as a date and a
 * time token, converted by ToCivil and FromCivil without any time zone.
 */
#include "libs/tessellib/LegacyHeader.h"

#include "libs/tessellib/TextHelpers.h"
#include "platform/core/numconv.h"
#include "platform/core/text.h"

namespace tessel {
namespace {

// Tokens longer than this are cut before they are converted.
constexpr std::size_t kTokenMax = 1023;

// The stored code is the index plus one: "F" is 1 and "EC" is 8.
constexpr const char* kModeCodes[] = {"F", "HL", "HC", "HR", "QL", "QC", "QR", "EC"};
// Given to a token outside the table. It lies outside 1 to 8, so the builder writes a blank for
// it, which reads back as 32 again.
constexpr int32_t kUnknownMode = 32;

bool IsAsciiLetter(int32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Rounds toward minus infinity, where C++ division rounds toward zero: FloorDiv(-1, 86400) is -1,
// not 0. Times before 1970 depend on this.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

class LineBuilder {
 public:
  void Token(std::string_view t) {
    out_ += t;
    out_ += ',';
  }
  void Number(int32_t v) { Token(plat::Format("%d", v)); }
  void Value(double v) { Token(plat::Format("%3.1f", Writable(v))); }
  // Anything but an ASCII letter becomes a blank; a comma written here would shift the tokens
  // behind it.
  void Char(int32_t c) {
    const char ch = IsAsciiLetter(c) ? static_cast<char>(c) : ' ';
    Token(std::string_view(&ch, 1));
  }
  void Flag(int32_t f) { Token(f == 1 ? "-1" : "0"); }
  void Text(const char* field, std::size_t size) { Token(OneLine(plat::FromField(field, size))); }
  // Each branch writes exactly four tokens, as the parser reads four whatever the kind. A kind
  // other than 1 or 2 is written as kind 1 with value 1 and so does not read back as it was.
  void Calibration(const LegacyCalibration& c) {
    if (c.kind == 1) {
      Number(1);
      Token(plat::Format("%e", Writable(c.value)));
      Text(c.text1, sizeof c.text1);
      Token("");
    } else if (c.kind == 2) {
      Number(2);
      Token("1");
      Text(c.text1, sizeof c.text1);
      Text(c.text2, sizeof c.text2);
    } else {
      Token("1");
      Token("1");
      Token("");
      Token("");
    }
  }
  std::string Take() { return std::move(out_); }

 private:
  std::string out_;
};

class LineParser {
 public:
  explicit LineParser(std::string_view s) : s_(s) {}

  bool Next(std::string_view& token) {
    // Greater than, not equal: after a trailing comma the position equals the size and one empty
    // token is still due. "a," gives "a", then "", then false.
    if (pos_ > s_.size()) return false;
    const std::size_t comma = s_.find(',', pos_);
    if (comma == std::string_view::npos) {
      token = s_.substr(pos_);
      pos_ = s_.size() + 1;  // past the end: no further token
    } else {
      token = s_.substr(pos_, comma - pos_);
      pos_ = comma + 1;
    }
    // Cuts only the token; the position is already behind its comma, so the following fields stay
    // aligned.
    if (token.size() > kTokenMax) token = token.substr(0, kTokenMax);
    return true;
  }
  bool Number(int32_t& v) {
    std::string_view t;
    if (!Next(t)) return false;
    v = ToInt(t);
    return true;
  }
  bool Value(double& v) {
    std::string_view t;
    if (!Next(t)) return false;
    v = ToReal(t);
    return true;
  }
  bool Char(int32_t& c) {
    std::string_view t;
    if (!Next(t)) return false;
    c = t.empty() ? 0 : static_cast<unsigned char>(t.front());
    return true;
  }
  bool Flag(int32_t& f) {
    int32_t v = 0;
    if (!Number(v)) return false;
    // Only -1 counts as set, so a token "1" reads as 0.
    f = v == -1 ? 1 : 0;
    return true;
  }
  bool Text(char* field, std::size_t size) {
    std::string_view t;
    if (!Next(t)) return false;
    plat::CopyToField(field, size, plat::ToUtf8(t));
    return true;
  }
  bool Mode(int32_t& code) {
    std::string_view t;
    if (!Next(t)) return false;
    code = kUnknownMode;
    for (int32_t i = 0; i < 8; ++i)
      if (t == kModeCodes[i]) code = i + 1;
    return true;
  }
  bool Calibration(LegacyCalibration& c) {
    double value = 0.0;
    if (!Number(c.kind) || !Value(value) || !Text(c.text1, sizeof c.text1) || !Text(c.text2, sizeof c.text2))
      return false;
    c.value = SaturateToFloat(value);
    return true;
  }
  // Three numbers separated by sep; false (fields unchanged) when the
  // token does not hold three parts.
  bool Triple(char sep, int32_t (&parts)[3]) {
    std::string_view t;
    if (!Next(t)) return false;
    triple_ok_ = false;
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
      const std::size_t end = i < 2 ? t.find(sep, start) : t.size();
      if (end == std::string_view::npos) return true;
      parts[i] = ToInt(t.substr(start, end - start));
      start = end + 1;
    }
    triple_ok_ = true;
    return true;
  }
  bool TripleOk() const { return triple_ok_; }
  std::string_view Rest() const { return pos_ <= s_.size() ? s_.substr(pos_) : std::string_view{}; }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
  bool triple_ok_ = false;
};

}  // namespace

// Seconds since 1970 to calendar fields in UTC. For t = -1 the day is -1 and the second of the day
// 86399, which gives 1969-12-31 23:59:59.
CivilTime ToCivil(int64_t t) {
  const int64_t days = FloorDiv(t, 86400);
  const int64_t secs = t - days * 86400;
  // Days to a civil date (H. Hinnant's algorithm).
  const int64_t z = days + 719468;
  // Years are counted from 1 March so that a leap day comes last, in eras of 400 years or 146097
  // days. For day 0, z = 719468 gives era 4 and doe 135080, then yoe 369 and doy 306.
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0. With doy 306, mp is 10 and d is 1, hence January 1.
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  CivilTime c{};
  // January and February belong to the next calendar year: 369 + 1600 + 1 = 1970.
  c.year = yoe + era * 400 + (m <= 2 ? 1 : 0);
  c.month = static_cast<int32_t>(m);
  c.day = static_cast<int32_t>(d);
  c.hour = static_cast<int32_t>(secs / 3600);
  c.minute = static_cast<int32_t>(secs / 60 % 60);
  c.second = static_cast<int32_t>(secs % 60);
  return c;
}

int64_t FromCivil(const CivilTime& c) {
  // Months outside 1..12 carry into the year and days outside the month
  // into the next ones, as timegm does.
  int64_t y = c.year + FloorDiv(static_cast<int64_t>(c.month) - 1, 12);
  // Brings the month into 1 to 12 after its carry went into y: month 14 of 2020 becomes February
  // 2021, month 0 becomes December of the year before.
  const int64_t m = static_cast<int64_t>(c.month) - 1 - FloorDiv(static_cast<int64_t>(c.month) - 1, 12) * 12 + 1;
  y -= m <= 2 ? 1 : 0;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // doy is that of the month's first day and the day is added linearly, so day 0 is the last day
  // of the previous month.
  const int64_t days = era * 146097 + doe - 719468 + (static_cast<int64_t>(c.day) - 1);
  return days * 86400 + static_cast<int64_t>(c.hour) * 3600 + static_cast<int64_t>(c.minute) * 60 + c.second;
}

std::string BuildLegacyLine(const LegacyHeader& h) {
  LineBuilder b;
  b.Text(h.name, sizeof h.name);
  b.Value(h.value1);
  b.Number(h.kind);
  b.Value(h.value2);
  for (int i = 1; i <= 7; ++i) b.Number(h.numbers[i]);
  // Month first, as the reader takes it (the order of the files of the
  // older format).
  const CivilTime c = ToCivil(h.timeStamp);
  b.Token(plat::Format("%02d-%02d-%4lld", c.month, c.day, static_cast<long long>(c.year)));
  b.Token(plat::Format("%02d:%02d:%02d", c.hour, c.minute, c.second));
  b.Flag(h.flag1);
  for (int i = 8; i <= 11; ++i) b.Number(h.numbers[i]);
  for (int i = 1; i <= 3; ++i) b.Char(h.chars[i]);
  b.Token(h.modeCode >= 1 && h.modeCode <= 8 ? kModeCodes[h.modeCode - 1] : " ");
  for (int i = 12; i <= 16; ++i) b.Number(h.numbers[i]);
  for (int i = 4; i <= 5; ++i) b.Char(h.chars[i]);
  b.Number(h.numbers[17]);
  b.Text(h.text2, sizeof h.text2);
  for (int i = 6; i <= 8; ++i) b.Char(h.chars[i]);
  for (int i = 18; i <= 19; ++i) b.Number(h.numbers[i]);
  b.Text(h.text3, sizeof h.text3);
  b.Char(h.chars[9]);
  for (int i = 20; i <= 29; ++i) b.Number(h.numbers[i]);
  b.Calibration(h.calA);
  b.Calibration(h.calB);
  b.Flag(h.flag2);
  for (int i = 30; i <= 34; ++i) b.Number(h.numbers[i]);
  b.Flag(h.flag3);
  for (int i = 35; i <= 41; ++i) b.Number(h.numbers[i]);
  b.Value(h.value3);
  b.Number(h.extKind);
  // The extension follows its kind (token 72) on both sides.
  if (h.extKind == 7) {
    for (int i = 1; i <= 3; ++i) b.Number(h.extNumbers[i]);
    b.Char(h.extChar);
  } else if (h.extKind == 6) {
    for (int i = 4; i <= 5; ++i) b.Number(h.extNumbers[i]);
  }
  if (h.kind == 100) b.Flag(h.flag4);
  b.Text(h.comment, sizeof h.comment);
  return b.Take();
}

// Returns 1 on success and -1 when the line runs out of tokens. Fields collect in a local header,
// so out is untouched on failure; an empty line succeeds with a zeroed header.
int ParseLegacyLine(std::string_view line, LegacyHeader& out) {
  LegacyHeader h{};
  if (line.empty()) {
    out = h;
    return 1;
  }
  LineParser p(line);
  bool ok = p.Text(h.name, sizeof h.name) && p.Value(h.value1) && p.Number(h.kind) && p.Value(h.value2);
  for (int i = 1; ok && i <= 7; ++i) ok = p.Number(h.numbers[i]);
  if (!ok) return -1;

  // Each of the two stamp tokens replaces its fields of the current value.
  CivilTime c = ToCivil(0);
  int32_t date[3] = {};
  if (!p.Triple('-', date)) return -1;
  if (p.TripleOk()) {
    c.month = date[0];
    c.day = date[1];
    // Years below 1900 are offsets from 1900: 99 gives 1999 and 105 gives 2005, while 2024 stays.
    // A date that does not split leaves 1970-01-01.
    c.year = date[2] >= 1900 ? date[2] : 1900 + static_cast<int64_t>(date[2]);
  }
  int32_t time[3] = {};
  if (!p.Triple(':', time)) return -1;
  if (p.TripleOk()) {
    c.hour = time[0];
    c.minute = time[1];
    c.second = time[2];
  }
  h.timeStamp = FromCivil(c);

  // From here ok stops the chain: once a token is missing, no later field is read.
  ok = p.Flag(h.flag1);
  for (int i = 8; ok && i <= 11; ++i) ok = p.Number(h.numbers[i]);
  for (int i = 1; ok && i <= 3; ++i) ok = p.Char(h.chars[i]);
  ok = ok && p.Mode(h.modeCode);
  for (int i = 12; ok && i <= 16; ++i) ok = p.Number(h.numbers[i]);
  for (int i = 4; ok && i <= 5; ++i) ok = p.Char(h.chars[i]);
  ok = ok && p.Number(h.numbers[17]) && p.Text(h.text2, sizeof h.text2);
  for (int i = 6; ok && i <= 8; ++i) ok = p.Char(h.chars[i]);
  for (int i = 18; ok && i <= 19; ++i) ok = p.Number(h.numbers[i]);
  ok = ok && p.Text(h.text3, sizeof h.text3) && p.Char(h.chars[9]);
  for (int i = 20; ok && i <= 29; ++i) ok = p.Number(h.numbers[i]);
  ok = ok && p.Calibration(h.calA) && p.Calibration(h.calB) && p.Flag(h.flag2);
  for (int i = 30; ok && i <= 34; ++i) ok = p.Number(h.numbers[i]);
  ok = ok && p.Flag(h.flag3);
  for (int i = 35; ok && i <= 41; ++i) ok = p.Number(h.numbers[i]);
  ok = ok && p.Value(h.value3) && p.Number(h.extKind);
  // The kind just read decides how many tokens follow: four for 7, two for 6, otherwise none. A
  // wrong choice would push extension values into the comment.
  if (ok && h.extKind == 7) {
    for (int i = 1; ok && i <= 3; ++i) ok = p.Number(h.extNumbers[i]);
    ok = ok && p.Char(h.extChar);
  } else if (ok && h.extKind == 6) {
    for (int i = 4; ok && i <= 5; ++i) ok = p.Number(h.extNumbers[i]);
  }
  if (ok && h.kind == 100) ok = p.Flag(h.flag4);
  if (!ok) return -1;
  // The comment comes last and takes the whole remainder, so commas inside it do not split it.
  plat::CopyToField(h.comment, sizeof h.comment, plat::ToUtf8(p.Rest()));
  out = h;
  return 1;
}

}  // namespace tessel
