#include "libs/halvex/fit_engine.h"

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <limits>
#include <type_traits>
#include <utility>

namespace halvex {
namespace {

// Hot loops are built for the baseline, AVX2 and AVX-512 machines (Kernels,
// below; a build may leave the wider ones out); a fit takes the widest the
// processor runs, or a narrower one it is told to. Sums keep a fixed order
// whatever the vector width, so results do not depend on the machine.

typedef double v4d __attribute__((vector_size(32), aligned(8), may_alias));
#define LD(p) (*reinterpret_cast<const v4d*>(p))
#define HSUM(v) (((v)[0] + (v)[1]) + ((v)[2] + (v)[3]))
// A block of eight channels: its lanes 0-3 and 4-7 are the two four-lane sums
// of a block, each lane with the same operations in the same order whatever
// holds them. On AVX-512 one vector holds the block (V8), elsewhere two
// four-lane vectors do (V4x2): where the machine has no 512-bit registers the
// compiler takes such a vector apart through memory, four times slower.
// Structs, so that a template keeps their vectors' alignment and aliasing.
typedef double v8d __attribute__((vector_size(64), aligned(8), may_alias));
// Their operations are always inlined into the loops, so the calling
// convention of vector arguments never applies.
#pragma GCC diagnostic ignored "-Wpsabi"
#define HALVEX_LANES inline __attribute__((always_inline))
struct V8 {
  v8d x;
  // Curves whose sums one run over the weights takes (their lanes and the
  // weights fill the 32 registers).
  static constexpr int kSumGroup = 4;
  // Points whose direct sums one run over the blocks takes.
  static constexpr int kChiGroup = 3;
  static HALVEX_LANES V8 Load(const double* p) { return {*reinterpret_cast<const v8d*>(p)}; }
  static HALVEX_LANES V8 Splat(double a) {
    const v8d one = {a};  // a broadcast: GCC 12 takes a list of eight lanes in an array for unset
    return {__builtin_shufflevector(one, one, 0, 0, 0, 0, 0, 0, 0, 0)};
  }
  // +0 in every lane: GCC 12 takes Splat(0) in an array of lanes for unset.
  static HALVEX_LANES V8 Zero() { return {v8d{}}; }
};
HALVEX_LANES V8 operator+(V8 a, V8 b) { return {a.x + b.x}; }
HALVEX_LANES V8 operator-(V8 a, V8 b) { return {a.x - b.x}; }
HALVEX_LANES V8 operator*(V8 a, V8 b) { return {a.x * b.x}; }
HALVEX_LANES V8 operator*(double a, V8 b) { return {a * b.x}; }
HALVEX_LANES V8 operator+(V8 a, double b) { return {a.x + b}; }
// The two halves added, as the two four-lane sums were.
HALVEX_LANES v4d Halves(V8 a) {
  return __builtin_shufflevector(a.x, a.x, 0, 1, 2, 3) + __builtin_shufflevector(a.x, a.x, 4, 5, 6, 7);
}

struct V4x2 {
  v4d lo, hi;
  static constexpr int kSumGroup = 1;  // sixteen registers hold one curve's lanes
  static constexpr int kChiGroup = 1;  // nor the amplitudes of several points
  static HALVEX_LANES V4x2 Load(const double* p) { return {LD(p), LD(p + 4)}; }
  static HALVEX_LANES V4x2 Splat(double a) {
    const v4d one = {a};
    const v4d x = __builtin_shufflevector(one, one, 0, 0, 0, 0);
    return {x, x};
  }
  static HALVEX_LANES V4x2 Zero() { return {v4d{}, v4d{}}; }
};
HALVEX_LANES V4x2 operator+(V4x2 a, V4x2 b) { return {a.lo + b.lo, a.hi + b.hi}; }
HALVEX_LANES V4x2 operator-(V4x2 a, V4x2 b) { return {a.lo - b.lo, a.hi - b.hi}; }
HALVEX_LANES V4x2 operator*(V4x2 a, V4x2 b) { return {a.lo * b.lo, a.hi * b.hi}; }
HALVEX_LANES V4x2 operator*(double a, V4x2 b) { return {a * b.lo, a * b.hi}; }
HALVEX_LANES V4x2 operator+(V4x2 a, double b) { return {a.lo + b, a.hi + b}; }
HALVEX_LANES v4d Halves(V4x2 a) { return a.lo + a.hi; }
// Both lie over two four-lane sums of the accumulators (lanes 0-3, then 4-7).
static_assert(sizeof(V8) == 2 * sizeof(v4d) && alignof(V8) <= alignof(v4d));
static_assert(sizeof(V4x2) == 2 * sizeof(v4d) && alignof(V4x2) <= alignof(v4d));

HALVEX_LANES V8& operator+=(V8& a, V8 b) { return a = a + b; }
HALVEX_LANES V8& operator+=(V8& a, double b) { return a = a + b; }
HALVEX_LANES V4x2& operator+=(V4x2& a, V4x2 b) { return a = a + b; }
HALVEX_LANES V4x2& operator+=(V4x2& a, double b) { return a = a + b; }

// Keeps a loaded block in registers. A block used in several products is
// otherwise folded into each of them as a memory operand, one load per use,
// and the loads, not the products, then bound the loop.
HALVEX_LANES void Hold(V8& a) { asm("" : "+v"(a.x)); }
// Sixteen four-lane registers cannot hold them beside the sums: they would
// be spilled.
HALVEX_LANES void Hold(V4x2&) {}

constexpr int kMaxCurvesPerPass = 8;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sum over j of a(j) * b(j) * w(j).
HALVEX_LANES double WeightedDotT(const double* a, const double* b, const double* w, int n) {
  v4d s0 = {0, 0, 0, 0}, s1 = {0, 0, 0, 0};
  int j = 0;
  for (; j + 8 <= n; j += 8) {
    s0 += (LD(a + j) * LD(b + j)) * LD(w + j);
    s1 += (LD(a + j + 4) * LD(b + j + 4)) * LD(w + j + 4);
  }
  v4d s = s0 + s1;
  double r = HSUM(s);
  for (; j < n; ++j) r += (a[j] * b[j]) * w[j];
  return r;
}

// Both sums over j of a(j) * b(j) * w(j), for the two weights u and v.
HALVEX_LANES void WeightedDot2T(const double* a, const double* b, const double* u, const double* v, int n, double* su,
                                double* sv) {
  v4d s0 = {0, 0, 0, 0}, s1 = {0, 0, 0, 0}, t0 = {0, 0, 0, 0}, t1 = {0, 0, 0, 0};
  int j = 0;
  for (; j + 8 <= n; j += 8) {
    const v4d p0 = LD(a + j) * LD(b + j);
    const v4d p1 = LD(a + j + 4) * LD(b + j + 4);
    s0 += p0 * LD(u + j);
    s1 += p1 * LD(u + j + 4);
    t0 += p0 * LD(v + j);
    t1 += p1 * LD(v + j + 4);
  }
  v4d s = s0 + s1, t = t0 + t1;
  double rs = HSUM(s), rt = HSUM(t);
  for (; j < n; ++j) {
    const double p = a[j] * b[j];
    rs += p * u[j];
    rt += p * v[j];
  }
  *su = rs;
  *sv = rt;
}

// The four lane sums of WeightedDot2 for the M pairs of one group over the
// blocks [t0, t1), continued from acc (s0, s1, t0, t1 of each pair; s0 and
// s1 side by side as one block vector, t0 and t1 likewise).
template <class V, int M>
inline __attribute__((always_inline)) void PairBlocks(const PairGroup& g, const double* u, const double* v, int t0,
                                                      int t1, v4d* acc4) {
  V* acc = reinterpret_cast<V*>(acc4);
  V s[M], q[M];
  for (int m = 0; m < M; ++m) {
    s[m] = acc[2 * m];
    q[m] = acc[2 * m + 1];
  }
  const double* a = g.hub;
  for (int j = t0; j < t1; j += 8) {
    V x = V::Load(a + j), uu = V::Load(u + j), w = V::Load(v + j);
    Hold(x);
    Hold(uu);
    Hold(w);
#pragma GCC unroll 4
    for (int m = 0; m < M; ++m) {
      const V p = x * V::Load(g.partner[m] + j);
      s[m] += p * uu;
      q[m] += p * w;
    }
  }
  for (int m = 0; m < M; ++m) {
    acc[2 * m] = s[m];
    acc[2 * m + 1] = q[m];
  }
}

// Each pair's lane sums added up as WeightedDot2 adds them, then the channels
// after the last block.
HALVEX_LANES void PairTotals(const PairGroup* groups, int count, const double* u, const double* v, int n,
                             const v4d* acc, double* su, double* sv) {
  const int full = n / 8 * 8;
  for (int g = 0; g < count; ++g) {
    const PairGroup& G = groups[g];
    for (int m = 0; m < G.m; ++m) {
      const v4d* a = acc + 4 * (kMaxPartners * g + m);
      const v4d s = a[0] + a[1], t = a[2] + a[3];
      double rs = HSUM(s), rt = HSUM(t);
      for (int j = full; j < n && G.len[m] > full; ++j) {
        const double p = G.hub[j] * G.partner[m][j];
        rs += p * u[j];
        rt += p * v[j];
      }
      su[kMaxPartners * g + m] = rs;
      sv[kMaxPartners * g + m] = rt;
    }
  }
}

// WeightedDot2 of every pair of the groups (su, sv in group order, kMaxPartners
// per group), with the same values: the range is taken in chunks that stay in
// the first-level cache while every group passes over them, and each pair's
// lane sums run on from chunk to chunk in the order of WeightedDot2.
template <class V>
inline __attribute__((always_inline)) void PairSumsT(const PairGroup* groups, int count, const double* u,
                                                     const double* v, int n, v4d* acc, double* su, double* sv) {
  static_assert(kMaxPartners == 4, "one case per group size below");
  constexpr int kChunk = 512;  // a whole number of blocks
  const int full = n / 8 * 8;
  for (int i = 0; i < count * 4 * kMaxPartners; ++i) acc[i] = (v4d){0, 0, 0, 0};
  for (int t0 = 0; t0 < full; t0 += kChunk) {
    const int t1 = std::min(full, t0 + kChunk);
    for (int g = 0; g < count; ++g) {
      v4d* a = acc + 4 * kMaxPartners * g;
      // Partners by length, longest first: past its length a pair adds
      // only zeros, which leave its sums as they are.
      int m = 0;
      while (m < groups[g].m && groups[g].len[m] > t0) ++m;
      switch (m) {
        case 0:
          break;
        case 1:
          PairBlocks<V, 1>(groups[g], u, v, t0, t1, a);
          break;
        case 2:
          PairBlocks<V, 2>(groups[g], u, v, t0, t1, a);
          break;
        case 3:
          PairBlocks<V, 3>(groups[g], u, v, t0, t1, a);
          break;
        default:
          PairBlocks<V, 4>(groups[g], u, v, t0, t1, a);
          break;
      }
    }
  }
  PairTotals(groups, count, u, v, n, acc, su, sv);
}

// Lanes OFF to OFF + 3 of every block of M pairs (hub[m] with partner[m]) over
// the blocks [t0, t1), continued from each pair's four lane sums at acc[m]
// (as PairBlocks keeps them). Sixteen four-lane registers hold the lanes of
// four pairs for one half of the blocks, not for both: a pass over each half
// keeps every lane's terms in order. With kOneHub the hub is loaded once for
// all.
template <int M, int OFF, bool kOneHub>
HALVEX_LANES void PairHalves(const double* const* hub, const double* const* partner, const double* u, const double* v,
                             int t0, int t1, v4d* const* acc) {
  v4d s[M], q[M];
  for (int m = 0; m < M; ++m) {
    s[m] = acc[m][OFF / 4];
    q[m] = acc[m][2 + OFF / 4];
  }
  for (int j = t0 + OFF; j < t1; j += 8) {
    const v4d uu = LD(u + j), w = LD(v + j);
    const v4d x = LD(hub[0] + j);
#pragma GCC unroll 4
    for (int m = 0; m < M; ++m) {
      const v4d p = (kOneHub || m == 0 ? x : LD(hub[m] + j)) * LD(partner[m] + j);
      s[m] += p * uu;
      q[m] += p * w;
    }
  }
  for (int m = 0; m < M; ++m) {
    acc[m][OFF / 4] = s[m];
    acc[m][2 + OFF / 4] = q[m];
  }
}

template <bool kOneHub>
HALVEX_LANES void PairHalvesM(int m, const double* const* hub, const double* const* partner, const double* u,
                              const double* v, int t0, int t1, v4d* const* acc) {
  static_assert(kMaxPartners == 4, "one case per count below");
  switch (m) {
    case 0:
      return;
    case 1:
      PairHalves<1, 0, kOneHub>(hub, partner, u, v, t0, t1, acc);
      return PairHalves<1, 4, kOneHub>(hub, partner, u, v, t0, t1, acc);
    case 2:
      PairHalves<2, 0, kOneHub>(hub, partner, u, v, t0, t1, acc);
      return PairHalves<2, 4, kOneHub>(hub, partner, u, v, t0, t1, acc);
    case 3:
      PairHalves<3, 0, kOneHub>(hub, partner, u, v, t0, t1, acc);
      return PairHalves<3, 4, kOneHub>(hub, partner, u, v, t0, t1, acc);
    default:
      PairHalves<4, 0, kOneHub>(hub, partner, u, v, t0, t1, acc);
      return PairHalves<4, 4, kOneHub>(hub, partner, u, v, t0, t1, acc);
  }
}

// PairSumsT for machines with sixteen registers, with the same values: the
// blocks' halves in turn, in chunks that stay in the first-level cache. A
// group of three or four partners shares its hub's loads; the pairs of
// smaller groups go four at a time, each with its own hub, which costs fewer
// cycles than one or two pairs alone.
HALVEX_LANES void PairSumsHalves(const PairGroup* groups, int count, const double* u, const double* v, int n, v4d* acc,
                                 double* su, double* sv) {
  constexpr int kChunk = 128;  // a whole number of blocks
  const int full = n / 8 * 8;
  for (int i = 0; i < count * 4 * kMaxPartners; ++i) acc[i] = (v4d){0, 0, 0, 0};
  // The pairs of small groups, longest first.
  struct Loose {
    const double *hub, *partner;
    int len;
    v4d* acc;
  };
  constexpr int kMaxLoose = 2 * 512;  // two per group at the most
  Loose loose[kMaxLoose];
  int nLoose = 0;
  for (int g = 0; g < count && nLoose + kMaxPartners <= kMaxLoose; ++g) {
    if (groups[g].m > 2) continue;
    for (int m = 0; m < groups[g].m; ++m) {
      Loose x{groups[g].hub, groups[g].partner[m], groups[g].len[m], acc + 4 * (kMaxPartners * g + m)};
      int at = nLoose++;
      for (; at > 0 && loose[at - 1].len < x.len; --at) loose[at] = loose[at - 1];
      loose[at] = x;
    }
  }
  const int lastLoose = nLoose < kMaxLoose ? count : 0;  // groups beyond it are taken as they are (cannot happen)
  for (int t0 = 0; t0 < full; t0 += kChunk) {
    const int t1 = std::min(full, t0 + kChunk);
    for (int g = 0; g < count; ++g) {
      const PairGroup& G = groups[g];
      if (G.m <= 2 && g < lastLoose) continue;
      // Partners by length, longest first: past its length a pair adds
      // only zeros, which leave its sums as they are.
      int m = 0;
      while (m < G.m && G.len[m] > t0) ++m;
      const double* hub[kMaxPartners] = {G.hub, G.hub, G.hub, G.hub};
      v4d* a[kMaxPartners];
      for (int i = 0; i < kMaxPartners; ++i) a[i] = acc + 4 * (kMaxPartners * g + i);
      PairHalvesM<true>(m, hub, G.partner, u, v, t0, t1, a);
    }
    for (int q = 0; q < nLoose && loose[q].len > t0; q += kMaxPartners) {
      const double* hub[kMaxPartners];
      const double* partner[kMaxPartners];
      v4d* a[kMaxPartners];
      int m = 0;
      for (; m < kMaxPartners && q + m < nLoose && loose[q + m].len > t0; ++m) {
        hub[m] = loose[q + m].hub;
        partner[m] = loose[q + m].partner;
        a[m] = loose[q + m].acc;
      }
      PairHalvesM<false>(m, hub, partner, u, v, t0, t1, a);
    }
  }
  PairTotals(groups, count, u, v, n, acc, su, sv);
}

// The lanes OFF to OFF + 3 of CurveSumLanes' sums of one curve over the
// blocks [t0, t1), continued from acc (A, Bs, C, D, E, G; the other half's
// after each).
template <int OFF, bool kWithCu>
HALVEX_LANES void SlotHalves(const double* c, const double* u, const double* v, const double* vy, int t0, int t1,
                             v4d* acc) {
  constexpr int h = OFF / 4;
  v4d A = acc[h], Bs = acc[2 + h], C = acc[4 + h], D = acc[6 + h], E = acc[8 + h], G = acc[10 + h];
  for (int j = t0 + OFF; j < t1; j += 8) {
    const v4d x = LD(c + j), w = LD(v + j), uu = LD(u + j);
    const v4d p = x * x;
    A += x;
    if (kWithCu) Bs += x * uu;
    C += x * w;
    D += x * LD(vy + j);
    E += p * uu;
    G += p * w;
  }
  acc[h] = A;
  acc[2 + h] = Bs;
  acc[4 + h] = C;
  acc[6 + h] = D;
  acc[8 + h] = E;
  acc[10 + h] = G;
}

// The lane sums of CurveSums, block by block.
template <class V, bool kWithCu>
struct CurveSumLanes {
  V A = V::Zero(), Bs = V::Zero(), C = V::Zero(), D = V::Zero(), E = V::Zero(), G = V::Zero();

