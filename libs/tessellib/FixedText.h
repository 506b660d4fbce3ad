// Fixed-point text with ten decimals, as the data lines of a profile file
// hold their numbers.
#pragma once

#include <cstddef>

namespace tessel {

// Room that FormatFixed10 may need: the sign, the 309 integer digits of the
// largest double, the point and ten decimals.
inline constexpr std::size_t kFixed10MaxChars = 1 + 309 + 1 + 10;

// Writes v with ten decimals from out (which has kFixed10MaxChars of room)
// and returns the end: byte for byte what std::to_chars(fixed, 10) writes, so
// also printf "%.10f" in the C locale (the exact value rounded half to even,
// "-0.0000000000" for a negative value that rounds to zero, "inf" and "nan"
// as to_chars spells them). Values below 2^64 in magnitude are done in
// integer arithmetic; the rest go to to_chars.
char* FormatFixed10(char* out, double v);

}  // namespace tessel
