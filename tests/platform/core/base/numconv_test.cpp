/*
 * Pins the conversions between text and numbers, the formatter and the random generator to exact
 * results. Integers are held to 32 bits even where the platform's long is wider, and reals must
 * agree with strtod in value, length taken and errno. Most tests run a table of texts, and the
 * length taken is checked along with the value because callers go on reading from there. The
 * random tests depend on call order, since each draw advances a state kept per thread.
 */
#include "platform/core/numconv.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

namespace {

TEST(NumConvAtoL, SaturatesAt32Bits) {
  // Leading blanks are skipped and reading stops at the first character that doesn't fit, so
  // "12.7" gives 12 and "0x10" gives the 0 before the x. A sign must touch its digits: "- 5" is 0.
  // Past either end the value sticks to the limit and does not wrap.
  struct {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"12", 12},
      {"  \t-42xyz", -42},
      {"+7", 7},
      {"12.7", 12},
      {"", 0},
      {"abc", 0},
      {"- 5", 0},
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MIN},
      {"99999999999999999999", INT32_MAX},
      {"0x10", 0},
      {"007", 7},
  };
  for (const auto& c : cases) EXPECT_EQ(plat::AtoL(c.text), c.expected) << '"' << c.text << '"';
  EXPECT_EQ(plat::AtoL(nullptr), 0);
}

TEST(NumConvStrToUL, NegatesModulo2To32AndSaturates) {
  struct {
    const char* text;
    int base;
    uint32_t expected;
    // Characters up to the end pointer, blanks included: "  12z" takes 4. Without digits it is 0,
    // even after a sign. "0x" takes only its zero, as no hex digit follows.
    int consumed;
  } cases[] = {
      {"-1", 10, 4294967295u, 2},
      {"300", 10, 300u, 3},
      {"4294967295", 10, 4294967295u, 10},
      {"4294967296", 10, 4294967295u, 10},
      {"-4294967296", 10, 4294967295u, 11},
      {"  12z", 10, 12u, 4},
      {"ff", 16, 255u, 2},
      {"0xff", 16, 255u, 4},
      {"0x", 16, 0u, 1},
      {"0x1A", 0, 26u, 4},
      {"010", 0, 8u, 3},
      {"", 10, 0u, 0},
      {"-", 10, 0u, 0},
  };
  // A minus negates modulo 2^32, so "-1" gives 4294967295. A magnitude that is itself too large,
  // as in "-4294967296", gives the maximum without negation. Base 0 goes by the prefix: "0x1A" is
  // 26 and "010" is octal 8.
  for (const auto& c : cases) {
    char* end = nullptr;
    EXPECT_EQ(plat::StrToUL(c.text, &end, c.base), c.expected) << c.text;
    EXPECT_EQ(end - c.text, c.consumed) << c.text;
  }
  // ReadByte keeps the low 8 bits of this.
  EXPECT_EQ(static_cast<uint8_t>(plat::StrToUL("300", nullptr, 10)), 44);
  EXPECT_EQ(static_cast<uint8_t>(plat::StrToUL("-1", nullptr, 10)), 255);
}

TEST(NumConvStrToL, EndPointerAndRange) {
  char* end = nullptr;
  const char* s = "  -123abc";
  EXPECT_EQ(plat::StrToL(s, &end, 10), -123);
  // Two blanks, the sign and three digits make 6.
  EXPECT_EQ(end, s + 6);
  const char* none = "xyz";
  EXPECT_EQ(plat::StrToL(none, &end, 10), 0);
  EXPECT_EQ(end, none);
  // A successful conversion leaves errno alone, so it has to be cleared before the call for ERANGE
  // to mean anything.
  errno = 0;
  EXPECT_EQ(plat::StrToL("5000000000", nullptr, 10), INT32_MAX);
  EXPECT_EQ(errno, ERANGE);
}

