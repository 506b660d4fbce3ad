/*
 * Turns the raw text of profile and set files into lines, tokens and numbers, and formats values
 * so that the readers accept them again. Text comes in through ReadTextFile and is walked by
 * LineReader; the splitters then cut a line into tokens, which ToInt and ToReal convert. Lines and
 * tokens are views into the caller's text, which must outlive them unchanged. On the way out,
 * PutFixed10 and OneLine keep numbers within the token limit and texts on one line.
 */
#include "libs/tessellib/TextHelpers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/core/numconv.h"
#include "platform/core/paths.h"
#include "platform/core/text.h"

namespace tessel {

// "a", CR LF, "b" gives "a", then "b", then nothing. With two CR LF in between, only "a" comes
// back, because the empty line ends the walk.
std::optional<std::string_view> LineReader::Next() {
  if (ended_) return std::nullopt;
  std::string_view line;
  const std::size_t end = text_.find(kCrLf, pos_);
  if (end == std::string_view::npos) {
    line = pos_ < text_.size() ? text_.substr(pos_) : std::string_view{};
    pos_ = text_.size();
    ended_ = true;  // nothing can follow the last line
    if (line.empty()) return std::nullopt;
    return line;
  }
  line = text_.substr(pos_, end - pos_);
  pos_ = end + kCrLf.size();
  if (line.empty()) {
    ended_ = true;
    return std::nullopt;
  }
  return line;
}

bool ReadTextFile(const std::string& path, std::string& out) {
  // Into out's own storage, so that a buffer kept by the caller is reused;
  // a file that changed while it was read is read again, never taken half.
  if (!plat::ReadRegularFileInto(path, out, kMaxFileBytes)) return false;
  const std::size_t nul = out.find('\0');
  if (nul != std::string::npos) out.resize(nul);
  return true;
}

// The text ;"a;b",c becomes a;b,c: later semicolons stay, and a comma that stood inside quotes
// will split like any other.
std::string Strip(std::string_view line) {
  if (!line.empty() && line.front() == ';') line.remove_prefix(1);
  std::string out;
  out.reserve(line.size());
  for (char c : line)
    if (c != '"') out += c;
  return out;
}

// Empty tokens count: "a,,b" gives three and an empty text gives one, so out[0] exists after
// success. On failure out holds the tokens before the long one.
bool SplitTokens(std::string_view s, std::size_t maxLen, std::vector<std::string_view>& out) {
  out.clear();
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = s.find(',', start);
    const std::string_view token =
        s.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    if (token.size() > maxLen) return false;
    out.push_back(token);
    if (comma == std::string_view::npos) return true;
    start = comma + 1;
  }
}

namespace {
struct NumericChars {
  bool table[256] = {};
  constexpr NumericChars() {
    for (char c : std::string_view("+-.0123456789Ee")) table[static_cast<unsigned char>(c)] = true;
  }
};
constexpr NumericChars kNumericChars;

// 1 unless a number character or a comma: "+,-." and the digits lie together
// up to '9' ('/' excepted), then E and e. Compares without branches, so that
// a line is checked many characters at a time.
constexpr unsigned NotDataLineChar(unsigned char c) {
  // The cast back to unsigned char wraps anything below '+' to a high value, so one comparison
  // checks both ends: '*' gives 255, '9' gives 14, the limit.
  const unsigned run = static_cast<unsigned char>(c - '+') <= '9' - '+';
  return ((run & static_cast<unsigned>(c != '/')) | static_cast<unsigned>((c | 0x20) == 'e')) ^ 1u;
}
}  // namespace

// Checks characters, not form: "1-2" and "e" pass too, and the conversion decides their value.
bool IsNumeric(std::string_view token) {
  for (char c : token)
    if (!kNumericChars.table[static_cast<unsigned char>(c)]) return false;
  return true;
}

