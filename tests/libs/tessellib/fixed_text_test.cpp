// The ten-decimal formatter writes what std::to_chars(fixed, 10) and printf
// "%.10f" write, byte for byte: on chosen forms and on many random doubles.
#include "libs/tessellib/FixedText.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

// Runs each value through the formatter under test and compares the text with what the standard
// library gives. Three small helpers turn a double into a string: one by the formatter, one by
// std::to_chars, one by snprintf. The first test feeds them a table of chosen values, some with
// the expected text spelled out. The second draws seeded random doubles from five ranges and
// compares with std::to_chars alone.
std::string Fast(double v) {
  char buf[tessel::kFixed10MaxChars + 8];
  // The fill makes bytes the formatter counts but does not write show up as '#' in the result. The
  // eight spare bytes let a small overrun stay inside the array, where the length check reports
  // it.
  std::memset(buf, '#', sizeof buf);
  const char* end = tessel::FormatFixed10(buf, v);
  EXPECT_LE(static_cast<std::size_t>(end - buf), tessel::kFixed10MaxChars);
  return std::string(buf, static_cast<std::size_t>(end - buf));
}

std::string Reference(double v) {
  char buf[tessel::kFixed10MaxChars + 8];
  // std::to_chars writes no terminating NUL, so the length must come from the end pointer.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 10);
  EXPECT_EQ(ec, std::errc());
  return std::string(buf, static_cast<std::size_t>(end - buf));
}

std::string Printf(double v) {
  char buf[tessel::kFixed10MaxChars + 8];
  const int n = std::snprintf(buf, sizeof buf, "%.10f", v);
  return std::string(buf, static_cast<std::size_t>(n));
}

TEST(FixedText, FormsAsToCharsAndPrintfWriteThem) {
  const double kTwo64 = 18446744073709551616.0;
  const double kMin = std::numeric_limits<double>::min();
  const double kTrue = std::numeric_limits<double>::denorm_min();
  // The literal 9007199254740993 lies halfway between two doubles and is stored as
  // 9007199254740992, hence its expected text. Values that round to zero keep their sign, as
  // -2.5e-11 shows.
  const struct {
    double v;
    const char* text;  // nullptr: only compared with the references
  } cases[] = {
      {0.0, "0.0000000000"},
      {-0.0, "-0.0000000000"},
      {1.0, "1.0000000000"},
      {-1.0, "-1.0000000000"},
      {10000.0, "10000.0000000000"},
      {9007199254740993.0, "9007199254740992.0000000000"},
      {0.025, "0.0250000000"},
      {0.025 * 8191, "204.7750000000"},
      {0.1, "0.1000000000"},
      {2.5e-11, "0.0000000000"},
      {-2.5e-11, "-0.0000000000"},
      {6e-11, "0.0000000001"},
      {-6e-11, "-0.0000000001"},
      {0.999999999951, "1.0000000000"},
      {0.99999999994, "0.9999999999"},
      {9.99999999996, "10.0000000000"},
      // Exact ties at the tenth decimal round to the even neighbour.
      {std::ldexp(1.0, -11), "0.0004882812"},
      {3 * std::ldexp(1.0, -11), "0.0014648438"},
      {1.0 + std::ldexp(1.0, -11), "1.0004882812"},
      {std::ldexp(1.0, -34), nullptr},
      {std::ldexp(1.0, -35), nullptr},
      {std::ldexp(1.0, -87), "0.0000000000"},
      {std::ldexp(1.0, -88), "0.0000000000"},
      {kMin, "0.0000000000"},
      {-kTrue, "-0.0000000000"},
      {std::ldexp(1.0, 52) - 0.5, "4503599627370495.5000000000"},
      {std::ldexp(1.0, 53), "9007199254740992.0000000000"},
      // The border of the integer path and the values past it.
      {std::nextafter(kTwo64, 0.0), "18446744073709549568.0000000000"},
      {kTwo64, "18446744073709551616.0000000000"},
      {-kTwo64, "-18446744073709551616.0000000000"},
      {1e22, "10000000000000000000000.0000000000"},
      {1e300, nullptr},
      {std::numeric_limits<double>::max(), nullptr},
      {-std::numeric_limits<double>::max(), nullptr},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Reference(c.v));
    EXPECT_EQ(Fast(c.v), Reference(c.v));
    // The C standard leaves the spelling of NaN in printf partly to the implementation, so values
    // that are not finite are compared with std::to_chars alone.
    if (std::isfinite(c.v)) {
      EXPECT_EQ(Fast(c.v), Printf(c.v));
    }
    if (c.text != nullptr) {
      EXPECT_EQ(Fast(c.v), c.text);
    }
  }
}

TEST(FixedText, RandomDoublesOfEveryMagnitudeAsToChars) {
  std::mt19937_64 rng(20261216);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> power(-40, 70);
  std::uniform_int_distribution<uint64_t> anyBits;
  std::uniform_int_distribution<int> count(0, 1 << 20);
  int mismatches = 0;
  // Stopping after ten mismatches keeps a broken formatter from flooding the log.
  for (int i = 0; i < 200000 && mismatches < 10; ++i) {
    double v = 0.0;
    switch (i % 5) {
      case 0:  // any magnitude the integer path covers, and past it
        v = unit(rng) * std::pow(2.0, power(rng));
        break;
      case 1:  // any bit pattern
        v = std::bit_cast<double>(anyBits(rng));
        break;
      case 2:  // what a decay's time axis holds
        // The largest count, 1048576, gives 26214.4.
        v = 0.025 * count(rng);
        break;
      case 3:  // counts and their sums
        v = std::round(unit(rng) * 1e6) + (i % 7) * 0.5;
        break;
      default:  // odd multiples of 2^-11 are exact ties at the tenth decimal
        // The shift binds tighter than the '|', so this is a 44-bit number made odd, which a
        // double holds exactly. An odd multiple of 2^-11 has eleven decimals, the last a 5.
        v = std::ldexp(static_cast<double>(anyBits(rng) >> 20 | 1), -11);
        break;
    }
    // Five is odd, so within each of the five kinds the sign flips from one value to the next.
    if (i % 2 == 1) v = -v;
    const std::string fast = Fast(v);
    if (fast != Reference(v)) {
      ++mismatches;
      ADD_FAILURE() << "bits " << std::bit_cast<uint64_t>(v) << ": " << fast << " vs " << Reference(v);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