TEST(NumConvAtoF, LeadingNumericPart) {
  // Only a point separates decimals: "3,5" ends at the comma and gives 3.
  struct {
    const char* text;
    double expected;
  } cases[] = {{"1.5e3x", 1500.0},    {"  -0.25", -0.25},   {"abc", 0.0}, {"", 0.0},
               {"120.000000", 120.0}, {"1.5E+010", 1.5e10}, {"3,5", 3.0}, {".5", 0.5}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(plat::AtoF(c.text), c.expected) << c.text;
  EXPECT_EQ(plat::AtoF(nullptr), 0.0);
  char* end = nullptr;
  const char* s = "2.5rest";
  EXPECT_DOUBLE_EQ(plat::StrToD(s, &end), 2.5);
  EXPECT_EQ(end, s + 3);
}

// The runtime's rules on the fast path and off it: the value (to the bit),
// the characters taken and errno must be what strtod gives.
TEST(NumConvParseReal, SameAsTheRuntime) {
  struct {
    const char* text;
    double expected;
    // Leading white space counts, so six blanks and "2.5" make 9. An exponent without digits is
    // not part of the number: "1e+" takes 1.
    std::size_t consumed;
  } cases[] = {
      {"1.5", 1.5, 3},
      {" \t\r\n\v\f2.5", 2.5, 9},
      {"+1.5", 1.5, 4},
      {"  +7e2", 700.0, 6},
      {"-0.25", -0.25, 5},
      {"-0", -0.0, 2},
      {".5", 0.5, 2},
      {"5.", 5.0, 2},
      {"1.5e3x", 1500.0, 5},
      {"1.5E+010", 1.5e10, 8},
      {"1e", 1.0, 1},
      {"1e+", 1.0, 1},
      {"2,5", 2.0, 1},
      {"3 4", 3.0, 1},
      {"0.1000000000000000055511151231257827", 0.1, 36},
      {"4.9406564584124654e-324", 4.9406564584124654e-324, 23},
      {"1e400", HUGE_VAL, 5},
      {"-1e400", -HUGE_VAL, 6},
      {"1e-400", 0.0, 6},
      {"0x10", 16.0, 4},
      {"-0x1p3", -8.0, 6},
      {"0x", 0.0, 1},
      {"inf", HUGE_VAL, 3},
      {"+Infinity", HUGE_VAL, 9},
      {"", 0.0, 0},
      {"   ", 0.0, 0},
      {"+", 0.0, 0},
      {"-", 0.0, 0},
      {".", 0.0, 0},
      {"+-1", 0.0, 0},
      {"-+1", 0.0, 0},
      {"++1", 0.0, 0},
      {"- 1", 0.0, 0},
      {"e5", 0.0, 0},
      {"abc", 0.0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    char* refEnd = nullptr;
    errno = 0;
    const double ref = std::strtod(c.text, &refEnd);
    const int refErrno = errno;
    errno = 0;
    // Starts at a value no row expects, so a call that fails to write the length shows up even
    // where 0 is right.
    std::size_t used = 99;
    const double v = plat::ParseReal(c.text, &used);
    EXPECT_EQ(errno, refErrno);
    // Comparing bytes tells -0.0 from 0.0, which == treats as equal.
    EXPECT_EQ(std::memcmp(&v, &ref, sizeof v), 0) << v << " against " << ref;
    EXPECT_EQ(used, static_cast<std::size_t>(refEnd - c.text));
    if (std::isnan(c.expected)) continue;
    EXPECT_EQ(v, c.expected);
    EXPECT_EQ(used, c.consumed);
    char* end = nullptr;
    EXPECT_EQ(plat::StrToD(c.text, &end), c.expected);
    EXPECT_EQ(end, c.text + c.consumed);
  }
  double nan = plat::ParseReal("nan(1)");
  EXPECT_TRUE(std::isnan(nan));
}

// A number at the end of a view that is not NUL-terminated stops at the view.
TEST(NumConvParseReal, StopsAtTheEndOfTheView) {
  const std::string_view text = "1234.5e67";
  std::size_t used = 0;
  // The digits go on behind the view, so reading too far would give 1234 instead of 123.
  EXPECT_EQ(plat::ParseReal(text.substr(0, 3), &used), 123.0);
  EXPECT_EQ(used, 3u);
  EXPECT_EQ(plat::ParseReal(text.substr(0, 7), &used), 1234.5);  // "1234.5e": the exponent is incomplete
  EXPECT_EQ(used, 6u);
  const std::string_view hex = "0x1fz";
  // Hex obeys the view as well: one more character would make it 0x1f, which is 31.
  EXPECT_EQ(plat::ParseReal(hex.substr(0, 3), &used), 1.0);
  EXPECT_EQ(used, 3u);
  EXPECT_EQ(plat::ParseLong(std::string_view("-4567").substr(0, 3)), -45);
  EXPECT_EQ(plat::ParseLong(std::string_view("  +12x")), 12);
  EXPECT_EQ(plat::ParseLong(std::string_view("99999999999")), INT32_MAX);
  // A default view has a null data pointer and must still give 0.
  EXPECT_EQ(plat::ParseLong(std::string_view()), 0);
}

TEST(NumConvFormat, FormatsOfTheSettingsFiles) {
  EXPECT_EQ(plat::Format("%lf", 0.5), "0.500000");
  EXPECT_EQ(plat::Format("%.10lf", 0.5), "0.5000000000");
  EXPECT_EQ(plat::Format("%f", static_cast<double>(0.1f)), "0.100000");
  EXPECT_EQ(plat::Format("%.0f", 1234.56), "1235");
  EXPECT_EQ(plat::Format("%s%02d", "SMCondition", 1), "SMCondition01");
  EXPECT_EQ(plat::Format("%g", 1e-5), "1e-05");
  // Longer than the internal first buffer.
  const std::string big(600, 'q');
  EXPECT_EQ(plat::Format("[%s]", big.c_str()), "[" + big + "]");
}

TEST(NumConvRand, WindowsSequencePerThread) {
  plat::SRand(1);
  // The runtime's first values for seed 1.
  const int expected[] = {41, 18467, 6334, 26500, 19169};
  for (int e : expected) EXPECT_EQ(plat::Rand(), e);
  plat::SRand(1);
  // One value is drawn before the other thread runs and one after. With a shared state the other
  // thread would get 18467 and this one 6334 next; the 41 there also shows that an unseeded thread
  // behaves as if seeded with 1.
  int first = plat::Rand();
  // Another thread starts from the default seed and does not disturb this one.
  int other = -1;
  std::thread([&] { other = plat::Rand(); }).join();
  EXPECT_EQ(other, 41);
  EXPECT_EQ(first, 41);
  EXPECT_EQ(plat::Rand(), 18467);
  plat::SRand(99);
  for (int i = 0; i < 1000; ++i) {
    const int r = plat::Rand();
    ASSERT_GE(r, 0);
    // kRandMax itself is a permitted result.
    ASSERT_LE(r, plat::kRandMax);
  }
}

}  // namespace
