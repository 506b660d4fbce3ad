// The exact one-pass conversion of plain decimals: the value bits of
// std::from_chars for every text it takes, the general way for the rest, and
// ParseReal giving the runtime's value whichever way a text goes.
#include "platform/core/numconv.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>

namespace {

double FromChars(const std::string& text, std::size_t* length = nullptr) {
  double v = 0.0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  EXPECT_EQ(ec, std::errc()) << text;
  if (length) *length = static_cast<std::size_t>(ptr - text.data());
  return v;
}

// ParseReal against strtod in the C locale: same bits, same length taken.
void ExpectParseRealIsTheRuntime(const std::string& text) {
  char* refEnd = nullptr;
  const double ref = std::strtod(text.c_str(), &refEnd);
  std::size_t used = 0;
  const double v = plat::ParseReal(text, &used);
  EXPECT_EQ(std::bit_cast<uint64_t>(v), std::bit_cast<uint64_t>(ref)) << text << ": " << v << " against " << ref;
  EXPECT_EQ(used, static_cast<std::size_t>(refEnd - text.c_str())) << text;
}

TEST(NumConvParseDecimal, FormsTakenAndLeft) {
  const std::string zeros25(25, '0');
  struct {
    std::string text;
    std::size_t taken;  // characters ParseDecimal takes; 0 when it leaves the text
  } cases[] = {
      {"0", 1},
      {"7", 1},
      {"-0", 2},
      {"-0.0", 4},
      {"-0.0000000000", 13},
      {"0." + zeros25, 27},  // zero with more decimals than 10^22 holds
      {".5", 2},
      {"-.5", 3},
      {"5.", 2},
      {"-5.", 3},
      {"007", 3},
      {"00.100", 6},
      {"0.1", 3},
      {"0.3", 3},
      {"-8191.9999999999", 16},
      {"8192.0000000000", 15},
      {"99999.9999999999", 16},  // 15 digits
      {"9007199254740992", 16},  // 2^53
      {"9007199254740991.0", 18},
      {"1234567.0000000000", 18},        // 17 digits, 2^53 < mantissa until the zeros go
      {"12345678901.0000000000", 22},    // 21 digits
      {"0.0000000000000000000001", 24},  // 10^-22
      {"1" + zeros25 + ".0", 0},         // 10^25: 26 significant digits
      {"1e5", 1},                        // the exponent is the caller's
      {"1.2.3", 3},
      {"2,5", 1},
      {"9007199254740993", 0},  // 2^53 + 1
      {"900719925474099.3", 0},
      {"0.00000000000000000000001", 0},  // 23 decimals
      {"12345678901234567890", 0},       // 20 digits
      {"1234567890123456789", 0},        // 19 digits above 2^53
      {"1.7976931348623157", 0},
      {"0.1000000000000000055511151231257827", 0},
      {"+5", 0},
      {"", 0},
      {"-", 0},
      {".", 0},
      {"-.", 0},
      {"--1", 0},
      {" 5", 0},
      {"e5", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const char* const begin = c.text.data();
    double v = 12345.0;
    const char* const stop = plat::ParseDecimal(begin, begin + c.text.size(), v);
    if (c.taken == 0) {
      EXPECT_EQ(stop, nullptr);
      EXPECT_EQ(v, 12345.0);  // left untouched
    } else {
      ASSERT_NE(stop, nullptr);
      EXPECT_EQ(static_cast<std::size_t>(stop - begin), c.taken);
      const double ref = FromChars(c.text.substr(0, c.taken));
      EXPECT_EQ(std::bit_cast<uint64_t>(v), std::bit_cast<uint64_t>(ref)) << v << " against " << ref;
    }
    ExpectParseRealIsTheRuntime(c.text);
  }
  // A view that ends inside a number stops there.
  const std::string text = "12.75";
  double v = 0.0;
  EXPECT_EQ(plat::ParseDecimal(text.data(), text.data() + 4, v), text.data() + 4);
  EXPECT_EQ(v, 12.7);
  EXPECT_EQ(plat::ParseDecimal(text.data(), text.data(), v), nullptr);
}

// Doubles of every scale, printed as the data lines and the settings write
// them and as the shortest exact text, read back bit for bit.
TEST(NumConvParseDecimal, RandomDoublesReadAsFromChars) {
  std::mt19937_64 rng(0x38e5eedu);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> scale(-12, 12);
  auto next = [&](int i) -> double {
    switch (i % 4) {
      case 0: {  // any finite double
        double v = 0.0;
        do v = std::bit_cast<double>(rng());
        while (!std::isfinite(v) || std::fabs(v) < 1e-300);  // no subnormal text
        return v;
      }
      case 1:  // decay-sized values
        return (rng() & 1 ? -1.0 : 1.0) * unit(rng) * std::pow(10.0, scale(rng));
      case 2:  // counts
        return static_cast<double>(rng() % 100000000);
      default:  // channel times as the save makes them
        return static_cast<double>(rng() % 8192) * 0.0122;
    }
  };
  char buf[400];
  std::size_t fixedTaken = 0;
  for (int i = 0; i < 20000; ++i) {
    const double value = next(i);
    for (const char* fmt : {"%.10f", "%.17g", "%g"}) {
      const int n = std::snprintf(buf, sizeof buf, fmt, value);
      ASSERT_GT(n, 0);
      const std::string text(buf, static_cast<std::size_t>(n));
      SCOPED_TRACE(text);
      std::size_t length = 0;
      const double ref = FromChars(text, &length);
      double v = 0.0;
      const char* const stop = plat::ParseDecimal(text.data(), text.data() + text.size(), v);
      if (stop != nullptr) {
        const bool exponent = stop < text.data() + text.size() && (*stop == 'e' || *stop == 'E');
        if (!exponent) {
          EXPECT_EQ(static_cast<std::size_t>(stop - text.data()), length);
          EXPECT_EQ(std::bit_cast<uint64_t>(v), std::bit_cast<uint64_t>(ref));
        }
      }
      // The data lines' own form of every value a decay holds is taken.
      if (std::string_view(fmt) == "%.10f" && std::fabs(value) < 900000.0) {
        EXPECT_NE(stop, nullptr);
        ++fixedTaken;
      }
      std::size_t used = 0;
      const double parsed = plat::ParseReal(text, &used);
      EXPECT_EQ(std::bit_cast<uint64_t>(parsed), std::bit_cast<uint64_t>(ref));
      EXPECT_EQ(used, length);
    }
  }
  EXPECT_GT(fixedTaken, 5000u);  // the loop reached the quick path
}

}  // namespace