  HALVEX_LANES void Block(const double* c, const double* u, const double* v, const double* vy, int j) {
    V x = V::Load(c + j), uu = V::Load(u + j), w = V::Load(v + j);
    Hold(uu);
    Hold(w);
    Add(x, uu, w, V::Load(vy + j));
  }
  // A block of the curve with the weights' blocks loaded.
  HALVEX_LANES void Add(V x, V uu, V w, V wy) {
    Hold(x);
    const V p = x * x;
    A += x;
    if (kWithCu) Bs += x * uu;
    C += x * w;
    D += x * wy;
    E += p * uu;
    G += p * w;
  }
  // The lanes added up, then the channels [j, n) after the last block.
  HALVEX_LANES CurveSums Finish(const double* c, const double* u, const double* v, const double* vy, int j,
                                int n) const {
    const v4d a = Halves(A), b = Halves(Bs), cc = Halves(C), d = Halves(D), e = Halves(E), g = Halves(G);
    CurveSums r{HSUM(a), HSUM(b), HSUM(cc), HSUM(d), HSUM(e), HSUM(g)};
    for (int i = j; i < n; ++i) r.sum += c[i];
    if (kWithCu)
      for (int i = j; i < n; ++i) r.cu += c[i] * u[i];
    for (int i = j; i < n; ++i) r.cv += c[i] * v[i];
    for (int i = j; i < n; ++i) r.cvy += c[i] * vy[i];
    for (int i = j; i < n; ++i) {
      const double p = c[i] * c[i];
      r.ccu += p * u[i];
      r.ccv += p * v[i];
    }
    return r;
  }
};

// The sums of G curves, each over its own n, in one run over the weights up
// to the shortest: the weights' blocks are loaded once for all of them.
template <class V, int G, bool kWithCu>
inline __attribute__((always_inline)) void SlotSumsT(const double* const* c, const double* u, const double* v,
                                                     const double* vy, const int* n, CurveSums* out) {
  CurveSumLanes<V, kWithCu> lanes[G];
  int shortest = n[0];
  for (int g = 1; g < G; ++g) shortest = std::min(shortest, n[g]);
  int j = 0;
  for (; j + 8 <= shortest; j += 8) {
    V uu = V::Load(u + j), w = V::Load(v + j), wy = V::Load(vy + j);
    Hold(uu);
    Hold(w);
    Hold(wy);
#pragma GCC unroll 4
    for (int g = 0; g < G; ++g) lanes[g].Add(V::Load(c[g] + j), uu, w, wy);
  }
  for (int g = 0; g < G; ++g) {
    int i = j;
    for (; i + 8 <= n[g]; i += 8) lanes[g].Block(c[g], u, v, vy, i);
    out[g] = lanes[g].Finish(c[g], u, v, vy, i, n[g]);
  }
}

// SlotSumsT of `count` curves, in groups as even as the machine's group size
// allows. The sum weighted by u only enters the solve with a free background.
template <class V>
inline __attribute__((always_inline)) void SlotSumsV(bool withCu, const double* const* c, const double* u,
                                                     const double* v, const double* vy, const int* n, int count,
                                                     CurveSums* out) {
  constexpr int kG = V::kSumGroup;
  static_assert(kG >= 1 && kG <= 4, "one case per group size below");
  const int groups = (count + kG - 1) / kG;
  for (int i = 0, left = groups; i < count; --left) {
    const int g = (count - i + left - 1) / left;
    // A group larger than the machine's never comes; its case is built as one.
#define HALVEX_GROUP(GG)                                                         \
  case GG:                                                                       \
    if (withCu)                                                                  \
      SlotSumsT<V, (GG <= kG ? GG : 1), true>(c + i, u, v, vy, n + i, out + i);  \
    else                                                                         \
      SlotSumsT<V, (GG <= kG ? GG : 1), false>(c + i, u, v, vy, n + i, out + i); \
    break;
    switch (g) {
      HALVEX_GROUP(1)
      HALVEX_GROUP(2)
      HALVEX_GROUP(3)
      HALVEX_GROUP(4)
    }
#undef HALVEX_GROUP
    i += g;
  }
}

// The sums of SlotHalves' lanes, then the channels [j, n) after the last block.
template <bool kWithCu>
HALVEX_LANES CurveSums FinishHalves(const v4d* acc, const double* c, const double* u, const double* v, const double* vy,
                                    int j, int n) {
  CurveSumLanes<V4x2, kWithCu> lanes;
  lanes.A = {acc[0], acc[1]};
  lanes.Bs = {acc[2], acc[3]};
  lanes.C = {acc[4], acc[5]};
  lanes.D = {acc[6], acc[7]};
  lanes.E = {acc[8], acc[9]};
  lanes.G = {acc[10], acc[11]};
  return lanes.Finish(c, u, v, vy, j, n);
}

// SlotSumsV for machines with sixteen registers, with the same values: each
// curve's blocks in halves, chunk by chunk, so that the weights' chunk is
// read from the second-level cache once for all the curves. The sums of
// several curves in one pass would not stay in the registers.
template <bool kWithCu>
HALVEX_LANES void SlotSumsHalvesT(const double* const* c, const double* u, const double* v, const double* vy,
                                  const int* n, int count, v4d (*acc)[12], CurveSums* out) {
  constexpr int kChunk = 128;  // a whole number of blocks
  int longest = 0;
  for (int i = 0; i < count; ++i) {
    for (int k = 0; k < 12; ++k) acc[i][k] = (v4d){0, 0, 0, 0};
    longest = std::max(longest, n[i] / 8 * 8);
  }
  for (int t0 = 0; t0 < longest; t0 += kChunk) {
    for (int i = 0; i < count; ++i) {
      const int t1 = std::min(t0 + kChunk, n[i] / 8 * 8);
      if (t1 <= t0) continue;
      SlotHalves<0, kWithCu>(c[i], u, v, vy, t0, t1, acc[i]);
      SlotHalves<4, kWithCu>(c[i], u, v, vy, t0, t1, acc[i]);
    }
  }
  for (int i = 0; i < count; ++i) out[i] = FinishHalves<kWithCu>(acc[i], c[i], u, v, vy, n[i] / 8 * 8, n[i]);
}

HALVEX_LANES void SlotSumsHalves(bool withCu, const double* const* c, const double* u, const double* v,
                                 const double* vy, const int* n, int count, CurveSums* out) {
  constexpr int kMax = 32;  // slots
  v4d acc[kMax][12];
  for (int i = 0; i < count; i += kMax) {
    const int m = std::min(kMax, count - i);
    if (withCu)
      SlotSumsHalvesT<true>(c + i, u, v, vy, n + i, m, acc, out + i);
    else
      SlotSumsHalvesT<false>(c + i, u, v, vy, n + i, m, acc, out + i);
  }
}

HALVEX_LANES double DotT(const double* a, const double* w, int n) {
  v4d s0 = {0, 0, 0, 0}, s1 = {0, 0, 0, 0};
  int j = 0;
  for (; j + 8 <= n; j += 8) {
    s0 += LD(a + j) * LD(w + j);
    s1 += LD(a + j + 4) * LD(w + j + 4);
  }
  v4d s = s0 + s1;
  double r = HSUM(s);
  for (; j < n; ++j) r += a[j] * w[j];
  return r;
}

HALVEX_LANES double SumT(const double* a, int n) {
  v4d s0 = {0, 0, 0, 0}, s1 = {0, 0, 0, 0};
  int j = 0;
  for (; j + 8 <= n; j += 8) {
    s0 += LD(a + j);
    s1 += LD(a + j + 4);
  }
  v4d s = s0 + s1;
  double r = HSUM(s);
  for (; j < n; ++j) r += a[j];
  return r;
}

// Sum over j of v(j) * (sum_k a_k c_k(j) + B - y(j))^2 for several points at
// once: the range is taken in chunks that stay in the first-level cache while
// every point passes over them (the points of a grid share their curves);
// each point's lane sums run on from chunk to chunk, so its value does not
// depend on the points beside it.
// The points of a group share every curve but that of one component, whose
// three values give three points: a block of a shared curve is loaded once
// for all of them, and the loads, not the products, bound a single point.
constexpr int kMaxChiGroup = 3;
struct ChiGroup {
  // k components in their order; the curve of component w (k when there is
  // none) is each point's own, in cw.
  struct List {
    int k, w;
    const double* c[kDtblMaxComponents];
    const double* cw[kMaxChiGroup];
    double a[kMaxChiGroup][kDtblMaxComponents];
  };
  int g;      // points
  int first;  // index of the first one's result
  double B[kMaxChiGroup];
  // From channel `from` on (a whole block) the components left out of the
  // second list are +0 and their amplitudes finite: their products are zeros,
  // which leave the model as it is (but for the sign of a zero, which its
  // square drops).
  int from;
  List list[2];
};

template <class V, int K, int W, int G>
inline __attribute__((always_inline)) void ChiBlocks(const ChiGroup::List& L, const double* B, const double* y,
                                                     const double* v, int j0, int j1, V* sums) {
  double a[G][K > 0 ? K : 1];
  double b[G];
  const double* c[K > 0 ? K : 1];
  const double* cw[G];
  V s[G];
#pragma GCC unroll 3
  for (int g = 0; g < G; ++g) {
#pragma GCC unroll 5
    for (int k = 0; k < K; ++k) a[g][k] = L.a[g][k];
    b[g] = B[g];
    if (W < K) cw[g] = L.cw[g];
    s[g] = sums[g];
  }
#pragma GCC unroll 5
  for (int k = 0; k < K; ++k) c[k] = L.c[k];
  for (int j = j0; j < j1; j += 8) {
    V m[G];
#pragma GCC unroll 3
    for (int g = 0; g < G; ++g) m[g] = K > 0 ? V::Zero() : V::Splat(b[g]);  // each is set at k = 0 when K > 0
#pragma GCC unroll 5
    for (int k = 0; k < K; ++k) {
      V x[G];
      if (k == W) {
#pragma GCC unroll 3
        for (int g = 0; g < G; ++g) x[g] = V::Load(cw[g] + j);
      } else {
        x[0] = V::Load(c[k] + j);
        if (G > 1) Hold(x[0]);
#pragma GCC unroll 3
        for (int g = 1; g < G; ++g) x[g] = x[0];
      }
#pragma GCC unroll 3
      for (int g = 0; g < G; ++g) m[g] = k == 0 ? a[g][k] * x[g] : m[g] + a[g][k] * x[g];
    }
    if (K > 0) {
#pragma GCC unroll 3
      for (int g = 0; g < G; ++g) m[g] += b[g];
    }
    V yj = V::Load(y + j), vj = V::Load(v + j);
    if (G > 1) {
      Hold(yj);
      Hold(vj);
    }
#pragma GCC unroll 3
    for (int g = 0; g < G; ++g) {
      const V d = m[g] - yj;
      s[g] += (d * d) * vj;
    }
  }
#pragma GCC unroll 3
  for (int g = 0; g < G; ++g) sums[g] = s[g];
}

// Only 512-bit registers hold a group's amplitudes. Each case of a group is a
// function of its own: inlined into one, the cases' values are spilled.
template <int K, int W>
__attribute__((target("arch=x86-64-v4"), noinline)) void ChiGroupBlocks(const ChiGroup::List& L, const double* B,
                                                                        const double* y, const double* v, int j0,
                                                                        int j1, V8* s) {
  ChiBlocks<V8, K, W, kMaxChiGroup>(L, B, y, v, j0, j1, s);
}

// ChiBlocks of the list's component count and, for a group, of its varying
// component.
template <class V, int G, int K, int... W>
HALVEX_LANES void ChiBlocksW(const ChiGroup::List& L, const double* B, const double* y, const double* v, int j0, int j1,
                             V* s, std::integer_sequence<int, W...>) {
  if constexpr (G == 1) {
    ChiBlocks<V, K, K, 1>(L, B, y, v, j0, j1, s);
  } else if constexpr (K == 0) {
    for (int g = 0; g < G; ++g) ChiBlocks<V, 0, 0, 1>(L, B + g, y, v, j0, j1, s + g);  // no curve to share
  } else {
    static_assert(std::is_same_v<V, V8> && G == kMaxChiGroup);
    (void)((L.w == W && (ChiGroupBlocks<K, W>(L, B, y, v, j0, j1, s), true)) || ...);
  }
}

template <class V, int G>
HALVEX_LANES void ChiRange(const ChiGroup::List& L, const double* B, const double* y, const double* v, int j0, int j1,
                           V* s) {
  static_assert(kDtblMaxComponents == 5, "one case per count below");
  switch (L.k) {
    case 0:
      return ChiBlocksW<V, G, 0>(L, B, y, v, j0, j1, s, std::make_integer_sequence<int, 1>{});
    case 1:
      return ChiBlocksW<V, G, 1>(L, B, y, v, j0, j1, s, std::make_integer_sequence<int, 2>{});
    case 2:
      return ChiBlocksW<V, G, 2>(L, B, y, v, j0, j1, s, std::make_integer_sequence<int, 3>{});
    case 3:
      return ChiBlocksW<V, G, 3>(L, B, y, v, j0, j1, s, std::make_integer_sequence<int, 4>{});
    case 4:
      return ChiBlocksW<V, G, 4>(L, B, y, v, j0, j1, s, std::make_integer_sequence<int, 5>{});
    default:
      return ChiBlocksW<V, G, 5>(L, B, y, v, j0, j1, s, std::make_integer_sequence<int, 6>{});
  }
}

template <class V, int G>
HALVEX_LANES void ChiGroupChunk(const ChiGroup& grp, const double* y, const double* v, int t0, int t1, v4d* acc) {
  V* S = reinterpret_cast<V*>(acc) + grp.first;
  const int mid = std::clamp(grp.from, t0, t1);
  ChiRange<V, G>(grp.list[0], grp.B, y, v, t0, mid, S);
  if (mid < t1) ChiRange<V, G>(grp.list[1], grp.B, y, v, mid, t1, S);
}

// acc: two four-lane sums per point (acc[2i] and acc[2i + 1] side by side,
// one block vector).
template <class V>
inline __attribute__((always_inline)) void ChiSumsV(const ChiGroup* groups, int count, const double* y, const double* v,
                                                    int n, v4d* acc, double* out) {
  constexpr int kChunk = 256;  // a whole number of blocks
  const int full = n / 8 * 8;
  const int points = count > 0 ? groups[count - 1].first + groups[count - 1].g : 0;
  for (int i = 0; i < 2 * points; ++i) acc[i] = (v4d){0, 0, 0, 0};
  for (int t0 = 0; t0 < full; t0 += kChunk) {
    const int t1 = std::min(full, t0 + kChunk);
    for (int q = 0; q < count; ++q) {
      const ChiGroup& grp = groups[q];
      // Groups hold one point, or kChiGroup points where that is more.
      if constexpr (V::kChiGroup == kMaxChiGroup) {
        if (grp.g == kMaxChiGroup) {
          ChiGroupChunk<V, kMaxChiGroup>(grp, y, v, t0, t1, acc);
          continue;
        }
      }
      ChiGroupChunk<V, 1>(grp, y, v, t0, t1, acc);
    }
  }
  for (int q = 0; q < count; ++q) {
    const ChiGroup& grp = groups[q];
    const ChiGroup::List& L = grp.list[0];
    for (int g = 0; g < grp.g; ++g) {
      const int p = grp.first + g;
      v4d s = acc[2 * p] + acc[2 * p + 1];
      double r = HSUM(s);
      auto c = [&](int k) { return k == L.w ? L.cw[g] : L.c[k]; };
      for (int j = full; j < n; ++j) {
        double m = L.a[g][0] * c(0)[j];  // the whole list: a fit has a component
        for (int k = 1; k < L.k; ++k) m += L.a[g][k] * c(k)[j];
        m += grp.B[g];
        const double d = m - y[j];
        r += (d * d) * v[j];
      }
      out[p] = r;
    }
  }
}

// Convolution of the IRF with exp(-t/tau) by the trapezoidal rule, for up to
// eight lifetimes at once (independent recursions interleave in the core).
// half = irf/2 over 0..end-1; channels from start on are stored. From channel
// `tail` on both halves of every step are +0: there a curve that is not
// negative (nor -0) takes each step as its product with f alone, which is
// the value of the whole step, with a third of its latency.
// The sink is told, now and then, how many channels have been stored.
struct NoSink {
  static constexpr bool kActive = false;
  HALVEX_LANES void Stored(int) {}
};

template <int K, class Sink>
inline __attribute__((always_inline)) void ComputeCurvesK(const double* half, int start, int end, int tail,
                                                          const double* fin, double* const* dst, int* zeroFrom,
                                                          Sink& sink) {
  // Steps between the sink's calls: short enough that its work on stored
  // channels interleaves with the recursion.
  constexpr int kChunk = Sink::kActive ? 32 : 64;
  double c[K], f[K];
  double* d[K];
  for (int k = 0; k < K; ++k) {
    zeroFrom[k] = -1;
    c[k] = half[0];
    f[k] = fin[k];
    d[k] = dst[k];
  }
  if (start == 0)
    for (int k = 0; k < K; ++k) d[k][0] = c[k];  // start == 0
  int j = 1;
  // The whole step up to channel `until`; channels before start not stored.
  auto steps = [&](int until) __attribute__((always_inline)) {
    for (; j < until && j < start; ++j) {
      const double h1 = half[j - 1], h0 = half[j];
#pragma GCC unroll 8
      for (int k = 0; k < K; ++k) c[k] = (c[k] + h1) * f[k] + h0;
    }
    while (j < until) {
      const int stop = Sink::kActive ? std::min(until, j + kChunk) : until;
      for (; j < stop; ++j) {
        const double h1 = half[j - 1], h0 = half[j];
#pragma GCC unroll 8
        for (int k = 0; k < K; ++k) {
          c[k] = (c[k] + h1) * f[k] + h0;
          d[k][j - start] = c[k];
        }
      }
      sink.Stored(j - start);
    }
  };
  steps(std::min(end, std::max(tail, 1)));
  if (j >= end) return;
  bool plain = true;
  for (int k = 0; k < K; ++k)
    if (!(c[k] > 0 || (c[k] == 0 && !std::signbit(c[k])))) plain = false;
  if (!plain) return steps(end);
  for (; j < end && j < start; ++j) {
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) c[k] = c[k] * f[k];
  }
  // A curve at +0 with a finite factor that is not negative stays +0: from
  // there on it is noted as zero, and once all are, the rest is filled.
  while (j < end) {
    bool all = true;
    for (int k = 0; k < K; ++k) {
      if (zeroFrom[k] < 0 && c[k] == 0 && !std::signbit(c[k]) && f[k] >= 0 && std::isfinite(f[k]))
        zeroFrom[k] = j - start;
      all = all && zeroFrom[k] >= 0;
    }
    if (all) {
      for (int k = 0; k < K; ++k) std::fill(d[k] + (j - start), d[k] + (end - start), 0.0);
      return;
    }
    const int stop = std::min(end, j + kChunk);
    for (; j < stop; ++j) {
#pragma GCC unroll 8
      for (int k = 0; k < K; ++k) {
        c[k] = c[k] * f[k];
        d[k][j - start] = c[k];
      }
    }
    sink.Stored(j - start);
  }
}

// zeroFrom: per curve, the first stored channel from which it is +0, or -1.
void ComputeCurves(const double* half, int start, int end, int tail, const double* f, double* const* dst, int K,
                   int* zeroFrom) {
  NoSink none;
  switch (K) {
    case 1:
      return ComputeCurvesK<1>(half, start, end, tail, f, dst, zeroFrom, none);
    case 2:
      return ComputeCurvesK<2>(half, start, end, tail, f, dst, zeroFrom, none);
    case 3:
      return ComputeCurvesK<3>(half, start, end, tail, f, dst, zeroFrom, none);
    case 4:
      return ComputeCurvesK<4>(half, start, end, tail, f, dst, zeroFrom, none);
    case 5:
      return ComputeCurvesK<5>(half, start, end, tail, f, dst, zeroFrom, none);
    case 6:
      return ComputeCurvesK<6>(half, start, end, tail, f, dst, zeroFrom, none);
    case 7:
      return ComputeCurvesK<7>(half, start, end, tail, f, dst, zeroFrom, none);
    default:
      return ComputeCurvesK<8>(half, start, end, tail, f, dst, zeroFrom, none);
  }
}

// Channels a sum over a curve runs over: whole blocks up to its length (its
// zeros after add nothing), so that its lanes take the same terms in the
// same order, or all n.
int SumLength(int len, int n) {
  const int blocks = (len + 7) / 8 * 8;
  return blocks >= n / 8 * 8 ? n : blocks;
}

// Channels from which the sums with a curve stop: with finite weights the
// zeros past a curve's length add nothing to a sum with it (a sum never
// holds -0).
int SlotLength(int zeroFrom, int n, bool finiteWeights) { return finiteWeights && zeroFrom >= 0 ? zeroFrom : n; }

// The sums of SlotSums for each curve of a pass, taken a few blocks behind
// the recursion as it stores the curves. They do not wait on its chain of
// dependent steps, so they run in the time its latency leaves free. Blocks
// summed past a curve's sum length hold only its zeros, which add nothing.
template <class V, int K, bool kWithCu>
struct LaggingSums {
  static constexpr bool kActive = true;
  // Channels behind the last one stored: their stores have been written out.
  static constexpr int kLag = 32;
  double* const* c;
  const double *u, *v, *vy;
  CurveSumLanes<V, kWithCu> lanes[K];
  int done = 0;  // channels summed, whole blocks

