#include "platform/core/numconv.h"

#include <locale.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace plat {
namespace {

// The C locale as an object: switched in per call with uselocale, so the
// process locale (set by Qt from the environment) never changes a number.
locale_t CLocale() {
  static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

class CLocaleScope {
 public:
  CLocaleScope() : old_(uselocale(CLocale())) {}
  ~CLocaleScope() { uselocale(old_); }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t old_;
};

// The C locale's isspace.
inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

struct Parsed {
  uint64_t magnitude = 0;  // saturated just above UINT32_MAX
  bool negative = false;
  bool overflow = false;  // magnitude exceeded UINT32_MAX
  const char* end = nullptr;
};

// The integer grammar shared by strtol and strtoul: blanks, sign, optional
// "0x" for base 16 or 0, digits of the base. end is s when nothing parses.
// The text ends at stop or at its first NUL, whichever comes first.
Parsed ParseInteger(const char* s, int base, const char* stop = nullptr) {
  Parsed r;
  r.end = s;
  if (s == nullptr || base < 0 || base == 1 || base > 36) return r;
  // Reading *p is allowed while p is before stop (or anywhere before a NUL).
  auto at = [stop](const char* p) -> char { return (stop == nullptr || p < stop) ? *p : '\0'; };
  const char* p = s;
  while (IsSpace(at(p))) ++p;
  if (at(p) == '+' || at(p) == '-') {
    r.negative = (at(p) == '-');
    ++p;
  }
  if ((base == 0 || base == 16) && at(p) == '0' && (at(p + 1) == 'x' || at(p + 1) == 'X') &&
      DigitValue(at(p + 2)) < 16) {
    p += 2;
    base = 16;
  } else if (base == 0) {
    base = (at(p) == '0') ? 8 : 10;
  }
  const char* digits = p;
  constexpr uint64_t kLimit = uint64_t{UINT32_MAX} + 1;
  while (DigitValue(at(p)) < base) {
    if (!r.overflow) {
      r.magnitude = r.magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(DigitValue(at(p)));
      if (r.magnitude >= kLimit) {
        r.overflow = true;
        r.magnitude = kLimit;
      }
    }
    ++p;
  }
  if (p == digits) {
    r.negative = false;
    return r;  // nothing parsed: end stays at s
  }
  r.end = p;
  return r;
}

int32_t ToLong(const Parsed& p) {
  if (p.negative) {
    if (p.magnitude > uint64_t{1} << 31) {
      errno = ERANGE;
      return INT32_MIN;
    }
    return static_cast<int32_t>(-static_cast<int64_t>(p.magnitude));
  }
  if (p.magnitude > static_cast<uint64_t>(INT32_MAX)) {
    errno = ERANGE;
    return INT32_MAX;
  }
  return static_cast<int32_t>(p.magnitude);
}

}  // namespace

std::string FormatV(const char* fmt, va_list ap) {
  if (fmt == nullptr) return {};
  CLocaleScope scope;
  char small[256];
  va_list copy;
  va_copy(copy, ap);
  const int n = std::vsnprintf(small, sizeof small, fmt, copy);
  va_end(copy);
  if (n < 0) return {};
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), fmt, ap);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string Format(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string out = FormatV(fmt, ap);
  va_end(ap);
  return out;
}

double AtoF(const char* s) {
  if (s == nullptr) return 0.0;
  return ParseReal(s);
}

double StrToD(const char* s, char** end) {
  if (s == nullptr) {
    if (end) *end = nullptr;
    return 0.0;
  }
  std::size_t used = 0;
  const double v = ParseReal(s, &used);
  if (end) *end = const_cast<char*>(s + used);
  return v;
}

int32_t AtoL(const char* s) { return ToLong(ParseInteger(s, 10)); }

int32_t ParseLong(std::string_view s) {
  if (s.empty()) return 0;
  return ToLong(ParseInteger(s.data(), 10, s.data() + s.size()));
}

