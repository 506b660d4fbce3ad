// Text rules shared by the profile-file and set-file readers and writers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/tessellib/FixedText.h"

namespace tessel {

inline constexpr std::string_view kCrLf = "\r\n";
// Token buffers of the header parsers (header lines 1 and 2; line 3 and data).
inline constexpr std::size_t kShortTokenMax = 127;
inline constexpr std::size_t kLongTokenMax = 255;
// Files larger than this are refused before anything is read.
inline constexpr std::uintmax_t kMaxFileBytes = 64u * 1024u * 1024u;

// Walks the lines of a file read whole. Lines are separated by CR LF only (a
// lone CR or LF belongs to the line); the first empty line or the end of the
// text ends the walk for good. One forward pass over the text.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  std::optional<std::string_view> Next();
  // The text from the cursor on (empty once the walk has ended), for a line
  // parsed where it lies; Skip then moves past it.
  std::string_view Rest() const { return ended_ ? std::string_view{} : text_.substr(pos_); }
  // Moves past a line of n > 0 characters at the cursor that ends at CR LF or
  // at the end of the text, as Next would have returned it.
  void Skip(std::size_t n) {
    pos_ += n;
    if (pos_ >= text_.size()) {
      pos_ = text_.size();
      ended_ = true;
    } else {
      pos_ += kCrLf.size();
    }
  }
  // Bytes from the cursor to the end of the text.
  std::size_t Remaining() const { return pos_ < text_.size() ? text_.size() - pos_ : 0; }
  // Upper bound of the lines that the rest of the text can still hold when
  // every line has at least one character.
  std::size_t MaxLinesLeft() const { return ended_ ? 0 : (Remaining() + kCrLf.size()) / (1 + kCrLf.size()); }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  bool ended_ = false;
};

// Reads a regular file whole (refusing files over kMaxFileBytes, and anything
// else, a FIFO included, without waiting on it); the text ends at its first
// NUL byte, as for a reader of a NUL-terminated buffer. A file that changed
// while it was read is read again (plat::ReadRegularFile), never taken half.
bool ReadTextFile(const std::string& path, std::string& out);

// One leading ';' removed and every double-quote character dropped.
std::string Strip(std::string_view line);

// Splits at every ',' (no quoting, no trimming). False when a token is longer
// than maxLen characters.
bool SplitTokens(std::string_view s, std::size_t maxLen, std::vector<std::string_view>& out);

// Every character one of + - . 0-9 E e; the empty token is numeric.
bool IsNumeric(std::string_view token);

// A data line of one or two tokens of number characters ("x" or "x,y"), as
// SplitTokens splits it. Empty for any other line (one to strip of ';' or
// quotes, more tokens, a token that is not numeric or longer than maxLen),
// which takes SplitTokens and IsNumeric.
struct NumberLine {
  std::string_view x;
  std::optional<std::string_view> y;
};
std::optional<NumberLine> SplitNumberLine(std::string_view line, std::size_t maxLen);
// A data line in the form the save writes it, "x,y" or "x", each number plain
// decimal as plat::ParseDecimal converts it and no longer than maxLen, at the
// start of text and ending at CR LF or at the end of the text. Returns the
// line's length with x and y set (y 0 for a lone x), or 0 for any other line,
// which goes through LineReader::Next and SplitNumberLine: a line taken here
// reads to the same values there.
std::size_t ParsePlainDataLine(std::string_view text, std::size_t maxLen, double& x, double& y);
// Leading integer part (as atol, saturating at 32 bits); 0 when none.
int32_t ToInt(std::string_view token);
// Text-to-double conversion in the C locale; 0.0 when nothing converts.
double ToReal(std::string_view token);

// The profile name of a path: the text after its last separator, cut before
// the first '.'; empty when the path has no separator or ends with one.
std::string ProfileNameFromPath(std::string_view path);

// A name that stays inside its folder: not empty, no separator, not "." or "..".
bool IsBareFileName(std::string_view name);

// Conversions that never leave the target's range.
int32_t SaturateToInt32(double v);
float SaturateToFloat(double v);

// Numbers written into a file are always ones its reader takes back: a value
// that is not finite is written as 0.
double Writable(double v);
// "%.010lf" of v (0 for a value whose text the data-line reader would
// refuse: not finite, or longer than a token), written from out, which has
// kFixed10MaxChars of room; returns the end.
char* PutFixed10(char* out, double v);
inline constexpr std::string_view kZeroFixed10 = "0.0000000000";
// The same appended to a string.
void AppendFixed10(std::string& out, double v);

// A file's text in a buffer that one thread keeps from file to file: fresh
// pages for every file cost more than filling them. Bound to the buffer for
// one use; afterwards a buffer grown past kKeptBufferBytes is given back.
class ReusedText {
 public:
  static constexpr std::size_t kKeptBufferBytes = 4u * 1024u * 1024u;
  explicit ReusedText(std::string& buffer);
  ~ReusedText();
  ReusedText(const ReusedText&) = delete;
  ReusedText& operator=(const ReusedText&) = delete;

 private:
  std::string& buffer_;
};

// A text written inside one line: CR and LF become blanks, and the text is cut
// to maxBytes on a character boundary.
std::string OneLine(std::string_view s, std::size_t maxBytes = std::string::npos);

}  // namespace tessel