  HALVEX_LANES void Stored(int stored) {
    for (; done + 8 <= stored - kLag; done += 8)
      for (int k = 0; k < K; ++k) lanes[k].Block(c[k], u, v, vy, done);
  }
  HALVEX_LANES CurveSums Finish(int k, int n) {
    int j = done;
    for (; j + 8 <= n; j += 8) lanes[k].Block(c[k], u, v, vy, j);
    return lanes[k].Finish(c[k], u, v, vy, j, n);
  }
};

// Passes of up to this many curves take their sums on the way; more lane
// sums than that would not stay in the registers beside the recursion.
constexpr int kMaxCurvesWithSums = 4;
// Curves that a pass computing fewer also takes on speculation.
constexpr int kCurvesPerSpeculativePass = kMaxCurvesWithSums;

// K curves, the sums of the first M of them on the way.
template <class V, int K, int M, bool kWithCu>
inline __attribute__((always_inline)) void CurvesWithSumsK(const double* half, int start, int end, int tail,
                                                           const double* f, double* const* dst, int* zeroFrom,
                                                           const double* u, const double* v, const double* vy,
                                                           bool finiteWeights, CurveSums* out) {
  LaggingSums<V, M, kWithCu> sink{dst, u, v, vy, {}, 0};
  ComputeCurvesK<K>(half, start, end, tail, f, dst, zeroFrom, sink);
  const int n = end - start;
  for (int k = 0; k < M; ++k) out[k] = sink.Finish(k, SumLength(SlotLength(zeroFrom[k], n, finiteWeights), n));
}

// The sums of M = 1 or of all K curves: a pass of fewer needed curves than
// it computes, M from 2 to K - 1, takes the sums of all (code for every pair
// of counts would take long to compile and gain little). Returns the curves
// whose sums it took.
template <class V>
inline __attribute__((always_inline)) int CurvesWithSumsV(int K, int M, bool withCu, const double* half, int start,
                                                          int end, int tail, const double* f, double* const* dst,
                                                          int* zeroFrom, const double* u, const double* v,
                                                          const double* vy, bool finiteWeights, CurveSums* out) {
  static_assert(kMaxCurvesWithSums == 4, "one case per count below");
  if (M == 0 || K > kMaxCurvesWithSums) {
    ComputeCurves(half, start, end, tail, f, dst, K, zeroFrom);
    return 0;
  }
  if (M != 1) M = K;
#define HALVEX_WITH_SUMS(KK, MM)                                                                                 \
  if (K == KK && M == MM) {                                                                                      \
    if (withCu)                                                                                                  \
      CurvesWithSumsK<V, KK, MM, true>(half, start, end, tail, f, dst, zeroFrom, u, v, vy, finiteWeights, out);  \
    else                                                                                                         \
      CurvesWithSumsK<V, KK, MM, false>(half, start, end, tail, f, dst, zeroFrom, u, v, vy, finiteWeights, out); \
    return M;                                                                                                    \
  }
  HALVEX_WITH_SUMS(1, 1)
  HALVEX_WITH_SUMS(2, 1)
  HALVEX_WITH_SUMS(2, 2)
  HALVEX_WITH_SUMS(3, 1)
  HALVEX_WITH_SUMS(3, 3)
  HALVEX_WITH_SUMS(4, 1)
  HALVEX_WITH_SUMS(4, 4)
#undef HALVEX_WITH_SUMS
  return 0;
}

// ComputeCurvesK's recursion of K curves in four-lane vectors, each lane with
// the operations of one curve in the same order. A chain of dependent steps
// takes as long for a vector as for one curve, so up to eight curves take
// about the time of one; from the tail on, four channels at a time are
// stored transposed, a vector per curve.
template <int K, class Sink>
HALVEX_LANES void CurveLanesK(const double* half, int start, int end, int tail, const double* fin, double* const* dst,
                              int* zeroFrom, Sink& sink) {
  constexpr int L = (K + 3) / 4;
  constexpr int kChunk = 64;  // channels between the checks for curves that have reached +0
  v4d c[L], f[L];
  for (int l = 0; l < L; ++l) {
    for (int i = 0; i < 4; ++i) {
      c[l][i] = half[0];
      f[l][i] = 4 * l + i < K ? fin[4 * l + i] : 0.0;
    }
  }
  for (int k = 0; k < K; ++k) zeroFrom[k] = -1;
  auto store = [&](int j) __attribute__((always_inline)) {
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) dst[k][j - start] = c[k / 4][k % 4];
  };
  if (start == 0) store(0);
  int j = 1;
  // The whole step up to channel `until`; channels before start not stored.
  auto steps = [&](int until) __attribute__((always_inline)) {
    while (j < until) {
      const int stop = Sink::kActive ? std::min(until, j + kChunk) : until;
      for (; j < stop; ++j) {
        const double h1 = half[j - 1], h0 = half[j];
        for (int l = 0; l < L; ++l) c[l] = (c[l] + h1) * f[l] + h0;
        if (j >= start) store(j);
      }
      sink.Stored(j - start);
    }
  };
  steps(std::min(end, std::max(tail, 1)));
  if (j >= end) return;
  bool plain = true;
  for (int k = 0; k < K; ++k) {
    const double x = c[k / 4][k % 4];
    if (!(x > 0 || (x == 0 && !std::signbit(x)))) plain = false;
  }
  if (!plain) return steps(end);
  for (; j < end && j < start; ++j)
    for (int l = 0; l < L; ++l) c[l] = c[l] * f[l];
  while (j < end) {
    bool all = true;
    for (int k = 0; k < K; ++k) {
      const double x = c[k / 4][k % 4], fk = f[k / 4][k % 4];
      if (zeroFrom[k] < 0 && x == 0 && !std::signbit(x) && fk >= 0 && std::isfinite(fk)) zeroFrom[k] = j - start;
      all = all && zeroFrom[k] >= 0;
    }
    if (all) {
      for (int k = 0; k < K; ++k) std::fill(dst[k] + (j - start), dst[k] + (end - start), 0.0);
      return;
    }
    const int stop = std::min(end, j + kChunk);
    for (; j + 4 <= stop; j += 4) {
      const int o = j - start;
#pragma GCC unroll 2
      for (int l = 0; l < L; ++l) {
        const v4d c0 = c[l] * f[l], c1 = c0 * f[l], c2 = c1 * f[l], c3 = c2 * f[l];
        c[l] = c3;
        if (4 * l + 4 <= K) {
          const v4d t0 = __builtin_shufflevector(c0, c1, 0, 4, 2, 6), t1 = __builtin_shufflevector(c0, c1, 1, 5, 3, 7);
          const v4d t2 = __builtin_shufflevector(c2, c3, 0, 4, 2, 6), t3 = __builtin_shufflevector(c2, c3, 1, 5, 3, 7);
          *reinterpret_cast<v4d*>(dst[4 * l] + o) = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
          *reinterpret_cast<v4d*>(dst[4 * l + 1] + o) = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
          *reinterpret_cast<v4d*>(dst[4 * l + 2] + o) = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
          *reinterpret_cast<v4d*>(dst[4 * l + 3] + o) = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
        } else {
#pragma GCC unroll 3
          for (int i = 0; i < K - 4 * l; ++i) {
            double* d = dst[4 * l + i] + o;
            d[0] = c0[i];
            d[1] = c1[i];
            d[2] = c2[i];
            d[3] = c3[i];
          }
        }
      }
    }
    for (; j < stop; ++j) {
      for (int l = 0; l < L; ++l) c[l] = c[l] * f[l];
      store(j);
    }
    sink.Stored(j - start);
  }
}

