/*
 * Converts text between CP932 and UTF-8 and holds small helpers for names, fixed-size fields and
 * ASCII case. Both conversions run through Convert and differ in their replacement text and in how
 * much input a bad spot skips. Utf8SeqLen is the shared judge of UTF-8: validation, escaping and
 * the skipping of unmappable characters rest on it. The case helpers change ASCII letters only, so
 * multi-byte UTF-8 passes through them untouched.
 */
#include "platform/core/text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace plat {
namespace {

// One conversion descriptor per thread and direction: iconv_t is not
// thread-safe, and opening one per call costs more than the conversion.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  // iconv_open reports failure as -1 cast to iconv_t, not as null.
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }
  // A call without buffers returns the descriptor to its initial state, so nothing carries over
  // from the previous text.
  void reset() const { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

 private:
  iconv_t cd_;
};

const Converter& FromCp932() {
  thread_local Converter c("UTF-8", "CP932");
  return c;
}
const Converter& ToCp932() {
  thread_local Converter c("CP932", "UTF-8");
  return c;
}

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// Length of the valid UTF-8 sequence starting at s[i], 0 when invalid.
std::size_t Utf8SeqLen(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return 1;
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // C0 and C1 are left out because they could only start overlong forms; 80 to BF are continuation
  // bytes and start nothing.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    // The second byte's range rules out bad code points without decoding them: ED A0 80 would be
    // the surrogate U+D800, and A0 lies above 9F.
    if (b0 == 0xE0)
      lo = 0xA0;  // overlong
    else if (b0 == 0xED)
      hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0)
      lo = 0x90;  // overlong
    else if (b0 == 0xF4)
      hi = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid, and the reads below stay inside s.
  if (i + len > s.size()) return 0;
  const auto b1 = static_cast<unsigned char>(s[i + 1]);
  if (b1 < lo || b1 > hi) return 0;
  for (std::size_t k = 2; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
  }
  return len;
}

// Runs the converter over in; on a byte it cannot convert, appends bad and
// skips `skip(pos)` bytes of input.
template <typename Skip>
std::string Convert(const Converter& cv, std::string_view in, const char* bad, Skip skip) {
  std::string out;
  if (!cv.ok()) {
    // No converter: keep ASCII, replace the rest.
    for (char c : in) {
      if (static_cast<unsigned char>(c) < 0x80)
        out += c;
      else
        out += bad;
    }
    return out;
  }
  cv.reset();
  // Only a guess: a half-width katakana grows from one byte to three, and the string then grows by
  // itself.
  out.reserve(in.size() + in.size() / 2 + 8);
  // iconv takes a non-const pointer but only reads the input.
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char buf[1024];
  while (srcLeft > 0) {
    char* dst = buf;
    std::size_t dstLeft = sizeof buf;
    const std::size_t r = iconv(cv.get(), &src, &srcLeft, &dst, &dstLeft);
    out.append(buf, static_cast<std::size_t>(dst - buf));
    if (r != static_cast<std::size_t>(-1)) continue;
    // The buffer was full. Its contents are already appended and src has moved on, so the next
    // round resumes there.
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL (truncated sequence at the end).
    out += bad;
    // skip must return at least 1 or the loop would not end; the min keeps it inside the input.
    const std::size_t n = std::min(srcLeft, skip(std::string_view(src, srcLeft)));
    src += n;
    srcLeft -= n;
    cv.reset();
  }
  char* dst = buf;
  std::size_t dstLeft = sizeof buf;
  // A null input makes iconv write out whatever its state still owes.
  iconv(cv.get(), nullptr, nullptr, &dst, &dstLeft);
  out.append(buf, static_cast<std::size_t>(dst - buf));
  return out;
}

inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace

bool IsValidUtf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    // Fast path over ASCII, eight bytes at a time where it can.
    if (s.size() - i >= 8) {
      std::uint64_t w;
      // memcpy reads a word from any alignment.
      std::memcpy(&w, s.data() + i, sizeof w);
      // Tests the top bit of all eight bytes at once; byte order makes no difference.
      if ((w & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = Utf8SeqLen(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string Cp932ToUtf8(std::string_view s) {
  // Skips one byte, so what follows a bad lead byte is looked at afresh: 81 20 becomes U+FFFD and
  // a space.
  return Convert(FromCp932(), s, kReplacement, [](std::string_view) -> std::size_t { return 1; });
}

std::string Utf8ToCp932(std::string_view s) {
  // An unmappable or invalid character is skipped whole and becomes one '?'.
  return Convert(ToCp932(), s, "?", [](std::string_view rest) -> std::size_t {
    // Takes a whole valid character, so a four-byte emoji gives one '?' and not four; an invalid
    // byte is skipped alone.
    const std::size_t n = Utf8SeqLen(rest, 0);
    return n == 0 ? 1 : n;
  });
}

std::string ToUtf8(std::string_view s) {
  // UTF-8 has precedence: CP932 bytes that happen to form valid UTF-8 are returned unchanged.
  if (IsValidUtf8(s)) return std::string(s);
  return Cp932ToUtf8(s);
}

std::string ShownName(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    // Control bytes and invalid bytes share the escape, so a newline shows as \x0A. A backslash in
    // the name is not escaped, so the result cannot be turned back reliably.
    const std::size_t n = b < 0x20 || b == 0x7F ? 0 : Utf8SeqLen(bytes, i);
    if (n == 0) {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
      ++i;
      continue;
    }
    out.append(bytes, i, n);
    i += n;
  }
  return out;
}

std::string_view CutUtf8(std::string_view s, std::size_t maxBytes) {
  if (s.size() <= maxBytes) return s;
  // s[cut] is the first byte left out. For 61 E3 81 82 and maxBytes 3 the cut backs from 3 to 1
  // and keeps "a", not part of a character. The result points into s.
  std::size_t cut = maxBytes;
  // Back off over continuation bytes so the cut lands on a lead byte.
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return s.substr(0, cut);
}

void CopyToField(char* field, std::size_t size, std::string_view s) {
  if (field == nullptr || size == 0) return;
  // Keeps one byte for the terminator; the memset below then clears the whole rest, so no old
  // contents stay in the field.
  const std::string_view cut = CutUtf8(s, size - 1);
  std::memcpy(field, cut.data(), cut.size());
  std::memset(field + cut.size(), 0, size - cut.size());
}

std::string FromField(const char* field, std::size_t size) {
  if (field == nullptr) return {};
  // strnlen stops at size, so a field filled to its last byte needs no terminator.
  return std::string(field, strnlen(field, size));
}

std::string ToUpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = UpperAscii(c);
  return out;
}

std::string ToLowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

int CompareNoCase(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // Compared as unsigned, so bytes from 0x80 up sort after ASCII whether or not char is signed.
    const auto ca = static_cast<unsigned char>(LowerAscii(a[i]));
    const auto cb = static_cast<unsigned char>(LowerAscii(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  // With equal beginnings the shorter comes first: "Ab" against "abc" gives -1.
  return a.size() < b.size() ? -1 : 1;
}

std::string_view Trim(std::string_view s) {
  constexpr std::string_view kBlanks = " \t\r\n";
  const std::size_t b = s.find_first_not_of(kBlanks);
  if (b == std::string_view::npos) return {};
  const std::size_t e = s.find_last_not_of(kBlanks);
  // A view into s, good only as long as the caller's text. For " a b\n" b is 1 and e is 3, which
  // gives the 3 bytes "a b".
  return s.substr(b, e - b + 1);
}

}  // namespace plat
