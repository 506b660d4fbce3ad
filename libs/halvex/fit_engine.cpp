#include "libs/halvex/fit_engine.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace halvex {
namespace {

// Hot loops are built for the baseline and for AVX2 machines; the one that
// fits the processor is chosen when the library loads. Sums keep a fixed
// order whatever the vector width, so results do not depend on the machine.
#if defined(HALVEX_MULTIVERSION)
#define HALVEX_KERNEL __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define HALVEX_KERNEL
#endif

typedef double v4d __attribute__((vector_size(32), aligned(8), may_alias));
#define LD(p) (*reinterpret_cast<const v4d*>(p))
#define HSUM(v) (((v)[0] + (v)[1]) + ((v)[2] + (v)[3]))

constexpr int kMaxCurvesPerPass = 8;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Sum over j of a(j) * b(j) * w(j).
HALVEX_KERNEL double WeightedDot(const double* a, const double* b, const double* w, int n) {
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
HALVEX_KERNEL void WeightedDot2(const double* a, const double* b, const double* u, const double* v, int n, double* su,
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

HALVEX_KERNEL double Dot(const double* a, const double* w, int n) {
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

HALVEX_KERNEL double Sum(const double* a, int n) {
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

// Sum over j of v(j) * (sum_k a_k c_k(j) + B - y(j))^2.
template <int K>
inline __attribute__((always_inline)) double ChiSumK(const double* a, double B, const double* const* c, const double* y,
                                                     const double* v, int n) {
  v4d s0 = {0, 0, 0, 0}, s1 = {0, 0, 0, 0};
  int j = 0;
  for (; j + 8 <= n; j += 8) {
    v4d m0 = a[0] * LD(c[0] + j);
    v4d m1 = a[0] * LD(c[0] + j + 4);
#pragma GCC unroll 5
    for (int k = 1; k < K; ++k) {
      m0 += a[k] * LD(c[k] + j);
      m1 += a[k] * LD(c[k] + j + 4);
    }
    m0 += B;
    m1 += B;
    v4d d0 = m0 - LD(y + j);
    v4d d1 = m1 - LD(y + j + 4);
    s0 += (d0 * d0) * LD(v + j);
    s1 += (d1 * d1) * LD(v + j + 4);
  }
  v4d s = s0 + s1;
  double r = HSUM(s);
  for (; j < n; ++j) {
    double m = a[0] * c[0][j];
    for (int k = 1; k < K; ++k) m += a[k] * c[k][j];
    m += B;
    const double d = m - y[j];
    r += (d * d) * v[j];
  }
  return r;
}

HALVEX_KERNEL double ChiSum(int K, const double* a, double B, const double* const* c, const double* y, const double* v,
                            int n) {
  switch (K) {
    case 1:
      return ChiSumK<1>(a, B, c, y, v, n);
    case 2:
      return ChiSumK<2>(a, B, c, y, v, n);
    case 3:
      return ChiSumK<3>(a, B, c, y, v, n);
    case 4:
      return ChiSumK<4>(a, B, c, y, v, n);
    default:
      return ChiSumK<5>(a, B, c, y, v, n);
  }
}

// Convolution of the IRF with exp(-t/tau) by the trapezoidal rule, for up to
// eight lifetimes at once (independent recursions interleave in the core).
// half = irf/2 over 0..end-1; channels from start on are stored.
template <int K>
void ComputeCurvesK(const double* half, int start, int end, const double* fin, double* const* dst) {
  double c[K], f[K];
  double* d[K];
  for (int k = 0; k < K; ++k) {
    c[k] = half[0];
    f[k] = fin[k];
    d[k] = dst[k];
  }
  if (start == 0)
    for (int k = 0; k < K; ++k) d[k][0] = c[k];  // start == 0
  int j = 1;
  for (; j < end && j < start; ++j) {
    const double h1 = half[j - 1], h0 = half[j];
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) c[k] = (c[k] + h1) * f[k] + h0;
  }
  for (; j < end; ++j) {
    const double h1 = half[j - 1], h0 = half[j];
#pragma GCC unroll 8
    for (int k = 0; k < K; ++k) {
      c[k] = (c[k] + h1) * f[k] + h0;
      d[k][j - start] = c[k];
    }
  }
}

void ComputeCurves(const double* half, int start, int end, const double* f, double* const* dst, int K) {
  switch (K) {
    case 1:
      return ComputeCurvesK<1>(half, start, end, f, dst);
    case 2:
      return ComputeCurvesK<2>(half, start, end, f, dst);
    case 3:
      return ComputeCurvesK<3>(half, start, end, f, dst);
    case 4:
      return ComputeCurvesK<4>(half, start, end, f, dst);
    case 5:
      return ComputeCurvesK<5>(half, start, end, f, dst);
    case 6:
      return ComputeCurvesK<6>(half, start, end, f, dst);
    case 7:
      return ComputeCurvesK<7>(half, start, end, f, dst);
    default:
      return ComputeCurvesK<8>(half, start, end, f, dst);
  }
}

}  // namespace

int InvertMatrix(const double* matrix, int n, int stride, double threshold, double* out) {
  constexpr int kMax = 30;
  if (stride > kMax || n > stride) return -1;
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

FitEngine::FitEngine() : pair_(kSlots * kSlots), pairV_(kSlots * kSlots), pairOk_(kSlots * kSlots) {}
FitEngine::~FitEngine() = default;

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
  const double Nd = N_;
  y_.assign(in.data + start_, in.data + end_);
  u_.assign(N_, 0.0);
  v_.assign(N_, 0.0);
  half_.resize(end_ > 0 ? end_ : 1);
  half_[0] = 0.0;
  for (int j = 0; j < end_; ++j) half_[j] = in.irf[j] / 2;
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
  sumU_ = Sum(u_.data(), N_);
  V_ = Sum(v_.data(), N_);
  Vy_ = Dot(v_.data(), y_.data(), N_);
  Vy2_ = WeightedDot(y_.data(), y_.data(), v_.data(), N_);
  vy_.resize(N_);
  for (int j = 0; j < N_; ++j) vy_[j] = v_[j] * y_[j];
  // Bound on the rounding of the sums (blocked summation over N/8 terms per
  // lane, a few products per term), with a wide margin.
  gamma_ = 4.0 * (N_ / 8.0 + 64.0) * std::numeric_limits<double>::epsilon();
  curves_.resize(static_cast<size_t>(kSlots) * (N_ > 0 ? N_ : 1));
  for (int s = 0; s < kSlots; ++s) {
    slotUsed_[s] = false;
    slotStamp_[s] = 0;
    slotTau_[s] = -1.0;
  }
  std::fill(pairOk_.begin(), pairOk_.end(), 0);
  epoch_ = 1;
  for (Record& r : rec_) r = Record{};
  bestIdx_ = kCentre;
  for (int k = 0; k < kDtblMaxComponents; ++k) {
    step_[k] = 0.0;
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

void FitEngine::EnsureSlots(const double* taus, int count, int* ids) {
  int missing[kSlots];
  int nMissing = 0;
  for (int i = 0; i < count; ++i) {
    ids[i] = -1;
    for (int s = 0; s < kSlots; ++s) {
      if (slotUsed_[s] && slotTau_[s] == taus[i]) {
        ids[i] = s;
        slotStamp_[s] = epoch_;
        break;
      }
    }
    if (ids[i] >= 0) continue;
    // A repeated missing value in this batch shares the slot just claimed.
    bool dup = false;
    for (int m = 0; m < nMissing; ++m) {
      if (slotTau_[ids[missing[m]]] == taus[i]) {
        ids[i] = ids[missing[m]];
        dup = true;
        break;
      }
    }
    if (dup) continue;
    int victim = -1;
    for (int s = 0; s < kSlots; ++s) {
      if (!slotUsed_[s]) {
        victim = s;
        break;
      }
      if (slotStamp_[s] < epoch_ && (victim < 0 || slotStamp_[s] < slotStamp_[victim])) victim = s;
    }
    // More distinct lifetimes in one batch than slots cannot happen (at most
    // 19 lattice values plus 5 fixed ones, or 15 grid values).
    slotUsed_[victim] = true;
    slotTau_[victim] = taus[i];
    slotStamp_[victim] = epoch_;
    for (int s = 0; s < kSlots; ++s) {
      pairOk_[victim * kSlots + s] = 0;
      pairOk_[s * kSlots + victim] = 0;
    }
    ids[i] = victim;
    missing[nMissing++] = i;
  }
  for (int m0 = 0; m0 < nMissing; m0 += kMaxCurvesPerPass) {
    const int K = std::min(kMaxCurvesPerPass, nMissing - m0);
    double f[kMaxCurvesPerPass];
    double* dst[kMaxCurvesPerPass];
    for (int k = 0; k < K; ++k) {
      const int s = ids[missing[m0 + k]];
      f[k] = std::exp(-1.0 / slotTau_[s]);
      dst[k] = curves_.data() + static_cast<size_t>(s) * N_;
    }
    if (N_ > 0) ComputeCurves(half_.data(), start_, end_, f, dst, K);
    for (int k = 0; k < K; ++k) {
      const int s = ids[missing[m0 + k]];
      slotSumC_[s] = Sum(dst[k], N_);
      slotSumCU_[s] = Dot(dst[k], u_.data(), N_);
      slotCV_[s] = Dot(dst[k], v_.data(), N_);
      slotCVY_[s] = Dot(dst[k], vy_.data(), N_);
    }
    counters_.curves += K;
  }
}

int FitEngine::SlotFor(double tau) {
  int id;
  EnsureSlots(&tau, 1, &id);
  return id;
}

double FitEngine::Pair(int a, int b) {
  const int i = a * kSlots + b;
  if (!pairOk_[i]) {
    double su, sv;
    WeightedDot2(curves_.data() + static_cast<size_t>(a) * N_, curves_.data() + static_cast<size_t>(b) * N_, u_.data(),
                 v_.data(), N_, &su, &sv);
    pair_[i] = su;
    pair_[b * kSlots + a] = su;
    pairV_[i] = sv;
    pairV_[b * kSlots + a] = sv;
    pairOk_[i] = 1;
    pairOk_[b * kSlots + a] = 1;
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
    if (InvertMatrix(G, n, 5, 1e-10, inv) != 1) return false;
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
  if (InvertMatrix(G, n + 1, 6, 1e-10, inv) != 1) return false;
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

double FitEngine::ChiSquare(const int* sid, const double* amp, double B) const {
  const double* c[kDtblMaxComponents];
  for (int k = 0; k < n_; ++k) c[k] = curves_.data() + static_cast<size_t>(sid[k]) * N_;
  const double s = ChiSum(n_, amp, B, c, y_.data(), v_.data(), N_);
  return std::fabs(s / countPos_);
}

void FitEngine::Approximate(const int* sid, Value* v) {
  // The sum expanded in the cached sums costs O(n^2) instead of O(nN); with
  // its rounding bound it decides a comparison whenever the two values are
  // farther apart than their bounds, and the direct sum decides otherwise,
  // so every ranking is that of the direct sum.
  const int n = n_;
  const double B = fixedBg_ ? inputBg_ : workBg_;
  const double* a = workAmp_;
  double q = 0.0, qa = 0.0, lin = 0.0, lina = 0.0;
  for (int k = 0; k < n; ++k) {
    const int sk = sid[k];
    for (int l = 0; l < n; ++l) {
      const double h = pairV_[sk * kSlots + sid[l]];  // computed by Solve
      q += a[k] * a[l] * h;
      qa += std::fabs(a[k] * a[l]) * h;
    }
    lin += a[k] * (B * slotCV_[sk] - slotCVY_[sk]);
    lina += std::fabs(a[k]) * (std::fabs(B) * slotCV_[sk] + slotCVY_[sk]);
  }
  const double sum = q + 2.0 * lin + (Vy2_ - 2.0 * B * Vy_ + B * B * V_);
  const double bound = gamma_ * (qa + 2.0 * lina + Vy2_ + 2.0 * std::fabs(B) * Vy_ + B * B * V_);
  v->approx = sum / countPos_;
  v->bound = bound / countPos_;
  v->exact = false;
  v->value = v->approx;
  for (int k = 0; k < kDtblMaxComponents; ++k) v->amp[k] = workAmp_[k];
  for (int k = 0; k < n; ++k) v->sid[k] = sid[k];
  v->bg = B;
}

void FitEngine::MakeExact(Value* v) {
  if (v->exact) return;
  v->value = ChiSquare(v->sid, v->amp, v->bg);
  v->exact = true;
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

bool FitEngine::SearchStartValues() {
  const int n = n_;
  // Lattice 2^x for x = 1.0, 1.5, ..., 10.0 and the fixed lifetimes.
  constexpr int kLattice = 19;
  double taus[kLattice + kDtblMaxComponents];
  int ids[kLattice + kDtblMaxComponents];
  for (int i = 0; i < kLattice; ++i) taus[i] = std::pow(2.0, 1.0 + 0.5 * i);
  int count = kLattice;
  for (int k = 0; k < n; ++k)
    if (fixedTau_[k]) taus[count++] = inputTau_[k];
  ++epoch_;
  EnsureSlots(taus, count, ids);
  int fixedSlot[kDtblMaxComponents];
  {
    int f = kLattice;
    for (int k = 0; k < n; ++k)
      if (fixedTau_[k]) fixedSlot[k] = ids[f++];
  }
  auto latticeIndex = [](double x) { return static_cast<int>((x - 1.0) * 2.0 + 0.5); };

  bool any = false;
  Record& centre = rec_[kCentre];
  double bx[kDtblMaxComponents] = {};
  double x[kDtblMaxComponents];
  int sid[kDtblMaxComponents];
  Value best, cand;
  auto evaluate = [&]() {
    for (int k = 0; k < n; ++k) sid[k] = fixedTau_[k] ? fixedSlot[k] : ids[latticeIndex(x[k])];
    ++counters_.coarsePoints;
    if (!Solve(sid)) return;
    Approximate(sid, &cand);
    if (!any || Less(&cand, &best)) {
      any = true;
      best = cand;
      for (int k = 0; k < n; ++k) bx[k] = x[k];
    }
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
  if (Stopped() || !any) return any;
  MakeExact(&best);
  for (int k = 0; k < kDtblMaxComponents; ++k) centre.amp[k] = best.amp[k];
  for (int k = 0; k < n; ++k) centre.tau[k] = fixedTau_[k] ? inputTau_[k] : slotTau_[best.sid[k]];
  centre.fom = best.value;
  centre.bg = best.bg;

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

static inline int Digit(int idx, int k) {
  static constexpr int kPow[5] = {1, 3, 9, 27, 81};
  return (idx / kPow[k]) % 3;
}

void FitEngine::InitNeighbourGrid() {
  for (int i = 0; i < 243; ++i) {
    bool ok = true;
    for (int k = n_; k < kDtblMaxComponents; ++k)
      if (Digit(i, k) != 1) ok = false;
    rec_[i].valid = ok ? 1 : 0;
  }
}

void FitEngine::SetNeighbourTaus() {
  const Record& centre = rec_[kCentre];
  for (int i = 0; i < 243; ++i) {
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
  double best = rec_[kCentre].fom;
  int bestIdx = kCentre;
  // The lifetimes of the grid, three per dimension, get their curves first.
  ++epoch_;
  double vals[kDtblMaxComponents * 3] = {};
  int valId[kDtblMaxComponents * 3] = {};
  int count = 0;
  int dimSlot[kDtblMaxComponents][3];
  bool dimUsed[kDtblMaxComponents][3] = {};
  for (int i = 0; i < 243; ++i) {
    if (!rec_[i].valid) continue;
    for (int k = 0; k < n; ++k) dimUsed[k][Digit(i, k)] = true;
  }
  for (int k = 0; k < n; ++k)
    for (int p = 0; p < 3; ++p)
      if (dimUsed[k][p]) vals[count++] = rec_[kCentre].tau[k] + (p - 1) * step_[k];
  EnsureSlots(vals, count, valId);
  count = 0;
  for (int k = 0; k < n; ++k)
    for (int p = 0; p < 3; ++p) dimSlot[k][p] = dimUsed[k][p] ? valId[count++] : -1;

  int sid[kDtblMaxComponents];
  Value bestVal, cand;
  bestVal.exact = true;
  bestVal.value = best;
  for (int i = 0; i < 243; ++i) {
    if (Stopped()) break;
    Record& r = rec_[i];
    if (!r.valid) continue;
    for (int k = 0; k < n; ++k) sid[k] = dimSlot[k][Digit(i, k)];
    ++counters_.gridPoints;
    if (Solve(sid)) {
      Approximate(sid, &cand);
      for (int k = 0; k < kDtblMaxComponents; ++k) r.amp[k] = workAmp_[k];
      r.bg = cand.bg;
      if (Less(&cand, &bestVal)) {
        bestVal = cand;
        bestIdx = i;
      }
      r.fom = cand.value;  // exact whenever it may rank first
    } else {
      for (int k = 0; k < kDtblMaxComponents; ++k) r.amp[k] = workAmp_[k];
      r.bg = fixedBg_ ? inputBg_ : workBg_;
      MakeExact(&bestVal);
      r.fom = bestVal.value + 1.0;
    }
  }
  MakeExact(&bestVal);
  best = bestVal.value;
  rec_[bestIdx].fom = best;
  bestIdx_ = bestIdx;
  const Record& b = rec_[bestIdx];
  for (int k = 0; k < n; ++k) {
    resAmp_[k] = b.amp[k];
    resTau_[k] = b.tau[k];
  }
  resChi2_ = best;
  resBg_ = b.bg;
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
    for (int k = 0; k < n_; ++k) step_[k] /= 2;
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
  for (int k = 0; k < n_; ++k) bd[k] = Digit(bestIdx_, k);
  for (int i = 0; i < 243; ++i) {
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
  StoreFitResults(table);
  return HALVEX_FIT_DONE;
}

}  // namespace halvex