// The sums of the first curves of a pass, taken chunk by chunk as the
// recursion stores them, from the first-level cache: each curve's blocks in
// halves (as SlotSumsHalves takes them), its lanes kept in memory between the
// chunks.
template <bool kWithCu>
struct ChunkSums {
  static constexpr bool kActive = true;
  // Channels behind the last one stored: their stores have been written out.
  static constexpr int kLag = 32;
  double* const* c;
  const double *u, *v, *vy;
  int m;         // curves whose sums are taken
  int done = 0;  // channels summed, whole blocks
  v4d acc[kMaxCurvesPerPass][12] = {};

  HALVEX_LANES void Stored(int stored) {
    const int upto = (stored - kLag) / 8 * 8;
    if (upto <= done) return;
    for (int k = 0; k < m; ++k) {
      SlotHalves<0, kWithCu>(c[k], u, v, vy, done, upto, acc[k]);
      SlotHalves<4, kWithCu>(c[k], u, v, vy, done, upto, acc[k]);
    }
    done = upto;
  }
  HALVEX_LANES CurveSums Finish(int k, int n) {
    const int full = n / 8 * 8;
    if (done < full) {
      SlotHalves<0, kWithCu>(c[k], u, v, vy, done, full, acc[k]);
      SlotHalves<4, kWithCu>(c[k], u, v, vy, done, full, acc[k]);
    }
    return FinishHalves<kWithCu>(acc[k], c[k], u, v, vy, std::max(done, full), n);
  }
};

template <class Sink>
HALVEX_LANES void CurvesInLanesK(int K, const double* half, int start, int end, int tail, const double* f,
                                 double* const* dst, int* zeroFrom, Sink& sink) {
  static_assert(kMaxCurvesPerPass == 8, "one case per count below");
  switch (K) {
    case 1:  // one or two recursions as fast alone
      return ComputeCurvesK<1>(half, start, end, tail, f, dst, zeroFrom, sink);
    case 2:
      return ComputeCurvesK<2>(half, start, end, tail, f, dst, zeroFrom, sink);
    case 3:
      return CurveLanesK<3>(half, start, end, tail, f, dst, zeroFrom, sink);
    case 4:
      return CurveLanesK<4>(half, start, end, tail, f, dst, zeroFrom, sink);
    case 5:
      return CurveLanesK<5>(half, start, end, tail, f, dst, zeroFrom, sink);
    case 6:
      return CurveLanesK<6>(half, start, end, tail, f, dst, zeroFrom, sink);
    case 7:
      return CurveLanesK<7>(half, start, end, tail, f, dst, zeroFrom, sink);
    default:
      return CurveLanesK<8>(half, start, end, tail, f, dst, zeroFrom, sink);
  }
}

template <bool kWithCu>
HALVEX_LANES void CurvesInLanesWithSums(int K, int M, const double* half, int start, int end, int tail, const double* f,
                                        double* const* dst, int* zeroFrom, const double* u, const double* v,
                                        const double* vy, bool finiteWeights, CurveSums* out) {
  ChunkSums<kWithCu> sink{dst, u, v, vy, M};
  CurvesInLanesK(K, half, start, end, tail, f, dst, zeroFrom, sink);
  const int n = end - start;
  for (int k = 0; k < M; ++k) out[k] = sink.Finish(k, SumLength(SlotLength(zeroFrom[k], n, finiteWeights), n));
}

// The curves of a pass in vector lanes: for machines whose sixteen registers
// cannot hold the lanes of several curves' sums beside the recursion. The
// sums of one or two curves are taken as the recursion stores them, in the
// time its chain of dependent steps leaves free; those of more take longer
// that way than in a pass over the curves after, and are left to it.
constexpr int kMaxLaneSums = 2;
constexpr int kMaxLanePassWithSums = 4;
template <class V>
HALVEX_LANES int CurvesInLanesV(int K, int M, bool withCu, const double* half, int start, int end, int tail,
                                const double* f, double* const* dst, int* zeroFrom, const double* u, const double* v,
                                const double* vy, bool finiteWeights, CurveSums* out) {
  if (M == 0 || M > kMaxLaneSums || K > kMaxLanePassWithSums) {
    NoSink none;
    CurvesInLanesK(K, half, start, end, tail, f, dst, zeroFrom, none);
    return 0;
  }
  if (withCu)
    CurvesInLanesWithSums<true>(K, M, half, start, end, tail, f, dst, zeroFrom, u, v, vy, finiteWeights, out);
  else
    CurvesInLanesWithSums<false>(K, M, half, start, end, tail, f, dst, zeroFrom, u, v, vy, finiteWeights, out);
  return M;
}

// The curves alone, their sums left to the caller: for machines that the
// program rarely runs on, whose code need not be built for each count.
template <class V>
inline __attribute__((always_inline)) int CurvesOnlyV(int K, int, bool, const double* half, int start, int end,
                                                      int tail, const double* f, double* const* dst, int* zeroFrom,
                                                      const double*, const double*, const double*, bool, CurveSums*) {
  ComputeCurves(half, start, end, tail, f, dst, K, zeroFrom);
  return 0;
}

}  // namespace

namespace {

// The same elimination for the sizes a fit uses, with the size known to the
// compiler so that the row updates become vector operations. The columns of
// the left half up to the pivot column are no longer read once they have been
// pivoted (a column's updates touch only that column), so they are skipped;
// every value that is read again, and the inverse, comes out as before.
template <int N>
inline __attribute__((always_inline)) int InvertSmall(const double* matrix, int stride, double threshold, double* out) {
  double aug[N][2 * N];
  int p[N];
  for (int r = 0; r < N; ++r) {
    for (int c = 0; c < N; ++c) {
      aug[r][c] = matrix[r * stride + c];
      aug[r][N + c] = (r == c) ? 1.0 : 0.0;
    }
    p[r] = r;
  }
#pragma GCC unroll 6
  for (int i = 0; i < N; ++i) {
    int best = i;
    for (int r = i + 1; r < N; ++r)
      if (std::fabs(aug[p[r]][i]) > std::fabs(aug[p[best]][i])) best = r;
    if (std::fabs(aug[p[best]][i]) < threshold) return -2;
    std::swap(p[i], p[best]);
    const int P = p[i];
    const double pivot = aug[P][i];
#pragma GCC unroll 6
    for (int r = 0; r < N; ++r) {
      if (r == P) continue;
      const double factor = aug[r][i] / pivot;
#pragma GCC unroll 12
      for (int c = i + 1; c < 2 * N; ++c) aug[r][c] -= factor * aug[P][c];
    }
#pragma GCC unroll 12
    for (int c = i + 1; c < 2 * N; ++c) aug[P][c] /= pivot;
  }
  for (int r = 0; r < N; ++r)
    for (int c = 0; c < N; ++c) out[r * stride + c] = aug[p[r]][N + c];
  return 1;
}

HALVEX_LANES int InvertMatrixT(const double* matrix, int n, int stride, double threshold, double* out) {
  constexpr int kMax = 30;
  if (stride > kMax || n > stride) return -1;
  switch (n) {
    case 1:
      return InvertSmall<1>(matrix, stride, threshold, out);
    case 2:
      return InvertSmall<2>(matrix, stride, threshold, out);
    case 3:
      return InvertSmall<3>(matrix, stride, threshold, out);
    case 4:
      return InvertSmall<4>(matrix, stride, threshold, out);
    case 5:
      return InvertSmall<5>(matrix, stride, threshold, out);
    case 6:
      return InvertSmall<6>(matrix, stride, threshold, out);
    default:
      break;
  }
  double aug[kMax][2 * kMax];
  int p[kMax];
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      aug[r][c] = matrix[r * stride + c];
      aug[r][n + c] = (r == c) ? 1.0 : 0.0;
    }
    p[r] = r;
  }
  for (int i = 0; i < n; ++i) {
    int best = i;
    for (int r = i + 1; r < n; ++r)
      if (std::fabs(aug[p[r]][i]) > std::fabs(aug[p[best]][i])) best = r;
    if (std::fabs(aug[p[best]][i]) < threshold) return -2;
    std::swap(p[i], p[best]);
    const int P = p[i];
    const double pivot = aug[P][i];
    for (int r = 0; r < n; ++r) {
      if (r == P) continue;
      const double factor = aug[r][i] / pivot;
      for (int c = 0; c < 2 * n; ++c) aug[r][c] -= factor * aug[P][c];
    }
    for (int c = 0; c < 2 * n; ++c) aug[P][c] /= pivot;
  }
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) out[r * stride + c] = aug[p[r]][n + c];
  return 1;
}

typedef long long v4l __attribute__((vector_size(32)));

// Four inversions at once, one per lane, each with the operations of
// InvertSmall<N> on its own matrix in the same order. Each lane keeps its rows
// in the order of InvertSmall's permutation (a row's update does not depend
// on where the row is kept), so that the pivot row is the same row in every
// lane; the divisions, most of the cost at these sizes, then go four at a
// time.
template <int N>
inline __attribute__((always_inline)) void LoadLanes(const double* const* matrix, int stride, v4d (&aug)[N][2 * N]) {
  for (int r = 0; r < N; ++r)
    for (int c = 0; c < N; ++c)
      aug[r][c] = (v4d){matrix[0][r * stride + c], matrix[1][r * stride + c], matrix[2][r * stride + c],
                        matrix[3][r * stride + c]};
}

// The elimination of InvertSmall<N> on the four lanes of the matrices in
// aug's left half, its right half starting as the identity; the inverse ends
// there, in row order; failed: the lanes that failed.
template <int N>
inline __attribute__((always_inline)) void InvertLanes(v4d (&aug)[N][2 * N], double threshold, v4l* failedOut) {
  for (int r = 0; r < N; ++r) {
    for (int c = 0; c < N; ++c) {
      const double e = r == c ? 1.0 : 0.0;
      aug[r][N + c] = (v4d){e, e, e, e};
    }
  }
  v4l failed = {0, 0, 0, 0};
#pragma GCC unroll 6
  for (int i = 0; i < N; ++i) {
    // The first largest magnitude in row order, as InvertSmall finds it.
    v4d best = aug[i][i] < 0 ? -aug[i][i] : aug[i][i];
    v4l at = {i, i, i, i};
    for (int r = i + 1; r < N; ++r) {
      const v4d a = aug[r][i] < 0 ? -aug[r][i] : aug[r][i];
      const v4l gt = a > best;
      best = gt ? a : best;
      at = gt ? (v4l){r, r, r, r} : at;
    }
    failed |= best < threshold;
    for (int r = i + 1; r < N; ++r) {
      const v4l m = at == r;
      if (!(m[0] | m[1] | m[2] | m[3])) continue;
#pragma GCC unroll 12
      for (int c = i; c < 2 * N; ++c) {
        const v4d t = aug[i][c];
        aug[i][c] = m ? aug[r][c] : t;
        aug[r][c] = m ? t : aug[r][c];
      }
    }
    const v4d pivot = aug[i][i];
#pragma GCC unroll 6
    for (int r = 0; r < N; ++r) {
      if (r == i) continue;
      const v4d factor = aug[r][i] / pivot;
#pragma GCC unroll 12
      for (int c = i + 1; c < 2 * N; ++c) aug[r][c] -= factor * aug[i][c];
    }
#pragma GCC unroll 12
    for (int c = i + 1; c < 2 * N; ++c) aug[i][c] /= pivot;
  }
  *failedOut = failed;
}

template <int N>
inline __attribute__((always_inline)) void InvertSmall4(const double* const* matrix, int stride, double threshold,
                                                        double* const* out, int* result) {
  v4d aug[N][2 * N];
  LoadLanes<N>(matrix, stride, aug);
  v4l failed;
  InvertLanes<N>(aug, threshold, &failed);
  for (int l = 0; l < 4; ++l) {
    result[l] = failed[l] ? -2 : 1;
    if (failed[l]) continue;
    for (int r = 0; r < N; ++r)
      for (int c = 0; c < N; ++c) out[l][r * stride + c] = aug[r][N + c][l];
  }
}

HALVEX_LANES void InvertMatrix4T(const double* const* matrix, int n, int stride, double threshold, double* const* out,
                                 int* result) {
  switch (n) {
    case 2:
      return InvertSmall4<2>(matrix, stride, threshold, out, result);
    case 3:
      return InvertSmall4<3>(matrix, stride, threshold, out, result);
    case 4:
      return InvertSmall4<4>(matrix, stride, threshold, out, result);
    case 5:
      return InvertSmall4<5>(matrix, stride, threshold, out, result);
    default:
      return InvertSmall4<6>(matrix, stride, threshold, out, result);
  }
}

}  // namespace

// The cached sums four points read, by slot, and the slots of each point.
struct LaneTables {
  const double* pair;   // sums of u*c_a*c_b, `stride` to a row
  const double* pairV;  // sums of v*c_a*c_b
  const double *sumC, *sumCU, *cv, *cvy;
  int stride;
  const int* id[4];
};

