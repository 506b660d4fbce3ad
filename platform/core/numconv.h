#pragma once
// Number formatting and parsing in the C locale, whatever the process locale,
// with the Windows runtime's behaviour ("long" is 32-bit).
#include <bit>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "platform/core/api.h"

namespace plat {

// snprintf-style formatting in the C locale ("%lf", "%.10lf", "%d", ...).
PLAT_API std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
PLAT_API std::string FormatV(const char* fmt, va_list ap);

// atof: leading blanks, decimal or exponent form, 0.0 when nothing parses.
PLAT_API double AtoF(const char* s);
// atol/strtol on a 32-bit long: saturates at INT32_MIN/INT32_MAX.
PLAT_API int32_t AtoL(const char* s);
PLAT_API int32_t StrToL(const char* s, char** end, int base);
// strtoul on a 32-bit unsigned long: saturates at UINT32_MAX; a leading '-'
// negates modulo 2^32 as the runtime does.
PLAT_API uint32_t StrToUL(const char* s, char** end, int base);
// strtod in the C locale.
PLAT_API double StrToD(const char* s, char** end);
// The same rules on a text that need not end in NUL: leading blanks, one
// optional sign ('+' included), the number's longest valid prefix; the rest
// is left. used (when given) receives the characters taken, 0 when nothing
// parses. Exactly strtod's value, without a copy of the text.
PLAT_API double ParseReal(std::string_view s, std::size_t* used = nullptr);
// The plain decimal form "[-]digits[.digits]" ("5.", ".5" and "-0" too; at
// least one digit) at the start of [p, end), converted exactly: out gets the
// bits std::from_chars gives. Returns the end of the number, or nullptr when
// the text does not start with that form or the value is not one converted
// here (over 19 significant digits, a mantissa above 2^53 or more than 22
// decimals once the fraction's trailing zeros are gone): the caller then
// takes the general way. What follows the number (an exponent too) is left
// to the caller.
inline const char* ParseDecimal(const char* p, const char* end, double& out) noexcept;
// atol on a text that need not end in NUL.
PLAT_API int32_t ParseLong(std::string_view s);

// The Windows runtime's rand(): 15-bit values (0..32767), state per thread.
constexpr int kRandMax = 32767;
PLAT_API int Rand();
PLAT_API void SRand(uint32_t seed);

namespace numconv_detail {
// 10^0 .. 10^22, every one an exact double.
inline constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline constexpr uint64_t kMaxExactMantissa = uint64_t{1} << 53;
// The digits (with at most one '.') of [begin, end) that the quick loop could
// not convert: leading and trailing zeros dropped, then the same exact rule.
PLAT_API bool ExactDecimal(const char* begin, const char* end, bool negative, double& out) noexcept;
inline bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') <= 9; }
// Runs of digits are taken eight at a time from a little-endian word: a data
// line's ten decimals then cost one step and two digits.
inline bool EightDigits(uint64_t w) {
  return ((w & 0xF0F0F0F0F0F0F0F0u) | (((w + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u) >> 4)) == 0x3333333333333333u;
}
inline uint64_t EightDigitValue(uint64_t w) {
  w -= 0x3030303030303030u;
  w = w * 10 + (w >> 8);  // pairs
  return (((w & 0x000000FF000000FFu) * (100 + (1000000ull << 32))) +
          (((w >> 16) & 0x000000FF000000FFu) * (1 + (10000ull << 32)))) >>
         32;
}
inline const char* TakeDigits(const char* q, const char* end, uint64_t& m) {
  if constexpr (std::endian::native == std::endian::little) {
    while (end - q >= 8) {
      uint64_t w;
      std::memcpy(&w, q, sizeof w);
      if (!EightDigits(w)) break;
      m = m * 100000000u + EightDigitValue(w);
      q += 8;
    }
  }
  while (q < end && IsDigit(*q)) m = m * 10 + static_cast<uint64_t>(*q++ - '0');
  return q;
}
}  // namespace numconv_detail

// Inline: it runs once per number of every data line read.
inline const char* ParseDecimal(const char* p, const char* end, double& out) noexcept {
  using namespace numconv_detail;
  const bool negative = p < end && *p == '-';
  const char* const digits = p + (negative ? 1 : 0);
  const char* q = digits;
  // Wraps for more than 19 digits; only used when it did not.
  uint64_t m = 0;
  q = TakeDigits(q, end, m);
  std::size_t count = static_cast<std::size_t>(q - digits);
  std::size_t decimals = 0;
  if (q < end && *q == '.') {
    const char* const fraction = ++q;
    q = TakeDigits(q, end, m);
    decimals = static_cast<std::size_t>(q - fraction);
    count += decimals;
  }
  if (count == 0) return nullptr;
  if (count <= 19 && m <= kMaxExactMantissa && decimals < std::size(kExactPow10)) {
    // Both operands are exact, so the one rounding is the correct one.
    // Rounding to nearest is symmetric: the sign may go first.
    const double signedMantissa = negative ? -static_cast<double>(m) : static_cast<double>(m);
    out = signedMantissa / kExactPow10[decimals];
    return q;
  }
  return ExactDecimal(digits, q, negative, out) ? q : nullptr;
}

}  // namespace plat
