#pragma once
// Decoding of the module's data pages and their histogramming: 4-byte
// records (mode 0) and 8-byte records (modes 1 and 2). Kept inline so the
// benchmark measures the very code the library runs.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "libs/quillon01/Quillon01Wire.h"

namespace tdc {

// Mode 0: one unsigned 32-bit big-endian time in raw units.
inline int64_t DecodeRecord4(const uint8_t* p) {
  return static_cast<int64_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]);
}

// Registers of the 8-byte time formula (read by TDC_GetIModeRegister).
struct Record8Registers {
  int64_t p = 0;   // (R04 + 1) * R07
  int64_t r5 = 0;  // R05
};

// Modes 1 and 2: four big-endian 16-bit words; the time counts 1/128 of the
// coarse unit.
inline int64_t DecodeRecord8(const uint8_t* b, const Record8Registers& r) {
  const uint32_t w0 = (uint32_t{b[0]} << 8) | b[1];
  const uint32_t w1 = (uint32_t{b[2]} << 8) | b[3];
  const uint32_t w2 = (uint32_t{b[4]} << 8) | b[5];
  const uint32_t w3 = (uint32_t{b[6]} << 8) | b[7];
  const int64_t s = (w0 >> 2) & 0xFF;
  const int64_t a = ((w0 & 1) << 16) | w1;
  const int64_t c = (w0 & 0xF000) | (w2 >> 4);
  const int64_t bf = ((w2 & 1) << 16) | w3;
  if (s != 0) return (c * 256 + s - 1) * r.p * 216 + (a + bf - r.r5) * 128;
  if (a == 0) return 0;
  const int64_t c1 = a < r.r5 ? c + 1 : c;
  return (c1 * r.p * 432 + a - r.r5) * 128;
}

// Exact unsigned division by a divider fixed for a whole read, without a
// hardware divide per event for the values that occur (below 2^52).
class Divider {
 public:
  explicit Divider(uint64_t d) : d_(d), inv_(1.0 / static_cast<double>(d)) {
    shift_ = (d & (d - 1)) == 0 ? __builtin_ctzll(d) : -1;
  }
  uint64_t operator()(uint64_t n) const {
    if (shift_ >= 0) return n >> shift_;
    if (n >= (uint64_t{1} << 52)) return n / d_;
    uint64_t q = static_cast<uint64_t>(static_cast<double>(n) * inv_);
    // The estimate is off by at most one either way.
    if (q * d_ > n)
      --q;
    else if (n - q * d_ >= d_)
      ++q;
    return q;
  }

 private:
  uint64_t d_;
  double inv_;
  int shift_;
};

// Where events go: channel = (t - offset) / divider; events before the offset
// or at and beyond limit are dropped.
struct ChannelMap {
  int64_t offset = 0;
  uint64_t divider = 1;
  uint32_t limit = 0;  // the caller's channels
};

// Adds the whole records of one page into hist (a trailing partial record is
// dropped); returns the number of records decoded. Record is 4 or 8.
template <int Record>
inline size_t HistogramPage(const uint8_t* page, size_t length, const ChannelMap& map, const Divider& div,
                            const Record8Registers& regs, uint32_t* hist) {
  const size_t n = length / Record;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = page + i * Record;
    const int64_t t = Record == 4 ? DecodeRecord4(p) : DecodeRecord8(p, regs);
    if (t < map.offset) continue;
    const uint64_t d = div(static_cast<uint64_t>(t - map.offset));
    if (d < map.limit) ++hist[d];
  }
  return n;
}

// The whole records of one page whose time lies at or beyond end: times no
// range of the module holds, as noise on the wire gives them.
template <int Record>
inline size_t CountBeyond(const uint8_t* page, size_t length, int64_t end, const Record8Registers& regs) {
  const size_t n = length / Record;
  size_t beyond = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = page + i * Record;
    const int64_t t = Record == 4 ? DecodeRecord4(p) : DecodeRecord8(p, regs);
    beyond += t >= end ? 1 : 0;
  }
  return beyond;
}

}  // namespace tdc