namespace {

HALVEX_LANES v4d Lanes(const double* table, const LaneTables& t, int i) {
  return (v4d){table[t.id[0][i]], table[t.id[1][i]], table[t.id[2][i]], table[t.id[3][i]]};
}

HALVEX_LANES v4d PairLanes(const double* table, const LaneTables& t, int i, int m) {
  const int s = t.stride;
  return (v4d){table[t.id[0][i] * s + t.id[0][m]], table[t.id[1][i] * s + t.id[1][m]],
               table[t.id[2][i] * s + t.id[2][m]], table[t.id[3][i] * s + t.id[3][m]]};
}

HALVEX_LANES v4d Abs(v4d x) {
  const v4l sign = {INT64_MIN, INT64_MIN, INT64_MIN, INT64_MIN};
  return reinterpret_cast<v4d>(reinterpret_cast<v4l>(x) & ~sign);
}

// The normal equations of four points of n components solved at once, each
// lane with Solve's operations in its order: the matrix of pair sums (and
// the background's row and column when it is free), inverted, times b = the
// curve sums over Nd (and 1), summed in column order from +0.
template <int N>
inline __attribute__((always_inline)) void SolveSmall4(const LaneTables& t, int n, bool freeBg, double sumU, double Nd,
                                                       double threshold, double (*x)[4], int* result) {
  v4d aug[N][2 * N], b[N];
  for (int i = 0; i < n; ++i) {
    for (int m = i; m < n; ++m) aug[i][m] = aug[m][i] = PairLanes(t.pair, t, i, m);
    if (freeBg) aug[i][n] = aug[n][i] = Lanes(t.sumCU, t, i);
    b[i] = Lanes(t.sumC, t, i) / Nd;
  }
  if (freeBg) {
    aug[n][n] = (v4d){sumU, sumU, sumU, sumU};
    b[n] = (v4d){1.0, 1.0, 1.0, 1.0};
  }
  v4l failed;
  InvertLanes<N>(aug, threshold, &failed);
  for (int i = 0; i < N; ++i) {
    v4d s = {0, 0, 0, 0};
    for (int m = 0; m < N; ++m) s += aug[i][N + m] * b[m];
    for (int l = 0; l < 4; ++l) x[i][l] = s[l];
  }
  for (int l = 0; l < 4; ++l) result[l] = failed[l] ? -2 : 1;
}

HALVEX_LANES void SolveLanes4T(const LaneTables& t, int n, bool freeBg, double sumU, double Nd, double threshold,
                               double (*x)[4], int* result) {
  switch (freeBg ? n + 1 : n) {
    case 2:
      return SolveSmall4<2>(t, n, freeBg, sumU, Nd, threshold, x, result);
    case 3:
      return SolveSmall4<3>(t, n, freeBg, sumU, Nd, threshold, x, result);
    case 4:
      return SolveSmall4<4>(t, n, freeBg, sumU, Nd, threshold, x, result);
    case 5:
      return SolveSmall4<5>(t, n, freeBg, sumU, Nd, threshold, x, result);
    default:
      return SolveSmall4<6>(t, n, freeBg, sumU, Nd, threshold, x, result);
  }
}

// The constant terms of the expanded figure of merit: the sums of v*y^2,
// v*y and v, its rounding factor and the count of weighted channels.
struct ApproxTerms {
  double Vy2, Vy, V, gamma;
  int countPos;
};

// FitEngine::ApproximateFour's sums, one point to a lane, each with the
// operations of a point alone in the same order.
HALVEX_LANES void ApproxLanes4T(const LaneTables& t, int n, const double* const* amp, const double* bg,
                                const ApproxTerms& c, double* approx, double* bound) {
  const v4d B = {bg[0], bg[1], bg[2], bg[3]};
  const v4d absB = Abs(B);
  v4d a[kDtblMaxComponents];
  for (int k = 0; k < n; ++k) a[k] = (v4d){amp[0][k], amp[1][k], amp[2][k], amp[3][k]};
  v4d q = {0, 0, 0, 0}, qa = q, lin = q, lina = q;
  for (int k = 0; k < n; ++k) {
    for (int m = 0; m < n; ++m) {
      const v4d h = PairLanes(t.pairV, t, k, m);
      const v4d p = a[k] * a[m];
      q += p * h;
      qa += Abs(p) * h;
    }
    const v4d cv = Lanes(t.cv, t, k), cvy = Lanes(t.cvy, t, k);
    lin += a[k] * (B * cv - cvy);
    lina += Abs(a[k]) * (absB * cv + cvy);
  }
  const v4d sum = q + 2.0 * lin + (c.Vy2 - 2.0 * B * c.Vy + B * B * c.V);
  const v4d spread = c.gamma * (qa + 2.0 * lina + c.Vy2 + 2.0 * absB * c.Vy + B * B * c.V);
  const double count = c.countPos;
  const v4d r = sum / count, e = spread / count;
  for (int l = 0; l < 4; ++l) {
    approx[l] = r[l];
    bound[l] = e[l];
  }
}

}  // namespace

// The hot loops of one machine, built for its instructions with the block
// type it holds in registers.
struct Kernels {
  KernelPath path;
  int chiGroup;  // points whose direct sums one run over the blocks takes
  double (*weightedDot)(const double* a, const double* b, const double* w, int n);
  void (*weightedDot2)(const double* a, const double* b, const double* u, const double* v, int n, double* su,
                       double* sv);
  double (*dot)(const double* a, const double* w, int n);
  double (*sum)(const double* a, int n);
  void (*pairSums)(const PairGroup* groups, int count, const double* u, const double* v, int n, v4d* acc, double* su,
                   double* sv);
  void (*slotSums)(bool withCu, const double* const* c, const double* u, const double* v, const double* vy,
                   const int* n, int count, CurveSums* out);
  void (*chiSums)(const ChiGroup* groups, int count, const double* y, const double* v, int n, v4d* acc, double* out);
  // K curves of a pass and the sums of its first M (0: none); returns the
  // curves whose sums it took.
  int (*curves)(int K, int M, bool withCu, const double* half, int start, int end, int tail, const double* f,
                double* const* dst, int* zeroFrom, const double* u, const double* v, const double* vy,
                bool finiteWeights, CurveSums* out);
  int (*invertMatrix)(const double* matrix, int n, int stride, double threshold, double* out);
  void (*invertMatrix4)(const double* const* matrix, int n, int stride, double threshold, double* const* out,
                        int* result);
  void (*solveLanes4)(const LaneTables& t, int n, bool freeBg, double sumU, double Nd, double threshold, double (*x)[4],
                      int* result);
  void (*approxLanes4)(const LaneTables& t, int n, const double* const* amp, const double* bg, const ApproxTerms& c,
                       double* approx, double* bound);
};

namespace {

#define HALVEX_PATH_KERNELS(NS, TARGET, PATH, V, PASS, PAIRS, SUMS)                                               \
  namespace NS {                                                                                                  \
  TARGET double WeightedDot(const double* a, const double* b, const double* w, int n) {                           \
    return WeightedDotT(a, b, w, n);                                                                              \
  }                                                                                                               \
  TARGET void WeightedDot2(const double* a, const double* b, const double* u, const double* v, int n, double* su, \
                           double* sv) {                                                                          \
    WeightedDot2T(a, b, u, v, n, su, sv);                                                                         \
  }                                                                                                               \
  TARGET double Dot(const double* a, const double* w, int n) { return DotT(a, w, n); }                            \
  TARGET double Sum(const double* a, int n) { return SumT(a, n); }                                                \
  TARGET void PairSums(const PairGroup* groups, int count, const double* u, const double* v, int n, v4d* acc,     \
                       double* su, double* sv) {                                                                  \
    PAIRS(groups, count, u, v, n, acc, su, sv);                                                                   \
  }                                                                                                               \
  TARGET void SlotSums(bool withCu, const double* const* c, const double* u, const double* v, const double* vy,   \
                       const int* n, int count, CurveSums* out) {                                                 \
    SUMS(withCu, c, u, v, vy, n, count, out);                                                                     \
  }                                                                                                               \
  TARGET void ChiSums(const ChiGroup* groups, int count, const double* y, const double* v, int n, v4d* acc,       \
                      double* out) {                                                                              \
    ChiSumsV<V>(groups, count, y, v, n, acc, out);                                                                \
  }                                                                                                               \
  TARGET int Curves(int K, int M, bool withCu, const double* half, int start, int end, int tail, const double* f, \
                    double* const* dst, int* zeroFrom, const double* u, const double* v, const double* vy,        \
                    bool finiteWeights, CurveSums* out) {                                                         \
    return PASS<V>(K, M, withCu, half, start, end, tail, f, dst, zeroFrom, u, v, vy, finiteWeights, out);         \
  }                                                                                                               \
  TARGET int InvertMatrix(const double* matrix, int n, int stride, double threshold, double* out) {               \
    return InvertMatrixT(matrix, n, stride, threshold, out);                                                      \
  }                                                                                                               \
  TARGET void InvertMatrix4(const double* const* matrix, int n, int stride, double threshold, double* const* out, \
                            int* result) {                                                                        \
    InvertMatrix4T(matrix, n, stride, threshold, out, result);                                                    \
  }                                                                                                               \
  TARGET void SolveLanes4(const LaneTables& t, int n, bool freeBg, double sumU, double Nd, double threshold,      \
                          double (*x)[4], int* result) {                                                          \
    SolveLanes4T(t, n, freeBg, sumU, Nd, threshold, x, result);                                                   \
  }                                                                                                               \
  TARGET void ApproxLanes4(const LaneTables& t, int n, const double* const* amp, const double* bg,                \
                           const ApproxTerms& c, double* approx, double* bound) {                                 \
    ApproxLanes4T(t, n, amp, bg, c, approx, bound);                                                               \
  }                                                                                                               \
  constexpr Kernels kKernels = {PATH,         V::kChiGroup,  WeightedDot, WeightedDot2, Dot,                      \
                                Sum,          PairSums,      SlotSums,    ChiSums,      Curves,                   \
                                InvertMatrix, InvertMatrix4, SolveLanes4, ApproxLanes4};                          \
  }
#if defined(HALVEX_AVX512)
HALVEX_PATH_KERNELS(avx512, __attribute__((target("arch=x86-64-v4"))), KernelPath::kAvx512, V8, CurvesWithSumsV,
                    PairSumsT<V8>, SlotSumsV<V8>)
#endif
#if defined(HALVEX_AVX2)
HALVEX_PATH_KERNELS(avx2, __attribute__((target("arch=x86-64-v3"))), KernelPath::kAvx2, V4x2, CurvesInLanesV,
                    PairSumsHalves, SlotSumsHalves)
#endif
#if defined(HALVEX_AVX2) || defined(HALVEX_AVX512)
// Machines that the program rarely runs on: their passes' code is not built
// for each count of curves.
HALVEX_PATH_KERNELS(baseline, , KernelPath::kBaseline, V4x2, CurvesOnlyV, PairSumsT<V4x2>, SlotSumsV<V4x2>)
#else
HALVEX_PATH_KERNELS(baseline, , KernelPath::kBaseline, V4x2, CurvesWithSumsV, PairSumsT<V4x2>, SlotSumsV<V4x2>)
#endif
#undef HALVEX_PATH_KERNELS

const Kernels& KernelsFor(KernelPath path) {
#if defined(HALVEX_AVX512)
  if (path == KernelPath::kAvx512) return avx512::kKernels;
#endif
#if defined(HALVEX_AVX2)
  if (path == KernelPath::kAvx2) return avx2::kKernels;
#endif
  (void)path;
  return baseline::kKernels;
}

// The path fits take; -1 until the first asks for it.
std::atomic<int> g_activePath{-1};

KernelPath CappedPath(KernelPath cap) { return std::min(cap, BestKernelPath()); }

}  // namespace

const char* KernelPathName(KernelPath path) {
  switch (path) {
    case KernelPath::kAvx512:
      return "AVX-512";
    case KernelPath::kAvx2:
      return "AVX2";
    default:
      return "baseline";
  }
}

bool ParseKernelPath(const char* text, KernelPath* path) {
  if (text == nullptr) return false;
  std::string t;
  for (const char* c = text; *c != 0; ++c)
    if (*c != '-') t += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  if (t == "avx512") {
    *path = KernelPath::kAvx512;
  } else if (t == "avx2") {
    *path = KernelPath::kAvx2;
  } else if (t == "baseline") {
    *path = KernelPath::kBaseline;
  } else {
    return false;
  }
  return true;
}

KernelPath BestKernelPath() {
  static const KernelPath best = [] {
#if defined(HALVEX_AVX2) || defined(HALVEX_AVX512)
    __builtin_cpu_init();
#endif
#if defined(HALVEX_AVX512)
    if (__builtin_cpu_supports("x86-64-v4")) return KernelPath::kAvx512;
#endif
#if defined(HALVEX_AVX2)
    if (__builtin_cpu_supports("x86-64-v3")) return KernelPath::kAvx2;
#endif
    return KernelPath::kBaseline;
  }();
  return best;
}

KernelPath PathForSetting(const char* setting) {
  KernelPath cap = KernelPath::kAvx512;
  if (!ParseKernelPath(setting, &cap)) cap = KernelPath::kAvx512;
  return CappedPath(cap);
}

KernelPath ActiveKernelPath() {
  int path = g_activePath.load(std::memory_order_acquire);
  if (path < 0) {
    int expected = -1;
    const int chosen = static_cast<int>(PathForSetting(std::getenv(kKernelPathVariable)));
    path = g_activePath.compare_exchange_strong(expected, chosen, std::memory_order_acq_rel) ? chosen : expected;
  }
  return static_cast<KernelPath>(path);
}

KernelPath UseKernelPath(KernelPath cap) {
  const KernelPath path = CappedPath(cap);
  g_activePath.store(static_cast<int>(path), std::memory_order_release);
  return path;
}

int InvertMatrix(const double* matrix, int n, int stride, double threshold, double* out) {
  return KernelsFor(ActiveKernelPath()).invertMatrix(matrix, n, stride, threshold, out);
}

void InvertMatrix4(const double* const* matrix, int n, int stride, double threshold, double* const* out, int* result) {
  KernelsFor(ActiveKernelPath()).invertMatrix4(matrix, n, stride, threshold, out, result);
}

FitEngine::FitEngine()
    : pair_(kSlots * kSlots),
      pairV_(kSlots * kSlots),
      pairA_(kMaxPairList),
      pairB_(kMaxPairList),
      pairGroups_(kMaxPairJobs),
      pairAcc_(static_cast<size_t>(kMaxPairJobs) * kMaxPartners * 16),
      pairSu_(static_cast<size_t>(kMaxPairJobs) * kMaxPartners),
      pairSv_(static_cast<size_t>(kMaxPairJobs) * kMaxPartners) {}
FitEngine::~FitEngine() = default;

void FitEngine::PrepareWeights(const DTBL& in) {
  weightsValid_ = false;
  const double Nd = N_;
  y_.assign(in.data + start_, in.data + end_);
  u_.assign(N_, 0.0);
  v_.assign(N_, 0.0);
  countPos_ = 0;
  for (int j = 0; j < N_; ++j) {
    const double y = y_[j];
    // Normal-equation weights 1/(y-B)/N (fixed background) or 1/y/N (free);
    // a channel with zero weight base stays out of the matrix.
    const double w = fixedBg_ ? y - inputBg_ : y;
    if (w != 0) u_[j] = 1.0 / w / Nd;
    if (y > 0) {
      v_[j] = 1.0 / y;
      ++countPos_;
    }
  }
  sumU_ = k_->sum(u_.data(), N_);
  V_ = k_->sum(v_.data(), N_);
  Vy_ = k_->dot(v_.data(), y_.data(), N_);
  Vy2_ = k_->weightedDot(y_.data(), y_.data(), v_.data(), N_);
  weightsFinite_ = std::isfinite(sumU_) && std::isfinite(V_) && std::isfinite(Vy_);
  vy_.resize(N_);
  for (int j = 0; j < N_; ++j) vy_[j] = v_[j] * y_[j];
  // Bound on the rounding of the sums (blocked summation over N/8 terms per
  // lane, a few products per term), with a wide margin.
  gamma_ = 4.0 * (N_ / 8.0 + 64.0) * std::numeric_limits<double>::epsilon();
  weightsStart_ = start_;
  weightsFixedBg_ = fixedBg_;
  weightsBg_ = inputBg_;
  weightsValid_ = true;
}

