#include "libs/tessellib/FixedText.h"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace tessel {
namespace {

constexpr uint64_t kTenPow10 = 10'000'000'000ull;
// Biased exponent from which a double is 2^64 or more (or not finite).
constexpr unsigned kFirstSlowExponent = 1023 + 64;

struct DigitPairs {
  char d[200] = {};
  constexpr DigitPairs() {
    for (int i = 0; i < 100; ++i) {
      d[2 * i] = static_cast<char>('0' + i / 10);
      d[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr DigitPairs kPairs;

char* WriteUnsigned(char* out, uint64_t n) {
  char tmp[20];
  char* const end = tmp + sizeof tmp;
  char* p = end;
  while (n >= 100) {
    const auto r = static_cast<unsigned>(n % 100);
    n /= 100;
    p -= 2;
    std::memcpy(p, kPairs.d + 2 * r, 2);
  }
  if (n >= 10) {
    p -= 2;
    std::memcpy(p, kPairs.d + 2 * n, 2);
  } else {
    *--p = static_cast<char>('0' + n);
  }
  const auto len = static_cast<std::size_t>(end - p);
  std::memcpy(out, p, len);
  return out + len;
}

// n < 10^10 as exactly ten digits.
char* WriteTenDigits(char* out, uint64_t n) {
  for (int i = 8; i >= 0; i -= 2) {
    const auto r = static_cast<unsigned>(n % 100);
    n /= 100;
    std::memcpy(out + i, kPairs.d + 2 * r, 2);
  }
  return out + 10;
}

}  // namespace

char* FormatFixed10(char* out, double v) {
  const auto bits = std::bit_cast<uint64_t>(v);
  const auto biased = static_cast<unsigned>((bits >> 52) & 0x7ff);
  if (biased >= kFirstSlowExponent)
    return std::to_chars(out, out + kFixed10MaxChars, v, std::chars_format::fixed, 10).ptr;

  // |v| = m * 2^e exactly.
  uint64_t m = bits & ((uint64_t{1} << 52) - 1);
  int e = -1074;
  if (biased != 0) {
    m |= uint64_t{1} << 52;
    e = static_cast<int>(biased) - 1075;
  }
  if ((bits >> 63) != 0) *out++ = '-';
  uint64_t whole = 0;
  uint64_t tenths = 0;  // the ten decimals as one integer
  if (e >= 0) {
    whole = m << e;  // below 2^64, so e <= 11
  } else {
    const auto shift = static_cast<unsigned>(-e);
    uint64_t f = m;  // the fraction's bits, f / 2^shift
    if (shift < 64) {
      whole = m >> shift;
      f = m & ((uint64_t{1} << shift) - 1);
    }
    // f * 10^10 < 2^87: from 88 bits of shift on it is below half a unit of
    // the tenth decimal and rounds to 0.
    if (shift < 88) {
      const unsigned __int128 scaled = static_cast<unsigned __int128>(f) * kTenPow10;
      tenths = static_cast<uint64_t>(scaled >> shift);
      const unsigned __int128 rest = scaled - (static_cast<unsigned __int128>(tenths) << shift);
      const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
      if (rest > half || (rest == half && (tenths & 1) != 0)) ++tenths;
      if (tenths == kTenPow10) {
        tenths = 0;
        ++whole;
      }
    }
  }
  out = WriteUnsigned(out, whole);
  *out++ = '.';
  return WriteTenDigits(out, tenths);
}

}  // namespace tessel