double ParseReal(std::string_view s, std::size_t* used) {
  const char* const begin = s.data();
  const char* const end = begin + s.size();
  const char* p = begin;
  while (p < end && IsSpace(*p)) ++p;
  const char* const number = p;
  if (p < end && *p == '+') ++p;
  const char* q = p;
  if (q < end && *q == '-' && q == number) ++q;
  // The common forms go to from_chars: a digit or '.' after at most one
  // sign, not "0x" (from_chars would take it as a zero).
  const bool hex = q + 1 < end && q[0] == '0' && (q[1] == 'x' || q[1] == 'X');
  if (q < end && ((*q >= '0' && *q <= '9') || *q == '.') && !hex) {
    double v = 0.0;
    // Plain decimals are converted exactly in one pass; an exponent goes on.
    if (const char* stop = ParseDecimal(p, end, v); stop != nullptr && (stop == end || (*stop | 0x20) != 'e')) {
      if (used) *used = static_cast<std::size_t>(stop - begin);
      return v;
    }
    const auto [ptr, ec] = std::from_chars(p, end, v);
    // A subnormal result is the runtime's (it reports the underflow).
    if (ec == std::errc() && std::fpclassify(v) != FP_SUBNORMAL) {
      if (used) *used = static_cast<std::size_t>(ptr - begin);
      return v;
    }
    if (ec == std::errc::invalid_argument) {
      if (used) *used = 0;
      return 0.0;
    }
  }
  // Out of range, hexadecimal, infinities and the rest: the runtime decides
  // (value, errno and length) on a terminated copy of the text.
  const std::string copy(number, end);
  char* stop = nullptr;
  const double v = strtod_l(copy.c_str(), &stop, CLocale());
  if (used) *used = stop == copy.c_str() ? 0 : static_cast<std::size_t>(number - begin + (stop - copy.c_str()));
  return v;
}

namespace numconv_detail {

bool ExactDecimal(const char* begin, const char* end, bool negative, double& out) noexcept {
  const char* dot = begin;
  while (dot < end && *dot != '.') ++dot;
  // The fraction's trailing zeros (and a point left alone) change nothing.
  const char* last = end;
  if (dot < end) {
    while (last > dot + 1 && last[-1] == '0') --last;
    if (last == dot + 1) last = dot;
  }
  uint64_t m = 0;
  int significant = 0;
  for (const char* c = begin; c < last; ++c) {
    if (*c == '.') continue;
    const auto d = static_cast<uint64_t>(*c - '0');
    if (m == 0 && d == 0) continue;
    if (++significant > 19) return false;
    m = m * 10 + d;
  }
  const std::size_t decimals = last > dot ? static_cast<std::size_t>(last - dot - 1) : 0;
  if (m == 0) {
    out = negative ? -0.0 : 0.0;
    return true;
  }
  if (m > kMaxExactMantissa || decimals >= std::size(kExactPow10)) return false;
  const double v = static_cast<double>(m) / kExactPow10[decimals];
  out = negative ? -v : v;
  return true;
}

}  // namespace numconv_detail

int32_t StrToL(const char* s, char** end, int base) {
  const Parsed p = ParseInteger(s, base);
  if (end) *end = const_cast<char*>(p.end);
  return ToLong(p);
}

uint32_t StrToUL(const char* s, char** end, int base) {
  const Parsed p = ParseInteger(s, base);
  if (end) *end = const_cast<char*>(p.end);
  if (p.overflow) {
    errno = ERANGE;
    return UINT32_MAX;
  }
  const auto v = static_cast<uint32_t>(p.magnitude);
  return p.negative ? static_cast<uint32_t>(0u - v) : v;
}

namespace {
thread_local uint32_t t_randState = 1;
}

int Rand() {
  t_randState = t_randState * 214013u + 2531011u;
  return static_cast<int>((t_randState >> 16) & 0x7FFF);
}

void SRand(uint32_t seed) { t_randState = seed; }

}  // namespace plat