void FitEngine::Prepare(const DTBL& in) {
  n_ = in.components;
  start_ = in.startCh;
  end_ = in.endCh;
  N_ = end_ - start_;
  fixedBg_ = in.fixedBackground != 0;
  inputBg_ = in.background;
  for (int k = 0; k < kDtblMaxComponents; ++k) {
    fixedTau_[k] = in.fixedTau[k];
    inputTau_[k] = in.tau[k];
  }
  half_.resize(end_ > 0 ? end_ : 1);
  half_[0] = 0.0;
  for (int j = 0; j < end_; ++j) half_[j] = in.irf[j] / 2;
  // First step whose two halves are both +0 bitwise, with none but +0 after.
  tail_ = 1;
  for (int j = end_ - 1; j >= 0; --j) {
    if (!(half_[j] == 0 && !std::signbit(half_[j]))) {
      tail_ = j + 2;
      break;
    }
  }
  // The weights follow from the data over the range and a fixed background
  // alone, which the candidates of one request share: they are kept.
  const bool sameWeights = weightsValid_ && start_ == weightsStart_ && N_ == static_cast<int>(y_.size()) &&
                           fixedBg_ == weightsFixedBg_ &&
                           (!fixedBg_ || std::memcmp(&inputBg_, &weightsBg_, sizeof inputBg_) == 0) &&
                           (N_ == 0 || std::memcmp(y_.data(), in.data + start_, sizeof(double) * N_) == 0);
  if (!sameWeights) PrepareWeights(in);
  curves_.resize(static_cast<size_t>(kSlots) * (N_ > 0 ? N_ : 1));
  for (int s = 0; s < kSlots; ++s) {
    slotUsed_[s] = false;
    slotStamp_[s] = 0;
    slotTau_[s] = -1.0;
  }
  std::fill(std::begin(pairOk_), std::end(pairOk_), 0u);
  epoch_ = 1;
  for (Record& r : rec_) r = Record{};
  InitLiveIndices();
  bestIdx_ = kCentre;
  for (int k = 0; k < kDtblMaxComponents; ++k) {
    step_[k] = 0.0;
    lastMove_[k] = 0;
    workAmp_[k] = 0.0;
    resAmp_[k] = 0.0;
    resTau_[k] = inputTau_[k];
  }
  workBg_ = 0.0;
  resChi2_ = 0.0;
  resBg_ = inputBg_;
  tauLimitReached_ = 0;
  counters_ = Counters{};
}

void FitEngine::EnsureSlots(const double* taus, int count, int* ids, const double* extra, int extraCount) {
  int missing[kSlots];  // slots whose curves this call computes
  int nMissing = 0;
  // The least recently used slot not in use by this epoch, or -1.
  auto victim = [&] {
    int v = -1;
    for (int s = 0; s < kSlots; ++s) {
      if (!slotUsed_[s]) return s;
      if (slotStamp_[s] < epoch_ && (v < 0 || slotStamp_[s] < slotStamp_[v])) v = s;
    }
    return v;
  };
  // A curve follows from its decay factor alone: lifetimes whose factors are
  // the same, such as those so short that the factor is +0, share one.
  auto factor = [](double tau) { return std::exp(-1.0 / tau); };
  auto claim = [&](int s, double tau, double f) {
    slotUsed_[s] = true;
    slotSummed_[s] = true;  // by the pass below, but for a curve taken on speculation
    slotTau_[s] = tau;
    slotF_[s] = f;
    slotStamp_[s] = epoch_;
    pairOk_[s] = 0;
    for (int t = 0; t < kSlots; ++t) pairOk_[t] &= ~Bit(s);
    missing[nMissing++] = s;
  };
  auto cached = [&](double f) {
    for (int s = 0; s < kSlots; ++s)
      if (slotUsed_[s] && std::memcmp(&slotF_[s], &f, sizeof f) == 0) return s;
    return -1;
  };
  // Held curves whose sums were left for their first use.
  int unsummed[kSlots];
  int nUnsummed = 0;
  for (int i = 0; i < count; ++i) {
    const double f = factor(taus[i]);
    ids[i] = cached(f);
    if (ids[i] >= 0) {
      slotStamp_[ids[i]] = epoch_;
      if (!slotSummed_[ids[i]]) {
        slotSummed_[ids[i]] = true;
        unsummed[nUnsummed++] = ids[i];
      }
      continue;
    }
    // A value repeated in the batch finds the slot claimed for it above.
    // More distinct lifetimes in one batch than slots cannot happen (at most
    // 19 lattice values plus 5 fixed ones, or 15 grid values and the 5 of the
    // centre).
    ids[i] = victim();
    claim(ids[i], taus[i], f);
  }
  // A pass of a few recursions takes as long as one (each is a chain of
  // dependent steps): lifetimes likely asked for next fill its free places,
  // their sums left for their first use.
  const int needed = nMissing;
  for (int e = 0; e < extraCount && nMissing > 0 && nMissing < kCurvesPerSpeculativePass; ++e) {
    const double f = factor(extra[e]);
    if (cached(f) >= 0) continue;
    const int s = victim();
    if (s < 0) break;
    claim(s, extra[e], f);
  }
  for (int m0 = 0; m0 < nMissing; m0 += kMaxCurvesPerPass) {
    const int K = std::min(kMaxCurvesPerPass, nMissing - m0);
    const int M = std::clamp(needed - m0, 0, K);  // the first M take their sums now
    double f[kMaxCurvesPerPass];
    double* dst[kMaxCurvesPerPass];
    for (int k = 0; k < K; ++k) {
      const int s = missing[m0 + k];
      f[k] = slotF_[s];
      dst[k] = curves_.data() + static_cast<size_t>(s) * N_;
    }
    int zeroFrom[kMaxCurvesPerPass];
    for (int k = 0; k < K; ++k) zeroFrom[k] = -1;
    CurveSums sums[kMaxCurvesPerPass];
    int summed = 0;  // the curves whose sums the pass took
    if (N_ > 0)
      summed = k_->curves(K, M, !fixedBg_, half_.data(), start_, end_, tail_, f, dst, zeroFrom, u_.data(), v_.data(),
                          vy_.data(), weightsFinite_, sums);
    for (int k = 0; k < K; ++k) {
      const int s = missing[m0 + k];
      slotZero_[s] = zeroFrom[k] >= 0 ? zeroFrom[k] : N_;
      slotLen_[s] = SlotLength(zeroFrom[k], N_, weightsFinite_);
      slotSummed_[s] = k < std::max(M, summed);
      if (k < summed) StoreSlotSums(s, sums[k]);
    }
    // The needed curves whose sums the pass did not take.
    if (summed < M) SumSlots(missing + m0 + summed, M - summed);
    counters_.curves += K;
  }
  SumSlots(unsummed, nUnsummed);
}

void FitEngine::SumSlots(const int* slots, int count) {
  const double* c[kSlots];
  int len[kSlots];
  CurveSums cs[kSlots];
  for (int i = 0; i < count; ++i) {
    c[i] = curves_.data() + static_cast<size_t>(slots[i]) * N_;
    len[i] = SumLength(slotLen_[slots[i]], N_);
  }
  if (count > 0) k_->slotSums(!fixedBg_, c, u_.data(), v_.data(), vy_.data(), len, count, cs);
  for (int i = 0; i < count; ++i) StoreSlotSums(slots[i], cs[i]);
}

void FitEngine::StoreSlotSums(int s, const CurveSums& cs) {
  // A pair needs both curves finite.
  slotFinite_[s] = std::isfinite(cs.sum);
  slotSumC_[s] = cs.sum;
  slotSumCU_[s] = cs.cu;
  slotCV_[s] = cs.cv;
  slotCVY_[s] = cs.cvy;
  pair_[s * kSlots + s] = cs.ccu;
  pairV_[s * kSlots + s] = cs.ccv;
  pairOk_[s] |= Bit(s);
}

int FitEngine::SlotFor(double tau) {
  int id;
  EnsureSlots(&tau, 1, &id);
  return id;
}

void FitEngine::ComputePairs(const int* pa, const int* pb, int count) {
  // The pairs still missing, each once.
  int a[kMaxPairJobs], b[kMaxPairJobs];
  int pending = 0;
  for (int i = 0; i < count && pending < kMaxPairJobs; ++i) {
    if (PairReady(pa[i], pb[i])) continue;
    MarkPair(pa[i], pb[i]);  // computed below
    a[pending] = pa[i];
    b[pending] = pb[i];
    ++pending;
  }
  // Greedily by the slot that most pending pairs share, so that its curve is
  // loaded once for up to kMaxPartners partners.
  int uses[kSlots] = {};
  for (int i = 0; i < pending; ++i) {
    ++uses[a[i]];
    if (b[i] != a[i]) ++uses[b[i]];
  }
  bool done[kMaxPairJobs] = {};
  int job[kMaxPairJobs][kMaxPartners];
  int groups = 0;
  int left = pending;
  while (left > 0) {
    int hub = 0;
    for (int s = 1; s < kSlots; ++s)
      if (uses[s] > uses[hub]) hub = s;
    PairGroup& g = pairGroups_[groups];
    g.hub = curves_.data() + static_cast<size_t>(hub) * N_;
    g.m = 0;
    for (int i = 0; i < pending && g.m < kMaxPartners; ++i) {
      if (done[i] || (a[i] != hub && b[i] != hub)) continue;
      const int other = a[i] == hub ? b[i] : a[i];
      // Longest first.
      const int len = slotFinite_[hub] && slotFinite_[other] ? std::min(slotLen_[hub], slotLen_[other]) : N_;
      int at = g.m++;
      for (; at > 0 && g.len[at - 1] < len; --at) {
        g.partner[at] = g.partner[at - 1];
        g.len[at] = g.len[at - 1];
        job[groups][at] = job[groups][at - 1];
      }
      g.partner[at] = curves_.data() + static_cast<size_t>(other) * N_;
      g.len[at] = len;
      job[groups][at] = i;
      done[i] = true;
      --uses[a[i]];
      if (b[i] != a[i]) --uses[b[i]];
      --left;
    }
    ++groups;
  }
  if (groups == 0) return;
  k_->pairSums(pairGroups_.data(), groups, u_.data(), v_.data(), N_, reinterpret_cast<v4d*>(pairAcc_.data()),
               pairSu_.data(), pairSv_.data());
  for (int g = 0; g < groups; ++g) {
    for (int q = 0; q < pairGroups_[g].m; ++q) {
      const int i = job[g][q];
      const double su = pairSu_[kMaxPartners * g + q], sv = pairSv_[kMaxPartners * g + q];
      pair_[a[i] * kSlots + b[i]] = pair_[b[i] * kSlots + a[i]] = su;
      pairV_[a[i] * kSlots + b[i]] = pairV_[b[i] * kSlots + a[i]] = sv;
      ++counters_.pairs;
    }
  }
}

double FitEngine::Pair(int a, int b) {
  const int i = a * kSlots + b;
  if (!PairReady(a, b)) {
    double su, sv;
    k_->weightedDot2(curves_.data() + static_cast<size_t>(a) * N_, curves_.data() + static_cast<size_t>(b) * N_,
                     u_.data(), v_.data(), N_, &su, &sv);
    pair_[i] = su;
    pair_[b * kSlots + a] = su;
    pairV_[i] = sv;
    pairV_[b * kSlots + a] = sv;
    MarkPair(a, b);
    ++counters_.pairs;
  }
  return pair_[i];
}

bool FitEngine::Solve(const int* sid) {
  const int n = n_;
  if (N_ <= 0) return false;  // an empty range has no solution
  const double Nd = N_;
  double b[6];
  for (int i = 0; i < n; ++i) b[i] = slotSumC_[sid[i]] / Nd;
  if (fixedBg_) {
    double G[5 * 5] = {};
    for (int i = 0; i < n; ++i)
      for (int m = i; m < n; ++m) G[i * 5 + m] = G[m * 5 + i] = Pair(sid[i], sid[m]);
    if (n == 1 && G[0] != 0) {
      workAmp_[0] = b[0] / G[0];
      return true;
    }
    double inv[5 * 5] = {};
    if (k_->invertMatrix(G, n, 5, 1e-10, inv) != 1) return false;
    for (int i = 0; i < n; ++i) {
      double s = 0.0;
      for (int m = 0; m < n; ++m) s += inv[i * 5 + m] * b[m];
      workAmp_[i] = s;
    }
    return true;
  }
  double G[6 * 6] = {};
  for (int i = 0; i < n; ++i) {
    for (int m = i; m < n; ++m) G[i * 6 + m] = G[m * 6 + i] = Pair(sid[i], sid[m]);
    G[i * 6 + n] = G[n * 6 + i] = slotSumCU_[sid[i]];
  }
  G[n * 6 + n] = sumU_;
  b[n] = 1.0;
  workBg_ = 0.0;
  double inv[6 * 6] = {};
  if (k_->invertMatrix(G, n + 1, 6, 1e-10, inv) != 1) return false;
  for (int i = 0; i <= n; ++i) {
    double s = 0.0;
    for (int m = 0; m <= n; ++m) s += inv[i * 6 + m] * b[m];
    if (i < n)
      workAmp_[i] = s;
    else
      workBg_ = s;
  }
  return true;
}

void FitEngine::SolveFour(const int* const* sid, int count, Solved* out) {
  const int n = n_;
  // One component with a held background takes no inversion.
  if (N_ <= 0 || count < 2 || (fixedBg_ && n == 1)) {
    for (int l = 0; l < count; ++l) {
      out[l].ok = Solve(sid[l]);
      for (int k = 0; k < kDtblMaxComponents; ++k) out[l].amp[k] = workAmp_[k];
      out[l].bg = workBg_;
    }
    return;
  }
  LaneTables t = Tables(sid, count);
  // The pairs are all computed before a batch is solved (and are computed
  // here if one is not).
  bool ready = true;
  for (int l = 0; l < 4; ++l) {
    uint32_t partners = 0;  // the slots of components i..n-1
    for (int i = n - 1; i >= 0; --i) {
      partners |= Bit(t.id[l][i]);
      ready &= (pairOk_[t.id[l][i]] & partners) == partners;
    }
  }
  if (!ready)
    for (int l = 0; l < 4; ++l)
      for (int i = 0; i < n; ++i)
        for (int m = i; m < n; ++m) Pair(t.id[l][i], t.id[l][m]);
  double x[6][4];
  int result[4];
  k_->solveLanes4(t, n, !fixedBg_, sumU_, N_, 1e-10, x, result);
  // As Solve leaves them, point after point: a point that cannot be solved
  // keeps the amplitudes before it.
  for (int l = 0; l < count; ++l) {
    if (!fixedBg_) workBg_ = 0.0;
    out[l].ok = result[l] == 1;
    if (out[l].ok) {
      for (int i = 0; i < n; ++i) workAmp_[i] = x[i][l];
      if (!fixedBg_) workBg_ = x[n][l];
    }
    for (int k = 0; k < kDtblMaxComponents; ++k) out[l].amp[k] = workAmp_[k];
    out[l].bg = workBg_;
  }
}