std::optional<NumberLine> SplitNumberLine(std::string_view line, std::size_t maxLen) {
  unsigned other = 0;
  // Differences are gathered with no early exit, which keeps the loop free of branches.
  for (char c : line) other |= NotDataLineChar(static_cast<unsigned char>(c));
  if (other != 0) return std::nullopt;
  const std::size_t comma = line.find(',');
  if (comma == std::string_view::npos) {
    if (line.size() > maxLen) return std::nullopt;
    return NumberLine{line, std::nullopt};
  }
  // "1," yields an empty y, whereas "1" yields no y at all.
  const std::string_view y = line.substr(comma + 1);
  if (comma > maxLen || y.size() > maxLen || y.find(',') != std::string_view::npos) return std::nullopt;
  return NumberLine{line.substr(0, comma), y};
}

// "1.5,2" followed by CR LF returns 5; the line end is not counted, as LineReader::Skip expects.
// After a result of 0, x and y may already be overwritten and mean nothing.
std::size_t ParsePlainDataLine(std::string_view text, std::size_t maxLen, double& x, double& y) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = plat::ParseDecimal(begin, end, x);
  if (p == nullptr || static_cast<std::size_t>(p - begin) > maxLen) return 0;
  y = 0.0;
  if (p < end && *p == ',') {
    const char* const yBegin = p + 1;
    p = plat::ParseDecimal(yBegin, end, y);
    if (p == nullptr || static_cast<std::size_t>(p - yBegin) > maxLen) return 0;
  }
  if (p != end && !(end - p >= 2 && p[0] == kCrLf[0] && p[1] == kCrLf[1])) return 0;
  return static_cast<std::size_t>(p - begin);
}

int32_t ToInt(std::string_view token) { return plat::ParseLong(token); }

double ToReal(std::string_view token) { return plat::ParseReal(token); }

std::string ProfileNameFromPath(std::string_view path) {
  const std::size_t sep = path.find_last_of("\\/");
  if (sep == std::string_view::npos) return {};
  std::string_view name = path.substr(sep + 1);
  const std::size_t dot = name.find('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}

bool IsBareFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/") == std::string_view::npos;
}

// Converting NaN or an out-of-range double to an integer is undefined in C++, so those cases are
// settled before the cast. The rest truncates toward zero: -2.7 gives -2.
int32_t SaturateToInt32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

float SaturateToFloat(double v) {
  constexpr double kMax = std::numeric_limits<float>::max();
  // Only finite values are clamped; infinities and NaN pass through the cast as they are.
  if (std::isfinite(v)) {
    if (v > kMax) return std::numeric_limits<float>::max();
    if (v < -kMax) return -std::numeric_limits<float>::max();
  }
  return static_cast<float>(v);
}

double Writable(double v) { return std::isfinite(v) ? v : 0.0; }

char* PutFixed10(char* out, double v) {
  char* const end = FormatFixed10(out, Writable(v));
  // The length is known only after formatting, hence the full room required in out. 1e250 takes
  // 251 digits, the point and 10 decimals, 262 characters against a limit of 255, so the zero text
  // overwrites it. No terminator is written.
  if (static_cast<std::size_t>(end - out) <= kLongTokenMax) return end;
  std::memcpy(out, kZeroFixed10.data(), kZeroFixed10.size());
  return out + kZeroFixed10.size();
}

void AppendFixed10(std::string& out, double v) {
  char buf[kFixed10MaxChars];
  out.append(buf, PutFixed10(buf, v));
}

ReusedText::ReusedText(std::string& buffer) : buffer_(buffer) {}

ReusedText::~ReusedText() {
  // Swapping with a temporary releases the memory, which clear() would not do.
  if (buffer_.capacity() > kKeptBufferBytes) std::string().swap(buffer_);
}

std::string OneLine(std::string_view s, std::size_t maxBytes) {
  // Cutting first is enough for the limit, since each replacement below swaps one byte for one; a
  // CR LF pair becomes two blanks.
  std::string out(maxBytes < s.size() ? plat::CutUtf8(s, maxBytes) : s);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = ' ';
  return out;
}

}  // namespace tessel
