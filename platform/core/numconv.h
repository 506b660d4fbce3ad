#pragma once
// Number formatting and parsing in the C locale, whatever the process locale,
// with the Windows runtime's behaviour ("long" is 32-bit).
#include <cstdarg>
#include <cstdint>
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
// atol on a text that need not end in NUL.
PLAT_API int32_t ParseLong(std::string_view s);

// The Windows runtime's rand(): 15-bit values (0..32767), state per thread.
constexpr int kRandMax = 32767;
PLAT_API int Rand();
PLAT_API void SRand(uint32_t seed);

}  // namespace plat