LaneTables FitEngine::Tables(const int* const* sid, int count) const {
  LaneTables t;
  t.pair = pair_.data();
  t.pairV = pairV_.data();
  t.sumC = slotSumC_;
  t.sumCU = slotSumCU_;
  t.cv = slotCV_;
  t.cvy = slotCVY_;
  t.stride = kSlots;
  for (int l = 0; l < 4; ++l) t.id[l] = sid[l < count ? l : 0];
  return t;
}

void FitEngine::ApproximateFour(const int* const* sid, int count, const Solved* solved, Value* const* out) {
  // The sum expanded in the cached sums costs O(n^2) instead of O(nN); with
  // its rounding bound it decides a comparison whenever the two values are
  // farther apart than their bounds, and the direct sum decides otherwise,
  // so every ranking is that of the direct sum.
  const double* amp[4];
  double bg[4];
  for (int l = 0; l < 4; ++l) {
    const Solved& r = solved[l < count ? l : 0];
    amp[l] = r.amp;
    bg[l] = fixedBg_ ? inputBg_ : r.bg;
  }
  double approx[4], bound[4];
  k_->approxLanes4(Tables(sid, count), n_, amp, bg, ApproxTerms{Vy2_, Vy_, V_, gamma_, countPos_}, approx, bound);
  for (int l = 0; l < count; ++l) {
    Value* v = out[l];
    v->approx = approx[l];
    v->bound = bound[l];
    v->exact = false;
    v->value = v->approx;
    for (int k = 0; k < kDtblMaxComponents; ++k) v->amp[k] = solved[l].amp[k];
    for (int k = 0; k < n_; ++k) v->sid[k] = sid[l][k];
    v->bg = bg[l];
  }
}

void FitEngine::MakeExact(Value* const* vs, int count) {
  const int full = N_ / 8 * 8;
  auto curve = [this](int slot) { return curves_.data() + static_cast<size_t>(slot) * N_; };
  // Components that are +0 from a block before the last on, with a finite
  // amplitude, are left out from the last such block.
  int from[kFirst + 1];
  unsigned left[kFirst + 1];
  bool grouped[kFirst + 1];
  for (int p = 0; p < count; ++p) {
    const Value& v = *vs[p];
    from[p] = 0;
    left[p] = 0;
    grouped[p] = false;
    for (int k = 0; k < n_; ++k) {
      const int z = (slotZero_[v.sid[k]] + 7) / 8 * 8;
      if (std::isfinite(v.amp[k]) && z < full) {
        left[p] |= 1u << k;
        from[p] = std::max(from[p], z);
      }
    }
    if (left[p] == 0) from[p] = full;
  }
  // Groups of points whose curves differ in one component alone (and whose
  // lists of components are the same), that component taken from the last
  // to the first; the rest one by one.
  struct Members {
    int p[kMaxChiGroup];
    int g, w;
  };
  Members groups[kFirst + 1];
  int ng = 0;
  if (count >= kMaxChiGroup && k_->chiGroup == kMaxChiGroup) {
    constexpr int kTable = 512;  // more than twice the points
    uint64_t keys[kTable];
    int at[kTable][kMaxChiGroup];
    int fill[kTable];
    for (int w = n_ - 1; w >= 0; --w) {
      std::fill(std::begin(fill), std::end(fill), 0);
      for (int p = 0; p < count; ++p) {
        if (grouped[p]) continue;
        uint64_t key = static_cast<uint64_t>(from[p]) << 8 | left[p];
        for (int k = 0; k < n_; ++k) key = key << 5 | (k == w ? 0u : static_cast<unsigned>(vs[p]->sid[k]));
        static_assert(kSlots <= 32 && kDtblChannels < (1 << 16), "a key holds the slots and the channel");
        for (int h = static_cast<int>((key * 0x9E3779B97F4A7C15ull) >> 55);; h = (h + 1) % kTable) {
          if (fill[h] == 0) {
            keys[h] = key;
          } else if (keys[h] != key) {
            continue;
          }
          at[h][fill[h]++] = p;
          if (fill[h] == kMaxChiGroup) {
            Members& m = groups[ng++];
            m.g = kMaxChiGroup;
            m.w = w;
            for (int i = 0; i < kMaxChiGroup; ++i) {
              m.p[i] = at[h][i];
              grouped[at[h][i]] = true;
            }
            fill[h] = 0;  // a later point of the key starts a group of its own
          }
          break;
        }
      }
    }
  }
  for (int p = 0; p < count; ++p) {
    if (grouped[p]) continue;
    Members& m = groups[ng++];
    m.g = 1;
    m.w = n_;
    m.p[0] = p;
  }
  constexpr int kBatch = 16;
  ChiGroup batch[kBatch];
  v4d acc[2 * kBatch * kMaxChiGroup];
  double out[kBatch * kMaxChiGroup];
  for (int b0 = 0; b0 < ng; b0 += kBatch) {
    const int m = std::min(kBatch, ng - b0);
    int points = 0;
    for (int q = 0; q < m; ++q) {
      const Members& mem = groups[b0 + q];
      ChiGroup& grp = batch[q];
      grp.g = mem.g;
      grp.first = points;
      points += mem.g;
      grp.from = from[mem.p[0]];
      const unsigned l = left[mem.p[0]];
      ChiGroup::List& all = grp.list[0];
      ChiGroup::List& kept = grp.list[1];
      all.k = n_;
      all.w = mem.w;
      kept.k = 0;
      kept.w = -1;
      for (int k = 0; k < n_; ++k) {
        const bool keep = !((l >> k) & 1u);
        if (keep && k == mem.w) kept.w = kept.k;
        all.c[k] = curve(vs[mem.p[0]]->sid[k]);
        if (keep) kept.c[kept.k] = all.c[k];
        for (int i = 0; i < mem.g; ++i) {
          const Value& v = *vs[mem.p[i]];
          all.a[i][k] = v.amp[k];
          if (keep) kept.a[i][kept.k] = v.amp[k];
          if (k == mem.w) all.cw[i] = kept.cw[i] = curve(v.sid[k]);
        }
        if (keep) ++kept.k;
      }
      if (kept.w < 0) kept.w = kept.k;
      for (int i = 0; i < mem.g; ++i) grp.B[i] = vs[mem.p[i]]->bg;
    }
    k_->chiSums(batch, m, y_.data(), v_.data(), N_, acc, out);
    for (int q = 0; q < m; ++q) {
      const Members& mem = groups[b0 + q];
      for (int i = 0; i < mem.g; ++i) {
        Value& v = *vs[mem.p[i]];
        v.value = std::fabs(out[batch[q].first + i] / countPos_);
        v.exact = true;
      }
    }
    counters_.exactSums += points;
  }
}

void FitEngine::MakeExact(Value* v) {
  if (!v->exact) MakeExact(&v, 1);
}

bool FitEngine::Less(Value* x, Value* best) {
  if (!best->exact || !x->exact) {
    const double bx = x->exact ? 0.0 : x->bound;
    const double bb = best->exact ? 0.0 : best->bound;
    const double ax = x->exact ? x->value : x->approx;
    const double ab = best->exact ? best->value : best->approx;
    if (ax - bx > ab + bb) {
      ++counters_.approxPoints;
      return false;
    }
    if (ax + bx < ab - bb) {
      ++counters_.approxPoints;
      return true;
    }
    MakeExact(x);
    MakeExact(best);
  }
  return x->value < best->value;
}

uint64_t FitEngine::SumKey(const Value& a) const {
  uint64_t h = 1469598103934665603ull;
  auto add = [&h](double x) {
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    h = (h ^ b) * 1099511628211ull;
  };
  add(a.bg);
  for (int k = 0; k < n_; ++k) {
    add(a.amp[k]);
    add(slotF_[a.sid[k]]);
  }
  return h;
}

bool FitEngine::SameSum(const Value& a, const Value& b) const {
  auto same = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; };
  if (!same(a.bg, b.bg)) return false;
  for (int k = 0; k < n_; ++k)
    if (!same(a.amp[k], b.amp[k]) || !same(slotF_[a.sid[k]], slotF_[b.sid[k]])) return false;
  return true;
}

bool FitEngine::SearchStartValues() {
  const int n = n_;
  // Lattice 2^x for x = 1.0, 1.5, ..., 10.0 and the fixed lifetimes.
  constexpr int kLattice = 19;
  // The highest component reaches lattice value 13 + n; the ones above it
  // are never taken.
  const int lattice = std::min(kLattice, 14 + n);
  double taus[kLattice + kDtblMaxComponents];
  int ids[kLattice + kDtblMaxComponents];
  for (int i = 0; i < lattice; ++i) taus[i] = std::pow(2.0, 1.0 + 0.5 * i);
  int count = lattice;
  for (int k = 0; k < n; ++k)
    if (fixedTau_[k]) taus[count++] = inputTau_[k];
  ++epoch_;
  EnsureSlots(taus, count, ids);
  int fixedSlot[kDtblMaxComponents];
  {
    int f = lattice;
    for (int k = 0; k < n; ++k)
      if (fixedTau_[k]) fixedSlot[k] = ids[f++];
  }
  auto latticeIndex = [](double x) { return static_cast<int>((x - 1.0) * 2.0 + 0.5); };
  {
    // The pairs the lattice can ask for: a free component k takes the
    // lattice values k to 14 + k, lower ones for lower components.
    int np = 0;
    for (int k = 0; k < n; ++k) {
      for (int m = k; m < n; ++m) {
        const int ka = fixedTau_[k] ? 0 : k, kb = fixedTau_[k] ? 0 : 14 + k;
        const int ma = fixedTau_[m] ? 0 : m, mb = fixedTau_[m] ? 0 : 14 + m;
        for (int i = ka; i <= kb; ++i) {
          for (int j = ma; j <= mb; ++j) {
            const int a = fixedTau_[k] ? fixedSlot[k] : ids[i];
            const int b = fixedTau_[m] ? fixedSlot[m] : ids[j];
            if (m == k ? a != b : (!fixedTau_[k] && !fixedTau_[m] && j <= i)) continue;
            if (np == kMaxPairList) break;  // cannot happen; the rest would come one by one
            pairA_[np] = a;
            pairB_[np] = b;
            ++np;
          }
        }
      }
    }
    ComputePairs(pairA_.data(), pairB_.data(), np);
  }

  bool any = false;
  Record& centre = rec_[kCentre];
  double bx[kDtblMaxComponents] = {};
  double x[kDtblMaxComponents];
  Value best;
  // Solved four at a time, then ranked in turn.
  int fourSid[4][kDtblMaxComponents];
  double fourX[4][kDtblMaxComponents];
  const int* fourIds[4] = {fourSid[0], fourSid[1], fourSid[2], fourSid[3]};
  int pending = 0;
  auto rankPending = [&]() {
    Solved res[4];
    SolveFour(fourIds, pending, res);
    Value four[4];
    Value* const fourOut[4] = {&four[0], &four[1], &four[2], &four[3]};
    ApproximateFour(fourIds, pending, res, fourOut);
    for (int l = 0; l < pending; ++l) {
      if (!res[l].ok) continue;
      Value& cand = four[l];
      if (!any || Less(&cand, &best)) {
        any = true;
        best = cand;
        for (int k = 0; k < n; ++k) bx[k] = fourX[l][k];
      }
    }
    pending = 0;
  };
  auto evaluate = [&]() {
    for (int k = 0; k < n; ++k) {
      fourSid[pending][k] = fixedTau_[k] ? fixedSlot[k] : ids[latticeIndex(x[k])];
      fourX[pending][k] = x[k];
    }
    ++counters_.coarsePoints;
    if (++pending == 4) rankPending();
  };
  auto single = [&](int k) { return fixedTau_[k] || k >= n; };
  for (x[0] = 1.0; x[0] < 9.0; x[0] += 0.5) {
    if (Stopped()) break;
    for (x[1] = x[0] + 0.5; x[1] < 10.5; x[1] += 0.5) {
      if (Stopped()) break;
      for (x[2] = x[1] + 0.5; x[2] < 10.5; x[2] += 0.5) {
        if (Stopped()) break;
        for (x[3] = x[2] + 0.5; x[3] < 10.5; x[3] += 0.5) {
          if (Stopped()) break;
          for (x[4] = x[3] + 0.5; x[4] < 10.5; x[4] += 0.5) {
            if (Stopped()) break;
            evaluate();
            if (single(4)) break;
          }
          if (Stopped() || single(3)) break;
        }
        if (Stopped() || single(2)) break;
      }
      if (Stopped() || single(1)) break;
    }
    if (Stopped() || single(0)) break;
  }
  if (pending > 0) rankPending();
  if (Stopped() || !any) return any;
  MakeExact(&best);
  for (int k = 0; k < kDtblMaxComponents; ++k) centre.amp[k] = best.amp[k];
  for (int k = 0; k < n; ++k) centre.tau[k] = fixedTau_[k] ? inputTau_[k] : slotTau_[best.sid[k]];
  centre.fom = best.value;
  centre.bg = best.bg;
  centre_ = best;

  for (int k = 0; k < n; ++k) step_[k] = fixedTau_[k] ? 0.0 : 0.5 * (std::pow(2.0, bx[k]) - std::pow(2.0, bx[k] - 0.5));
  InitNeighbourGrid();
  SetNeighbourTaus();
  for (int k = 0; k < n; ++k) {
    resAmp_[k] = centre.amp[k];
    resTau_[k] = centre.tau[k];
  }
  resChi2_ = centre.fom;
  resBg_ = centre.bg;
  return true;
}

// Base-3 digits of the grid indices, looked up: the grid loops ask for them
// thousands of times per evaluation.
struct DigitTable {
  uint8_t d[243][kDtblMaxComponents];
  constexpr DigitTable() : d() {
    for (int i = 0; i < 243; ++i)
      for (int k = 0, v = i; k < kDtblMaxComponents; ++k, v /= 3) d[i][k] = static_cast<uint8_t>(v % 3);
  }
};
constexpr DigitTable kDigits;

static inline int Digit(int idx, int k) { return kDigits.d[idx][k]; }

void FitEngine::InitLiveIndices() {
  liveCount_ = 0;
  for (int i = 0; i < 243; ++i) {
    bool ok = true;
    for (int k = n_; k < kDtblMaxComponents; ++k)
      if (Digit(i, k) != 1) ok = false;
    if (ok) live_[liveCount_++] = i;
  }
}

void FitEngine::InitNeighbourGrid() {
  // The other indices are never valid (their records are cleared by Prepare).
  for (int q = 0; q < liveCount_; ++q) rec_[live_[q]].valid = 1;
}

void FitEngine::SetNeighbourTaus() {
  const Record& centre = rec_[kCentre];
  for (int q = 0; q < liveCount_; ++q) {
    const int i = live_[q];
    Record& r = rec_[i];
    if (!r.valid) continue;
    for (int k = 0; k < n_; ++k) r.tau[k] = centre.tau[k] + (Digit(i, k) - 1) * step_[k];
    for (int k = 0; k < n_; ++k) {
      if (!(r.tau[k] > 0) || (k > 0 && r.tau[k - 1] >= r.tau[k])) {
        r.valid = 0;
        break;
      }
    }
  }
}

void FitEngine::EvaluateNeighbours() {
  const int n = n_;
  // The lifetimes of the grid, three per dimension, get their curves first,
  // and the centre's for its exact value if that is asked for.
  ++epoch_;
  double vals[kDtblMaxComponents * 4] = {};
  int valId[kDtblMaxComponents * 4] = {};
  int count = 0;
  int dimSlot[kDtblMaxComponents][3];
  bool dimUsed[kDtblMaxComponents][3] = {};
  for (int q = 0; q < liveCount_; ++q) {
    const int i = live_[q];
    if (!rec_[i].valid) continue;
    for (int k = 0; k < n; ++k) dimUsed[k][Digit(i, k)] = true;
  }
  for (int k = 0; k < n; ++k)
    for (int p = 0; p < 3; ++p)
      if (dimUsed[k][p]) vals[count++] = rec_[kCentre].tau[k] + (p - 1) * step_[k];
  for (int k = 0; k < n; ++k) vals[count++] = rec_[kCentre].tau[k];
  // A centre that moved tends to move on the same way: the values the next
  // grids take if it does, computed as they will compute them, nearest
  // first.
  double ahead[kCurvesPerSpeculativePass] = {};
  int aheadCount = 0;
  {
    double x[kDtblMaxComponents];
    for (int k = 0; k < n; ++k) x[k] = rec_[kCentre].tau[k] + lastMove_[k] * step_[k];
    for (int a = 1; a < kCurvesPerSpeculativePass; ++a) {
      for (int k = 0; k < n && aheadCount < kCurvesPerSpeculativePass; ++k) {
        if (lastMove_[k] == 0) continue;
        x[k] = x[k] + lastMove_[k] * step_[k];
        if (x[k] > 0) ahead[aheadCount++] = x[k];
      }
    }
  }
  EnsureSlots(vals, count, valId, ahead, aheadCount);
  count = 0;
  for (int k = 0; k < n; ++k)
    for (int p = 0; p < 3; ++p) dimSlot[k][p] = dimUsed[k][p] ? valId[count++] : -1;
  int centreSlot[kDtblMaxComponents];
  for (int k = 0; k < n; ++k) centreSlot[k] = valId[count++];
  {
    // The pairs a valid point can ask for: positive lifetimes, increasing
    // from a lower component to a higher one.
    auto val = [&](int k, int p) { return rec_[kCentre].tau[k] + (p - 1) * step_[k]; };
    int np = 0;
    for (int k = 0; k < n; ++k) {
      for (int p = 0; p < 3; ++p) {
        if (!dimUsed[k][p] || !(val(k, p) > 0)) continue;
        pairA_[np] = pairB_[np] = dimSlot[k][p];
        ++np;
        for (int m = k + 1; m < n; ++m) {
          for (int q = 0; q < 3; ++q) {
            if (!dimUsed[m][q] || !(val(k, p) < val(m, q))) continue;
            pairA_[np] = dimSlot[k][p];
            pairB_[np] = dimSlot[m][q];
            ++np;
          }
        }
      }
    }
    ComputePairs(pairA_.data(), pairB_.data(), np);
  }

  // Every point is solved and approximated first; the exact sums are then
  // taken only for the points whose bounds leave them a chance of ranking
  // first, which picks the same point as comparing each in turn.
  Value& centreVal = grid_[kFirst];
  centreVal = centre_;
  for (int k = 0; k < n; ++k) centreVal.sid[k] = centreSlot[k];
  // Values of one dimension that share a curve (a held lifetime, or
  // lifetimes whose factors are equal) give points with the same curves,
  // whose solution and approximation are those of the first of them: a point
  // takes them from the earlier one whose digits are the first of each such
  // value, when that point is valid.
  int firstDigit[kDtblMaxComponents][3];
  for (int k = 0; k < n; ++k) {
    for (int p = 0; p < 3; ++p) {
      firstDigit[k][p] = p;
      if (!dimUsed[k][p]) continue;
      for (int e = 0; e < p; ++e) {
        if (dimUsed[k][e] && dimSlot[k][e] == dimSlot[k][p]) {
          firstDigit[k][p] = e;
          break;
        }
      }
    }
  }
  int sameAs[243];
  bool solved[243];
  // Solved four at a time.
  int four[4], fourSid[4][kDtblMaxComponents];
  const int* fourIds[4] = {fourSid[0], fourSid[1], fourSid[2], fourSid[3]};
  int pending = 0;
  auto solvePending = [&] {
    Solved res[4];
    SolveFour(fourIds, pending, res);
    Value* out[4];
    for (int l = 0; l < pending; ++l) out[l] = &grid_[four[l]];
    ApproximateFour(fourIds, pending, res, out);
    for (int l = 0; l < pending; ++l) {
      Record& r = rec_[four[l]];
      for (int k = 0; k < kDtblMaxComponents; ++k) r.amp[k] = workAmp_[k] = res[l].amp[k];
      workBg_ = res[l].bg;
      r.bg = fixedBg_ ? inputBg_ : workBg_;
      solved[four[l]] = res[l].ok;
    }
    pending = 0;
  };
  for (int q = 0; q < liveCount_; ++q) {
    const int i = live_[q];
    if (Stopped()) return;  // the fit ends without results
    if (!rec_[i].valid) continue;
    ++counters_.gridPoints;
    int first = i;
    for (int k = 0, place = 1; k < n; ++k, place *= 3) first += (firstDigit[k][Digit(i, k)] - Digit(i, k)) * place;
    sameAs[i] = first != i && rec_[first].valid ? first : -1;
    if (sameAs[i] >= 0) continue;
    for (int k = 0; k < n; ++k) fourSid[pending][k] = dimSlot[k][Digit(i, k)];
    four[pending++] = i;
    if (pending == 4) solvePending();
  }
  if (pending > 0) solvePending();
  // An unsolvable point ranks after the best and is never read again.
  int order[243];
  int count2 = 0;
  for (int q = 0; q < liveCount_; ++q) {
    const int i = live_[q];
    if (!rec_[i].valid) continue;
    if (const int f = sameAs[i]; f >= 0) {
      rec_[i].bg = rec_[f].bg;
      for (int k = 0; k < kDtblMaxComponents; ++k) rec_[i].amp[k] = rec_[f].amp[k];
      solved[i] = solved[f];
      if (solved[i]) grid_[i] = grid_[f];
    }
    if (solved[i]) order[count2++] = i;
  }
  const int pick = SelectBest(kFirst, order, count2);
  centre_ = grid_[pick];
  const int bestIdx = pick == kFirst ? kCentre : pick;
  bestIdx_ = bestIdx;
  const Record& rb = rec_[bestIdx];
  for (int k = 0; k < n; ++k) {
    resAmp_[k] = rb.amp[k];
    resTau_[k] = rb.tau[k];
  }
  resBg_ = rb.bg;
}

int FitEngine::SelectBest(int first, const int* order, int count) {
  // The visit keeps the first point whose value is strictly below every
  // earlier one, starting from `first`; a value that is NaN never ranks, and
  // a first point whose value is NaN stays.
  Value& f = grid_[first];
  auto lo = [](const Value& v) { return v.exact ? v.value : v.approx - v.bound; };
  auto hi = [](const Value& v) { return v.exact ? v.value : v.approx + v.bound; };
  auto settle = [&](Value& v) {
    if (!v.exact && !(std::isfinite(lo(v)) && std::isfinite(hi(v)))) MakeExact(&v);
  };
  settle(f);
  if (f.exact && std::isnan(f.value)) return first;
  double upper = hi(f);
  for (int q = 0; q < count; ++q) {
    Value& v = grid_[order[q]];
    settle(v);
    if (!(v.exact && std::isnan(v.value))) upper = std::min(upper, hi(v));
  }
  // Only points whose lower end reaches the smallest upper end can hold the
  // least value.
  int cand[244];
  int nc = 0;
  if (lo(f) <= upper) cand[nc++] = first;
  for (int q = 0; q < count; ++q) {
    const Value& v = grid_[order[q]];
    if (!(v.exact && std::isnan(v.value)) && lo(v) <= upper) cand[nc++] = order[q];
  }
  if (nc == 1) {
    ++counters_.approxPoints;
    return cand[0];
  }
  // Lifetimes whose factors are equal (all those short enough that the
  // factor is 0) give the same curve: a point whose sum has the same inputs
  // as an earlier one takes its value. Earlier ones are found by a hash of
  // those inputs.
  int rep[244];
  {
    constexpr int kTable = 512;  // more than twice the points
    int at[kTable];
    uint64_t keys[kTable];
    for (int i = 0; i < kTable; ++i) at[i] = -1;
    for (int r = 0; r < nc; ++r) {
      const uint64_t key = SumKey(grid_[cand[r]]);
      rep[r] = -1;
      for (int h = static_cast<int>(key % kTable);; h = (h + 1) % kTable) {
        if (at[h] < 0) {
          at[h] = r;
          keys[h] = key;
          break;
        }
        if (keys[h] == key && SameSum(grid_[cand[r]], grid_[cand[at[h]]])) {
          rep[r] = at[h];
          break;
        }
      }
    }
  }
  // Their sums are taken together, so that points sharing curves share
  // their loads: of points with the same inputs, the first.
  Value* batch[244] = {};
  int nb = 0;
  for (int r = 0; r < nc; ++r) {
    Value& v = grid_[cand[r]];
    if (!v.exact && rep[r] < 0) batch[nb++] = &v;
  }
  MakeExact(batch, nb);
  double least = std::numeric_limits<double>::infinity();
  for (int r = 0; r < nc; ++r) {
    Value& v = grid_[cand[r]];
    if (!v.exact) {
      v.value = grid_[cand[rep[r]]].value;
      v.exact = true;
    }
    if (v.value < least) least = v.value;
  }
  // In visit order, the first exact value equal to the least.
  if (f.exact && f.value == least) return first;
  for (int q = 0; q < count; ++q) {
    const Value& v = grid_[order[q]];
    if (v.exact && v.value == least) return order[q];
  }
  return first;  // every value was infinite
}

bool FitEngine::IsConverged() {
  const Record& b = rec_[bestIdx_];
  if (bestIdx_ == kCentre) {
    // Fixed lifetimes have no step and take no part (a fixed lifetime that is
    // not positive would otherwise never converge).
    for (int k = 0; k < n_; ++k)
      if (!fixedTau_[k] && !(step_[k] <= b.tau[k] / 2000)) return false;
    return true;
  }
  if (tauLimit_ >= 0) {
    for (int k = 0; k < n_; ++k) {
      if (!fixedTau_[k] && b.tau[k] > tauLimit_) {
        tauLimitReached_ = 1;
        return true;
      }
    }
  }
  return false;
}

void FitEngine::MoveOrShrink() {
  InitNeighbourGrid();
  if (bestIdx_ == kCentre) {
    for (int k = 0; k < n_; ++k) {
      step_[k] /= 2;
      lastMove_[k] = 0;
    }
    SetNeighbourTaus();
    rec_[kCentre].valid = 0;
    return;
  }
  Record& c = rec_[kCentre];
  const Record& b = rec_[bestIdx_];
  for (int k = 0; k < kDtblMaxComponents; ++k) {
    c.amp[k] = b.amp[k];
    c.tau[k] = b.tau[k];
  }
  c.fom = b.fom;
  c.bg = b.bg;
  int bd[kDtblMaxComponents];
  for (int k = 0; k < n_; ++k) {
    bd[k] = Digit(bestIdx_, k);
    lastMove_[k] = bd[k] - 1;
  }
  for (int q = 0; q < liveCount_; ++q) {
    const int i = live_[q];
    if (!rec_[i].valid) continue;
    bool inOld = true;
    for (int k = 0; k < n_; ++k) {
      const int old = Digit(i, k) + bd[k] - 1;
      if (old < 0 || old > 2) {
        inOld = false;
        break;
      }
    }
    if (inOld) rec_[i].valid = 0;
  }
  SetNeighbourTaus();
}

void FitEngine::StoreFitResults(DTBL* out) {
  for (int k = 0; k < kDtblMaxComponents; ++k) step_[k] = std::fabs(step_[k]);
  ++epoch_;
  int sid[kDtblMaxComponents];
  EnsureSlots(resTau_, n_, sid);
  const double* c[kDtblMaxComponents];
  for (int k = 0; k < n_; ++k) c[k] = curves_.data() + static_cast<size_t>(sid[k]) * N_;
  for (int k = 0; k < kDtblMaxComponents; ++k) {
    out->amplitude[k] = k < n_ ? resAmp_[k] : 0.0;
    out->tau[k] = resTau_[k];
    out->tauStep[k] = k < n_ ? step_[k] : 0.0;
  }
  out->chi2 = resChi2_;
  std::memset(out->fit, 0, sizeof out->fit);
  std::memset(out->residual, 0, sizeof out->residual);
  for (int j = 0; j < N_; ++j) {
    double m = 0.0;
    for (int k = 0; k < n_; ++k) m += resAmp_[k] * c[k][j];
    m += resBg_;
    out->fit[start_ + j] = m;
    const double y = y_[j];
    out->residual[start_ + j] = y > 0 ? (m - y) / std::sqrt(y) : 0.0;
  }
  out->background = resBg_;
  out->tauLimitReached = tauLimitReached_;
}

void FitEngine::StoreNoSolution(DTBL* out) {
  for (int k = 0; k < kDtblMaxComponents; ++k) {
    out->amplitude[k] = 0.0;
    out->tau[k] = inputTau_[k];
    out->tauStep[k] = 0.0;
  }
  out->chi2 = kNaN;
  std::memset(out->fit, 0, sizeof out->fit);
  std::memset(out->residual, 0, sizeof out->residual);
  out->background = fixedBg_ ? inputBg_ : 0.0;
  out->tauLimitReached = 0;
}

int FitEngine::Run(DTBL* table, const std::atomic<int>* stop, double tauLimit) {
  stop_ = stop;
  tauLimit_ = tauLimit;
  k_ = &KernelsFor(ActiveKernelPath());
  Prepare(*table);
  const bool solvable = SearchStartValues();
  if (Stopped()) return HALVEX_FIT_STOPPED;
  if (!solvable) {
    StoreNoSolution(table);
    return HALVEX_FIT_NO_SOLUTION;
  }
  while (!Stopped()) {
    EvaluateNeighbours();
    if (Stopped()) break;
    if (IsConverged()) break;
    MoveOrShrink();
  }
  if (Stopped()) return HALVEX_FIT_STOPPED;
  // The point the search ended on, by its exact sum (its curves are still in
  // place).
  MakeExact(&centre_);
  resChi2_ = centre_.value;
  StoreFitResults(table);
  return HALVEX_FIT_DONE;
}

}  // namespace halvex
